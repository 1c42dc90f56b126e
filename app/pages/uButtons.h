// The utility buttons popup: every tool of the tools page on one page of icons; dragging an icon
// onto another moves it there, a click opens its page, and when the popup closes the tools page
// takes over the order and saves it. Until the skinned page view is in, the icons are tool cells
// laid out in rows and moved by a drag from one cell onto another.
#pragma once
#include <vector>

#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmImage.h"
#include "Controls/Kelm/KelmLabel.h"
#include "classlib/Forms.h"

class TToolItem;
struct TToolsData;

class TFrmButtons : public classlib::TForm {
public:
    explicit TFrmButtons(classlib::TComponent* owner);

    kelm::TKelmForm* dfrm1;
    kelm::TKelmFormStyle* style;
    kelm::TKelmImage* img1;
    kelm::TKelmLabel* lblinfo;
    std::vector<TToolsData*> Tools;    // the tools page's records, in the order shown
    std::vector<TToolItem*> Items;
    static constexpr int kItemWidth = 65, kItemHeight = 75, kLeft = 34, kTop = 56, kColumns = 8;

    void TranslateControls();
    void FillPageView();
    // Moves the tool at From to the place of To (as a drop does).
    void MoveItem(int from, int to);
    // The order back to the tools page, which shows and saves it.
    void SaveOrder();

private:
    int IndexAt(int x, int y) const;   // cell under a point of the frame; -1 none
};
