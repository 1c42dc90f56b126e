// The privacy eraser of the Privacy section: finds what browsing with the system's internet cache
// left behind (pictures and videos seen, local files opened, web sites visited) with the rule-driven
// cleaning engine over its own rule text, lists the entries under four categories and removes the
// checked ones. It scans by itself shortly after it is first shown; the time of the last complete
// clean is kept in config.ini.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmAnimator.h"
#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmPanelHint.h"
#include "Controls/Kelm/KelmTreeView.h"
#include "app/shell/PageFrame.h"
#include "classlib/IniFiles.h"
#include "classlib/Timer.h"
#include "engines/TrashHelper.h"

// One category of the tree.
struct TRootInfo {
    std::wstring Caption, Hint, NameKey, HintKey;
    int ImageIndex = 0;
    int EntryCount = 0;
    bool Checked = true;
    int EntryType = 0;
    kelm::TKelmTVItem* Node = nullptr;
};

class TFrmPrivacyErase : public TPageFrame {
public:
    TFrmPrivacyErase(classlib::TComponent* owner, IPageHost& host);
    ~TFrmPrivacyErase() override;

    kelm::TKelmPanel* pantop;
    kelm::TKelmAnimator* ani1;
    kelm::TKelmLabel* lblinfo;
    kelm::TKelmColorLabel* lblhint;
    kelm::TKelmButton *btnScan, *btnrescan;
    kelm::TKelmPanelHint* pht1;
    kelm::TKelmTreeView* tvPrivacy;
    classlib::TTimer* tmr1;

    // The built-in rule text (the program's PCFG resource): one item with one internet-cache finder.
    static std::wstring RuleText();

    void ScanClick();
    void StartScan();
    void StartClean();
    void SaveLastCleanTime();
    // 0: the checked categories; 1: whether some checked entry lies under a category not unchecked.
    int CountChecked(bool entries) const;
    bool HasEntries() const;
    // Checks a node as a click on its box does.
    void SetNodeCheck(kelm::TKelmTVItem* node, bool checked);

    TTrashHelper* Engine() const { return engine_.get(); }
    const std::vector<std::unique_ptr<TRootInfo>>& Categories() const { return roots_; }
    int64_t FoundTotal() const { return found_; }
    int ResultState() const { return resultState_; }
    // The headline's "Scanned at" part of the last scan; empty before the first scan ends.
    std::wstring ScannedAtText() const;
    int RemovedCount() const;
    // The ticked entries the last clean could not remove.
    int64_t NotRemovedCount() const;
    bool RescanUsed() const { return lastRescan_; }
    double LastCleanTime() const { return lastClean_; }
    double LoadTime() const { return loadTime_; }
    // For tests: the moment the last clean completed.
    void SetLastCleanTime(double t) { lastClean_ = t; }
    bool CleanMode() const;
    std::wstring InfoText() const { return lblinfo->Caption(); }
    std::wstring HintText() const { return lblhint->GetText(); }
    std::wstring PanelHintText() const;

    void ApplyLanguage() override;
    void FormShow() override;
    void SaveSettings() override;
    void WndProc(classlib::TMessage& m) override;

private:
    void ApplyFonts();
    void CreateEngine();
    void LoadLastCleanTime();
    void FillCategories();
    void RefreshTree(bool afterClean);
    void UpdateButtons();
    void ShowResult(int state);
    void ShowPanelHint(const std::wstring& text);
    void HidePanelHint();
    void AddItemEntries(int index);
    void AddEntry(TTrashItem* entry, int entryType);
    void EngineMessage(WPARAM code, LPARAM index);

    std::unique_ptr<TTrashHelper> engine_;
    std::unique_ptr<classlib::TMemIniFile> rules_;
    classlib::TStringList exclusions_;
    TFileFilter filter_;
    std::vector<std::unique_ptr<TRootInfo>> roots_;
    kelm::TKelmFontStyle* treeFonts_ = nullptr;
    bool shownOnce_ = false, lastRescan_ = true;
    int resultState_ = 2;
    int64_t found_ = 0;
    bool scanned_ = false;        // a scan ended: every area shows its count, 0 too
    SYSTEMTIME scanEnded_{};      // when the last scan ended (its time is in the headline)
    double lastClean_ = 0, loadTime_ = 0;
    bool timesLoaded_ = false;
};
