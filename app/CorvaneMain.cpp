// Entry point of the main program: one running instance, then the main window.
#include <windows.h>
#include <shellapi.h>

#include <thread>

#include "app/FrmKQMain.h"
#include "app/MainSettings.h"
#include "app/uAutoRun.h"
#include "classlib/SysUtils.h"
#include "public/ComSetup.h"
#include "public/DataFolder.h"
#include "public/GlobalFuncs.h"
#include "public/Messages.h"
#include "public/ProductNames.h"
#include "public/ProgramInstance.h"
#include "public/uRegNotify.h"
#ifdef CORVANE_TEST_HOOKS
#include "tests/hooks/ProgramTestHooks.h"
#endif

namespace {
// The arguments quoted one by one, for the running instance; an argument that holds a quote cannot
// be quoted and is left out.
std::wstring QuoteArgs(const std::vector<std::wstring>& args) {
    std::wstring line;
    for (const auto& a : args) {
        if (a.find(L'"') != std::wstring::npos) continue;
        if (!line.empty()) line += L' ';
        std::wstring quoted = a;
        // A trailing backslash would escape the closing quote.
        size_t slashes = 0;
        while (slashes < quoted.size() && quoted[quoted.size() - 1 - slashes] == L'\\') ++slashes;
        quoted.append(slashes, L'\\');
        line += L'"' + quoted + L'"';
    }
    return line;
}

// A later start: hands the command line to the running window, restores it and brings it forward.
void HandOver(HWND main, const std::vector<std::wstring>& args) {
    const std::wstring line = QuoteArgs(args);
    if (!line.empty()) {
        COPYDATASTRUCT cds{};
        cds.dwData = msg::kCopyDataCommandLine;
        cds.cbData = static_cast<DWORD>(line.size() * sizeof(wchar_t));
        cds.lpData = const_cast<wchar_t*>(line.data());
        DWORD_PTR result = 0;
        SendMessageTimeoutW(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, 10000, &result);
    }
    OpenIcon(main);
    SetForegroundWindow(main);
}

// Ends the process once the start's worker is done (never while it may be loading a library).
[[noreturn]] void EndProcess(std::thread& worker, UINT code) {
    if (worker.joinable()) worker.join();
    ExitProcess(code);
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    // The protection device's library is loaded and the device opened on a worker while COM and the
    // window are set up; the settings read the switch from it (a later CreateRegNotify waits for it).
    // The worker is waited for before the process ends on any path.
    std::thread openDevice([] { uRegNotify::CreateRegNotify(); });
    // COM for the main thread and the process's COM security, before anything uses COM.
    auto com = ComSetup::StartProgramCom();
    const std::vector<std::wstring> args = SplitCommandArgs(GetCommandLineW(), true);

    // Kept until the process ends. Any process of the session can make the mutex first and show a
    // window of our class: a later start hands over only to a window of this same program running with
    // at least our rights. Without such a window, the first copy may still be starting (or run the
    // unattended checkup, which shows none): this start ends only when a process of this program file
    // with at least our rights runs. A mutex that no such process holds is a squat, with or without a
    // window of our class, and this start runs as the first.
    CreateMutexW(nullptr, FALSE, msg::kMainMutexName);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (HWND main = ProgramInstance::FindOwnProgramWindow(msg::kMainWindowClass)) {
            HandOver(main, args);
            EndProcess(openDevice, 0);
        }
        if (ProgramInstance::OtherOwnProcessRuns()) EndProcess(openDevice, 0);
    }
    // The data folder is ours only when it is where its name says; held until the process ends.
    const std::wstring programFolder = classlib::GetModuleFolder();
    const std::wstring dataFolder = MainSettings::ChooseDataFolder(programFolder);
    static DataFolder::THeldDataFolder held(dataFolder, programFolder);
    const bool silent = !args.empty() && classlib::LowerCase(args[0]) == L"-silent";
    if (!held.Valid()) {
        // The scheduled clean runs unattended: it ends without a word.
        if (!silent)
            MessageBoxW(nullptr, DataFolder::RefusedText(dataFolder).c_str(), ProductNames::Names().AppTitle,
                        MB_OK | MB_ICONERROR);
        EndProcess(openDevice, 1);
    }
#ifdef CORVANE_TEST_HOOKS
    // Only the test build of the program: the end-to-end tests' answers to its dialogs.
    ProgramTestHooks::InstallMainHooks();
#endif
    // The platform flag, and a fresh debug log beside the program for this run's failed assertions.
    GlobalFuncs::InitGlobalFuncs();
    auto& app = classlib::Application();
    app.MainFormOnTaskBar = true;
    app.Title = ProductNames::Names().AppTitle;
    if (silent) {
        // The windowless automatic clean: a hidden form instead of the main window; it ends the
        // program when its result notice closes.
        uAutoRun::SetRunsSilently(true);
        app.MainFormOnTaskBar = false;
        auto* run = new uAutoRun::TFrmAutoRun(uAutoRun::DefaultEnvironment());
        app.MainForm = run;
        app.Run();
        delete run;
        EndProcess(openDevice, 0);
    }
    TStartInfo start;
    start.ExePath = [] {
        wchar_t buf[32768] = {};
        GetModuleFileNameW(nullptr, buf, 32768);
        return std::wstring(buf);
    }();
    start.ProgramFolder = classlib::ExtractFilePath(start.ExePath);
    start.Args = args;
    auto* main = new TFrmKQMain(start);
    app.MainForm = main;
    main->Show();
    app.Run();
    main->Shutdown();
    EndProcess(openDevice, 0);
}
