// The shared skin of the combo boxes: box and drop-down button strips, the drop-down window's
// nine-sliced picture with its outer margins, the row highlight and the check boxes of the list,
// and the selection colours handed to the inner edit.
#pragma once
#include "Controls/Kelm/KelmType.h"
#include "classlib/Components.h"
#include "classlib/Graphics.h"

namespace kelm {

class TKelmComboBoxStyle : public classlib::TComponent {
public:
    explicit TKelmComboBoxStyle(classlib::TComponent* owner);
    // Owned images (blend drawing, merge combining); SetImage copies.
    TBitmap32 ImgBox, ImgBtn, ImgForm, Imgitem, ImgCheck;
    void SetImage(TBitmap32& which, const TBitmap32& src);
    int BoxStateCount = 4;
    TKelmPadding Boxsplit;
    int BtnStateCount = 4;
    int BtnOffSet = 0;
    TKelmPadding Formsplit, OutAlpha;
    int ItemStateCount = 4;
    TKelmPadding itemsplit;
    int CheckStateCount = 4;
    classlib::TColor EditSelColor = 0, EditFontSelColor = 0;
};

// Cell width of a strip of Count cells when Count lies in 1..MaxCount and divides the width; else 0.
int StripCellWidth(const TBitmap32& strip, int count, int maxCount);

}  // namespace kelm
