// The program-wide data module: the registry scan settings handed to the registry scan, the
// exclusion list of the data folder with its derived lists, and the language file of the cleaning
// units and the registry-scan definitions. Loads and saves its part of config.ini through the main
// window's settings object.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/IniFiles.h"
#include "Controls/Kelm/KelmEditStyle.h"
#include "Controls/Kelm/KelmComboBoxStyle.h"
#include "Controls/Kelm/KelmFormStyle.h"
#include "Controls/Kelm/KelmPopupMenuStyle.h"
#include "Controls/Kelm/KelmScrollStyle.h"
#include "Controls/Kelm/KelmStyles.h"
#include "engines/RegScanTypes.h"
#include "public/ExclusionList.h"

// The cleaning record the cleaning pages receive by pointer.
struct TCleanConfig {
    std::wstring ProgramFolder, LanguageFile, ExclusionFile, FailToRemoveFile;
    int ClearMode = 0;
    std::wstring Locations, LocationsBig;
    bool Erase = false;
    classlib::TStringList Exclusions;    // Folder, File, Type and Key values, every one
    classlib::TStringList Cookies;       // cookies to keep
    classlib::TStringList CustomFolders;
    classlib::TStringList CheckedTypes;  // name=value lines of section CheckedTypes
    bool FirstRun = false;
    double LastCheck = 0, CommonLastTime = 0, AdvLastTime = 0;
    bool ShortCut = false;
    std::int64_t HistoryCommonClean = 0;  // bytes
};

class Tdm1 {
public:
    // Makes the shared styles in the program's designed look and lists them for the language.
    Tdm1();
    ~Tdm1();
    Tdm1(const Tdm1&) = delete;
    Tdm1& operator=(const Tdm1&) = delete;

    // Handed over by the main window before anything else is called.
    classlib::TMemIniFile* Settings = nullptr;   // not owned
    std::wstring DataFolder;                     // with a trailing "\"

    TRegScanConfig RegConfig;
    classlib::TStringList ExclusionLines;        // the lines of exclusions.dat, file order
    ExclusionList::TDerivedExclusions Derived;   // cleaning exclusions, custom folders, cookies
    std::wstring LanguageFile;
    TCleanConfig CleanConfig;
    double LoadedAt = 0;                         // the moment the cleaning keys were read

    // Reads exclusions.dat and the cleaning keys, derives the lists and applies the expiry of
    // FailToRemove.dat (deleted when the last junk clean is more than 0.04 day ago). Now: the moment
    // of loading.
    void LoadCleanSettings(double now);
    void SaveCleanSettings();

    std::wstring ExclusionFileName() const { return DataFolder + L"exclusions.dat"; }

    void InitRegistryConfig();
    // Reads the registry scan settings from Settings and the Key= lines of exclusions.dat.
    void LoadRegistrySettings();
    // Writes them back and flushes Settings to its file (errors ignored). Only these keys change in
    // the file: what the tray and notice programs wrote meanwhile stays.
    void SaveRegistrySettings();
    // Reads exclusions.dat into ExclusionLines and derives the lists. Every line is read one way for
    // all its readers: a known name (Folder, File, Type, Key, CustomFolder, Cookie) in any letter case
    // and with blanks around it is given its own spelling, so the settings pages show (and keep) what
    // the engines obey.
    void LoadExclusions();
    // Line with its name in the one spelling of the exclusion names (other lines unchanged).
    static std::wstring CanonicalExclusionLine(const std::wstring& line);
    bool SaveExclusions() const;
    // Rebuilds every derived list, and the scan settings' exclusions, from ExclusionLines.
    void RefreshExclusions();
    // Makes FileName the language file of the cleaning units and of the registry-scan definitions,
    // then applies it to the shared styles.
    void SetLanguageFile(const std::wstring& fileName);

    // The styles the windows share: the data module's own, made with it in the designed look (fonts,
    // edit boxes, scroll bars, combo boxes, check boxes, popup menus) ...
    kelm::TKelmFontStyle *fs1, *fslink, *fslinkblod, *fsscanbtn, *fscancelbtn, *fstab, *fstabsmall, *fstabnew,
        *fsdiskerase;
    kelm::TKelmEditStyle *fsedit1, *fsedit2;
    kelm::TKelmScrollStyle *sbars1, *sbarsh;
    kelm::TKelmComboBoxStyle* cbbstyle1;
    kelm::TKelmCommonCtrlStyle* ccstyle1;
    kelm::TKelmPopupMenuStyle* menustyle1;
    // ... and the main window's form style (not owned; handed over when the window is made). The
    // lists below are what the language reaches: the data module's font and edit styles to begin with.
    struct TSharedFontStyle {
        kelm::TKelmFontStyle* Style;
        int BoldSizeOffset;  // added to the language's size for the bold fonts of the style
    };
    kelm::TKelmFormStyle* FormStyle = nullptr;
    std::vector<kelm::TKelmEditStyle*> EditStyles;
    std::vector<TSharedFontStyle> FontStyles;
    // The caption-button hints of the form style (section GUI) and the language's font face,
    // charset and size on the edit styles and on all six fonts of every font style.
    void ApplyLanguage();

private:
    std::unique_ptr<classlib::TComponent> styles_;   // owns the shared styles
};
