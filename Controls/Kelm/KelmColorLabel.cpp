/*
 * Draws a row of text runs, each with its own font and colour, after an optional picture. AddText
 * stores the runs and Draw walks them in order, carrying x and the line number from one run to the
 * next, so a run starts where the one before it ended. The text either stays on one line or wraps
 * by words. Both ways set truncated once text no longer fits, which ends the drawing and is passed
 * to the hint with the joined text.
 */
#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmGaussianBlur.h"

#include <algorithm>

namespace kelm {

TKelmColorLabel::TKelmColorLabel(TComponent* owner) : TKelmGraphicControl(owner)
{
    SetBounds(0, 0, 100, 25);
    SetParentFont(false);
    SupportMouseOverDown = false;
    Graph.DrawMode = classlib::TDrawMode::dmBlend;
    Graph.CombineMode = classlib::TCombineMode::cmMerge;
}

void TKelmColorLabel::SetGraph(const TBitmap32& b)
{
    Graph.Assign(b);
    Graph.DrawMode = classlib::TDrawMode::dmBlend;
    Graph.CombineMode = classlib::TCombineMode::cmMerge;
    Redraw();
}

void TKelmColorLabel::SetColorOver(TColor c) { if (c != ColorOver) { ColorOver = c; Redraw(); } }
void TKelmColorLabel::SetColorDown(TColor c) { if (c != ColorDown) { ColorDown = c; Redraw(); } }
void TKelmColorLabel::SetColorDisable(TColor c) { if (c != ColorDisable) { ColorDisable = c; Redraw(); } }
void TKelmColorLabel::SetWordBreak(bool v) { if (v != wordBreak_) { wordBreak_ = v; Redraw(); } }

void TKelmColorLabel::AddText(const std::wstring& text, const TFontInfo& info)
{
    if (text.empty()) return;
    runs_.push_back(Run{text, info});
    Redraw();
}

void TKelmColorLabel::ClearText()
{
    runs_.clear();
    Redraw();
}

std::wstring TKelmColorLabel::GetText() const
{
    std::wstring all;
    for (const Run& r : runs_) all += r.text;
    return all;
}

void TKelmColorLabel::Draw(TBitmap32& buf)
{
    if (buf.Empty() || runs_.empty()) return;
    const RECT R = GetRootRect();
    const int W = Width(), H = Height();
    bool truncated = false;
    int line = 0, x = 2, lineStart = 2;
    if (!Graph.Empty()) {
        const int g = (H - Graph.Height()) / 2;
        buf.Draw(R.left, R.top + g + 1, Graph);
        // Continued lines start here too, so wrapped text stays clear of the picture: one 16 wide
        // puts it at 21.
        x = lineStart = Graph.Width() + 5;
    }
    for (size_t i = 0; i < runs_.size() && !truncated; ++i) {
        const Run& run = runs_[i];
        TFont font;
        font.SetName(run.info.Name);
        font.SetSize(run.info.Size);
        font.SetStyle(run.info.Style);
        TColor color = run.info.Color;
        // The first state that applies and has a colour wins: disabled, then pressed, then hover.
        // With clNone in all of them the run keeps its own colour.
        if (!Enabled() && ColorDisable != classlib::clNone) color = ColorDisable;
        else if (MousePressed && ColorDown != classlib::clNone) color = ColorDown;
        else if (MouseInControl && ColorOver != classlib::clNone) color = ColorOver;
        font.SetColor(color);
        const bool whole = run.info.WholeRun;
        if (!wordBreak_) {
            // One line: the runs side by side, the last one that reaches the edge cut with an ellipsis.
            const size_t pieces = whole ? 1 : run.text.size();
            for (size_t p = 0; p < pieces && !truncated; ++p) {
                const std::wstring piece = whole ? run.text : run.text.substr(p, 1);
                const SIZE ext = TextExtentOf(&font, piece);
                // The last run, when drawn whole, gets 4 pixels more. At x = 50 with a text of 43
                // it ends at 97 and fits a width of 100; a text of 45 reaches 99 and is cut at 98.
                int left = x, right = left + ext.cx + (whole && i + 1 == runs_.size() ? 4 : 0);
                if (right > W - 2) {
                    right = W - 2;
                    truncated = true;
                }
                x = right;
                const int top = std::max<int>(0, (H - ext.cy) / 2);
                DrawTextOnBmp32(buf, &font, RECT{R.left + left, R.top + top, R.left + right, R.top + std::min<int>(top + ext.cy, H)},
                                piece, tfLeft | tfEndEllipsis);
            }
            continue;
        }
        // Word wrap: the runs flow one after the other over the lines; a line breaks after a blank
        // (or after any character of a run drawn character by character), never inside a word that
        // fits on a line of its own. A line that no longer fits the height ends the text.
        size_t from = 0;
        while (from < run.text.size() && !truncated) {
            size_t to = from + 1;
            if (whole) {
                while (to < run.text.size() && run.text[to - 1] != L' ') ++to;
            }
            std::wstring piece = run.text.substr(from, to - from);
            from = to;
            SIZE ext = TextExtentOf(&font, piece);
            // A trailing blank may hang over the edge.
            const std::wstring shown = piece.back() == L' ' ? piece.substr(0, piece.size() - 1) : piece;
            // Only the visible part counts for the fit. With a width of 100, x = 80 and a word of
            // 16, or 20 with its blank, 96 stays on the line; x becomes 100 and the next word
            // wraps.
            const int shownWidth = shown.empty() ? 0 : TextExtentOf(&font, shown).cx;
            // Without x > lineStart a word too wide for a whole line would first leave an empty
            // line behind; with it, the word is cut where it stands.
            if (x + shownWidth > W - 2 && x > lineStart) {
                ++line;
                x = lineStart;
                if (piece == L" ") continue;   // no blank at the start of a line
            }
            const int top = (ext.cy + MarginTxtRow) * line;
            // The first line is drawn even when too tall. With text 13 high and MarginTxtRow 2 the
            // second line starts at 15 and needs 28, so a height of 25 ends the text.
            if (top + ext.cy > H && line > 0) {
                truncated = true;
                break;
            }
            int right = x + ext.cx;
            if (x + shownWidth > W - 2) {
                right = W - 2;
                truncated = true;
            }
            DrawTextOnBmp32(buf, &font, RECT{R.left + x, R.top + top, R.left + right, R.top + std::min<int>(top + ext.cy, H)},
                            piece, tfLeft | tfEndEllipsis);
            x += ext.cx;
        }
    }
    if (OnAfterDrawEvent) OnAfterDrawEvent(this, buf, R);
    hint_.Update(*this, truncated, GetText(), false);
}

}  // namespace kelm
