/*
 * Builds the utility popup in code and runs it as a round trip of pointers to the tools page's
 * records. The constructor copies that list into Tools and hooks the events; each show translates
 * the texts and refills the page view from Tools. While the popup is open, the order lives only in
 * the page view's items. The close query reads it back and hands it to FrmTools, so the popup must
 * go through Close for a new order to be kept.
 */
#include "app/home/uButtons.h"

#include <algorithm>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "app/AppArt.h"
#include "app/home/uTools.h"
#include "app/shell/PageKit.h"
#include "public/LanguageTexts.h"

using namespace kelm;
using classlib::TObject;

TFrmButtons::TFrmButtons(classlib::TComponent* owner, IPageHost& host) : TForm(owner, L"TFrmButtons"), host_(host) {
    BorderStyle = classlib::TBorderStyle::bsNone;
    StayOnTop = true;
    // The keyboard of a dialog: Tab moves through it, Esc closes it (the order is kept as on any close).
    KeyNavigation = true;
    dfrm1 = new TKelmForm(this);
    dfrm1->SetParent(this);
    style = new TKelmFormStyle(this);
    ApplyDefaultSkin(*dfrm1, *style);
    dfrm1->FormBtns = 0;
    dfrm1->CanMove = false;
    dfrm1->SupportReSize = false;
    dfrm1->SetCaptionHeight(30);
    // The title band wears the skin's colour, as the section tabs do.
    PageKit::FollowSkinTint(host, *this, {&style->ImgForm}, {}, [this] { dfrm1->RebuildFrame(); });
    // The frame's margins, read once the skin and the caption height are set. The window size and
    // the position of each control below are offset by them, so that kClientWidth by kClientHeight
    // stays free inside the frame.
    const TKelmPadding m = dfrm1->GetFormSplit();
    SetBounds(0, 0, kClientWidth + m.Left + m.Right, kClientHeight + m.Top + m.Bottom);
    // The popup's background: a plain picture of the frame's colour, made into a bitmap once and
    // laid under the frame's border and the controls.
    is1 = new TKelmImageStorage(this);
    is1->Name = L"is1";
    {
        TBitmap32 plain(kClientWidth, kClientHeight);
        plain.Clear(classlib::Color32(dfrm1->Color()));
        classlib::TPngImage png;
        png.AssignFrom(plain);
        classlib::TPicture picture;
        picture.SetPng(png);
        is1->Images.Add()->SetPicture(picture);
    }
    background_.Assign(is1->Images.GetItem(0)->Picture().Pixels());
    background_.DrawMode = classlib::TDrawMode::dmBlend;
    background_.CombineMode = classlib::TCombineMode::cmMerge;
    // Runs at each drawing of the frame and asks for the margins afresh, so the picture starts at
    // the client area's corner even if they have changed since construction.
    dfrm1->OnAfterSkinDraw = [this](TObject*, TBitmap32& buf) {
        const TKelmPadding pad = dfrm1->GetFormSplit();
        buf.Draw(pad.Left, pad.Top, background_);
    };
    Font().SetName(L"Tahoma");
    Font().SetSize(8);
    img1 = new TKelmImage(this);
    img1->SetBounds(m.Left + 52, m.Top + 37, 16, 16);
    classlib::TPicture p;
    classlib::TPngImage png;
    png.AssignFrom(AppArt::SmallIcon(4));
    p.SetPng(png);
    img1->SetPicture(p);
    img1->SetParent(dfrm1);
    lblinfo = new TKelmLabel(this);
    lblinfo->Name = L"lblinfo";
    lblinfo->SetBounds(m.Left + 76, m.Top + 36, 469, 20);
    lblinfo->Font().SetColor(0x383838);
    lblinfo->SetCaption(L"You can sort the utilities below by dragging and dropping them.");
    lblinfo->SetParent(dfrm1);

    ilbuttons = new TKelmBMP32List(this);
    {
        const TBitmap32& first = ToolIconCell(0);
        ilbuttons->ImgWidth = first.Width();
        ilbuttons->ImgHeight = first.Height();
        // The first empty cell ends the loop, so the icons must follow each other without a gap. A
        // bitmap's place in the list is the ImageIndex that FillPageView gives to the items.
        for (int i = 0; !ToolIconCell(i).Empty(); ++i) ilbuttons->AddBitmap(ToolIconCell(i), std::to_wstring(i), false);
    }
    pgv1 = new TKelmPageView(this);
    pgv1->Name = L"pgv1";
    ApplyDefaultSkin(*pgv1);
    // The width of 520 is eight items of 65, and the height of 230 has room for three rows of 75
    // (225).
    pgv1->SetBounds(m.Left + kLeft, m.Top + kTop, 520, 230);
    pgv1->SetPageItemWidth(kItemWidth);
    pgv1->SetPageItemHeight(kItemHeight);
    pgv1->SetImagelist(ilbuttons);
    pgv1->MarginImageList = 5;
    pgv1->CanDrag = true;
    pgv1->PageShowAnimate = true;
    pgv1->SetInterVal(50);
    pgv1->SetMoveVal(5);
    pgv1->HotTrack = true;
    pgv1->FontColorNormal = 0x383838;
    pgv1->FontColorDisable = 0x808080;
    pgv1->Font() = Font();
    pgv1->SetParent(dfrm1);
    pgv1->OnAfterItemDraw = [this](TBitmap32& dst, int, TKelmPvItem* item, bool&) {
        const auto* t = static_cast<const TToolsData*>(item->Data);
        if (!t) return;
        const RECT r = item->ItemRect;
        // The caption may use the whole cell's width: a long word is not cut while the cell has room,
        // and a word longer than the cell takes a smaller font rather than an ellipsis.
        TFont f = CaptionFont(pgv1->Font(), t->Caption, CaptionWidth());
        f.SetColor(0x282828);
        // The caption starts 39 pixels down, which leaves 36 of the cell's 75 for its text. It
        // spans 63 of the 65 pixels, one being left free on either side.
        DrawTextOnBmp32(dst, &f, RECT{r.left + 1, r.top + 39, r.left + 1 + CaptionWidth(), r.bottom}, t->Caption,
                        tfCenter | tfWordBreak | tfEndEllipsis);
    };
    // The item's hint text is its Text2.
    pgv1->OnItemMouseMove = [this](TObject*, TCanvas&, TKelmPvItem* item, int x, int y) {
        if (!item->Text2.empty()) pgv1->ShowItemHint(item->Text2, POINT{x, y});
    };
    pgv1->OnItemClick = [this](TObject*, TKelmPvItem* item) {
        if (const auto* t = static_cast<const TToolsData*>(item->Data)) OpenToolPage(host_, t->Command);
    };
    // Only the pointers are copied, so the records must outlive the popup. Without a tools page
    // the list stays empty and the popup shows no items.
    if (FrmTools) Tools = FrmTools->Tools;
    OnShow = [this](TObject*) {
        TranslateControls();
        FillPageView();
    };
    // The test of Visible() keeps a deactivation that arrives once the popup is hidden from
    // closing it again.
    OnDeactivate = [this](TObject*) {
        if (Visible()) Close();
    };
    // The order is read here because the items are still in place; closing is never refused.
    OnCloseQuery = [this](TObject*, bool& canClose) {
        SaveOrder();
        canClose = true;
    };
}

// Measures single words, not the whole caption, since the drawing breaks lines at blanks. The
// lambda refers to f, so each smaller size is measured anew. With a width of 63 and a base of 8
// points, a word 70 wide leads to 7 points; if it still takes 64 there, 6 points is used whatever
// the result. An empty caption measures 0 and keeps the base font.
classlib::TFont TFrmButtons::CaptionFont(const classlib::TFont& base, const std::wstring& caption, int width) {
    TFont f = base;
    const auto widest = [&] {
        int w = 0;
        size_t start = 0;
        while (start <= caption.size()) {
            size_t end = caption.find(L' ', start);
            if (end == std::wstring::npos) end = caption.size();
            if (end > start) w = std::max(w, static_cast<int>(TextExtentOf(&f, caption.substr(start, end - start)).cx));
            start = end + 1;
        }
        return w;
    };
    while (f.Size() > 6 && widest() > width) f.SetSize(f.Size() - 1);
    return f;
}

// The present caption is passed as the default text, and an empty face name leaves the font as it
// is.
void TFrmButtons::TranslateControls() {
    std::wstring face = PublicFuns::GetTranslationFont();
    if (!face.empty()) Font().SetName(face);
    lblinfo->Font().SetName(Font().Name());
    lblinfo->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmButtons.lblinfo.caption", lblinfo->Caption()));
}

// Each item carries its record as Data, which the drawing, the click and SaveOrder read back.
// Clearing first keeps a second show from doubling the items.
void TFrmButtons::FillPageView() {
    pgv1->BeginUpdate();
    pgv1->Clear();
    for (TToolsData* t : Tools) {
        TKelmPvItem* item = pgv1->AddItem();
        item->SetImageIndex(t->ImageIndex);
        item->Text2 = t->Desc;
        item->SetData(t);
    }
    pgv1->EndUpdate();
    dfrm1->RebuildFrame();
}

void TFrmButtons::SaveOrder() {
    std::vector<TToolsData*> order;
    for (int i = 0; i < pgv1->GetCount(); ++i)
        if (auto* t = static_cast<TToolsData*>(pgv1->GetItem(i)->Data)) order.push_back(t);
    // An empty result must not reach the tools page: a popup closed before it was filled would
    // otherwise wipe its list.
    if (!FrmTools || order.empty()) return;
    // With items standing as C, A, B, both lists become C, A, B. Keeping it in Tools as well lets
    // the next show of this popup start from the new order.
    Tools = order;
    FrmTools->Tools = Tools;
    FrmTools->ShowToolsAndSaveOrder();
}
