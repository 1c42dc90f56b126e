// Progress bar, animator, panel hint and disk map: the cells and lengths they draw, their timers and
// their guards.
#include <gtest/gtest.h>
#include "Controls/Kelm/KelmAnimator.h"
#include "Controls/Kelm/KelmDiskMap.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmPanelHint.h"
#include "Controls/Kelm/KelmProgress.h"
#include "KelmTestKit.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {


class THost : public TKelmTestHost {
public:
    THost() : TKelmTestHost(420, 300) {}
};

}  // namespace

TEST(KelmProgress, LengthRoundingLoadBarAndLimits)
{
    auto* host = new THost();
    auto* p = host->Add<TKelmProgress>(10, 10, 200, 10);
    p->SetImgFront(ProbeStrip(200, 10, 2));
    p->FrontStateCount = 2;
    host->FinishLoading();
    struct Case {
        int max, pos, length;  // drawn length in pixels (0: none)
    };
    const Case cases[] = {{100, 0, 0}, {100, 33, 66}, {200, 1, 0}, {200, 3, 4}, {100, 100, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos << "/" << c.max);
        p->SetMax(c.max);
        p->SetPosition(c.pos);
        p->Redraw();
        const RECT r = p->ProgressRect();
        EXPECT_EQ(r.left == -1 ? 0 : r.right - r.left, c.length);
    }
    // Max not above Min is ignored; Position is clamped; the load bar uses cell 1.
    p->SetMax(100);
    p->SetMax(0);
    EXPECT_EQ(p->Max(), 100);
    p->SetPosition(500);
    EXPECT_EQ(p->Position(), 100);
    p->SetPosition(10);
    p->SetLoadValue(50);
    EXPECT_EQ(ProbeCellAt(host->Buf(), 10 + 50, 15), 1);
    EXPECT_EQ(ProbeCellAt(host->Buf(), 10 + 5, 15), 0);
    EXPECT_EQ(ProbeCellAt(host->Buf(), 10 + 150, 15), -1);
    delete host;
}

TEST(KelmProgress, ThreeSlicedBarKeepsItsEndColumns)
{
    auto* host = new THost();
    auto* p = host->Add<TKelmProgress>(10, 10, 200, 10);
    TBitmap32 front(10, 10);
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y) front.SetPixel(x, y, Color32Of(100 + x, 0, 0));
    p->SetImgFront(front);
    p->SetImgSplit(TKelmPadding{1, 1, 2, 2});
    host->FinishLoading();
    p->SetPosition(50);
    EXPECT_EQ(RedOf(host->Buf().Pixel(10, 15)), 100u);         // first column at the left end
    EXPECT_EQ(RedOf(host->Buf().Pixel(10 + 50, 15)), 101u);    // column 1 stretched
    EXPECT_EQ(RedOf(host->Buf().Pixel(10 + 99, 15)), 109u);    // the last columns at the right end
    delete host;
}

TEST(KelmAnimator, StatusCellsFramesAndTheTimer)
{
    auto* host = new THost();
    auto* a = host->Add<TKelmAnimator>(10, 10, 20, 20);
    a->SetImgAni(ProbeStrip(20, 20, 8));
    a->FrameCount = 8;
    a->SetImgStatus(ProbeStrip(20, 20, 4));
    a->StatusCount = 4;
    a->DrawInterval = 10;
    a->Loop = false;
    std::vector<int> steps;
    a->OnAnimate = [&](int frame, int& interval) {
        steps.push_back(frame);
        if (frame == 3) interval = 20;
    };
    host->FinishLoading();
    struct Case {
        TKelmAniState s;
        int cell;
    };
    const Case cases[] = {{Wainfo, 1}, {WaWarning, 2}, {WaComplete, 3}, {WaStart, 0}};
    for (const Case& c : cases) {
        a->SetStatus(c.s);
        EXPECT_EQ(ProbeCellAt(host->Buf(), 15, 15), c.cell) << c.s;
    }
    a->ManualFrame = 5;
    a->SetStatus(WaManual);
    EXPECT_EQ(ProbeCellAt(host->Buf(), 15, 15), 5);
    a->SetStatus(WaRuning);
    EXPECT_EQ(a->CurrentFrame(), 0);
    ASSERT_TRUE(PumpUntil([&] { return a->Status() == WaComplete; }, 30000));
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7})) << "without Loop the last frame calls no handler";
    EXPECT_FALSE(a->Timer()->Enabled());
    EXPECT_EQ(ProbeCellAt(host->Buf(), 15, 15), 3);
    delete host;
}

TEST(KelmPanelHint, KindsCloseButtonAndHiding)
{
    auto* host = new THost();
    auto* h = host->Add<TKelmPanelHint>(10, 10, 300, 30);
    h->SetImgBack(ProbeStrip(10, 30, 3));
    h->SetImgIco(ProbeStrip(16, 16, 3));
    h->SetImgClose(ProbeStrip(16, 16, 3));
    host->FinishLoading();
    h->UpdateCellWidths();
    h->SetHintStr(L"");
    h->SetHintKind(WhInfo);
    EXPECT_EQ(ProbeCellAt(host->Buf(), 200, 12), 1);   // background of the info kind
    EXPECT_EQ(ProbeCellAt(host->Buf(), 14, 25), 1);    // its icon
    const RECT cr = h->CloseRect();
    EXPECT_EQ(cr.right, 10 + 300 - 6);
    EXPECT_EQ(ProbeCellAt(host->Buf(), cr.left + 2, cr.top + 2), 0);
    h->ShowCloseHint = true;
    h->CloseHint = L"Close";
    HWND w = h->Handle();
    PostMove(w, cr.left - 10 + 4, cr.top - 10 + 4);
    EXPECT_TRUE(h->CloseHot());
    HWND tip = Application().HintWindow().Handle();
    ASSERT_TRUE(tip && IsWindowVisible(tip)) << "the cross's hint is up";
    EXPECT_EQ(ProbeCellAt(host->Buf(), cr.left + 2, cr.top + 2), 1);
    PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(cr.left - 10 + 4, cr.top - 10 + 4));
    Pump();
    EXPECT_EQ(ProbeCellAt(host->Buf(), cr.left + 2, cr.top + 2), 2);
    PostMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(cr.left - 10 + 4, cr.top - 10 + 4));
    Pump();
    EXPECT_FALSE(h->Visible()) << "without a handler the strip hides itself";
    EXPECT_FALSE(IsWindowVisible(tip)) << "the cross's hint stayed on the screen";
    EXPECT_EQ(host->Buf().Pixel(200, 12), kHostFill);
    // With a handler it stays; an error kind with two background cells draws no background.
    int clicks = 0;
    h->OnCloseClick = [&](TObject*) { ++clicks; };
    h->SetVisible(true);
    h->BackStateCount = 2;
    h->SetImgBack(ProbeStrip(10, 30, 2));
    h->UpdateCellWidths();
    h->SetHintKind(WhError);
    h->Redraw();
    EXPECT_EQ(host->Buf().Pixel(200, 12), kHostFill);
    PostClick(w, cr.left - 10 + 4, cr.top - 10 + 4);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(h->Visible());
    delete host;
}

TEST(KelmDiskMap, GridOffsetsBlocksAndGuards)
{
    auto* host = new THost();
    auto* m = host->Add<TKelmDiskMap>(10, 10, 300, 200);
    m->SetImgBlock(ProbeStrip(8, 8, 4));
    m->SetBlockCount(4);
    host->FinishLoading();
    m->UpdateBlockSize();
    ASSERT_EQ(m->BlockSize, 8);
    EXPECT_EQ(m->MarginX(), 2);
    EXPECT_EQ(m->MarginY(), 0);
    EXPECT_EQ(m->Columns(), 37);
    EXPECT_EQ(m->Rows(), 25);
    int sized = 0;
    m->OnMapSizeChanged = [&](TObject*) { ++sized; };
    m->Rebuild();
    EXPECT_EQ(sized, 1);
    EXPECT_EQ(ProbeCellAt(host->Buf(), 10 + 2 + 1, 10 + 1), 0);  // initial fill with cell 0
    m->SetBlockState(38, 3, true);                            // row 1, column 1
    EXPECT_EQ(ProbeCellAt(host->Buf(), 10 + 2 + 8 + 1, 10 + 8 + 1), 3);
    // Out-of-range indexes and states change nothing and do not fault.
    for (int bad : {-1, 37 * 25, 1 << 30}) m->SetBlockState(bad, 1, true);
    m->SetBlockState(0, 4, true);
    m->SetBlockState(0, -1, true);
    EXPECT_EQ(ProbeCellAt(host->Buf(), 10 + 2 + 1, 10 + 1), 0);
    // A block count that does not divide the strip leaves no block size, and Rebuild does nothing.
    auto* odd = host->Add<TKelmDiskMap>(10, 220, 100, 50);
    odd->SetImgBlock(ProbeStrip(8, 8, 4));
    odd->SetBlockCount(3);
    odd->UpdateBlockSize();
    EXPECT_EQ(odd->BlockSize, 0);
    odd->Rebuild();
    odd->SetBlockState(0, 0, true);
    odd->SetBlockCount(0);
    odd->UpdateBlockSize();
    EXPECT_EQ(odd->BlockSize, 0);
    delete host;
}
