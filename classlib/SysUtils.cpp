#include "classlib/FileForWriting.h"
#include "classlib/SysUtils.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cwctype>
#include <locale>
#include <sstream>
#include <vector>

namespace classlib {

namespace {

std::wstring MultiToWide(UINT codePage, const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::string WideToMulti(UINT codePage, const std::wstring& s) {
    if (s.empty()) return {};
    int n = WideCharToMultiByte(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Utf16LeToWide(const std::string& bytes, size_t start) {
    std::wstring out;
    out.reserve((bytes.size() - start) / 2);
    for (size_t i = start; i + 1 < bytes.size(); i += 2) {
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return out;
}

// UTF-16LE text without a byte-order mark: mostly Latin text has a zero high byte in most odd
// positions and hardly any zero low bytes.
bool LooksLikeUtf16Le(const std::string& bytes) {
    size_t n = bytes.size();
    if (n < 2 || (n % 2) != 0) return false;
    size_t pairs = n / 2, zeroHigh = 0, zeroLow = 0;
    for (size_t i = 0; i + 1 < n; i += 2) {
        if (bytes[i] == 0) ++zeroLow;
        if (bytes[i + 1] == 0) ++zeroHigh;
    }
    return zeroHigh * 2 >= pairs && zeroLow * 10 <= pairs && zeroHigh > zeroLow;
}

bool IsBlank(wchar_t c) { return c <= L' '; }

std::wstring CaseMap(const std::wstring& s, bool lower) {
    std::wstring out = s;
    if (!out.empty()) {
        if (lower) CharLowerBuffW(out.data(), static_cast<DWORD>(out.size()));
        else CharUpperBuffW(out.data(), static_cast<DWORD>(out.size()));
    }
    return out;
}

size_t FindIgnoringCase(const std::wstring& sub, const std::wstring& s, size_t from) {
    return UpperCase(s).find(UpperCase(sub), from);
}

bool IsDelim(wchar_t c) { return c == L'\\' || c == L':'; }
size_t LastDelim(const std::wstring& p) { return p.find_last_of(L"\\:"); }

}  // namespace

std::wstring AnsiToWide(const std::string& s) { return MultiToWide(CP_ACP, s); }
std::string WideToAnsi(const std::wstring& s) { return WideToMulti(CP_ACP, s); }
std::wstring Utf8ToWide(const std::string& s) { return MultiToWide(CP_UTF8, s); }
std::string WideToUtf8(const std::wstring& s) { return WideToMulti(CP_UTF8, s); }

std::wstring DecodeText(const std::string& bytes, bool* unicodeOut) {
    return DecodeText(bytes, unicodeOut, nullptr);
}

std::string WideToUtf16Le(const std::wstring& s, bool withBom) {
    std::string out;
    out.reserve(s.size() * 2 + 2);
    if (withBom) out = "\xFF\xFE";
    for (wchar_t c : s) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return out;
}

bool TryWideToAnsi(const std::wstring& s, std::string& out) {
    if (s.empty()) { out.clear(); return true; }
    if (GetACP() == CP_UTF8) { out = WideToUtf8(s); return true; }
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy) return false;
    std::string r(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, s.data(), static_cast<int>(s.size()), r.data(), n, nullptr, &lossy);
    if (lossy) return false;
    out = std::move(r);
    return true;
}

std::wstring DecodeText(const std::string& bytes, bool* unicodeOut, bool* utf8Out) {
    if (unicodeOut) *unicodeOut = false;
    if (utf8Out) *utf8Out = false;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (unicodeOut) *unicodeOut = true;
        return Utf16LeToWide(bytes, 2);
    }
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
        if (utf8Out) *utf8Out = true;
        return Utf8ToWide(bytes.substr(3));
    }
    if (LooksLikeUtf16Le(bytes)) {
        if (unicodeOut) *unicodeOut = true;
        return Utf16LeToWide(bytes, 0);
    }
    return AnsiToWide(bytes);
}

std::wstring Trim(const std::wstring& s) { return TrimLeft(TrimRight(s)); }

std::wstring TrimLeft(const std::wstring& s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    return s.substr(i);
}

std::wstring TrimRight(const std::wstring& s) {
    size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1])) --n;
    return s.substr(0, n);
}

std::wstring LowerCase(const std::wstring& s) { return CaseMap(s, true); }
std::wstring UpperCase(const std::wstring& s) { return CaseMap(s, false); }

bool SameText(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && CompareText(a, b) == 0;
}

int CompareText(const std::wstring& a, const std::wstring& b) {
    int r = CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
    if (r == 0) {  // not available: compare upper-cased copies
        std::wstring ua = UpperCase(a), ub = UpperCase(b);
        return ua < ub ? -1 : (ua == ub ? 0 : 1);
    }
    return r - CSTR_EQUAL;
}

int Pos(const std::wstring& sub, const std::wstring& s) { return PosEx(sub, s, 1); }

int PosEx(const std::wstring& sub, const std::wstring& s, int offset) {
    if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size()) return 0;
    size_t p = s.find(sub, static_cast<size_t>(offset - 1));
    return p == std::wstring::npos ? 0 : static_cast<int>(p) + 1;
}

int PosText(const std::wstring& sub, const std::wstring& s) {
    if (sub.empty()) return 0;
    size_t p = FindIgnoringCase(sub, s, 0);
    return p == std::wstring::npos ? 0 : static_cast<int>(p) + 1;
}

bool StartsText(const std::wstring& prefix, const std::wstring& s) {
    return prefix.size() <= s.size() && SameText(prefix, s.substr(0, prefix.size()));
}

bool EndsText(const std::wstring& suffix, const std::wstring& s) {
    return suffix.size() <= s.size() && SameText(suffix, s.substr(s.size() - suffix.size()));
}

bool ContainsText(const std::wstring& s, const std::wstring& sub) {
    return sub.empty() || FindIgnoringCase(sub, s, 0) != std::wstring::npos;
}

std::wstring StringReplace(const std::wstring& s, const std::wstring& from, const std::wstring& to,
                           bool all, bool ignoreCase) {
    if (from.empty()) return s;
    std::wstring hay = ignoreCase ? UpperCase(s) : s;
    std::wstring needle = ignoreCase ? UpperCase(from) : from;
    std::wstring out;
    size_t pos = 0;
    while (true) {
        size_t p = hay.find(needle, pos);
        if (p == std::wstring::npos) break;
        out.append(s, pos, p - pos);
        out += to;
        pos = p + from.size();
        if (!all) break;
    }
    out.append(s, pos, std::wstring::npos);
    return out;
}

std::wstring IntToStr(long long v) { return std::to_wstring(v); }

std::wstring IntToHex(unsigned long long v, int digits) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring out;
    do {
        out.insert(out.begin(), kHex[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    while (static_cast<int>(out.size()) < digits) out.insert(out.begin(), L'0');
    return out;
}

namespace {
// Sign, "$" or "0x" prefix and digits; the magnitude must fit 64 bits.
bool ParseInteger(const std::wstring& text, bool& neg, bool& hex, unsigned long long& mag) {
    std::wstring s = Trim(text);
    size_t i = 0;
    neg = hex = false;
    mag = 0;
    if (i < s.size() && (s[i] == L'-' || s[i] == L'+')) { neg = s[i] == L'-'; ++i; }
    if (i < s.size() && s[i] == L'$') { hex = true; ++i; }
    else if (i + 1 < s.size() && s[i] == L'0' && (s[i + 1] == L'x' || s[i + 1] == L'X')) { hex = true; i += 2; }
    if (i >= s.size()) return false;
    const unsigned base = hex ? 16 : 10;
    for (; i < s.size(); ++i) {
        wchar_t c = s[i];
        unsigned d;
        if (c >= L'0' && c <= L'9') d = static_cast<unsigned>(c - L'0');
        else if (hex && c >= L'a' && c <= L'f') d = static_cast<unsigned>(c - L'a' + 10);
        else if (hex && c >= L'A' && c <= L'F') d = static_cast<unsigned>(c - L'A' + 10);
        else return false;
        if (mag > (~0ULL - d) / base) return false;
        mag = mag * base + d;
    }
    return true;
}
}  // namespace

long long StrToInt64Def(const std::wstring& text, long long def) {
    bool neg, hex;
    unsigned long long mag;
    if (!ParseInteger(text, neg, hex, mag)) return def;
    if (hex) {  // hexadecimal is the bit pattern: "$FFFFFFFFFFFFFFFF" is -1
        long long r = static_cast<long long>(mag);
        return neg ? static_cast<long long>(0ULL - mag) : r;
    }
    if (neg) {
        if (mag > 9223372036854775808ULL) return def;
        return static_cast<long long>(0ULL - mag);
    }
    if (mag > 9223372036854775807ULL) return def;
    return static_cast<long long>(mag);
}

int StrToIntDef(const std::wstring& text, int def) {
    bool neg, hex;
    unsigned long long mag;
    if (!ParseInteger(text, neg, hex, mag)) return def;
    if (hex) {  // 32-bit bit pattern: "$FFFFFFFF" is -1
        if (mag > 0xFFFFFFFFULL) return def;
        unsigned u = static_cast<unsigned>(mag);
        return static_cast<int>(neg ? 0u - u : u);
    }
    if (neg ? mag > 2147483648ULL : mag > 2147483647ULL) return def;
    return neg ? static_cast<int>(-static_cast<long long>(mag)) : static_cast<int>(mag);
}

bool TryStrToFloat(const std::wstring& text, double& v) {
    std::wstring s = Trim(text);
    if (s.empty()) return false;
    std::string a;
    int points = 0;
    for (wchar_t c : s) {
        if (c == L',' || c == L'.') { a.push_back('.'); ++points; }
        else if ((c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'e' || c == L'E') a.push_back(static_cast<char>(c));
        else return false;
    }
    if (points > 1) return false;
    std::istringstream in(a);
    in.imbue(std::locale::classic());
    double d = 0;
    in >> d;
    if (in.fail()) return false;
    in.peek();
    if (!in.eof()) return false;
    if (!std::isfinite(d)) return false;
    v = d;
    return true;
}

std::wstring FloatToStrInvariant(double v) {
    if (!std::isfinite(v)) return std::isnan(v) ? L"NAN" : (v > 0 ? L"INF" : L"-INF");
    for (int precision : {15, 17}) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out.precision(precision);
        out << v;
        std::string s = out.str();
        std::istringstream back(s);
        back.imbue(std::locale::classic());
        double r = 0;
        back >> r;
        if (r == v || precision == 17) return std::wstring(s.begin(), s.end());
    }
    return L"0";
}

std::wstring IncludeTrailingBackslash(const std::wstring& p) {
    if (p.empty() || p.back() == L'\\') return p;
    return p + L"\\";
}

std::wstring ExcludeTrailingBackslash(const std::wstring& p) {
    if (!p.empty() && p.back() == L'\\') return p.substr(0, p.size() - 1);
    return p;
}

std::wstring ExtractFilePath(const std::wstring& p) {
    size_t i = LastDelim(p);
    return i == std::wstring::npos ? std::wstring() : p.substr(0, i + 1);
}

std::wstring ExtractFileDir(const std::wstring& p) {
    size_t i = LastDelim(p);
    if (i == std::wstring::npos) return {};
    // Keep the backslash of a root such as "C:\" or "\".
    if (i > 0 && p[i] == L'\\' && !IsDelim(p[i - 1])) return p.substr(0, i);
    return p.substr(0, i + 1);
}

std::wstring ExtractFileName(const std::wstring& p) {
    size_t i = LastDelim(p);
    return i == std::wstring::npos ? p : p.substr(i + 1);
}

std::wstring ExtractFileExt(const std::wstring& p) {
    size_t i = p.find_last_of(L".\\:");
    if (i == std::wstring::npos || p[i] != L'.') return {};
    return p.substr(i);
}

std::wstring ChangeFileExt(const std::wstring& p, const std::wstring& ext) {
    size_t i = p.find_last_of(L".\\:");
    if (i == std::wstring::npos || p[i] != L'.') return p + ext;
    return p.substr(0, i) + ext;
}

std::wstring ExpandFileName(const std::wstring& p) {
    if (p.empty()) return {};
    DWORD n = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
    if (n == 0) return p;
    std::wstring out(n, L'\0');
    n = GetFullPathNameW(p.c_str(), n, out.data(), nullptr);
    out.resize(n);
    return out;
}

bool FileExists(const std::wstring& p) {
    if (p.empty()) return false;
    DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::wstring& p) {
    if (p.empty()) return false;
    DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ForceDirectories(const std::wstring& path) {
    std::wstring p = ExcludeTrailingBackslash(path);
    if (p.empty()) return false;
    if (DirectoryExists(p)) return true;
    std::wstring parent = ExtractFileDir(p);
    if (parent.empty() || parent == p) return false;
    if (!DirectoryExists(parent) && !ForceDirectories(parent)) return false;
    return CreateDirectoryW(p.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool ReadFileBytes(const std::wstring& p, std::string& bytes) { return ReadFileBytes(p, bytes, 0x7FFFFFFEull); }

bool ReadFileBytes(const std::wstring& p, std::string& bytes, unsigned long long maxBytes) {
    bytes.clear();
    HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart >= 0 && size.QuadPart < 0x7FFFFFFF &&
              static_cast<unsigned long long>(size.QuadPart) <= maxBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        size_t done = 0;
        while (done < bytes.size()) {
            DWORD got = 0;
            if (!ReadFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got, nullptr)) { ok = false; break; }
            if (got == 0) break;
            done += got;
        }
        bytes.resize(done);
    }
    CloseHandle(h);
    if (!ok) bytes.clear();
    return ok;
}

namespace {
std::atomic<TWriteCheck> g_writeCheck{nullptr};

// Takes away an empty file that an open by name has just made where the write check refuses it (a
// folder on the way swapped for a link while the program ran): closes MADE, opens the file again by
// the place the system says it is, and removes it through that handle only while it is still the
// same file (volume and file number) and still empty. Nothing else is ever removed.
void RemoveRefusedNewFile(HANDLE made, const BY_HANDLE_FILE_INFORMATION& info) {
    std::vector<wchar_t> where(32768);
    const DWORD n = GetFinalPathNameByHandleW(made, where.data(), static_cast<DWORD>(where.size()), 0);
    CloseHandle(made);
    if (n == 0 || n >= where.size()) return;
    HANDLE again = CreateFileW(where.data(), DELETE | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (again == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION now{};
    if (GetFileInformationByHandle(again, &now) && now.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
        now.nFileIndexHigh == info.nFileIndexHigh && now.nFileIndexLow == info.nFileIndexLow &&
        now.nFileSizeHigh == 0 && now.nFileSizeLow == 0 &&
        !(now.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        FILE_DISPOSITION_INFO gone{TRUE};
        SetFileInformationByHandle(again, FileDispositionInfo, &gone, sizeof gone);
    }
    CloseHandle(again);
}
}  // namespace

void SetWriteCheck(TWriteCheck check) { g_writeCheck.store(check); }

HANDLE CreateFileForWriting(const std::wstring& p, DWORD access, DWORD share, DWORD disposition, DWORD attributes) {
    const bool empty = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    const DWORD open = disposition == CREATE_ALWAYS ? OPEN_ALWAYS : disposition == TRUNCATE_EXISTING ? OPEN_EXISTING
                                                                                                     : disposition;
    HANDLE h = CreateFileW(p.c_str(), access | (empty ? GENERIC_WRITE : 0), share, nullptr, open,
                           attributes | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    const bool made = open == CREATE_NEW || (open == OPEN_ALWAYS && GetLastError() != ERROR_ALREADY_EXISTS);
    BY_HANDLE_FILE_INFORMATION info{};
    // A file that was there is written only while the name is its only one: a second name (a hard
    // link made in a folder another process can write) would carry the write to a file elsewhere.
    const bool link = !GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                      (!made && info.nNumberOfLinks > 1);
    const TWriteCheck check = g_writeCheck.load();
    const bool refused = !link && check && !check(h, p);
    if (refused && made) {
        RemoveRefusedNewFile(h, info);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (link || refused || (empty && !SetEndOfFile(h))) {
        const DWORD error = link ? ERROR_CANT_ACCESS_FILE : refused ? ERROR_ACCESS_DENIED : GetLastError();
        CloseHandle(h);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

namespace {
// Deletes the name itself (a link as the link) through a handle.
bool RemoveNameItself(const std::wstring& p) {
    HANDLE h = CreateFileW(p.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILE_DISPOSITION_INFO gone{TRUE};
    const bool ok = SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone) != FALSE;
    CloseHandle(h);
    return ok;
}

// Writes the bytes into the file opened with the disposition given (CREATE_NEW, or TRUNCATE_EXISTING
// to overwrite in place). A link at the name is refused, never written through.
bool WriteAll(const std::wstring& p, const std::string& bytes, DWORD disposition, DWORD* openError = nullptr) {
    HANDLE h = CreateFileForWriting(p, GENERIC_WRITE, 0, disposition);
    if (openError) *openError = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        DWORD put = 0;
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        ok = WriteFile(h, bytes.data() + done, chunk, &put, nullptr) && put > 0;
        done += put;
    }
    if (ok) ok = FlushFileBuffers(h) != 0;
    CloseHandle(h);
    return ok;
}
}  // namespace

bool WriteFileBytes(const std::wstring& p, const std::string& bytes) {
    if (p.empty()) return false;
    // Write beside the target first and swap it in, so a failed write never leaves half a file. The
    // file beside it must be new: a name planted there beforehand (a link) is not written through.
    std::wstring temp = p + L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(GetCurrentThreadId());
    DWORD openError = ERROR_SUCCESS;
    bool written = WriteAll(temp, bytes, CREATE_NEW, &openError);
    if (!written && openError == ERROR_FILE_EXISTS && RemoveNameItself(temp))   // left by a run that died
        written = WriteAll(temp, bytes, CREATE_NEW, &openError);
    if (written) {
        if (MoveFileExW(temp.c_str(), p.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        DeleteFileW(temp.c_str());
        return false;
    }
    if (openError == ERROR_SUCCESS) DeleteFileW(temp.c_str());   // ours, written part-way
    // Only a folder that refuses new files, while the file itself is writable, is written in place.
    // A write that failed part-way (a full disk) leaves the old file as it was.
    if (openError != ERROR_ACCESS_DENIED) return false;
    return WriteAll(p, bytes, TRUNCATE_EXISTING);
}

std::wstring GetModuleFolder() {
    std::vector<wchar_t> buf(MAX_PATH);
    while (true) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return ExtractFilePath(std::wstring(buf.data(), n));
        buf.resize(buf.size() * 2);
    }
}

std::wstring SysErrorMessage(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring out = n && text ? std::wstring(text, n) : std::wstring();
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == L'\r' || out.back() == L'\n' || out.back() == L' ')) out.pop_back();
    return out;
}

}  // namespace classlib
