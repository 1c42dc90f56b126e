// The system slimming page of the Cleaner section: the system-file cleaner finds removable system
// files (update leftovers, installer caches, sample media and the like) and obsolete installer
// packages, the page lists them with their sizes, and removes the ticked ones after making sure a
// system restore point exists. Without a restore point nothing is removed unless the user says so.
// The page drives the cleaner only through its facade and the notify message it sends.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmAnimator.h"
#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "Controls/Kelm/KelmWindowHint.h"
#include "app/shell/PageFrame.h"
#include "engines/SysCleaner.h"

class TFrmSysClean : public TPageFrame {
public:
    classlib::TWinControl* WheelTarget() override { return vtsys; }
    TFrmSysClean(classlib::TComponent* owner, IPageHost& host);
    ~TFrmSysClean() override;

    // Controls.
    kelm::TKelmPanel *pantop, *pnlbottom;
    kelm::TKelmAnimator* ani1;
    kelm::TKelmColorLabel* lblinfo;
    kelm::TKelmButton *btnSlimming, *btnrecommended, *btnall, *btnnone;
    kelm::TKelmListView* vtsys;
    kelm::TKelmBMP32List* il1;
    kelm::TKelmPopupMenu* pmsys;
    kelm::TKelmWindowHint* wht1;

    // The rule text the cleaner is made with (the built-in rules when none is set). Tests only.
    static void SetRulesSource(std::function<std::wstring()> source);
    // Opens a folder (the shell's "open" verb when none is set). Tests only.
    static void SetFolderOpener(std::function<void(const std::wstring&)> opener);

    // The found items still listed, in the cleaner's order; total bytes found (or freed after a clean).
    const std::vector<USysClean::TSysClsItem*>& Items() const { return items_; }
    std::uint64_t TotalBytes() const { return totalBytes_; }
    bool Working() const { return working_; }
    // True once the first scan has reported its end.
    bool Scanned() const { return scanned_; }
    // How many removals were started.
    int CleanRuns() const { return cleanRuns_; }
    USysClean::TSysClsItem* ItemOf(const kelm::TKelmLvItem* row) const;
    kelm::TKelmLvItem* RowOf(const USysClean::TSysClsItem* item) const;

    // Actions.
    // Removes the ticked items once a restore point exists or the user agreed to go on without one.
    void SlimmingClick();
    // 0 ticks every row, 1 unticks every row, 2 ticks exactly the recommended items.
    void SelectItems(int kind);
    // Sorts by column 0 (title), 1 (size) or 3 (recommendation); column 2 does not sort.
    void SortByColumn(int column, bool ascending);
    // Opens the item's existing folders: one at once, several through the folder menu at ScreenPos.
    void OpenLocations(kelm::TKelmLvItem* row, POINT screenPos);
    // The hot area of the "Open" link of a row (list coordinates; empty before the row is drawn).
    RECT OpenLinkRect(const kelm::TKelmLvItem* row) const;

    void ApplyLanguage() override;
    void FormShow() override;
    void WndProc(classlib::TMessage& m) override;

private:
    void TranslateControls();
    void PlaceLinks();
    void FitColumns();
    void ShowResult(bool afterScan);
    void SetInfo(const std::vector<std::pair<std::wstring, int>>& runs);
    void AddItemRow(USysClean::TSysClsItem* item);
    void TranslateItems();
    void SetButtonsEnabled(bool enabled);
    bool CreateRestorePointFirst();
    int Ask(int dlgType, const std::wstring& text, int buttons);
    void OnScanStart();
    void OnScanFinish();
    void OnCleanStart();
    void OnItemCleaned(LPARAM index);
    void DrawRow(classlib::TBitmap32& dst, kelm::TKelmLvItem* row);
    void DrawSubItem(classlib::TBitmap32& dst, kelm::TKelmLvItem* row, int subIndex);
    void DrawEmptyList(classlib::TBitmap32& dst, const RECT& r);

    std::vector<USysClean::TSysClsItem*> items_;
    std::uint64_t totalBytes_ = 0;
    bool working_ = false, firstShow_ = true, scanned_ = false, cleaning_ = false;
    int cleanRuns_ = 0;
    kelm::TKelmLvItem* hotLink_ = nullptr;
    std::wstring linkOpen_, linkRemove_, linkMoreSpace_;
};
