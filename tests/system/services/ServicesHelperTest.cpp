// Services engine against real services of the test prefix: the test program copies itself under a
// marked name and installs the copy as a service; started under that name, the program serves.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>
#include <string>

#include "classlib/DateUtils.h"
#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "classlib/Thread.h"
#include "public/UServicesFun.h"
#include "system/UServicesHelper.h"
#include "system/uChangeRecords.h"
#include "system/uStartupHelper.h"
#include "tests/support/TestService.h"
#include "tests/support/TestSupport.h"

using namespace UServicesHelper;
using UServicesFun::TServiceInfo;

namespace {

constexpr const wchar_t* kServiceExeStem = L"CorvaneTestSvcEngine_";

// Runs before the test main: a copy started by the service manager serves and ends here.
struct ServiceMode {
    ServiceMode() { testsupport::ServeWhenStartedAs(kServiceExeStem); }
} g_serviceMode;

void RemoveService(const std::wstring& name) { testsupport::RemoveTestService(name); }

class ServicesEngine : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        name_ = testsupport::UniqueName();
        exeName_ = kServiceExeStem + name_ + L".exe";
        exe_ = dir_.File(exeName_);
        ASSERT_TRUE(CopyFileW(self, exe_.c_str(), FALSE));
        history_ = std::make_unique<classlib::TMemIniFile>(dir_.File(L"OptHistory.ini"));
    }
    void TearDown() override {
        RemoveService(name_);
        Sleep(300);   // let the service process end before its folder goes
    }
    void Install(DWORD startType) {
        ASSERT_TRUE(UServicesFun::InstallService(exe_, name_, L"Corvane engine test service", startType));
        ASSERT_EQ(UServicesFun::GetServiceStartType(name_), static_cast<int>(startType))
            << "the service manager must keep the start type it was given";
    }
    TServiceInfo Record(int disableMode) const {
        TServiceInfo item;
        item.ServiceName = name_;
        item.DisplayName = L"Corvane engine test service";
        item.Description = L"Service of the engine test";
        item.DisableMode = disableMode;
        return item;
    }
    testsupport::TempDir dir_;
    std::wstring name_, exeName_, exe_;
    std::unique_ptr<classlib::TMemIniFile> history_;
};

// Disabling records the service with the start type it had; enabling puts that start type back
// (not always automatic), and the history is on disk at once.
TEST_F(ServicesEngine, DisableThenEnablePutsBackTheRecordedStartType) {
    struct Case { DWORD installed; int disableMode; int afterEnable; };
    const Case cases[] = {
        {SERVICE_AUTO_START, SERVICE_DEMAND_START, SERVICE_AUTO_START},
        {SERVICE_DEMAND_START, SERVICE_DISABLED, SERVICE_DEMAND_START},
        {SERVICE_AUTO_START, SERVICE_DISABLED, SERVICE_AUTO_START},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "installed " << c.installed << ", disable mode " << c.disableMode);
        RemoveService(name_);
        history_->Clear();
        Install(c.installed);
        TServicesHelper engine(nullptr, history_.get(), nullptr);
        TServiceInfo item = Record(c.disableMode);

        ASSERT_TRUE(engine.ApplyAction(&item, kActionDisable));
        EXPECT_EQ(item.StartType, c.disableMode);
        EXPECT_EQ(UServicesFun::GetServiceStartType(name_), c.disableMode);

        classlib::TMemIniFile onDisk(dir_.File(L"OptHistory.ini"));
        // Kept under the service's own key, apart from any startup item of the same name.
        const std::wstring sec = uStartupHelper::ServiceRecordKey(name_);
        EXPECT_EQ(sec, L"Service|" + name_);
        EXPECT_EQ(onDisk.ReadString(sec, L"Type", L""), L"Service");
        EXPECT_EQ(onDisk.ReadString(sec, L"DisplayName", L""), L"Corvane engine test service");
        EXPECT_EQ(onDisk.ReadString(sec, L"ItemDesc", L""), L"Service of the engine test");
        EXPECT_EQ(onDisk.ReadDateTime(sec, L"OptDate", 0), classlib::Date());
        EXPECT_EQ(onDisk.ReadInteger(sec, kHistoryStartTypeKey, -1), static_cast<int>(c.installed));

        ASSERT_TRUE(engine.ApplyAction(&item, kActionEnable));
        EXPECT_EQ(item.StartType, c.afterEnable);
        EXPECT_EQ(UServicesFun::GetServiceStartType(name_), c.afterEnable);
    }
}

// A description with line breaks and brackets is kept encoded: the disable is made and the record
// reads back whole.
TEST_F(ServicesEngine, DescriptionWithLineBreaksIsEncoded) {
    Install(SERVICE_DEMAND_START);
    TServicesHelper engine(nullptr, history_.get(), nullptr);
    TServiceInfo item = Record(SERVICE_DISABLED);
    item.Description = L"First line\r\n[Second] line\n";
    ASSERT_TRUE(engine.ApplyAction(&item, kActionDisable));
    EXPECT_EQ(UServicesFun::GetServiceStartType(name_), SERVICE_DISABLED);
    classlib::TMemIniFile onDisk(dir_.File(L"OptHistory.ini"));
    const std::wstring sec = uStartupHelper::ServiceRecordKey(name_);
    EXPECT_EQ(uChangeRecords::DecodeText(onDisk.ReadString(sec, L"ItemDesc", L"")), item.Description);
    EXPECT_TRUE(uChangeRecords::SectionSealed(onDisk, sec));
    EXPECT_EQ(RecordedStartType(&onDisk, name_), SERVICE_DEMAND_START);
}

// A second disable of a service that is disabled already must not overwrite the start type the
// first one recorded; restoring from the history gives that one back.
TEST_F(ServicesEngine, SecondDisableKeepsTheFirstRecordAndRestoreUsesIt) {
    Install(SERVICE_DEMAND_START);
    TServicesHelper engine(nullptr, history_.get(), nullptr);
    TServiceInfo item = Record(SERVICE_DISABLED);
    ASSERT_TRUE(engine.ApplyAction(&item, kActionDisable));
    ASSERT_TRUE(engine.ApplyAction(&item, kActionDisable));
    EXPECT_EQ(history_->ReadInteger(uStartupHelper::ServiceRecordKey(name_), kHistoryStartTypeKey, -1),
              SERVICE_DEMAND_START);

    EXPECT_EQ(RecordedStartType(history_.get(), name_), SERVICE_DEMAND_START);
    ASSERT_TRUE(RestoreServiceStartType(history_.get(), name_, item.Description));
    EXPECT_EQ(UServicesFun::GetServiceStartType(name_), SERVICE_DEMAND_START);
}

// Entries written before start types were recorded, odd values and no history at all give automatic.
TEST_F(ServicesEngine, EnableWithoutARecordedStartTypeGivesAutomatic) {
    struct Case { const wchar_t* recorded; };   // nullptr: no key
    const Case cases[] = {{nullptr}, {L"4"}, {L"0"}, {L"junk"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded ? c.recorded : L"(none)");
        RemoveService(name_);
        history_->Clear();
        history_->WriteString(name_, L"Type", L"Service");
        if (c.recorded) history_->WriteString(name_, kHistoryStartTypeKey, c.recorded);
        Install(SERVICE_DISABLED);
        TServicesHelper engine(nullptr, history_.get(), nullptr);
        TServiceInfo item = Record(SERVICE_DISABLED);
        ASSERT_TRUE(engine.ApplyAction(&item, kActionEnable));
        EXPECT_EQ(item.StartType, SERVICE_AUTO_START);
    }
    EXPECT_EQ(RecordedStartType(nullptr, name_), SERVICE_AUTO_START);
}

TEST_F(ServicesEngine, StartAndStopReReadTheState) {
    Install(SERVICE_DEMAND_START);
    TServicesHelper engine(nullptr, history_.get(), nullptr);
    TServiceInfo item = Record(SERVICE_DEMAND_START);
    ASSERT_TRUE(engine.ApplyAction(&item, kActionStart));
    EXPECT_EQ(item.CurrentState, SERVICE_RUNNING);
    ASSERT_TRUE(engine.ApplyAction(&item, kActionStop));
    EXPECT_EQ(item.CurrentState, SERVICE_STOPPED);
    EXPECT_FALSE(history_->SectionExists(name_)) << "only a disable is recorded";
    EXPECT_FALSE(history_->SectionExists(uStartupHelper::ServiceRecordKey(name_)));
}

// Failures: no record, an unknown action (which still re-reads the service), a service that does
// not exist (no history is written for a disable that failed).
TEST_F(ServicesEngine, FailedActionsWriteNoHistory) {
    Install(SERVICE_AUTO_START);
    TServicesHelper engine(nullptr, history_.get(), nullptr);
    EXPECT_FALSE(engine.ApplyAction(nullptr, kActionDisable));

    TServiceInfo item = Record(SERVICE_DISABLED);
    item.StartType = 99;
    item.CurrentState = 99;
    EXPECT_FALSE(engine.ApplyAction(&item, 5));
    EXPECT_EQ(item.StartType, SERVICE_AUTO_START);
    EXPECT_EQ(item.CurrentState, SERVICE_STOPPED);

    TServiceInfo missing = Record(SERVICE_DISABLED);
    missing.ServiceName = name_ + L"Missing";
    EXPECT_FALSE(engine.ApplyAction(&missing, kActionDisable));
    EXPECT_FALSE(history_->SectionExists(missing.ServiceName));
    // The record written before the change went again when the change failed.
    classlib::TStringList sections;
    classlib::TMemIniFile(dir_.File(L"OptHistory.ini")).ReadSections(sections);
    EXPECT_EQ(sections.Count(), 0);
}

// The record is on disk before the service changes: a history file that cannot be written (held by
// another program) leaves the service as it was, and the engine says why.
TEST_F(ServicesEngine, NoRecordNoChange) {
    Install(SERVICE_AUTO_START);
    const std::wstring file = dir_.WriteBytes(L"OptHistory.ini", "[Other]\r\nA=1\r\n");
    history_ = std::make_unique<classlib::TMemIniFile>(file);
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    TServicesHelper engine(nullptr, history_.get(), nullptr);
    TServiceInfo item = Record(SERVICE_DISABLED);
    EXPECT_FALSE(engine.ApplyAction(&item, kActionDisable));
    EXPECT_TRUE(engine.RecordFailed);
    EXPECT_EQ(UServicesFun::GetServiceStartType(name_), SERVICE_AUTO_START);
    CloseHandle(held);
    ASSERT_TRUE(engine.ApplyAction(&item, kActionDisable));
    EXPECT_FALSE(engine.RecordFailed);
    EXPECT_EQ(classlib::TMemIniFile(file).ReadInteger(uStartupHelper::ServiceRecordKey(name_), kHistoryStartTypeKey, -1),
              SERVICE_AUTO_START);
}

// A missing or unreadable boot time is unknown (0, shown as "--"), never a made-up figure.
TEST(ServicesBootTime, MissingOrBadValuesAreUnknown) {
    classlib::TMemIniFile ini;
    ini.SetText(L"[BootTime]\r\nfast.exe=1500\r\nempty.exe=\r\nword.exe=abc\r\ntail.exe=12x\r\n"
                L"huge.exe=99999999999\r\n");
    struct Case { const wchar_t* key; std::int64_t expected; };
    const Case cases[] = {{L"fast.exe", 1500}, {L"missing.exe", kBootTimeUnknown}, {L"empty.exe", kBootTimeUnknown},
                          {L"word.exe", kBootTimeUnknown}, {L"tail.exe", kBootTimeUnknown},
                          {L"huge.exe", kBootTimeUnknown}};
    for (const Case& c : cases) EXPECT_EQ(ReadBootTimeValue(ini, c.key), c.expected) << c.key;
    // Repeated reads give the same answer: nothing random is drawn.
    EXPECT_EQ(ReadBootTimeValue(ini, L"missing.exe"), ReadBootTimeValue(ini, L"missing.exe"));
}

// Hosted services are numbered in list order; other programs share their key; a service whose key
// is missing is unknown.
TEST(ServicesBootTime, KeysOfHostedAndSharedPrograms) {
    classlib::TMemIniFile ini;
    ini.SetText(L"[BootTime]\r\nsvchost.exe0=100\r\nsvchost.exe1=110\r\nsvchost.exe2=120\r\n"
                L"svchost.exe=999\r\nshared.exe=300\r\n");
    struct Case { const wchar_t* imagePath; std::int64_t expected; };
    const Case cases[] = {
        {L"C:\\windows\\system32\\svchost.exe", 100}, {L"C:\\apps\\shared.exe", 300},
        {L"C:\\windows\\system32\\SvcHost.exe", 110}, {L"D:\\other\\shared.exe", 300},
        {L"C:\\windows\\system32\\svchost.exe", 120}, {L"C:\\windows\\system32\\svchost.exe", kBootTimeUnknown},
        {L"C:\\apps\\unmeasured.exe", kBootTimeUnknown},
    };
    std::vector<std::unique_ptr<TServiceInfo>> list;
    for (const Case& c : cases) {
        list.push_back(std::make_unique<TServiceInfo>());
        list.back()->ImagePath = c.imagePath;
        SetBootTime(*list.back(), 77);   // must be replaced, also by "unknown"
    }
    ReadBootTimes(list, ini);
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(GetBootTime(*list[i]), cases[i].expected) << "record " << i;
}

TEST(ServicesBootTime, RecordFieldsHoldTheSixtyFourBitValue) {
    for (std::int64_t v : {std::int64_t{0}, std::int64_t{1500}, std::int64_t{-1}, std::int64_t{0x123456789A}}) {
        TServiceInfo item;
        SetBootTime(item, v);
        EXPECT_EQ(GetBootTime(item), v);
    }
    TServiceInfo item;
    SetBootTime(item, 0x100000002);
    EXPECT_EQ(item.Reserved1, 2) << "low half first";
    EXPECT_EQ(item.Reserved2, 1);
}

// A listing finds the test service with the table's suggestion and disable mode and the measured
// boot time of its program; a service without a measurement shows unknown; the order puts running
// and automatic services first.
TEST_F(ServicesEngine, RefreshAppliesSuggestionsBootTimesAndOrder) {
    Install(SERVICE_AUTO_START);
    auto suggest = std::make_unique<classlib::TMemIniFile>();
    suggest->SetText(L"; 0:ssDisable\r\n; 1:ssEnable\r\n; 2:ssKeep\r\n; 3:ssMust\r\n[" + name_ +
                     L" ]\r\nFileName=" + exeName_ + L"\r\nSuggestion=0\r\nDisc=\r\nDisplayName=\r\nDisableMode=0\r\n"
                     L"[NoFile]\r\nSuggestion=1\r\n");
    classlib::TMemIniFile boot;
    boot.SetText(L"[BootTime]\r\n" + exeName_ + L"=2345\r\n");

    TServicesHelper engine(std::move(suggest), history_.get(), &boot);
    ASSERT_EQ(engine.Suggestions().size(), 1u) << "a section without FileName is dropped";
    engine.Threaded = false;
    int begins = 0, ends = 0;
    engine.OnBegin = [&](TServicesHelper*) { ++begins; };
    engine.OnEnd = [&](TServicesHelper*) { ++ends; };
    engine.Refresh();
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    ASSERT_GT(engine.GetCount(), 1);
    EXPECT_EQ(engine.GetItem(-1), nullptr);
    EXPECT_EQ(engine.GetItem(engine.GetCount()), nullptr);

    TServiceInfo* ours = nullptr;
    int lastRank = 0;
    for (int i = 0; i < engine.GetCount(); ++i) {
        TServiceInfo* s = engine.GetItem(i);
        const bool active = s->CurrentState == SERVICE_RUNNING || s->CurrentState == SERVICE_START_PENDING;
        const int rank = (active ? 0 : 2) + (s->StartType == SERVICE_AUTO_START ? 0 : 1);
        EXPECT_GE(rank, lastRank) << "out of order at " << i;
        lastRank = rank;
        if (s->ServiceName == name_) {
            ours = s;
        } else {
            EXPECT_EQ(s->Suggestion, ssKeep) << "not in the table";
            EXPECT_EQ(s->DisableMode, s->StartType == SERVICE_DISABLED ? SERVICE_DISABLED : SERVICE_DEMAND_START);
            EXPECT_EQ(GetBootTime(*s), kBootTimeUnknown) << "no measurement for " << s->ServiceName;
        }
    }
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->Suggestion, ssDisable);
    EXPECT_EQ(ours->DisableMode, SERVICE_DISABLED);
    EXPECT_EQ(GetBootTime(*ours), 2345);
    EXPECT_FALSE(GetIsMicrosoft(*ours));

    // The disable of a listed record uses the table's mode and records the automatic start type.
    ASSERT_TRUE(engine.ApplyAction(ours, kActionDisable));
    EXPECT_EQ(ours->StartType, SERVICE_DISABLED);
    EXPECT_EQ(history_->ReadInteger(uStartupHelper::ServiceRecordKey(name_), kHistoryStartTypeKey, -1),
              SERVICE_AUTO_START);
}

// A record of an earlier version under the bare service name carries no seal: its start type is not
// followed (a process of the user could have written it), and a new disable replaces it with a
// sealed record under the service's own key; a startup item's record of the same name is left alone.
TEST_F(ServicesEngine, OldRecordUnderTheBareNameIsNotFollowedAndReplaced) {
    Install(SERVICE_DISABLED);
    history_->SetText(L"[" + name_ + L"]\r\nType=Service\r\n" + std::wstring(kHistoryStartTypeKey) +
                      L"=3\r\n[" + name_ + L"X]\r\nType=Reg\r\n");
    EXPECT_EQ(RecordedStartType(history_.get(), name_), SERVICE_AUTO_START);
    TServicesHelper engine(nullptr, history_.get(), nullptr);
    TServiceInfo item = Record(SERVICE_DISABLED);
    ASSERT_TRUE(engine.ApplyAction(&item, kActionDisable));
    EXPECT_FALSE(history_->SectionExists(name_));
    const std::wstring sec = uStartupHelper::ServiceRecordKey(name_);
    EXPECT_EQ(history_->ReadInteger(sec, kHistoryStartTypeKey, -1), -1);
    EXPECT_TRUE(uChangeRecords::SectionSealed(*history_, sec));
    EXPECT_TRUE(history_->SectionExists(name_ + L"X"));
    // A startup item's old record under the service's name is no service record.
    history_->SetText(L"[" + name_ + L"]\r\nType=Reg\r\n" + std::wstring(kHistoryStartTypeKey) + L"=3\r\n");
    EXPECT_EQ(RecordedStartType(history_.get(), name_), SERVICE_AUTO_START);
}

// The threaded listing reports begin and end on the main thread; it counts as refreshing no longer
// once its end is reported; a refresh asked for while one runs is ignored, and one asked for
// afterwards lists again.
TEST(ServicesEngineThreaded, RefreshRunsOnAWorker) {
    classlib::CheckSynchronize();
    TServicesHelper engine(nullptr, nullptr, nullptr);
    int begins = 0, ends = 0;
    bool onMain = true;
    engine.OnBegin = [&](TServicesHelper*) { ++begins; onMain = onMain && classlib::IsMainThread(); };
    bool refreshingAtEnd = true;
    engine.OnEnd = [&](TServicesHelper*) {
        ++ends;
        onMain = onMain && classlib::IsMainThread();
        // The worker waits for this handler: the list is handed over, a switch on it is taken.
        refreshingAtEnd = engine.Refreshing();
    };
    auto waitEnd = [&](int n) {
        const DWORD start = GetTickCount();
        while (ends < n && GetTickCount() - start < 20000) {
            classlib::ProcessMessages();
            Sleep(5);
        }
        return ends >= n;
    };
    engine.Refresh();
    engine.Refresh();   // ignored unless the first has ended already
    ASSERT_TRUE(waitEnd(1));
    EXPECT_FALSE(refreshingAtEnd) << "no longer refreshing once the list is handed over";
    for (int i = 0; i < 50 && engine.Refreshing(); ++i) {
        classlib::ProcessMessages();
        Sleep(10);
    }
    EXPECT_EQ(begins, ends);
    EXPECT_GT(engine.GetCount(), 0);
    const int afterFirst = ends;
    engine.Refresh();
    ASSERT_TRUE(waitEnd(afterFirst + 1));
    EXPECT_TRUE(onMain);
    EXPECT_GT(engine.GetCount(), 0);
}

}  // namespace

namespace {

// The built-in table as the program carries it: every section of the four suggestion groups, the six
// that disable fully, the telling rows, and the section written with a blank before its bracket.
TEST(ServicesSuggestionTable, BuiltInTableReadsAsItsGroups) {
    auto table = LoadSuggestionTable();
    ASSERT_NE(table, nullptr);
    classlib::TStringList lines;
    table->GetStrings(lines);
    ASSERT_GT(lines.Count(), 4);
    EXPECT_EQ(lines[0], L"; 0:ssDisable");
    EXPECT_EQ(lines[3], L"; 3:ssMust");

    TServicesHelper engine(std::move(table), nullptr, nullptr);
    int bySuggestion[4] = {};
    std::vector<std::wstring> fullDisable;
    for (const auto& s : engine.Suggestions()) {
        ASSERT_GE(s->Suggestion, 0);
        ASSERT_LE(s->Suggestion, 3);
        ++bySuggestion[s->Suggestion];
        if (s->DisableMode == SERVICE_DISABLED) fullDisable.push_back(s->ServiceName);
        else EXPECT_EQ(s->DisableMode, SERVICE_DEMAND_START);
        EXPECT_FALSE(s->ImagePath.empty());
    }
    // "lfsvc" stands twice with the same values and reads as one section.
    EXPECT_EQ(bySuggestion[ssDisable], 79);
    EXPECT_EQ(bySuggestion[ssEnable], 67);
    EXPECT_EQ(bySuggestion[ssKeep], 129);
    EXPECT_EQ(bySuggestion[ssMust], 7);
    std::sort(fullDisable.begin(), fullDisable.end());
    EXPECT_EQ(fullDisable, (std::vector<std::wstring>{L"CscService", L"Mcx2Svc", L"NetTcpPortSharing",
                                                      L"RemoteAccess", L"SharedAccess", L"WMPNetworkSvc"}));
    auto find = [&](const std::wstring& name) -> const TServiceInfo* {
        for (const auto& s : engine.Suggestions())
            if (s->ServiceName == name) return s.get();
        return nullptr;
    };
    struct Row { const wchar_t* name; const wchar_t* file; int suggestion; int disableMode; };
    const Row rows[] = {{L"AxInstSV", L"AxInstSV.dll", ssDisable, SERVICE_DEMAND_START},
                        {L"SharedAccess", L"svchost.exe", ssKeep, SERVICE_DISABLED},
                        {L"Eventlog", L"wevtsvc.dll", ssMust, SERVICE_DEMAND_START},
                        {L"ehSched", L"ehsched.exe", ssDisable, SERVICE_DEMAND_START},
                        {L"HSSecenter.exe", L"HSSecenter.exe", ssEnable, SERVICE_DEMAND_START}};
    for (const Row& r : rows) {
        const TServiceInfo* s = find(r.name);
        ASSERT_NE(s, nullptr) << classlib::WideToUtf8(r.name);
        EXPECT_EQ(s->ImagePath, r.file);
        EXPECT_EQ(s->Suggestion, r.suggestion);
        EXPECT_EQ(s->DisableMode, r.disableMode);
    }
}

// The rating record of a service: named by its display name (else its file), kind mark 1, the two
// digests; a program that is not there leaves the texts empty.
TEST(ServicesRating, InitSoftInfoFillsTheRecord) {
    testsupport::TempDir dir;
    const std::wstring exe = dir.WriteFile(L"RatedProg.exe", 16);
    TServicesHelper engine(nullptr, nullptr, nullptr);
    TServiceInfo item;
    item.DisplayName = L"Corvane Rated Service";
    item.Description = L"Rated";
    item.FileVersion = L"1.2.3";
    item.Rating.StarCounts[4] = 9;
    engine.InitSoftInfo(item, exe);
    EXPECT_EQ(item.Rating.FilePath, exe);
    EXPECT_EQ(item.Rating.ProductName, L"Corvane Rated Service");
    EXPECT_EQ(item.Rating.Introduction, L"Rated");
    EXPECT_EQ(item.Rating.ProductVersion, L"1.2.3");
    EXPECT_EQ(item.Rating.Mark, L"0014ca86eb58848698484dcc9d2ba99b");
    EXPECT_EQ(item.Rating.Key, L"26513d7799ae7589d0a36ddc973926de");
    EXPECT_EQ(item.Rating.TypeId, 1);
    EXPECT_EQ(item.Rating.ProductId, L"0");
    EXPECT_EQ(item.Rating.SubId, L"0");
    EXPECT_EQ(item.Rating.StarCounts[4], 0);

    item.DisplayName.clear();
    engine.InitSoftInfo(item, exe);
    EXPECT_EQ(item.Rating.ProductName, L"RatedProg");

    engine.InitSoftInfo(item, dir.File(L"missing.exe"));
    EXPECT_TRUE(item.Rating.FilePath.empty());
    EXPECT_TRUE(item.Rating.ProductName.empty());
    EXPECT_TRUE(item.Rating.Mark.empty());
    EXPECT_TRUE(item.Rating.Key.empty());
    EXPECT_EQ(item.Rating.TypeId, 1);
}

}  // namespace
