// The startup programs tab of the startup manager: every startup item the startup engine found with
// its rating, boot time and an on/off switch; an item can be switched off and on, or deleted.
#pragma once
#include <memory>
#include <string>

#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanel.h"
#include "app/shell/PageFrame.h"
#include "app/tuneup/uStartupKit.h"
#include "system/uStartupHelper.h"

class TFrmStartupMgr;

// A change refused because its record for the history could not be written: what failed, why (the
// guarded key's problem, else the history's folder that took no file) and what the user can do.
// The startup and services tabs say it alike.
std::wstring NoHistoryRecordText(const std::wstring& historyFolder);

class TFrmStartup : public TPageFrame {
public:
    TFrmStartup(classlib::TComponent* owner, IPageHost& host, TFrmStartupMgr& manager);

    kelm::TKelmPanel* pnlinfo;
    kelm::TKelmColorLabel* lblinfo;
    kelm::TKelmListView* lvstartup;
    kelm::TKelmBMP32List* il1;

    void FormShow() override;
    void ApplyLanguage() override;
    classlib::TWinControl* WheelTarget() override { return lvstartup; }
    void FillList();
    // The advice line, or the startup folders the listing left out with why (their items are not
    // listed) when it left any out.
    void ShowSummary();
    // Drops the rows (the engine is about to list again and free the records they point at).
    void ClearList();
    uStartupHelper::TStartupItem* ItemOf(const kelm::TKelmLvItem* row) const;
    kelm::TKelmLvItem* RowOf(const uStartupHelper::TStartupItem* item) const;
    // The switch: turns the item off when it is on, on when it is off. True when it changed.
    bool ToggleItem(kelm::TKelmLvItem* row);
    // The row's action in the last column: its switch, or for an item whose record an earlier build's
    // key sealed the button that confirms it (list coordinates; empty without an item).
    RECT ActionRect(kelm::TKelmLvItem* row) const;
    // The confirm button: the item's record is sealed with the current key (the user's word that the
    // change was theirs); its switch shows in the button's place afterwards. True when confirmed.
    bool ConfirmItem(kelm::TKelmLvItem* row);
    // The delete button: asks, then removes the item. True when it was removed.
    bool DeleteItem(kelm::TKelmLvItem* row);
    void SortByColumn(int column, bool ascending);
    // A click on the item's rating: asks the startup manager for the program's rating.
    void RequestRating(kelm::TKelmLvItem* row);

private:
    void DrawSubItems(classlib::TBitmap32& dst, kelm::TKelmLvItem* row);
    TFrmStartupMgr& mgr_;
    std::unique_ptr<uStartupKit::TIconCache> icons_;
    kelm::TKelmLvItem *hotSwitch_ = nullptr, *hotDelete_ = nullptr, *pressedDelete_ = nullptr, *hoverRow_ = nullptr;
    kelm::TKelmLvItem* pressedAction_ = nullptr;   // the row whose confirm button the mouse went down on
};
