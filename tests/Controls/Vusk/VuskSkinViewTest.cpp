// The skin view (picture grid): a hundred items in one update, wrapping at the usable width, the
// scroll bar it makes from its look, wheel and bar scrolling, clicks, and the order in which item
// data is handed back by Clear and by the destructor.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Controls/Vusk/VuskImageList.h"
#include "Controls/Vusk/VuskPanel.h"
#include "Controls/Vusk/VuskPngScrollBar.h"
#include "Controls/Vusk/VuskScrollBarRes.h"
#include "Controls/Vusk/VuskSkinView.h"
#include "classlib/Forms.h"
#include "tests/Controls/Vusk/VuskTestSkins.h"

using namespace vusk;
using namespace classlib;

namespace {

// The id tells which item a callback is about, whatever its index in the view is by then.
struct Data : TObject {
    explicit Data(int i) : id(i) {}
    int id;
};

// A form with a panel, an image list, a scroll bar look and the view, all owned by the form. The
// pointers are good only while the form lives; one test deletes it early on purpose.
struct Grid {
    TForm* form;
    TVuskPanel* panel;
    TVuskImageList* images;
    TVuskScrollBarRes* look;
    TVuskSkinView* view;
    // Ids in the order in which the view handed their data back.
    std::vector<int> deleted;
    // How many items the view still held at the first hand-back; -1 means that none has happened
    // since the last reset.
    int liveViewCountAtFirstDelete = -1;
    Grid()
    {
        form = new TForm(nullptr);
        form->BorderStyle = TBorderStyle::bsNone;
        form->SetBounds(60, 60, 420, 230);
        panel = new TVuskPanel(form);
        panel->SetBounds(0, 0, 420, 230);
        panel->SetParent(form);
        panel->SetPicture(TVuskPanelState::WpsNormal, vusktest::Gradient(420, 230, 0xFFF0F4FA, 0xFFD8E0EC));
        images = new TVuskImageList(form);
        images->ImgWidth = images->ImgHeight = 40;
        // The strip is 240 by 40, so cells of 40 give six images, the same six that Fill cycles
        // through.
        images->SetImage(vusktest::DiscStrip(40, 6));
        images->BeginLoading();
        images->FinishLoading();
        look = new TVuskScrollBarRes(form);
        look->ImgBack = vusktest::Solid(20, 30, 0xFFC8D0DC);  // two 10-pixel cells
        // Each cell is 10 pixels wide, the width the scroll bar is later expected to have.
        look->ImgSlider = vusktest::ButtonStrip(10, 30, 4);
        look->SliderSplit = TVuskPadding{0, 8, 0, 22};
        look->ShowButton = false;
        view = new TVuskSkinView(form);
        view->SetParent(panel);
        // The view stands at 10, 10 in the panel, so pixels read from a panel picture need 10
        // added to view coordinates.
        view->SetBounds(10, 10, 400, 200);
        view->ItemWidth = 40;
        view->ItemHeight = 62;
        // Two cells of 40 by 40, both transparent at first; the loop draws a one-pixel frame into
        // the right one only.
        view->Imgitem = vusktest::Solid(80, 40, 0);
        for (int y = 0; y < 40; ++y)
            for (int x = 40; x < 80; ++x)
                if (x == 40 || y == 0 || x == 79 || y == 39) view->Imgitem.SetPixel(x, y, 0xFF2C64B4);
        view->SetVuskImgList(images);
        view->SetVerScrollRes(look);
        // The view does not free the data; this handler does. The id has to be read before the
        // delete.
        view->OnItemDataDelete = [this](TObject* sender, TVuskSkinItem* item) {
            if (liveViewCountAtFirstDelete < 0) liveViewCountAtFirstDelete = static_cast<TVuskSkinView*>(sender)->Count();
            deleted.push_back(static_cast<Data*>(item->Data())->id);
            delete item->Data();
        };
        form->FinishLoading();
    }
    // Deleting a null form does nothing, which lets a test delete the form itself and clear the
    // pointer first.
    ~Grid() { delete form; }
    // Gives item i the image i % 6 and the data id i. The items pass to the view with AddItem and
    // are not deleted here. BeginUpdate and EndUpdate hold the redraw back until all of them are
    // in.
    void Fill(int n)
    {
        view->BeginUpdate();
        for (int i = 0; i < n; ++i) {
            auto* it = new TVuskSkinItem;
            it->SetImageIndex(i % 6);
            it->Caption = L"Avatar " + std::to_wstring(i);
            it->SetData(new Data(i));
            view->AddItem(it);
        }
        view->EndUpdate();
    }
    // Draws twice: the scroll bar is brought up to date after the first drawing, so that the
    // second shows the view together with its bar. The tests read item rectangles only after a
    // drawing.
    void Render(TBitmap32& out)
    {
        RenderControl(panel, out);
        view->UpdateScrollBar();
        RenderControl(panel, out);
    }
    // The middle of the item's 40-pixel image, not of its 62-pixel cell, in view coordinates. Item
    // 3 starts at 8 + 3 * 48 = 152, which gives 172, 23. Call it after Render.
    POINT Centre(int i)
    {
        const RECT r = view->Items(i)->ItemRect;
        return POINT{(r.left + r.right) / 2, r.top + 20};
    }
};

void Save(const TBitmap32& shot, const wchar_t* name) { EXPECT_TRUE(vusktest::SaveOpaque(shot, name)); }

}  // namespace

TEST(VuskSkinView, AHundredItemsInOneUpdateInvalidateOnceAndWrapAtTheUsableWidth)
{
    Grid g;
    // Taken after the set-up, so the difference counts only what Fill causes.
    const int before = g.view->InvalidateCount;
    g.Fill(100);
    EXPECT_EQ(g.view->InvalidateCount - before, 1);
    // Ten pixels go to the scroll bar, although nothing has been drawn yet.
    EXPECT_EQ(g.view->UsableWidth(), 400 - 4 - 10);
    // 386 div 48 = 8 columns, 13 rows of 62 + 3.
    EXPECT_EQ(g.view->GetContentHeight(), 13 * 65);
    TBitmap32 shot;
    g.Render(shot);
    EXPECT_EQ(g.view->Items(0)->ItemRect.left, 8);
    EXPECT_EQ(g.view->Items(0)->ItemRect.top, 3);
    // The eighth column ends at 384, inside the usable 386; a ninth would end at 432 and so wraps.
    EXPECT_EQ(g.view->Items(7)->ItemRect.right, 8 + 7 * 48 + 40);
    EXPECT_EQ(g.view->Items(8)->ItemRect.left, 8);
    EXPECT_EQ(g.view->Items(8)->ItemRect.top, 3 + 62 + 3);
    // The caption sits under the image, inside the cell.
    const RECT t = g.view->Items(0)->TextRect;
    // The image takes 3 to 43 and the cell ends at 65, so the caption has to lie between 43 and
    // 63.
    EXPECT_GE(t.top, 3 + 40);
    EXPECT_LE(t.bottom, 3 + 62 - 2);
    // The image of item 0 (a red disc) is drawn in its cell.
    const TColor32 px = shot.Pixel(10 + 8 + 20, 10 + 3 + 20);
    // The disc is E04040, red 224 and green 64; the limits leave some room for blending.
    EXPECT_GT(RedOf(px), 180u);
    EXPECT_LT(GreenOf(px), 100u);
    Save(shot, L"vusk_skinview_grid.png");
}

TEST(VuskSkinView, ScrollsByBarAndWheel)
{
    Grid g;
    g.Fill(100);
    TBitmap32 shot;
    g.Render(shot);
    TVuskPngScrollBar* bar = g.view->ScrollBar();
    // Asserted, because every check below goes through this pointer.
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->Visible());
    EXPECT_EQ(bar->Width(), 10);
    EXPECT_EQ(bar->Left(), 400 - 10);
    // Max is the content height, 845, and the page is the height of the view.
    EXPECT_EQ(bar->Max(), 13 * 65);
    EXPECT_EQ(bar->PageSize(), 200);
    EXPECT_EQ(bar->SmallChange, 64);
    // The bar moves the view.
    bar->ScrollStep(VK_DOWN);
    // The offset is the bar's position with the sign turned: one step of 64 down gives -64, and
    // item 0 moves from 3 to -61.
    EXPECT_EQ(g.view->Offset(), -64);
    RenderControl(g.panel, shot);
    EXPECT_EQ(g.view->Items(0)->ItemRect.top, 3 - 64);
    Save(shot, L"vusk_skinview_scrolled.png");
    bar->ScrollStep(VK_HOME);
    EXPECT_EQ(g.view->Offset(), 0);
    // The wheel works while the view has the focus.
    g.form->Show();
    // Windows may refuse to bring a window to the front, so the focus is checked after the
    // messages are handled and the rest is skipped if it did not arrive.
    SetForegroundWindow(g.form->Handle());
    g.view->SetFocus();
    vusktest::Pump(2);
    if (!g.view->Focused()) GTEST_SKIP() << "the view could not take the focus on this display";
    // Forty notches of 64 would be 2560, far beyond the end, so the wheel has to stop at the last
    // position.
    for (int i = 0; i < 40; ++i) g.view->DoMouseWheel(0, -WHEEL_DELTA, POINT{0, 0});
    // 845 - 200 + 1 = 646. One notch back gives 582, so a notch is worth one SmallChange.
    EXPECT_EQ(-g.view->Offset(), bar->Max() - bar->PageSize() + 1);
    g.view->DoMouseWheel(0, WHEEL_DELTA, POINT{0, 0});
    EXPECT_EQ(-g.view->Offset(), bar->Max() - bar->PageSize() + 1 - 64);
}

// The rows the bar reaches end where the last row's cells end, whatever the gaps and offsets: with
// gaps wider than the fixed 8 and 3 the last rows lay beyond the bar's end.
TEST(VuskSkinView, TheContentEndsAtTheLastRowWhateverTheGaps)
{
    // The first case has the usual gaps. The others change offsets and margins independently,
    // including offsets of zero and a vertical margin of zero.
    const struct {
        int left, top, marginX, marginY;
    } cases[] = {{8, 3, 8, 3}, {14, 12, 14, 14}, {0, 0, 30, 20}, {20, 5, 2, 0}};
    for (const auto& c : cases) {
        // The horizontal margin differs in each case, so it is enough to name the one that fails.
        SCOPED_TRACE(c.marginX);
        Grid g;
        g.view->SetLeftOffset(c.left);
        g.view->SetTopoffset(c.top);
        g.view->SetMarginItemX(c.marginX);
        g.view->SetMarginItemy(c.marginY);
        // Item 60 is the last one and so lies in the last row, whatever number of columns the gaps
        // leave. With the usual gaps that is 8 rows: 3 + 7 * 65 + 62 = 520, equal to 8 * 65.
        g.Fill(61);
        TBitmap32 shot;
        g.Render(shot);
        // Item rectangles move with the scrolling and the content height does not, so the two
        // compare only at offset 0.
        ASSERT_EQ(g.view->Offset(), 0);
        EXPECT_EQ(g.view->GetContentHeight(), g.view->Items(60)->ItemRect.bottom);
    }
}

TEST(VuskSkinView, ClickFiresOnlyWhenReleasedOnThePressedItem)
{
    Grid g;
    g.Fill(20);
    TBitmap32 shot;
    g.Render(shot);
    std::vector<int> clicks;
    g.view->OnItemClick = [&](TObject*, TVuskSkinItem* it) { clicks.push_back(static_cast<Data*>(it->Data())->id); };
    POINT p = g.Centre(3);
    // The move comes before the press, as with a real mouse, and makes the item hot.
    g.view->MouseMove(0, p.x, p.y);
    EXPECT_EQ(g.view->HotItem(), g.view->Items(3));
    g.view->MouseDown(TMouseButton::mbLeft, ssLeft, p.x, p.y);
    EXPECT_EQ(g.view->PressedItem(), g.view->Items(3));
    g.view->MouseUp(TMouseButton::mbLeft, 0, p.x, p.y);
    EXPECT_EQ(clicks, std::vector<int>{3});
    // Pressed, moved to another cell, released: nothing.
    g.view->MouseDown(TMouseButton::mbLeft, ssLeft, p.x, p.y);
    POINT q = g.Centre(4);
    // The button is still held while the pointer goes to the next cell.
    g.view->MouseMove(ssLeft, q.x, q.y);
    g.view->MouseUp(TMouseButton::mbLeft, 0, q.x, q.y);
    // Still only the click from the first part; neither the pressed item nor the one under the
    // release adds another.
    EXPECT_EQ(clicks, std::vector<int>{3});
    // A disabled cell does not become hot.
    g.view->Items(5)->Enabled = false;
    POINT d = g.Centre(5);
    g.view->MouseMove(0, d.x, d.y);
    // Null means that no neighbour stays hot in place of the disabled cell.
    EXPECT_EQ(g.view->HotItem(), nullptr);
}

TEST(VuskSkinView, ClearAndTheDestructorHandBackDataLastToFirst)
{
    auto* g = new Grid;
    g->Fill(5);
    g->view->Clear();
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(g->deleted, (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_EQ(g->view->Count(), 0);
    // Both records are reset, so that the second half starts as a new grid would.
    g->deleted.clear();
    g->liveViewCountAtFirstDelete = -1;
    g->Fill(3);
    // Kept outside the grid's own list, so it holds only what the new handler receives while the
    // form is destroyed.
    std::vector<int> afterFree;
    // Destroying the owner form frees the view: the data comes back, last first, from a whole view.
    g->view->OnItemDataDelete = [&](TObject* sender, TVuskSkinItem* item) {
        // The handler still uses the grid, so the grid has to outlive the form.
        if (g->liveViewCountAtFirstDelete < 0) g->liveViewCountAtFirstDelete = static_cast<TVuskSkinView*>(sender)->Count();
        afterFree.push_back(static_cast<Data*>(item->Data())->id);
        delete item->Data();
    };
    TForm* form = g->form;
    // Cleared before the delete, or the grid's destructor would delete the form a second time.
    g->form = nullptr;
    delete form;
    EXPECT_EQ(afterFree, (std::vector<int>{2, 1, 0}));
    // All three items were still counted at the first hand-back, so a handler can still use the
    // sender as a complete view at that point.
    EXPECT_EQ(g->liveViewCountAtFirstDelete, 3);
    delete g;
}
