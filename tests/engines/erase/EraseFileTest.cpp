#include <gtest/gtest.h>
#include <windows.h>
#include <knownfolders.h>

#include <functional>
#include <optional>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "engines/EraseFile.h"
#include "engines/EventHandler_File.h"
#include "engines/IgnoreDirList.h"
#include "public/Messages.h"
#include "public/FileSystemSeam.h"
#include "public/PathAtUse.h"
#include "tests/support/AwkwardFiles.h"
#include "tests/support/FakeFileSystem.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/MessageWindow.h"
#include "tests/support/ScopedPlaces.h"
#include "tests/support/TestSupport.h"

using namespace EraseFile;

namespace {

struct Received {
    UINT message;
    WPARAM wParam;
    int itemState;   // for 5145: the item's state when the message arrived
};

// Records the eraser's messages, with each finished item's state as it was when reported.
struct Recorder {
    Recorder() {
        window.OnMessage = [this](const testsupport::RecordedMessage& m) -> LRESULT {
            int state = -1;
            if (m.Message == msg::WM_ERASE_ITEMDONE) state = reinterpret_cast<TDirFileInfo*>(m.WParam)->State;
            log.push_back({m.Message, m.WParam, state});
            return 0;
        };
    }
    bool WaitForEnd(DWORD timeoutMs = 20000) {
        return window.WaitUntil([this] { return !log.empty() && log.back().message == msg::WM_ERASE_END; },
                                timeoutMs);
    }
    std::vector<UINT> Messages() const {
        std::vector<UINT> out;
        for (const auto& r : log) out.push_back(r.message);
        return out;
    }
    testsupport::MessageWindow window{{msg::WM_ERASE_PROGRESS, msg::WM_ERASE_START, msg::WM_ERASE_CANCEL,
                                       msg::WM_ERASE_END, msg::WM_ERASE_ITEMDONE}};
    HWND hwnd = window.Handle();
    std::vector<Received> log;
};

// The eraser bound to the process-wide handler and a recorder; detached again at the end.
struct Rig {
    Rig() {
        auto& handler = EventHandler_File::Handler();
        handler.Eraser = &eraser;
        handler.Window = recorder.hwnd;
        handler.Attach();
        eraser.Threaded = true;
    }
    ~Rig() {
        eraser.WaitFor();
        EventHandler_File::Handler().Detach();
        EventHandler_File::Handler().Eraser = nullptr;
    }
    void Add(const std::wstring& path, bool folder) {
        auto item = TFileList::NewItem();
        item->Path = path;
        item->Name = classlib::ExtractFileName(path);
        item->IsFolder = folder;
        item->Checked = true;
        list.AddItem(std::move(item));
    }
    bool Run() {
        list.ExpandFolders();
        eraser.Cancelled = false;
        eraser.EraseList(&list);
        return recorder.WaitForEnd();
    }
    Recorder recorder;
    TEraseFile eraser;
    TFileList list;
};

}  // namespace

TEST(EraseFile, OverwriteFillsTheFileUpToTheNextBlock) {
    testsupport::TempDir dir;
    const std::wstring path = dir.WriteFile(L"victim.bin", 5000);
    const std::string before = testsupport::ReadBytes(path);
    TEraseFile eraser;
    ASSERT_TRUE(eraser.OverwriteFile(path));
    const std::string after = testsupport::ReadBytes(path);
    ASSERT_EQ(after.size(), 8192u);
    EXPECT_NE(after.substr(0, 5000), before);
    // Random bytes 0..254: no 255, and not one repeated value (the generator is not reseeded per byte).
    EXPECT_EQ(after.find('\xFF'), std::string::npos);
    EXPECT_NE(after.find_first_not_of(after[0]), std::string::npos);
}

TEST(EraseFile, FileIsErasedWithMessagesInOrder) {
    testsupport::TempDir dir;
    const std::wstring path = dir.WriteFile(L"victim.bin", 5000);
    Rig rig;
    rig.Add(path, false);
    ASSERT_TRUE(rig.Run());
    EXPECT_FALSE(testsupport::PathExists(path));
    // No renamed leftovers in the folder.
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir.Path() + L"\\*").c_str(), &fd);
    int entries = 0;
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L"..")) ++entries;
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    EXPECT_EQ(entries, 0);
    EXPECT_EQ(rig.recorder.Messages(),
              (std::vector<UINT>{msg::WM_ERASE_START, msg::WM_ERASE_PROGRESS, msg::WM_ERASE_ITEMDONE, msg::WM_ERASE_END}));
    EXPECT_EQ(rig.recorder.log[1].wParam, 100u);
    EXPECT_EQ(rig.recorder.log[2].itemState, esErased);
    EXPECT_EQ(rig.eraser.ErasedCount, 1);
    EXPECT_EQ(rig.eraser.FailedCount, 0);
    EXPECT_EQ(rig.eraser.TotalSize, 5000);
    EXPECT_FALSE(rig.eraser.Busy);
    EXPECT_TRUE(rig.list.AllErased());
}

// An entry added to the list while a run goes on (under the list's lock, as the page adds) is not
// part of that run: the worker took its entries once as it began.
TEST(EraseFile, AnEntryAddedDuringARunIsLeftForTheNext) {
    testsupport::TempDir dir;
    const std::wstring first = dir.WriteFile(L"first.bin", 3000);
    const std::wstring second = dir.WriteFile(L"second.bin", 3000);
    const std::wstring late = dir.WriteFile(L"late.bin", 3000);
    const std::string lateBytes = testsupport::ReadBytes(late);
    Rig rig;
    rig.Add(first, false);
    rig.Add(second, false);
    auto record = rig.recorder.window.OnMessage;
    bool added = false;
    // The worker waits in its progress message while this runs on the page's thread.
    rig.recorder.window.OnMessage = [&](const testsupport::RecordedMessage& m) -> LRESULT {
        if (m.Message == msg::WM_ERASE_PROGRESS && !added) {
            added = true;
            rig.list.Lock();
            rig.Add(late, false);
            rig.list.Unlock();
        }
        return record(m);
    };
    ASSERT_TRUE(rig.Run());
    ASSERT_TRUE(added);
    EXPECT_FALSE(testsupport::PathExists(first));
    EXPECT_FALSE(testsupport::PathExists(second));
    EXPECT_EQ(testsupport::ReadBytes(late), lateBytes);
    ASSERT_EQ(rig.list.GetCount(), 3);
    EXPECT_EQ(rig.list.Items[2]->State, esNone);
    EXPECT_EQ(rig.eraser.ErasedCount, 2);
}

// Named streams. This Wine lists none (its volume says it keeps no named streams, and the stream
// listing call fails), so the streams come from a fake: each stream stands as a side file that the
// fake opens as the stream. A file whose streams cannot all be overwritten is not taken as shredded.
namespace {
struct FakeStreams : IStreamAccess {
    std::vector<TNamedStream> streams;
    std::map<std::wstring, std::wstring> sideFiles;   // stream name -> the file standing for it
    bool listable = true;
    std::vector<std::wstring> opened;
    bool ListStreams(void*, const std::wstring&, std::vector<TNamedStream>& out) override {
        out = streams;
        return listable;
    }
    void* OpenStream(void*, const std::wstring&, const TNamedStream& s) override {
        opened.push_back(s.Name);
        auto it = sideFiles.find(s.Name);
        if (it == sideFiles.end()) return INVALID_HANDLE_VALUE;
        return CreateFileW(it->second.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
};
struct ScopedStreams {
    explicit ScopedStreams(std::shared_ptr<IStreamAccess> s) { SetStreamAccess(std::move(s)); }
    ~ScopedStreams() { SetStreamAccess(nullptr); }
};
}  // namespace

TEST(EraseFile, ThisWineListsNoNamedStreams) {
    testsupport::TempDir dir;
    const std::wstring path = dir.WriteFile(L"plain.bin", 100);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<TNamedStream> streams{{L":x:$DATA", 1}};
    EXPECT_TRUE(StreamAccess()->ListStreams(h, path, streams));
    EXPECT_TRUE(streams.empty());
    CloseHandle(h);
}

TEST(EraseFile, EveryNamedStreamIsOverwrittenOrTheFileIsNotShredded) {
    struct Case {
        const char* what;
        bool listable, openSecond, shredded;
    } cases[] = {
        {"both streams open", true, true, true},
        {"the second stream cannot be opened", true, false, false},
        {"the streams cannot be listed", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const std::wstring path = dir.WriteFile(L"carrier.bin", 3000);
        const std::string before = testsupport::ReadBytes(path);
        const std::wstring one = dir.WriteFile(L"stream1.side", 5000);
        const std::wstring two = dir.WriteFile(L"stream2.side", 700);
        const std::string oneBefore = testsupport::ReadBytes(one), twoBefore = testsupport::ReadBytes(two);
        auto fake = std::make_shared<FakeStreams>();
        fake->streams = {{L":one:$DATA", 5000}, {L":two:$DATA", 700}};
        fake->sideFiles[L":one:$DATA"] = one;
        if (c.openSecond) fake->sideFiles[L":two:$DATA"] = two;
        fake->listable = c.listable;
        ScopedStreams scoped(fake);
        Rig rig;
        rig.Add(path, false);
        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(testsupport::PathExists(path), !c.shredded);
        EXPECT_EQ(rig.eraser.ErasedCount, c.shredded ? 1 : 0);
        EXPECT_EQ(rig.eraser.FailedCount, c.shredded ? 0 : 1);
        EXPECT_EQ(rig.list.Items[0]->State, c.shredded ? esErased : esInUse);
        if (c.listable) {
            // The first stream's data is gone either way: written over, then cut to nothing.
            EXPECT_EQ(testsupport::ReadBytes(one), "");
            EXPECT_NE(oneBefore, "");
        }
        if (c.shredded) EXPECT_EQ(testsupport::ReadBytes(two), "");
        if (!c.listable) {
            EXPECT_TRUE(fake->opened.empty());
            EXPECT_EQ(testsupport::ReadBytes(one), oneBefore);
        }
        (void)before;
        (void)twoBefore;
    }
}

TEST(EraseFile, LockedFileIsReportedAndLeftIntact) {
    testsupport::TempDir dir;
    const std::wstring locked = dir.WriteFile(L"locked.bin", 3000);
    const std::wstring free = dir.WriteFile(L"free.bin", 100);
    const std::string before = testsupport::ReadBytes(locked);
    HANDLE h = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Rig rig;
    rig.Add(locked, false);
    rig.Add(free, false);
    ASSERT_TRUE(rig.Run());
    CloseHandle(h);
    EXPECT_EQ(testsupport::ReadBytes(locked), before);
    EXPECT_FALSE(testsupport::PathExists(free));
    EXPECT_EQ(rig.eraser.ErasedCount, 1);
    EXPECT_EQ(rig.eraser.FailedCount, 1);
    EXPECT_EQ(rig.list.Items[0]->State, esInUse);
    EXPECT_EQ(rig.list.Items[0]->StatusText, L"In used");
    EXPECT_EQ(rig.list.Items[0]->FailCount, 1);
    EXPECT_EQ(rig.list.Items[1]->State, esErased);
    EXPECT_FALSE(rig.list.AllErased());
}

TEST(EraseFile, FolderIsEmptiedAndRemovedWithPercentOverAllEntries) {
    testsupport::TempDir dir;
    const std::wstring folder = dir.File(L"tree");
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\sub").c_str(), nullptr);
    dir.WriteFile(L"tree\\a.txt", 10);
    dir.WriteFile(L"tree\\sub\\b.txt", 5000);
    Rig rig;
    rig.Add(folder, true);
    ASSERT_TRUE(rig.Run());
    EXPECT_FALSE(testsupport::PathExists(folder));
    EXPECT_EQ(rig.list.Count, 4);      // tree, a.txt, sub, b.txt
    EXPECT_EQ(rig.list.FileCount, 2);
    std::vector<WPARAM> percents;
    int itemsDone = 0;
    for (const auto& r : rig.recorder.log) {
        if (r.message == msg::WM_ERASE_PROGRESS) percents.push_back(r.wParam);
        if (r.message == msg::WM_ERASE_ITEMDONE) {
            ++itemsDone;
            EXPECT_EQ(r.itemState, esErased);
        }
    }
    EXPECT_EQ(percents, (std::vector<WPARAM>{25, 50}));   // files only, divided by all entries
    EXPECT_EQ(itemsDone, 4);
    EXPECT_TRUE(rig.list.AllErased());
}

// Where a file or folder is, is judged by the handle that shreds it: a parent swapped for a junction
// (to the Windows folder) between the listing and the shred leads elsewhere, so nothing is written
// or removed and every entry counts as failed. This Wine makes no junctions: the seam reports the
// listed folders' final paths inside the Windows folder, as the handle on a junction would.
TEST(EraseFile, AParentSwappedForAJunctionAfterTheListingIsNotShredded) {
    testsupport::TempDir dir;
    const std::wstring folder = dir.File(L"docs");
    const std::wstring a = dir.WriteFile(L"docs\\a.txt", 10);
    const std::wstring b = dir.WriteFile(L"docs\\sub\\b.txt", 5000);
    const std::wstring top = dir.WriteFile(L"top\\top.txt", 300);
    testsupport::ScopedFakePathAtUse paths;
    {
        Rig rig;
        rig.Add(folder, true);
        rig.Add(top, false);
        rig.list.ExpandFolders();
        ASSERT_EQ(rig.list.Count, 5);   // docs, a.txt, sub, b.txt, top.txt
        wchar_t windows[MAX_PATH] = {};
        GetWindowsDirectoryW(windows, MAX_PATH);
        paths.fake->Redirect(folder, windows);
        paths.fake->Redirect(dir.File(L"top"), std::wstring(windows) + L"\\System32");
        for (const std::wstring& listed : {a, b, top})
            ASSERT_TRUE(PathAtUse::IsSameOrInside(PathAtUse::ResolvedPath(listed), windows))
                << "precondition: the listed path now leads into the Windows folder";
        const std::string before = testsupport::ReadBytes(b);
        rig.eraser.EraseList(&rig.list);
        ASSERT_TRUE(rig.recorder.WaitForEnd());
        for (const std::wstring& kept : {a, b, top}) EXPECT_TRUE(testsupport::PathExists(kept));
        EXPECT_TRUE(testsupport::PathExists(dir.File(L"docs\\sub")));
        EXPECT_EQ(testsupport::ReadBytes(b), before);
        EXPECT_EQ(rig.eraser.ErasedCount, 0);
        EXPECT_EQ(rig.eraser.FailedCount, 3);
        EXPECT_FALSE(rig.list.AllErased());
    }
    // Back where they were listed, the same entries are shredded.
    paths.fake->Clear();
    Rig again;
    again.Add(folder, true);
    again.Add(top, false);
    ASSERT_TRUE(again.Run());
    EXPECT_FALSE(testsupport::PathExists(folder));
    EXPECT_FALSE(testsupport::PathExists(top));
    EXPECT_EQ(again.eraser.ErasedCount, 3);
}

TEST(EraseFile, ExpansionDoesNotFollowLinks) {
    testsupport::TempDir dir;
    const std::wstring target = dir.File(L"target");
    CreateDirectoryW(target.c_str(), nullptr);
    const std::wstring precious = dir.WriteFile(L"target\\keep.txt", 64);
    const std::wstring folder = dir.File(L"shred");
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring link = folder + L"\\link";
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
        GTEST_SKIP() << "no directory links on this system";
    const DWORD linkAttributes = GetFileAttributesW(link.c_str());
    if (linkAttributes == INVALID_FILE_ATTRIBUTES || !(linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "directory links are not reported as links here";
    WIN32_FIND_DATAW fd;
    HANDLE probe = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    int listed = 0;
    if (probe != INVALID_HANDLE_VALUE) {
        do {
            if (wcscmp(fd.cFileName, L"link") == 0) ++listed;
        } while (FindNextFileW(probe, &fd));
        FindClose(probe);
    }
    ASSERT_EQ(listed, 1) << std::hex << linkAttributes;
    Rig rig;
    rig.Add(folder, true);
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.list.Count, 2);   // shred and the link, nothing below the link
    EXPECT_TRUE(testsupport::PathExists(precious));
    EXPECT_EQ(testsupport::ReadBytes(precious).size(), 64u);
    EXPECT_FALSE(testsupport::PathExists(link));
    EXPECT_FALSE(testsupport::PathExists(folder));
}

TEST(EraseFile, FileLinkIsRemovedWithoutTouchingItsTarget) {
    testsupport::TempDir dir;
    const std::wstring target = dir.WriteFile(L"target.txt", 100);
    const std::string before = testsupport::ReadBytes(target);
    const std::wstring link = dir.File(L"link.txt");
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), 0)) GTEST_SKIP() << "no file links on this system";
    // Wine answers success and makes nothing: without a link there is nothing to prove here (the
    // seam test below covers the decision).
    if (!testsupport::PathExists(link)) GTEST_SKIP() << "the system reported a file link it did not make";
    TEraseFile eraser;
    EXPECT_TRUE(eraser.EraseOneFile(link));
    EXPECT_FALSE(testsupport::PathExists(link));
    EXPECT_EQ(testsupport::ReadBytes(target), before);
}

// A file link (a hard link reported as a symbolic link through the seam) and a real hard link: only
// the name goes, the data under the other name stays whole, the item says so instead of "Shred", and
// nothing counts as erased.
TEST(EraseFile, LinksAndHardLinksLoseOnlyTheirNameAndSaySo) {
    struct Case { const char* what; bool reportedAsLink; };
    for (const Case& c : {Case{"hard link", false}, Case{"file link", true}}) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        testsupport::ScopedFakeFileSystem fs;
        const std::wstring data = dir.WriteFile(L"data.bin", 5000);
        const std::string before = testsupport::ReadBytes(data);
        const std::wstring name = dir.File(L"other-name.bin");
        ASSERT_TRUE(testsupport::MakeHardLink(name, data));
        ASSERT_TRUE(testsupport::PathExists(name)) << "precondition: the second name exists";
        if (c.reportedAsLink) fs->MarkLink(name);
        Rig rig;
        rig.Add(name, false);
        ASSERT_TRUE(rig.Run());
        EXPECT_FALSE(testsupport::PathExists(name));
        EXPECT_EQ(testsupport::ReadBytes(data), before);
        const TDirFileInfo& item = *rig.list.Items[0];
        EXPECT_TRUE(item.NameOnly);
        EXPECT_EQ(item.StatusText, L"Link removed, data kept");
        EXPECT_EQ(rig.eraser.ErasedCount, 0);
        EXPECT_EQ(rig.eraser.FailedCount, 0);
    }
}

// A folder link (a folder with contents reported as a link through the seam) inside a shredded
// folder is neither entered nor emptied.
TEST(EraseFile, AFolderLinkSeenThroughTheSeamIsNotEntered) {
    testsupport::TempDir dir;
    testsupport::ScopedFakeFileSystem fs;
    const std::wstring folder = dir.File(L"shred");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\link").c_str(), nullptr));
    const std::wstring precious = dir.WriteFile(L"shred\\link\\keep.txt", 64);
    const std::string before = testsupport::ReadBytes(precious);
    dir.WriteFile(L"shred\\junk.txt", 10);
    fs->MarkLink(folder + L"\\link", IO_REPARSE_TAG_MOUNT_POINT);
    Rig rig;
    rig.Add(folder, true);
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.list.Count, 3);   // shred, the link and junk.txt; nothing below the link
    EXPECT_EQ(testsupport::ReadBytes(precious), before);
    EXPECT_FALSE(testsupport::PathExists(dir.File(L"shred\\junk.txt")));
}

// Only "not found" means gone: a file that cannot be reached is not reported as shredded.
TEST(EraseFile, AnUnreachableFileIsNotErased) {
    testsupport::TempDir dir;
    testsupport::ScopedFakeFileSystem fs;
    const std::wstring path = dir.WriteFile(L"denied.bin", 100);
    const std::string before = testsupport::ReadBytes(path);
    fs->FailPath(path, ERROR_ACCESS_DENIED);
    TEraseFile eraser;
    EXPECT_FALSE(eraser.EraseOneFile(path));
    EXPECT_EQ(eraser.ErasedCount, 0);
    fs->FailPath(path, 0);
    EXPECT_EQ(testsupport::ReadBytes(path), before);
}

TEST(EraseFile, MissingFileCountsAsErasedButIsNotCounted) {
    testsupport::TempDir dir;
    TEraseFile eraser;
    EXPECT_TRUE(eraser.EraseOneFile(dir.File(L"nothing-here.bin")));
    EXPECT_EQ(eraser.ErasedCount, 0);
}

TEST(EraseFile, CancelledEraserTouchesNothing) {
    testsupport::TempDir dir;
    const std::wstring path = dir.WriteFile(L"victim.bin", 100);
    const std::string before = testsupport::ReadBytes(path);
    TEraseFile eraser;
    eraser.Cancel();
    EXPECT_FALSE(eraser.EraseOneFile(path));
    EXPECT_EQ(testsupport::ReadBytes(path), before);
}

TEST(EraseFile, ExpandWithNothingCheckedEmptiesTheList) {
    testsupport::TempDir dir;
    TFileList list;
    for (const wchar_t* name : {L"a.txt", L"b.txt"}) {
        auto item = TFileList::NewItem();
        item->Path = dir.WriteFile(name, 1);
        list.AddItem(std::move(item));
    }
    list.ExpandFolders();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_FALSE(list.AllErased());
}

TEST(EraseFile, EmptyListEndsAtOnce) {
    Rig rig;
    rig.eraser.EraseList(&rig.list);
    EXPECT_TRUE(rig.recorder.WaitForEnd(2000));
    EXPECT_EQ(rig.recorder.Messages(), (std::vector<UINT>{msg::WM_ERASE_START, msg::WM_ERASE_END}));
    EXPECT_FALSE(rig.eraser.Busy);
}

TEST(EraseFile, AddItemTellsWhetherThePathExists) {
    testsupport::TempDir dir;
    TFileList list;
    auto missing = TFileList::NewItem();
    missing->Path = dir.File(L"absent.txt");
    list.AddItem(std::move(missing));
    EXPECT_TRUE(list.Missing);
    auto present = TFileList::NewItem();
    present->Path = dir.WriteFile(L"present.txt", 1);
    list.AddItem(std::move(present));
    EXPECT_FALSE(list.Missing);
    EXPECT_TRUE(list.ContainsPath(dir.File(L"present.txt")));
    EXPECT_FALSE(list.ContainsPath(classlib::UpperCase(dir.File(L"present.txt"))));
}

TEST(EraseFile, PercentOfProgress) {
    EXPECT_EQ(EventHandler_File::TEventHandler::Percent(0, 5), 100u);
    EXPECT_EQ(EventHandler_File::TEventHandler::Percent(3, 1), 33u);
    EXPECT_EQ(EventHandler_File::TEventHandler::Percent(3, 2), 67u);
}

// --- Protected folders ------------------------------------------------------------------------------

TEST(ProtectedFolders, SystemFoldersAndTheirParentsInAnyCase) {
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring win = windows;
    const std::wstring drive = win.substr(0, 2);
    struct Case { std::wstring path; bool protectedFolder; };
    const Case cases[] = {
        {win + L"\\system32", true},
        {classlib::UpperCase(win + L"\\system32"), true},
        {classlib::LowerCase(win + L"\\System32\\"), true},
        {win + L"/system32", true},
        {classlib::LowerCase(win), true},
        {drive + L"\\", true},
        {classlib::LowerCase(drive), true},
        {L"", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IgnoreDirList::IsProtectedFolder(c.path), c.protectedFolder) << c.path;
    testsupport::TempDir dir;
    EXPECT_FALSE(IgnoreDirList::IsProtectedFolder(dir.Path()));
    EXPECT_FALSE(IgnoreDirList::IsProtectedFolder(dir.File(L"some.txt")));
}

TEST(ProtectedFolders, WholeComponentsOnly) {
    classlib::TStringList folders;
    folders.Add(L"C:\\Windows");
    folders.Add(L"C:\\Users\\Ann\\Documents");
    const IgnoreDirList::TProtectedFolders set(folders);
    struct Case { const wchar_t* path; bool protectedFolder; };
    const Case cases[] = {
        {L"C:\\Windows", true},        {L"c:\\WINDOWS\\", true},     {L"C:\\Users", true},
        {L"c:\\users\\ann", true},     {L"C:\\", true},               {L"C:\\Win", false},
        {L"C:\\Windows2", false},      {L"C:\\Users\\An", false},     {L"C:\\Windows\\Temp\\x.txt", false},
        {L"C:\\Users\\Ann\\Documents\\letter.doc", false},            {L"D:\\", false},
    };
    for (const auto& c : cases) EXPECT_EQ(set.Covers(c.path), c.protectedFolder) << c.path;
}

TEST(ProtectedFolders, ExpansionLeavesProtectedEntriesOut) {
    testsupport::TempDir dir;
    const std::wstring folder = dir.File(L"tree");
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\guarded").c_str(), nullptr);
    dir.WriteFile(L"tree\\guarded\\x.txt", 1);
    dir.WriteFile(L"tree\\plain.txt", 1);
    // A protected folder below the folder being shredded (as a user profile might hold).
    const std::wstring guarded = folder + L"\\guarded";
    auto places = std::make_shared<testsupport::TTestPlaces>();
    places->KnownFolders = {{FOLDERID_LocalAppData, guarded}};
    std::optional<testsupport::ScopedPlaces> scoped(std::in_place, places);
    TFileList list;
    auto item = TFileList::NewItem();
    item->Path = folder;
    item->IsFolder = true;
    item->Checked = true;
    list.AddItem(std::move(item));
    list.ExpandFolders();
    scoped.reset();
    ASSERT_EQ(list.GetCount(), 1);
    ASSERT_EQ(list.Items[0]->Children.size(), 1u);
    EXPECT_EQ(list.Items[0]->Children[0]->Name, L"plain.txt");
}

// A drive letter made with "subst" stands for a folder: its root, and the system folders below it,
// are refused as the folder itself is. This Wine keeps such a letter's target (QueryDosDevice reads
// it back), though it cannot open through it, so the letter is made for real here.
TEST(ProtectedFolders, ASubstituteDriveLetterIsSeenThrough) {
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring win = windows;
    const std::wstring root = win.substr(0, 3);   // "C:\"
    testsupport::TempDir dir;
    wchar_t letter = 0;
    wchar_t target[512];
    for (wchar_t l = L'G'; l <= L'P' && !letter; ++l) {
        const wchar_t dev[3] = {l, L':', 0};
        if (QueryDosDeviceW(dev, target, 512) == 0) letter = l;
    }
    ASSERT_NE(letter, 0) << "no free drive letter";
    const wchar_t dev[3] = {letter, L':', 0};
    struct Defined {
        const wchar_t* dev;
        std::wstring to;
        ~Defined() { DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, dev, to.c_str()); }
    };
    // The letter for the drive's root: the letter's root is the drive's root.
    ASSERT_TRUE(DefineDosDeviceW(0, dev, root.c_str()));
    {
        Defined d{dev, root};
        ASSERT_GT(QueryDosDeviceW(dev, target, 512), 0u);
        ASSERT_EQ(std::wstring(target), L"\\??\\" + root) << "the letter's target reads back";
        const std::wstring s = std::wstring(dev) + L"\\";
        EXPECT_TRUE(IgnoreDirList::IsProtectedFolder(s));
        EXPECT_TRUE(IgnoreDirList::IsProtectedFolder(dev));
        EXPECT_TRUE(IgnoreDirList::IsProtectedFolder(s + win.substr(3)));
        EXPECT_TRUE(IgnoreDirList::IsProtectedFolder(s + win.substr(3) + L"\\System32"));
        // A plain folder through the letter is still allowed.
        EXPECT_FALSE(IgnoreDirList::IsProtectedFolder(s + dir.Path().substr(3)));
    }
    // The letter for the Windows folder itself.
    ASSERT_TRUE(DefineDosDeviceW(0, dev, win.c_str()));
    {
        Defined d{dev, win};
        EXPECT_TRUE(IgnoreDirList::IsProtectedFolder(std::wstring(dev) + L"\\"));
        EXPECT_TRUE(IgnoreDirList::IsProtectedFolder(std::wstring(dev) + L"\\System32"));
    }
}

// A path through a junction to the Windows folder is refused as the Windows folder is. This Wine
// does not resolve directory links in final paths, so the final path comes from a resolver that
// knows the junction; what it answers stands for GetFinalPathNameByHandle on the opened folder.
TEST(ProtectedFolders, APathThroughAJunctionIsTestedByWhereItLeads) {
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring win = windows;
    testsupport::TempDir dir;
    const std::wstring junction = dir.File(L"j");
    ASSERT_TRUE(CreateDirectoryW(junction.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((junction + L"\\System32").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((junction + L"\\mine").c_str(), nullptr));
    struct Resolver : IgnoreDirList::IPathResolver {
        std::wstring from, to;
        std::wstring FinalPath(const std::wstring& path) override {
            if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
            if (classlib::SameText(path.substr(0, from.size()), from)) return to + path.substr(from.size());
            return path;
        }
        std::wstring DriveTarget(wchar_t) override { return {}; }
    };
    auto r = std::make_shared<Resolver>();
    r->from = junction;
    r->to = win;
    // The system's own answer here: the folder's own path (no link is seen).
    EXPECT_FALSE(IgnoreDirList::IsProtectedFolder(junction + L"\\System32"));
    IgnoreDirList::SetPathResolver(r);
    EXPECT_TRUE(IgnoreDirList::IsProtectedFolder(junction));
    EXPECT_TRUE(IgnoreDirList::IsProtectedFolder(junction + L"\\System32"));
    EXPECT_TRUE(IgnoreDirList::IsProtectedFolder(junction + L"\\system32\\"));
    // Below the junction, a folder that does not exist yet resolves through its nearest parent.
    EXPECT_TRUE(IgnoreDirList::IsProtectedFolder(junction + L"\\System32\\drivers"));
    EXPECT_FALSE(IgnoreDirList::IsProtectedFolder(dir.File(L"other")));
    IgnoreDirList::SetPathResolver(nullptr);
}

// A folder of awkward files is shredded whole: a path past 260 characters, non-Latin letters, the
// read-only, hidden and system attributes and an empty file are each overwritten and removed, and
// counted once. A file whose name ends in a dot or a blank is shredded as itself or reported as not
// shredded (this Wine names such a file without its dot in its final path); never shown as shredded
// while it stays.
TEST(EraseFile, AwkwardNamesAreShreddedOrReportedNeverSkipped) {
    using namespace testsupport::awkward;
    testsupport::TempDir dir;
    const std::wstring root = dir.File(L"tree");
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    const std::vector<Planted> planted = PlantAwkwardJunk(root, false);
    ASSERT_FALSE(planted.empty()) << "the awkward files could not be made";

    Rig rig;
    rig.Add(root, true);
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.list.FileCount, static_cast<int>(planted.size())) << "every file was listed";
    int filesErased = 0, filesFailed = 0;
    std::function<void(const TDirFileInfo&)> count = [&](const TDirFileInfo& item) {
        for (const auto& child : item.Children) count(*child);
        if (item.IsFolder) return;
        SCOPED_TRACE(testing::PrintToString(item.Path));
        if (item.State == esErased) ++filesErased;
        else ++filesFailed;
        EXPECT_EQ(Exists(item.Path), item.State != esErased);
        if (!EndsInDotOrBlank(item.Path)) EXPECT_EQ(item.State, esErased);
    };
    for (const auto& item : rig.list.Items) count(*item);
    EXPECT_EQ(filesErased + filesFailed, static_cast<int>(planted.size()));
    EXPECT_EQ(rig.eraser.ErasedCount, filesErased);
    EXPECT_EQ(rig.eraser.FailedCount, filesFailed);
    EXPECT_FALSE(Exists(DeepFolderHead(root)));
    EXPECT_EQ(Exists(root), filesFailed > 0);
    RemoveVerbatimTree(root);
}

// A file whose name ends in a dot or a blank, given on its own beside a neighbour that has the name
// without it: the neighbour is never written or removed, and the file itself is either shredded or
// reported as not shredded (never shown as shredded while it stays).
TEST(EraseFile, ANameEndingInADotOrBlankNeverShredsItsNeighbour) {
    using namespace testsupport::awkward;
    for (const wchar_t* odd : {L"name.", L"name "}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(odd)));
        testsupport::TempDir dir;
        const std::wstring neighbour = dir.WriteBytes(L"name", "the neighbour");
        const std::wstring listed = dir.File(odd);
        ASSERT_TRUE(PlantFile(listed, 11));
        ASSERT_TRUE(Exists(listed)) << "precondition: two files";
        const bool literal = FinalPathKeepsName(listed);
        Rig rig;
        rig.Add(listed, false);
        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(testsupport::ReadBytes(neighbour), "the neighbour") << "the neighbour was shredded";
        const TDirFileInfo& item = *rig.list.Items[0];
        EXPECT_EQ(Exists(listed), item.State != esErased);
        EXPECT_EQ(rig.eraser.ErasedCount + rig.eraser.FailedCount, 1);
        if (literal) EXPECT_EQ(item.State, esErased);
        DeleteFileW(Verbatim(listed).c_str());
    }
}
