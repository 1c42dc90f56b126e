// Entry point shared by every test program: GoogleTest with wide arguments.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "public/WorkFolder.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestSupport.h"

namespace {

// The pointer is shared by every test of the program: one that leaves it over a control would make the
// next test's window start with a hot or hinted control. Every test starts with it in the screen's
// bottom-left corner, where no test puts a window (notices slide in at the right, caption buttons are
// at the top right).
class ParkPointer : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        SetCursorPos(0, GetSystemMetrics(SM_CYSCREEN) - 1);
        // Each test's windows are judged at their own first size.
        testsupport::ResetLayoutCheck();
    }
};

// A program that hangs is ended by the test command's time limit without a report. Each test's name
// is written beside the program as it starts (Program.running), so the command can say which test
// hung; the file goes when the program ends normally.
class NoteRunningTest : public testing::EmptyTestEventListener {
public:
    NoteRunningTest()
    {
        wchar_t self[MAX_PATH] = {};
        const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
        path_ = std::wstring(self, n);
        const size_t dot = path_.find_last_of(L'.');
        if (dot != std::wstring::npos) path_.resize(dot);
        path_ += L".running";
    }

private:
    void OnTestStart(const testing::TestInfo& info) override
    {
        HANDLE f = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) return;
        const std::string name = std::string(info.test_suite_name()) + "." + info.name() + "\n";
        DWORD written = 0;
        WriteFile(f, name.data(), static_cast<DWORD>(name.size()), &written, nullptr);
        CloseHandle(f);
    }
    void OnTestProgramEnd(const testing::UnitTest&) override { DeleteFileW(path_.c_str()); }

    std::wstring path_;
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // A crash must end the program with a report, not with Wine's crash dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    // The programs' work folder lies beside the program, which for a test program is no place a test
    // may write: each test program has its own below its temporary folder.
    testsupport::TempDir workBase;
    WorkFolder::SetPlace(workBase.File(L"Work"));
    testing::UnitTest::GetInstance()->listeners().Append(new ParkPointer);
    testing::UnitTest::GetInstance()->listeners().Append(new NoteRunningTest);
    const int result = RUN_ALL_TESTS();
    WorkFolder::SetPlace({});
    return result;
}
