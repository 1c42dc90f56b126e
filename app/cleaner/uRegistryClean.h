// The registry cleaner page of the Cleaner section: the user picks the registry categories, runs the
// registry scan, reviews the findings grouped by category in a checked report list, and fixes the
// ticked ones with the registry cleaner, which writes a .reg backup first (a clean whose backup could
// not be written removes nothing). The page drives the scanner and the cleaner only through their
// facades and the two notify messages they send to the page's window.
#pragma once
#include <functional>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "Controls/Kelm/KelmAnimator.h"
#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "Controls/Kelm/KelmProgress.h"
#include "app/shell/PageFrame.h"
#include "classlib/Timer.h"
#include "engines/RegScanTypes.h"

// The path column of a finding: its key, the value's name unless it is the key's unnamed value, and
// the user whose profile holds it when it lies in another profile.
std::wstring FindingPathText(const TResultData& r);
// The problem column of a finding: its name text; when it has none, the key's own name for a finding
// about a whole key, else the value's name ("(Default)" for the key's unnamed value).
std::wstring FindingNameText(const TResultData& r);

// The key being scanned as one line of `room` pixels holds it: the whole key when it fits, else its
// root, "\...", and as many of its last names as fit (the part that moves as the scan goes on). A key
// whose last name alone does not fit is given whole (the line ends it with an ellipsis).
std::wstring ScannedKeyThatFits(const classlib::TFont& font, const std::wstring& key, int room);

class TFrmRegClean : public TPageFrame {
public:
    TFrmRegClean(classlib::TComponent* owner, IPageHost& host);
    ~TFrmRegClean() override;

    // Controls.
    kelm::TKelmPanel *panaltop, *pnlbottom;
    kelm::TKelmAnimator* ani1;
    kelm::TKelmLabel *lblstat, *lblinfo;
    kelm::TKelmProgress* g1;
    kelm::TKelmButton *btnScan, *btncancel, *btnrescan, *btnre, *btnall, *btnnone, *btnCustom;
    kelm::TKelmListView* lvrc;
    kelm::TKelmPopupMenu* pmrc;
    classlib::TTimer *tmrprocess, *tmr1;
    // The category state icons, 14 x 14: image 0 done, 1 to 16 the spinner frames.
    kelm::TKelmBMP32List* ilprocess;

    // Page states.
    enum : int { kNeverCleaned = 0, kScanResult = 1, kCleanResult = 2, kLastCleanKnown = 3 };

    // The 20 category entries in category order, the findings in arrival order.
    const std::vector<std::unique_ptr<TEntry>>& Categories() const { return categories_; }
    const std::vector<std::unique_ptr<TResultData>>& Results() const { return results_; }
    const classlib::TStringList& SkipList() const { return skip_; }
    int State() const { return state_; }
    bool Scanning() const { return scanning_; }
    bool Cancelled() const { return cancelled_; }
    int UnsafeCount() const { return unsafeCount_; }
    int32_t LastProcessedCount() const { return processed_; }
    // Sets the tick of one category and rebuilds the list of ticked categories (what the custom areas
    // dialog does on OK).
    void SetCategoryTicked(TScanType category, bool ticked);

    // Actions.
    void StartScan();
    void StopScan();
    void StartClean();
    // 0 ticks every finding, 1 unticks every finding, 2 ticks exactly the safe ones.
    void SelectResults(int kind);
    // Leaves the finding of Row out of this and later scans (an exclusion of the key or value) and
    // removes it from the page.
    void IgnoreEntry(kelm::TKelmLvItem* row);
    // Opens the custom areas dialog modally and applies its answer.
    void CustomAreas();
    // After the custom areas dialog: a change drops the findings and rebuilds the category rows.
    void ApplyAreasChange(bool changed);
    // Writes the findings as text; false when the file could not be written.
    bool WriteExport(const std::wstring& fileName) const;
    // Asks for a file name, writes the export and offers to open it.
    void ExportEntries();
    // Opens the Registry Editor at the finding of Row (a finding row of the list).
    bool OpenInRegedit(kelm::TKelmLvItem* row);
    // What opens the Registry Editor at a key and value (tests put a recorder in its place, so no
    // editor starts).
    std::function<bool(const std::wstring& key, const std::wstring& value)> JumpToKey;
    // Shows the row menu for Row (any row, or none) at X, Y of the list, as a right-button release does.
    void ShowRowMenu(kelm::TKelmLvItem* row, int x, int y);
    // The finding of a list row, or nullptr for a category row.
    TResultData* ResultOf(const kelm::TKelmLvItem* row) const;
    TEntry* CategoryOf(const kelm::TKelmLvItem* row) const;
    // The finding whose reason line Row is, or nullptr.
    TResultData* ReasonOf(const kelm::TKelmLvItem* row) const;
    // What a click on a row does: a category row opens or closes its findings, a finding row its
    // reason line; nothing while the registry scanner or cleaner works.
    void ToggleRow(kelm::TKelmLvItem* row);
    bool CategoryOpen(TScanType category) const { return !collapsed_.count(category); }
    bool ReasonShown(const TResultData* result) const { return expanded_.count(result) != 0; }
    // The category being scanned (nullptr when none or when it is not listed).
    TEntry* CurrentEntry() const { return currentEntry_; }
    // One step of the current category's state icon (the spinner timer); Done gives it the done icon.
    void AnimateCurrentCategory(bool done);
    // The grey summary drawn on the category row under the mouse (empty for other rows).
    std::wstring SummaryShownOn(const kelm::TKelmLvItem* row) const;

    void ApplyLanguage() override;
    void FormShow() override;
    void SaveSettings() override;
    void WndProc(classlib::TMessage& m) override;

private:
    void InitCategories();
    void ReadCategoryTicks();
    void SetDefaultCategories();
    void BuildTickedCategoryList();
    void SaveCategories();
    void LoadSettings();
    void TranslateControls();
    void UpdateButtons();
    void LayoutStatusLines();
    static constexpr UINT kLayoutStatusLines = WM_APP + 0x1A2;
    bool layoutPending_ = false;
    void RebuildList();
    void UpdateIssueCounts();
    void ShowLastCleanAdvice(bool neverCleaned);
    void ShowScanResult(bool areasChanged);
    void ShowCleanResult();
    void WriteLastCleanTime();
    void WriteRestoreData();
    void SetStatus(const std::wstring& status, const std::wstring& info, classlib::TColor colour, kelm::TKelmAniState picture);
    void OnCategoryStarted(int category);
    kelm::TKelmLvItem* RowOfEntry(const TEntry* e) const;
    void TranslateColumns();
    void DrawCategoryRow(classlib::TBitmap32& dst, kelm::TKelmLvItem* row, TEntry& e);
    void DrawReasonRow(classlib::TBitmap32& dst, kelm::TKelmLvItem* row, const TResultData& r);
    void OnScanNotify(WPARAM code, LPARAM arg);
    void OnCleanNotify(WPARAM code, LPARAM arg);
    void OnScanStarted();
    void OnScanFinished();
    void OnCleanFinished();
    void RowChecked(kelm::TKelmLvItem* row);
    void BuildPopupMenu();
    kelm::TKelmLvItem* MenuRow() const;
    void PlaceLinks();

    std::vector<std::unique_ptr<TEntry>> categories_;
    std::vector<TEntry*> ticked_;
    std::vector<std::unique_ptr<TResultData>> results_;
    std::unordered_set<std::wstring> resultEntries_;   // RemovedEntryName of each finding of this scan
    classlib::TStringList skip_;
    TRegScanConfig* config_ = nullptr;
    TRegScanConfig ownConfig_;   // when the program has no data module (tests of the page alone)
    int state_ = kLastCleanKnown;
    bool scanning_ = false, cleaning_ = false, cancelled_ = false, listDirty_ = false;
    int currentCategory_ = _None, previousCategory_ = _None;
    TEntry* currentEntry_ = nullptr;
    std::set<int> collapsed_;                      // categories whose findings are hidden
    std::set<const TResultData*> expanded_;        // findings whose reason line is shown
    int safeCount_ = 0, unsafeCount_ = 0, keyTicks_ = 0, shownResultCount_ = 0;
    int32_t processed_ = 0;
    int32_t removed_ = 0;     // of those, the entries this clean itself removed
    bool firstShow_ = true;
    const TResultData* menuResult_ = nullptr;   // the finding the row menu was opened on
    bool rightRelease_ = false;                 // the row release being handled is the right button's
};
