// Programs started by their full path: the command line CreateProcess is given, each argument quoted,
// and what is refused before anything starts.
#include <gtest/gtest.h>

#include <optional>

#include "public/ShellHelpers.h"

TEST(ProgramStart, TheCommandLineQuotesEveryArgumentAndRefusesWhatCannotBeQuoted) {
    std::optional<ShellHelpers::TProgramStart> made;
    ShellHelpers::SetProgramStarter([&](const ShellHelpers::TProgramStart& s, HANDLE* process) {
        made = s;
        if (process) *process = nullptr;
        return true;
    });
    const std::wstring exe = L"C:\\Program Files\\Corvane Helmstrand\\Corvane.exe";
    struct Case {
        const char* what;
        std::wstring program;
        std::vector<std::wstring> args;
        const wchar_t* line;   // nullptr: refused, nothing started
    } cases[] = {
        {"no arguments", exe, {}, L"\"C:\\Program Files\\Corvane Helmstrand\\Corvane.exe\""},
        {"a switch and a path with blanks", exe, {L"-shred", L"C:\\a b\\c.txt"},
         L"\"C:\\Program Files\\Corvane Helmstrand\\Corvane.exe\" \"-shred\" \"C:\\a b\\c.txt\""},
        {"a folder's trailing backslash", exe, {L"C:\\a b\\"},
         L"\"C:\\Program Files\\Corvane Helmstrand\\Corvane.exe\" \"C:\\a b\\\\\""},
        {"an empty argument", exe, {L""}, L"\"C:\\Program Files\\Corvane Helmstrand\\Corvane.exe\" \"\""},
        {"a share's program", L"\\\\server\\share\\Setup.exe", {}, L"\"\\\\server\\share\\Setup.exe\""},
        {"a quote in an argument", exe, {L"a\" /evil"}, nullptr},
        {"a line break in an argument", exe, {L"a\r\nb"}, nullptr},
        {"a bare name (searched, or looked up)", L"Corvane.exe", {}, nullptr},
        {"a relative path", L"sub\\Corvane.exe", {}, nullptr},
        {"a quote in the program", L"C:\\x\".exe", {}, nullptr},
    };
    for (const Case& c : cases) {
        made.reset();
        const bool started = ShellHelpers::StartProgram(c.program, c.args);
        EXPECT_EQ(started, c.line != nullptr) << c.what;
        if (c.line) {
            ASSERT_TRUE(made.has_value()) << c.what;
            EXPECT_EQ(made->Program, c.program) << c.what;
            EXPECT_EQ(made->CommandLine, c.line) << c.what;
        } else {
            EXPECT_FALSE(made.has_value()) << c.what;
        }
    }
    ShellHelpers::SetProgramStarter(nullptr);
}
