// Optional test of a file's content: does the file hold a given text, in its own encoding?
#pragma once
#include <string>

struct TConentMatchInfo {
    std::string Ansi;       // the pattern in the ANSI code page
    std::wstring Utf16;     // as UTF-16
    std::string Utf8;       // as UTF-8
    bool IsSet() const { return !Utf16.empty(); }
    static TConentMatchInfo From(const std::wstring& pattern);
};

enum : int { kMatchIgnoreCase = 1, kMatchWholeWord = 2 };

// True at the first match of the pattern in the file (UTF-16 LE/BE by byte-order mark, UTF-8 by its
// mark, else ANSI); false at the end of the file or when the file cannot be read.
bool ContentMatches(const std::wstring& fileName, const TConentMatchInfo& info, int flags);
