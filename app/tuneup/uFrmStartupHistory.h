// The history tab of the startup manager: every startup item and service the suite switched off,
// grouped by the day of the change, restored one at a time or all at once. A restore that fails keeps
// its entry and says so. An entry whose record an earlier build's key sealed is shown as needing
// confirmation: its button confirms it first (only then is it restored by a click).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmTreeView.h"
#include "app/shell/PageFrame.h"
#include "app/tuneup/uStartupKit.h"
#include "system/uStartupHelper.h"

class TFrmStartupMgr;

class TFrmStartupHistory : public TPageFrame {
public:
    TFrmStartupHistory(classlib::TComponent* owner, IPageHost& host, TFrmStartupMgr& manager);
    ~TFrmStartupHistory() override;

    kelm::TKelmPanel* pnlinfo;
    kelm::TKelmColorLabel* lblhisinfo;
    kelm::TKelmButton* btnRestoreAll;
    kelm::TKelmTreeView* tvhis;
    kelm::TKelmBMP32List* il1;

    void FormShow() override;
    void ApplyLanguage() override;
    classlib::TWinControl* WheelTarget() override { return tvhis; }
    void FillTree();
    // Drops the nodes (the history engine is about to free the entries they point at).
    void ClearTree();
    // Restores every entry, last first; answers the number that could not be restored.
    int RestoreAll();
    // Restores the node's entry; true when it was restored.
    bool RestoreOne(kelm::TKelmTVItem* node);
    // Confirms the node's entry that an earlier build's key sealed (its button reads "Confirm"); true
    // when its record was sealed again. A later click restores it.
    bool ConfirmOne(kelm::TKelmTVItem* node);
    int ItemCount() const;
    // The restore button of an item node (tree coordinates).
    RECT RestoreButtonRect(const kelm::TKelmTVItem* node) const;

    // The hover hint text of an item node (its full description when it was cut).
    std::wstring NodeHint(const kelm::TKelmTVItem* node) const { return hints_.Of(node); }

private:
    kelm::TKelmTVItem* FindDateNode(double day);
    // Drops the nodes, their hints and dates (inside an update).
    void EmptyTree();
    void ShowSummary();
    // The names of the entries a restore left in the history, by why.
    struct TRefused {
        std::vector<std::wstring> Exists;    // an item of the same name is there now
        std::vector<std::wstring> Changed;   // set otherwise since it was disabled
        std::vector<std::wstring> Failed;
        size_t Count() const { return Exists.size() + Changed.size() + Failed.size(); }
    };
    // Tells the user about entries that could not be restored (kept in the history).
    void ReportFailures(const TRefused& refused);
    bool RestoreEntry(uStartupHelper::THistoryItem* entry, TRefused& refused);
    void DrawItem(classlib::TBitmap32& dst, kelm::TKelmTVItem* node);

    TFrmStartupMgr& mgr_;
    std::vector<std::unique_ptr<double>> dates_;
    kelm::TKelmTVItem *hot_ = nullptr, *pressed_ = nullptr;
    uStartupKit::TRowHints hints_;
};
