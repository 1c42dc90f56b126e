// The program a command line starts, as the system's process start finds it, and the programs that
// host others. The file system is a fake: which paths are files, and the long names of short ones.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "classlib/SysUtils.h"
#include "public/CommandProgram.h"

using namespace CommandProgram;

namespace {

struct FakeDisk {
    std::set<std::wstring> files;                 // upper case
    std::map<std::wstring, std::wstring> longer;  // upper-case short path -> long path
    TPathFacts Facts() const {
        TPathFacts f;
        f.IsFile = [this](const std::wstring& p) { return files.count(classlib::UpperCase(p)) != 0; };
        f.LongPath = [this](const std::wstring& p) {
            auto it = longer.find(classlib::UpperCase(p));
            if (it != longer.end()) return it->second;
            return files.count(classlib::UpperCase(p)) ? p : std::wstring();
        };
        return f;
    }
};

}  // namespace

TEST(CommandProgram, TheCandidatesAreTheTextUpToEachBlankInTurn) {
    EXPECT_EQ(Candidates(L"C:\\Program Files\\My App\\app.exe -x"),
              (std::vector<std::wstring>{L"C:\\Program.exe", L"C:\\Program Files\\My.exe",
                                         L"C:\\Program Files\\My App\\app.exe", L"C:\\Program Files\\My App\\app.exe -x"}));
    EXPECT_EQ(Candidates(L"  \"C:\\a b\\c\" /run"), (std::vector<std::wstring>{L"C:\\a b\\c.exe"}));
    EXPECT_EQ(Candidates(L"\\??\\C:\\drv\\x.sys"), (std::vector<std::wstring>{L"C:\\drv\\x.sys"}));
    EXPECT_TRUE(Candidates(L"   ").empty());
}

TEST(CommandProgram, TheProgramIsTheFirstCandidateThatIsAFileMadeCanonical) {
    FakeDisk disk;
    disk.files = {L"C:\\PROGRAM FILES\\MY APP\\APP.EXE", L"C:\\X.EXE", L"C:\\OURS\\OURS.EXE"};
    struct Case {
        const wchar_t* line;
        const wchar_t* program;
    };
    const Case cases[] = {
        // Cut at the first ".exe", this was judged as the program in C:\ours.
        {L"C:\\ours\\ours.exe\\..\\..\\x.exe", L"C:\\x.exe"},
        {L"C:\\ours\\.\\sub\\..\\ours.exe /y", L"C:\\ours\\ours.exe"},
        {L"\"C:\\ours\\ours.exe\\..\\..\\x.exe\" /y", L"C:\\x.exe"},
        {L"C:\\Program Files\\My App\\app.exe -x", L"C:\\Program Files\\My App\\app.exe"},
        // Nothing there yet: the first candidate that names a program file by its own extension.
        {L"C:\\Program Files\\Gone\\gone.exe -x", L"C:\\Program Files\\Gone\\gone.exe"},
        {L"C:\\tool", L"C:\\tool.exe"},
        {L"C:\\..\\..\\x.exe", L"C:\\x.exe"},
        {L"relative\\x.exe", L""},
        {L"\\\\server\\share\\x.exe", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramOfCommandLine(c.line, disk.Facts()), c.program) << classlib::WideToUtf8(c.line);

    // A planted C:\Program.exe is what the system would start.
    disk.files.insert(L"C:\\PROGRAM.EXE");
    EXPECT_EQ(ProgramOfCommandLine(L"C:\\Program Files\\My App\\app.exe -x", disk.Facts()), L"C:\\Program.exe");
}

TEST(CommandProgram, ShortNamesAreMadeLongBeforeTheyAreJudged) {
    FakeDisk disk;
    const std::wstring longPs = L"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
    disk.files = {classlib::UpperCase(longPs)};
    disk.longer[L"C:\\WINDOWS\\SYSTEM32\\WINDOW~1\\V1.0\\POWERS~1.EXE"] = longPs;
    disk.longer[L"C:\\PROGRA~1\\NEWAPP"] = L"C:\\Program Files\\NewApp";
    const std::wstring p = ProgramOfCommandLine(L"C:\\WINDOWS\\SYSTEM32\\WINDOW~1\\V1.0\\POWERS~1.EXE -nop", disk.Facts());
    EXPECT_EQ(p, longPs);
    EXPECT_TRUE(IsSharedHostProgram(p));
    // A file not there yet: its folder is made long.
    EXPECT_EQ(CanonicalPath(L"C:\\PROGRA~1\\NEWAPP\\new.exe", disk.Facts()), L"C:\\Program Files\\NewApp\\new.exe");
}

TEST(CommandProgram, SharedHostsByNameInEitherFormAndTheirShortSpellings) {
    struct Case {
        const wchar_t* path;
        bool host;
    };
    const Case cases[] = {
        {L"C:\\Windows\\System32\\svchost.exe", true},
        {L"\\Device\\HarddiskVolume1\\Program Files\\PowerShell\\7\\pwsh.exe", true},
        {L"C:\\Windows\\System32\\MSIEXEC.EXE", true},
        {L"C:\\Windows\\System32\\conhost.exe", true},
        {L"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\POWERS~1.EXE", true},
        {L"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powers~2.exe", true},
        {L"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\PO1A2B~1.EXE", true},  // the hashed form
        {L"\"C:\\Windows\\System32\\cmd.exe\" ", true},
        {L"C:\\Windows\\notepad.exe", false},
        {L"C:\\Windows\\System32\\POWERS~1.DLL", false},
        {L"C:\\Windows\\System32\\POWERX~1.EXE", false},
        {L"C:\\Windows\\System32\\SVCHOS~1.EXE", false},  // svchost.exe has no short alias of its own
        {L"C:\\Windows\\System32\\svchost.exe.bak", false},
        {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSharedHostProgram(c.path), c.host) << classlib::WideToUtf8(c.path);
}
