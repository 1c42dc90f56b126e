// The skin of the toolkit's popup menus: level background (nine-sliced), item highlight strip,
// separator, sub-menu arrow, check and radio marks, side bar and the scroll buttons of a level
// taller than the screen.
#pragma once
#include "Controls/Kelm/KelmType.h"
#include "classlib/Components.h"

namespace kelm {

class TKelmPopupMenuStyle : public classlib::TComponent {
public:
    explicit TKelmPopupMenuStyle(classlib::TComponent* owner);
    // Owned images (blend drawing, merge combining); the setters copy.
    TBitmap32 ImgBack, ImgItem, ImgLine, ImgSubArrow, ImgCheck, ImgRadio, ImgBar, ImgBarLogo, ImgBarCaption,
        ImgBtnUpDown;
    void SetImage(TBitmap32& which, const TBitmap32& src);
    TKelmPadding ImgSplit, OutAlphaBox, ItemSplit;
    int ItemStateCount = 4;
    int MarginText = 2;
    int SubArrowStateCount = 3;
    int CheckRadioStateCount = 2;
    int MenuBarWidth = 16;
    int BtnUpDownStateCount = 6;
};

}  // namespace kelm
