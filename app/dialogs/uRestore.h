// The "Restore" dialog: the registry backups of the data folder's Backup folder (the registry
// cleaner's ".reg" files with their problem counts, and the full ".rbk" archives) and the system's
// restore points, each restored or removed from here.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmWindowHint.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"
#include "classlib/Thread.h"

struct TRestoreData {
    double Date = 0;
    std::wstring FileName;          // empty for a restore point
    int Kind = 0;                   // 0 automatic (.reg), 1 manual (.rbk), 2 restore point
    std::wstring Description;
    std::int64_t SequenceNumber = 0;
    int Problems = 0;
};

// The kind's text ("Automatic backup", "Manual bakup").
std::wstring BackupKindText(int kind);

class TFrmRestore;

// Lists the system's restore points on a worker; the rows go to the dialog that is open when it
// ends (none when it was closed meanwhile). Frees itself.
class TLoadRestorePointThread : public classlib::TThread {
public:
    TLoadRestorePointThread();
    std::function<void()> OnStart, OnDone;

protected:
    void Execute() override;
};

class TFrmRestore : public classlib::TForm {
public:
    TFrmRestore(classlib::TComponent* owner, IPageHost& host);
    ~TFrmRestore() override;
    IPageHost& Host() const { return host_; }

    kelm::TKelmForm* dfrm1;
    kelm::TKelmFormStyle* style;
    kelm::TKelmButton *btnRegBk, *btnSysBK;
    kelm::TKelmPanel *pnlwork, *pnlbutton;
    kelm::TKelmListView* lv1;
    // A wheel turn over the dialog: the list takes the focus when it is shown; true when moved.
    bool FormMouseWheel();
    kelm::TKelmButton *btnrestore, *btnremove, *btnclose;
    kelm::TKelmWindowHint* wht1;

    // The folder whose Backup subfolder is listed (the data folder when not set).
    std::wstring Folder;
    const std::vector<std::unique_ptr<TRestoreData>>& Entries() const { return entries_; }
    bool ShowingRestorePoints() const { return pointsView_; }
    // False while the restore points are still being listed.
    bool RestorePointsLoaded() const { return pointsLoaded_; }

    void FormShow();
    void ApplyLanguage();
    void LoadBackups();
    void ShowBackups();
    void ShowRestorePoints();
    void UpdateButtons();
    void RemoveClick();
    void RestoreClick();
    // Restores one entry; false when it failed (the reason was shown).
    bool RestoreEntry(const TRestoreData& entry);
    // Adds a restore point's row data (the loader's hand-over, on the main thread).
    void AddRestorePoint(std::unique_ptr<TRestoreData> entry);
    void PointsLoaded();
    // The open dialog, if any (the loader's target).
    static TFrmRestore* Current();

private:
    void SetColumns(bool points);
    void SortEntries();
    void SelectView(bool points);
    IPageHost& host_;
    std::vector<std::unique_ptr<TRestoreData>> entries_;
    bool pointsView_ = false;
    bool pointsLoaded_ = false;
    bool folderSettled_ = false;
};
