/*
 * Draws one caption, with an optional picture before it when left-aligned, into the buffer passed
 * to Draw. Each draw also finds out whether the caption had to be shortened and tells TAutoHint,
 * which swaps the control's hint for the full caption and later puts the saved one back. The hint
 * therefore follows the last draw, not the last SetCaption.
 */
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmGaussianBlur.h"

namespace kelm {

void TAutoHint::Update(classlib::TControl& c, bool truncated, const std::wstring& text, bool clearWhenNothingSaved)
{
    if (truncated) {
        // The pair is saved once; later draws of the same shortened text keep it.
        if (!Held) {
            SavedHint = c.Hint;
            SavedShowHint = c.ShowHint;
            Held = true;
        }
        c.Hint = text;
        // Both fields are overwritten on each shortened draw, so a caption changed meanwhile
        // reaches the hint while the saved pair stays untouched.
        c.ShowHint = true;
    } else if (Held) {
        c.Hint = SavedHint;
        c.ShowHint = SavedShowHint;
        SavedHint.clear();
        Held = false;
    } else if (clearWhenNothingSaved && !c.Hint.empty()) {
        c.Hint.clear();
        c.ShowHint = false;
    }
}

const TFont& StateFont(const TKelmFontStyle* style, const classlib::TControl& c, bool pressed, bool over)
{
    // The order sets the priority: disabled beats pressed, and pressed beats hover.
    if (!style) return c.Font();
    if (!c.Enabled()) return style->FontDisable;
    if (pressed) return style->FontDown;
    if (over) return style->FontOver;
    return style->FontNormal;
}

TKelmLabel::TKelmLabel(TComponent* owner) : TKelmGraphicControl(owner)
{
    SetBounds(0, 0, 100, 25);
    SetParentFont(false);
    Graph.DrawMode = classlib::TDrawMode::dmBlend;
    Graph.CombineMode = classlib::TCombineMode::cmMerge;
}

void TKelmLabel::Notification(TComponent* c, classlib::TOperation op)
{
    TKelmGraphicControl::Notification(c, op);
    if (op == classlib::TOperation::opRemove) fontStyle_.Removed(c);
}

void TKelmLabel::SetCaption(const std::wstring& c)
{
    if (c == caption_) return;
    caption_ = c;
    Redraw();
}

void TKelmLabel::SetAlignment(TAlignment a)
{
    if (a == alignment_) return;
    alignment_ = a;
    Redraw();
}

void TKelmLabel::SetGraph(const TBitmap32& b)
{
    Graph.Assign(b);
    // Set again after Assign, so the copy blends whatever modes came with the source.
    Graph.DrawMode = classlib::TDrawMode::dmBlend;
    Graph.CombineMode = classlib::TCombineMode::cmMerge;
    Redraw();
}

void TKelmLabel::SetBlurColor(TColor c)
{
    if (c == blurColor_) return;
    blurColor_ = c;
    Redraw();
}

void TKelmLabel::SetWordBreak(bool v)
{
    if (v == wordBreak_) return;
    wordBreak_ = v;
    Redraw();
}

void TKelmLabel::Draw(TBitmap32& buf)
{
    if (buf.Empty()) return;
    bool truncated = false;
    if (!caption_.empty()) {
        const RECT R = GetRootRect();
        const int W = Width(), H = Height();
        const TFont& font = StateFont(fontStyle_.Get(), *this, MousePressed, MouseInControl);
        const SIZE ext = TextExtentOf(&font, caption_);
        int left, right;
        if (alignment_ != taLeftJustify) {
            left = 0;
            right = W;
            // Wrapped text never counts as shortened, since it may continue on further lines.
            truncated = ext.cx > W && !wordBreak_;
        } else {
            left = 2;
            if (!Graph.Empty()) {
                left = 2 + Graph.Width() + 2;
                buf.Draw(R.left + 2, R.top + (H - Graph.Height()) / 2, Graph);
            }
            // In a label 100 wide, a 16-pixel picture puts the text at 20; a text 90 wide would
            // end at 110, so it is cut at 98 and counts as shortened.
            right = left + ext.cx;
            if (right > W - 2) {
                right = W - 2;
                truncated = !wordBreak_;
            }
        }
        int top = (H - ext.cy) / 2;
        // Text taller than the label starts at the top instead of above it, and wrapped text gets
        // the full height.
        if (top < 0 || wordBreak_) top = 0;
        int bottom = top + ext.cy;
        if (bottom > H || wordBreak_) bottom = H;
        unsigned fmt = tfEndEllipsis | (alignment_ == taLeftJustify ? tfLeft : alignment_ == taRightJustify ? tfRight : tfCenter);
        if (wordBreak_) fmt |= tfWordBreak;
        if (ShowAccelChar) fmt |= tfNoPrefix;
        const RECT tr{R.left + left, R.top + top, R.left + right, R.top + bottom};
        if (blurColor_ == classlib::clNone) DrawTextOnBmp32(buf, &font, tr, caption_, fmt);
        else DrawGlowTextOnBmp32(buf, &font, tr, caption_, fmt, blurColor_, BlurRadius);
    }
    // Runs for an empty caption too, where truncated is false, so a hint held for an earlier long
    // caption is given back.
    hint_.Update(*this, truncated && AutoShowHint, caption_, true);
}

}  // namespace kelm
