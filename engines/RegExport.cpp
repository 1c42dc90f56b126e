/*
 * Turns registry trees into registry editor text and reads such text back into the registry. On
 * the way out, AppendKey picks the real hives, AppendOne opens a key and AppendOpenKey walks the
 * tree, adding to body_, which Text, Bytes and SaveToFile wrap in the header. On the way in,
 * ReadExportText cuts the text into sections, and ImportRegText checks every key against the
 * allowed ones before it writes the first value. Writer and reader depend on each other: a change
 * to what AppendValue emits needs a matching change in ParseValueData. ExportRegKeyToFile collects
 * keys over several calls in one buffer behind a mutex, until a finishing call or DiscardRegExport
 * empties it.
 */
#include "engines/RegExport.h"

#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "classlib/FileForWriting.h"
#include "classlib/SysUtils.h"
#include "engines/RegScanDefine.h"
#include "public/ShellHelpers.h"
#include "public/WowRegistry.h"
#include "public/ChangeDoor.h"

namespace RegExport {

namespace {

const wchar_t kHexDigits[] = L"0123456789ABCDEF";
const wchar_t* const kPolicyKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
const wchar_t* const kPolicyValue = L"DisableRegistryTools";

// A string value that the quoted form reproduces byte for byte: whole UTF-16 units, one terminating
// NUL at the end and none before it, no line break.
bool FitsQuotedString(const BYTE* data, DWORD size) {
    // An odd byte count is not whole UTF-16 units, and below two bytes there is no room for a
    // terminator; such data goes out as hex so that its exact size comes back.
    if (size < 2 || size % 2 != 0) return false;
    const wchar_t* w = reinterpret_cast<const wchar_t*>(data);
    size_t n = size / 2;
    // n is at least 1 here. A value of one NUL passes and becomes an empty pair of quotes, while
    // zero bytes were turned away above and become an empty hex(1).
    if (w[n - 1] != L'\0') return false;
    for (size_t i = 0; i + 1 < n; ++i)
        if (w[i] == L'\0' || w[i] == L'\r' || w[i] == L'\n') return false;
    return true;
}

// "hex...:" followed by the bytes; after the bytes with index 25, 50, 75 ... that are not the last
// byte the line ends with ",\" and the next line begins. Written in place: three characters a
// byte, three more for every line break.
void AppendHex(std::wstring& out, const wchar_t* prefix, const BYTE* data, DWORD size) {
    out += prefix;
    // Besides leaving just the prefix, this return keeps size * 3 - 1 below from wrapping around
    // for zero.
    if (size == 0) return;
    // Must match the breaks the loop makes, since the loop writes through a raw pointer. Size 26
    // gives 24 / 25 = 0, as index 25 is the last byte; size 27 gives 1, so the text grows by 27 *
    // 3 - 1 + 3 = 83 characters.
    const size_t breaks = size >= 2 ? (size - 2) / 25 : 0;   // after the indexes 25, 50 ... below size - 1
    const size_t start = out.size();
    out.resize(start + size_t(size) * 3 - 1 + breaks * 3);
    wchar_t* p = out.data() + start;
    for (DWORD i = 0; i < size; ++i) {
        *p++ = kHexDigits[data[i] >> 4];
        *p++ = kHexDigits[data[i] & 0xF];
        if (i + 1 < size) {
            *p++ = L',';
            // Index 0 is a multiple of 25 too and has to be excluded, so the first line holds 26
            // bytes and each full line after it 25.
            if (i % 25 == 0 && i > 0) {
                *p++ = L'\\';
                *p++ = L'\r';
                *p++ = L'\n';
            }
        }
    }
}

// Text in the quoted form ("\" and "\"" escaped, enclosed in quotes), appended.
void AppendQuoted(std::wstring& out, const wchar_t* text, size_t length) {
    // Counting the escapes first lets the text be sized once: a\b has 3 characters and one escape,
    // so 3 + 1 + 2 = 6 are added.
    size_t escapes = 0;
    for (size_t i = 0; i < length; ++i)
        if (text[i] == L'\\' || text[i] == L'"') ++escapes;
    const size_t start = out.size();
    out.resize(start + length + escapes + 2);
    wchar_t* p = out.data() + start;
    *p++ = L'"';
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == L'\\' || text[i] == L'"') *p++ = L'\\';
        *p++ = text[i];
    }
    *p = L'"';
}

void AppendValue(std::wstring& out, const wchar_t* name, size_t nameLength, DWORD type, const BYTE* data,
                 DWORD size) {
    // A value really named @ comes out in quotes, so the reader can tell it from the unnamed one.
    if (nameLength == 0)
        out += L'@';
    else
        AppendQuoted(out, name, nameLength);
    out += L'=';
    switch (type) {
    case REG_SZ:
        if (FitsQuotedString(data, size)) {
            // size / 2 - 1 drops the terminator, which ParseValueData puts back: the 6 bytes of ab
            // and its NUL give a length of 2.
            AppendQuoted(out, reinterpret_cast<const wchar_t*>(data), size / 2 - 1);
            return;
        }
        AppendHex(out, L"hex(1):", data, size);
        return;
    case REG_DWORD:
        if (size == 4) {
            DWORD v;
            memcpy(&v, data, 4);
            out += L"dword:";
            // Highest digit first and eight digits for every number, as ParseValueData demands: 26
            // becomes 0000001A.
            for (int shift = 28; shift >= 0; shift -= 4) out += kHexDigits[(v >> shift) & 0xF];
            return;
        }
        AppendHex(out, L"hex(4):", data, size);
        return;
    case REG_BINARY:
        AppendHex(out, L"hex:", data, size);
        return;
    default: {
        // "hex(" and the type in lower-case hexadecimal digits without leading zeros, "):".
        wchar_t prefix[16];
        // A 32-bit type has at most eight digits, so the prefix needs at most 4 + 8 + 2 + 1 = 15
        // of its 16 places.
        wchar_t digits[8];
        int n = 0;
        DWORD t = type;
        // Digits come out lowest first and are reversed when copied: 0x12 is stored as 2, 1 and
        // written as hex(12):. The body runs once even for type 0, which gives hex(0):.
        do {
            digits[n++] = L"0123456789abcdef"[t & 0xF];
            t >>= 4;
        } while (t != 0);
        size_t k = 0;
        for (const wchar_t* c = L"hex("; *c; ++c) prefix[k++] = *c;
        while (n > 0) prefix[k++] = digits[--n];
        prefix[k++] = L')';
        prefix[k++] = L':';
        prefix[k] = L'\0';
        AppendHex(out, prefix, data, size);
        return;
    }
    }
}

void AppendValue(std::wstring& out, const std::wstring& name, DWORD type, const BYTE* data, DWORD size) {
    AppendValue(out, name.data(), name.size(), type, data, size);
}

// SharedBuffer hands out a plain reference, so this lock has to be held for as long as the
// reference is in use.
std::mutex gBufferLock;
TRegExportBuffer& SharedBuffer() {
    static TRegExportBuffer buffer;
    return buffer;
}

}  // namespace

// The explicit length of 3 makes the NUL one of the characters searched for; without it the set
// would end before the NUL.
bool NameFitsText(const std::wstring& name, bool) {
    // Only what ends a line (or the text) is structure; a tab and every other character is a name's.
    return name.find_first_of(std::wstring_view(L"\r\n\0", 3)) == std::wstring::npos;
}

std::vector<std::wstring> ClassKeyHives(const std::wstring& key) {
    std::wstring path = key;
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    const std::wstring tail = path.empty() ? std::wstring() : L"\\" + path;
    return {L"HKEY_CURRENT_USER\\Software\\Classes" + tail, L"HKEY_LOCAL_MACHINE\\Software\\Classes" + tail};
}

// Compares with the predefined root handles, so a handle obtained by opening a key gives an empty
// text. RootOfName runs the same table backwards.
std::wstring RegRootName(HKEY root) {
    if (root == HKEY_CLASSES_ROOT) return L"HKEY_CLASSES_ROOT";
    if (root == HKEY_CURRENT_USER) return L"HKEY_CURRENT_USER";
    if (root == HKEY_LOCAL_MACHINE) return L"HKEY_LOCAL_MACHINE";
    if (root == HKEY_USERS) return L"HKEY_USERS";
    if (root == HKEY_PERFORMANCE_DATA) return L"HKEY_PERFORMANCE_DATA";
    if (root == HKEY_CURRENT_CONFIG) return L"HKEY_CURRENT_CONFIG";
    if (root == HKEY_DYN_DATA) return L"HKEY_DYN_DATA";
    return {};
}

std::wstring DoubleBackslashes(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size() + 8);
    for (wchar_t c : text) {
        out += c;
        if (c == L'\\') out += L'\\';
    }
    return out;
}

std::wstring QuoteRegText(const std::wstring& text) {
    std::wstring out;
    AppendQuoted(out, text.data(), text.size());
    return out;
}

std::wstring FormatRegValue(const std::wstring& name, DWORD type, const BYTE* data, DWORD size) {
    std::wstring out;
    AppendValue(out, name, type, data, size);
    return out;
}

// ---- Export buffer ------------------------------------------------------------------------------

bool TRegExportBuffer::AppendKey(HKEY root, const std::wstring& key, bool followLink) {
    std::wstring path = key;
    if (!path.empty() && path.back() == L'\\') path.pop_back();
    // Set before anything can fail, so a finishing call still writes a file after an incomplete or
    // refused key.
    started_ = true;
    // A refusal belongs to one call and is reset here, whereas tooLarge_ lasts until Clear and
    // turns away every call in between.
    nameRefused_ = false;
    refusedName_.clear();
    if (tooLarge_) return false;
    const size_t bodyMark = body_.size(), keysMark = keys_.size();
    bool complete = true;
    if (root != HKEY_CLASSES_ROOT) {
        complete = AppendOne(root, path, followLink);
    } else {
        // The merged view is never what is saved: each real hive that holds the key, under its own
        // name, so that a restore writes the user's key back to the user and the machine's to the
        // machine.
        bool any = false;
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            const std::wstring sub = path.empty() ? std::wstring(L"Software\\Classes") : L"Software\\Classes\\" + path;
            HKEY h = nullptr;
            // This open only finds out whether the hive has the key. Just the two not-found
            // answers skip the hive; after any other error AppendOne tries again and reports the
            // failure itself.
            const LONG rc = RegOpenKeyExW(hive, sub.c_str(), followLink ? 0 : REG_OPTION_OPEN_LINK,
                                          RegScanDefine::ViewAccess(sub, KEY_READ), &h);
            if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) continue;
            if (rc == ERROR_SUCCESS) RegCloseKey(h);
            any = true;
            // AppendOne stands left of && so that it runs even when the hive before it was
            // incomplete.
            complete = AppendOne(hive, sub, followLink) && complete;
            if (Stopped()) break;
        }
        // Neither hive holds the key: the open fails again in the machine's hive, which leaves a
        // bare header and the answer false instead of a silent success.
        if (!any) complete = AppendOne(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + path, followLink);
    }
    if (nameRefused_) {
        // Nothing of a tree that holds such a name is kept: a backup of part of it is no backup.
        body_.resize(bodyMark);
        keys_.resize(keysMark);
        return false;
    }
    // Unlike a refusal, reaching the limit keeps the text gathered so far.
    return complete && !tooLarge_;
}

bool TRegExportBuffer::IsLeftOut(const std::wstring& path) const {
    for (const std::wstring& k : leftOut_)
        if (classlib::SameText(k, path)) return true;
    return false;
}

// Makes Stopped() true, which ends the walk at every level; AppendKey then takes the text back.
void TRegExportBuffer::Refuse(const std::wstring& name) {
    nameRefused_ = true;
    refusedName_ = name;
}

// Adds one key of a real hive. Names are checked first, then the left-out keys, and only then is
// the key listed in keys_, where it stays even if it does not open.
bool TRegExportBuffer::AppendOne(HKEY root, const std::wstring& path, bool followLink) {
    std::wstring header = RegRootName(root);
    if (!path.empty()) header += L"\\" + path;
    // Checks the path piece by piece. For a\b the pieces start at 0 and 2, and at = 4 ends the
    // loop; an empty path passes through once.
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find(L'\\', at);
        if (end == std::wstring::npos) end = path.size();
        if (!NameFitsText(path.substr(at, end - at), true)) {
            Refuse(header);
            return false;
        }
        at = end + 1;
    }
    if (IsLeftOut(header)) return true;
    keys_.push_back(header);
    // The view is chosen once from the top path, and the whole tree below is opened with the same
    // access.
    REGSAM access = RegScanDefine::ViewAccess(path, KEY_READ);
    HKEY h = nullptr;
    // Opened on itself: a registry link is saved as the link, never as the key it points to.
    if (RegOpenKeyExW(root, path.c_str(), followLink ? 0 : REG_OPTION_OPEN_LINK, access, &h) != ERROR_SUCCESS) {
        body_ += L"\r\n[" + header + L"]\r\n";
        return false;
    }
    bool complete = AppendOpenKey(h, header, access, 0);
    RegCloseKey(h);
    return complete;
}

// Writes one open key and then calls itself for the subkeys. The caller owns the handle and closes
// it; false means that something is missing from the text or that the walk was stopped.
bool TRegExportBuffer::AppendOpenKey(HKEY key, const std::wstring& path, REGSAM access, int depth) {
    body_ += L"\r\n[";
    body_ += path;
    body_ += L"]\r\n";

    DWORD subKeys = 0, maxSubKeyLen = 0, values = 0, maxNameLen = 0, maxDataLen = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKeyLen, nullptr, &values, &maxNameLen,
                         &maxDataLen, nullptr, nullptr) != ERROR_SUCCESS)
        return false;

    bool complete = true;
    // The reported name length excludes the terminator, but the enumeration needs room for it.
    std::vector<wchar_t> name(maxNameLen + 2);
    std::vector<BYTE> data(maxDataLen + 2);
    // All values are read first and written out afterwards: the listing goes from one registry
    // call straight to the next, which is markedly faster than formatting between the calls.
    // Each name and each data block starts at an even offset (the text is read as UTF-16 there).
    struct TReadValue {
        size_t Name;
        DWORD NameLength;
        DWORD Type;
        size_t Data;
        DWORD Size;
    };
    std::vector<TReadValue> read;
    read.reserve(values);
    std::vector<BYTE> raw;
    // Pads odd sizes by one byte, so raw.size() and with it every returned offset stays even: 3
    // bytes take up 4, while Size still says 3. Offsets are kept instead of pointers because raw
    // moves when it grows.
    auto keep = [&raw](const void* bytes, size_t size) {
        const size_t at = raw.size();
        raw.resize(at + size + (size & 1));
        if (size) memcpy(raw.data() + at, bytes, size);
        return at;
    };
    for (DWORD i = 0;; ++i) {
        DWORD nameLen = static_cast<DWORD>(name.size());
        DWORD dataLen = static_cast<DWORD>(data.size());
        DWORD type = 0;
        LONG rc = RegEnumValueW(key, i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
        if (rc == ERROR_MORE_DATA) {
            // The value grew since the key was measured: ask again with room for it.
            DWORD n = 0, d = 0;
            RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &n, &d, nullptr,
                             nullptr);
            // Both buffers grow on every retry, even when the registry reports the old sizes, so
            // an index is not asked for again with the same room.
            name.resize(std::max<size_t>(name.size(), size_t(n) + 2) + 256);
            data.resize(std::max<size_t>(data.size(), size_t(d) + 2) * 2);
            // The loop's ++i undoes this, so the same index is read again. At index 0 the unsigned
            // counter wraps to its maximum and back, which is well defined.
            --i;
            continue;
        }
        if (rc != ERROR_SUCCESS) {
            // Running out of items is the normal end; any other error keeps the values read so far
            // but marks the key incomplete.
            complete = complete && rc == ERROR_NO_MORE_ITEMS;
            break;
        }
        const size_t nameAt = keep(name.data(), size_t(nameLen) * sizeof(wchar_t));
        const size_t dataAt = keep(data.data(), dataLen);
        read.push_back({nameAt, nameLen, type, dataAt, dataLen});
    }
    // All names are checked before the first value is formatted. The header already in body_ is
    // removed by AppendKey.
    for (const TReadValue& v : read) {
        const std::wstring valueName(reinterpret_cast<const wchar_t*>(raw.data() + v.Name), v.NameLength);
        if (!NameFitsText(valueName, false)) {
            Refuse(path + L", value \"" + valueName + L"\"");
            return false;
        }
    }
    for (const TReadValue& v : read) {
        AppendValue(body_, reinterpret_cast<const wchar_t*>(raw.data() + v.Name), v.NameLength, v.Type,
                    raw.data() + v.Data, v.Size);
        body_ += L"\r\n";
        if (v.Type == REG_BINARY) body_ += L"\r\n";
    }
    // The byte-order mark, the header line and the final line end besides the text so far.
    if (limit_ && (body_.size() + 40) * sizeof(wchar_t) > limit_) {
        tooLarge_ = true;
        return false;
    }

    // The names are gathered before any subkey is opened, so a name that has to be refused is
    // found before the walk goes down.
    std::vector<std::wstring> children;
    std::vector<wchar_t> sub(maxSubKeyLen + 2);
    for (DWORD i = 0;; ++i) {
        DWORD len = static_cast<DWORD>(sub.size());
        LONG rc = RegEnumKeyExW(key, i, sub.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) {
            sub.resize(sub.size() + 256);
            --i;
            continue;
        }
        if (rc != ERROR_SUCCESS) {
            complete = complete && rc == ERROR_NO_MORE_ITEMS;
            break;
        }
        children.emplace_back(sub.data(), len);
    }
    // The top key has depth 0. A key beyond the bound has its own values in the text but not its
    // subkeys, hence false.
    if (depth > 512) return false;   // deeper than the registry allows
    for (const auto& child : children) {
        if (!NameFitsText(child, true)) {
            Refuse(path + L"\\" + child);
            return false;
        }
    }
    for (const auto& child : children) {
        HKEY h = nullptr;
        std::wstring childPath = path + L"\\" + child;
        // Skipping the child drops its whole subtree, as nothing below it is visited, and does not
        // count as incomplete.
        if (!leftOut_.empty() && IsLeftOut(childPath)) continue;
        // Links below are saved as links too, so the export never leaves the tree it was given.
        LONG rc = RegOpenKeyExW(key, child.c_str(), REG_OPTION_OPEN_LINK, access, &h);
        if (rc == ERROR_FILE_NOT_FOUND) continue;   // removed meanwhile: nothing there to save
        if (rc != ERROR_SUCCESS) {
            body_ += L"\r\n[" + childPath + L"]\r\n";
            complete = false;
            continue;
        }
        // The recursive call comes first so that an incomplete sibling does not keep this child
        // from being saved. Its handle is closed before the stop test, so a stopped walk leaves
        // none open.
        complete = AppendOpenKey(h, childPath, access, depth + 1) && complete;
        RegCloseKey(h);
        if (Stopped()) return false;
    }
    return complete;
}

std::wstring TRegExportBuffer::Text() const {
    std::wstring text = kRegFileHeader;
    text += L"\r\n";
    text += body_;
    text += L"\r\n";
    return text;
}

std::string TRegExportBuffer::Bytes() const {
    static_assert(sizeof(wchar_t) == 2, "UTF-16 text expected");
    std::wstring head = L"\xFEFF";
    head += kRegFileHeader;
    head += L"\r\n";
    std::string bytes;
    // The exact final size, the 2 being the closing CR LF, so a large body is not copied again by
    // growth.
    bytes.reserve((head.size() + body_.size() + 2) * sizeof(wchar_t));
    bytes.append(reinterpret_cast<const char*>(head.data()), head.size() * sizeof(wchar_t));
    bytes.append(reinterpret_cast<const char*>(body_.data()), body_.size() * sizeof(wchar_t));
    bytes.append(reinterpret_cast<const char*>(L"\r\n"), 2 * sizeof(wchar_t));
    return bytes;
}

bool TRegExportBuffer::SaveToFile(const std::wstring& fileName) const {
    if (fileName.empty()) return false;
    static_assert(sizeof(wchar_t) == 2, "UTF-16 text expected");
    // The byte-order mark and the text of Text(), written piece by piece from where they lie.
    std::wstring head = L"\xFEFF";
    head += kRegFileHeader;
    head += L"\r\n";
    const std::pair<const wchar_t*, size_t> pieces[] = {
        {head.data(), head.size()}, {body_.data(), body_.size()}, {L"\r\n", 2}};
    HANDLE h = classlib::CreateFileForWriting(fileName, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    for (const auto& piece : pieces) {
        const char* bytes = reinterpret_cast<const char*>(piece.first);
        const size_t total = piece.second * sizeof(wchar_t);
        size_t done = 0;
        while (ok && done < total) {
            // WriteFile takes a 32-bit count, so the data goes out in chunks of at most 1 << 24
            // bytes. A short write counts as failure, which also keeps the loop from spinning
            // without progress.
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(total - done, 1u << 24));
            DWORD written = 0;
            ok = WriteFile(h, bytes + done, chunk, &written, nullptr) && written == chunk;
            done += written;
        }
    }
    // Flush and close stand left of && so that they run after a failure too, and either can still
    // report one. The close has to precede the deletion, as the file is held open until then.
    ok = FlushFileBuffers(h) && ok;
    ok = CloseHandle(h) && ok;
    if (!ok) ChangeDoor::DeleteAsWritten(fileName);
    return ok;
}

// Ends one backup and gives up its text. leftOut_ and limit_ are settings rather than content and
// stay in force for the next.
void TRegExportBuffer::Clear() {
    body_.clear();
    body_.shrink_to_fit();
    keys_.clear();
    refusedName_.clear();
    started_ = false;
    nameRefused_ = false;
    tooLarge_ = false;
}

// ---- Reading an export back ----------------------------------------------------------------------

namespace {

using TImportValue = TExportValue;
using TImportKey = TExportKey;

// Accepts five of the seven names RegRootName knows; for any other name the null makes
// ReadExportText give up.
HKEY RootOfName(const std::wstring& name) {
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG})
        if (classlib::SameText(RegRootName(root), name)) return root;
    return nullptr;
}

// A quoted text from position i (at the opening quote); i ends after the closing quote.
bool ParseQuoted(const std::wstring& line, size_t& i, std::wstring& out) {
    if (i >= line.size() || line[i] != L'"') return false;
    out.clear();
    for (++i; i < line.size(); ++i) {
        wchar_t c = line[i];
        if (c == L'"') {
            // Leaves i behind the quote, where the callers look for = or the end: "a\"b" gives a"b
            // with i = 6.
            ++i;
            return true;
        }
        // Only the two escapes AppendQuoted writes are accepted; a backslash before anything else,
        // or at the end, makes the text unreadable.
        if (c == L'\\') {
            if (++i >= line.size()) return false;
            c = line[i];
            if (c != L'\\' && c != L'"') return false;
        }
        out += c;
    }
    return false;
}

// Both cases are needed, since the writer uses capitals for data bytes and small letters for type
// numbers.
int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// "XX,XX,..." (blanks allowed around the bytes) into bytes.
bool ParseHexBytes(const std::wstring& text, std::vector<BYTE>& out) {
    out.clear();
    size_t i = 0;
    auto skip = [&] { while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i; };
    skip();
    // Empty data is valid and matches what AppendHex writes for size 0.
    if (i == text.size()) return true;
    for (;;) {
        skip();
        const int hi = i < text.size() ? HexDigit(text[i]) : -1;
        const int lo = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        // Each byte needs two digits: 0A,ff gives 10 and 255, while a lone 5 fails. A trailing
        // comma fails too, as no digits follow it.
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<BYTE>(hi * 16 + lo));
        i += 2;
        skip();
        if (i == text.size()) return true;
        if (text[i] != L',') return false;
        ++i;
    }
}

// The inverse of the data half of AppendValue, chosen by the prefix in small letters. Data that
// fits no form, such as the - of a deletion, falls through to false.
bool ParseValueData(const std::wstring& data, TImportValue& value) {
    if (!data.empty() && data[0] == L'"') {
        size_t i = 0;
        std::wstring text;
        if (!ParseQuoted(data, i, text) || classlib::Trim(data.substr(i)) != L"") return false;
        value.Type = REG_SZ;
        // One unit more than the text, for the NUL that the quoted form drops: ab takes 6 bytes.
        value.Data.resize((text.size() + 1) * sizeof(wchar_t));
        memcpy(value.Data.data(), text.c_str(), value.Data.size());
        return true;
    }
    if (data.compare(0, 6, L"dword:") == 0) {
        const std::wstring digits = classlib::Trim(data.substr(6));
        if (digits.size() != 8) return false;
        DWORD v = 0;
        for (wchar_t c : digits) {
            const int d = HexDigit(c);
            if (d < 0) return false;
            v = v * 16 + static_cast<DWORD>(d);
        }
        value.Type = REG_DWORD;
        value.Data.resize(4);
        memcpy(value.Data.data(), &v, 4);
        return true;
    }
    if (data.compare(0, 4, L"hex:") == 0) {
        value.Type = REG_BINARY;
        return ParseHexBytes(data.substr(4), value.Data);
    }
    if (data.compare(0, 4, L"hex(") == 0) {
        const size_t close = data.find(L"):", 4);
        // Allows one to eight type digits: close is 5 for hex(b): and 12 for eight digits. More
        // would not fit the 32-bit type.
        if (close == std::wstring::npos || close == 4 || close > 12) return false;
        DWORD type = 0;
        for (size_t k = 4; k < close; ++k) {
            const int d = HexDigit(data[k]);
            if (d < 0) return false;
            type = type * 16 + static_cast<DWORD>(d);
        }
        value.Type = type;
        return ParseHexBytes(data.substr(close + 2), value.Data);
    }
    return false;
}

bool Blank(wchar_t c) { return c <= L' '; }

std::wstring_view TrimmedRight(std::wstring_view v) {
    while (!v.empty() && Blank(v.back())) v.remove_suffix(1);
    return v;
}

std::wstring_view TrimmedLeft(std::wstring_view v) {
    while (!v.empty() && Blank(v.front())) v.remove_prefix(1);
    return v;
}

// The text as keys with their values; false for anything this unit does not write.
bool ParseExport(const std::wstring& text, std::vector<TImportKey>& keys) {
    return ReadExportText(text, [&keys](TExportKey& key) {
        keys.push_back(std::move(key));
        return true;
    });
}

}  // namespace

// Reads line by line and holds one unfinished section in key. Take may already have received
// sections when a later line makes the answer false, so a caller that wants all or nothing
// collects them first, as ParseExport does.
bool ReadExportText(std::wstring_view text, const std::function<bool(TExportKey&)>& take) {
    if (!text.empty() && text[0] == 0xFEFF) text.remove_prefix(1);
    std::wstring pending;   // hex data so far, when a line ended with ",\"
    bool header = false, inKey = false;
    TExportKey key;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(L'\n', start);
        const bool last = end == std::wstring_view::npos;
        if (last) end = text.size();
        std::wstring_view raw = text.substr(start, end - start);
        if (!raw.empty() && raw.back() == L'\r') raw.remove_suffix(1);
        start = end + 1;
        // Hex data goes on over several lines: a line ending in ",\" continues in the next one.
        std::wstring joined;
        // A view into raw or joined; joined is declared outside the if so that it lives as long as
        // the view is used.
        std::wstring_view line = raw;
        if (!pending.empty()) {
            joined = pending;
            joined += TrimmedLeft(raw);
            line = joined;
        }
        line = TrimmedRight(line);
        // The joined line is tested, so the =hex of the first line also counts for the third and
        // later ones. Nothing can follow the last line, so it is parsed as it stands and fails on
        // the backslash.
        if (line.size() >= 2 && line.substr(line.size() - 2) == L",\\" && line.find(L"=hex") != std::wstring_view::npos &&
            !last) {
            pending.assign(line.substr(0, line.size() - 1));
            continue;
        }
        pending.clear();
        if (!line.empty()) {
            if (!header) {
                if (line != kRegFileHeader) return false;
                header = true;
            } else if (line[0] == L'[') {
                if (line.back() != L']' || line.size() < 3 || line[1] == L'-') return false;
                // A new header is what ends the section before it. The last section has no
                // successor and is handed over after the loop.
                if (inKey && !take(key)) return false;
                key = TExportKey{};
                key.Name.assign(line.substr(1, line.size() - 2));
                const size_t slash = key.Name.find(L'\\');
                key.Root = RootOfName(key.Name.substr(0, slash));
                if (!key.Root) return false;
                // HKEY_CURRENT_USER\Software\X gives Software\X, and a bare root name gives an
                // empty path.
                key.Path = slash == std::wstring::npos ? std::wstring() : key.Name.substr(slash + 1);
                inKey = true;
            } else {
                if (!inKey) return false;
                const std::wstring whole(line);
                TImportValue value;
                size_t i = 0;
                if (whole[0] == L'@') {
                    i = 1;
                } else if (!ParseQuoted(whole, i, value.Name)) {
                    return false;
                }
                if (i >= whole.size() || whole[i] != L'=') return false;
                if (!ParseValueData(whole.substr(i + 1), value)) return false;
                key.Values.push_back(std::move(value));
            }
        }
        if (last) break;
    }
    if (!pending.empty() || !header) return false;
    return !inKey || take(key);
}

bool ImportRegText(const std::wstring& text, const std::wstring& allowedKey) {
    return ImportRegText(text, std::vector<std::wstring>{allowedKey});
}

bool ImportRegText(const std::wstring& text, const std::vector<std::wstring>& allowedKeys) {
    std::vector<TImportKey> keys;
    // A text with only the header line can be read but names no key, and is refused here.
    if (!ParseExport(text, keys) || keys.empty()) return false;
    std::vector<std::wstring> allowed;
    for (std::wstring a : allowedKeys) {
        while (!a.empty() && a.back() == L'\\') a.pop_back();
        if (!a.empty()) allowed.push_back(a);
    }
    if (allowed.empty()) return false;
    for (const TImportKey& key : keys) {
        const std::wstring full = RegRootName(key.Root) + (key.Path.empty() ? L"" : L"\\" + key.Path);
        // A backslash must follow the allowed part: with HKEY_CURRENT_USER\Software\App allowed,
        // its subkey App\Sub passes and the neighbour App2 does not.
        const bool inside = std::any_of(allowed.begin(), allowed.end(), [&full](const std::wstring& a) {
            return classlib::SameText(full, a) ||
                   (full.size() > a.size() && full[a.size()] == L'\\' && classlib::SameText(full.substr(0, a.size()), a));
        });
        if (!inside) return false;
    }
    bool ok = true;
    // Writing starts once every key has passed. A key or value that fails clears ok, but the rest
    // is still written and nothing is rolled back.
    for (const TImportKey& key : keys) {
        HKEY h = nullptr;
        const REGSAM access = RegScanDefine::ViewAccess(key.Path, KEY_ALL_ACCESS);
        if (WowRegistry::OpenKeyInItsHive(key.Root, key.Path, access, true, h) != ERROR_SUCCESS) {
            ok = false;
            continue;
        }
        for (const TImportValue& v : key.Values)
            ok = RegSetValueExW(h, v.Name.c_str(), 0, v.Type, v.Data.empty() ? nullptr : v.Data.data(),
                                static_cast<DWORD>(v.Data.size())) == ERROR_SUCCESS && ok;
        RegCloseKey(h);
    }
    return ok;
}

bool ExportKeys(const std::wstring& text, std::vector<std::wstring>& names) {
    names.clear();
    std::vector<TImportKey> keys;
    if (!ParseExport(text, keys)) return false;
    // Built from the root handle and path, so the root has RegRootName's spelling however the
    // header wrote it.
    for (const TImportKey& key : keys)
        names.push_back(RegRootName(key.Root) + (key.Path.empty() ? L"" : L"\\" + key.Path));
    return true;
}

bool ImportRegFile(const std::wstring& fileName, const std::wstring& allowedKey) {
    std::string bytes;
    if (!classlib::ReadFileBytes(fileName, bytes) || bytes.size() < 2 || bytes.size() % 2 != 0 ||
        static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE)
        return false;
    // The - 1 leaves out the byte-order mark: 10 bytes give 4 characters.
    std::wstring text(bytes.size() / 2 - 1, L'\0');
    memcpy(text.data(), bytes.data() + 2, text.size() * sizeof(wchar_t));
    return ImportRegText(text, allowedKey);
}

bool ExportRegKeyToFile(HKEY root, const std::wstring& key, const std::wstring& fileName, bool append,
                        bool followLink) {
    // Held through appending, saving and clearing. It does not tie the calls of one backup
    // together: a key added by another thread in between would land in the same file.
    std::lock_guard<std::mutex> lock(gBufferLock);
    TRegExportBuffer& buffer = SharedBuffer();
    if (append) return buffer.AppendKey(root, key, followLink);
    // An empty key means just finish. The file is written even when this key is incomplete, so
    // false can come with a file on disk.
    const bool complete = key.empty() || buffer.AppendKey(root, key, followLink);
    bool written = !buffer.Empty() && buffer.SaveToFile(fileName);
    // Emptied whether or not the file was written, so a failed save cannot be repeated from the
    // buffer.
    buffer.Clear();
    return written && complete;
}

void DiscardRegExport() {
    std::lock_guard<std::mutex> lock(gBufferLock);
    SharedBuffer().Clear();
}

// ---- Registry Editor ----------------------------------------------------------------------------

std::wstring RegistryEditorPath() { return ShellHelpers::RegistryEditorPath(); }

bool JumpToRegKey(const std::wstring& keyPath, const std::wstring& valueName) {
    static const struct { const wchar_t* Name; HKEY Root; } roots[] = {
        {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {L"HKEY_USERS", HKEY_USERS},
    };
    std::wstring upper = classlib::UpperCase(keyPath);
    HKEY root = nullptr;
    std::wstring rest;
    for (const auto& r : roots) {
        std::wstring prefix = r.Name;
        if (upper.compare(0, prefix.size(), prefix) == 0) {
            root = r.Root;
            // The root is matched in upper case, but the rest is cut from the original so that its
            // spelling is kept.
            rest = keyPath.substr(prefix.size());
            if (!rest.empty() && rest.front() == L'\\') rest.erase(0, 1);
            break;
        }
    }
    if (!root) return false;
    HKEY h = nullptr;
    // The open only tests that the key can be reached; the editor is given the path, not this
    // handle.
    if (WowRegistry::OpenKey(root, rest, RegScanDefine::ViewAccess(rest, KEY_READ), h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);

    return ShellHelpers::ShowKeyInRegistryEditor(keyPath, valueName);
}

bool IsRegistryToolsDisabled() {
    HKEY h = nullptr;
    if (WowRegistry::OpenKey(HKEY_CURRENT_USER, kPolicyKey, WowRegistry::WowRegAccess(false), h) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, value = 0, size = sizeof(value);
    LONG rc = RegQueryValueExW(h, kPolicyValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(h);
    // The number is compared as signed, so 0xFFFFFFFF counts as -1 and not as disabled. A value of
    // another type or size does not count either.
    return rc == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(value) && static_cast<int32_t>(value) > 0;
}

bool EnableRegistryTools() {
    // Uses the same key, value name and access as the check above, so it removes the very value
    // that check reads.
    return WowRegistry::DeleteValue(HKEY_CURRENT_USER, kPolicyKey, kPolicyValue, WowRegistry::WowRegAccess(false));
}

}  // namespace RegExport
