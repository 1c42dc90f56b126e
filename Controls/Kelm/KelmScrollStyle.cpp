/*
 * Gives the skin's five images blended, merging draw modes at construction and holds the one copy
 * step that the image setters share.
 */
#include "Controls/Kelm/KelmScrollStyle.h"

namespace kelm {

TKelmScrollStyle::TKelmScrollStyle(classlib::TComponent* owner) : TComponent(owner)
{
    for (TBitmap32* b : {&ImgBack, &ImgSlider, &ImgBtnLT, &ImgBtnRB, &ImgCenter}) {
        b->DrawMode = classlib::TDrawMode::dmBlend;
        b->CombineMode = classlib::TCombineMode::cmMerge;
    }
}

void TKelmScrollStyle::CopyImage(TBitmap32& dst, const TBitmap32& src) { dst.Assign(src); }

}  // namespace kelm
