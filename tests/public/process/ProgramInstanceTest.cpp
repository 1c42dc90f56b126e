// Which running copy a start hands over to. Any process of the desktop can make the single-instance
// mutex or mapping first and show a window of our classes; a copy of the same program file that runs
// with lower rights is no copy to hand a command to. This Wine runs every process with the same
// rights, so the rights each process reports come through the checks' seam; the other copy is a real
// second process of this test program with a window of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include "classlib/SysUtils.h"
#include "public/ProgramInstance.h"
#include "tests/public/process/ChildProcess.h"

namespace {

using processtest::ChildProcess;

constexpr const wchar_t* kClass = L"CorvaneTestInstanceWindow";

// The child's top-level window of the class, once it is there (null when it never comes).
HWND WindowOf(DWORD pid) {
    for (int i = 0; i < 200; ++i) {
        for (HWND w = FindWindowExW(nullptr, nullptr, kClass, nullptr); w; w = FindWindowExW(nullptr, w, kClass, nullptr)) {
            DWORD owner = 0;
            if (GetWindowThreadProcessId(w, &owner) && owner == pid) return w;
        }
        Sleep(50);
    }
    return nullptr;
}

struct ScopedRights {
    explicit ScopedRights(ProgramInstance::TRightsProbe probe) { ProgramInstance::SetRightsProbe(std::move(probe)); }
    ~ScopedRights() { ProgramInstance::SetRightsProbe(nullptr); }
};

}  // namespace

// Run by the test below in a second copy of this program: shows a window of the class until ended.
TEST(ProcessChild, DISABLED_WindowForParent) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, kClass, L"copy", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(w, nullptr);
    const DWORD began = GetTickCount();
    MSG m;
    while (GetTickCount() - began < 120000) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
    }
}

// Another copy of this program file is believed (its window found, its process counted as the
// mutex's owner, the slot's window taken as a running copy's) only while it runs with at least this
// process's rights; with lower rights each of these passes it over.
TEST(ProgramInstance, AnotherCopyIsBelievedOnlyWithAtLeastTheseRights) {
    ChildProcess child(L"ProcessChild.DISABLED_WindowForParent");
    ASSERT_TRUE(child.Started());
    const HWND window = WindowOf(child.Pid());
    ASSERT_NE(window, nullptr) << "the precondition: the other copy shows its window";
    const std::wstring image = ChildProcess::ProgramPath();
    const struct {
        const char* name;
        int own, other;   // the rights each process reports
        bool believed;
    } cases[] = {
        {"both elevated", 1, 1, true},
        {"neither elevated", 0, 0, true},
        {"the other copy not elevated", 1, 0, false},
        {"the other copy elevated, this one not", 0, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DWORD other = child.Pid();
        ScopedRights rights([&c, other](HANDLE process) { return GetProcessId(process) == other ? c.other : c.own; });
        EXPECT_EQ(ProgramInstance::IsOwnProgramWindow(window), c.believed) << "the window a slot names";
        EXPECT_EQ(ProgramInstance::IsProgramWindow(window, image), c.believed);
        EXPECT_EQ(ProgramInstance::FindOwnProgramWindow(kClass) == window, c.believed) << "the window found by class";
        EXPECT_EQ(ProgramInstance::FindFolderProgramWindow(kClass, classlib::ExtractFileDir(image)) == window, c.believed);
        EXPECT_EQ(ProgramInstance::OtherOwnProcessRuns(), c.believed) << "the owner of the mutex";
    }
}
