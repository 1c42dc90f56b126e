// The main window's settings: the data folder, the keys of config.ini that the main window owns,
// their defaults, and how they are read and written through the one in-memory settings object.
// The system work done at save (Explorer's shred verb, the two scheduled tasks, the boot-time
// service) is in SystemWork.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "classlib/IniFiles.h"

namespace MainSettings {

// Version of the running program (the fixed version block).
struct TProgramVersion {
    unsigned Major = 0, Minor = 0, Release = 0, Build = 0;
};
TProgramVersion ReadProgramVersion(const std::wstring& exePath);
// "2.13" for 2.1.3.433: major, a point, minor and release written directly after each other.
std::wstring ShortVersionText(const TProgramVersion& v);
// "2.13.433": the short text, a point and the build.
std::wstring SetupVersionText(const TProgramVersion& v);

// The program folder when config.ini lies there, else "Corvane Helmstrand Solen" below AppData
// (created when missing; the program folder when it cannot be made). Trailing backslash. The rule
// itself is public/DataFolder's, which the notice program uses as well.
std::wstring ChooseDataFolder(const std::wstring& programFolder, const std::wstring& appDataFolder);
std::wstring ChooseDataFolder(const std::wstring& programFolder);
// The same rule with another folder name below AppData.
std::wstring ChooseDataFolder(const std::wstring& programFolder, const std::wstring& appDataFolder,
                              const std::wstring& folderName);

// True when section General holds no Language value.
bool IsFirstRun(const classlib::TMemIniFile& ini);

struct TWindowPlacement {
    int State = -1;                 // 0 normal, 1 minimised, 2 maximised
    int Left = 0, Top = 0, Width = 892, Height = 602;
};

struct TMainSettings {
    // General
    std::wstring Language = L"English";
    int UpdateMode = 0;
    double LastCheckUpdate = 0;
    bool CheckNews = true;
    bool BootStartup = true;
    bool StartBooster = true;
    bool BrisaCheck = true;
    int MessageID = 0;
    std::wstring ReviewGuid, SetupGuid, SetupVer;
    bool UserUE = true;
    int TmperatureTag = 0;
    bool SysProtect = false;
    double FirstRun = 0;
    int Disc = 0;
    int IgnoreVer = 0;
    bool ContextMenuFileShred = true;
    bool Silent = false;
    std::wstring Newfeature;
    int AppBuild = 0;
    double ShowDiscDate = 0;
    // PCExam, PrivacyErase
    double LastFixTime = 0;
    double LastTimeToClean = 0;
    // BootBooster
    bool AutoGet = true;
    std::wstring City = L"Hollywood", Country = L"United States";
    // Brisa
    int TrashSize = 500, TraceSize = 1000;
    // CleanHistory
    std::int64_t TotalTrashBytes = 0;
    int TotalTraceCount = 0, TotalRegErrors = 0, TotalPrivacyCount = 0, TotalOptimizeCount = 0;
    // GUI
    int Alpha = 255;
    std::wstring ThemeFile;
    bool CustomHead = false;
    std::wstring HeadImage, NickName, SpecialSkin;
    TWindowPlacement Window;
    // Assist
    std::wstring UserToken;

    // What was read at load, to tell the keys this run changed from those another program may
    // have changed in the file meanwhile.
    double LoadedAt = 0;
    bool LoadedBrisaCheck = true;
};

struct TLoadContext {
    double Now = 0;                          // "now", noted once
    std::wstring ProgramFolder;              // with trailing backslash
    int AppBuild = 0;                        // build number of the running program
    bool FirstRun = false;
    // Language detection on the first run (empty: nothing found).
    std::function<std::wstring()> DetectLanguage;
    // Whether a file exists (Themes\custom.vskn); the real test when empty.
    std::function<bool(const std::wstring&)> FileExists;
};

// Reads the main window's keys (HintSpecialDay5 is deleted from the object first). The window
// placement is only read here; the main window applies it. TmperatureTag is read when a language is
// applied (ReadTemperatureTag).
void LoadMainSettings(classlib::TMemIniFile& ini, const TLoadContext& ctx, TMainSettings& s);
// TmperatureTag with the default the language's WeatherTag gives ("F" -> 1).
int ReadTemperatureTag(const classlib::TMemIniFile& ini, const std::wstring& weatherTag);

// Writes the keys into the object and flushes it (only these keys change in the file: what the tray
// and notice programs wrote meanwhile stays). BrisaCheck, which the notice program also writes, is
// taken from the file when this run did not change it. False when a key could not be written (the
// file is then left as it was) or the flush failed.
bool WriteMainSettings(classlib::TMemIniFile& ini, TMainSettings& s);
// What one clean adds to the home page's totals.
struct TCleanCounts {
    std::int64_t TrashBytes = 0;
    std::int64_t Traces = 0, RegErrors = 0, Privacy = 0, Tuneups = 0;
};
// Adds a clean's counts to the settings' [CleanHistory] totals and writes those that grow at once,
// flushing the object (a program killed later keeps them; only these keys change in the file).
// Without an object only the settings change. False when the file could not be written.
bool AddCleanCounts(classlib::TMemIniFile* ini, TMainSettings& s, const TCleanCounts& counts);
// Adds Bytes to the running total of removed junk (AddCleanCounts with the bytes alone).
void AddTrashBytes(classlib::TMemIniFile& ini, TMainSettings& s, std::int64_t bytes);

// A GUID in registry form, "{...}".
std::wstring NewGuidText();

}  // namespace MainSettings
