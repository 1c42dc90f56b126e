/*
 * Lets the user cut a rectangle out of a still picture of the primary screen. Execute copies the
 * screen into Frozen, then shows the form modally; the mouse handlers pass left-button drags to
 * SelectStart, SelectMove and SelectEnd. Render rebuilds view_ from Frozen, and PaintWindow draws
 * view_ only. SelectEnd cuts Result from Frozen, not from view_, so the darkening and the outline
 * never reach the saved picture.
 */
#include "app/online/UCatch.h"

#include <algorithm>

using classlib::TBitmap32;
using classlib::TObject;

namespace UCatch {

// A drag from (300, 200) up to (100, 50) gives {100, 50, 300, 200}, 200 wide and 150 high. A click
// gives zero width and height, which SelectEnd takes as no selection.
RECT NormalisedSelection(POINT from, POINT to) {
    return RECT{std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x), std::max(from.y, to.y)};
}

classlib::TPngImage CutRegion(const TBitmap32& source, const RECT& area) {
    classlib::TPngImage png;
    RECT r{};
    const RECT bounds = source.BoundsRect();
    // IntersectRect answers FALSE for an empty overlap, so w and h are at least 1 below. On a
    // picture 1920 wide, an area from 1900 to 2000 is cut to 20 columns.
    if (!IntersectRect(&r, &area, &bounds)) return png;
    const int w = r.right - r.left, h = r.bottom - r.top;
    png.CreateBlank(classlib::COLOR_RGB, 8, w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* line = png.Scanline(y);
        const classlib::TColor32* src = source.ScanLine(r.top + y) + r.left;
        for (int x = 0; x < w; ++x) {
            // Each PNG pixel takes three bytes in the order blue, green, red; the alpha is
            // dropped.
            line[x * 3] = classlib::BlueOf(src[x]);
            line[x * 3 + 1] = classlib::GreenOf(src[x]);
            line[x * 3 + 2] = classlib::RedOf(src[x]);
        }
    }
    return png;
}

TFrmCatch::TFrmCatch(classlib::TComponent* owner) : TForm(owner, L"TFrmCatch") {
    BorderStyle = classlib::TBorderStyle::bsNone;
    StayOnTop = true;
    SetBounds(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    tmr1 = new classlib::TTimer(this);
    tmr1->SetInterval(10);
    tmr1->SetEnabled(false);
    // Shown a moment after the window: the frozen copy is painted once the window stands.
    tmr1->OnTimer = [this](TObject*) {
        // Switched off first so that it fires once per showing; OnShow arms it again.
        tmr1->SetEnabled(false);
        Render(false);
        Invalidate();
    };
    OnShow = [this](TObject*) { tmr1->SetEnabled(true); };
    FinishLoading();
}

void TFrmCatch::Freeze() {
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    Frozen.SetSize(std::max(1, w), std::max(1, h));
    // Opaque black is what remains when no screen DC can be had.
    Frozen.Clear(0xFF000000);
    if (HDC screen = GetDC(nullptr)) {
        BitBlt(Frozen.Handle(), 0, 0, w, h, screen, 0, 0, SRCCOPY);
        ReleaseDC(nullptr, screen);
    }
    // The screen copy comes without alpha: every pixel is opaque.
    for (int y = 0; y < Frozen.Height(); ++y) {
        classlib::TColor32* line = Frozen.ScanLine(y);
        for (int x = 0; x < Frozen.Width(); ++x) line[x] |= 0xFF000000;
    }
    Render(false);
}

bool TFrmCatch::Execute() {
    // A picture from an earlier run must not pass for this one's. Freeze has to come before
    // ShowModal, or the form itself would be in the copy.
    Result = classlib::TPngImage();
    selecting_ = false;
    Freeze();
    SetBounds(0, 0, Frozen.Width(), Frozen.Height());
    return ShowModal() == classlib::mrOk && !Result.Empty();
}

void TFrmCatch::Render(bool withSelection) {
    // Starting from a fresh copy each time keeps the darkening of earlier mouse moves from adding
    // up.
    view_ = Frozen;
    if (!withSelection || view_.Empty()) return;
    const RECT r = NormalisedSelection(start_, current_);
    // The selection darkened a little (black at alpha 26) inside a light outline.
    RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    // The interior leaves one pixel on each side for the outline, so a selection up to 2 pixels
    // wide or high gets the outline alone.
    if (inner.right > inner.left && inner.bottom > inner.top) view_.FillRectTS(inner, classlib::Color32Of(0, 0, 0, 26));
    view_.FrameRectS(r, classlib::Color32Of(0xF8, 0xF8, 0xF8));
}

void TFrmCatch::WndProc(classlib::TMessage& m) {
    // The cross cursor over the whole form.
    if (m.Msg == WM_SETCURSOR && LOWORD(m.LParam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_CROSS));
        // TRUE ends the handling here; the default handling would set the window's own cursor
        // again.
        m.Result = TRUE;
        return;
    }
    TForm::WndProc(m);
}

void TFrmCatch::PaintWindow(HDC dc) {
    if (view_.Empty()) Render(false);
    if (!view_.Empty()) view_.DrawTo(dc, 0, 0);
}

void TFrmCatch::SelectStart(int x, int y) {
    start_ = current_ = POINT{x, y};
    selecting_ = true;
}

void TFrmCatch::SelectMove(int x, int y) {
    if (!selecting_) return;
    current_ = POINT{x, y};
    Render(true);
    if (HandleAllocated()) Invalidate();
}

void TFrmCatch::SelectEnd(int x, int y) {
    if (!selecting_) return;
    selecting_ = false;
    // The plain picture comes back before the size is tested, as the form stays open after an
    // empty drag.
    Render(false);
    if (HandleAllocated()) Invalidate();
    const RECT r = NormalisedSelection(start_, POINT{x, y});
    if (r.right - r.left <= 0 || r.bottom - r.top <= 0) return;
    // Mouse coordinates serve directly as picture coordinates because the borderless form stands
    // at (0, 0) in the size of Frozen.
    Result = CutRegion(Frozen, r);
    if (Result.Empty()) return;
    SetModalResult(classlib::mrOk);
}

void TFrmCatch::CancelCapture() {
    selecting_ = false;
    Result = classlib::TPngImage();
    SetModalResult(classlib::mrCancel);
}

void TFrmCatch::MouseDown(classlib::TMouseButton button, classlib::TShiftState shift, int x, int y) {
    TForm::MouseDown(button, shift, x, y);
    if (button == classlib::TMouseButton::mbLeft) SelectStart(x, y);
}

void TFrmCatch::MouseMove(classlib::TShiftState shift, int x, int y) {
    TForm::MouseMove(shift, x, y);
    if (shift & classlib::ssLeft) SelectMove(x, y);
}

void TFrmCatch::MouseUp(classlib::TMouseButton button, classlib::TShiftState shift, int x, int y) {
    TForm::MouseUp(button, shift, x, y);
    if (button == classlib::TMouseButton::mbLeft) SelectEnd(x, y);
    else if (button == classlib::TMouseButton::mbRight) CancelCapture();
}

void TFrmCatch::KeyDown(WORD& key, classlib::TShiftState shift) {
    TForm::KeyDown(key, shift);
    if (key == VK_ESCAPE) CancelCapture();
}

}  // namespace UCatch
