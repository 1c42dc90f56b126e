// The large file finder page of the Cleaner section: lists every file of 10 MiB or more on the chosen
// drives (found with the fast file finder, or by walking the folders of a drive whose volume cannot be
// read raw), leaves out system and program files, files of kinds that are never listed and the files
// the user chose to ignore, and deletes, ignores, locates and exports the listed files. The ignore
// list lives in bigfileList.txt in the data folder and is edited in the exclusions dialog.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmAnimator.h"
#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmCombobox.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmPanelHint.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "Controls/Kelm/KelmProgress.h"
#include "app/shell/PageFrame.h"
#include "app/shell/PageKitDrives.h"
#include "classlib/Classes.h"
#include "classlib/Timer.h"
#include "system/uFastFindHelper.h"

struct TCleanConfig;
class TFrmBFConfig;

class TFrmBigFile : public TPageFrame {
public:
    classlib::TWinControl* WheelTarget() override { return vtfiles; }
    static constexpr int64_t kMinSize = 10485760;   // 10 MiB
    // What the list says while it is empty: the page's slogan before a search, the search's outcome
    // after one.
    std::wstring EmptyListText() const;

    TFrmBigFile(classlib::TComponent* owner, IPageHost& host);
    ~TFrmBigFile() override;

    // Controls.
    kelm::TKelmPanel *pantop, *pnlbottom;
    kelm::TKelmAnimator* ani1;
    kelm::TKelmColorLabel* lblinfo;
    PageKit::TInfoLine InfoLine;   // what lblinfo says, one line or two as its width allows
    kelm::TKelmLabel* lblpath;
    kelm::TKelmCombobox* cbbdir;
    kelm::TKelmProgress* g1;
    kelm::TKelmButton *btnScan, *btncancel, *btnrescan, *btnExport, *btnignore, *BtnExConfig;
    kelm::TKelmListView* vtfiles;
    kelm::TKelmPanelHint* pht1;
    kelm::TKelmPopupMenu* pmfile;
    classlib::TTimer *tmrprocess, *tmr1;

    // Opens File with Params through the shell (Explorer at a row, the exported report); tests
    // replace it.
    std::function<void(const std::wstring& file, const std::wstring& params)> ShellRun;

    // The full paths the finder leaves out (compared without regard to case).
    classlib::TStringList IgnoreList;
    // The exclusions dialog while it is open.
    TFrmBFConfig* ExConfig = nullptr;

    uFastFindHelper::TScanHelper* Scanner() const { return scanner_.get(); }
    const uFastFindHelper::TFindOptions& Filter() const { return filter_; }
    const std::vector<std::unique_ptr<TDriveItem>>& Drives() const { return drives_; }
    std::vector<TDriveItem*> ChosenDrives() const { return chosen_; }
    int ScannedDrives() const { return scanned_; }
    // The last search's duration, from the click to the list shown (the scan clock's milliseconds).
    int64_t DurationMs() const { return durationMs_; }
    bool Searching() const { return searching_; }
    // What the last delete did: files deleted (or already gone) and files that could not be deleted.
    int LastDeleted() const { return deleted_; }
    int LastFailed() const { return failed_; }
    std::wstring ListFileName() const;

    // Actions.
    void StartScan();
    void StopScan();
    void DeleteChecked();
    void IgnoreChecked();
    void IgnoreSelected();
    // 0 checks every row, 1 unchecks every row, 2 inverts the checks.
    void SelectItems(int mode);
    void GoToItem();
    void ExportReport();
    void ShowIgnoredItems();
    // Writes the rows (folder + name, one a line) to FileName; false when it could not be written.
    bool WriteReport(const std::wstring& fileName) const;
    bool IsIgnored(const std::wstring& path) const;
    // Sets the check of Row as a click on its box does.
    void CheckRow(kelm::TKelmLvItem* row, bool checked);
    void FillDrives();
    void BuildFilter();
    // Reads and writes the ignore list file.
    void LoadIgnoreList();
    bool SaveIgnoreList() const;

    void ApplyLanguage() override;
    void FormShow() override;
    void SaveSettings() override;
    void WndProc(classlib::TMessage& m) override;

private:
    void CreateScanner();
    void TranslateControls();
    void BuildColumns();
    // The columns' captions in the language of the moment, their widths kept.
    void TitleColumns();
    void BuildPopupMenu();
    void UpdateButtons(bool repaint);
    void ShowResult();
    void AddResults();
    void FitColumns();
    void ComboText();
    bool HasChecked() const;
    void BeginScan();
    void PrepareScan();
    bool StartDriveFrom(size_t index);
    void OnDriveScanStarted();
    void OnDriveScanFinished();
    void EndSearch(bool stopped);
    void RemoveRows(bool (*pick)(kelm::TKelmLvItem*));
    void IgnoreRows(bool selected);
    void SortBy(int column);
    void PlaceBottomButtons();

    std::unique_ptr<uFastFindHelper::TScanHelper> scanner_;
    uFastFindHelper::TFindOptions filter_;
    std::vector<std::unique_ptr<TDriveItem>> drives_;
    std::vector<TDriveItem*> chosen_;
    TCleanConfig* config_ = nullptr;
    std::wstring ownLocations_;   // LocationsBig when the program has no data module
    size_t current_ = 0;          // index in chosen_ of the drive being searched
    int scanned_ = 0;
    int64_t startMs_ = 0;
    int64_t durationMs_ = 0;
    std::vector<std::wstring> leftOut_;   // places the search's walks left out, "path|reason"
    std::wstring CautionText() const;
    // The caution, and the places the last search's walks left out with why.
    std::wstring HintText() const;
    bool shownOnce_ = false, searching_ = false, destroying_ = false, listUnicode_ = false;
    int listedAtEnd_ = 0;         // rows the last search listed (deleting and ignoring take rows away)
    bool searchedOnce_ = false;   // a search ended: the info line gives its result, also when nothing was found
    int deleted_ = 0, failed_ = 0;
    int sortColumn_ = -1;
    bool sortAscending_ = false;
};
