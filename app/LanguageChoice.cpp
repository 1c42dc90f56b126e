/*
 * Matches the user's Windows display language to the language files in the program's Languages
 * folder, and finds a language's file and its own name for itself. Which languages are offered is
 * decided by LanguageTexts; detection walks the list it is given and reads each file's codes. An
 * empty result from detection means that no language matched.
 */
#include "app/LanguageChoice.h"

#include <windows.h>

#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"

using namespace classlib;

namespace LanguageChoice {

std::vector<std::wstring> CollectLanguages(const std::wstring& programFolder) {
    return LanguageTexts::OfferedLanguages(programFolder);
}

unsigned UserUiLanguage() { return GetUserDefaultUILanguage(); }

std::wstring DetectLanguage(const std::wstring& programFolder, const std::vector<std::wstring>& languages,
                            unsigned uiLanguage) {
    // Four hex digits, as the files list them: 1033 becomes "0409".
    const std::wstring id = IntToHex(uiLanguage & 0xFFFF, 4);
    std::wstring found;
    for (const auto& name : languages) {
        const std::wstring file = programFolder + L"Languages\\" + name + L".ini";
        if (!FileExists(file)) continue;
        LanguageTexts::TLanguageFile lang;
        if (!lang.LoadFromFile(file)) break;
        std::wstring codes = UpperCase(lang.Value(L"Translation", L"LangCode"));
        size_t start = 0;
        // For "0409|0809" the pieces start at 0 and 5, then start is 10, past the size of 9, and
        // the loop ends. An empty list gives one empty piece, which matches nothing.
        while (start <= codes.size()) {
            size_t bar = codes.find(L'|', start);
            if (bar == std::wstring::npos) bar = codes.size();
            if (Trim(codes.substr(start, bar - start)) == id) {
                found = name;
                // Leaves only the inner loop, so a later language with the same code replaces this
                // one.
                break;
            }
            start = bar + 1;
        }
    }
    return found;
}

std::wstring ResolveLanguageFile(const std::wstring& programFolder, std::wstring& name) {
    return LanguageTexts::OfferedLanguageFile(programFolder, name);
}

std::wstring NativeLanguageName(const std::wstring& programFolder, const std::wstring& name) {
    std::wstring offered = name;
    const std::wstring file = LanguageTexts::OfferedLanguageFile(programFolder, offered);
    LanguageTexts::TLanguageFile lang;
    // When the lookup changed the name, the file belongs to another language, so the name asked
    // for is returned unchanged.
    if (!SameText(offered, name) || !lang.LoadFromFile(file)) return name;
    std::wstring native = lang.Value(L"Lang", L"NativeLanguage");
    return native.empty() ? name : native;
}

}  // namespace LanguageChoice
