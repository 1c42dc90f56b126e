/*
 * Turns an ordinary form into a borderless skinned window with its own caption buttons, shadow
 * window, fade-in, maximising and edge resizing. Loaded hooks the host's window procedure, cuts
 * the skin images and composes one background for the normal size and, where needed, one for the
 * maximised size. Painting copies the fitting background into display_, adds logo, title and grip,
 * and serves it to the window and to children that ask for what lies behind them. After a change
 * of size the order is button layout, rectangles, buttons, then region, since the buttons are
 * moved to the places just computed. state_, programmaticResize_ and resizing_ tell the message
 * hook which size changes are its own.
 */
#include "Controls/Vusk/VuskForm.h"
#include <windowsx.h>
#include <algorithm>
#include <stdexcept>
#include "Controls/Vusk/VuskPopupMenu.h"
#include "classlib/OsFacts.h"

namespace vusk {

using classlib::TShiftState;

namespace {

// Requests share this id, so a new SetTimer replaces a pending one and several requests end in one
// fade step.
constexpr UINT_PTR kFadeTimer = 1;
constexpr DWORD kStyleMask = 0x7F3BFF7F;  // takes out popup, caption, thick frame and bit $80

RECT WorkArea()
{
    // Filled with the full primary screen first, so a failing system call still leaves a usable
    // rectangle.
    RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

bool HostVisible(TCustomForm* h) { return h && h->HandleAllocated() && IsWindowVisible(h->Handle()); }

}  // namespace

// ---- caption button ----

TVuskCaptionBtn::TVuskCaptionBtn(TComponent* owner) : TVuskGraphicControl(owner) { SetTransparent(true); }

// Only stores the picture. CutCells has to run afterwards, as MakeButton does by hand and Loaded
// does for a loaded button.
void TVuskCaptionBtn::SetImgBtn(const TPngImage& img)
{
    if (&img == &img_) return;
    img_ = img;
}

void TVuskCaptionBtn::Loaded()
{
    TVuskGraphicControl::Loaded();
    CutCells();
}

// Cuts three side-by-side cells, normal, hover and pressed, and takes the button's size from the
// first: a 90 x 20 image makes a 30 x 20 button. An empty image leaves no cells and the size
// unchanged.
void TVuskCaptionBtn::CutCells()
{
    for (auto& c : cells_) c.reset();
    if (img_.Empty()) return;
    for (int i = 0; i < 3; ++i) cells_[static_cast<size_t>(i)] = SplitPngFrame(img_, 3, i);
    if (cells_[0]) SetBounds(Left(), Top(), cells_[0]->Width(), cells_[0]->Height());
}

void TVuskCaptionBtn::Paint()
{
    PrepareBuffer();
    // Pressed wins over hover, so a button held down keeps its pressed picture even after the
    // pointer has left it.
    const TPngImage* cell = pressed_ ? cells_[2].get() : hover_ ? cells_[1].get() : cells_[0].get();
    if (cell) DrawPng(Buffer(), RECT{0, 0, Width(), Height()}, *cell);
    TVuskGraphicControl::Paint();
}

void TVuskCaptionBtn::MouseMove(TShiftState s, int x, int y)
{
    // The first move after entering serves as the enter event; the flag keeps later moves from
    // redrawing or showing the hint again.
    if (!hover_) {
        hover_ = true;
        Redraw();
        // The button's hint ("Close", "Minimize", ...) below it while the pointer is on it.
        if (ShowHint && !Hint.empty()) classlib::Application().ActivateHint(ClientToScreen(POINT{0, Height()}), Hint);
    }
    TVuskGraphicControl::MouseMove(s, x, y);
}

void TVuskCaptionBtn::MouseDown(classlib::TMouseButton b, TShiftState s, int x, int y)
{
    // The hint goes at the press, before the click can hide the button or close the window under
    // it.
    if (hover_ && ShowHint && !Hint.empty()) classlib::Application().CancelHint();
    if (hover_ && !pressed_) {
        pressed_ = true;
        Redraw();
    }
    TVuskGraphicControl::MouseDown(b, s, x, y);
}

void TVuskCaptionBtn::MouseUp(classlib::TMouseButton b, TShiftState s, int x, int y)
{
    if (pressed_) {
        pressed_ = false;
        Redraw();
    }
    TVuskGraphicControl::MouseUp(b, s, x, y);
}

void TVuskCaptionBtn::DoMouseLeave()
{
    TVuskGraphicControl::DoMouseLeave();
    if (hover_) {
        hover_ = false;
        if (ShowHint && !Hint.empty()) classlib::Application().CancelHint();
        Redraw();
    }
}

// ---- shadow window ----

TBorderForm::TBorderForm(TComponent* owner) : classlib::TForm(owner, L"TBorderForm")
{
    BorderStyle = classlib::TBorderStyle::bsNone;
    // The position is left alone by the form because ShowBorderForm and MoveBorderForm place the
    // window themselves.
    Position = classlib::TPosition::poDesigned;
    FinishLoading();
}

// Layered allows per-pixel transparency, and transparent lets mouse input fall through the shadow
// to the windows below.
DWORD TBorderForm::WindowExStyle() const { return classlib::TForm::WindowExStyle() | WS_EX_LAYERED | WS_EX_TRANSPARENT; }

// ---- the form frame ----

TVuskForm::TVuskForm(TComponent* owner) : classlib::TCustomControl(owner)
{
    ControlStyle = classlib::csAcceptsControls | classlib::csCaptureMouse | classlib::csClickEvents |
                   classlib::csDoubleClicks | classlib::csReplicatable;
    SetAlign(classlib::TAlign::alClient);
    // A left of -1 marks a rectangle as absent throughout this class.
    for (auto& r : btnRects_) r = RECT{-1, -1, -1, -1};
}

// The hook captures this, so the host must get its old procedure back before the frame goes away.
// The timer is stopped first, as its message means nothing to the old procedure.
TVuskForm::~TVuskForm()
{
    if (host_) {
        if (host_->HandleAllocated()) KillTimer(host_->Handle(), kFadeTimer);
        host_->WindowProc = hostPrevProc_;
    }
}

// Refuses a wrong parent before anything changes. Null is let through, because that is how a
// control is taken off its parent.
void TVuskForm::SetParent(TWinControl* parent)
{
    if (parent && !dynamic_cast<TCustomForm*>(parent)) throw std::invalid_argument("VuskForm requires a FORM as parent!");
    classlib::TCustomControl::SetParent(parent);
}

void TVuskForm::Notification(TComponent* c, classlib::TOperation op)
{
    classlib::TCustomControl::Notification(c, op);
    if (op == classlib::TOperation::opRemove && popup_ && c == popup_) popup_ = nullptr;
}

// Keeps a free notification registered for the current menu, so Notification can clear popup_ if
// the menu is destroyed before the frame.
void TVuskForm::SetBtnPopuMenu(TVuskPopupMenu* menu)
{
    if (menu == popup_) return;
    if (popup_) RemoveFreeNotification(popup_);
    popup_ = menu;
    if (menu) FreeNotification(menu);
}

// ---- host ----

void TVuskForm::AttachHost()
{
    auto* host = dynamic_cast<TCustomForm*>(Parent());
    if (!host) return;
    HWND h = host->Handle();
    DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    // The system's border and caption are taken off, but the system menu and the minimise and
    // maximise styles stay.
    style = (style & kStyleMask) | WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(style));
    // Nothing moves here; SWP_FRAMECHANGED makes Windows recompute the frame, which a changed
    // style alone does not do.
    SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // In the designer host_ stays null, so Loaded stops after this call and the destructor has
    // nothing to undo.
    if (IsDesigning()) return;
    host_ = host;
    // Kept before the replacement, because HostWndProc passes on to it whatever it does not answer
    // itself.
    hostPrevProc_ = host->WindowProc;
    host->WindowProc = [this](TMessage& m) { HostWndProc(m); };
    // The frame's window must exist before the host restyles its children.
    HandleNeeded();
}

// versionAbove5_ is filled in late in Loaded, so this answer can be relied on only after that
// point.
bool TVuskForm::ResizableStyleApplies() const { return SupportWin7AutoSize && SupportResize && versionAbove5_; }

// Rebuilds the whole style word from the masked current one plus the wanted bits.
void TVuskForm::SetHostStyle(DWORD added, bool thickIfResizable)
{
    if (!host_ || !host_->HandleAllocated()) return;
    HWND h = host_->Handle();
    DWORD style = (static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)) & kStyleMask) | added;
    if (thickIfResizable && ResizableStyleApplies()) style |= WS_THICKFRAME;
    // SetWindowLong writes the complete style, so the visible bit is taken from the window's real
    // state to keep the two in agreement.
    SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(style | (IsWindowVisible(h) ? WS_VISIBLE : 0)));
    SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void TVuskForm::Loaded()
{
    classlib::TCustomControl::Loaded();
    AttachHost();
    if (!host_) return;
    const bool noCut = FormSplit.Left == FormSplit.Right && FormSplit.Top == FormSplit.Bottom;
    // An uncut image on a fixed-size form dictates the size, so the host takes it before anything
    // is measured.
    if (!SupportResize && !ImgForm.Empty() && noCut) host_->SetBounds(host_->Left(), host_->Top(), ImgForm.Width(), ImgForm.Height());
    // Aligning first gives this control its final Width and Height, from which the bitmaps below
    // are made.
    AlignControls();
    if (Parent()) Parent()->AlignControls();
    normal_.SetSize(Width(), Height());
    // The overlay comes before the frame, because BuildFrameBitmap blends it on top, and the
    // maximised bitmap comes after, because it draws the pieces that the frame step cut.
    BuildOverlayBitmap();
    BuildFrameBitmap();
    if (Has(TVuskFormBtn::WbiMaximize) || SupportResize) {
        BuildMaxBitmap();
        // Makes FollowSystemResize ignore size messages until the next paint clears the flag.
        programmaticResize_ = true;
    }
    BuildShadowBitmap();
    LayoutCaptionButtons();
    ComputeRects();
    host_->SetCaption(caption_);
    state_ = TVuskFormState::WisNormal;
    UpdateCaptionButtons();
    classlib::OsVersion v = classlib::OsFacts().RealVersion();
    versionAbove5_ = v.Major > 5;
    if (ResizableStyleApplies())
        SetHostStyle(WS_THICKFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, false);
    ApplyRegion();
    // Marks the form as not yet shown, so the first activation of a secondary form starts its
    // fade.
    hiddenInactive_ = true;
    if (AlphaAnimationEffect) StartFade();
}

// ---- fade ----

void TVuskForm::SetWindowAlpha(BYTE a)
{
    using Fn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
    // The function is looked up at run time, and without it the call does nothing. It works only
    // on a layered window, so callers switch SetLayered on first.
    HMODULE user = GetModuleHandleW(L"USER32");
    auto fn = user ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user, "SetLayeredWindowAttributes"))) : nullptr;
    if (fn && host_ && host_->HandleAllocated()) fn(host_->Handle(), 0, a, LWA_ALPHA);
}

void TVuskForm::SetLayered(bool on)
{
    if (!host_ || !host_->HandleAllocated()) return;
    HWND h = host_->Handle();
    LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
    LONG_PTR nx = on ? (ex | WS_EX_LAYERED) : (ex & ~static_cast<LONG_PTR>(WS_EX_LAYERED));
    // An unchanged style returns here and causes no redraw.
    if (nx == ex) return;
    SetWindowLongPtrW(h, GWL_EXSTYLE, nx);
    // A window that leaves the layered mode shows nothing of itself until it is painted again: without
    // this the faded dialog stayed black on the screen.
    if (!on) RedrawWindow(h, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
}

// Alpha 0 is set before the timer starts, so the window is not seen at full strength while it
// waits. Using a timer puts the fade off until the message now being handled has finished.
void TVuskForm::StartFade()
{
    if (!host_) return;
    if (AlphaAnimationEffect) {
        SetLayered(true);
        SetWindowAlpha(0);
    }
    SetTimer(host_->Handle(), kFadeTimer, 1, nullptr);
}

void TVuskForm::FadeStep()
{
    HWND h = host_->Handle();
    // Stopped before ProcessMessages, which could otherwise deliver another tick and enter this
    // method again.
    KillTimer(h, kFadeTimer);
    ++fadeSteps_;
    // Lets waiting messages, paints among them, run before the window starts to appear.
    classlib::Application().ProcessMessages();
    int alpha = 0;
    DWORD last = GetTickCount();
    while (alpha < 255) {
        DWORD now = GetTickCount();
        // Steps of 10 need 26 rounds to reach 255, the last one cut from 260, with at least 6 ms
        // between them. The unsigned difference stays right when the tick count wraps. Without the
        // alpha effect the loop is just a delay before the shadow.
        if (now - last > 5) {
            last = now;
            alpha = std::min(alpha + 10, 255);
            if (AlphaAnimationEffect) SetWindowAlpha(static_cast<BYTE>(alpha));
        } else {
            Sleep(1);
        }
    }
    // The shadow waits until the window is opaque, and a minimised window gets none.
    if (!minimised_) ShowBorderForm();
    if (AlphaAnimationEffect) SetLayered(false);
}

// ---- host window procedure ----

void TVuskForm::HostWndProc(TMessage& m)
{
    // A break below goes on to the previous procedure; a return means the message is answered
    // here.
    HWND h = host_->HandleAllocated() ? host_->Handle() : nullptr;
    TCustomForm* mainForm = classlib::Application().MainForm;
    switch (m.Msg) {
    case WM_MOVE:
        // Keeps the shadow centred on the window: a window at x = 300 with a ShadowWidth of 10 has
        // its shadow at 290.
        if (borderShown_ && border_ && border_->HandleAllocated()) {
            RECT r;
            GetWindowRect(h, &r);
            SetWindowPos(border_->Handle(), nullptr, r.left - ShadowWidth, r.top - ShadowWidth, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        break;
    case WM_ACTIVATE:
        // Activation of secondary forms is handled here; the main form uses WM_ACTIVATEAPP
        // instead.
        if (host_ != mainForm && mainForm) {
            if (LOWORD(m.WParam) == WA_ACTIVE) {
                if (!AlphaAnimationEffect) ShowBorderForm();
                else if (hiddenInactive_) {
                    hiddenInactive_ = false;
                    StartFade();
                }
            } else if (!IsWindowVisible(h)) {
                hiddenInactive_ = true;
                HideBorderForm();
            }
        }
        break;
    case WM_SETFOCUS:
        // Coming back from the minimised state: the caption style that minimising added is removed
        // and the region is cut again.
        if (minimised_) {
            SetHostStyle(WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, true);
            ApplyRegion();
            // Has to be cleared before the fade step runs, or FadeStep would hold the shadow back.
            minimised_ = false;
            if (AlphaAnimationEffect) {
                SetLayered(true);
                SetWindowAlpha(0);
            }
            SetTimer(h, kFadeTimer, 1, nullptr);
        }
        break;
    case WM_ACTIVATEAPP:
        if (host_ == mainForm && m.WParam != 0) {
            if (AlphaAnimationEffect) {
                hiddenInactive_ = false;
                StartFade();
            } else if (exborder_ && HostVisible(host_) && !borderShown_) {
                SetTimer(h, kFadeTimer, 1, nullptr);
            }
        }
        break;
    case WM_NCCALCSIZE:
        // With a non-zero WParam the first rectangle is the proposed window rectangle. Leaving it
        // unchanged makes the client area cover the whole window, so a thick frame style shows no
        // border.
        if (SupportResize && m.WParam) FollowSystemResize(reinterpret_cast<NCCALCSIZE_PARAMS*>(m.LParam)->rgrc[0]);
        m.Result = 1;
        return;
    case WM_GETMINMAXINFO:
    case WM_WINDOWPOSCHANGING:
    case WM_NCPAINT:
    case WM_NCACTIVATE:
        // Answered without the previous procedure, which keeps the system from drawing its own
        // caption and frame over the skin.
        m.Result = 1;
        return;
    case WM_SYSCOMMAND:
        // The low four bits of the command are used by the system itself and must be masked off
        // before comparing.
        if ((m.WParam & 0xFFF0) == SC_MINIMIZE) {
            // The window carries a caption style while minimised; the WM_SETFOCUS branch removes
            // it again.
            SetHostStyle(WS_CAPTION | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, false);
            minimised_ = true;
            HideBorderForm();
        } else if (m.WParam == SC_KEYMENU && !CanShowKeyMenu) {
            m.Result = 0;
            return;
        }
        break;
    case WM_TIMER:
        // Only the fade's own timer runs the fade step; other timers of the host pass on.
        if (m.WParam == kFadeTimer) {
            FadeStep();
            m.Result = 0;
            return;
        }
        break;
    case WM_SHOWWINDOW:
        if (!m.WParam) {
            // Hiding goes at once: the shadow with it, and a fade-in still waiting for its timer is
            // dropped (the window loses its layered style once it is hidden, below).
            HideBorderForm();
            KillTimer(h, kFadeTimer);
            hiddenInactive_ = true;
        }
        break;
    case WM_WINDOWPOSCHANGED:
        if ((reinterpret_cast<const WINDOWPOS*>(m.LParam)->flags & SWP_HIDEWINDOW) && AlphaAnimationEffect) {
            // The previous procedure runs first, so the style changes only after the hiding has
            // been fully handled.
            hostPrevProc_(m);
            // Taken off only now: a window hidden at the start of a fade-in (alpha 0) would show at
            // full strength for a moment if it lost the style while still on the screen.
            SetLayered(false);
            return;
        }
        break;
    default:
        break;
    }
    hostPrevProc_(m);
}

// ---- region ----

std::vector<RECT> TVuskForm::RegionFromKeyColour(const TPngImage& png, TColor key)
{
    // Makes one rectangle, one pixel high, for each run of pixels that differ from the key colour.
    // In a row of 10 pixels with key colour at 0, 1, 8 and 9, the result is the rectangle from x =
    // 2 to 8. A row of pure key colour adds nothing.
    std::vector<RECT> rects;
    // A TColor has red in its lowest byte, while the scanline stores blue, green, red, so the
    // comparison crosses them over.
    const std::uint8_t kr = static_cast<std::uint8_t>(key), kg = static_cast<std::uint8_t>(key >> 8),
                       kb = static_cast<std::uint8_t>(key >> 16);
    for (int y = 0; y < png.Height(); ++y) {
        const std::uint8_t* c = png.Scanline(y);
        auto isKey = [&](int x) { return c[x * 3] == kb && c[x * 3 + 1] == kg && c[x * 3 + 2] == kr; };
        int x = 0;
        while (x < png.Width()) {
            while (x < png.Width() && isKey(x)) ++x;
            if (x >= png.Width()) break;
            int start = x;
            while (x < png.Width() && !isKey(x)) ++x;
            rects.push_back(RECT{start, y, x, y + 1});
        }
    }
    return rects;
}

void TVuskForm::ApplyRegion()
{
    if (!host_ || !host_->HandleAllocated()) return;
    HWND h = host_->Handle();
    if (FormKillColor != clNone) {
        // The rectangles are cut at the image's own size and would not fit a resizable form.
        if (SupportResize) return;
        std::vector<RECT> rects = RegionFromKeyColour(ImgForm, FormKillColor);
        // A region without rectangles would make the window vanish, so the old one is kept.
        if (rects.empty()) return;
        // One block holds the header followed directly by the rectangles, the layout
        // ExtCreateRegion expects; nCount and the total size must match it.
        std::vector<BYTE> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
        auto* rd = reinterpret_cast<RGNDATA*>(data.data());
        rd->rdh.dwSize = sizeof(RGNDATAHEADER);
        rd->rdh.iType = RDH_RECTANGLES;
        rd->rdh.nCount = static_cast<DWORD>(rects.size());
        rd->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
        rd->rdh.rcBound = RECT{0, 0, ImgForm.Width(), ImgForm.Height()};
        std::copy(rects.begin(), rects.end(), reinterpret_cast<RECT*>(rd->Buffer));
        // A region that SetWindowRgn accepts belongs to the system from then on, so it is not
        // deleted here.
        if (HRGN rgn = ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), rd)) SetWindowRgn(h, rgn, TRUE);
        return;
    }
    RECT wr;
    GetWindowRect(h, &wr);
    const int w = wr.right - wr.left, hh = wr.bottom - wr.top;
    // The explicit full rectangle removes rounded corners left from the normal state.
    if (state_ == TVuskFormState::WisMax) {
        SetWindowRgn(h, CreateRectRgn(0, 0, w, hh), TRUE);
    } else if (exborder_ && ExBorderRgn) {
        // The right and bottom edges of a round rectangle region lie outside it, hence the extra
        // pixel in both directions.
        SetWindowRgn(h, CreateRoundRectRgn(0, 0, w + 1, hh + 1, 5, 5), TRUE);
    }
}

// ---- background bitmaps ----

void TVuskForm::DrawFramePieces(TBitmap32& bmp) const { DrawNinePieces(bmp, frame_); }

// Builds normal_ in one of three ways: a plain colour without a frame image, the whole image at
// its own size on a fixed form, or nine stretched pieces (or the skin picture) at the form's size.
// Old pieces are dropped first, because later resizes draw whatever frame_ holds.
void TVuskForm::BuildFrameBitmap()
{
    for (auto& p : frame_) p.reset();
    if (ImgForm.Empty()) {
        // A colour without a frame image fills the whole bitmap at the frame's size.
        if (skinColor_ != clNone) {
            normal_.SetSize(Width(), Height());
            normal_.Clear(classlib::Color32(skinColor_));
        }
        return;
    }
    const bool noCut = FormSplit.Left == FormSplit.Right && FormSplit.Top == FormSplit.Bottom;
    if (!SupportResize && !Has(TVuskFormBtn::WbiMaximize) && noCut) {
        MinFormWidth = ImgForm.Width();
        MinFormHeight = ImgForm.Height();
        // An uncut image is drawn at its own size, so the bitmap and the minimum size follow the
        // image rather than the control.
        normal_.SetSize(ImgForm.Width(), ImgForm.Height());
        ClearBitmap(normal_, 0);
        if (skinColor_ != clNone) {
            TPngPtr tinted = TintPng(ImgForm, skinColor_, 255);
            if (tinted) DrawPng(normal_, normal_.BoundsRect(), *tinted);
        } else {
            DrawPng(normal_, normal_.BoundsRect(), ImgForm);
        }
        return;
    }
    // A stretchable frame may shrink to half its image: 400 x 300 allows 200 x 150.
    MinFormWidth = ImgForm.Width() / 2;
    MinFormHeight = ImgForm.Height() / 2;
    if (!SkinPicture.HasGraphic() || SkinPicture.Empty()) {
        // Without a real middle part the image cannot be cut into nine pieces, so the bitmap is
        // left as it is.
        if (FormSplit.Left >= FormSplit.Right || FormSplit.Top >= FormSplit.Bottom) return;
        if (SlicePngNinePatch(ImgForm, POINT{FormSplit.Left, FormSplit.Top}, POINT{FormSplit.Right, FormSplit.Bottom},
                              skinColor_, 255, frame_)) {
            ClearBitmap(normal_, 0);
            DrawFramePieces(normal_);
        }
    } else {
        DrawSkinPicture();
    }
    // The overlay goes on last to lie above both the frame and the picture; the fixed-size branch
    // returned before this point.
    if (!overlay_.Empty()) AlphaBlendPremultiplied(normal_, 0, 0, overlay_);
}

// Falling short in one direction is enough to stretch: a 500 x 300 picture on a 400 x 350 form is
// fitted to 400 x 350, because 300 < 350.
void TVuskForm::DrawSkinPicture()
{
    // A picture smaller than the form in either direction is stretched over it; a larger one is
    // drawn at 0,0 and cut at the form's edges.
    if (SkinPicture.Width() < normal_.Width() || SkinPicture.Height() < normal_.Height())
        DrawBitmapAlpha(normal_, normal_.BoundsRect(), SkinPicture.Pixels());
    else
        DrawBitmapAlpha(normal_, RECT{0, 0, SkinPicture.Width(), SkinPicture.Height()}, SkinPicture.Pixels());
}

// Uses the same cut points as the frame, so corners and edges of both line up. Without an image or
// a valid cut overlay_ is not drawn, which its users test with Empty().
void TVuskForm::BuildOverlayBitmap()
{
    if (ImgShadowForm.Empty() || FormSplit.Left >= FormSplit.Right || FormSplit.Top >= FormSplit.Bottom) return;
    TNinePieces pieces;
    if (SlicePngNinePatch(ImgShadowForm, POINT{FormSplit.Left, FormSplit.Top}, POINT{FormSplit.Right, FormSplit.Bottom},
                          clNone, 255, pieces))
        DrawPngNinePatch(overlay_, Width(), Height(), pieces);
}

// Cuts the shadow image and draws it larger than the form by ShadowWidth on each side: a 400 x 300
// form with a width of 10 gets 420 x 320. The pieces stay in borderPieces_, so a resize can redraw
// them without cutting again.
void TVuskForm::BuildShadowBitmap()
{
    if (!exborder_) return;
    for (auto& p : borderPieces_) p.reset();
    if (ImgBorder.Empty() || BoderSplit.Left >= BoderSplit.Right || BoderSplit.Top >= BoderSplit.Bottom) return;
    if (!SlicePngNinePatch(ImgBorder, POINT{BoderSplit.Left, BoderSplit.Top}, POINT{BoderSplit.Right, BoderSplit.Bottom},
                           clNone, 255, borderPieces_))
        return;
    shadow_.SetSize(Width() + 2 * ShadowWidth, Height() + 2 * ShadowWidth);
    ClearBitmap(shadow_, 0);
    DrawNinePieces(shadow_, borderPieces_);
}

// Sized to the work area and drawn from frame_, so it has to follow BuildFrameBitmap whenever the
// frame changes.
void TVuskForm::BuildMaxBitmap()
{
    RECT wa = WorkArea();
    max_.SetSize(wa.right - wa.left, wa.bottom - wa.top);
    ClearBitmap(max_, 0);
    DrawFramePieces(max_);
}

// Rebuilds the normal background after the skin or the size has changed. With noRefresh set it
// stops there and leaves display_ and the screen as they are.
void TVuskForm::UpdateSkinBackground(bool noRefresh)
{
    if (normal_.Width() != Width() || normal_.Height() != Height()) normal_.SetSize(Width(), Height());
    if (SkinPicture.HasGraphic() && !SkinPicture.Empty()) {
        // The picture (taken from the main window's skin) replaces the frame, with the overlay on top,
        // also on a form without a frame image.
        ClearBitmap(normal_, 0);
        DrawSkinPicture();
        if (!overlay_.Empty()) AlphaBlendPremultiplied(normal_, 0, 0, overlay_);
    } else {
        BuildFrameBitmap();
    }
    if (noRefresh) return;
    display_.Assign(normal_);
    // The fresh copy has no logo, title or grip yet; this makes the next paint add them.
    decorationsDirty_ = true;
    Invalidate();
}

void TVuskForm::SetSkinColor(TColor v)
{
    if (v == skinColor_) return;
    skinColor_ = v;
    // While loading the value is only stored, since Loaded builds the bitmaps anyway.
    if (IsDesigning() || IsLoading()) return;
    BuildFrameBitmap();
    if (Has(TVuskFormBtn::WbiMaximize) || SupportResize) BuildMaxBitmap();
    display_.Assign(state_ == TVuskFormState::WisMax ? max_ : normal_);
    decorationsDirty_ = true;
    // One of the two buttons is hidden and still holds the old colour behind it. These flags make
    // UpdateCaptionButtons refresh its background when it is next shown.
    refreshMax_ = refreshRestore_ = true;
    Invalidate();
    if (OnVuskSkinColorChange) OnVuskSkinColorChange(this);
}

void TVuskForm::SetExborder(bool v)
{
    if (v == exborder_) return;
    exborder_ = v;
    if (v) Invalidate();
    else HideBorderForm();
}

// Before the host is attached the text is only kept, and Loaded passes it on. The rectangles are
// recomputed because the title's width depends on the text.
void TVuskForm::SetCaption(const std::wstring& v)
{
    if (v == caption_) return;
    caption_ = v;
    if (host_) host_->SetCaption(v);
    ComputeRects();
    decorationsDirty_ = true;
    Invalidate();
}

void TVuskForm::SetHint(std::wstring& field, const std::wstring& v, int index)
{
    if (v == field) return;
    field = v;
    // The button may not exist yet; MakeButton gives it the stored hint when it is created.
    if (TVuskCaptionBtn* b = buttons_[static_cast<size_t>(index)]) b->Hint = v;
}

void TVuskForm::SetBtnMinHint(const std::wstring& v) { SetHint(BtnMinHint, v, biMin); }
void TVuskForm::SetBtnMaxHint(const std::wstring& v) { SetHint(BtnMaxHint, v, biMax); }
void TVuskForm::SetBtnRestoreHint(const std::wstring& v) { SetHint(BtnRestoreHint, v, biRestore); }
void TVuskForm::SetBtnCloseHint(const std::wstring& v) { SetHint(BtnCloseHint, v, biClose); }
void TVuskForm::SetBtnMenuHint(const std::wstring& v) { SetHint(BtnMenuHint, v, biMenu); }

// ---- geometry ----

void TVuskForm::ComputeRects()
{
    // Works out the caption strip, logo, title and grip from the current size, so it must run
    // again after a change of size or title.
    captionRect_ = RECT{0, 0, Width(), CaptionHeight};
    if (!ImgLogo.Empty()) {
        // Centres the logo in the caption: a height of 30 and a logo of 16 give a top of 7 before
        // LogoTopFix.
        int l = LogoLeftFix + 4, t = (CaptionHeight - ImgLogo.Height()) / 2 + LogoTopFix;
        logoRect_ = RECT{l, t, l + ImgLogo.Width(), t + ImgLogo.Height()};
    } else {
        logoRect_ = RECT{-1, -1, -1, -1};
    }
    // The title starts after the logo when there is one, otherwise near the left edge.
    const int left = ImgLogo.Empty() ? TitleLeftFix + 4 : logoRect_.right + TitleLeftFix + 4;
    if (!ImgCaption.Empty()) {
        int t = (CaptionHeight - ImgCaption.Height()) / 2 + TitleTopFix;
        titleRect_ = RECT{left, t, left + ImgCaption.Width(), t + ImgCaption.Height()};
    } else if (!caption_.empty()) {
        // A one-pixel bitmap is enough here, as only its canvas is needed to measure the text.
        TBitmap32 probe(1, 1);
        classlib::TCanvas& cv = probe.Canvas();
        cv.Font = CaptionFont;
        SIZE ext = cv.TextExtent(caption_);
        int t = (CaptionHeight - ext.cy) / 2 + TitleTopFix;
        // Two spare pixels keep the exact text width from being shortened with an ellipsis.
        titleRect_ = RECT{left, t, left + ext.cx + 2, t + ext.cy};
    } else {
        titleRect_ = RECT{-1, -1, -1, -1};
    }
    if (SupportResize && !ImgGrip.Empty())
        gripRect_ = RECT{Width() - 2 - ImgGrip.Width(), Height() - 2 - ImgGrip.Height(), Width() - 2, Height() - 2};
    else
        gripRect_ = RECT{-1, -1, -1, -1};
}

void TVuskForm::LayoutCaptionButtons()
{
    // Places the buttons from right to left, each against its right-hand neighbour. At a width of
    // 400 with BtnRightFix 0, a 90 pixel close image gives a 30 pixel cell from 366 to 396; with a
    // BtnMargin of 2 the next button ends at 364.
    for (auto& r : btnRects_) r = RECT{-1, -1, -1, -1};
    auto cellW = [](const TPngImage& img) { return img.Width() / 3; };
    auto place = [&](int index, const TPngImage& img, int right) {
        btnRects_[static_cast<size_t>(index)] = RECT{right - cellW(img), BtnTopFix, right, BtnTopFix + img.Height()};
    };
    // A rectangle is absent only when both sides are -1, so a placed button whose left happens to
    // be -1 still counts.
    auto exists = [&](int index) { return btnRects_[static_cast<size_t>(index)].left != -1 || btnRects_[static_cast<size_t>(index)].right != -1; };
    const TPngImage& close = !ImgBtnClose.Empty() ? ImgBtnClose : ImgBtnSingleClose;
    if (!close.Empty()) place(biClose, close, Width() - 4 + BtnRightFix);
    if (Has(TVuskFormBtn::WbiMaximize)) {
        if (!ImgBtnMax.Empty()) place(biMax, ImgBtnMax, btnRects_[biClose].left - BtnMargin);
        // Restore shares the place of maximise, because only one of them is visible at a time.
        if (!ImgBtnRestore.Empty()) btnRects_[biRestore] = btnRects_[biMax];
    }
    if (Has(TVuskFormBtn::WbiMinimize)) {
        const TPngImage& img = !ImgBtnMin.Empty() ? ImgBtnMin : ImgBtnSingleMin;
        int right = (exists(biMax) ? btnRects_[biMax].left : btnRects_[biClose].left) - BtnMargin;
        if (!img.Empty()) place(biMin, img, right);
    }
    // The orders given run from left to right, so the first button found is the leftmost one
    // placed; with none placed, the right edge is used.
    auto firstLeft = [&](std::initializer_list<int> order) {
        for (int i : order)
            if (exists(i)) return static_cast<int>(btnRects_[static_cast<size_t>(i)].left);
        return Width() - 4 + BtnRightFix;
    };
    if (Has(TVuskFormBtn::WbiMenu) && !ImgBtnMenu.Empty())
        place(biMenu, ImgBtnMenu, firstLeft({biMin, biMax, biClose}) - BtnMargin);
    if (Has(TVuskFormBtn::WbiSkin) && !ImgBtnSkin.Empty())
        place(biSkin, ImgBtnSkin, firstLeft({biMenu, biMin, biMax, biClose}) - BtnMargin);
}

// Creates a button on the first call and returns the same one afterwards, when the image and hint
// passed in are ignored.
TVuskCaptionBtn* TVuskForm::MakeButton(int index, const wchar_t* name, const TPngImage& img, const std::wstring& hint)
{
    TVuskCaptionBtn*& b = buttons_[static_cast<size_t>(index)];
    if (!b) {
        b = new TVuskCaptionBtn(this);
        b->Name = name;
        b->SetParent(this);
        b->SetImgBtn(img);
        b->CutCells();
        b->Hint = hint;
        b->ShowHint = BtnShowHint;
        switch (index) {
        case biMin:
            // Minimising is sent to the application's main form, not to the form carrying this
            // button.
            b->OnClick = [](TObject*) {
                if (TCustomForm* f = classlib::Application().MainForm)
                    SendMessageW(f->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
            };
            break;
        case biMax: b->OnClick = [this](TObject*) { Maximize(); }; break;
        case biRestore: b->OnClick = [this](TObject*) { Restore(); }; break;
        case biClose: b->OnClick = [this](TObject*) { CloseClick(); }; break;
        case biMenu: b->OnClick = [this](TObject*) { MenuClick(); }; break;
        default:
            b->OnClick = [this](TObject* s) {
                if (OnBtnSkinClick) OnBtnSkinClick(s);
            };
            break;
        }
    }
    return b;
}

// Creates, shows and moves the buttons to match state_ and the enabled set. LayoutCaptionButtons
// must have run for the current size, as its rectangles are used as they stand.
void TVuskForm::UpdateCaptionButtons()
{
    auto moveTo = [&](TVuskCaptionBtn* b, int index) {
        const RECT& r = btnRects_[static_cast<size_t>(index)];
        b->SetBounds(r.left, r.top, b->Width(), b->Height());
    };
    const bool maxed = state_ == TVuskFormState::WisMax;
    if (Has(TVuskFormBtn::WbiMinimize)) {
        auto* b = MakeButton(biMin, L"BtnMin", Has(TVuskFormBtn::WbiMenu) ? ImgBtnMin : ImgBtnSingleMin, BtnMinHint);
        b->SetVisible(true);
        moveTo(b, biMin);
    }
    if (Has(TVuskFormBtn::WbiMaximize)) {
        auto* mx = MakeButton(biMax, L"BtnMax", ImgBtnMax, BtnMaxHint);
        auto* rs = buttons_[biRestore];
        if (!rs) {
            rs = MakeButton(biRestore, L"BtnRestore", ImgBtnRestore, BtnRestoreHint);
            // Starts hidden, so the check below sees it as newly shown when the form is first
            // maximised.
            rs->SetVisible(false);
        }
        if (maxed) {
            mx->SetVisible(false);
            // Read before SetVisible, because the background is refreshed only on the change from
            // hidden to shown.
            const bool wasHidden = !rs->Visible();
            rs->SetVisible(true);
            if (wasHidden && refreshRestore_) {
                refreshRestore_ = false;
                rs->RefreshBackground();
            }
            moveTo(rs, biRestore);
        } else {
            rs->SetVisible(false);
            const bool wasHidden = !mx->Visible();
            mx->SetVisible(true);
            if (wasHidden && refreshMax_) {
                refreshMax_ = false;
                mx->RefreshBackground();
            }
            moveTo(mx, biMax);
        }
    }
    // The close button takes its single image when none of these three buttons stands beside it.
    const bool anyOther = Has(TVuskFormBtn::WbiMenu) || Has(TVuskFormBtn::WbiMaximize) || Has(TVuskFormBtn::WbiMinimize);
    auto* close = MakeButton(biClose, L"BtnClose", anyOther ? ImgBtnClose : ImgBtnSingleClose, BtnCloseHint);
    close->SetVisible(true);
    moveTo(close, biClose);
    if (Has(TVuskFormBtn::WbiMenu)) {
        auto* b = MakeButton(biMenu, L"BtnMenu", ImgBtnMenu, BtnMenuHint);
        b->SetVisible(true);
        moveTo(b, biMenu);
    }
    if (Has(TVuskFormBtn::WbiSkin)) {
        auto* b = MakeButton(biSkin, L"BtnSkin", ImgBtnSkin, BtnSkinHint);
        b->SetVisible(true);
        moveTo(b, biSkin);
    }
}

// ---- caption button actions ----

void TVuskForm::CloseClick()
{
    bool canClose = true;
    // The handler can refuse the closing by clearing canClose before the host is asked to close.
    if (OnVuskCloseQuery) OnVuskCloseQuery(this, canClose);
    if (canClose && host_) host_->Close();
}

void TVuskForm::MenuClick()
{
    TVuskCaptionBtn* b = buttons_[biMenu];
    if (OnBtnMenuClick) OnBtnMenuClick(b);
    // The event may have taken the menu away: read it again.
    if (!popup_ || !b) return;
    const POINT p = b->ClientToScreen(POINT{0, b->Height()});
    popup_->Popup(p.x, p.y);
}

// ---- maximise, restore, centre ----

void TVuskForm::Maximize()
{
    // Fills the work area instead of using the system's maximised state, so the taskbar stays
    // free. normal_ is not touched and remembers the size for Restore.
    if (!host_) return;
    HideBorderForm();
    savedLeft_ = host_->Left();
    savedTop_ = host_->Top();
    programmaticResize_ = true;
    RECT wa = WorkArea();
    // Set before SetWindowPos, which sends its size messages during the call; FollowSystemResize
    // must already see the maximised state then.
    state_ = TVuskFormState::WisMax;
    SetWindowPos(host_->Handle(), nullptr, wa.left, wa.top, wa.right - wa.left, wa.bottom - wa.top, SWP_NOZORDER | SWP_NOACTIVATE);
    LayoutCaptionButtons();
    ComputeRects();
    UpdateCaptionButtons();
    ApplyRegion();
    Invalidate();
    if (OnVuskFormMax) OnVuskFormMax(this);
}

void TVuskForm::Restore()
{
    if (!host_) return;
    // A 0 in either saved coordinate counts as no saved position, and the form is centred instead.
    if (savedLeft_ == 0 || savedTop_ == 0) {
        CenterOnScreen(false);
        return;
    }
    programmaticResize_ = true;
    state_ = TVuskFormState::WisNormal;
    SetWindowPos(host_->Handle(), nullptr, savedLeft_, savedTop_, normal_.Width(), normal_.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    LayoutCaptionButtons();
    ComputeRects();
    UpdateCaptionButtons();
    ApplyRegion();
    Invalidate();
    // Must come after state_ is normal again, because ShowBorderForm refuses a maximised form.
    ShowBorderForm();
    if (OnVuskFormRestore) OnVuskFormRestore(this);
}

// Centres on the whole primary screen at the size of normal_: 400 x 300 on 1920 x 1080 goes to
// 760, 390.
void TVuskForm::CenterOnScreen(bool fade)
{
    if (!host_) return;
    const int w = normal_.Width(), h = normal_.Height();
    state_ = TVuskFormState::WisNormal;
    SetWindowPos(host_->Handle(), nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    LayoutCaptionButtons();
    ComputeRects();
    UpdateCaptionButtons();
    ApplyRegion();
    Invalidate();
    if (fade) {
        if (AlphaAnimationEffect) {
            SetLayered(true);
            SetWindowAlpha(0);
        }
        SetTimer(host_->Handle(), kFadeTimer, 1, nullptr);
    }
}

// ---- sizing ----

int TVuskForm::HitZone(int x, int y) const
{
    // A fixed form reports 1, the same value as HTCLIENT, so no edge is offered.
    if (!SupportResize || !host_) return 1;
    const int W = host_->Width(), H = host_->Height();
    POINT p{x, y};
    if (gripRect_.left != -1 && PtInRect(&gripRect_, p)) return HTBOTTOMRIGHT;
    // The corners are tested before the edges, since a corner point would also match an edge. The
    // grip picture goes first of all and acts as the bottom right corner.
    if (x <= 4 && y <= 4) return HTTOPLEFT;
    if (x >= W - 4 && y <= 4) return HTTOPRIGHT;
    if (x <= 4 && y >= H - 4) return HTBOTTOMLEFT;
    if (x >= W - 4 && y >= H - 4) return HTBOTTOMRIGHT;
    if (x <= 4) return HTLEFT;
    if (y <= 4) return HTTOP;
    if (x >= W - 4) return HTRIGHT;
    if (y >= H - 4) return HTBOTTOM;
    return HTCLIENT;
}

// Both limits are included: from the minimum form size up to the primary screen's size.
bool TVuskForm::CanResizeTo(int w, int h) const
{
    const int maxW = GetSystemMetrics(SM_CXSCREEN), maxH = GetSystemMetrics(SM_CYSCREEN);
    return w >= MinFormWidth && w <= maxW && h >= MinFormHeight && h <= maxH;
}

// With no button down it only finds the zone under the pointer and sets the cursor. While dragging
// it keeps that zone and resizes the host. True tells MouseMove that the move is used up and must
// not drag the window.
bool TVuskForm::ResizeMouseMove(TShiftState shift, int x, int y)
{
    using classlib::TCursor;
    if (state_ == TVuskFormState::WisMax || !host_) return false;
    if (!(shift & classlib::ssLeft)) {
        zone_ = HitZone(x, y);
        TCursor c = classlib::crDefault;
        switch (zone_) {
        case HTBOTTOMRIGHT: case HTTOPLEFT: c = classlib::crSizeNWSE; break;
        case HTTOPRIGHT: case HTBOTTOMLEFT: c = classlib::crSizeNESW; break;
        case HTLEFT: case HTRIGHT: c = classlib::crSizeWE; break;
        case HTTOP: case HTBOTTOM: c = classlib::crSizeNS; break;
        default: break;
        }
        if (SupportResize) Cursor = c;
        downPt_ = POINT{0, 0};
        return Cursor != classlib::crDefault;
    }
    if (zone_ == HTCLIENT || zone_ == 2 || !SupportResize) return false;
    // For an edge downPt_ is still 0, so these are plain pointer coordinates. On the right edge x
    // is the new width: 450 means 450 wide. On the left edge it is the shift: -10 on a 400 wide
    // form moves the left by -10 and gives a width of 410.
    const int dx = x - downPt_.x, dy = y - downPt_.y;
    bool applied = false;
    auto right = [&](bool minTest) {
        if ((!minTest || dx >= MinFormWidth) && CanResizeTo(dx, host_->Height())) {
            host_->SetBounds(host_->Left(), host_->Top(), dx, host_->Height());
            applied = resizing_ = true;
        }
    };
    auto bottom = [&] {
        if (CanResizeTo(host_->Width(), dy)) {
            host_->SetBounds(host_->Left(), host_->Top(), host_->Width(), dy);
            applied = resizing_ = true;
        }
    };
    auto top = [&] {
        // Position and height change by the same amount, so the bottom edge stays where it is.
        int nh = host_->Height() - dy;
        if (CanResizeTo(host_->Width(), nh)) {
            host_->SetBounds(host_->Left(), host_->Top() + dy, host_->Width(), nh);
            applied = resizing_ = true;
        }
    };
    auto left = [&] {
        int nw = host_->Width() - dx;
        if (CanResizeTo(nw, host_->Height())) {
            host_->SetBounds(host_->Left() + dx, host_->Top(), nw, host_->Height());
            applied = resizing_ = true;
        }
    };
    switch (zone_) {
    case HTRIGHT: right(true); break;
    case HTBOTTOM: bottom(); break;
    // A corner is two separate steps with their own limit tests, so one direction can go on when
    // the other has reached its limit.
    case HTBOTTOMRIGHT: right(false); bottom(); break;
    case HTTOP: top(); break;
    case HTLEFT: left(); break;
    case HTTOPLEFT: left(); top(); break;
    case HTTOPRIGHT: right(false); top(); break;
    case HTBOTTOMLEFT: left(); bottom(); break;
    default: break;
    }
    if (!applied) return false;
    ApplyFormSize(host_->Width(), host_->Height());
    resizing_ = false;
    return true;
}

// Redraws the frame and shadow for a new size from the pieces already cut. A maximised form or a
// size below the minimum is ignored.
void TVuskForm::ApplyFormSize(int w, int h)
{
    if (state_ == TVuskFormState::WisMax || w < MinFormWidth || h < MinFormHeight) return;
    normal_.SetSize(w, h);
    shadow_.SetSize(w + 2 * ShadowWidth, h + 2 * ShadowWidth);
    ClearBitmap(shadow_, 0);
    ClearBitmap(normal_, 0);
    DrawFramePieces(normal_);
    if (exborder_ && !ImgBorder.Empty()) DrawNinePieces(shadow_, borderPieces_);
    LayoutCaptionButtons();
    ComputeRects();
    UpdateCaptionButtons();
    ApplyRegion();
    Invalidate();
    for (int i = 0; i < ControlCount(); ++i)
        if (Controls(i)->IsWindowed()) Controls(i)->Invalidate();
    if (border_) UpdateBorderForm();
    if (OnUserChangeFormSize) OnUserChangeFormSize(this);
}

void TVuskForm::SetFormSize(int width, int height)
{
    const bool keep = SupportResize;
    // Switched on so that the resizing runs by the rules of a resizable form; ApplyRegion, for
    // one, then leaves a key-colour region alone. It is restored before UpdateSkinBackground,
    // where BuildFrameBitmap chooses its way by this setting.
    SupportResize = true;
    if (host_) host_->SetBounds(host_->Left(), host_->Top(), width, height);
    ApplyFormSize(width, height);
    resizing_ = false;
    SupportResize = keep;
    UpdateSkinBackground(false);
}

// Called from WM_NCCALCSIZE when the system itself resizes the window by its thick frame. Changes
// made by this class, a minimised window and the maximised state are left out, as they have their
// own handling.
void TVuskForm::FollowSystemResize(const RECT& proposed)
{
    if (!SupportWin7AutoSize || !versionAbove5_ || programmaticResize_ || resizing_ || !host_ ||
        IsIconic(host_->Handle()) || state_ == TVuskFormState::WisMax)
        return;
    const int w = proposed.right - proposed.left, h = proposed.bottom - proposed.top;
    if (w == display_.Width() && h == display_.Height()) return;
    normal_.SetSize(w, h);
    shadow_.SetSize(w + 2 * ShadowWidth, h + 2 * ShadowWidth);
    ClearBitmap(shadow_, 0);
    ClearBitmap(normal_, 0);
    DrawFramePieces(normal_);
    if (exborder_ && !ImgBorder.Empty()) DrawNinePieces(shadow_, borderPieces_);
    // The display is refreshed at once from the rebuilt background, so the new size never shows
    // the old picture.
    display_.Assign(normal_);
    decorationsDirty_ = true;
    // This can send WM_NCCALCSIZE again from inside the call. display_ already has the new size,
    // so the nested call ends at the size comparison above.
    host_->SetBounds(host_->Left(), host_->Top(), w, h);
    LayoutCaptionButtons();
    ComputeRects();
    UpdateCaptionButtons();
    ApplyRegion();
    // Uses the proposed corner, because the window has not reached its new place yet.
    MoveBorderForm(proposed.left, proposed.top);
}

// ---- mouse ----

void TVuskForm::DragMove(int x, int y)
{
    // A cursor other than the default means the pointer is on a resize edge, so no move is begun
    // there.
    if (!CanMove || !host_ || state_ != TVuskFormState::WisNormal || Cursor != classlib::crDefault) return;
    if (!CanMoveAny) {
        POINT p{x, y};
        if (!PtInRect(&captionRect_, p) || logoPressed_) return;
    }
    // The capture is released first, so that the system can take over the mouse for the move.
    SetMouseCapture(false);
    ReleaseCapture();
    SendMessageW(host_->Handle(), WM_SYSCOMMAND, 0xF012, 0);
}

void TVuskForm::MouseDown(classlib::TMouseButton b, TShiftState s, int x, int y)
{
    classlib::TCustomControl::MouseDown(b, s, x, y);
    // Stored for presses inside the form only; an edge press leaves 0, 0, which the resize
    // arithmetic relies on.
    if (zone_ == 1 || zone_ == 2) downPt_ = POINT{x, y};
    POINT p{x, y};
    if (b == classlib::TMouseButton::mbLeft && logoRect_.left != -1 && PtInRect(&logoRect_, p)) logoPressed_ = true;
}

void TVuskForm::MouseMove(TShiftState s, int x, int y)
{
    classlib::TCustomControl::MouseMove(s, x, y);
    POINT p{x, y};
    overLogo_ = logoRect_.left != -1 && PtInRect(&logoRect_, p);
    // The logo comes before resizing and dragging, so a press on it stays a click.
    if (overLogo_) return;
    if (SupportResize && ResizeMouseMove(s, x, y)) return;
    if (s & classlib::ssLeft) DragMove(x, y);
}

void TVuskForm::MouseUp(classlib::TMouseButton b, TShiftState s, int x, int y)
{
    classlib::TCustomControl::MouseUp(b, s, x, y);
    if (logoPressed_) {
        logoPressed_ = false;
        POINT p{x, y};
        // A logo click needs both the press and the release on the logo. The flag is already
        // cleared when the handler runs.
        if (logoRect_.left != -1 && PtInRect(&logoRect_, p) && OnLogoClick) OnLogoClick(this);
    }
}

void TVuskForm::MouseLeave()
{
    classlib::TCustomControl::MouseLeave();
    if (Cursor != classlib::crDefault) Cursor = classlib::crDefault;
}

void TVuskForm::WndProc(TMessage& m)
{
    if (m.Msg == WM_LBUTTONDBLCLK) {
        POINT p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
        // ControlAtPos keeps a double click on a caption button from toggling the size.
        if (!overLogo_ && Has(TVuskFormBtn::WbiMaximize) && PtInRect(&captionRect_, p) && !ControlAtPos(p)) {
            if (state_ == TVuskFormState::WisMax) Restore();
            else Maximize();
        }
    } else if (m.Msg == WM_PRINTCLIENT) {
        m.Result = 0;
        return;
    }
    classlib::TCustomControl::WndProc(m);
}

// ---- painting ----

void TVuskForm::PrepareDisplay()
{
    // Brings display_ up to date before it is copied. A change between normal and maximised is
    // noticed by the differing bitmap size, so a change of content at the same size must assign
    // display_ itself, as SetSkinColor does.
    bool copied = false;
    if (state_ == TVuskFormState::WisMax) {
        RECT wa = WorkArea();
        // The work area can change while the form is maximised, for example when the taskbar is
        // moved.
        if (max_.Width() != wa.right - wa.left || max_.Height() != wa.bottom - wa.top) BuildMaxBitmap();
        if (display_.Width() != max_.Width() || display_.Height() != max_.Height()) {
            display_.Assign(max_);
            copied = true;
        }
    } else if (display_.Width() != normal_.Width() || display_.Height() != normal_.Height()) {
        display_.Assign(normal_);
        copied = true;
    }
    if (copied || decorationsDirty_) {
        DrawDecorations();
        decorationsDirty_ = false;
    }
    // The first paint ends the phase in which size messages count as the form's own.
    programmaticResize_ = false;
}

// Draws onto display_ itself, so an ordinary repaint only copies pixels. It must run once on each
// fresh copy of the background.
void TVuskForm::DrawDecorations()
{
    if (display_.Empty()) return;
    if (logoRect_.left != -1) DrawPng(display_, logoRect_, ImgLogo);
    if (!ImgCaption.Empty()) {
        DrawPng(display_, titleRect_, ImgCaption);
    } else if (!caption_.empty()) {
        ComputeRects();
        classlib::TCanvas& cv = display_.Canvas();
        cv.Font = CaptionFont;
        cv.Brush.Style = classlib::TBrushStyle::bsClear;
        std::wstring t = caption_;
        RECT r = titleRect_;
        cv.DrawText(t, r, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        // Finishes GDI's batched text before display_ is read directly as pixels.
        GdiFlush();
        if (OnVuskTitleChange) OnVuskTitleChange(this);
    }
    if (gripRect_.left != -1) DrawPng(display_, gripRect_, ImgGrip);
}

// Copies only the rows and columns that overlap the target. For a child at 30, 40 the origin is
// -30, -40, so target pixel 0, 0 is read from column 30 of row 40. No overlap means nothing is
// copied.
void TVuskForm::PaintHostBackground(TBitmap32& target, POINT origin)
{
    PrepareDisplay();
    RECT dst{origin.x, origin.y, origin.x + display_.Width(), origin.y + display_.Height()}, clip = target.ClipRect(), r;
    if (!IntersectRect(&r, &dst, &clip)) return;
    for (int y = r.top; y < r.bottom; ++y)
        std::copy_n(display_.ScanLine(y - origin.y) + (r.left - origin.x), r.right - r.left, target.ScanLine(y) + r.left);
}

void TVuskForm::PaintWindow(HDC dc)
{
    if (IsDesigning()) return;
    PaintWindowBuffered(this, dc);
}

// ---- shadow window ----

void TVuskForm::ShowBorderForm()
{
    // Creates the shadow window on first need and shows it once. A maximised form gets none.
    if (!exborder_ || state_ == TVuskFormState::WisMax || !host_) return;
    if (!border_) {
        border_ = new TBorderForm(host_);
        // Owned by the window that owns the frame's window, not by that window itself: a window
        // always lies above the windows that own it, and the shadow belongs below the frame.
        border_->OwnerWindow = GetWindow(host_->Handle(), GW_OWNER);
        border_->HandleNeeded();
    }
    if (borderShown_) return;
    RECT r;
    GetWindowRect(host_->Handle(), &r);
    SetWindowPos(border_->Handle(), nullptr, r.left - ShadowWidth, r.top - ShadowWidth, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Size and picture are set while the window is still hidden, so it does not appear with old
    // content.
    UpdateBorderForm();
    // Shown without activation, so the focus stays in the form.
    ShowWindow(border_->Handle(), SW_SHOWNOACTIVATE);
    // The frame's window goes above its shadow: the shadow's clear middle must not lie over it
    // (where its pixels' alpha is not blended, as under Wine without a compositor, a shadow shown
    // over the window at the end of its fade hid it behind black).
    SetWindowPos(host_->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    borderShown_ = true;
}

// Gives the shadow window the size of shadow_ and presents its pixels at the window's current
// corner. Without a window or a bitmap nothing happens.
void TVuskForm::UpdateBorderForm()
{
    if (!border_ || !border_->HandleAllocated() || shadow_.Empty()) return;
    RECT r;
    GetWindowRect(border_->Handle(), &r);
    SetWindowPos(border_->Handle(), nullptr, 0, 0, shadow_.Width(), shadow_.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The shadow bitmap holds premultiplied pixels; the shared presenter takes straight ones.
    TBitmap32 straight;
    UnpremultiplyInto(straight, shadow_);
    border_->Presenter.Present(border_->Handle(), POINT{r.left, r.top}, straight, 255);
}

// Takes the form's corner as arguments instead of reading it, since FollowSystemResize calls this
// before the form has moved. The shadow lies ShadowWidth further left and up.
void TVuskForm::MoveBorderForm(int x, int y)
{
    if (!border_ || !border_->HandleAllocated()) return;
    SetWindowPos(border_->Handle(), nullptr, x - ShadowWidth, y - ShadowWidth, shadow_.Width(), shadow_.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateBorderForm();
}

void TVuskForm::HideBorderForm()
{
    if (border_ && border_->HandleAllocated()) ShowWindow(border_->Handle(), SW_HIDE);
    // Cleared even when no shadow window exists, so the next ShowBorderForm places and presents it
    // anew.
    borderShown_ = false;
}

}  // namespace vusk
