// Language texts and language fonts.
//
// Every text the programs show comes from Languages\<Name>.ini beside the executable, with
// English.ini of the same folder as fallback and the caller's English text as the last resort.
// Three families of lookups exist (program-wide, cleaning units, registry-scan definitions); each
// keeps its own language-file path and in-memory copies. They are three instances of one class,
// TLanguageTexts, that differ only by the options below.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace LanguageTexts {

// The longest text a language file gives: a longer value keeps its first kMaxTextLength characters
// (never half a surrogate pair). The programs' own texts stay far below it; a damaged file's huge
// caption would otherwise be measured and drawn in full by every window that shows it.
inline constexpr size_t kMaxTextLength = 1024;

// Language file in memory: sections and keys compared without regard to case, the value is the
// text behind the first "=" unchanged (up to kMaxTextLength), the first of two equal keys wins.
// Read-only.
class TLanguageFile {
public:
    // Reads the file (UTF-16LE with byte-order mark, UTF-16LE without one when the bytes look so,
    // UTF-8 with byte-order mark, else the ANSI code page). False when the file cannot be read.
    bool LoadFromFile(const std::wstring& fileName);
    void LoadFromText(const std::wstring& text);
    // Empty when the section or key is missing.
    std::wstring Value(const std::wstring& section, const std::wstring& key) const;
    bool HasValue(const std::wstring& section, const std::wstring& key) const;
private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

struct TFamilyOptions {
    bool LoadOnDemand = true;           // the lookup loads the language file when none is in memory
    bool FontsReadFromDisk = false;     // the font settings are read from the file at each call
    bool DashDefaultIsEmpty = false;    // a caller's default of "-" yields an empty text
    const wchar_t* DefaultFontFace = L"Tahoma";
    const wchar_t* DefaultCharsetName = L"ANSI_CHARSET";
};

// One lookup family. Thread-safe: lookups may run on workers while the main thread sets a language.
class TLanguageTexts {
public:
    explicit TLanguageTexts(const TFamilyOptions& options);

    std::wstring LanguageFile() const;
    void SetLanguageFile(const std::wstring& fileName);      // only stores the path
    // Frees the language file in memory and loads it again from LanguageFile when it exists.
    // True when a file was loaded.
    bool ReloadTranslationFile();
    // Loads English.ini of the language file's folder once (kept for the rest of the run).
    void LoadEnglishTranslation();
    // Current language file, then English.ini, then Default. Empty values count as missing.
    std::wstring GetTranslation(const std::wstring& section, const std::wstring& key,
                                const std::wstring& def);

    int GetTranslationCharset();
    std::wstring GetTranslationFont();
    int GetTranslationFontSize();

    // Drops both in-memory files and the path (program end, tests).
    void Reset();

private:
    std::shared_ptr<const TLanguageFile> Current(bool mayLoad);
    std::shared_ptr<const TLanguageFile> FontSource();

    TFamilyOptions options_;
    mutable std::mutex lock_;
    std::wstring languageFile_;
    std::shared_ptr<const TLanguageFile> current_;
    std::shared_ptr<const TLanguageFile> english_;
    std::wstring englishFolder_;
};

// Charset number of a Windows charset constant name ("RUSSIAN_CHARSET" -> 204), compared without
// regard to case; DEFAULT_CHARSET (1) for a name outside the table.
int CharsetFromName(const std::wstring& name);

// Copies face name, charset and size of one font to another; style and colour stay. Works for any
// font type with Name, Charset and Size members.
template <class TFont>
void CopyFontFace(TFont& dest, const TFont& src) {
    dest.Name = src.Name;
    dest.Charset = src.Charset;
    dest.Size = src.Size;
}

// The three families.
TLanguageTexts& ProgramTexts();     // PublicFuns
TLanguageTexts& CleaningTexts();    // pubfun
TLanguageTexts& RegScanTexts();     // RegScanDefine

// The language list: base names of the files Languages\*.ini of the program folder, in the order
// the folder listing gives them.
std::vector<std::wstring> OfferedLanguages(const std::wstring& programFolder);
// The file of the language Name when the list offers it (compared without regard to case; Name takes
// the list's spelling); any other name (a path, "..", a missing file) gives English.ini and "English".
// The name comes from config.ini, which any process of the user may write.
std::wstring OfferedLanguageFile(const std::wstring& programFolder, std::wstring& name);

// A counted English text in its singular form: Singular when Count is 1 and Text is still the plural
// English text (from English.ini or the caller's default); any other text (another language's, a
// translator's own wording) and any other count keep Text.
inline std::wstring ForCount(const std::wstring& text, long long count, const std::wstring& plural,
                             const std::wstring& singular) {
    return count == 1 && text == plural ? singular : text;
}

}  // namespace LanguageTexts

// Program-wide lookup.
namespace PublicFuns {
std::wstring LanguageFile();
void SetLanguageFile(const std::wstring& fileName);
bool ReloadTranslationFile();
void LoadEnglishTranslation();
std::wstring GetTranslation(const std::wstring& section, const std::wstring& key, const std::wstring& def);
int GetTranslationCharset();
std::wstring GetTranslationFont();
int GetTranslationFontSize();
template <class TFont>
void AssignFontFace(TFont& dest, const TFont& src) { LanguageTexts::CopyFontFace(dest, src); }
}  // namespace PublicFuns

// Lookup of the cleaning units.
namespace pubfun {
std::wstring LanguageFile();
void SetLanguageFile(const std::wstring& fileName);
bool ReloadTranslationFile();
void LoadEnglishTranslation();
std::wstring GetTranslation(const std::wstring& section, const std::wstring& key, const std::wstring& def);
int GetTranslationCharset();
std::wstring GetTranslationFont();
int GetTranslationFontSize();
template <class TFont>
void AssignFontFace(TFont& dest, const TFont& src) { LanguageTexts::CopyFontFace(dest, src); }
}  // namespace pubfun

// Lookup of the registry-scan definitions. The language file is loaded only by LoadTranslationFile.
namespace RegScanDefine {
std::wstring LanguageFile();
// Makes FileName the language file, loads it when it exists and refreshes DefaultValueText.
// True when the file existed.
bool LoadTranslationFile(const std::wstring& fileName);
void LoadEnglishTranslation();
std::wstring GetTranslation(const std::wstring& section, const std::wstring& key, const std::wstring& def);
// The name shown for a key's unnamed value ("Message"/"DefaultValue", default "(Default)").
std::wstring DefaultValueText();
int GetTranslationCharset();
std::wstring GetTranslationFont();
int GetTranslationFontSize();
// Note the order: source first, target second.
template <class TFont>
void AssignFontFace(const TFont& source, TFont& target) { LanguageTexts::CopyFontFace(target, source); }
}  // namespace RegScanDefine
