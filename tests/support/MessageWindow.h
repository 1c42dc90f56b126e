// A message-only window for tests of engines that report by window messages: it records every
// message of the chosen numbers (in arrival order) and lets the test pump until a condition holds.
#pragma once
#include <windows.h>

#include <functional>
#include <vector>

namespace testsupport {

struct RecordedMessage {
    UINT Message;
    WPARAM WParam;
    LPARAM LParam;
};

class MessageWindow {
public:
    // Records the messages whose numbers are listed (all private messages >= WM_USER when empty).
    explicit MessageWindow(std::vector<UINT> messages = {});
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    HWND Handle() const { return hwnd_; }
    const std::vector<RecordedMessage>& Messages() const { return log_; }
    void Clear() { log_.clear(); }
    // The wParams of the recorded messages with this number, in order.
    std::vector<WPARAM> WParams(UINT message) const;
    bool Has(UINT message, WPARAM wParam) const;
    bool Has(UINT message, WPARAM wParam, LPARAM lParam) const;

    // Called on the window's thread for every recorded message, before it is logged; its result
    // is the message's result (0 when not set). Lets a test copy what the sender expects copied.
    std::function<LRESULT(const RecordedMessage&)> OnMessage;

    // Pumps messages until done() holds or timeoutMs passes; true when it held.
    bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = 20000);
    bool WaitFor(UINT message, WPARAM wParam, DWORD timeoutMs = 20000) {
        return WaitUntil([&] { return Has(message, wParam); }, timeoutMs);
    }

private:
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp);
    bool Wanted(UINT m) const;
    HWND hwnd_ = nullptr;
    std::vector<UINT> wanted_;
    std::vector<RecordedMessage> log_;
};

}  // namespace testsupport
