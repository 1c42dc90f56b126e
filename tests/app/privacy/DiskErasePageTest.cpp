// The disk eraser page over a stand-in of the disk-wiping library (its nine functions replaced by
// the test's) and a partition check over crafted images.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "app/privacy/UShutDownNote.h"
#include "app/privacy/uDiskErase.h"
#include "classlib/DateUtils.h"
#include "outside/VuskEraser/EraserDisk.h"
#include "public/Messages.h"
#include "public/PowerSeam.h"
#include "system/uDiskEraserLib.h"
#include "tests/app/TestPageWindow.h"
#include "tests/app/VuskWindowCheck.h"
#include "tests/app/privacy/PrivacyShot.h"
#include "tests/support/InputDriver.h"

using VuskEraser::TEraserDiskRecord;

namespace {

// The stand-in library: two drives, C fixed NTFS and D removable FAT32.
struct TFakeLib {
    TEraserDiskRecord disks[2]{};
    HWND window = nullptr;
    int action = 0, step = 0, current = -1, stops = 0, analyses = 0;
    std::wstring startedLetters;
    int startedPasses = 0;
    int starts = 0;
    bool busyDuringStart = false;
};
TFakeLib* g_lib = nullptr;

int __stdcall FInit(HWND w) {
    g_lib->window = w;
    return 2;
}
int __stdcall FCount() { return 2; }
void* __stdcall FItems(int i) { return i >= 0 && i < 2 ? &g_lib->disks[i] : nullptr; }
int __stdcall FStart(const wchar_t* letters, int passes) {
    g_lib->startedLetters = letters;
    g_lib->startedPasses = passes;
    ++g_lib->starts;
    g_lib->action = 3;
    g_lib->step = 1;
    g_lib->current = 0;
    return 1;
}
int __stdcall FRefuse(const wchar_t*, int) { return 0; }
int __stdcall FStop() {
    ++g_lib->stops;
    return 1;
}
int __stdcall FAll() {
    ++g_lib->analyses;
    g_lib->action = 1;
    return 1;
}
int __stdcall FStep() { return g_lib->step; }
int __stdcall FAction() { return g_lib->action; }
void* __stdcall FObject() { return g_lib->current >= 0 ? &g_lib->disks[g_lib->current] : nullptr; }

bool LoadFake(const std::wstring&) {
    auto& f = uDiskEraserLib::Eraser();
    f.InitEraser = FInit;
    f.DiskCount = FCount;
    f.DiskItems = FItems;
    f.StartEraseDisk = FStart;
    f.StopErase = FStop;
    f.GetAllDelCount = FAll;
    f.GetCurStep = FStep;
    f.GetCurAction = FAction;
    f.GetDiskObject = FObject;
    return true;
}

void InitRecord(TEraserDiskRecord& r, wchar_t letter, const wchar_t* caption, int type, int fs, int deleted) {
    r = TEraserDiskRecord{};
    r.Magic = VuskEraser::kRecordMagic;
    r.Letter = letter;
    r.TotalSize = 20LL << 30;
    r.FreeSize = 5LL << 30;
    r.FileSystemKind = fs;
    r.DriveType = type;
    r.State = 1;
    r.Caption = caption;
    r.Analysed = 1;
    r.DeletedCount = deleted;
    r.ManyThreshold = 500;
    r.SomeThreshold = 10;
}

// Partition tables of one disk: two primary partitions, overlapping or not.
class TTableDisk : public uCheckDisk::IDiskReader {
public:
    explicit TTableDisk(bool overlap) : overlap_(overlap) {}
    DWORD Read(void* buffer, DWORD size, std::uint64_t offset) override {
        std::memset(buffer, 0, size);
        if (offset != 0 || size < 512) return 0;
        auto* p = static_cast<unsigned char*>(buffer);
        auto entry = [&](int slot, std::uint32_t start, std::uint32_t count) {
            unsigned char* e = p + 446 + 16 * slot;
            e[4] = 0x07;
            std::memcpy(e + 8, &start, 4);
            std::memcpy(e + 12, &count, 4);
        };
        entry(0, 2048, 1000);
        entry(1, overlap_ ? 3047 : 3048, 1000);
        return size;
    }
    bool SmallRemovable() override { return false; }

private:
    bool overlap_;
};
class TTableSource : public uCheckDisk::IDiskSource {
public:
    explicit TTableSource(bool overlap) : overlap_(overlap) {}
    std::unique_ptr<uCheckDisk::IDiskReader> Open(int n) override {
        return n == 0 ? std::make_unique<TTableDisk>(overlap_) : nullptr;
    }

private:
    bool overlap_;
};

class TCountingPower : public PowerSeam::IPowerActions {
public:
    int offs = 0;
    bool ExitSession(UINT, DWORD) override {
        ++offs;
        return true;
    }
    bool InitiateShutdown(bool, bool) override {
        ++offs;
        return true;
    }
};

struct TRig {
    TFakeLib lib;
    apptest::TTestPageWindow w{710, 485};
    TFrmDiskErase* page = nullptr;
    // FsC and FsD: the file systems the library found on C (NTFS) and D (FAT32); 0 for one it cannot read.
    explicit TRig(bool overlap = false, int deletedC = 50, int deletedD = 3, int fsC = 4, int fsD = 3) {
        g_lib = &lib;
        InitRecord(lib.disks[0], L'C', L"Local Disk (C:)", 3, fsC, deletedC);
        InitRecord(lib.disks[1], L'D', L"Stick (D:)", 2, fsD, deletedD);
        lib.disks[0].Checked = 1;
        page = new TFrmDiskErase(&w.Window(), w.Host);
        page->LoadLibraryFn = LoadFake;
        page->DiskSourceFn = [overlap] { return std::make_unique<TTableSource>(overlap); };
        page->PlaceIn(w.Window().frame);
        kelmtest::Pump(50);
    }
    ~TRig() {
        uDiskEraserLib::Eraser() = uDiskEraserLib::TEraserFunctions{};
    }
    void Analyse() {
        page->StartAnalysis();
        lib.action = 0;
        SendMessageW(page->Handle(), msg::WM_DISKERASE_ANALYSE_DONE, 0, 0);
    }
    // What the user does on the page, by mouse.
    void ClickDriveBox(int row) { testinput::Click(*page->lvdisk, testinput::RowCheckPoint(*page->lvdisk, row)); }
    void ClickErase() { testinput::Click(*page->BtnErase); }
    void ClickShutdownBox() { testinput::Click(*page->chkshutdown, POINT{8, page->chkshutdown->Height() / 2}); }
    // The method's drop-down opened by a click and the item clicked in its list.
    void ChooseMethod(int index) {
        testinput::Click(*page->cbbEraseTimes);
        ASSERT_TRUE(page->cbbEraseTimes->ListShowing());
        const RECT r = page->cbbEraseTimes->GetItem(index)->ItemRect;
        testinput::Click(*page->cbbEraseTimes->ListForm(), POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        EXPECT_FALSE(page->cbbEraseTimes->ListShowing());
    }
};

}  // namespace

TEST(DiskErasePage, ListsTheDrivesAndChecksThoseDueAfterTheAnalysis) {
    TRig rig;
    ASSERT_TRUE(rig.page->LibraryLoaded());
    EXPECT_EQ(rig.lib.window, rig.page->Handle());
    ASSERT_EQ(rig.page->lvdisk->GetItemCount(), 2);
    EXPECT_EQ(rig.page->lvdisk->GetItem(0)->Caption, L"Local Disk (C:)");
    EXPECT_TRUE(rig.page->lvdisk->GetItem(0)->Checked);   // from the record
    EXPECT_EQ(rig.page->lvdisk->GetItem(1)->ImageIndex, 1);
    EXPECT_EQ(rig.lib.disks[0].EraseDue, 1);
    rig.Analyse();
    EXPECT_EQ(rig.lib.analyses, 1);
    // C has 50 recoverable files (above "some"), D only 3.
    EXPECT_TRUE(rig.page->lvdisk->GetItem(0)->Checked);
    EXPECT_FALSE(rig.page->lvdisk->GetItem(1)->Checked);
    EXPECT_EQ(rig.lib.disks[1].Checked, 0);
    EXPECT_TRUE(rig.page->BtnErase->Enabled());
    EXPECT_EQ(rig.page->StatusTextOf(&rig.lib.disks[0]), L"Found some files recoverable.");
    EXPECT_EQ(rig.page->StatusTextOf(&rig.lib.disks[1]), L"Skip analysis (FAT drive)");
    kelmtest::Pump(100);
    Shot(rig.w, L"privacy_diskerase_listed.png");
}

// A drive the library cannot erase (it could not read the volume's file system, as with C: under
// Wine) is never ticked: not from its record, not by a click on its box, not by the analysis; with
// nothing ticked "Start Erase" stays disabled. When no listed drive can be erased, the info line
// says which drives and why instead of the introduction.
TEST(DiskErasePage, ADriveTheLibraryCannotEraseIsNeverTicked) {
    for (const int fsD : {3, 0}) {
        SCOPED_TRACE(fsD ? "D: can be erased" : "no drive can be erased");
        TRig rig(false, 0, 3, 0, fsD);   // nothing counted on a volume that cannot be read
        kelm::TKelmLvItem* c = rig.page->lvdisk->GetItem(0);
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->Checked) << "the record's tick is not taken";
        EXPECT_EQ(rig.lib.disks[0].Checked, 0);
        rig.Analyse();
        EXPECT_FALSE(c->Checked);
        kelmtest::Pump(50);
        rig.ClickDriveBox(0);
        EXPECT_FALSE(c->Checked) << "a click on its box does not tick it";
        EXPECT_EQ(rig.lib.disks[0].Checked, 0);
        EXPECT_FALSE(rig.page->BtnErase->Enabled());
        EXPECT_EQ(rig.page->StatusTextOf(&rig.lib.disks[0]), L"Does not support this drive.");
        const std::wstring info = rig.page->lblinfo->GetText();
        if (fsD == 0) {
            EXPECT_EQ(info.rfind(L"C:, D: cannot be erased: its volume cannot be read directly here.", 0), 0u)
                << std::string(info.begin(), info.end());
            Shot(rig.w, L"privacy_diskerase_unsupported.png");
        } else {
            EXPECT_EQ(info.rfind(L"Disk Eraser can protect your privacy", 0), 0u);
            rig.ClickDriveBox(1);
            EXPECT_TRUE(rig.page->lvdisk->GetItem(1)->Checked) << "a drive it can erase is ticked by a click";
            EXPECT_TRUE(rig.page->BtnErase->Enabled());
        }
    }
}

TEST(DiskErasePage, AnErasedDriveIsNotDueForADay) {
    TFakeLib lib;
    g_lib = &lib;
    apptest::TTestPageWindow w(710, 485);
    w.Host.Ini()->WriteFloat(L"DiskErase", L"CD", classlib::Now() - 0.5);
    w.Host.Ini()->WriteFloat(L"DiskErase", L"E", classlib::Now() - 3);
    w.Host.Ini()->WriteString(L"DiskErase", L"F", L"not a number");
    auto* page = new TFrmDiskErase(&w.Window(), w.Host);
    EXPECT_FALSE(page->IsEraseDue(L'C'));
    EXPECT_FALSE(page->IsEraseDue(L'D'));
    EXPECT_TRUE(page->IsEraseDue(L'E'));
    EXPECT_TRUE(page->IsEraseDue(L'F'));
    EXPECT_TRUE(page->IsEraseDue(L'G'));
}

TEST(DiskErasePage, TheBusyFlagIsTestedBeforeItIsSet) {
    TRig rig;
    rig.Analyse();
    rig.w.Host.Busy = true;   // another page works
    ASSERT_TRUE(rig.page->BtnErase->Enabled());
    rig.ClickErase();
    EXPECT_EQ(rig.lib.starts, 0);
    EXPECT_TRUE(rig.w.Host.ShowedBoxContaining(L"Please wait"));
    EXPECT_FALSE(rig.page->Running());
    rig.w.Host.Busy = false;
    // "No" to the confirmation: nothing starts.
    rig.w.Host.Answers.push_back(IDNO);
    rig.ClickErase();
    EXPECT_EQ(rig.lib.starts, 0);
    EXPECT_FALSE(rig.w.Host.Busy);
}

TEST(DiskErasePage, ARunHandsTheCheckedLettersAndPassesAndStoresTheTime) {
    TRig rig;
    rig.Analyse();
    ASSERT_FALSE(rig.page->lvdisk->GetItem(1)->Checked);
    rig.ClickDriveBox(1);
    EXPECT_TRUE(rig.page->lvdisk->GetItem(1)->Checked);
    EXPECT_EQ(rig.lib.disks[1].Checked, 1) << "the record follows the box";
    rig.ChooseMethod(3);
    EXPECT_EQ(rig.page->cbbEraseTimes->Getindex(), 3);
    EXPECT_EQ(rig.page->PassesOfChoice(), 35);
    rig.w.Host.Answers.push_back(IDYES);
    rig.ClickErase();
    ASSERT_EQ(rig.lib.starts, 1);
    EXPECT_EQ(rig.lib.startedLetters, L"CD");
    EXPECT_EQ(rig.lib.startedPasses, 35);
    EXPECT_TRUE(rig.w.Host.Busy);
    EXPECT_TRUE(rig.page->Running());
    EXPECT_FALSE(rig.page->cbbEraseTimes->Enabled());
    // Checks are frozen during the run.
    rig.ClickDriveBox(1);
    EXPECT_TRUE(rig.page->lvdisk->GetItem(1)->Checked);
    // The library reports progress in the traces step.
    rig.lib.disks[0].State = 2;
    SendMessageW(rig.page->Handle(), msg::WM_DISKERASE_PROGRESS, 40, 0);
    kelmtest::Pump(700);
    EXPECT_NE(rig.page->InfoText().find(L"Erasing the deleted files on"), std::wstring::npos) << rig.page->InfoText();
    EXPECT_NE(rig.page->InfoText().find(L"Local Disk (C:)"), std::wstring::npos);
    Shot(rig.w, L"privacy_diskerase_running.png");
    // A close during the run stops the library first.
    EXPECT_FALSE(rig.page->CloseQuery());
    EXPECT_EQ(rig.lib.stops, 1);

    // The run completes.
    rig.lib.step = 4;
    rig.lib.action = 0;
    rig.lib.disks[0].State = 3;
    SendMessageW(rig.page->Handle(), msg::WM_DISKERASE_FINISHED, 0, 0);
    EXPECT_FALSE(rig.w.Host.Busy);
    EXPECT_FALSE(rig.page->Running());
    const double stored = rig.w.Host.Ini()->ReadFloat(L"DiskErase", L"CD", 0);
    EXPECT_NEAR(stored, classlib::Now(), 0.01);
    EXPECT_FALSE(rig.page->IsEraseDue(L'C'));
    EXPECT_FALSE(rig.page->IsEraseDue(L'D'));
    EXPECT_NE(rig.page->InfoText().find(L"The erasion has been finished."), std::wstring::npos);
    EXPECT_EQ(rig.page->StatusTextOf(&rig.lib.disks[0]), L"Erasion Finished");
}

TEST(DiskErasePage, AStoppedRunLeavesNoTimeAndFreesTheBusyFlag) {
    TRig rig;
    rig.Analyse();
    rig.w.Host.Answers.push_back(IDYES);
    rig.ClickErase();
    ASSERT_TRUE(rig.page->Running());
    EXPECT_EQ(rig.page->BtnErase->Caption(), L"Stop");
    rig.ClickErase();   // "Stop"
    EXPECT_EQ(rig.lib.stops, 1);
    rig.lib.step = 0;
    SendMessageW(rig.page->Handle(), msg::WM_DISKERASE_STOP, 0, 0);
    EXPECT_FALSE(rig.w.Host.Busy);
    EXPECT_FALSE(rig.page->Running());
    EXPECT_EQ(rig.w.Host.Ini()->ReadString(L"DiskErase", L"C", L""), L"");
    EXPECT_EQ(rig.page->BtnErase->Caption(), L"Start Erase");
}

TEST(DiskErasePage, OverlappingPartitionsForbidEveryErase) {
    TRig rig(true);
    rig.Analyse();
    EXPECT_TRUE(rig.page->PartitionError());
    EXPECT_TRUE(rig.w.Host.ShowedBoxContaining(L"A serious mistake has been found in your partitions."));
    EXPECT_FALSE(rig.page->lvdisk->GetItem(0)->Checked);
    EXPECT_EQ(rig.lib.disks[0].Checked, 0);
    rig.ClickDriveBox(0);
    EXPECT_TRUE(rig.page->lvdisk->GetItem(0)->Checked);
    EXPECT_FALSE(rig.page->BtnErase->Enabled());
    rig.w.Host.Answers.push_back(IDYES);
    rig.ClickErase();
    EXPECT_EQ(rig.lib.starts, 0);
    // The log is in the data folder.
    EXPECT_TRUE(testsupport::PathExists(rig.w.Host.DataFolder() + L"DiskError.log"));
}

TEST(DiskErasePage, StatusTextsBelongToThePageAndLeaveTheRecordsWithIt) {
    TFakeLib lib;
    g_lib = &lib;
    InitRecord(lib.disks[0], L'C', L"C", 3, 4, 0);
    InitRecord(lib.disks[1], L'D', L"D", 3, 0, 0);
    apptest::TTestPageWindow w(710, 485);
    auto* page = new TFrmDiskErase(&w.Window(), w.Host);
    page->LoadLibraryFn = LoadFake;
    page->DiskSourceFn = [] { return std::make_unique<TTableSource>(false); };
    page->PlaceIn(w.Window().frame);
    EXPECT_EQ(page->StatusTextOf(&lib.disks[0]), L"Secure");
    EXPECT_EQ(std::wstring(uDiskEraserLib::DiskStatusText(&lib.disks[0])), L"Secure");
    EXPECT_EQ(page->StatusTextOf(&lib.disks[1]), L"Does not support this drive.");
    // A state the table does not know keeps the text drawn last.
    lib.disks[1].State = 9;
    EXPECT_EQ(page->StatusTextOf(&lib.disks[1]), L"Does not support this drive.");
    delete page;
    EXPECT_EQ(uDiskEraserLib::DiskStatusText(&lib.disks[0]), nullptr);
    EXPECT_EQ(uDiskEraserLib::DiskStatusText(&lib.disks[1]), nullptr);
    uDiskEraserLib::Eraser() = uDiskEraserLib::TEraserFunctions{};
}

TEST(DiskErasePage, ShutdownAfterTheRunOnlyWhenTheCountRunsOut) {
    auto power = std::make_shared<TCountingPower>();
    PowerSeam::SetPowerActions(power);
    for (bool ranOut : {false, true}) {
        TRig rig;
        rig.Analyse();
        rig.ClickShutdownBox();
        ASSERT_TRUE(rig.page->chkshutdown->Checked());
        rig.w.Host.Answers.push_back(IDYES);
        rig.ClickErase();
        // The note counts down (its clock's ticks given here) or the user clicks "Cancel".
        bool shown = false;
        testinput::WhenReady(
            [&] { return rig.page->ShutDownNote && IsWindowVisible(rig.page->ShutDownNote->Handle()); },
            [&, note = &rig.page->ShutDownNote] {
                shown = true;
                TFrmShutDownNote* n = *note;
                if (ranOut) {
                    for (int i = 0; i < 40 && n->ModalResult() == classlib::mrNone; ++i) n->Tick();
                } else {
                    // The note stands on the Vusk controls: frame, labels and a PNG push button
                    // whose state cell follows the mouse.
                    EXPECT_EQ(apptest::KelmControlsIn(*n, *n), 0);
                    EXPECT_EQ(apptest::CountOf<vusk::TVuskForm>(*n), 1);
                    EXPECT_EQ(apptest::CountOf<vusk::TVuskPngButton>(*n), 1);
                    EXPECT_EQ(apptest::CountOf<vusk::TVuskLabel>(*n), 2);
                    EXPECT_EQ(n->VuskForm1->Caption(), L"ShutDown Note");
                    // The note is in the user's language, English by default (not in a script the
                    // English system may have no letters for).
                    EXPECT_EQ(n->lblshutnote->Caption(), L"Your computer will shut down in 30 seconds.");
                    kelmtest::Pump(200);   // the frame has faded in
                    EXPECT_FALSE(kelmtest::SaveResult(apptest::WindowShot(*n), L"shutdown_note.png").empty());
                    testinput::MoveTo(*n->btnCancel, testinput::Center(*n->btnCancel));
                    EXPECT_EQ(n->btnCancel->BtnStatus(), vusk::TVuskBtnStatus::bsOver);
                    testinput::Click(*n->btnCancel);
                }
                if (n->ModalResult() == classlib::mrNone) n->SetModalResult(classlib::mrAbort);
            });
        rig.lib.step = 4;
        SendMessageW(rig.page->Handle(), msg::WM_DISKERASE_FINISHED, 0, 0);
        EXPECT_TRUE(shown);
        EXPECT_FALSE(testinput::ActionPending());
        EXPECT_EQ(power->offs, ranOut ? 1 : 0);
        EXPECT_EQ(rig.page->ShutDownNote != nullptr, ranOut) << "a cancelled note is freed";
    }
    PowerSeam::SetPowerActions(nullptr);
}

TEST(DiskErasePage, NoRunStartsWhileTheLibraryAnalysesOrRefuses) {
    TRig rig;
    rig.page->StartAnalysis();   // the library now analyses (action 1)
    EXPECT_FALSE(rig.page->BtnErase->Enabled());
    rig.w.Host.Answers.push_back(IDYES);
    rig.ClickErase();
    EXPECT_EQ(rig.lib.starts, 0);
    EXPECT_FALSE(rig.page->Running());
    rig.page->StartErase();   // nor when the page is asked directly
    EXPECT_EQ(rig.lib.starts, 0);
    rig.w.Host.Answers.clear();
    // A start the library refuses leaves the page idle and the busy flag free.
    rig.lib.action = 0;
    SendMessageW(rig.page->Handle(), msg::WM_DISKERASE_ANALYSE_DONE, 0, 0);
    uDiskEraserLib::Eraser().StartEraseDisk = FRefuse;
    rig.w.Host.Answers.push_back(IDYES);
    rig.ClickErase();
    EXPECT_FALSE(rig.page->Running());
    EXPECT_FALSE(rig.w.Host.Busy);
    EXPECT_EQ(rig.page->BtnErase->Caption(), L"Start Erase");
}

TEST(DiskErasePage, FreeSpaceEstimate) {
    // 10 GB free written at 50 MB/s: about 200 seconds at the start of the pass.
    const std::int64_t free = 10000000000LL;
    EXPECT_NEAR(static_cast<double>(TFrmDiskErase::FreeSpaceSecondsLeft(25000000, 500, free)), 199.5, 1.0);
    // In the second pass only what is left of that pass counts.
    EXPECT_EQ(TFrmDiskErase::FreeSpaceSecondsLeft(free + free / 2, 1000 * 300, free), 100);
    EXPECT_EQ(TFrmDiskErase::FreeSpaceSecondsLeft(0, 0, free), free);
    EXPECT_EQ(TFrmDiskErase::FreeSpaceSecondsLeft(free, 1000, 0), 1);
}

TEST(DiskErasePage, AMissingLibraryLeavesThePageEmpty) {
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmDiskErase>();   // no VuskEraser.dll in the test's program folder
    EXPECT_FALSE(page->LibraryLoaded());
    EXPECT_TRUE(w.Host.ShowedBoxContaining(L"Can not load libary"));
    EXPECT_EQ(page->lvdisk->GetItemCount(), 0);
    EXPECT_FALSE(page->BtnErase->Enabled());
}
