// The fast file finder end to end: the drive letter R: of the test prefix holds a copy of the files of
// ntfs512.img (make-images.sh maps it), and the raw volume of R: is that image, read through the
// volume seam: under Wine a "r::" device link to an image serves \\.\R: but then breaks
// GetVolumeInformationW for the letter, and volume GUID handles read nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "system/DiskScaner.h"
#include "system/uFastFindHelper.h"
#include "tests/support/AwkwardFiles.h"
#include "tests/support/FakeFileSystem.h"
#include "tests/support/TestSupport.h"

using namespace uFastFindHelper;
using DiskScaner::IVolumeReader;

namespace {

const std::wstring kImage = L"C:\\tests\\images\\ntfs512.img";

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::pair<WPARAM, LPARAM>> g_messages;

LRESULT CALLBACK Record(HWND wnd, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_FASTFIND) {
        g_messages.push_back({w, l});
        return 0;
    }
    return DefWindowProcW(wnd, msg, w, l);
}

// A reader that holds every read past the boot sector until Gate is set.
class TGatedReader : public IVolumeReader {
public:
    TGatedReader(std::unique_ptr<IVolumeReader> inner, HANDLE gate) : inner_(std::move(inner)), gate_(gate) {}
    bool IsOpen() const override { return inner_->IsOpen(); }
    DWORD Read(void* b, DWORD n, int64_t at) override
    {
        if (at != 0) WaitForSingleObject(gate_, INFINITE);
        return inner_->Read(b, n, at);
    }
    int64_t Size() const override { return inner_->Size(); }
private:
    std::unique_ptr<IVolumeReader> inner_;
    HANDLE gate_;
};

// R: holds copies of the image's files, so the IDs of the files on R: are not the record numbers
// the raw scan of the image read (on a real volume they are the same). The items take the IDs of
// the copies, as a scan of R: itself would have given them, so the delete knows the listed files.
void AdoptIdsOfTheCopies(uFastFindHelper::TScanHelper& h) {
    for (int i = 0; i < h.GetItemCount(); ++i) {
        uFastFindHelper::TFileItem* item = h.GetItem(i);
        const std::wstring path = item->Folder + item->Name;
        HANDLE f = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (f == INVALID_HANDLE_VALUE) continue;
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(f, &info)) {
            item->Identity.FileId = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
            item->Identity.FileIdBits = 64;
        }
        CloseHandle(f);
    }
}

// Opens the gate once the stop was asked for (a minute at most, a safety net), so the held read
// ends after the stop however slow the machine is.
struct TGateOpener {
    HANDLE Gate;
    const std::atomic<bool>* Stopped;
};

DWORD WINAPI OpenGateAfterStop(void* param)
{
    const auto* o = static_cast<const TGateOpener*>(param);
    for (int waited = 0; !o->Stopped->load() && waited < 60000; ++waited) Sleep(1);
    SetEvent(o->Gate);
    return 0;
}

class FastFinder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Exists(L"R:\\Docs") || !Exists(kImage))
            GTEST_SKIP() << "R: is not mapped to the image's files (make-images.sh needs ntfs-3g and FUSE)";
        WNDCLASSW wc{};
        wc.lpfnWndProc = Record;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"CorvaneFinderTest";
        RegisterClassW(&wc);
        wnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(wnd, nullptr);
        g_messages.clear();
        DiskScaner::SetPrivilegeRequest([](const std::wstring&) { return true; });
        DiskScaner::SetVolumeOpener([this](wchar_t drive) -> std::unique_ptr<IVolumeReader> {
            if (towupper(drive) != L'R') return nullptr;
            auto reader = DiskScaner::OpenVolumeReader(kImage);
            if (gate) return std::make_unique<TGatedReader>(std::move(reader), gate);
            return reader;
        });
    }
    void TearDown() override
    {
        DiskScaner::SetVolumeOpener(nullptr);
        DiskScaner::SetPrivilegeRequest(nullptr);
        if (wnd) DestroyWindow(wnd);
        if (gate) CloseHandle(gate);
    }
    // Scans R: with the options and answers the items as "folder+name" -> mask.
    std::map<std::wstring, std::wstring> Find(TScanHelper& h, const TFindOptions& o)
    {
        h.Options = &o;
        h.ClearItems();
        EXPECT_EQ(h.ScanDrive(L'r'), ffStarted);
        h.WaitForWorker();
        std::map<std::wstring, std::wstring> found;
        for (int i = 0; i < h.GetItemCount(); ++i) found[h.GetItem(i)->Folder + h.GetItem(i)->Name] = h.GetItem(i)->Mask;
        return found;
    }
    HWND wnd = nullptr;
    HANDLE gate = nullptr;
};

}  // namespace

TEST_F(FastFinder, ListsOnlyScannableDrives)
{
    TScanHelper h(wnd);
    TDiskObject* r = h.FindDrive(L'r');
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->FileSystemKind, DiskScaner::fskNtfs);
    EXPECT_EQ(h.FindDrive(L'R'), r);
    EXPECT_EQ(h.ScanDrive(L'Q'), ffUnknownDrive);
    int before = h.GetDriveCount();
    h.LoadDrives();   // a re-listing keeps what is listed
    EXPECT_EQ(h.GetDriveCount(), before);
    EXPECT_EQ(h.FindDrive(L'r'), r);
    r->FileSystemKind = DiskScaner::fskNone;
    EXPECT_EQ(h.ScanDrive(L'r'), ffNotScannable);
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(FastFinder, FindsFilesByMasksExclusionsEmptyFilesAndShortcuts)
{
    TScanHelper h(wnd);
    struct Case {
        const char* what;
        TFindOptions options;
        std::map<std::wstring, std::wstring> expected;   // a subset of what must be found, with masks
        std::vector<std::wstring> absent;
    };
    auto options = [](std::vector<std::wstring> masks, std::vector<TExclusion> exclusions, bool empty, bool links) {
        TFindOptions o;
        o.Masks = std::move(masks);
        o.Exclusions = std::move(exclusions);
        o.TakeEmptyFiles = empty;
        o.CheckShortcuts = links;
        return o;
    };
    TFindOptions folders;
    folders.IncludeFolders = {L"r:\\level01\\"};
    // A custom folder's files pass the exclusions; a folder named like the start of another takes
    // nothing of that other one.
    TFindOptions excludedInFolder;
    excludedInFolder.IncludeFolders = {L"R:\\Docs"};
    excludedInFolder.Exclusions = {{1, L"R:\\Docs\\big.bin"}, {2, L"*.tmp"}, {0, L"R:\\Docs\\Reports\\"}};
    TFindOptions namePrefix;
    namePrefix.IncludeFolders = {L"R:\\Do", L"R:\\Docs\\Rep\\"};
    const Case cases[] = {
        {"masks", options({L"*.tmp", L"*.DOC"}, {}, false, false),
         {{L"R:\\Docs\\Reports\\report.tmp", L"*.tmp"}, {L"R:\\Docs\\Reports\\keep.doc", L"*.DOC"}},
         {L"R:\\Docs\\empty.dat", L"R:\\Docs\\broken.lnk"}},
        {"a file exclusion", options({L"*.tmp", L"*.doc"}, {{1, L"r:\\docs\\reports\\KEEP.doc"}}, false, false),
         {{L"R:\\Docs\\Reports\\report.tmp", L"*.tmp"}}, {L"R:\\Docs\\Reports\\keep.doc"}},
        {"a folder exclusion is the whole folder", options({L"*.tmp", L"*.txt"}, {{0, L"r:\\docs\\REPORTS"}}, false, false),
         {{L"R:\\Docs\\original.txt", L"*.txt"}}, {L"R:\\Docs\\Reports\\report.tmp", L"R:\\Docs\\Reports\\hardlink.txt"}},
        {"a folder exclusion is no name prefix", options({L"*.tmp"}, {{0, L"R:\\Docs\\Rep"}}, false, false),
         {{L"R:\\Docs\\Reports\\report.tmp", L"*.tmp"}}, {}},
        {"a mask exclusion", options({L"*.log"}, {{2, L"*number 1?.log"}}, false, false),
         {{L"R:\\Docs\\Reports\\a long file name number 1.log", L"*.log"}},
         {L"R:\\Docs\\Reports\\a long file name number 12.log"}},
        {"empty files", options({}, {}, true, false), {{L"R:\\Docs\\empty.dat", L"*.*"}}, {L"R:\\Docs\\big.bin"}},
        {"broken shortcuts", options({}, {}, false, true), {{L"R:\\Docs\\broken.lnk", L"*.*"}}, {L"R:\\Docs\\empty.dat"}},
        {"included folders", folders,
         {{L"R:\\level01\\level02\\level03\\level04\\level05\\level06\\level07\\level08\\level09\\level10\\level11\\"
           L"level12\\deep.txt", L"*.*"}},
         {L"R:\\Docs\\big.bin"}},
        {"a custom folder passes the exclusions", excludedInFolder, {{L"R:\\Docs\\empty.dat", L"*.*"}},
         {L"R:\\Docs\\big.bin", L"R:\\Docs\\Reports\\report.tmp", L"R:\\Docs\\Reports\\keep.doc"}},
        {"a custom folder holds whole names", namePrefix, {},
         {L"R:\\Docs\\big.bin", L"R:\\Docs\\empty.dat", L"R:\\Docs\\Reports\\report.tmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_messages.clear();
        auto found = Find(h, c.options);
        for (auto& [path, mask] : c.expected) {
            auto it = found.find(path);
            if (it == found.end()) {
                ADD_FAILURE() << "not found: " << Narrow(path);
                continue;
            }
            EXPECT_EQ(it->second, mask) << Narrow(path);
        }
        for (auto& path : c.absent) EXPECT_EQ(found.count(path), 0u) << Narrow(path);
        // Nothing outside the scanned drive, no folder, no metafile, no stream.
        for (auto& [path, mask] : found) {
            EXPECT_EQ(path.rfind(L"R:\\", 0), 0u) << Narrow(path);
            EXPECT_EQ(path.find(L'$'), std::wstring::npos) << Narrow(path);
            EXPECT_EQ(path.find(L':', 2), std::wstring::npos) << Narrow(path);
        }
        ASSERT_EQ(g_messages.size(), 2u);
        EXPECT_EQ(g_messages[0].first, ffScanStarted);
        EXPECT_EQ(g_messages[1].first, ffScanDone);
        EXPECT_EQ(h.State, 0);
        EXPECT_EQ(h.FindDrive(L'r')->Scanner, nullptr);   // freed after the filter pass
    }
    // The hard-linked file is one entry, found under one of its names.
    auto all = Find(h, options({L"original.txt", L"hardlink.txt"}, {}, false, false));
    EXPECT_EQ(all.count(L"R:\\Docs\\original.txt") + all.count(L"R:\\Docs\\Reports\\hardlink.txt"), 1u);
}

// On NTFS an item's identity is the whole file reference, sequence number included (ntfs-3g starts
// every record's sequence at 1 or above), never the bare 48-bit record number.
TEST_F(FastFinder, ItemsOfAnNtfsVolumeKeepTheWholeFileReference)
{
    TScanHelper h(wnd);
    TFindOptions o;
    o.Masks = std::vector<std::wstring>{L"*.log"};
    Find(h, o);
    ASSERT_GT(h.GetItemCount(), 0);
    for (int i = 0; i < h.GetItemCount(); ++i) {
        const TFileItem* item = h.GetItem(i);
        EXPECT_EQ(item->Identity.FileIdBits, 64) << Narrow(item->Name);
        EXPECT_NE(item->Identity.FileId >> 48, 0u) << Narrow(item->Name);
    }
}

TEST_F(FastFinder, UnfilteredListingNamesEachEntryItself)
{
    TScanHelper h(wnd);
    TFindOptions o;
    o.Filtered = false;
    auto found = Find(h, o);
    EXPECT_EQ(found.count(L"R:\\Docs\\big.bin"), 1u);
    EXPECT_EQ(found.count(L"R:\\Docs\\Reports"), 1u);   // a folder: its parent and its own name
    for (auto& [path, mask] : found) {
        EXPECT_EQ(mask, L"");
        EXPECT_TRUE(TScanHelper::IsAbsoluteFilePath(path)) << Narrow(path);
    }
}

TEST(FastFinderNames, OnlyPlainNamesAndAbsolutePaths)
{
    struct Case { const wchar_t* text; bool name; bool path; };
    const Case cases[] = {
        {L"a.txt", true, false},
        {L"..", false, false},
        {L".", false, false},
        {L"a\\b", false, false},
        {L"a/b", false, false},
        {L"a:stream", false, false},
        {L"", false, false},
        {L"C:\\a.txt", false, true},
        {L"C:\\dir\\..\\a.txt", false, false},
        {L"C:\\dir\\\\a.txt", false, false},
        {L"\\\\server\\share\\a.txt", false, false},
        {L"dir\\a.txt", false, false},
        {L"C:a.txt", false, false},
        {L"C:\\a..b\\c", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        EXPECT_EQ(TScanHelper::IsPlainName(c.text), c.name);
        EXPECT_EQ(TScanHelper::IsAbsoluteFilePath(c.text), c.path);
    }
    EXPECT_FALSE(TScanHelper::IsPlainName(std::wstring(L"a\0b", 3)));
    EXPECT_FALSE(TScanHelper::IsAbsoluteFilePath(std::wstring(L"C:\\a\0b", 6)));
}

TEST_F(FastFinder, StopWaitsForTheWorkerAndStillReportsTheEnd)
{
    gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    TScanHelper h(wnd);
    TFindOptions o;
    o.Masks = std::vector<std::wstring>{L"*"};
    h.Options = &o;
    ASSERT_EQ(h.ScanDrive(L'r'), ffStarted);
    EXPECT_EQ(h.State, 1);
    EXPECT_EQ(h.ScanDrive(L'r'), ffBusy);   // one pass at a time
    // The read is held until after the stop was asked for.
    TGateOpener gateOpener{gate, &h.Stopped};
    HANDLE opener = CreateThread(nullptr, 0, &OpenGateAfterStop, &gateOpener, 0, nullptr);
    h.Stop();   // returns only once the worker has ended
    WaitForSingleObject(opener, INFINITE);
    CloseHandle(opener);
    EXPECT_EQ(h.State, 0);
    EXPECT_EQ(h.GetItemCount(), 0);   // the filter pass was skipped
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[1].first, ffScanDone);
}

// Deletes files from R: and puts them back afterwards.
TEST_F(FastFinder, ZDeletePassDeletesOnlyTickedFiles)
{
    TScanHelper h(wnd);
    TFindOptions o;
    o.Masks = std::vector<std::wstring>{L"*.log"};
    auto found = Find(h, o);
    ASSERT_GE(h.GetItemCount(), 40);
    AdoptIdsOfTheCopies(h);
    std::set<std::wstring> ticked, kept;
    const int count = h.GetItemCount();
    for (int i = 0; i + 1 < count; ++i) {
        TFileItem* item = h.GetItem(i);
        item->Checked = i % 2 == 0;
        (item->Checked ? ticked : kept).insert(item->Folder + item->Name);
    }
    // An item whose name was altered to reach outside its folder is not followed, and its own file
    // is not touched either.
    TFileItem* last = h.GetItem(count - 1);
    const std::wstring own = last->Folder + last->Name, outside = L"R:\\Docs\\big.bin";
    ASSERT_TRUE(Exists(outside));
    // The pass really deletes from R:'s files; what it takes is put back at the end (with its times),
    // so any test after this one, or a repeated run, finds R: as the image lists it.
    std::vector<std::pair<std::wstring, std::wstring>> saved;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    for (const auto& p : ticked) {
        const std::wstring copy = std::wstring(temp) + L"CorvaneFastFinderKeep" + std::to_wstring(saved.size());
        ASSERT_TRUE(CopyFileW(p.c_str(), copy.c_str(), FALSE)) << Narrow(p);
        saved.emplace_back(p, copy);
    }
    struct TPutBack {
        std::vector<std::pair<std::wstring, std::wstring>>& Files;
        ~TPutBack() {
            for (const auto& [path, copy] : Files) {
                if (!Exists(path)) CopyFileW(copy.c_str(), path.c_str(), TRUE);
                DeleteFileW(copy.c_str());
            }
        }
    } putBack{saved};
    last->Checked = true;
    last->Name = L"..\\big.bin";
    kept.insert(own);
    g_messages.clear();
    ASSERT_TRUE(h.DeleteChecked());
    h.WaitForWorker();
    MSG msg;
    while (PeekMessageW(&msg, wnd, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[0].first, ffDeleteStarted);
    EXPECT_EQ(g_messages[1].first, ffDeleteDone);
    EXPECT_TRUE(Exists(outside));
    for (auto& p : kept) EXPECT_TRUE(Exists(p)) << Narrow(p);
    size_t gone = 0;
    for (auto& p : ticked) gone += !Exists(p);
    EXPECT_EQ(gone, ticked.size());
    EXPECT_EQ(h.GetDeletedCount(), ticked.size());
    EXPECT_EQ(h.HandledCount, static_cast<int64_t>(ticked.size()));
    EXPECT_EQ(h.FailedCount, 0);
    EXPECT_EQ(static_cast<size_t>(h.GetItemCount()), kept.size());
}

// A message-only window of its own class whose messages of the finder are recorded.
static HWND RecordWindow(const wchar_t* className)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = Record;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    return CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

// Lists every file below folder by walking its drive (under Wine drive C: cannot be read raw), with
// the options o (which must outlive the listing), and answers the folder's long form with a trailing
// backslash, as the items name it.
static std::wstring WalkFolder(TScanHelper& h, TFindOptions& o, const std::wstring& folder)
{
    wchar_t longForm[MAX_PATH] = {};
    EXPECT_GT(GetLongPathNameW(folder.c_str(), longForm, MAX_PATH), 0u);
    const std::wstring listed = std::wstring(longForm) + L"\\";
    o = TFindOptions{};
    o.IncludeFolders = {listed};
    o.Masks = std::vector<std::wstring>{};
    h.Options = &o;
    h.WalkUnreadable = true;
    EXPECT_EQ(h.ScanDrive(towupper(listed[0])), ffStarted);
    h.WaitForWorker();
    return listed;
}

// A listed file whose name ends in a dot lies beside a folder of the name without it (the plain form
// of "x." opens "x"). The delete pass acts on the listed file itself: it is deleted, or, where the
// platform cannot reach it as written, counted as failed with why; it is never passed over as if it
// were the folder, and the folder and what it holds stay. Drive C: is walked (under Wine it cannot be
// read raw); only the files of the test's own folder are taken.
TEST(FastFinderWalk, ANameEndingInADotIsDeletedAsItselfNeverJudgedAsItsNeighbour)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"x").c_str(), nullptr));
    const std::wstring kept = dir.WriteBytes(L"x\\kept.bin", "the folder's file");
    const std::wstring dotted = L"\\\\?\\" + dir.File(L"x.");
    {
        const HANDLE h = CreateFileW(dotted.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(h, "listed junk", 11, &written, nullptr));
        CloseHandle(h);
    }
    struct TRemove {
        std::wstring Path;
        ~TRemove() { DeleteFileW(Path.c_str()); }
    } removeDotted{dotted};
    ASSERT_EQ(testsupport::ReadBytes(dotted), "listed junk") << "precondition: the file and the folder are two objects";

    const HWND wnd = RecordWindow(L"CorvaneFinderWalkTest");
    ASSERT_NE(wnd, nullptr);
    g_messages.clear();
    {
        TScanHelper h(wnd);
        TFindOptions o;
        const std::wstring folder = WalkFolder(h, o, dir.Path());
        // Only the dotted file is ticked (the folder's file is listed too, and stays unticked).
        TFileItem* listed = nullptr;
        for (int i = 0; i < h.GetItemCount(); ++i) {
            TFileItem* item = h.GetItem(i);
            item->Checked = item->Name == L"x." &&
                            CompareStringOrdinal(item->Folder.c_str(), -1, folder.c_str(), -1, TRUE) == CSTR_EQUAL;
            if (item->Checked) listed = item;
        }
        ASSERT_NE(listed, nullptr) << "precondition: the walk lists the file by its own name";
        ASSERT_TRUE(h.DeleteChecked());
        h.WaitForWorker();
        MSG msg;
        while (PeekMessageW(&msg, wnd, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        EXPECT_EQ(testsupport::ReadBytes(kept), "the folder's file") << "the neighbour folder was changed";
        const bool gone = !testsupport::PathExists(dotted);
        EXPECT_EQ(h.HandledCount, gone ? 1 : 0);
        EXPECT_EQ(h.FailedCount, gone ? 0 : 1) << "the listed file was passed over without a word";
        if (!gone) {
            ASSERT_EQ(h.Failures.size(), 1u);
            EXPECT_EQ(h.Failures[0].Path, folder + L"x.");
            EXPECT_FALSE(h.Failures[0].Reason.empty());
        }
    }
    DestroyWindow(wnd);
}

// The bytes a delete pass frees count a file's data once, when its last name goes: a listed name of
// a file whose data another name outside the pass keeps frees nothing, and two listed names of one
// file free its size once; each listed name is removed and counted as handled. Plainly or shredded
// (the shred writes nothing into the data kept outside). Drive C: is walked, as above.
TEST(FastFinderWalk, HardLinkedFilesFreeTheirBytesOnceWhenTheLastNameGoes)
{
    const HWND wnd = RecordWindow(L"CorvaneFinderLinksTest");
    ASSERT_NE(wnd, nullptr);
    for (bool shred : {false, true}) {
        SCOPED_TRACE(shred ? "shredded" : "deleted");
        testsupport::TempDir dir, outside;
        testsupport::awkward::HardLinked junk;
        ASSERT_TRUE(testsupport::awkward::PlantHardLinkedJunk(dir.Path(), outside.Path(), L".bin", junk))
            << "precondition: the hard links are made and the system counts a file's names";
        const std::string keptBytes = testsupport::ReadBytes(junk.kept);

        TScanHelper h(wnd);
        h.Shred = shred;
        TFindOptions o;
        const std::wstring folder = WalkFolder(h, o, dir.Path());
        std::set<std::wstring> ticked;
        for (int i = 0; i < h.GetItemCount(); ++i) {
            TFileItem* item = h.GetItem(i);
            item->Checked = CompareStringOrdinal(item->Folder.c_str(), -1, folder.c_str(), -1, TRUE) == CSTR_EQUAL;
            if (item->Checked) ticked.insert(item->Name);
        }
        ASSERT_EQ(ticked, (std::set<std::wstring>{L"plain.bin", L"shared.bin", L"twin1.bin", L"twin2.bin"}));
        ASSERT_TRUE(h.DeleteChecked());
        h.WaitForWorker();
        MSG msg;
        while (PeekMessageW(&msg, wnd, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        EXPECT_EQ(h.HandledCount, 4);
        EXPECT_EQ(h.FailedCount, 0);
        EXPECT_EQ(h.FreedSize, junk.freed) << "the kept file's bytes, or the twins' twice";
        for (const auto& name : junk.names) EXPECT_FALSE(Exists(name)) << Narrow(name);
        EXPECT_EQ(testsupport::ReadBytes(junk.kept), keptBytes);
    }
    DestroyWindow(wnd);
}
