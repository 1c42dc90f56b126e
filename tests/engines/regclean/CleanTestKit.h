// Shared pieces of the registry clean tests: a message-only window that records the cleaner's 1126
// messages, a pump, a process runner and file helpers.
#pragma once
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
// Runs a command line, waits for it, answers its exit code (-1 when it did not start or time out).
int RunProcess(const std::wstring& commandLine, DWORD timeoutMs = 60000);
std::string ReadBytes(const std::wstring& path);
// File bytes as UTF-16 text after a byte-order mark (empty when there is none).
std::wstring ReadUtf16File(const std::wstring& path);
std::vector<std::wstring> FilesIn(const std::wstring& folder, const std::wstring& pattern);

}  // namespace regcleantest
