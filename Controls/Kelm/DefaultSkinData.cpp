// The default look of the data controls: tree check boxes with a mixed mark, expand buttons, row and
// tile highlights and the rubber band, drawn in code like the rest of the default look.
#include <functional>
#include "Controls/Kelm/DefaultSkin.h"

namespace kelm::defaultskin {

namespace {
using classlib::TColor32;

TBitmap32 Cells(int cw, int ch, int cells, const std::function<void(TBitmap32&, int, const RECT&)>& cell)
{
    TBitmap32 s(cw * cells, ch);
    s.Clear(0);
    for (int i = 0; i < cells; ++i) cell(s, i, RECT{i * cw, 0, (i + 1) * cw, ch});
    s.DrawMode = classlib::TDrawMode::dmBlend;
    s.CombineMode = classlib::TCombineMode::cmMerge;
    return s;
}
}  // namespace

void BuildDataControls(TKelmSkinSet& k)
{
    const int size = 16;
    // Tree check: columns unchecked, checked, mixed; rows normal, hot, disabled.
    k.TreeCheck = Cells(size, size, k.TreeCheckCells, [&](TBitmap32& s, int i, const RECT& r) {
        const int state = i / 3, kind = i % 3;
        const TColor32 border = state == 0 ? kBorder : state == 1 ? kAccent : kDisabled;
        const TColor32 face = state == 2 ? 0xFFF0F1F3 : state == 1 ? 0xFFEAF2FD : 0xFFFFFFFF;
        const TColor32 mark = state == 2 ? 0xFFA0A6AD : kAccent;
        FillRoundRect(s, RECT{r.left + 1, 1, r.right - 1, size - 1}, 2, face, border);
        if (kind == 1) {
            DrawLine(s, r.left + 4.5, 8.5, r.left + 7, 11, 2, mark);
            DrawLine(s, r.left + 7, 11, r.left + 11.5, 5, 2, mark);
        } else if (kind == 2) {
            FillRoundRect(s, RECT{r.left + 4, 4, r.right - 4, size - 4}, 1, mark, 0);
        }
    });
    // Expand buttons: a plus when collapsed, a minus when expanded; the hot ones on a tinted plate.
    k.TreeButton = Cells(size, size, k.TreeButtonCells, [&](TBitmap32& s, int i, const RECT& r) {
        const bool hot = i % 2 == 1, expanded = i >= 2;
        FillRoundRect(s, RECT{r.left + 2, 2, r.right - 2, size - 2}, 3, hot ? 0xFFDCE8F8 : 0xFFF4F6F9,
                      hot ? kAccent : kBorder);
        const TColor32 c = hot ? kAccentDark : 0xFF4A5563;
        DrawLine(s, r.left + 5, 8, r.left + 11, 8, 1.5, c);
        if (!expanded) DrawLine(s, r.left + 8, 5, r.left + 8, 11, 1.5, c);
    });
    // Row highlight: stretched whole over the row, so a flat fill (a rim would stretch with it into
    // a broad band at each end of a wide row).
    k.RowHighlight = Cells(24, 22, k.RowCells, [&](TBitmap32& s, int i, const RECT& r) {
        s.FillRectS(r, i == 0 ? 0xFFE8F0FB : 0xFFCFE0F7);
    });
    // Tile highlight.
    k.TileHighlight = Cells(64, 72, k.TileCells, [&](TBitmap32& s, int i, const RECT& r) {
        const TColor32 fill[3] = {0xFFE8F0FB, 0xFFCFE0F7, 0xFFEEEFF1};
        const TColor32 rim[3] = {0xFFBCD3F2, kAccent, 0xFFD5D9DE};
        FillRoundRect(s, RECT{r.left + 1, 1, r.right - 1, 71}, 6, fill[i], rim[i]);
    });
    // Rubber band: a translucent accent fill with a solid rim.
    k.SelBox.SetSize(16, 16);
    k.SelBox.Clear(0x401E6FD9);
    k.SelBox.FrameRectS(k.SelBox.BoundsRect(), kAccent);
    k.SelBox.DrawMode = classlib::TDrawMode::dmBlend;
    k.SelBox.CombineMode = classlib::TCombineMode::cmMerge;
}

}  // namespace kelm::defaultskin
