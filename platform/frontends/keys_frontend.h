// The frontend of scripted starts: the modal loop takes the keys of a script
// in order; when they run out while a dialog still waits, the machine was
// switched off at the prompt.
#pragma once

#include <vector>

#include "platform/frontends/dialog_frontend.h"

namespace platform {

class KeysFrontend : public DialogFrontend {
  public:
    explicit KeysFrontend(std::vector<KeyEvent> keys) : keys_(std::move(keys)) {}
    void open(HWND) override {}
    KeyEvent waitForKey(HWND dialog) override;
    void close(HWND) noexcept override {}
    // Keys not yet taken.
    std::size_t remaining() const { return keys_.size() - next_; }

  private:
    std::vector<KeyEvent> keys_;
    std::size_t next_ = 0;
};

}  // namespace platform
