// Running a program beside the test.
#include "tests/host/background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/host/cli_runner.h"

extern char** environ;

namespace hosttest {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& environment) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::string out = (scratch_.root() / "stdout").string();
    std::string err = (scratch_.root() / "stderr").string();

    signal(SIGPIPE, SIG_IGN);  // a process that ended is no reason to end the test
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Only calls that are safe between fork and exec.
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0) _exit(127);
        dup2(pipeFds[0], 0);
        dup2(o, 1);
        dup2(e, 2);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(pipeFds[0]);
    input_ = pipeFds[1];
}

BackgroundProcess::~BackgroundProcess() {
    kill();
    if (input_ >= 0) close(input_);
}

void BackgroundProcess::writeInput(const std::string& text) {
    if (input_ >= 0 && ::write(input_, text.data(), text.size()) < 0) {
        throw std::runtime_error("cannot write to the process");
    }
}

void BackgroundProcess::closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

int BackgroundProcess::wait() {
    if (!reaped_) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return code_;
}

bool BackgroundProcess::waitFor(std::chrono::milliseconds limit, int& code) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!reaped_) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    code = code_;
    return true;
}

void BackgroundProcess::kill() {
    if (reaped_ || pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait();
}

std::string BackgroundProcess::out() const { return ReadHostFile(scratch_.root() / "stdout"); }
std::string BackgroundProcess::err() const { return ReadHostFile(scratch_.root() / "stderr"); }

bool BackgroundProcess::waitForErr(const std::string& text, std::chrono::milliseconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (err().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace hosttest
