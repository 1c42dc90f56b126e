// The updater program: AutoUpdate.exe "<version file>" "<program folder>" "<language file>".
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "autoupdate/AutoUpdateCore.h"
#include "public/DataFolder.h"
#include "public/PublicFuns.h"
#include "public/ProductInfo.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args;
    for (int i = 1; argv && i < argc; ++i) args.emplace_back(argv[i]);
    if (argv) LocalFree(argv);
    AutoUpdate::TUpdaterArgs a;
    const std::wstring page = ProductInfo::GetProductHost(ProductInfo::THost::Web) + L"/download.html";
    if (!AutoUpdate::ParseArgs(args, a)) {
        AutoUpdate::RealSeams().OpenPage(page);
        return 1;
    }
    // Below the profile folder the system gives the user, as the main program's: never where the
    // user's own folder values point.
    const std::wstring data = DataFolder::ChooseDataFolder(a.ProgramFolder, PublicFuns::AppDataFolder());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const AutoUpdate::TReport r = AutoUpdate::RunUpdate(a, data, page, AutoUpdate::RealSeams());
    CoUninitialize();
    return r.Outcome == AutoUpdate::TOutcome::SetupStarted ? 0 : 2;
}
