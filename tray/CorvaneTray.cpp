// Entry point of the tray program.
#include <windows.h>
#include <shellapi.h>

#include "classlib/SysUtils.h"
#include "public/ComSetup.h"
#include "public/DataFolder.h"
#include "tray/TrayConfig.h"
#include "tray/UTrayMain.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    auto com = ComSetup::StartProgramCom();
    // Held until the process ends; a data folder that is a link or leads elsewhere is not written.
    const std::wstring programFolder = classlib::GetModuleFolder();
    static DataFolder::THeldDataFolder held(TrayConfig::ResolveDataFolder(programFolder), programFolder);
    if (!held.Valid()) return 1;
    std::vector<std::wstring> args;
    int argc = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        LocalFree(argv);
    }
    return UTrayMain::RunTrayProgram(args);
}
