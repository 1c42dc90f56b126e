// The windowless automatic clean ("Corvane.exe -silent", started by the scheduled checkup task): a
// hidden form runs one complete PC checkup (scan, then fix everything, asking nothing), adds what
// was fixed to the running totals of config.ini and shows the result notice in the corner of the
// screen. Closing the notice closes the hidden form, which ends the program.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/Forms.h"
#include "classlib/IniFiles.h"
#include "app/uCleanNotice.h"
#include "classlib/Timer.h"
#include "engines/ExamHelper.h"

class Tdm1;

namespace uAutoRun {

// Set by the program entry when it starts the automatic clean.
void SetRunsSilently(bool on);
bool RunsSilently();

// The data folder of the automatic clean, the same as the main window's, so the totals it adds are
// the ones the main window shows: the program folder when config.ini lies there, else the data
// folder below the application-data folder (created when missing; the program folder when it cannot
// be made). Trailing backslash.
std::wstring GetDataFolder(const std::wstring& programFolder, const std::wstring& appDataFolder);

// What the run reads from config.ini at start. The moments fall back to the start time of the run
// when missing or unreadable, the totals to 0.
struct TRunStatistics {
    double StartTime = 0;
    double LastFixTime = 0;
    double LastCheckUpdate = 0;
    double LastTimeToClean = 0;
    double FirstRun = 0;
    bool HadLastCheckUpdate = false;   // a readable value was in the file
    bool HadFirstRun = false;
    std::int64_t TotalTrashBytes = 0;
    int TotalTraceCount = 0, TotalRegErrors = 0, TotalPrivacyCount = 0, TotalOptimizeCount = 0;
    std::wstring Language = L"English";
};
TRunStatistics LoadStatistics(const classlib::TMemIniFile& ini, double startTime);

// The totals grown by this run's fix counts; LastFixTime set to Now unless the engine was stopped.
void AddFixCounts(TRunStatistics& st, const uExamBase::TExamFixCounts& counts, bool stopped, double now);

// Writes the keys this run changed into the settings object and flushes it: LastFixTime (when it
// differs from the start time), LastCheckUpdate and FirstRun (only when the file had no readable
// value), and the five totals. Another program may have written config.ini since this run read
// it: the totals are this run's counts added to what the file holds now, and no other key is
// written back. False when a value could not be set (nothing is written then) or the file could
// not be written.
bool SaveStatistics(classlib::TMemIniFile& ini, const TRunStatistics& st, const uExamBase::TExamFixCounts& counts);

// The engine's can-find flag: off exactly when the last fix differs from the start time and lies
// no more than 0.04 day before now.
bool CanFindFlag(double lastFixTime, double startTime, double now);
// The rescan flag of the trace and privacy areas: off exactly when the last privacy clean was read
// from the file and lies no more than 0.04 day before now.
bool RescanFlag(double lastTimeToClean, bool fromFile, double now);

// The checkup ignore list file (CheckupExclude.lst): every key of the six sections becomes one
// entry. A missing file gives an empty list and is not created.
void LoadExcludeList(const std::wstring& fileName, std::vector<uExamBase::TIgnoreItem>& list);

// What the hidden form needs from its surroundings; tests give their own.
struct TAutoRunEnv {
    std::wstring ProgramFolder;    // with trailing backslash
    std::wstring AppDataFolder;    // the user's application-data folder
    // The rule text of a resource name ("trashcfg" ...); the program's own resources when empty.
    std::function<std::wstring(const wchar_t* name)> RuleText;
    // Where the notice reads the next run of the checkup task; the Task Scheduler 1.0 task when empty.
    uCleanNotice::TNextRunReader NextRun;
};
TAutoRunEnv DefaultEnvironment();

class TFrmAutoRun : public classlib::TForm {
public:
    explicit TFrmAutoRun(const TAutoRunEnv& env);
    ~TFrmAutoRun() override;

    classlib::TTimer* tmr1;

    const std::wstring& ProgramFolder() const { return env_.ProgramFolder; }
    const std::wstring& DataFolder() const { return dataFolder_; }
    classlib::TMemIniFile& Settings() { return *ini_; }
    const TRunStatistics& Statistics() const { return stats_; }
    const uExamBase::TExamFixCounts& FixCounts() const { return counts_; }
    const std::vector<uExamBase::TIgnoreItem>& IgnoreList() const { return ignore_; }
    const std::vector<uExamBase::TIgnoreItem>& ChosenList() const { return chosen_; }
    uExamBase::TExamHelper* Engine() const { return engine_.get(); }
    Tdm1* DataModule() const { return dm_.get(); }
    uCleanNotice::TFrmAutoCleanNotice* Notice() const { return notice_; }
    const std::wstring& LanguageFile() const { return languageFile_; }
    // The run has saved its totals (whether or not the file could be written).
    bool Finished() const { return finished_; }
    bool SaveResult() const { return saved_; }
    // The hidden form was asked to close (by the notice).
    bool CloseRequested() const { return closeRequested_; }

    void StartScan();
    void ShowNotice();

private:
    void LoadStatisticsFromSettings();
    void SetLanguage(const std::wstring& name);
    void InitEngine();
    void OnScanFinish();
    void StartFix();
    void OnFixFinish();

    TAutoRunEnv env_;
    std::wstring dataFolder_;
    std::unique_ptr<classlib::TMemIniFile> ini_;
    std::unique_ptr<Tdm1> dm_;
    std::wstring languageFile_;
    TRunStatistics stats_;
    uExamBase::TExamFixCounts counts_;
    std::vector<uExamBase::TIgnoreItem> ignore_;
    std::vector<uExamBase::TIgnoreItem> chosen_;
    classlib::TStringList trashRules_, traceRules_, privacyRules_, tuneupRules_;
    std::unique_ptr<uExamBase::TExamHelper> engine_;
    uCleanNotice::TFrmAutoCleanNotice* notice_ = nullptr;
    bool finished_ = false;
    bool saved_ = false;
    bool closeRequested_ = false;
};

}  // namespace uAutoRun
