// One complete scroll-bar look (pictures, cell counts, cut positions, button options) that several
// bars share: a bar copies it when the component is assigned to it.
#pragma once
#include "Controls/Vusk/VuskType.h"
#include "classlib/Components.h"

namespace vusk {

class TVuskScrollBarRes : public classlib::TComponent {
public:
    explicit TVuskScrollBarRes(classlib::TComponent* owner) : classlib::TComponent(owner) {}
    TPngImage ImgBack, ImgSlider, ImgBtnLT, ImgBtnRB, ImgCenter;
    int SliderStateCount = 4;
    TVuskPadding SliderSplit;
    int BtnoffSet = 0;
    int BtnStateCount = 4;
    int BackStateCount = 2;
    int CenterStateCount = 4;
    bool ShowButton = true;
    bool JoinButton = false;
    bool BackUseThree = false;
};

}  // namespace vusk
