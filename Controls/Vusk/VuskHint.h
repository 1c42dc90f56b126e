// The skinned balloon tooltip: a nine-sliced body around a word-wrapped text with an optional logo
// and title, and an arrow that points at a screen position. The balloon is a layered window that
// never takes activation; it stays for a pause and then fades out. Its arrow kind follows where the
// point lies in the work area (offsets of the work area included).
#pragma once
#include <array>
#include <memory>
#include <string>
#include "Controls/Vusk/VuskType.h"
#include "classlib/Forms.h"
#include "classlib/Timer.h"

namespace vusk {

enum class TVuskArrowKind { AkNone, AkLeftTop, AkTopCenter, AkRightTop, AkleftBottom, AkBottomCenter, AkRightBottom };

namespace VuskHint {

class TVuskHintForm : public classlib::TForm {
public:
    static constexpr const wchar_t* WindowClass = L"TCorvaneVuskBalloon";
    explicit TVuskHintForm(TComponent* owner);
    void WndProc(classlib::TMessage& m) override;
};

}  // namespace VuskHint

class TvuskHint : public classlib::TComponent {
public:
    explicit TvuskHint(TComponent* owner);
    ~TvuskHint() override;

    int AlphaWidth = 3;
    int Alpha = 255;
    TVuskArrowKind ArrowKind = TVuskArrowKind::AkTopCenter;
    int ArrowStateCount = 6;
    int InterVal = 33;
    const TPngImage& ImgForm() const { return imgForm_; }
    void SetImgForm(const TPngImage& p) { imgForm_ = p; }
    const TPngImage& ImgArrow() const { return imgArrow_; }
    void SetImgArrow(const TPngImage& p) { imgArrow_ = p; }
    const TPngImage& ImgLogo() const { return imgLogo_; }
    void SetImgLogo(const TPngImage& p) { imgLogo_ = p; }
    TVuskPadding FormSplit;
    const std::wstring& HintText() const { return hintText_; }
    void SetHintText(const std::wstring& s) { hintText_ = s; }
    const std::wstring& HintTitle() const { return hintTitle_; }
    void SetHintTitle(const std::wstring& s) { hintTitle_ = s; }
    TFont FontHint, FontTitle;
    int PauseTime = 5000;
    int DefaultWidth = 300;
    bool SuppressNext = false;

    void ShowAt(int x, int y);
    void ShowForLabel(classlib::TControl* label);
    void HideHint();

    VuskHint::TVuskHintForm* Window() const { return form_; }
    const TBitmap32& Balloon() const { return balloon_; }
    const RECT& TextRect() const { return textRect_; }
    classlib::TTimer* PauseTimer() const { return pause_.get(); }
    classlib::TTimer* FadeTimer() const { return fade_.get(); }
    // Where the title was written at the last render (body coordinates); -1, -1 for none.
    POINT TitleAt() const { return titleAt_; }

protected:
    void Loaded() override;
    // The work area the balloon is laid out in (the primary screen's).
    virtual RECT WorkArea() const;

private:
    void BuildArrowCells();
    void LayoutBalloon(int x, int y);
    void RenderBalloon(int w, int h);
    void UpdateBalloon();
    void StartFade();
    void FadeStep();
    void StopTimers();
    void ShowWindowAt(int x, int y, bool clickHides);

    TPngImage imgForm_, imgArrow_, imgLogo_;
    std::wstring hintText_, hintTitle_;
    int fadeStep_ = 5;
    TBitmap32 balloon_;
    TNinePieces pieces_;
    bool piecesCut_ = false;
    RECT textRect_{0, 0, 0, 0};
    std::array<TPngPtr, 6> arrows_;
    VuskHint::TVuskHintForm* form_ = nullptr;
    std::unique_ptr<classlib::TTimer> pause_, fade_;
    POINT titleAt_{-1, -1};
};

}  // namespace vusk
