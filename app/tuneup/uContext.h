// The context-menu manager of the Tune-up section: one row per entry name that programs added to
// Explorer's context menus, with the publisher and an on/off switch. Switching off removes the
// entry (and every entry of its name) from the registry and records it in ContextMenu.ini, which
// the engine writes to disk after every change; switching on writes it back.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanel.h"
#include "app/shell/PageFrame.h"
#include "classlib/Timer.h"
#include "classlib/IniFiles.h"
#include "system/uContextMenuHelper.h"

class TFrmContext : public TPageFrame {
public:
    TFrmContext(classlib::TComponent* owner, IPageHost& host);
    ~TFrmContext() override;

    kelm::TKelmPanel* pnlinfo;
    kelm::TKelmLabel* lblinfo;
    kelm::TKelmListView* lvContext;
    kelm::TKelmBMP32List* il1;
    classlib::TTimer* tmr1;

    void FormShow() override;
    void ApplyLanguage() override;
    classlib::TWinControl* WheelTarget() override { return lvContext; }
    // At the program's end: ContextMenu.ini to disk (the engine wrote it after each change too).
    void SaveSettings() override;
    void AddColumns();
    void FitNameColumn();
    void ListReady();
    void FillList();
    // Frees the engine and writes ContextMenu.ini (the engine has written it after each change too).
    void SaveAndFree();
    // What a click on a row's switch does: the entry and every entry of its name on or off.
    bool ToggleRow(kelm::TKelmLvItem* row);
    uContextMenuHelper::TContextMenuItem* ItemOf(const kelm::TKelmLvItem* row) const;
    uContextMenuHelper::TContextMenuHelper* Engine() const { return helper_.get(); }
    // The rectangle of a row's switch in list coordinates (empty when the row is not laid out).
    RECT SwitchRect(const kelm::TKelmLvItem* row) const;
    // An entry of the row's name was switched off with a record an earlier build's key sealed: the row
    // shows a confirm button in place of its switch (ConfirmRect) until the user confirms them
    // (ConfirmRow: every such record of the name sealed with the current key). True when confirmed.
    bool RowNeedsConfirmation(const kelm::TKelmLvItem* row) const;
    RECT ConfirmRect(const kelm::TKelmLvItem* row) const;
    bool ConfirmRow(kelm::TKelmLvItem* row);
    // The row picture of an entry in il1: its own icon (a ".ico" file, an executable's first icon,
    // or for a "New" entry the icon at its index) added once, else preset 0 (a program) or 1 (a
    // library or other file).
    int RowImageOf(const uContextMenuHelper::TContextMenuItem& item);
    // The line an empty list shows: the entries are being read, or none was found.
    std::wstring EmptyNote() const;
    bool Listed() const { return listed_; }

private:
    bool IsNameListed(const std::wstring& name) const;
    void DrawRow(classlib::TBitmap32& dst, kelm::TKelmLvItem* row);
    void DrawSwitch(classlib::TBitmap32& dst, kelm::TKelmLvItem* row);
    std::unique_ptr<classlib::TMemIniFile> ini_;
    std::unique_ptr<uContextMenuHelper::TContextMenuHelper> helper_;
    kelm::TKelmLvItem* hot_ = nullptr;
    kelm::TKelmLvItem* pressed_ = nullptr;   // the row whose confirm button the mouse went down on
    std::map<std::wstring, int> icons_;   // icon file and index -> its picture in il1
    bool shown_ = false;
    bool listed_ = false;   // the list was filled from the engine at least once
};
