/*
 * Shows the tools as a grid of cells that are launched by a click and reordered by a drag. The
 * constructor copies the list from FrmTools, and each show rebuilds the cells from that copy.
 * Drags change only the copy; the close query hands it back through SaveOrder. Items[i] has to
 * show Tools[i], and IndexAt has to use the same grid numbers as FillPageView.
 */
#include "app/pages/uButtons.h"

#include "Controls/Kelm/KelmDefaultLook.h"
#include "app/AppArt.h"
#include "app/pages/uTools.h"
#include "public/LanguageTexts.h"

using namespace kelm;
using classlib::TObject;

TFrmButtons::TFrmButtons(classlib::TComponent* owner) : TForm(owner, L"TFrmButtons") {
    BorderStyle = classlib::TBorderStyle::bsNone;
    StayOnTop = true;
    dfrm1 = new TKelmForm(this);
    dfrm1->SetParent(this);
    style = new TKelmFormStyle(this);
    ApplyDefaultSkin(*dfrm1, *style);
    dfrm1->FormBtns = 0;
    dfrm1->CanMove = false;
    dfrm1->SupportReSize = false;
    dfrm1->SetCaptionHeight(30);
    const TKelmPadding m = dfrm1->GetFormSplit();
    // Eight columns of 65 from kLeft 34 end at 554 of 586, and three rows of 75 from kTop 56 end
    // at 281 of 308.
    SetBounds(0, 0, 586 + m.Left + m.Right, 308 + m.Top + m.Bottom);
    Font().SetName(L"Tahoma");
    Font().SetSize(8);
    img1 = new TKelmImage(this);
    img1->SetBounds(m.Left + 52, m.Top + 29, 16, 16);
    classlib::TPicture p;
    classlib::TPngImage png;
    png.AssignFrom(AppArt::SmallIcon(4));
    p.SetPng(png);
    img1->SetPicture(p);
    img1->SetParent(dfrm1);
    lblinfo = new TKelmLabel(this);
    lblinfo->Name = L"lblinfo";
    lblinfo->SetBounds(m.Left + 76, m.Top + 27, 469, 20);
    lblinfo->Font().SetColor(0x383838);
    lblinfo->SetCaption(L"You can easy to sort all utilities in the below by drag and drop them.");
    lblinfo->SetParent(dfrm1);
    // Only the pointers are copied: the records are not freed here and must outlive their use in
    // this popup.
    if (FrmTools) Tools = FrmTools->Tools;
    OnShow = [this](TObject*) {
        TranslateControls();
        FillPageView();
    };
    OnDeactivate = [this](TObject*) {
        // The test keeps a deactivation that comes with hiding from starting a second close.
        if (Visible()) Close();
    };
    OnCloseQuery = [this](TObject*, bool& canClose) {
        SaveOrder();
        canClose = true;
    };
}

void TFrmButtons::TranslateControls() {
    std::wstring face = PublicFuns::GetTranslationFont();
    if (!face.empty()) Font().SetName(face);
    lblinfo->Font().SetName(Font().Name());
    lblinfo->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmButtons.lblinfo.caption", lblinfo->Caption()));
}

int TFrmButtons::IndexAt(int x, int y) const {
    const TKelmPadding m = dfrm1->GetFormSplit();
    const int cx = x - m.Left - kLeft, cy = y - m.Top - kTop;
    // Tested before dividing, because integer division rounds toward zero and would put a point
    // just left of the grid into column 0.
    if (cx < 0 || cy < 0) return -1;
    const int col = cx / kItemWidth, row = cy / kItemHeight;
    // Without this test a point right of the last column would count as the first cell of the next
    // row.
    if (col >= kColumns) return -1;
    const int i = row * kColumns + col;
    // An offset of 170, 80 is column 2, row 1 and so index 10, which is valid only if there are at
    // least 11 cells.
    return i < static_cast<int>(Items.size()) ? i : -1;
}

void TFrmButtons::FillPageView() {
    // Deletes every cell, so it must not run inside a cell's own handler. MoveItem, which is
    // called from one, rewrites the cells in place instead.
    for (auto* it : Items) delete it;
    Items.clear();
    const TKelmPadding m = dfrm1->GetFormSplit();
    for (size_t i = 0; i < Tools.size(); ++i) {
        auto* item = new TToolItem(this, 39);
        const int col = static_cast<int>(i) % kColumns, row = static_cast<int>(i) / kColumns;
        item->SetBounds(m.Left + kLeft + col * kItemWidth, m.Top + kTop + row * kItemHeight, kItemWidth, kItemHeight);
        item->Data = Tools[i];
        item->HintText = Tools[i]->Desc;
        item->Font() = Font();
        item->OnItemClick = [](TToolItem* it) {
            if (it->Data) OpenToolPage(it->Data->Command);
        };
        item->OnItemRelease = [this](TToolItem* it, int x, int y) {
            const int from = static_cast<int>(std::find(Items.begin(), Items.end(), it) - Items.begin());
            // The release point is relative to the cell; its position is added to get the frame
            // coordinates IndexAt expects.
            const int to = IndexAt(it->Left() + x, it->Top() + y);
            if (to >= 0 && to != from) MoveItem(from, to);
        };
        item->SetParent(dfrm1);
        Items.push_back(item);
    }
    dfrm1->RebuildFrame();
}

void TFrmButtons::MoveItem(int from, int to) {
    const int n = static_cast<int>(Tools.size());
    if (from < 0 || to < 0 || from >= n || to >= n || from == to) return;
    TToolsData* t = Tools[static_cast<size_t>(from)];
    Tools.erase(Tools.begin() + from);
    // To is the tool's final index in both directions: in A B C D, moving 0 to 2 gives B C A D,
    // and moving 3 to 1 gives A D B C.
    Tools.insert(Tools.begin() + to, t);
    for (size_t i = 0; i < Items.size() && i < Tools.size(); ++i) {
        Items[i]->Data = Tools[i];
        Items[i]->HintText = Tools[i]->Desc;
        Items[i]->Redraw();
    }
}

void TFrmButtons::SaveOrder() {
    // An empty list is not handed back, as it would replace the tools page's own.
    if (!FrmTools || Tools.empty()) return;
    FrmTools->Tools = Tools;
    FrmTools->ShowToolsAndSaveOrder();
}
