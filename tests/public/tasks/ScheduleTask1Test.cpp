// Task Scheduler 1.0 work items: one test-marked item created, read back and deleted again.
#include <gtest/gtest.h>

#include <objbase.h>

#include "public/ScheduleTask1.h"
#include "tests/support/TestSupport.h"

using namespace UTaskFun1;

namespace {

// Copies a string the scheduler allocated and frees the original, so the caller owns nothing
// afterwards. A null pointer gives an empty string, and CoTaskMemFree accepts null.
std::wstring TakeString(LPWSTR s) {
    std::wstring r = s ? s : L"";
    CoTaskMemFree(s);
    return r;
}

}  // namespace

TEST(LegacyScheduler, ServiceRunsAndTheSchedulerIsReached) {
    EXPECT_EQ(StartLegacyScheduler(), 0u);
    EXPECT_TRUE(GetLegacyTaskScheduler());
    EXPECT_FALSE(GetCurrentUserName().empty());
}

TEST(LegacyScheduler, MissingTaskGivesNothing) {
    EXPECT_EQ(ActivateLegacyTask(testsupport::UniqueName()), nullptr);
}

TEST(LegacyScheduler, WorkItemIsCreatedWithATriggerAndDeleted) {
    testsupport::TempDir dir;
    const std::wstring exe = dir.WriteFile(L"tray.exe", 8);
    const std::wstring name = testsupport::UniqueName();
    // Deletes the work item even when a failed ASSERT leaves the test early. It is declared before
    // task and opened, so those pointers are released first and the deletion comes after them. On
    // the full path the item is already gone and the result of this second deletion is ignored.
    struct Cleanup {
        std::wstring name;
        ~Cleanup() { DeleteLegacyTask(name); }
    } cleanup{name};
    TLegacyTask task;
    ASSERT_TRUE(NewLegacyTask(name, exe, L"-StartTray", L"For auto check junk files and traces.", dir.Path(),
                              kRunOnlyIfLoggedOn, task));
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(AddLegacyTaskTrigger(task.get(), TriggerFromToday(TASK_TIME_TRIGGER_DAILY, 9)));
    // Let go of the created item first, so that what follows is read through an object looked up
    // again by name.
    task.reset();

    TLegacyTask opened = ActivateLegacyTask(name);
    ASSERT_NE(opened, nullptr);
    LPWSTR text = nullptr;
    ASSERT_HRESULT_SUCCEEDED(opened->GetApplicationName(&text));
    EXPECT_EQ(_wcsicmp(TakeString(text).c_str(), exe.c_str()), 0);
    ASSERT_HRESULT_SUCCEEDED(opened->GetParameters(&text));
    EXPECT_EQ(TakeString(text), L"-StartTray");
    ASSERT_HRESULT_SUCCEEDED(opened->GetComment(&text));
    EXPECT_EQ(TakeString(text), L"For auto check junk files and traces.");
    DWORD flags = 0;
    ASSERT_HRESULT_SUCCEEDED(opened->GetFlags(&flags));
    // Masked, so other flags set on the item do not matter.
    EXPECT_EQ(flags & kRunOnlyIfLoggedOn, kRunOnlyIfLoggedOn);
    WORD triggers = 0;
    ASSERT_HRESULT_SUCCEEDED(opened->GetTriggerCount(&triggers));
    EXPECT_EQ(triggers, 1);
    ITaskTrigger* tr = nullptr;
    // EXPECT_EQ above does not stop the test, so the count is checked again before trigger 0 is
    // asked for.
    if (triggers == 1 && SUCCEEDED(opened->GetTrigger(0, &tr))) {
        TASK_TRIGGER t{};
        // The structure's size must be filled in before GetTrigger is called.
        t.cbTriggerSize = sizeof(t);
        EXPECT_HRESULT_SUCCEEDED(tr->GetTrigger(&t));
        EXPECT_EQ(t.TriggerType, TASK_TIME_TRIGGER_DAILY);
        EXPECT_EQ(t.wStartHour, 9);
        EXPECT_EQ(t.Type.Daily.DaysInterval, 1);
        tr->Release();
    }
    opened.reset();

    EXPECT_EQ(DeleteLegacyTask(name), S_OK);
    EXPECT_EQ(ActivateLegacyTask(name), nullptr);
    EXPECT_NE(DeleteLegacyTask(name), S_OK);   // gone: the scheduler says so
}
