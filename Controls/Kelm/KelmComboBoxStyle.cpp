/*
 * Sets up and replaces the pictures of a combo box skin and measures the cells of their strips.
 */
#include "Controls/Kelm/KelmComboBoxStyle.h"

namespace kelm {

TKelmComboBoxStyle::TKelmComboBoxStyle(classlib::TComponent* owner) : TComponent(owner)
{
    for (TBitmap32* b : {&ImgBox, &ImgBtn, &ImgForm, &Imgitem, &ImgCheck}) {
        b->DrawMode = classlib::TDrawMode::dmBlend;
        b->CombineMode = classlib::TCombineMode::cmMerge;
    }
}

void TKelmComboBoxStyle::SetImage(TBitmap32& which, const TBitmap32& src)
{
    if (&which == &src) return;
    which.Assign(src);
    which.DrawMode = classlib::TDrawMode::dmBlend;
    which.CombineMode = classlib::TCombineMode::cmMerge;
}

int StripCellWidth(const TBitmap32& strip, int count, int maxCount)
{
    // Zero marks an unusable strip: a width of 100 with 4 cells gives 25, a width of 102 gives 0.
    if (strip.Empty() || count < 1 || count > maxCount || strip.Width() % count != 0) return 0;
    return strip.Width() / count;
}

}  // namespace kelm
