// The one door for deletes and moves: the listed object, by identity, in its held folder; refusals
// when a folder on the way was swapped for a link (the seams stand for links, which Wine does not
// make), and the privileged fallback that runs only after the check.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "public/ChangeDoor.h"
#include "public/FileSystemSeam.h"
#include "public/InstalledProgram.h"
#include "public/PathAtUse.h"
#include "tests/support/FakeFileSystem.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/TestSupport.h"

using testsupport::TempDir;

namespace {

// "null" for a present but empty access list, else the descriptor's access list as SDDL.
std::wstring DescribeDacl(PSECURITY_DESCRIPTOR sd)
{
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    if (!GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted)) return L"?";
    if (present && !acl) return L"null";
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                              nullptr))
        return L"?";
    std::wstring s = text;
    LocalFree(text);
    return s;
}

// Access lists kept in memory (this Wine does not keep file access lists), with a log of writes.
struct FakeDacls {
    std::vector<BYTE> stored;
    std::vector<std::wstring> writes;
    explicit FakeDacls(const wchar_t* sddl)
    {
        PSECURITY_DESCRIPTOR sd = nullptr;
        ULONG size = 0;
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, &size);
        stored.assign(static_cast<BYTE*>(sd), static_cast<BYTE*>(sd) + size);
        LocalFree(sd);
        ChangeDoor::SetDaclAccess(
            {[this](HANDLE, std::vector<BYTE>& out) {
                 out = stored;
                 return true;
             },
             [this](HANDLE, PSECURITY_DESCRIPTOR sd) {
                 writes.push_back(DescribeDacl(sd));
                 return true;
             }});
    }
    ~FakeDacls() { ChangeDoor::SetDaclAccess({}); }
    std::wstring Original() { return DescribeDacl(stored.data()); }
};

// Holds a file open for reading and writing, but does not share deletion.
struct HeldOpen {
    HANDLE h;
    explicit HeldOpen(const std::wstring& path)
        : h(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr)) {}
    ~HeldOpen() { if (h != INVALID_HANDLE_VALUE) CloseHandle(h); }
};

// The access list the fallback gives a file it deletes: the administrators and the system alone.
const std::wstring kAdminsAlone = L"D:P(A;;FA;;;BA)(A;;FA;;;SY)";

// A judge that takes any object (the fallback's own rules are what these tests look at).
const ChangeDoor::TJudge kAny = [](HANDLE) { return true; };

// The file system seam notes the file's access list (as the fake lists hold it) at each open for
// DELETE, and, with refuseWhileOriginal, refuses such an open while the file still has its original
// list: the restore privilege does not reach the file (not held, or not honoured), so only the
// administrators' list lets the fallback in.
struct DeleteOpens : FileSystemSeam::IFileSystem {
    std::shared_ptr<FileSystemSeam::IFileSystem> real = FileSystemSeam::Current();
    const std::vector<std::wstring>* writes = nullptr;
    std::wstring original;
    bool refuseWhileOriginal = false;
    std::vector<std::wstring> listAtDeleteOpen;
    HANDLE FindFirst(const std::wstring& p, WIN32_FIND_DATAW& fd) override { return real->FindFirst(p, fd); }
    bool FindNext(HANDLE f, WIN32_FIND_DATAW& fd) override { return real->FindNext(f, fd); }
    void FindClose(HANDLE f) override { real->FindClose(f); }
    DWORD Attributes(const std::wstring& p) override { return real->Attributes(p); }
    HANDLE Open(const std::wstring& p, DWORD access, DWORD share, DWORD flags) override {
        if ((access & DELETE) && writes) {
            const std::wstring now = writes->empty() ? original : writes->back();
            listAtDeleteOpen.push_back(now == original ? L"original" : now);
            if (refuseWhileOriginal && now == original) {
                SetLastError(ERROR_ACCESS_DENIED);
                return INVALID_HANDLE_VALUE;
            }
        }
        return real->Open(p, access, share, flags);
    }
    bool QueryObject(HANDLE o, const std::wstring& p, FileSystemSeam::TObjectFacts& f) override {
        return real->QueryObject(o, p, f);
    }
};

// Sets a DeleteOpens seam that watches the lists of dacls for the life of the object.
struct ScopedDeleteOpens {
    std::shared_ptr<DeleteOpens> fs = std::make_shared<DeleteOpens>();
    ScopedDeleteOpens(FakeDacls& dacls, bool refuseWhileOriginal) {
        fs->writes = &dacls.writes;
        fs->original = dacls.Original();
        fs->refuseWhileOriginal = refuseWhileOriginal;
        FileSystemSeam::SetCurrent(fs);
    }
    ~ScopedDeleteOpens() { FileSystemSeam::SetCurrent(nullptr); }
};

FileSystemSeam::TFileIdentity Seen(const std::wstring& path)
{
    FileSystemSeam::TFileIdentity seen;
    EXPECT_TRUE(ChangeDoor::ReadIdentity(path, seen)) << "precondition: the listing reads the file";
    return seen;
}

}  // namespace

TEST(ChangeDoor, DeleteListedActsOnlyOnTheListedFileInItsPlace)
{
    // Each case lists place\sub\junk.tmp, then changes what a user's process could change before the
    // delete; only the untouched case deletes.
    enum class Swap { None, OtherFile, OnlyIndexDiffers, FolderIsLink, FolderLeadsElsewhere, PlaceElsewhere, NoPlace, OtherVolume, Gone };
    struct Case { const char* name; Swap swap; ChangeDoor::TOutcome outcome; };
    const Case cases[] = {
        {"untouched", Swap::None, ChangeDoor::TOutcome::Done},
        {"another file under the name", Swap::OtherFile, ChangeDoor::TOutcome::Refused},
        {"another file of the same size and write time under the name", Swap::OnlyIndexDiffers,
         ChangeDoor::TOutcome::Refused},
        {"the folder is a link", Swap::FolderIsLink, ChangeDoor::TOutcome::Refused},
        {"the folder leads elsewhere", Swap::FolderLeadsElsewhere, ChangeDoor::TOutcome::Refused},
        {"the folder is not below the rule's place", Swap::PlaceElsewhere, ChangeDoor::TOutcome::Refused},
        {"the delete names no place", Swap::NoPlace, ChangeDoor::TOutcome::Refused},
        {"the listing saw the file on another volume", Swap::OtherVolume, ChangeDoor::TOutcome::Refused},
        {"the file is gone", Swap::Gone, ChangeDoor::TOutcome::Gone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(CreateDirectoryW(dir.File(L"place").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(dir.File(L"place\\sub").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(dir.File(L"other").c_str(), nullptr));
        const std::wstring file = dir.WriteBytes(L"place\\sub\\junk.tmp", "listed");
        FileSystemSeam::TFileIdentity seen = Seen(file);
        ASSERT_NE(seen.VolumeSerial, 0u) << "precondition: the listing reads the volume";
        std::wstring place = dir.File(L"place");
        testsupport::ScopedFakeFileSystem fs;
        testsupport::ScopedFakePathAtUse paths;
        switch (c.swap) {
        case Swap::None: break;
        case Swap::OtherFile:
        {
            // Same size, another file (made before the listed one goes, so it cannot reuse its number).
            const std::wstring other = dir.WriteBytes(L"place\\sub\\other.tmp", "listed");
            ASSERT_TRUE(DeleteFileW(file.c_str()));
            ASSERT_TRUE(MoveFileW(other.c_str(), file.c_str()));
            break;
        }
        case Swap::OnlyIndexDiffers:
        {
            // Only the volume's index tells this one from the listed file.
            const std::wstring other = dir.WriteBytes(L"place\\sub\\other.tmp", "listed");
            const HANDLE h = CreateFileW(other.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            const BOOL timed = SetFileTime(h, nullptr, nullptr, &seen.LastWrite);
            CloseHandle(h);
            ASSERT_TRUE(timed);
            ASSERT_TRUE(DeleteFileW(file.c_str()));
            ASSERT_TRUE(MoveFileW(other.c_str(), file.c_str()));
            FileSystemSeam::TFileIdentity now;
            ASSERT_TRUE(ChangeDoor::ReadIdentity(file, now));
            ASSERT_EQ(now.Size, seen.Size) << "precondition: the same size";
            ASSERT_EQ(CompareFileTime(&now.LastWrite, &seen.LastWrite), 0) << "precondition: the same write time";
            ASSERT_EQ(now.VolumeSerial, seen.VolumeSerial) << "precondition: the same volume";
            ASSERT_NE(seen.FileId, 0u) << "precondition: the listing reads the index";
            ASSERT_NE(now.FileId, seen.FileId) << "precondition: another index";
            break;
        }
        case Swap::FolderIsLink: fs->MarkLink(dir.File(L"place\\sub"), IO_REPARSE_TAG_MOUNT_POINT); break;
        case Swap::FolderLeadsElsewhere: paths.fake->Redirect(dir.File(L"place\\sub"), dir.File(L"other")); break;
        case Swap::PlaceElsewhere: place = dir.File(L"other"); break;
        case Swap::NoPlace: place.clear(); break;
        case Swap::OtherVolume: seen.VolumeSerial ^= 0x00010001u; break;
        case Swap::Gone: ASSERT_TRUE(DeleteFileW(file.c_str())); break;
        }
        const ChangeDoor::TResult r = ChangeDoor::DeleteListed(file, seen, place);
        EXPECT_EQ(r.Outcome, c.outcome) << testing::PrintToString(r.Reason);
        if (c.outcome == ChangeDoor::TOutcome::Done) {
            EXPECT_FALSE(testsupport::PathExists(file));
        } else if (c.swap != Swap::Gone) {
            EXPECT_TRUE(testsupport::PathExists(file)) << "nothing is changed of what the door refused";
            EXPECT_FALSE(r.Reason.empty()) << "a refusal says why";
        }
    }
}

// The listed path and the rule's place as a listing may spell them: the file goes whatever the case
// and whether a folder or the file is named by its short (8.3) name; a place that is a sibling whose
// name the folder's begins with is not the folder's place.
TEST(ChangeDoor, DeleteListedKnowsOnePlaceInEverySpelling)
{
    auto shortForm = [](const std::wstring& path) {
        wchar_t buffer[MAX_PATH] = {};
        const DWORD n = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
        return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
    };
    auto upper = [](std::wstring text) {
        CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
        return text;
    };
    enum class Spell { Upper, ShortFolder, ShortFile, ShortPlace, SiblingPlace };
    struct Case { const char* name; Spell spell; ChangeDoor::TOutcome outcome; };
    const Case cases[] = {
        {"the path in capitals", Spell::Upper, ChangeDoor::TOutcome::Done},
        {"the folder by its short name", Spell::ShortFolder, ChangeDoor::TOutcome::Done},
        {"the file by its short name", Spell::ShortFile, ChangeDoor::TOutcome::Done},
        {"the place by its short name", Spell::ShortPlace, ChangeDoor::TOutcome::Done},
        {"a place whose name the folder's begins with", Spell::SiblingPlace, ChangeDoor::TOutcome::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const wchar_t* folder : {L"ab", L"abc", L"abc\\Long Folder Name"})
            ASSERT_TRUE(CreateDirectoryW(dir.File(folder).c_str(), nullptr));
        const std::wstring file = dir.WriteBytes(L"abc\\Long Folder Name\\listed junk file.tmp", "listed");
        const FileSystemSeam::TFileIdentity seen = Seen(file);
        const std::wstring shortFile = shortForm(file);
        ASSERT_NE(shortFile.find(L"~"), std::wstring::npos) << "precondition: the system gives short names";
        std::wstring path = file, place = dir.File(L"abc");
        switch (c.spell) {
        case Spell::Upper: path = upper(file); break;
        case Spell::ShortFolder: path = shortForm(dir.File(L"abc\\Long Folder Name")) + L"\\listed junk file.tmp"; break;
        case Spell::ShortFile: path = shortFile; break;
        case Spell::ShortPlace: place = shortForm(dir.Path()) + L"\\abc"; break;
        case Spell::SiblingPlace: place = dir.File(L"ab"); break;
        }
        ASSERT_FALSE(path.empty() || place.empty());
        const ChangeDoor::TResult r = ChangeDoor::DeleteListed(path, seen, place);
        EXPECT_EQ(r.Outcome, c.outcome) << testing::PrintToString(r.Reason) << " " << testing::PrintToString(path);
        EXPECT_EQ(testsupport::PathExists(file), c.outcome != ChangeDoor::TOutcome::Done);
    }
}

// A listed name ending in a dot or a blank lies beside the name without them; the system's plain form
// drops the dot or blank and would open the neighbour. Deleted or wiped, the listed name goes or is
// refused, and the neighbour stays whole; a ':' (a stream of another file) is refused.
TEST(ChangeDoor, ANameIsJudgedAsWrittenNeverAsItsNeighbour)
{
    enum class How { Delete, Wipe };
    struct Case { const char* name; const wchar_t* listed; How how; bool refusedOnly; };
    const Case cases[] = {
        {"a trailing dot, deleted", L"name.", How::Delete, false},
        {"a trailing blank, deleted", L"name ", How::Delete, false},
        {"a trailing dot, wiped", L"name.", How::Wipe, false},
        {"a stream of the neighbour, deleted", L"name:stream", How::Delete, true},
        {"a stream of the neighbour, wiped", L"name:stream", How::Wipe, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::wstring neighbour = dir.WriteBytes(L"name", "the neighbour");
        const std::wstring listed = dir.File(c.listed);
        if (!c.refusedOnly) {
            // Made and read through the "\\?\" form: two files (the platform keeps both names).
            const HANDLE h = CreateFileW((L"\\\\?\\" + listed).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            DWORD written = 0;
            ASSERT_TRUE(WriteFile(h, "listed junk", 11, &written, nullptr));
            CloseHandle(h);
            ASSERT_EQ(testsupport::ReadBytes(L"\\\\?\\" + listed), "listed junk") << "precondition: two files";
        }
        FileSystemSeam::TFileIdentity seen;
        if (c.refusedOnly) {
            ASSERT_TRUE(ChangeDoor::ReadIdentity(neighbour, seen));   // what a careless listing would record
        } else {
            ASSERT_TRUE(ChangeDoor::ReadIdentity(listed, seen));
            EXPECT_EQ(seen.Size, 11) << "the listing read the listed name, not its neighbour";
        }
        bool gone = false, refused = false;
        if (c.how == How::Delete) {
            const ChangeDoor::TResult r = ChangeDoor::DeleteListed(listed, seen, dir.Path());
            gone = r.Outcome == ChangeDoor::TOutcome::Done;
            refused = r.Outcome == ChangeDoor::TOutcome::Refused;
        } else {
            FileSystemSeam::TWipeSteps steps;
            steps.Overwrite = [](HANDLE file, int64_t size) {
                const std::string zeros(static_cast<size_t>(size), '\0');
                DWORD n = 0;
                return WriteFile(file, zeros.data(), static_cast<DWORD>(zeros.size()), &n, nullptr) != FALSE;
            };
            const auto r = ChangeDoor::WipeListed(listed, seen, dir.Path(), steps);
            gone = r == FileSystemSeam::TWipeResult::Wiped;
            refused = r == FileSystemSeam::TWipeResult::Changed;
        }
        EXPECT_TRUE(gone || refused);
        EXPECT_EQ(testsupport::ReadBytes(neighbour), "the neighbour") << "the neighbour was changed";
        if (c.refusedOnly) EXPECT_TRUE(refused);
        else if (refused) EXPECT_EQ(testsupport::ReadBytes(L"\\\\?\\" + listed), "listed junk");
        else EXPECT_FALSE(testsupport::PathExists(L"\\\\?\\" + listed));
    }
}

TEST(ChangeDoor, BatchHoldsItsFolderAndStillJudgesEveryFile)
{
    TempDir dir;
    for (const wchar_t* folder : {L"place", L"place\\sub", L"place\\sub2", L"other"})
        ASSERT_TRUE(CreateDirectoryW(dir.File(folder).c_str(), nullptr));
    const std::wstring place = dir.File(L"place");
    const std::wstring sub = dir.File(L"place\\sub");
    const std::wstring first = dir.WriteBytes(L"place\\sub\\a.tmp", "a");
    const std::wstring second = dir.WriteBytes(L"place\\sub\\b.tmp", "b");
    const std::wstring third = dir.WriteBytes(L"place\\sub\\c.tmp", "c");
    const std::wstring elsewhere = dir.WriteBytes(L"place\\sub2\\d.tmp", "d");
    testsupport::ScopedFakeFileSystem fs;
    testsupport::ScopedFakePathAtUse paths;
    {
        ChangeDoor::TListedDeletes batch;
        ASSERT_EQ(batch.Delete(first, Seen(first), place).Outcome, ChangeDoor::TOutcome::Done);
        EXPECT_FALSE(testsupport::PathExists(first));

        // Between two deletes the held folder can be neither renamed nor removed, so it cannot be
        // swapped for a link.
        EXPECT_FALSE(MoveFileW(sub.c_str(), dir.File(L"moved").c_str())) << "the held folder was renamed";
        EXPECT_TRUE(testsupport::PathExists(second));

        // A folder on the way that leads elsewhere by now (what the seam stands for) is still refused
        // for the next file of the batch, and the file stays.
        const FileSystemSeam::TFileIdentity secondSeen = Seen(second);
        paths.fake->Redirect(place, dir.File(L"other"));
        const ChangeDoor::TResult refused = batch.Delete(second, secondSeen, place);
        EXPECT_EQ(refused.Outcome, ChangeDoor::TOutcome::Refused) << testing::PrintToString(refused.Reason);
        EXPECT_TRUE(testsupport::PathExists(second));
        paths.fake->Clear();

        // Another folder of the batch is opened and checked on its own: a link there is refused.
        fs->MarkLink(dir.File(L"place\\sub2"), IO_REPARSE_TAG_MOUNT_POINT);
        EXPECT_EQ(batch.Delete(elsewhere, Seen(elsewhere), place).Outcome, ChangeDoor::TOutcome::Refused);
        EXPECT_TRUE(testsupport::PathExists(elsewhere));

        // Back in the first folder, another file under a listed name is still refused, the listed one goes.
        const FileSystemSeam::TFileIdentity thirdSeen = Seen(third);
        EXPECT_EQ(batch.Delete(second, thirdSeen, place).Outcome, ChangeDoor::TOutcome::Refused);
        EXPECT_EQ(batch.Delete(third, thirdSeen, place).Outcome, ChangeDoor::TOutcome::Done);
        EXPECT_FALSE(testsupport::PathExists(third));
    }
    // Once the batch is over the folder is free again (so the rename above failed for the hold).
    EXPECT_TRUE(MoveFileW(sub.c_str(), dir.File(L"moved").c_str())) << GetLastError();
}

TEST(ChangeDoor, DeleteAsWrittenRefusesAPathThatLeadsElsewhere)
{
    TempDir dir;
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"data").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"system").c_str(), nullptr));
    const std::wstring file = dir.WriteBytes(L"data\\cache.bin", "ours");
    {
        testsupport::ScopedFakePathAtUse paths;
        paths.fake->Redirect(dir.File(L"data"), dir.File(L"system"));
        EXPECT_FALSE(ChangeDoor::DeleteAsWritten(file));
        EXPECT_TRUE(testsupport::PathExists(file));
    }
    EXPECT_TRUE(ChangeDoor::DeleteAsWritten(file));
    EXPECT_FALSE(testsupport::PathExists(file));
    EXPECT_TRUE(ChangeDoor::DeleteAsWritten(file)) << "nothing there counts as gone";
    EXPECT_FALSE(ChangeDoor::DeleteAsWritten(dir.File(L"system"))) << "a folder is not a file to delete";
    EXPECT_TRUE(testsupport::PathExists(dir.File(L"system")));
}

TEST(ChangeDoor, MovesOnlyBetweenHeldFoldersAndNeverOverAFile)
{
    TempDir dir;
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"from").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"to").c_str(), nullptr));
    const std::wstring file = dir.WriteBytes(L"from\\item.cmd", "@echo off\r\n");
    dir.WriteBytes(L"to\\taken.cmd", "keep");

    PathAtUse::THeld from, to, held;
    ASSERT_TRUE(ChangeDoor::OpenFolder(dir.File(L"from"), {}, from).Done());
    ASSERT_TRUE(ChangeDoor::OpenFolder(dir.File(L"to"), {}, to).Done());
    ASSERT_TRUE(ChangeDoor::OpenFileInFolder(from, L"item.cmd", GENERIC_READ | DELETE, FILE_SHARE_READ, held).Done());
    EXPECT_FALSE(ChangeDoor::MoveInto(held.Handle(), "@echo off\r\n", to, L"taken.cmd").Done());
    std::string kept;
    ASSERT_TRUE(classlib::ReadFileBytes(dir.File(L"to\\taken.cmd"), kept));
    EXPECT_EQ(kept, "keep");
    EXPECT_FALSE(ChangeDoor::MoveInto(held.Handle(), "", to, L"..\\out.cmd").Done()) << "a name, not a path";
    EXPECT_TRUE(ChangeDoor::MoveInto(held.Handle(), "", to, L"item.cmd").Done());
    held.Close();
    EXPECT_FALSE(testsupport::PathExists(file));
    std::string moved;
    ASSERT_TRUE(classlib::ReadFileBytes(dir.File(L"to\\item.cmd"), moved));
    EXPECT_EQ(moved, "@echo off\r\n");

    // A folder refused on the way: a link, or leading elsewhere.
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"linked").c_str(), nullptr));
    PathAtUse::THeld refused;
    {
        testsupport::ScopedFakeFileSystem fs;
        fs->MarkLink(dir.File(L"linked"), IO_REPARSE_TAG_MOUNT_POINT);
        EXPECT_EQ(ChangeDoor::OpenFolder(dir.File(L"linked"), {}, refused).Outcome, ChangeDoor::TOutcome::Refused);
    }
    {
        testsupport::ScopedFakePathAtUse paths;
        paths.fake->Redirect(dir.File(L"linked"), dir.File(L"to"));
        EXPECT_EQ(ChangeDoor::OpenFolder(dir.File(L"linked"), {}, refused).Outcome, ChangeDoor::TOutcome::Refused);
    }
    EXPECT_FALSE(refused.Open());
}

TEST(ChangeDoor, MoveAsWrittenReplacesOnlyAPlainFile)
{
    TempDir dir;
    const std::wstring temp = dir.WriteBytes(L"settings.tmp", "new");
    const std::wstring target = dir.WriteBytes(L"settings.ini", "old");
    EXPECT_FALSE(ChangeDoor::MoveAsWritten(temp, target, /*replace=*/false));
    EXPECT_TRUE(ChangeDoor::MoveAsWritten(temp, target, /*replace=*/true));
    std::string now;
    ASSERT_TRUE(classlib::ReadFileBytes(target, now));
    EXPECT_EQ(now, "new");
    EXPECT_FALSE(testsupport::PathExists(temp));

    // The target's folder leads elsewhere: nothing moves.
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"out").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"elsewhere").c_str(), nullptr));
    const std::wstring again = dir.WriteBytes(L"again.tmp", "x");
    testsupport::ScopedFakePathAtUse paths;
    paths.fake->Redirect(dir.File(L"out"), dir.File(L"elsewhere"));
    EXPECT_FALSE(ChangeDoor::MoveAsWritten(again, dir.File(L"out\\again.ini"), false));
    EXPECT_TRUE(testsupport::PathExists(again));
    EXPECT_FALSE(testsupport::PathExists(dir.File(L"out\\again.ini")));
    EXPECT_FALSE(testsupport::PathExists(dir.File(L"elsewhere\\again.ini")));
}

// At the next start the system deletes by name, as the system: the door schedules nothing in a folder
// its user can write (here a temporary folder, outside the program's own), and the machine's list of
// pending deletes stays as it was; also when the program's folder is one only administrators write
// (which this Wine cannot show: the final-path seam reports it so), since the file is not in it.
TEST(ChangeDoor, SchedulesNothingForTheNextStartOutsideTheProgramsFolder)
{
    HKEY sm = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_ALL_ACCESS,
                            &sm),
              ERROR_SUCCESS);
    auto pending = [sm] {
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(sm, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return std::vector<BYTE>();
        std::vector<BYTE> bytes(size);
        RegQueryValueExW(sm, L"PendingFileRenameOperations", nullptr, &type, bytes.data(), &size);
        return bytes;
    };
    auto putBack = [sm](const std::vector<BYTE>& before) {
        if (before.empty()) RegDeleteValueW(sm, L"PendingFileRenameOperations");
        else RegSetValueExW(sm, L"PendingFileRenameOperations", 0, REG_MULTI_SZ, before.data(), static_cast<DWORD>(before.size()));
    };
    {
        // The precondition: this Wine notes a delete at the next start where it can be seen.
        const std::vector<BYTE> before = pending();
        TempDir dir;
        const std::wstring file = dir.WriteBytes(L"probe.tmp", "probe");
        ASSERT_TRUE(MoveFileExW(file.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
        const bool noted = pending() != before;
        putBack(before);
        ASSERT_TRUE(noted) << "this Wine does not note deletes at the next start";
    }
    wchar_t module[MAX_PATH] = {};
    const std::wstring programFolder =
        classlib::ExtractFileDir(std::wstring(module, GetModuleFileNameW(nullptr, module, MAX_PATH)));
    for (const bool adminOnly : {false, true}) {
        SCOPED_TRACE(adminOnly ? "the program's folder is the administrators' alone" : "the program's folder as this Wine has it");
        std::unique_ptr<testsupport::ScopedFakePathAtUse> seam;
        if (adminOnly) {
            seam = std::make_unique<testsupport::ScopedFakePathAtUse>();
            ASSERT_TRUE(InstalledProgram::IsInstalledFolder(programFolder)) << "the precondition: the seam reports it so";
        }
        const std::vector<BYTE> before = pending();
        TempDir dir;
        const std::wstring file = dir.WriteBytes(L"in-use.tmp", "held");
        EXPECT_FALSE(ChangeDoor::DeleteAtRestart(file));
        const bool unchanged = pending() == before;
        EXPECT_TRUE(unchanged) << "a delete was scheduled by name in a folder a user can write";
        if (!unchanged) putBack(before);
        EXPECT_TRUE(testsupport::PathExists(file));
    }
    RegCloseKey(sm);
}

TEST(ChangeDoorFallback, RestoresDescriptorWhenDeleteFails)
{
    TempDir dir;
    const std::wstring file = dir.WriteFile(L"guarded.bin", 64);
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    FakeDacls dacls(L"D:P(A;;FA;;;WD)(A;;FR;;;BU)");
    const std::wstring original = dacls.Original();
    ASSERT_NE(original, L"?");

    std::vector<std::pair<std::wstring, bool>> switched;
    auto recorder = [&](const std::wstring& name, bool enable) {
        switched.emplace_back(name, enable);
        return true;
    };
    {
        HeldOpen open(file);  // the delete fails while this is open: it is merely delayed
        ASSERT_NE(open.h, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(ChangeDoor::ForceDeleteJudged(file, kAny, recorder));
    }
    EXPECT_TRUE(classlib::FileExists(file));
    EXPECT_TRUE(dacls.writes.empty()) << "an open file keeps its access list untouched";
    EXPECT_EQ(GetFileAttributesW(file.c_str()), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    const std::vector<std::pair<std::wstring, bool>> expected = {
        {L"SeBackupPrivilege", true}, {L"SeRestorePrivilege", true},
        {L"SeBackupPrivilege", false}, {L"SeRestorePrivilege", false}};
    EXPECT_EQ(switched, expected);

    // A folder is no file: nothing of it is changed.
    const std::wstring folder = dir.File(L"folder");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_FALSE(ChangeDoor::ForceDeleteJudged(folder, kAny, recorder));
    EXPECT_TRUE(testsupport::PathExists(folder));
    EXPECT_TRUE(dacls.writes.empty());

    // A delete that fails after the administrators' access list was set (the privilege does not reach
    // the file, and then the deleting handle is refused): the original list and attributes are put back.
    {
        ScopedDeleteOpens opens(dacls, true);
        int asked = 0;
        EXPECT_FALSE(ChangeDoor::ForceDeleteJudged(file, [&](HANDLE) { return ++asked == 1; }, recorder));
        EXPECT_EQ(asked, 2);
    }
    EXPECT_TRUE(classlib::FileExists(file));
    EXPECT_EQ(dacls.writes, (std::vector<std::wstring>{kAdminsAlone, original}));
    EXPECT_EQ(GetFileAttributesW(file.c_str()), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));

    // Not held: the privileged open deletes the file; its access list is never touched.
    dacls.writes.clear();
    EXPECT_TRUE(ChangeDoor::ForceDeleteJudged(file, kAny, recorder));
    EXPECT_FALSE(classlib::FileExists(file));
    EXPECT_TRUE(dacls.writes.empty()) << "the privilege alone deleted it";
}

// The fallback first opens the file for deleting with backup semantics and the restore privilege,
// leaving its access list alone; only when that open is refused does it give the file a list for the
// administrators and the system alone, and opens it again. A null list (anyone may open the file and
// keep that handle) is never written. The lists are recorded through the seam: this Wine keeps none.
TEST(ChangeDoorFallback, ThePrivilegedOpenComesFirstAndTheListOnlyWhenItIsRefused)
{
    struct Case {
        const char* what;
        bool privilegeReaches;
        std::vector<std::wstring> writes;
    };
    const Case cases[] = {
        {"the restore privilege reaches the file", true, {}},
        {"the privileged open is refused", false, {kAdminsAlone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::wstring file = dir.WriteFile(L"guarded.bin", 64);
        FakeDacls dacls(L"D:P(A;;FR;;;BU)");
        std::vector<std::pair<std::wstring, bool>> switched;
        bool deleted = false;
        std::vector<std::wstring> lists;
        {
            ScopedDeleteOpens opens(dacls, !c.privilegeReaches);
            deleted = ChangeDoor::ForceDeleteJudged(file, kAny, [&](const std::wstring& name, bool on) {
                switched.emplace_back(name, on);
                return true;
            });
            lists = opens.fs->listAtDeleteOpen;
        }
        EXPECT_TRUE(deleted);
        EXPECT_FALSE(classlib::FileExists(file));
        EXPECT_EQ(dacls.writes, c.writes);
        for (const std::wstring& w : dacls.writes) EXPECT_NE(w, L"null") << "a null access list lets anyone open the file";
        // The privileges were on before the first open for deleting, which met the file's own list.
        ASSERT_GE(switched.size(), 2u);
        EXPECT_EQ(switched[0], (std::pair<std::wstring, bool>{L"SeBackupPrivilege", true}));
        EXPECT_EQ(switched[1], (std::pair<std::wstring, bool>{L"SeRestorePrivilege", true}));
        ASSERT_FALSE(lists.empty());
        EXPECT_EQ(lists.front(), L"original") << "the privileged open is tried before any list is written";
        // The handle that deleted was opened while the list was the original or the administrators' alone.
        EXPECT_EQ(lists.back(), c.privilegeReaches ? L"original" : kAdminsAlone);
    }
}

TEST(ChangeDoorFallback, ChangesNothingOfAnObjectItRefuses)
{
    // The object is judged before its attributes or access list are touched: a name that now leads
    // somewhere else (a parent swapped for a link) must not have that other file opened up, even for
    // a moment.
    TempDir dir;
    const std::wstring file = dir.WriteFile(L"elsewhere.bin", 64);
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
    FakeDacls dacls(L"D:P(A;;FA;;;BA)");
    int asked = 0;
    EXPECT_FALSE(ChangeDoor::ForceDeleteJudged(file, [&](HANDLE) { ++asked; return false; },
                                                      [](const std::wstring&, bool) { return true; }));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(classlib::FileExists(file));
    EXPECT_TRUE(dacls.writes.empty()) << "no access list was written";
    EXPECT_EQ(GetFileAttributesW(file.c_str()), attributes);
}

TEST(ChangeDoorFallback, DeletesOnlyTheObjectItJudged)
{
    // The name is swapped for another file after the judged object was opened up: the other file
    // stays, and the judged one gets its attributes back, and its access list when the fallback had
    // to change it (the privileged open refused).
    for (const bool privilegeReaches : {true, false}) {
        SCOPED_TRACE(privilegeReaches ? "the restore privilege reaches the file" : "the privileged open is refused");
        TempDir dir;
        const std::wstring file = dir.WriteFile(L"listed.bin", 64);
        const std::wstring moved = dir.File(L"moved.bin");
        SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
        const DWORD attributes = GetFileAttributesW(file.c_str());
        ASSERT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
        FakeDacls dacls(L"D:P(A;;FA;;;BA)");
        const std::wstring original = dacls.Original();
        bool swapped = false, deleted = false;
        {
            ScopedDeleteOpens opens(dacls, !privilegeReaches);
            deleted = ChangeDoor::ForceDeleteJudged(
                file,
                [&](HANDLE) {
                    if (!swapped) {
                        swapped = MoveFileW(file.c_str(), moved.c_str()) != FALSE;
                        if (swapped) dir.WriteFile(L"listed.bin", 32);
                    }
                    return true;
                },
                [](const std::wstring&, bool) { return true; });
        }
        ASSERT_TRUE(swapped) << "precondition: the name was swapped while the judged object was open";
        EXPECT_FALSE(deleted);
        EXPECT_TRUE(classlib::FileExists(file)) << "the file now under the name stays";
        EXPECT_TRUE(classlib::FileExists(moved));
        const std::vector<std::wstring> expected =
            privilegeReaches ? std::vector<std::wstring>{} : std::vector<std::wstring>{kAdminsAlone, original};
        EXPECT_EQ(dacls.writes, expected);
        EXPECT_EQ(GetFileAttributesW(moved.c_str()), attributes);
    }
}

TEST(ChangeDoorFallback, NeverOpensUpSharedData)
{
    // The other hard link shares the access list: it must not be left open to everyone.
    TempDir dir;
    const std::wstring data = dir.WriteFile(L"data.bin", 64);
    const std::wstring junk = dir.File(L"junk.bin");
    ASSERT_TRUE(CreateHardLinkW(junk.c_str(), data.c_str(), nullptr));
    ASSERT_TRUE(classlib::FileExists(junk)) << "precondition: the hard link exists";
    FakeDacls dacls(L"D:P(A;;FA;;;BA)");
    EXPECT_TRUE(ChangeDoor::ForceDeleteJudged(junk, kAny, [](const std::wstring&, bool) { return true; }));
    EXPECT_FALSE(classlib::FileExists(junk));
    EXPECT_TRUE(classlib::FileExists(data));
    EXPECT_TRUE(dacls.writes.empty()) << "no access list was written";
}

TEST(ChangeDoorFallback, OnRealFiles)
{
    TempDir dir;
    const std::wstring file = dir.WriteFile(L"plain.bin", 64);
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(ChangeDoor::ForceDeleteJudged(file, kAny));
    EXPECT_FALSE(classlib::FileExists(file));
}

