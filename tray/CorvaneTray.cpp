// Entry point of the tray program.
#include <windows.h>
#include <shellapi.h>

#include "classlib/SysUtils.h"
#include "public/ComSetup.h"
#include "public/DataFolder.h"
#include "public/ProductNames.h"
#include "tray/TrayConfig.h"
#include "tray/UTrayMain.h"
#ifdef CORVANE_TEST_HOOKS
#include "tests/hooks/ProgramTestHooks.h"
#endif

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    auto com = ComSetup::StartProgramCom();
    // Held until the process ends; a data folder that is a link or leads elsewhere is not written.
    const std::wstring programFolder = classlib::GetModuleFolder();
    const std::wstring dataFolder = TrayConfig::ResolveDataFolder(programFolder);
    static DataFolder::THeldDataFolder held(dataFolder, programFolder);
    if (!held.Valid()) {
        // Registry protection does not run then: the user is told why.
        MessageBoxW(nullptr, DataFolder::RefusedText(dataFolder).c_str(), ProductNames::Names().AppTitle,
                    MB_OK | MB_ICONERROR);
        return 1;
    }
#ifdef CORVANE_TEST_HOOKS
    // Only the test build of the program: the end-to-end tests' short countdown.
    ProgramTestHooks::InstallTrayHooks();
#endif
    std::vector<std::wstring> args;
    int argc = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        LocalFree(argv);
    }
    return UTrayMain::RunTrayProgram(args);
}
