#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmGaussianBlur.h"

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
    int line = 0, x = 2;
    if (!Graph.Empty()) {
        const int g = (H - Graph.Height()) / 2;
        buf.Draw(R.left, R.top + g + 1, Graph);
        x = Graph.Width() + 5;
    }
    for (size_t i = 0; i < runs_.size() && !truncated; ++i) {
        const Run& run = runs_[i];
        TFont font;
        font.SetName(run.info.Name);
        font.SetSize(run.info.Size);
        font.SetStyle(run.info.Style);
        TColor color = run.info.Color;
        if (!Enabled() && ColorDisable != classlib::clNone) color = ColorDisable;
        else if (MousePressed && ColorDown != classlib::clNone) color = ColorDown;
        else if (MouseInControl && ColorOver != classlib::clNone) color = ColorOver;
        font.SetColor(color);
        const bool whole = run.info.WholeRun;
        const size_t pieces = whole ? 1 : run.text.size();
        for (size_t p = 0; p < pieces; ++p) {
            const std::wstring piece = whole ? run.text : run.text.substr(p, 1);
            if (truncated) break;  // characters after the cut draw nothing
            const SIZE ext = TextExtentOf(&font, piece);
            int left = x, right = left + ext.cx + (whole && i + 1 == runs_.size() ? 4 : 0);
            if (right > W - 2) {
                if (wordBreak_) {
                    left = 2;
                    right = ext.cx + 2;
                    ++line;
                } else {
                    right = W - 2;
                    truncated = true;
                }
            }
            x = right;
            int top = wordBreak_ ? (ext.cy + MarginTxtRow) * line : (H - ext.cy) / 2;
            if (top < 0) top = 0;
            int bottom = std::min<int>(top + ext.cy, H);
            if (whole && wordBreak_)
                DrawTextOnBmp32(buf, &font, R, piece, tfWordBreak | tfLeft | tfEndEllipsis);
            else
                DrawTextOnBmp32(buf, &font, RECT{R.left + left, R.top + top, R.left + right, R.top + bottom}, piece,
                                tfLeft | tfEndEllipsis);
        }
    }
    if (OnAfterDrawEvent) OnAfterDrawEvent(this, buf, R);
    hint_.Update(*this, truncated, GetText(), false);
}

}  // namespace kelm
