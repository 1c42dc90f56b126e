/*
 * Searches a file for a text, with optional case folding and whole-word matching, without loading
 * the file whole. ContentMatches picks the encoding from the byte order mark, takes the matching
 * form of the pattern from TConentMatchInfo, and compares it with the units that Reader appends to
 * a sliding buffer. Pattern and text must be in the same units, bytes for Ansi and UTF-8 and
 * 16-bit units for UTF-16, and IsWordUnit judges the neighbours of a hit in those units.
 */
#include "engines/UContentMatch.h"

#include <windows.h>

#include <vector>

#include "classlib/SysUtils.h"

// Converts the pattern to all three forms once, so the same object can serve files of different
// encodings.
TConentMatchInfo TConentMatchInfo::From(const std::wstring& pattern) {
    TConentMatchInfo i;
    i.Utf16 = pattern;
    i.Ansi = classlib::WideToAnsi(pattern);
    i.Utf8 = classlib::WideToUtf8(pattern);
    return i;
}

namespace {

constexpr size_t kBlock = 61440;

enum class Enc { Ansi, Utf16LE, Utf16BE, Utf8 };

// CharLowerW treats a pointer value with a zero high part as a single character and returns the
// result the same way, hence the casts.
wchar_t Fold(wchar_t c) { return static_cast<wchar_t>(reinterpret_cast<uintptr_t>(CharLowerW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(c))))); }

// The text as a sequence of code units of the file's encoding, read block by block.
class Reader {
public:
    // Reads from the handle's current position and does not close it; the caller skips the byte
    // order mark first.
    Reader(HANDLE h, Enc enc) : h_(h), enc_(enc) {}
    // Appends the next block's units; false at the end of the file.
    bool Next(std::vector<wchar_t>& out) {
        std::string buf(kBlock, '\0');
        DWORD got = 0;
        // A read error ends the text just as the end of the file does.
        if (!ReadFile(h_, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) || got == 0) return false;
        buf.resize(got);
        if (enc_ == Enc::Utf16LE || enc_ == Enc::Utf16BE) {
            // A block may end in the middle of a 16-bit unit. With 5 bytes, two units go out and
            // the last byte waits for the next block.
            pending_ += buf;
            size_t n = pending_.size() / 2;
            for (size_t i = 0; i < n; ++i) {
                unsigned char a = pending_[2 * i], b = pending_[2 * i + 1];
                out.push_back(enc_ == Enc::Utf16LE ? static_cast<wchar_t>(a | (b << 8)) : static_cast<wchar_t>(b | (a << 8)));
            }
            pending_.erase(0, n * 2);
        } else {
            // Going through unsigned char keeps bytes from 0x80 up in the range 0x80 to 0xFF; sign
            // extension would stop them from equalling the pattern's units.
            for (unsigned char c : buf) out.push_back(static_cast<wchar_t>(c));
        }
        return true;
    }
private:
    HANDLE h_;
    Enc enc_;
    std::string pending_;
};

// Tells whether the character ending before pos, or starting at pos, is a letter or digit. The
// edge of the text counts as a word boundary.
bool IsWordUnit(const std::vector<wchar_t>& t, size_t pos, bool before, Enc enc) {
    if (enc == Enc::Utf8) {
        // Decode the whole character that ends before pos (or starts at pos).
        size_t s = pos;
        // Steps back over continuation bytes (10xxxxxx) to the lead byte: for C3 A9 it goes from
        // A9 to C3 and decodes both.
        if (before) {
            if (pos == 0) return false;
            s = pos - 1;
            while (s > 0 && (t[s] & 0xC0) == 0x80) --s;
        } else if (pos >= t.size()) {
            return false;
        }
        std::string bytes;
        size_t e = s + 1;
        while (e < t.size() && (t[e] & 0xC0) == 0x80) ++e;
        for (size_t i = s; i < e; ++i) bytes += static_cast<char>(t[i]);
        std::wstring w = classlib::Utf8ToWide(bytes);
        return !w.empty() && IsCharAlphaNumericW(w[0]);
    }
    if (before ? pos == 0 : pos >= t.size()) return false;
    wchar_t c = t[before ? pos - 1 : pos];
    if (enc == Enc::Ansi) {
        char a = static_cast<char>(c);
        return IsCharAlphaNumericA(a);
    }
    return IsCharAlphaNumericW(c);
}

}  // namespace

// An unset pattern matches every file, without opening it; a file that cannot be opened does not
// match.
bool ContentMatches(const std::wstring& fileName, const TConentMatchInfo& info, int flags) {
    if (!info.IsSet()) return true;
    HANDLE h = CreateFileW(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    unsigned char head[3] = {};
    DWORD got = 0;
    ReadFile(h, head, 3, &got, nullptr);
    Enc enc = Enc::Ansi;
    LONG skip = 0;
    // Without a mark the file is read as Ansi, and the pattern's Ansi bytes are the ones compared.
    if (got >= 2 && head[0] == 0xFF && head[1] == 0xFE) { enc = Enc::Utf16LE; skip = 2; }
    else if (got >= 2 && head[0] == 0xFE && head[1] == 0xFF) { enc = Enc::Utf16BE; skip = 2; }
    else if (got >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) { enc = Enc::Utf8; skip = 3; }
    // The test above moved the file position by up to three bytes, so it is set again to just
    // after the mark.
    SetFilePointer(h, skip, nullptr, FILE_BEGIN);

    std::vector<wchar_t> pat;
    if (enc == Enc::Utf16LE || enc == Enc::Utf16BE) pat.assign(info.Utf16.begin(), info.Utf16.end());
    else if (enc == Enc::Utf8) for (unsigned char c : info.Utf8) pat.push_back(c);
    else for (unsigned char c : info.Ansi) pat.push_back(c);
    const bool icase = flags & kMatchIgnoreCase, whole = flags & kMatchWholeWord;
    auto fold = [&](wchar_t c) -> wchar_t {
        if (!icase) return c;
        if (enc == Enc::Ansi || enc == Enc::Utf8) {
            // Bytes from 0x80 up are parts of longer characters and folding them singly would
            // damage them, so in UTF-8 only ASCII letters ignore case.
            if (enc == Enc::Utf8 && c >= 0x80) return c;
            char a = static_cast<char>(c);
            CharLowerBuffA(&a, 1);
            return static_cast<unsigned char>(a);
        }
        return Fold(c);
    };
    for (auto& c : pat) c = fold(c);

    Reader reader(h, enc);
    std::vector<wchar_t> text;
    size_t from = 0;      // first start position not yet tried
    bool more = true, found = false;
    while (!found) {
        if (more) more = reader.Next(text);
        // Try every start whose match (and the unit after it, for the word test) is in the buffer.
        size_t need = pat.size() + (whole && more ? 4 : 0);
        while (from + need <= text.size() || (!more && from + pat.size() <= text.size())) {
            size_t k = 0;
            while (k < pat.size() && fold(text[from + k]) == pat[k]) ++k;
            if (k == pat.size() &&
                (!whole || (!IsWordUnit(text, from, true, enc) && !IsWordUnit(text, from + k, false, enc)))) {
                found = true;
                break;
            }
            ++from;
        }
        // Checked after the search, so the tail left by the last block is still tried.
        if (!more) break;
        // Keep a few units before the next start for the word test of the character before it.
        if (from > 8) {
            // Eight units hold any UTF-8 character before the next start. With from at 61000,
            // 60992 units go and from becomes 8, so position 0 still means the start of the text.
            text.erase(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(from - 8));
            from = 8;
        }
    }
    CloseHandle(h);
    return found;
}
