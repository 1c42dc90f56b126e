// The non-client painter and its skin resource. A painter subclasses an ordinary form (through the
// form's replaceable window procedure) and answers the non-client messages itself: the frame size,
// hit testing, painting of a skinned caption band, caption buttons and border, button presses and
// size limits. Every picture and measure comes from a shareable resource component, so one resource
// can dress several windows.
//
// The form grows by the caption band once, when the painter first hooks it; later resource changes
// only re-style the frame. A hit test keeps the painter's answer, since only the painter knows where
// its caption, buttons and border lie.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Controls/Vusk/VuskType.h"
#include "classlib/Forms.h"
#include "classlib/Picture.h"
#include "classlib/Timer.h"

namespace vusk {

enum class TVuskNcBtnEnum {
    wnbNULL, wnbCaption, wnbLogo, wnbCustom1, wnbSkin, wnbMenu, wnbMinimize, wnbMaximize, wnbClose
};
using TVuskShowNcBtns = unsigned;  // bit (1 << TVuskNcBtnEnum)
inline constexpr TVuskShowNcBtns NcBtn(TVuskNcBtnEnum b) { return 1u << static_cast<unsigned>(b); }

// Hit codes of the caption buttons that the system has no code for.
inline constexpr int HTVUSKMENU = 100, HTVUSKSKIN = 101, HTVUSKCUSTOM1 = 102, HTVUSKEXTEN = 103, HTVUSKCAPTION = 104;
int NcBtnHitCode(TVuskNcBtnEnum kind);
bool IsNcBtnHitCode(int code);

// Whether desktop composition is on; tests replace the source (an empty function restores the system's).
void SetDwmCompositionSource(std::function<bool()> source);
bool DwmCompositionEnabled();

class TVuskNcResource;

namespace VuskNcPaintor {

// One caption button's pictures: a strip of BtnStateCount cells (normal, hover, pressed).
class TVuskCaptionBtn {
public:
    explicit TVuskCaptionBtn(TVuskNcBtnEnum kind) : kind_(kind) {}
    virtual ~TVuskCaptionBtn() = default;
    TVuskCaptionBtn(const TVuskCaptionBtn&) = delete;
    TVuskCaptionBtn& operator=(const TVuskCaptionBtn&) = delete;

    TPngImage ImgBtn;
    int BtnStateCount = 3;
    std::wstring Hint;
    int Left = 0, Right = 0, Top = 0;
    std::intptr_t Tag = 0;
    TVuskNcBtnEnum Kind() const { return kind_; }

    virtual void BuildCells();
    virtual void DrawState(TBitmap32& canvas, const RECT& r, int state);
    virtual const TPngImage* GetCell(int index) const;
    virtual int GetBtnWidth() const;
    virtual int GetBtnHeight() const;

protected:
    std::vector<TPngPtr> cells_;

private:
    TVuskNcBtnEnum kind_;
};

// The maximise button: its restore strip is drawn while the window is maximised (states 10 and up).
class TVuskMaxBtn : public TVuskCaptionBtn {
public:
    TVuskMaxBtn() : TVuskCaptionBtn(TVuskNcBtnEnum::wnbMaximize) {}
    TPngImage ImgRestore;
    void BuildCells() override;
    const TPngImage* GetCell(int index) const override;

private:
    std::vector<TPngPtr> restore_;
};

class TVuskFormLogo : public TVuskCaptionBtn {
public:
    TVuskFormLogo() : TVuskCaptionBtn(TVuskNcBtnEnum::wnbLogo) { Left = 4; }
};

// The caption text's place in the button row; the painter draws the text itself.
class TVuskFormText : public TVuskCaptionBtn {
public:
    TVuskFormText() : TVuskCaptionBtn(TVuskNcBtnEnum::wnbCaption) { Left = 4; }
    void DrawState(TBitmap32&, const RECT&, int) override {}
    int GetBtnWidth() const override { return 1; }
    int GetBtnHeight() const override { return 16; }
};

class TVuskFormCaption {
public:
    TVuskFormCaption();
    int Height;
    TPngImage ImgBkgr;
    TColor ColorBkgr() const { return colorBkgr_; }
    void SetColorBkgr(TColor c);
    TVuskPadding ImgSplit;
    TFont Font;
    std::wstring Text;
    int TextAlign = 0, TextLeftFix = 2, TextTopFix = 0;  // stored only
    void Prepare();
    void Draw(TBitmap32& canvas, const RECT& r);

private:
    TColor colorBkgr_;
    TPngPtr solid_;
};

class TVuskFormClient {
public:
    TPngImage ImgBkgr;
    TColor ColorBkgr = classlib::clWindow;
    TVuskPadding ImgSplit;
    void Draw(TBitmap32& canvas, const RECT& r);
};

class TVuskFormBorder {
public:
    TVuskFormBorder();
    int Left, Top, Right, Bottom;
    TPngImage ImgBkgr;
    TColor ColorBkgr() const { return colorBkgr_; }
    void SetColorBkgr(TColor c);
    bool ShowNotDWM = true;
    // The widths that count: none while composition is on and ShowNotDWM is set.
    RECT GetWidths() const;
    void BuildPieces();
    void Draw(TBitmap32& canvas, int w, int h, const RECT& frameWidths);

private:
    TColor colorBkgr_;
    TNinePieces pieces_;
};

// A picture composed of a skin and its shadow, split into a caption part and a client part.
class TVuskFormSkin {
public:
    explicit TVuskFormSkin(TVuskNcResource* owner) : owner_(owner) {}
    bool Active = false;
    classlib::TPicture Skin;
    TPngImage Shadow;
    int DrawMode = 0;  // stored only
    void Compose();
    bool Composed() const { return composed_ && !composed_->Empty(); }
    void DrawCaption(TBitmap32& canvas, const RECT& r);
    void DrawClient(TBitmap32& canvas, const RECT& r);

private:
    TVuskNcResource* owner_;
    TPngPtr composed_, caption_, client_;
};

// The caption buttons' hint: shown 500 ms after the pointer reaches a button, for 1.5 s.
class TVuskNcHintWnd {
public:
    explicit TVuskNcHintWnd(classlib::TComponent* owner);
    void Popup(const std::wstring& text);
    void HideNow();
    bool Showing() const { return hint_.Showing(); }
    bool Pending() const { return show_->Enabled(); }
    const std::wstring& Text() const { return text_; }
    classlib::TTimer* ShowTimer() const { return show_; }
    classlib::TTimer* HideTimer() const { return hide_; }

private:
    classlib::THintWindow hint_;
    classlib::TTimer* show_;
    classlib::TTimer* hide_;
    POINT at_{0, 0};
    std::wstring text_;
};

}  // namespace VuskNcPaintor

class TVuskNcResource : public classlib::TComponent {
public:
    explicit TVuskNcResource(TComponent* owner);
    ~TVuskNcResource() override;

    int BtnTopFix = 0;
    int BtnRightFix = 4;
    VuskNcPaintor::TVuskFormText CaptionText;
    VuskNcPaintor::TVuskFormLogo FormLogo;
    VuskNcPaintor::TVuskCaptionBtn BtnCustom1{TVuskNcBtnEnum::wnbCustom1};
    VuskNcPaintor::TVuskCaptionBtn BtnSkin{TVuskNcBtnEnum::wnbSkin};
    VuskNcPaintor::TVuskCaptionBtn BtnMenu{TVuskNcBtnEnum::wnbMenu};
    VuskNcPaintor::TVuskCaptionBtn BtnMinimize{TVuskNcBtnEnum::wnbMinimize};
    VuskNcPaintor::TVuskMaxBtn BtnMaximize;
    VuskNcPaintor::TVuskCaptionBtn BtnClose{TVuskNcBtnEnum::wnbClose};
    VuskNcPaintor::TVuskFormCaption FormCaption;
    VuskNcPaintor::TVuskFormClient FormClient;
    VuskNcPaintor::TVuskFormBorder FormBorder;
    VuskNcPaintor::TVuskFormSkin LayerSkin{this};
    bool ShowHint = true;
    classlib::TNotifyEvent OnSkinChanged;  // stored only

    // The button object of a kind (1 to 8), else null.
    VuskNcPaintor::TVuskCaptionBtn* Button(TVuskNcBtnEnum kind);
    void ShowButtonHint(POINT p, const std::wstring& text);
    void HideButtonHint();
    VuskNcPaintor::TVuskNcHintWnd* HintWnd() const { return hint_.get(); }
    void DrawCaption(TBitmap32& canvas, const RECT& r);
    void DrawClient(TBitmap32& canvas, const RECT& r);

protected:
    void Loaded() override;

private:
    std::unique_ptr<VuskNcPaintor::TVuskNcHintWnd> hint_;
};

// Draws Png nine-sliced into R: the margins of Padding are kept, the rest stretched (the whole image
// stretched when every margin is 0).
void DrawNineSlice(TBitmap32& canvas, const RECT& r, TPngImage& png, const TVuskPadding& padding);

// Form encoding of text taken as ANSI bytes: letters, digits and ! $ ' ( ) * - . _ @ kept, a blank
// as "+", every other byte as %xx in lower case.
std::string URLEncode(const std::wstring& source);

class TVuskCoustomPaintor;

// One shown button: its group, its rectangle in window coordinates and its pictures.
struct TDrawBtnRect {
    bool AlignLeft = false;
    RECT Rect{0, 0, 0, 0};
    VuskNcPaintor::TVuskCaptionBtn* Btn = nullptr;
};
using PDrawBtnRect = TDrawBtnRect*;

using TOnNcBtnClick = std::function<void(TVuskCoustomPaintor* sender, PDrawBtnRect btn)>;
using TOnDrawBtnEvent = std::function<void(TVuskCoustomPaintor* sender, PDrawBtnRect btn, TBitmap32& canvas)>;

struct TVuskWndFixSize {
    int MinWidth = -1, MinHeight = -1, MaxWidth = -1, MaxHeight = -1;
};

// An extra caption button of the program's own.
class TVuskExtenBtn {
public:
    std::wstring Caption;
    VuskNcPaintor::TVuskCaptionBtn Btn{TVuskNcBtnEnum::wnbNULL};
    bool AlignLeft = false;
    bool Visiable = true;
};

class TVuskCoustomPaintor : public classlib::TComponent {
public:
    explicit TVuskCoustomPaintor(TComponent* owner);
    ~TVuskCoustomPaintor() override;

    TVuskNcResource* Resource() const { return resource_; }
    void SetResource(TVuskNcResource* r);
    bool Resizeable() const { return resizeable_; }
    void SetResizeable(bool v);
    TVuskShowNcBtns ShowBtns() const { return showBtns_; }
    void SetShowBtns(TVuskShowNcBtns v);
    TOnNcBtnClick OnButtonClick;
    TOnDrawBtnEvent OnAfterDrawBtn;
    classlib::TNotifyEvent OnUpdateNc;  // stored only
    TVuskWndFixSize FixSize;
    std::vector<std::unique_ptr<TVuskExtenBtn>> ExtenBtns;
    TVuskExtenBtn& AddExtenBtn();
    bool ShowCaption = true, ShowBorder = true, ShowClient = true;

    virtual void AttachControl(classlib::TWinControl* control);
    classlib::TWinControl* Host() const { return host_; }
    bool Hooked() const { return static_cast<bool>(savedProc_); }
    int CaptionHeight() const;
    RECT FrameWidths() const { return frame_; }
    RECT CaptionRect() const { return captionRect_; }
    const std::vector<std::unique_ptr<TDrawBtnRect>>& ButtonList() const { return buttons_; }
    PDrawBtnRect HotButton() const { return hot_; }
    PDrawBtnRect PressedButton() const { return pressed_; }
    // The hit code of a screen point.
    int HitTest(POINT screen);
    const TBitmap32& WindowBitmap() const { return windowBmp_; }
    // Lays the buttons out in the current caption rectangle (what a paint does first).
    void LayoutButtons();

protected:
    void Loaded() override;
    void Notification(TComponent* component, classlib::TOperation operation) override;
    virtual void PaintNonClient(classlib::TMessage& m);
    virtual void EraseBackground(classlib::TMessage& m);
    void ApplyFrame(int reason);
    void NcWndProc(classlib::TMessage& m);
    void CallSaved(classlib::TMessage& m);
    // Copies the frame (everything but the client area) of the window bitmap to the window.
    void CopyFrameToWindow(classlib::TMessage& m, bool bandsOnly);
    void CalcFrameWidths();
    RECT GetCaptionRect() const;
    POINT ScreenToWindow(POINT p) const;
    RECT ClientRectInWindow() const;
    bool HostMaximised() const;
    void BuildButtonList();
    void ClearButtonList();
    PDrawBtnRect ButtonAt(POINT windowPoint) const;
    void DrawButtons(TBitmap32& canvas);
    void DrawCaptionText(TBitmap32& canvas, const RECT& r);
    int CaptionTextWidth(const std::wstring& text) const;
    std::wstring HostText() const;
    void RepaintFrame();

    bool passOn_ = true;
    TBitmap32 windowBmp_, clientBmp_;

private:
    void Unhook();
    DWORD savedStyle_ = 0;
    int sysFrame_ = 0;
    std::function<void(classlib::TMessage&)> savedProc_;
    PDrawBtnRect pressed_ = nullptr, hot_ = nullptr;
    RECT captionRect_{0, 0, 0, 0};
    std::vector<std::unique_ptr<TDrawBtnRect>> buttons_;
    bool resizeable_ = true;
    TVuskNcResource* resource_ = nullptr;
    TVuskShowNcBtns showBtns_ = NcBtn(TVuskNcBtnEnum::wnbCaption) | NcBtn(TVuskNcBtnEnum::wnbLogo) |
                                NcBtn(TVuskNcBtnEnum::wnbClose);
    RECT frame_{0, 0, 0, 0};
    classlib::TWinControl* host_ = nullptr;
    bool grown_ = false;
};

// The painter of an ordinary form: attaches itself to its owner when the owner is a form.
class TVuskNcPaintor : public TVuskCoustomPaintor {
public:
    explicit TVuskNcPaintor(TComponent* owner);

protected:
    void PaintNonClient(classlib::TMessage& m) override;
    void EraseBackground(classlib::TMessage& m) override;
};

}  // namespace vusk
