// The full registry backup (".rbk"), its restore, and the restore dialog's list of backups.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/pages/UCreateBackup.h"
#include "app/pages/uBRThread.h"
#include "app/pages/uRestore.h"
#include "classlib/SysUtils.h"
#include "public/ZipArchive.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/TestPageWindow.h"
#include "tests/support/TestSupport.h"

using testsupport::ReadBytes;
using testsupport::RunProcess;

namespace {

std::wstring SystemTool(const wchar_t* name) {
    wchar_t buf[MAX_PATH];
    GetSystemDirectoryW(buf, MAX_PATH);
    return std::wstring(buf) + L"\\" + name;
}

int RegExportTo(const std::wstring& key, const std::wstring& file) {
    return RunProcess(L"\"" + SystemTool(L"reg.exe") + L"\" export \"" + key + L"\" \"" + file + L"\" /y /reg:64");
}

// The files of the temporary folder, to see that a job leaves none of its own behind.
std::vector<std::wstring> TempFiles() {
    wchar_t dir[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, dir);
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW((std::wstring(dir) + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

// The registry editor replaced: records its arguments, writes an export when asked for one and
// answers the given exit code.
struct TFakeRegedit {
    std::vector<std::wstring> Calls;
    int ExitCode = 0;
    std::string ExportText = "Windows Registry Editor Version 5.00\r\n";
    TFakeRegedit() {
        uBRThread::SetRegeditRunner([this](const std::wstring& args) {
            Calls.push_back(args);
            if (args.rfind(L"/e ", 0) == 0 && !ExportText.empty()) {
                const std::wstring file = args.substr(4, args.size() - 5);
                HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
                DWORD n = 0;
                WriteFile(h, ExportText.data(), static_cast<DWORD>(ExportText.size()), &n, nullptr);
                CloseHandle(h);
            }
            return ExitCode;
        });
    }
    ~TFakeRegedit() { uBRThread::SetRegeditRunner(nullptr); }
};

}  // namespace

// A backup is one archive in the folder, named after the time stamp, holding only "FullReg.rbk"
// with the export; the temporary export goes again.
TEST(BackupWorker, BackupWritesOneArchiveWithTheExportOnly) {
    testsupport::TempDir dir;
    TFakeRegedit regedit;
    regedit.ExportText = std::string("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n");
    const auto before = TempFiles();
    uBRThread::TBackThread worker(dir.File(L"Backup"), L"2014-25-03 142233", true);
    EXPECT_EQ(worker.Run(), 0u);
    EXPECT_EQ(worker.FileName, dir.File(L"Backup\\2014-25-03 142233.rbk"));
    std::vector<std::string> entries;
    ASSERT_TRUE(ZipArchive::ListEntries(worker.FileName, entries));
    EXPECT_EQ(entries, std::vector<std::string>{"FullReg.rbk"});
    ASSERT_TRUE(ZipArchive::ExtractEntry(worker.FileName, "FullReg.rbk", dir.File(L"out.reg")));
    EXPECT_EQ(ReadBytes(dir.File(L"out.reg")), regedit.ExportText);
    EXPECT_EQ(TempFiles(), before);
    // A name that already ends in ".rbk" gets no second extension.
    uBRThread::TBackThread again(dir.File(L"Backup"), L"named.RBK", true);
    EXPECT_EQ(again.Run(), 0u);
    EXPECT_EQ(again.FileName, dir.File(L"Backup\\named.RBK"));
}

// What goes wrong is reported, never "complete": no export, an archive without the entry, a damaged
// archive, an import that fails. Nothing is imported from a bad archive, and no temporary file stays.
TEST(BackupWorker, FailuresAreReportedAndLeaveNoTemporaryFile) {
    testsupport::TempDir dir;
    TFakeRegedit regedit;
    const auto before = TempFiles();
    regedit.ExportText.clear();   // the editor writes nothing
    uBRThread::TBackThread noExport(dir.Path(), L"a", true);
    EXPECT_NE(noExport.Run(), 0u);
    EXPECT_FALSE(classlib::FileExists(dir.File(L"a.rbk")));

    const std::wstring other = dir.WriteBytes(L"other.txt", "text");
    ASSERT_TRUE(ZipArchive::WriteArchive(dir.File(L"wrong.rbk"), {{other, "Other.reg"}}, 9));
    const std::wstring damaged = dir.WriteBytes(L"damaged.rbk", "PK\x03\x04 not really an archive");
    regedit.Calls.clear();
    for (const std::wstring& archive : {dir.File(L"wrong.rbk"), damaged, dir.File(L"missing.rbk")}) {
        uBRThread::TBackThread restore(dir.Path(), archive, false);
        EXPECT_NE(restore.Run(), 0u) << archive;
    }
    EXPECT_TRUE(regedit.Calls.empty()) << "nothing imported from a bad archive";

    const std::wstring reg = dir.WriteBytes(L"good.reg", "Windows Registry Editor Version 5.00\r\n");
    ASSERT_TRUE(ZipArchive::WriteArchive(dir.File(L"good.rbk"), {{reg, "FullReg.rbk"}}, 9));
    regedit.ExitCode = 1;
    uBRThread::TBackThread failing(dir.Path(), dir.File(L"good.rbk"), false);
    EXPECT_EQ(failing.Run(), static_cast<DWORD>(ERROR_FUNCTION_FAILED));
    ASSERT_EQ(regedit.Calls.size(), 1u);
    EXPECT_EQ(regedit.Calls[0].rfind(L"/s \"", 0), 0u);
    regedit.ExitCode = 0;
    uBRThread::TBackThread working(dir.Path(), dir.File(L"good.rbk"), false);
    EXPECT_EQ(working.Run(), 0u);
    EXPECT_EQ(TempFiles(), before);
}

// With the system's own registry editor: back up, change a key, restore the backup: the key is as
// before, value for value.
TEST(BackupWorker, RealBackupAndRestoreGiveTheKeyBack) {
    testsupport::TempDir dir;
    testsupport::TestRegKey key(HKEY_CURRENT_USER);
    key.SetString(L"Kept", L"Name", L"before");
    key.SetDword(L"Kept", L"Count", 7);
    const std::wstring full = L"HKEY_CURRENT_USER\\" + key.Path();
    ASSERT_EQ(RegExportTo(full, dir.File(L"before.reg")), 0);

    uBRThread::TBackThread backup(dir.File(L"Backup"), L"full", true);
    ASSERT_EQ(backup.Run(), 0u);
    key.SetString(L"Kept", L"Name", L"after");
    key.SetDword(L"Kept", L"Count", 8);
    ASSERT_EQ(RegExportTo(full, dir.File(L"changed.reg")), 0);
    ASSERT_NE(ReadBytes(dir.File(L"changed.reg")), ReadBytes(dir.File(L"before.reg"))) << "the change is real";

    uBRThread::TBackThread restore(dir.Path(), backup.FileName, false);
    ASSERT_EQ(restore.Run(), 0u);
    ASSERT_EQ(RegExportTo(full, dir.File(L"after.reg")), 0);
    EXPECT_EQ(ReadBytes(dir.File(L"after.reg")), ReadBytes(dir.File(L"before.reg")));
}

namespace {

// A restore dialog on a test host whose data folder holds the given backups.
struct TRestoreFixture {
    apptest::TTestPageWindow window;
    TFrmRestore* dialog = nullptr;
    std::wstring backup;
    TRestoreFixture() {
        backup = window.Host.DataFolder() + L"Backup\\";
        classlib::ForceDirectories(backup);
    }
    ~TRestoreFixture() { delete dialog; }
    std::wstring Plant(const std::wstring& name, const std::string& bytes, int ageDays) {
        const std::wstring path = backup + name;
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD n = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        FILETIME ft{};
        GetSystemTimeAsFileTime(&ft);
        ULARGE_INTEGER t{{ft.dwLowDateTime, ft.dwHighDateTime}};
        t.QuadPart -= static_cast<ULONGLONG>(ageDays) * 864000000000ull;
        ft = {t.LowPart, t.HighPart};
        SetFileTime(h, &ft, &ft, &ft);
        CloseHandle(h);
        return path;
    }
    TFrmRestore& Open() {
        dialog = new TFrmRestore(nullptr, window.Host);
        dialog->Show();
        dialog->FormShow();
        kelmtest::PumpUntil([&] { return dialog->RestorePointsLoaded(); }, 10000);
        return *dialog;
    }
    void Select(int row) {
        dialog->lv1->ClearSelection();
        dialog->lv1->GetItem(row)->SetSelected(true);
        dialog->UpdateButtons();
    }
};

}  // namespace

// The list: every backup with its kind and problem count (0 without a record), newest first;
// Restore and Remove only with a row selected; Remove deletes the file and its record together.
TEST(RestoreDialog, ListsBackupsNewestFirstAndRemovesFileAndRecord) {
    TRestoreFixture f;
    const std::wstring oldReg = f.Plant(L"2020-01-01 100000.reg", "x", 30);
    const std::wstring newReg = f.Plant(L"2020-02-01 100000.reg", "x", 1);
    const std::wstring archive = f.Plant(L"2020-15-01 100000.rbk", "x", 10);
    f.window.Host.Ini()->WriteInteger(L"RestoreData", L"2020-02-01 100000", 12);
    TFrmRestore& d = f.Open();
    ASSERT_EQ(d.lv1->GetItemCount(), 3);
    struct Row { std::wstring kind, problems; };
    const Row rows[] = {{L"Automatic backup", L"12"}, {L"Manual bakup", L"0"}, {L"Automatic backup", L"0"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.lv1->GetItem(i)->GetSubItem(0)->Caption, rows[i].kind) << i;
        EXPECT_EQ(d.lv1->GetItem(i)->GetSubItem(1)->Caption, rows[i].problems) << i;
    }
    EXPECT_FALSE(d.btnrestore->Enabled());
    EXPECT_FALSE(d.btnremove->Enabled());
    f.Select(0);
    EXPECT_TRUE(d.btnrestore->Enabled());
    kelmtest::Pump(100);
    RECT r{};
    GetWindowRect(d.Handle(), &r);
    EXPECT_FALSE(kelmtest::SaveResult(kelmtest::GrabScreen(r), L"restore_dialog_screen.png").empty());

    f.window.Host.Answers = {IDNO};
    d.RemoveClick();
    EXPECT_TRUE(classlib::FileExists(newReg)) << "No keeps it";
    f.window.Host.Answers = {IDYES};
    d.RemoveClick();
    EXPECT_FALSE(classlib::FileExists(newReg));
    EXPECT_EQ(f.window.Host.Ini()->ReadInteger(L"RestoreData", L"2020-02-01 100000", -1), -1);
    EXPECT_EQ(d.lv1->GetItemCount(), 2);
    EXPECT_TRUE(classlib::FileExists(oldReg));
    EXPECT_TRUE(classlib::FileExists(archive));
}

// A wheel turn over the dialog (the focus elsewhere) gives the list the focus, so the wheel scrolls it.
TEST(RestoreDialog, TheWheelMovesTheFocusToTheList) {
    TRestoreFixture f;
    f.Plant(L"2020-01-01 100000.reg", "x", 3);
    TFrmRestore& d = f.Open();
    d.SetFocus();
    kelmtest::Pump(30);
    ASSERT_FALSE(d.lv1->Focused());
    RECT r{};
    GetWindowRect(d.Handle(), &r);
    SendMessageW(d.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(r.left + 20, r.top + 20));
    EXPECT_TRUE(d.lv1->Focused());
    EXPECT_FALSE(d.FormMouseWheel()) << "it has the focus already";
}

// Restoring a cleaner backup: a file gone since the list was made says so; a failing import says
// so; a working one reports "Restore Complete".
TEST(RestoreDialog, RestoreOfARegistryFileReportsWhatHappened) {
    TRestoreFixture f;
    TFakeRegedit regedit;
    const std::wstring reg = f.Plant(L"2021-01-01 100000.reg", "Windows Registry Editor Version 5.00\r\n", 1);
    TFrmRestore& d = f.Open();
    ASSERT_EQ(d.lv1->GetItemCount(), 1);
    TRestoreData entry = *static_cast<TRestoreData*>(d.lv1->GetItem(0)->Data);

    regedit.ExitCode = 1;
    f.window.Host.Boxes.clear();
    EXPECT_FALSE(d.RestoreEntry(entry));
    EXPECT_FALSE(f.window.Host.ShowedBoxContaining(L"Restore Complete"));
    EXPECT_TRUE(f.window.Host.ShowedBoxContaining(L"could not be restored"));

    regedit.ExitCode = 0;
    f.window.Host.Boxes.clear();
    EXPECT_TRUE(d.RestoreEntry(entry));
    EXPECT_TRUE(f.window.Host.ShowedBoxContaining(L"Restore Complete"));
    ASSERT_FALSE(regedit.Calls.empty());
    EXPECT_NE(regedit.Calls.back().find(reg), std::wstring::npos);

    DeleteFileW(reg.c_str());
    f.window.Host.Boxes.clear();
    regedit.Calls.clear();
    EXPECT_FALSE(d.RestoreEntry(entry));
    EXPECT_TRUE(f.window.Host.ShowedBoxContaining(L"File not find, please try again!"));
    EXPECT_TRUE(regedit.Calls.empty());
}

TEST(BackupDialog, ShowsItsTwoChoices) {
    apptest::TTestPageWindow window;
    TFrmBackup dialog(nullptr, window.Host);
    dialog.Show();
    dialog.ApplyLanguage();
    kelmtest::Pump(150);
    EXPECT_EQ(dialog.btnsys->Caption(), L"Create system restore point");
    EXPECT_EQ(dialog.btnreg->Caption(), L"Create full registry backup");
    RECT r{};
    GetWindowRect(dialog.Handle(), &r);
    EXPECT_FALSE(kelmtest::SaveResult(kelmtest::GrabScreen(r), L"backup_dialog_screen.png").empty());
}
