// Formatting of translated texts. A translation comes from a user-editable language file, so it is
// never handed to a printf-style formatter: only "%s" (a text) and "%d" (an integer) are replaced,
// in order, and "%%" gives "%". When the translation does not fit the arguments (a different
// number of placeholders, a placeholder of the other kind, any other "%" sequence) or is empty,
// the English default text is used instead.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

namespace classlib {

// One argument: a text or an integer.
struct FormatArg {
    FormatArg(const std::wstring& s) : isInt(false), text(s) {}
    FormatArg(const wchar_t* s) : isInt(false), text(s ? s : L"") {}
    FormatArg(int v) : isInt(true), number(v) {}
    FormatArg(unsigned v) : isInt(true), number(v) {}
    FormatArg(long v) : isInt(true), number(v) {}
    FormatArg(unsigned long v) : isInt(true), number(static_cast<long long>(v)) {}
    FormatArg(long long v) : isInt(true), number(v) {}
    FormatArg(unsigned long long v) : isInt(true), number(static_cast<long long>(v)) {}
    bool isInt;
    long long number = 0;
    std::wstring text;
};

// True when the text's placeholders are exactly the arguments, in count and kind.
bool FormatFits(const std::wstring& pattern, const std::vector<FormatArg>& args);

// The translation with the arguments put in, or the English default when the translation does not
// fit. The default itself is filled in leniently (a mismatched kind is written as text, missing
// arguments leave the placeholder as it stands).
std::wstring SafeFormat(const std::wstring& translated, const std::wstring& englishDefault,
                        const std::vector<FormatArg>& args);
inline std::wstring SafeFormat(const std::wstring& translated, const std::wstring& englishDefault,
                               std::initializer_list<FormatArg> args) {
    return SafeFormat(translated, englishDefault, std::vector<FormatArg>(args));
}

}  // namespace classlib
