#include <gtest/gtest.h>

#include <cwctype>
#include <memory>
#include <system_error>
#include <vector>

#include "CleanTestKit.h"
#include "classlib/SysUtils.h"
#include "classlib/Thread.h"
#include "engines/RegCleanFacade.h"
#include "engines/RegCleaner.h"
#include "engines/RegExport.h"
#include "engines/RegFindingState.h"
#include "engines/RegScanDefine.h"
#include "public/Messages.h"
#include "public/ProductInfo.h"
#include "tests/support/TestSupport.h"

using namespace regcleantest;
using RegCleaner::TRegCleaner;

namespace {

struct Findings {
    std::vector<std::unique_ptr<TResultData>> Owned;
    std::vector<TResultData*> List;
    TResultData& Add(HKEY root, const std::wstring& key, const std::wstring& value, int32_t kind,
                     bool checked = true, bool safe = true) {
        auto r = std::make_unique<TResultData>();
        r->RootKey = root;
        r->Key = key;
        r->ValueName = value;
        r->Kind = kind;
        r->Checked = checked;
        r->Safe = safe;
        List.push_back(r.get());
        Owned.push_back(std::move(r));
        return *List.back();
    }
    // A finding that records what is there now, as the scan does when it reports one.
    TResultData& AddSeen(HKEY root, const std::wstring& key, const std::wstring& value, int32_t kind) {
        TResultData& r = Add(root, key, value, kind);
        r.HasSeen = RegFindingState::Record(r.RootKey, r.Key, r.ValueName, r.Kind, r.Seen);
        return r;
    }
};

// Runs a clean of the findings on this thread, with its messages sent to the window.
void RunClean(TRegCleaner& c, HWND window, const std::wstring& dataFolder, const Findings& f, bool backup) {
    c.Window = window;
    c.DataFolder = dataFolder;
    c.MakeBackup = backup;
    c.SetEntries(f.List);
    c.Start();
}

bool ValueExists(HKEY root, const std::wstring& key, const std::wstring& name) {
    HKEY h;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return false;
    bool ok = RegQueryValueExW(h, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

size_t CountOf(const std::wstring& text, const std::wstring& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::wstring::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// "yyyy-dd-mm hhmmss" at the end of a backup name.
bool EndsWithTimeStamp(const std::wstring& name) {
    if (name.size() < 17) return false;
    std::wstring s = name.substr(name.size() - 17);
    for (size_t i = 0; i < s.size(); ++i) {
        wchar_t want = (i == 4 || i == 7) ? L'-' : (i == 10 ? L' ' : L'd');
        if (want == L'd' ? !iswdigit(s[i]) : s[i] != want) return false;
    }
    return true;
}

}  // namespace

// Removal runs from the last finding to the first: the key goes before its value, so the value's
// removal fails, is counted, listed and logged. The default-value label removes the unnamed value;
// Kind 2 removes the parent; unticked findings stay; counts hold only real removals. A kind the
// cleaner does not know fails and is listed; a key already gone is counted apart; the counts add up.
TEST(RegCleaner, RemovesFromLastToFirstAndLogsFailures) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    testsupport::TempDir dir;
    reg.SetString(L"K", L"V", L"1");
    reg.SetString(L"K2", L"", L"default");
    reg.SetString(L"K2", L"Keep", L"stays");
    reg.SetString(L"K3\\Child", L"C", L"c");
    reg.SetString(L"K4", L"U", L"untouched");

    Findings f;
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"K"), L"V", kRemoveValue, true, false);
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"K") + L"\\", RegScanDefine::DefaultValueText(), kRemoveKey, true, true);
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"K2"), RegScanDefine::DefaultValueText(), kRemoveValue, true, false);
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"K3\\Child"), L"C", kRemoveParentKey, true, true);
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"K4"), L"", kRemoveKey, false, true);
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"K4"), L"U", 7, true, true);
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"Gone"), L"", kRemoveKey, true, true);

    TCleanWindow wnd;
    TRegCleaner c;
    RunClean(c, wnd.Handle(), dir.Path(), f, false);

    EXPECT_EQ(wnd.Sequence(), L"2030 2032:1 2031");
    EXPECT_FALSE(reg.KeyExists(L"K"));
    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"K2"), L""));
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"K2"), L"Keep"));
    EXPECT_FALSE(reg.KeyExists(L"K3"));
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"K4"), L"U"));

    EXPECT_EQ(c.ProcessedCount(), 6);
    EXPECT_EQ(c.CleanedCount(), 6);
    EXPECT_EQ(c.RemovedSafeCount(), 2);     // K, K3
    EXPECT_EQ(c.RemovedUnsafeCount(), 1);   // default value of K2
    EXPECT_EQ(c.GoneCount(), 1);            // Gone
    EXPECT_EQ(c.FailedCount(), 2);          // the unknown kind, and V, whose key went first
    EXPECT_EQ(c.ProcessedCount(), c.RemovedSafeCount() + c.RemovedUnsafeCount() + c.GoneCount() + c.FailedCount());
    std::wstring failed = L"HKEY_CURRENT_USER\\" + reg.Sub(L"K") + L"\\V";
    ASSERT_EQ(c.FailedEntries().Count(), 2);
    EXPECT_EQ(c.FailedEntries()[0], L"HKEY_CURRENT_USER\\" + reg.Sub(L"K4"));
    EXPECT_EQ(c.FailedEntries()[1], failed);
    EXPECT_EQ(c.BackupName(), L"");

    std::string log = ReadBytes(dir.File(L"Errorlog.txt"));
    std::string wantKey = "Key: " + classlib::WideToAnsi(failed) + "\r\nReason: Remove value failed.\r\n";
    EXPECT_NE(log.find(wantKey), std::string::npos) << log;
    EXPECT_EQ(log.rfind("Time: ", 0), 0u);
    EXPECT_NE(log.find("\r\n" + std::string(71, '=') + "\r\n"), std::string::npos);
    EXPECT_NE(log.find("\r\n" + std::string(71, '-') + "\r\n"), std::string::npos);
    EXPECT_EQ(CountOf(classlib::AnsiToWide(log), L"Reason: "), 2u);
    EXPECT_EQ(CountOf(classlib::AnsiToWide(log), L"Reason: Unknown kind of entry."), 1u);
}

// A threaded clean with backup, driven through the facade: the message sequence, Busy around it,
// the backup holding each key once per run of equal neighbours, names made unique.
TEST(RegCleaner, ThreadedCleanWithBackupThroughTheFacade) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    testsupport::TempDir dir;
    auto plant = [&] {
        reg.SetString(L"A", L"v1", L"1");
        reg.SetString(L"A", L"v2", L"2");
        reg.SetString(L"A", L"v3", L"3");
        reg.SetDword(L"B", L"b", 5);
    };
    plant();
    Findings f;
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"A"), L"v1", kRemoveValue);
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"A"), L"v2", kRemoveValue);
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"B"), L"", kRemoveKey);
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"A"), L"v3", kRemoveValue, true, false);

    TCleanWindow wnd;
    std::vector<bool> busyAt;
    RegCleanFacade::TRegCleanStats atEnd;
    std::wstring nameAtEnd;
    wnd.OnNote = [&](WPARAM w, LPARAM) {
        busyAt.push_back(RegCleanFacade::IsRegCleaning());
        if (w == msg::REGCLEAN_ENDED) {
            RegCleanFacade::GetRegCleanStats(atEnd);
            RegCleanFacade::GetRegBackupName(nameAtEnd);
        }
    };
    std::vector<std::wstring> names;
    for (int run = 0; run < 2; ++run) {
        if (run) plant();
        wnd.Notes.clear();
        busyAt.clear();
        ASSERT_TRUE(RegCleanFacade::InitRegClean(wnd.Handle(), dir.Path(), f.List, true, false, true));
        RegCleanFacade::StartRegClean();
        ASSERT_TRUE(PumpUntil([&] { return wnd.Ended(); }));
        RegCleanFacade::RegCleanerObj()->WaitFor();

        EXPECT_EQ(wnd.Sequence(), L"2030 2032:0 2032:1 2031");
        EXPECT_EQ(busyAt, (std::vector<bool>{true, true, true, false}));
        EXPECT_EQ(atEnd.ProcessedCount, 4);
        EXPECT_EQ(atEnd.RemovedSafeCount, 3);
        EXPECT_EQ(atEnd.RemovedUnsafeCount, 1);
        EXPECT_EQ(atEnd.FailedCount, 0);
        EXPECT_FALSE(reg.KeyExists(L"B"));
        EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"A"), L"v1"));

        ASSERT_FALSE(nameAtEnd.empty());
        EXPECT_TRUE(EndsWithTimeStamp(nameAtEnd.substr(0, std::min(nameAtEnd.size(), nameAtEnd.find(L" (")))))
            << nameAtEnd;
        std::wstring computer = RegScanDefine::GetComputerNameText();
        if (!computer.empty()) EXPECT_EQ(nameAtEnd.rfind(computer + L" ", 0), 0u) << nameAtEnd;
        names.push_back(nameAtEnd);

        // From the end: A (v3), B, A (v2); v1 of A follows A and is not exported again.
        std::wstring text = ReadUtf16File(dir.File(L"Backup\\" + nameAtEnd + L".reg"));
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.rfind(L"Windows Registry Editor Version 5.00\r\n", 0), 0u);
        EXPECT_EQ(CountOf(text, L"[HKEY_CURRENT_USER\\" + reg.Sub(L"A") + L"]"), 2u);
        EXPECT_EQ(CountOf(text, L"[HKEY_CURRENT_USER\\" + reg.Sub(L"B") + L"]"), 1u);
        EXPECT_NE(text.find(L"\"v1\"=\"1\""), std::wstring::npos);
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(FilesIn(dir.File(L"Backup"), L"*.reg").size(), 2u);

    // A later clean without a backup names none (not the previous clean's file).
    plant();
    wnd.Notes.clear();
    ASSERT_TRUE(RegCleanFacade::InitRegClean(wnd.Handle(), dir.Path(), f.List, true, false, false));
    RegCleanFacade::StartRegClean();
    ASSERT_TRUE(PumpUntil([&] { return wnd.Ended(); }));
    RegCleanFacade::RegCleanerObj()->WaitFor();
    EXPECT_EQ(nameAtEnd, L"");
    EXPECT_FALSE(reg.KeyExists(L"B"));
    EXPECT_EQ(FilesIn(dir.File(L"Backup"), L"*.reg").size(), 2u);
}

// With a backup asked for and none written, nothing is removed and every ticked entry fails.
TEST(RegCleaner, UnwritableBackupRemovesNothing) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    testsupport::TempDir dir;
    dir.WriteBytes(L"Backup", "a file where the folder should be");
    reg.SetString(L"A", L"v", L"1");
    reg.SetString(L"B", L"w", L"2");
    Findings f;
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"A"), L"v", kRemoveValue);
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"B"), L"", kRemoveKey);
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"B"), L"w", kRemoveValue, false);

    TCleanWindow wnd;
    TRegCleaner c;
    RunClean(c, wnd.Handle(), dir.Path(), f, true);

    EXPECT_EQ(wnd.Sequence(), L"2030 2032:0 2031");
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"A"), L"v"));
    EXPECT_TRUE(reg.KeyExists(L"B"));
    EXPECT_EQ(c.FailedCount(), 2);
    EXPECT_EQ(c.ProcessedCount(), 2);
    EXPECT_EQ(c.RemovedSafeCount() + c.RemovedUnsafeCount() + c.GoneCount(), 0);
    EXPECT_EQ(c.BackupName(), L"");
    // Every failed entry is listed and logged, with the reason.
    ASSERT_EQ(c.FailedEntries().Count(), 2);
    EXPECT_EQ(c.FailedEntries()[0], L"HKEY_CURRENT_USER\\" + reg.Sub(L"B"));
    EXPECT_EQ(c.FailedEntries()[1], L"HKEY_CURRENT_USER\\" + reg.Sub(L"A") + L"\\v");
    EXPECT_EQ(CountOf(classlib::AnsiToWide(ReadBytes(dir.File(L"Errorlog.txt"))), L"Reason: Backup failed.\r\n"), 2u);
}

// A backup that cannot save a key in full is a failed backup: nothing at all is removed, every
// ticked entry fails and is logged, and no partial file is left.
TEST(RegCleaner, IncompleteBackupRemovesNothing) {
    const struct {
        const char* name;
        const wchar_t* locked;   // the key that refuses reading (deleting it is allowed)
    } cases[] = {
        {"a subkey of a listed key", L"A\\Locked"},
        {"the listed key itself", L"A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestRegKey reg(HKEY_CURRENT_USER);
        testsupport::TempDir dir;
        reg.SetString(L"A\\Locked", L"secret", L"1");
        reg.SetString(L"A", L"a", L"1");
        reg.SetString(L"B", L"w", L"2");
        Findings f;
        f.Add(HKEY_CURRENT_USER, reg.Sub(L"A"), L"", kRemoveKey);
        f.Add(HKEY_CURRENT_USER, reg.Sub(L"B"), L"w", kRemoveValue);
        auto lock = std::make_unique<testsupport::TReadLock>(HKEY_CURRENT_USER, reg.Sub(c.locked));
        ASSERT_TRUE(lock->Enforced()) << "the precondition: this Wine refuses reading the locked key";

        TCleanWindow wnd;
        TRegCleaner cleaner;
        RunClean(cleaner, wnd.Handle(), dir.Path(), f, true);
        lock.reset();   // readable again, to look at what is left

        EXPECT_EQ(wnd.Sequence(), L"2030 2032:0 2031");
        EXPECT_TRUE(reg.KeyExists(L"A"));
        EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"B"), L"w"));
        EXPECT_EQ(cleaner.FailedCount(), 2);
        EXPECT_EQ(cleaner.ProcessedCount(), 2);
        EXPECT_EQ(cleaner.FailedEntries().Count(), 2);
        EXPECT_EQ(cleaner.BackupName(), L"");
        EXPECT_TRUE(FilesIn(dir.File(L"Backup"), L"*.reg").empty());
        EXPECT_EQ(CountOf(classlib::AnsiToWide(ReadBytes(dir.File(L"Errorlog.txt"))), L"Reason: Backup failed."), 2u);
    }
}

// A registry link is saved as the link (its REG_LINK value) and removed as the link: the key it
// points to is neither written into the backup nor touched.
TEST(RegCleaner, LinkIsSavedAndRemovedAsTheLink) {
    const struct {
        const char* name;
        const wchar_t* link;     // where the link lies
        const wchar_t* listed;   // the key the finding removes
    } cases[] = {
        {"the link listed itself", L"Link", L"Link"},
        {"a listed key holding a link", L"Tree\\Link", L"Tree"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestRegKey reg(HKEY_CURRENT_USER);
        testsupport::TempDir dir;
        reg.SetString(L"Target", L"Top", L"target data");
        reg.SetString(L"Target\\Child", L"Kept", L"target data");
        reg.CreateKey(L"Tree");
        ASSERT_TRUE(reg.CreateLink(c.link, L"Target")) << "the precondition: Wine makes registry links";
        ASSERT_TRUE(reg.KeyExists(std::wstring(c.link) + L"\\Child")) << "the link leads to its target";

        Findings f;
        f.Add(HKEY_CURRENT_USER, reg.Sub(c.listed), L"", kRemoveKey);
        TCleanWindow wnd;
        TRegCleaner cleaner;
        RunClean(cleaner, wnd.Handle(), dir.Path(), f, true);

        EXPECT_EQ(cleaner.RemovedSafeCount(), 1);
        EXPECT_FALSE(reg.IsLink(c.link));
        EXPECT_FALSE(reg.KeyExists(c.listed));
        EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"Target"), L"Top"));
        EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"Target\\Child"), L"Kept"));

        ASSERT_FALSE(cleaner.BackupName().empty());
        std::wstring text = ReadUtf16File(dir.File(L"Backup\\" + cleaner.BackupName() + L".reg"));
        EXPECT_NE(text.find(L"[HKEY_CURRENT_USER\\" + reg.Sub(c.link) + L"]\r\n\"SymbolicLinkValue\"=hex(6):"),
                  std::wstring::npos)
            << text;
        EXPECT_EQ(text.find(L"target data"), std::wstring::npos) << text;
        EXPECT_EQ(text.find(L"Child"), std::wstring::npos) << text;
        reg.RemoveLink(c.link);
    }
}

// A value finding on a path that leads through a link removes the value the path leads to, so the
// backup holds that key's values as the path shows them (not the link), and a restore gives them back.
TEST(RegCleaner, ValueThroughALinkIsSavedAsThePathShowsIt) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    testsupport::TempDir dir;
    reg.SetString(L"Target", L"Top", L"target data");
    ASSERT_TRUE(reg.CreateLink(L"Link", L"Target")) << "the precondition: Wine makes registry links";
    ASSERT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"Link"), L"Top"));
    Findings f;
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"Link"), L"Top", kRemoveValue);
    TRegCleaner cleaner;
    RunClean(cleaner, nullptr, dir.Path(), f, true);
    EXPECT_EQ(cleaner.RemovedSafeCount(), 1);
    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"Target"), L"Top"));
    EXPECT_TRUE(reg.IsLink(L"Link"));
    ASSERT_FALSE(cleaner.BackupName().empty());
    std::wstring text = ReadUtf16File(dir.File(L"Backup\\" + cleaner.BackupName() + L".reg"));
    EXPECT_NE(text.find(L"[HKEY_CURRENT_USER\\" + reg.Sub(L"Link") + L"]\r\n\"Top\"=\"target data\""),
              std::wstring::npos)
        << text;
    EXPECT_EQ(text.find(L"SymbolicLinkValue"), std::wstring::npos) << text;
    reg.RemoveLink(L"Link");
}

// A clean whose thread cannot start still ends: the end message follows the start message, the
// cleaner is idle again, nothing is removed and every ticked entry is failed, listed and logged.
TEST(RegCleaner, ThreadThatCannotStartEndsTheRun) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    testsupport::TempDir dir;
    reg.SetString(L"A", L"v", L"1");
    reg.SetString(L"B", L"w", L"2");
    Findings f;
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"A"), L"v", kRemoveValue);
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"B"), L"", kRemoveKey);
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"B"), L"w", kRemoveValue, false);
    RegCleaner::SetThreadStarter([](classlib::TThread&) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
    });
    TCleanWindow wnd;
    TRegCleaner c;
    c.Threaded = true;
    RunClean(c, wnd.Handle(), dir.Path(), f, true);
    RegCleaner::SetThreadStarter(nullptr);

    EXPECT_EQ(wnd.Sequence(), L"2030 2031");
    EXPECT_FALSE(c.Busy());
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"A"), L"v"));
    EXPECT_TRUE(reg.KeyExists(L"B"));
    EXPECT_EQ(c.ProcessedCount(), 2);
    EXPECT_EQ(c.FailedCount(), 2);
    EXPECT_EQ(c.FailedEntries().Count(), 2);
    EXPECT_EQ(CountOf(classlib::AnsiToWide(ReadBytes(dir.File(L"Errorlog.txt"))), L"Reason: The clean could not start."),
              2u);
    // The cleaner is usable again afterwards.
    wnd.Notes.clear();
    c.Threaded = false;
    RunClean(c, wnd.Handle(), dir.Path(), f, false);
    EXPECT_EQ(wnd.Sequence(), L"2030 2032:1 2031");
    EXPECT_FALSE(reg.KeyExists(L"B"));
}

// Unticked findings with a backup asked for: no file, no log, the end message still follows.
TEST(RegCleaner, NothingTickedWritesNothing) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    testsupport::TempDir dir;
    reg.SetString(L"A", L"v", L"1");
    Findings f;
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"A"), L"v", kRemoveValue, false);
    TCleanWindow wnd;
    TRegCleaner c;
    RunClean(c, wnd.Handle(), dir.Path(), f, true);
    EXPECT_EQ(wnd.Sequence(), L"2030 2032:0 2032:1 2031");
    EXPECT_TRUE(FilesIn(dir.File(L"Backup"), L"*").empty());
    EXPECT_EQ(GetFileAttributesW(dir.File(L"Errorlog.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(c.FailedCount(), 0);
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"A"), L"v"));
}

TEST(RegCleaner, MissingDataFolderKeepsTheCleanerIdle) {
    testsupport::TempDir dir;
    Findings f;
    f.Add(HKEY_CURRENT_USER, L"Software\\CorvaneTest\\none", L"v", kRemoveValue);
    TCleanWindow wnd;
    TRegCleaner c;
    RunClean(c, wnd.Handle(), dir.File(L"missing"), f, true);
    EXPECT_TRUE(wnd.Notes.empty());
    EXPECT_FALSE(c.Busy());
}

TEST(RegCleaner, LockedErrorLogDoesNotStopTheClean) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    testsupport::TempDir dir;
    dir.WriteBytes(L"Errorlog.txt", "old\r\n");
    reg.SetString(L"A", L"v", L"1");
    Findings f;
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"Missing"), L"v", kRemoveValue);   // fails: the key does not open
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"A"), L"v", kRemoveValue);
    HANDLE lock = CreateFileW(dir.File(L"Errorlog.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    TRegCleaner c;
    RunClean(c, nullptr, dir.Path(), f, false);
    CloseHandle(lock);
    EXPECT_EQ(c.FailedCount(), 1);
    EXPECT_EQ(c.RemovedSafeCount(), 1);
    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"A"), L"v"));
    EXPECT_EQ(ReadBytes(dir.File(L"Errorlog.txt")), "old\r\n");
}

TEST(RegCleaner, UniqueBackupNameNeverReusesAFile) {
    testsupport::TempDir dir;
    std::wstring folder = dir.Path() + L"\\";
    EXPECT_EQ(RegCleaner::UniqueBackupName(folder, L"PC 2024-31-12 235959"), L"PC 2024-31-12 235959");
    dir.WriteBytes(L"PC 2024-31-12 235959.reg", "x");
    dir.WriteBytes(L"PC 2024-31-12 235959 (2).reg", "x");
    EXPECT_EQ(RegCleaner::UniqueBackupName(folder, L"PC 2024-31-12 235959"), L"PC 2024-31-12 235959 (3)");
}

TEST(RegCleaner, DeleteRoutinesRefuseBlankPathsAndMissingKeys) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    EXPECT_FALSE(RegCleaner::DeleteKeyPath(HKEY_CURRENT_USER, L""));
    EXPECT_FALSE(RegCleaner::DeleteKeyPath(HKEY_CURRENT_USER, L"   "));
    EXPECT_FALSE(RegCleaner::DeleteValueAt(HKEY_CURRENT_USER, reg.Sub(L"none"), L"v"));
    reg.CreateKey(L"X");
    EXPECT_EQ(RegCleaner::BackupRootCode(HKEY_CURRENT_USER, reg.Sub(L"X")), 2);
    EXPECT_EQ(RegCleaner::BackupRootCode(HKEY_LOCAL_MACHINE, L"Software"), 3);
    EXPECT_EQ(RegCleaner::BackupRootCode(HKEY_CURRENT_USER, reg.Sub(L"none")), 0);
    EXPECT_EQ(RegCleaner::BackupRootCode(HKEY_CURRENT_CONFIG, L"Software"), 0);
}

TEST(RegCleanFacade, AnswersBeforeAnySetupAndAppendsFailedEntries) {
    RegCleanFacade::FinalizeRegClean();
    RegCleanFacade::TRegCleanStats s{1, 2, 3, 4};
    RegCleanFacade::GetRegCleanStats(s);
    EXPECT_EQ(s.ProcessedCount + s.RemovedSafeCount + s.RemovedUnsafeCount + s.FailedCount, 0);
    std::wstring name = L"x";
    RegCleanFacade::GetRegBackupName(name);
    EXPECT_EQ(name, L"");
    EXPECT_FALSE(RegCleanFacade::IsRegCleaning());
    EXPECT_EQ(RegCleanFacade::GetRegCleanedCount(), 0);
    RegCleanFacade::StartRegClean();   // no cleaner: nothing

    testsupport::TempDir dir;
    Findings f;
    f.Add(HKEY_CURRENT_USER, L"Software\\CorvaneTest\\NoSuchKey", L"v", kRemoveValue);
    RegCleanFacade::InitRegClean(nullptr, dir.Path(), f.List, false, false, false);
    RegCleanFacade::StartRegClean();
    classlib::TStringList list;
    RegCleanFacade::GetRegCleanedList(&list);
    RegCleanFacade::GetRegCleanedList(&list);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], L"HKEY_CURRENT_USER\\Software\\CorvaneTest\\NoSuchKey\\v");
    RegCleanFacade::FinalizeRegClean();
}

// A finding that records what the scan saw is removed only while its entry still reads the same:
// the backup is written first, then each entry is compared right before its removal. One that
// changed after the scan stays, fails with its reason (listed and logged) and the counts add up.
TEST(RegCleaner, RemovesOnlyWhatIsStillAsTheScanSawIt) {
    using Change = void (*)(const testsupport::TestRegKey&);
    const struct {
        const char* name;
        const wchar_t* key;      // below the test key
        const wchar_t* value;
        int32_t kind;
        Change change;           // made between the scan and the clean
        const wchar_t* stays;    // the key (below the test key) that must still be there; none when removed
        int gone, failed;
    } cases[] = {
        {"an unchanged value goes", L"Run", L"App", kRemoveValue, nullptr, nullptr, 0, 0},
        {"a value whose data changed stays", L"Run", L"App", kRemoveValue,
         [](const testsupport::TestRegKey& r) { r.SetString(L"Run", L"App", L"C:\\Now\\there.exe"); }, L"Run", 0, 1},
        {"a value whose type changed stays", L"Run", L"App", kRemoveValue,
         [](const testsupport::TestRegKey& r) { r.SetString(L"Run", L"App", L"C:\\Gone\\app.exe", REG_EXPAND_SZ); },
         L"Run", 0, 1},
        {"a value already gone counts as gone", L"Run", L"App", kRemoveValue,
         [](const testsupport::TestRegKey& r) { RegDeleteKeyValueW(r.Root(), r.Sub(L"Run").c_str(), L"App"); },
         L"Run", 1, 0},
        {"an unchanged key goes", L"Class", L"", kRemoveKey, nullptr, nullptr, 0, 0},
        {"a key that gained a value stays", L"Class", L"", kRemoveKey,
         [](const testsupport::TestRegKey& r) { r.SetString(L"Class", L"New", L"value"); }, L"Class", 0, 1},
        {"a key whose value changed stays", L"Class", L"", kRemoveKey,
         [](const testsupport::TestRegKey& r) { r.SetString(L"Class", L"", L"C:\\Now\\there.exe"); }, L"Class", 0, 1},
        {"a key that gained a subkey stays", L"Class", L"", kRemoveKey,
         [](const testsupport::TestRegKey& r) { r.CreateKey(L"Class\\shell"); }, L"Class", 0, 1},
        {"an unchanged parent goes", L"Class\\Sub", L"", kRemoveParentKey, nullptr, nullptr, 0, 0},
        {"a parent that gained a value stays", L"Class\\Sub", L"", kRemoveParentKey,
         [](const testsupport::TestRegKey& r) { r.SetString(L"Class", L"New", L"value"); }, L"Class", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestRegKey reg(HKEY_CURRENT_USER);
        testsupport::TempDir dir;
        reg.SetString(L"Run", L"App", L"C:\\Gone\\app.exe");
        reg.SetString(L"Run", L"Other", L"C:\\Other.exe");
        reg.SetString(L"Class", L"", L"C:\\Gone\\app.exe");
        reg.SetString(L"Class\\Sub", L"Inner", L"inner");

        Findings f;
        TResultData& r = f.AddSeen(HKEY_CURRENT_USER, reg.Sub(c.key), c.value, c.kind);
        ASSERT_TRUE(r.HasSeen);
        if (c.change) c.change(reg);

        TRegCleaner cleaner;
        RunClean(cleaner, nullptr, dir.Path(), f, true);

        const int removed = c.stays ? 0 : 1;
        EXPECT_EQ(cleaner.RemovedSafeCount(), removed);
        EXPECT_EQ(cleaner.GoneCount(), c.gone);
        EXPECT_EQ(cleaner.FailedCount(), c.failed);
        EXPECT_EQ(cleaner.ProcessedCount(), cleaner.RemovedSafeCount() + cleaner.RemovedUnsafeCount() +
                                                cleaner.GoneCount() + cleaner.FailedCount());
        const std::wstring removedKey = c.kind == kRemoveParentKey ? L"Class" : c.key;
        if (c.kind == kRemoveValue) {
            EXPECT_EQ(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"Run"), L"App"), c.stays && !c.gone);
            EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"Run"), L"Other"));
        } else {
            EXPECT_EQ(reg.KeyExists(removedKey), c.stays != nullptr);
            if (c.stays) {
                EXPECT_TRUE(reg.KeyExists(L"Class\\Sub"));
            }
        }
        std::string log = ReadBytes(dir.File(L"Errorlog.txt"));
        if (c.failed) {
            ASSERT_EQ(cleaner.FailedEntries().Count(), 1);
            EXPECT_EQ(cleaner.FailedEntries()[0], RegCleaner::EntryText(r));
            EXPECT_NE(log.find("Key: " + classlib::WideToAnsi(RegCleaner::EntryText(r)) + "\r\nReason: Changed since the scan: kept.\r\n"),
                      std::string::npos)
                << log;
        } else {
            EXPECT_EQ(cleaner.FailedEntries().Count(), 0);
        }
        // The backup was written before the comparison, as for any clean.
        EXPECT_FALSE(cleaner.BackupName().empty());
    }
}

// Values of one key, removed one after the other: each is compared on its own (a long value as
// well as short ones), a changed one stays among removed ones, and a value whose key went with a
// key finding removed before it fails as a value without its key does.
TEST(RegCleaner, ValuesOfOneKeyAreEachComparedBeforeRemoval) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    testsupport::TempDir dir;
    const std::wstring longData(3000, L'x');   // beyond the first read's room
    reg.SetString(L"Run", L"A", L"C:\\Gone\\a.exe");
    reg.SetString(L"Run", L"Long", longData);
    reg.SetString(L"Run", L"Changed", L"C:\\Gone\\c.exe");
    reg.SetString(L"Run", L"B", L"C:\\Gone\\b.exe");
    reg.SetString(L"Dead\\X", L"Early", L"C:\\Gone\\e.exe");
    reg.SetString(L"Dead\\X", L"Late", L"C:\\Gone\\l.exe");

    Findings f;   // removed from the last to the first
    f.AddSeen(HKEY_CURRENT_USER, reg.Sub(L"Dead\\X"), L"Early", kRemoveValue);
    f.AddSeen(HKEY_CURRENT_USER, reg.Sub(L"Dead"), L"", kRemoveKey);   // with X below it
    f.AddSeen(HKEY_CURRENT_USER, reg.Sub(L"Dead\\X"), L"Late", kRemoveValue);
    f.AddSeen(HKEY_CURRENT_USER, reg.Sub(L"Run"), L"A", kRemoveValue);
    f.AddSeen(HKEY_CURRENT_USER, reg.Sub(L"Run"), L"Long", kRemoveValue);
    TResultData& changed = f.AddSeen(HKEY_CURRENT_USER, reg.Sub(L"Run"), L"Changed", kRemoveValue);
    f.AddSeen(HKEY_CURRENT_USER, reg.Sub(L"Run"), L"B", kRemoveValue);
    for (const TResultData* r : f.List) ASSERT_TRUE(r->HasSeen);
    reg.SetString(L"Run", L"Changed", L"C:\\Now\\there.exe");

    TRegCleaner cleaner;
    RunClean(cleaner, nullptr, dir.Path(), f, false);

    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"Run"), L"A"));
    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"Run"), L"Long"));
    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"Run"), L"B"));
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"Run"), L"Changed"));
    EXPECT_FALSE(reg.KeyExists(L"Dead"));
    // Late, B, Long, A and the key removed; Changed kept; Early failed with its key gone.
    EXPECT_EQ(cleaner.RemovedSafeCount(), 5);
    EXPECT_EQ(cleaner.GoneCount(), 0);
    EXPECT_EQ(cleaner.FailedCount(), 2);
    ASSERT_EQ(cleaner.FailedEntries().Count(), 2);
    EXPECT_EQ(cleaner.FailedEntries()[0], RegCleaner::EntryText(changed));
    EXPECT_EQ(cleaner.FailedEntries()[1], RegCleaner::EntryText(*f.List[0]));
    const std::string log = ReadBytes(dir.File(L"Errorlog.txt"));
    EXPECT_NE(log.find("Reason: Changed since the scan: kept."), std::string::npos) << log;
    EXPECT_NE(log.find("Reason: Remove value failed."), std::string::npos) << log;
}

// A recorded key finding on a registry link removes the link itself through the handle that read
// it; the key it points to stays.
TEST(RegCleaner, RecordedLinkIsRemovedAsTheLink) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    testsupport::TempDir dir;
    reg.SetString(L"Target", L"Top", L"target data");
    reg.SetString(L"Target\\Child", L"Kept", L"target data");
    ASSERT_TRUE(reg.CreateLink(L"Link", L"Target")) << "the precondition: Wine makes registry links";
    Findings f;
    ASSERT_TRUE(f.AddSeen(HKEY_CURRENT_USER, reg.Sub(L"Link"), L"", kRemoveKey).HasSeen);
    TRegCleaner cleaner;
    RunClean(cleaner, nullptr, dir.Path(), f, false);
    EXPECT_EQ(cleaner.RemovedSafeCount(), 1);
    EXPECT_FALSE(reg.IsLink(L"Link"));
    EXPECT_FALSE(reg.KeyExists(L"Link"));
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"Target"), L"Top"));
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"Target\\Child"), L"Kept"));
}

// Between the scan and the clean any process of the user may swap a key on the way to a finding for a
// registry link into the machine's keys, where a key and a value of the same names and contents lie
// (so what was recorded still matches): the clean removes nothing there.
TEST(RegCleaner, NothingIsRemovedBehindALinkIntoTheMachinesKeys) {
    const struct {
        const char* name;
        const wchar_t* value;
        int32_t kind;
    } cases[] = {
        {"a value finding", L"v", kRemoveValue},
        {"a key finding", L"", kRemoveKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestRegKey reg(HKEY_CURRENT_USER);
        testsupport::TestRegKey machine(HKEY_LOCAL_MACHINE);
        testsupport::TempDir dir;
        reg.SetString(L"Via\\Victim", L"v", L"C:\\Gone\\a.exe");
        machine.SetString(L"Target\\Victim", L"v", L"C:\\Gone\\a.exe");
        Findings f;
        ASSERT_TRUE(f.AddSeen(HKEY_CURRENT_USER, reg.Sub(L"Via\\Victim"), c.value, c.kind).HasSeen);
        ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, reg.Sub(L"Via").c_str()), ERROR_SUCCESS);
        ASSERT_TRUE(reg.CreateLinkTo(L"Via", machine.RegistryName(L"Target")));
        ASSERT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"Via\\Victim"), L"v")) << "the precondition: the link leads there";
        TRegCleaner cleaner;
        RunClean(cleaner, nullptr, dir.Path(), f, false);
        EXPECT_EQ(cleaner.RemovedSafeCount(), 0);
        EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, machine.Sub(L"Target\\Victim"), L"v"));
        reg.RemoveLink(L"Via");
    }
}

// A key or value name that a backup's text cannot carry (a line break, a header's end) never goes
// into the backup: a user's process could otherwise plant, below a finding, a key whose name makes
// the backup hold a section of the machine's registry. That finding stays where it is and is listed
// with the reason; the other findings are saved and removed as usual.
TEST(RegCleaner, AFindingWithANameTheBackupCannotCarryIsKept) {
    const struct {
        const char* what;
        std::wstring planted;   // key below the finding's key, and a value name in it
        std::wstring valueName;
    } cases[] = {
        {"a subkey with CR LF and ]", L"Run\\a]\r\n[HKEY_LOCAL_MACHINE\\Software\\CorvaneInjected", L"Debugger"},
        {"a value name with a line break", L"Run", L"x\"=\"\"\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\CorvaneInjected]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TestRegKey reg(HKEY_CURRENT_USER);
        testsupport::TempDir dir;
        reg.SetString(L"Run", L"Invalid", L"C:\\missing\\x.exe");
        reg.SetString(c.planted, c.valueName, L"C:\\evil.exe");
        ASSERT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(c.planted), c.valueName)) << "the precondition: Wine keeps the name";
        reg.SetString(L"Other", L"Gone", L"1");
        Findings f;
        f.Add(HKEY_CURRENT_USER, reg.Sub(L"Run"), L"Invalid", kRemoveValue);
        f.Add(HKEY_CURRENT_USER, reg.Sub(L"Other"), L"Gone", kRemoveValue);

        TCleanWindow wnd;
        TRegCleaner cleaner;
        RunClean(cleaner, wnd.Handle(), dir.Path(), f, true);

        EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"Run"), L"Invalid")) << "kept";
        EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"Other"), L"Gone"));
        EXPECT_EQ(cleaner.FailedCount(), 1);
        ASSERT_EQ(cleaner.FailedEntries().Count(), 1);
        EXPECT_EQ(cleaner.FailedEntries()[0], L"HKEY_CURRENT_USER\\" + reg.Sub(L"Run") + L"\\Invalid");
        EXPECT_EQ(CountOf(classlib::AnsiToWide(ReadBytes(dir.File(L"Errorlog.txt"))),
                          L"Reason: A name in it cannot be saved in a backup: kept."),
                  1u);
        const auto backups = FilesIn(dir.File(L"Backup"), L"*.reg");
        ASSERT_EQ(backups.size(), 1u);
        const std::wstring text = ReadUtf16File(dir.File(L"Backup\\" + backups[0]));
        EXPECT_EQ(text.find(L"HKEY_LOCAL_MACHINE"), std::wstring::npos) << text;
        EXPECT_EQ(text.find(L"Invalid"), std::wstring::npos) << text;
        EXPECT_NE(text.find(L"[HKEY_CURRENT_USER\\" + reg.Sub(L"Other") + L"]\r\n\"Gone\"=\"1\""), std::wstring::npos) << text;
    }
}

// A tab in a key's or a value's name is no structure of the backup's text: such a finding is saved
// and removed like any other, and its backup puts it back as it was.
TEST(RegCleaner, AFindingWithATabInItsNamesIsSavedAndRemoved) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    testsupport::TempDir dir;
    reg.SetString(L"Run\\Tab\tKey", L"Tab\tValue", L"a\tb");
    reg.SetString(L"Run", L"Other\tone", L"C:\\missing\\x.exe");
    Findings f;
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"Run\\Tab\tKey"), L"", kRemoveKey);
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"Run"), L"Other\tone", kRemoveValue);
    TCleanWindow wnd;
    TRegCleaner cleaner;
    RunClean(cleaner, wnd.Handle(), dir.Path(), f, true);
    EXPECT_EQ(cleaner.FailedCount(), 0);
    EXPECT_FALSE(reg.KeyExists(L"Run\\Tab\tKey"));
    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"Run"), L"Other\tone"));
    const auto backups = FilesIn(dir.File(L"Backup"), L"*.reg");
    ASSERT_EQ(backups.size(), 1u);
    const std::wstring text = ReadUtf16File(dir.File(L"Backup\\" + backups[0]));
    EXPECT_NE(text.find(L"[HKEY_CURRENT_USER\\" + reg.Sub(L"Run\\Tab\tKey") + L"]\r\n\"Tab\tValue\"=\"a\tb\""),
              std::wstring::npos)
        << text;
    ASSERT_TRUE(RegExport::ImportRegText(text, std::vector<std::wstring>{L"HKEY_CURRENT_USER\\" + reg.Sub(L"Run")}));
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"Run\\Tab\tKey"), L"Tab\tValue"));
    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"Run"), L"Other\tone"));
}

namespace {

// A backup written whose record cannot be written (the key that keeps the records does not open) is
// no backup: nothing is removed, every ticked entry fails with the reason, and the file written for
// it is not left behind.
TEST(RegCleaner, ABackupWhoseRecordCannotBeWrittenRemovesNothingAndGoes) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    testsupport::TempDir dir;
    reg.SetString(L"A", L"v", L"1");
    Findings f;
    f.Add(HKEY_CURRENT_USER, reg.Sub(L"A"), L"v", kRemoveValue);
    struct Location {
        Location() {
            ProductInfo::TProductKeyLocation nowhere;
            nowhere.Root = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7FFFFFF0u));   // no key of any hive
            ProductInfo::SetProductKeyLocation(nowhere);
        }
        ~Location() { ProductInfo::ResetProductKeyLocation(); }
    } location;

    TCleanWindow wnd;
    TRegCleaner c;
    RunClean(c, wnd.Handle(), dir.Path(), f, true);

    EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, reg.Sub(L"A"), L"v"));
    EXPECT_EQ(c.FailedCount(), 1);
    EXPECT_EQ(c.RemovedSafeCount() + c.RemovedUnsafeCount() + c.GoneCount(), 0);
    EXPECT_EQ(c.BackupName(), L"");
    EXPECT_TRUE(FilesIn(dir.File(L"Backup"), L"*.reg").empty()) << "no unrecorded backup left";
    EXPECT_EQ(CountOf(classlib::AnsiToWide(ReadBytes(dir.File(L"Errorlog.txt"))), L"Reason: Backup failed."), 1u);
}

}  // namespace
