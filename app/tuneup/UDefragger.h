// The registry defragmenter of the Tune-up section: "Analyse" has the hive helper save a compact
// copy of every hive (the main window hidden, a grey picture of the screen over the desktop, a small
// progress dialog), then lists each hive's current and new size and the share compaction removes;
// "Defrag" saves the hives again, registers the fresh copies for the next start and asks Windows
// to restart. The time of the last compaction and the megabytes saved are kept in config.ini.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Controls/Kelm/KelmAnimator.h"
#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanel.h"
#include "app/shell/PageFrame.h"
#include "app/tuneup/uDefProcess.h"
#include "system/uDefragHelper.h"

// "1,023 Bytes", "1.0 KB", "1.0 MB", "1.0 GB" with the system's separators.
std::wstring FormatHiveSize(std::int64_t size);

class TFrmRegDefragger : public TPageFrame {
public:
    TFrmRegDefragger(classlib::TComponent* owner, IPageHost& host);
    ~TFrmRegDefragger() override;

    kelm::TKelmPanel* pantop;
    kelm::TKelmAnimator* ani1;
    kelm::TKelmColorLabel* lblstat;
    kelm::TKelmLabel* lblinfo;
    kelm::TKelmButton *btnanalysis, *btndefrag;
    kelm::TKelmListView* vtdefrag;

    // Seam for the hive calls (tests: a hive list and a replacement of their own).
    std::shared_ptr<uDefragHelper::IHiveSystem> HiveSystem;
    // Whether the main window is hidden and the screen greyed during the analysis (tests keep it).
    bool HideMainWindow = true;
    // How long the analysis may run before the dialog stops it and closes (20 minutes).
    unsigned AnalysisLimitMs = 1200000;
    // How the dialog shows an error (a plain message box unless a test replaces it).
    std::function<void(const std::wstring&)> ErrorBoxForTests;

    void ApplyLanguage() override;
    classlib::TWinControl* WheelTarget() override { return vtdefrag; }
    void btnanalysisClick();
    void btndefragClick();
    void LoadStats();
    void SaveStats();
    void ShowLastTime();
    void ShowAnalysis();
    // An analysis that kept no hive: the reason in the top lines, no rows, Defrag shown but disabled.
    void ShowNothingAnalysed();
    void ShowRate();
    void FinishDefrag(LPARAM value);
    void WndProc(classlib::TMessage& m) override;

    std::int64_t CurrentSizeSum() const;
    std::int64_t NewSizeSum() const;
    double OverallRate() const;
    const uDefragHelper::THiveInfos& ListedHives() const { return hives_; }
    TFrmProcess* Process() const { return process_; }
    double LastTime() const { return lastTime_; }
    double SavedTotal() const { return savedTotal_; }
    // How many hives the last replacement registered, and the helper's report of it.
    int ReplacedCount() const { return replacedCount_; }
    const std::wstring& ReplaceReport() const { return replaceReport_; }
    bool RestartAsked() const { return restartAsked_; }
    // Whether the page closed after a replacement that asked for the restart.
    bool Closed() const { return closed_; }

private:
    void BuildColumns();
    void FillRows();
    void TranslateColumns();
    void DrawEmpty(classlib::TBitmap32& dst, const RECT& r);
    void SetState(const std::wstring& text, classlib::TColor color, bool bold, bool clear);
    uDefragHelper::THiveInfos hives_;
    TFrmProcess* process_ = nullptr;
    double lastTime_ = 0, savedTotal_ = 0;
    int replacedCount_ = 0;
    std::wstring replaceReport_;
    bool restartAsked_ = false;
    bool closed_ = false;
};
