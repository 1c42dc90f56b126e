/*
 * Draws a caption into the paint buffer and fits the label's size to it under auto size.
 * DoDrawText serves both drawing and measuring, told apart by DT_CALCRECT: Paint measures to place
 * the text vertically, AdjustBounds measures to fit the control. Paint also notes whether the
 * caption was cut, and the mouse handlers use that note to lend the caption to the hint and give
 * the old hint back.
 */
#include "Controls/Vusk/VuskLabel.h"

namespace vusk {

TVuskCustomLabel::TVuskCustomLabel(TComponent* owner) : TVuskGraphicControl(owner)
{
    ControlStyle |= classlib::csOpaque | classlib::csReplicatable;
    SetBounds(0, 0, 65, 17);
    autoSize_ = true;
}

void TVuskCustomLabel::Loaded()
{
    TVuskGraphicControl::Loaded();
    // AdjustBounds returns at once while loading, so a fit skipped by earlier setters is made
    // here.
    AdjustBounds();
}

void TVuskCustomLabel::SetCaption(const std::wstring& v)
{
    if (v == caption_) return;
    caption_ = v;
    // The bounds are not refitted: a longer caption is cut at the edge and shown as the hint.
    Redraw();
}

void TVuskCustomLabel::SetAlignment(TAlignment v)
{
    if (v == alignment_) return;
    alignment_ = v;
    Redraw();
}

void TVuskCustomLabel::SetLayout(TTextLayout v)
{
    if (v == layout_) return;
    layout_ = v;
    Redraw();
}

void TVuskCustomLabel::SetWordWrap(bool v)
{
    if (v == wordWrap_) return;
    wordWrap_ = v;
    AdjustBounds();
    Redraw();
}

void TVuskCustomLabel::SetAutoSize(bool v)
{
    if (v == autoSize_) return;
    autoSize_ = v;
    // Auto size and ellipsis exclude each other: a change here drops the ellipsis, and
    // SetEllipsisPosition turns auto size off.
    ellipsis_ = TEllipsisPosition::epNone;
    AdjustBounds();
}

void TVuskCustomLabel::SetEllipsisPosition(TEllipsisPosition v)
{
    if (v == ellipsis_) return;
    ellipsis_ = v;
    autoSize_ = false;
    Redraw();
}

void TVuskCustomLabel::SetShowAccelChar(bool v)
{
    if (v == showAccel_) return;
    showAccel_ = v;
    Redraw();
}

void TVuskCustomLabel::SetGlowSize(int v)
{
    if (v == glow_) return;
    glow_ = v;
    Redraw();
}

void TVuskCustomLabel::SetFocusControl(TWinControl* c)
{
    FocusControl = c;
    // Asks to be told when the control is freed, so that Notification can clear the pointer.
    if (c) FreeNotification(c);
}

void TVuskCustomLabel::Notification(TComponent* c, classlib::TOperation op)
{
    TVuskGraphicControl::Notification(c, op);
    if (op == classlib::TOperation::opRemove && c == FocusControl) FocusControl = nullptr;
}

void TVuskCustomLabel::DoTextChanged()
{
    // The text changed: repaint and refit; the base's notice follows.
    Invalidate();
    AdjustBounds();
    TVuskGraphicControl::DoTextChanged();
}

void TVuskCustomLabel::DoFontChanged()
{
    TVuskGraphicControl::DoFontChanged();
    AdjustBounds();
}

void TVuskCustomLabel::DoMouseEnter()
{
    // hintSwapped_ stops a second enter without a leave from saving the caption as if it were the
    // label's own hint.
    if (Enabled() && truncated_ && !wordWrap_ && !hintSwapped_) {
        savedHint_ = Hint;
        savedShowHint_ = ShowHint;
        Hint = caption_;
        ShowHint = true;
        hintSwapped_ = true;
    }
    TVuskGraphicControl::DoMouseEnter();
}

void TVuskCustomLabel::DoMouseLeave()
{
    if (Enabled() && hintSwapped_) {
        Hint = savedHint_;
        ShowHint = savedShowHint_;
        hintSwapped_ = false;
    }
    TVuskGraphicControl::DoMouseLeave();
}

void TVuskCustomLabel::DoDrawText(classlib::TCanvas& canvas, RECT& r, UINT flags)
{
    std::wstring text = GetLabelText();
    // Measuring an empty caption needs a blank to get a line's height; a lone & would be taken as
    // a prefix and show nothing.
    if (((flags & DT_CALCRECT) && text.empty()) || (showAccel_ && text == L"&")) text += L" ";
    if (text.empty()) return;
    if (!showAccel_) flags |= DT_NOPREFIX;
    canvas.Font = Font();
    if (ellipsis_ != TEllipsisPosition::epNone && !autoSize_) {
        // DrawText does not allow DT_EXPANDTABS together with the ellipsis flags.
        flags &= ~DT_EXPANDTABS;
        UINT e = ellipsis_ == TEllipsisPosition::epPathEllipsis ? DT_PATH_ELLIPSIS
                 : ellipsis_ == TEllipsisPosition::epEndEllipsis ? DT_END_ELLIPSIS
                                                                  : DT_WORD_ELLIPSIS;
        flags |= e;
        if (wordWrap_ && ellipsis_ != TEllipsisPosition::epPathEllipsis) {
            // Drop whole words from the end until the rest with "..." fits the height.
            std::wstring d = text;
            SIZE dots = canvas.TextExtent(L"...");
            // Each pass measures with room for the dots kept free at the right. While the result
            // is taller than the label and than one line, the last word goes, or the last
            // character if no blank is left: "Open the file" becomes "Open the...", then
            // "Open...". A single line is kept even in a label too low for it.
            for (;;) {
                RECT m = r;
                m.right -= dots.cx;
                std::wstring probe = d;
                canvas.DrawText(probe, m, flags | DT_CALCRECT);
                int lineH = canvas.TextHeight(L"Wg");
                if ((m.bottom - m.top) > Height() && (m.bottom - m.top) > lineH) {
                    size_t cut = text.find_last_of(L" \t");
                    text = cut == std::wstring::npos ? text.substr(0, text.empty() ? 0 : text.size() - 1) : text.substr(0, cut);
                    d = text + L"...";
                    if (text.empty()) break;
                } else {
                    break;
                }
            }
            if (!text.empty()) text = d;
        }
    }
    if (Enabled() || (flags & DT_CALCRECT)) {
        canvas.DrawText(text, r, flags);
    } else {
        // Disabled text is drawn twice, a highlight copy one pixel right and down under a gray
        // one, for an engraved look. Measuring skips this.
        canvas.Font.SetColor(classlib::clBtnHighlight);
        RECT o = r;
        OffsetRect(&o, 1, 1);
        std::wstring t2 = text;
        canvas.DrawText(t2, o, flags);
        canvas.Font.SetColor(classlib::clGray);
        canvas.DrawText(text, r, flags);
    }
}

void TVuskCustomLabel::Paint()
{
    PrepareBuffer();
    classlib::TCanvas& cv = GetBufferCanvas();
    RECT r{0, 0, Width(), Height()};
    cv.Brush.Style = classlib::TBrushStyle::bsClear;
    UINT flags = DT_EXPANDTABS | (wordWrap_ ? DT_WORDBREAK : 0u) |
                 (alignment_ == TAlignment::taRightJustify ? DT_RIGHT
                  : alignment_ == TAlignment::taCenter     ? DT_CENTER
                                                           : DT_LEFT);
    if (layout_ != TTextLayout::tlTop) {
        RECT m = r;
        DoDrawText(cv, m, flags | DT_CALCRECT);
        int dy = Height() - m.bottom;
        // With a height of 40 and text 16 high, dy is 24: tlBottom moves the text down by 24,
        // tlCenter by 12.
        OffsetRect(&r, 0, layout_ == TTextLayout::tlBottom ? dy : dy / 2);
    }
    DoDrawText(cv, r, flags);
    cv.Font = Font();
    SIZE ext = cv.TextExtent(caption_);
    if (!wordWrap_) {
        truncated_ = Width() < ext.cx;
    } else if (Visible()) {
        // Wrapped at the label's width, as it is drawn: cut when its lines need more height (or a
        // word alone is wider than the label).
        RECT m{0, 0, Width(), 0};
        std::wstring t = caption_;
        cv.DrawText(t, m, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
        truncated_ = Width() < m.right || Height() < m.bottom;
    }
    // A label without auto size that is lower than one text line grows to that line's height.
    if (!autoSize_ && Height() < ext.cy) SetBounds(Left(), Top(), Width(), ext.cy);
    TVuskGraphicControl::Paint();
}

void TVuskCustomLabel::AdjustBounds()
{
    if (!autoSize_ || IsLoading()) return;
    // A one-pixel bitmap is made for its canvas alone, so measuring does not touch the paint
    // buffer.
    TBitmap32 probe(1, 1);
    classlib::TCanvas& cv = probe.Canvas();
    RECT r{0, 0, Width(), Height()};
    DoDrawText(cv, r, DT_EXPANDTABS | DT_CALCRECT | (wordWrap_ ? DT_WORDBREAK : 0u));
    int x = Left();
    // Right-aligned text keeps its right edge: Left 100 and Width 65 shrinking to 40 gives 100 +
    // 65 - 40 = 125.
    if (alignment_ == TAlignment::taRightJustify) x += Width() - r.right;
    SetBounds(x, Top(), r.right, r.bottom);
}

}  // namespace vusk
