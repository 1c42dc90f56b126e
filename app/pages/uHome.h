// The home page (section Checkup): the checkup history panel or the checkup page on the left; the
// avatar and nickname, the registry-protection switch, the tools page and the share buttons on the
// right; the switch of the scheduled checkup at the bottom.
#pragma once
#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmEdit.h"
#include "Controls/Kelm/KelmImage.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmSwitch.h"
#include "app/pages/PageFrame.h"

class TFrmTools;
class TFrmButtons;

class TFrmHome : public TPageFrame {
public:
    explicit TFrmHome(classlib::TComponent* owner);
    // The popup has no owner (it is a window of its own) but shows this page's tools: it goes with
    // the page.
    ~TFrmHome() override;

    kelm::TKelmPanel *pnlwork, *pnlbottom, *pnlright, *pnltools;
    kelm::TKelmSwitch *swschedule, *swsecure;
    kelm::TKelmImage* imgschedule;
    kelm::TKelmLabel *lblschedule, *lbltools;
    kelm::TKelmEdit* edtuser;
    kelm::TKelmEditStyle* edtstyle;
    kelm::TKelmButton *btnhead, *btntools, *btnemail, *btnfacebook, *btntwitter, *btngoogle;
    TPlaceholderPage* History = nullptr;   // the checkup history panel comes with its own unit
    TPlaceholderPage* Exam = nullptr;      // the checkup page comes with its own unit
    TFrmTools* Tools = nullptr;
    TFrmButtons* ButtonsPopup = nullptr;
    int CheckupStarts = 0;

    void StartCheckup();
    void ApplyLanguage() override;
    void FormShow() override;
    // The utility buttons popup, placed as the main window asks.
    void ShowButtonsPopup();
    // Nickname: stores the edit's text (also empty) and, when asked, gives the focus to the main
    // window. A click on the right panel or the main window's frame leaves a focused, non-empty edit.
    void StoreNickName(bool focusFrame);
    void LeaveNickName();

private:
    void DrawLines(const RECT& r, bool right, classlib::TBitmap32& dst);
    bool shownOnce_ = false;
};
