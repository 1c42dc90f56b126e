// One product of the related software block of the rating dialog (194 x 85): its logo, name and
// version (a link to its page), a short introduction, its rating and number of ratings.
#pragma once
#include <functional>
#include <string>

#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Vusk/VuskLabel.h"
#include "app/dialogs/uSoftRate.h"

class TFrmRelated : public TRateCard {
public:
    TFrmRelated(classlib::TComponent* owner, classlib::TWinControl* parent);

    vusk::TVuskLabel *lblsoftname, *lblsoftinfo;
    int Index = 0;          // position in the block: 0, 1, 2
    int LogoIndex = -1;
    int RateIndex = 0;      // half stars
    long long RateCount = 0;
    std::wstring SoftName, SoftVer, Introduction, Link;
    // The whole introduction when it does not fit its two lines (set by FormShow); else empty.
    std::wstring CutIntroduction;

    void SetLogoList(kelm::TKelmBMP32List* list) { logos_ = list; }
    // Fills the labels and places the panel by its position.
    void FormShow();
    // The name's click: opens the link when it is a web address. True when it was handed on.
    bool OpenLink();

    // Who opens a product's page (the shell by default; tests record instead).
    static void SetLinkOpener(std::function<void(const std::wstring&)> opener);

private:
    void Paint(classlib::TBitmap32& dst, const RECT& r);
    kelm::TKelmBMP32List* logos_ = nullptr;
};
