// Programs our programs start, recorded instead of started (ShellHelpers' starter seam), with a
// handler of the user's own planted for program files, as any process of the user could
// (HKCU\Software\Classes\exefile\shell\open\command): a start that went through the shell's lookup
// would reach that handler, one by CreateProcess on the program's full path never does. The planted
// key goes when the object goes (and only when this object made it).
#pragma once
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "public/ShellHelpers.h"

namespace testsupport {

class RecordedProgramStarts {
public:
    RecordedProgramStarts() {
        HKEY k = nullptr;
        DWORD made = 0;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kHandler, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, &made) == ERROR_SUCCESS) {
            planted_ = made == REG_CREATED_NEW_KEY;
            const std::wstring command = L"C:\\planted\\handler.exe \"%1\" %*";
            RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                           static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(k);
        }
        ShellHelpers::SetProgramStarter([this](const ShellHelpers::TProgramStart& s, HANDLE* process) {
            std::lock_guard<std::mutex> hold(lock_);
            starts_.push_back(s);
            if (process) *process = nullptr;
            return true;
        });
    }
    ~RecordedProgramStarts() {
        ShellHelpers::SetProgramStarter(nullptr);
        if (planted_) RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\exefile");
    }
    RecordedProgramStarts(const RecordedProgramStarts&) = delete;
    RecordedProgramStarts& operator=(const RecordedProgramStarts&) = delete;

    // True when the planted handler is in place (the test's premise).
    bool Planted() const { return planted_; }
    std::vector<ShellHelpers::TProgramStart> Starts() const {
        std::lock_guard<std::mutex> hold(lock_);
        return starts_;
    }

private:
    static constexpr const wchar_t* kHandler = L"Software\\Classes\\exefile\\shell\\open\\command";
    mutable std::mutex lock_;
    std::vector<ShellHelpers::TProgramStart> starts_;
    bool planted_ = false;
};

}  // namespace testsupport
