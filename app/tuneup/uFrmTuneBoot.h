// The boot speed-up tab of the startup manager: the automatically started services and the enabled
// startup programs in three groups (recommended off, optional, leave as it is) with their measured
// boot times, the time the ticked ones would save, and one click that switches the ticked ones off.
#pragma once
#include <array>
#include <functional>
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
#include "classlib/Thread.h"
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

// Switches the selected items off for the page: sends WM_TUNEUP_START, then each item's change runs
// on the main thread through synchronisation (the records are the engines' lists, which the pages
// read there), one item at a time so the window keeps working between them; then WM_TUNEUP_DONE
// with the number of items that could not be switched off. Each item is found again by its identity
// when its turn comes: one that its engine no longer lists counts as not switched off.
struct TTuneupItem {
    bool IsService = false;
    std::wstring Key;   // the service name, or the startup item's record key
};
class TTuneupThread : public classlib::TThread {
public:
    TTuneupThread(HWND page, std::vector<TTuneupItem> selection, uStartupHelper::TStartupHelper* startup,
                  UServicesHelper::TServicesHelper* services);
    ~TTuneupThread() override { Stop(); }
    // Tests: runs on the worker before each item's change (Index in the selection).
    static std::function<void(size_t index)>& BeforeItem();

protected:
    void Execute() override;

private:
    bool DisableItem(const TTuneupItem& item);
    HWND page_;
    std::vector<TTuneupItem> selection_;
    uStartupHelper::TStartupHelper* startup_;
    UServicesHelper::TServicesHelper* services_;
};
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
    // Starts switching the ticked items off on the worker; answers the number of items handed to it.
    // The result comes with WM_TUNEUP_DONE.
    int StartTuneup();
    // A run is under way (from the start until its done message).
    bool Running() const { return running_; }
    // Sum of the boot times of the ticked items, "%.2f" seconds ("0.01" at least once a measured
    // item is ticked, as the items show theirs).
    std::wstring GetSavedTime() const;
    // The boot time a node shows at its right: its seconds, or "--" when it was not measured.
    std::wstring NodeTime(const kelm::TKelmTVItem* node) const;
    std::vector<kelm::TKelmTVItem*> ItemNodes(int group) const;
    uFrmTuneBoot::TBootItem* ItemOf(const kelm::TKelmTVItem* node) const;
    int Failures() const { return failures_; }
    int Handled() const { return handled_; }

    // The hover hint text of an item node (its full description when it was cut).
    std::wstring NodeHint(const kelm::TKelmTVItem* node) const { return hints_.Of(node); }

protected:
    void WndProc(classlib::TMessage& m) override;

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
    bool running_ = false, closing_ = false;
    std::unique_ptr<uFrmTuneBoot::TTuneupThread> tuneup_;
    uStartupKit::TRowHints hints_;
};
