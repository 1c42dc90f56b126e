// The utility buttons popup: every tool of the tools page on one page of icons; dragging an icon
// onto another moves it there, a click opens its page, and when the popup closes the tools page
// takes over the order and saves it. The icons are the items of a page view, which moves a dragged
// item to where it is dropped; the popup reads the order when it closes.
#pragma once
#include <vector>

#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmImage.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmPageView.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"

struct TToolsData;

class TFrmButtons : public classlib::TForm {
public:
    TFrmButtons(classlib::TComponent* owner, IPageHost& host);

    kelm::TKelmForm* dfrm1;
    kelm::TKelmFormStyle* style;
    kelm::TKelmImage* img1;
    kelm::TKelmLabel* lblinfo;
    kelm::TKelmPageView* pgv1;
    kelm::TKelmBMP32List* ilbuttons;   // the tools' icons, by image index
    kelm::TKelmImageStorage* is1;      // one PNG picture: the popup's background
    static constexpr int kClientWidth = 586, kClientHeight = 308;
    std::vector<TToolsData*> Tools;    // the tools page's records, in the order shown
    static constexpr int kItemWidth = 65, kItemHeight = 75, kLeft = 34, kTop = 64;

    void TranslateControls();
    void FillPageView();
    // The order of the page view's items back to the tools page, which shows and saves it.
    void SaveOrder();
    // The font a caption is drawn in within a cell Width wide: Base, a point smaller at a time
    // (down to 6 points) while one of the caption's words is wider than the cell.
    static classlib::TFont CaptionFont(const classlib::TFont& base, const std::wstring& caption, int width);
    // The room a caption has in a cell.
    static int CaptionWidth() { return kItemWidth - 2; }

private:
    IPageHost& host_;
    classlib::TBitmap32 background_;   // is1's picture, made into a bitmap once
};
