/*
 * Fills in the pictures, cut positions, fonts and state counts of the Vusk controls from code
 * instead of stored files. The pictures either come from the shared Kelm default skin or are drawn
 * here as strips, one cell per state side by side, and handed over as PNGs. Each strip must agree
 * with the state count and cut positions set next to it, so these have to be changed together.
 * Controls that prepare parts from their pictures are told to do so last.
 */
#include "Controls/Vusk/VuskDefaultLook.h"

#include <algorithm>

#include "Controls/Kelm/DefaultSkin.h"

namespace vusk {

namespace {

using kelm::defaultskin::FillRoundRect;
using kelm::defaultskin::kAccent;
using kelm::defaultskin::kBorder;
using kelm::defaultskin::kDisabled;
using kelm::defaultskin::kFace;
using kelm::defaultskin::Skin;
using kelm::defaultskin::VerticalGradient;

TPngImage ToPng(const TBitmap32& b) {
    TPngImage p;
    p.AssignFrom(b);
    return p;
}

// Turns a premultiplied pixel back to straight colour. In 0x80400000 the alpha is 128 and red is
// 64, giving 64 * 255 / 128 = 127. Alpha 0 returns early, which also avoids dividing by zero, and
// the minimum keeps a channel larger than its alpha from spilling into the next one.
std::uint32_t Unpremultiplied(std::uint32_t c) {
    const unsigned a = c >> 24;
    if (a == 0 || a == 255) return c;
    auto ch = [&](int s) { return std::min(255u, ((c >> s) & 0xFF) * 255 / a); };
    return a << 24 | ch(16) << 16 | ch(8) << 8 | ch(0);
}

// The frame picture: the default look's frame (rounded, accent caption band) made opaque: what lies
// mostly outside the rounded edge takes the border's colour (the window's own rounded region cuts
// the corners, at any size of the frame).
TPngImage OpaqueFrame(TVuskPadding& cuts) {
    kelm::TKelmPadding k;
    const TBitmap32 img = kelm::defaultskin::FrameImage(120, 120, k);
    TPngImage p;
    p.CreateBlank(classlib::COLOR_RGB, 8, img.Width(), img.Height());
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) {
            const std::uint32_t c = img.Pixel(x, y);
            // Pixels under half alpha become the border colour; the rest regain their straight
            // colour and are then forced opaque.
            p.SetPixel(x, y, (c >> 24) < 128 ? kBorder : (Unpremultiplied(c) | 0xFF000000u));
        }
    cuts = TVuskPadding{k.Left, k.Top, k.Right, k.Bottom};
    return p;
}

// Draws a black square whose alpha grows with the distance from the nearest edge. For width 6 it
// is 18 pixels wide, and the alpha goes 0, 10, 20, 30, 40, 50 and then stays 60, so the middle
// third is uniform and can be stretched.
TPngImage ShadowPicture(int width) {
    const int size = 3 * width;
    TPngImage p;
    p.CreateBlank(classlib::COLOR_RGBALPHA, 8, size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int d = std::min(std::min(x, y), std::min(size - 1 - x, size - 1 - y));
            const unsigned a = d >= width ? 60u : unsigned(60 * d / width);
            p.SetPixel(x, y, a << 24);
        }
    return p;
}

TFont StateFont(TColor colour, unsigned style = 0) {
    TFont f;
    f.SetName(L"Tahoma");
    f.SetSize(9);
    f.SetColor(colour);
    f.SetStyle(style);
    return f;
}

// The normal, over, down and focus states share one colour; only the selected one can differ, and
// disabled is the same grey for every button.
void GiveFonts(TVuskPngButton& b, TColor text, TColor selected) {
    b.FontNormal = StateFont(text);
    b.FontOver = StateFont(text);
    b.FontDown = StateFont(text);
    b.FontFocus = StateFont(text);
    b.FontSelect = StateFont(selected);
    b.FontDisable = StateFont(0x9A9A9A);
}

}  // namespace

void ApplyDefaultSkin(TVuskForm& frame) {
    // Also fills frame.FormSplit, which is passed by reference, so the picture and its cuts always
    // match.
    frame.ImgForm = OpaqueFrame(frame.FormSplit);
    frame.FormKillColor = clNone;
    frame.ExBorderRgn = true;
    constexpr int shadow = 6;
    frame.ImgBorder = ShadowPicture(shadow);
    // These are cut positions, not margins: 6 and 12 on the 18-pixel shadow picture.
    frame.BoderSplit = TVuskPadding{shadow, shadow, 2 * shadow, 2 * shadow};
    frame.ShadowWidth = shadow;
    frame.FormBtns = 0;
    frame.CaptionHeight = kDefaultCaptionHeight;
    frame.CaptionFont = StateFont(classlib::clWhite, classlib::fsBold);
    frame.TitleLeftFix = 6;
}

void GiveCloseButton(TVuskForm& frame) {
    frame.ImgBtnSingleClose = ToPng(Skin().BtnSingleClose);
    // Centres the button in the caption band, so CaptionHeight must be set before this call. A
    // 20-pixel button in a band of 30 gets an offset of 5, and one taller than the band gets 0.
    frame.BtnTopFix = std::max(0, (frame.CaptionHeight - frame.ImgBtnSingleClose.Height()) / 2);
}

void ApplyDefaultSkin(TVuskPngButton& b) {
    const auto& k = Skin();
    b.SetButtonStateCount(k.ButtonCells);
    b.ImgSplit = TVuskPadding{k.ButtonSplit.Left, 0, k.ButtonSplit.Right, 0};
    b.SetImgButton(ToPng(k.Button));
    GiveFonts(b, 0x333333, 0x333333);
}

void ApplyDefaultTabSkin(TVuskPngButton& b) {
    const int w = 40, h = 31;
    TBitmap32 strip(w * 5, h);
    strip.Clear(0);
    // One fill per cell, in the order normal, over, down, disabled, selected.
    const std::uint32_t fills[5] = {0xFFEEF1F5, 0xFFE4EEFB, 0xFFC9DCF5, kDisabled, 0xFFFFFFFF};
    for (int i = 0; i < 5; ++i) {
        const RECT r{i * w, 0, (i + 1) * w, h};
        // The shape is 6 pixels taller than the strip, so its lower rounded corners fall outside
        // and the tab ends square at the bottom.
        FillRoundRect(strip, RECT{r.left, 0, r.right, h + 6}, 4, fills[i], kBorder);
        if (i == 4) strip.FillRectS(RECT{r.left + 2, 0, r.right - 2, 3}, kAccent);
    }
    b.SetButtonStateCount(5);
    b.ImgSplit = TVuskPadding{6, 0, w - 6, 0};
    b.SetImgButton(ToPng(strip));
    GiveFonts(b, 0x555555, 0x6F1E00);
    b.ButtonTab = true;
    b.CanSelect = true;
}

// Edits the six fonts in place. An empty face or a size of zero or less leaves that property
// alone, while the charset is set every time.
void SetButtonFonts(TVuskPngButton& b, const std::wstring& face, int charset, int size) {
    for (TFont* f : {&b.FontNormal, &b.FontOver, &b.FontDown, &b.FontDisable, &b.FontFocus, &b.FontSelect}) {
        if (!face.empty()) f->SetName(face);
        f->SetCharset(static_cast<BYTE>(charset));
        if (size > 0) f->SetSize(size);
    }
    b.Redraw();
}

void ApplyDefaultSkin(TVuskProgress& p) {
    const auto& k = Skin();
    p.ImgBack = ToPng(k.ProgressBack);
    // The bitmap is half as wide as the skin's picture, so drawing at 0, 0 keeps just the left
    // half.
    TBitmap32 front(k.ProgressFront.Width() / 2, k.ProgressFront.Height());
    front.Clear(0);
    front.Draw(0, 0, k.ProgressFront);
    p.ImgFront = ToPng(front);
    p.ImgSplit = TVuskPadding{k.ProgressSplit.Left, 0, k.ProgressSplit.Right, 0};
    // Comes last because it cuts the pictures and split assigned above.
    p.CutParts();
}

void ApplyDefaultSkin(TVuskAnimator& a, int size, int frameCount) {
    const auto& k = Skin();
    TBitmap32 strip(size * frameCount, size);
    strip.Clear(0);
    TPngImage source = ToPng(k.AniFrames);
    for (int i = 0; i < frameCount; ++i) {
        // Spreads the wanted frames evenly over the skin's own. With 12 source frames and 8 wanted
        // it takes 0, 1, 3, 4, 6, 7, 9 and 10; when more are wanted than exist, some repeat. A
        // frameCount of 0 never reaches the division.
        TPngPtr cell = SplitPngFrame(source, k.AniFrameCount, i * k.AniFrameCount / frameCount);
        // Each source cell is drawn into a Size x Size square; one that could not be cut leaves
        // its square transparent.
        if (cell) DrawPng(strip, RECT{i * size, 0, (i + 1) * size, size}, *cell);
    }
    a.ImgAni = ToPng(strip);
    a.FrameCount = frameCount;
    // The animator draws from its cut frames, so they are rebuilt after both the strip and the
    // count are in place.
    a.BuildFrames();
}

namespace {

// The scroll-bar look: rounded track and thumb strips Thick pixels across, no buttons.
struct TBarLook {
    TPngImage Back, Slider;
    TVuskPadding Split;
};
TBarLook BarLook(bool vertical, int thick) {
    const int len = 20;
    auto strip = [&](int cells, const std::uint32_t* colours) {
        // Cells sit side by side for both directions; only the cell's shape turns. A vertical bar
        // 8 pixels thick has cells of 8 x 20, so its four-cell thumb strip is 32 x 20.
        const int cw = vertical ? thick : len, ch = vertical ? len : thick;
        TBitmap32 s(cw * cells, ch);
        s.Clear(0);
        for (int i = 0; i < cells; ++i) FillRoundRect(s, RECT{i * cw, 0, (i + 1) * cw, ch}, thick / 2, colours[i], 0);
        return ToPng(s);
    };
    const std::uint32_t backs[2] = {0xFFEEF1F5, 0xFFE6EAF0};
    const std::uint32_t thumbs[4] = {0xFFB8C2CF, 0xFF97A4B5, kAccent, 0xFFE1E5EA};
    // Cuts at 5 and 15 along the 20-pixel length, leaving 10 pixels in the middle to stretch.
    return TBarLook{strip(2, backs), strip(4, thumbs),
                    vertical ? TVuskPadding{0, 5, 0, len - 5} : TVuskPadding{5, 0, len - 5, 0}};
}

}  // namespace

void ApplyDefaultSkin(TVuskPngScrollBar& bar) {
    const bool vertical = bar.Kind() == TVuskScrollkind::skVer;
    // At least 3 pixels, so the strip is never empty and the corner radius, half the thickness, is
    // at least 1.
    TBarLook look = BarLook(vertical, std::max(3, vertical ? bar.Width() : bar.Height()));
    bar.ImgBack = look.Back;
    bar.ImgSlider = look.Slider;
    bar.BackStateCount = 2;
    bar.SliderStateCount = 4;
    bar.SliderSplit = look.Split;
    bar.SetShowButton(false);
}

void ApplyDefaultSkin(TVuskScrollBarRes& res, int thick) {
    TBarLook look = BarLook(true, std::max(3, thick));
    res.ImgBack = look.Back;
    res.ImgSlider = look.Slider;
    res.BackStateCount = 2;
    res.SliderStateCount = 4;
    res.SliderSplit = look.Split;
    res.ShowButton = false;
}

// The cells are drawn at the view's current item size, so ItemWidth and ItemHeight must be set
// first and this called again when they change.
void ApplyDefaultSkin(TVuskSkinView& view) {
    const int w = view.ItemWidth, h = view.ItemHeight;
    TBitmap32 s(w * 2, h);
    s.Clear(0);
    s.FrameRectS(RECT{0, 0, w, h}, 0xFFE1E5EA);
    s.FrameRectS(RECT{w, 0, 2 * w, h}, kAccent);
    // A second frame one pixel further in makes the hot item's line two pixels thick.
    s.FrameRectS(RECT{w + 1, 1, 2 * w - 1, h - 1}, kAccent);
    view.Imgitem = ToPng(s);
}

void ApplyDefaultSkin(TVuskNcResource& r, TColor band) {
    r.FormCaption.Height = kDefaultCaptionHeight;
    r.FormCaption.SetColorBkgr(band);
    r.FormCaption.Font = StateFont(classlib::clWhite, classlib::fsBold);
    r.FormBorder.ShowNotDWM = false;
    r.FormBorder.Left = r.FormBorder.Top = r.FormBorder.Right = r.FormBorder.Bottom = 1;
    // The border takes the caption's colour, so both read as one band around the window.
    r.FormBorder.SetColorBkgr(band);
    r.FormClient.ColorBkgr = classlib::clWhite;
    r.BtnClose.ImgBtn = ToPng(Skin().BtnClose);
    // Taken from the same skin as the picture, so the cell count fits the strip.
    r.BtnClose.BtnStateCount = Skin().CaptionBtnCells;
    r.FormLogo.ImgBtn = Skin().MsgLogo;
    r.FormLogo.BtnStateCount = 1;
}

void ApplyDefaultSkin(TVuskEdit& e) {
    const int w = 20, h = 25;
    TBitmap32 strip(w * 3, h);
    strip.Clear(0);
    const std::uint32_t borders[3] = {kBorder, 0xFF97A4B5, kAccent};
    for (int i = 0; i < 3; ++i) FillRoundRect(strip, RECT{i * w, 0, (i + 1) * w, h}, 3, 0xFFFFFFFF, borders[i]);
    e.ImgEdit = ToPng(strip);
    e.EditStateCount = 3;
    // Cut positions within one 20-pixel cell: the ends are 4 pixels each and the 12 between 4 and
    // 16 stretch.
    e.Imgx1 = 4;
    e.ImgX2 = w - 4;
    TBitmap32 caret(1, 15);
    caret.Clear(0xFF333333);
    e.ImgInput = ToPng(caret);
    e.Boxoffset = 5;
}

void ApplyDefaultSkin(TVuskAlphaPanel& panel, std::uint32_t fill) {
    // The cut lies at 8 while the corner radius is 4, so the rounding stays inside the corner
    // pieces and the stretched parts, between 8 and 16, hold only straight border and plain fill.
    const int size = 24, corner = 8;
    TBitmap32 card(size, size);
    card.Clear(0);
    FillRoundRect(card, RECT{0, 0, size, size}, 4, fill, kBorder);
    panel.SetImgSplit(TVuskPadding{corner, corner, size - corner, size - corner});
    panel.SetImgBack(ToPng(card));
}

void ApplyDefaultSkin(TVuskMsgBox& box) {
    const auto& k = Skin();
    box.SetImgBtn(k.MsgBtn);
    box.ButonStateCount = 4;
    box.SetImgMsg(k.MsgIcons);
    box.SetFontMsg(StateFont(0x333333));
    box.SetFontBtn(StateFont(0x333333));
}

void ApplyDefaultSkin(TVuskWindowHint& hint, int width) {
    const auto& k = Skin();
    const TPngImage& card = k.WaitForm;
    // The card is the same along its middle: a wider one repeats its middle column.
    const int cw = card.Width(), ch = card.Height(), w = std::max(cw, width), mid = cw / 2;
    TPngImage wide;
    wide.CreateBlank(classlib::COLOR_RGBALPHA, 8, w, ch);
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < w; ++x) {
            // Left part as it is, right part shifted, middle column in between. A 100-pixel card
            // widened to 160 copies columns 0 to 49, repeats column 50 for x from 50 to 109, and
            // maps 110 to 159 onto 50 to 99. With width 0 the card keeps its own size.
            const int from = x < mid ? x : x >= w - (cw - mid) ? x - (w - cw) : mid;
            wide.SetPixel(x, y, card.Pixel(from, y));
        }
    hint.SetImgForm(wide);
    hint.SetImgAni(k.WaitAni);
    hint.FrameCount = k.WaitFrames;
    // The shadow band around the card.
    hint.AlphaWidth = 8;
    // The strip and FrameCount must be set before this pair of calls, as the cutting depends on
    // both.
    hint.BeginLoading();   // cuts the animation frames
    hint.FinishLoading();
}

}  // namespace vusk
