// Entry point shared by every test program: GoogleTest with wide arguments.
#include <gtest/gtest.h>
#include <windows.h>

namespace {

// The pointer is shared by every test of the program: one that leaves it over a control would make the
// next test's window start with a hot or hinted control. Every test starts with it in the screen's
// bottom-left corner, where no test puts a window (notices slide in at the right, caption buttons are
// at the top right).
class ParkPointer : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        SetCursorPos(0, GetSystemMetrics(SM_CYSCREEN) - 1);
    }
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // A crash must end the program with a report, not with Wine's crash dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new ParkPointer);
    return RUN_ALL_TESTS();
}
