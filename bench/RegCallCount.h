// Counts the registry calls this program makes while a Counting object lives: every call by
// function, the opens of each key (by root, full path and view, case-insensitively) and the looks
// for keys that are not there; and its file-existence probes, by function and by path. The program's import slots of the registry functions are pointed
// at counting stand-ins and back again; only calls made through this program's own import table
// are seen (the engines are linked in, so theirs are). The plain existence test is loaded late
// (outside that table); it is counted through its replaceable probe instead. For one thread at a
// time.
#pragma once
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "public/WowRegistry.h"

#include "ImportSlots.h"
#include "Repeats.h"

namespace bench::regcalls {

// Keys are counted by their path upper-cased (bench::TKeyRef).

struct TCounts {
    std::map<std::string, size_t> Calls;        // by function (and, in brackets, of them ended lists)
    std::map<TKeyRef, size_t> Opens, Missing;   // opens of each key that opened, looks for each that did not
    std::map<TKeyRef, size_t> Listed;           // subkey names read of each key
    std::map<TKeyRef, std::set<int>> ListedBy;  // and the parts that read them
    int Part = -1;                              // the part of the work running now (set by the caller)
    std::map<int, size_t> ByPart;               // calls by part
    std::map<HKEY, TKeyRef> Open;               // the keys open now
    std::map<std::string, size_t> FileProbes;   // file-existence probes by function
    std::map<std::wstring, size_t> ProbedPaths; // and by path (upper-cased)
    size_t Total() const {
        size_t n = 0;
        for (const auto& c : Calls)
            if (c.first.find('(') == std::string::npos) n += c.second;
        return n;
    }
};
inline TCounts gCounts;

using OpenKeyFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
using CloseKeyFn = LSTATUS(WINAPI*)(HKEY);
using EnumKeyFn = LSTATUS(WINAPI*)(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPWSTR, LPDWORD, PFILETIME);
using EnumValueFn = LSTATUS(WINAPI*)(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
using QueryValueFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
using QueryInfoFn = LSTATUS(WINAPI*)(HKEY, LPWSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD,
                                     LPDWORD, LPDWORD, PFILETIME);

template <typename Fn>
Fn Real(const wchar_t* dll, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(dll), name)));
}
inline const OpenKeyFn gOpenKey = Real<OpenKeyFn>(L"advapi32.dll", "RegOpenKeyExW");
inline const CloseKeyFn gCloseKey = Real<CloseKeyFn>(L"advapi32.dll", "RegCloseKey");
inline const EnumKeyFn gEnumKey = Real<EnumKeyFn>(L"advapi32.dll", "RegEnumKeyExW");
inline const EnumValueFn gEnumValue = Real<EnumValueFn>(L"advapi32.dll", "RegEnumValueW");
inline const QueryValueFn gQueryValue = Real<QueryValueFn>(L"advapi32.dll", "RegQueryValueExW");
inline const QueryInfoFn gQueryInfo = Real<QueryInfoFn>(L"advapi32.dll", "RegQueryInfoKeyW");

using AttributesFn = DWORD(WINAPI*)(LPCWSTR);
using AttributesExFn = BOOL(WINAPI*)(LPCWSTR, GET_FILEEX_INFO_LEVELS, LPVOID);
using FindFirstFn = HANDLE(WINAPI*)(LPCWSTR, LPWIN32_FIND_DATAW);
using FindFirstExFn = HANDLE(WINAPI*)(LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD);
inline const AttributesFn gAttributes = Real<AttributesFn>(L"kernel32.dll", "GetFileAttributesW");
inline const AttributesExFn gAttributesEx = Real<AttributesExFn>(L"kernel32.dll", "GetFileAttributesExW");
inline const FindFirstFn gFindFirst = Real<FindFirstFn>(L"kernel32.dll", "FindFirstFileW");
inline const FindFirstExFn gFindFirstEx = Real<FindFirstExFn>(L"kernel32.dll", "FindFirstFileExW");

inline bool Predefined(HKEY k) {
    const auto v = reinterpret_cast<ULONG_PTR>(k);
    return v >= reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT) && v <= reinterpret_cast<ULONG_PTR>(HKEY_CURRENT_CONFIG);
}

inline LSTATUS WINAPI CountOpenKey(HKEY k, LPCWSTR sub, DWORD options, REGSAM sam, PHKEY out) {
    ++gCounts.Calls["RegOpenKeyExW"];
    ++gCounts.ByPart[gCounts.Part];
    const LSTATUS r = gOpenKey(k, sub, options, sam, out);
    TKeyRef ref;
    if (Predefined(k)) {
        ref.Root = k;
    } else {
        const auto it = gCounts.Open.find(k);
        if (it == gCounts.Open.end()) return r;
        ref = it->second;
    }
    std::wstring s = sub ? sub : L"";
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    if (!s.empty()) ref.Path = ref.Path.empty() ? s : ref.Path + L"\\" + s;
    ref.View |= sam & (KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    if (r != ERROR_SUCCESS) {
        ++gCounts.Missing[ref];
        return r;
    }
    gCounts.Open[*out] = ref;
    ++gCounts.Opens[ref];
    return r;
}
inline LSTATUS WINAPI CountCloseKey(HKEY k) {
    ++gCounts.Calls["RegCloseKey"];
    ++gCounts.ByPart[gCounts.Part];
    gCounts.Open.erase(k);
    return gCloseKey(k);
}
inline LSTATUS WINAPI CountEnumKey(HKEY k, DWORD i, LPWSTR name, LPDWORD n, LPDWORD r, LPWSTR cls, LPDWORD c,
                                   PFILETIME t) {
    ++gCounts.Calls["RegEnumKeyExW"];
    ++gCounts.ByPart[gCounts.Part];
    if (const auto it = gCounts.Open.find(k); it != gCounts.Open.end()) {
        ++gCounts.Listed[it->second];
        gCounts.ListedBy[it->second].insert(gCounts.Part);
    } else if (Predefined(k)) {
        ++gCounts.Listed[TKeyRef{k, L"", 0}];
        gCounts.ListedBy[TKeyRef{k, L"", 0}].insert(gCounts.Part);
    }
    const LSTATUS rc = gEnumKey(k, i, name, n, r, cls, c, t);
    if (rc == ERROR_NO_MORE_ITEMS) ++gCounts.Calls["RegEnumKeyExW (none left)"];
    return rc;
}
inline LSTATUS WINAPI CountEnumValue(HKEY k, DWORD i, LPWSTR name, LPDWORD n, LPDWORD r, LPDWORD type, LPBYTE data,
                                     LPDWORD size) {
    ++gCounts.Calls["RegEnumValueW"];
    ++gCounts.ByPart[gCounts.Part];
    const LSTATUS rc = gEnumValue(k, i, name, n, r, type, data, size);
    if (rc == ERROR_NO_MORE_ITEMS) ++gCounts.Calls["RegEnumValueW (none left)"];
    return rc;
}
inline LSTATUS WINAPI CountQueryValue(HKEY k, LPCWSTR name, LPDWORD r, LPDWORD type, LPBYTE data, LPDWORD size) {
    ++gCounts.Calls["RegQueryValueExW"];
    ++gCounts.ByPart[gCounts.Part];
    return gQueryValue(k, name, r, type, data, size);
}
inline LSTATUS WINAPI CountQueryInfo(HKEY k, LPWSTR cls, LPDWORD c, LPDWORD r, LPDWORD keys, LPDWORD maxKey,
                                     LPDWORD maxCls, LPDWORD values, LPDWORD maxName, LPDWORD maxData, LPDWORD sd,
                                     PFILETIME t) {
    ++gCounts.Calls["RegQueryInfoKeyW"];
    ++gCounts.ByPart[gCounts.Part];
    return gQueryInfo(k, cls, c, r, keys, maxKey, maxCls, values, maxName, maxData, sd, t);
}

inline void CountProbe(const char* fn, LPCWSTR path) {
    ++gCounts.FileProbes[fn];
    std::wstring s = path ? path : L"";
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    ++gCounts.ProbedPaths[s];
}
inline DWORD WINAPI CountAttributes(LPCWSTR path) {
    CountProbe("GetFileAttributesW", path);
    return gAttributes(path);
}
inline BOOL WINAPI CountAttributesEx(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
    CountProbe("GetFileAttributesExW", path);
    return gAttributesEx(path, level, info);
}
inline HANDLE WINAPI CountFindFirst(LPCWSTR path, LPWIN32_FIND_DATAW data) {
    CountProbe("FindFirstFileW", path);
    return gFindFirst(path, data);
}
inline HANDLE WINAPI CountFindFirstEx(LPCWSTR path, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS op,
                                      LPVOID filter, DWORD flags) {
    CountProbe("FindFirstFileExW", path);
    return gFindFirstEx(path, level, data, op, filter, flags);
}

inline std::vector<std::pair<void*, void*>> Swaps(bool on) {
    auto p = [](auto f) { return reinterpret_cast<void*>(f); };
    std::vector<std::pair<void*, void*>> s = {
        {p(gOpenKey), p(&CountOpenKey)},       {p(gCloseKey), p(&CountCloseKey)},
        {p(gEnumKey), p(&CountEnumKey)},       {p(gEnumValue), p(&CountEnumValue)},
        {p(gQueryValue), p(&CountQueryValue)}, {p(gQueryInfo), p(&CountQueryInfo)},
        {p(gAttributes), p(&CountAttributes)},
        {p(gAttributesEx), p(&CountAttributesEx)}, {p(gFindFirst), p(&CountFindFirst)},
        {p(gFindFirstEx), p(&CountFindFirstEx)}};
    if (!on)
        for (auto& x : s) std::swap(x.first, x.second);
    return s;
}

// Counts from its making to its end; the counts are in gCounts then.
class Counting {
public:
    Counting() {
        gCounts = {};
        SwapImports(Swaps(true));
        WowRegistry::SetPathProbe([](const std::wstring& path) {
            CountProbe("PathFileExistsW", path.c_str());
            return PathFileExistsW(path.c_str()) != FALSE;
        });
    }
    ~Counting() {
        WowRegistry::SetPathProbe(nullptr);
        SwapImports(Swaps(false));
    }
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;
};

// Prints the counts under a title: calls by function, opens and looks for missing keys with how
// many of them were repeats, and the most repeated keys.
inline void Print(const char* title, const TCounts& c) {
    std::printf("%s: %zu registry calls\n", title, c.Total());
    for (const auto& [fn, n] : c.Calls) std::printf("    %-18s %zu\n", fn.c_str(), n);
    for (const auto& [part, n] : c.ByPart) std::printf("    part %d: %zu\n", part, n);
    std::vector<std::pair<size_t, const TKeyRef*>> listed;
    for (const auto& [k, n] : c.Listed) listed.push_back({n, &k});
    std::sort(listed.rbegin(), listed.rend());
    for (size_t i = 0; i < listed.size() && i < 12; ++i)
    {
        std::printf("      %zu subkey names read: %p %ls by", listed[i].first, static_cast<void*>(listed[i].second->Root),
                    listed[i].second->Path.c_str());
        for (int part : c.ListedBy.at(*listed[i].second)) std::printf(" %d", part);
        std::printf("\n");
    }
    for (const auto* map : {&c.Opens, &c.Missing}) {
        const auto r = RepeatsOf(*map);
        std::printf("    %s: %zu for %zu keys, %zu again\n", map == &c.Opens ? "opens" : "looks for missing keys",
                    r.Total, map->size(), r.Again);
        for (size_t i = 0; i < r.Most.size() && i < 12; ++i)
            std::printf("      %zu times: %p %ls\n", r.Most[i].first, static_cast<void*>(r.Most[i].second->Root),
                        r.Most[i].second->Path.c_str());
    }
    size_t probes = 0;
    for (const auto& [fn, n] : c.FileProbes) probes += n;
    const auto paths = RepeatsOf(c.ProbedPaths);
    std::printf("    file probes: %zu for %zu paths, %zu again\n", probes, c.ProbedPaths.size(), paths.Again);
    for (const auto& [fn, n] : c.FileProbes) std::printf("      %-20s %zu\n", fn.c_str(), n);
    for (size_t i = 0; i < paths.Most.size() && i < 12; ++i)
        std::printf("      %zu times: %ls\n", paths.Most[i].first, paths.Most[i].second->c_str());
}

}  // namespace bench::regcalls
