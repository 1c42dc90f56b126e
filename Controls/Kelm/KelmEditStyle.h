// The shared look of the single-line edits: frame strip with its cut positions, caret and password
// dot pictures, font and the selection colours. Many edits point at one style.
#pragma once
#include "Controls/Kelm/KelmType.h"
#include "classlib/Components.h"
#include "classlib/Graphics.h"

namespace kelm {

class TKelmEditStyle : public classlib::TComponent {
public:
    explicit TKelmEditStyle(classlib::TComponent* owner);
    classlib::TFont FontEdit;
    // Owned images (blend drawing, merge combining); the setters copy.
    TBitmap32 ImgEdit, ImgPassWord, ImgInput;
    void SetImgEdit(const TBitmap32& b) { CopyImage(ImgEdit, b); }
    void SetImgPassWord(const TBitmap32& b) { CopyImage(ImgPassWord, b); }
    void SetImgInput(const TBitmap32& b) { CopyImage(ImgInput, b); }
    int EditStateCount = 3;
    classlib::TColor SelColor = 0x0000FFFF;
    classlib::TColor BgColor = classlib::clNone;
    int Boxoffset = 0;
    int Imgx1 = 0, ImgX2 = 0;
    int ImgListMargin = 2;
    classlib::TColor FontSelectColor = 0x000000FF;
    TKelmPadding AlphaBox;

    static void CopyImage(TBitmap32& dst, const TBitmap32& src);
};

}  // namespace kelm
