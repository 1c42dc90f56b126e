// Entry point of the tray program.
#include <windows.h>
#include <shellapi.h>

#include "public/ComSetup.h"
#include "tray/UTrayMain.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    auto com = ComSetup::StartProgramCom();
    std::vector<std::wstring> args;
    int argc = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        LocalFree(argv);
    }
    return UTrayMain::RunTrayProgram(args);
}
