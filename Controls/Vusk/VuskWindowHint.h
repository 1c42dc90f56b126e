// The waiting window: a layered PNG background with a looping animation on its left, one line of
// text beside it and, when asked, a percentage over the animation. Shown modelessly or modally; the
// program ends it from the main thread with CloseHint, and a worker ends a modal wait with
// PostWorkerResult, which hands its two result codes to the window. A close message that neither of
// these asked for (from another process, or any other sender) leaves the window up and its codes
// untouched.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "Controls/Vusk/VuskType.h"
#include "classlib/Forms.h"
#include "classlib/Timer.h"

namespace vusk {

namespace VuskWindowHint {

class TVuskHintForm : public classlib::TForm {
public:
    static constexpr const wchar_t* WindowClass = L"TCorvaneVuskWaitHint";
    explicit TVuskHintForm(TComponent* owner);
    bool ReadyShow = false;
    int ErrorCode() const { return errorCode_; }
    int CloseCode() const { return closeCode_; }
    // Decides whether a close message is one this window was told to expect; the default takes none.
    std::function<bool(WPARAM, LPARAM)> AcceptClose;
    // Closes the window once: a modal show is ended through its modal result.
    void CloseWindow();
    void WndProc(classlib::TMessage& m) override;

private:
    int errorCode_ = 0, closeCode_ = 0;
};

}  // namespace VuskWindowHint

class TVuskWindowHint : public classlib::TComponent {
public:
    explicit TVuskWindowHint(TComponent* owner);
    ~TVuskWindowHint() override;

    TFont Font, PrecentFont;
    int Alpha = 255;
    int Min = 0, Max = 100, Precent = 0;
    bool ShowPrecent = false;
    int AlphaWidth = 4;
    const TPngImage& ImgForm() const { return imgForm_; }
    void SetImgForm(const TPngImage& p) { imgForm_ = p; }
    const TPngImage& ImgAni() const { return imgAni_; }
    void SetImgAni(const TPngImage& p) { imgAni_ = p; }
    std::wstring RestoreHint = L"Preparing to restore the system...";
    std::wstring NewHint = L"Creating a system restore poing...";
    int FrameCount = 0;
    classlib::TCursor WorkCusor = classlib::crHourGlass;
    int DrawInterval = 33;
    classlib::TNotifyEvent OnClose;

    void ShowAt(bool useNewHint, int x, int y, bool modal);
    // Main thread: closes the window (ending a modal show).
    void CloseHint();
    // Any thread (the worker a modal show waits for): hands the result codes to the window and asks
    // it to close, by the posted close message of the window-hint protocol. False when no window is up.
    bool PostWorkerResult(int errorCode, int closeCode);

    VuskWindowHint::TVuskHintForm* HintForm() const { return form_; }
    HWND HintHandle() const { return hwnd_; }
    classlib::TTimer* FrameTimer() const { return timer_.get(); }
    const TBitmap32& BaseFrame() const { return base_; }
    const TBitmap32& WorkFrame() const { return work_; }
    const RECT& AniRect() const { return aniRect_; }
    const RECT& TextRect() const { return textRect_; }
    bool CloseRequested() const { return closeRequested_; }
    int FrameIndex() const;
    // The percentage text that DrawPercent writes.
    std::wstring PercentText() const;

protected:
    void Loaded() override;

private:
    void BuildFrames();
    void PrepareFrame(const std::wstring& text);
    void NextFrame();
    void RenderHint();
    void DrawPercent();
    bool TakeClose(WPARAM w, LPARAM l);

    TPngImage imgForm_, imgAni_;
    std::vector<TPngPtr> frames_;
    TBitmap32 base_, work_;
    std::unique_ptr<classlib::TTimer> timer_;
    VuskWindowHint::TVuskHintForm* form_ = nullptr;
    HWND hwnd_ = nullptr;
    RECT aniRect_{0, 0, 0, 0}, textRect_{0, 0, 0, 0};
    bool closeRequested_ = false;
    std::mutex pendingLock_;
    bool pending_ = false;
    WPARAM pendingW_ = 0;
    LPARAM pendingL_ = 0;
};

}  // namespace vusk
