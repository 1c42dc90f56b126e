// The junk files and traces page of the Cleaner section: it hands the built-in cleaning rules to the
// rule-driven cleaning engine, starts its scans and cleans, and shows what the engine reports in a
// check-box tree (junk and traces, their rule groups, the categories and the found entries), with
// the ignore, go-to and export actions of the tree's menu. The page finds and removes nothing itself.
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
#include "Controls/Kelm/KelmPanelHint.h"
#include "Controls/Kelm/KelmProgress.h"
#include "Controls/Kelm/KelmTreeView.h"
#include "app/shell/PageFrame.h"
#include "classlib/IniFiles.h"
#include "engines/TrashHelper.h"

struct TCleanConfig;

// One top node: junk or traces.
struct TRootInfo {
    std::wstring Name;      // "TrashClean" or "TraceClean", also its key in [Area]
    std::wstring Caption;
    int64_t FoundCount = 0;
    int64_t FoundSize = 0;
    int Kind = 0;           // 0 junk, 1 traces
    int TraceMark = 0;
};

// One group node: the page's copy of a [RootN] section of the rules.
struct TGroupInfo {
    std::wstring TranName;
    std::wstring Caption;
    int Kind = 0;           // the top node it belongs to
    std::wstring Name;
    int64_t FoundCount = 0;
    int64_t FoundSize = 0;
    int Image = 0;
};

class TFrmCommon : public TPageFrame {
public:
    classlib::TWinControl* WheelTarget() override { return tvdc; }
    TFrmCommon(classlib::TComponent* owner, IPageHost& host);
    ~TFrmCommon() override;

    // Controls.
    kelm::TKelmPanel *pantop, *pnlbottom;
    kelm::TKelmAnimator* ani1;
    kelm::TKelmLabel* lblstat;
    kelm::TKelmProgress* g1;
    kelm::TKelmColorLabel* lblinfo;
    kelm::TKelmButton *btnScan, *btncancel, *btnrescan, *btnre, *btnall, *btnnone;
    kelm::TKelmPanelHint* pht1;
    kelm::TKelmTreeView* tvdc;
    kelm::TKelmBMP32List* ilcommon;

    // Tree levels.
    enum : int { kTopLevel = 0, kGroupLevel = 1, kCategoryLevel = 2, kEntryLevel = 3 };
    // View states (which status texts the tree draws) and result kinds.
    enum : int { kViewScanning = 0, kViewScanResult = 2, kViewCleanResult = 3, kViewIdle = 4 };
    enum : int { kResultScan = 0, kResultClean = 1, kResultAdvice = 2 };

    bool ScanOnShow = false;
    // Starts Explorer (or the associated program of a file when Params is empty); tests replace it.
    std::function<void(const std::wstring& file, const std::wstring& params)> ShellRun;

    // Actions.
    void StartScan();
    void StartClean();
    void StopEngine();
    // 0 all, 1 none, 3 the recommended categories.
    void SelectItems(int mode);
    void IgnoreItem();
    void GoToItem();
    void ExportReport();
    // The report's lines as written to the file (without the file dialog).
    std::vector<std::wstring> ReportLines() const;
    // A click on the tree menu's item of that name.
    void pmdcItemClick(const std::wstring& name);
    // The names of the menu items enabled when the menu opens now.
    std::vector<std::wstring> EnabledMenuItems() const;

    // What the page shows.
    TTrashHelper* Engine() const { return engine_.get(); }
    bool Scanning() const { return scanning_; }
    bool ResultsAvailable() const { return resultsAvailable_; }
    int ViewState() const { return viewState_; }
    int ResultKind() const { return resultKind_; }
    const classlib::TStringList& FailedEntries() const { return failed_; }
    TRootInfo* RootRecord(int kind) const;
    int64_t GetFoundCount(int kind) const;
    int64_t GetFoundSize() const;
    kelm::TKelmTVItem* FindCategoryNode(int index) const;
    int CountChecked(bool categoriesOnly) const;
    bool HasFoundEntries() const;
    bool HasSomethingToClean() const;
    // The status text drawn after a group or category node (empty: none), as the tree draws it.
    std::wstring NodeStatusText(const kelm::TKelmTVItem* node) const;
    // The places the last scan left out, each with why ("Left out of the scan: <path> (<reason>); ...");
    // empty when it left none out. Shown in the strip above the tree with the scan's result.
    std::wstring LeftOutText() const;
    // How many places (each once) the last scan left out.
    int LeftOutCount() const;
    // What the last clean did in the category: files and bytes (traces) removed, and what it could not remove.
    std::wstring CleanResultText(TBaseItem& item) const;
    TTrashItem* EntryOf(const kelm::TKelmTVItem* node) const;
    TBaseItem* CategoryOf(const kelm::TKelmTVItem* node) const;
    TGroupInfo* GroupOf(const kelm::TKelmTVItem* node) const;
    // Sets a node's check state as a click on its box does.
    void ClickCheck(kelm::TKelmTVItem* node, int state);
    // Makes Node the selected node of the tree (as a click on it does).
    void SelectNode(kelm::TKelmTVItem* node);

    void ApplyLanguage() override;
    void FormShow() override;
    void SaveSettings() override;
    void WndProc(classlib::TMessage& m) override;

private:
    bool PageShowing() { return Visible() && HandleAllocated() && IsWindowVisible(Handle()); }
    // Set-up.
    void LoadRules();
    void CreateEngine();
    void LoadFailedEntries();
    void TranslateControls();
    void PlaceLinks();
    void BuildImages();
    void SetAnimation(bool cleaning);

    // Tree.
    void AddRootNodes();
    void OnRootLoaded(const TTrashRootInfo& info);
    void AddCategoryNode(TBaseItem* item);
    void AddEntryNode(kelm::TKelmTVItem* categoryNode, TTrashItem* entry);
    void AddFinderEntries(kelm::TKelmTVItem* categoryNode, TBaseItem* item);
    void ClearEntryNodes();
    void ClearCategoryEntries(int index);
    void ReloadCategoryEntries(int index);
    void ResetTree();
    void RememberCheckedCategories();
    void SetViewState(int level, int state);
    void SumNodeTotals(kelm::TKelmTVItem* node);
    int GetGroupCheckState(const kelm::TKelmTVItem* node) const;
    bool HasCheckedRecycleBin() const;
    void LoadCheckedTypes();
    void SaveCheckedTypes();
    void TranslateTree();
    void OnItemCheck(kelm::TKelmTVItem* node);
    void DrawTopNode(classlib::TBitmap32& dst, kelm::TKelmTVItem* node);
    void DrawNodeStatus(classlib::TBitmap32& dst, kelm::TKelmTVItem* node);
    void ShowPopupMenu(int x, int y);
    std::vector<kelm::TKelmTVItem*> CategoryNodes() const;
    void RepaintCategory(kelm::TKelmTVItem* node);

    // Engine road.
    void BeginScan();
    void CheckRunningBrowser(int index);
    bool AskCloseBrowser(const std::wstring& name, const std::wstring& exe);
    void OnEngineMessage(WPARAM code, LPARAM index);
    void OnScanStarted(LPARAM index);
    void OnScanFinished(LPARAM index);
    void OnCleanStarted(LPARAM index);
    void OnCleanFinished(LPARAM index);
    void CollectFailedPaths();

    // Texts.
    void UpdateButtons(bool repaint);
    void ShowResult(bool afterClean);
    void ShowResultLines(bool afterClean);
    void ShowAdvice();
    void ShowHintPanel(bool show, const std::wstring& text, kelm::TKelmHintKind kind);
    void ShowLeftOutPlaces();
    static constexpr int kHintHeight = 30;   // the message strip's height for one line
    void SetStatus(const std::wstring& text, classlib::TColor colour);
    void AddPlain(const std::wstring& text);
    void AddRuns(const std::wstring& text, int64_t count, int64_t size, bool trace);

    TCleanConfig* config_ = nullptr;
    std::unique_ptr<TCleanConfig> ownConfig_;    // when the program has no data module
    double settingsLoadedAt_ = 0;
    classlib::TMemIniFile rules_;
    std::unique_ptr<TTrashHelper> engine_;
    TFileFilter filter_;
    bool scanning_ = false;
    bool resultsAvailable_ = false;
    int resultKind_ = kResultAdvice;
    int viewState_ = kViewIdle;
    unsigned browserBits_ = 0;
    classlib::TStringList failed_;
    std::vector<TBaseItem*> scanned_;
    // The categories the last clean worked on (each shows what it removed until the next scan).
    std::vector<TBaseItem*> cleaned_;
    std::unique_ptr<TRootInfo> junkRoot_, traceRoot_;
    std::vector<std::unique_ptr<TGroupInfo>> groups_;
    kelm::TKelmTVItem *junkNode_ = nullptr, *traceNode_ = nullptr;
    kelm::TKelmFontStyle* treeFonts_ = nullptr;
    kelm::TKelmTVItem* selected_ = nullptr;
    bool firstShow_ = true;
};
