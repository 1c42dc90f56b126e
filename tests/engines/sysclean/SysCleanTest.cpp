/*
 * Runs the cleaning engine on small trees planted in temporary folders: rule text becomes items, a
 * scan fills each item with files and folders, and a clean deletes what the ticked items list. The
 * tree tests use TSysCleaner directly or go through the ChkExport facade, which keeps one engine
 * between calls and must be used in the order InitSysClean, StartSysScan, tick, StartSysClean,
 * FinalizeSysClean. The facade reports by window messages, which Recorder collects. Which items it
 * shows depends on the OS facts, so tests that count them set these first. The installer package
 * tests stand apart and compare a folder with a planted registration.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "classlib/Thread.h"
#include "engines/ChkExport.h"
#include "engines/InstallerChecker.h"
#include "engines/SysCleanFuns.h"
#include "engines/SysCleanRules.h"
#include "engines/SysCleaner.h"
#include "public/Messages.h"
#include "tests/support/FakeFileSystem.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/MessageWindow.h"
#include "tests/support/TestSupport.h"

namespace {

// Makes one level only and ignores failure, so a parent has to be made before its child.
void MakeDir(const std::wstring& path) { CreateDirectoryW(path.c_str(), nullptr); }

// Records message 1324 as (wParam, lParam) pairs.
struct Recorder {
    // Declared before hwnd, which reads its handle: members are initialised in the order they are
    // declared.
    testsupport::MessageWindow window{{msg::WM_SYSCLEAN_NOTIFY}};
    HWND hwnd = window.Handle();
    // Both numbers have to match. The code alone is not enough for SYSCLEAN_ITEM_CLEANED, whose
    // lParam is either an item's index or the mark that ends the run.
    bool WaitFor(WPARAM code, LPARAM lParam, DWORD timeoutMs = 20000) {
        return window.WaitUntil([&] { return window.Has(msg::WM_SYSCLEAN_NOTIFY, code, lParam); }, timeoutMs);
    }
    // Leaves out the message number, since the window is set up for that one message, and keeps
    // the order of arrival so that a whole run can be compared at once.
    std::vector<std::pair<WPARAM, LPARAM>> log() const {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const auto& m : window.Messages()) out.emplace_back(m.WParam, m.LParam);
        return out;
    }
};

// Sorted, so the tests do not depend on the order in which the file system lists a folder. The
// order is by character code: capitals come before small letters.
std::vector<std::wstring> FileNames(const USysClean::TSysClsItem& item) {
    std::vector<std::wstring> names;
    for (const auto& f : item.Files) names.push_back(classlib::ExtractFileName(f.FileName));
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The match covers the whole name and respects case, so L"windows" does not fit L"Windows". A star
// may stand for nothing, a question mark needs exactly one character, and *.* really needs a dot:
// L"ab" fails, though the Windows shell would accept it.
TEST(SysCleanFuns, MatchWildcard) {
    struct Case { const wchar_t* name; const wchar_t* pattern; bool match; };
    const Case cases[] = {
        {L"anything", L"*", true},         {L"", L"*", true},                {L"", L"", true},
        {L"", L"?", false},                {L"abc", L"", false},             {L"abc", L"a?c", true},
        {L"abc", L"a*", true},             {L"abc", L"*c", true},            {L"abc", L"*b*", true},
        {L"abc", L"*d", false},            {L"Windows", L"Windows", true},   {L"windows", L"Windows", false},
        {L"$NtUninstallKB1$", L"$ntuninstall*", false},                      {L"$ntuninstallKB1$", L"$ntuninstall*", true},
        {L"a.b", L"*.*", true},            {L"ab", L"*.*", false},           {L"abc", L"abcd", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SysCleanFuns::MatchWildcard(c.name, c.pattern), c.match) << c.name << " / " << c.pattern;
}

TEST(SysCleanFuns, IncludeSlash) {
    // Empty stays empty, because a lone backslash would name the root of the current drive.
    EXPECT_EQ(SysCleanFuns::IncludeSlash(L""), L"");
    EXPECT_EQ(SysCleanFuns::IncludeSlash(L"C:\\a"), L"C:\\a\\");
    EXPECT_EQ(SysCleanFuns::IncludeSlash(L"C:\\a\\"), L"C:\\a\\");
}

// Each kind of value has its own rule: text comes back as stored with its variables unexpanded,
// the parts of a multi-string each end in a line break, and binary data is read as text up to its
// first zero. A number and a missing value both give empty text, so a caller cannot tell those two
// apart.
TEST(SysCleanFuns, ReadRegValueText) {
    testsupport::TestRegKey key(HKEY_CURRENT_USER);
    key.SetString(L"k", L"sz", L"C:\\Windows\\Installer\\a.msi");
    key.SetString(L"k", L"exp", L"%SystemRoot%\\b.msi", REG_EXPAND_SZ);
    // The zero that is written out and the one the compiler adds together form the double zero
    // that ends a multi-string. sizeof counts both: 9 characters, 18 bytes.
    const wchar_t multi[] = L"one\0two\0";
    key.SetBinary(L"k", L"multi", multi, sizeof multi, REG_MULTI_SZ);
    const wchar_t bin[] = L"text\0rest";
    key.SetBinary(L"k", L"bin", bin, sizeof bin);
    key.SetDword(L"k", L"num", 5);
    const std::wstring k = key.Sub(L"k");
    EXPECT_EQ(SysCleanFuns::ReadRegValueText(HKEY_CURRENT_USER, k, L"sz"), L"C:\\Windows\\Installer\\a.msi");
    EXPECT_EQ(SysCleanFuns::ReadRegValueText(HKEY_CURRENT_USER, k, L"exp"), L"%SystemRoot%\\b.msi");
    EXPECT_EQ(SysCleanFuns::ReadRegValueText(HKEY_CURRENT_USER, k, L"multi"), L"one\r\ntwo\r\n");
    EXPECT_EQ(SysCleanFuns::ReadRegValueText(HKEY_CURRENT_USER, k, L"bin"), L"text");
    EXPECT_EQ(SysCleanFuns::ReadRegValueText(HKEY_CURRENT_USER, k, L"num"), L"");
    EXPECT_EQ(SysCleanFuns::ReadRegValueText(HKEY_CURRENT_USER, k, L"absent"), L"");
}

TEST(SysCleanFuns, DeleteFolderTreeRemovesLinksNotTargets) {
    testsupport::TempDir dir;
    // The target lies beside the junk folder and not in it, so keep.txt can only be lost if the
    // deletion goes through the link.
    MakeDir(dir.File(L"target"));
    const std::wstring precious = dir.WriteFile(L"target\\keep.txt", 10);
    MakeDir(dir.File(L"junk"));
    MakeDir(dir.File(L"junk\\deep"));
    dir.WriteFile(L"junk\\deep\\x.tmp", 10);
    const std::wstring ro = dir.WriteFile(L"junk\\ro.tmp", 10);
    // DeleteFileW refuses a read-only file, so the tree can only go completely if the attribute is
    // dealt with on the way.
    SetFileAttributesW(ro.c_str(), FILE_ATTRIBUTE_READONLY);
    // Wine answers success here and makes nothing: only a link that is there proves anything.
    const bool linked = CreateSymbolicLinkW(dir.File(L"junk\\link").c_str(), dir.File(L"target").c_str(),
                                            SYMBOLIC_LINK_FLAG_DIRECTORY) != 0 &&
                        testsupport::PathExists(dir.File(L"junk\\link"));
    EXPECT_TRUE(SysCleanFuns::DeleteFolderTree(dir.File(L"junk")));
    EXPECT_FALSE(testsupport::PathExists(dir.File(L"junk")));
    if (linked) EXPECT_TRUE(testsupport::PathExists(precious));
}

TEST(SysCleanRules, BuiltInRules) {
    USysClean::TSysCleaner cleaner(SysCleanRules::SysClearCfgText());
    // The indices below are positions in the built-in rule text. A rule added, removed or moved
    // there shifts them, and these expectations have to move along.
    ASSERT_EQ(cleaner.GetCount(), 13);
    EXPECT_EQ(cleaner.GetItem(0)->Kind, 1);
    EXPECT_EQ(cleaner.GetItem(0)->FolderMasks.Count(), 2);
    EXPECT_TRUE(cleaner.GetItem(0)->RemoveSubFolder);
    EXPECT_EQ(cleaner.GetItem(2)->Folders.Count(), 2);
    EXPECT_EQ(cleaner.GetItem(6)->Kind, 0);   // no Type: a list of folders
    EXPECT_EQ(cleaner.GetItem(6)->OS, 6);
    EXPECT_FALSE(cleaner.GetItem(6)->Checked);
    // The sample music's places under the all-users profile and the public folders are left out
    // (any user may create them); its two places in the Windows folder stay.
    EXPECT_EQ(cleaner.GetItem(9)->Folders.Count(), 2);
    for (const auto& folder : cleaner.GetItem(9)->Folders) {
        // The folder name is given as character codes, which keeps the comparison independent of
        // the encoding this source is saved in.
        EXPECT_EQ(folder.find(L"\x793A\x4F8B\x97F3\x4E50"), std::wstring::npos);
        EXPECT_NE(folder.find(L"winsxs"), std::wstring::npos) << testing::PrintToString(folder);
    }
    EXPECT_EQ(cleaner.GetItem(12)->Exclusion.Mask, L"Windows");
    EXPECT_TRUE(cleaner.GetItem(12)->Exclusion.IsFolder);
    EXPECT_EQ(cleaner.GetItem(12)->Img, 9);
    EXPECT_EQ(cleaner.GetItem(12)->ShortTitle, L"Wallpaper files of Windows");
    // Macros are expanded.
    EXPECT_EQ(cleaner.GetItem(1)->Folders[0].find(L'%'), std::wstring::npos);
    // An index past the end or below zero gives null, so 12 is the last valid one.
    EXPECT_EQ(cleaner.GetItem(13), nullptr);
    EXPECT_EQ(cleaner.GetItem(-1), nullptr);
}

TEST(SysCleanRules, SectionWithoutPosIsSkippedAndNumberingGoesOn) {
    // Item0 has no Pos and is dropped, Item1 is kept with two folders split at the bar, and
    // reading ends at the missing Item2.
    const std::wstring rules = L"[Item0]\r\nType=File\r\n[Item1]\r\nPos=C:\\x|C:\\y\r\nIsRecommended=0\r\n"
                               L"[Item3]\r\nPos=C:\\z\r\n";
    USysClean::TSysCleaner cleaner(rules);
    ASSERT_EQ(cleaner.GetCount(), 1);   // Item3 is never reached: Item2 is missing
    const auto* item = cleaner.GetItem(0);
    // Img holds 1, the number in the section name Item1, although the item is at position 0 of the
    // list.
    EXPECT_EQ(item->Img, 1);
    EXPECT_EQ(item->Folders.Count(), 2);
    // From here on the defaults for keys the section leaves out: one mask that takes files with a
    // dot in their name, subfolders searched but not removed. Only Checked follows from a key that
    // is present, IsRecommended=0.
    EXPECT_EQ(item->Masks.Count(), 1);
    EXPECT_EQ(item->Masks[0], L"*.*");
    EXPECT_TRUE(item->FindInSubFolder);
    EXPECT_FALSE(item->RemoveSubFolder);
    EXPECT_FALSE(item->Checked);
    EXPECT_EQ(item->OS, 4);
}

// A planted tree: a wallpaper-like folder with an excluded "Windows" subfolder, and a Type Folder
// base with uninstall folders.
class SysCleanTree : public ::testing::Test {
protected:
    // The sizes are chosen to be told apart in sums: the wallpaper tree holds 100 + 50 + 25 = 175
    // bytes, the uninstall folder 1000, and Other holds 7 that must never appear in a result.
    void SetUp() override {
        wall = dir.File(L"Wallpaper");
        MakeDir(wall);
        dir.WriteFile(L"Wallpaper\\a.jpg", 100);
        MakeDir(wall + L"\\Windows");
        dir.WriteFile(L"Wallpaper\\Windows\\w.jpg", 50);
        MakeDir(wall + L"\\Theme");
        // In small letters on purpose for the test: the exclusion names Windows with a capital, so
        // this folder is not covered by it and may be removed.
        MakeDir(wall + L"\\Theme\\windows");
        dir.WriteFile(L"Wallpaper\\Theme\\windows\\t.jpg", 25);
        base = dir.File(L"Root");
        MakeDir(base);
        MakeDir(base + L"\\$ntuninstallKB1$");
        dir.WriteFile(L"Root\\$ntuninstallKB1$\\u.dll", 1000);
        MakeDir(base + L"\\Other");
        dir.WriteFile(L"Root\\Other\\keep.dll", 7);
        // Item0 looks in Root for folders that fit one of its masks, Item1 lists the wallpaper
        // folder itself and excludes a folder named Windows, and Item2 names a folder that is
        // never made. Each Item number has to follow the last without a gap, or reading stops
        // there.
        rules = L"[Item0]\r\nType=Folder\r\nPos=" + base + L"\r\nFolderMask=$ntuninstall*|$NtServicePackUninstall\r\n"
                L"RemoveSubFolder=1\r\n"
                L"[Item1]\r\nType=File\r\nPos=" + wall + L"\r\nExclusion=Windows(folder)\r\nRemoveSubFolder=1\r\nOS=6\r\n"
                L"[Item2]\r\nPos=" + dir.File(L"Nothing") + L"\r\n";
    }
    testsupport::TempDir dir;
    std::wstring wall, base, rules;
};

TEST_F(SysCleanTree, ScanFindsFilesAndHonoursTheFolderExclusion) {
    USysClean::TSysCleaner cleaner(rules);
    ASSERT_EQ(cleaner.GetCount(), 3);
    cleaner.Scan();
    const auto* uninstall = cleaner.GetItem(0);
    // For an item of Type Folder the scan fills Folders with the matches found under the base.
    // Other fits no mask, so there is one.
    ASSERT_EQ(uninstall->Folders.Count(), 1);
    EXPECT_EQ(uninstall->RemoveFolders.Count(), 1);
    EXPECT_EQ(FileNames(*uninstall), (std::vector<std::wstring>{L"u.dll"}));
    EXPECT_EQ(uninstall->Size, 1000u);

    const auto* wallpaper = cleaner.GetItem(1);
    // The excluded folder is walked (its files collected) but never removed; "windows" is not "Windows".
    EXPECT_EQ(FileNames(*wallpaper), (std::vector<std::wstring>{L"a.jpg", L"t.jpg", L"w.jpg"}));
    EXPECT_EQ(wallpaper->Size, 175u);
    std::vector<std::wstring> removes;
    for (const auto& f : wallpaper->RemoveFolders) removes.push_back(classlib::ExtractFileName(f));
    std::sort(removes.begin(), removes.end());
    // The rule's own folder Wallpaper is not listed for removal either, only folders below it.
    EXPECT_EQ(removes, (std::vector<std::wstring>{L"Theme", L"windows"}));
    // A rule folder that does not exist is no error; it simply contributes nothing.
    EXPECT_EQ(cleaner.GetItem(2)->Size, 0u);
}

TEST_F(SysCleanTree, ANewScanReplacesTheEarlierResult) {
    USysClean::TSysCleaner cleaner(rules);
    cleaner.Scan();
    // Removes 100 of the 175 bytes between two scans of the same object. If results piled up, the
    // size would be 175 + 75 and the folder counts 2.
    DeleteFileW(dir.File(L"Wallpaper\\a.jpg").c_str());
    cleaner.Scan();
    EXPECT_EQ(FileNames(*cleaner.GetItem(1)), (std::vector<std::wstring>{L"t.jpg", L"w.jpg"}));
    EXPECT_EQ(cleaner.GetItem(1)->Size, 75u);
    EXPECT_EQ(cleaner.GetItem(0)->Folders.Count(), 1);
    EXPECT_EQ(cleaner.GetItem(0)->RemoveFolders.Count(), 1);
}

// Ends the facade when a test returns early from a failed assertion, as a facade left open would
// refuse the next InitSysClean. Declare it after the Recorder: it is then destroyed first, while
// the window that receives the messages still exists.
struct FacadeRelease {
    ~FacadeRelease() { ChkExport::FinalizeSysClean(); }
};

TEST_F(SysCleanTree, FacadeScansShowsAndCleans) {
    Recorder recorder;
    FacadeRelease release;
    // The last argument asks for a worker thread; the test after this one passes false and gets
    // the same work done inside the call.
    ASSERT_TRUE(ChkExport::InitSysClean(rules, recorder.hwnd, true));
    // Refused while the first engine is still there. FinalizeSysClean has to come in between.
    EXPECT_FALSE(ChkExport::InitSysClean(rules, recorder.hwnd, true));
    ChkExport::StartSysScan();
    // StartSysScan can return before the scan is done, so the items may not be read until the end
    // message has arrived.
    ASSERT_TRUE(recorder.WaitFor(msg::SYSCLEAN_SCAN_END, 0));
    EXPECT_EQ(recorder.log().front(), std::make_pair(WPARAM(msg::SYSCLEAN_SCAN_START), LPARAM(0)));
    // Once the end is reported the facade takes the next job, though its worker may still be
    // returning from that message.
    EXPECT_FALSE(ChkExport::IsSysCleanBusy());

    {
        classlib::ScopedOsFacts xp(5, 1, false);
        // The facade chooses the shown items by the OS facts at the time of the call, without
        // another scan. Only the uninstall item is left here.
        EXPECT_EQ(ChkExport::GetSysCleanItems().size(), 1u);   // the OS 6 item is hidden on XP
    }
    // Stays in force to the end of the test, so the list that was ticked and the clean work from
    // the same version.
    classlib::ScopedOsFacts win7(6, 1, false);
    auto& shown = ChkExport::GetSysCleanItems();
    ASSERT_EQ(shown.size(), 2u);   // nothing found in Item2
    shown[0]->Checked = true;
    shown[1]->Checked = true;

    // A file in use stays and is not counted.
    const std::wstring locked = dir.File(L"Wallpaper\\a.jpg");
    // A share mode of 0 keeps others from opening the file, even to delete it. The handle is held
    // until the end mark has come, since closing it earlier could let the clean succeed.
    HANDLE h = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Drops the scan's messages so that the log compared below begins with the start of the clean.
    recorder.window.Clear();
    ChkExport::StartSysClean();
    ASSERT_TRUE(recorder.WaitFor(msg::SYSCLEAN_ITEM_CLEANED, msg::SYSCLEAN_CLEAN_END_MARK));
    CloseHandle(h);
    // The numbers after the start are indices in the shown list, and they run from last to first:
    // the wallpaper item (1) before the uninstall item (0). A receiver must not expect rising
    // indices.
    const std::vector<std::pair<WPARAM, LPARAM>> expected = {
        {msg::SYSCLEAN_CLEAN_START, 0}, {msg::SYSCLEAN_ITEM_CLEANED, 1}, {msg::SYSCLEAN_ITEM_CLEANED, 0},
        {msg::SYSCLEAN_ITEM_CLEANED, msg::SYSCLEAN_CLEAN_END_MARK}};
    EXPECT_EQ(recorder.log(), expected);
    // The wallpaper item frees 175 - 100 = 75 bytes, because the locked a.jpg is left out.
    EXPECT_EQ(ChkExport::GetSysCleanedSize(), 1000u + 75u);
    EXPECT_TRUE(testsupport::PathExists(locked));
    EXPECT_FALSE(testsupport::PathExists(dir.File(L"Wallpaper\\Windows\\w.jpg")));
    EXPECT_TRUE(testsupport::PathExists(dir.File(L"Wallpaper\\Windows")));   // excluded folder stays
    // Theme can only go once the windows folder inside it has gone, so inner folders have to be
    // removed before outer ones.
    EXPECT_FALSE(testsupport::PathExists(dir.File(L"Wallpaper\\Theme")));
    EXPECT_FALSE(testsupport::PathExists(base + L"\\$ntuninstallKB1$"));
    EXPECT_TRUE(testsupport::PathExists(base + L"\\Other\\keep.dll"));
    // FacadeRelease calls this a second time when the test ends, so finalising twice has to be
    // harmless.
    ChkExport::FinalizeSysClean();
}

TEST_F(SysCleanTree, FacadeInTheCaller) {
    Recorder recorder;
    FacadeRelease release;
    ASSERT_TRUE(ChkExport::InitSysClean(rules, recorder.hwnd, false));
    ChkExport::StartSysScan();
    // No waiting is needed: without a worker both messages are recorded by the time StartSysScan
    // returns.
    EXPECT_EQ(recorder.log(), (std::vector<std::pair<WPARAM, LPARAM>>{{msg::SYSCLEAN_SCAN_START, 0},
                                                                    {msg::SYSCLEAN_SCAN_END, 0}}));
    classlib::ScopedOsFacts win7(6, 1, false);
    auto& shown = ChkExport::GetSysCleanItems();
    ASSERT_EQ(shown.size(), 2u);
    // The shown list keeps the order of the rules, so 0 is the uninstall item and 1 the wallpaper
    // item. Left unticked, the first keeps its files and adds nothing to the size.
    shown[0]->Checked = false;
    shown[1]->Checked = true;
    ChkExport::StartSysClean();
    EXPECT_EQ(ChkExport::GetSysCleanedSize(), 175u);
    EXPECT_TRUE(testsupport::PathExists(base + L"\\$ntuninstallKB1$\\u.dll"));
    // shown is a reference to the facade's own list, so it shrinks under the caller. An index or
    // item pointer taken before a clean should not be used after it.
    EXPECT_EQ(shown.size(), 1u);   // the cleaned item left the shown list
}

// Links seen through the file-system seam (Wine makes no links it reports): a folder link among the
// base's folders, a rule folder that is itself a link, and a file link are neither walked nor listed.
TEST_F(SysCleanTree, LinksAreNeitherWalkedNorListed) {
    // Has to exist before the links are marked and before the scan runs, and the marks are good
    // only as long as it lives.
    testsupport::ScopedFakeFileSystem fs;
    MakeDir(base + L"\\$ntuninstallKB2$");
    dir.WriteFile(L"Root\\$ntuninstallKB2$\\linked.dll", 10);
    // The name fits the mask $ntuninstall*, so nothing but the link mark can keep this folder out
    // of the result.
    fs->MarkLink(base + L"\\$ntuninstallKB2$", IO_REPARSE_TAG_MOUNT_POINT);
    MakeDir(dir.File(L"LinkedRule"));
    dir.WriteFile(L"LinkedRule\\behind.dat", 10);
    fs->MarkLink(dir.File(L"LinkedRule"), IO_REPARSE_TAG_MOUNT_POINT);
    dir.WriteFile(L"Wallpaper\\link.jpg", 30);
    fs->MarkLink(wall + L"\\link.jpg");
    // Item3 follows directly on the fixture's Item2; with a higher number it would never be read.
    const std::wstring linkedRules = rules + L"[Item3]\r\nPos=" + dir.File(L"LinkedRule") + L"\r\n";

    USysClean::TSysCleaner cleaner(linkedRules);
    cleaner.Scan();
    const auto* uninstall = cleaner.GetItem(0);
    EXPECT_EQ(uninstall->Folders.Count(), 1) << "the linked uninstall folder is not one of the base's folders";
    EXPECT_EQ(FileNames(*uninstall), (std::vector<std::wstring>{L"u.dll"}));
    EXPECT_EQ(FileNames(*cleaner.GetItem(1)), (std::vector<std::wstring>{L"a.jpg", L"t.jpg", L"w.jpg"}));
    EXPECT_TRUE(cleaner.GetItem(3)->Files.empty()) << "a rule folder that is a link is not walked";
}

// The clean deletes what the scan listed, then only the folders that are now empty: a file that came
// after the scan keeps its folder (and the folder its attributes), and a hard-linked file's other
// name keeps its data. The bytes freed count a file's data once, when its last name goes: a listed
// name whose data another name outside keeps frees nothing, and two listed names of one file free
// its size once.
TEST_F(SysCleanTree, CleanRemovesOnlyWhatItListedAndFoldersItEmptied) {
    // This file gets a second name inside the listed folder. Deleting that name frees nothing, so
    // its 500 bytes must be missing from the total.
    const std::wstring outside = dir.WriteFile(L"outside.dat", 500);
    const std::string outsideBytes = testsupport::ReadBytes(outside);
    const std::wstring shared = base + L"\\$ntuninstallKB1$\\shared.dat";
    ASSERT_TRUE(testsupport::MakeHardLink(shared, outside));
    ASSERT_TRUE(testsupport::PathExists(shared)) << "precondition: the hard link exists";
    // Both names of this file lie in the listed folder. Its 300 bytes come free with the second
    // deletion and must be counted once, not as 600.
    const std::wstring twin = dir.WriteFile(L"Root\\$ntuninstallKB1$\\twin1.dat", 300);
    ASSERT_TRUE(testsupport::MakeHardLink(base + L"\\$ntuninstallKB1$\\twin2.dat", twin));
    // The sums at the end only mean something where the system reports link counts, so that is
    // settled before the clean starts.
    ASSERT_EQ(testsupport::NamesOf(shared), 2u) << "precondition: the system counts a file's names";
    ASSERT_EQ(testsupport::NamesOf(twin), 2u);
    Recorder recorder;
    FacadeRelease release;
    ASSERT_TRUE(ChkExport::InitSysClean(rules, recorder.hwnd, false));
    ChkExport::StartSysScan();
    classlib::ScopedOsFacts win7(6, 1, false);
    auto& shown = ChkExport::GetSysCleanItems();
    ASSERT_EQ(shown.size(), 2u);
    for (auto* item : shown) item->Checked = true;

    // Arrived after the scan.
    const std::wstring late = dir.WriteFile(L"Root\\$ntuninstallKB1$\\late.dll", 20);
    MakeDir(wall + L"\\Theme\\new");
    const std::wstring lateDeep = dir.WriteFile(L"Wallpaper\\Theme\\new\\late.jpg", 20);
    const std::wstring theme = wall + L"\\Theme";
    // (Wine keeps no read-only attribute on folders; hidden and system it keeps.)
    ASSERT_TRUE(SetFileAttributesW(theme.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    // Read back and compared with the expected bits, so a system that drops one of them fails here
    // and not in the comparison after the clean.
    const DWORD themeAttrs = GetFileAttributesW(theme.c_str());
    ASSERT_EQ(themeAttrs, DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    ChkExport::StartSysClean();

    EXPECT_FALSE(testsupport::PathExists(base + L"\\$ntuninstallKB1$\\u.dll"));
    EXPECT_TRUE(testsupport::PathExists(late));
    EXPECT_TRUE(testsupport::PathExists(lateDeep));
    // A clean that cleared the attributes in order to remove the folder would have to put them
    // back when the folder turns out not to be empty.
    EXPECT_EQ(GetFileAttributesW(theme.c_str()), themeAttrs);
    EXPECT_FALSE(testsupport::PathExists(wall + L"\\Theme\\windows")) << "emptied by the clean";
    EXPECT_FALSE(testsupport::PathExists(shared));
    EXPECT_EQ(testsupport::ReadBytes(outside), outsideBytes);
    EXPECT_FALSE(testsupport::PathExists(twin));
    // u.dll gives 1000, the twins 300 together and the wallpaper files 175, which makes 1475.
    // shared.dat adds nothing, because outside.dat still holds its data.
    EXPECT_EQ(ChkExport::GetSysCleanedSize(), 1000u + 300u + 175u);
    SetFileAttributesW(theme.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// --- Installer packages -------------------------------------------------------------------------------

class InstallerPackages : public ::testing::Test {
protected:
    // The names cover the ways a file can be passed over or taken: extensions in either case count
    // as packages, readme.txt does not, and cached.msi lies in a subfolder that the check must not
    // enter.
    void SetUp() override {
        for (const wchar_t* name : {L"abc.msi", L"ABC2.msi", L"patch1.msp", L"orphan.MSP", L"readme.txt"})
            dir.WriteFile(name, 10);
        MakeDir(dir.File(L"$PatchCache$"));
        dir.WriteFile(L"$PatchCache$\\cached.msi", 10);
    }
    // Runs the check and returns the bare names in sorted order, where ABC2.msi comes before
    // orphan.MSP because capitals sort first. The checker keeps its list afterwards, so a test can
    // still ask it for single packages.
    std::vector<std::wstring> Found(UInstallerChecker::TInstallerChecker& checker) {
        checker.Check();
        std::vector<std::wstring> names;
        for (int i = 0; i < checker.GetCount(); ++i) names.push_back(classlib::ExtractFileName(checker.GetPackage(i)->FileName));
        std::sort(names.begin(), names.end());
        return names;
    }
    testsupport::TempDir dir;
    testsupport::TestRegKey key{HKEY_CURRENT_USER};
};

TEST_F(InstallerPackages, OnlyPackagesNoRegistrationNamesAreListed) {
    // A registration protects a package by file name alone, whatever the case or folder: ABC.MSI
    // covers abc.msi, and Patch1.msp under another folder covers patch1.msp. Product P2 has no
    // LocalPackage value and so protects nothing.
    key.SetString(L"UserData\\S-1-5-18\\Products\\P1\\InstallProperties", L"LocalPackage", L"C:\\Windows\\Installer\\ABC.MSI");
    key.SetString(L"UserData\\S-1-5-21-1\\Patches\\Q1", L"LocalPackage", L"c:\\elsewhere\\Patch1.msp");
    key.SetString(L"UserData\\S-1-5-21-1\\Products\\P2\\InstallProperties", L"Other", L"x");
    UInstallerChecker::TInstallerChecker checker(HKEY_CURRENT_USER, key.Sub(L"UserData"), dir.Path());
    EXPECT_EQ(Found(checker), (std::vector<std::wstring>{L"ABC2.msi", L"orphan.MSP"}));
    EXPECT_EQ(checker.GetPackage(0)->Size, 10);
    // Only two packages were found, so index 5 is out of range and gives null.
    EXPECT_EQ(checker.GetPackage(5), nullptr);
    EXPECT_FALSE(checker.Busy());
}

// A registration that is there but cannot be read in full lists nothing: an installed product's
// package must never be offered because its name could not be read.
TEST_F(InstallerPackages, UnreadablePartOfTheRegistrationListsNothing) {
    const struct {
        const char* name;
        const wchar_t* locked;       // a key that refuses reading, or nullptr
        bool numberForPackage;       // ABC.MSI's product names its package with a number
    } cases[] = {
        {"a product's install properties refuse reading", L"UserData\\S-1-5-18\\Products\\P1\\InstallProperties", false},
        {"a patch key refuses reading", L"UserData\\S-1-5-21-1\\Patches\\Q1", false},
        {"a package value that is not text", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own key. It is declared before the lock, so the lock is released
        // first and the key can then be removed.
        testsupport::TestRegKey reg{HKEY_CURRENT_USER};
        if (c.numberForPackage)
            reg.SetDword(L"UserData\\S-1-5-18\\Products\\P1\\InstallProperties", L"LocalPackage", 1);
        else
            reg.SetString(L"UserData\\S-1-5-18\\Products\\P1\\InstallProperties", L"LocalPackage",
                          L"C:\\Windows\\Installer\\ABC.MSI");
        reg.SetString(L"UserData\\S-1-5-21-1\\Patches\\Q1", L"LocalPackage", L"c:\\elsewhere\\Patch1.msp");
        reg.SetString(L"UserData\\S-1-5-21-1\\Products\\P2\\InstallProperties", L"LocalPackage",
                      L"C:\\Windows\\Installer\\ABC2.msi");
        std::unique_ptr<testsupport::TReadLock> lock;
        if (c.locked) {
            lock = std::make_unique<testsupport::TReadLock>(HKEY_CURRENT_USER, reg.Sub(c.locked));
            // If the key could still be read, the checker would rightly list orphan.MSP. Checking
            // the lock first keeps that from looking like a fault of the checker.
            ASSERT_TRUE(lock->Enforced()) << "the precondition: this Wine refuses reading the locked key";
        }
        UInstallerChecker::TInstallerChecker checker(HKEY_CURRENT_USER, reg.Sub(L"UserData"), dir.Path());
        // No registration names orphan.MSP, yet even that is held back: one unreadable entry
        // empties the whole list, since it might be the one that names the file.
        EXPECT_TRUE(Found(checker).empty());
    }
    // The same registration, readable, lists the one package nobody names.
    testsupport::TestRegKey reg{HKEY_CURRENT_USER};
    // The counterpart to the cases above, which shows that they were empty because of the
    // unreadable part. ABC2.msi is registered without a folder here and is still recognised.
    reg.SetString(L"UserData\\S-1-5-18\\Products\\P1\\InstallProperties", L"LocalPackage", L"C:\\Windows\\Installer\\ABC.MSI");
    reg.SetString(L"UserData\\S-1-5-21-1\\Patches\\Q1", L"LocalPackage", L"c:\\elsewhere\\Patch1.msp");
    reg.SetString(L"UserData\\S-1-5-21-1\\Products\\P2\\InstallProperties", L"LocalPackage", L"ABC2.msi");
    UInstallerChecker::TInstallerChecker checker(HKEY_CURRENT_USER, reg.Sub(L"UserData"), dir.Path());
    EXPECT_EQ(Found(checker), (std::vector<std::wstring>{L"orphan.MSP"}));
}

TEST_F(InstallerPackages, NothingIsObsoleteWithoutReadableRegistration) {
    UInstallerChecker::TInstallerChecker missing(HKEY_CURRENT_USER, key.Sub(L"UserData"), dir.Path());
    EXPECT_TRUE(Found(missing).empty());
    // Now the key exists, but its product has no install properties and names no package. That
    // counts like a missing registration; otherwise every package in the folder would be listed as
    // obsolete.
    key.CreateKey(L"UserData\\S-1-5-18\\Products\\P1");
    UInstallerChecker::TInstallerChecker empty(HKEY_CURRENT_USER, key.Sub(L"UserData"), dir.Path());
    EXPECT_TRUE(Found(empty).empty());
}

// --- Deleting through the door ----------------------------------------------------------------------

// Between the scan and the clean a user's process swaps a listed folder for a link to another folder
// that holds a file of the same name and size (the link stands as a folder the seams report as a
// link leading elsewhere). The clean leaves that file alone, and still cleans the rest.
TEST_F(SysCleanTree, AFolderSwappedForALinkAfterTheScanIsNotCleaned) {
    Recorder recorder;
    FacadeRelease release;
    ASSERT_TRUE(ChkExport::InitSysClean(rules, recorder.hwnd, false));
    ChkExport::StartSysScan();
    classlib::ScopedOsFacts win7(6, 1, false);
    auto& shown = ChkExport::GetSysCleanItems();
    ASSERT_EQ(shown.size(), 2u);
    for (auto* item : shown) item->Checked = true;

    const std::wstring listed = base + L"\\$ntuninstallKB1$";
    const std::wstring elsewhere = dir.File(L"Elsewhere");
    MakeDir(elsewhere);
    // The real folder is moved aside after the scan, and a new one with a u.dll of the same 1000
    // bytes takes its path. Name, size and path all still agree with the list, so they cannot be
    // what protects the file.
    ASSERT_TRUE(MoveFileW(listed.c_str(), dir.File(L"aside").c_str()));
    MakeDir(listed);
    const std::wstring planted = dir.WriteFile(L"Root\\$ntuninstallKB1$\\u.dll", 1000);
    testsupport::ScopedFakeFileSystem fs;
    testsupport::ScopedFakePathAtUse paths;
    // The two fakes answer different questions and are both needed: one reports the folder as a
    // link, the other says where a path through it really leads. They are set after the scan,
    // which has to see an ordinary folder.
    fs->MarkLink(listed, IO_REPARSE_TAG_MOUNT_POINT);
    paths.fake->Redirect(listed, elsewhere);

    ChkExport::StartSysClean();
    EXPECT_TRUE(testsupport::PathExists(planted)) << "the file behind the link stays";
    EXPECT_TRUE(testsupport::PathExists(dir.File(L"aside\\u.dll")));
    EXPECT_FALSE(testsupport::PathExists(wall + L"\\a.jpg")) << "the untouched item is still cleaned";
    EXPECT_EQ(ChkExport::GetSysCleanedSize(), 175u) << "only what was deleted is counted";
}

// Places any user may create (the all-users profile, the public folders) are left out of the rules.
TEST(SysCleanRules, PlacesAnyUserMayCreateAreLeftOut) {
    wchar_t* pub = nullptr;
    std::wstring publicFolder;
    // The flag asks for the path without checking that the folder exists. The pointer is freed on
    // failure too, which is allowed because CoTaskMemFree ignores null.
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Public, KF_FLAG_DONT_VERIFY, nullptr, &pub)) && pub) publicFolder = pub;
    CoTaskMemFree(pub);
    struct Case { std::wstring raw, expanded; bool userCreatable; };
    // Raw is the path as a rule writes it, expanded the same path with its variables filled in. An
    // empty expanded text shows that the variable's name alone is enough to decide, in any case:
    // %public% counts like %PUBLIC%.
    const std::vector<Case> cases = {
        {L"%ALLUSERSPROFILE%\\Documents\\My Pictures\\Sample Pictures", L"C:\\ProgramData\\Documents", true},
        {L"%public%\\Music\\Sample Music\\", L"", true},
        {L"%ProgramData%\\Vendor", L"", true},
        {L"%systemroot%\\winsxs\\x86_samples", L"C:\\windows\\winsxs\\x86_samples", false},
        {L"C:\\Windows\\Temp", L"C:\\Windows\\Temp", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(USysClean::TSysCleaner::IsUserCreatablePlace(c.raw, c.expanded), c.userCreatable) << c.raw;
    // This path contains no variable, so it can only be recognised by comparing it with the folder
    // the system reports. Without such a folder there is nothing to compare.
    if (!publicFolder.empty()) {
        EXPECT_TRUE(USysClean::TSysCleaner::IsUserCreatablePlace(publicFolder + L"\\Videos", publicFolder + L"\\Videos"))
            << "the public folder as the machine names it, however the rule writes it";
    }
    testsupport::TempDir dir;
    // Item0 names one place that is left out and one that stays, so it keeps a single folder.
    // Item1 loses its only base but remains in the list.
    const std::wstring rules = L"[Item0]\r\nPos=%PUBLIC%\\Pictures\\Sample Pictures\\|" + dir.Path() +
                               L"\r\n[Item1]\r\nType=Folder\r\nPos=%ALLUSERSPROFILE%\\Samples\r\nFolderMask=*\r\n";
    USysClean::TSysCleaner cleaner(rules);
    ASSERT_EQ(cleaner.GetCount(), 2);
    ASSERT_EQ(cleaner.GetItem(0)->Folders.Count(), 1);
    EXPECT_EQ(cleaner.GetItem(0)->Folders[0], dir.Path());
    EXPECT_TRUE(cleaner.GetItem(1)->BaseFolder.empty());
    // The mask * fits every folder name, so if the scan took the empty base for a real place,
    // whatever folders lie there would be listed. It has to find none.
    cleaner.Scan();
    EXPECT_EQ(cleaner.GetItem(1)->Folders.Count(), 0);
}
