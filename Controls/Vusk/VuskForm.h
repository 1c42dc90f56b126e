// The skinned form frame: dropped on an ordinary form, it restyles the host window as a borderless
// popup, takes over its window procedure and paints the whole window itself from PNG skin images
// (a nine-sliced frame image, a background picture or a plain colour, an overlay, logo, title,
// size grip and caption buttons). It can shape the window with a region, fades the window in and
// out with layered-window alpha, and shows an outer shadow in a separate click-through layered
// window that follows the host.
#pragma once
#include <functional>
#include <memory>
#include <vector>
#include "Controls/Kelm/KelmPresent.h"
#include "Controls/Vusk/VuskGraphicControl.h"
#include "classlib/Forms.h"
#include "classlib/Picture.h"

namespace vusk {

class TVuskPopupMenu;

using classlib::TCustomForm;
using classlib::TMessage;

// A caption button: a three-cell state strip (normal, over, pressed).
class TVuskCaptionBtn : public TVuskGraphicControl {
public:
    explicit TVuskCaptionBtn(TComponent* owner);
    void SetImgBtn(const TPngImage& img);
    const TPngImage& ImgBtn() const { return img_; }
    bool Hovered() const { return hover_; }
    bool Pressed() const { return pressed_; }
    void CutCells();
    void MouseMove(classlib::TShiftState s, int x, int y) override;
    void MouseDown(classlib::TMouseButton b, classlib::TShiftState s, int x, int y) override;
    void MouseUp(classlib::TMouseButton b, classlib::TShiftState s, int x, int y) override;
    void DoMouseLeave() override;
protected:
    void Loaded() override;
    void Paint() override;
private:
    TPngImage img_;
    std::array<TPngPtr, 3> cells_;
    bool hover_ = false, pressed_ = false;
};

// The shadow window: borderless, owned by the host window, layered and transparent to the mouse.
class TBorderForm : public classlib::TForm {
public:
    explicit TBorderForm(TComponent* owner);
    kelm::TLayeredPresenter Presenter;
protected:
    DWORD WindowExStyle() const override;
};

class TVuskForm : public classlib::TCustomControl, public IVuskPaintHost {
public:
    explicit TVuskForm(TComponent* owner);
    ~TVuskForm() override;

    // ---- stored properties ----
    TPngImage ImgForm, ImgShadowForm, ImgGrip, ImgBorder, ImgCaption, ImgLogo;
    TPngImage ImgBtnMin, ImgBtnMax, ImgBtnRestore, ImgBtnClose, ImgBtnMenu, ImgBtnSkin, ImgBtnSingleClose, ImgBtnSingleMin;
    TVuskPadding FormSplit, BoderSplit;
    TColor SkinColor() const { return skinColor_; }
    void SetSkinColor(TColor v);
    TColor FormKillColor = clNone;
    int ShadowWidth = 16;
    bool Exborder() const { return exborder_; }
    void SetExborder(bool v);
    bool ExBorderRgn = true;
    bool AlphaAnimationEffect = true;
    TVuskFormState FormState() const { return state_; }
    bool SupportResize = false;
    bool SupportWin7AutoSize = false;
    bool CanMove = true;
    bool CanMoveAny = false;
    bool CanShowKeyMenu = true;
    const std::wstring& Caption() const { return caption_; }
    void SetCaption(const std::wstring& v);
    TFont CaptionFont;
    int CaptionHeight = 30;
    int LogoTopFix = 0, LogoLeftFix = 0, TitleTopFix = 0, TitleLeftFix = 0;
    TVuskFormBtns FormBtns = FormBtn(TVuskFormBtn::WbiMenu) | FormBtn(TVuskFormBtn::WbiMinimize) | FormBtn(TVuskFormBtn::WbiMaximize);
    int BtnTopFix = 0, BtnRightFix = 0, BtnMargin = 0;
    std::wstring BtnMinHint = L"Minimize", BtnMaxHint = L"Maximize", BtnRestoreHint = L"Restore", BtnCloseHint = L"Close",
                 BtnMenuHint = L"Custom Menu", BtnSkinHint = L"Skin";
    void SetBtnMinHint(const std::wstring& v);
    void SetBtnMaxHint(const std::wstring& v);
    void SetBtnRestoreHint(const std::wstring& v);
    void SetBtnCloseHint(const std::wstring& v);
    void SetBtnMenuHint(const std::wstring& v);
    bool BtnShowHint = true;
    // The menu the menu button drops below itself (not owned; cleared when that menu goes away).
    TVuskPopupMenu* BtnPopuMenu() const { return popup_; }
    void SetBtnPopuMenu(TVuskPopupMenu* menu);

    TNotifyEvent OnBtnMenuClick, OnBtnSkinClick, OnLogoClick, OnVuskFormMax, OnVuskFormRestore, OnUserChangeFormSize,
        OnVuskSkinColorChange, OnVuskTitleChange, OnSkinChanged;
    std::function<void(TObject* sender, bool& canClose)> OnVuskCloseQuery;

    // ---- operations pages use ----
    classlib::TPicture SkinPicture;
    void UpdateSkinBackground(bool noRefresh);
    void HideBorderForm();
    void SetFormSize(int width, int height);
    void Maximize();
    void Restore();
    void CenterOnScreen(bool fade);

    // ---- read-only state (pages, alpha panels, tests) ----
    TCustomForm* Host() const { return host_; }
    const TBitmap32& DisplayBitmap() const { return display_; }
    const TBitmap32& NormalBitmap() const { return normal_; }
    const TBitmap32& ShadowBitmap() const { return shadow_; }
    TBorderForm* BorderForm() const { return border_; }
    bool BorderShown() const { return borderShown_; }
    int MinFormWidth = 0, MinFormHeight = 0;
    RECT CaptionRect() const { return captionRect_; }
    RECT LogoRect() const { return logoRect_; }
    RECT TitleRect() const { return titleRect_; }
    RECT GripRect() const { return gripRect_; }
    RECT ButtonRect(int i) const { return btnRects_[static_cast<size_t>(i)]; }
    TVuskCaptionBtn* Button(int i) const { return buttons_[static_cast<size_t>(i)]; }
    enum TBtnIndex { biMin, biMax, biRestore, biClose, biMenu, biSkin };
    int FadeSteps() const { return fadeSteps_; }
    int HitZone(int x, int y) const;
    bool ResizeMouseMove(classlib::TShiftState shift, int x, int y);
    bool CanResizeTo(int w, int h) const;
    void ApplyFormSize(int w, int h);
    // The rectangles of the window region as built from a frame image and its key colour.
    static std::vector<RECT> RegionFromKeyColour(const TPngImage& png, TColor key);

    void SetParent(TWinControl* parent) override;
    void PaintHostBackground(TBitmap32& target, POINT origin) override;
    void WndProc(TMessage& m) override;
    void MouseDown(classlib::TMouseButton b, classlib::TShiftState s, int x, int y) override;
    void MouseMove(classlib::TShiftState s, int x, int y) override;
    void MouseUp(classlib::TMouseButton b, classlib::TShiftState s, int x, int y) override;
    void MouseLeave() override;
    void Notification(TComponent* c, classlib::TOperation op) override;

protected:
    void Loaded() override;
    void PaintWindow(HDC dc) override;

private:
    void AttachHost();
    void HostWndProc(TMessage& m);
    void SetHostStyle(DWORD added, bool thickIfResizable);
    bool ResizableStyleApplies() const;
    void StartFade();
    void FadeStep();
    void SetWindowAlpha(BYTE a);
    void SetLayered(bool on);
    void ApplyRegion();
    void BuildFrameBitmap();
    void BuildOverlayBitmap();
    void DrawSkinPicture();
    void BuildShadowBitmap();
    void BuildMaxBitmap();
    void DrawFramePieces(TBitmap32& bmp) const;
    void ComputeRects();
    void LayoutCaptionButtons();
    void UpdateCaptionButtons();
    void PrepareDisplay();
    void DrawDecorations();
    void ShowBorderForm();
    void UpdateBorderForm();
    void MoveBorderForm(int x, int y);
    void CloseClick();
    void MenuClick();
    void DragMove(int x, int y);
    void FollowSystemResize(const RECT& proposed);
    TVuskCaptionBtn* MakeButton(int index, const wchar_t* name, const TPngImage& img, const std::wstring& hint);
    void SetHint(std::wstring& field, const std::wstring& v, int index);
    bool Has(TVuskFormBtn b) const { return (FormBtns & FormBtn(b)) != 0; }

    TCustomForm* host_ = nullptr;
    std::function<void(TMessage&)> hostPrevProc_;
    TColor skinColor_ = clNone;
    bool exborder_ = true;
    TVuskFormState state_ = TVuskFormState::WisNormal;
    std::wstring caption_;
    TVuskPopupMenu* popup_ = nullptr;

    TBitmap32 normal_, max_, display_, overlay_, shadow_;
    TNinePieces frame_, borderPieces_;
    TBorderForm* border_ = nullptr;
    bool borderShown_ = false;
    bool decorationsDirty_ = true;
    bool programmaticResize_ = false;
    bool minimised_ = false;
    bool hiddenInactive_ = false;
    bool resizing_ = false;
    bool versionAbove5_ = true;
    int fadeSteps_ = 0;
    RECT captionRect_{}, logoRect_{-1, -1, -1, -1}, titleRect_{-1, -1, -1, -1}, gripRect_{-1, -1, -1, -1};
    std::array<RECT, 6> btnRects_{};
    std::array<TVuskCaptionBtn*, 6> buttons_{};
    int savedLeft_ = -1000, savedTop_ = -1000;
    int zone_ = 1;
    POINT downPt_{-1, -1};
    bool overLogo_ = false, logoPressed_ = false;
    bool refreshMax_ = false, refreshRestore_ = false;
};

}  // namespace vusk
