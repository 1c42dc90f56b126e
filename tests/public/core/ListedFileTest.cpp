// Folder tests on whole path components, the two program folders, and deleting a listed file only
// while it is still the file that was listed.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>

#include "classlib/SysUtils.h"
#include "public/FileSystemSeam.h"
#include "public/PublicFuns.h"
#include "public/pubfun.h"
#include "tests/support/TestSupport.h"

namespace {

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// What the handle on the file says about it now, as a scan would have recorded it.
FileSystemSeam::TObjectFacts FactsOf(const std::wstring& path) {
    FileSystemSeam::TObjectFacts facts;
    HANDLE h = FileSystemSeam::OpenObject(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << Narrow(path);
    if (h != INVALID_HANDLE_VALUE) {
        EXPECT_TRUE(FileSystemSeam::QueryObject(h, path, facts));
        CloseHandle(h);
    }
    return facts;
}

FileSystemSeam::TFileIdentity ById(const FileSystemSeam::TObjectFacts& f) {
    FileSystemSeam::TFileIdentity id;
    id.Size = f.Size;
    id.FileId = f.FileId;
    return id;
}

FileSystemSeam::TFileIdentity BySizeAndTime(const FileSystemSeam::TObjectFacts& f) {
    FileSystemSeam::TFileIdentity id;
    id.Size = f.Size;
    id.LastWrite = f.LastWrite;
    return id;
}

void ShiftWriteTime(const std::wstring& path, int64_t ticks) {
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME ft{};
    GetFileTime(h, nullptr, nullptr, &ft);
    ULARGE_INTEGER u{{ft.dwLowDateTime, ft.dwHighDateTime}};
    u.QuadPart += static_cast<uint64_t>(ticks);
    ft = {u.LowPart, u.HighPart};
    SetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
}

}  // namespace

TEST(PathInFolder, ComparesWholeComponents) {
    struct Case { const wchar_t* path; const wchar_t* folder; bool inside; };
    const Case cases[] = {
        {L"C:\\Temp\\a.txt", L"C:\\Temp", true},
        {L"C:\\TEMP\\sub\\a.txt", L"c:\\temp\\", true},
        {L"C:\\Temp", L"C:\\Temp\\", true},
        {L"C:\\Temp\\", L"C:\\Temp", true},
        {L"C:\\Templates\\a.txt", L"C:\\Temp", false},
        {L"C:\\Temp Backup\\a.txt", L"C:\\Temp", false},
        {L"C:\\Templates\\a.txt", L"C:\\Temp\\", false},
        {L"C:\\Tem", L"C:\\Temp", false},
        {L"C:\\a.txt", L"C:\\", true},
        {L"C:\\a.txt", L"C:", true},
        {L"c:\\x\\y", L"C:\\\\", true},
        {L"D:\\a.txt", L"C:\\", false},
        {L"C:a.txt", L"C:", false},
        {L"C:/Temp/a.txt", L"C:\\Temp", true},
        {L"C:\\Temp\\a.txt", L"", false},
        {L"C:\\Temp\\a.txt", L"\\", false},
        {L"\\\\server\\share\\a", L"\\\\server\\share", true},
        {L"\\\\server\\shared\\a", L"\\\\server\\share", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PublicFuns::IsPathInFolder(c.path, c.folder), c.inside) << Narrow(c.path) << " in " << Narrow(c.folder);
}

TEST(ProgramFolders, BothComeFromTheKnownFolders) {
    PWSTR raw = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFilesX86, 0, nullptr, &raw)));
    const std::wstring x86 = raw;
    CoTaskMemFree(raw);
    wchar_t variable[MAX_PATH] = {};
    GetEnvironmentVariableW(L"ProgramFiles", variable, MAX_PATH);
    ASSERT_FALSE(classlib::SameText(x86, variable)) << "a 64-bit process: the variable names the 64-bit folder";
    EXPECT_TRUE(classlib::SameText(PublicFuns::ProgramFilesX86Folder(), x86));
    EXPECT_TRUE(classlib::SameText(PublicFuns::ProgramFilesFolder(), variable));
}

// The identity decides by the file ID where there is one, else by size and last write time.
TEST(ListedFile, IdentityByFileIdElseBySizeAndWriteTime) {
    testsupport::TempDir dir;
    const std::wstring path = dir.WriteFile(L"seen.tmp", 100);
    const auto seen = FactsOf(path);
    ASSERT_NE(seen.FileId, 0u) << "the volume gives file IDs";
    ASSERT_EQ(seen.Size, 100);
    std::wstring reason;
    EXPECT_TRUE(FileSystemSeam::SameObject(FactsOf(path), ById(seen), &reason));
    EXPECT_TRUE(FileSystemSeam::SameObject(FactsOf(path), BySizeAndTime(seen), &reason));
    EXPECT_FALSE(FileSystemSeam::SameObject(FactsOf(path), FileSystemSeam::TFileIdentity{}, &reason)) << "nothing known";

    // Written to: a second later, same size.
    ShiftWriteTime(path, 10000000);
    EXPECT_FALSE(FileSystemSeam::SameObject(FactsOf(path), BySizeAndTime(seen), &reason));
    EXPECT_FALSE(reason.empty());
    auto slack = BySizeAndTime(seen);
    slack.WriteTimeSlack = 20000000;   // FAT's two seconds
    EXPECT_TRUE(FileSystemSeam::SameObject(FactsOf(path), slack, &reason));
    EXPECT_TRUE(FileSystemSeam::SameObject(FactsOf(path), ById(seen), &reason)) << "the ID and size decide";

    // Replaced under the same name with the same size. The old file is kept under another name, so
    // the new one cannot be given its ID again (a deleted file's ID may be handed out at once).
    ASSERT_TRUE(MoveFileW(path.c_str(), (dir.Path() + L"\\replaced.tmp").c_str()));
    dir.WriteFile(L"seen.tmp", 100);
    const auto now = FactsOf(path);
    ASSERT_NE(now.FileId, seen.FileId);
    reason.clear();
    EXPECT_FALSE(FileSystemSeam::SameObject(now, ById(seen), &reason));
    EXPECT_FALSE(reason.empty());
    // A record number (48 bits) is compared with the low bits of the ID.
    auto record = ById(now);
    record.FileId = now.FileId & 0xFFFFFFFFFFFFull;
    record.FileIdBits = 48;
    EXPECT_TRUE(FileSystemSeam::SameObject(now, record, &reason));
}

// Plainly or shredded: the listed file goes; a file that took its name stays whole and is reported
// as changed with a reason; a missing one is gone.
TEST(ListedFile, DeletesOnlyTheFileThatWasListed) {
    for (bool shred : {false, true}) {
        SCOPED_TRACE(shred ? "shredded" : "plain");
        testsupport::TempDir dir;
        const std::wstring same = dir.WriteFile(L"same.tmp", 300);
        const std::wstring replaced = dir.WriteFile(L"replaced.tmp", 300);
        const auto sameId = BySizeAndTime(FactsOf(same)), replacedId = BySizeAndTime(FactsOf(replaced));
        ASSERT_TRUE(DeleteFileW(replaced.c_str()));
        dir.WriteBytes(L"replaced.tmp", std::string(300, 'n'));
        ShiftWriteTime(replaced, 50000000);
        std::wstring reason;
        EXPECT_EQ(pubfun::DeleteListedFile(same, sameId, shred, dir.Path(), &reason), pubfun::TListedDelete::Removed);
        EXPECT_FALSE(testsupport::PathExists(same));
        EXPECT_EQ(pubfun::DeleteListedFile(replaced, replacedId, shred, dir.Path(), &reason), pubfun::TListedDelete::Changed);
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(testsupport::ReadBytes(replaced), std::string(300, 'n')) << "not a byte written";
        EXPECT_EQ(pubfun::DeleteListedFile(same, sameId, shred, dir.Path(), &reason), pubfun::TListedDelete::Gone);
    }
}

// The facts a checked delete reads are the ones the system's by-handle information gives of the
// same object (it reads them through other classes, which never ask the volume).
TEST(ListedFile, FactsAgreeWithTheByHandleInformation) {
    testsupport::TempDir dir;
    const std::wstring plain = dir.WriteFile(L"plain.tmp", 1234);
    const std::wstring readOnly = dir.WriteFile(L"readonly.tmp", 70000);
    ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::wstring linked = dir.WriteFile(L"linked.tmp", 10);
    ASSERT_TRUE(CreateHardLinkW(dir.File(L"second-name.tmp").c_str(), linked.c_str(), nullptr));
    const std::wstring folder = dir.File(L"sub");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    for (const std::wstring& path : {plain, readOnly, linked, folder}) {
        SCOPED_TRACE(Narrow(path));
        HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION info{};
        ASSERT_TRUE(GetFileInformationByHandle(h, &info));
        CloseHandle(h);
        const FileSystemSeam::TObjectFacts facts = FactsOf(path);
        EXPECT_EQ(facts.Attributes, info.dwFileAttributes);
        EXPECT_EQ(facts.LinkCount, info.nNumberOfLinks);
        if (!facts.IsDirectory())
            EXPECT_EQ(facts.Size, static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow));
        EXPECT_EQ(facts.LastWrite.dwLowDateTime, info.ftLastWriteTime.dwLowDateTime);
        EXPECT_EQ(facts.LastWrite.dwHighDateTime, info.ftLastWriteTime.dwHighDateTime);
        EXPECT_EQ(facts.FileId, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
        EXPECT_NE(facts.FileId, 0u);
    }
    EXPECT_EQ(FactsOf(linked).LinkCount, 2u) << "the second name counts";
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}
