// The disk defragmenter of the Tune-up section: the NTFS and FAT volumes of the fixed and removable
// disks, checked ones analysed, defragmented or optimised one after another by the defragmentation
// engine, with the fragmented share, the state and a block map of each volume. Defragmenting a
// solid-state drive is asked about first; "Shut Down after Defragmented" switches the computer off
// after the last job, after a 30-second countdown that can be cancelled.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmCheckBox.h"
#include "Controls/Kelm/KelmDiskMap.h"
#include "Controls/Kelm/KelmImage.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmMenuButton.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "Controls/Kelm/KelmProgress.h"
#include "app/shell/PageFrame.h"
#include "classlib/Timer.h"
#include "hardware/DiskInfo.h"
#include "public/PowerSeam.h"
#include "system/uDiskDefragHelper.h"

class TFrmDiskDefrag : public TPageFrame {
public:
    TFrmDiskDefrag(classlib::TComponent* owner, IPageHost& host);
    ~TFrmDiskDefrag() override;

    kelm::TKelmPanel *pantop, *pnlmap, *pnlbottom, *pnlcountdown;
    kelm::TKelmImage* imgtxt;
    kelm::TKelmListView* lvdrive;
    kelm::TKelmDiskMap* wdmap = nullptr;
    kelm::TKelmProgress* g1;
    kelm::TKelmMenuButton* btnDefrag;
    kelm::TKelmPopupMenu* pmfunc;
    kelm::TKelmButton* btnstop;
    kelm::TKelmButton* btncancelshutdown;
    kelm::TKelmLabel* lblcountdown;
    kelm::TKelmCheckBox* chkshutdown;
    std::vector<kelm::TKelmLabel*> Legend;
    classlib::TTimer *tmrdraw, *tmr1, *tmrcountdown;

    // Seams: where the volumes come from (default: the disks of the computer) and an engine given
    // instead of the library (tests).
    std::function<std::unique_ptr<DiskInfo::TDiskList>()> DiskListSource;
    const uDiskDefragHelper::TDefragFunctions* EngineForTests = nullptr;
    // Whether a volume's root folder can be reached (default: it has attributes). Tests that hand the
    // page raw volume images, which have no folder tree here, answer it themselves.
    std::function<bool(const std::wstring& root)> RootReachable;
    // Why no volume is listed (the page's top line shows it); empty while volumes are listed.
    std::wstring NoVolumeReason;
    // What kept the volumes out of the disk list the source gave (the default source fills it).
    DiskInfo::TListProblem ListProblem;
    // Length of the shutdown countdown in seconds and of one of its steps in milliseconds.
    int CountdownSeconds = 30;
    unsigned CountdownStepMs = 1000;

    void FormShow() override;
    void ApplyLanguage() override;
    classlib::TWinControl* WheelTarget() override { return lvdrive; }
    void SaveSettings() override { SaveAndFree(); }
    void CreateEngine();
    void FillDrives();
    // Job type 0 analysis, 1 defragmentation, 2 full optimisation. False when nothing started.
    bool StartJobs(int jobType);
    void Stop();
    void UpdateRows();
    void DrawMap(const std::uint8_t* bytes, int count);
    // Stores the checked drive letters in config.ini [Defrag] DiskDefragList.
    void SaveAndFree();
    void CancelShutdown();
    bool CountdownRunning() const { return countdownLeft_ > 0; }
    int CountdownLeft() const { return countdownLeft_; }
    bool Running() const { return running_; }
    uDiskDefragHelper::TDefragHelper* Engine() const { return engine_.get(); }
    // The fragmented share of a map ("%.2f%%" of the bytes that are 4).
    static std::wstring FragmentedShare(const std::vector<std::uint8_t>& map);

private:
    void BuildColumns();
    void FitStatusColumn();
    void TranslateColumns();
    void BuildMenu();
    bool ConfirmSolidState();
    void JobStarted(uDiskDefragHelper::TTaskItem* item);
    void JobProgress(uDiskDefragHelper::TTaskItem* item);
    void JobDone(uDiskDefragHelper::TTaskItem* item);
    void AllJobsDone();
    void StartCountdown();
    void CountdownStep();
    void ShowButtons();
    uDiskDefragHelper::TTaskItem* JobOf(const kelm::TKelmLvItem* row) const;
    std::unique_ptr<uDiskDefragHelper::TDefragHelper> engine_;
    std::unique_ptr<DiskInfo::TDiskList> disks_;
    std::wstring savedList_;
    std::vector<std::uint8_t> mapCopy_;
    int mapCells_ = 0;
    bool shown_ = false, running_ = false, saved_ = false;
    int countdownLeft_ = 0;
    PowerSeam::TSystemCritical critical_;
};
