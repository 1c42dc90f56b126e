// The one-click PC checkup page of the home page: runs the checkup engine over its six areas, shows
// each area with its findings in a tree, rates the computer with the health index, fixes everything
// with one button and leaves single items out of later checkups ("Ignore"). The page owns the
// checkup ignore list file CheckupExclude.lst of the data folder (the checkup settings page and the
// windowless automatic clean read and write the same format).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmAnimator.h"
#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmImage.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmProgress.h"
#include "Controls/Kelm/KelmTreeView.h"
#include "app/shell/PageFrame.h"
#include "classlib/Timer.h"
#include "engines/ExamHelper.h"

namespace uPCExam {

using uExamBase::TIgnoreItem;

inline constexpr const wchar_t* kExcludeFileName = L"CheckupExclude.lst";
// The section of each ignore kind (kind = index).
inline constexpr const wchar_t* const* kExcludeSections = uExamBase::kIgnoreSections;

// Equal kinds and, for registry categories, equal numbers, else equal names (case-sensitive).
bool SameIgnoreItem(const TIgnoreItem& a, const TIgnoreItem& b);
// Every key of the six sections, section by section in kind order; a RegType key that is not a
// decimal number gives category 20. False (and an empty list) when the file does not exist.
bool ReadExcludeFile(const std::wstring& fileName, std::vector<TIgnoreItem>& list);
// Deletes the file and writes every entry ("name=") into the section of its kind, in list order; an
// entry that cannot be written is skipped. Nothing is written for an empty list.
void WriteExcludeFile(const std::wstring& fileName, const std::vector<TIgnoreItem>& list);
// The items off by default that the user chose to check, from the administrators-only store (empty
// when it holds none or cannot be used: then nothing off by default is checked).
std::vector<TIgnoreItem> ReadChosenList();
// Keeps the chosen items there; false when the store cannot be used (not elevated).
bool WriteChosenList(const std::vector<TIgnoreItem>& list);
// What an untouched checkup leaves out: the junk and trace categories not ticked by default, the
// registry categories not scanned by default, the tune-up items not ticked and the checks that are
// off (privacy categories are never taken).
std::vector<TIgnoreItem> DefaultIgnoreList(const uExamBase::TExamHelper& engine);

// The picture of a checkup area, 32 x 32 at X, Y: a coloured disc with the area's letter.
void DrawAreaIcon(classlib::TBitmap32& dst, int x, int y, int areaId);

// What one fix removed or applied (the silent clean collects the same record).
using TFixCounts = uExamBase::TExamFixCounts;

}  // namespace uPCExam

class TFrmExam : public TPageFrame {
public:
    classlib::TWinControl* WheelTarget() override { return tvExam; }
    TFrmExam(classlib::TComponent* owner, IPageHost& host);
    ~TFrmExam() override;

    kelm::TKelmPanel* pnlexam;
    kelm::TKelmAnimator* ani1;
    kelm::TKelmColorLabel* lblExaminfo;
    kelm::TKelmProgress* g1;
    kelm::TKelmImage* imgstat;
    kelm::TKelmButton *btnfix, *btncancel;
    kelm::TKelmLabel* lblrecheck;
    kelm::TKelmTreeView* tvExam;
    classlib::TTimer* tmrscan;

    // Where the four rule texts come from (by resource name: "trashcfg", "tracecfg", "privacycfg",
    // "tuneupcfg"); the program's resources when not set. Tests only.
    static std::function<std::wstring(const std::wstring& name)>& RuleSource();

    // Phases and result states.
    enum : int { kPhaseScan = 0, kPhaseFix = 1, kPhaseNone = 2 };

    void FormShow() override;
    void ApplyLanguage() override;
    void CreateEngine();
    void StartCheckup();
    void StopCheckup();
    // "Fix Now" (nothing while the engine runs).
    void FixNow();
    // Leaves the item of a child node out of later checkups and removes the node.
    void IgnoreItem(kelm::TKelmTVItem* node);
    void LoadExcludeList();
    void WriteExcludeList();
    void SaveExcludeList() { WriteExcludeList(); }
    // Writes the ignore list and ends the engine (its workers first); the page shows nothing more.
    // Called by the page's owner before the controls start to go, and by the page's destruction.
    void ReleaseEngine();
    // Remaining problems: junk and traces by found entries, privacy only when asked, registry by
    // categories with findings, tune-up by pending items, security by failing checks.
    int64_t CountProblems(bool includePrivacy) const;

    uExamBase::TExamHelper* Engine() const { return engine_.get(); }
    const std::vector<uExamBase::TIgnoreItem>& IgnoreList() const { return ignore_; }
    // The items off by default the administrators chose to check (read with the ignore list).
    const std::vector<uExamBase::TIgnoreItem>& ChosenList() const { return chosen_; }
    std::wstring ExcludeFileName() const;
    int Phase() const { return phase_; }
    int ResultState() const { return resultState_; }
    int64_t LastProblemCount() const { return lastProblems_; }
    // The problems the last completed scan found, and after a fix the ones it fixed and the ones
    // left: found = fixed + left, all counted alike (entries, items and checks, as CountProblems).
    int64_t FoundProblems() const { return foundProblems_; }
    int64_t LeftProblems() const { return leftProblems_; }
    // When an area walked without recording (the registry after a fix moments before, traces and
    // privacy after their clean), the time of that fix or clean; 0 when it recorded what it found.
    double SkippedAt(int areaId) const { return areaId >= 0 && areaId < 6 ? skippedAt_[areaId] : 0; }
    // The areas of the last scan that were not scanned again (neither counted as checked nor clean).
    int NotScannedAgainCount() const;
    // What an area shows right of its title: its findings (size or count), "Fixed at hh:mm, not
    // scanned again" when it walked without recording, "Clean"; empty before it is scanned.
    std::wstring AreaResultText(int areaId) const;
    // The picture before that text: 0 clean (the tick), 1 attention, 2 danger, or kIconNotScanned.
    static constexpr int kIconNotScanned = 3;
    int AreaResultIcon(int areaId) const;
    // "Fixed at hh:mm, not scanned again" (registry) or "Cleaned at hh:mm, ..." (traces, privacy).
    static std::wstring NotScannedAgainText(int areaId, double when);
    // The places an area's last walk left out (junk and traces areas), each once with why
    // ("Left out of the scan: ..."), and how many; empty and 0 when none was.
    std::wstring AreaLeftOutText(int areaId) const;
    int AreaLeftOutCount(int areaId) const;
    // An area that found nothing but left places out (it shows how many, not "Clean").
    bool LeavesPlacesOut(int areaId) const;
    double HealthIndex() const { return health_; }
    bool Fixed() const { return fixed_; }
    bool WasStopped() const { return stopped_; }
    int64_t FixedTotal() const { return fixedTotal_; }
    const uPCExam::TFixCounts& FixCounts() const { return counts_; }
    int ScannedSections() const { return scannedSections_; }
    // The summary line as drawn last (its runs joined), for the home page and the tests.
    const std::wstring& SummaryText() const { return summaryText_; }
    // The "Fix Now" button's current action: true fixes, false checks up again.
    bool ButtonFixes() const { return buttonFixes_; }
    // The area node of an area number, or nullptr.
    kelm::TKelmTVItem* AreaNode(int areaId) const;
    // The text shown right of a child node (count or state), empty when none.
    std::wstring ChildResultText(const kelm::TKelmTVItem* node) const;

private:
    struct TNodeData;
    void BuildAreaNodes();
    void RunScan();
    void UpdateButtons();
    void ShowResultText(int phase);
    void DrawSummary(classlib::TBitmap32& dst, const RECT& r);
    void DrawNode(classlib::TBitmap32& dst, kelm::TKelmTVItem* node);
    // Where an area's result starts (its state icon; the text follows 18 pixels on): at its column,
    // or further left when the text is too wide to end before the area's arrow.
    int AreaResultLeft(const kelm::TKelmTVItem* node) const;
    // Where an area's title and hint end: before its result, or before its arrow while it has none.
    int AreaTextRight(const kelm::TKelmTVItem* node) const;
    // An area node's title and hint when either is cut, else empty.
    std::wstring AreaCutText(const kelm::TKelmTVItem* node);
    void FillAreaNodes(uExamBase::TExamBase* area, kelm::TKelmTVItem* areaNode);
    void SetStatusLine(const std::wstring& head, const std::wstring& status);
    void CollectFixCounts();
    // The problems found, from what the tree lists now (after a scan, or an "Ignore").
    void RecountFound();
    void CloseRegCategoryNode(uExamBase::TExamBase* area, int64_t foundNow);
    TNodeData* DataOf(const kelm::TKelmTVItem* node) const;
    RECT IgnoreRect(const kelm::TKelmTVItem* node) const;
    void AskBrowsers();
    // Engine events.
    void OnExamStart();
    void OnAreaStart(uExamBase::TExamBase* area);
    void OnProgress();
    void OnRegCategory(int category);
    void OnAreaFinish(uExamBase::TExamBase* area);
    void OnExamFinish();
    void OnFixStart();
    void OnAreaFixStart(uExamBase::TExamBase* area);
    void OnAreaFixFinish(uExamBase::TExamBase* area);
    void OnFixFinish();

    std::unique_ptr<uExamBase::TExamHelper> engine_;
    std::vector<uExamBase::TIgnoreItem> ignore_;
    std::vector<uExamBase::TIgnoreItem> chosen_;
    std::vector<std::unique_ptr<TNodeData>> nodeData_;
    classlib::TStringList excludedFiles_, excludedKeys_;
    std::vector<uExamBase::TExamBase*> finished_;
    uExamBase::TExamBase* current_ = nullptr;
    kelm::TKelmTVItem* currentCategoryNode_ = nullptr;
    int phase_ = kPhaseNone;
    int resultState_ = 1;
    bool autoFix_ = false;   // this run fixes as soon as its scan completes (and asks nothing)
    DWORD startTick_ = 0;
    int64_t elapsedMs_ = 0;
    int scannedSections_ = 0;
    int64_t problems_ = 0;
    int64_t lastProblems_ = 0;
    uPCExam::TFixCounts counts_;
    int64_t fixedTotal_ = 0;
    int64_t foundProblems_ = 0, leftProblems_ = 0;
    int64_t regFoundEntries_ = 0;   // registry findings of the last completed scan
    double skippedAt_[6] = {};
    double health_ = 0;
    bool stopped_ = false;
    bool fixed_ = false;
    bool regFixStarted_ = false;
    unsigned browserAsked_ = 0;
    int64_t regCountAtCategory_ = 0;
    bool shownOnce_ = false;
    bool destroying_ = false;
    bool buttonFixes_ = true;
    bool ignoreHover_ = false;
    int ignoreWidth_ = 40, ignoreHeight_ = 14;
    int spinner_ = 0;
    std::wstring summaryText_;
};
