/*
 * Works out which program a command line starts and whether that program is a host of others. The
 * line is cut into the names to try, device-style prefixes are turned into drive paths, and a
 * missing extension is filled in. Each name is then made canonical, with dots resolved and short
 * names made long, before it is tested as a file. File system facts come in through replaceable
 * functions, so the search itself can run without a disk. The host test works on the file name
 * alone and does not touch the disk.
 */
#include "public/CommandProgram.h"

#include <windows.h>

#include <cwctype>

namespace CommandProgram {

namespace {

std::wstring Upper(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

bool Blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The file name's own extension ("" when its last component has none).
std::wstring ExtensionOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    const size_t dot = path.find_last_of(L'.');
    // A dot before the last separator belongs to a folder: "C:\a.b\tool" has no extension, so
    // ".exe" is later added to it.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return L"";
    return path.substr(dot);
}

std::wstring WithProgramExtension(const std::wstring& path) {
    return ExtensionOf(path).empty() ? path + L".exe" : path;
}

// "\??\C:\x" and "\SystemRoot\x" as drivers and services name their programs.
std::wstring DrivePath(std::wstring p) {
    if (p.size() >= 4 && p.compare(0, 4, L"\\??\\") == 0) p = p.substr(4);
    if (p.size() > 12 && _wcsnicmp(p.c_str(), L"\\SystemRoot\\", 12) == 0) {
        wchar_t win[MAX_PATH] = {};
        // "\SystemRoot" is 11 characters, so substr(11) keeps the backslash after it: with Windows
        // in C:\Windows, "\SystemRoot\x.sys" becomes "C:\Windows\x.sys".
        if (GetWindowsDirectoryW(win, MAX_PATH)) p = std::wstring(win) + p.substr(11);
    }
    return p;
}

bool HasDrive(const std::wstring& p) { return p.size() >= 3 && std::iswalpha(p[0]) && p[1] == L':' && p[2] == L'\\'; }

// "." and ".." of a path with a drive letter resolved by whole components, as the system does for a
// program path; a ".." never climbs above the drive.
std::wstring ResolveDots(const std::wstring& path) {
    std::vector<std::wstring> parts;
    // Starts behind "C:\"; callers check with HasDrive first, as shorter text would break the
    // substr(0, 3) below. At the last component b is the path's size, so a goes one past it and
    // the loop ends.
    size_t a = 3;
    while (a <= path.size()) {
        size_t b = path.find_first_of(L"\\/", a);
        if (b == std::wstring::npos) b = path.size();
        std::wstring part = path.substr(a, b - a);
        // Trailing dots and blanks of a component are dropped by the system.
        while (!part.empty() && part != L"." && part != L".." && (part.back() == L'.' || part.back() == L' '))
            part.pop_back();
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        a = b + 1;
    }
    std::wstring out = path.substr(0, 3);
    out[2] = L'\\';
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? L"\\" : L"") + parts[i];
    return out;
}

// NAME~N.EXT where the name before "~" is the start of the host's name, or two of its letters and
// four hexadecimal digits (the form the file system uses once the plain forms are taken).
bool ShortSpellingOf(const std::wstring& upperName, const std::wstring& host) {
    const std::wstring hostUpper = Upper(host);
    const size_t dot = upperName.find_last_of(L'.');
    const std::wstring base = dot == std::wstring::npos ? upperName : upperName.substr(0, dot);
    const std::wstring ext = dot == std::wstring::npos ? L"" : upperName.substr(dot + 1);
    const size_t hostDot = hostUpper.find_last_of(L'.');
    const std::wstring hostBase = hostUpper.substr(0, hostDot);
    const std::wstring hostExt = hostUpper.substr(hostDot + 1);
    const size_t tilde = base.find(L'~');
    // An 8.3 name has at most eight characters before the dot and three after it; a tilde in first
    // place leaves no letters to compare.
    if (tilde == std::wstring::npos || tilde == 0 || base.size() > 8 || ext.size() > 3) return false;
    if (ext != hostExt.substr(0, 3)) return false;
    const std::wstring digits = base.substr(tilde + 1);
    if (digits.empty()) return false;
    for (wchar_t c : digits)
        if (!std::iswdigit(c)) return false;
    const std::wstring left = base.substr(0, tilde);
    // Of the names in SharedHostNames only powershell.exe gets past this line, the others having
    // eight characters or fewer before the dot. For it "POWERS~1.EXE" matches as a prefix, and
    // "PO1A2B~1.EXE" through the two letters and four hexadecimal digits below.
    if (hostBase.size() <= 8) return false;  // a name that fits 8.3 is its own short name
    if (hostBase.compare(0, left.size(), left) == 0) return true;
    if (left.size() != 6 || hostBase.compare(0, 2, left, 0, 2) != 0) return false;
    for (size_t i = 2; i < 6; ++i)
        if (!std::iswxdigit(left[i])) return false;
    return true;
}

// The names tried, each with whether its text named an extension of its own.
std::vector<std::pair<std::wstring, bool>> Tried(const std::wstring& commandLine) {
    std::vector<std::pair<std::wstring, bool>> out;
    auto add = [&](const std::wstring& text) {
        const std::wstring path = DrivePath(text);
        // Whether the text had its own extension is noted here, because after ".exe" is added the
        // two cases look alike, and ProgramOfCommandLine prefers names that brought their own.
        out.push_back({WithProgramExtension(path), !ExtensionOf(path).empty()});
    };
    size_t a = 0;
    while (a < commandLine.size() && Blank(commandLine[a])) ++a;
    if (a >= commandLine.size()) return out;
    if (commandLine[a] == L'"') {
        const size_t b = commandLine.find(L'"', a + 1);
        // Without a closing quote the rest of the line is taken as the path.
        const std::wstring quoted = commandLine.substr(a + 1, b == std::wstring::npos ? std::wstring::npos : b - a - 1);
        if (!quoted.empty()) add(quoted);
        return out;
    }
    // b runs up to the size itself so that the whole line is tried last. "C:\Program Files\a.exe
    // -x" gives "C:\Program.exe", "C:\Program Files\a.exe" and "C:\Program Files\a.exe -x"; the
    // last gets no ".exe" because ".exe -x" counts as its extension. A run of several blanks gives
    // one name, not several.
    for (size_t b = a; b <= commandLine.size(); ++b) {
        if (b < commandLine.size() && !Blank(commandLine[b])) continue;
        if (b > a && !Blank(commandLine[b - 1])) add(commandLine.substr(a, b - a));
    }
    return out;
}

}  // namespace

TPathFacts SystemPathFacts() {
    TPathFacts f;
    f.IsFile = [](const std::wstring& p) {
        const DWORD a = GetFileAttributesW(p.c_str());
        return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
    };
    f.LongPath = [](const std::wstring& p) {
        std::vector<wchar_t> buf(32768);
        const DWORD n = GetLongPathNameW(p.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        // When the buffer is too small the call returns the size it needs, which is not below
        // buf.size(); that and 0 both become an empty answer.
        return n && n < buf.size() ? std::wstring(buf.data(), n) : std::wstring();
    };
    return f;
}

std::vector<std::wstring> Candidates(const std::wstring& commandLine) {
    std::vector<std::wstring> out;
    for (const auto& [name, ownExtension] : Tried(commandLine)) out.push_back(name);
    return out;
}

std::wstring CanonicalPath(const std::wstring& path, const TPathFacts& facts) {
    if (!HasDrive(path)) return L"";
    const std::wstring full = ResolveDots(path);
    const std::wstring longer = facts.LongPath ? facts.LongPath(full) : std::wstring();
    if (!longer.empty() && HasDrive(longer)) return ResolveDots(longer);
    // The file is not there (yet): the folders that are there are made long.
    const size_t slash = full.find_last_of(L'\\');
    // A slash at index 2 is the one after the drive, so the folder would be the bare root, which
    // has no short name to lengthen.
    if (slash > 2 && facts.LongPath) {
        const std::wstring folder = facts.LongPath(full.substr(0, slash));
        if (!folder.empty() && HasDrive(folder)) return ResolveDots(folder + full.substr(slash));
    }
    return full;
}

std::wstring ProgramOfCommandLine(const std::wstring& commandLine, const TPathFacts& facts) {
    // Two fallbacks for when no candidate is a file. For "C:\Program Files\a.exe -x", first is
    // "C:\Program.exe", whose extension was added, while named becomes "C:\Program Files\a.exe",
    // the better guess that is returned.
    std::wstring named, first;
    for (const auto& [c, ownExtension] : Tried(commandLine)) {
        const std::wstring path = CanonicalPath(c, facts);
        if (path.empty()) continue;
        if (facts.IsFile && facts.IsFile(path)) return path;
        if (first.empty()) first = path;
        const std::wstring ext = Upper(ExtensionOf(c));
        if (named.empty() && ownExtension &&
            (ext == L".EXE" || ext == L".COM" || ext == L".BAT" || ext == L".CMD" || ext == L".SCR"))
            named = path;
    }
    return named.empty() ? first : named;
}

const std::vector<std::wstring>& SharedHostNames() {
    static const std::vector<std::wstring> hosts = {
        L"svchost.exe", L"rundll32.exe", L"dllhost.exe",  L"regsvr32.exe", L"cmd.exe",
        L"powershell.exe", L"pwsh.exe", L"wscript.exe", L"cscript.exe",  L"mshta.exe",
        L"msiexec.exe",  L"conhost.exe"};
    return hosts;
}

bool IsSharedHostProgram(const std::wstring& path) {
    // Closing quotes and blanks left from a command line are cut off, else the name would match no
    // host.
    std::wstring name = path;
    while (!name.empty() && (name.back() == L' ' || name.back() == L'"')) name.pop_back();
    const size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name = name.substr(slash + 1);
    const std::wstring upper = Upper(name);
    for (const auto& h : SharedHostNames())
        if (upper == Upper(h) || ShortSpellingOf(upper, h)) return true;
    return false;
}

}  // namespace CommandProgram
