/*
 * Keeps the style's bitmaps in blend and merge mode, so that drawing one composites it by its
 * alpha, and paints the frame image cut into nine parts. The constructor sets the modes, and the
 * setters and the PNG loader set them again after replacing a picture. DrawFormImage relies on the
 * mode of the image it is given.
 */
#include "Controls/Kelm/KelmFormStyle.h"
#include "classlib/PngImage.h"

namespace kelm {

namespace {
void KeepModes(TBitmap32& b)
{
    b.DrawMode = classlib::TDrawMode::dmBlend;
    b.CombineMode = classlib::TCombineMode::cmMerge;
}
}  // namespace

TKelmFormStyle::TKelmFormStyle(classlib::TComponent* owner) : TComponent(owner)
{
    for (TBitmap32* b : {&ImgForm, &ImgBtnMin, &ImgBtnMax, &ImgBtnRestore, &ImgBtnClose, &ImgBtnMenu, &ImgBtnSkin,
                         &ImgBtnSingleClose, &ImgBtnSingleMin})
        KeepModes(*b);
}

void TKelmFormStyle::Copy(TBitmap32& dst, const TBitmap32& src)
{
    // The modes are set after the assignment, so the result does not depend on the modes of the
    // source.
    dst.Assign(src);
    KeepModes(dst);
}

void TKelmFormStyle::LoadImgFormFromFile(const std::wstring& fileName)
{
    if (GetFileAttributesW(fileName.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    classlib::TPngImage png;
    if (!png.LoadFromFile(fileName) || png.Empty()) return;
    TBitmap32 pic;
    png.AssignTo(pic);
    pic.DrawMode = classlib::TDrawMode::dmBlend;
    pic.CombineMode = classlib::TCombineMode::cmMerge;
    ImgForm.SetSize(pic.Width(), pic.Height());
    // The surface is made fully transparent first, so the picture's own alpha survives the merge.
    ImgForm.Clear(0);
    ImgForm.Draw(0, 0, pic);
    KeepModes(ImgForm);
}

void DrawFormImage(TBitmap32& dst, const TBitmap32& img, const TKelmPadding& s)
{
    if (img.Empty() || dst.Empty()) return;
    const int W = dst.Width(), H = dst.Height(), iw = img.Width(), ih = img.Height();
    // Equal cuts leave no middle to stretch, so they take this way too.
    if (s.Left >= s.Right || s.Top >= s.Bottom) {
        dst.Draw(dst.BoundsRect(), img.BoundsRect(), img);
        return;
    }
    const int x1 = s.Left, y1 = s.Top, x2 = s.Right, y2 = s.Bottom;
    // An image 30 wide with cuts 10 and 20, drawn 100 wide, gives rx = 100 + 20 - 30 = 90: the
    // right column keeps its 10 pixels and the middle fills 10 to 90.
    const int rx = W + x2 - iw, by = H + y2 - ih;  // where the right column and bottom row start
    struct Part {
        RECT src, dst;
    };
    const Part parts[9] = {
        {{0, 0, x1, y1}, {0, 0, x1, y1}},
        {{x1, 0, x2, y1}, {x1, 0, rx, y1}},
        {{x2, 0, iw, y1}, {rx, 0, W, y1}},
        {{0, y1, x1, y2}, {0, y1, x1, by}},
        {{0, y2, x1, ih}, {0, by, x1, H}},
        {{x1, y2, x2, ih}, {x1, by, rx, H}},
        {{x2, y2, iw, ih}, {rx, by, W, H}},
        {{x2, y1, iw, y2}, {rx, y1, W, by}},
        {{x1, y1, x2, y2}, {x1, y1, rx, by}},
    };
    for (const Part& p : parts) dst.Draw(p.dst, p.src, img);
}

}  // namespace kelm
