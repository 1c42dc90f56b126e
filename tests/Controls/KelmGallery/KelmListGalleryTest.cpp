// The list controls' page of the gallery: a report list view with check boxes, a sorted column,
// a selected and a hot row and a scroll bar; a list view in list style; a list box with check
// boxes. The screen and the presented buffer are kept in the test results for a look.
#include <gtest/gtest.h>
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmListLook.h"
#include "../Kelm/KelmTestKit.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {

// A borderless form that builds its whole content in the constructor: a skinned frame first, then
// the report view, the list box and the list-style view, with a title label above each. The form
// is the owner passed to every control and the frame is their parent. The test below shows it,
// posts mouse moves over two of the controls, then reads pixels back from the frame's buffer.
class TListGallery : public TForm {
public:
    TListGallery() : TForm(nullptr, L"TCorvaneKelmListGallery")
    {
        BorderStyle = TBorderStyle::bsNone;
        SetBounds(20, 20, 760, 520);
        // The frame has to exist before the first Title or Add call, since Add parents each new
        // control to it.
        frame = new TKelmForm(this);
        frame->SetParent(this);
        style = new TKelmFormStyle(this);
        ApplyDefaultSkin(*frame, *style);
        frame->SetCaption(L"Corvane Helmstrand - lists");
        Title(24, 44, L"Startup items");
        report = Add<TKelmListView>(24, 70, 460, 300);
        ApplyDefaultSkin(*report, *new TKelmScrollStyle(this), *new TKelmScrollStyle(this));
        report->SetViewStyle(WvsReport);
        report->SetItemheight(24);
        report->SetShowCheckBox(true);
        report->MultiSelect = true;
        const wchar_t* heads[3] = {L"Program", L"Publisher", L"Impact"};
        const int widths[3] = {190, 150, 90};
        // The widths add up to 430 of the view's 460 pixels, which leaves 30 for the vertical
        // scroll bar and the edges.
        for (int c = 0; c < 3; ++c) {
            TKelmLvHeadItem* col = report->AddColumn();
            col->Caption = heads[c];
            col->Width = widths[c];
            col->CanSort = true;
        }
        report->GetColumn(0)->SortArrow = 1;
        const wchar_t* names[] = {L"Backup Agent", L"Cloud Drive Sync", L"Display Helper", L"Media Keys Service",
                                  L"Printer Status Monitor with a very long name", L"Security Centre",
                                  L"Touchpad Driver", L"Update Scheduler", L"Voice Assistant", L"Weather Widget"};
        const wchar_t* makers[] = {L"Corvane", L"Nimbus Ltd", L"Pixel Works", L"Sonic Corp", L"Inkwell",
                                   L"Shield Inc", L"Glide Systems", L"Corvane", L"Echo Labs", L"Skyline"};
        const wchar_t* impact[] = {L"Low", L"High", L"Low", L"Medium", L"Low", L"High", L"Low", L"Medium", L"Low", L"Low"};
        report->BeginUpdate();
        // 60 rows of 24 pixels need 1440 pixels in a view 300 high, so the vertical scroll bar
        // that the test asks for must appear. The ten names repeat six times.
        for (int i = 0; i < 60; ++i) {
            TKelmLvItem* it = report->AddItem();
            it->Caption = names[i % 10];
            // The caption fills the first column, so the subitems go in heading order: publisher,
            // then impact.
            for (const wchar_t* t : {makers[i % 10], impact[i % 10]}) {
                auto* s = new TKelmLvSubitem();
                s->Caption = t;
                it->AddSubItem(s);
            }
            // Rows 1, 4, 7 and so on stay unticked, so both box states are in view near the
            // selected row 2 (ticked) and the hovered row 4 (unticked).
            it->Checked = i % 3 != 1;
        }
        report->GetItem(2)->Selected = true;
        report->EndUpdate();

        Title(510, 44, L"Folders to clean");
        box = Add<TKelmListBox>(510, 70, 224, 190);
        ApplyDefaultSkin(*box, *new TKelmScrollStyle(this));
        box->SetShowCheckBox(true);
        box->BeginUpdate();
        for (const wchar_t* f : {L"Temporary files", L"Browser cache", L"Recycle bin", L"Thumbnails",
                                 L"Old system logs", L"Crash dumps", L"Download leftovers", L"Installer cache"}) {
            TKelmLBoxItem* it = box->AddItem();
            it->Caption = f;
            // Ticks captions of even length: "Thumbnails" (10) and "Download leftovers" (18) get a
            // tick, the other six have odd lengths.
            it->Checked = it->Caption.size() % 2 == 0;
        }
        box->GetItem(1)->Selected = true;
        box->EndUpdate();

        Title(510, 278, L"Recent reports");
        list = Add<TKelmListView>(510, 304, 224, 110);
        ApplyDefaultSkin(*list, *new TKelmScrollStyle(this), *new TKelmScrollStyle(this));
        list->SetViewStyle(WvsList);
        list->SetItemheight(22);
        for (const wchar_t* r : {L"Registry scan, 12 May", L"Junk files, 11 May", L"Startup check, 9 May", L"Disk map, 2 May"})
            list->AddItem()->Caption = r;
        list->GetItem(0)->Selected = true;
        list->EndUpdate();
    }
    void Title(int x, int y, const wchar_t* text)
    {
        auto* t = Add<TKelmLabel>(x, y, 300, 22);
        t->Font().SetSize(11);
        t->Font().SetStyle(fsBold);
        t->Font().SetColor(0x303030);
        t->SetCaption(text);
    }
    // Creates a control owned by the form, placing it before it gets its parent. The type is named
    // by the caller, as nothing in the arguments gives it.
    template <class C>
    C* Add(int l, int t, int w, int h)
    {
        C* c = new C(this);
        c->SetBounds(l, t, w, h);
        c->SetParent(frame);
        return c;
    }
    TKelmForm* frame;
    TKelmFormStyle* style;
    TKelmListView *report, *list;
    TKelmListBox* box;
};

// No pixel of the rectangle (root coordinates) is fully transparent or plain black.
int EmptyOrBlack(const TBitmap32& buf, const RECT& r)
{
    int bad = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const TColor32 p = buf.Pixel(x, y);
            // An opaque 0xFF000000 counts as bad too, so the rectangle may hold no pure black text
            // or lines; 0xFF010101 would pass.
            if (AlphaOf(p) == 0 || (p & 0x00FFFFFF) == 0) ++bad;
        }
    return bad;
}

}  // namespace

TEST(KelmGallery, ListControlsOnAThirdPage)
{
    auto* g = new TListGallery();
    g->FinishLoading();
    g->Show();
    Pump(300);
    // Hover a row and a row of the list box so their hot cells show.
    const RECT rr = g->report->GetRootRect();
    const RECT& brow = g->box->GetItem(4)->ItemRect;
    // The list box is hovered first and the report last, because the final check expects the
    // report to still have its hot row. Posted moves take effect only once the messages are
    // pumped.
    PostMove(g->box->Handle(), brow.left + 60, brow.top + 5);
    Pump(100);
    const RECT& row = g->report->GetItem(4)->ItemRect;
    // With a first column of 190 pixels, 240 lies 50 pixels into the Publisher column.
    PostMove(g->report->Handle(), row.left + 240, row.top + 5);
    Pump(200);
    RECT wr;
    GetWindowRect(g->Handle(), &wr);
    // Widens the grab by 8 pixels on each side, so the 760 x 520 window gives a 776 x 536 picture.
    InflateRect(&wr, 8, 8);
    EXPECT_FALSE(SaveResult(GrabScreen(wr), L"kelm_gallery_lists_screen.png").empty());
    EXPECT_FALSE(SaveResult(*g->frame->BackBuffer, L"kelm_gallery_lists_buffer.png").empty());
    const TBitmap32& buf = *g->frame->BackBuffer;
    EXPECT_EQ(EmptyOrBlack(buf, rr), 0);
    EXPECT_EQ(EmptyOrBlack(buf, g->box->GetRootRect()), 0);
    EXPECT_EQ(EmptyOrBlack(buf, g->list->GetRootRect()), 0);
    // An ASSERT, as the next line dereferences the scroll bar.
    ASSERT_NE(g->report->VerScrollBar(), nullptr);
    EXPECT_TRUE(g->report->VerScrollBar()->Visible());
    EXPECT_EQ(g->report->MouseItemOver(), g->report->GetItem(4));
    delete g;
}
