// The driver-manager library as shipped with the programs: the port-access, traffic and
// registry-notification drivers are not installed with it, so every driver number answers "no
// driver" (-1), and the programs show no readings, no traffic and no registry notices.
#include <windows.h>

extern "C" __declspec(dllexport) DWORD WINAPI GetDrvHandle(DWORD driverNumber) {
    (void)driverNumber;
    return 0xFFFFFFFFu;
}
