// The drive choice of the pages that scan whole drives (advanced clean, large files): their top bar
// with its drive combo (a check box on each drive, one drive always left ticked); and the combo box
// in the default look that the drive and eraser pages build on.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmAnimator.h"
#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmCombobox.h"
#include "Controls/Kelm/KelmComboBoxStyle.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmProgress.h"
#include "app/shell/PageKit.h"
#include "classlib/Forms.h"
#include "classlib/Timer.h"
#include "system/uFastFindHelper.h"

// One drive entry of the drive combo (each entry's Data).
struct TDriveItem {
    wchar_t Letter = 0;
    uFastFindHelper::TDiskObject* Disk = nullptr;
    std::wstring DisplayName;
    bool Checked = false;
};

namespace PageKit {

// Where the pieces of a drive-scanning page's top bar stand.
struct TDriveScanLayout {
    int AniLeft = 14;                  // the scan animation, 48 x 48 at (AniLeft, 13)
    int TextLeft = 72;                 // the info line (Tag 1) at y 12, "Scan Location:" at y 44
    int InfoWidth = 480, InfoHeight = 24;
    int PathWidth = 110;
    int ComboLeft = 186;               // the drive combo, 250 x 25 at y 40
    bool SkinnedComboScroll = true;
    int ProgressTop = 48, ProgressWidth = 460;   // 8 high, at TextLeft
    const wchar_t* ScanCaption = L"Start Scan";
    int ScanLeft = 560;                // Scan and Cancel at y 20
    int RescanLeft = 450, RescanTop = 44, RescanHeight = 22;   // Scan Again, 100 wide
};

// The top bar of a page that scans whole drives, on Page, in this order: the bar, the scan
// animation, the info line, "Scan Location:", the drive combo (WatchDriveTicks with DriveTicks), the
// hidden progress and the three scan buttons.
struct TDriveScanBar {
    kelm::TKelmPanel* Bar = nullptr;
    kelm::TKelmAnimator* Animator = nullptr;
    kelm::TKelmColorLabel* Info = nullptr;
    kelm::TKelmLabel* Path = nullptr;   // "lblpath"
    kelm::TKelmCombobox* Drives = nullptr;
    kelm::TKelmProgress* Progress = nullptr;
    TScanButtons Buttons;
};
TDriveScanBar NewDriveScanBar(classlib::TWinControl* page, const TDriveScanLayout& at, std::function<void()> driveTicks);

// The same, kept in the page's fields of those names (pantop, ani1, lblinfo, lblpath, cbbdir, g1,
// btnScan, btncancel, btnrescan).
template <class Page>
void BuildDriveScanBar(Page& page, const TDriveScanLayout& at, std::function<void()> driveTicks) {
    const TDriveScanBar bar = NewDriveScanBar(&page, at, std::move(driveTicks));
    page.pantop = bar.Bar;
    page.ani1 = bar.Animator;
    page.lblinfo = bar.Info;
    page.lblpath = bar.Path;
    page.cbbdir = bar.Drives;
    page.g1 = bar.Progress;
    page.btnScan = bar.Buttons.Scan;
    page.btncancel = bar.Buttons.Cancel;
    page.btnrescan = bar.Buttons.Rescan;
}

// The info line of a drive-scanning page: one line in the bar's designed place while its text fits;
// a longer text wraps onto a second line in the room from the bar's top margin down to the controls
// beneath (what even that cuts is the line's hint). Fitted again whenever the line's width changes.
class TInfoLine {
public:
    // Label: the bar's info line, at its one-line place (its top and height are kept for that look).
    void Attach(kelm::TKelmColorLabel* label);
    void Clear();
    void Add(const std::wstring& text, const kelm::TFontInfo& font);
    bool Wrapped() const { return label_ && label_->WordBreak(); }
    static constexpr int kTwoLinesTop = 5, kTwoLinesBottom = 40;

private:
    void Fit();
    kelm::TKelmColorLabel* label_ = nullptr;
    classlib::TTimer* refit_ = nullptr;
    bool fitting_ = false;
    int oneLineTop_ = 0, oneLineHeight_ = 0, width_ = 0;
};

// A combo box in the default look: its own box style and menu fonts; the vertical scroll bar in
// the default look too when SkinnedScroll (else a plain style). Placed at the rectangle given on Parent.
struct TComboStyles {
    kelm::TKelmComboBoxStyle* Box = nullptr;
    kelm::TKelmFontStyle* Fonts = nullptr;
    kelm::TKelmScrollStyle* Scroll = nullptr;
};
kelm::TKelmCombobox* NewCombobox(classlib::TComponent* owner, classlib::TWinControl* parent, int l, int t, int w,
                                 int h, bool skinnedScroll = true, TComboStyles* styles = nullptr);

// The drive combo: check boxes on; a click that would leave no drive ticked ticks the clicked one
// again; each entry's TDriveItem follows its tick, then Changed runs (the page shows the choice).
void WatchDriveTicks(kelm::TKelmCombobox* combo, std::function<void()> changed);

// Fills Combo with the scanner's drives (those Take accepts; all when it is empty), each carrying
// a TDriveItem kept in Items: captioned with the shell's display name of its root ("X:\" without
// one), image 1 for a removable drive, else 0. The drives Chosen names are ticked; none of them,
// every drive. Picture 0 shows; the page clears the combo before and sets its text after.
void FillDriveCombo(kelm::TKelmCombobox* combo, uFastFindHelper::TScanHelper* scanner,
                    std::vector<std::unique_ptr<TDriveItem>>& items,
                    const std::function<bool(const uFastFindHelper::TDiskObject&)>& take,
                    const std::function<bool(wchar_t letter)>& chosen);

// The combo's text: "Local Hard Drives(C:\; D:\ )" for the ticked drives, "Please Select a Hard
// Drives" for none ([Message] AllHardDrive, SelectHardDrive).
void ShowDriveChoice(kelm::TKelmCombobox* combo);

}  // namespace PageKit
