#include "app/LanguageChoice.h"

#include <windows.h>

#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"

using namespace classlib;

namespace LanguageChoice {

std::vector<std::wstring> CollectLanguages(const std::wstring& programFolder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((programFolder + L"Languages\\*.ini").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::wstring name = fd.cFileName;
        if (!EndsText(L".ini", name)) continue;  // the pattern also matches ".ini~" style short names
        names.push_back(name.substr(0, name.size() - 4));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
}

unsigned UserUiLanguage() { return GetUserDefaultUILanguage(); }

std::wstring DetectLanguage(const std::wstring& programFolder, const std::vector<std::wstring>& languages,
                            unsigned uiLanguage) {
    const std::wstring id = IntToHex(uiLanguage & 0xFFFF, 4);
    std::wstring found;
    for (const auto& name : languages) {
        const std::wstring file = programFolder + L"Languages\\" + name + L".ini";
        if (!FileExists(file)) continue;
        LanguageTexts::TLanguageFile lang;
        if (!lang.LoadFromFile(file)) break;
        std::wstring codes = UpperCase(lang.Value(L"Translation", L"LangCode"));
        size_t start = 0;
        while (start <= codes.size()) {
            size_t bar = codes.find(L'|', start);
            if (bar == std::wstring::npos) bar = codes.size();
            if (Trim(codes.substr(start, bar - start)) == id) {
                found = name;
                break;
            }
            start = bar + 1;
        }
    }
    return found;
}

std::wstring ResolveLanguageFile(const std::wstring& programFolder, std::wstring& name) {
    std::wstring file = programFolder + L"Languages\\" + name + L".ini";
    if (name.empty() || !FileExists(file)) {
        name = L"English";
        file = programFolder + L"Languages\\English.ini";
    }
    return file;
}

std::wstring NativeLanguageName(const std::wstring& programFolder, const std::wstring& name) {
    LanguageTexts::TLanguageFile lang;
    if (!lang.LoadFromFile(programFolder + L"Languages\\" + name + L".ini")) return name;
    std::wstring native = lang.Value(L"Lang", L"NativeLanguage");
    return native.empty() ? name : native;
}

}  // namespace LanguageChoice
