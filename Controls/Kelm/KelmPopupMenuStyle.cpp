/*
 * Prepares the pictures of the popup menu skin so that they blend and merge when drawn, both at
 * construction and after each copy made by SetImage.
 */
#include "Controls/Kelm/KelmPopupMenuStyle.h"

namespace kelm {

TKelmPopupMenuStyle::TKelmPopupMenuStyle(classlib::TComponent* owner) : TComponent(owner)
{
    for (TBitmap32* b : {&ImgBack, &ImgItem, &ImgLine, &ImgSubArrow, &ImgCheck, &ImgRadio, &ImgBar, &ImgBarLogo,
                         &ImgBarCaption, &ImgBtnUpDown}) {
        b->DrawMode = classlib::TDrawMode::dmBlend;
        b->CombineMode = classlib::TCombineMode::cmMerge;
    }
}

void TKelmPopupMenuStyle::SetImage(TBitmap32& which, const TBitmap32& src)
{
    // Copying a picture onto itself is skipped.
    if (&which == &src) return;
    which.Assign(src);
    which.DrawMode = classlib::TDrawMode::dmBlend;
    which.CombineMode = classlib::TCombineMode::cmMerge;
}

}  // namespace kelm
