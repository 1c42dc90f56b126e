// Memo: an empty memo, wrapped long lines pushing the next line down, the vertical bar's range and
// wheel steps that stop on the last page, bars flush with the edges without a frame, and a resize
// that keeps the last line at the bottom.
#include <gtest/gtest.h>
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmMemo.h"
#include "KelmTestKit.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {
// Fixture with one 240 x 160 memo and a style for each bar, all owned by the form. The tests
// change the lines or the size, call Paint(), and then read the line tops, the bar and the
// surface.
class THost : public TKelmTestHost {
public:
    explicit THost(TColor border = 0x00F0CAA6) : TKelmTestHost(360, 260)
    {
        vs = new TKelmScrollStyle(this);
        ApplyDefaultSkin(*vs, skVer);
        hs = new TKelmScrollStyle(this);
        ApplyDefaultSkin(*hs, skHor);
        memo = Add<TKelmMemo>(20, 20, 240, 160);
        memo->SetBorderColor(border);
        memo->SetVerScrollStyle(vs);
        memo->SetHorScrollStyle(hs);
        TFont f;
        f.SetName(L"Tahoma");
        f.SetHeight(-11);
        memo->SetTxtFont(f);
        FinishLoading();
        Show();
        Pump(30);
    }
    void Paint() { memo->Draw(*frame->BackBuffer); }
    TKelmScrollStyle *vs, *hs;
    TKelmMemo* memo;
};

std::vector<std::wstring> Numbered(int n)
{
    std::vector<std::wstring> v;
    for (int i = 0; i < n; ++i) v.push_back(L"Line " + std::to_wstring(i + 1) + L" of the release notes");
    return v;
}
}  // namespace

TEST(KelmMemo, EmptyShowsBackgroundAndFrameOnly)
{
    THost h;
    h.Paint();
    EXPECT_EQ(h.memo->ContentHeight(), 0);
    // Either state passes: a bar that was not created yet, or one that exists but is hidden.
    EXPECT_TRUE(h.memo->VerBar() == nullptr || !h.memo->VerBar()->Visible());
    EXPECT_TRUE(h.memo->HorBar() == nullptr || !h.memo->HorBar()->Visible());
    EXPECT_EQ(h.memo->Surface().Pixel(0, 0), Color32(0x00F0CAA6));
    EXPECT_EQ(h.memo->Surface().Pixel(100, 80), Color32(clWhite));
}

TEST(KelmMemo, LongLineWrapsAndPushesTheNextLineDown)
{
    THost h;
    h.memo->SetLines({L"Short line", std::wstring(60, L'x') + L" and a tail that does not fit", L"Next"});
    h.Paint();
    const auto& tops = h.memo->LineTops();
    ASSERT_EQ(tops.size(), 3u);
    // One row takes the line height plus the text margin. The first line fills one row and the
    // long one two, so the third starts three steps below the top inset of 4.
    const int step = h.memo->LineHeight() + h.memo->MarginText();
    EXPECT_EQ(tops[0].second, 4);
    EXPECT_EQ(tops[1].second, 4 + step);
    EXPECT_EQ(tops[2].second, 4 + 3 * step);  // below the wrapped second row
    SaveResult(h.memo->Surface(), L"kelm_memo_wrapped.png");
}

TEST(KelmMemo, VerticalBarScrollsTheLines)
{
    THost h;
    h.memo->SetLines(Numbered(40));
    h.Paint();
    TKelmScrollBar* bar = h.memo->VerBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->Visible());
    EXPECT_EQ(bar->Max(), h.memo->ContentHeight());
    EXPECT_EQ(bar->PageSize(), h.memo->ViewHeight());
    // The frame is one pixel wide, so the bar keeps one pixel from the right, top and bottom
    // edges: 160 - 2 leaves it 158 high.
    EXPECT_EQ(bar->Left(), 240 - bar->Width() - 1);
    EXPECT_EQ(bar->Top(), 1);
    EXPECT_EQ(bar->Height(), 160 - 2);
    EXPECT_EQ(bar->SmallChange, h.memo->LineHeight() + h.memo->MarginText());
    // The bar's scroll moves the content.
    int pos = 30;
    // Setting the position and raising OnScroll by hand stand in for a user's scroll. The memo's
    // offset is the negated position, so 30 becomes -30.
    bar->SetPosition(pos);
    bar->OnScroll(bar, pos);
    EXPECT_EQ(h.memo->VerOffset(), -30);
    h.Paint();
    // A line scrolled wholly above the view must not lead the list: the first entry still has to
    // reach into it.
    EXPECT_EQ(h.memo->LineTops().front().second > -h.memo->LineHeight(), true);
    SaveResult(*h.frame->BackBuffer, L"kelm_memo_scrolled.png");
    // Wheel steps down stop on the last page.
    if (IsWindows10()) {
        // 200 steps are far more than 40 lines need, so the position has to be held at the end of
        // the range. With a content of 600 and a page of 150 that end is 451, one more than Max -
        // PageSize.
        for (int i = 0; i < 200; ++i) h.memo->DoMouseWheel(0, -WHEEL_DELTA, POINT{0, 0});
        EXPECT_EQ(bar->Position(), bar->Max() - bar->PageSize() + 1);
        EXPECT_EQ(h.memo->VerOffset(), -bar->Position());
        for (int i = 0; i < 200; ++i) h.memo->DoMouseWheel(0, WHEEL_DELTA, POINT{0, 0});
        EXPECT_EQ(bar->Position(), 0);
    }
    // Emptied, the bar hides at position 0.
    h.memo->Clear();
    h.Paint();
    EXPECT_FALSE(bar->Visible());
    EXPECT_EQ(bar->Position(), 0);
    EXPECT_EQ(h.memo->VerOffset(), 0);
}

TEST(KelmMemo, NoFrameMeansBarsFlushWithTheEdges)
{
    THost h(clNone);
    EXPECT_EQ(h.memo->FrameWidth(), 0);
    std::vector<std::wstring> lines = Numbered(30);
    lines[3] = std::wstring(20, L'W');
    h.memo->SetLines(lines);
    h.Paint();
    ASSERT_NE(h.memo->VerBar(), nullptr);
    // Same sum as with a frame, but without the one pixel taken off.
    EXPECT_EQ(h.memo->VerBar()->Left(), 240 - h.memo->VerBar()->Width());
    EXPECT_EQ(h.memo->VerBar()->Top(), 0);
}

TEST(KelmMemo, ResizeKeepsTheLastLineAtTheBottom)
{
    THost h;
    h.memo->SetLines(Numbered(40));
    h.Paint();
    TKelmScrollBar* bar = h.memo->VerBar();
    // At this position the content's bottom edge meets the view's bottom edge.
    int last = bar->Max() - bar->PageSize();
    bar->SetPosition(last);
    bar->OnScroll(bar, last);
    h.Paint();
    h.memo->SetBounds(20, 20, 240, 220);  // taller: the content would float up
    h.Paint();
    // The offset has to follow the new height: with a content of 600, a view growing from 150 to
    // 210 moves it from -450 to -390. Left at -450, it would show 60 empty pixels below the last
    // line.
    EXPECT_EQ(h.memo->VerOffset(), h.memo->ViewHeight() - h.memo->ContentHeight());
}
