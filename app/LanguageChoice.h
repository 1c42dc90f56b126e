// The language of the main program: the list of language files beside the program, the choice at
// the first start from the Windows user-interface language, and the file a language name stands for
// (English when the named file is missing).
#pragma once
#include <string>
#include <vector>

namespace LanguageChoice {

// Base names of Languages\*.ini of the program folder, in the order the folder listing gives them.
std::vector<std::wstring> CollectLanguages(const std::wstring& programFolder);

// The language whose LangCode (codes of four hexadecimal digits separated by "|") holds the
// user-interface language (for example 0x0409); the last matching file wins; empty when none does.
// A file that cannot be read ends the search with what was found so far.
std::wstring DetectLanguage(const std::wstring& programFolder, const std::vector<std::wstring>& languages,
                            unsigned uiLanguage);
unsigned UserUiLanguage();

// The language file of Name when the language list offers it; any other name (a path, "..", a
// missing file) gives English.ini and the name "English" (Name is changed then).
std::wstring ResolveLanguageFile(const std::wstring& programFolder, std::wstring& name);

// The language's own name for the menu: [Lang] NativeLanguage, else the base name.
std::wstring NativeLanguageName(const std::wstring& programFolder, const std::wstring& name);

}  // namespace LanguageChoice
