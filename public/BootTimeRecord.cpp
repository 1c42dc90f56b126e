/*
 * Adds up the kernel and user time of each process it can open, merges the figures by program name
 * into INI text and saves that text in a given folder. The functions share no state: the list from
 * RunningProcessTimes is meant for BootTimeText, and its text for WriteBootTimes. A failed
 * snapshot gives an empty list, which still becomes text with only the section line.
 * MeasuresThisStart looks at the command line alone.
 */
#include "public/BootTimeRecord.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <map>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"

namespace BootTimeRecord {

namespace {
std::int64_t FileTimeMs(const FILETIME& t) {
    ULARGE_INTEGER v;
    v.LowPart = t.dwLowDateTime;
    v.HighPart = t.dwHighDateTime;
    // FILETIME counts 100-nanosecond units, so 10000 make a millisecond; the rest is dropped
    // (156250 gives 15).
    return static_cast<std::int64_t>(v.QuadPart / 10000);
}
}  // namespace

std::vector<TProcessTime> RunningProcessTimes() {
    std::vector<TProcessTime> out;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return out;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
        if (entry.th32ProcessID == 0) continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process) continue;
        FILETIME created{}, exited{}, kernel{}, user{};
        if (GetProcessTimes(process, &created, &exited, &kernel, &user))
            out.push_back({classlib::ExtractFileName(entry.szExeFile), FileTimeMs(kernel) + FileTimeMs(user)});
        CloseHandle(process);
    }
    CloseHandle(snap);
    return out;
}

std::wstring BootTimeText(const std::vector<TProcessTime>& processes, const std::wstring& ownName) {
    std::map<std::wstring, std::pair<std::wstring, std::int64_t>> byName;   // lower case -> (name, ms)
    std::vector<std::wstring> order;
    for (const TProcessTime& p : processes) {
        const std::wstring name = classlib::Trim(p.FileName);
        // These characters would break the key=value line or be read as a section or comment.
        if (name.empty() || name.find_first_of(L"=[]\r\n;") != std::wstring::npos) continue;
        const std::wstring key = classlib::LowerCase(name);
        if (key == L"svchost.exe" || key == classlib::LowerCase(ownName)) continue;
        auto it = byName.find(key);
        if (it == byName.end()) {
            byName[key] = {name, std::max<std::int64_t>(0, p.CpuMs)};
            order.push_back(key);
        } else {
            // "App.exe" with 100 ms and "APP.EXE" with 50 ms end as "App.exe=150".
            it->second.second += std::max<std::int64_t>(0, p.CpuMs);
        }
    }
    std::wstring text = L"[" + std::wstring(kSection) + L"]\r\n";
    // Walking order instead of the map keeps the programs as first met, not sorted by name.
    for (const std::wstring& key : order) {
        // The readers take whole numbers of the 32-bit range.
        const std::int64_t ms = std::min<std::int64_t>(byName[key].second, 0x7FFFFFFF);
        text += byName[key].first + L"=" + std::to_wstring(ms) + L"\r\n";
    }
    return text;
}

bool WriteBootTimes(const std::wstring& folder, const std::wstring& text) {
    try {
        classlib::TMemIniFile ini(classlib::IncludeTrailingBackslash(folder) + kFileName);
        ini.SetText(text);
        ini.Unicode = true;
        return ini.UpdateFile();
    } catch (...) {
        return false;
    }
}

bool MeasuresThisStart(int argc, const wchar_t* const* argv) {
    // Starts at 1 because argv[0] is by convention the program itself.
    for (int i = 1; i < argc; ++i)
        if (argv[i] && classlib::SameText(argv[i], L"appinstall")) return false;
    return true;
}

}  // namespace BootTimeRecord
