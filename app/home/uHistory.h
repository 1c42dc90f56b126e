// The checkup history panel of the home page: how long ago the last checkup fix was, the
// "Checkup Now" button, and the running totals of everything the program has cleaned so far.
#pragma once
#include <functional>
#include <string>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmImage.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmPanel.h"
#include "app/shell/PageFrame.h"

class TFrmHistory : public TPageFrame {
public:
    TFrmHistory(classlib::TComponent* owner, IPageHost& host);

    kelm::TKelmPanel *pnlhistory, *pnl1;
    kelm::TKelmImage *imgstatus, *imghistory;
    // The state pictures of imgstatus (100 x 100): 0 no checkup fix recorded, 1 the last fix more
    // than 7 days ago, 2 within 7 days.
    kelm::TKelmImageStorage* imgstore1;
    kelm::TKelmColorLabel *lblExaminfo, *lblexamhint;
    kelm::TKelmButton* btncheckup;
    kelm::TKelmLabel* lblrecord;

    // What "Checkup Now" starts (the home page's checkup).
    std::function<void()> OnStartCheckup;
    // A click on the page's empty area (the home page ends the nickname edit).
    std::function<void()> OnLeave;

    void FormShow() override;
    void ApplyLanguage() override;
    void ShowHistoryState();
    void btncheckupClick();
    void pnlhistoryResize();
    // The state picture: 0 no checkup fix recorded, 1 more than 7 days ago, 2 within 7 days.
    int StatePicture() const { return statePicture_; }
    // The texts of the grid as drawn last, cell by cell ("caption value").
    const std::wstring& GridText() const { return gridText_; }

private:
    void DrawGrid(classlib::TBitmap32& dst, const RECT& r);
    double startTime_ = 0;
    int statePicture_ = 0;
    int lineLeft_ = 0, lineRight_ = 0, lineTop_ = 0;
    std::wstring gridText_;
};
