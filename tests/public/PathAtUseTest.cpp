// Paths judged at the time of use: whole-component containment, the administrators-only access list,
// and objects opened on themselves whose final path decides, so that a link placed between a check and
// a use is refused.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "public/PathAtUse.h"
#include "tests/support/FakeFileSystem.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/SddlDescriptor.h"
#include "tests/support/TestSupport.h"

using PathAtUse::TRefusal;
using testsupport::TempDir;

namespace {

constexpr DWORD kRead = FILE_READ_ATTRIBUTES;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::vector<BYTE> Descriptor(const wchar_t* sddl) { return testsupport::SddlDescriptor(sddl); }

// The short (8.3) form of an existing path, as the system gives it.
std::wstring ShortForm(const std::wstring& path) {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD n = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

std::wstring Upper(std::wstring text) {
    CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

}  // namespace

TEST(PathAtUse, ContainmentComparesWholeComponents) {
    struct Case {
        const wchar_t *path, *folder;
        bool sameOrInside, inside;
    } cases[] = {
        {L"C:\\Temp\\a.txt", L"C:\\Temp", true, true},
        {L"C:\\temp\\A\\b", L"c:\\TEMP\\", true, true},
        {L"C:\\Temp", L"C:\\Temp", true, false},
        {L"C:\\Temp\\", L"C:\\Temp", true, false},
        {L"C:\\Templates\\a", L"C:\\Temp", false, false},
        {L"C:\\Tem", L"C:\\Temp", false, false},
        {L"C:\\Temp\\..\\Windows\\x", L"C:\\Temp", false, false},
        {L"C:\\x", L"C:\\", true, true},
        {L"D:\\Temp\\a", L"C:\\Temp", false, false},
        {L"\\\\?\\C:\\Temp\\a", L"C:\\Temp", true, true},
        {L"\\\\server\\share\\a", L"\\\\server\\share", true, true},
        {L"", L"C:\\Temp", false, false},
        {L"C:\\Temp\\a", L"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathAtUse::IsSameOrInside(c.path, c.folder), c.sameOrInside) << c.path << L" in " << c.folder;
        EXPECT_EQ(PathAtUse::IsInside(c.path, c.folder), c.inside) << c.path << L" in " << c.folder;
    }
}

TEST(PathAtUse, OnlyAnAdministratorsOwnedListThatOthersCannotWriteIsAdminOnly) {
    struct Case {
        const wchar_t* sddl;
        bool adminOnly;
    } cases[] = {
        {PathAtUse::kAdminOnlySddl, true},
        {L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true},
        // Others may read and list.
        {L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)(A;OICI;0x1200a9;;;WD)", true},
        // The creator-owner entry only passes to what administrators create.
        {L"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;FA;;;CO)", true},
        // A deny entry takes nothing away from the check.
        {L"O:BAD:P(D;;FA;;;WD)(A;OICI;FA;;;BA)", true},
        {L"O:BUD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},                 // owned by the users
        {L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;BA)", false},                // owned by one user
        {L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FW;;;BU)", false},                 // users write
        {L"O:BAD:P(A;OICI;FA;;;BA)(A;;SD;;;S-1-5-21-1-2-3-1001)", false},    // a user may delete it
        {L"O:BAD:P(A;OICI;FA;;;BA)(A;;WD;;;AU)", false},                     // others change the list
        {L"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;FA;;;BU)", false},              // passes write to children
        {L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;GW;;;WD)", false},
        {L"O:BA", false},                                                    // no access list: all may
    };
    for (const auto& c : cases) {
        const std::vector<BYTE> sd = Descriptor(c.sddl);
        ASSERT_FALSE(sd.empty()) << c.sddl;
        EXPECT_EQ(PathAtUse::IsAdminOnly(sd), c.adminOnly) << c.sddl;
    }
    // A present but null access list lets everybody in (built by hand: this Wine reads
    // "NO_ACCESS_CONTROL" as an empty list).
    {
        BYTE admins[SECURITY_MAX_SID_SIZE];
        DWORD sidSize = sizeof admins;
        ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &sidSize));
        SECURITY_DESCRIPTOR absolute{};
        ASSERT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
        ASSERT_TRUE(SetSecurityDescriptorOwner(&absolute, admins, FALSE));
        ASSERT_TRUE(SetSecurityDescriptorDacl(&absolute, TRUE, nullptr, FALSE));
        DWORD size = 0;
        MakeSelfRelativeSD(&absolute, nullptr, &size);
        std::vector<BYTE> relative(size);
        ASSERT_TRUE(MakeSelfRelativeSD(&absolute, relative.data(), &size));
        EXPECT_FALSE(PathAtUse::IsAdminOnly(relative));
    }
    EXPECT_FALSE(PathAtUse::IsAdminOnly({}));
    EXPECT_FALSE(PathAtUse::IsAdminOnly(std::vector<BYTE>(64, 0xAB)));
}

TEST(PathAtUse, AnObjectOpensAsWrittenAndInsideItsFolder) {
    TempDir dir;
    const std::wstring file = dir.WriteFile(L"sub\\a.bin", 10);
    PathAtUse::THeld held;
    ASSERT_EQ(PathAtUse::OpenAsWritten(file, kRead, kShareAll, held), TRefusal::None);
    EXPECT_TRUE(held.Open());
    EXPECT_TRUE(PathAtUse::IsSameOrInside(held.FinalPath(), file) && PathAtUse::IsSameOrInside(file, held.FinalPath()))
        << held.FinalPath();
    EXPECT_EQ(PathAtUse::OpenInside(file, dir.Path(), kRead, kShareAll, held), TRefusal::None);
    EXPECT_EQ(PathAtUse::OpenInside(file, dir.File(L"other"), kRead, kShareAll, held), TRefusal::Outside);
    EXPECT_FALSE(held.Open());
    EXPECT_EQ(PathAtUse::OpenInside(dir.Path(), dir.Path(), kRead, kShareAll, held), TRefusal::Outside);
    EXPECT_EQ(PathAtUse::OpenAsWritten(dir.File(L"missing"), kRead, kShareAll, held), TRefusal::OpenFailed);
}

// A parent swapped for a junction after the path was checked: the object opens, but its final path is
// the junction's target, so it is neither as written nor inside the folder it was checked in.
TEST(PathAtUse, AParentSwappedForAJunctionIsRefusedAtTheTimeOfUse) {
    TempDir dir;
    const std::wstring file = dir.WriteFile(L"checked\\a.bin", 10);
    testsupport::ScopedFakePathAtUse seam;
    PathAtUse::THeld held;
    ASSERT_EQ(PathAtUse::OpenInside(file, dir.File(L"checked"), kRead, kShareAll, held), TRefusal::None);
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    seam.fake->Redirect(dir.File(L"checked"), windows);
    ASSERT_TRUE(PathAtUse::IsSameOrInside(PathAtUse::FinalPathOf(held.Handle()), windows))
        << "precondition: the open object leads into the Windows folder";
    EXPECT_FALSE(PathAtUse::IsAsWritten(held.Handle(), file));
    EXPECT_TRUE(PathAtUse::IsSameOrInside(PathAtUse::ResolvedPath(file), windows));
    EXPECT_EQ(PathAtUse::ResolvedPath(dir.File(L"checked\\missing")), L"");
    EXPECT_EQ(PathAtUse::OpenAsWritten(file, kRead, kShareAll, held), TRefusal::Moved);
    EXPECT_EQ(PathAtUse::OpenInside(file, dir.File(L"checked"), kRead, kShareAll, held), TRefusal::Outside);
    EXPECT_FALSE(held.Open());
}

// The spellings of one place are the same place, for the path as written and for the final path of
// the object opened by it: another case, a short name for a long one (looked up on the disk), a long
// name that holds a "~". A sibling whose name begins with the other's, the short names of two
// folders, and a folder that leads elsewhere (a link, through the seam) are not.
TEST(PathAtUse, SpellingsOfOnePlaceAreTheSamePlaceAndOthersAreNot) {
    TempDir dir;
    for (const wchar_t* name : {L"Long Folder Name", L"Long Folder Other", L"ab", L"abc", L"x~y", L"link"})
        ASSERT_TRUE(CreateDirectoryW(dir.File(name).c_str(), nullptr));
    const std::wstring longName = dir.File(L"Long Folder Name");
    const std::wstring file = dir.WriteFile(L"Long Folder Name\\a file.bin", 4);
    const std::wstring shortName = ShortForm(longName), shortOther = ShortForm(dir.File(L"Long Folder Other"));
    const std::wstring shortFile = ShortForm(file);
    ASSERT_TRUE(shortName.find(L'~') != std::wstring::npos && shortFile.find(L'~') != std::wstring::npos)
        << "precondition: the system gives the folder and the file short names: " << shortName << L" " << shortFile;
    ASSERT_FALSE(PathAtUse::IsSameOrInside(shortOther, shortName) || PathAtUse::IsSameOrInside(shortName, shortOther))
        << "precondition: the two folders have short names of their own";
    testsupport::ScopedFakePathAtUse seam;
    seam.fake->Redirect(dir.File(L"link"), dir.File(L"abc"));
    struct Case {
        const char* name;
        std::wstring written, other;
        bool same;
        TRefusal open;   // opening written as written
    } cases[] = {
        {"another case", Upper(longName), longName, true, TRefusal::None},
        {"a short name and its long form", shortName, longName, true, TRefusal::None},
        {"a short file name in a short folder name", shortFile, Upper(file), true, TRefusal::None},
        {"a long name with a \"~\"", dir.File(L"X~Y"), dir.File(L"x~y"), true, TRefusal::None},
        {"the short names of two folders", shortName, shortOther, false, TRefusal::None},
        {"a sibling whose name begins with the other's", dir.File(L"abc"), dir.File(L"ab"), false, TRefusal::None},
        {"a folder that leads elsewhere", dir.File(L"link"), dir.File(L"link"), true, TRefusal::Moved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PathAtUse::IsSamePlace(c.written, c.other), c.same);
        EXPECT_EQ(PathAtUse::IsSamePlace(c.other, c.written), c.same);
        EXPECT_EQ(PathAtUse::IsSameOrInside(c.written, c.other), c.same);
        PathAtUse::THeld held;
        ASSERT_EQ(PathAtUse::OpenAsWritten(c.written, kRead, kShareAll, held), c.open) << c.written;
        if (c.open == TRefusal::None) {
            EXPECT_EQ(PathAtUse::IsSamePlace(held.FinalPath(), c.other), c.same) << held.FinalPath();
            EXPECT_TRUE(PathAtUse::IsAsWritten(held.Handle(), c.written));
        }
    }
    EXPECT_FALSE(PathAtUse::IsSamePlace(PathAtUse::ResolvedPath(dir.File(L"link")), dir.File(L"link")))
        << "the link's own final path is its target's";
    EXPECT_TRUE(PathAtUse::IsSamePlace(PathAtUse::Canonical(shortFile), file)) << "the long form of a short name";
    EXPECT_FALSE(PathAtUse::IsSamePlace(L"", L""));
}

TEST(PathAtUse, AReparsePointIsRefusedAndNotFollowed) {
    TempDir dir;
    const std::wstring link = dir.File(L"link");
    ASSERT_TRUE(CreateDirectoryW(link.c_str(), nullptr));
    testsupport::ScopedFakeFileSystem fs;
    fs->MarkLink(link, IO_REPARSE_TAG_MOUNT_POINT);
    PathAtUse::THeld held;
    EXPECT_EQ(PathAtUse::OpenAsWritten(link, kRead, kShareAll, held), TRefusal::ReparsePoint);
    EXPECT_EQ(PathAtUse::OpenInside(link, dir.Path(), kRead, kShareAll, held), TRefusal::ReparsePoint);
    EXPECT_EQ(PathAtUse::OpenAdminFolder(link, held), TRefusal::ReparsePoint);
    EXPECT_FALSE(held.Open());
}

TEST(PathAtUse, AnAdminFolderIsMadeHeldAgainstRenamingAndCheckedAtEveryOpen) {
    TempDir dir;
    testsupport::ScopedFakePathAtUse seam;
    const std::wstring folder = dir.File(L"Admin");
    {
        PathAtUse::THeld held;
        ASSERT_EQ(PathAtUse::OpenAdminFolder(folder, held), TRefusal::None);
        EXPECT_TRUE(testsupport::PathExists(folder));
        // Nobody renames it away while it is held.
        EXPECT_FALSE(MoveFileW(folder.c_str(), dir.File(L"Moved").c_str()));
        EXPECT_TRUE(testsupport::PathExists(folder));
        // Files can still be made in it.
        EXPECT_FALSE(dir.WriteFile(L"Admin\\f.bin", 3).empty());
    }
    EXPECT_TRUE(MoveFileW(folder.c_str(), dir.File(L"Moved").c_str()));
    ASSERT_TRUE(MoveFileW(dir.File(L"Moved").c_str(), folder.c_str()));
    // An existing folder that others may write (or whose owner is a user) is not used.
    PathAtUse::THeld held;
    seam.fake->SetSecurity(L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;BU)");
    EXPECT_EQ(PathAtUse::OpenAdminFolder(folder, held), TRefusal::NotAdminOnly);
    seam.fake->SetSecurity(L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;BA)");
    EXPECT_EQ(PathAtUse::OpenAdminFolder(folder, held), TRefusal::NotAdminOnly);
    seam.fake->SetSecurity(L"");
    EXPECT_EQ(PathAtUse::OpenAdminFolder(folder, held), TRefusal::NotAdminOnly);
    EXPECT_FALSE(held.Open());
    // A file of that name is no folder.
    const std::wstring file = dir.WriteFile(L"plain", 3);
    seam.fake->SetSecurity(PathAtUse::kAdminOnlySddl);
    EXPECT_EQ(PathAtUse::OpenAdminFolder(file, held), TRefusal::OpenFailed);
    // A folder reached through a junction is refused.
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"elsewhere").c_str(), nullptr));
    seam.fake->Redirect(folder, dir.File(L"elsewhere"));
    EXPECT_EQ(PathAtUse::OpenAdminFolder(folder, held), TRefusal::Moved);
    // No parent: nothing is made.
    EXPECT_EQ(PathAtUse::OpenAdminFolder(dir.File(L"none\\Admin"), held), TRefusal::OpenFailed);
    EXPECT_FALSE(testsupport::PathExists(dir.File(L"none")));
}
