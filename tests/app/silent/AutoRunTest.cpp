// The windowless automatic clean in this process: the data folder, the flags from the last fix and
// privacy clean, the totals (written key by key over what another instance wrote meanwhile), the
// ignore list, the next-run line of the notice, and a whole run over small rules and planted
// registry findings up to the notice and its close timer.
#include <gtest/gtest.h>

#include <mstask.h>
#include <shlobj.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/MainSettings.h"
#include "app/uAutoRun.h"
#include "app/uCleanNotice.h"
#include "classlib/DateUtils.h"
#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "engines/RegScanDispatch.h"
#include "engines/RegScanner.h"
#include "public/ProductNames.h"
#include "public/ScheduleTask1.h"
#include "system/uChangeRecords.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/silent/WindowShot.h"
#include "tests/support/ScopedGuardedKey.h"
#include "tests/support/TestSupport.h"

using namespace uAutoRun;
using namespace uCleanNotice;
using classlib::TMemIniFile;

namespace {

std::wstring MakeFolder(const testsupport::TempDir& dir, const std::wstring& name) {
    const std::wstring f = dir.File(name) + L"\\";
    classlib::ForceDirectories(f);
    return f;
}

void WriteText(const std::wstring& file, const std::string& text) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    CloseHandle(h);
}

std::wstring Value(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
    return TMemIniFile(file).ReadString(section, key, L"<missing>");
}

}  // namespace

// ---- data folder, flags ----------------------------------------------------------------------------

TEST(AutoRunSetup, DataFolderIsTheProgramFolderWithConfigElseTheMainWindowsFolderBelowAppData) {
    testsupport::TempDir dir;
    const std::wstring prog = MakeFolder(dir, L"prog"), appData = MakeFolder(dir, L"appdata");
    // No config.ini beside the program: the main window's own folder below AppData, made on the way,
    // so the totals this run adds are the ones the main window reads.
    const std::wstring perUser = GetDataFolder(prog, appData);
    EXPECT_EQ(perUser, MainSettings::ChooseDataFolder(prog, appData));
    EXPECT_EQ(perUser, appData + ProductNames::Names().DataFolderName + L"\\");
    EXPECT_TRUE(classlib::DirectoryExists(perUser));
    // A portable installation: config.ini lies beside the program.
    WriteText(prog + L"config.ini", "");
    EXPECT_EQ(GetDataFolder(prog, appData), prog);
    // A folder that cannot be made (a file stands in its way): the program folder.
    const std::wstring other = MakeFolder(dir, L"other"), blocked = MakeFolder(dir, L"blocked");
    WriteText(blocked + ProductNames::Names().DataFolderName, "x");
    EXPECT_EQ(GetDataFolder(other, blocked), other);
    // The program itself looks below the user's roaming application data.
    wchar_t roaming[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, roaming), S_OK);
    EXPECT_EQ(classlib::ExcludeTrailingBackslash(DefaultEnvironment().AppDataFolder), std::wstring(roaming));
}

TEST(AutoRunSetup, RecentFixSwitchesFindingOffAndRecentPrivacyCleanSwitchesRescanOff) {
    const double start = 46000.5, now = start + 0.0001;
    struct Case {
        double lastFix;
        bool canFind;
    };
    const Case fixes[] = {
        {start, true},          // never fixed: the start time is the default
        {now - 0.01, false},    // fixed a quarter of an hour ago
        {now - 0.039, false},
        {now - 0.05, true},     // more than an hour ago
        {now + 1, true},        // a moment in the future says nothing about a recent fix
    };
    for (const Case& c : fixes) EXPECT_EQ(CanFindFlag(c.lastFix, start, now), c.canFind) << c.lastFix - now;
    EXPECT_TRUE(RescanFlag(now, false, now));          // not in the file
    EXPECT_FALSE(RescanFlag(now - 0.02, true, now));
    EXPECT_TRUE(RescanFlag(now - 0.5, true, now));
}

// ---- statistics ------------------------------------------------------------------------------------

TEST(AutoRunStatistics, UnreadableValuesFallBackToTheStartTimeAndZero) {
    TMemIniFile ini;
    ini.SetText(L"[PCExam]\nLastFixTime=soon\n[General]\nLastCheckUpdate=x\nFirstRun=never\nLanguage=\n"
                L"[CleanHistory]\nTotalTrashSize=lots\nTotalRegErrors=many\nTotalTraceCount=7\n");
    const TRunStatistics st = LoadStatistics(ini, 46000.25);
    EXPECT_EQ(st.LastFixTime, 46000.25);
    EXPECT_EQ(st.LastCheckUpdate, 46000.25);
    EXPECT_EQ(st.FirstRun, 46000.25);
    EXPECT_EQ(st.LastTimeToClean, 46000.25);
    EXPECT_FALSE(st.HadLastCheckUpdate);
    EXPECT_FALSE(st.HadFirstRun);
    EXPECT_EQ(st.TotalTrashBytes, 0);
    EXPECT_EQ(st.TotalRegErrors, 0);
    EXPECT_EQ(st.TotalTraceCount, 7);
    EXPECT_EQ(st.Language, L"English");
}

TEST(AutoRunStatistics, SaveAddsThisRunToWhatTheFileHoldsNowAndWritesNoOtherKey) {
    testsupport::TempDir dir;
    const std::wstring file = dir.File(L"config.ini");
    WriteText(file,
              "[General]\r\nLanguage=English\r\nLastCheckUpdate=45000.5\r\n"
              "[PCExam]\r\nLastFixTime=45000\r\n"
              "[CleanHistory]\r\nTotalTrashSize=1.5\r\nTotalRegErrors=2\r\nTotalTraceCount=10\r\n"
              "[GUI]\r\nAlpha=255\r\n");
    TMemIniFile ini(file);
    TRunStatistics st = LoadStatistics(ini, 46000.5);
    EXPECT_EQ(st.TotalTrashBytes, 1572864);

    // Meanwhile the main window, running beside, saves its own keys and totals.
    {
        TMemIniFile other(file);
        other.WriteInteger(L"GUI", L"Alpha", 200);
        other.WriteFloat(L"General", L"LastCheckUpdate", 45999.0);
        other.WriteInteger(L"CleanHistory", L"TotalRegErrors", 5);
        other.WriteFloat(L"CleanHistory", L"TotalTrashSize", 2.0);
        ASSERT_TRUE(other.UpdateFile());
    }

    uExamBase::TExamFixCounts counts;
    counts.JunkBytes = 1024 * 1024 + 1024 * 1024 / 4 + 1000;   // 1.25 MB and a little more
    counts.RegEntries = 3;
    counts.TraceEntries = 4;
    counts.PrivacyEntries = 1;
    counts.TuneupItems = 2;
    AddFixCounts(st, counts, false, 46000.6);
    ASSERT_TRUE(SaveStatistics(ini, st, counts));

    EXPECT_EQ(Value(file, L"CleanHistory", L"TotalRegErrors"), L"8");        // 5 + 3, not 2 + 3
    EXPECT_EQ(Value(file, L"CleanHistory", L"TotalTrashSize"), L"3.25");     // megabytes, two decimals
    EXPECT_EQ(Value(file, L"CleanHistory", L"TotalTraceCount"), L"14");
    EXPECT_EQ(Value(file, L"CleanHistory", L"TotalPrivacyCount"), L"1");
    EXPECT_EQ(Value(file, L"CleanHistory", L"TotalOptimizeCount"), L"2");
    EXPECT_EQ(Value(file, L"PCExam", L"LastFixTime"), L"46000.6");
    // What the other instance wrote stays: this run writes back no key it did not change.
    EXPECT_EQ(Value(file, L"GUI", L"Alpha"), L"200");
    EXPECT_EQ(Value(file, L"General", L"LastCheckUpdate"), L"45999");
    // FirstRun was missing: it becomes the start time of the run.
    double first = 0;
    EXPECT_TRUE(classlib::TryStrToDateTimeInvariant(Value(file, L"General", L"FirstRun"), first));
    EXPECT_NEAR(first, 46000.5, 1e-4);
}

TEST(AutoRunStatistics, StoppedRunKeepsTheLastFixTime) {
    TRunStatistics st;
    st.StartTime = st.LastFixTime = 46000.5;
    AddFixCounts(st, uExamBase::TExamFixCounts{}, true, 46000.7);
    EXPECT_EQ(st.LastFixTime, 46000.5);
    AddFixCounts(st, uExamBase::TExamFixCounts{}, false, 46000.7);
    EXPECT_EQ(st.LastFixTime, 46000.7);
}

// ---- ignore list -----------------------------------------------------------------------------------

TEST(AutoRunIgnoreList, EverySectionIsReadAndAMissingFileStaysMissing) {
    testsupport::TempDir dir;
    const std::wstring file = dir.File(L"CheckupExclude.lst");
    std::vector<uExamBase::TIgnoreItem> list{{0, 0, L"stale"}};
    LoadExcludeList(file, list);
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(testsupport::PathExists(file));

    WriteText(file, "[TrashType]\r\nUserTemp=\r\n[TraceType]\r\nRecentDocs=\r\n[RegType]\r\n3=\r\nabc=\r\n"
                    "[RegOpt]\r\nMenuDelay=\r\n[SafeItem]\r\nFirePWall=\r\n[PrivacyItem]\r\nCookies=\r\n[Other]\r\nX=\r\n");
    LoadExcludeList(file, list);
    ASSERT_EQ(list.size(), 7u);
    struct Want {
        int kind, id;
        const wchar_t* name;
    };
    const Want want[] = {{0, 0, L"UserTemp"}, {1, 0, L"RecentDocs"}, {2, 3, L"3"},  {2, _None, L"abc"},
                         {3, 0, L"MenuDelay"}, {4, 0, L"FirePWall"},  {5, 0, L"Cookies"}};
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].Kind, want[i].kind) << i;
        if (want[i].kind == 2) {
            EXPECT_EQ(list[i].Id, want[i].id) << i;   // registry categories go by number
        } else {
            EXPECT_EQ(list[i].Name, want[i].name) << i;
        }
    }
}

// ---- next-run line ---------------------------------------------------------------------------------

TEST(CleanNoticeNextRun, LineByWhatTheTaskReports) {
    SYSTEMTIME t{};
    t.wYear = 2027;
    t.wMonth = 3;
    t.wDay = 4;
    t.wHour = 7;
    t.wMinute = 5;
    t.wSecond = 59;
    const std::wstring when = NextRunTimeText(t);
    EXPECT_NE(when.find(L"2027"), std::wstring::npos) << when;
    EXPECT_EQ(when.substr(when.size() - 6), L" 07:05") << when;   // hours and minutes, no seconds

    struct Case {
        bool opened;
        bool hasTime;
        int trigger;
        std::wstring line;
    };
    const Case cases[] = {
        {false, true, TASK_TIME_TRIGGER_DAILY, L""},
        {true, true, TASK_TIME_TRIGGER_DAILY, L"The next time: " + when},
        {true, false, TASK_EVENT_TRIGGER_AT_LOGON, L"The next time: At login"},
        {true, false, TASK_EVENT_TRIGGER_ON_IDLE, L"The next time: On Idle"},
        {true, false, TASK_EVENT_TRIGGER_AT_SYSTEMSTART, L"The next time:"},
        {true, false, -1, L"The next time:"},
    };
    for (const Case& c : cases) {
        TNextRunInfo info;
        info.HasNextRun = c.hasTime;
        info.NextRun = t;
        info.FirstTriggerType = c.trigger;
        EXPECT_EQ(NextRunLine(c.opened, info), c.line) << c.trigger;
    }
}

// The real Task Scheduler 1.0 item of the checkup schedule: a dated trigger gives a next run time,
// a logon trigger none (and its type).
TEST(CleanNoticeNextRun, LegacyTaskIsReadByTheNameTheScheduleCreates) {
    testsupport::TempDir dir;
    const std::wstring exe = dir.WriteFile(L"Corvane.exe", 8);
    const std::wstring name = ProductNames::Names().CheckupTaskName;
    ASSERT_EQ(UTaskFun1::ActivateLegacyTask(name), nullptr) << "the prefix holds no checkup task of its own";
    struct Cleanup {
        std::wstring name;
        ~Cleanup() { UTaskFun1::DeleteLegacyTask(name); }
    } cleanup{name};
    TNextRunInfo info;
    EXPECT_FALSE(ReadLegacyNextRun(name, info));

    for (const TASK_TRIGGER_TYPE type : {TASK_TIME_TRIGGER_DAILY, TASK_EVENT_TRIGGER_AT_LOGON}) {
        UTaskFun1::DeleteLegacyTask(name);
        UTaskFun1::TLegacyTask task;
        ASSERT_TRUE(UTaskFun1::NewLegacyTask(name, exe, L" -silent", L"checkup", dir.Path(),
                                             UTaskFun1::kRunOnlyIfLoggedOn, task));
        ASSERT_TRUE(UTaskFun1::AddLegacyTaskTrigger(task.get(), UTaskFun1::TriggerFromToday(type, 23, 59)));
        task.reset();
        ASSERT_TRUE(ReadLegacyNextRun(name, info));
        EXPECT_EQ(info.FirstTriggerType, static_cast<int>(type));
        if (type == TASK_TIME_TRIGGER_DAILY) {
            ASSERT_TRUE(info.HasNextRun) << "the scheduler reports the next run of a daily task";
            EXPECT_EQ(info.NextRun.wHour, 23);
            EXPECT_EQ(info.NextRun.wMinute, 59);
            EXPECT_EQ(NextRunLine(true, info), L"The next time: " + NextRunTimeText(info.NextRun));
        } else {
            EXPECT_FALSE(info.HasNextRun);
            EXPECT_EQ(NextRunLine(true, info), L"The next time: At login");
        }
    }
}

// ---- a whole run in this process ---------------------------------------------------------------------

namespace {

std::wstring g_regBase;

void PlantThree(RegScanner::TRegScanner& s) {
    for (const wchar_t* name : {L"Dead1", L"Dead2", L"Dead3"})
        s.AddResult(HKEY_CURRENT_USER, g_regBase + L"\\Reg\\" + name, L"", L"C:\\missing.exe", true, _AppPath,
                    kRemoveKey, L"missing", L"");
}
void Nothing(RegScanner::TRegScanner&) {}

std::wstring RuleText(const std::wstring& type, const std::wstring& tranName, const std::wstring& item) {
    if (item.empty()) return L"[Root0]\nName=R\nType=" + type + L"\n";
    return L"[Root0]\nName=R\nType=" + type + L"\n[R0]\nTranName=" + tranName + L"\nRecommended=1\nItem0=" + item + L"\n";
}

class AutoRunFlow : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    testsupport::TestRegKey key;
    std::vector<std::unique_ptr<RegScanDispatch::ScopedCategoryPlan>> plans;
    std::wstring prog, junk;
    std::unique_ptr<TFrmAutoRun> run;
    std::vector<std::wstring> readTasks;

    void SetUp() override {
        g_regBase = key.Path();
        for (int t = 0; t < kScanTypeCount; ++t) {
            RegScanDispatch::TCategoryPlan p;
            p.Run = t == _AppPath ? &PlantThree : &Nothing;
            plans.push_back(std::make_unique<RegScanDispatch::ScopedCategoryPlan>(static_cast<TScanType>(t), p));
        }
        for (const wchar_t* name : {L"Dead1", L"Dead2", L"Dead3"}) key.SetString(L"Reg\\" + std::wstring(name), L"Path", L"x");
        prog = MakeFolder(dir, L"prog");
        junk = MakeFolder(dir, L"junk");
        dir.WriteFile(L"junk\\a.tmp", 700000);
        dir.WriteFile(L"junk\\b.tmp", 610000);
        dir.WriteFile(L"junk\\keep.txt", 10);
        // The security checks would judge this prefix's own settings: every one is ignored.
        WriteText(prog + L"CheckupExclude.lst",
                  "[SafeItem]\r\nRegeditor=\r\nFolderOption=\r\nTaskManager=\r\nWindowsAutoUpdate=\r\n"
                  "RemoteDesktop=\r\nFireSWall=\r\nFirePWall=\r\n");
    }
    void TearDown() override {
        run.reset();
        classlib::Application().ClearTerminated();
    }
    // The junk rules: one recommended category of .tmp files, and the categories given.
    void Start(const std::string& config, const std::wstring& moreJunkRules = L"") {
        WriteText(prog + L"config.ini", config);
        TAutoRunEnv env;
        env.ProgramFolder = prog;
        env.AppDataFolder = dir.File(L"appdata");
        const std::wstring junkRule = RuleText(L"Trash", L"JunkTmp", L"File|" + junk + L"|(Filter=*.tmp)") + moreJunkRules;
        env.RuleText = [junkRule](const wchar_t* name) {
            return std::wstring(name) == L"trashcfg" ? junkRule : RuleText(L"Trace", L"", L"");
        };
        env.NextRun = [this](const std::wstring& name, TNextRunInfo& info) {
            readTasks.push_back(name);
            info.FirstTriggerType = TASK_EVENT_TRIGGER_AT_LOGON;
            return true;
        };
        run = std::make_unique<TFrmAutoRun>(env);
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return run->Finished() && run->Notice(); }, 60000)) << "the run did not end";
    }
    std::wstring Config(const wchar_t* section, const wchar_t* k) { return Value(prog + L"config.ini", section, k); }
};

}  // namespace

// The scheduled run works with the highest rights and shows nothing before it cleans: the checkup's
// ignore list in the data folder (here one that names only the security checks) ticks nothing that
// is off by default. A junk category that is not recommended, and the registry categories left out
// by default, are checked only when the administrators' store holds them as chosen.
TEST_F(AutoRunFlow, TheIgnoreListTicksNothingOffByDefaultOnlyTheAdministratorsChoiceDoes) {
    testsupport::ScopedGuardedKey guarded;
    const std::wstring patchRule = L"[R1]\nTranName=JunkPatch\nRecommended=0\nItem0=File|" + junk + L"|(Filter=*.bak)\n";
    const struct {
        const char* what;
        std::vector<std::wstring> chosen;
        bool patchCleaned;
        std::vector<int> registryOn;   // the categories off by default that are scanned
    } cases[] = {
        {"nothing chosen", {}, false, {}},
        {"the category and two registry categories chosen", {L"TrashType=JunkPatch", L"RegType=0", L"RegType=15"}, true, {0, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(uChangeRecords::SetGuardedList(uExamBase::kChosenListName, c.chosen));
        dir.WriteFile(L"junk\\patch.bak", 5000);
        dir.WriteFile(L"junk\\a.tmp", 700);
        Start("[General]\r\nLanguage=English\r\n", patchRule);
        ASSERT_EQ(run->IgnoreList().size(), 7u);
        EXPECT_FALSE(testsupport::PathExists(junk + L"a.tmp")) << "the recommended junk goes";
        EXPECT_EQ(!testsupport::PathExists(junk + L"patch.bak"), c.patchCleaned);
        const uExamBase::TExamBase* reg = run->Engine()->FindArea(uExamBase::kAreaRegistry);
        for (const auto& cat : reg->RegCategories) {
            const int t = static_cast<int>(cat.ScanType);
            const bool chosen = std::count(c.registryOn.begin(), c.registryOn.end(), t) > 0;
            EXPECT_EQ(cat.Selected, cat.DefaultOn || chosen) << "registry category " << t;
        }
        run.reset();
        classlib::Application().ClearTerminated();
    }
}

TEST_F(AutoRunFlow, CleansSavesTheTotalsShowsTheNoticeAndEndsWhenItsTimerCloses) {
    Start("[General]\r\nLanguage=English\r\n[PCExam]\r\nLastFixTime=40000\r\n"
          "[CleanHistory]\r\nTotalTrashSize=1.5\r\nTotalRegErrors=2\r\n[GUI]\r\nAlpha=230\r\n");
    EXPECT_EQ(run->DataFolder(), prog);
    EXPECT_TRUE(run->Engine()->JunkOption);
    EXPECT_EQ(run->IgnoreList().size(), 7u);
    // The junk is gone, the rest of the folder stays; the three planted registry findings are gone.
    EXPECT_FALSE(testsupport::PathExists(junk + L"a.tmp"));
    EXPECT_FALSE(testsupport::PathExists(junk + L"b.tmp"));
    EXPECT_TRUE(testsupport::PathExists(junk + L"keep.txt"));
    for (const wchar_t* name : {L"Dead1", L"Dead2", L"Dead3"}) EXPECT_FALSE(key.KeyExists(L"Reg\\" + std::wstring(name)));

    const uExamBase::TExamFixCounts& c = run->FixCounts();
    EXPECT_EQ(c.JunkBytes, 1310000);
    EXPECT_EQ(c.JunkEntries, 2);
    EXPECT_EQ(c.RegEntries, 3);
    EXPECT_TRUE(run->SaveResult());
    EXPECT_EQ(Config(L"CleanHistory", L"TotalRegErrors"), L"5");
    EXPECT_EQ(Config(L"CleanHistory", L"TotalTrashSize"), L"2.75");   // 1.5 MB + 1310000 bytes
    EXPECT_EQ(Config(L"CleanHistory", L"TotalTraceCount"), L"0");
    EXPECT_EQ(Config(L"GUI", L"Alpha"), L"230");
    double lastFix = 0;
    ASSERT_TRUE(classlib::TryStrToFloat(Config(L"PCExam", L"LastFixTime"), lastFix));
    EXPECT_NEAR(lastFix, classlib::Now(), 0.01);

    // The notice: in the corner of the work area, the next-run line of the checkup task, a minute.
    TFrmAutoCleanNotice* notice = run->Notice();
    HWND wnd = notice->Handle();
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return IsWindowVisible(wnd) && notice->wsfrm1->FadeSteps() > 0; }, 30000));
    kelmtest::Pump(300);
    RECT work{}, r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(wnd, &r);
    EXPECT_EQ(r.right, work.right - 2);
    EXPECT_EQ(r.bottom, work.bottom - 2);
    EXPECT_EQ(r.right - r.left, 460);
    EXPECT_EQ(r.bottom - r.top, 260);
    EXPECT_EQ(GetWindowLongPtrW(wnd, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
    EXPECT_EQ(GetWindow(wnd, GW_OWNER), run->Handle());
    ASSERT_EQ(readTasks, std::vector<std::wstring>{ProductNames::Names().CheckupTaskName});
    EXPECT_EQ(notice->lblnexttime->Caption(), L"The next time: At login");
    EXPECT_EQ(notice->lbltitle->Caption(), L"Scheduled automatic cleanup is completed");
    EXPECT_EQ(notice->tmr2->Interval(), 60000u);
    EXPECT_TRUE(notice->tmr2->Enabled());
    const classlib::TBitmap32 grab = silenttest::GrabWindow(wnd);
    EXPECT_TRUE(kelmtest::HasContent(grab, 0.3));
    EXPECT_EQ(silenttest::BlackCells(grab), 0);
    // The title band is dark with white text, the result card white with dark text.
    EXPECT_LT((grab.Pixel(200, 100) >> 16) & 0xFF, 0x60u);
    EXPECT_EQ(grab.Pixel(430, 150) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_FALSE(kelmtest::SaveResult(grab, L"silent_notice_in_process.png").empty());

    // The minute is up: the notice closes and asks the hidden form to close, which ends the run.
    EXPECT_FALSE(run->CloseRequested());
    notice->tmr2->Fire();
    EXPECT_FALSE(IsWindowVisible(wnd));
    EXPECT_FALSE(notice->tmr2->Enabled());
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return run->CloseRequested(); }, 30000));
}

// Within an hour of a fix the registry area finds nothing; the junk that came since is cleaned.
TEST_F(AutoRunFlow, FixLessThanAnHourAgoLeavesTheRegistryAreaWithoutFindings) {
    const double recent = classlib::Now() - 0.01;
    Start("[General]\r\nLanguage=English\r\n[PCExam]\r\nLastFixTime=" +
          classlib::WideToUtf8(classlib::FloatToStrInvariant(recent)) + "\r\n[CleanHistory]\r\nTotalRegErrors=2\r\n");
    EXPECT_FALSE(run->Engine()->RegistryOption);
    EXPECT_TRUE(run->Engine()->JunkOption);
    EXPECT_EQ(run->FixCounts().RegEntries, 0);
    EXPECT_EQ(run->FixCounts().JunkEntries, 2);
    EXPECT_FALSE(testsupport::PathExists(junk + L"a.tmp"));
    EXPECT_TRUE(testsupport::PathExists(junk + L"keep.txt"));
    for (const wchar_t* name : {L"Dead1", L"Dead2", L"Dead3"}) EXPECT_TRUE(key.KeyExists(L"Reg\\" + std::wstring(name)));
    EXPECT_EQ(Config(L"CleanHistory", L"TotalRegErrors"), L"2");
    // Closing the notice in any other way ends the run as well.
    PostMessageW(run->Notice()->Handle(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return run->CloseRequested(); }, 30000));
}

// A finding whose key was already gone when the fix came is no registry entry this run removed.
TEST_F(AutoRunFlow, RegistryTotalCountsOnlyEntriesThisRunRemoved) {
    HKEY reg = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.Sub(L"Reg").c_str(), 0, KEY_ALL_ACCESS, &reg), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(reg, L"Dead3"), ERROR_SUCCESS);
    RegCloseKey(reg);
    Start("[General]\r\nLanguage=English\r\n[CleanHistory]\r\nTotalRegErrors=2\r\n");
    EXPECT_EQ(run->FixCounts().RegEntries, 2);
    EXPECT_EQ(Config(L"CleanHistory", L"TotalRegErrors"), L"4");
    EXPECT_FALSE(key.KeyExists(L"Reg\\Dead1"));
    EXPECT_FALSE(key.KeyExists(L"Reg\\Dead2"));
    PostMessageW(run->Notice()->Handle(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return run->CloseRequested(); }, 30000));
}
