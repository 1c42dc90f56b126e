// What the real main window tells a user who cannot do something, judged on this platform as it is
// (its access lists, restore client and disks): the reason that holds, said where the user meets it.
// A copy installed below the machine's 32-bit program folder (as the install script puts it) is told
// why its machine-wide switches are off; the backup dialog says which of its choices cannot work here
// before one is started; the disk defragmenter says what failed when it lists no volume.
#include "tests/app/e2e/MainWindowFixture.h"
#include "tests/app/e2e/ScreenMessageBox.h"

#include "app/dialogs/UCreateBackup.h"
#include "app/home/uHome.h"
#include "app/settings/UGeneral.h"
#include "app/settings/UGobleSettings.h"
#include "app/tuneup/UDiskDefrag.h"
#include "app/tuneup/UTabsysTune.h"
#include "hardware/DiskInfo.h"
#include "system/uDiskDefragHelper.h"
#include "public/PathAtUse.h"
#include "public/PublicFuns.h"

#include <functional>

using namespace e2e;

namespace {

// The picture of a window on the screen, kept under Name.
void ShotOf(HWND window, const std::wstring& name) {
    kelmtest::Pump(100);
    RECT r{};
    GetWindowRect(window, &r);
    EXPECT_FALSE(kelmtest::SaveResult(kelmtest::GrabScreen(r), name + L".png").empty());
}

// A copy of the program folder below the machine's 32-bit program folder, as the install script
// makes it (C:\Program Files (x86)\...), with config.ini, the language file and the defragmentation
// library; removed with everything in it.
class TProgramFilesCopy {
public:
    explicit TProgramFilesCopy(const std::string& config) {
        folder_ = PublicFuns::ProgramFilesX86Folder() + L"\\" + testsupport::UniqueName() + L"\\";
        CreateDirectoryW(folder_.c_str(), nullptr);
        CreateDirectoryW((folder_ + L"Languages").c_str(), nullptr);
        const std::wstring bin = classlib::GetModuleFolder() + L"bin\\";
        CopyFileW((bin + L"Languages\\English.ini").c_str(), (folder_ + L"Languages\\English.ini").c_str(), FALSE);
        CopyFileW((bin + L"vuskdefrag.dll").c_str(), (folder_ + L"vuskdefrag.dll").c_str(), FALSE);
        HANDLE h = CreateFileW((folder_ + L"config.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD done = 0;
        if (h != INVALID_HANDLE_VALUE) {
            WriteFile(h, config.data(), static_cast<DWORD>(config.size()), &done, nullptr);
            CloseHandle(h);
        }
    }
    ~TProgramFilesCopy() { Remove(folder_.substr(0, folder_.size() - 1)); }
    const std::wstring& Folder() const { return folder_; }

private:
    static void Remove(const std::wstring& path) {
        WIN32_FIND_DATAW fd{};
        HANDLE f = FindFirstFileW((path + L"\\*").c_str(), &fd);
        if (f != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = fd.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring full = path + L"\\" + name;
                if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                    Remove(full);
                else
                    DeleteFileW(full.c_str());
            } while (FindNextFileW(f, &fd));
            FindClose(f);
        }
        RemoveDirectoryW(path.c_str());
    }
    std::wstring folder_;
};

// The backup dialog shown by the main window, once it is on the screen (null before).
TFrmBackup* ShownBackupDialog(TFrmKQMain& main) {
    for (int i = 0; i < main.ComponentCount(); ++i)
        if (auto* d = dynamic_cast<TFrmBackup*>(main.Components(i)); d && d->HandleAllocated() && d->Visible())
            return d;
    return nullptr;
}

class ReasonsE2e : public MainWindowE2e {
protected:
    // The main window over the program folder Folder (config.ini lies there).
    TFrmKQMain* OpenIn(const std::wstring& folder) {
        TStartInfo start;
        start.ProgramFolder = folder;
        start.ExePath = folder + L"Corvane.exe";
        main = new TFrmKQMain(start);
        main->Show();
        kelmtest::Pump(300);
        return main;
    }
};

// A copy installed below Program Files whose folder this platform reports as open to others: the
// General page's switches say that reason, and the checkup schedule switched on with the mouse says
// it too, each with what fits (let only administrators change the folder); neither tells the copy to
// install itself under Program Files, where it lies (both did).
TEST_F(ReasonsE2e, ACopyBelowProgramFilesIsToldTheReasonThatHolds) {
    pathSeam.reset();   // the platform's own owners and access lists
    TProgramFilesCopy copy("[General]\r\nLanguage=English\r\n");
    ASSERT_TRUE(testsupport::PathExists(copy.Folder() + L"config.ini"));
    OpenIn(copy.Folder());

    std::wstring reason, shred;
    bool shown = false;
    TFrmGobleSettings::SetShowHook([&](TFrmGobleSettings& d) {
        if (d.General && d.General->lblNotInstalled->Visible()) {
            shown = true;
            reason = d.General->lblNotInstalled->Caption();
            shred = d.General->lblNotInstalledShred->Caption();
        }
        kelmtest::Pump(100);
        ShotOf(d.Handle(), L"e2e_reasons_general_program_files");
        testinput::Click(*d.btnCancel);
    });
    testinput::Click(*main->dfrm1->BtnMenu);
    ASSERT_TRUE(main->pmsys->Shown());
    ASSERT_TRUE(testinput::ClickMenuItem(*main->pmsys, L"pmSettings"));
    TFrmGobleSettings::SetShowHook(nullptr);
    ASSERT_TRUE(shown) << "the switches are off for this copy, with why";
    const std::wstring holds = L"its folder's access list reads back as not the administrators' alone";
    EXPECT_NE(reason.find(holds), std::wstring::npos) << classlib::WideToUtf8(reason);
    EXPECT_NE(reason.find(L"let only administrators change its folder"), std::wstring::npos)
        << classlib::WideToUtf8(reason);
    EXPECT_EQ(reason.find(L"Program Files"), std::wstring::npos) << classlib::WideToUtf8(reason);
    EXPECT_NE(shred.find(holds), std::wstring::npos) << classlib::WideToUtf8(shred);

    // The checkup schedule: switched on by the mouse, refused with the reason and the folder named.
    ASSERT_NE(main->Home, nullptr);
    kelm::TKelmSwitch* sw = main->Home->swschedule;
    if (sw->IsOn()) {
        testinput::Click(*sw, POINT{5, 5});
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return !sw->IsOn(); }, 10000));
    }
    dialogs.clear();
    {
        TScreenMessageBoxes boxes(*main, dialogs, answers, answer, L"e2e_reasons_schedule_refused_box");
        testinput::Click(*sw, POINT{5, 5});
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return boxes.Kept() == 1; }, 10000)) << "the refusal is shown";
        kelmtest::Pump(100);
    }
    const std::wstring box = DialogTexts();
    EXPECT_NE(box.find(holds + L" (" + PathAtUse::Canonical(copy.Folder()) + L")."), std::wstring::npos)
        << classlib::WideToUtf8(box);
    EXPECT_NE(box.find(L"To use it, let only administrators change its folder."), std::wstring::npos)
        << classlib::WideToUtf8(box);
    EXPECT_EQ(box.find(L"under Program Files"), std::wstring::npos) << classlib::WideToUtf8(box);
    EXPECT_FALSE(sw->IsOn());
    Shot(L"e2e_reasons_schedule_refused");
}

// On this platform neither backup can be made (the restore client refuses every request without a
// reason; no folder can be kept to the administrators). The dialog, opened with the mouse, says so
// under each choice before one is started, its buttons greyed: a click on one starts no work, shows
// no empty window and sends the user nowhere (both failed after the work began, each sending the
// user to the other).
TEST_F(ReasonsE2e, TheBackupDialogSaysWhichChoicesCannotWorkHereBeforeOneIsStarted) {
    pathSeam.reset();
    Open();
    bool acted = false;
    std::wstring sysNote, regNote;
    bool sysEnabled = true, regEnabled = true, stayed = false;
    testinput::WhenReady(
        [&] { return ShownBackupDialog(*main) != nullptr; },
        [&] {
            TFrmBackup* d = ShownBackupDialog(*main);
            acted = true;
            testinput::Settle();
            sysEnabled = d->btnsys->Enabled();
            regEnabled = d->btnreg->Enabled();
            sysNote = d->lblsys->Visible() ? d->lblsys->Caption() : L"";
            regNote = d->lblreg->Visible() ? d->lblreg->Caption() : L"";
            ShotOf(d->Handle(), L"e2e_reasons_backup_dialog");
            // Each note lies under its button, inside the white panel, clear of the next button.
            EXPECT_GE(d->lblsys->Top(), d->btnsys->Top() + d->btnsys->Height());
            EXPECT_LE(d->lblsys->Top() + d->lblsys->Height(), d->btnreg->Top());
            EXPECT_GE(d->lblreg->Top(), d->btnreg->Top() + d->btnreg->Height());
            EXPECT_LE(d->lblreg->Top() + d->lblreg->Height(), d->pnlwork->Height());
            testinput::Click(*d->btnreg);
            testinput::Click(*d->btnsys);
            kelmtest::Pump(200);
            stayed = d->Visible() && IsWindowVisible(d->Handle());
            testinput::Focus(*d);
            testinput::Key(VK_ESCAPE);
        });
    testinput::Click(*main->BtnBackup);
    ASSERT_TRUE(acted) << "the backup dialog came up";
    EXPECT_FALSE(sysEnabled);
    EXPECT_FALSE(regEnabled);
    EXPECT_EQ(sysNote, L"Not possible on this computer: System Restore refuses every request without giving a reason.");
    EXPECT_EQ(regNote.rfind(L"Not possible on this computer: a backup is packed in a folder only administrators can "
                            L"change, and the work folder",
                            0),
              0u)
        << classlib::WideToUtf8(regNote);
    EXPECT_TRUE(stayed) << "a greyed choice starts nothing: the dialog stays";
    EXPECT_TRUE(dialogs.empty()) << classlib::WideToUtf8(DialogTexts());
    EXPECT_FALSE(main->MaskShown());
}

// Where a backup can be made (the folders kept to the administrators through the seam), the full
// backup started with the mouse shows its wait box with its text over the greyed main window while
// the registry is read and packed, and says when it is done.
TEST_F(ReasonsE2e, AFullBackupUnderWayShowsItsWaitBoxWithItsText) {
    Open();
    bool started = false, seen = false;
    classlib::TBitmap32 box;
    testinput::WhenReady([&] { return ShownBackupDialog(*main) != nullptr; },
                         [&] {
                             TFrmBackup* d = ShownBackupDialog(*main);
                             testinput::Settle();
                             if (!d->btnreg->Enabled()) {
                                 ADD_FAILURE() << classlib::WideToUtf8(d->lblreg->Caption());
                                 testinput::Key(VK_ESCAPE);
                                 return;
                             }
                             started = true;
                             kelm::TKelmWindowHint* hint = d->wht1;
                             testinput::WhenReady(
                                 [hint] { return hint->Form() && IsWindowVisible(hint->Form()->Handle()); },
                                 [&, hint] {
                                     seen = true;
                                     kelmtest::Pump(150);
                                     RECT r{};
                                     GetWindowRect(main->Handle(), &r);
                                     kelmtest::SaveResult(kelmtest::GrabScreen(r), L"e2e_reasons_backup_under_way.png");
                                     GetWindowRect(hint->Form()->Handle(), &r);
                                     box = kelmtest::GrabScreen(r);
                                 });
                             testinput::Click(*d->btnreg);
                         });
    testinput::Click(*main->BtnBackup);
    ASSERT_TRUE(started) << "the backup dialog came up with the full backup offered";
    ASSERT_TRUE(seen) << "the wait box was shown";
    EXPECT_TRUE(kelmtest::HasContent(box, 0.2)) << "the wait box shows its picture and text";
    EXPECT_NE(DialogTexts().find(L"The backup of registry is successfully created."), std::wstring::npos)
        << classlib::WideToUtf8(DialogTexts());
    EXPECT_FALSE(main->MaskShown());
}

// The disk defragmenter, chosen with the mouse, lists no volume on this platform: its top line says
// what failed (the system lists no disk extent for the volume C:\), not that the system reports no
// fixed or removable disk (the disk eraser lists C: here).
TEST_F(ReasonsE2e, TheDiskDefragmenterSaysWhatFailedWhenItListsNoVolume) {
    std::vector<std::wstring> loadFailures;
    uDiskDefragHelper::SetLoadFailureReporter(
        [&](HWND, const std::wstring& text) { loadFailures.push_back(text); });
    struct TReset {
        ~TReset() { uDiskDefragHelper::SetLoadFailureReporter(nullptr); }
    } reset;
    Open();
    testinput::Click(*main->btnsystune);
    kelmtest::Pump(200);
    ASSERT_NE(main->Tune, nullptr);
    testinput::Click(*main->Tune->Tabs[1]);
    kelmtest::Pump(300);
    auto* page = dynamic_cast<TFrmDiskDefrag*>(main->Tune->Pages[1]);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return page->Visible(); }, 10000));
    if (page->lvdrive->GetItemCount() > 0) GTEST_SKIP() << "this platform lists a volume";
    // Proven first: the volume is there, and the system tells no disk for it.
    ASSERT_NE(GetFileAttributesW(L"C:\\"), INVALID_FILE_ATTRIBUTES);
    DiskInfo::TListProblem problem;
    ASSERT_EQ(DiskInfo::CreateDiskList(&problem)->Count(), 0);
    ASSERT_NE(problem.Step, DiskInfo::TListProblem::TStep::None);
    ASSERT_EQ(problem.Volume, L"C:\\");
    const std::wstring reason = page->NoVolumeReason;
    EXPECT_EQ(reason.find(L"did not report any fixed or removable disk"), std::wstring::npos)
        << classlib::WideToUtf8(reason);
    EXPECT_NE(reason.find(L"C:\\"), std::wstring::npos) << classlib::WideToUtf8(reason);
    if (problem.Step == DiskInfo::TListProblem::TStep::NoExtents) {   // what this Wine answers
        EXPECT_EQ(reason, L"No volume can be defragmented: the system reports no disk under the volume C:\\ (it lists "
                          L"no disk extent for it).");
    }
    EXPECT_TRUE(loadFailures.empty()) << classlib::WideToUtf8(loadFailures.front());
    Shot(L"e2e_reasons_disk_defrag");
}

}  // namespace
