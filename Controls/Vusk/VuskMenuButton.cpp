/*
 * Draws a split button from cut pieces of one strip and turns mouse events into a click on the
 * left part or a menu from the right part. Prepare cuts the pieces once and sets the two part
 * rectangles; the mouse methods feed parts_, which holds the hover and press state; Piece turns
 * that state into a piece index for Paint. Paint also notes whether the caption was cut, which
 * MouseMove needs to show it as a hint.
 */
#include "Controls/Vusk/VuskMenuButton.h"

#include <algorithm>

#include "Controls/Vusk/VuskPopupMenu.h"
#include "classlib/Forms.h"
#include "classlib/ImgList.h"

namespace vusk {

// A picture 100 wide with w = 80 gives pieces 80 and 20 wide; column 80 becomes column 0 of the
// right one. When it returns false, neither output has been touched.
bool SplitPngAt(const TPngImage& picture, int w, TPngImage& left, TPngImage& right)
{
    if (picture.Empty() || picture.Width() < w || w < 0) return false;
    const int h = picture.Height();
    left.CreateBlank(classlib::COLOR_RGBALPHA, 8, w, h);
    right.CreateBlank(classlib::COLOR_RGBALPHA, 8, picture.Width() - w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const std::uint32_t p = picture.Pixel(x, y);
            if (x < w) left.SetPixel(x, y, p);
            else right.SetPixel(x - w, y, p);
        }
    return true;
}

TVuskMenuButton::TVuskMenuButton(TComponent* owner) : TVuskGraphicControl(owner) { SetBounds(0, 0, 100, 25); }

void TVuskMenuButton::SetCaption(const std::wstring& v)
{
    if (v == caption_) return;
    caption_ = v;
    Redraw();
}

void TVuskMenuButton::SetImageList(classlib::TImageList* list)
{
    if (list == imageList_) return;
    if (imageList_) RemoveFreeNotification(imageList_);
    imageList_ = list;
    if (imageList_) FreeNotification(imageList_);
    Redraw();
}

void TVuskMenuButton::SetImgIndex(int index)
{
    if (index == imgIndex_) return;
    imgIndex_ = index;
    Redraw();
}

void TVuskMenuButton::Notification(TComponent* c, classlib::TOperation op)
{
    TVuskGraphicControl::Notification(c, op);
    if (op == classlib::TOperation::opRemove && BtnMenu && c == static_cast<TComponent*>(BtnMenu)) BtnMenu = nullptr;
    if (op == classlib::TOperation::opRemove && imageList_ && c == imageList_) {
        imageList_ = nullptr;
        if (!IsDestroying()) Redraw();
    }
}

void TVuskMenuButton::Loaded()
{
    TVuskGraphicControl::Loaded();
    if (!IsDesigning()) Prepare();
}

void TVuskMenuButton::Prepare()
{
    if (prepared_) return;
    // Set before the checks: a strip refused below is not tried again, and a later change to
    // ImgButton does not cut new pieces.
    prepared_ = true;
    for (int i = 0; i < 4; ++i) {
        left_[i] = TPngImage();
        right_[i] = TPngImage();
    }
    if (ImgButton.Empty() || BtnStateCount > 4 || BtnStateCount < 1 || ButtonSplitX <= 0 || ImgButton.Width() < ButtonSplitX)
        return;
    for (int i = 0; i < BtnStateCount; ++i) {
        TPngPtr cell = SplitPngFrame(ImgButton, BtnStateCount, i);
        if (!cell) continue;
        SplitPngAt(*cell, ButtonSplitX, left_[i], right_[i]);
    }
    // A strip 300 wide with 3 states and ButtonSplitX 80 has cells of 100: the button becomes 100
    // wide, with parts from 0 to 80 and from 80 to 100.
    SetBounds(Left(), Top(), ImgButton.Width() / BtnStateCount, ImgButton.Height());
    if (!left_[0].Empty() && !right_[0].Empty()) {
        parts_.Left = RECT{0, 0, left_[0].Width(), left_[0].Height()};
        parts_.Right = RECT{left_[0].Width(), 0, Width(), right_[0].Height()};
    }
}

int TVuskMenuButton::Piece(bool pressed, bool over, const TPngImage* pieces) const
{
    // The open menu shows both parts pressed; else the first of disabled, pressed, hover, normal
    // whose piece exists.
    if (BtnMenu && BtnMenu->IsOpen()) return !pieces[2].Empty() ? 2 : -1;
    // The entries stand in order of precedence, -1 marking those that do not apply. A disabled
    // button with a 3-state strip has no piece 3 and falls through, in the end to piece 0.
    const int wants[] = {!Enabled() ? 3 : -1, pressed ? 2 : -1, over ? 1 : -1, 0};
    for (int w : wants)
        if (w >= 0 && !pieces[w].Empty()) return w;
    return -1;
}

// Without a menu neither part draws a piece, and the icon and caption stand alone.
int TVuskMenuButton::LeftPiece() const { return BtnMenu ? Piece(parts_.LeftPressed, parts_.LeftOver, left_) : -1; }
int TVuskMenuButton::RightPiece() const { return BtnMenu ? Piece(parts_.RightPressed, parts_.RightOver, right_) : -1; }

void TVuskMenuButton::Paint()
{
    PrepareBuffer();
    TBitmap32& buf = Buffer();
    const int l = LeftPiece(), r = RightPiece();
    if (l >= 0) DrawPng(buf, parts_.Left, left_[l]);
    if (r >= 0) DrawPng(buf, parts_.Right, right_[r]);
    int x0 = 0;
    if (imgIndex_ != -1 && imageList_ && imgIndex_ >= 0 && imgIndex_ < imageList_->Count()) {
        imageList_->Draw(buf, 2, (Height() - imageList_->Height()) / 2, imgIndex_, true);
        // A list 16 wide sets x0 to 18, so the caption's rectangle starts at 20.
        x0 = imageList_->Width() + 2;
    }
    if (!caption_.empty()) {
        classlib::TCanvas& cv = buf.Canvas();
        cv.Font = Font();
        if (!Enabled()) cv.Font.SetColor(static_cast<classlib::TColor>(GetSysColor(COLOR_GRAYTEXT)));
        cv.Brush.Style = classlib::TBrushStyle::bsClear;
        const SIZE ext = cv.TextExtent(caption_);
        const int top = std::max(0, (Height() - static_cast<int>(ext.cy)) / 2);
        const int bottom = std::min(Height(), top + static_cast<int>(ext.cy));
        RECT tr{x0 + 2, top, parts_.Left.right - 2, bottom};
        cv.DrawText(caption_, tr, DT_CENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        // The test matches the width of tr: with x0 = 0 and a left part 80 wide, 76 pixels are
        // free, so a caption of 77 counts as cut.
        captionCut_ = x0 + 2 + ext.cx > parts_.Left.right - 2;
    }
    // GDI may still hold the text in its batch; it must reach the buffer before the base paint
    // goes on.
    GdiFlush();
    TVuskGraphicControl::Paint();
}

void TVuskMenuButton::RestoreHint()
{
    if (Hint == savedHint_) return;
    Hint = savedHint_;
    ShowHint = savedShowHint_;
    classlib::Application().CancelHint();
}

void TVuskMenuButton::MouseMove(classlib::TShiftState s, int x, int y)
{
    TVuskGraphicControl::MouseMove(s, x, y);
    const unsigned ev = parts_.Move(x, y);
    if ((ev & kelm::TSplitParts::kEnterLeft) && captionCut_) {
        savedHint_ = Hint;
        savedShowHint_ = ShowHint;
        Hint = caption_;
        ShowHint = true;
        POINT p{};
        GetCursorPos(&p);
        classlib::Application().ActivateHint(p, caption_);
    }
    if (ev & kelm::TSplitParts::kLeaveLeft) RestoreHint();
    if (ev) Redraw();
}

void TVuskMenuButton::DoMouseLeave()
{
    TVuskGraphicControl::DoMouseLeave();
    RestoreHint();
    if (parts_.Leave()) Redraw();
}

void TVuskMenuButton::MouseDown(classlib::TMouseButton b, classlib::TShiftState s, int x, int y)
{
    TVuskGraphicControl::MouseDown(b, s, x, y);
    if (parts_.Press()) Redraw();
}

void TVuskMenuButton::MouseUp(classlib::TMouseButton b, classlib::TShiftState s, int x, int y)
{
    TVuskGraphicControl::MouseUp(b, s, x, y);
    const kelm::TSplitParts::TRelease r = parts_.Release();
    if (r == kelm::TSplitParts::rlNone) return;
    if (r == kelm::TSplitParts::rlLeftClick && OnLeftBtnClick) OnLeftBtnClick(this);
    if (r == kelm::TSplitParts::rlRightClick) {
        // The handler runs before BtnMenu is tested, so it may still set or fill the menu. It must
        // leave the button alive, as the steps below go on using it.
        if (OnRightBtnClick) OnRightBtnClick(this);
        if (BtnMenu) {
            const POINT p = ClientToScreen(POINT{parts_.Left.left, Height()});
            BtnMenu->Popup(p.x, p.y);
        }
    }
    Redraw();
}

}  // namespace vusk
