/*
 * Lays out, draws, shows and fades a balloon that points at a screen position. ShowAt and
 * ShowForLabel stop the timers, have LayoutBalloon measure the text and compose the picture into
 * balloon_, and then ShowWindowAt places the window and starts the pause timer. When the pause
 * ends, StartFade runs a second timer whose FadeStep lowers Alpha until the window is hidden.
 * ArrowKind links the stages: layout chooses it, rendering puts the arrow on the matching edge and
 * placement shifts the window by it, so layout must come first.
 */
#include "Controls/Vusk/VuskHint.h"
#include <algorithm>

namespace vusk {

using namespace classlib;

namespace VuskHint {

TVuskHintForm::TVuskHintForm(TComponent* owner) : TForm(owner, WindowClass) { BorderStyle = TBorderStyle::bsNone; }

void TVuskHintForm::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_MOUSEACTIVATE:
        // The click is still delivered, so OnClick works, but the balloon does not take activation
        // from the window in use.
        m.Result = MA_NOACTIVATE;
        return;
    case WM_ERASEBKGND:
        m.Result = 1;
        return;
    default:
        TForm::WndProc(m);
    }
}

}  // namespace VuskHint

TvuskHint::TvuskHint(TComponent* owner) : TComponent(owner)
{
    FontTitle.SetStyle(fsBold);
    // The timers are created without an owner because the unique_ptr members free them.
    pause_ = std::make_unique<TTimer>(nullptr);
    pause_->SetEnabled(false);
    pause_->OnTimer = [this](TObject*) { StartFade(); };
}

TvuskHint::~TvuskHint()
{
    // The timer handlers capture this and use form_, so the timers go before the window. The form
    // has no owner either and is deleted here.
    pause_.reset();
    fade_.reset();
    delete form_;
}

void TvuskHint::Loaded()
{
    TComponent::Loaded();
    BuildArrowCells();
}

void TvuskHint::BuildArrowCells()
{
    // Cells that are not cut again stay null, and RenderBalloon then leaves the arrow out. The
    // upper limit of 6 is the size of arrows_.
    for (auto& a : arrows_) a.reset();
    if (imgArrow_.Empty() || ArrowStateCount < 1 || ArrowStateCount > 6) return;
    for (int i = 0; i < ArrowStateCount; ++i) arrows_[size_t(i)] = SplitPngFrame(imgArrow_, ArrowStateCount, i);
}

RECT TvuskHint::WorkArea() const
{
    RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // If the call fails, r keeps the full primary screen set above.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

void TvuskHint::StopTimers()
{
    // The fade timer is only stopped here, never freed: this may run inside its own tick.
    if (fade_) fade_->SetEnabled(false);
    pause_->SetEnabled(false);
}

void TvuskHint::LayoutBalloon(int x, int y)
{
    if (hintText_.empty()) return;
    balloon_.SetSize(0, 0);
    RECT tr{0, 0, DefaultWidth, 0};
    {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, FontHint.Handle());
        // DT_CALCRECT draws nothing and only adjusts tr: the height grows with the wrapped lines,
        // the width shrinks for short text and widens for a single word longer than DefaultWidth.
        DrawTextW(dc, hintText_.c_str(), static_cast<int>(hintText_.size()), &tr,
                  DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    const int tw = tr.right, th = tr.bottom;
    // The logo and the title sit in a band at the body's top; the text starts below that band, and
    // the body grows by what the band takes beyond the text's own top and by a title wider than the text.
    SIZE titleExt{0, 0};
    if (!hintTitle_.empty()) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, FontTitle.Handle());
        GetTextExtentPoint32W(dc, hintTitle_.c_str(), static_cast<int>(hintTitle_.size()), &titleExt);
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    int textTop = FormSplit.Top, minW = 0;
    if (!hintTitle_.empty() || !imgLogo_.Empty()) {
        // With AlphaWidth 3, a logo 16 high and a title 14 high, the band starts at 7 and is 16
        // high, so the text starts at 25 or at FormSplit.Top, whichever is lower on the balloon.
        const int bandTop = AlphaWidth + 4;
        const int bandH = std::max(int(titleExt.cy), imgLogo_.Empty() ? 0 : imgLogo_.Height());
        textTop = std::max(textTop, bandTop + bandH + 2);
        const int titleLeft = imgLogo_.Empty() ? bandTop : imgLogo_.Width() + AlphaWidth + 6;
        minW = (hintTitle_.empty() ? bandTop + imgLogo_.Width() : titleLeft + int(titleExt.cx)) +
               (imgForm_.Width() - FormSplit.Right);
    }
    // The stretchable middle of the body image is replaced by the text. An image 40 wide split at
    // 10 and 30 with text 120 wide gives 40 - 20 + 120 = 140, unless the title needs more.
    const int w = std::max(imgForm_.Width() - (FormSplit.Right - FormSplit.Left) + tw, minW);
    int h = imgForm_.Height() - (FormSplit.Bottom - FormSplit.Top) + th + (textTop - FormSplit.Top);
    // The work area's own edges, offsets included, decide where the arrow goes.
    const RECT wa = WorkArea();
    // The height is still that of the body alone here, so the arrow's full height is added for the
    // test.
    const bool noRoomBelow = imgArrow_.Height() + h + y >= wa.bottom;
    const bool tooRight = wa.right < w / 2 + x;
    const bool tooLeft = x - w / 2 < wa.left;
    using K = TVuskArrowKind;
    // Left is tested before right, so a balloon too wide for either side is aligned to the left.
    // For a width of 240 at x 100 in a work area starting at 0, 100 - 120 is below 0 and a left
    // kind is chosen.
    if (noRoomBelow) ArrowKind = tooLeft ? K::AkleftBottom : tooRight ? K::AkRightBottom : K::AkBottomCenter;
    else ArrowKind = tooLeft ? K::AkLeftTop : tooRight ? K::AkRightTop : K::AkTopCenter;
    // The arrow overlaps the body by AlphaWidth + 1 pixels, so an arrow 16 high adds only 12 when
    // AlphaWidth is 3.
    if (ArrowKind != K::AkNone && !imgArrow_.Empty()) h += imgArrow_.Height() - AlphaWidth - 1;
    textRect_ = RECT{FormSplit.Left, textTop, FormSplit.Left + tw, textTop + th};
    balloon_.SetSize(std::max(w, 0), std::max(h, 0));
    ClearBitmap(balloon_, 0);
    if (FormSplit.Left < FormSplit.Right && FormSplit.Top < FormSplit.Bottom) {
        // The pieces are cut once and reused; later balloons only compose them at a new size.
        if (!piecesCut_)
            piecesCut_ = SlicePngNinePatch(imgForm_, POINT{FormSplit.Left, FormSplit.Top},
                                           POINT{FormSplit.Right, FormSplit.Bottom}, clNone, 255, pieces_);
        if (piecesCut_) RenderBalloon(w, h);
    }
}

void TvuskHint::RenderBalloon(int w, int h)
{
    using K = TVuskArrowKind;
    // Must match the amount LayoutBalloon added to h, since the body's height is found by
    // subtracting it.
    const int arrowH = ArrowKind != K::AkNone && !imgArrow_.Empty() ? imgArrow_.Height() - AlphaWidth - 1 : 0;
    // Reset before the early return, so TitleAt reports no title when nothing was rendered.
    titleAt_ = POINT{-1, -1};
    TPngPtr bodyPng = ComposePngNinePatch(w, h - arrowH, pieces_);
    if (!bodyPng) return;  // a body smaller than its corners: the balloon stays transparent
    TBitmap32 body(w, h - arrowH);
    ClearBitmap(body, 0);
    DrawPng(body, RECT{0, 0, w, h - arrowH}, *bodyPng);
    if (!imgLogo_.Empty())
        DrawPng(body, RECT{AlphaWidth + 4, AlphaWidth + 4, AlphaWidth + 4 + imgLogo_.Width(), AlphaWidth + 4 + imgLogo_.Height()},
                imgLogo_);
    // The system's text output spoils alpha; the touched pixels are mended from a copy.
    TBitmap32 before = body;
    TCanvas& cv = body.Canvas();
    cv.Brush.Style = TBrushStyle::bsClear;
    cv.Font = FontHint;
    std::wstring t = hintText_;
    RECT tr = textRect_;
    cv.DrawText(t, tr, DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS | DT_EDITCONTROL | DT_NOPREFIX);
    if (!hintTitle_.empty()) {
        titleAt_ = imgLogo_.Empty() ? POINT{AlphaWidth + 4, AlphaWidth + 4}
                                    : POINT{imgLogo_.Width() + AlphaWidth + 6, AlphaWidth + 4};
        cv.Font = FontTitle;
        cv.TextOut(titleAt_.x, titleAt_.y, hintTitle_);
    }
    // The text must be in the bitmap's memory before its pixels are compared with the copy.
    GdiFlush();
    RepairBitmapAlpha(body, before);
    const bool upper = ArrowKind == K::AkLeftTop || ArrowKind == K::AkTopCenter || ArrowKind == K::AkRightTop;
    // With an upper arrow the body moves down to make room; with a lower one it starts at row 0
    // and the arrow takes the rows beneath it.
    const int bodyTop = arrowH != 0 && upper ? arrowH : 0;
    // Rows are copied, not blended, so the body's alpha arrives unchanged.
    for (int y = 0; y < body.Height(); ++y) std::copy_n(body.ScanLine(y), w, balloon_.ScanLine(bodyTop + y));
    if (ArrowKind == K::AkNone) return;
    // AkNone has the value 0 and no cell, so the kinds 1 to 6 map to cells 0 to 5.
    const TPngImage* cell = arrows_[size_t(static_cast<int>(ArrowKind) - 1)].get();
    if (!cell) return;
    const int cw = cell->Width(), ch = cell->Height();
    // The right end of the stretched middle: for a width of 140 and an image 40 wide split at 30,
    // this is 130.
    const int rightEdge = w - (imgForm_.Width() - FormSplit.Right);
    RECT r{};
    switch (ArrowKind) {
    case K::AkLeftTop: r = RECT{FormSplit.Left, 0, FormSplit.Left + cw, ch}; break;
    case K::AkTopCenter: r = RECT{(w - cw) / 2, 0, (w - cw) / 2 + cw, ch}; break;
    case K::AkRightTop: r = RECT{rightEdge - cw, 0, rightEdge, ch}; break;
    case K::AkleftBottom: r = RECT{FormSplit.Left, h - arrowH - AlphaWidth - 1, FormSplit.Left + cw, h}; break;
    case K::AkBottomCenter: r = RECT{(w - cw) / 2, h - arrowH - AlphaWidth - 1, (w - cw) / 2 + cw, h}; break;
    case K::AkRightBottom: r = RECT{rightEdge - cw, h - arrowH - AlphaWidth - 1, rightEdge, h}; break;
    default: break;
    }
    DrawPng(balloon_, r, *cell);
}

void TvuskHint::UpdateBalloon()
{
    if (!form_ || balloon_.Empty()) return;
    POINT pos{form_->Left(), form_->Top()}, src{0, 0};
    SIZE size{balloon_.Width(), balloon_.Height()};
    // Alpha is a public int, and the cast to BYTE would wrap a value outside 0 to 255. It scales
    // the per-pixel alpha of the picture, which fades the whole balloon evenly.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, static_cast<BYTE>(std::clamp(Alpha, 0, 255)), AC_SRC_ALPHA};
    UpdateLayeredWindow(form_->Handle(), nullptr, &pos, &size, balloon_.Handle(), &src, 0, &bf, ULW_ALPHA);
}

void TvuskHint::ShowWindowAt(int x, int y, bool clickHides)
{
    if (!form_) {
        form_ = new VuskHint::TVuskHintForm(nullptr);
        // The owner window is set before Handle is first used, because a window receives its owner
        // when it is created.
        if (auto* o = dynamic_cast<TCustomForm*>(Owner()); o && o->HandleAllocated()) form_->OwnerWindow = o->Handle();
        if (clickHides) form_->OnClick = [this](TObject*) { HideHint(); };
        HWND h = form_->Handle();
        // UpdateLayeredWindow works only on a window with this style.
        SetWindowLongPtrW(h, GWL_EXSTYLE, GetWindowLongPtrW(h, GWL_EXSTYLE) | WS_EX_LAYERED);
    }
    // A label's balloon appears at the cursor and goes when the mouse leaves the label: it lets the
    // mouse through, so it never takes the mouse from the label itself.
    {
        // One window serves both callers, so the style is adjusted at each show and not just at
        // creation.
        HWND h = form_->Handle();
        const LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
        const LONG_PTR want = clickHides ? (ex & ~static_cast<LONG_PTR>(WS_EX_TRANSPARENT)) : (ex | WS_EX_TRANSPARENT);
        if (want != ex) SetWindowLongPtrW(h, GWL_EXSTYLE, want);
    }
    const int w = balloon_.Width(), h = balloon_.Height();
    using K = TVuskArrowKind;
    // Moves the window so that the arrow's side meets the point. A bottom-centre balloon of 140 by
    // 80 for the point 500, 700 goes to 430, 620; AkLeftTop keeps the point as its corner.
    int left = x, top = y;
    switch (ArrowKind) {
    case K::AkTopCenter: left = x - w / 2; break;
    case K::AkRightTop: left = x - w; break;
    case K::AkleftBottom: top = y - h; break;
    case K::AkBottomCenter: left = x - w / 2; top = y - h; break;
    case K::AkRightBottom: left = x - w; top = y - h; break;
    default: break;
    }
    form_->SetBounds(left, top, w, h);
    // An earlier fade may have left Alpha low. The picture is then updated before the window is
    // shown, so the previous balloon does not flash up.
    Alpha = 255;
    fadeStep_ = 5;
    UpdateBalloon();
    // The lower bound keeps a negative PauseTime from turning into a huge unsigned interval.
    pause_->SetInterval(static_cast<unsigned>(std::max(PauseTime, 1)));
    pause_->SetEnabled(true);
    ShowWindow(form_->Handle(), SW_SHOWNOACTIVATE);
}

void TvuskHint::ShowAt(int x, int y)
{
    // The flag swallows exactly one call and leaves a balloon already on screen, and its timers,
    // untouched.
    if (SuppressNext) {
        SuppressNext = false;
        return;
    }
    StopTimers();
    ArrowKind = TVuskArrowKind::AkBottomCenter;
    LayoutBalloon(x, y);
    ShowWindowAt(x, y, true);
}

void TvuskHint::ShowForLabel(TControl* label)
{
    StopTimers();
    if (!label || label->Hint.empty()) return;
    // The label's hint replaces the component's own text, while the title and logo remain in use.
    hintText_ = label->Hint;
    POINT p{0, 0};
    GetCursorPos(&p);
    LayoutBalloon(p.x, p.y);
    ShowWindowAt(p.x, p.y, false);
}

void TvuskHint::HideHint()
{
    if (!form_) return;
    StopTimers();
    ShowWindow(form_->Handle(), SW_HIDE);
}

void TvuskHint::StartFade()
{
    // The pause timer would otherwise fire again and restart the fade.
    pause_->SetEnabled(false);
    if (!fade_) {
        fade_ = std::make_unique<TTimer>(nullptr);
        fade_->SetEnabled(false);
        fade_->OnTimer = [this](TObject*) { FadeStep(); };
    }
    fade_->SetInterval(static_cast<unsigned>(std::max(InterVal, 1)));
    fade_->SetEnabled(true);
}

void TvuskHint::FadeStep()
{
    Alpha -= fadeStep_;
    UpdateBalloon();
    // From 255 in steps of 5 the value reaches 100 after 31 ticks and 95 on the 32nd, which ends
    // the fade after about one second at the default interval of 33.
    if (Alpha < 100) {
        // Stopped, not freed: this runs inside the timer's own event.
        fade_->SetEnabled(false);
        if (form_) ShowWindow(form_->Handle(), SW_HIDE);
    }
}

}  // namespace vusk
