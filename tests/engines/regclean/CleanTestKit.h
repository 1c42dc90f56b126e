// Shared pieces of the registry clean tests: a message-only window that records the cleaner's 1126
// messages, a pump, a process runner and file helpers.
#pragma once
#include "tests/support/TestSupport.h"
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

namespace regcleantest {

class TCleanWindow {
public:
    TCleanWindow();
    ~TCleanWindow();
    HWND Handle() const { return hwnd_; }
    // The recorded messages as "2030 2032:0 2032:1 2031" (stage messages carry their lParam).
    std::wstring Sequence() const;
    bool Ended() const;
    std::vector<std::pair<WPARAM, LPARAM>> Notes;
    std::function<void(WPARAM, LPARAM)> OnNote;
private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    HWND hwnd_ = nullptr;
};

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 30000);
using testsupport::RunProcess;
using testsupport::ReadBytes;
using testsupport::ReadUtf16File;
std::vector<std::wstring> FilesIn(const std::wstring& folder, const std::wstring& pattern);

}  // namespace regcleantest
