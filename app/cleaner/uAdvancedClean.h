// The advanced clean page of the Cleaner section: finds junk by file type on whole drives. It hands
// the masks of the checked junk types, the user's custom folders and the exclusions to the raw volume
// scanner, scans the chosen drives one after another, lists every file found with its safety level
// and type text, and deletes the checked files through the scanner (one handle on each file itself;
// files that cannot be removed now are scheduled for the next start and counted as failed).
//
// The page owns the junk type list (uJunkTypes: kept in Types.lst in the data folder and seeded from
// the built-in list when that file is missing or empty). The types and two search options are edited
// in the advanced settings dialog.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmAnimator.h"
#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmCombobox.h"
#include "Controls/Kelm/KelmComboBoxStyle.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmPanelHint.h"
#include "Controls/Kelm/KelmProgress.h"
#include "app/shell/PageFrame.h"
#include "app/shell/PageKitDrives.h"
#include "app/cleaner/uJunkTypes.h"
#include "classlib/Timer.h"
#include "system/uFastFindHelper.h"

struct TCleanConfig;

namespace AdvancedClean {
// The sizes as the page shows them: "#,##0 Bytes", "#,##0.0 KB", "#,##0.0 MB", "#,##0.0 GB".
std::wstring SizeText(int64_t size);
}  // namespace AdvancedClean

class TFrmadvdc : public TPageFrame {
public:
    classlib::TWinControl* WheelTarget() override { return vtfiles; }
    TFrmadvdc(classlib::TComponent* owner, IPageHost& host);
    ~TFrmadvdc() override;

    // Controls.
    kelm::TKelmPanel *pantop, *pnlbottom;
    kelm::TKelmAnimator* ani1;
    kelm::TKelmColorLabel* lblinfo;
    PageKit::TInfoLine InfoLine;   // what lblinfo says, one line or two as its width allows
    kelm::TKelmLabel* lblpath;
    kelm::TKelmPanelHint* pht1;
    kelm::TKelmCombobox* cbbdir;
    kelm::TKelmProgress* g1;
    kelm::TKelmButton *btnScan, *btncancel, *btnrescan, *btnall, *btnnone, *btnadvanced;
    kelm::TKelmListView* vtfiles;
    classlib::TTimer *tmrprocess, *tmrdelprocess, *tmr1;

    // A drive of the drive combo.
    using TDriveItem = ::TDriveItem;

    // View states.
    enum : int { kIdle = 0, kScanResult = 1, kCleanResult = 2 };

    TJunkTypeList& Types() { return types_; }
    uFastFindHelper::TFindOptions& Filter() { return filter_; }
    uFastFindHelper::TScanHelper* Scanner() const { return scanner_.get(); }
    int ViewState() const { return viewState_; }
    int ResultCount() const { return resultCount_; }
    int64_t HandledCount() const { return handled_; }
    int64_t FreedBytes() const { return freed_; }
    int64_t FailedCount() const { return failed_; }
    // Of the failed ones, the files in use: not removed, left listed and ticked.
    int64_t InUseCount() const { return inUse_; }
    bool HintShown() const;
    // The places the last scan's folder walks left out, each with why (empty when none was).
    std::wstring LeftOutText() const;
    // What the list says while it is empty: the page's slogan before a scan, the scan's outcome after.
    std::wstring EmptyListText() const;
    // The main window's data folder with its trailing backslash (the folder of Types.lst).
    std::wstring DataFolder() const;
    // The scanner's item of a list row.
    uFastFindHelper::TFileItem* ItemOf(const kelm::TKelmLvItem* row) const;

    // Actions.
    void CreateScanner();
    void FillDrives();
    void UpdateDriveText();
    // Opens File with Params through the shell (Explorer at a row, the exported report); tests
    // replace it.
    std::function<void(const std::wstring& file, const std::wstring& params)> ShellRun;

    void StartScan();
    void StopScan();
    void StartClean();
    // 0 checks every row, 1 unchecks every row, 2 inverts.
    void SelectItems(int mode);
    void IgnoreSelected();
    // Sorts the rows by a column (a header click): the first click descending, each further one reverses.
    void SortRows(kelm::TKelmLvHeadItem* column, int index);
    void GoToItem();
    // Asks for a file name and writes the report; WriteReport writes it (false on failure).
    void ExportReport();
    bool WriteReport(const std::wstring& fileName) const;
    // Opens the advanced settings dialog modally and takes its answer.
    void AdvancedSettings();
    // The scanner's row level and type texts.
    int LevelImage(const uFastFindHelper::TFileItem& item) const;
    void TypeText(const uFastFindHelper::TFileItem& item, std::wstring& shortText, std::wstring& longText) const;

    void LoadTypes();
    void SaveTypes();
    void FreeTypes() { types_.clear(); }

    void ApplyLanguage() override;
    void FormShow() override;
    void SaveSettings() override;
    void WndProc(classlib::TMessage& m) override;

private:
    void TranslateControls();
    void BuildColumns();
    void BuildExclusions();
    void PrepareScan();
    void AddResults();
    void ShowResult(int kind, bool newDuration);
    void UpdateButtons(bool repaint);
    void OnDriveScanStarted();
    void OnDriveScanFinished();
    void OnDeleteStarted();
    void OnDeleteFinished();
    void EndScan();
    void ShowRowMenu(kelm::TKelmLvItem* row, int x, int y);
    // one: the English text for a count of 1 (def is the plural), used while the text is English.
    void AddRuns(const std::wstring& key, const std::wstring& def, const std::wstring& number,
                 const std::wstring& size, classlib::TColor plain, int fontSize, long long count = 0,
                 const wchar_t* one = nullptr);
    void AddRun(const std::wstring& text, classlib::TColor colour, bool bold, int fontSize);
    void PostResultCount();

    std::unique_ptr<uFastFindHelper::TScanHelper> scanner_;
    TJunkTypeList types_;
    uFastFindHelper::TFindOptions filter_;
    std::vector<std::unique_ptr<TDriveItem>> driveItems_;
    std::vector<TDriveItem*> chosen_;
    int driveIndex_ = 0;
    std::vector<std::wstring> leftOut_;   // the places the walks of the last scan left out, "path|reason"
    int listed_ = 0;
    int ignored_ = 0;   // rows the user ignored since the scan began (their files are still there)
    int viewState_ = kIdle;
    int resultCount_ = 0;
    int64_t startTick_ = 0, duration_ = 0;
    int64_t handled_ = 0, freed_ = 0, failed_ = 0, inUse_ = 0;
    bool shown_ = false, destroying_ = false, scanning_ = false, typesLoaded_ = false;
    TCleanConfig* config_ = nullptr;
    std::unique_ptr<TCleanConfig> ownConfig_;   // when the program has no data module (tests of the page alone)
};
