// A desktop's share of services and startup programs for a benchmark's prefix. A fresh Wine prefix
// has some sixteen services and one startup entry; a desktop has some hundreds of services from some
// tens of programs and about a dozen programs started with Windows. The share is made when the
// object is made and removed when it goes (leftovers of a run that was cut short are removed first).
// Nothing of it runs: every service starts on demand only or is disabled, and every startup entry
// names a copy of the command processor told to end at once.
#pragma once
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

class TBenchDesktop {
public:
    static constexpr int kServices = 180;   // beside the prefix's own
    static constexpr int kPrograms = 36;    // the services' own programs; the others share svchost
    static constexpr int kRunEntries = 12;

    TBenchDesktop() {
        Remove();
        CreateDirectoryW(kFolder, nullptr);
        MakePrograms();
        MakeServices();
        MakeRunEntries();
    }
    ~TBenchDesktop() { Remove(); }
    TBenchDesktop(const TBenchDesktop&) = delete;
    TBenchDesktop& operator=(const TBenchDesktop&) = delete;

    int Services() const { return services_; }
    int RunEntries() const { return runEntries_; }

private:
    static constexpr const wchar_t* kFolder = L"C:\\CorvaneBenchDesktop";
    static constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

    static std::wstring Numbered(const wchar_t* format, int n) {
        wchar_t text[MAX_PATH];
        std::swprintf(text, MAX_PATH, format, n);
        return text;
    }
    static std::wstring ServiceName(int n) { return Numbered(L"CorvaneBenchSvc%03d", n); }
    static std::wstring ProgramPath(int n) { return Numbered(L"C:\\CorvaneBenchDesktop\\prog%02d.exe", n); }
    static std::wstring ToolPath(int n) { return Numbered(L"C:\\CorvaneBenchDesktop\\tool%02d.exe", n); }
    static std::wstring RunValue(int n) { return Numbered(L"CorvaneBenchRun%02d", n); }

    // Copies of programs the prefix has, each with its icon and version information.
    void MakePrograms() {
        wchar_t windows[MAX_PATH] = {}, system[MAX_PATH] = {};
        GetWindowsDirectoryW(windows, MAX_PATH);
        GetSystemDirectoryW(system, MAX_PATH);
        const std::vector<std::wstring> sources = {std::wstring(windows) + L"\\notepad.exe", std::wstring(windows) + L"\\regedit.exe",
                                                   std::wstring(system) + L"\\winemine.exe", std::wstring(system) + L"\\taskmgr.exe",
                                                   std::wstring(system) + L"\\msiexec.exe"};
        for (int i = 0; i < kPrograms; ++i) CopyFileW(sources[static_cast<size_t>(i) % sources.size()].c_str(), ProgramPath(i).c_str(), FALSE);
        const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
        for (int i = 0; i < kRunEntries; ++i) CopyFileW(cmd.c_str(), ToolPath(i).c_str(), FALSE);
    }

    // One service in three runs its own program, the others share the service host in eight groups.
    void MakeServices() {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
        if (!manager) return;
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        for (int i = 0; i < kServices; ++i) {
            const bool own = i % 3 == 0;
            const std::wstring path = own ? L"\"" + ProgramPath(i % kPrograms) + L"\"" :
                                            std::wstring(system) + L"\\svchost.exe -k CorvaneBench" + std::to_wstring(i % 8);
            const std::wstring display = Numbered(L"Corvane bench service %d", i);
            SC_HANDLE s = CreateServiceW(manager, ServiceName(i).c_str(), display.c_str(), SERVICE_CHANGE_CONFIG,
                                         own ? SERVICE_WIN32_OWN_PROCESS : SERVICE_WIN32_SHARE_PROCESS,
                                         i % 5 == 4 ? SERVICE_DISABLED : SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                         path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
            if (!s) continue;
            std::wstring text = Numbered(L"Keeps part %d of the benchmark's desktop; it is never started.", i);
            SERVICE_DESCRIPTIONW description{text.data()};
            ChangeServiceConfig2W(s, SERVICE_CONFIG_DESCRIPTION, &description);
            CloseServiceHandle(s);
            ++services_;
        }
        CloseServiceHandle(manager);
    }

    void MakeRunEntries() {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        for (int i = 0; i < kRunEntries; ++i) {
            const std::wstring command = L"\"" + ToolPath(i) + L"\" /c exit";
            if (RegSetValueExW(key, RunValue(i).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                               static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS)
                ++runEntries_;
        }
        RegCloseKey(key);
    }

    void Remove() {
        if (SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)) {
            for (int i = 0; i < kServices; ++i)
                if (SC_HANDLE s = OpenServiceW(manager, ServiceName(i).c_str(), DELETE)) {
                    DeleteService(s);
                    CloseServiceHandle(s);
                }
            CloseServiceHandle(manager);
        }
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            for (int i = 0; i < kRunEntries; ++i) RegDeleteValueW(key, RunValue(i).c_str());
            RegCloseKey(key);
        }
        for (int i = 0; i < kPrograms; ++i) DeleteFileW(ProgramPath(i).c_str());
        for (int i = 0; i < kRunEntries; ++i) DeleteFileW(ToolPath(i).c_str());
        RemoveDirectoryW(kFolder);
        services_ = runEntries_ = 0;
    }

    int services_ = 0, runEntries_ = 0;
};

}  // namespace bench
