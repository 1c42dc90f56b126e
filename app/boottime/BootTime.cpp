// The boot-time measuring service of the suite. Started by Windows at boot, it waits for the first
// user logon, lets the start settle, records the processor time each running program has used
// (public/BootTimeRecord.h) in KT508BootTime.ini beside its own program, and ends. Started by the
// main program ("appinstall") it records nothing and ends. Started outside the service manager it
// ends at once.
#include <windows.h>
#include <wtsapi32.h>

#include "classlib/SysUtils.h"
#include "public/BootTimeRecord.h"

namespace {
constexpr wchar_t kServiceName[] = L"VuskBootAssistant";
SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stop = nullptr, g_logon = nullptr;
SERVICE_STATUS g_state{};

void Report(DWORD state) {
    g_state.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_state.dwCurrentState = state;
    g_state.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE : 0;
    g_state.dwWin32ExitCode = NO_ERROR;
    SetServiceStatus(g_status, &g_state);
}

DWORD WINAPI Control(DWORD code, DWORD eventType, LPVOID, LPVOID) {
    if (code == SERVICE_CONTROL_STOP || code == SERVICE_CONTROL_SHUTDOWN) {
        Report(SERVICE_STOP_PENDING);
        SetEvent(g_stop);
    } else if (code == SERVICE_CONTROL_SESSIONCHANGE && eventType == WTS_SESSION_LOGON) {
        SetEvent(g_logon);
    }
    return NO_ERROR;
}

// A user is logged on at the console already (the service started late, or logon was automatic).
bool UserLoggedOn() {
    const DWORD session = WTSGetActiveConsoleSessionId();
    if (session == 0xFFFFFFFF) return false;
    LPWSTR user = nullptr;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, WTSUserName, &user, &bytes)) return false;
    const bool named = user && user[0] != L'\0';
    WTSFreeMemory(user);
    return named;
}

void Measure() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    const std::wstring self(path);
    BootTimeRecord::WriteBootTimes(classlib::ExtractFilePath(self),
                                   BootTimeRecord::BootTimeText(BootTimeRecord::RunningProcessTimes(),
                                                                classlib::ExtractFileName(self)));
}

void WINAPI ServiceMain(DWORD argc, LPWSTR* argv) {
    g_status = RegisterServiceCtrlHandlerExW(kServiceName, Control, nullptr);
    if (!g_status) return;
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_logon = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Report(SERVICE_RUNNING);
    if (BootTimeRecord::MeasuresThisStart(static_cast<int>(argc), argv)) {
        if (UserLoggedOn()) SetEvent(g_logon);
        HANDLE waits[2] = {g_stop, g_logon};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1 &&
            WaitForSingleObject(g_stop, BootTimeRecord::kSettleMs) == WAIT_TIMEOUT)
            Measure();
    }
    Report(SERVICE_STOPPED);
}
}  // namespace

int wmain() {
    wchar_t name[] = L"VuskBootAssistant";
    SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
