/*
 * Parses ini-style language files and answers text, charset and font lookups from them. Each
 * TLanguageTexts keeps a current and an English file behind one mutex, and the three namespaces at
 * the end forward to one static instance each. A text lookup tries the current file, then the
 * English one, then the caller's default. Loaded files are shared pointers to const objects, so a
 * reload swaps the pointer while a lookup on another thread finishes with the old file.
 */
#include "public/LanguageTexts.h"

#include <windows.h>

#include <algorithm>
#include <map>

#include "classlib/SysUtils.h"

namespace LanguageTexts {

// ---------------------------------------------------------------------------------------------
// TLanguageFile

struct TLanguageFile::Impl {
    // Key: lower-cased section, a separator, lower-cased key.
    std::map<std::wstring, std::wstring> values;
};

namespace {

// Builds the map key for both storing and looking up, so both sides must go through it. The
// separator keeps section "ab" with key "c" apart from section "a" with key "bc".
std::wstring MapKey(const std::wstring& section, const std::wstring& key) {
    return classlib::LowerCase(classlib::Trim(section)) + L'\x01' + classlib::LowerCase(classlib::Trim(key));
}

}  // namespace

bool TLanguageFile::LoadFromFile(const std::wstring& fileName) {
    std::string bytes;
    // When reading fails, the values loaded before stay in place.
    if (!classlib::ReadFileBytes(fileName, bytes)) return false;
    LoadFromText(classlib::DecodeText(bytes));
    return true;
}

void TLanguageFile::LoadFromText(const std::wstring& text) {
    // A fresh map is filled and put in place only at the end, so a second load replaces the
    // earlier values instead of merging with them.
    auto impl = std::make_shared<Impl>();
    std::wstring section;
    size_t pos = 0;
    // The last line may lack a line break: end is then the text's size and pos goes one past it,
    // which ends the loop.
    while (pos <= text.size()) {
        size_t end = text.find_first_of(L"\r\n", pos);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(pos, end - pos);
        pos = end + 1;
        // CR LF counts as one break; a lone CR or LF ends a line too.
        if (end < text.size() && text[end] == L'\r' && pos < text.size() && text[pos] == L'\n') ++pos;
        std::wstring trimmed = classlib::Trim(line);
        if (trimmed.empty() || trimmed[0] == L';') continue;
        // Both brackets are needed, so the text has at least two characters and the substr length
        // cannot wrap. Keys before the first header are filed under an empty section.
        if (trimmed.front() == L'[' && trimmed.back() == L']') {
            section = trimmed.substr(1, trimmed.size() - 2);
            continue;
        }
        // The untrimmed line is split, so blanks around a value survive: "Name= Open " gives "
        // Open ", while the key is trimmed.
        size_t eq = line.find(L'=');
        if (eq == std::wstring::npos) continue;
        std::wstring key = classlib::Trim(line.substr(0, eq));
        if (key.empty()) continue;
        size_t length = std::min(line.size() - (eq + 1), kMaxTextLength);
        // The value starts at eq + 1, so eq + length is the last character kept. If that is a high
        // surrogate, its partner would be cut off, and the value shrinks to 1023 characters.
        if (length == kMaxTextLength && line[eq + length] >= 0xD800 && line[eq + length] <= 0xDBFF) --length;
        impl->values.emplace(MapKey(section, key), line.substr(eq + 1, length));  // first key wins
    }
    impl_ = std::move(impl);
}

std::wstring TLanguageFile::Value(const std::wstring& section, const std::wstring& key) const {
    if (!impl_) return {};
    auto it = impl_->values.find(MapKey(section, key));
    return it == impl_->values.end() ? std::wstring() : it->second;
}

// A key present with nothing behind its "=" counts as missing here.
bool TLanguageFile::HasValue(const std::wstring& section, const std::wstring& key) const {
    return !Value(section, key).empty();
}

// ---------------------------------------------------------------------------------------------
// Charsets

namespace {

struct CharsetName {
    const wchar_t* name;
    int value;
};

// Only names are matched: a number such as "204" written in a language file is not recognised and
// yields the default charset.
constexpr CharsetName kCharsets[] = {
    {L"ANSI_CHARSET", 0},         {L"DEFAULT_CHARSET", 1},      {L"SYMBOL_CHARSET", 2},
    {L"MAC_CHARSET", 77},         {L"SHIFTJIS_CHARSET", 128},   {L"HANGEUL_CHARSET", 129},
    {L"JOHAB_CHARSET", 130},      {L"GB2312_CHARSET", 134},     {L"CHINESEBIG5_CHARSET", 136},
    {L"GREEK_CHARSET", 161},      {L"TURKISH_CHARSET", 162},    {L"HEBREW_CHARSET", 177},
    {L"ARABIC_CHARSET", 178},     {L"BALTIC_CHARSET", 186},     {L"RUSSIAN_CHARSET", 204},
    {L"THAI_CHARSET", 222},       {L"EASTEUROPE_CHARSET", 238}, {L"OEM_CHARSET", 255},
};

constexpr int kSystemDefaultCharset = DEFAULT_CHARSET;

}  // namespace

int CharsetFromName(const std::wstring& name) {
    std::wstring n = classlib::Trim(name);
    for (const auto& c : kCharsets)
        if (classlib::SameText(n, c.name)) return c.value;
    return kSystemDefaultCharset;
}

// ---------------------------------------------------------------------------------------------
// TLanguageTexts

namespace {

// Null stands alike for an empty path, a missing file and a failed read. A readable file without
// any keys still gives an object.
std::shared_ptr<const TLanguageFile> LoadIfExists(const std::wstring& fileName) {
    if (fileName.empty() || !classlib::FileExists(fileName)) return nullptr;
    auto file = std::make_shared<TLanguageFile>();
    if (!file->LoadFromFile(fileName)) return nullptr;
    return file;
}

}  // namespace

TLanguageTexts::TLanguageTexts(const TFamilyOptions& options) : options_(options) {}

std::wstring TLanguageTexts::LanguageFile() const {
    std::lock_guard<std::mutex> g(lock_);
    return languageFile_;
}

// Texts already in memory keep coming from the old file, even with LoadOnDemand, until
// ReloadTranslationFile runs.
void TLanguageTexts::SetLanguageFile(const std::wstring& fileName) {
    std::lock_guard<std::mutex> g(lock_);
    languageFile_ = fileName;
}

bool TLanguageTexts::ReloadTranslationFile() {
    std::lock_guard<std::mutex> g(lock_);
    // A failed load also drops the previous language, so lookups go on to English rather than to
    // stale texts.
    current_ = LoadIfExists(languageFile_);
    return current_ != nullptr;
}

// Takes lock_, which is not recursive, so it must not be called while the lock is held.
void TLanguageTexts::LoadEnglishTranslation() {
    std::lock_guard<std::mutex> g(lock_);
    if (languageFile_.empty()) return;
    std::wstring folder = classlib::ExtractFilePath(languageFile_);
    // Loaded once per run; a language folder elsewhere (only tests do that) gets its own English.ini.
    if (english_ && classlib::SameText(folder, englishFolder_)) return;
    // If English.ini is missing, english_ stays null and the next call looks on the disk again.
    english_ = LoadIfExists(folder + L"English.ini");
    englishFolder_ = folder;
}

// The returned pointer keeps the file alive after the lock is released. While no file could be
// loaded, each call with mayLoad tries the disk again.
std::shared_ptr<const TLanguageFile> TLanguageTexts::Current(bool mayLoad) {
    std::lock_guard<std::mutex> g(lock_);
    if (!current_ && mayLoad) current_ = LoadIfExists(languageFile_);
    return current_;
}

// The lock is taken in separate short steps, because Current and LoadEnglishTranslation each lock
// for themselves. An empty translation in the current file falls through to English like a missing
// one.
std::wstring TLanguageTexts::GetTranslation(const std::wstring& section, const std::wstring& key,
                                            const std::wstring& def) {
    std::wstring result;
    if (auto cur = Current(options_.LoadOnDemand)) result = cur->Value(section, key);
    if (result.empty()) {
        LoadEnglishTranslation();
        std::shared_ptr<const TLanguageFile> english;
        {
            std::lock_guard<std::mutex> g(lock_);
            english = english_;
        }
        if (english) result = english->Value(section, key);
    }
    if (result.empty()) {
        // Only the caller's default is tested: a "-" that comes from a language file is returned
        // as it stands.
        if (options_.DashDefaultIsEmpty && def == L"-") return {};
        result = def;
    }
    return result;
}

// Reading from disk bypasses current_, so a path just set takes effect without a reload, and the
// parsing runs outside the lock. Fonts have no fallback to English.ini.
std::shared_ptr<const TLanguageFile> TLanguageTexts::FontSource() {
    if (options_.FontsReadFromDisk) return LoadIfExists(LanguageFile());
    return Current(options_.LoadOnDemand);
}

int TLanguageTexts::GetTranslationCharset() {
    auto file = FontSource();
    // No file gives DEFAULT_CHARSET, whereas a file without the entry gives the family's own
    // charset name.
    if (!file) return kSystemDefaultCharset;
    std::wstring name = file->Value(L"Translation", L"DefaultCharSet");
    if (name.empty()) name = options_.DefaultCharsetName;
    return CharsetFromName(name);
}

std::wstring TLanguageTexts::GetTranslationFont() {
    auto file = FontSource();
    std::wstring face = file ? file->Value(L"Translation", L"DefaultFont") : std::wstring();
    return face.empty() ? std::wstring(options_.DefaultFontFace) : face;
}

int TLanguageTexts::GetTranslationFontSize() {
    auto file = FontSource();
    std::wstring text = file ? classlib::Trim(file->Value(L"Translation", L"DefaultFontSize")) : std::wstring();
    // A missing or unreadable number, zero and a negative size all end as 8.
    int size = classlib::StrToIntDef(text, 8);
    return size > 0 ? size : 8;
}

// Files handed out earlier live on until their last user lets go. With the path empty, lookups
// return the callers' defaults until a new path is set.
void TLanguageTexts::Reset() {
    std::lock_guard<std::mutex> g(lock_);
    languageFile_.clear();
    current_.reset();
    english_.reset();
    englishFolder_.clear();
}

TLanguageTexts& ProgramTexts() {
    // The first three options are, in order, LoadOnDemand, FontsReadFromDisk and
    // DashDefaultIsEmpty. The static is built at the first call, which C++ makes thread-safe.
    static TLanguageTexts texts(TFamilyOptions{true, false, true, L"Tahoma", L"ANSI_CHARSET"});
    return texts;
}

TLanguageTexts& CleaningTexts() {
    // This family reads fonts from disk at each call and returns a default of "-" unchanged.
    static TLanguageTexts texts(TFamilyOptions{true, true, false, L"Tahoma", L"ANSI_CHARSET"});
    return texts;
}

TLanguageTexts& RegScanTexts() {
    // Without LoadOnDemand a lookup finds no current file until ReloadTranslationFile has
    // succeeded.
    static TLanguageTexts texts(TFamilyOptions{false, false, true, L"Arial", L"DEFAULT_CHARSET"});
    return texts;
}

// ---------------------------------------------------------------------------------------------
// The language list

std::vector<std::wstring> OfferedLanguages(const std::wstring& programFolder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((classlib::IncludeTrailingBackslash(programFolder) + L"Languages\\*.ini").c_str(), &fd);
    // A missing Languages folder and one without matching files both give an empty list.
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::wstring name = fd.cFileName;
        if (!classlib::EndsText(L".ini", name)) continue;  // the pattern also matches ".ini~" style short names
        names.push_back(name.substr(0, name.size() - 4));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
}

// The path is built from the listed spelling, not from the name passed in, so a name like "..\x"
// finds no match and never reaches the path.
std::wstring OfferedLanguageFile(const std::wstring& programFolder, std::wstring& name) {
    const std::wstring folder = classlib::IncludeTrailingBackslash(programFolder) + L"Languages\\";
    for (const auto& offered : OfferedLanguages(programFolder)) {
        if (!name.empty() && classlib::SameText(offered, name)) {
            name = offered;
            return folder + offered + L".ini";
        }
    }
    // The fallback is returned without checking that English.ini exists.
    name = L"English";
    return folder + L"English.ini";
}

}  // namespace LanguageTexts

// ---------------------------------------------------------------------------------------------

namespace PublicFuns {
using LanguageTexts::ProgramTexts;
std::wstring LanguageFile() { return ProgramTexts().LanguageFile(); }
void SetLanguageFile(const std::wstring& fileName) { ProgramTexts().SetLanguageFile(fileName); }
bool ReloadTranslationFile() { return ProgramTexts().ReloadTranslationFile(); }
void LoadEnglishTranslation() { ProgramTexts().LoadEnglishTranslation(); }
std::wstring GetTranslation(const std::wstring& section, const std::wstring& key, const std::wstring& def) {
    return ProgramTexts().GetTranslation(section, key, def);
}
int GetTranslationCharset() { return ProgramTexts().GetTranslationCharset(); }
std::wstring GetTranslationFont() { return ProgramTexts().GetTranslationFont(); }
int GetTranslationFontSize() { return ProgramTexts().GetTranslationFontSize(); }
}  // namespace PublicFuns

namespace pubfun {
using LanguageTexts::CleaningTexts;
std::wstring LanguageFile() { return CleaningTexts().LanguageFile(); }
void SetLanguageFile(const std::wstring& fileName) { CleaningTexts().SetLanguageFile(fileName); }
bool ReloadTranslationFile() { return CleaningTexts().ReloadTranslationFile(); }
void LoadEnglishTranslation() { CleaningTexts().LoadEnglishTranslation(); }
std::wstring GetTranslation(const std::wstring& section, const std::wstring& key, const std::wstring& def) {
    return CleaningTexts().GetTranslation(section, key, def);
}
int GetTranslationCharset() { return CleaningTexts().GetTranslationCharset(); }
std::wstring GetTranslationFont() { return CleaningTexts().GetTranslationFont(); }
int GetTranslationFontSize() { return CleaningTexts().GetTranslationFontSize(); }
}  // namespace pubfun

namespace RegScanDefine {
using LanguageTexts::RegScanTexts;
namespace {
std::mutex g_defaultValueLock;
// Starts with the English text, so DefaultValueText has an answer before any file is loaded.
std::wstring g_defaultValueText = L"(Default)";
}  // namespace

std::wstring LanguageFile() { return RegScanTexts().LanguageFile(); }

bool LoadTranslationFile(const std::wstring& fileName) {
    RegScanTexts().SetLanguageFile(fileName);
    bool loaded = RegScanTexts().ReloadTranslationFile();
    // This must follow the reload to see the new language. It also runs before g_defaultValueLock
    // is taken, so that lock is never held during file access.
    std::wstring text = RegScanTexts().GetTranslation(L"Message", L"DefaultValue", L"(Default)");
    std::lock_guard<std::mutex> g(g_defaultValueLock);
    g_defaultValueText = text;
    // Tells only about the language file itself; the text may still have come from English.ini or
    // the default.
    return loaded;
}

void LoadEnglishTranslation() { RegScanTexts().LoadEnglishTranslation(); }
std::wstring GetTranslation(const std::wstring& section, const std::wstring& key, const std::wstring& def) {
    return RegScanTexts().GetTranslation(section, key, def);
}
std::wstring DefaultValueText() {
    std::lock_guard<std::mutex> g(g_defaultValueLock);
    return g_defaultValueText;
}
int GetTranslationCharset() { return RegScanTexts().GetTranslationCharset(); }
std::wstring GetTranslationFont() { return RegScanTexts().GetTranslationFont(); }
int GetTranslationFontSize() { return RegScanTexts().GetTranslationFontSize(); }
}  // namespace RegScanDefine
