// System metrics and system parameters of Windows 3.1 on the machine's display.
#include <cstring>

#include "platform/core/session.h"
#include "platform/machine/machine.h"

namespace {

// Windows 3.1 on VGA: a caption bar of 20 pixels and borders of 1.  A
// full-screen window's client area is as wide as the screen and as high as
// the screen less its caption bar.
constexpr int kCaptionHeight = 20;
constexpr int kBorder = 1;

}  // namespace

int WINAPI GetSystemMetrics(int index) {
    const platform::MachineSettings& settings = platform::Session::current().machine().settings();
    switch (index) {
        case SM_CXSCREEN:
            return settings.screenWidth;
        case SM_CYSCREEN:
            return settings.screenHeight;
        case SM_CXFULLSCREEN:
            return settings.screenWidth;
        case SM_CYFULLSCREEN:
            return settings.screenHeight - kCaptionHeight;
        case SM_CYCAPTION:
            return kCaptionHeight;
        case SM_CXBORDER:
            return kBorder;
        case SM_CYBORDER:
            return kBorder;
        case SM_DEBUG:
            return settings.debug != 0 ? 1 : 0;
        default:
            return 0;
    }
}

BOOL WINAPI SystemParametersInfo(UINT action, UINT param, void FAR* pvParam, UINT /*winIni*/) {
    if (action != SPI_GETICONTITLELOGFONT || pvParam == nullptr) return FALSE;
    // The size given must hold a whole LOGFONT (0 means the caller trusts it does).
    if (param != 0 && param < sizeof(LOGFONT)) return FALSE;
    // Icon titles are 8-point MS Sans Serif, of normal weight.
    LOGFONT font{};
    font.lfHeight = -11;
    font.lfWeight = 400;
    font.lfCharSet = 0;            // ANSI
    font.lfPitchAndFamily = 0x22;  // variable pitch, swiss
    std::strncpy(font.lfFaceName, "MS Sans Serif", LF_FACESIZE - 1);
    std::memcpy(pvParam, &font, sizeof font);
    return TRUE;
}
