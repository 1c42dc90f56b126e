// The Monitor section: a menu strip with the process monitor and hardware overview tabs and seven
// hardware category buttons, and a work area with the two pages, each made on first use. The
// section tells the main window which page was shown last and shows the loading hint while the
// hardware overview gathers its data.
#pragma once
#include <array>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmWindowHint.h"
#include "app/shell/PageFrame.h"

class TfrmSoftMonitor;
class TFrmHardOverview;

class TFrmTabSysMon : public TPageFrame {
public:
    static constexpr int kButtons = 9;

    // RememberedIndex: the main window's field for the page shown last.
    TFrmTabSysMon(classlib::TComponent* owner, IPageHost& host, int* rememberedIndex);
    ~TFrmTabSysMon() override;

    kelm::TKelmPanel *pnlmenu, *pnlwork;
    kelm::TKelmButton *TabBtnProcess, *TabBtnHard, *btnProcessor, *btnBoard, *btnMemory, *btnGraphic, *btnDisk,
        *btnNetAdapter, *btnSoundCard;
    std::array<kelm::TKelmButton*, kButtons> Buttons{};

    TfrmSoftMonitor* ProcessPage() const { return process_; }
    TFrmHardOverview* HardPage() const { return hard_; }

    // Shows the process monitor for 0, else the hardware overview page with category Index.
    void ShowPage(int index);
    // Selects the button of a page index (as a click on it does) unless it is selected already.
    void SelectPage(int index);
    kelm::TKelmButton* ButtonOf(int index) const;
    // Shows the overview page's loading hint, modal, centred on the section.
    void ShowLoadingHint(kelm::TKelmWindowHint* hint);
    // Where the last loading hint was put (screen coordinates).
    POINT LastHintPoint() const { return hintPoint_; }
    int HintShows() const { return hintShows_; }
    // Test seam: when set, the loading hint is shown without waiting for it to close (not modal).
    bool HintsModeless = false;

    void ApplyLanguage() override;
    void FormShow() override;
    void SaveSettings() override;

protected:
    // The section hidden (another section shown in its place): the page shown in it stops its
    // refresh until the section is shown again (FormShow).
    void VisibleChanged() override;

private:
    void TranslateButtons();
    void ApplyLanguageToPages();
    void ButtonSelected(classlib::TObject* sender);

    int* remembered_;
    TfrmSoftMonitor* process_ = nullptr;
    TFrmHardOverview* hard_ = nullptr;
    kelm::TKelmFontStyle* fonts_;
    POINT hintPoint_{0, 0};
    int hintShows_ = 0;
};
