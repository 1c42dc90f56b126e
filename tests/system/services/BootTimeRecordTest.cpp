// What the boot-time service records: the processor time of the running programs by file name
// (shared svchost processes and the service itself left out), written whole into KT508BootTime.ini
// and read back the way the startup and services engines read it; started by the main program it
// measures nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "public/BootTimeRecord.h"
#include "system/UServicesHelper.h"
#include "tests/support/TestSupport.h"

using namespace BootTimeRecord;
using UServicesHelper::ReadBootTimeValue;
using UServicesHelper::kBootTimeUnknown;

namespace {
std::int64_t OwnCpuMs() {
    FILETIME c{}, e{}, k{}, u{};
    if (!GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u)) return -1;
    auto ms = [](const FILETIME& t) {
        return static_cast<std::int64_t>(((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000);
    };
    return ms(k) + ms(u);
}
}  // namespace

TEST(BootTimeRecord, FiguresByProgramName) {
    const std::vector<TProcessTime> processes{
        {L"Tray.exe", 120},   {L"TRAY.EXE", 30},     {L"svchost.exe", 900}, {L"SvcHost.exe", 5},
        {L"BootTime.exe", 7}, {L"", 5},              {L"bad=name.exe", 3},  {L"big.exe", 1LL << 40},
        {L"neg.exe", -5},     {L"Player.exe", 2500}};
    classlib::TMemIniFile ini;
    ini.SetText(BootTimeText(processes, L"BootTime.exe"));
    struct TCase {
        const wchar_t* Key;
        std::int64_t Ms;
    };
    for (const TCase& c : std::vector<TCase>{{L"Tray.exe", 150},
                                             {L"tray.exe", 150},   // the readers take any letter case
                                             {L"Player.exe", 2500},
                                             {L"svchost.exe", kBootTimeUnknown},
                                             {L"svchost.exe0", kBootTimeUnknown},
                                             {L"BootTime.exe", kBootTimeUnknown},
                                             {L"bad", kBootTimeUnknown},
                                             {L"big.exe", 0x7FFFFFFF},
                                             {L"neg.exe", 0}})
        EXPECT_EQ(ReadBootTimeValue(ini, c.Key), c.Ms) << classlib::WideToUtf8(c.Key);
    classlib::TStringList keys;
    ini.ReadSection(kSection, keys);
    EXPECT_EQ(keys.Count(), 4) << "Tray, big, neg and Player only";
}

// The real process list: this program burns processor time first and proves that the system
// reports it, then finds itself in the list with at least that much.
TEST(BootTimeRecord, RunningProgramsCarryTheProcessorTimeTheSystemReports) {
    const ULONGLONG until = GetTickCount64() + 10000;   // a safety net only
    volatile double sink = 0;
    while (OwnCpuMs() < 200 && GetTickCount64() < until)
        for (int i = 0; i < 200000; ++i) sink = sink + i * 0.5;
    const std::int64_t own = OwnCpuMs();
    ASSERT_GE(own, 200) << "the system reports this process's processor time";
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring self = classlib::ExtractFileName(path);
    const std::vector<TProcessTime> running = RunningProcessTimes();
    bool found = false;
    for (const TProcessTime& p : running)
        if (classlib::SameText(p.FileName, self)) {
            found = true;
            EXPECT_GE(p.CpuMs, own);
        }
    EXPECT_TRUE(found) << "this program is listed";
    classlib::TMemIniFile ini;
    ini.SetText(BootTimeText(running, L"BootTime.exe"));
    EXPECT_GE(ReadBootTimeValue(ini, self), own);
}

TEST(BootTimeRecord, WrittenWholeBesideTheProgram) {
    testsupport::TempDir dir;
    const std::wstring folder = classlib::IncludeTrailingBackslash(dir.Path());
    ASSERT_TRUE(WriteBootTimes(folder, BootTimeText({{L"old.exe", 10}, {L"prog.exe", 2500}}, L"BootTime.exe")));
    ASSERT_TRUE(WriteBootTimes(folder, BootTimeText({{L"prog.exe", 1230}}, L"BootTime.exe")));
    classlib::TMemIniFile ini(folder + kFileName);
    EXPECT_EQ(ReadBootTimeValue(ini, L"prog.exe"), 1230);
    EXPECT_EQ(ReadBootTimeValue(ini, L"old.exe"), kBootTimeUnknown) << "the last start's figures only";
    EXPECT_FALSE(WriteBootTimes(folder + L"missing\\", L"[BootTime]\r\n"));
}

TEST(BootTimeRecord, StartedByTheMainProgramItMeasuresNothing) {
    struct TCase {
        std::vector<const wchar_t*> Args;
        bool Measures;
    };
    for (const TCase& c : std::vector<TCase>{{{L"VuskBootAssistant"}, true},
                                             {{L"VuskBootAssistant", L"appinstall"}, false},
                                             {{L"VuskBootAssistant", L"AppInstall"}, false},
                                             {{L"VuskBootAssistant", L"other"}, true}})
        EXPECT_EQ(MeasuresThisStart(static_cast<int>(c.Args.size()), c.Args.data()), c.Measures) << c.Args.size();
}
