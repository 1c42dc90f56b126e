/*
 * Gives the style's three pictures blend drawing and merge combining at construction and again
 * after each copy, and leaves a picture alone when asked to copy it onto itself.
 */
#include "Controls/Kelm/KelmEditStyle.h"

namespace kelm {

TKelmEditStyle::TKelmEditStyle(classlib::TComponent* owner) : TComponent(owner)
{
    for (TBitmap32* b : {&ImgEdit, &ImgPassWord, &ImgInput}) {
        b->DrawMode = classlib::TDrawMode::dmBlend;
        b->CombineMode = classlib::TCombineMode::cmMerge;
    }
}

void TKelmEditStyle::CopyImage(TBitmap32& dst, const TBitmap32& src)
{
    if (&dst == &src) return;
    dst.Assign(src);
    dst.DrawMode = classlib::TDrawMode::dmBlend;
    dst.CombineMode = classlib::TCombineMode::cmMerge;
}

}  // namespace kelm
