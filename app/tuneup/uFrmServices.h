// The services tab of the startup manager: all services with publisher, boot time, the built-in
// suggestion (Microsoft services) or the rating (all others) and an on/off switch that sets the start
// type to automatic or to the service's disable mode.
#pragma once
#include <memory>
#include <string>

#include "Controls/Kelm/KelmCheckBox.h"
#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanel.h"
#include "app/shell/PageFrame.h"
#include "app/tuneup/uStartupKit.h"
#include "system/UServicesHelper.h"

class TFrmStartupMgr;

class TFrmServices : public TPageFrame {
public:
    TFrmServices(classlib::TComponent* owner, IPageHost& host, TFrmStartupMgr& manager);

    kelm::TKelmPanel* pnlinfo;
    kelm::TKelmColorLabel* lblinfo;
    kelm::TKelmCheckBox* chkHideMs;
    kelm::TKelmListView* lvServices;
    kelm::TKelmBMP32List* il1;

    void FormShow() override;
    void ApplyLanguage() override;
    classlib::TWinControl* WheelTarget() override { return lvServices; }
    void FillList();
    // Drops the rows (the engine is about to list again and free the records they point at).
    void ClearList();
    void HideMicrosoft(bool hide);
    UServicesFun::TServiceInfo* ItemOf(const kelm::TKelmLvItem* row) const;
    kelm::TKelmLvItem* RowOf(const std::wstring& serviceName) const;
    // The switch: automatic services to their disable mode, others to automatic. True when changed.
    bool ToggleService(kelm::TKelmLvItem* row);
    int OtherCount() const { return others_; }
    // The hover hint text of a row (its full description when it was cut), and how often the window
    // hint was shown while a service changed.
    std::wstring RowHint(const kelm::TKelmLvItem* row) const { return hints_.Of(row); }
    int ChangeHintShows() const { return hintShows_; }
    void SortByColumn(int column, bool ascending);
    // A click on a service's rating: asks the startup manager for the program's rating.
    void RequestRating(kelm::TKelmLvItem* row);

private:
    // The picture index of a row whose program's icon is not read yet.
    static constexpr int kIconNotRead = -2;
    void ShowSummary();
    // Reads the row's program icon when it is not read yet.
    void ReadIcon(kelm::TKelmLvItem* row);
    void DrawSubItems(classlib::TBitmap32& dst, kelm::TKelmLvItem* row);
    TFrmStartupMgr& mgr_;
    std::unique_ptr<uStartupKit::TIconCache> icons_;
    kelm::TKelmLvItem* hotSwitch_ = nullptr;
    int others_ = 0;
    uStartupKit::TRowHints hints_;
    int hintShows_ = 0;
};
