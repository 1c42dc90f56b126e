// A second copy of this test program that runs a disabled ProcessChild test (one that sleeps, unless
// told another) until the test that started it ends it; ended and closed when the object goes.
#pragma once
#include <windows.h>

#include <string>

namespace processtest {

class ChildProcess {
public:
    // Test names the disabled test the child runs.
    explicit ChildProcess(const wchar_t* test = L"ProcessChild.DISABLED_SleepForParent") {
        std::wstring cmd = L"\"" + ProgramPath() + L"\" --gtest_filter=" + test + L" --gtest_also_run_disabled_tests";
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi_)) {
            CloseHandle(pi_.hThread);
            pi_.hThread = nullptr;
            // Listed with its module once its loader is done.
            WaitForInputIdle(pi_.hProcess, 2000);
            Sleep(300);
        }
    }
    ~ChildProcess() {
        if (pi_.hProcess) {
            TerminateProcess(pi_.hProcess, 0);
            WaitForSingleObject(pi_.hProcess, 5000);
            CloseHandle(pi_.hProcess);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pi_.hProcess != nullptr; }
    DWORD Pid() const { return pi_.dwProcessId; }
    HANDLE Handle() const { return pi_.hProcess; }
    // Ends the child and waits until it is gone.
    void End() {
        TerminateProcess(pi_.hProcess, 0);
        WaitForSingleObject(pi_.hProcess, 5000);
    }

    static std::wstring ProgramPath() {
        wchar_t buf[MAX_PATH + 1] = {};
        DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
        return std::wstring(buf, n);
    }

private:
    PROCESS_INFORMATION pi_{};
};

}  // namespace processtest
