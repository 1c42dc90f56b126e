// The real Corvane.exe started with "-silent" under Wine: junk planted in the places the cleaning
// rules look at in this prefix is removed, config.ini gets the totals, the notice appears in the
// corner of the screen and, once closed, the program ends with exit code 0.
#include <gtest/gtest.h>

#include <windows.h>
#include <userenv.h>

#include <cmath>
#include <string>
#include <vector>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "engines/OptUtility.h"
#include "public/EnvironmentStrings.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/support/TestSupport.h"

using namespace classlib;

namespace {

void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring full = path + L"\\" + name;
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                RemoveTree(full);
            } else {
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(path.c_str());
}

// A folder the test makes and removes; outside the temporary folder, which the clean empties.
struct OwnFolder {
    std::wstring path;
    explicit OwnFolder(const std::wstring& p) : path(p) { ForceDirectories(path); }
    ~OwnFolder() { RemoveTree(path); }
};

void WriteBytes(const std::wstring& file, size_t size) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << WideToUtf8(file);
    std::string data(size, 'j');
    DWORD n = 0;
    WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr);
    CloseHandle(h);
}

std::wstring WindowsFolder() {
    wchar_t buf[MAX_PATH] = {};
    GetWindowsDirectoryW(buf, MAX_PATH);
    return buf;
}

// The names of the built-in tune-up items, read from the program's own rules.
std::vector<std::wstring> TuneupItemNames(const std::wstring& exe) {
    std::vector<std::wstring> names;
    HMODULE m = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!m) return names;
    TMemIniFile rules;
    rules.SetText(OptUtility::LoadRulesResource(L"TUNEUPCFG", m));
    FreeLibrary(m);
    OptUtility::TOptSettingsHelper helper(&rules);
    if (helper.GetCount() == 0) helper.LoadItems();
    for (int i = 0; i < helper.GetCount(); ++i) names.push_back(helper.GetItem(i)->Name);
    return names;
}

// A file the test plants in a folder of the system; the folders it had to make, and the file, go again.
struct PlantedFile {
    std::wstring path;
    std::vector<std::wstring> made;   // deepest first
    PlantedFile(const std::wstring& folder, const std::wstring& name, size_t size) : path(folder + L"\\" + name) {
        for (std::wstring f = folder; !f.empty() && !DirectoryExists(f); f = ExcludeTrailingBackslash(ExtractFilePath(f)))
            made.push_back(f);
        ForceDirectories(folder);
        WriteBytes(path, size);
    }
    ~PlantedFile() {
        DeleteFileW(path.c_str());
        for (const std::wstring& f : made) RemoveDirectoryW(f.c_str());
    }
};

DWORD WaitExit(HANDLE p, DWORD ms) {
    if (WaitForSingleObject(p, ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = 0;
    GetExitCodeProcess(p, &code);
    return code;
}

}  // namespace

TEST(SilentProgram, CleansPlantedJunkWritesTheTotalsShowsTheNoticeAndEndsWithZero) {
    // The clean walks every fixed drive for some rules: the Linux root must not be one of them.
    ASSERT_FALSE(testsupport::LinuxRootMapped()) << "the Linux root is a drive of the test prefix";

    const std::wstring bin = GetModuleFolder() + L"bin\\";
    ASSERT_TRUE(FileExists(bin + L"Corvane.exe")) << "the programs are copied beside the tests";
    OwnFolder own(GetModuleFolder() + testsupport::UniqueName());
    const std::wstring prog = own.path + L"\\Corvane Helmstrand\\";
    ForceDirectories(prog + L"Languages");
    for (const wchar_t* f : {L"Corvane.exe", L"Languages\\English.ini"})
        ASSERT_TRUE(CopyFileW((bin + f).c_str(), (prog + f).c_str(), FALSE));

    // A portable installation with totals from earlier runs and a key of the main window.
    {
        TMemIniFile ini(prog + L"config.ini");
        ini.WriteString(L"General", L"Language", L"English");
        ini.WriteFloat(L"PCExam", L"LastFixTime", 40000);
        ini.WriteFloat(L"CleanHistory", L"TotalTrashSize", 1.5);
        ini.WriteInteger(L"CleanHistory", L"TotalRegErrors", 2);
        ini.WriteInteger(L"GUI", L"Alpha", 200);
        ASSERT_TRUE(ini.UpdateFile());
    }
    // The registry categories, tune-up items and security checks would change this prefix's own
    // registry, which later test programs judge: this run leaves them out through the checkup's
    // ignore list, so it cleans junk, traces and privacy records only.
    {
        std::string list = "[RegType]\r\n";
        for (int t = 0; t <= 18; ++t) list += std::to_string(t) + "=\r\n";
        list += "[SafeItem]\r\nRegeditor=\r\nFolderOption=\r\nTaskManager=\r\nWindowsAutoUpdate=\r\nRemoteDesktop=\r\n"
                "FireSWall=\r\nFirePWall=\r\n[RegOpt]\r\n";
        const std::vector<std::wstring> tuneup = TuneupItemNames(prog + L"Corvane.exe");
        ASSERT_FALSE(tuneup.empty());
        for (const std::wstring& n : tuneup) list += WideToUtf8(n) + "=\r\n";
        HANDLE h = CreateFileW((prog + L"CheckupExclude.lst").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(h, list.data(), static_cast<DWORD>(list.size()), &n, nullptr);
        CloseHandle(h);
    }

    // Junk where the rules look: the user's temporary folder and the Windows temporary folder.
    // The user's temporary folder is the default one below the profile folder, whatever TEMP says.
    const std::wstring tmp = EnvironmentStrings::Value(L"TEMP");
    ASSERT_FALSE(tmp.empty());
    ASSERT_FALSE(testsupport::OnLinuxRoot(tmp));
    OwnFolder userJunk(IncludeTrailingBackslash(tmp) + testsupport::UniqueName());
    OwnFolder winJunk(WindowsFolder() + L"\\Temp\\" + testsupport::UniqueName());
    const std::vector<std::pair<std::wstring, size_t>> planted = {
        {userJunk.path + L"\\old.tmp", 1024 * 1024},
        {userJunk.path + L"\\sub\\cache.dat", 300000},
        {winJunk.path + L"\\setup.log", 200000},
    };
    size_t plantedBytes = 0;
    for (const auto& [file, size] : planted) {
        ForceDirectories(ExtractFilePath(file));
        WriteBytes(file, size);
        plantedBytes += size;
    }
    // Files of categories that are off by default (the component store's backup, the installer's
    // patch cache): the list above names no junk category, and ticks none of them.
    const PlantedFile storeBackup(WindowsFolder() + L"\\WinSxS\\Backup", testsupport::UniqueName() + L".manifest", 4096);
    const PlantedFile patchCache(WindowsFolder() + L"\\Installer\\$PatchCache$\\Managed\\" + testsupport::UniqueName(),
                                 L"patch.msp", 4096);

    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + prog + L"Corvane.exe\" -silent";
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, prog.c_str(), &si, &pi));
    CloseHandle(pi.hThread);
    struct Ender {
        HANDLE p;
        ~Ender() {
            if (WaitExit(p, 0) == STILL_ACTIVE) TerminateProcess(p, 1);
            CloseHandle(p);
        }
    } ender{pi.hProcess};

    HWND notice = nullptr;
    for (DWORD start = GetTickCount(); !notice && GetTickCount() - start < 240000; Sleep(200)) {
        notice = FindWindowW(L"TFrmAutoCleanNotice", nullptr);
        if (notice && !IsWindowVisible(notice)) notice = nullptr;
        ASSERT_EQ(WaitExit(pi.hProcess, 0), STILL_ACTIVE) << "the program ended before its notice";
    }
    ASSERT_NE(notice, nullptr) << "no notice within four minutes";
    EXPECT_EQ(FindWindowW(L"TFrmKQMain", nullptr), nullptr) << "the silent run shows no main window";
    kelmtest::Pump(1500);   // the fade-in

    RECT work{}, r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(notice, &r);
    EXPECT_EQ(r.right, work.right - 2);
    EXPECT_EQ(r.bottom, work.bottom - 2);
    EXPECT_EQ(r.right - r.left, 460);
    EXPECT_EQ(r.bottom - r.top, 260);
    // Another process's window cannot be read back under this display (its picture comes back
    // black), so the notice's picture is judged in the in-process run of the same form.
    EXPECT_NE(GetWindow(notice, GW_OWNER), nullptr) << "owned by the hidden form: no taskbar button";
    EXPECT_EQ(GetWindowLongPtrW(notice, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);

    // The junk is gone; the folders the test made itself are left to it.
    for (const auto& [file, size] : planted) EXPECT_FALSE(testsupport::PathExists(file)) << WideToUtf8(file);
    EXPECT_TRUE(FileExists(prog + L"Corvane.exe"));
    for (const PlantedFile* kept : {&storeBackup, &patchCache})
        EXPECT_TRUE(testsupport::PathExists(kept->path)) << WideToUtf8(kept->path) << ": its category is off by default";

    // The totals were saved before the notice came: at least the planted junk, in megabytes with
    // two decimals; no registry entry was fixed; the main window's key is untouched.
    TMemIniFile ini(prog + L"config.ini");
    const std::wstring mb = ini.ReadString(L"CleanHistory", L"TotalTrashSize", L"");
    double total = 0;
    ASSERT_TRUE(TryStrToFloat(mb, total)) << WideToUtf8(mb);
    EXPECT_GE(total, 1.5 + std::floor(plantedBytes * 100.0 / (1024 * 1024)) / 100.0);
    const size_t point = mb.find(L'.');
    EXPECT_TRUE(point == std::wstring::npos || mb.size() - point - 1 <= 2) << WideToUtf8(mb);
    EXPECT_EQ(ini.ReadString(L"CleanHistory", L"TotalRegErrors", L""), L"2");
    for (const wchar_t* k : {L"TotalTraceCount", L"TotalPrivacyCount", L"TotalOptimizeCount"}) {
        const std::wstring v = ini.ReadString(L"CleanHistory", k, L"");
        EXPECT_TRUE(!v.empty() && v.find_first_not_of(L"0123456789") == std::wstring::npos) << WideToUtf8(v);
    }
    EXPECT_EQ(ini.ReadString(L"CleanHistory", L"TotalOptimizeCount", L""), L"0");
    EXPECT_EQ(ini.ReadString(L"GUI", L"Alpha", L""), L"200");
    double lastFix = 0;
    ASSERT_TRUE(TryStrToFloat(ini.ReadString(L"PCExam", L"LastFixTime", L""), lastFix));
    EXPECT_GT(lastFix, 40000);
    // The data folder of a portable installation is the program folder: nothing below AppData.
    EXPECT_TRUE(FileExists(prog + L"CheckupExclude.lst"));

    // Closing the notice ends the program with exit code 0.
    PostMessageW(notice, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitExit(pi.hProcess, 30000), 0u);
}

// The scheduled checkup is started by whatever process the user runs, with the variables it sets, and
// any process of the user sets the user's shell folders: pointed at an application's folders, they
// move none of the places the checkup cleans. The junk of the user's own temporary folder (below the
// profile folder) goes; nothing where the variables and shell folders point is touched.
TEST(SilentProgram, VariablesAndUserShellFoldersPointedElsewhereLeaveTheirTargetsAlone) {
    ASSERT_FALSE(testsupport::LinuxRootMapped()) << "the Linux root is a drive of the test prefix";
    const std::wstring bin = GetModuleFolder() + L"bin\\";
    ASSERT_TRUE(FileExists(bin + L"Corvane.exe")) << "the programs are copied beside the tests";
    OwnFolder own(GetModuleFolder() + testsupport::UniqueName());
    const std::wstring prog = own.path + L"\\Corvane Helmstrand\\";
    ForceDirectories(prog + L"Languages");
    for (const wchar_t* f : {L"Corvane.exe", L"Languages\\English.ini"})
        ASSERT_TRUE(CopyFileW((bin + f).c_str(), (prog + f).c_str(), FALSE));
    {
        TMemIniFile ini(prog + L"config.ini");
        ini.WriteString(L"General", L"Language", L"English");
        ASSERT_TRUE(ini.UpdateFile());
    }
    // Junk, traces and privacy records only, as in the run above.
    {
        std::string list = "[RegType]\r\n";
        for (int t = 0; t <= 18; ++t) list += std::to_string(t) + "=\r\n";
        list += "[SafeItem]\r\nRegeditor=\r\nFolderOption=\r\nTaskManager=\r\nWindowsAutoUpdate=\r\nRemoteDesktop=\r\n"
                "FireSWall=\r\nFirePWall=\r\n[RegOpt]\r\n";
        for (const std::wstring& n : TuneupItemNames(prog + L"Corvane.exe")) list += WideToUtf8(n) + "=\r\n";
        HANDLE h = CreateFileW((prog + L"CheckupExclude.lst").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(h, list.data(), static_cast<DWORD>(list.size()), &n, nullptr);
        CloseHandle(h);
    }

    // An application's folders, which the variables and the user's shell folders will name.
    const std::wstring app = own.path + L"\\Application";
    const std::vector<std::wstring> kept = {
        app + L"\\Temp\\settings.dat", app + L"\\Temp\\plugins\\core.dll", app + L"\\Win\\Temp\\state.log",
        app + L"\\Win\\MEMORY.DMP",    app + L"\\Win\\Minidump\\crash.dmp", app + L"\\Programs\\data.bin",
        app + L"\\Shell\\Temp\\keep.tmp", app + L"\\Shell\\CrashDumps\\app.dmp", app + L"\\Cache\\page.htm",
    };
    for (const auto& f : kept) {
        ForceDirectories(ExtractFilePath(f));
        WriteBytes(f, 4096);
    }
    // Junk in the user's own temporary folder, below the profile folder the system gives the user.
    wchar_t profile[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    ASSERT_TRUE(GetUserProfileDirectoryW(token, profile, &size));
    CloseHandle(token);
    OwnFolder userJunk(std::wstring(profile) + L"\\AppData\\Local\\Temp\\" + testsupport::UniqueName());
    const std::wstring junk = userJunk.path + L"\\old.tmp";
    WriteBytes(junk, 200000);

    struct Variables {
        std::vector<std::pair<std::wstring, std::wstring>> saved;
        void Set(const wchar_t* name, const std::wstring& value) {
            wchar_t buf[4096] = {};
            const DWORD n = GetEnvironmentVariableW(name, buf, 4096);
            saved.emplace_back(name, n > 0 && n < 4096 ? std::wstring(buf, n) : std::wstring());
            SetEnvironmentVariableW(name, value.c_str());
        }
        ~Variables() {
            for (auto it = saved.rbegin(); it != saved.rend(); ++it)
                SetEnvironmentVariableW(it->first.c_str(), it->second.empty() ? nullptr : it->second.c_str());
        }
    } vars;
    vars.Set(L"TEMP", app + L"\\Temp");
    vars.Set(L"TMP", app + L"\\Temp");
    vars.Set(L"windir", app + L"\\Win");
    vars.Set(L"ProgramW6432", app + L"\\Programs");
    vars.Set(L"LOCALAPPDATA", app + L"\\Shell");
    const wchar_t* usf = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    struct ShellFolder {
        const wchar_t* key;
        std::wstring name;
        std::vector<BYTE> data;
        DWORD type = 0;
        bool had = false;
        ShellFolder(const wchar_t* k, const wchar_t* n, const std::wstring& value) : key(k), name(n) {
            DWORD size = 0;
            had = RegGetValueW(HKEY_CURRENT_USER, key, n, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) == ERROR_SUCCESS;
            data.resize(size);
            if (had) RegGetValueW(HKEY_CURRENT_USER, key, n, RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &size);
            RegSetKeyValueW(HKEY_CURRENT_USER, key, n, REG_EXPAND_SZ, value.c_str(),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        }
        ~ShellFolder() {
            if (had) RegSetKeyValueW(HKEY_CURRENT_USER, key, name.c_str(), type, data.data(), static_cast<DWORD>(data.size()));
            else RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name.c_str());
        }
    };
    ShellFolder cache(usf, L"Cache", app + L"\\Cache");
    ShellFolder local(usf, L"Local AppData", app + L"\\Shell");

    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + prog + L"Corvane.exe\" -silent";
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, prog.c_str(), &si, &pi));
    CloseHandle(pi.hThread);
    struct Ender {
        HANDLE p;
        ~Ender() {
            if (WaitExit(p, 0) == STILL_ACTIVE) TerminateProcess(p, 1);
            CloseHandle(p);
        }
    } ender{pi.hProcess};
    HWND notice = nullptr;
    for (DWORD start = GetTickCount(); !notice && GetTickCount() - start < 240000; Sleep(200)) {
        notice = FindWindowW(L"TFrmAutoCleanNotice", nullptr);
        if (notice && !IsWindowVisible(notice)) notice = nullptr;
        ASSERT_EQ(WaitExit(pi.hProcess, 0), STILL_ACTIVE) << "the program ended before its notice";
    }
    ASSERT_NE(notice, nullptr) << "no notice within four minutes";

    for (const auto& f : kept) EXPECT_TRUE(testsupport::PathExists(f)) << WideToUtf8(f);
    EXPECT_FALSE(testsupport::PathExists(junk)) << "the user's own temporary folder is cleaned";
    PostMessageW(notice, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitExit(pi.hProcess, 30000), 0u);
}
