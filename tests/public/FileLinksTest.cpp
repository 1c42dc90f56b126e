// Deleting and wiping routines against links, hard links, unreadable and long paths: a link or a name
// of shared data loses only its name, "gone" means not found, and a failed delete changes nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include "classlib/SysUtils.h"
#include "public/ChangeDoor.h"
#include "public/FileSystemSeam.h"
#include "public/PublicFuns.h"
#include "public/pubfun.h"
#include "tests/support/FakeFileSystem.h"
#include "tests/support/TestSupport.h"

using testsupport::TempDir;

namespace {

// Returns 0 both when the open fails and when the query fails. An existing file has at least one
// name, so 0 cannot be mistaken for a real count.
DWORD LinkCount(const std::wstring& path)
{
    // Asks only for attribute access and shares everything, so counting the names does not collide
    // with other open handles. The backup flag lets a folder be opened too.
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return ok ? info.nNumberOfLinks : 0;
}

std::string Bytes(const std::wstring& path) { return testsupport::ReadBytes(path); }

// The name does more than label a trace: GoneMeansNotFoundAndNothingElse picks out one row by this
// text, so a changed name there silently ends the skip.
struct Remover {
    const char* name;
    std::function<bool(const std::wstring&)> remove;
};

// The lambdas give the routines one signature, with true meaning the name was deleted. Four tests
// loop over this table, so a routine added here is also checked against hard links, unreachable
// files, long paths and failed deletes.
const Remover kRemovers[] = {
    {"pubfun::WipeAndDeleteFile", [](const std::wstring& p) { return pubfun::WipeAndDeleteFile(p); }},
    {"pubfun::ForceDeleteFileNt", [](const std::wstring& p) { return pubfun::ForceDeleteFileNt(p); }},
    {"PublicFuns::ForceDeleteFileNt", [](const std::wstring& p) { return PublicFuns::ForceDeleteFileNt(p); }},
    {"PublicFuns::NativeDeleteFile", [](const std::wstring& p) { return PublicFuns::NativeDeleteFile(p); }},
};

// A long path below dir (over 300 characters), made through the "\\?\" form; the plain name.
std::wstring LongFolder(const TempDir& dir)
{
    std::wstring path = dir.Path();
    // CreateDirectoryW makes one level at a time, so parents come before children. Three names of
    // 100 characters, each with its backslash, add 303 characters, while a single name stays below
    // the 255 a file system usually allows. Failures are not checked here; callers notice when
    // they cannot create a file inside.
    for (wchar_t c = L'a'; c <= L'c'; ++c) {
        path += L"\\" + std::wstring(100, c);
        CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr);
    }
    // Returned without the prefix on purpose: the routines under test have to cope with the plain
    // long name themselves.
    return path;
}

}  // namespace

TEST(FileLinks, AHardLinkedNameGoesAloneAndTheDataStaysWhole)
{
    for (const auto& r : kRemovers) {
        SCOPED_TRACE(r.name);
        // A fresh folder for each routine, because the one before has already used up the second
        // name.
        TempDir dir;
        const std::wstring data = dir.WriteFile(L"keep.bin", 5000);
        const std::string before = Bytes(data);
        const std::wstring junk = dir.File(L"junk.tmp");
        ASSERT_TRUE(testsupport::MakeHardLink(junk, data));
        ASSERT_EQ(LinkCount(junk), 2u) << "precondition: the two names share one file";
        // Attributes belong to the file and not to one of its names, so read-only set through data
        // also stands in the way of deleting junk. A routine that clears it to get the delete
        // through has to restore it for the name that stays.
        SetFileAttributesW(data.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
        // Read back and not assumed: the file may carry further bits, such as archive, and the
        // check after the delete compares the whole value.
        const DWORD attrs = GetFileAttributesW(data.c_str());
        ASSERT_EQ(attrs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

        EXPECT_TRUE(r.remove(junk));
        EXPECT_FALSE(testsupport::PathExists(junk));
        EXPECT_EQ(Bytes(data), before) << "the data under the other name is untouched";
        EXPECT_EQ(GetFileAttributesW(data.c_str()), attrs) << "the other name keeps its attributes";
        EXPECT_EQ(LinkCount(data), 1u);
        // DeleteFileW refuses a read-only file, so the attribute is cleared before the temporary
        // folder goes out of scope.
        SetFileAttributesW(data.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST(FileLinks, AFileLinkGoesAsTheLinkAndItsTargetIsNeverWritten)
{
    // Wine makes no file links: a second hard link stands in for the link, and the seam reports it
    // as a symbolic link with one name, so that the link rule (not the hard-link rule) decides.
    TempDir dir;
    testsupport::ScopedFakeFileSystem fs;
    const std::wstring target = dir.WriteFile(L"target.bin", 5000);
    const std::string before = Bytes(target);
    const std::wstring link = dir.File(L"link.tmp");
    ASSERT_TRUE(testsupport::MakeHardLink(link, target));
    fs->MarkLink(link);
    // Opened through the seam and not with CreateFileW, so that the facts queried below are the
    // ones the delete code will be given.
    HANDLE h = FileSystemSeam::OpenObject(link, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FileSystemSeam::TObjectFacts facts;
    ASSERT_TRUE(FileSystemSeam::QueryObject(h, link, facts));
    // Closed before the assertion on the facts, so a failed precondition leaves no handle open,
    // and the wipe below does not meet one of the test's own.
    CloseHandle(h);
    ASSERT_TRUE(facts.IsLink() && !facts.SharesData()) << "precondition: seen as a link with one name";

    FileSystemSeam::TWipeSteps steps;
    // Approves whatever handle it is given, so a refusal by the callback cannot be the reason why
    // the data stays unwritten.
    steps.Approve = [](HANDLE) { return true; };
    // Success alone would not be enough: the result has to say that only the name went, which sets
    // it apart from a wipe of the contents.
    EXPECT_EQ(ChangeDoor::WipeJudged(link, steps), FileSystemSeam::TWipeResult::NameRemoved);
    EXPECT_FALSE(testsupport::PathExists(link));
    EXPECT_EQ(Bytes(target), before);
}

TEST(FileLinks, GoneMeansNotFoundAndNothingElse)
{
    TempDir dir;
    testsupport::ScopedFakeFileSystem fs;
    const std::wstring denied = dir.WriteFile(L"denied.bin", 100);
    const std::string before = Bytes(denied);
    // The file exists but cannot be opened. PathGone must therefore judge by the error code;
    // treating every failed open as "gone" would report this file as deleted.
    fs->FailPath(denied, ERROR_ACCESS_DENIED);
    const std::wstring present = dir.WriteFile(L"present.bin", 10);

    struct Case { std::wstring path; bool gone; };
    // The two missing paths fail differently in Windows: a missing file gives
    // ERROR_FILE_NOT_FOUND, a missing folder on the way gives ERROR_PATH_NOT_FOUND. Both have to
    // count as gone.
    const Case cases[] = {
        {dir.File(L"missing.bin"), true},
        {dir.File(L"no-folder\\missing.bin"), true},
        {present, false},
        {denied, false},
    };
    for (const auto& c : cases) EXPECT_EQ(FileSystemSeam::PathGone(c.path), c.gone) << classlib::WideToUtf8(c.path);

    // A file that cannot be reached is neither deleted nor reported as deleted (the forced delete's
    // null-access-list fallback is left out: taking the access is its job).
    for (const auto& r : kRemovers) {
        // The name is a plain char pointer, so it is turned into a string first; comparing the
        // pointers would not compare the text.
        if (std::string(r.name) == "PublicFuns::ForceDeleteFileNt") continue;
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(r.remove(denied));
    }
    // Code 0 is ERROR_SUCCESS and takes the injected failure away before the bytes are compared.
    fs->FailPath(denied, 0);
    EXPECT_EQ(Bytes(denied), before);
}

TEST(FileLinks, LongPathsAreReachedWhole)
{
    TempDir dir;
    const std::wstring folder = LongFolder(dir);
    for (const auto& r : kRemovers) {
        SCOPED_TRACE(r.name);
        const std::wstring file = folder + L"\\junk.tmp";
        // Makes sure the path is really beyond MAX_PATH (260); with a shorter one the test would
        // pass without testing anything.
        ASSERT_GT(file.size(), 300u);
        // Opened with no sharing at all, so it has to be closed before the routine can delete the
        // file. The folder is shared by the rounds, and each creates the file anew.
        HANDLE h = CreateFileW((L"\\\\?\\" + file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
        // Checked before the delete as well: if the plain long name were simply not found, the
        // path would look gone from the start and the check after the delete would prove nothing.
        EXPECT_FALSE(FileSystemSeam::PathGone(file));
        EXPECT_TRUE(r.remove(file));
        EXPECT_TRUE(FileSystemSeam::PathGone(file));
    }
    // The prefix is added only where it is needed: the folder of over 300 characters gets it,
    // while a short path comes back unchanged.
    EXPECT_EQ(FileSystemSeam::LongPathForm(folder), L"\\\\?\\" + folder);
    EXPECT_EQ(FileSystemSeam::LongPathForm(L"C:\\short"), L"C:\\short");
}

TEST(FileLinks, AFailedDeletePutsTheAttributesBack)
{
    TempDir dir;
    const std::wstring file = dir.WriteFile(L"held.bin", 100);
    // Read-only is the one that matters most: a delete has to clear it first, so a delete that
    // then fails has something to put back.
    const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), kept));
    const DWORD attrs = GetFileAttributesW(file.c_str());
    ASSERT_EQ(attrs & kept, kept);
    // Held open without sharing deletion: every delete fails.
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The same file serves every routine, so attributes lost by one would also make the following
    // rounds fail; the trace of the first failure names the culprit.
    for (const auto& r : kRemovers) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(r.remove(file));
        EXPECT_EQ(GetFileAttributesW(file.c_str()), attrs);
    }
    // The handle goes first and then the attributes, since either one would keep the file from
    // being deleted with its folder.
    CloseHandle(held);
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FileLinks, RemoveNameLeavesAFolderWithContents)
{
    TempDir dir;
    const std::wstring folder = dir.File(L"full");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    dir.WriteFile(L"full\\inside.bin", 10);
    // (Wine keeps no read-only attribute on folders; hidden and system it keeps.)
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    SetFileAttributesW(folder.c_str(), kept);
    const DWORD attrs = GetFileAttributesW(folder.c_str());
    ASSERT_EQ(attrs & kept, kept);
    // A folder with contents cannot be removed, and that must be reported as Failed, with neither
    // the contents nor the folder's attributes changed.
    EXPECT_EQ(FileSystemSeam::RemoveName(folder), FileSystemSeam::TRemoveResult::Failed);
    EXPECT_TRUE(testsupport::PathExists(dir.File(L"full\\inside.bin")));
    EXPECT_EQ(GetFileAttributesW(folder.c_str()), attrs);

    const std::wstring empty = dir.File(L"empty");
    ASSERT_TRUE(CreateDirectoryW(empty.c_str(), nullptr));
    EXPECT_EQ(FileSystemSeam::RemoveName(empty), FileSystemSeam::TRemoveResult::Removed);
    EXPECT_FALSE(testsupport::PathExists(empty));
    // The second call on the same name shows the third result: nothing there is Gone, which is
    // neither a removal nor a failure.
    EXPECT_EQ(FileSystemSeam::RemoveName(empty), FileSystemSeam::TRemoveResult::Gone);
}

TEST(FileLinks, RenameThroughTheHandleNeverReplacesAName)
{
    TempDir dir;
    const std::wstring file = dir.WriteFile(L"a.bin", 10);
    const std::wstring taken = dir.WriteFile(L"taken.bin", 20);
    // Renaming through a handle needs DELETE access on it; read or write access would not do.
    HANDLE h = FileSystemSeam::OpenObject(file, DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The refused rename must also leave the handle usable, because the next line renames through
    // the same one.
    EXPECT_FALSE(FileSystemSeam::RenameObject(h, taken));
    EXPECT_TRUE(FileSystemSeam::RenameObject(h, dir.File(L"b.bin")));
    CloseHandle(h);
    EXPECT_FALSE(testsupport::PathExists(file));
    // The sizes tell the files apart: 10 bytes have moved to b.bin, and taken.bin still has its
    // own 20.
    EXPECT_EQ(Bytes(dir.File(L"b.bin")).size(), 10u);
    EXPECT_EQ(Bytes(taken).size(), 20u);
}

namespace {

// One entry of a listing as the walkers use it.
struct ListedEntry {
    DWORD attributes = 0;
    uint64_t size = 0;
    FILETIME created{}, written{};
    // Stays 0 in entries from ListByName, since the find data carries no file index.
    uint64_t id = 0;
};

// Asks whichever file system is current, so the same helper works with the real one and with a
// fake installed by the test. Both out parameters are set anew on each call.
std::map<std::wstring, ListedEntry> ListThroughSeam(const std::wstring& folder, bool& listed, DWORD& error)
{
    std::map<std::wstring, ListedEntry> out;
    listed = FileSystemSeam::Current()->ListFolder(folder, [&](const WIN32_FIND_DATAW& fd, uint64_t id) {
        ListedEntry& e = out[fd.cFileName];
        e.attributes = fd.dwFileAttributes;
        // The high half is widened before the shift; shifting a 32-bit value by 32 is undefined.
        // With a high half of 1 and a low half of 5 the size is 4294967301.
        e.size = (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        e.created = fd.ftCreationTime;
        e.written = fd.ftLastWriteTime;
        e.id = id;
    });
    // Read directly after the listing, before another call can replace the last error. On success
    // it is 0, so an old error is not carried along.
    error = listed ? 0 : GetLastError();
    return out;
}

// The yardstick for the seam's listing: it goes straight to the find calls and borrows only
// LongPathForm. A folder that cannot be opened gives an empty map.
std::map<std::wstring, ListedEntry> ListByName(const std::wstring& folder)
{
    std::map<std::wstring, ListedEntry> out;
    WIN32_FIND_DATAW fd{};
    const HANDLE h = FindFirstFileExW(FileSystemSeam::LongPathForm(folder + L"\\*").c_str(), FindExInfoBasic, &fd,
                                      FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return out;
    // FindFirstFileExW has already delivered the first entry, so it is stored before the next one
    // is asked for.
    do {
        ListedEntry& e = out[fd.cFileName];
        e.attributes = fd.dwFileAttributes;
        e.size = (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        e.created = fd.ftCreationTime;
        e.written = fd.ftLastWriteTime;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return out;
}

}  // namespace

// A folder is listed through one handle opened on the folder itself: every entry with the name,
// attributes, size and times the find calls give, and the index the file's own handle gives; a long
// path is listed whole, an empty answer and a file are not listings.
TEST(FileLinks, AFolderIsListedThroughItsOwnHandleWithTheFactsTheFindCallsGive)
{
    TempDir dir;
    dir.WriteFile(L"plain.tmp", 1234);
    const std::wstring hidden = dir.WriteFile(L"hidden.dat", 7);
    ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
    const std::wstring old = dir.WriteFile(L"old.log", 70000);
    {
        // The initializer gives the low half first, then the high half. A fixed write time far
        // from the creation time exposes a listing that mixes up the two.
        const FILETIME past{0x12345678u, 0x01C00000u};
        const HANDLE h = CreateFileW(old.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &past));
        CloseHandle(h);
    }
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"sub").c_str(), nullptr));

    bool listed = false;
    DWORD error = 0;
    const auto seen = ListThroughSeam(dir.Path(), listed, error);
    ASSERT_TRUE(listed) << error;
    const auto found = ListByName(dir.Path());
    // Three files, the folder sub, and the entries "." and ".." make six.
    ASSERT_EQ(found.size(), 6u) << "precondition: the find calls list the folder with its dots";
    // Equal counts, together with the lookup of every found name below, mean that the two listings
    // hold exactly the same names.
    ASSERT_EQ(seen.size(), found.size());
    for (const auto& [name, f] : found) {
        SCOPED_TRACE(classlib::WideToUtf8(name));
        ASSERT_EQ(seen.count(name), 1u);
        const ListedEntry& s = seen.at(name);
        EXPECT_EQ(s.attributes, f.attributes);
        EXPECT_EQ(s.size, f.size);
        EXPECT_EQ(CompareFileTime(&s.created, &f.created), 0);
        EXPECT_EQ(CompareFileTime(&s.written, &f.written), 0);
        // The dot entries stand for the folder itself and its parent; their find data is compared,
        // but not their index.
        if (name == L"." || name == L"..") continue;
        const HANDLE object = FileSystemSeam::OpenObject(dir.File(name), FILE_READ_ATTRIBUTES,
                                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        ASSERT_NE(object, INVALID_HANDLE_VALUE);
        FileSystemSeam::TObjectFacts own;
        const bool read = FileSystemSeam::QueryObject(object, dir.File(name), own);
        // Closed before the result is asserted, so a failed query does not leave the handle open.
        CloseHandle(object);
        ASSERT_TRUE(read);
        // Checked on its own because 0 is the default: if neither side filled the index in, the
        // two zeros would agree.
        EXPECT_NE(s.id, 0u) << "the listing carries each entry's index";
        EXPECT_EQ(s.id, own.FileId) << "the index the entry's own handle gives";
    }
    EXPECT_EQ(seen.at(L"old.log").written.dwHighDateTime, 0x01C00000u);

    // A long path, listed whole.
    const std::wstring deep = LongFolder(dir);
    HANDLE h = CreateFileW((L"\\\\?\\" + deep + L"\\far.tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    const auto farOnes = ListThroughSeam(deep, listed, error);
    EXPECT_TRUE(listed);
    EXPECT_EQ(farOnes.count(L"far.tmp"), 1u);

    // Nothing there, or a file: no listing, and the caller is told which.
    ListThroughSeam(dir.File(L"missing"), listed, error);
    EXPECT_FALSE(listed);
    EXPECT_TRUE(FileSystemSeam::IsGoneError(error)) << error;
    const auto ofFile = ListThroughSeam(dir.File(L"plain.tmp"), listed, error);
    EXPECT_FALSE(listed);
    EXPECT_TRUE(ofFile.empty());
    // A file in the folder's place has its own error, so the caller can tell it from a folder that
    // has gone.
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_DIRECTORY));
}

// A folder that is a link when it is opened on itself (the seam stands for the link; this Wine does
// not report folder links) is not listed, whatever its parent's listing showed in its place; the
// plain folder beside it is listed through its handle, never by name.
TEST(FileLinks, AFolderSwappedForALinkIsNotListed)
{
    TempDir dir;
    dir.WriteFile(L"plain\\a.tmp", 3);
    dir.WriteFile(L"swapped\\behind.tmp", 3);
    testsupport::ScopedFakeFileSystem fs;
    // Only opening the folder itself shows the link; the parent's listing below still shows a
    // plain folder. That is the state a walker meets when the swap happens between the two steps.
    fs->SwapForLink(dir.File(L"swapped"));
    bool listed = false;
    DWORD error = 0;
    const auto parent = ListThroughSeam(dir.Path(), listed, error);
    ASSERT_TRUE(listed);
    ASSERT_EQ(parent.count(L"swapped"), 1u);
    EXPECT_EQ(parent.at(L"swapped").attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u)
        << "precondition: the parent's listing shows the plain folder";

    const auto behind = ListThroughSeam(dir.File(L"swapped"), listed, error);
    EXPECT_FALSE(listed);
    EXPECT_TRUE(behind.empty()) << "nothing behind the link is taken";
    // A code of its own, so a walker can tell a link from a folder that is missing or denied.
    EXPECT_EQ(error, FileSystemSeam::kFolderIsLink);
    // Both counts must be 0: the link is refused before anything is listed, and there is no second
    // attempt by name.
    EXPECT_EQ(fs->HandleListingsOf(dir.File(L"swapped")), 0u);
    EXPECT_EQ(fs->NameListingsOf(dir.File(L"swapped")), 0u);

    const auto plain = ListThroughSeam(dir.File(L"plain"), listed, error);
    EXPECT_TRUE(listed);
    EXPECT_EQ(plain.count(L"a.tmp"), 1u);
    EXPECT_EQ(fs->HandleListingsOf(dir.File(L"plain")), 1u);
    EXPECT_EQ(fs->NameListingsOf(dir.File(L"plain")), 0u);
}
