/*
 * Fills %s and %d in a text from a typed argument list, so that a faulty translation cannot read
 * arguments that are not there. A translated pattern must match the arguments exactly; otherwise
 * the English default is filled in as far as it goes.
 */
#include "classlib/SafeFormat.h"

namespace classlib {

namespace {

std::wstring ArgText(const FormatArg& a) { return a.isInt ? std::to_wstring(a.number) : a.text; }

// Fills the pattern in; strict refuses (returns false) on any mismatch, lenient writes what it can.
bool Fill(const std::wstring& pattern, const std::vector<FormatArg>& args, bool strict, std::wstring& out) {
    out.clear();
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        wchar_t c = pattern[i];
        if (c != L'%') {
            out += c;
            continue;
        }
        wchar_t k = i + 1 < pattern.size() ? pattern[i + 1] : L'\0';
        if (k == L'%') {
            out += L'%';
            ++i;
        } else if (k == L's' || k == L'd') {
            if (next >= args.size()) {
                if (strict) return false;
                // Lenient filling keeps a placeholder that has no argument: "%d of %s" with just
                // the number 3 gives "3 of %s".
                out += c;
                out += k;
            } else {
                const FormatArg& a = args[next++];
                if (strict && a.isInt != (k == L'd')) return false;
                out += ArgText(a);
            }
            ++i;
        } else {
            if (strict) return false;
            // Just the percent sign is written; the character after it is handled as plain text in
            // the next round.
            out += c;
        }
    }
    // Strict filling also refuses arguments left over.
    return !strict || next == args.size();
}

}  // namespace

bool FormatFits(const std::wstring& pattern, const std::vector<FormatArg>& args) {
    std::wstring out;
    return Fill(pattern, args, true, out);
}

std::wstring SafeFormat(const std::wstring& translated, const std::wstring& englishDefault,
                        const std::vector<FormatArg>& args) {
    std::wstring out;
    if (!translated.empty() && Fill(translated, args, true, out)) return out;
    // Fill clears out first, so nothing of a refused translation remains.
    Fill(englishDefault, args, false, out);
    return out;
}

}  // namespace classlib
