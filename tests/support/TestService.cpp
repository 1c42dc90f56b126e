/*
 * Runs the test program as a stoppable Windows service and removes such a service again. The
 * dispatcher keeps the calling thread and runs ServiceMain on another, which waits for an event
 * that the control handler sets on a stop request. Both report their state through one shared
 * status handle.
 */
#include "tests/support/TestService.h"

#include <cwchar>

namespace testsupport {

namespace {

SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
HANDLE g_stopEvent = nullptr;

void Report(DWORD state) {
    SERVICE_STATUS s{};
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    SetServiceStatus(g_statusHandle, &s);
}

DWORD WINAPI Handler(DWORD control, DWORD, LPVOID, LPVOID) {
    if (control == SERVICE_CONTROL_STOP) {
        Report(SERVICE_STOP_PENDING);
        SetEvent(g_stopEvent);
    }
    return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
    g_statusHandle = RegisterServiceCtrlHandlerExW(L"", Handler, nullptr);
    if (!g_statusHandle) return;
    // Made before the running state is reported, since stop requests are accepted from then on and
    // the handler needs the event.
    g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Report(SERVICE_RUNNING);
    // The time limit ends a service that nobody stops.
    WaitForSingleObject(g_stopEvent, 120000);
    Report(SERVICE_STOPPED);
}

}  // namespace

void ServeWhenStartedAs(const wchar_t* exeStem) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (!wcsstr(self, exeStem)) return;
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(L""), ServiceMain}, {nullptr, nullptr}};
    StartServiceCtrlDispatcherW(table);
    // Keeps the copy started as a service from going on to run the tests.
    ExitProcess(0);
}

void RemoveTestService(const std::wstring& name, DWORD stopWaitMs) {
    SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!m) return;
    if (SC_HANDLE s = OpenServiceW(m, name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE)) {
        SERVICE_STATUS status{};
        if (ControlService(s, SERVICE_CONTROL_STOP, &status)) {
            // Polls every 50 ms, so 5000 allows about 100 looks before the deletion goes ahead
            // regardless.
            for (DWORD waited = 0; waited < stopWaitMs; waited += 50) {
                if (!QueryServiceStatus(s, &status) || status.dwCurrentState == SERVICE_STOPPED) break;
                Sleep(50);
            }
        }
        DeleteService(s);
        CloseServiceHandle(s);
    }
    CloseServiceHandle(m);
}

}  // namespace testsupport
