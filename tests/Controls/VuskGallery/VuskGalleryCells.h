// The Vusk galleries' cell check: where each control's skin has a picture, and the shared pixel check
// over a rendering of a page and every control on it.
#pragma once
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>
#include "Controls/Vusk/VuskPngScrollBar.h"
#include "Controls/Vusk/VuskSkinView.h"
#include "tests/support/CellCheck.h"

namespace vuskgallery {

// Where a control's skin has a picture, in control coordinates: one rule per control kind (the first
// that takes the control answers); every other control is looked at over its whole rectangle.
using TCellRule = std::function<bool(classlib::TControl* c, std::vector<RECT>& cells)>;
inline const std::vector<TCellRule>& CellRules()
{
    static const std::vector<TCellRule> rules = {
        [](classlib::TControl* c, std::vector<RECT>& cells) {
            auto* v = dynamic_cast<vusk::TVuskSkinView*>(c);
            if (!v) return false;
            for (int i = 0; i < v->Count(); ++i) {
                const RECT r = v->Items(i)->ItemRect;
                if (r.bottom > r.top && r.top >= 0 && r.bottom <= v->Height()) cells.push_back(r);
            }
            return true;
        },
        [](classlib::TControl* c, std::vector<RECT>& cells) {
            auto* b = dynamic_cast<vusk::TVuskPngScrollBar*>(c);
            if (!b) return false;
            b->CalcGeometry();
            for (const RECT& r : {b->BtnLTRect(), b->BtnRBRect(), b->TrackRect(), b->ThumbRect()})
                if (r.right > r.left && r.bottom > r.top) cells.push_back(r);  // a bar may have no buttons
            return true;
        },
    };
    return rules;
}

// Every visible control below page (at origin in render, which is page rendered) draws no cell that
// is fully transparent or black. Answers how many cells were looked at.
inline int ExpectNoEmptyOrBlackCells(classlib::TWinControl* page, const classlib::TBitmap32& render,
                                     POINT origin = POINT{0, 0})
{
    int looked = 0;
    for (int i = 0; i < page->ControlCount(); ++i) {
        classlib::TControl* c = page->Controls(i);
        if (!c->Visible()) continue;
        std::vector<RECT> cells;
        bool ruled = false;
        for (const TCellRule& rule : CellRules())
            if ((ruled = rule(c, cells))) break;
        if (!ruled) cells.push_back(c->ClientRect());
        const POINT at{origin.x + c->BoundsRect().left, origin.y + c->BoundsRect().top};
        looked += testsupport::ExpectCellsDrawn(render, at, cells, typeid(*c).name());
        if (auto* w = dynamic_cast<classlib::TWinControl*>(c)) looked += ExpectNoEmptyOrBlackCells(w, render, at);
    }
    return looked;
}

}  // namespace vuskgallery
