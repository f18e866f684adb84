// Which program files of the product have a stand-in that runs.
#include <strings.h>

#include "platform/programs/product_programs.h"
#include "platform/programs/programs.h"

namespace platform {

ProgramMain FindProgram(const std::string& fileName) {
    if (strcasecmp(fileName.c_str(), "BALLOON.EXE") == 0) return BubbleHelpMain;
    if (strcasecmp(fileName.c_str(), "ORVHOST.EXE") == 0) return ShellMain;
    // The product's other programs and any other program file: recorded as
    // started by the kernel, and nothing more happens.
    return {};
}

}  // namespace platform
