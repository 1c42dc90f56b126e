/*
 * Chooses fonts by visual state for controls that share a font style, and keeps the common strips
 * blended after each assignment.
 */
#include "Controls/Kelm/KelmStyles.h"

namespace kelm {

TKelmFontStyle::TKelmFontStyle(classlib::TComponent* owner) : TComponent(owner)
{
    FontDisable.SetColor(classlib::clGrayText);
}

const TFont& TKelmFontStyle::FontFor(TKelmBtnStatus s) const
{
    switch (s) {
    case bsOver: return FontOver;
    case bsDown: return FontDown;
    case bsDisable: return FontDisable;
    case bsSelect: return FontSelect;
    case bsFocus: return FontFocus;
    default: return FontNormal;
    }
}

TKelmCommonCtrlStyle::TKelmCommonCtrlStyle(classlib::TComponent* owner) : TComponent(owner)
{
    KeepModes(ImgCheckBox);
    KeepModes(ImgRadioBox);
    KeepModes(ImgBtn);
}

// Runs after Assign in the setters, so a strip is blended whatever modes the source picture had.
void TKelmCommonCtrlStyle::KeepModes(TBitmap32& b)
{
    b.DrawMode = classlib::TDrawMode::dmBlend;
    b.CombineMode = classlib::TCombineMode::cmMerge;
}

}  // namespace kelm
