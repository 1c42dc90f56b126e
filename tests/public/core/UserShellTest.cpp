// Documents and addresses are opened with the user's own rights: the programs hand them to the
// opener seam (the desktop's shell in the shipped programs), never to this elevated process's shell,
// which would start a handler any process of the user registered under its own classes.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "public/ShellHelpers.h"
#include "public/UserShell.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/support/TestSupport.h"

namespace {

struct RecordingOpener : UserShell::IOpener {
    std::vector<UserShell::TOpenRequest> opened;
    bool Open(const UserShell::TOpenRequest& r) override {
        opened.push_back(r);
        return true;
    }
};

// A file type with an "open" handler under the user's own classes, as any process of the user can
// register one: it writes "<document>.ran" when it runs.
struct UserHandler {
    std::wstring ext, progId;
    UserHandler() {
        const std::wstring id = std::to_wstring(GetCurrentProcessId());
        ext = L".corv" + id;
        progId = L"CorvaneTestHandler" + id;
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        const std::wstring command = L"\"" + std::wstring(system) + L"\\cmd.exe\" /c echo ran> \"%1.ran\"";
        const std::wstring classes = L"Software\\Classes\\";
        RegSetKeyValueW(HKEY_CURRENT_USER, (classes + ext).c_str(), nullptr, REG_SZ, progId.c_str(),
                        static_cast<DWORD>((progId.size() + 1) * 2));
        RegSetKeyValueW(HKEY_CURRENT_USER, (classes + progId + L"\\shell\\open\\command").c_str(), nullptr, REG_SZ,
                        command.c_str(), static_cast<DWORD>((command.size() + 1) * 2));
    }
    ~UserHandler() {
        RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + ext).c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + progId).c_str());
    }
};

}  // namespace

TEST(UserShell, TheProgramsOpenersHandDocumentsToTheSeamAndNeverStartTheUsersHandler) {
    testsupport::TempDir dir;
    const UserHandler handler;
    const std::wstring doc = dir.WriteBytes(L"opened" + handler.ext, "x");
    const std::wstring proof = dir.WriteBytes(L"proof" + handler.ext, "x");
    auto rec = std::make_shared<RecordingOpener>();
    UserShell::SetOpener(rec);
    PublicFuns::ShellOpen(nullptr, doc);
    pubfun::ShellOpen(nullptr, L"https://example.invalid/page");
    EXPECT_TRUE(UserShell::Open(dir.Path(), L"", L""));
    PublicFuns::ShellOpen(nullptr, L"   ");   // blank: nothing
    UserShell::SetOpener(nullptr);
    ASSERT_EQ(rec->opened.size(), 3u);
    EXPECT_EQ(rec->opened[0].Target, doc);
    EXPECT_EQ(rec->opened[0].Verb, L"open");
    EXPECT_EQ(rec->opened[1].Target, L"https://example.invalid/page");
    EXPECT_EQ(rec->opened[2].Target, dir.Path());

    // What this process's own shell does with such a document: on Windows it starts the user's
    // handler (with this process's rights), which the openers above never asked it to do. This Wine
    // does not read the user's classes for the shell's verbs (no association is found): there only
    // the hand-over above is shown.
    const INT_PTR started = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", proof.c_str(), nullptr, nullptr, SW_HIDE));
    if (started == SE_ERR_NOASSOC) {
        EXPECT_FALSE(classlib::FileExists(doc + L".ran"));
        return;
    }
    ASSERT_GT(started, 32);
    EXPECT_TRUE(kelmtest::PumpUntil([&] { return classlib::FileExists(proof + L".ran"); }, 60000))
        << "the platform starts a handler of the user's classes";
    EXPECT_FALSE(classlib::FileExists(doc + L".ran"));
}

// Work that must not run with the program's rights runs only with the desktop shell's token. This Wine
// has no shell window and runs the test elevated: the work is not done at all, never with this
// process's rights instead, and the thread is left as it was.
TEST(UserShell, WithoutTheShellsTokenWorkForTheUserIsNotDone) {
    ASSERT_EQ(GetShellWindow(), nullptr) << "precondition: no desktop shell window here";
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    TOKEN_ELEVATION elevation{};
    DWORD got = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &got));
    CloseHandle(token);
    ASSERT_NE(elevation.TokenIsElevated, 0u) << "precondition: the test runs elevated, as the programs do";
    bool ran = false;
    EXPECT_FALSE(UserShell::RunWithUserRights([&] { return ran = true; }));
    EXPECT_FALSE(ran);
    HANDLE thread = nullptr;
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &thread));
    if (thread) CloseHandle(thread);
}
