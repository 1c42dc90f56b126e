// Skin packages: ZIP archives (extension ".vskn") whose entries are encrypted with the traditional
// ZIP scheme, holding a description skin.ini and its pictures. The skin description, the colour
// texts the descriptions and the ThemeFile setting use, and the reading of package entries.
#pragma once
#include <windows.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <thread>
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

// One download of the theme popup on its own worker thread; the popup polls it from its timers on
// the main thread. Destroying it cancels and waits for the worker.
class TSkinDownload {
public:
    enum TKind {
        Package,  // the answer is written to File (a failed download leaves no file)
        Preview,  // the answer must decode as PNG; then it is saved as PNG to File unless File is held open
        List,     // the theme list: replaces File only for status 200 with at least one section
    };
    TSkinDownload(TKind kind, std::wstring url, std::wstring file);
    ~TSkinDownload();
    TSkinDownload(const TSkinDownload&) = delete;
    TSkinDownload& operator=(const TSkinDownload&) = delete;
    TKind Kind() const { return kind_; }
    bool Done() const { return done_; }
    bool Ok() const { return ok_; }
    int Percent() const { return percent_; }
    // The work itself, on the calling thread (the worker runs this).
    static bool Run(TKind kind, const std::wstring& url, const std::wstring& file, std::atomic<int>* percent,
                    const std::atomic<bool>* cancel);

private:
    TKind kind_;
    std::atomic<bool> done_{false}, ok_{false}, cancel_{false};
    std::atomic<int> percent_{0};
    std::thread worker_;
};

// Fetches the theme list of the skins dialog into its file (the list download on its own worker).
class TGetSkinInfoThread : public TSkinDownload {
public:
    TGetSkinInfoThread(std::wstring url, std::wstring file) : TSkinDownload(List, std::move(url), std::move(file)) {}
};

// One entry of the theme popup: an installed package (Item set) or a theme offered online.
struct TSkinObject {
    std::optional<TSkinItem> Item;  // empty while the package is only offered online
    int State = 0;                  // 0 idle, 1 package downloading, 2 preview downloading
    std::wstring Name;
    int ImageIndex = 0;             // the preview's index in the popup's pictures; 0 the placeholder
    std::wstring PreviewUrl, PreviewFile, DownloadUrl, PackageFile;
    std::unique_ptr<TSkinDownload> Job;  // the running download (State 1 or 2)
    int GetProgress() const { return State == 1 && Job ? Job->Percent() : 0; }
};

// Whether a theme list written at Written is still fresh at Now: at most six days old.
bool ThemeListFresh(const FILETIME& written, const FILETIME& now);

// Whether Url is an http(s) address on the same site (host, without regard to case, and port, the
// scheme's own when none is given) as Site. An address with user data ("@") or a backslash before its
// path is on no site.
bool OnSameSite(const std::wstring& url, const std::wstring& site);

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
