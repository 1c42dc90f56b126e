// The disk eraser of the Privacy section: lists the drives of the disk-wiping library, has it count
// the recoverable deleted files, and wipes the traces and the free space of the drives the user
// ticked and confirmed, with one of four methods. Before that, once, the partition tables are
// checked; overlapping partitions forbid any erase. A run holds the main window's busy flag.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmCheckBox.h"
#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmCombobox.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmProgress.h"
#include "app/shell/PageFrame.h"
#include "app/privacy/uCheckDisk.h"
#include "classlib/Timer.h"

class TFrmShutDownNote;

class TFrmDiskErase : public TPageFrame {
public:
    TFrmDiskErase(classlib::TComponent* owner, IPageHost& host);
    ~TFrmDiskErase() override;

    kelm::TKelmPanel *pantop, *pnlbottom;
    kelm::TKelmColorLabel *lblinfo, *lbltime;
    kelm::TKelmProgress* g1;
    kelm::TKelmLabel* lblerasemode;
    kelm::TKelmCombobox* cbbEraseTimes;
    kelm::TKelmButton* BtnErase;
    kelm::TKelmCheckBox* chkshutdown;
    kelm::TKelmListView* lvdisk;
    classlib::TTimer *tmr1, *tmrprocess, *tmrfenxi;
    TFrmShutDownNote* ShutDownNote = nullptr;

    // Seams: how the library is loaded (default: the binding of VuskEraser.dll) and the disks the
    // partition check reads (default: the physical disks). Set before the first showing.
    std::function<bool(const std::wstring& dllPath)> LoadLibraryFn;
    std::function<std::unique_ptr<uCheckDisk::IDiskSource>()> DiskSourceFn;

    void StartErase();
    void RequestStop();
    void StartAnalysis();
    void FillDrives();
    void UpdateControls();
    // True when the drive was not erased within a day ([DiskErase] keys holding the letter).
    bool IsEraseDue(wchar_t letter) const;
    // Checks a row as a click on its box does (refused during a run).
    void CheckRow(int index, bool checked);
    int PassesOfChoice() const;
    bool Running() const { return running_; }
    bool PartitionError() const { return partitionError_; }
    bool LibraryLoaded() const { return loaded_; }
    const std::wstring& RunLetters() const { return letters_; }
    uCheckDisk::TDiskChecker* Checker() const { return checker_.get(); }
    std::wstring InfoText() const { return lblinfo->GetText(); }
    std::wstring TimeText() const { return lbltime->GetText(); }
    // The status text and picture of a record, as the list draws it.
    std::wstring StatusTextOf(void* record);
    // The seconds left in the free-space phase: the pass's remaining bytes at the measured rate.
    static std::int64_t FreeSpaceSecondsLeft(std::int64_t written, std::int64_t elapsedMs, std::int64_t freeSize);
    // Handles one message of the library (as the window does).
    void LibraryMessage(UINT message, WPARAM wParam);
    bool CloseQuery() override;

    void ApplyLanguage() override;
    void FormShow() override;
    void WndProc(classlib::TMessage& m) override;

private:
    void FillMethods();
    void BuildColumns();
    void TranslateColumns();
    void ShowIntro();
    // Whether the library can erase the drive of Record (it knows its file system).
    static bool Supported(void* record);
    // The letters of the listed drives it cannot erase ("C:, D:"), empty for none.
    std::wstring UnsupportedDrives() const;
    void EraseStarted();
    void EraseStopped();
    void EraseFinished();
    void AnalyseDone();
    void UpdateProgressTexts();
    void UncheckAllDrives();
    void SaveEraseTime();
    const wchar_t* OwnText(const std::wstring& text);

    std::unique_ptr<uCheckDisk::TDiskChecker> checker_;
    // The status texts the page writes into the library's records: kept here (node storage, so the
    // pointers stay valid) and cleared from the records before the page goes.
    std::set<std::wstring> texts_;
    std::set<void*> records_;
    std::wstring letters_, phaseLetter_;
    bool shownOnce_ = false, destroying_ = false, analysisStarted_ = false, running_ = false;
    bool partitionError_ = false, closeRequested_ = false, checksAllowed_ = true, loaded_ = false;
    int percent_ = 0, phase_ = 0;
    DWORD startTick_ = 0, phaseTick_ = 0, updateTick_ = 0, baselineTick_ = 0;
    std::int64_t baseline_ = -1;
};
