#include "app/uAutoRun.h"

#include <cmath>

#include "app/DataMsg.h"
#include "app/LanguageChoice.h"
#include "app/MainSettings.h"
#include "app/home/uPCExam.h"
#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"
#include "engines/OptUtility.h"
#include "public/LanguageTexts.h"
#include "public/ProductNames.h"
#include "public/PublicFuns.h"

using namespace classlib;
using uExamBase::TExamFixCounts;
using uExamBase::TIgnoreItem;

namespace uAutoRun {

namespace {

bool g_silent = false;

const wchar_t* const kGeneral = L"General";
const wchar_t* const kHistory = L"CleanHistory";

// A readable float moment of the file, or nothing.
bool ReadMoment(const TMemIniFile& ini, const wchar_t* section, const wchar_t* key, bool dateTime, double& v) {
    if (!ini.ValueExists(section, key)) return false;
    const double missing = -1e300;
    v = dateTime ? ini.ReadDateTime(section, key, missing) : ini.ReadFloat(section, key, missing);
    return v != missing;
}

double Round2(double v) { return std::round(v * 100.0) / 100.0; }

int AddCount(int total, std::int64_t count) {
    const std::int64_t sum = std::int64_t{total} + count;
    return static_cast<int>(std::min<std::int64_t>(sum, INT32_MAX));
}

std::int64_t ReadTrashBytes(const TMemIniFile& ini) {
    return std::llround(ini.ReadFloat(kHistory, L"TotalTrashSize", 0) * 1024.0 * 1024.0);
}

}  // namespace

void SetRunsSilently(bool on) { g_silent = on; }
bool RunsSilently() { return g_silent; }

std::wstring GetDataFolder(const std::wstring& programFolder, const std::wstring& appDataFolder) {
    return MainSettings::ChooseDataFolder(programFolder, appDataFolder, ProductNames::Names().DataFolderName);
}

TRunStatistics LoadStatistics(const TMemIniFile& ini, double startTime) {
    TRunStatistics st;
    st.StartTime = startTime;
    double v = 0;
    st.LastFixTime = ReadMoment(ini, L"PCExam", L"LastFixTime", false, v) ? v : startTime;
    st.HadLastCheckUpdate = ReadMoment(ini, kGeneral, L"LastCheckUpdate", false, v);
    st.LastCheckUpdate = st.HadLastCheckUpdate ? v : startTime;
    st.LastTimeToClean = ReadMoment(ini, L"PrivacyErase", L"LastTimeToClean", true, v) ? v : startTime;
    st.HadFirstRun = ReadMoment(ini, kGeneral, L"FirstRun", true, v);
    st.FirstRun = st.HadFirstRun ? v : startTime;
    st.TotalTrashBytes = ReadTrashBytes(ini);
    st.TotalTraceCount = ini.ReadInteger(kHistory, L"TotalTraceCount", 0);
    st.TotalRegErrors = ini.ReadInteger(kHistory, L"TotalRegErrors", 0);
    st.TotalPrivacyCount = ini.ReadInteger(kHistory, L"TotalPrivacyCount", 0);
    st.TotalOptimizeCount = ini.ReadInteger(kHistory, L"TotalOptimizeCount", 0);
    st.Language = ini.ReadString(kGeneral, L"Language", L"English");
    if (st.Language.empty()) st.Language = L"English";
    return st;
}

void AddFixCounts(TRunStatistics& st, const TExamFixCounts& counts, bool stopped, double now) {
    if (!stopped) st.LastFixTime = now;
    st.TotalTrashBytes += counts.JunkBytes;
    st.TotalTraceCount = AddCount(st.TotalTraceCount, counts.TraceEntries);
    st.TotalRegErrors = AddCount(st.TotalRegErrors, counts.RegEntries);
    st.TotalPrivacyCount = AddCount(st.TotalPrivacyCount, counts.PrivacyEntries);
    st.TotalOptimizeCount = AddCount(st.TotalOptimizeCount, counts.TuneupItems);
}

bool SaveStatistics(TMemIniFile& ini, const TRunStatistics& st, const TExamFixCounts& counts) {
    // The totals as the file holds them now, so what another running instance added since this run
    // read the file is kept; this run's own counts are added to them.
    TRunStatistics now = st;
    {
        const TMemIniFile disk(ini.FileName());
        TRunStatistics onDisk = LoadStatistics(disk, st.StartTime);
        now.TotalTrashBytes = onDisk.TotalTrashBytes;
        now.TotalTraceCount = onDisk.TotalTraceCount;
        now.TotalRegErrors = onDisk.TotalRegErrors;
        now.TotalPrivacyCount = onDisk.TotalPrivacyCount;
        now.TotalOptimizeCount = onDisk.TotalOptimizeCount;
        AddFixCounts(now, counts, true, 0);
        now.HadLastCheckUpdate = st.HadLastCheckUpdate || onDisk.HadLastCheckUpdate;
        now.HadFirstRun = st.HadFirstRun || onDisk.HadFirstRun;
    }
    try {
        if (now.LastFixTime != now.StartTime) ini.WriteFloat(L"PCExam", L"LastFixTime", now.LastFixTime);
        if (!now.HadLastCheckUpdate) ini.WriteFloat(kGeneral, L"LastCheckUpdate", now.LastCheckUpdate);
        if (!now.HadFirstRun) ini.WriteDateTime(kGeneral, L"FirstRun", now.FirstRun);
        ini.WriteFloat(kHistory, L"TotalTrashSize", Round2(double(now.TotalTrashBytes) / (1024.0 * 1024.0)));
        ini.WriteInteger(kHistory, L"TotalTraceCount", now.TotalTraceCount);
        ini.WriteInteger(kHistory, L"TotalRegErrors", now.TotalRegErrors);
        ini.WriteInteger(kHistory, L"TotalPrivacyCount", now.TotalPrivacyCount);
        ini.WriteInteger(kHistory, L"TotalOptimizeCount", now.TotalOptimizeCount);
    } catch (const EIniFileException&) {
        return false;
    }
    return ini.UpdateFile();
}

bool CanFindFlag(double lastFixTime, double startTime, double now) {
    const double age = now - lastFixTime;
    return !(lastFixTime != startTime && age >= 0 && age <= 0.04);
}

bool RescanFlag(double lastTimeToClean, bool fromFile, double now) {
    const double age = now - lastTimeToClean;
    return !(fromFile && age >= 0 && age <= 0.04);
}

void LoadExcludeList(const std::wstring& fileName, std::vector<TIgnoreItem>& list) {
    // A missing file leaves the list empty and is not created.
    uPCExam::ReadExcludeFile(fileName, list);
}

TAutoRunEnv DefaultEnvironment() {
    TAutoRunEnv env;
    wchar_t buf[32768] = {};
    GetModuleFileNameW(nullptr, buf, 32768);
    env.ProgramFolder = IncludeTrailingBackslash(ExtractFilePath(buf));
    env.AppDataFolder = PublicFuns::AppDataFolder();
    return env;
}

// ---- the hidden form -----------------------------------------------------------------------------

TFrmAutoRun::TFrmAutoRun(const TAutoRunEnv& env) : TForm(nullptr, L"TFrmAutoRun"), env_(env) {
    Name = L"AutoClean";
    BorderStyle = TBorderStyle::bsNone;
    SetBounds(0, 0, 246, 152);
    env_.ProgramFolder = IncludeTrailingBackslash(env_.ProgramFolder);
    if (!env_.RuleText) env_.RuleText = [](const wchar_t* name) { return OptUtility::LoadRulesResource(name); };
    tmr1 = new TTimer(this);
    tmr1->SetEnabled(false);
    tmr1->SetInterval(100);
    tmr1->OnTimer = [this](TObject*) {
        tmr1->SetEnabled(false);
        StartScan();
    };
    OnClose = [this](TObject*, TCloseAction&) { closeRequested_ = true; };
    FinishLoading();
    HandleNeeded();

    dataFolder_ = GetDataFolder(env_.ProgramFolder, env_.AppDataFolder);
    ini_ = std::make_unique<TMemIniFile>(dataFolder_ + L"config.ini");
    dm_ = std::make_unique<Tdm1>();
    dm_->Settings = ini_.get();
    dm_->DataFolder = dataFolder_;
    dm_->CleanConfig.ProgramFolder = env_.ProgramFolder;
    dm_->InitRegistryConfig();
    dm_->LoadCleanSettings(Now());
    dm_->LoadRegistrySettings();
    LoadStatisticsFromSettings();
    SetLanguage(stats_.Language);
    InitEngine();
    tmr1->SetEnabled(true);
}

TFrmAutoRun::~TFrmAutoRun() {
    tmr1->SetEnabled(false);
    delete notice_;
    notice_ = nullptr;
    engine_.reset();
}

void TFrmAutoRun::LoadStatisticsFromSettings() { stats_ = LoadStatistics(*ini_, Now()); }

void TFrmAutoRun::SetLanguage(const std::wstring& name) {
    std::wstring lang = name;
    languageFile_ = LanguageChoice::ResolveLanguageFile(env_.ProgramFolder, lang);
    PublicFuns::SetLanguageFile(languageFile_);
    PublicFuns::ReloadTranslationFile();
    dm_->SetLanguageFile(languageFile_);
}

void TFrmAutoRun::InitEngine() {
    LoadExcludeList(dataFolder_ + L"CheckupExclude.lst", ignore_);
    trashRules_.SetText(env_.RuleText(L"trashcfg"));
    traceRules_.SetText(env_.RuleText(L"tracecfg"));
    privacyRules_.SetText(env_.RuleText(L"privacycfg"));
    tuneupRules_.SetText(env_.RuleText(L"tuneupcfg"));
    engine_ = std::make_unique<uExamBase::TExamHelper>(trashRules_, traceRules_, tuneupRules_, privacyRules_,
                                                       &dm_->CleanConfig.Exclusions, &dm_->RegConfig.Exclusions, Handle(),
                                                       dataFolder_);
    engine_->OnScanEnd = [this](uExamBase::TExamHelper*) { OnScanFinish(); };
    engine_->OnFixEnd = [this](uExamBase::TExamHelper*) { OnFixFinish(); };
    // The same choice as the checkup page's: the list only unticks, and what is off by default is
    // checked only when the administrators' store holds it.
    chosen_ = uPCExam::ReadChosenList();
    engine_->IgnoreList = &ignore_;
    engine_->ChosenList = &chosen_;
    if (!ignore_.empty() || !chosen_.empty()) engine_->ApplyIgnoreList();
}

void TFrmAutoRun::StartScan() {
    if (!engine_ || engine_->Running) return;
    const double now = Now();
    // Within an hour of a fix the registry area records nothing (the fix took what it had); the junk
    // area always takes the junk that is there, which comes again within minutes.
    engine_->JunkOption = true;
    engine_->RegistryOption = CanFindFlag(stats_.LastFixTime, stats_.StartTime, now);
    double lastClean = 0;
    const bool fromFile = ini_->ValueExists(L"PrivacyErase", L"LastTimeToClean");
    lastClean = ini_->ReadDateTime(L"PrivacyErase", L"LastTimeToClean", now);
    stats_.LastTimeToClean = lastClean;
    engine_->TraceOption = RescanFlag(lastClean, fromFile && lastClean != now, now);
    engine_->StartScan();
}

void TFrmAutoRun::OnScanFinish() { StartFix(); }

void TFrmAutoRun::StartFix() {
    // No question is asked: running browsers are left alone and no rule category is skipped.
    engine_->MakeBackup = dm_ ? dm_->RegConfig.MakeBackup : true;
    engine_->FixPrivacy = true;
    engine_->StartFix();
}

void TFrmAutoRun::OnFixFinish() {
    counts_ = uExamBase::CollectFixCounts(*engine_);
    AddFixCounts(stats_, counts_, engine_->StopRequested, Now());
    saved_ = SaveStatistics(*ini_, stats_, counts_);
    finished_ = true;
    ShowNotice();
}

void TFrmAutoRun::ShowNotice() {
    if (!notice_) notice_ = new uCleanNotice::TFrmAutoCleanNotice(nullptr, env_.NextRun);
    notice_->FixCounts = counts_;
    notice_->RunWindow = Handle();
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    notice_->SetBounds(work.right - 2 - notice_->Width(), work.bottom - 2 - notice_->Height(), notice_->Width(),
                       notice_->Height());
    notice_->ShowNotice();
}

}  // namespace uAutoRun
