/*
 * Turns a host form into a layered window whose whole picture, from frame and skin to caption
 * buttons and child controls, is composed in one back buffer and then presented. AfterLoaded hooks
 * the host's window procedure; later size, style and child changes repaint the buffer and present
 * the window or one rectangle. A full repaint runs in order: frame, buttons, rectangles, logo,
 * title, children, since later steps read or cover earlier ones. Meanwhile layingOut_ turns away
 * child redraws, rebuilding_ refuses presents, and presentLocks_ counts nested locks. Children
 * draw over snapshots of what lay beneath them.
 */
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include <algorithm>
#include <cmath>

namespace kelm {

using classlib::TAlign;

namespace {
// Stores a property's new value; false when it was already so (nothing to redraw).
template <class T>
bool Change(T& field, const T& value)
{
    if (field == value) return false;
    field = value;
    return true;
}
}  // namespace

TKelmForm::TKelmForm(TComponent* owner) : TKelmParentControl(owner)
{
    IsRoot = true;
    // Made without a size; PaintFrame gives it one, and CanPresent refuses while its width is 0.
    BackBuffer = std::make_unique<TBitmap32>();
    BackBuffer->DrawMode = classlib::TDrawMode::dmBlend;
    BackBuffer->CombineMode = classlib::TCombineMode::cmMerge;
    SetAlign(TAlign::alClient);
    SetColor(0x00C16A00);
    Onclick = [this](classlib::TObject*) {
        if (OnKelmFormClick) OnKelmFormClick(this);
    };
}

TKelmForm::~TKelmForm()
{
    // The controls on the frame go first, while the frame is whole: every one of them reaches it
    // through its Root (mouse state, redraws), also from messages that arrive while they go. The
    // frame draws nothing more meanwhile.
    ++presentLocks_;
    DestroyControls();
    // The host keeps running its own procedure after the frame is gone.
    if (subclassed_ && host_) host_->WindowProc = oldHostProc_;
}

// Accepts a form, or null to detach. Anything else throws before the parent changes, so the old
// parent and host_ stay paired. After detaching, host_ is null, which is why the methods that use
// the host test it first.
void TKelmForm::SetParent(TWinControl* newParent)
{
    if (newParent && !dynamic_cast<TCustomForm*>(newParent))
        throw EInvalidOperation("A Paretn control must TForm");
    TKelmParentControl::SetParent(newParent);
    host_ = dynamic_cast<TCustomForm*>(newParent);
}

void TKelmForm::SetAlpha(int value) { TKelmParentControl::SetAlpha(value); }

// A host whose window has not been made yet counts as not minimized, and its Handle is not asked
// for.
bool TKelmForm::HostIconic() const
{
    return host_ && host_->HandleAllocated() && ::IsIconic(host_->Handle());
}

// The gate that UpdateLayeredForm and PresentRect pass before anything reaches the system.
// rebuilding_ and presentLocks_ keep half-drawn pictures back. A minimized host is refused because
// presents take their position from the window rectangle, which is not the normal one while it is
// an icon.
bool TKelmForm::CanPresent() const
{
    return CanRedraw() && Visible() && !rebuilding_ && presentLocks_ == 0 && !HostIconic() && BackBuffer &&
           BackBuffer->Width() > 0 && host_ && host_->HandleAllocated();
}

void TKelmForm::Loaded() { TKelmParentControl::Loaded(); }

// Hooks the host, sizes the frame and makes the first picture: through RebuildFrame when a skin
// picture is set, otherwise by the same drawing steps without firing OnKelmSkinChange. It may run
// only once per frame: a second run would save the frame's own lambda as the old procedure, and
// passing a message on would then call itself without end.
void TKelmForm::AfterLoaded()
{
    // Every control of the loading pass has had its Loaded: lay out and present once.
    if (!host_ || !CanRedraw()) return;
    // RestyleHost changes the host's frame, which can bring a WM_SIZE to the procedure hooked
    // below. With this flag set, OnHostSize only passes such a message on instead of starting a
    // layout inside this one.
    layingOut_ = true;
    oldHostProc_ = host_->WindowProc;
    host_->WindowProc = [this](TMessage& m) { HostWindowProc(m); };
    subclassed_ = true;
    RestyleHost();
    RECT wr;
    GetWindowRect(host_->Handle(), &wr);
    // The window rectangle is the right size for the frame, because WM_NCCALCSIZE leaves the host
    // no non-client area.
    SetBounds(0, 0, wr.right - wr.left, wr.bottom - wr.top);
    if (skin_ && !skin_->Empty()) {
        layingOut_ = false;
        CreateCaptionButtons();
        RebuildFrame();
    } else {
        // As in a rebuild, the controls draw into the buffer without presenting their rectangles
        // one by one: the first picture is handed over once, whole, when all are drawn.
        struct TRebuilding {
            bool& flag;
            ~TRebuilding() { flag = false; }
        } rebuilding{rebuilding_};
        rebuilding_ = true;
        PaintFrame(Width(), Height());
        CreateCaptionButtons();
        ComputeRects();
        DrawLogo();
        DrawTitle();
        RedrawChildren();
        // Lowered by hand before the present: CanPresent refuses while it is up, and the guard
        // object lowers it only at the end of the block. The guard is there for a draw that
        // throws.
        rebuilding_ = false;
        layingOut_ = false;
        UpdateLayeredForm();
    }
    if (OnFirstFormShow) OnFirstFormShow(this);
}

void TKelmForm::RestyleHost()
{
    HWND h = host_->Handle();
    if (!h) return;
    LONG_PTR s = GetWindowLongPtrW(h, GWL_STYLE);
    s |= WS_THICKFRAME | WS_MINIMIZEBOX;
    s ^= WS_DLGFRAME;
    // WS_CAPTION (0x00C00000) contains WS_DLGFRAME (0x00400000), so for a sizable frame this OR
    // sets that bit whatever the toggle above made of it.
    if (SupportReSize) s |= WS_MAXIMIZEBOX | WS_CAPTION;
    SetWindowLongPtrW(h, GWL_STYLE, s);
    SetWindowLongPtrW(h, GWL_EXSTYLE, GetWindowLongPtrW(h, GWL_EXSTYLE) | WS_EX_LAYERED);
    // Windows caches a window's frame data: styles written with SetWindowLongPtr take full effect
    // only after a SetWindowPos with SWP_FRAMECHANGED, which also makes it send WM_NCCALCSIZE
    // again. The other flags keep place, size, order and activation as they are.
    SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // SetTopMost only stores its flag while the host has no window, so the flag is applied here to
    // the window that now exists.
    if (topMost_) SetTopMost(true);
}

// Stands in for the host's window procedure. WM_NCCALCSIZE ends here; the other messages still
// reach the saved procedure, WM_SIZE by way of OnHostSize, which needs the host's own handling to
// run in the middle of its layout.
void TKelmForm::HostWindowProc(TMessage& m)
{
    auto passOn = [&] {
        if (oldHostProc_) oldHostProc_(m);
    };
    switch (m.Msg) {
    case WM_NCCALCSIZE:
        // No non-client area: the client rectangle is the window rectangle.
        m.Result = 0;
        return;
    case WM_SIZE:
        OnHostSize(passOn);
        return;
    case WM_SHOWWINDOW:
        if (m.WParam != 0 && HostIconic() && !classlib::Application().MainFormOnTaskBar) {
            UpdateLayeredForm();
            if (OnFormMintoNormal) OnFormMintoNormal(this);
        }
        passOn();
        return;
    case WM_SYSCOMMAND: {
        HWND h = host_->Handle();
        // MinClick sends this same value, so the caption button and a command from elsewhere both
        // fire OnMinimize at this one place, before the host is actually minimized.
        if (m.WParam == SC_MINIMIZE) {
            SetWindowLongPtrW(h, GWL_STYLE, GetWindowLongPtrW(h, GWL_STYLE) ^ WS_BORDER);
            if (OnMinimize) OnMinimize(this);
        } else if (m.WParam == SC_MAXIMIZE || m.WParam == SC_RESTORE) {
            SetWindowLongPtrW(h, GWL_STYLE, GetWindowLongPtrW(h, GWL_STYLE) | WS_BORDER);
        }
        passOn();
        return;
    }
    case classlib::CM_RECREATEWND:
        RestyleHost();
        passOn();
        return;
    default:
        passOn();
    }
}

// Lays the frame out after the host's size changed. sizeHost, the saved procedure's handling of
// the message, runs exactly once on either path. For a minimized host, or inside a layout already
// running (DoEdgeResize raises layingOut_ around its SetBounds), nothing else happens here, and
// the running layout does the drawing.
void TKelmForm::OnHostSize(const std::function<void()>& sizeHost)
{
    if (HostIconic() || layingOut_ || !host_) {
        sizeHost();
        return;
    }
    {
        // Until the buffer has the new size and everything is drawn into it, nothing is handed to
        // the system: a control that redraws as its size follows (the host's own handling sizes
        // its children) would present the old size, and a picture of the old size sizes the
        // window back.
        struct TLayout {
            bool& laying;
            bool& rebuilding;
            // Both flags drop at the end of the enclosing block, also when a draw throws, so that
            // the UpdateLayeredForm after it gets through CanPresent.
            ~TLayout() { laying = rebuilding = false; }
        } layout{layingOut_, rebuilding_};
        layingOut_ = rebuilding_ = true;
        sizeHost();
        RECT wr;
        GetWindowRect(host_->Handle(), &wr);
        SetBounds(0, 0, wr.right - wr.left, wr.bottom - wr.top);
        PaintFrame(Width(), Height());
        // The buttons are only moved, not made anew, so their hover and press states survive a
        // resize. RedrawChildren below gives them new snapshots and draws them.
        PositionCaptionButtons();
        // Must follow the buttons: a text title ends where the leftmost button now begins.
        ComputeRects();
        DrawLogo();
        DrawTitle();
        RedrawChildren();
    }
    UpdateLayeredForm();
}

// Repaints everything after a change of style, skin, colour or caption. A nested call, say from a
// draw event, returns at once, because the outer one is still painting. The caption buttons are
// deleted and made again since their pictures come from the style, so a button pointer kept across
// this call no longer points to a live button.
void TKelmForm::RebuildFrame()
{
    if (!CanRedraw() || rebuilding_) return;
    rebuilding_ = true;
    try {
        PaintFrame(Width(), Height());
        CreateCaptionButtons();
        ComputeRects();
        DrawLogo();
        DrawTitle();
        RedrawChildren();
    } catch (...) {
        // A failed repaint still leaves the frame presentable.
    }
    rebuilding_ = false;
    UpdateLayeredForm();
    if (OnKelmSkinChange) OnKelmSkinChange(this);
}

// Returns the style's OutAlphaBox: the distances from the window's edges to the inner box in which
// caption, buttons and skin picture are placed. The style's FormSplit is something else, used only
// when the frame image is drawn. Without a style a default padding is returned.
TKelmPadding TKelmForm::GetFormSplit() const
{
    TKelmPadding m;
    if (formStyle_.Get()) m.Assign(formStyle_->OutAlphaBox);
    return m;
}

void TKelmForm::SetFormStyle(TKelmFormStyle* style)
{
    if (style == formStyle_.Get()) return;
    formStyle_.Set(style);
    RebuildFrame();
}

void TKelmForm::Notification(classlib::TComponent* c, classlib::TOperation op)
{
    TKelmParentControl::Notification(c, op);
    if (op == classlib::TOperation::opRemove && c == formStyle_.Get()) {
        // The reference is dropped before the rebuild, so the rebuild finds no style: the old
        // caption buttons go and none are made. While the frame itself is being destroyed nothing
        // is repainted.
        formStyle_.Removed(c);
        if (!IsDestroying()) RebuildFrame();
    }
    if (op == classlib::TOperation::opRemove) btnPopuMenu_.Removed(c);
}

void TKelmForm::SetBtnPopuMenu(TKelmPopupMenu* menu)
{
    btnPopuMenu_.Set(menu);
}

void TKelmForm::ApplySkinPic()
{
    RebuildFrame();
}

// Paints the frame alone; logo, title and children come later from the callers. It is skinned when
// useSkin_ is on and there is a frame image or a skin picture: the buffer starts transparent, the
// skin or colour fills the inner box, and the frame image is blended over that. Otherwise the
// buffer is filled with the colour, given a border and faded by Alpha(). OnKelmFormAfterDraw runs
// only when OnAfterFormDraw is not assigned.
void TKelmForm::PaintFrame(int width, int height)
{
    TBitmap32& buf = *BackBuffer;
    // The buffer is its own DIB section: a picture that premultiplying leaves as it is goes to the
    // system itself, with no copy made for each present.
    if (buf.Width() != width || buf.Height() != height || !buf.HandleIfMade()) buf.SetSizeWithDib(width, height);
    TKelmFormStyle* style = formStyle_.Get();
    const bool hasImgForm = style && !style->ImgForm.Empty();
    const bool skinned = useSkin_ && (hasImgForm || (skin_ && !skin_->Empty()));
    if (skinned) {
        buf.Clear(0);
        TKelmPadding m = GetFormSplit();
        // A 400 x 300 window with margins of 10 on each side gives (10, 10, 390, 290). The margins
        // stay transparent until the frame image is blended in.
        RECT inner{m.Left, m.Top, width - m.Right, height - m.Bottom};
        if (skin_ && !skin_->Empty()) DrawSkinPicture(inner);
        else if (Color() != classlib::clNone) buf.FillRectS(inner, classlib::Color32(Color()));
        if (OnAfterSkinDraw) OnAfterSkinDraw(this, buf);
        if (hasImgForm) {
            style->ImgForm.DrawMode = classlib::TDrawMode::dmBlend;
            DrawFormImage(buf, style->ImgForm, style->FormSplit);
        }
        if (OnAfterFormDraw) OnAfterFormDraw(this, buf);
        else if (OnKelmFormAfterDraw) OnKelmFormAfterDraw(this, buf);
        ApplyCutPoint();
    } else {
        buf.Clear(Color() == classlib::clNone ? 0 : classlib::Color32(Color()));
        if (borderColor_ != classlib::clNone) buf.FrameRectS(buf.BoundsRect(), classlib::Color32(borderColor_));
        FadeRect(buf, buf.BoundsRect(), Alpha());
        // Here the corners are cut before the draw events, so a handler can paint over them. In
        // the skinned branch they are cut after the events, and a handler's pixels are cut along
        // with the rest.
        ApplyCutPoint();
        if (OnAfterFormDraw) OnAfterFormDraw(this, buf);
        else if (OnKelmFormAfterDraw) OnKelmFormAfterDraw(this, buf);
    }
}

// The skin picture behind the client area, by SkinDrawMode; the picture is copied, not blended.
void TKelmForm::DrawSkinPicture(const RECT& inner)
{
    TBitmap32& buf = *BackBuffer;
    TBitmap32& skin = *skin_;
    // Set at each draw, because SetSkinPic leaves the picture in blend mode.
    skin.DrawMode = classlib::TDrawMode::dmOpaque;
    const int iw = inner.right - inner.left, ih = inner.bottom - inner.top;
    const int sw = skin.Width(), sh = skin.Height();
    // Copies w x h pixels at their own size, from the skin's top-left corner to that of the box.
    // Callers pass the smaller extent in each direction, so neither the skin nor the box is
    // overrun.
    auto crop = [&](int w, int h) {
        buf.Draw(RECT{inner.left, inner.top, inner.left + w, inner.top + h}, RECT{0, 0, w, h}, skin);
    };
    auto stretch = [&] {
        skin.Resampler = classlib::TResampler::rsLinear;
        buf.Draw(inner, skin.BoundsRect(), skin);
    };
    switch (skinDrawMode_) {
    case SmCrop: crop(std::min(sw, iw), std::min(sh, ih)); break;
    case SmStretch: stretch(); break;
    case SmTile: TileBitmap32(buf, skin, inner); break;
    default:
        // The remaining mode decides by size. In an 800 x 600 box a skin of 1000 x 700 is cropped;
        // one of 1000 x 500 exceeds it on one side only and is drawn 800 x 500 over a fill of its
        // average colour, which shows in the lowest 100 rows; one of 640 x 480 is stretched.
        if (sw > iw && sh > ih) {
            crop(iw, ih);
        } else if (sw > iw || sh > ih) {
            if (skinAverage_ == classlib::clNone) {
                // Average of the top-left 10 x 10 pixels, computed once for the frame's life.
                const int n = std::min(sw, 10), k = std::min(sh, 10);
                double r = 0, g = 0, b = 0;
                for (int y = 0; y < k; ++y)
                    for (int x = 0; x < n; ++x) {
                        classlib::TColor32 p = skin.Pixel(x, y);
                        r += classlib::RedOf(p);
                        g += classlib::GreenOf(p);
                        b += classlib::BlueOf(p);
                    }
                const double c = n * k;
                // A TColor holds red in its lowest byte, then green, then blue: averages of 200,
                // 100 and 50 give 0x003264C8.
                skinAverage_ = static_cast<TColor>(std::nearbyint(r / c)) |
                               static_cast<TColor>(std::nearbyint(g / c)) << 8 |
                               static_cast<TColor>(std::nearbyint(b / c)) << 16;
            }
            buf.FillRectS(inner, classlib::Color32(skinAverage_));
            crop(std::min(sw, iw), std::min(sh, ih));
        } else {
            stretch();
        }
    }
}

// Works in two steps. First the pixels at the window's own corners are cleared, three at each for
// WcThree and WcEight, otherwise one; a frame image without UseAlphaCut skips this step. Then,
// with a skin frame image, that image's pixels are copied to the corners of the inner box. WcThree
// stops after the first step if that step ran.
void TKelmForm::ApplyCutPoint()
{
    TKelmFormStyle* style = formStyle_.Get();
    if (!style || style->CutPoint == WcNone) return;
    TBitmap32& buf = *BackBuffer;
    const int W = buf.Width(), H = buf.Height();
    if (W <= 0 || H <= 0) return;
    const TKelmFormCutPoint cut = style->CutPoint;
    if (!useSkin_ || style->ImgForm.Empty() || style->UseAlphaCut) {
        // The outermost corner pixels (and their neighbours along the edges) become transparent.
        const int cx[4] = {0, W - 1, 0, W - 1}, cy[4] = {0, 0, H - 1, H - 1};
        // The signs point from each corner into the picture. In a 100 x 50 buffer the bottom-right
        // corner is (99, 49), and its neighbours along the edges are (98, 49) and (99, 48).
        const int sx[4] = {1, -1, 1, -1}, sy[4] = {1, 1, -1, -1};
        for (int i = 0; i < 4; ++i) {
            buf.SetPixelS(cx[i], cy[i], 0);
            if (cut == WcThree || cut == WcEight) {
                buf.SetPixelS(cx[i] + sx[i], cy[i], 0);
                buf.SetPixelS(cx[i], cy[i] + sy[i], 0);
            }
        }
        if (cut == WcThree) return;
    }
    if (!useSkin_ || style->ImgForm.Empty()) return;
    // The frame image's own pixels at the four inner corners of the box, copied over.
    const TBitmap32& img = style->ImgForm;
    const TKelmPadding m = GetFormSplit();
    static const POINT one[] = {{0, 0}};
    static const POINT three[] = {{0, 0}, {1, 0}, {0, 1}};
    // Offsets are written for the top-left corner and mirrored for the others by sx and sy. The
    // last two have a negative part and so lie one pixel outside the inner box, on the frame
    // itself.
    static const POINT eight[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}, {0, 2}, {3, -1}, {-1, 3}};
    const POINT* offs = cut == WcOne ? one : cut == WcThree ? three : eight;
    const int count = cut == WcOne ? 1 : cut == WcThree ? 3 : 8;
    const int bx[4] = {m.Left, W - m.Right - 1, m.Left, W - m.Right - 1};
    const int byy[4] = {m.Top, m.Top, H - m.Bottom - 1, H - m.Bottom - 1};
    // Right and bottom corners are measured from the image's own far edges, since window and image
    // differ in size. With a right margin of 10, x = 389 in a 400 wide buffer takes its pixel from
    // x = 89 of a 100 wide image.
    const int ix[4] = {m.Left, img.Width() - m.Right - 1, m.Left, img.Width() - m.Right - 1};
    const int iy[4] = {m.Top, m.Top, img.Height() - m.Bottom - 1, img.Height() - m.Bottom - 1};
    const int sx[4] = {1, -1, 1, -1}, sy[4] = {1, 1, -1, -1};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < count; ++k) {
            const int dx = offs[k].x * sx[c], dy = offs[k].y * sy[c];
            buf.SetPixelS(bx[c] + dx, byy[c] + dy, img.PixelS(ix[c] + dx, iy[c] + dy));
        }
}

// Places caption, logo and title from the current size, style and buttons. A left of -1 marks a
// logo or title that is absent, which the drawing methods and UpdateHover test for. Nothing is
// drawn here, so it can run again whenever a size or an offset changes.
void TKelmForm::ComputeRects()
{
    const TKelmPadding OutAlphaBox = GetFormSplit();
    captionRect_ = RECT{OutAlphaBox.Left, OutAlphaBox.Top, Width() - OutAlphaBox.Right, OutAlphaBox.Top + captionHeight_};
    if (ImgLogo && !ImgLogo->Empty()) {
        int l = OutAlphaBox.Left + logoLeftFix_ + 4;
        // Centred in the caption: with a box top of 5, a caption height of 30 and a logo 16 high,
        // the logo starts at 5 + 7 = 12, then moves by logoTopFix_.
        int t = OutAlphaBox.Top + (captionHeight_ - ImgLogo->Height()) / 2 + logoTopFix_;
        logoRect_ = RECT{l, t, l + ImgLogo->Width(), t + ImgLogo->Height()};
    } else {
        logoRect_ = RECT{-1, -1, -1, -1};
    }
    int left = (logoRect_.left != -1 ? logoRect_.right : OutAlphaBox.Left) + titleLeftFix_ + 4;
    if (ImgCaption && !ImgCaption->Empty()) {
        int t = OutAlphaBox.Top + (captionHeight_ - ImgCaption->Height()) / 2 + titleTopFix_;
        titleRect_ = RECT{left, t, left + ImgCaption->Width(), t + ImgCaption->Height()};
    } else if (!caption_.empty()) {
        TBitmap32 probe(1, 1);
        probe.Canvas().Font = CaptionFont;
        int h = probe.Canvas().TextHeight(caption_);
        int right = Width() - OutAlphaBox.Right - 4;
        // Listed from left to right as PlaceButtons lays them out, so the first one present is the
        // leftmost and the text must end there. BtnRestore is not needed, because it shares the
        // place of BtnMax.
        for (TDFButton* b : {BtnSkin, BtnMenu, BtnMin, BtnMax, BtnClose})
            if (b) {
                right = b->Left();
                break;
            }
        int t = OutAlphaBox.Top + (captionHeight_ - h) / 2 + titleTopFix_;
        titleRect_ = RECT{left, t, right, t + h};
    } else {
        titleRect_ = RECT{-1, -1, -1, -1};
    }
}

void TKelmForm::DrawLogo()
{
    if (logoRect_.left != -1 && ImgLogo && !ImgLogo->Empty()) BackBuffer->Draw(logoRect_.left, logoRect_.top, *ImgLogo);
}

void TKelmForm::DrawTitle()
{
    // Besides a missing title this skips an empty rectangle, which arises when the buttons in a
    // narrow window reach left past the title's start.
    if (titleRect_.left == -1 || titleRect_.right <= titleRect_.left || titleRect_.bottom <= titleRect_.top) return;
    if (ImgCaption && !ImgCaption->Empty()) BackBuffer->Draw(titleRect_.left, titleRect_.top, *ImgCaption);
    else DrawTextOnBmp32(*BackBuffer, &CaptionFont, titleRect_, caption_, 272);
}

// Ends one LockPresent; without a lock it does nothing. Only the outermost unlock presents, and
// only when something was asked for meanwhile. The held request is copied and forgotten first,
// because presenting runs OnKelmFormPaint, whose handler may lock and ask again.
void TKelmForm::UnlockPresent()
{
    if (presentLocks_ == 0) return;
    if (--presentLocks_ > 0 || !presentHeld_) return;
    // What was asked for goes to the screen once: only the rectangles asked for, unless the whole
    // window was (a present costs by its area).
    const bool whole = heldWhole_;
    const RECT rect = heldRect_;
    ForgetHeld();
    if (whole) UpdateLayeredForm();
    else PresentRect(nullptr, rect);
}

void TKelmForm::ForgetHeld()
{
    presentHeld_ = false;
    heldWhole_ = false;
    heldRect_ = RECT{0, 0, 0, 0};
}

void TKelmForm::EndChildrenLock()
{
    // The container presents its own rectangle next (or its caller does): what its children asked
    // for is in it. Under a caller's lock it stays held for the caller's end.
    if (presentLocks_ > 0 && --presentLocks_ == 0) ForgetHeld();
}

// Presents the whole window. Under a lock the request is noted for UnlockPresent. Outside one, a
// present refused because rebuilding_ is up is not remembered: the methods that raise the flag
// present once themselves after lowering it.
void TKelmForm::UpdateLayeredForm()
{
    if (presentLocks_ > 0) {
        presentHeld_ = true;
        heldWhole_ = true;
    }
    if (!CanPresent()) return;
    if (OnKelmFormPaint) OnKelmFormPaint(this, *BackBuffer);
    RECT wr;
    GetWindowRect(host_->Handle(), &wr);
    // The window's present position is handed back so that presenting does not move it. The buffer
    // sets the size, so it must already match the window. Alpha() has to lie in 0 to 255, since
    // the cast keeps only the low byte.
    presenter_.Present(host_->Handle(), POINT{wr.left, wr.top}, *BackBuffer, static_cast<BYTE>(Alpha()));
}

void TKelmForm::PresentRect(TControl*, const RECT& rect)
{
    if (presentLocks_ > 0 && rect.right > rect.left && rect.bottom > rect.top) {
        // Requests under a lock grow into one enclosing rectangle: (0, 0, 10, 10) and (20, 20, 30,
        // 30) become (0, 0, 30, 30). Once the whole window has been asked for, UnlockPresent
        // ignores the rectangle. Empty rectangles are not noted at all.
        if (presentHeld_ && heldRect_.right > heldRect_.left) UnionRect(&heldRect_, &heldRect_, &rect);
        else if (!heldWhole_) heldRect_ = rect;
        presentHeld_ = true;
    }
    if (!CanPresent()) return;
    if (!UseVistaPresent()) {
        UpdateLayeredForm();
        return;
    }
    if (OnKelmFormPaint) OnKelmFormPaint(this, *BackBuffer);
    RECT wr;
    GetWindowRect(host_->Handle(), &wr);
    // If the partial present fails, the whole window is handed over instead, and OnKelmFormPaint
    // then runs a second time for the same change. A handler must therefore bear being called
    // twice on one buffer.
    if (!presenter_.Present(host_->Handle(), POINT{wr.left, wr.top}, *BackBuffer, static_cast<BYTE>(Alpha()), &rect))
        UpdateLayeredForm();
}

// Tests the control's containers up to and including the frame, but not the control itself.
// Callers check its own Visible separately, because a hidden control in a shown container may
// still have to give its place back to the background. A control without a parent or in the
// designer does not count as showing.
bool TKelmForm::IsShowing(const TControl* c) const
{
    if (!c || !c->Parent() || c->IsDesigning()) return false;
    for (const TWinControl* p = c->Parent(); p; p = p->Parent()) {
        if (!p->Visible()) return false;
        if (p->Parent() == host_) break;
    }
    return true;
}

void TKelmForm::RestoreBackground(TKelmLinked& link, const RECT& r)
{
    if (!link.HasBackground()) return;
    // Within the control's rectangle only: a snapshot taken at a larger size (the window was larger
    // when the control was last shown) would lay its old picture beyond the control's edges.
    const TBitmap32& beneath = *link.Background;
    // A snapshot of 200 x 30 for a control that is now 150 x 40 restores 150 x 30 pixels; the
    // lowest 10 rows keep what the buffer holds.
    const int w = std::min<int>(beneath.Width(), r.right - r.left), h = std::min<int>(beneath.Height(), r.bottom - r.top);
    if (w > 0 && h > 0) BackBuffer->Draw(RECT{r.left, r.top, r.left + w, r.top + h}, RECT{0, 0, w, h}, beneath);
}

// Where a child's request to be redrawn arrives. During a layout or rebuild it is dropped, because
// that pass redraws the children itself. RedrawTarget may replace the control by one of its
// containers, or by the frame, which then repaints everything.
void TKelmForm::ChildChanged(TControl* c)
{
    if (layingOut_ || HostIconic() || rebuilding_ || !c) return;
    c = RedrawTarget(c);
    if (c == this) {
        RepaintWhole();
        return;
    }
    if (dynamic_cast<TKelmParentControl*>(c)) RedrawParentControl(c, true);
    else if (dynamic_cast<TKelmGraphicControl*>(c)) RedrawGraphicControl(c);
    else if (dynamic_cast<TKelmFrameControl*>(c)) RedrawFrameControl(c, true);
}

// Finds the control that can really be redrawn for c. A container or page without a snapshot,
// whose snapshot was dropped or whose parent covers what lies beneath it, cannot restore its
// background, so the search climbs to its parent. Graphic controls are returned as they are:
// RedrawGraphicControl takes a missing snapshot itself.
TControl* TKelmForm::RedrawTarget(TControl* c)
{
    while (c && c != this) {
        TKelmLinked* link = KelmLink(c);
        if (!link || link->HasBackground() || !link->KelmParent || !(link->SnapshotDropped || ParentCoversBeneath(c)))
            return c;
        if (auto* p = dynamic_cast<TKelmParentControl*>(c)) {
            // Covering its rectangle, it draws itself whole; a hidden one leaves its place to its parent.
            if (p->Hosted || (p->CoversOwnRect() && p->Visible())) return c;
        } else if (!dynamic_cast<TKelmFrameControl*>(c)) {
            return c;
        }
        c = link->KelmParent;
    }
    return c;
}

// Repaints like RebuildFrame but keeps the caption buttons and does not fire OnKelmSkinChange.
// While layingOut_ is up, requests that controls make as they are drawn are dropped by
// ChildChanged, so the repaint cannot start itself again.
void TKelmForm::RepaintWhole()
{
    if (!BackBuffer || Width() <= 0 || Height() <= 0) return;
    PaintFrame(Width(), Height());
    layingOut_ = true;
    ComputeRects();
    DrawLogo();
    DrawTitle();
    RedrawChildren();
    layingOut_ = false;
    UpdateLayeredForm();
}

void TKelmForm::RedrawGraphicControl(TControl* c)
{
    auto* g = dynamic_cast<TKelmGraphicControl*>(c);
    if (!g) return;
    RECT r = g->GetRootRect();
    if (g->Visible() && IsShowing(g)) {
        // A control made after the window's layout has no snapshot yet: take it before drawing,
        // or every later change would draw over the previous picture.
        if (!g->HasBackground()) g->UpdateBackground(false);
        RestoreBackground(*g, r);
        g->Draw(*BackBuffer);
        MarkKeyFocus(g, r);
        // A control hidden just now is wiped by putting its snapshot back, unless EraseWhenHidden
        // is off because another control occupies the same place.
        PresentRect(g, r);
    } else if (g->EraseWhenHidden && g->HasBackground() && IsShowing(g)) {
        RestoreBackground(*g, r);
        PresentRect(g, r);
    }
}

// Draws from the bottom up: restored background, the container, then its children in order. A
// child's snapshot is renewed just before it is drawn, when the buffer already holds the container
// and the earlier siblings. Nested calls pass present as false, so that the outermost container
// hands over its rectangle once for all of them.
void TKelmForm::RedrawParentControl(TControl* c, bool present)
{
    auto* p = dynamic_cast<TKelmParentControl*>(c);
    if (!p) return;
    RECT r = p->GetRootRect();
    // Under a hidden container nothing of it is on the screen: its place belongs to what is shown
    // there now (and its rectangle may be one the container has not laid out again). Hidden itself,
    // what lay beneath it comes back.
    if (!IsShowing(p)) return;
    if (!p->Visible()) {
        RestoreBackground(*p, r);
        return;
    }
    if (p->Hosted) return;
    if (!p->HasBackground()) p->UpdateBackground(false);
    // A container that covers its rectangle draws without a snapshot of what lies beneath it.
    if (p->HasBackground() || p->CoversOwnRect()) {
        if (!p->DrawsOverOwnBackground()) RestoreBackground(*p, r);
        p->Draw(*BackBuffer);
    }
    if (p->ControlCount() > 0) {
        LockPresent();
        for (int i = 0; i < p->ControlCount(); ++i) {
            TControl* ch = p->Controls(i);
            auto* wp = dynamic_cast<TKelmParentControl*>(ch);
            auto* gp = dynamic_cast<TKelmGraphicControl*>(ch);
            auto* pg = dynamic_cast<TKelmFrameControl*>(ch);
            if (wp && wp->Visible()) {
                RefreshSubtreeBackgrounds(wp);
                RedrawParentControl(wp, false);
            } else if (gp && gp->Visible()) {
                gp->UpdateBackground(true);
                RedrawGraphicControl(gp);
            } else if (pg && pg->Visible()) {
                RefreshSubtreeBackgrounds(pg);
                RedrawFrameControl(pg, false);
            } else if (OnBackGroundPaint) {
                // Hidden children land here too, not only controls of other classes, so a handler
                // that cares must test Visible itself.
                OnBackGroundPaint(ch);
            }
        }
        EndChildrenLock();
    }
    // Drawn after the children so that it lies on top of them. A container that shows the focus in
    // its own way, as TKelmEdit does with frame and caret, is left out.
    if (!p->MarksOwnFocus()) MarkKeyFocus(p, r);
    if (present) PresentRect(p, r);
}

void TKelmForm::MarkKeyFocus(TControl* c, const RECT& r)
{
    if (host_ && host_->KeyNavigation && host_->KeyFocus() == c) DrawKeyFocusMark(*BackBuffer, r);
}

void TKelmForm::RedrawFrameControl(TControl* c, bool present)
{
    auto* page = dynamic_cast<TKelmFrameControl*>(c);
    if (!page) return;
    RECT r = page->GetRootRect();
    if (!IsShowing(page)) return;   // under a hidden container: as a container above
    if (!page->Visible()) {
        RestoreBackground(*page, r);
        return;
    }
    // The page draws nothing itself, but what lay beneath it comes back first: its windowed
    // children are snapshotted below, and a snapshot must never hold their previous picture.
    RestoreBackground(*page, r);
    LockPresent();
    for (int i = 0; i < page->ControlCount(); ++i) {
        TControl* ch = page->Controls(i);
        auto* wp = dynamic_cast<TKelmParentControl*>(ch);
        auto* gp = dynamic_cast<TKelmGraphicControl*>(ch);
        if (wp && wp->Visible()) {
            RefreshSubtreeBackgrounds(wp);
            RedrawParentControl(wp, false);
        } else if (gp && gp->Visible()) {
            gp->UpdateBackground(false);
            RedrawGraphicControl(gp);
        } else if (OnBackGroundPaint) {
            OnBackGroundPaint(ch);
        }
    }
    EndChildrenLock();
    if (present) PresentRect(page, r);
}

// Renews the snapshots of a visible container, its graphic children and the containers below it.
// It has to run before the subtree is drawn: afterwards the buffer holds the controls' own
// pictures, and those would end up in their backgrounds. A hidden container is skipped together
// with what it contains.
void TKelmForm::RefreshSubtreeBackgrounds(TControl* c)
{
    if (!c->Visible()) return;
    auto* w = dynamic_cast<TWinControl*>(c);
    if (!w) return;
    UpdateBackgroundOf(w, true);
    for (int i = 0; i < w->ControlCount(); ++i) {
        TControl* ch = w->Controls(i);
        if (dynamic_cast<TKelmGraphicControl*>(ch)) UpdateBackgroundOf(ch, true);
        else if (dynamic_cast<TKelmParentControl*>(ch) || dynamic_cast<TKelmFrameControl*>(ch))
            RefreshSubtreeBackgrounds(ch);
    }
}

// Draws the frame's direct children in order, each over a snapshot taken just before, so
// overlapping controls see the siblings drawn earlier. The frame and its title must already be in
// the buffer, and the callers present the window afterwards.
void TKelmForm::RedrawChildren()
{
    RECT ani{-1, -1, -1, -1};
    if (OnPrepareAniEffectBack) OnPrepareAniEffectBack(ani);
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* ch = Controls(i);
        if (auto* g = dynamic_cast<TKelmGraphicControl*>(ch)) {
            g->UpdateBackground(true);
            RedrawGraphicControl(g);
        } else if (auto* w = dynamic_cast<TKelmParentControl*>(ch)) {
            if (w->Hosted) continue;
            w->UpdateBackground(true);
            RedrawParentControl(w, false);
        }
    }
}

// Redraws a control whose hover or press state changed, if it has SupportMouseOverDown. A graphic
// control draws just that state over its restored background. A container goes through the full
// redraw, because its children lie on it and have to be drawn again.
void TKelmForm::ChildMouseStateChanged(TControl* c)
{
    if (auto* g = dynamic_cast<TKelmGraphicControl*>(c)) {
        if (!g->Visible() || !g->SupportMouseOverDown || !IsShowing(g)) return;
        RECT r = g->GetRootRect();
        if (g->HasBackground()) RestoreBackground(*g, r);
        else g->UpdateBackground(false);
        g->DrawMouseState(*BackBuffer);
        MarkKeyFocus(g, r);
        PresentRect(g, r);
    } else if (auto* w = dynamic_cast<TKelmParentControl*>(c)) {
        if (w->Visible() && w->SupportMouseOverDown) RedrawParentControl(w, true);
    }
}

void TKelmForm::ColorChanged()
{
    TKelmParentControl::ColorChanged();
    // Before the first paint the buffer is empty and a plain frame needs no rebuild: AfterLoaded
    // paints with whatever colour is set by then.
    if (useSkin_ || (BackBuffer && !BackBuffer->Empty())) RebuildFrame();
}

void TKelmForm::MouseLeave()
{
    TKelmParentControl::MouseLeave();
    if (!Hint.empty()) {
        Hint.clear();
        ShowHint = false;
        classlib::Application().CancelHint();
    }
    if (OnKelmFormLeave) OnKelmFormLeave(this);
}

void TKelmForm::SetBorderColor(TColor c)
{
    if (Change(borderColor_, c)) RebuildFrame();
}

void TKelmForm::SetUseSkin(bool v)
{
    if (Change(useSkin_, v)) RebuildFrame();
}

// Copies the picture, so the caller keeps its own; null or an empty picture removes the skin. The
// frame is rebuilt in either case, even when the same picture is set again.
void TKelmForm::SetSkinPic(const TBitmap32* pic)
{
    // clNone marks the average as not yet computed. Without this reset DrawSkinPicture would fill
    // around the new picture with the old one's colour.
    skinAverage_ = classlib::clNone;
    if (pic && !pic->Empty()) {
        if (!skin_) skin_ = std::make_unique<TBitmap32>();
        skin_->Assign(*pic);
        skin_->DrawMode = classlib::TDrawMode::dmBlend;
        skin_->CombineMode = classlib::TCombineMode::cmMerge;
    } else {
        skin_.reset();
    }
    RebuildFrame();
}

void TKelmForm::SetSkinDrawMode(TSkinDrawMode m)
{
    if (Change(skinDrawMode_, m)) RebuildFrame();
}

void TKelmForm::SetCaption(const std::wstring& c)
{
    if (Change(caption_, c)) RebuildFrame();
}

void TKelmForm::SetCaptionHeight(int h)
{
    if (Change(captionHeight_, h)) RebuildFrame();
}

void TKelmForm::SetTopMost(bool v)
{
    topMost_ = v;
    if (host_ && host_->HandleAllocated())
        SetWindowPos(host_->Handle(), v ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// The logo and title offsets move the drawn rectangles: recompute and present.
void TKelmForm::SetOffset(int& field, int v)
{
    if (!Change(field, v)) return;
    ComputeRects();
    UpdateLayeredForm();
}

void TKelmForm::SetLogoTopFix(int v) { SetOffset(logoTopFix_, v); }
void TKelmForm::SetLogoLeftFix(int v) { SetOffset(logoLeftFix_, v); }
void TKelmForm::SetTitleTopFix(int v) { SetOffset(titleTopFix_, v); }
void TKelmForm::SetTitleLeftFix(int v) { SetOffset(titleLeftFix_, v); }

// ---- caption buttons ----

TDFButton::TDFButton(TKelmForm* frame) : TKelmGraphicControl(frame), frame_(frame)
{
    BtnImg.DrawMode = classlib::TDrawMode::dmBlend;
    BtnImg.CombineMode = classlib::TCombineMode::cmMerge;
    SetParent(frame);
}

// The picture is a strip of states, each Width() wide: normal, hover, pressed and, with BtnCount
// 4, disabled. For a width of 30, hover is cut from 30 to 60, pressed from 60 to 90 and disabled
// from 90 to the strip's end. With three states a disabled button is drawn like an enabled one.
void TDFButton::DrawState(TBitmap32& buf)
{
    if (BtnImg.Empty()) return;
    const int w = Width();
    int x0 = 0, x1 = w;
    if (!Enabled() && BtnCount == 4) {
        x0 = 3 * w;
        x1 = BtnImg.Width();
    } else if (MousePressed) {
        x0 = 2 * w, x1 = 3 * w;
    } else if (MouseInControl) {
        x0 = w, x1 = 2 * w;
    }
    RECT r = GetRootRect();
    buf.Draw(RECT{r.left, r.top, r.left + (x1 - x0), r.bottom}, RECT{x0, 0, x1, BtnImg.Height()}, BtnImg);
}

// A rebuild deletes the buttons even while the pointer rests on one, and its hint would then stay
// up with nothing left to take it down.
TDFButton::~TDFButton() { HideHint(); }

void TDFButton::MouseEnter()
{
    TKelmGraphicControl::MouseEnter();
    // Coming from the frame's edge, the size cursor and the resize zone may still be set. Both are
    // reset together, so that a drag begun here is not taken for sizing.
    if (frame_->Cursor != classlib::crDefault) {
        frame_->resizeZone_ = HTCLIENT;
        frame_->SetSizeCursor(classlib::crDefault);
    }
    if (ShowHint && !Hint.empty()) {
        hintShown_ = true;
        classlib::Application().ActivateHint(ClientToScreen(POINT{0, Height()}), Hint);
    }
}

void TDFButton::MouseLeave()
{
    TKelmGraphicControl::MouseLeave();
    HideHint();
}

void TDFButton::MouseDown(classlib::TMouseButton button, classlib::TShiftState shift, int x, int y)
{
    HideHint();
    TKelmGraphicControl::MouseDown(button, shift, x, y);
}

void TDFButton::HideHint()
{
    if (!hintShown_) return;
    hintShown_ = false;
    // Only the hint this button put up: another control's may have replaced it since.
    if (classlib::Application().HintWindow().Text() == Hint) classlib::Application().CancelHint();
}

// Makes one caption button; click is the frame method it runs. The size is set only if the strip
// divides evenly into 3 or 4 states: 120 pixels with 4 states give a width of 30, while 100 pixels
// with 3 leave the size unchanged. An empty picture gives a button that draws nothing.
TDFButton* TKelmForm::MakeButton(const TBitmap32& img, const std::wstring& hint, void (TKelmForm::*click)())
{
    auto* b = new TDFButton(this);
    b->Hint = hint;
    b->ShowHint = !hint.empty();
    b->Onclick = [this, click](classlib::TObject*) { (this->*click)(); };
    TKelmFormStyle* style = formStyle_.Get();
    if (style && !img.Empty()) {
        b->BtnImg.Assign(img);
        b->BtnImg.DrawMode = classlib::TDrawMode::dmBlend;
        b->BtnImg.CombineMode = classlib::TCombineMode::cmMerge;
        b->BtnCount = style->BtnCaptionStateCount;
        if ((b->BtnCount == 3 || b->BtnCount == 4) && img.Width() % b->BtnCount == 0)
            b->SetBounds(b->Left(), b->Top(), img.Width() / b->BtnCount, img.Height());
    }
    return b;
}

// Deletes the old buttons, then makes those that the style has pictures for and FormBtns asks for.
// Pointers are set to null because the rest of the class takes null to mean no such button. Call
// it after PaintFrame: the buttons snapshot the buffer as they are placed, and it must hold the
// new frame by then.
void TKelmForm::CreateCaptionButtons()
{
    for (TDFButton** b : {&BtnClose, &BtnMax, &BtnRestore, &BtnMin, &BtnMenu, &BtnSkin}) {
        delete *b;
        *b = nullptr;
    }
    TKelmFormStyle* st = formStyle_.Get();
    if (!st) return;
    // True when neither menu, minimize nor maximize is asked for. The close button then takes its
    // special picture; if the style has none, the button is still made but stays without a
    // picture, and PlaceButtons does not place it.
    const bool single = (FormBtns & (FormBtn(WbiMenu) | FormBtn(WbiMinimize) | FormBtn(WbiMaximize))) == 0;
    if (!st->ImgBtnClose.Empty() || !st->ImgBtnSingleClose.Empty()) {
        const TBitmap32& img = single && !st->ImgBtnSingleClose.Empty() ? st->ImgBtnSingleClose : st->ImgBtnClose;
        BtnClose = MakeButton(single && st->ImgBtnSingleClose.Empty() ? TBitmap32() : img, st->BtnCloseHint,
                              &TKelmForm::CloseClick);
    }
    if ((FormBtns & FormBtn(WbiMaximize)) && !st->ImgBtnMax.Empty()) {
        BtnMax = MakeButton(st->ImgBtnMax, st->BtnMaxHint, &TKelmForm::MaxClick);
        // BtnMax and BtnRestore share one place and one of them is always hidden when both exist.
        // Erasing the hidden one would wipe out the picture of the one shown.
        BtnMax->EraseWhenHidden = false;
        if (!st->ImgBtnRestore.Empty()) {
            BtnRestore = MakeButton(st->ImgBtnRestore, st->BtnRestoreHint, &TKelmForm::RestoreClick);
            BtnRestore->EraseWhenHidden = false;
        }
    }
    if ((FormBtns & FormBtn(WbiMinimize)) && !st->ImgBtnMin.Empty()) {
        const TBitmap32& img = (FormBtns & FormBtn(WbiMenu)) || st->ImgBtnSingleMin.Empty() ? st->ImgBtnMin
                                                                                              : st->ImgBtnSingleMin;
        BtnMin = MakeButton(img, st->BtnMinHint, &TKelmForm::MinClick);
    }
    if ((FormBtns & FormBtn(WbiMenu)) && !st->ImgBtnMenu.Empty())
        BtnMenu = MakeButton(st->ImgBtnMenu, st->BtnMenuHint, &TKelmForm::MenuClick);
    if ((FormBtns & FormBtn(WbiSkin)) && !st->ImgBtnSkin.Empty())
        BtnSkin = MakeButton(st->ImgBtnSkin, st->BtnSkinHint, &TKelmForm::SkinClick);
    PlaceButtons(true);
}

void TKelmForm::PositionCaptionButtons() { PlaceButtons(false); }

// Works from right to left, each button finding its place from those already placed, so the order
// of the steps matters. With close at 356, a margin of 2 and buttons 30 wide, maximize comes to
// 324, minimize to 292 and menu to 260. snapshot is true only for freshly made buttons; after a
// resize RedrawChildren takes the snapshots.
void TKelmForm::PlaceButtons(bool snapshot)
{
    TKelmFormStyle* st = formStyle_.Get();
    if (!st) return;
    const TKelmPadding m = GetFormSplit();
    const int top = m.Top + st->BtnTopFix;
    auto place = [&](TDFButton* b, int left) {
        b->SetBounds(left, top, b->Width(), b->Height());
        if (snapshot) b->UpdateBackground(true);
    };
    if (BtnClose && !BtnClose->BtnImg.Empty())
        place(BtnClose, st->BtnRightFix + Width() - m.Left - BtnClose->Width() - 4);
    if (BtnMax && BtnClose && !BtnClose->BtnImg.Empty() && !BtnMax->BtnImg.Empty())
        place(BtnMax, BtnClose->Left() - st->BtnMargin - BtnMax->Width());
    const bool zoomed = host_ && host_->HandleAllocated() && IsZoomed(host_->Handle());
    if (BtnRestore && BtnMax) {
        place(BtnRestore, BtnMax->Left());
        BtnRestore->SetVisible(zoomed);
        BtnMax->SetVisible(!zoomed);
    }
    // Gives the left edge of the first button that exists in the given order, so a missing button
    // leaves no gap. With none at all, it is the right edge of the inner box.
    auto anchorLeft = [&](std::initializer_list<TDFButton*> order) {
        for (TDFButton* a : order)
            if (a) return a->Left();
        return Width() - m.Right;
    };
    if (BtnMin) place(BtnMin, (BtnMax ? BtnMax->Left() : anchorLeft({BtnClose})) - st->BtnMargin - BtnMin->Width());
    if (BtnMenu) place(BtnMenu, anchorLeft({BtnMin, BtnMax, BtnClose}) - st->BtnMargin - BtnMenu->Width());
    if (BtnSkin) place(BtnSkin, anchorLeft({BtnMenu, BtnMin, BtnMax, BtnClose}) - st->BtnMargin - BtnSkin->Width());
}

// Only the application's main form asks OnKelmCloseQuery and ends the program after closing;
// another host is simply closed, without the question.
void TKelmForm::CloseClick()
{
    if (!host_) return;
    if (host_ != classlib::Application().MainForm) {
        host_->Close();
        return;
    }
    bool canClose = true;
    if (OnKelmCloseQuery) OnKelmCloseQuery(this, canClose);
    if (!canClose) return;
    host_->Close();
    classlib::Application().Terminate();
}

void TKelmForm::MaxClick()
{
    if (!host_) return;
    LockPresent();
    // SendMessage returns only after the host has dealt with the command, so the layout that its
    // WM_SIZE starts falls entirely inside the lock.
    SendMessageW(host_->Handle(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    UnlockPresent();
    // The relayout at the new size ran under the lock: show it now, not at some later change.
    UpdateLayeredForm();
    if (OnKelmFormMax) OnKelmFormMax(this);
}

void TKelmForm::RestoreClick()
{
    if (!host_) return;
    SendMessageW(host_->Handle(), WM_SYSCOMMAND, SC_RESTORE, 0);
    if (OnKelmFormRestore) OnKelmFormRestore(this);
}

void TKelmForm::MinClick()
{
    // The host's window procedure fires OnMinimize for this command: the click fires it once.
    if (host_) SendMessageW(host_->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void TKelmForm::MenuClick()
{
    if (OnBtnMenuClick) OnBtnMenuClick(BtnMenu);
    // The event may have taken the menu away or rebuilt the buttons: read both again.
    TKelmPopupMenu* menu = btnPopuMenu_.Get();
    if (!menu || !BtnMenu || !HandleAllocated()) return;
    // The menu opens at the button's lower left corner; the rectangle is in the frame's
    // coordinates and is converted to the screen's for Popup.
    const RECT r = BtnMenu->GetRootRect();
    POINT p{r.left, r.bottom};
    ::ClientToScreen(Handle(), &p);
    menu->Popup(p.x, p.y, true);
}

void TKelmForm::SkinClick()
{
    if (OnBtnSkinClick) OnBtnSkinClick(BtnSkin);
}

// ---- moving, sizing, caption and logo ----

void TKelmForm::SetSizeCursor(classlib::TCursor c)
{
    if (Cursor == c) return;
    // The property serves later mouse moves. SetCursor changes the pointer at once, since Windows
    // would otherwise ask for a cursor only when the mouse moves again.
    Cursor = c;
    ::SetCursor(classlib::CursorHandle(c));
}

void TKelmForm::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    // A double click in the caption switches between maximized and normal. It returns before the
    // usual press handling, so no logo press is recorded for it.
    if (b == TMouseButton::mbLeft && (s & classlib::ssDouble)) {
        RECT cap = captionRect_;
        if ((FormBtns & FormBtn(WbiMaximize)) && x >= cap.left && x < cap.right && y >= cap.top && y < cap.bottom) {
            if (host_ && IsZoomed(host_->Handle())) RestoreClick();
            else MaxClick();
            return;
        }
    }
    TKelmParentControl::MouseDown(b, s, x, y);
    // Besides preparing the click, the flag keeps DoDrag from moving the window while the logo is
    // held down.
    if (b == TMouseButton::mbLeft && logoHot_) logoPressed_ = true;
}

void TKelmForm::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    TKelmParentControl::MouseUp(b, s, x, y);
    if (Cursor != classlib::crDefault) SetSizeCursor(classlib::crDefault);
    if (logoPressed_) {
        logoPressed_ = false;
        // The pointer must still be over the logo at release: UpdateHover clears logoHot_ once it
        // has left, so a press dragged away is no click.
        if (logoHot_ && OnLogoClick) OnLogoClick(this);
    }
}

// The first taker wins: sizing at an edge, then hovering over a button or the logo, and only then
// the move event and dragging the window. Changing this order would let a drag start while an edge
// is being pulled.
void TKelmForm::MouseMove(TShiftState s, int x, int y)
{
    TKelmParentControl::MouseMove(s, x, y);
    if (DoEdgeResize(s, x, y)) return;
    if (UpdateHover(x, y)) return;
    if (OnKelmFormMouseMove) OnKelmFormMouseMove(this, s, x, y);
    if (s & classlib::ssLeft) DoDrag(x, y);
}

bool TKelmForm::UpdateHover(int x, int y)
{
    auto in = [](const RECT& r, int px, int py) { return px >= r.left && px < r.right && py >= r.top && py < r.bottom; };
    const POINT p{x, y + GetFormSplit().Top};
    bool hit = false;
    for (TDFButton* b : {BtnClose, BtnMax, BtnMin, BtnMenu, BtnSkin})
        if (b && in(b->GetRootRect(), p.x, p.y)) {
            hit = true;
            break;
        }
    if (!hit && LogoActive) {
        if (logoRect_.left != -1 && in(logoRect_, x, y)) {
            // Only on entering the logo; further moves over it do not put up the hint again.
            if (!logoHot_) {
                logoHot_ = true;
                if (!LogoHint.empty()) {
                    Hint = LogoHint;
                    ShowHint = true;
                    classlib::Application().ActivateHint(ClientToScreen(POINT{x, y}), LogoHint);
                }
            }
            hit = true;
        } else if (logoHot_) {
            logoHot_ = false;
            // Cleared only while it is still the logo's own text, so a hint set by someone else in
            // the meantime stays.
            if (Hint == LogoHint) {
                Hint.clear();
                ShowHint = false;
                classlib::Application().CancelHint();
            }
        }
    }
    // Over a button or the logo no edge may be active, otherwise a press there would begin sizing.
    if (hit) {
        resizeZone_ = HTCLIENT;
        SetSizeCursor(classlib::crDefault);
    }
    return hit;
}

void TKelmForm::DoDrag(int x, int y)
{
    if (!CanMove || !host_ || logoPressed_) return;
    RECT cap = captionRect_;
    if (!CanMoveAny && !(x >= cap.left && x < cap.right && y >= cap.top && y < cap.bottom)) return;
    // Any mouse capture held since the press is released first, so that the host can follow the
    // pointer itself.
    ReleaseCapture();
    SendMessageW(host_->Handle(), WM_SYSCOMMAND, 0xF012, 0);
}

// An edge zone covers the outer margin and 4 pixels of the inner box: with margins of 10 and a
// width of 400, x up to 14 is left and x from 386 on is right. Corners are tested before sides,
// because a point in a corner meets both side conditions and would be reported as a plain side.
int TKelmForm::HitTestEdges(int x, int y) const
{
    const TKelmPadding m = GetFormSplit();
    const int W = host_ ? host_->Width() : Width(), H = host_ ? host_->Height() : Height();
    const bool l = x <= m.Left + 4, t = y <= m.Top + 4, r = x >= W - m.Right - 4, b = y >= H - m.Bottom - 4;
    if (l && t) return HTTOPLEFT;
    if (r && t) return HTTOPRIGHT;
    if (l && b) return HTBOTTOMLEFT;
    if (r && b) return HTBOTTOMRIGHT;
    if (l) return HTLEFT;
    if (t) return HTTOP;
    if (r) return HTRIGHT;
    if (b) return HTBOTTOM;
    return HTCLIENT;
}

// A maximum of 0 means that none is set, and the size of the primary screen takes its place. The
// limits themselves are allowed sizes.
bool TKelmForm::CheckNewSize(int w, int h) const
{
    const int maxW = Constraints.MaxWidth ? Constraints.MaxWidth : GetSystemMetrics(SM_CXSCREEN);
    const int maxH = Constraints.MaxHeight ? Constraints.MaxHeight : GetSystemMetrics(SM_CYSCREEN);
    return w <= maxW && w >= Constraints.MinWidth && h <= maxH && h >= Constraints.MinHeight;
}

// Without the left button it finds the edge under the pointer and shows its cursor; with the
// button it sizes by the zone found last. The zone therefore stays fixed during a drag, even when
// the pointer leaves the edge. True tells MouseMove that the move is used up.
bool TKelmForm::DoEdgeResize(TShiftState s, int x, int y)
{
    if (!host_ || !SupportReSize || IsZoomed(host_->Handle())) return false;
    const TKelmPadding m = GetFormSplit();
    if (!(s & classlib::ssLeft)) {
        resizeZone_ = HitTestEdges(x, y);
        classlib::TCursor c = classlib::crDefault;
        switch (resizeZone_) {
        case HTLEFT: case HTRIGHT: c = classlib::crSizeWE; break;
        case HTTOP: case HTBOTTOM: c = classlib::crSizeNS; break;
        case HTTOPLEFT: case HTBOTTOMRIGHT: c = classlib::crSizeNWSE; break;
        case HTTOPRIGHT: case HTBOTTOMLEFT: c = classlib::crSizeNESW; break;
        default: break;
        }
        SetSizeCursor(c);
        return c != classlib::crDefault;
    }
    if (resizeZone_ == HTCLIENT || resizeZone_ == HTCAPTION || layingOut_) return false;
    RECT wr;
    GetWindowRect(host_->Handle(), &wr);
    int left = wr.left, top = wr.top, w = wr.right - wr.left, h = wr.bottom - wr.top;
    const int oldW = w, oldH = h;
    bool applied = false;
    // One edge along one axis: the near edge (left or top) moves the origin and gives back what it
    // moves, the far edge follows the pointer; a size the constraints refuse leaves that axis alone.
    auto edge = [&](int& origin, int& size, int pointer, int nearCut, int farCut, bool fromNear, bool horz) {
        // From the near side, with origin 100, size 400, cut 10 and the pointer at 4, d is -6: the
        // origin becomes 94 and the size 406, so the far edge stays at 500. From the far side,
        // with the pointer at 395, the size becomes 10 + 395 = 405.
        int no = origin, ns;
        if (fromNear) {
            const int d = pointer - nearCut;
            ns = size - d;
            no = origin + d;
        } else {
            ns = farCut + pointer;
        }
        // w and h are read by reference: when a corner is dragged, the vertical step is checked
        // against the width that the horizontal step has just set.
        if (CheckNewSize(horz ? ns : w, horz ? h : ns)) {
            origin = no;
            size = ns;
            applied = true;
        }
    };
    auto horizontal = [&](bool fromLeft) { edge(left, w, x, m.Left, m.Right, fromLeft, true); };
    auto vertical = [&](bool fromTop) { edge(top, h, y, m.Top, m.Bottom, fromTop, false); };
    switch (resizeZone_) {
    case HTLEFT: horizontal(true); break;
    case HTRIGHT: horizontal(false); break;
    case HTTOP: vertical(true); break;
    case HTBOTTOM: vertical(false); break;
    case HTTOPLEFT: horizontal(true); vertical(true); break;
    case HTTOPRIGHT: horizontal(false); vertical(true); break;
    case HTBOTTOMLEFT: horizontal(true); vertical(false); break;
    case HTBOTTOMRIGHT: horizontal(false); vertical(false); break;
    default: return false;
    }
    // A size refused on both axes still counts as sizing, so the move does not go on to drag the
    // window.
    if (!applied) return true;
    // SetBounds makes the host receive WM_SIZE. With the flag up, OnHostSize lets the host handle
    // it but draws nothing, and the layout is done once, below.
    layingOut_ = true;
    host_->SetBounds(left, top, w, h);
    layingOut_ = false;
    // A step that leaves window and buffer at the same size needs no repaint. The buffer is
    // compared as well, so one that does not match the window yet is painted anew.
    if (oldW != w || oldH != h || BackBuffer->Width() != w || BackBuffer->Height() != h) {
        rebuilding_ = true;
        layingOut_ = true;
        try {
            SetBounds(0, 0, w, h);   // nothing presented at the old size meanwhile (see OnHostSize)
            PaintFrame(w, h);
            PositionCaptionButtons();
            ComputeRects();
            DrawLogo();
            DrawTitle();
            RedrawChildren();
        } catch (...) {
            // The window is still presented below.
        }
        rebuilding_ = false;
        layingOut_ = false;
        if (OnUserChangeFormSize) OnUserChangeFormSize(this);
    }
    // Runs after each applied step, also when the painting above threw, so the window shows the
    // state it has reached.
    UpdateLayeredForm();
    return true;
}

}  // namespace kelm
