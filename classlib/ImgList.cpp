/*
 * Keeps equally sized 32-bit cells and turns pictures and icons into them. Both ways of adding
 * bring their source to the current width and height, so drawing needs no scaling. Drawing works
 * on a copy, because the blend mode and the greying are set on the bitmap itself and the stored
 * cell must stay as it is.
 */
#include "classlib/ImgList.h"
#include <algorithm>

namespace classlib {

TImageList::TImageList(TComponent* owner, int width, int height)
    : TComponent(owner), width_(std::max(width, 1)), height_(std::max(height, 1))
{
}

void TImageList::SetSize(int width, int height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    // Compared after clamping, so asking for width 0 on a list 1 wide keeps its pictures.
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    images_.clear();
}

int TImageList::Add(const TBitmap32& image)
{
    TBitmap32 cell(width_, height_);
    cell.Clear(0);
    if (!image.Empty()) {
        if (image.Width() == width_ && image.Height() == height_) cell.Assign(image);
        else cell.Draw(cell.BoundsRect(), image.BoundsRect(), image);
    }
    images_.push_back(std::move(cell));
    return Count() - 1;
}

int TImageList::AddIcon(HICON icon)
{
    if (!icon) return -1;
    // Drawn twice, on black and on white: where the two differ the icon is translucent, which gives
    // its alpha even for icons without an alpha channel of their own.
    TBitmap32 onBlack(width_, height_), onWhite(width_, height_);
    onBlack.Clear(0xFF000000);
    onWhite.Clear(0xFFFFFFFF);
    if (!DrawIconEx(onBlack.Handle(), 0, 0, icon, width_, height_, 0, nullptr, DI_NORMAL) ||
        !DrawIconEx(onWhite.Handle(), 0, 0, icon, width_, height_, 0, nullptr, DI_NORMAL))
        return -1;
    // GDI may hold drawing calls back in a batch; they must be finished before the pixels are
    // read.
    GdiFlush();
    TBitmap32 cell(width_, height_);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            const TColor32 b = onBlack.Pixel(x, y), w = onWhite.Pixel(x, y);
            // Black shows through as 0 and white as 255 - a, so the difference of the two gives
            // the alpha: red 128 on black and 255 on white differ by 127, hence a = 128.
            const int a = 255 - std::clamp(static_cast<int>(RedOf(w)) - static_cast<int>(RedOf(b)), 0, 255);
            // Also keeps the division by a below from dividing by zero.
            if (a == 0) {
                cell.SetPixel(x, y, 0);
                continue;
            }
            // On black a channel comes out multiplied by a / 255; this undoes it (128 at a = 128
            // gives 255), and min catches rounding above 255.
            auto un = [a](unsigned c) { return static_cast<unsigned>(std::min(255, static_cast<int>(c) * 255 / a)); };
            cell.SetPixel(x, y, Color32Of(un(RedOf(b)), un(GreenOf(b)), un(BlueOf(b)), static_cast<unsigned>(a)));
        }
    images_.push_back(std::move(cell));
    return Count() - 1;
}

void TImageList::Draw(TBitmap32& dst, int x, int y, int index, bool enabled) const
{
    if (index < 0 || index >= Count()) return;
    const TBitmap32& img = images_[static_cast<size_t>(index)];
    if (enabled) {
        TBitmap32 copy(img);
        copy.DrawMode = TDrawMode::dmBlend;
        dst.Draw(x, y, copy);
        return;
    }
    TBitmap32 grey(img);
    for (int j = 0; j < grey.Height(); ++j)
        for (int i = 0; i < grey.Width(); ++i) {
            const TColor32 p = grey.Pixel(i, j);
            // The weights add up to 100, so white stays 255.
            const unsigned l = (RedOf(p) * 30 + GreenOf(p) * 59 + BlueOf(p) * 11) / 100;
            grey.SetPixel(i, j, Color32Of(l, l, l, AlphaOf(p) / 2));
        }
    grey.DrawMode = TDrawMode::dmBlend;
    dst.Draw(x, y, grey);
}

}  // namespace classlib
