/*
 * Draws and runs a single-line text field without a system edit control: frame, icon, text or
 * password dots, extra button and blinking caret all go into the buffer that Draw receives. Key,
 * mouse and clipboard handlers change the text and a selection held as selStart_, selEnd_ and
 * selText_, and ask for a repaint. While something is selected, selStart_ is the anchor and
 * selEnd_ the moving end; -1 stands for no position. Draw also records where the icon, button and
 * caret landed, and the mouse and input-method code relies on those rectangles, so they describe
 * the last painting.
 */
#include "Controls/Kelm/KelmEdit.h"
#include <imm.h>
#include <algorithm>
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "classlib/Clipboard.h"

namespace kelm {

namespace {
// A rectangle of no width that Inside can never match, because x cannot be at least -1 and below
// -1 at once.
constexpr RECT kNoRect{-1, -1, -1, -1};

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Characters [From, From + Count) of S, cut to what S holds (never throws).
std::wstring Sub(const std::wstring& s, int from, int count)
{
    // The start is clamped first because the limit for the count depends on it: from 2, count 5 of
    // "abc" gives "c".
    from = std::clamp(from, 0, static_cast<int>(s.size()));
    count = std::clamp(count, 0, static_cast<int>(s.size()) - from);
    return s.substr(static_cast<size_t>(from), static_cast<size_t>(count));
}

constexpr classlib::TColor32 kFocusFrame = 0xFF1E6FD9;

bool IsNumberChar(wchar_t c) { return (c >= L'0' && c <= L'9') || c == L'.'; }

// The low word of a keyboard layout handle is its language identifier, and 0x0412 is Korean.
bool Korean() { return (LOWORD(reinterpret_cast<UINT_PTR>(GetKeyboardLayout(0))) & 0xFFFF) == 0x0412; }
}  // namespace

// Turns the caret rectangle from root to control coordinates for the input method. A caret at 40,
// 10 in a control at 30, 5 gives the point 10, 8. For Korean the area also starts at that point,
// one pixel lower, so a client area of 100 x 25 becomes 10, 9, 100, 26.
TCompositionPlace CompositionPlaceFor(const RECT& caret, const RECT& root, const RECT& client, bool korean)
{
    TCompositionPlace p;
    p.Pos = POINT{caret.left - root.left, caret.top - root.top + 3};
    p.Area = client;
    if (korean) {
        p.Area.left = p.Pos.x;
        p.Area.top = p.Pos.y;
        OffsetRect(&p.Area, 0, 1);
    }
    return p;
}

TKelmEdit::TKelmEdit(TComponent* owner) : TKelmParentControl(owner)
{
    SetBounds(0, 0, 100, 25);
    TabStop = true;
    Cursor = classlib::crIBeam;
    SetColor(classlib::clWhite);
    ControlStyle &= ~classlib::csAcceptsControls;
    ImgExtra.DrawMode = classlib::TDrawMode::dmBlend;
    ImgExtra.CombineMode = classlib::TCombineMode::cmMerge;
    if (!IsDesigning()) {
        // The timer exists at run time only, so each use tests for null. Its enabled state also
        // tells whether the caret is active: gaining focus switches it on, losing focus switches
        // it off, and Draw shows the caret just while it runs.
        caretTimer_ = new classlib::TTimer(this);
        caretTimer_->SetEnabled(false);
        caretTimer_->SetInterval(450);
        caretTimer_->OnTimer = [this](classlib::TObject*) {
            if (!Focused()) return;
            caretPhase_ = !caretPhase_;
            Redraw();
        };
    }
}

TKelmEdit::~TKelmEdit() = default;

// Setting the same text again raises no OnChange. The selection fields are left alone, so the
// editing methods put the caret in its new place before they call this; an OnChange handler then
// sees text and caret that fit together.
void TKelmEdit::SetText(const std::wstring& v)
{
    if (v == text_) return;
    text_ = v;
    if (OnChange) OnChange(this);
    Redraw();
}

void TKelmEdit::SetSelStart(int v)
{
    if (v == selStart_) return;
    selStart_ = v;
    Redraw();
}

void TKelmEdit::SetSelEnd(int v)
{
    if (v == selEnd_) return;
    selEnd_ = v;
    Redraw();
}

void TKelmEdit::SetEditStyle(TKelmEditStyle* s)
{
    style_.Set(s);
    Redraw();
}

void TKelmEdit::SetBorderColor(TColor c)
{
    if (c == borderColor_) return;
    borderColor_ = c;
    Redraw();
}

void TKelmEdit::SetImageList(TKelmImgList* l)
{
    if (l == imageList_) return;
    // The old list's notification is dropped and one for the new list requested, so that
    // Notification can clear the pointer when the list is destroyed.
    if (imageList_) RemoveFreeNotification(imageList_);
    imageList_ = l;
    if (imageList_) FreeNotification(imageList_);
    Redraw();
}

void TKelmEdit::SetImgindex(int v)
{
    if (v == imgIndex_) return;
    imgIndex_ = v;
    Redraw();
}

void TKelmEdit::SetImgExtra(const TBitmap32& b)
{
    TKelmEditStyle::CopyImage(ImgExtra, b);
    if (IsDesigning()) return;
    ComputeExtraCell();
    Redraw();
}

void TKelmEdit::SetPasswordChar(wchar_t c)
{
    if (c == passwordChar_) return;
    passwordChar_ = c;
    Redraw();
}

void TKelmEdit::SetUserLeftCustomWidth(int v)
{
    if (v == userLeft_) return;
    userLeft_ = v;
    Redraw();
}

void TKelmEdit::SetUserRightCustomWidth(int v)
{
    if (v == userRight_) return;
    userRight_ = v;
    Redraw();
}

void TKelmEdit::SetFontSelectColor(TColor c)
{
    if (c == fontSelectColor_) return;
    fontSelectColor_ = c;
    Redraw();
}

void TKelmEdit::Redraw()
{
    if (!CanRedraw()) return;
    // A handler takes over the repaint completely; the base class redraw is then not called.
    if (OnNeedRepaint) OnNeedRepaint(this);
    else TKelmParentControl::Redraw();
}

void TKelmEdit::Loaded()
{
    TKelmParentControl::Loaded();
    if (IsDesigning()) return;
    // The control takes the height of the frame strip, so its cells are not stretched vertically
    // at load.
    if (style_ && !style_->ImgEdit.Empty()) SetBounds(Left(), Top(), Width(), style_->ImgEdit.Height());
    ComputeExtraCell();
}

void TKelmEdit::Notification(TComponent* c, classlib::TOperation op)
{
    TKelmParentControl::Notification(c, op);
    if (op != classlib::TOperation::opRemove) return;
    if (c == imageList_) {
        imageList_ = nullptr;
        Redraw();
    }
    if (PopupMenu && c == static_cast<TComponent*>(PopupMenu)) PopupMenu = nullptr;
    style_.Removed(c);
}

void TKelmEdit::ComputeExtraCell()
{
    // A width of 0 means that there is no extra button: the text box gets the space back and the
    // hit rectangle is made unreachable. A strip 60 wide with 3 states gives 20; a count outside 1
    // to 4, or one that does not divide the width, gives 0.
    extraCw_ = 0;
    if (!ImgExtra.Empty() && ExtraStateCount >= 1 && ExtraStateCount <= 4 && ImgExtra.Width() % ExtraStateCount == 0)
        extraCw_ = ImgExtra.Width() / ExtraStateCount;
    if (extraCw_ == 0) extraRect_ = kNoRect;
}

// ---- derived values ----

const TFont& TKelmEdit::DrawFont() const { return style_ ? style_->FontEdit : Font(); }
int TKelmEdit::BoxOffset() const { return style_ ? style_->Boxoffset : 0; }
TKelmPadding TKelmEdit::Alpha() const
{
    if (style_) return style_->AlphaBox;
    TKelmPadding p;
    p.Left = p.Top = p.Right = p.Bottom = 1;
    return p;
}
bool TKelmEdit::IconShown() const { return imageList_ && imgIndex_ >= 0 && imgIndex_ < imageList_->GetCount(); }
int TKelmEdit::IconShift() const
{
    return IconShown() ? (style_ ? style_->ImgListMargin : 0) + imageList_->ImgWidth : 0;
}
// The left edge of the text, relative to the control. With a box offset of 3, no custom width, a
// 16 pixel icon and a list margin of 4 it is 3 + 0 + 2 + 20 = 25.
int TKelmEdit::TextBoxLeft() const { return BoxOffset() + userLeft_ + 2 + IconShift(); }
int TKelmEdit::TextBoxRight() const { return Width() - BoxOffset() - extraCw_ - userRight_ - 2; }
TColor TKelmEdit::SelectionColor() const { return style_ ? style_->SelColor : SelColor; }
TColor TKelmEdit::SelectedTextColor() const { return style_ ? style_->FontSelectColor : fontSelectColor_; }

// Measures the first n characters as one string. Caret, highlight and mouse positions all use it,
// so that they agree on where a character begins.
int TKelmEdit::PrefixWidth(int n) const
{
    if (n <= 0) return 0;
    return TextExtentOf(&DrawFont(), Sub(text_, 0, n)).cx;
}

const TBitmap32& TKelmEdit::CaretImage()
{
    if (style_ && !style_->ImgInput.Empty()) return style_->ImgInput;
    // The plain caret is built on first need and kept. A height of 25 without a style gives 25 - 1
    // - 1 - 4 = 19 pixels; with no room left the bitmap stays empty and DrawCaret paints nothing.
    if (defCaret_.Empty()) {
        const TKelmPadding a = Alpha();
        const int h = Height() - a.Top - a.Bottom - 4;
        if (h > 0) {
            defCaret_.SetSize(1, h);
            defCaret_.Clear(0xFF000000);
        }
    }
    return defCaret_;
}

const TBitmap32& TKelmEdit::DotImage()
{
    if (style_ && !style_->ImgPassWord.Empty()) return style_->ImgPassWord;
    if (defDot_.Empty()) {
        const TKelmPadding a = Alpha();
        // The default dot is a square of half the inner height: 9 pixels for a height of 25
        // without a style. If it stays empty, its zero width tells the drawing and mouse code that
        // there are no dots to place.
        const int side = (Height() - a.Top - a.Bottom - 4) / 2;
        if (side > 0) {
            defDot_.SetSize(side, side);
            defDot_.Clear(0x80383838);
            defDot_.DrawMode = classlib::TDrawMode::dmBlend;
            defDot_.CombineMode = classlib::TCombineMode::cmMerge;
        }
    }
    return defDot_;
}

// The number of characters left of the point A pixels into the text box: a point inside a
// character counts the characters before it.
int TKelmEdit::IndexAt(int a) const
{
    const int len = static_cast<int>(text_.size());
    // With prefix widths 6, 12 and 18, a point at 13 stops at the third character and returns 2. A
    // point left of the text returns 0, since the first prefix is already wider.
    for (int k = 1; k <= len; ++k)
        if (PrefixWidth(k) > a) return k - 1;
    return len;
}

// ---- drawing ----

void TKelmEdit::Draw(TBitmap32& buf)
{
    // The layers go from back to front: frame, box background, icon, highlight, text, extra
    // button, caret. The two draw events bracket them, so OnBeforeDraw paints below everything and
    // OnAfterDraw on top.
    if (!CanRedraw() || buf.Empty()) return;
    const RECT R = GetRootRect();
    const int W = Width(), H = Height();
    if (OnBeforeDraw) OnBeforeDraw(this, buf, R);
    const TKelmPadding A = Alpha();
    const int x0 = R.left + TextBoxLeft(), x1 = R.left + TextBoxRight();

    // Frame.
    const int n = style_ ? style_->EditStateCount : 0;
    // Without a style, or with a strip that the state count does not divide evenly, the field
    // falls back to a plain fill and a frame line.
    if (!style_ || style_->ImgEdit.Empty() || n < 1 || style_->ImgEdit.Width() % n != 0) {
        if (Color() != classlib::clNone) buf.FillRectS(R, classlib::Color32(Color()));
        // The frame line of the edit with the focus is drawn in the focus colour.
        if (borderColor_ != classlib::clNone)
            buf.FrameRectS(R, Focused() && !OnlyRead ? kFocusFrame : classlib::Color32(borderColor_));
    } else {
        const TBitmap32& img = style_->ImgEdit;
        const int cw = img.Width() / n;
        int cell;
        // Cell 3 is for the disabled state and needs a strip of exactly 4. Cell 2 is for focus and
        // also stays while the popup menu is open. A strip of 2 has just the normal and the
        // mouse-over cell.
        if (!Enabled() && n == 4) cell = 3;
        else if (n < 3 || !(Focused() || menuShown_)) cell = (n > 1 && MouseInControl) ? 1 : 0;
        else cell = 2;
        const RECT src{cell * cw, 0, cell * cw + cw, img.Height()};
        // Equal cut positions leave no middle part to stretch, so the cell is drawn in one piece.
        if (style_->Imgx1 == style_->ImgX2) buf.Draw(R, src, img);
        else DrawThreeSlice(buf, img, src, style_->Imgx1, style_->ImgX2, R, true);
    }

    // Background of the text box.
    if (style_ && style_->BgColor != classlib::clNone)
        buf.FillRectS(RECT{R.left + BoxOffset() + userLeft_ + 2 + IconShift(), R.top + A.Top, x1, R.bottom - A.Bottom},
                      classlib::Color32(style_->BgColor));

    // Icon.
    iconRect_ = kNoRect;
    // iconRect_ is in control coordinates, as the mouse handlers need it; drawing adds the
    // control's place in the buffer. It was reset just before, so an icon that is no longer shown
    // cannot be hit.
    if (IconShown()) {
        const int il = BoxOffset() + (style_ ? style_->ImgListMargin : 0) + userLeft_;
        const int it = (H - imageList_->ImgHeight) / 2;
        iconRect_ = RECT{il, it, il + imageList_->ImgWidth, it + imageList_->ImgHeight};
        imageList_->DrawTo(buf, R.left + il, R.top + it, imgIndex_, true);
    }

    // Selection highlight.
    const TBitmap32& dot = DotImage();
    // Dots stand two pixels apart. DrawCaret, CaretFromX and DragSelect use the same step and have
    // to change with it.
    const int dw = dot.Width(), step = dw + 2;
    const TColor selColor = SelectionColor(), selTextColor = SelectedTextColor();
    const bool hasSel = !selText_.empty() && selColor != classlib::clNone && selStart_ != -1 && selEnd_ != -1;
    RECT hl{0, 0, 0, 0};
    if (hasSel) {
        const int lo = std::min(selStart_, selEnd_);
        // Dots have equal width, so no measuring is needed: with 9 pixel dots the step is 11, and
        // a selection from 1 to 4 starts 11 pixels in and is 33 wide.
        if (Password()) {
            hl.left = x0 + step * lo;
            hl.right = hl.left + step * std::abs(selEnd_ - selStart_);
        } else {
            hl.left = x0 + PrefixWidth(lo);
            hl.right = hl.left + TextExtentOf(&DrawFont(), selText_).cx;
        }
        hl.right = std::min<LONG>(hl.right, x1);
        hl.top = R.top + A.Top;
        hl.bottom = R.bottom - A.Bottom;
        // Without a colour for selected text the highlight lies below the normal text. With one,
        // it is painted later over the finished text and the selected part is written again on
        // top. Dots have no second colour, so for them it is always below.
        const bool under = Password() ? dw > 0 : selTextColor == classlib::clNone;
        if (under && hl.right > hl.left) buf.FillRectS(hl, classlib::Color32(selColor));
    }

    // Text or dots.
    if (Password()) {
        if (dw > 0) {
            const int dy = R.top + (H - dot.Height()) / 2;
            int x = x0;
            for (size_t i = 0; i < text_.size(); ++i, x += step) {
                // Dots that would cross the right edge of the box are left out whole.
                if (x + dw > x1) break;
                buf.Draw(x, dy, dot);
            }
        }
    } else if (!text_.empty()) {
        const int th = TextExtentOf(&DrawFont(), text_).cy;
        const int top = R.top + (H - th) / 2;
        DrawTextOnBmp32(buf, &DrawFont(), RECT{x0, top, x1, top + th}, text_, tfPathEllipsis | tfLeft | tfNoPrefix);
        if (hasSel && selTextColor != classlib::clNone && hl.right > hl.left) {
            buf.FillRectS(hl, classlib::Color32(selColor));
            TFont f = DrawFont();
            f.SetColor(selTextColor);
            DrawTextOnBmp32(buf, &f, RECT{hl.left, top, hl.right, top + th}, selText_, tfLeft | tfNoPrefix);
        }
    }

    // Extra button.
    if (extraCw_ > 0) {
        const int ih = ImgExtra.Height();
        // The button sits two pixels from the right edge, centred vertically: in a 100 x 25 field
        // a 20 x 15 cell gets 78, 5, 98, 20. The rectangle is kept in control coordinates for the
        // mouse handlers.
        extraRect_ = RECT{W - 2 - extraCw_, (H - ih) / 2, W - 2, (H - ih) / 2 + ih};
        int cell = 0;
        // Each look is chosen only if the strip has a cell for it, so a strip with fewer states
        // falls through to the next one and at last to cell 0.
        if (!Enabled() && ExtraStateCount == 4) cell = 3;
        else if (extraPressed_ && ExtraStateCount > 2) cell = 2;
        else if (extraOver_ && ExtraStateCount > 1) cell = 1;
        buf.Draw(RECT{R.left + extraRect_.left, R.top + extraRect_.top, R.left + extraRect_.right, R.top + extraRect_.bottom},
                 RECT{cell * extraCw_, 0, cell * extraCw_ + extraCw_, ih}, ImgExtra);
    }

    if (caretTimer_ && caretTimer_->Enabled() && !caretPhase_) DrawCaret(buf, R);
    if (OnAfterDraw) OnAfterDraw(this, buf, R);
}

void TKelmEdit::DrawCaret(TBitmap32& buf, const RECT& R)
{
    const TBitmap32& caret = CaretImage();
    const int cw = caret.Width(), ch = caret.Height();
    const int x0 = R.left + TextBoxLeft();
    // The caret stands at the moving end of a selection, or at selStart_ if there is none.
    const int p = selEnd_ != -1 ? selEnd_ : selStart_;
    int left;
    if (selStart_ == -1) left = x0;
    else if (Password()) left = x0 + (DotImage().Width() + 2) * p;
    else left = x0 + PrefixWidth(p);
    int right = left + cw;
    if (selStart_ != -1) {
        // The text does not scroll, so a caret behind text wider than the box is held at the right
        // edge. In a field 100 wide with no offsets and a 1 pixel caret, it cannot pass 97.
        const int limit = R.left + Width() - BoxOffset() - cw - extraCw_ - userRight_ - 2;
        if (right > limit) {
            right = limit;
            left = right - cw;
        }
    }
    const int top = R.top + (Height() - ch) / 2;
    if (left < R.left) {
        left = R.left + 2;
        right = R.left + cw + 2;
    }
    // Kept in buffer coordinates; StartComposition converts it back by means of GetRootRect.
    caretRect_ = RECT{left, top, right, top + ch};
    if (!caret.Empty()) buf.Draw(caretRect_, caret.BoundsRect(), caret);
}

// ---- selection and editing ----

void TKelmEdit::Select(int start, int end)
{
    // Sets positions and selected text together, without a redraw, which is left to the caller.
    // The order of the ends is kept while the text is taken from the lower one: Select(4, 1) on
    // "abcdef" stores "bcd" and leaves 1 as the moving end. A negative end means a bare caret with
    // no selected text.
    selStart_ = start;
    selEnd_ = end;
    selText_ = (start < 0 || end < 0) ? std::wstring() : Sub(text_, std::min(start, end), std::abs(end - start));
}

void TKelmEdit::SelectAll()
{
    if (text_.empty()) return;
    selText_ = text_;
    selStart_ = 0;
    selEnd_ = static_cast<int>(text_.size());
}

void TKelmEdit::Clear()
{
    if (OnlyRead) return;
    // The text is emptied directly instead of through SetText, so no OnChange is raised.
    text_.clear();
    selText_.clear();
    selStart_ = selEnd_ = -1;
    Redraw();
}

void TKelmEdit::CopyToClipboard()
{
    if (selText_.empty()) return;
    // A password field gives out one star per selected character instead of the text.
    classlib::Clipboard().SetAsText(Password() ? std::wstring(selText_.size(), L'*') : selText_);
}

void TKelmEdit::CutToClipboard()
{
    // In a read-only field the copy still takes place; DeleteSelection then refuses to change the
    // text.
    CopyToClipboard();
    ClearSelection();
}

void TKelmEdit::ClearSelection() { DeleteSelection(); }

void TKelmEdit::DeleteSelection()
{
    if (OnlyRead || selText_.empty()) return;
    if (selStart_ < 0 || selEnd_ < 0) {  // a stored SelText without positions selects nothing
        selText_.clear();
        return;
    }
    // The undo text is taken before the change. With "abcdef" selected from 4 back to 1, three
    // characters go from position 1 and "aef" remains. Start and count are both cut to the text,
    // since the positions may lie beyond its end.
    undoText_ = text_;
    const int n = std::abs(selEnd_ - selStart_);
    std::wstring t = text_;
    const int from = std::min(selStart_, selEnd_);
    t.erase(static_cast<size_t>(std::min<int>(from, static_cast<int>(t.size()))),
            static_cast<size_t>(std::max(0, std::min<int>(n, static_cast<int>(t.size()) - from))));
    // The caret falls to the lower end, and the selection is cleared before SetText so that
    // OnChange does not see the old one.
    if (selEnd_ < selStart_) selStart_ = selEnd_;
    selText_.clear();
    selEnd_ = -1;
    SetText(t);
}

void TKelmEdit::InsertAtCaret(const std::wstring& s)
{
    // No caret counts as the start of the text, and one beyond the end as the end. Inserting "xy"
    // at 2 in "abcd" gives "abxycd" with the caret at 4.
    const int at = std::clamp(selStart_, 0, static_cast<int>(text_.size()));
    std::wstring t = text_;
    t.insert(static_cast<size_t>(at), s);
    selStart_ = (selStart_ == -1 ? 0 : at) + static_cast<int>(s.size());
    SetText(t);
}

void TKelmEdit::PasteFromClipboard()
{
    if (OnlyRead) return;
    const std::wstring t = classlib::Clipboard().AsText();
    if (t.empty()) return;
    // One character that is no digit or point refuses the whole paste, and this is tested before
    // the selection is deleted, so a refused paste changes nothing.
    if (OnlyNumber && !std::all_of(t.begin(), t.end(), IsNumberChar)) return;
    // DeleteSelection stores the same, still unchanged text again, so a single undo takes back
    // both the deletion and the insertion.
    undoText_ = text_;
    if (!selText_.empty()) DeleteSelection();
    InsertAtCaret(t);
}

void TKelmEdit::CaretFromX(int x)
{
    // The old selection goes first, so a click into an empty field leaves no position and the
    // caret is drawn at the left edge of the box.
    selStart_ = selEnd_ = -1;
    selText_.clear();
    if (text_.empty()) return;
    const int len = static_cast<int>(text_.size());
    const int a = x - TextBoxLeft();
    if (Password()) {
        const int step = DotImage().Width() + 2;
        if (step <= 2) return;
        // With a step of 11, a point 25 pixels in gives position 2; a point past the last dot
        // gives the end.
        selStart_ = len * step < a ? len : std::clamp(a / step, 0, len);
        return;
    }
    selStart_ = PrefixWidth(len) < a ? len : IndexAt(a);
}

void TKelmEdit::DragSelect(int x)
{
    // A movement of less than 10 pixels from the press still counts as a click, so a slightly
    // shaky hand selects nothing.
    if (pressX_ == -1 || text_.empty() || std::abs(x - pressX_) < 10) return;
    const int len = static_cast<int>(text_.size());
    const int step = DotImage().Width() + 2;
    if (Password() && step <= 2) return;
    const int a = x - TextBoxLeft();
    // The position set by the press is the anchor and stays fixed during the drag; the pointer
    // supplies the other end.
    const int start = std::max(selStart_, 0);
    const int whole = Password() ? len * step : PrefixWidth(len);
    if (whole < a) {
        selStart_ = start;
        selEnd_ = len;
        selText_ = Sub(text_, start, len - start);
        Redraw();
        return;
    }
    const int i = Password() ? std::clamp(a / step, 0, len) : IndexAt(a);
    Select(start, i);
    // A pointer back at the anchor leaves a bare caret rather than an empty selection.
    if (selEnd_ == selStart_) selEnd_ = -1;
    Redraw();
}

// ---- keyboard ----

void TKelmEdit::KeyDown(WORD& key, TShiftState shift)
{
    TKelmParentControl::KeyDown(key, shift);
    const int len = static_cast<int>(text_.size());
    switch (key) {
    case VK_LEFT:
        if (selStart_ < 0) return;
        if (shift & classlib::ssShift) {
            // Shift keeps the anchor and moves the other end, which starts at the caret if nothing
            // is selected: from 3 the first press selects 3 to 2, the second 3 to 1.
            Select(selStart_, std::max(0, (selEnd_ == -1 ? selStart_ : selEnd_) - 1));
        } else if (shift & classlib::ssCtrl) {
            Select(0, -1);
        } else {
            const bool had = selEnd_ != -1 || !selText_.empty();
            // Without Shift the step starts from the moving end if that lies to the right, so a
            // selection from 2 to 5 leaves the caret at 4. Select then drops the old selected
            // text.
            selStart_ = std::max(0, selEnd_ > selStart_ ? selEnd_ - 1 : selStart_ - 1);
            if (had) Select(selStart_, -1);
        }
        Redraw();
        return;
    case VK_RIGHT:
        if (selStart_ > len) return;
        if (shift & classlib::ssShift) {
            Select(std::max(selStart_, 0), std::min(len, (selEnd_ == -1 ? selStart_ : selEnd_) + 1));
        } else if (shift & classlib::ssCtrl) {
            Select(len, -1);
        } else {
            const bool had = selEnd_ != -1 || !selText_.empty();
            selStart_ = std::min(len, selEnd_ > selStart_ ? selEnd_ + 1 : selStart_ + 1);
            if (had) Select(selStart_, -1);
        }
        Redraw();
        return;
    case VK_HOME:
    case VK_END: {
        // The caret to the start or the end; with Shift the selection runs from its anchor to there.
        const int to = key == VK_HOME ? 0 : len;
        if (shift & classlib::ssShift) {
            const int anchor = std::clamp(selStart_, 0, len);
            // A selection that would be empty becomes a bare caret.
            if (anchor == to) Select(anchor, -1);
            else Select(anchor, to);
        } else {
            Select(to, -1);
        }
        Redraw();
        return;
    }
    case VK_DELETE:
        if (OnlyRead || text_.empty()) return;
        if (!selText_.empty()) DeleteSelection();
        else if (selStart_ >= 0 && selStart_ < len) {
            undoText_ = text_;
            std::wstring t = text_;
            t.erase(static_cast<size_t>(selStart_), 1);
            SetText(t);
        }
        return;
    default:
        return;
    }
}

void TKelmEdit::KeyPress(wchar_t& key)
{
    // The key is passed by reference, so the base class can clear it and stop the input here.
    // Setting it to 0 afterwards marks it as used.
    TKelmParentControl::KeyPress(key);
    if (key != 0) KeyPressChar(key, classlib::KeyboardShiftState());
    key = 0;
}

void TKelmEdit::KeyPressChar(wchar_t key, TShiftState shift)
{
    // Control combinations arrive as control characters: 1 is Ctrl+A, 3 Ctrl+C, 8 Backspace, 22
    // Ctrl+V, 24 Ctrl+X and 26 Ctrl+Z. Enter and Escape are ignored.
    switch (key) {
    case 0:
    case 13:
    case 27:
        return;
    case 1:
        selStart_ = 0;
        selEnd_ = static_cast<int>(text_.size());
        selText_ = text_;
        Redraw();
        return;
    case 3:
        if ((shift & (classlib::ssShift | classlib::ssAlt | classlib::ssCtrl)) == classlib::ssCtrl) CopyToClipboard();
        return;
    case 8:
        if (OnlyRead) return;
        if (!selText_.empty()) DeleteSelection();
        else if (selStart_ > 0 && selStart_ <= static_cast<int>(text_.size())) {
            std::wstring t = text_;
            t.erase(static_cast<size_t>(selStart_ - 1), 1);
            // The caret moves back before SetText, so that OnChange sees it in its new place.
            --selStart_;
            SetText(t);
        }
        return;
    case 22:
        PasteFromClipboard();
        return;
    case 24:
        if (OnlyRead) return;
        CopyToClipboard();
        DeleteSelection();
        return;
    case 26: {
        if (OnlyRead) return;
        // Text and undo text change places, so there is one level of undo and a second Ctrl+Z
        // brings the undone change back.
        std::wstring t = undoText_;
        undoText_ = text_;
        SetText(t);
        Redraw();
        return;
    }
    default:
        if (OnlyRead) return;
        // A control character (Tab among them) is no part of any field's text.
        if (key < 32 || key == 127) return;
        // Refused characters return before the selection is deleted, so a wrong key does not
        // destroy selected text.
        if (OnlyNumber && !IsNumberChar(key)) return;
        if (!selText_.empty()) DeleteSelection();
        InsertAtCaret(std::wstring(1, key));
        return;
    }
}

// ---- mouse ----

// Enters or leaves one part (the icon or the extra button): its hint shows or goes, and the arrow
// cursor is taken over it. True when the pointer came or went.
bool TKelmEdit::HoverPart(bool& over, bool inside, const std::wstring& hint, int x, int y)
{
    // Acts only when the pointer crosses the edge of the part, so that the hint is not started
    // again with each mouse move.
    if (inside == over) return false;
    over = inside;
    if (!hint.empty()) {
        if (inside) {
            Hint = hint;
            ShowHint = true;
            classlib::Application().ActivateHint(ClientToScreen(POINT{x, y}), Hint);
        } else {
            Hint.clear();
            ShowHint = false;
            classlib::Application().CancelHint();
        }
    }
    if (inside) Cursor = classlib::crDefault;
    return true;
}

void TKelmEdit::HoverParts(int x, int y)
{
    const bool onIcon = Inside(iconRect_, x, y);
    HoverPart(iconOver_, onIcon, ImgListHint, x, y);
    const bool onExtra = extraCw_ > 0 && Inside(extraRect_, x, y);
    // The icon has a single look, so its result is not used; the extra button may have a
    // mouse-over cell and needs a redraw.
    if (HoverPart(extraOver_, onExtra, ExtBtnHint, x, y)) Redraw();
    if (!onIcon && !onExtra && Cursor != classlib::crIBeam && x > BoxOffset() + userLeft_ + 2 &&
        x < Width() - BoxOffset() - extraCw_ - userRight_)
        Cursor = classlib::crIBeam;
}

void TKelmEdit::MouseMove(TShiftState s, int x, int y)
{
    bool cancel = false;
    moveCancelled_ = false;
    if (OnEditMouseMove) OnEditMouseMove(this, s, x, y, cancel);
    if (cancel) {
        // Remembered for DblClick, which selects nothing while the handler is blocking moves.
        moveCancelled_ = true;
        return;
    }
    if (s & classlib::ssLeft) DragSelect(x);
    HoverParts(x, y);
    TKelmParentControl::MouseMove(s, x, y);
}

void TKelmEdit::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    bool cancel = false;
    if (OnEditMouseDown) OnEditMouseDown(this, b, s, x, y, cancel);
    // WndProc notes the focus when the button message arrives, before the base class can move it.
    // The note serves one press and is dropped even if the handler cancels; a call without that
    // message asks Focused() directly.
    const bool hadFocus = pressFocusKnown_ ? hadFocusAtPress_ : Focused();
    pressFocusKnown_ = false;
    if (cancel) return;
    if (b == TMouseButton::mbLeft) {
        if (Inside(iconRect_, x, y)) {
            iconPressed_ = true;
        } else if (extraCw_ > 0 && Inside(extraRect_, x, y)) {
            extraPressed_ = true;
            Redraw();
        } else {
            pressX_ = x;
            selStart_ = 0;
            if (hadFocus) {
                CaretFromX(x);
            } else {
                // A click that brings the focus selects the whole text; the caret is placed by
                // position only in a field that already had the focus.
                if (HandleAllocated() && CanFocus() && !Focused()) SetFocus();
                selText_ = text_;
                selEnd_ = text_.empty() ? -1 : static_cast<int>(text_.size());
            }
            Redraw();
        }
    }
    TKelmParentControl::MouseDown(b, s, x, y);
}

void TKelmEdit::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    bool cancel = false;
    if (OnEditMouseUp) OnEditMouseUp(this, b, s, x, y, cancel);
    if (cancel) return;
    if (b == TMouseButton::mbRight) {
        if (PopupMenu && PopupMenu->GetCount() > 0) {
            // Set before the menu opens, because the menu can take the focus: WM_KILLFOCUS then
            // keeps the selection for the menu's commands, and Draw keeps the focused frame cell.
            menuShown_ = true;
            PopupMenu->AssociateHandle = MenuHandle;
            PopupMenu->OnMenuClose = [this](classlib::TObject*, bool) {
                menuShown_ = false;
                Redraw();
            };
            POINT p{0, 0};
            GetCursorPos(&p);
            PopupMenu->Popup(p.x, p.y, true);
        }
    } else if (b == TMouseButton::mbLeft) {
        // Every left release ends both presses; only a release over the pressed part clicks.
        const bool icon = iconPressed_, extra = extraPressed_;
        iconPressed_ = extraPressed_ = false;
        if (icon && Inside(iconRect_, x, y)) {
            if (OnImglistClick) OnImglistClick(this);
        } else if (extra) {
            if (extraCw_ > 0 && Inside(extraRect_, x, y) && OnBtnExtraClick) OnBtnExtraClick(this);
            Redraw();
        }
    }
    TKelmParentControl::MouseUp(b, s, x, y);
}

void TKelmEdit::DblClick()
{
    TKelmParentControl::DblClick();
    // Double clicks on the icon or the extra button belong to those parts and must not select the
    // text.
    if (moveCancelled_ || extraOver_ || iconOver_ || text_.empty()) return;
    if (selStart_ == 0 && selEnd_ == static_cast<int>(text_.size()) && selText_ == text_) return;
    SelectAll();
    Redraw();
}

// ---- messages ----

void TKelmEdit::StartComposition()
{
    HWND h = Handle();
    HIMC imc = ImmGetContext(h);
    if (!imc) return;
    LOGFONTW lf{};
    const std::wstring& face = Font().Name();
    // One character less than the field holds is copied, so the zeroed structure always ends the
    // name.
    wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    lf.lfHeight = Font().Height();
    const bool boldItalic = (Font().Style() & classlib::fsBold) && (Font().Style() & classlib::fsItalic);
    lf.lfWeight = boldItalic ? 700 : 400;
    lf.lfItalic = boldItalic ? TRUE : FALSE;
    ImmSetCompositionFontW(imc, &lf);
    // Uses the caret of the last painting, so the composition window opens where the user saw the
    // caret.
    const TCompositionPlace p = CompositionPlaceFor(caretRect_, GetRootRect(), ClientRect(), Korean());
    COMPOSITIONFORM cf{};
    cf.dwStyle = CFS_RECT;
    cf.ptCurrentPos = p.Pos;
    cf.rcArea = p.Area;
    ImmSetCompositionWindow(imc, &cf);
    ImmReleaseContext(h, imc);
}

void TKelmEdit::WndProc(classlib::TMessage& m)
{
    switch (m.Msg) {
    case WM_LBUTTONDOWN:
        // This has to come before the base class handles the press; MouseDown uses it to tell a
        // first click from a later one.
        pressFocusKnown_ = true;
        hadFocusAtPress_ = Focused();
        break;
    case WM_SETFOCUS:
        // The test for a stopped timer makes OnGetFocus come once for each gain of focus. A
        // read-only field gets neither caret nor event.
        if (!OnlyRead && caretTimer_ && !caretTimer_->Enabled()) {
            caretTimer_->SetEnabled(true);
            if (OnGetFocus) OnGetFocus(this);
            // A caret or selection that is still there, such as one kept while the menu was open,
            // is not replaced.
            if (selStart_ == -1 && selEnd_ == -1) SelectAll();
        }
        Redraw();
        break;
    case WM_KILLFOCUS:
        if (caretTimer_ && caretTimer_->Enabled()) {
            caretTimer_->SetEnabled(false);
            if (!menuShown_) Select(-1, -1);
        }
        if (OnLostFocus) OnLostFocus(this);
        TKelmParentControl::WndProc(m);
        if (!Focused()) Redraw();
        return;
    case WM_IME_STARTCOMPOSITION:
        if (!OnlyRead && !OnlyNumber) StartComposition();
        break;
    case WM_IME_COMPOSITION:
        TKelmParentControl::WndProc(m);
        // Posted rather than sent, so the composition window is placed again after the present
        // message has been dealt with.
        if (Korean()) PostMessageW(Handle(), WM_IME_STARTCOMPOSITION, 0, 0);
        return;
    default:
        break;
    }
    TKelmParentControl::WndProc(m);
}

}  // namespace kelm
