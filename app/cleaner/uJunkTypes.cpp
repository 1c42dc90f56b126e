#include "app/cleaner/uJunkTypes.h"

#include <windows.h>

#include <functional>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "engines/OptUtility.h"
#include "public/LanguageTexts.h"
#include "public/PublicFuns.h"
#include "public/pubfun.h"

namespace JunkTypes {

namespace {

std::wstring ReadKey(const std::wstring& file, const std::wstring& section, const wchar_t* key, const wchar_t* def) {
    std::wstring buf(4096, L'\0');
    const DWORD n = GetPrivateProfileStringW(section.c_str(), key, def, buf.data(), static_cast<DWORD>(buf.size()),
                                             file.c_str());
    buf.resize(n);
    return buf;
}

// The section names of an INI file, in file order.
std::vector<std::wstring> SectionNames(const std::wstring& file) {
    std::vector<wchar_t> buf(65536);
    for (;;) {
        const DWORD n = GetPrivateProfileSectionNamesW(buf.data(), static_cast<DWORD>(buf.size()), file.c_str());
        if (n + 2 < buf.size() || buf.size() >= (1u << 22)) {
            std::vector<std::wstring> names;
            for (const wchar_t* p = buf.data(); p < buf.data() + n && *p; p += wcslen(p) + 1) names.emplace_back(p);
            return names;
        }
        buf.resize(buf.size() * 2);
    }
}

// What the types are read from: the section names in order, and a key's text of a section.
struct TTypesSource {
    std::function<std::vector<std::wstring>()> Sections;
    std::function<std::wstring(const std::wstring& section, const wchar_t* key, const wchar_t* def)> Key;
};

// Reads every section as a type; Seed: Checked follows the level instead of the source.
void ReadTypes(const TTypesSource& source, bool seed, TJunkTypeList& list) {
    try {
        for (const std::wstring& mask : source.Sections()) {
            auto t = std::make_unique<TJunkType>();
            t->Mask = mask;
            t->ShortTranName = source.Key(mask, L"ShortTranName", L"");
            t->LongTranName = source.Key(mask, L"LongTranName", L"");
            t->Summary = PublicFuns::GetTranslation(L"Type", t->ShortTranName, source.Key(mask, L"Summary", L""));
            t->LSummary = PublicFuns::GetTranslation(L"Type", t->LongTranName, source.Key(mask, L"LSummary", L""));
            t->Level = static_cast<int>(wcstol(source.Key(mask, L"Level", L"0").c_str(), nullptr, 10));
            t->Checked = seed ? t->Level == 0 : source.Key(mask, L"Checked", L"1") != L"0";
            list.push_back(std::move(t));
        }
    } catch (...) {
        // what was read so far is kept
    }
}

// The types of a list file.
void ReadTypesFile(const std::wstring& file, TJunkTypeList& list) {
    TTypesSource source;
    source.Sections = [&file] { return SectionNames(file); };
    source.Key = [&file](const std::wstring& section, const wchar_t* key, const wchar_t* def) {
        return ReadKey(file, section, key, def);
    };
    ReadTypes(source, false, list);
}

// The built-in list, read from the program's rules in memory (no file is made for it).
void ReadSeed(TJunkTypeList& list) {
    const std::wstring text = OptUtility::LoadRulesResource(L"ADVCLEANCFG");
    if (text.empty()) return;
    classlib::TMemIniFile ini;
    ini.SetText(text);
    TTypesSource source;
    source.Sections = [&ini] {
        classlib::TStringList names;
        ini.ReadSections(names);
        std::vector<std::wstring> out;
        for (int i = 0; i < names.Count(); ++i) out.push_back(names[i]);
        return out;
    };
    source.Key = [&ini](const std::wstring& section, const wchar_t* key, const wchar_t* def) {
        return ini.ReadString(section, key, def);
    };
    ReadTypes(source, true, list);
}

}  // namespace

const std::wstring& SafeList() {
    static const std::wstring s = pubfun::SafeJunkMasks;
    return s;
}

const std::wstring& MoreSpaceList() {
    static const std::wstring s = pubfun::SpaceJunkMasks;
    return s;
}

bool InLevelList(const std::wstring& mask, const std::wstring& list) {
    if (mask.empty()) return false;
    return classlib::LowerCase(list).find(classlib::LowerCase(mask)) != std::wstring::npos;
}

int MaskLevel(const std::wstring& mask) {
    if (InLevelList(mask, SafeList())) return 0;
    if (InLevelList(mask, MoreSpaceList())) return 1;
    return 2;
}

std::vector<std::wstring> BuiltInMasks() {
    TJunkTypeList seed;
    ReadSeed(seed);
    std::vector<std::wstring> masks;
    for (const auto& t : seed) masks.push_back(t->Mask);
    return masks;
}

std::wstring TypesFileName(const std::wstring& dataFolder) { return dataFolder + L"Types.lst"; }

void LoadTypes(const std::wstring& dataFolder, TJunkTypeList& list) {
    list.clear();
    const std::wstring file = TypesFileName(dataFolder);
    if (classlib::FileExists(file)) ReadTypesFile(file, list);
    if (list.empty()) ReadSeed(list);
}

bool SaveTypes(const std::wstring& dataFolder, const TJunkTypeList& list) {
    // Written whole beside the old list and swapped in (the settings file's own writer): the old list
    // goes only when the whole new one is there, and nothing is ever written in place in the data
    // folder, which every process of the user can write (a link or a second name of another file may
    // stand at any name there). UTF-16, so every mask and text keeps its characters.
    classlib::TMemIniFile ini;
    ini.Rename(TypesFileName(dataFolder), false);
    ini.Unicode = true;
    try {
        for (const auto& t : list) {
            const std::wstring& s = t->Mask;
            const std::pair<const wchar_t*, std::wstring> keys[] = {
                {L"Summary", t->Summary},           {L"LSummary", t->LSummary},
                {L"ShortTranName", t->ShortTranName}, {L"LongTranName", t->LongTranName},
                {L"Level", std::to_wstring(t->Level)}, {L"Checked", t->Checked ? L"1" : L"0"}};
            for (const auto& [key, value] : keys) ini.WriteString(s, key, value);
        }
    } catch (const classlib::EIniFileException&) {
        return false;   // a name the file cannot hold: the old list stays
    }
    return ini.UpdateFile();
}

}  // namespace JunkTypes
