// Skin packages: ZIP archives (extension ".vskn") whose entries are encrypted with the traditional
// ZIP scheme, holding a description skin.ini and its pictures. The skin description, the colour
// texts the descriptions and the ThemeFile setting use, and the reading of package entries.
#pragma once
#include <initializer_list>
#include <optional>
#include <string>

#include "classlib/Graphics.h"
#include "classlib/IniFiles.h"
#include "public/ZipArchive.h"

namespace USkinItem {

// The package passwords: settings of section GUI of config.ini, with the shipped values as defaults.
// PackageKey opens ".vskn" files (any letter case), OtherKey files of any other extension.
struct TPackageKeys {
    std::string PackageKey = "pylortam842_quasi";
    std::string OtherKey = "70918";
};
TPackageKeys ReadPackageKeys(const classlib::TMemIniFile& ini);
// The password for a package file by its extension.
const std::string& KeyForPackage(const TPackageKeys& keys, const std::wstring& packageFile);

// One skin description, filled from skin.ini. Colour keys are kept as text.
struct TSkinItem {
    std::wstring FileName;  // the package path, or for a colour box the colour text
    // [skin]
    std::wstring Privew, Frame, Author, Name, Comment, Version = L"1.0";
    int Rate = 0, Verlimit = 0, drawmode = 0;
    bool Candel = false;
    // [MainFrame]
    std::wstring MainCaptionColor, MainColor, BtnNormalColor, BtnOverColor, BtnDownColor, BtnFocusColor,
        BtnSelectColor, BtnDisableColor, Btncheckup, Btnsysclean, Btnsystune, Btnprivacy, BtnSysMon, BtnRescue,
        MainBtnTabBg, BtnExam;
    int BtnExamX = 0, BtnExamY = 0;
    std::wstring BtnExamNormalColor = L"$00FFFFFF", BtnExamOverColor = L"$00FFFFFF", BtnExamDownColor = L"$00FFFFFF";
    int BtnExamLeftx = 0, BtnExamTopy = 0;
    bool Current = false;

    // Whether this is the default skin (Name "default theme", any case).
    bool IsDefault() const;
};

// One entry of the theme popup: an installed package (Item set) or a theme offered online.
struct TSkinObject {
    std::optional<TSkinItem> Item;  // empty while the package is only offered online
    int State = 0;                  // 0 idle, 1 package downloading, 2 preview downloading
    std::wstring Name;
    int ImageIndex = 0;             // the preview's index in the popup's pictures; 0 the placeholder
    std::wstring PreviewUrl, PreviewFile, DownloadUrl, PackageFile;
    int Percent = 0;                // of the package download while State is 1
    int GetProgress() const { return State == 1 ? Percent : 0; }
};

// The plain base name of a downloaded address's last segment ("/" or "\" separated, query and
// fragment dropped) when it has one of the allowed extensions (lower-case, with the point); empty
// when it has none, names no file, holds ":" or "..", or has another extension.
std::wstring FileNameFromUrl(const std::wstring& url, std::initializer_list<const wchar_t*> extensions);

// Fills a description from the text of skin.ini (section and key names in any case).
TSkinItem ReadSkinIni(const std::wstring& iniText, const std::wstring& packageFile);

// A colour text to a colour ($00BBGGRR); nothing when the text is not a colour.
//  - fewer than 6 characters: blue ($00FF0000);
//  - "&" + the colour notation of the settings: a decimal number, "$" + hex digits BGR, or a name
//    such as "clRed";
//  - else: a leading "$" removed, of 8 characters the first two (alpha) dropped, the next six read
//    as red, green and blue pairs.
std::optional<classlib::TColor> ParseColorText(const std::wstring& text);
// The colour notation of the settings: a decimal number, "$" + hex digits, or a colour name.
std::optional<classlib::TColor> StringToColor(const std::wstring& text);
// A colour in that notation: a name for the named colours, else "$" and eight hexadecimal digits.
std::wstring ColorToString(classlib::TColor c);

// Unpacks one entry of a package into Data (password by the file's extension).
ZipArchive::TReadResult OpenPackageEntry(const std::wstring& packageFile, const std::wstring& entryName,
                                         const TPackageKeys& keys, std::string& data);

// Entry names of skin.ini are plain names in the package's root: no folders, drive letters or "..".
bool IsPlainEntryName(const std::wstring& name);

}  // namespace USkinItem
