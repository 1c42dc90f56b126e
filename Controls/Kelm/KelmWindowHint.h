// The modal wait box of long jobs: a small per-pixel-alpha popup with a busy animation, a line of
// text and an optional percentage. A worker ends the wait by posting WM_CLOSE to the popup with its
// result in wParam and kKelmHintCloseCode in lParam; no other close request is accepted, except the
// program's own (CloseWindowHint) and the owner window going away, so the wait always has a way out.
#pragma once
#include <memory>
#include <vector>
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmPopup.h"
#include "classlib/Timer.h"

namespace kelm {

// The close code a worker passes in lParam of the WM_CLOSE that ends a hint's wait.
inline constexpr LPARAM kKelmHintCloseCode = 0x4B484331;

class TKelmHintForm : public TKelmPopupForm {
public:
    TKelmHintForm(classlib::TComponent* owner, classlib::TCustomForm* ownerForm, SIZE size = SIZE{10, 10});
    bool ReadyShow = false;
    int ErrorCode() const { return errorCode_; }
    LPARAM CloseCode() const { return closeCode_; }
    void WndProc(classlib::TMessage& m) override;
private:
    int errorCode_ = 0;
    LPARAM closeCode_ = 0;
};

class TKelmWindowHint : public classlib::TComponent {
public:
    explicit TKelmWindowHint(classlib::TComponent* owner);
    ~TKelmWindowHint() override;
    TPngImage ImgForm, ImgAni;
    int FrameCount = 0;
    int DrawInterval = 33;
    TFont Font, PrecentFont;
    int Alpha = 255, AlphaWidth = 4;
    std::wstring RestoreHint = L"Hint1...", NewHint = L"Hint2...";
    int Min = 0, Max = 100, Precent = 0;
    bool ShowPrecent = false;
    classlib::TCursor WorkCusor = classlib::crHourGlass;
    TNotifyEvent OnClose;

    void CreateHintForm();
    HWND GetHintHandle();
    void ShowWindowHint(bool useNewHint, int left, int top, bool modal);
    void CloseWindowHint();
    int GetErrorCode() const { return form_ ? form_->ErrorCode() : 0; }
    void BuildImage(const std::wstring& text);
    // Cuts the animation frames (done when loading ends; call after setting them in code).
    void CutFrames();
    // The percentage text: "0%" or at least two digits and "%"; 0 for an empty range.
    std::wstring PercentText() const;

    TKelmHintForm* Form() const { return form_; }
    const TBitmap32& BaseImage() const { return base_; }
    RECT AniRect() const { return aniRect_; }
    int Frame() const { return timer_ ? static_cast<int>(timer_->Tag) : 0; }
    void Present();

protected:
    void Loaded() override;

private:
    void MakeForm(bool guard, SIZE size = SIZE{10, 10});
    void PaintTo(TBitmap32& buf);
    void Watch();
    void CaptureBeneath(const RECT& screenRect);
    std::vector<std::unique_ptr<TPngImage>> frames_;
    TBitmap32 base_;
    // What the screen showed where the popup goes, taken just before it shows: the picture's soft
    // edges (shadow, rounded corners) are laid over it, so the box looks the same on a screen that
    // shows a layered window's pixels without blending them with what lies beneath.
    TBitmap32 beneath_;
    RECT aniRect_{0, 0, 0, 0};
    TKelmHintForm* form_ = nullptr;
    classlib::TTimer* timer_ = nullptr;
    classlib::TTimer* watch_ = nullptr;
    HWND ownerWnd_ = nullptr;
    bool programClose_ = false;
};

}  // namespace kelm
