// A message-only window on the test's thread that records the scanner's 1125 messages, and a pump
// that waits for a condition while it dispatches the thread's messages.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

#include "engines/RegScanTypes.h"

namespace regscantest {

struct TNote {
    WPARAM Code = 0;
    LPARAM Value = 0;
    TJobStatus Status = SStop;   // read on 2027/2028
    int64_t KeyCount = 0;        // read on 2026
    TResultData Finding;         // copied on 2029
};

class TScanWindow {
public:
    // Reads the scanner's state while a message is handled; the default reads the facade's scanner.
    using StateReader = std::function<void(TNote&)>;
    explicit TScanWindow(StateReader reader = {});
    ~TScanWindow();
    HWND Handle() const { return hwnd_; }
    std::vector<TNote> Notes;
    // Codes only, without 2025 (progress), as a compact text such as "2027 2026:11 2029 2028".
    std::wstring Sequence(bool withTicks = false) const;
    int Count(WPARAM code) const;
    std::function<void(const TNote&)> OnNote;   // called after a note was recorded
private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    HWND hwnd_ = nullptr;
    StateReader reader_;
};

// Dispatches messages until done() is true or timeoutMs passed; answers done().
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 20000);
// Dispatches messages for the given time.
void PumpFor(DWORD ms);

}  // namespace regscantest
