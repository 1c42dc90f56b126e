// The progress dialog of the registry defragmenter: made at the first analysis and shown modally
// while the hive helper saves a compact copy of every hive; kept, hidden, with the helper and its
// hive list for the replacement that "Defrag" starts.
#pragma once
#include <memory>

#include "Controls/Vusk/VuskAnimator.h"
#include "Controls/Vusk/VuskForm.h"
#include "Controls/Vusk/VuskLabel.h"
#include "Controls/Vusk/VuskProgress.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"
#include "classlib/Timer.h"
#include "system/uDefragHelper.h"

class TFrmProcess : public classlib::TForm {
public:
    TFrmProcess(classlib::TComponent* owner, IPageHost& host,
                std::shared_ptr<uDefragHelper::IHiveSystem> system = nullptr);
    ~TFrmProcess() override;

    vusk::TVuskForm* VuskForm1;
    vusk::TVuskAnimator* VuskAnimator1;
    vusk::TVuskLabel *lblwait, *lblinfo;
    vusk::TVuskProgress* pb1;
    classlib::TTimer *tmr1, *tmr2;

    void ApplyLanguage();
    void CreateHelper();
    // Has the helper register every copy for the next start (saving each hive again first); the end
    // is reported to PageWindow as message 2025 (1126, 1).
    void StartReplace(HWND pageWindow);
    void WndProc(classlib::TMessage& m) override;
    // Stops the analysis and waits for its worker, then closes the dialog (the time limit).
    void TimeUp();

    uDefragHelper::THiveInfos Hives;
    uDefragHelper::THivesHelper* Helper() const { return helper_.get(); }
    // The errors shown during the runs, in order (the plain message box shows each one).
    std::vector<std::wstring> Errors;
    // How an error is shown (a plain message box unless a test replaces it).
    std::function<void(const std::wstring&)> ShowErrorBox;

private:
    void PrepareRun(int mode);
    void HiveDone();
    void ShowError();
    void RunEnded(int mode);
    IPageHost& host_;
    std::shared_ptr<uDefragHelper::IHiveSystem> system_;
    std::unique_ptr<uDefragHelper::THivesHelper> helper_;
    HWND pageWindow_ = nullptr;
    bool shownOnce_ = false;
};
