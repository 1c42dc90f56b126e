// Entry point of the main program. The main window comes with the window and page layers; until
// then the program reports which of its parts are in place and ends.
#include <windows.h>

#include "public/ComSetup.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // COM for the main thread and the process's COM security, before anything uses COM (restore
    // points need both); the tray and notice programs start the same way.
    auto com = ComSetup::StartProgramCom();
    MessageBoxW(nullptr,
                L"Corvane Helmstrand\r\n\r\n"
                L"The main window is not part of this build yet. The engines and helpers are built and "
                L"exercised by the test suite; nothing on this computer has been changed.",
                L"Corvane Helmstrand", MB_OK | MB_ICONINFORMATION);
    return 0;
}
