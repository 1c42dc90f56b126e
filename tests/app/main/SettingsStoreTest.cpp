// The main program's settings store, language choice and the system work done at save.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/LanguageChoice.h"
#include "app/MainSettings.h"
#include "app/SystemWork.h"
#include "classlib/DateUtils.h"
#include "classlib/IniFiles.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/PublicFuns.h"
#include "public/ScheduleTask.h"
#include "tests/support/FakeTaskBackend.h"
#include "tests/support/TestSupport.h"

using namespace classlib;

namespace {

std::string Utf16(const std::wstring& text) { return WideToUtf16Le(text, true); }

// Answers "no such file" for every path, so a load in these tests can't depend on what lies on the
// disk. DetectLanguage is not set here; a first-run test has to supply its own.
MainSettings::TLoadContext Context(const std::wstring& programFolder, double now, bool firstRun = false) {
    MainSettings::TLoadContext ctx;
    ctx.Now = now;
    ctx.ProgramFolder = programFolder;
    ctx.AppBuild = 433;
    ctx.FirstRun = firstRun;
    ctx.FileExists = [](const std::wstring&) { return false; };
    return ctx;
}

// --- Data folder ---------------------------------------------------------------------------------

TEST(SettingsStore, DataFolderIsTheProgramFolderWhenConfigLiesThere) {
    testsupport::TempDir prog, appData;
    prog.WriteBytes(L"config.ini", "[General]\r\n");
    EXPECT_EQ(MainSettings::ChooseDataFolder(prog.Path() + L"\\", appData.Path()), prog.Path() + L"\\");
    // Choosing the program folder must have no side effect: the folder below the application data
    // is made when it is chosen, not before.
    EXPECT_FALSE(DirectoryExists(appData.File(L"Corvane Helmstrand Solen")));
}

TEST(SettingsStore, DataFolderBelowAppDataIsMadeAndAFailureFallsBackToTheProgramFolder) {
    testsupport::TempDir prog, appData;
    // The result ends in a backslash, which File() does not add, because callers append file names
    // to it directly.
    EXPECT_EQ(MainSettings::ChooseDataFolder(prog.Path() + L"\\", appData.Path()),
              appData.File(L"Corvane Helmstrand Solen") + L"\\");
    EXPECT_TRUE(DirectoryExists(appData.File(L"Corvane Helmstrand Solen")));
    // A file where the folder would be: the folder cannot be made.
    testsupport::TempDir blocked;
    blocked.WriteBytes(L"Corvane Helmstrand Solen", "x");
    EXPECT_EQ(MainSettings::ChooseDataFolder(prog.Path() + L"\\", blocked.Path()), prog.Path() + L"\\");
}

// --- Keys ----------------------------------------------------------------------------------------

TEST(SettingsStore, FirstRunGivesTheDefaultsAndTheSaveWritesThemBack) {
    testsupport::TempDir dir;
    // The temporary folder is empty, so the ini starts without a file behind it. That is the state
    // IsFirstRun must recognise.
    TMemIniFile ini(dir.File(L"config.ini"));
    ASSERT_TRUE(MainSettings::IsFirstRun(ini));
    MainSettings::TMainSettings s;
    // A quarter of a day has an exact binary value and a short decimal text, so the number
    // survives being saved as text and read back at the end of the test.
    const double now = 46000.25;
    auto ctx = Context(L"C:\\Prog\\", now, true);
    // A fixed answer in place of the real detection. On a first run the loaded language is
    // whatever this callback returns.
    ctx.DetectLanguage = [] { return std::wstring(L"Deutsch"); };
    MainSettings::LoadMainSettings(ini, ctx, s);
    EXPECT_EQ(s.Language, L"Deutsch");
    EXPECT_DOUBLE_EQ(s.LastCheckUpdate, now);
    EXPECT_FALSE(s.CheckNews);
    EXPECT_TRUE(s.BootStartup);
    EXPECT_TRUE(s.BrisaCheck);
    EXPECT_EQ(s.City, L"Hollywood");
    EXPECT_EQ(s.TrashSize, 500);
    EXPECT_EQ(s.TraceSize, 1000);
    EXPECT_EQ(s.Alpha, 255);
    EXPECT_EQ(s.ThemeFile, L"C:\\Prog\\Themes\\default.vskn");
    EXPECT_EQ(s.Window.Width, 892);
    EXPECT_EQ(s.Window.Height, 602);
    EXPECT_EQ(s.AppBuild, 433);
    // A GUID in its braced form: 32 hex digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ(s.ReviewGuid.size(), 38u);
    EXPECT_EQ(s.ReviewGuid.front(), L'{');
    ASSERT_TRUE(MainSettings::WriteMainSettings(ini, s));

    // A second object reads the file from disk, so the checks below see what was really saved and
    // not what the first object still holds in memory.
    TMemIniFile back(dir.File(L"config.ini"));
    EXPECT_FALSE(MainSettings::IsFirstRun(back));
    EXPECT_EQ(back.ReadString(L"General", L"Language", L""), L"Deutsch");
    EXPECT_EQ(back.ReadString(L"General", L"ReviewGuid", L""), s.ReviewGuid);
    EXPECT_EQ(back.ReadString(L"BootBooster", L"Country", L""), L"United States");
    EXPECT_EQ(back.ReadString(L"GUI", L"FormWidth", L""), L"892");
    // The default "x" tells an empty value from an absent key: an absent key would give "x", so
    // the save must have written the key with nothing in it.
    EXPECT_EQ(back.ReadString(L"Assist", L"UserToken", L"x"), L"");
    // Not changed since loading: not written.
    EXPECT_FALSE(back.ValueExists(L"PCExam", L"LastFixTime"));
    // A second run reads the same values back.
    MainSettings::TMainSettings again;
    // The clock is one day further and no first run is claimed, so a LastCheckUpdate equal to the
    // old time can only come from the file.
    MainSettings::LoadMainSettings(back, Context(L"C:\\Prog\\", now + 1), again);
    EXPECT_EQ(again.Language, L"Deutsch");
    EXPECT_EQ(again.ReviewGuid, s.ReviewGuid);
    EXPECT_DOUBLE_EQ(again.LastCheckUpdate, now);
}

// Numbers are written with a point and read with a point or a comma; a value that cannot be read
// takes its default.
TEST(SettingsStore, DecimalCommaOrPointReadsTheSameAndUnreadableValuesTakeTheirDefault) {
    struct Case {
        const char* text;
        // Expected size in bytes, while the file holds megabytes: 1.5 * 1048576 = 1572864.
        // Unreadable text gives 0.
        std::int64_t bytes;
        double lastCheck;   // offset from now
    } cases[] = {
        {"1.5", 1572864, 0.5},
        {"1,5", 1572864, 0.5},
        {"abc", 0, -7},
    };
    const double now = 46000;
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        // Builds the date text with the same separator as the size text by looking at its second
        // character: "1,5" gives "46000,5" and "1.5" gives "46000.5". "abc" is used as it is, and
        // the check time then falls back to seven days before now.
        const std::string lc = std::string(c.text) == "abc" ? "abc" : std::to_string(int(now)) + (c.text[1] == ',' ? ",5" : ".5");
        const std::wstring path =
            dir.WriteBytes(L"config.ini", std::string("[General]\r\nLanguage=English\r\nLastCheckUpdate=") + lc +
                                              "\r\n[CleanHistory]\r\nTotalTrashSize=" + c.text + "\r\n");
        TMemIniFile ini(path);
        MainSettings::TMainSettings s;
        MainSettings::LoadMainSettings(ini, Context(L"C:\\P\\", now), s);
        EXPECT_EQ(s.TotalTrashBytes, c.bytes) << c.text;
        EXPECT_DOUBLE_EQ(s.LastCheckUpdate, now + c.lastCheck) << c.text;
        ASSERT_TRUE(MainSettings::WriteMainSettings(ini, s));
        TMemIniFile back(path);
        // Whichever separator was read, the save writes a point, so "1,5" comes back as "1.5".
        // Zero is written as plain "0", without decimals.
        EXPECT_EQ(back.ReadString(L"CleanHistory", L"TotalTrashSize", L""), c.bytes ? L"1.5" : L"0") << c.text;
    }
    // 1000 bytes are written as 0 megabytes (two decimals).
    testsupport::TempDir dir;
    TMemIniFile ini(dir.File(L"config.ini"));
    MainSettings::TMainSettings s;
    MainSettings::LoadMainSettings(ini, Context(L"C:\\P\\", now), s);
    // 1000 / 1048576 is about 0.00095, which rounds to 0.00. Totals this small are therefore lost
    // between two runs.
    s.TotalTrashBytes = 1000;
    ASSERT_TRUE(MainSettings::WriteMainSettings(ini, s));
    EXPECT_EQ(TMemIniFile(dir.File(L"config.ini")).ReadString(L"CleanHistory", L"TotalTrashSize", L""), L"0");
}

TEST(SettingsStore, WindowSizeIsRaisedToTheMinimumAndHintSpecialDayIsRemoved) {
    testsupport::TempDir dir;
    const std::wstring path = dir.WriteBytes(
        L"config.ini", "[General]\r\nLanguage=English\r\nHintSpecialDay5=1\r\n[GUI]\r\nFormState=0\r\nFormWidth=500\r\n"
                       "FormHeight=900\r\nFormLeft=40\r\nAlpha=999\r\n");
    TMemIniFile ini(path);
    MainSettings::TMainSettings s;
    MainSettings::LoadMainSettings(ini, Context(L"C:\\P\\", 46000), s);
    EXPECT_EQ(s.Window.State, 0);
    // Width and height are treated separately: 500 is raised to 892, while 900 is large enough and
    // stays.
    EXPECT_EQ(s.Window.Width, 892);
    EXPECT_EQ(s.Window.Height, 900);
    EXPECT_EQ(s.Window.Left, 40);
    // 999 is out of range and comes back as 255, which is also the value a first run gets.
    EXPECT_EQ(s.Alpha, 255);
    // The load itself drops the key from the ini in memory, before anything is saved.
    EXPECT_FALSE(ini.ValueExists(L"General", L"HintSpecialDay5"));
    ASSERT_TRUE(MainSettings::WriteMainSettings(ini, s));
    // With an empty default, "0" means that the key is present in the saved file. The load takes
    // the old 1 away and the save leaves a 0 in its place.
    EXPECT_EQ(TMemIniFile(path).ReadString(L"General", L"HintSpecialDay5", L""), L"0");
}

// Another program (the notice program) switched its task off while the main window ran: the main
// window's save keeps that, and keeps every key it does not own.
TEST(SettingsStore, SavingKeepsWhatTheNoticeAndTrayProgramsWrote) {
    testsupport::TempDir dir;
    const std::wstring path =
        dir.WriteBytes(L"config.ini", "[General]\r\nLanguage=English\r\nBrisaCheck=1\r\n[Assist]\r\nUserToken=abc\r\n");
    TMemIniFile ini(path);
    MainSettings::TMainSettings s;
    MainSettings::LoadMainSettings(ini, Context(L"C:\\P\\", 46000), s);
    {
        // This object stands for the other program. It changes the file after the main settings
        // were loaded, so from here on `ini` holds an outdated BrisaCheck of 1 and knows nothing
        // of the Tray section.
        TMemIniFile other(path);
        other.WriteBool(L"General", L"BrisaCheck", false);
        other.WriteString(L"Tray", L"ShowIcon", L"1");
        ASSERT_TRUE(other.UpdateFile());
    }
    // The save has to take in the file's present content first. Writing the ini as it was loaded
    // would turn BrisaCheck on again and drop the Tray key.
    ASSERT_TRUE(MainSettings::WriteMainSettings(ini, s));
    TMemIniFile back(path);
    EXPECT_FALSE(back.ReadBool(L"General", L"BrisaCheck", true));
    // The merge goes both ways: a setting this run did not touch is also updated in the structure
    // from the file. Without that the next save would see a difference and take it for a change
    // made here.
    EXPECT_FALSE(s.BrisaCheck);
    EXPECT_EQ(back.ReadString(L"Tray", L"ShowIcon", L""), L"1");
    EXPECT_EQ(s.UserToken, L"abc");
    // The token is read into the structure, but the save blanks it in the file. The structure
    // keeps "abc", so the running program can still use it.
    EXPECT_EQ(back.ReadString(L"Assist", L"UserToken", L"x"), L"");
    // Changed by this run: this run's value holds.
    s.BrisaCheck = true;
    // The first save left s.BrisaCheck at false, so true now differs from the last known value and
    // counts as a change made by this run. It therefore wins over the false in the file.
    ASSERT_TRUE(MainSettings::WriteMainSettings(ini, s));
    EXPECT_TRUE(TMemIniFile(path).ReadBool(L"General", L"BrisaCheck", false));
}

TEST(SettingsStore, AValueThatWouldBreakTheFileStopsTheSaveAndTheFileStays) {
    testsupport::TempDir dir;
    const std::wstring path = dir.WriteBytes(L"config.ini", "[General]\r\nLanguage=English\r\n[GUI]\r\nNickName=Old\r\n");
    TMemIniFile ini(path);
    MainSettings::TMainSettings s;
    MainSettings::LoadMainSettings(ini, Context(L"C:\\P\\", 46000), s);
    // Written as it is, the line break would end the NickName line and make "lines" a line of its
    // own in the file. The save refuses such a value and returns false instead of storing part of
    // the settings.
    s.NickName = L"two\r\nlines";
    EXPECT_FALSE(MainSettings::WriteMainSettings(ini, s));
    EXPECT_EQ(TMemIniFile(path).ReadString(L"GUI", L"NickName", L""), L"Old");
}

TEST(SettingsStore, VersionTexts) {
    MainSettings::TProgramVersion v{2, 1, 3, 433};
    // The second and third numbers are joined without a point between them: 2, 1, 3 gives "2.13".
    // The build number appears in the setup text alone.
    EXPECT_EQ(MainSettings::ShortVersionText(v), L"2.13");
    EXPECT_EQ(MainSettings::SetupVersionText(v), L"2.13.433");
}

// --- Language ------------------------------------------------------------------------------------

TEST(LanguageChoice, TheUserInterfaceLanguagePicksItsFileAndTheLastMatchWins) {
    testsupport::TempDir prog;
    CreateDirectoryW(prog.File(L"Languages").c_str(), nullptr);
    // LangCode lists Windows language identifiers as four hex digits, separated by a bar. One file
    // can claim several: here US and British English.
    prog.WriteBytes(L"Languages\\English.ini", Utf16(L"[Translation]\r\nLangCode=0409|0809\r\n"));
    prog.WriteBytes(L"Languages\\Deutsch.ini", Utf16(L"[Translation]\r\nLangCode=0407|0807\r\n"));
    prog.WriteBytes(L"Languages\\Schweiz.ini", Utf16(L"[Translation]\r\nLangCode=0807\r\n"));
    const std::wstring folder = prog.Path() + L"\\";
    const auto list = LanguageChoice::CollectLanguages(folder);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(LanguageChoice::DetectLanguage(folder, list, 0x0407), L"Deutsch");
    EXPECT_EQ(LanguageChoice::DetectLanguage(folder, list, 0x0409), L"English");
    // No file claims 0x0411, and the answer is an empty name, not English. Falling back is left to
    // the caller.
    EXPECT_EQ(LanguageChoice::DetectLanguage(folder, list, 0x0411), L"");
    // Both claim 0807: the one later in the list wins.
    const std::wstring later = LanguageChoice::DetectLanguage(folder, list, 0x0807);
    // The test makes no assumption about the order of the list. It looks up both positions and
    // expects the later one, so it holds however the folder is enumerated.
    const size_t d = std::find(list.begin(), list.end(), L"Deutsch") - list.begin();
    const size_t sz = std::find(list.begin(), list.end(), L"Schweiz") - list.begin();
    EXPECT_EQ(later, d > sz ? L"Deutsch" : L"Schweiz");
}

TEST(LanguageChoice, AMissingFileFallsBackToEnglish) {
    testsupport::TempDir prog;
    CreateDirectoryW(prog.File(L"Languages").c_str(), nullptr);
    prog.WriteBytes(L"Languages\\Deutsch.ini", Utf16(L"[Lang]\r\nNativeLanguage=Deutsch (DE)\r\n"));
    const std::wstring folder = prog.Path() + L"\\";
    // The name is passed by reference and rewritten when it can't be used, so the caller ends up
    // with the language that is really in effect.
    std::wstring name = L"Klingon";
    // This folder has no English.ini, yet its path is returned: the fallback does not depend on
    // the file being there.
    EXPECT_EQ(LanguageChoice::ResolveLanguageFile(folder, name), folder + L"Languages\\English.ini");
    EXPECT_EQ(name, L"English");
    name = L"Deutsch";
    EXPECT_EQ(LanguageChoice::ResolveLanguageFile(folder, name), folder + L"Languages\\Deutsch.ini");
    EXPECT_EQ(LanguageChoice::NativeLanguageName(folder, L"Deutsch"), L"Deutsch (DE)");
    // For a language without a file the given name itself is returned, so there is still something
    // to display.
    EXPECT_EQ(LanguageChoice::NativeLanguageName(folder, L"Klingon"), L"Klingon");
}

// The Language value comes from config.ini, which any process of the user may write: only a name the
// language list offers is loaded, even when the name leads to a language file elsewhere.
TEST(LanguageChoice, OnlyANameTheListOffersIsLoaded) {
    testsupport::TempDir prog;
    CreateDirectoryW(prog.File(L"Languages").c_str(), nullptr);
    CreateDirectoryW(prog.File(L"Languages\\sub").c_str(), nullptr);
    CreateDirectoryW(prog.File(L"x").c_str(), nullptr);
    const std::string deutsch = Utf16(L"[Lang]\r\nNativeLanguage=Deutsch (DE)\r\n");
    prog.WriteBytes(L"Languages\\Deutsch.ini", deutsch);
    // The files outside the list are real and readable. A refusal below therefore comes from the
    // name and not from a missing file.
    prog.WriteBytes(L"Languages\\sub\\Deutsch.ini", deutsch);
    prog.WriteBytes(L"x\\lang.ini", deutsch);
    const std::wstring folder = prog.Path() + L"\\";
    struct TCase {
        // The name as config.ini might give it, the file expected to be loaded and the name
        // expected to be written back.
        std::wstring name, file, resolved;
    };
    // The first four names reach an existing file when put after "Languages\" with ".ini" added,
    // so a mere check for existence would accept them. A name with its extension is refused too,
    // since the list holds bare names. Letter case does not matter, but the result takes the
    // spelling of the list: "deutsch" becomes "Deutsch".
    const std::vector<TCase> cases = {
        {L"..\\x\\lang", L"English.ini", L"English"},
        {L"..\\Languages\\Deutsch", L"English.ini", L"English"},
        {L"sub\\Deutsch", L"English.ini", L"English"},
        {L"sub/Deutsch", L"English.ini", L"English"},
        {folder + L"x\\lang", L"English.ini", L"English"},
        {L"Deutsch.ini", L"English.ini", L"English"},
        {L"", L"English.ini", L"English"},
        {L"deutsch", L"Deutsch.ini", L"Deutsch"},
    };
    for (const auto& c : cases) {
        // ResolveLanguageFile writes to its argument, so it gets a copy and the case stays intact
        // for the message.
        std::wstring name = c.name;
        EXPECT_EQ(LanguageChoice::ResolveLanguageFile(folder, name), folder + L"Languages\\" + c.file) << WideToUtf8(c.name);
        EXPECT_EQ(name, c.resolved) << WideToUtf8(c.name);
    }
    // x\lang.ini exists and names "Deutsch (DE)". Getting the given name back shows that the file
    // was not read.
    EXPECT_EQ(LanguageChoice::NativeLanguageName(folder, L"..\\x\\lang"), L"..\\x\\lang");
}

TEST(LanguageChoice, TemperatureUnitFollowsTheWeatherTagUnlessSet) {
    TMemIniFile ini;
    // Nothing is stored yet, so the tag decides: "f" gives 1, and lower case is accepted.
    EXPECT_EQ(MainSettings::ReadTemperatureTag(ini, L"f"), 1);
    EXPECT_EQ(MainSettings::ReadTemperatureTag(ini, L"C"), 0);
    // The key has to be spelled exactly like this, as the reader looks it up under this name.
    // Under another spelling the stored 0 would go unseen and the tag "F" would decide.
    ini.SetText(L"[General]\r\nTmperatureTag=0\r\n");
    EXPECT_EQ(MainSettings::ReadTemperatureTag(ini, L"F"), 0);
}

// --- System work at save ---------------------------------------------------------------------

struct FakeApi : SystemWork::ISystemApi {
    // Each call that changes something adds one line, in call order; mere queries add none. An
    // empty log therefore means that the system was left alone.
    std::vector<std::wstring> log;
    // The paths that exist. The comparison is exact, including letter case, unlike on a Windows
    // disk.
    std::set<std::wstring> files;
    // Both maps are keyed by the name with ".job". `legacy` stands for Task Scheduler 1.0 and
    // `tasks` for 2.0.
    std::map<std::wstring, std::wstring> legacy, tasks;   // name -> program
    // Empty while no service is installed. InstallService and DeleteService keep it and the start
    // type in step.
    std::wstring serviceProgram;
    int startType = 0;
    void Log(const std::wstring& s) { log.push_back(s); }
    bool FileExists(const std::wstring& p) override { return files.count(p) != 0; }
    void RegisterVerb(const std::wstring& c, const std::wstring& t, const std::wstring& i, const std::wstring& cmd) override {
        Log(L"verb+ " + c + L"|" + t + L"|" + i + L"|" + cmd);
    }
    void RemoveVerb(const std::wstring& c) override { Log(L"verb- " + c); }
    // Returns false and leaves `app` untouched when there is no such job, so a caller can tell a
    // missing task from one that points elsewhere.
    bool LegacyTaskApplication(const std::wstring& job, std::wstring& app) override {
        auto it = legacy.find(job);
        if (it == legacy.end()) return false;
        app = it->second;
        return true;
    }
    void DeleteLegacyTask(const std::wstring& job) override {
        Log(L"del1 " + job);
        legacy.erase(job);
    }
    bool CreateLegacyTask(const SystemWork::TLegacyTaskSpec& s) override {
        Log(L"new1 " + s.Name + L"|" + s.Application + L"|" + s.Parameters + L"|" + IntToStr(s.TriggerType));
        // The 1.0 path creates a task by its bare name but looks it up and deletes it by its file
        // name. "Corvane" is therefore stored as "Corvane.job", or the next refresh would not find
        // it.
        legacy[s.Name + L".job"] = s.Application;
        return true;
    }
    bool TaskApplication(const std::wstring& name, std::wstring& app) override {
        auto it = tasks.find(name);
        if (it == tasks.end()) return false;
        app = it->second;
        return true;
    }
    void DeleteTask(const std::wstring& name) override {
        Log(L"del2 " + name);
        tasks.erase(name);
    }
    // Here the caller passes the full name, ".job" included, and it is stored unchanged. This is
    // the difference from CreateLegacyTask.
    bool CreateTask(const std::wstring& n, const std::wstring& d, const std::wstring& exe, const std::wstring& a,
                    int trigger) override {
        Log(L"new2 " + n + L"|" + d + L"|" + exe + L"|" + a + L"|" + IntToStr(trigger));
        tasks[n] = exe;
        return true;
    }
    std::wstring ServiceProgram(const std::wstring&) override { return serviceProgram; }
    int ServiceStartType(const std::wstring&) override { return startType; }
    void DeleteService(const std::wstring& n) override {
        Log(L"svc- " + n);
        serviceProgram.clear();
        startType = 0;
    }
    void InstallService(const std::wstring& p, const std::wstring& n, const std::wstring& d, DWORD st) override {
        Log(L"svc+ " + p + L"|" + n + L"|" + d + L"|" + IntToStr(st));
        serviceProgram = p;
        startType = static_cast<int>(st);
    }
    // Logs the call without changing startType, so a test that needs a certain start type sets the
    // field itself.
    void ChangeStartType(const std::wstring& n, int st, const std::wstring&) override {
        Log(L"start " + n + L"|" + IntToStr(st));
    }
    void SetServiceRunning(const std::wstring& n, bool start) override { Log(std::wstring(start ? L"run " : L"stop ") + n); }
    void WriteBoosterRun(bool on) override { Log(std::wstring(L"booster ") + (on ? L"1" : L"0")); }
    void WriteSetupGuidCopy(const std::wstring& g) override { Log(L"guid " + g); }
    void RegisterSkinFileType(const std::wstring& exe, const std::wstring&) override { Log(L"skin " + exe); }
    // Compares the beginning of each line: rfind from position 0 can match nowhere else. A test
    // may thus give "del2" alone or a whole line, but text after the prefix goes unchecked.
    bool Has(const std::wstring& prefix) const {
        for (const auto& l : log)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

class SystemWorkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A new fake for each test, so neither log nor tasks carry over from one test to the next.
        // The test and SystemWork share it.
        fake = std::make_shared<FakeApi>();
        SystemWork::SetApi(fake);
    }
    // Null brings back the real system work. Without this the fake would stay in place for the
    // tests that follow.
    void TearDown() override { SystemWork::SetApi(nullptr); }
    std::shared_ptr<FakeApi> fake;
    // Ends in a backslash because file names are appended directly, and contains spaces so that
    // missing quotes would show in the expected commands.
    const std::wstring prog = L"C:\\Program Files (x86)\\Corvane Helmstrand\\";
};

TEST_F(SystemWorkTest, ShredVerbQuotesTheProgramAndThePathAndIsRemovedWhenOff) {
    SystemWork::RefreshShredVerb(true, prog, prog + L"Corvane.exe", L"Shred file/folder");
    // The quotes keep a program path with spaces in one piece, and likewise the clicked path that
    // the shell puts in for %1. The same command goes to "*", which covers files, and to "folder".
    const std::wstring cmd = L"\"" + prog + L"Corvane.exe\" -shred \"%1\"";
    EXPECT_EQ(fake->log, (std::vector<std::wstring>{L"verb+ *|Shred file/folder||" + cmd,
                                                    L"verb+ folder|Shred file/folder||" + cmd}));
    fake->log.clear();
    SystemWork::RefreshShredVerb(false, prog, prog + L"Corvane.exe", L"x");
    EXPECT_EQ(fake->log, (std::vector<std::wstring>{L"verb- *", L"verb- folder"}));
}

// The two scheduler paths (Windows 7: Task Scheduler 1.0, Windows 10: 2.0) by the settings.
TEST_F(SystemWorkTest, TrayTaskFollowsBootStartupOnBothSchedulerPaths) {
    const std::wstring tray = prog + L"CorvaneTray.exe";
    // Both rounds run in one test with the same fake, so its log, tasks and files are reset at the
    // start of each round.
    for (bool win10 : {false, true}) {
        SCOPED_TRACE(win10 ? "Windows 10" : "Windows 7");
        fake->log.clear();
        fake->legacy.clear();
        fake->tasks.clear();
        fake->files = {tray};
        // A variable and not a literal, because RefreshTrayTask takes the setting by reference and
        // may switch it off.
        bool boot = true;
        int warnings = 0;
        auto warn = [&](const std::wstring&) { ++warnings; };
        SystemWork::RefreshTrayTask(boot, win10, prog, warn);
        // The last number is the logon trigger, which has a different value in each interface: 9
        // in Task Scheduler 2.0 and 7 in 1.0. The name differs as well, with ".job" for 2.0 and
        // without it for 1.0.
        EXPECT_TRUE(fake->Has(win10 ? L"new2 Corvane.job|Corvane Helmstrand Solen|" + tray + L"|-StartTray|9"
                                    : L"new1 Corvane|" + tray + L"|-StartTray|7"));
        // Pointing to this program: left as it is.
        fake->log.clear();
        // A refresh runs at every save, so an unchanged task must cause no work: neither a
        // deletion nor a new creation.
        SystemWork::RefreshTrayTask(boot, win10, prog, warn);
        EXPECT_TRUE(fake->log.empty());
        // Pointing elsewhere: replaced.
        (win10 ? fake->tasks : fake->legacy)[L"Corvane.job"] = L"C:\\Old\\CorvaneTray.exe";
        SystemWork::RefreshTrayTask(boot, win10, prog, warn);
        EXPECT_TRUE(fake->Has(win10 ? L"del2 Corvane.job" : L"del1 Corvane.job"));
        // The deletion alone would not be enough. The stored program shows that the task was made
        // again and now points to this folder.
        EXPECT_EQ((win10 ? fake->tasks : fake->legacy)[L"Corvane.job"], tray);
        // Switched off: deleted.
        fake->log.clear();
        boot = false;
        SystemWork::RefreshTrayTask(boot, win10, prog, warn);
        EXPECT_TRUE(fake->Has(win10 ? L"del2 Corvane.job" : L"del1 Corvane.job"));
        // Program missing with the setting on: deleted, switched off, one warning.
        (win10 ? fake->tasks : fake->legacy)[L"Corvane.job"] = tray;
        fake->files.clear();
        // The previous step left the setting off. It has to be on again, or the task would be
        // deleted for that reason and without a warning.
        boot = true;
        SystemWork::RefreshTrayTask(boot, win10, prog, warn);
        // The setting is changed in the caller's variable, so it no longer asks for a task whose
        // program is gone.
        EXPECT_FALSE(boot);
        // The counter runs through the whole round, so this also shows that the earlier steps, the
        // switched-off one included, gave no warning.
        EXPECT_EQ(warnings, 1);
        EXPECT_EQ((win10 ? fake->tasks : fake->legacy).count(L"Corvane.job"), 0u);
    }
    EXPECT_EQ(SystemWork::MissingTrayWarning(),
              L"Can not find - \"CorvaneTray.exe\", please reinstall Corvane Helmstrand Solen to fix the problem.");
}

TEST_F(SystemWorkTest, NoticeTaskIsMadeOnlyWhenTheNoticeProgramExists) {
    const std::wstring notice = prog + L"VuskBrisa.exe";
    for (bool win10 : {false, true}) {
        SCOPED_TRACE(win10 ? "Windows 10" : "Windows 7");
        fake->log.clear();
        fake->legacy.clear();
        fake->tasks.clear();
        fake->files.clear();
        // The setting is passed as a literal: unlike the tray refresh, this one can't switch it
        // off and has no callback for a warning. A missing program just means that no task is
        // made.
        SystemWork::RefreshNoticeTask(true, win10, prog);
        EXPECT_TRUE(fake->log.empty()) << "no program, no task";
        fake->files = {notice};
        SystemWork::RefreshNoticeTask(true, win10, prog);
        // The trigger is the daily one, 2 in Task Scheduler 2.0 and 1 in 1.0. The empty field
        // before it holds the parameters: the notice program is started without arguments.
        EXPECT_TRUE(fake->Has(win10 ? L"new2 Vusk Brisa Checker.job|For auto check junk files and traces.|" + notice + L"||2"
                                    : L"new1 Vusk Brisa Checker|" + notice + L"||1"));
        fake->log.clear();
        SystemWork::RefreshNoticeTask(false, win10, prog);
        EXPECT_TRUE(fake->Has(win10 ? L"del2 Vusk Brisa Checker.job" : L"del1 Vusk Brisa Checker.job"));
        // A task left behind while the program is gone is removed.
        (win10 ? fake->tasks : fake->legacy)[L"Vusk Brisa Checker.job"] = notice;
        fake->files.clear();
        fake->log.clear();
        SystemWork::RefreshNoticeTask(true, win10, prog);
        EXPECT_TRUE(fake->Has(win10 ? L"del2" : L"del1"));
    }
}

TEST_F(SystemWorkTest, BootServiceIsInstalledOnlyWhenItsProgramExists) {
    const std::wstring boot = prog + L"BootTime.exe";
    SystemWork::RefreshBootService(true, prog);
    // The booster value follows the setting even when the program is missing; only the work on the
    // service is left out.
    EXPECT_EQ(fake->log, (std::vector<std::wstring>{L"booster 1"}));
    fake->log.clear();
    fake->files = {boot};
    SystemWork::RefreshBootService(true, prog);
    // The order matters: the service must exist before its start type can be set and before it can
    // be run. 2 is the automatic start.
    EXPECT_EQ(fake->log, (std::vector<std::wstring>{L"booster 1", L"svc+ " + boot + L"|VuskBootAssistant|Vusk Boot Assistant|2",
                                                    L"start VuskBootAssistant|2", L"run VuskBootAssistant"}));
    // Installed and automatic: switched to on demand and stopped.
    fake->log.clear();
    fake->startType = 2;
    SystemWork::RefreshBootService(false, prog);
    // Switching off keeps the service installed: it gets start type 3, on demand, and is stopped.
    // Removal is for the case where its program is gone.
    EXPECT_EQ(fake->log, (std::vector<std::wstring>{L"booster 0", L"start VuskBootAssistant|3", L"stop VuskBootAssistant"}));
    // Its program gone: the service is removed and not installed again.
    fake->log.clear();
    fake->files.clear();
    // The fake still has the service from the install above, so its program path is known while
    // the file no longer exists. That is what triggers the removal, although the setting is on.
    SystemWork::RefreshBootService(true, prog);
    EXPECT_EQ(fake->log, (std::vector<std::wstring>{L"booster 1", L"svc- VuskBootAssistant"}));
}

// The real system work with a scheduler service that does not connect: the save still makes the
// tray's logon task and the notice's daily task, through schtasks.
TEST(SystemWorkFallback, TasksAreMadeThroughSchtasksWhenTheServiceDoesNotConnect) {
    testsupport::TempDir dir;
    const std::wstring prog = dir.Path() + L"\\";
    // The content of the two files is of no importance; the refresh needs the programs to exist.
    const std::wstring tray = dir.WriteFile(L"CorvaneTray.exe", 16);
    const std::wstring notice = dir.WriteFile(L"VuskBrisa.exe", 16);
    auto backend = std::make_shared<testsupport::FakeTaskBackend>();
    backend->Available = false;
    TaskSchedulerSeam::SetBackend(backend);
    std::vector<std::wstring> commands;
    // Takes the place of starting schtasks: the command lines are collected and no process runs.
    // The returned 0 stands for success.
    UTaskFunEx::SetCommandRunner([&](const std::wstring& app, const std::wstring& line) {
        EXPECT_EQ(app, UTaskFunEx::SchtasksPath());
        commands.push_back(line);
        return 0;
    });
    // Put back in a destructor because a failing ASSERT leaves the test early. It is declared
    // after `commands`, so it is destroyed first and the runner is gone before the list it refers
    // to.
    struct Restore {
        ~Restore() {
            UTaskFunEx::SetCommandRunner(nullptr);
            TaskSchedulerSeam::SetBackend(nullptr);
        }
    } restore;
    SystemWork::SetApi(nullptr);
    bool boot = true;
    int warnings = 0;
    SystemWork::RefreshTrayTask(boot, true, prog, [&](const std::wstring&) { ++warnings; });
    SystemWork::RefreshNoticeTask(true, true, prog);
    EXPECT_TRUE(boot);
    EXPECT_EQ(warnings, 0);
    ASSERT_EQ(commands.size(), 2u);
    const std::wstring head = L"\"" + UTaskFunEx::SchtasksPath() + L"\" /create /tn ";
    // The single quotes inside the /tr value keep the program path together and apart from its
    // argument, as the double quotes are already taken by the whole value. /f replaces a task of
    // the same name without asking.
    EXPECT_EQ(commands[0], head + L"\"Corvane.job\" /tr \"'" + tray + L"' -StartTray\" /rl HIGHEST /sc ONLOGON /f");
    // Compares the beginning alone, because the start time that follows /st is not fixed by the
    // test.
    EXPECT_EQ(commands[1].rfind(head + L"\"Vusk Brisa Checker.job\" /tr \"'" + notice + L"'\" /rl HIGHEST /sc DAILY /st \"", 0), 0u)
        << WideToUtf8(commands[1]);
    EXPECT_TRUE(backend->Registered.empty()) << "the service was never asked to register";
    // Switched off: nothing is made.
    commands.clear();
    boot = false;
    // No callback is given: with the setting off there is nothing to warn about, so the refresh
    // must get by without one.
    SystemWork::RefreshTrayTask(boot, true, prog, nullptr);
    SystemWork::RefreshNoticeTask(false, true, prog);
    EXPECT_TRUE(commands.empty());
}

// The shred verb is machine-wide: the real system work writes and removes it in the machine's
// classes by their real name, never through the merged view HKEY_CLASSES_ROOT, where a key of that
// name in the user's own classes would take the write. The user's keys and the class's other verbs
// stay as they are.
TEST(SystemWorkVerb, ShredVerbIsWrittenAndRemovedInTheMachinesClassesOnly) {
    // A name of its own keeps the test away from real file classes. Writing below
    // HKEY_LOCAL_MACHINE needs administrator rights, so without them the setup already fails.
    const std::wstring cls = testsupport::UniqueName();
    const std::wstring classes = L"Software\\Classes\\" + cls;
    const std::wstring verb = classes + L"\\shell\\" + SystemWork::kShredVerb;
    struct Cleanup {
        std::wstring key;
        // Clears both hives, also when an assertion ends the test early, so no test keys stay
        // behind in the registry.
        ~Cleanup() {
            for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
                RegDeleteTreeW(hive, key.c_str()), RegDeleteKeyW(hive, key.c_str());
        }
    } cleanup{classes};
    auto set = [](HKEY hive, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
        HKEY h = nullptr;
        // ASSERT returns from the lambda alone, which is why the lambda must return nothing; the
        // test itself goes on after a failure. The 64-bit view is named so that a 32-bit build
        // uses the same keys.
        ASSERT_EQ(RegCreateKeyExW(hive, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &h,
                                  nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and includes the closing null: "user" takes (4 + 1) * 2 = 10 bytes.
        RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(h);
    };
    // Gives the number of values and of subkeys. A key that can't be opened gives -1 for both,
    // which keeps it apart from an empty key with 0 and 0.
    auto content = [](HKEY hive, const std::wstring& key) {
        HKEY h = nullptr;
        if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS)
            return std::make_pair(-1L, -1L);
        DWORD subKeys = 0, values = 0;
        RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                         nullptr);
        RegCloseKey(h);
        return std::make_pair(static_cast<long>(values), static_cast<long>(subKeys));
    };
    // A process of the user made a verb key of that name in its own classes; the machine's class
    // has a verb of its own.
    set(HKEY_CURRENT_USER, verb, L"Whose", L"user");
    set(HKEY_LOCAL_MACHINE, classes + L"\\shell\\open\\command", L"", L"open.exe");

    SystemWork::SetApi(nullptr);
    const std::wstring command = SystemWork::ShredCommand(L"C:\\Program Files\\Corvane\\Corvane.exe");
    // Called on the interface directly, because RefreshShredVerb works on the real classes "*" and
    // "folder" and not on the test's own class.
    SystemWork::Api().RegisterVerb(cls, L"Shred file/folder", L"C:\\Program Files\\Corvane\\fileshredder.ico", command);
    EXPECT_EQ(PublicFuns::RegReadStringEx(HKEY_LOCAL_MACHINE, verb, L""), L"Shred file/folder");
    EXPECT_EQ(PublicFuns::RegReadStringEx(HKEY_LOCAL_MACHINE, verb, L"ICON"),
              L"C:\\Program Files\\Corvane\\fileshredder.ico");
    EXPECT_EQ(PublicFuns::RegReadStringEx(HKEY_LOCAL_MACHINE, verb + L"\\Command", L""), command);
    // One value and no subkey is just the "Whose" written above. A write through the merged view
    // would have added the caption, the icon and a Command subkey here.
    EXPECT_EQ(content(HKEY_CURRENT_USER, verb), std::make_pair(1L, 0L)) << "the user's key is not written";

    SystemWork::Api().RemoveVerb(cls);
    EXPECT_EQ(content(HKEY_LOCAL_MACHINE, verb).first, -1L) << "the machine's verb is gone";
    // Removal must take the shred verb's key alone and not the "shell" key above it, where other
    // programs keep their verbs.
    EXPECT_EQ(PublicFuns::RegReadStringEx(HKEY_LOCAL_MACHINE, classes + L"\\shell\\open\\command", L""), L"open.exe");
    EXPECT_EQ(content(HKEY_CURRENT_USER, verb), std::make_pair(1L, 0L)) << "the user's key stays";
    EXPECT_EQ(PublicFuns::RegReadStringEx(HKEY_CURRENT_USER, verb, L"Whose"), L"user");
}

}  // namespace

// The shipped English texts of the checkup page and engine, the schedule dialog and the automatic
// clean notice: each key the code asks for is in the file with the text the code falls back to.
TEST(LanguageChoice, EnglishFileCarriesTheCheckupScheduleAndAutoRunTexts) {
    classlib::TMemIniFile english(GetModuleFolder() + L"bin\\Languages\\English.ini");
    struct Case {
        const wchar_t *section, *key, *text;
    };
    // The placeholders are part of the comparison: %d and %s are filled by the code, so a text
    // with other placeholders or another order would not fit the values passed.
    const Case cases[] = {
        {L"PCExam", L"RegEntriesCount", L"%d invalid entries found."},
        {L"PCExam", L"FindJunkFiles", L"%d junk files, %s."},
        {L"PCExam", L"ScanFor", L"Scan for:"},
        {L"PCExam", L"PCHealthNum", L"PC Health Index:"},
        {L"PCExam", L"FolderOption", L"Checks availability for \"folder options\"."},
        {L"PCExam", L"ShortRegistryJunkEx", L"invalid registry entries"},
        {L"PCExam", L"LastFixTime", L"It is %d days since your last checkup."},
        {L"PCExam", L"ExamEndHintFixed4", L"Congratulations! %d Problems which need to be fixed have been fixed."},
        {L"Brisa", L"NeedClean", L"Your computer hard working to create many of junk files for you."},
        {L"Brisa", L"NoNeedClean", L"No junk files or traces were found on your computer."},
        {L"Schedule", L"Monthly", L"Monthly"},
        {L"Schedule", L"Sunday", L"Sunday"},
        {L"AutoRun", L"Result", L"Clean result:"},
        {L"AutoRun", L"ResultHint", L"Scheduled automatic cleanup is completed"},
    };
    // "(missing)" is none of the expected texts, so an absent key shows up clearly in the failure
    // message and can't pass as a match.
    for (const Case& c : cases) EXPECT_EQ(english.ReadString(c.section, c.key, L"(missing)"), c.text) << c.key;
    // One key with two texts in the code (the schedule line and the schedule dialog) stays out, so
    // each keeps its own.
    EXPECT_EQ(english.ReadString(L"Schedule", L"Login", L"(missing)"), L"(missing)");
}
