// Whether a program folder counts as an installed copy: the folder itself only administrators may
// write, and every folder above it up to the drive's root keeps its place for them alone. Wine keeps
// no owners or access lists on files, so each folder's descriptor comes through PathAtUse's seam, by
// the folder's final path; the folders themselves are real.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <map>

#include "classlib/SysUtils.h"
#include "public/InstalledProgram.h"
#include "public/PathAtUse.h"
#include "tests/support/TestSupport.h"

namespace {

// The system installer account's SID.
#define INSTALLER L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"

// A drive's root as the system sets it up: everyone may make new folders in it, and what is made
// there inherits a modify entry for them; only the administrators and the system change the root.
constexpr const wchar_t* kRootLike =
    L"O:SYD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;FA;;;BA)(A;;0x4;;;AU)";

// Every folder's descriptor from a table by final path; the ones the table does not name read as a
// drive's root does.
class TableSecurity : public PathAtUse::ISystem {
public:
    explicit TableSecurity(std::map<std::wstring, std::wstring> table) : real_(PathAtUse::System()) {
        for (auto& [path, sddl] : table) table_[PathAtUse::Canonical(path)] = sddl;
    }
    std::wstring FinalPath(HANDLE object) override { return real_->FinalPath(object); }
    std::vector<BYTE> Security(HANDLE object) override {
        const std::wstring final = PathAtUse::Canonical(real_->FinalPath(object));
        std::wstring sddl = kRootLike;
        for (const auto& [path, given] : table_)
            if (PathAtUse::IsSamePlace(path, final)) sddl = given;
        if (sddl.empty()) return {};   // none can be read
        PSECURITY_DESCRIPTOR sd = nullptr;
        ULONG size = 0;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, &size)) return {};
        std::vector<BYTE> out(static_cast<BYTE*>(sd), static_cast<BYTE*>(sd) + size);
        LocalFree(sd);
        return out;
    }

private:
    std::shared_ptr<PathAtUse::ISystem> real_;
    std::map<std::wstring, std::wstring> table_;
};

struct TSeamReset {
    ~TSeamReset() { PathAtUse::SetSystem(nullptr); }
};

std::wstring CurrentUserSid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    BYTE buf[256];
    DWORD got = 0;
    std::wstring out;
    if (token && GetTokenInformation(token, TokenUser, buf, sizeof buf, &got)) {
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text)) {
            out = text;
            LocalFree(text);
        }
    }
    if (token) CloseHandle(token);
    return out;
}

}  // namespace

TEST(InstalledProgram, EveryFolderFromTheRootToTheProgramFolderIsJudged) {
    testsupport::TempDir dir;
    const std::wstring above = dir.Path() + L"\\Vendor";
    const std::wstring prog = above + L"\\Corvane Helmstrand";
    ASSERT_TRUE(CreateDirectoryW(above.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(prog.c_str(), nullptr));
    const std::wstring user = CurrentUserSid();
    ASSERT_FALSE(user.empty());

    // The program folder as an installer makes it below the system's program folder: inherited full
    // access for the administrators, the system and the installer account, read for users.
    const std::wstring installed =
        L"O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;CIID;FA;;;" INSTALLER L")(A;OICIID;0x1200a9;;;BU)"
        L"(A;OICIIOID;GA;;;CO)";
    // The system's program folder itself: owned by the installer account, which alone has full access
    // to it; the administrators and the system may modify it.
    const std::wstring programFiles =
        L"O:" INSTALLER L"D:P(A;;FA;;;" INSTALLER L")(A;CIIO;GA;;;" INSTALLER L")(A;;0x1301bf;;;SY)"
        L"(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)"
        L"(A;OICIIO;GA;;;CO)";
    struct Case {
        const char* what;
        std::wstring aboveSddl, progSddl;
        bool installed;
    } cases[] = {
        {"installed below the system's program folder", programFiles, installed, true},
        {"administrators-only all the way", PathAtUse::kAdminOnlySddl, PathAtUse::kAdminOnlySddl, true},
        {"a folder above owned by the user", L"O:" + user + L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
         PathAtUse::kAdminOnlySddl, false},
        {"a folder above that users may change", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)",
         PathAtUse::kAdminOnlySddl, false},
        {"a folder above whose children users may delete", L"O:BAD:P(A;OICI;FA;;;BA)(A;;0x40;;;AU)",
         PathAtUse::kAdminOnlySddl, false},
        {"a folder above whose access list users may change", L"O:BAD:P(A;OICI;FA;;;BA)(A;;WD;;;AU)",
         PathAtUse::kAdminOnlySddl, false},
        {"a folder above without an access list", L"O:BA", PathAtUse::kAdminOnlySddl, false},
        {"a folder above where users only make new folders", L"O:SYD:P(A;OICI;FA;;;BA)(A;;0x4;;;AU)",
         PathAtUse::kAdminOnlySddl, true},
        {"the program folder users may write", programFiles,
         L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)", false},
        {"the program folder's new files writable by users", programFiles,
         L"O:BAD:P(A;OICI;FA;;;BA)(A;OICIIO;0x1301bf;;;BU)", false},
        {"the program folder owned by the user", programFiles, L"O:" + user + L"D:P(A;OICI;FA;;;BA)", false},
    };
    TSeamReset reset;
    for (const Case& c : cases) {
        PathAtUse::SetSystem(std::make_shared<TableSecurity>(
            std::map<std::wstring, std::wstring>{{above, c.aboveSddl}, {prog, c.progSddl}}));
        EXPECT_EQ(InstalledProgram::IsInstalledFolder(prog), c.installed) << c.what;
        EXPECT_EQ(InstalledProgram::IsInstalledFolder(prog + L"\\"), c.installed) << c.what << " (trailing backslash)";
    }
    // A folder higher up (the test's own temporary folder) that its user owns counts as well.
    PathAtUse::SetSystem(std::make_shared<TableSecurity>(std::map<std::wstring, std::wstring>{
        {dir.Path(), L"O:" + user + L"D:(A;OICI;FA;;;" + user + L")"}, {above, installed}, {prog, installed}}));
    EXPECT_FALSE(InstalledProgram::IsInstalledFolder(prog));
    // A drive's root is no program folder.
    EXPECT_FALSE(InstalledProgram::IsInstalledFolder(L"C:\\"));
}

// What keeps a folder from counting as installed is named with the folder it was found on, and the
// text says that reason (a line beside a switch without the folder, a message with it).
TEST(InstalledProgram, TheFaultFoundIsNamedWithItsFolder) {
    testsupport::TempDir dir;
    const std::wstring above = dir.Path() + L"\\Vendor";
    const std::wstring prog = above + L"\\Corvane Helmstrand";
    ASSERT_TRUE(CreateDirectoryW(above.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(prog.c_str(), nullptr));
    using InstalledProgram::TFolderFault;
    const std::wstring open = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)";
    struct Case {
        const char* what;
        std::wstring aboveSddl, progSddl;
        TFolderFault fault;
        std::wstring folder, text;
    } cases[] = {
        {"installed", PathAtUse::kAdminOnlySddl, PathAtUse::kAdminOnlySddl, TFolderFault::None, L"", L""},
        {"its own folder open to everyone", PathAtUse::kAdminOnlySddl, open, TFolderFault::OpenToOthers, prog,
         L"Off for this copy: users other than administrators can change its folder."},
        {"a folder above open to everyone", open, PathAtUse::kAdminOnlySddl, TFolderFault::AboveMovable, above,
         L"Off for this copy: users other than administrators can replace a folder above it (" + above + L")."},
        {"its own folder's list unreadable", PathAtUse::kAdminOnlySddl, L"", TFolderFault::Unreadable, prog,
         L"Off for this copy: the owner and access list of its folder could not be read (" + prog + L")."},
    };
    TSeamReset reset;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathAtUse::SetSystem(std::make_shared<TableSecurity>(
            std::map<std::wstring, std::wstring>{{above, c.aboveSddl}, {prog, c.progSddl}}));
        const InstalledProgram::TFolderVerdict v = InstalledProgram::JudgeFolder(prog + L"\\");
        EXPECT_EQ(v.Fault, c.fault);
        EXPECT_EQ(InstalledProgram::NotInstalledText(prog, true), c.text);
        if (c.fault != TFolderFault::None) {
            EXPECT_TRUE(PathAtUse::IsSamePlace(v.Folder, c.folder)) << classlib::WideToUtf8(v.Folder);
            // Not below Program Files: the advice is to install it there.
            EXPECT_NE(InstalledProgram::InstallAdviceText(prog).find(L"such as one under Program Files"), std::wstring::npos);
        }
    }
}
