// The window frame as root of the drawing model: it fills its host form, turns the host into a
// per-pixel-alpha layered window without non-client area, owns the back buffer into which the frame
// and every control of the window paint, and presents that buffer (only the changed rectangle where
// the system allows it).
#pragma once
#include <functional>
#include <stdexcept>
#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmFormStyle.h"
#include "Controls/Kelm/KelmStyles.h"
#include "Controls/Kelm/KelmPresent.h"

namespace kelm {

using classlib::TColor;
using classlib::TCustomForm;
using classlib::TFont;
using classlib::TMessage;

class EInvalidOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TKelmForm;
class TKelmPopupMenu;

// A caption button of the frame: a windowless control drawn from a state strip of BtnCount cells
// (normal, over, pressed, and disabled with 4 cells).
class TDFButton : public TKelmGraphicControl {
public:
    explicit TDFButton(TKelmForm* frame);
    int BtnCount = 3;
    TBitmap32 BtnImg;
    void Draw(TBitmap32& buf) override { DrawState(buf); }
    void DrawMouseState(TBitmap32& buf) override { DrawState(buf); }
    void DrawState(TBitmap32& buf);
    ~TDFButton() override;
    // The pointer on the button shows its Hint (with ShowHint) below it; leaving it or pressing it
    // takes the hint away.
    void MouseEnter() override;
    void MouseLeave() override;
    void MouseDown(classlib::TMouseButton button, classlib::TShiftState shift, int x, int y) override;
private:
    void HideHint();
    TKelmForm* frame_;
    bool hintShown_ = false;
};

using TKelmFormPaintEvent = std::function<void(classlib::TObject* sender, TBitmap32& abmp)>;
using TAniRectEvent = std::function<void(RECT& aniRect)>;

class TKelmForm : public TKelmParentControl {
public:
    explicit TKelmForm(TComponent* owner);
    ~TKelmForm() override;

    // Look.
    std::unique_ptr<TBitmap32> ImgLogo, ImgCaption;
    TColor BorderColor() const { return borderColor_; }
    void SetBorderColor(TColor c);
    bool UseSkin() const { return useSkin_; }
    void SetUseSkin(bool v);
    // The skin picture drawn inside the frame in the skinned look (copied).
    void SetSkinPic(const TBitmap32* pic);
    const TBitmap32* SkinBitmap() const { return skin_.get(); }
    TSkinDrawMode SkinDrawMode() const { return skinDrawMode_; }
    void SetSkinDrawMode(TSkinDrawMode m);
    TSkinMixMode SkinMixMode = SmmBlend;
    TKelmFormBtns FormBtns = FormBtn(WbiMenu) | FormBtn(WbiMinimize) | FormBtn(WbiMaximize);
    TKelmFormState FormState = WisNormal;
    const std::wstring& Caption() const { return caption_; }
    void SetCaption(const std::wstring& c);
    TFont CaptionFont;
    int CaptionHeight() const { return captionHeight_; }
    void SetCaptionHeight(int h);
    bool TopMost() const { return topMost_; }
    void SetTopMost(bool v);
    // Stored for compatibility; the buffer is never premultiplied in place (see UpdateLayeredForm).
    bool NeedFix = false;
    bool LogoActive = true;
    std::wstring LogoHint;
    void SetLogoTopFix(int v);
    void SetLogoLeftFix(int v);
    void SetTitleTopFix(int v);
    void SetTitleLeftFix(int v);
    bool CanMove = true, SupportReSize = false, CanMoveAny = false, SupportWin7AutoSize = false;
    // The style with the frame image, the caption-button strips and the margins of the outer band.
    TKelmFormStyle* FormStyle() const { return formStyle_.Get(); }
    void SetFormStyle(TKelmFormStyle* style);
    // Margins of the drawable box inside the buffer: the style's OutAlphaBox, 0 without a style.
    TKelmPadding GetFormSplit() const;
    // Takes the skin picture (set by SetSkinPic) into use and rebuilds the frame.
    void ApplySkinPic();

    RECT CaptionRect() const { return captionRect_; }
    RECT LogoRect() const { return logoRect_; }
    RECT TitleRect() const { return titleRect_; }
    TCustomForm* HostForm() const { return host_; }
    bool PresentLocked() const { return presentLocks_ > 0; }
    bool Rebuilding() const { return rebuilding_; }
    bool LayingOut() const { return layingOut_; }

    // Events.
    TKelmFormPaintEvent OnKelmFormPaint, OnAfterSkinDraw, OnAfterFormDraw, OnKelmFormAfterDraw;
    std::function<void(TControl* child)> OnBackGroundPaint;
    TAniRectEvent OnPrepareAniEffectBack;
    TNotifyEvent OnFirstFormShow, OnKelmSkinChange, OnFormMintoNormal, OnMinimize, OnKelmFormClick, OnKelmFormLeave;

    // Caption buttons (null when not made), their events and the frame's mouse events.
    TDFButton *BtnClose = nullptr, *BtnMax = nullptr, *BtnRestore = nullptr, *BtnMin = nullptr, *BtnMenu = nullptr,
              *BtnSkin = nullptr;
    TNotifyEvent OnKelmFormMax, OnKelmFormRestore, OnBtnMenuClick, OnBtnSkinClick, OnLogoClick, OnUserChangeFormSize;
    // The menu the menu button drops below itself (not owned; cleared when that menu goes away).
    TKelmPopupMenu* BtnPopuMenu() const { return btnPopuMenu_.Get(); }
    void SetBtnPopuMenu(TKelmPopupMenu* menu);
    std::function<void(classlib::TObject* sender, bool& canClose)> OnKelmCloseQuery;
    classlib::TMouseMoveEvent OnKelmFormMouseMove;
    // Size limits of edge sizing (0: no lower limit; the screen size for the upper one).
    struct TSizeConstraints {
        int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
    } Constraints;
    void CloseClick();
    void MaxClick();
    void RestoreClick();
    void MinClick();
    void MenuClick();
    void SkinClick();
    // The system hit-test code of the edge under the last mouse move without a button.
    int ResizeZone() const { return resizeZone_; }
    int HitTestEdges(int x, int y) const;
    bool LogoHot() const { return logoHot_; }

    // Whole-window operations.
    void UpdateLayeredForm();
    void RebuildFrame();
    void RedrawChildren();

    // Root side of the drawing model.
    void PresentAll() override { UpdateLayeredForm(); }
    void PresentRect(TControl* control, const RECT& rect) override;
    // Presents are held while locked. The locks nest: a redraw that locks and unlocks inside a
    // caller's lock (a container drawing its children) keeps the caller's lock. What was held back
    // is presented once the outermost lock ends: the rectangle covering the rectangles asked for, or
    // the whole window when that was asked for.
    void LockPresent() override { ++presentLocks_; }
    void UnlockPresent() override;
    // Ends a lock without presenting what it held: the caller presents it all next (a container
    // that drew its children), or the window is not on the screen yet.
    void EndChildrenLock();
    void ChildChanged(TControl* control) override;
    void ChildMouseStateChanged(TControl* control) override;
    void RedrawGraphicControl(TControl* control);
    // The focus mark over a control of a dialog that has the keyboard focus (R: its root rectangle).
    void MarkKeyFocus(TControl* control, const RECT& r);
    void RedrawParentControl(TControl* control, bool present);
    void RedrawFrameControl(TControl* control, bool present);
    void RefreshSubtreeBackgrounds(TControl* control);
    // The control to draw again in place of Control: itself, or, where it keeps no snapshot and
    // needs what lies beneath it (a page; a container hidden or no longer covering its rectangle),
    // its parent, and so on up; this frame when it comes to the root.
    TControl* RedrawTarget(TControl* control);
    // Paints the frame and draws every control again, then presents the whole window.
    void RepaintWhole();
    bool IsShowing(const TControl* control) const;

    void SetParent(TWinControl* newParent) override;
    void SetAlpha(int value) override;

protected:
    void Loaded() override;
    void AfterLoaded() override;
    void ColorChanged() override;
    void MouseLeave() override;
    void CreateCaptionButtons();
    void PositionCaptionButtons();
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void PaintFrame(int width, int height);
    void ApplyCutPoint();
    void DrawSkinPicture(const RECT& inner);
    void Notification(classlib::TComponent* c, classlib::TOperation op) override;
    void RestyleHost();
    void HostWindowProc(TMessage& m);
    // The host's size changed: SizeHost runs its own handling, then the frame follows.
    void OnHostSize(const std::function<void()>& sizeHost);
    void ComputeRects();
    void DrawLogo();
    void DrawTitle();
    bool HostIconic() const;
    bool CanPresent() const;

private:
    friend class TDFButton;
    TDFButton* MakeButton(const TBitmap32& img, const std::wstring& hint, void (TKelmForm::*click)());
    void PlaceButtons(bool snapshot);
    bool UpdateHover(int x, int y);
    void DoDrag(int x, int y);
    bool DoEdgeResize(TShiftState shift, int x, int y);
    bool CheckNewSize(int w, int h) const;
    void SetSizeCursor(classlib::TCursor c);
    int resizeZone_ = HTCLIENT;
    bool logoHot_ = false, logoPressed_ = false;
    void SetOffset(int& field, int v);
    void RestoreBackground(TKelmLinked& link, const RECT& r);
    TStyleRef<TKelmFormStyle> formStyle_{this};
    TStyleRef<TKelmPopupMenu> btnPopuMenu_{this};
    TColor skinAverage_ = classlib::clNone;
    TColor borderColor_ = classlib::clNone;
    bool useSkin_ = false;
    std::unique_ptr<TBitmap32> skin_;
    TSkinDrawMode skinDrawMode_ = SmAuto;
    std::wstring caption_;
    int captionHeight_ = 30;
    bool topMost_ = false;
    int logoTopFix_ = 0, logoLeftFix_ = 0, titleTopFix_ = 0, titleLeftFix_ = 0;
    RECT captionRect_{-1, -1, -1, -1}, logoRect_{-1, -1, -1, -1}, titleRect_{-1, -1, -1, -1};
    int presentLocks_ = 0;
    bool presentHeld_ = false;   // a present was asked for while locked
    // What the presents asked for while locked cover: the whole window, or the union of rectangles.
    bool heldWhole_ = false;
    RECT heldRect_{0, 0, 0, 0};
    void ForgetHeld();
    bool rebuilding_ = false, layingOut_ = false;
    TCustomForm* host_ = nullptr;
    std::function<void(TMessage&)> oldHostProc_;
    bool subclassed_ = false;
    TLayeredPresenter presenter_;
};

}  // namespace kelm
