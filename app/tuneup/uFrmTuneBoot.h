// The boot speed-up tab of the startup manager: the automatically started services and the enabled
// startup programs in three groups (recommended off, optional, leave as it is) with their measured
// boot times, the time the ticked ones would save, and one click that switches the ticked ones off.
#pragma once
#include <array>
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
#include "system/UServicesHelper.h"
#include "system/uStartupHelper.h"

class TFrmStartupMgr;

namespace uFrmTuneBoot {
struct TRootInfo {
    std::wstring Caption, Key;
    int Count = 0;
    int Group = 0;
    kelm::TKelmTVItem* Node = nullptr;
};
// One node's item: exactly one of the two is set.
struct TBootItem {
    uStartupHelper::TStartupItem* Startup = nullptr;
    UServicesFun::TServiceInfo* Service = nullptr;
};
// The group of a service (-1: not listed) and of a startup item.
int ServiceGroup(const UServicesFun::TServiceInfo& service);
int StartupGroup(const uStartupHelper::TStartupItem& item);
}  // namespace uFrmTuneBoot

class TFrmTuneBoot : public TPageFrame {
public:
    TFrmTuneBoot(classlib::TComponent* owner, IPageHost& host, TFrmStartupMgr& manager);
    ~TFrmTuneBoot() override;

    kelm::TKelmPanel* pnlinfo;
    kelm::TKelmColorLabel* lblinfo;
    kelm::TKelmButton* btnTuneup;
    kelm::TKelmTreeView* tvBoot;
    kelm::TKelmBMP32List* il1;

    void FormShow() override { ApplyLanguage(); }
    void ApplyLanguage() override;
    classlib::TWinControl* WheelTarget() override { return tvBoot; }
    // Lists the items again once both engines have listed theirs.
    void FillTree();
    // Drops the nodes (the engines are about to list again and free the records they point at).
    void ClearTree();
    // Switches the ticked items off; answers the number that could not be.
    int StartTuneup();
    // Sum of the boot times of the ticked items, "%.2f" seconds.
    std::wstring GetSavedTime() const;
    std::vector<kelm::TKelmTVItem*> ItemNodes(int group) const;
    uFrmTuneBoot::TBootItem* ItemOf(const kelm::TKelmTVItem* node) const;
    int Failures() const { return failures_; }
    int Handled() const { return handled_; }

    // The hover hint text of an item node (its full description when it was cut).
    std::wstring NodeHint(const kelm::TKelmTVItem* node) const { return hints_.Of(node); }

private:
    void UpdateState(bool showResult);
    void ShowSummary(bool showResult);
    void UpdateGroupChecks();
    void DrawItem(classlib::TBitmap32& dst, kelm::TKelmTVItem* node);
    void DrawGroup(classlib::TBitmap32& dst, kelm::TKelmTVItem* node);

    TFrmStartupMgr& mgr_;
    std::unique_ptr<uStartupKit::TIconCache> icons_;
    std::array<uFrmTuneBoot::TRootInfo, 3> groups_;
    std::vector<std::unique_ptr<uFrmTuneBoot::TBootItem>> records_;
    int failures_ = 0, handled_ = 0;
    bool showResult_ = false;
    uStartupKit::TRowHints hints_;
};
