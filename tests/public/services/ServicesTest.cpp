// Service control against a real service of the test prefix: the test program copies itself under
// a marked name and installs the copy; started under that name, the program runs as the service.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "public/PublicFuns.h"
#include "public/UServicesFun.h"
#include "tests/support/TestService.h"
#include "tests/support/TestSupport.h"

using namespace UServicesFun;

namespace {

constexpr const wchar_t* kServiceExeStem = L"CorvaneTestSvc_";

// Runs before the test main: a copy started by the service manager serves and ends here.
struct ServiceMode {
    ServiceMode() { testsupport::ServeWhenStartedAs(kServiceExeStem); }
} g_serviceMode;

// ---- Fixture --------------------------------------------------------------------------------

void RemoveService(const std::wstring& name) { testsupport::RemoveTestService(name); }

class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        name_ = testsupport::UniqueName();
        exe_ = dir_.File(kServiceExeStem + name_ + L" with blank.exe");
        ASSERT_TRUE(CopyFileW(self, exe_.c_str(), FALSE));
    }
    void TearDown() override {
        RemoveService(name_);
        Sleep(500);   // let the service process end before its folder goes
    }
    testsupport::TempDir dir_;
    std::wstring name_;
    std::wstring exe_;
};

std::wstring ConfiguredBinaryPath(const std::wstring& name) {
    std::wstring result;
    SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE s = m ? OpenServiceW(m, name.c_str(), SERVICE_QUERY_CONFIG) : nullptr;
    if (s) {
        DWORD needed = 0;
        QueryServiceConfigW(s, nullptr, 0, &needed);
        std::vector<BYTE> buf(needed);
        if (QueryServiceConfigW(s, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data()), needed, &needed))
            result = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data())->lpBinaryPathName;
        CloseServiceHandle(s);
    }
    if (m) CloseServiceHandle(m);
    return result;
}

}  // namespace

TEST_F(ServiceFixture, InstallStartStopDisableAndList) {
    ASSERT_TRUE(InstallService(exe_, name_, L"Corvane test service " + name_, SERVICE_DEMAND_START));
    // The program path is stored quoted, so the blank in it cannot split it.
    EXPECT_EQ(ConfiguredBinaryPath(name_), L"\"" + exe_ + L"\"");
    EXPECT_EQ(GetServiceImagePath(name_), exe_);
    EXPECT_EQ(GetServiceStartType(name_), SERVICE_DEMAND_START);
    EXPECT_EQ(GetServiceState(name_), kStateStopped);

    // One manager connection answers as the single queries do, and sees a change made after it opened.
    TServiceQuery query;
    EXPECT_EQ(query.StateAndStartType(name_).State, kStateStopped);
    EXPECT_EQ(query.StateAndStartType(name_).StartType, SERVICE_DEMAND_START);

    ASSERT_TRUE(SetServiceRunning(name_, true, 10000));
    EXPECT_EQ(GetServiceState(name_), kStateRunning);
    EXPECT_EQ(query.StateAndStartType(name_).State, kStateRunning);
    // Already running: true without starting anything.
    EXPECT_TRUE(SetServiceRunning(name_, true, 0));

    ASSERT_TRUE(SetServiceRunning(name_, false, 10000));
    EXPECT_EQ(GetServiceState(name_), kStateStopped);
    EXPECT_TRUE(SetServiceRunning(name_, false, 0));

    ASSERT_TRUE(ChangeServiceStartType(name_, SERVICE_DISABLED, L"Disabled by the test", -1));
    EXPECT_EQ(GetServiceStartType(name_), SERVICE_DISABLED);
    EXPECT_EQ(GetServiceDescription(name_), L"Disabled by the test");

    std::vector<std::unique_ptr<TServiceInfo>> list;
    EnumServices(&list);
    const TServiceInfo* mine = nullptr;
    for (const auto& s : list)
        if (s->ServiceName == name_) mine = s.get();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->DisplayName, L"Corvane test service " + name_);
    EXPECT_EQ(mine->Description, L"Disabled by the test");
    EXPECT_EQ(mine->ImagePath, exe_);
    EXPECT_EQ(mine->Company, L"CorvaneTest Fixture Works");
    EXPECT_EQ(mine->FileVersion, L"4.3.2.1");
    EXPECT_EQ(mine->CurrentState, kStateStopped);
    EXPECT_EQ(mine->StartType, SERVICE_DISABLED);
    EXPECT_EQ(mine->DisableMode, 4);
    EXPECT_EQ(mine->Suggestion, 2);
}

// A description larger than the room the listing offers first is read whole, and so is the
// configuration after it.
TEST_F(ServiceFixture, ListingReadsALongDescriptionWhole) {
    ASSERT_TRUE(InstallService(exe_, name_, L"Corvane test service " + name_, SERVICE_DEMAND_START));
    std::wstring description;
    for (int i = 0; description.size() < 6000; ++i) description += L"Part " + std::to_wstring(i) + L" of a long text. ";
    ASSERT_TRUE(ChangeServiceStartType(name_, SERVICE_DEMAND_START, description, -1));
    ASSERT_EQ(GetServiceDescription(name_), description) << "the manager keeps the whole text";
    std::vector<std::unique_ptr<TServiceInfo>> list;
    EnumServices(&list);
    const TServiceInfo* mine = nullptr;
    for (const auto& s : list)
        if (s->ServiceName == name_) mine = s.get();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->Description, description);
    EXPECT_EQ(mine->ImagePath, exe_);
    EXPECT_EQ(mine->StartType, SERVICE_DEMAND_START);
}

TEST_F(ServiceFixture, AppInstallStartAndInstallRefusals) {
    ASSERT_TRUE(InstallService(exe_, name_, L"Corvane test service " + name_, SERVICE_DEMAND_START));
    // The same name twice is refused by the manager.
    EXPECT_FALSE(InstallService(exe_, name_, L"again", SERVICE_DEMAND_START));
    ASSERT_TRUE(SetServiceRunningAppInstall(name_, true, 10000));
    EXPECT_EQ(GetServiceState(name_), kStateRunning);
    // A path that would break its own quoting is refused.
    EXPECT_FALSE(InstallService(L"C:\\x\" -evil \"C:\\y.exe", name_ + L"q", L"q", SERVICE_DEMAND_START));
    EXPECT_EQ(GetServiceState(name_ + L"q"), 0);
}

TEST(ServiceQueries, MissingServiceAnswersNothing) {
    const std::wstring missing = testsupport::UniqueName();
    EXPECT_FALSE(SetServiceRunning(missing, true, 100));
    EXPECT_FALSE(SetServiceRunning(missing, false, 100));
    EXPECT_EQ(GetServiceState(missing), 0);
    const TServiceStateAndStart unknown = TServiceQuery().StateAndStartType(missing);
    EXPECT_EQ(unknown.State, 0);
    EXPECT_EQ(unknown.StartType, 0);
    EXPECT_EQ(GetServiceStartType(missing), 0);
    EXPECT_EQ(GetServiceDescription(missing), L"");
    EXPECT_EQ(GetServiceImagePath(missing), L"");
    EXPECT_FALSE(ChangeServiceStartType(missing, SERVICE_DISABLED, L"x", -1));
    std::vector<std::unique_ptr<TServiceInfo>>* none = nullptr;
    EnumServices(none);   // nothing happens
}

TEST(ServiceQueries, ImagePathCleaning) {
    const std::wstring win = PublicFuns::ExpandEnvStr(L"%WinDir%");
    const std::wstring root = PublicFuns::ExpandEnvStr(L"%SystemRoot%");
    struct Case { const wchar_t* configured; std::wstring expected; };
    const Case cases[] = {
        {L"  C:\\Prog\\svc.exe  ", L"C:\\Prog\\svc.exe"},
        {L"\"C:\\Program Files\\Svc\\svc.exe\" -k group", L"C:\\Program Files\\Svc\\svc.exe"},
        {L"C:\\Prog\\svc.exe -k netsvcs", L"C:\\Prog\\svc.exe"},
        {L"C:\\Prog\\SVC.EXE /run now", L"C:\\Prog\\SVC.EXE"},
        {L"'C:\\Prog\\a.exe' arg", L"C:\\Prog\\a.exe"},
        {L"\\SystemRoot\\System32\\drivers\\x.sys", root + L"\\System32\\drivers\\x.sys"},
        {L"\\systemroot\\system32\\drivers\\y.sys", root + L"\\system32\\drivers\\y.sys"},
        {L"System32\\drivers\\z.sys", win + L"\\System32\\drivers\\z.sys"},
        {L"\\windir\\app.exe", win + L"\\app.exe"},
        {L"C:\\a\"b\"c\".exe", L""},                    // three quotes left
        {L"\"C:\\a.exe\" \"x\" \"y\"", L"C:\\a.exe"},    // quotes behind the program are cut with it
        {L"C:\\a'b'.exe \"q", L""},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormaliseServiceImagePath(c.configured), c.expected) << std::wstring(c.configured).c_str();
}

TEST(ServiceQueries, FileInfoOfOwnProgram) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    TFileInfo info;
    ASSERT_TRUE(GetFileInfo(self, info, L"ProductName"));
    EXPECT_EQ(info.CompanyName, L"CorvaneTest Fixture Works");
    EXPECT_EQ(info.FileVersion, L"4.3.2.1");
    EXPECT_EQ(info.LegalTrademarks, L"");   // missing key gives an empty field
    EXPECT_EQ(info.ExtraValue, L"CorvaneTest");
    EXPECT_EQ(info.Fixed[0], 0xFEEF04BDu);
    EXPECT_EQ(info.Fixed[2], 0x00040003u);
    EXPECT_EQ(info.Fixed[3], 0x00020001u);
    EXPECT_FALSE(IsMicrosoftFile(self));

    std::wstring version, company;
    EXPECT_TRUE(GetFileCompanyVersion(self, version, company));
    EXPECT_EQ(company, L"CorvaneTest Fixture Works");
    EXPECT_EQ(GetFileCompany(self), L"CorvaneTest Fixture Works");

    testsupport::TempDir dir;
    const std::wstring plain = dir.WriteFile(L"plain.exe", 64);
    EXPECT_FALSE(GetFileInfo(plain, info, L""));
    EXPECT_FALSE(GetFileCompanyVersion(plain, version, company));
    EXPECT_EQ(version, L"");
    EXPECT_EQ(company, L"");
    EXPECT_FALSE(IsMicrosoftFile(plain));
}

// The listing asks about several services side by side and reads each program's version
// information once, shared by the services of one host program: every record holds its own
// service's answers, in the manager's order, says what a reading of its program alone says, and the
// shared reading answers whether the program is Microsoft's as a reading of its own does.
TEST(ServiceQueries, ListingAgreesWithSingleReadings) {
    TFileInfoCache files;
    std::vector<std::unique_ptr<TServiceInfo>> list;
    EnumServices(&list, &files);
    ASSERT_GT(list.size(), 4u) << "enough services for the listing to ask side by side";
    {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
        ASSERT_NE(manager, nullptr);
        DWORD needed = 0, count = 0, resume = 0;
        EnumServicesStatusW(manager, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &needed, &count, &resume);
        std::vector<BYTE> buffer(needed);
        resume = 0;
        ASSERT_TRUE(EnumServicesStatusW(manager, SERVICE_WIN32, SERVICE_STATE_ALL,
                                        reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer.data()), needed, &needed, &count,
                                        &resume));
        CloseServiceHandle(manager);
        const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUSW*>(buffer.data());
        ASSERT_EQ(list.size(), count);
        for (DWORD i = 0; i < count; ++i) EXPECT_EQ(list[i]->ServiceName, entries[i].lpServiceName) << i;
    }
    int withVersion = 0;
    for (const auto& s : list) {
        EXPECT_EQ(s->ImagePath, GetServiceImagePath(s->ServiceName)) << s->ServiceName;
        EXPECT_EQ(s->StartType, GetServiceStartType(s->ServiceName)) << s->ServiceName;
        EXPECT_EQ(s->Description, GetServiceDescription(s->ServiceName)) << s->ServiceName;
        std::wstring version, company;
        GetFileCompanyVersion(s->ImagePath, version, company);
        EXPECT_EQ(s->Company, company) << s->ServiceName;
        EXPECT_EQ(s->FileVersion, version) << s->ServiceName;
        const TFileInfo* file = files.Get(s->ImagePath);
        EXPECT_EQ(file && IsMicrosoftInfo(*file), IsMicrosoftFile(s->ImagePath)) << s->ServiceName;
        withVersion += !version.empty();
    }
    EXPECT_GT(withVersion, 0) << "some program of the listing has version information";

    // Kept by path, case ignored; a file without version information answers null.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const TFileInfo* mine = files.Get(self);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->CompanyName, L"CorvaneTest Fixture Works");
    EXPECT_EQ(files.Get(classlib::UpperCase(self)), mine);
    testsupport::TempDir dir;
    EXPECT_EQ(files.Get(dir.WriteFile(L"plain.exe", 64)), nullptr);
    EXPECT_EQ(files.Get(L""), nullptr);
}

TEST(ServiceQueries, SvchostPathNamesTheHostProgram) {
    // A service path with a group argument behind the host program names the host program.
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring host = std::wstring(system) + L"\\svchost.exe";
    std::wstring v1, c1, v2, c2;
    const bool direct = GetFileCompanyVersion(host, v1, c1);
    EXPECT_EQ(GetFileCompanyVersion(std::wstring(system) + L"\\svchost -k netsvcs", v2, c2), direct);
    EXPECT_EQ(c2, c1);
    EXPECT_EQ(v2, v1);
}
