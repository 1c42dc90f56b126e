/*
 * Draws the default pictures of the input controls into local bitmaps and hands them to a style or
 * button together with the matching state counts, cut positions and fonts. A picture with states
 * is a horizontal strip of equal cells, so the order of a colour table is the order of the states,
 * and a change of cell size or count must be carried into the count and cuts set beside it.
 * Bitmaps created here are cleared to 0 before drawing, so unpainted pixels stay transparent. The
 * combo box also takes its check marks from the shared skin.
 */
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/DefaultSkin.h"
#include "Controls/Kelm/KelmMenuButton.h"
#include "Controls/Kelm/KelmPopupMenu.h"

namespace kelm {

using namespace defaultskin;
using classlib::TColor32;

namespace {
void Blend(TBitmap32& b)
{
    b.DrawMode = classlib::TDrawMode::dmBlend;
    b.CombineMode = classlib::TCombineMode::cmMerge;
}

void UseTahoma(TFont& f, classlib::TColor color)
{
    f.SetName(L"Tahoma");
    f.SetHeight(-11);
    f.SetColor(color);
}

// Edit frame: white box with a rounded border per state.
TBitmap32 EditFrame(int w, int h)
{
    TBitmap32 strip(w * 4, h);
    strip.Clear(0);
    const TColor32 fills[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFF0F1F3};
    const TColor32 borders[4] = {kBorder, 0xFF7FA9E0, kAccent, kDisabled};
    // Cell i covers x from i * w to i * w + w, so with w = 24 the focused cell (i = 2) runs from
    // 48 to 72. The radius of 3 keeps the rounded corners within the outer 3 pixels, which the
    // callers cut off at 3 and 21.
    for (int i = 0; i < 4; ++i) FillRoundRect(strip, RECT{i * w, 0, i * w + w, h}, 3, fills[i], borders[i]);
    Blend(strip);
    return strip;
}

// A small filled triangle pointing right (Dir 0), up (1) or down (2) inside R.
void Triangle(TBitmap32& b, const RECT& r, int dir, TColor32 c)
{
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    if (dir == 0) {
        // Four vertical lines from left to right with half heights 4, 3, 2 and 1, so the shape
        // narrows to its tip on the right.
        for (int i = 0; i < 4; ++i) DrawLine(b, cx - 2 + i, cy - 4 + i, cx - 2 + i, cy + 4 - i, 1.0, c);
    } else {
        // The sign mirrors the rows about cy. Down (s = 1) has its widest row at cy - 2 and its
        // narrowest, cx - 1 to cx + 1, at cy + 1; up (s = -1) has them at cy + 2 and cy - 1.
        const double s = dir == 1 ? -1 : 1;
        for (int i = 0; i < 4; ++i) DrawLine(b, cx - 4 + i, cy - s * (2 - i), cx + 4 - i, cy - s * (2 - i), 1.0, c);
    }
}
}  // namespace

void ApplyDefaultSkin(TKelmEditStyle& style)
{
    style.SetImgEdit(EditFrame(24, 25));
    TBitmap32 dot(8, 8);
    dot.Clear(0);
    // A radius of half the 8-pixel side turns the square into a disc.
    FillRoundRect(dot, RECT{0, 0, 8, 8}, 4, 0xFF3A4350, 0);
    style.SetImgPassWord(dot);
    style.EditStateCount = 4;
    style.Imgx1 = 3;
    style.ImgX2 = 21;
    style.BgColor = classlib::clNone;
    style.FontSelectColor = classlib::clWhite;
    style.SelColor = 0x00D96F1E;  // the accent blue as a colour value
    style.ImgListMargin = 2;
    style.Boxoffset = 3;
    style.AlphaBox.Left = style.AlphaBox.Right = 2;
    style.AlphaBox.Top = style.AlphaBox.Bottom = 3;
    UseTahoma(style.FontEdit, 0x00303030);
}

void ApplyDefaultSkin(TKelmPopupMenuStyle& style)
{
    // Background: a white rounded panel inside a clear band of 9 pixels (where a stored skin keeps
    // its shadow; a drawn shadow would show dark on screens without desktop composition).
    TBitmap32 back(40, 40);
    back.Clear(0);
    FillRoundRect(back, RECT{9, 9, 31, 31}, 4, 0xFFFFFFFF, kBorder);
    style.SetImage(style.ImgBack, back);
    style.ImgSplit = TKelmPadding{};
    // These cuts are positions counted from the left and top edges, not margin widths. The panel
    // runs from 9 to 31 with radius 4, so its corners end at 13 and 27, outside the middle part
    // between 14 and 26. OutAlphaBox below holds widths instead: 9 clear pixels on each side.
    style.ImgSplit.Left = style.ImgSplit.Top = 14;
    style.ImgSplit.Right = style.ImgSplit.Bottom = 26;
    style.OutAlphaBox.Left = style.OutAlphaBox.Top = style.OutAlphaBox.Right = style.OutAlphaBox.Bottom = 9;
    // Item highlight: hot, pressed.
    TBitmap32 item(48, 22);
    item.Clear(0);
    // Each 24-pixel cell keeps one clear column at either end, so the first box runs from 1 to 23.
    // With radius 3 its curves end at 4 and 20, which are the cuts set below.
    FillRoundRect(item, RECT{1, 0, 23, 22}, 3, 0xFFE4EEFB, 0xFFBCD3F2);
    FillRoundRect(item, RECT{25, 0, 47, 22}, 3, 0xFFC9DCF5, 0xFF8DB3E8);
    style.SetImage(style.ImgItem, item);
    style.ItemStateCount = 2;
    style.ItemSplit.Left = 4;
    style.ItemSplit.Right = 20;
    TBitmap32 line(20, 5);
    line.Clear(0);
    line.FillRectS(RECT{2, 2, 18, 3}, 0xFFD5DAE1);
    style.SetImage(style.ImgLine, line);
    // Sub-menu arrow: normal, hot, disabled.
    TBitmap32 arrow(27, 9);
    arrow.Clear(0);
    const TColor32 arrows[3] = {0xFF5A6470, kAccent, 0xFFB0B6BD};
    for (int i = 0; i < 3; ++i) Triangle(arrow, RECT{i * 9, 0, i * 9 + 9, 9}, 0, arrows[i]);
    style.SetImage(style.ImgSubArrow, arrow);
    style.SubArrowStateCount = 3;
    // Check and radio marks: enabled, disabled.
    TBitmap32 check(32, 16), radio(32, 16);
    check.Clear(0);
    radio.Clear(0);
    for (int i = 0; i < 2; ++i) {
        const TColor32 c = i == 0 ? kAccent : 0xFFB0B6BD;
        const double x = i * 16;
        // Two strokes meeting at x + 7 form the tick; x shifts the disabled one by a whole cell.
        DrawLine(check, x + 4, 8.5, x + 7, 11.5, 2.0, c);
        DrawLine(check, x + 7, 11.5, x + 12.5, 4.5, 2.0, c);
        FillRoundRect(radio, RECT{i * 16 + 5, 5, i * 16 + 11, 11}, 3, c, 0);
    }
    style.SetImage(style.ImgCheck, check);
    style.SetImage(style.ImgRadio, radio);
    style.CheckRadioStateCount = 2;
    // Scroll buttons: up, up hot, up pressed, down, down hot, down pressed.
    TBitmap32 btn(6 * 24, 12);
    btn.Clear(0);
    const TColor32 fills[3] = {0xFFF4F6F9, 0xFFE4EEFB, 0xFFC9DCF5};
    for (int i = 0; i < 6; ++i) {
        const RECT r{i * 24, 0, i * 24 + 24, 12};
        // i % 3 picks the fill and i < 3 the direction: i = 4 is the hot down button, with
        // fills[1], at x 96 to 120.
        FillRoundRect(btn, r, 3, fills[i % 3], 0);
        Triangle(btn, r, i < 3 ? 1 : 2, 0xFF5A6470);
    }
    style.SetImage(style.ImgBtnUpDown, btn);
    style.BtnUpDownStateCount = 6;
    style.MarginText = 4;
}

void ApplyDefaultMenuFonts(TKelmFontStyle& fonts)
{
    // Font colours are TColor values with blue in the high byte, unlike the alpha-red-green-blue
    // TColor32 constants used for drawing: 0x00D96F1E is blue D9, green 6F, red 1E.
    UseTahoma(fonts.FontNormal, 0x00303030);
    UseTahoma(fonts.FontOver, 0x00A6531E);
    UseTahoma(fonts.FontDown, 0x00A6531E);
    UseTahoma(fonts.FontSelect, 0x00D96F1E);
    UseTahoma(fonts.FontDisable, 0x00A0A0A0);
    UseTahoma(fonts.FontFocus, 0x00303030);
}

void ApplyDefaultSkin(TKelmPopupMenu& menu, TKelmPopupMenuStyle& style, TKelmFontStyle& fonts)
{
    ApplyDefaultSkin(style);
    ApplyDefaultMenuFonts(fonts);
    // The menu receives addresses, so both objects must stay alive for as long as it refers to
    // them.
    menu.SetMenuStyle(&style);
    menu.SetFontStyle(&fonts);
    menu.ItemHeight = 24;
}

void ApplyDefaultSkin(TKelmComboBoxStyle& style)
{
    // The same frame and size as the edit box, so a new radius or width in EditFrame means
    // adjusting the cuts of both styles.
    style.SetImage(style.ImgBox, EditFrame(24, 25));
    style.BoxStateCount = 4;
    style.Boxsplit.Left = 3;
    style.Boxsplit.Right = 21;
    // Drop-down button: normal, hover, pressed, disabled.
    TBitmap32 btn(4 * 18, 19);
    btn.Clear(0);
    const TColor32 fills[4] = {0x00FFFFFF, 0xFFE4EEFB, 0xFFC9DCF5, 0x00FFFFFF};
    const TColor32 marks[4] = {0xFF5A6470, kAccent, kAccentDark, 0xFFB0B6BD};
    for (int i = 0; i < 4; ++i) {
        const RECT r{i * 18, 0, i * 18 + 18, 19};
        // An alpha of 0 marks a state without a plate: 0x00FFFFFF >> 24 is 0, so normal and
        // disabled show just the arrow.
        if (fills[i] >> 24) FillRoundRect(btn, r, 3, fills[i], 0);
        Triangle(btn, r, 2, marks[i]);
    }
    style.SetImage(style.ImgBtn, btn);
    style.BtnStateCount = 4;
    style.BtnOffSet = 2;
    TBitmap32 form(24, 24);
    form.Clear(0);
    FillRoundRect(form, RECT{0, 0, 24, 24}, 3, 0xFFFFFFFF, kBorder);
    style.SetImage(style.ImgForm, form);
    style.Formsplit.Left = style.Formsplit.Top = 4;
    style.Formsplit.Right = style.Formsplit.Bottom = 20;
    TBitmap32 item(48, 22);
    item.Clear(0);
    FillRoundRect(item, RECT{0, 0, 24, 22}, 3, 0xFFE4EEFB, 0);
    FillRoundRect(item, RECT{24, 0, 48, 22}, 3, 0xFFC9DCF5, 0);
    style.SetImage(style.Imgitem, item);
    style.ItemStateCount = 2;
    style.itemsplit.Left = 3;
    style.itemsplit.Right = 21;
    // Check cells from the check box's own strip (a tick, as every check box and list shows a chosen
    // item; a filled square is what a tree shows for a group only partly chosen): its normal, over
    // and disabled pairs.
    const TBitmap32& pairs = Skin().CheckBox;
    TBitmap32 check(6 * 16, 16);
    check.Clear(0);
    // Source cell for each target cell; 4 and 5 are left out, so the skin's strip must hold at
    // least eight cells of 16 by 16. For i = 4 pixels are read from x = 96 and written at x = 64.
    // They are copied one by one with their alpha, not blended.
    const int from[6] = {0, 1, 2, 3, 6, 7};
    for (int i = 0; i < 6; ++i) {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) check.SetPixel(i * 16 + x, y, pairs.Pixel(from[i] * 16 + x, y));
    }
    style.SetImage(style.ImgCheck, check);
    style.CheckStateCount = 6;
    style.EditSelColor = 0x00D96F1E;
    style.EditFontSelColor = classlib::clWhite;
}

void ApplyDefaultSkin(TKelmMenuButton& button)
{
    // The strip is drawn for the button's present size, so set the bounds first and call this
    // again after a resize. At a width of 100 the split is 78, the divider fills column 78 and the
    // arrow is centred between 79 and 100.
    const int w = button.Width(), h = button.Height(), split = w - 22;
    TBitmap32 strip = ButtonStrip(w, h, 4);
    const TColor32 marks[4] = {0xFF5A6470, kAccent, kAccentDark, 0xFFB0B6BD};
    for (int i = 0; i < 4; ++i) {
        // Keeps the colour of kBorder but replaces its alpha with 0x60, 96 of 255, for a faint
        // divider.
        strip.FillRectS(RECT{i * w + split, 4, i * w + split + 1, h - 4}, 0x60000000 | (kBorder & 0xFFFFFF));
        Triangle(strip, RECT{i * w + split + 1, 0, i * w + w, h}, 2, marks[i]);
    }
    button.SetImgButton(strip);
    button.BtnStateCount = 4;
    button.ButtonSplitX = split;
    UseTahoma(button.Font(), 0x00303030);
    // Comes last, once the strip, state count, split and font are in place.
    button.Prepare();
}

}  // namespace kelm
