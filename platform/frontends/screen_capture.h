// The screenshot of a start: the frontend that the dialogs meet is wrapped so
// that the screen is drawn whenever a dialog waits for a key, and the picture
// is written as a PNG when the start is over.
#pragma once

#include <memory>
#include <string>

#include "platform/frontends/dialog_frontend.h"
#include "platform/frontends/png_file.h"

namespace platform {

class ScreenCapture {
  public:
    explicit ScreenCapture(const std::string& path);
    // The screen is drawn now and kept: nothing that happens later changes
    // the picture (the machine was switched off at a prompt).
    void freeze();
    void draw();
    void finish();

  private:
    PngFile file_;
    bool frozen_ = false;
};

class CapturingFrontend : public DialogFrontend {
  public:
    CapturingFrontend(std::unique_ptr<DialogFrontend> inner, ScreenCapture& capture)
        : inner_(std::move(inner)), capture_(capture) {}
    void open(HWND dialog) override { inner_->open(dialog); }
    KeyEvent waitForKey(HWND dialog) override;
    void close(HWND dialog) noexcept override { inner_->close(dialog); }

  private:
    std::unique_ptr<DialogFrontend> inner_;
    ScreenCapture& capture_;
};

}  // namespace platform
