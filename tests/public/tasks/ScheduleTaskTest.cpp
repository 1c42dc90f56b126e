/*
 * Checks creating, finding and deleting scheduled tasks, mostly against a fake backend and once
 * against the system's own scheduler. The fixture puts the fake behind TaskSchedulerSeam and a
 * recording function behind SetCommandRunner, so a test sees either what was registered or which
 * command line would have run. When the backend is unavailable or refuses the registration,
 * CreateScheduledTask turns to a schtasks command line whose exit code decides the result. Backend
 * and runner outlive a single test, so whoever sets them resets both with nullptr afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "classlib/DateUtils.h"
#include "public/ScheduleTask.h"
#include "public/TaskSchedulerSeam.h"
#include "tests/support/FakeTaskBackend.h"
#include "tests/support/TestSupport.h"

using namespace UTaskFunEx;
using TaskSchedulerSeam::ETaskSchedulerError;
using TaskSchedulerSeam::TTaskInfo;
using TaskSchedulerSeam::TTaskSpec;

namespace {

using FakeBackend = testsupport::FakeTaskBackend;

class FakeScheduler : public ::testing::Test {
protected:
    void SetUp() override {
        fake = std::make_shared<FakeBackend>();
        TaskSchedulerSeam::SetBackend(fake);
        // The lambda reads exitCode through this at the time of the call, so a test can change the
        // answer between two calls.
        SetCommandRunner([this](const std::wstring& app, const std::wstring& cmd) {
            commands.push_back(cmd);
            apps.push_back(app);
            return exitCode;
        });
    }
    void TearDown() override {
        // The runner holds a pointer to this fixture and must be gone before the fixture is
        // destroyed.
        SetCommandRunner(nullptr);
        TaskSchedulerSeam::SetBackend(nullptr);
    }
    std::shared_ptr<FakeBackend> fake;
    std::vector<std::wstring> commands, apps;
    int exitCode = 0;
};

}  // namespace

TEST_F(FakeScheduler, TaskExistsByNameAndProgramInAnyCase) {
    fake->Add(L"\\", L"Job A", L"C:\\Apps\\Tool.exe");
    EXPECT_TRUE(TaskExists(L"Job A", L"", L""));
    EXPECT_TRUE(TaskExists(L"Job A", L"\\", L"c:\\apps\\TOOL.EXE"));
    EXPECT_FALSE(TaskExists(L"Job A", L"\\", L"C:\\Apps\\Other.exe"));
    EXPECT_FALSE(TaskExists(L"Job B", L"", L""));
    // A folder that does not exist counts as no task, not as an error.
    EXPECT_FALSE(TaskExists(L"Job A", L"\\Missing", L""));
    // An unreachable scheduler also answers false here, although the task is still in the fake.
    fake->Available = false;
    EXPECT_FALSE(TaskExists(L"Job A", L"", L""));
}

TEST_F(FakeScheduler, ActionOfAnotherKindIsAnError) {
    fake->Add(L"\\", L"Mail", L"");
    // With an action of kind 6 the lookup by name alone still succeeds; only the comparison with a
    // program throws, because it has to look at the actions.
    fake->Folders[L"\\"][L"Mail"].Actions.push_back({6, L""});
    EXPECT_TRUE(TaskExists(L"Mail", L"", L""));
    EXPECT_THROW(TaskExists(L"Mail", L"", L"C:\\x.exe"), ETaskSchedulerError);
}

TEST_F(FakeScheduler, DeleteTaskOfRootAndSubfolder) {
    fake->Add(L"\\", L"Keep", L"C:\\k.exe");
    fake->Add(L"\\Sub", L"Gone", L"C:\\g.exe");
    // Deleting a task that is not there counts as success and leaves the other tasks alone.
    EXPECT_TRUE(DeleteTask(L"Nothing", L""));
    EXPECT_EQ(fake->Folders[L"\\"].size(), 1u);
    EXPECT_TRUE(DeleteTask(L"Gone", L"\\Sub"));
    EXPECT_TRUE(fake->Folders[L"\\Sub"].empty());
    EXPECT_TRUE(DeleteTask(L"Keep", L""));
    EXPECT_TRUE(fake->Folders[L"\\"].empty());
}

TEST_F(FakeScheduler, RegistersWithStartTodayInTheRootForEmptyFolder) {
    ASSERT_TRUE(CreateScheduledTask(L"T", L"desc", L"C:\\P\\a.exe", L"-x", kTriggerDaily, L"PT1H", 0, 0,
                                    classlib::EncodeTime(7, 5, 9, 0), L"me", L""));
    ASSERT_EQ(fake->Registered.size(), 1u);
    const auto& [folder, spec] = fake->Registered[0];
    EXPECT_EQ(folder, L"\\");
    // The working directory is not passed in; it is the folder part of the program path.
    EXPECT_EQ(spec.WorkingDir, L"C:\\P");
    EXPECT_EQ(spec.RepeatInterval, L"PT1H");
    // Ten characters of date and nine of time: 07:05:09 becomes "T07:05:09" behind today's date,
    // 19 in all.
    ASSERT_EQ(spec.StartBoundary.size(), 19u);
    EXPECT_EQ(spec.StartBoundary.substr(10), L"T07:05:09");
    unsigned y, m, d;
    classlib::DecodeDate(classlib::Date(), y, m, d);
    wchar_t date[16];
    swprintf(date, 16, L"%04u-%02u-%02u", y, m, d);
    EXPECT_EQ(spec.StartBoundary.substr(0, 10), date);
    // A registration that works must not run the command line as well.
    EXPECT_TRUE(commands.empty());
}

TEST_F(FakeScheduler, FallbackCommandLines) {
    fake->Available = false;
    const classlib::TDateTime t = classlib::EncodeTime(21, 30, 0, 0);
    // The program stands in single quotes inside the double-quoted /tr value, with its arguments
    // behind it.
    const std::wstring head = L"/create /tn \"N\" /tr \"'C:\\P\\a.exe' -c\" /rl HIGHEST";
    // Both day fields are bit masks. For the week, bit 0 is Sunday: 1 gives SUN, 2 gives MON and
    // 64, bit 6, gives SAT. For the month, bit n stands for day n + 1: 1 | 4 | (1 << 30) sets bits
    // 0, 2 and 30 and gives "1,3,31". Only the daily case expects the start time in its tail.
    struct Case { int trigger, dow, dom; std::wstring tail; };
    const Case cases[] = {
        {kTriggerDaily, 0, 0, L" /sc DAILY /st \"21:30:00\" /f"},
        {kTriggerWeekly, 1, 0, L" /sc WEEKLY /d \"SUN\" /f"},
        {kTriggerWeekly, 2, 0, L" /sc WEEKLY /d \"MON\" /f"},
        {kTriggerWeekly, 64, 0, L" /sc WEEKLY /d \"SAT\" /f"},
        {kTriggerMonthly, 0, 1 | 4 | (1 << 30), L" /sc MONTHLY /mo \"1\" /d \"1,3,31\" /f"},
        {kTriggerIdle, 0, 0, L" /sc ONIDLE /i \"10\" /f"},
        {kTriggerLogon, 0, 0, L" /sc ONLOGON /f"},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that exactly one command and index 0 belong to the call below.
        commands.clear();
        EXPECT_TRUE(CreateScheduledTask(L"N", L"", L"C:\\P\\a.exe", L"-c", c.trigger, L"", c.dow, c.dom, t, L"", L""));
        ASSERT_EQ(commands.size(), 1u) << c.trigger;
        EXPECT_EQ(commands[0], L"\"" + SchtasksPath() + L"\" " + head + c.tail);
        EXPECT_EQ(apps[0], SchtasksPath());
    }
    // Types without a fallback and a monthly task without days run nothing.
    commands.clear();
    EXPECT_FALSE(CreateScheduledTask(L"N", L"", L"C:\\P\\a.exe", L"", 1, L"", 0, 0, t, L"", L""));
    EXPECT_FALSE(CreateScheduledTask(L"N", L"", L"C:\\P\\a.exe", L"", kTriggerMonthly, L"", 0, 0, t, L"", L""));
    EXPECT_TRUE(commands.empty());
}

TEST_F(FakeScheduler, FallbackSuccessIsTheExitCode) {
    // The backend stays available here but refuses the registration, which leads to the command
    // line too.
    fake->RegisterWorks = false;
    exitCode = 1;
    EXPECT_FALSE(CreateScheduledTask(L"N", L"", L"C:\\a.exe", L"", kTriggerLogon, L"", 0, 0, 0, L"", L""));
    exitCode = 0;
    EXPECT_TRUE(CreateScheduledTask(L"N", L"", L"C:\\a.exe", L"", kTriggerLogon, L"", 0, 0, 0, L"", L""));
    // Both calls reached the runner, so the differing results come from the exit code alone.
    EXPECT_EQ(commands.size(), 2u);
}

TEST_F(FakeScheduler, FieldsThatBreakTheQuotingAreRefused) {
    fake->Available = false;
    // Each case would change how the command line is split. A double quote ends its field early, a
    // single quote in the program path ends the inner quoting, and a backslash at the end of the
    // name or the arguments would escape the closing quote. An empty name is refused as well.
    struct Case { std::wstring name, exe, args; };
    const Case cases[] = {
        {L"a\" /tr calc", L"C:\\a.exe", L""},
        {L"N", L"C:\\a\".exe", L""},
        {L"N", L"C:\\it's.exe", L""},
        {L"N", L"C:\\a.exe", L"x\" /ru SYSTEM"},
        {L"N\\", L"C:\\a.exe", L""},
        {L"N", L"C:\\a.exe", L"ends\\"},
        {L"", L"C:\\a.exe", L""},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(CreateScheduledTask(c.name, L"", c.exe, c.args, kTriggerLogon, L"", 0, 0, 0, L"", L""))
            << std::string(c.name.begin(), c.name.end());
    // The refusal comes before the runner is called, not from its exit code.
    EXPECT_TRUE(commands.empty());
}

TEST(RunAndWait, ExitCodeAndBoundedWait) {
    wchar_t sys[MAX_PATH];
    GetSystemDirectoryW(sys, MAX_PATH);
    std::wstring cmd = std::wstring(sys) + L"\\cmd.exe";
    EXPECT_EQ(RunAndWait(cmd, L"cmd.exe /c exit 7", SW_HIDE, 30000), 7);
    // A program that cannot be started gives -1, which keeps it apart from the 7 of a program that
    // ran and ended.
    EXPECT_EQ(RunAndWait(L"C:\\no\\such\\program.exe", L"x", SW_HIDE, 1000), -1);
    EXPECT_EQ(RunAndWait(L"", L"cmd.exe /c exit 7", SW_HIDE, 30000), -1) << "nothing is looked for along PATH";
}

// The real Task Scheduler service of the test system.
TEST(RealScheduler, DailyTaskCreatedFoundAndDeleted) {
    TaskSchedulerSeam::SetBackend(TaskSchedulerSeam::MakeComBackend());
    // Exit code 1 makes a failed registration come back as false instead of being hidden by the
    // command line.
    SetCommandRunner([](const std::wstring&, const std::wstring&) { return 1; });   // never the fallback
    const std::wstring name = testsupport::UniqueName();
    wchar_t sys[MAX_PATH];
    GetSystemDirectoryW(sys, MAX_PATH);
    const std::wstring exe = std::wstring(sys) + L"\\notepad.exe";
    ASSERT_TRUE(ConnectTaskService());
    bool created = false;
    // An exception becomes a recorded failure, so the test still goes on to delete the task and
    // reset the backend and runner.
    try {
        created = CreateScheduledTask(name, L"test task", exe, L"", kTriggerDaily, L"", 0, 0,
                                      classlib::EncodeTime(3, 0, 0, 0), L"CorvaneTest", L"");
    } catch (const ETaskSchedulerError& e) {
        ADD_FAILURE() << e.what();
    }
    EXPECT_TRUE(created);
    EXPECT_TRUE(TaskExists(name, L"", L""));
    EXPECT_TRUE(TaskExists(name, L"\\", L""));
    std::wstring upper = exe;
    for (auto& ch : upper) ch = towupper(ch);
    TTaskInfo seen;
    ASSERT_TRUE(FindRootTask(name, seen));
    // The program path can only be compared when the scheduler hands the definition back;
    // otherwise the lookups by name above have to do.
    if (seen.DefinitionRead) {
        ASSERT_EQ(seen.Actions.size(), 1u);
        EXPECT_EQ(seen.Actions[0].Path, exe);
        EXPECT_TRUE(TaskExists(name, L"", upper));
        EXPECT_FALSE(TaskExists(name, L"", exe + L"x"));
    } else {
        // Wine cannot hand back a registered task's definition; the program check is covered by the
        // fake scheduler.
        std::printf("note: the scheduler does not give the task's definition back\n");
    }
    // A daily task at 03:00 runs next at 03:00 of today or a later day.
    if (seen.HasNextRun) {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        // Only hour, minute and a year not in the past are checked, as the next run may fall on
        // today or a later day.
        EXPECT_EQ(seen.NextRun.wHour, 3);
        EXPECT_EQ(seen.NextRun.wMinute, 0);
        EXPECT_GE(seen.NextRun.wYear, now.wYear);
    } else {
        std::printf("note: the scheduler reports no next run time for a daily task\n");
    }
    TTaskInfo info;
    EXPECT_TRUE(FindRootTask(name, info));
    EXPECT_EQ(info.Name, name);
    EXPECT_TRUE(DeleteTask(name, L""));
    EXPECT_FALSE(TaskExists(name, L"", L""));
    SetCommandRunner(nullptr);
    TaskSchedulerSeam::SetBackend(nullptr);
}
