// The skin of a scroll bar: track, thumb and the two arrow strips, with their cell counts and the
// cut positions for stretching the track and the thumb along the bar.
#pragma once
#include "Controls/Kelm/KelmType.h"
#include "classlib/Components.h"

namespace kelm {

class TKelmScrollStyle : public classlib::TComponent {
public:
    explicit TKelmScrollStyle(classlib::TComponent* owner);
    // Owned images; the setters copy.
    TBitmap32 ImgBack, ImgSlider, ImgBtnLT, ImgBtnRB, ImgCenter;
    void SetImgBack(const TBitmap32& b) { CopyImage(ImgBack, b); }
    void SetImgSlider(const TBitmap32& b) { CopyImage(ImgSlider, b); }
    void SetImgBtnLT(const TBitmap32& b) { CopyImage(ImgBtnLT, b); }
    void SetImgBtnRB(const TBitmap32& b) { CopyImage(ImgBtnRB, b); }
    void SetImgCenter(const TBitmap32& b) { CopyImage(ImgCenter, b); }
    int SliderStateCount = 4;
    TKelmPadding SliderSplit;
    int BtnoffSet = 0;
    int BtnStateCount = 4;
    int BackStateCount = 2;
    TKelmPadding BackSplit;
    int CenterStateCount = 4;
    bool ShowButton = true;
    bool JoinButton = false;
    TSplitMode SplitMode = SmHor;  // stored only: cells always lie side by side

private:
    static void CopyImage(TBitmap32& dst, const TBitmap32& src);
};

}  // namespace kelm
