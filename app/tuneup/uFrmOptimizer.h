// The tune-up page, first tab of the Tune-up section: the system tweaks of the tune-up rules grouped
// by category, each marked optimised or not; "Optimize" writes the ticked ones, "System Default"
// writes the Windows defaults of the ticked ones back. The tweaks themselves are the tune-up
// engine's; the page drives it on the main thread and shows its items.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmAnimator.h"
#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmTreeView.h"
#include "app/shell/PageFrame.h"
#include "classlib/IniFiles.h"
#include "engines/OptUtility.h"

class TFrmOptimizer : public TPageFrame {
public:
    TFrmOptimizer(classlib::TComponent* owner, IPageHost& host);
    ~TFrmOptimizer() override;

    kelm::TKelmPanel *pantop, *pnlbottom;
    kelm::TKelmAnimator* ani1;
    kelm::TKelmColorLabel* lblinfo;
    kelm::TKelmLabel* lblinfoex;
    kelm::TKelmButton *btnoptimize, *btnDefault, *btnall, *btnnone;
    kelm::TKelmTreeView* tvopt;
    kelm::TKelmBMP32List* il1;

    // The rule text the engine is made with (the built-in rules when none is set), and a call made
    // on every new engine before the page lists it. Tests only.
    static void SetRulesSource(std::function<std::wstring()> source);
    static void SetEngineSetup(std::function<void(OptUtility::TOptSettingsHelper&)> setup);

    void FormShow() override;
    void ApplyLanguage() override;
    classlib::TWinControl* WheelTarget() override { return tvopt; }
    // Frees the engine and writes the ignore list when it holds keys (the main window's exit save).
    void SaveSettings() override { SaveAndFree(); }
    void SaveAndFree();

    // Lists the engine's items again; ResetSelection ticks exactly the items not yet optimised.
    // Answers the number of items not yet optimised.
    int Refresh(bool resetSelection);
    void OptimizeClick();
    void DefaultClick();
    // 0 ticks every item, 1 none.
    void SetAllChecked(int mode);
    int CountChecked(bool pendingOnly) const;
    OptUtility::TOptSettingsHelper* Engine() const { return engine_.get(); }
    // The item nodes in tree order.
    std::vector<kelm::TKelmTVItem*> ItemNodes() const;
    // The number the last summary sent to the section (-1 before the first).
    int LastPostedCount() const { return lastPosted_; }

private:
    void CreateEngine();
    void ApplyTexts();
    void ClearGroups();
    kelm::TKelmTVItem* FindGroup(int category);
    void UpdateButtons();
    void ShowSummary(int count, bool afterOptimize);
    void PlaceButtons();
    void DrawNode(classlib::TBitmap32& dst, kelm::TKelmTVItem* node);
    // The width kept at an item row's end for its state ("Optimized", "Unoptimized").
    int StateRoom();
    void DrawEmpty(classlib::TBitmap32& dst, const RECT& r);

    std::unique_ptr<classlib::TMemIniFile> rules_;
    std::unique_ptr<OptUtility::TOptSettingsHelper> engine_;
    std::vector<std::unique_ptr<OptUtility::TOptItem>> groups_;
    bool firstShow_ = false;
    int lastPosted_ = -1;
    classlib::TTimer* tmrload = nullptr;
};
