// The tray program's settings file, placement and docking rules, memory arithmetic and readings.
#include <gtest/gtest.h>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "tray/FloatPlacement.h"
#include "tray/TrayConfig.h"
#include "tray/TrayMemory.h"
#include "tray/uMonitorPopup.h"

using namespace TrayConfig;

namespace {


TEST(TraySettings, AFreshDataFolderGivesTheDefaults) {
    testsupport::TempDir dir;
    TConfig c;
    // Both fields start away from their defaults, so the checks below show that the readers assign
    // a default for a missing key and do not just leave the field as it was.
    c.ShowFloatWnd = false;
    c.ShowTipS = 4;
    ReadMainKeys(c, dir.File(L"config.ini"));
    ReadTrayKeys(c, dir.File(L"config_tray.ini"));
    EXPECT_TRUE(c.ShowFloatWnd);
    EXPECT_FALSE(c.StayOnTop);
    EXPECT_FALSE(c.AutoOp);
    EXPECT_EQ(c.MemValue, 75);
    EXPECT_EQ(c.ShowTipS, 128);
    // The pair -1, -1 stands for no saved place: FloatPlacement::InitialPlace answers it with the
    // bottom right corner.
    EXPECT_EQ(c.FloatX, -1);
    EXPECT_EQ(c.FloatY, -1);
    EXPECT_EQ(c.Language, L"English");
    EXPECT_FALSE(c.SysProtect);
}

TEST(TraySettings, RoundTripsAndKeepsOtherKeys) {
    testsupport::TempDir dir;
    // A key the tray does not know stands in the file beforehand, so a save that rebuilt the file
    // from TConfig alone would lose it and fail the last check.
    const std::wstring file = dir.WriteBytes(L"config_tray.ini", "[General]\r\nSomeoneElses=7\r\n");
    TConfig c;
    c.DataFolder = dir.Path() + L"\\";
    c.TrayIniFile = file;
    // The window flag, StayOnTop, AutoOp, MemValue and ShowTipS all differ from the defaults
    // (true, false, false, 75, 128), so a key dropped by the save would come back as its default
    // and be noticed.
    c.ShowFloatWnd = false;
    c.StayOnTop = true;
    c.AutoOp = true;
    c.MemValue = 90;
    c.AutoHide = false;
    c.ShowTipS = 32;
    c.AsistMsg = false;
    c.RewareMsg = false;
    // The place is saved although ShowFloatWnd is false: the flag inside TFloatPos decides, not
    // the setting. The top of -60 is where the tuck-away slide ends, and it is stored as it is;
    // InitialPlace turns it into 0 at the next start.
    ASSERT_TRUE(SaveTraySettings(c, TFloatPos{true, 120, -60}));
    TConfig r;
    ReadTrayKeys(r, file);
    EXPECT_FALSE(r.ShowFloatWnd);
    EXPECT_TRUE(r.StayOnTop);
    EXPECT_TRUE(r.AutoOp);
    EXPECT_EQ(r.MemValue, 90);
    EXPECT_FALSE(r.AutoHide);
    EXPECT_EQ(r.ShowTipS, 32);
    EXPECT_EQ(r.FloatX, 120);
    EXPECT_EQ(r.FloatY, -60);
    EXPECT_FALSE(r.AsistMsg);
    EXPECT_FALSE(r.RewareMsg);
    EXPECT_EQ(classlib::TMemIniFile(file).ReadString(L"General", L"SomeoneElses", L""), L"7");

    // A hidden window leaves the last place in the file.
    c.ShowFloatWnd = true;
    // The two flags are now the other way round from the first save. If the place followed
    // ShowFloatWnd, the 5, 5 would replace 120, -60.
    ASSERT_TRUE(SaveTraySettings(c, TFloatPos{false, 5, 5}));
    ReadTrayKeys(r, file);
    EXPECT_EQ(r.FloatX, 120);
    EXPECT_EQ(r.FloatY, -60);
    EXPECT_TRUE(r.ShowFloatWnd);
}

// The settings file lies in the data folder, which every process of the user can write: its name
// made a second name of a file elsewhere is replaced by the new settings, never written through.
TEST(TraySettings, ASecondNameOfAnotherFileIsReplacedNotWrittenThrough) {
    testsupport::TempDir dir, elsewhere;
    const std::string precious = "[General]\r\nNotYours=1\r\n";
    const std::wstring other = elsewhere.WriteBytes(L"system.ini", precious);
    const std::wstring file = dir.File(L"config_tray.ini");
    // Without the planted second name the save would meet no file at that path and the checks
    // would prove nothing, so the test is skipped instead of passed.
    if (!testsupport::PlantSecondName(file, other)) GTEST_SKIP() << "this system makes no counted second names";
    TConfig c;
    c.DataFolder = dir.Path() + L"\\";
    c.TrayIniFile = file;
    c.MemValue = 60;
    ASSERT_TRUE(SaveTraySettings(c, TFloatPos{true, 10, 20}));
    // Unchanged bytes here are only half of the proof, as a save that did nothing would keep them
    // too; the next check finds the new value under the settings file's own name.
    EXPECT_EQ(testsupport::ReadBytes(other), precious);
    EXPECT_EQ(classlib::TMemIniFile(file).ReadString(L"General", L"MemValue", L""), L"60");
}

TEST(TraySettings, OutOfRangeValuesAreMendedAndWrittenBackMended) {
    testsupport::TempDir dir;
    const std::wstring file = dir.WriteBytes(L"config_tray.ini", "[General]\r\nShowTipS=5\r\nMemValue=300\r\nShowFloatWnd=7\r\n");
    TConfig c;
    c.DataFolder = dir.Path() + L"\\";
    c.TrayIniFile = file;
    ReadTrayKeys(c, file);
    EXPECT_EQ(c.ShowTipS, 128);
    // 300 does not fit in a byte: 300 - 256 leaves 44. The value is wrapped, not clamped and not
    // replaced by the default 75, whereas the unlisted ShowTipS of 5 does fall back to its
    // default.
    EXPECT_EQ(c.MemValue, 44);
    EXPECT_TRUE(c.ShowFloatWnd);
    ASSERT_TRUE(SaveTraySettings(c, TFloatPos{}));
    // The save writes what the config holds after reading, so the 5 and the 300 are gone from the
    // file and the next read needs no mending.
    EXPECT_EQ(classlib::TMemIniFile(file).ReadString(L"General", L"ShowTipS", L""), L"128");
    EXPECT_EQ(classlib::TMemIniFile(file).ReadString(L"General", L"MemValue", L""), L"44");
}

TEST(TraySettings, TheKeysOfTheMainSettingsFile) {
    testsupport::TempDir dir;
    const std::wstring ini = dir.WriteBytes(L"config.ini", "[General]\r\nLanguage=German\r\nTmperatureTag=1\r\nSysProtect=1\r\n");
    TConfig c;
    ReadMainKeys(c, ini);
    EXPECT_EQ(c.Language, L"German");
    EXPECT_EQ(c.TmperatureTag, 1);
    // Any process of the user can write this file: the protection switch is not taken from it.
    EXPECT_FALSE(c.SysProtect);
}

TEST(TraySettings, TheStartGateOfTheLogonTask) {
    testsupport::TempDir off, on, none;
    off.WriteBytes(L"config.ini", "[General]\r\nBootStartup=0\r\n");
    on.WriteBytes(L"config.ini", "[General]\r\nBootStartup=1\r\n");
    struct Case {
        std::vector<std::wstring> args;
        const testsupport::TempDir* folder;
        bool runs;
    } cases[] = {
        {{L"-StartTray"}, &off, false},
        {{L"-StartTray"}, &on, true},
        {{L"-StartTray"}, &none, true},     // no config.ini: runs
        {{L"-starttray"}, &off, true},      // other letter case: an ordinary start
        {{}, &off, true},
        {{L"other", L"-StartTray"}, &off, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : std::string(c.args[0].begin(), c.args[0].end()));
        // BootStartup counts only when the first argument is exactly "-StartTray". In the last row
        // the switch stands second, so the tray runs even though the folder says 0.
        EXPECT_EQ(StartAllowed(c.args, c.folder->Path()), c.runs);
    }
}

TEST(TraySettings, TheDataFolderRuleIsTheMainProgramsOne) {
    testsupport::TempDir prog, appData;
    EXPECT_EQ(ResolveDataFolder(prog.Path(), appData.Path()), appData.Path() + L"\\Corvane Helmstrand Solen\\");
    // Nothing in the test makes this subfolder; ResolveDataFolder creates it while answering the
    // path.
    EXPECT_TRUE(classlib::DirectoryExists(appData.Path() + L"\\Corvane Helmstrand Solen"));
    // An empty config.ini is enough: its presence in the program folder moves the data folder
    // there, whatever it contains.
    prog.WriteBytes(L"config.ini", "");
    EXPECT_EQ(ResolveDataFolder(prog.Path(), appData.Path()), prog.Path() + L"\\");
}

TEST(TraySettings, MissingLanguageFileFallsBackToEnglish) {
    testsupport::TempDir exe;
    classlib::ForceDirectories(exe.File(L"Languages"));
    exe.WriteBytes(L"Languages\\German.ini", "");
    // The name goes in and comes out: on a fallback LanguageFileFor rewrites it to the language
    // really used. English.ini is never created here, so the fallback path is answered without the
    // file having to exist.
    std::wstring name = L"German";
    EXPECT_EQ(LanguageFileFor(exe.Path(), name), exe.Path() + L"\\Languages\\German.ini");
    name = L"Klingon";
    EXPECT_EQ(LanguageFileFor(exe.Path(), name), exe.Path() + L"\\Languages\\English.ini");
    EXPECT_EQ(name, L"English");
    // A name that leads out of the language list to a file that exists is not taken either.
    classlib::ForceDirectories(exe.File(L"x"));
    exe.WriteBytes(L"x\\lang.ini", "");
    // Joined to the list's folder this gives Languages\..\x\lang.ini, which is the file just
    // written. A check for existence alone would accept it, so the name itself has to be refused.
    name = L"..\\x\\lang";
    EXPECT_EQ(LanguageFileFor(exe.Path(), name), exe.Path() + L"\\Languages\\English.ini");
    EXPECT_EQ(name, L"English");
}

// --- Placement ------------------------------------------------------------------------------------

TEST(FloatPlacement, FirstPlaceFromTheSavedPosition) {
    const RECT work{0, 0, 1024, 728};   // a taskbar of 40 pixels
    struct Case {
        int x, y, ex, ey;
    } cases[] = {
        {-1, -1, 1024 - 296 - 10, 728 - 80},   // first start: bottom right, 10 from the edge
        {100, 200, 100, 200},
        {100, -60, 100, 0},                    // tucked at the top: back at Top 0
        {2000, -60, 1024 - 296, 0},            // and pulled in from far right
        {740, -60, 740, 0},                    // within 20 pixels past the edge: left as it is
        {100, -18, 100, -18},                  // -18 is not tucked
        {100, 700, 100, 728 - 80},             // below the work area: raised
        {-1, 300, -1, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // Only the pair -1, -1 means a first start; -1 with a top of 300 is an ordinary place and
        // comes back unchanged. For the 296 by 80 window the first place works out as 718, 648,
        // and the row at 700 is raised because 700 + 80 passes 728.
        const POINT p = FloatPlacement::InitialPlace(c.x, c.y, 296, 80, work);
        EXPECT_EQ(p.x, c.ex);
        EXPECT_EQ(p.y, c.ey);
    }
}

TEST(FloatPlacement, DockingAtTheTopAndRightEdges) {
    struct Case {
        int left, top, limit, side, newLeft;
    } cases[] = {
        {100, 200, 3, 0, 100},
        {100, 4, 3, 0, 100},
        {100, 3, 3, 1, 100},
        {100, 5, 5, 1, 100},       // after the mouse leaves, 5 is the limit
        {100, 6, 5, 0, 100},
        {1024 - 296 - 4, 200, 3, 0, 1024 - 296 - 4},
        {1024 - 296 - 3, 200, 3, 2, 1024 - 296 - 3},
        {1024 - 296 + 50, 0, 3, 1, 1024 - 296},   // the top-right corner: the top, pulled in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " limit " << c.limit);
        // Side is 0 for none, 1 for the top and 2 for the right edge, and the limit itself still
        // docks. A left of 725 ends at 1021, 3 from the edge, so it docks; 724 leaves 4 and does
        // not. When both edges qualify the top wins, and the left of 778 is pulled back to 728.
        const auto d = FloatPlacement::DockTest(c.left, c.top, 296, 1024, c.limit);
        EXPECT_EQ(d.Side, c.side);
        EXPECT_EQ(d.Left, c.newLeft);
    }
}

TEST(FloatPlacement, TheTuckAwaySlideAndTheWayBack) {
    int top = 0, steps = 0;
    FloatPlacement::TSlide s{};
    do {
        // Each answer is fed into the next call, as the slide keeps no state of its own between
        // steps. The bound of 100 ends the loop if Done never comes, and the checks after it then
        // fail instead of the test hanging.
        s = FloatPlacement::TuckStep(1, 100, top, 296, 1024);
        top = s.Top;
        ++steps;
    } while (!s.Done && steps < 100);
    EXPECT_EQ(top, -60);
    EXPECT_EQ(steps, 7);
    // 725 is 3 pixels short of the edge, the farthest place DockTest still docks with its limit of
    // 3.
    int left = 1024 - 296 - 3;
    steps = 0;
    do {
        s = FloatPlacement::TuckStep(2, left, 300, 296, 1024);
        left = s.Left;
        ++steps;
    } while (!s.Done && steps < 100);
    // The left ends at 816, so 208 of the 296 pixels stay on the screen.
    EXPECT_EQ(left, 1024 - 296 + 88);
    // The way back does not end flush with the edge: the top stops 5 pixels above the screen, and
    // the left at 731, 3 past the flush 728.
    EXPECT_EQ(FloatPlacement::ComeBack(1, 100, -60, 296, 1024).y, -5);
    EXPECT_EQ(FloatPlacement::ComeBack(2, 816, 300, 296, 1024).x, 1024 - 296 + 3);
    // With no docked side the first call is already done, so a loop like those above ends at once.
    EXPECT_TRUE(FloatPlacement::TuckStep(0, 5, 5, 296, 1024).Done);
}

TEST(FloatPlacement, ThePopupBelowOrAboveAndInsideTheWorkArea) {
    const RECT work{0, 0, 1024, 728};
    struct Case {
        RECT anchor;
        int h;
        RECT expect;
    } cases[] = {
        {{100, 100, 200, 164}, 300, {100, 164, 350, 476}},          // narrow anchor: 250 wide, below
        {{100, 100, 400, 164}, 300, {100, 164, 412, 476}},          // wide anchor: its width + 12
        {{100, 600, 200, 664}, 300, {100, 300, 350, 612}},          // no room below: above
        {{900, 100, 1000, 164}, 100, {774, 164, 1024, 276}},        // at the right edge: pulled left
        {{-50, 100, 50, 164}, 100, {0, 164, 250, 276}},             // left of the work area: raised to it
        {{100, 50, 200, 114}, 700, {100, 0, 350, 712}},             // above would leave the top: at the top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.anchor.left << "," << c.anchor.top << " h " << c.h);
        // The popup is 12 taller than the height asked for: 300 gives 164 to 476. Placed above,
        // its top is the anchor's top less the bare height (600 - 300), so its bottom at 612
        // overlaps the anchor by those 12. In the last row 50 - 700 is negative, so the top
        // becomes 0.
        const RECT r = FloatPlacement::PopupPlace(c.anchor, c.h, work);
        EXPECT_EQ(r.left, c.expect.left);
        EXPECT_EQ(r.top, c.expect.top);
        EXPECT_EQ(r.right, c.expect.right);
        EXPECT_EQ(r.bottom, c.expect.bottom);
    }
}

TEST(FloatPlacement, TheBalloonWidensTheWindowOnlyWhenTheTextDoesNotFit) {
    EXPECT_EQ(FloatPlacement::BalloonWidth(100, 296, 196), 296);
    // The text needs 30 pixels besides its own width: 166 + 30 just fills the 196 available. One
    // pixel more widens the window by one, to 297.
    EXPECT_EQ(FloatPlacement::BalloonWidth(166, 296, 196), 296);
    EXPECT_EQ(FloatPlacement::BalloonWidth(167, 296, 196), 167 + 296 - 196 + 30);
}

// --- Memory ---------------------------------------------------------------------------------------

TEST(TrayMemory, FreedBytesCountBeyondFourGiB) {
    const std::uint64_t GiB = 1ull << 30;
    EXPECT_EQ(TrayMemory::FreedBytes(5 * GiB, 6 * GiB), static_cast<std::int64_t>(GiB));
    // The low 32 bits alone would make this 0.
    EXPECT_EQ(TrayMemory::FreedBytes(4 * GiB, 8 * GiB), static_cast<std::int64_t>(4 * GiB));
    // The readings are unsigned but the answer is signed: less memory available afterwards gives a
    // small negative number, not a wrapped huge one.
    EXPECT_EQ(TrayMemory::FreedBytes(6 * GiB + 10, 6 * GiB), -10);
    // The low 32 bits of these readings are 3 GiB and 1 GiB, so a difference taken from them would
    // come out as -2 GiB.
    EXPECT_EQ(TrayMemory::FreedBytes(3 * GiB, 5 * GiB), static_cast<std::int64_t>(2 * GiB));
}

TEST(TrayMemory, FreeUpMemoryAnswersTheDifferenceOfTheTwoReadings) {
    const std::uint64_t GiB = 1ull << 30;
    std::vector<std::uint64_t> readings{6 * GiB, 11 * GiB};
    size_t at = 0;
    // The reader answers the list in order and repeats the last entry if asked again. It holds the
    // locals by reference, so refilling the list and resetting the index stages a second run, and
    // it must be taken out before the test returns.
    TrayMemory::SetAvailReader([&] { return readings[std::min(at++, readings.size() - 1)]; });
    EXPECT_EQ(TrayMemory::FreeUpMemory(), static_cast<std::int64_t>(5 * GiB));
    readings = {2 * GiB, 2 * GiB - 4096};
    at = 0;
    EXPECT_EQ(TrayMemory::FreeUpMemory(), -4096);
    TrayMemory::SetAvailReader(nullptr);
    // The trim itself opens and trims at least this process.
    EXPECT_GE(TrayMemory::TrimAllWorkingSets(), 1);
}

TEST(TrayMemory, LoadStatesLevelsAndTexts) {
    for (auto [load, state] : std::vector<std::pair<int, int>>{{0, 0}, {70, 0}, {71, 1}, {85, 1}, {86, 2}, {100, 2}})
        EXPECT_EQ(TrayMemory::MemoryLoadState(load), state) << load;
    // The bounds differ by one from those of MemoryLoadState: a load of 70 is state 0 there and 1
    // here, and 85 is 1 there and 2 here. The two cannot stand in for each other.
    for (auto [load, state] : std::vector<std::pair<int, int>>{{69, 0}, {70, 1}, {84, 1}, {85, 2}})
        EXPECT_EQ(TrayMemory::MemoryStateIndex(load), state) << load;
    struct Case {
        int vendor;
        double t;
        int level;
    } cases[] = {{0, 69.9, 0}, {0, 70, 1}, {0, 84.9, 1}, {0, 85, 2}, {1, 49, 0}, {1, 50, 1}, {2, 69, 1},
                 {2, 70, 2},   {7, 10, 2}};
    // The bounds depend on the vendor: 70 degrees is level 1 for vendor 0 but level 2 for vendor
    // 2, and vendor 1 reaches level 1 at 50. Vendor 7 gets level 2 even at 10 degrees.
    for (const Case& c : cases) EXPECT_EQ(TrayMemory::TemperatureLevel(c.vendor, c.t), c.level) << c.vendor << " " << c.t;
    // The load has to pass the limit, not just reach it, and a switched-off setting wins over a
    // load of 99.
    EXPECT_FALSE(TrayMemory::ShouldAutoFree(true, 75, 75));
    EXPECT_TRUE(TrayMemory::ShouldAutoFree(true, 76, 75));
    EXPECT_FALSE(TrayMemory::ShouldAutoFree(false, 99, 75));
    EXPECT_EQ(TrayMemory::FormatTemperature(45, 0), L"45\u00B0C");
    // The input is in Celsius and the second argument selects the unit: 45 * 9 / 5 + 32 = 113. A
    // reading of 0 is shown as a dash.
    EXPECT_EQ(TrayMemory::FormatTemperature(45, 1), L"113\u00B0F");
    EXPECT_EQ(TrayMemory::FormatTemperature(0, 0), L"-");
}

TEST(TrayMemory, TheCpuGraphDrawsColumnsFromTheOldestSample) {
    uSoftware::TCpuRecord rec;
    classlib::TBitmap32 b(40, 30);
    // Cleared to a colour the graph does not use, so the background found below was painted by
    // DrawCpuRecord.
    b.Clear(0);
    const RECT r{5, 5, 26, 18};   // 13 high: columns up to 11 pixels
    TrayMemory::DrawCpuRecord(b, r, rec);
    // Empty samples: only the background.
    for (int x = r.left; x < r.right; ++x)
        for (int y = r.top; y < r.bottom; ++y) ASSERT_EQ(b.Pixel(x, y), 0xFFE5E5E5u);
    rec.AddSample(100);
    TrayMemory::DrawCpuRecord(b, r, rec);
    // The newest sample is the last column (k = 18): x = left + 20, full height 11 from bottom - 2.
    const int x = r.left + 18 + 2;
    for (int i = 0; i < 11; ++i) EXPECT_EQ(b.Pixel(x, r.bottom - 2 - i), 0xFF119DDEu) << i;
    // The full column fills rows 16 up to 6; row 5, the top of the rectangle, stays background.
    EXPECT_EQ(b.Pixel(x, r.bottom - 2 - 11), 0xFFE5E5E5u);
    EXPECT_EQ(b.Pixel(x - 1, r.bottom - 2), 0xFFE5E5E5u);
    rec.AddSample(50);
    TrayMemory::DrawCpuRecord(b, r, rec);
    EXPECT_EQ(b.Pixel(x - 1, r.bottom - 2), 0xFF119DDEu);   // 100 moved one column left
    EXPECT_EQ(b.Pixel(x, r.bottom - 2 - 5), 0xFF119DDEu);   // 50: 5.5 -> 6 pixels
    EXPECT_EQ(b.Pixel(x, r.bottom - 2 - 6), 0xFFE5E5E5u);
}

TEST(MonitorPopupRows, NineAtMostTheProgramItselfNeverAndSortedByKind) {
    uSoftUtils::TProcessList list;
    const DWORD own = GetCurrentProcessId();
    for (int i = 0; i < 12; ++i) {
        auto p = std::make_shared<uSoftUtils::TProcessItem>();
        p->ProcessId = i == 3 ? own : 10000 + i;
        p->ExeName = L"p" + std::to_wstring(i) + L".exe";
        // Memory grows with the index while processor use peaks at p5, so the two sort kinds give
        // different first rows and a mix-up of them shows.
        p->PrivateBytes = 1000u * (i + 1);
        p->CpuUsage = static_cast<float>(i == 5 ? 50 : i);
        list.push_back(p);
    }
    // An empty entry in the list has to be passed over without being read.
    list.push_back(nullptr);
    auto memory = [](uSoftUtils::TProcessItem& p) { return p.PrivateBytes; };
    // Kind 4 sorts by the memory function, largest first. The program's own process uses up one of
    // the nine places before it is dropped, so eight rows remain and p2 does not move up.
    auto rows = uMonitorPopup::BuildRows(list, 4, own, memory);
    // The walk stops after the ninth process: p11..p3 walked, p3 (own) skipped.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0].Name, L"p11.exe");
    EXPECT_EQ(rows[7].Name, L"p4.exe");
    for (auto& r : rows) EXPECT_NE(r.Item->ProcessId, own);
    rows = uMonitorPopup::BuildRows(list, 128, own, memory);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].Name, L"p5.exe");
    EXPECT_EQ(rows[0].Value, L"50.0%");
    // Within half a percent the processes compare equal and keep their order.
    uSoftUtils::TProcessList close;
    for (float cpu : {1.2f, 1.4f}) {
        auto p = std::make_shared<uSoftUtils::TProcessItem>();
        p->ProcessId = 20000 + static_cast<DWORD>(cpu * 10);
        p->CpuUsage = cpu;
        close.push_back(p);
    }
    rows = uMonitorPopup::BuildRows(close, 128, own, memory);
    ASSERT_EQ(rows.size(), 2u);
    // Strict sorting would put 1.4 first. The difference of 0.2 counts as equal, so 1.2, added
    // first, stays on top.
    EXPECT_EQ(rows[0].Item->ProcessId, 20012u);
}

}  // namespace
