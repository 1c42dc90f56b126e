// Label, colour label, image, panel, button, check box and switch: which cell each state draws
// (probe skins whose cells differ in their red channel), and posted mouse messages driving the
// states and events.
#include <gtest/gtest.h>
#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmCheckBox.h"
#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmImage.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmSwitch.h"
#include "KelmTestKit.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {

// Cell i of the probe strip has red 10 * (i + 1), green 200; it blends over what lies below.
TBitmap32 Probe(int cellW, int h, int cells)
{
    TBitmap32 s = ProbeStrip(cellW, h, cells);
    s.DrawMode = TDrawMode::dmBlend;
    s.CombineMode = TCombineMode::cmMerge;
    return s;
}

// The switch's image setters are given PNG images rather than bitmaps, so this copies the same
// strip into one. A cell therefore has the same red in either form, and ProbeCellAt can read both.
TPngImage ProbePng(int cellW, int h, int cells)
{
    TPngImage p;
    p.AssignFrom(Probe(cellW, h, cells));
    return p;
}

// -1 when the pixel still shows the frame's fill, else the probe cell it shows.

class THost : public TKelmTestHost {
public:
    THost() : TKelmTestHost(400, 300) {}
};

// Text pixels in a rectangle whose colour is close to Want.
int InkOf(const TBitmap32& b, const RECT& r, TColor32 want)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            TColor32 p = b.Pixel(x, y);
            // Each channel may differ by at most 39, so a text pixel softened a little at the edge
            // still counts while one blended halfway into the background does not. Against full
            // red, a red of 216 is accepted and 215 is not. Alpha is not compared.
            if (std::abs(RedOf(p) - RedOf(want)) < 40 && std::abs(GreenOf(p) - GreenOf(want)) < 40 &&
                std::abs(BlueOf(p) - BlueOf(want)) < 40)
                ++n;
        }
    return n;
}

}  // namespace

// ---- button ----

TEST(KelmButton, CellWidthNeedsAWholeStripOfOneToFiveCells)
{
    struct Case {
        int width, count, cell;
    };
    // 400 / 4 gives cells of 100. 400 does not divide by 3, so the width is 0. 600 / 6 would
    // divide evenly, but six cells are more than a button accepts. A width of 0 stands for a
    // button that is given no strip at all.
    const Case cases[] = {{400, 4, 100}, {400, 3, 0}, {600, 6, 0}, {0, 4, 0}};
    for (const Case& c : cases) {
        TKelmButton b(nullptr);
        if (c.width) b.SetImgBtn(TBitmap32(c.width, 30));
        b.BtnStateCount = c.count;
        // The count is assigned after the strip was set, so the width is worked out again here,
        // once both are known. The tests below that use a loaded host call ImageChanged for the
        // same reason.
        b.UpdateCellWidth();
        EXPECT_EQ(b.CellWidth(), c.cell) << c.width << "/" << c.count;
        if (c.cell) {
            EXPECT_EQ(b.Height(), 30) << "AutoSize takes the strip's height";
        }
    }
}

TEST(KelmButton, EachStateDrawsItsCell)
{
    // The flags are the button's state and the last member is the probe cell expected on screen,
    // where -1 means that the frame's fill still shows through.
    struct Case {
        int cells;
        bool enabled, select, pressed, over;
        int cell;
    };
    // With five cells the order is normal, hover, pressed, disabled, selected. A strip of four has
    // no selected cell, so a selected tab shows cell 2, the pressed one. Other states without a
    // cell do not fall back: disabled with three cells, pressed with two and hover with one draw
    // no cell at all.
    const Case cases[] = {
        {5, true, false, false, false, 0}, {5, true, false, false, true, 1}, {5, true, false, true, true, 2},
        {5, false, false, false, false, 3}, {5, true, true, false, false, 4}, {4, true, true, false, false, 2},
        {3, false, false, false, false, -1}, {2, true, false, true, true, -1}, {1, true, false, false, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cells << c.enabled << c.select << c.pressed << c.over);
        auto* host = new THost();
        auto* b = host->Add<TKelmButton>(20, 20, 80, 24);
        b->SetImgBtn(Probe(20, 24, c.cells));
        b->BtnStateCount = c.cells;
        b->ButtonTab = c.select;
        host->FinishLoading();
        b->ImageChanged();
        b->SetEnabled(c.enabled);
        if (c.select) b->SetBtnStatus(bsSelect);
        // The hover and press flags are set directly, with no mouse message to trigger a repaint,
        // so the Redraw below is what brings them into the buffer.
        b->MouseInControl = c.over;
        b->MousePressed = c.pressed;
        b->Redraw();
        // The button starts at (20, 20), so this reads the pixel one in from its top left corner.
        EXPECT_EQ(ProbeCellAt(host->Buf(), 21, 21), c.cell);
        delete host;
    }
}

TEST(KelmButton, PostedMouseDrivesHoverPressAndClick)
{
    auto* host = new THost();
    auto* b = host->Add<TKelmButton>(20, 20, 80, 24);
    b->SetImgBtn(Probe(20, 24, 5));
    b->BtnStateCount = 5;
    int clicks = 0;
    b->Onclick = [&](TObject*) { ++clicks; };
    host->FinishLoading();
    b->ImageChanged();
    // The window is shown without taking the activation. The point (30, 30) used below lies inside
    // the button, which covers 20 to 100 across and 20 to 44 down.
    ShowWindow(host->Handle(), SW_SHOWNOACTIVATE);
    PostMove(host->Wnd(), 30, 30);
    EXPECT_EQ(ProbeCellAt(host->Buf(), 21, 21), 1);
    PostMessageW(host->Wnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 30));
    Pump();
    EXPECT_EQ(ProbeCellAt(host->Buf(), 21, 21), 2);
    PostMessageW(host->Wnd(), WM_LBUTTONUP, 0, MAKELPARAM(30, 30));
    Pump();
    EXPECT_EQ(clicks, 1);
    // The pointer has not moved since the release, so the button returns to the hover cell and not
    // to the normal one. Only the move to (300, 200) brings cell 0 back.
    EXPECT_EQ(ProbeCellAt(host->Buf(), 21, 21), 1);
    PostMove(host->Wnd(), 300, 200);
    EXPECT_EQ(ProbeCellAt(host->Buf(), 21, 21), 0);
    delete host;
}

TEST(KelmButton, TabButtonsSelectOneOfTheirGroupAmongSiblings)
{
    auto* host = new THost();
    TKelmButton* tabs[4];
    int selects[4] = {}, clicks[4] = {};
    for (int i = 0; i < 4; ++i) {
        // The tabs start at x = 10, 100, 190 and 280. A click at x = 110 therefore hits the second
        // one, and the pixels read at x = 101 and x = 11 lie one inside the second and the first.
        tabs[i] = host->Add<TKelmButton>(10 + 90 * i, 20, 80, 24);
        tabs[i]->SetImgBtn(Probe(20, 24, 5));
        tabs[i]->BtnStateCount = 5;
        tabs[i]->ButtonTab = true;
        // The first three tabs share group 1 and the last is alone in group 2, so two tabs can be
        // selected at once, one in each group.
        tabs[i]->GroupIndex = i < 3 ? 1 : 2;
        tabs[i]->OnSelect = [&, i](TObject*) { ++selects[i]; };
        tabs[i]->Onclick = [&, i](TObject*) { ++clicks[i]; };
    }
    host->FinishLoading();
    for (auto* t : tabs) t->ImageChanged();
    tabs[0]->SetBtnStatus(bsSelect);
    tabs[3]->SetBtnStatus(bsSelect);
    // Selecting from code reports OnSelect just as a click does.
    EXPECT_EQ(selects[0], 1);
    PostClick(host->Wnd(), 110, 30);  // the second tab of group 1
    EXPECT_EQ(tabs[1]->BtnStatus(), bsSelect);
    EXPECT_EQ(tabs[0]->BtnStatus(), bsNormal);
    EXPECT_EQ(tabs[3]->BtnStatus(), bsSelect) << "another group keeps its selection";
    EXPECT_EQ(selects[1], 1);
    // The pointer is still over this tab, yet it shows cell 4: the selected look goes before the
    // hover look.
    EXPECT_EQ(ProbeCellAt(host->Buf(), 101, 21), 4);
    EXPECT_EQ(ProbeCellAt(host->Buf(), 11, 21), 0);
    PostClick(host->Wnd(), 110, 30);  // again: a click, no new selection
    EXPECT_EQ(selects[1], 1);
    // Both clicks are reported, the one that selected the tab and the one on the tab already
    // selected, while OnSelect stayed at one.
    EXPECT_EQ(clicks[1], 2);
    // Setting a status other than selected stores it without a redraw.
    tabs[1]->SetBtnStatus(bsNormal);
    EXPECT_EQ(ProbeCellAt(host->Buf(), 101, 21), 4);
    delete host;
}

TEST(KelmButton, ACutCaptionBecomesTheHintUntilItFits)
{
    auto* host = new THost();
    auto* b = host->Add<TKelmButton>(20, 20, 60, 24);
    b->Hint = L"designed";
    host->FinishLoading();
    b->SetCaption(L"A caption far too wide for this button");
    EXPECT_TRUE(b->Truncated());
    EXPECT_EQ(b->Hint, L"A caption far too wide for this button");
    EXPECT_TRUE(b->ShowHint);
    b->SetCaption(L"Ok");
    EXPECT_FALSE(b->Truncated());
    // The automatic hint replaced the designed one for good: when the caption fits again the hint
    // becomes empty, and L"designed" does not come back.
    EXPECT_EQ(b->Hint, L"");
    delete host;
}

TEST(KelmButton, ThreeSlicedCellKeepsItsEnds)
{
    auto* host = new THost();
    auto* b = host->Add<TKelmButton>(10, 10, 300, 20);
    TBitmap32 strip(100, 20);
    // Each column's red is its own x, so the red of a drawn pixel tells which source column it was
    // taken from.
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 20; ++y) strip.SetPixel(x, y, Color32Of(x, 0, 0));
    b->SetImgBtn(strip);
    b->BtnStateCount = 1;
    // Left and Right are positions within the cell, not widths: columns 0 to 9 are the left end
    // and 90 to 99 the right end. On a button 300 wide both ends keep their ten pixels, and the 80
    // columns between them are stretched over 280.
    b->SetBtnSplit(TKelmPadding{10, 0, 90, 0});
    host->FinishLoading();
    b->ImageChanged();
    EXPECT_EQ(RedOf(host->Buf().Pixel(10 + 9, 12)), 9u);
    // The right end begins ten pixels before the button's edge, at offset 290, and must show
    // source column 90 there.
    EXPECT_EQ(RedOf(host->Buf().Pixel(10 + 300 - 10, 12)), 90u);
    EXPECT_EQ(RedOf(host->Buf().Pixel(10 + 299, 12)), 99u);
    delete host;
}

// ---- check box ----

TEST(KelmCheckBox, EachStateDrawsItsPairCell)
{
    struct Case {
        int cells;
        bool enabled, pressed, over, checked;
        int cell;
    };
    // Cells come in pairs, unchecked then checked, so the cell is twice the state's number plus
    // one if checked. With eight cells the states are normal, hover, pressed, disabled: pressed
    // and checked is 2 * 2 + 1 = 5, disabled and checked 3 * 2 + 1 = 7. With four cells there are
    // two pairs: the pressed box uses the second, and a disabled one falls back to the first,
    // giving cell 1.
    const Case cases[] = {
        {8, true, false, false, false, 0}, {8, true, false, false, true, 1}, {8, true, false, true, false, 2},
        {8, true, true, true, true, 5},    {8, false, false, false, true, 7}, {4, true, true, true, false, 2},
        {4, false, false, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cells << c.enabled << c.pressed << c.over << c.checked);
        auto* host = new THost();
        auto* style = new TKelmCommonCtrlStyle(host);
        style->SetImgCheckBox(Probe(16, 16, c.cells));
        style->CheckStateCount = c.cells;
        auto* cb = host->Add<TKelmCheckBox>(20, 20, 100, 20);
        cb->SetCheckBoxStyle(style);
        host->FinishLoading();
        cb->SetEnabled(c.enabled);
        cb->SetChecked(c.checked);
        cb->MouseInControl = c.over;
        cb->MousePressed = c.pressed;
        cb->Redraw();
        EXPECT_EQ(ProbeCellAt(host->Buf(), 22, 24), c.cell);
        delete host;
    }
}

TEST(KelmCheckBox, RadioGroupsFollowTheParentAndTheVetoHoldsThePress)
{
    auto* host = new THost();
    auto* style = new TKelmCommonCtrlStyle(host);
    style->SetImgRadioBox(Probe(16, 16, 8));
    style->CheckStateCount = 8;
    auto* panel = host->Add<TKelmPanel>(200, 10, 150, 100);
    // The third item has the same bounds as the first but sits on the panel. All three are radio
    // items with the same style, so the parent is the only thing that can keep its check apart
    // from theirs.
    TKelmCheckBox *a = host->Add<TKelmCheckBox>(10, 10, 100, 20), *b = host->Add<TKelmCheckBox>(10, 40, 100, 20),
                  *other = host->Add<TKelmCheckBox>(10, 10, 100, 20, panel);
    int changes = 0;
    for (auto* r : {a, b, other}) {
        r->RadioItem = true;
        r->SetCheckBoxStyle(style);
        r->OnAfterChange = [&](TObject*) { ++changes; };
    }
    host->FinishLoading();
    a->SetChecked(true);
    other->SetChecked(true);
    PostClick(host->Wnd(), 15, 45);  // b
    EXPECT_TRUE(b->Checked());
    EXPECT_FALSE(a->Checked());
    EXPECT_TRUE(other->Checked()) << "a radio item on another parent is not touched";
    // Only the click on b is counted. The two checks set from code above did not fire
    // OnAfterChange, and neither did a when it lost its check to b.
    EXPECT_EQ(changes, 1);
    PostClick(host->Wnd(), 15, 45);  // clicking a checked radio item keeps it checked
    EXPECT_TRUE(b->Checked());
    // The click changes no state here, but OnAfterChange is still fired.
    EXPECT_EQ(changes, 2);
    // A veto keeps the state and shows no pressed look.
    bool allow = false;
    // The handler answers through doChange, and allow stays false, so it refuses every change it
    // is asked about. It is asked at the press already, which is why MousePressed is still false
    // before the button is released.
    a->OnKelmRadioChange = [&](TObject*, bool& doChange) { doChange = allow; };
    PostMove(host->Wnd(), 15, 15);
    PostMessageW(host->Wnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(15, 15));
    Pump();
    EXPECT_FALSE(a->MousePressed);
    EXPECT_EQ(ProbeCellAt(host->Buf(), 12, 14), 2) << "hover pair, unchecked";
    PostMessageW(host->Wnd(), WM_LBUTTONUP, 0, MAKELPARAM(15, 15));
    Pump();
    EXPECT_FALSE(a->Checked());
    // The refused item must not take the check from its sibling either, so b is still the checked
    // one of the pair.
    EXPECT_TRUE(b->Checked());
    // Unchecking a radio item from code also unchecks its checked siblings.
    b->SetChecked(false);
    a->SetChecked(true);
    a->SetChecked(false);
    EXPECT_FALSE(b->Checked());
    delete host;
}

// ---- switch ----

TEST(KelmSwitch, StatesDrawTheirCellsAndAClickAnimatesToTheOtherState)
{
    auto* host = new THost();
    auto* sw = host->Add<TKelmSwitch>(20, 20, 10, 10);
    sw->SetImgSwitchOn(ProbePng(30, 16, 4));
    sw->SetImgSwitchOff(ProbePng(30, 16, 4));
    sw->SetImgAnimateListOn(ProbePng(30, 16, 13));
    sw->SetImgAnimateListOff(ProbePng(30, 16, 13));
    // The counts must match the strips set above: four state cells for each still picture and 13
    // frames for each animation.
    sw->SetCounts(4, 4, 13, 13);
    sw->DrawInterval = 10;
    std::vector<int> frames;
    int changes = 0;
    // Draws of the resting switch are left out, so the list holds animation frames alone and its
    // first and last entries show where the animation began and ended.
    sw->OnAfterDraw = [&](TObject*, TBitmap32&, const RECT&) {
        if (sw->Animating()) frames.push_back(sw->Frame());
    };
    sw->OnStateChange = [&](TObject*) { ++changes; };
    host->FinishLoading();
    ASSERT_TRUE(sw->Prepared());
    EXPECT_EQ(sw->Width(), 30) << "the switch takes the size of a cell";
    ShowWindow(host->Handle(), SW_SHOWNOACTIVATE);
    EXPECT_EQ(ProbeCellAt(host->Buf(), 22, 22), 0);
    PostMove(host->Wnd(), 25, 25);
    EXPECT_EQ(ProbeCellAt(host->Buf(), 22, 22), 1);
    PostMessageW(host->Wnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(25, 25));
    Pump();
    EXPECT_EQ(ProbeCellAt(host->Buf(), 22, 22), 2);
    PostMessageW(host->Wnd(), WM_LBUTTONUP, 0, MAKELPARAM(25, 25));
    // OnStateChange comes after the animation has run, not with the release, so the test keeps
    // handling messages until it arrives. Checking right after the release would be too early.
    ASSERT_TRUE(PumpUntil([&] { return changes > 0; }, 30000));
    EXPECT_TRUE(sw->IsOn());
    EXPECT_EQ(changes, 1);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), 0);
    // Frames count from 0, so the last of 13 is 12.
    EXPECT_EQ(frames.back(), 12) << "the animation reaches its last frame";
    // Setting the state from code changes the picture at once, without animation or event.
    sw->SetIsOn(false);
    EXPECT_FALSE(sw->Animating());
    EXPECT_EQ(changes, 1);
    sw->SetEnabled(false);
    // The pointer was last moved onto the switch, but the disabled cell is drawn and not the hover
    // one.
    EXPECT_EQ(ProbeCellAt(host->Buf(), 22, 22), 3);
    delete host;
}

TEST(KelmSwitch, AMissingStateCellFallsBackToTheFirst)
{
    auto* host = new THost();
    auto* sw = host->Add<TKelmSwitch>(20, 20, 10, 10);
    sw->SetImgSwitchOn(ProbePng(30, 16, 1));
    sw->SetImgSwitchOff(ProbePng(30, 16, 1));
    sw->SetImgAnimateListOn(ProbePng(30, 16, 2));
    sw->SetImgAnimateListOff(ProbePng(30, 16, 2));
    sw->SetCounts(1, 1, 2, 2);
    host->FinishLoading();
    PostMove(host->Wnd(), 25, 25);
    // Hover would need cell 1, which a strip of one cell does not have, so cell 0 is drawn. A
    // button in the same position draws no cell.
    EXPECT_EQ(ProbeCellAt(host->Buf(), 22, 22), 0);
    delete host;
}

// ---- label, colour label, image, panel ----

TEST(KelmLabel, StateFontsAndTheAutomaticHint)
{
    auto* host = new THost();
    auto* fonts = new TKelmFontStyle(host);
    fonts->FontNormal.SetColor(clWhite);
    fonts->FontOver.SetColor(clRed);
    auto* label = host->Add<TKelmLabel>(20, 20, 100, 20);
    label->SetFontStyle(fonts);
    host->FinishLoading();
    ShowWindow(host->Handle(), SW_SHOWNOACTIVATE);
    label->SetCaption(L"Hello");
    const RECT area{20, 20, 120, 40};
    EXPECT_GT(InkOf(host->Buf(), area, 0xFFFFFFFF), 5);
    PostMove(host->Wnd(), 25, 30);
    EXPECT_GT(InkOf(host->Buf(), area, 0xFFFF0000), 5) << "the hover font is drawn";
    // The old caption has to be wiped before the hover font is drawn. If red were only painted
    // over white, the softened edges of the white letters would remain.
    EXPECT_EQ(InkOf(host->Buf(), area, 0xFFFFFFFF), 0) << "no ghost of the normal text";
    // A caption cut at Width - 2 shows itself as the hint, until a short caption fits again.
    label->SetCaption(L"A much longer caption than the label can show");
    EXPECT_EQ(label->Hint, L"A much longer caption than the label can show");
    EXPECT_TRUE(label->ShowHint);
    // The label spans x = 20 to 120, so a text cut at Width - 2 ends before x = 118 and the last
    // two columns stay free. Both font colours are counted, so the check holds whichever of the
    // two fonts was used.
    EXPECT_EQ(InkOf(host->Buf(), RECT{118, 20, 120, 40}, 0xFFFFFFFF) + InkOf(host->Buf(), RECT{118, 20, 120, 40}, 0xFFFF0000), 0);
    label->SetCaption(L"Short");
    EXPECT_EQ(label->Hint, L"");
    // Freeing the font style leaves the label with its own font.
    delete fonts;
    EXPECT_EQ(label->FontStyle(), nullptr);
    label->Redraw();
    delete host;
}

TEST(KelmColorLabel, RunsSideBySideWithTheirColoursAndOneText)
{
    auto* host = new THost();
    auto* cl = host->Add<TKelmColorLabel>(20, 20, 300, 24);
    host->FinishLoading();
    TFontInfo white, red;
    white.Color = clWhite;
    red.Color = clRed;
    red.Style = fsBold;
    cl->AddText(L"Found ", white);
    cl->AddText(L"", red);  // ignored
    cl->AddText(L"123", red);
    cl->AddText(L" items", white);
    // Four texts were added but the empty one makes no run, so three are left.
    EXPECT_EQ(cl->RunCount(), 3);
    EXPECT_EQ(cl->GetText(), L"Found 123 items");
    TFont wf;
    wf.SetColor(clWhite);
    // The runs start two pixels inside the label, at x = 22. The first one's measured width gives
    // the place where the white text ends and the red number begins.
    const int firstW = TextExtentOf(&wf, L"Found ").cx;
    EXPECT_GT(InkOf(host->Buf(), RECT{22, 20, 22 + firstW, 44}, 0xFFFFFFFF), 5);
    EXPECT_GT(InkOf(host->Buf(), RECT{22 + firstW, 20, 22 + firstW + 30, 44}, 0xFFFF0000), 5);
    cl->SetColorDisable(clLime);
    cl->SetEnabled(false);
    // The run colours are gone from the whole label, not just from the first run. The test looks
    // for the absence of red and does not look for the lime itself.
    EXPECT_EQ(InkOf(host->Buf(), RECT{20, 20, 320, 44}, 0xFFFF0000), 0) << "the disabled colour overrides every run";
    cl->ClearText();
    EXPECT_EQ(cl->GetText(), L"");
    delete host;
}

// Wrapped runs flow one after the other: a highlighted number in the middle of a sentence is drawn
// after the words before it (not over the start of the label), a run that no longer fits on the
// first line goes on at the start of the second, and a text too long for the label's lines shows
// whole as its hint.
TEST(KelmColorLabel, WrappedRunsFlowOnAndWhatDoesNotFitShowsAsTheHint)
{
    auto* host = new THost();
    auto* cl = host->Add<TKelmColorLabel>(20, 20, 180, 34);
    host->FinishLoading();
    cl->SetWordBreak(true);
    TFontInfo white, red;
    white.Color = clWhite;
    red.Color = clRed;
    red.Style = fsBold;
    cl->AddText(L"4", red);
    cl->AddText(L" files were removed, free disk space: ", white);
    cl->AddText(L"70 KB", red);
    cl->AddText(L".", white);
    TFont rf, wf;
    rf.SetStyle(fsBold);
    // The number is measured in bold because its run is bold; the line height comes from a plain
    // font, with a letter that reaches below the baseline.
    const int four = TextExtentOf(&rf, L"4").cx, lineH = TextExtentOf(&wf, L"Xg").cy;
    // The label covers 20 to 200 across and 20 to 54 down. Both rectangles leave out two pixels at
    // the sides, and the second starts two pixels below the first line, so that ink of line one is
    // not taken for line two.
    const RECT firstLine{22, 20, 198, 20 + lineH}, secondLine{22, 20 + lineH + 2, 198, 54};
    // Line one: the count at its start, then words only; the size is not drawn over them.
    EXPECT_GT(InkOf(host->Buf(), RECT{22, 20, 22 + four, 20 + lineH}, 0xFFFF0000), 3);
    // The strip begins two pixels after the number, so that its own right edge is not counted as
    // red over the words.
    EXPECT_EQ(InkOf(host->Buf(), RECT{22 + four + 2, 20, 22 + four + 60, 20 + lineH}, 0xFFFF0000), 0)
        << "nothing red over the words after the count";
    EXPECT_GT(InkOf(host->Buf(), RECT{22 + four + 2, 20, 22 + four + 60, 20 + lineH}, 0xFFFFFFFF), 5);
    // The whole sentence does not fit on one line of 180: its end, with the size, is on line two.
    EXPECT_GT(InkOf(host->Buf(), secondLine, 0xFFFF0000), 5) << "the size follows on the second line";
    EXPECT_GT(InkOf(host->Buf(), firstLine, 0xFFFFFFFF), 20);
    EXPECT_FALSE(cl->ShowHint) << "two lines hold it";
    // Twice as much text does not fit in two lines: the whole text is the hint.
    cl->AddText(L" Another sentence that goes on and on well past the end of the second line.", white);
    EXPECT_TRUE(cl->ShowHint);
    EXPECT_EQ(cl->Hint, cl->GetText());
    delete host;
}

TEST(KelmImage, CentredPictureGetsTheAlphaOnlyInsideItsRectangle)
{
    auto* host = new THost();
    // On a filled frame the picture would be blended into the fill. With nothing below it, the
    // buffer keeps the picture's own colour and alpha, and both can be read exactly.
    host->frame->SetColor(clNone);  // transparent under the image
    auto* img = host->Add<TKelmImage>(20, 20, 60, 60);
    TBitmap32 pic(20, 20);
    pic.Clear(0xFF00FF00);
    TPicture p;
    p.SetGraphic(TGraphicKind::Bitmap, pic);
    img->SetPicture(p);
    img->SetCenter(true);
    img->SetAlpha(128);
    int afterPaint = 0;
    img->OnAfterDrawPaint = [&](TObject*, TBitmap32&, const RECT&, RECT&) { ++afterPaint; };
    host->FinishLoading();
    // Centred in the 60 by 60 image, the 20 by 20 picture covers 40 to 60 both ways. (50, 50) is
    // inside it and shows the opaque green with its alpha lowered to 128, or 0x80. (22, 22) is
    // inside the image but outside the picture, so it stays transparent.
    EXPECT_EQ(host->Buf().Pixel(50, 50), 0x8000FF00u);
    EXPECT_EQ(AlphaOf(host->Buf().Pixel(22, 22)), 0u);
    EXPECT_GE(afterPaint, 1);
    // Without a picture and with index -1 nothing of its own is drawn, but the event still fires.
    auto* empty = host->Add<TKelmImage>(100, 20, 30, 30);
    empty->SetImgStorage(new TKelmImageStorage(host));
    int fired = 0;
    // The handler is attached after the storage was set, so the count of one belongs to the Redraw
    // below alone.
    empty->OnAfterDrawPaint = [&](TObject*, TBitmap32&, const RECT&, RECT&) { ++fired; };
    empty->Redraw();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(AlphaOf(host->Buf().Pixel(110, 30)), 0u);
    delete host;
}

TEST(KelmPanel, ThreeSlicedBackgroundAndAFadedSurface)
{
    auto* host = new THost();
    auto* panel = host->Add<TKelmPanel>(10, 10, 300, 40);
    TBitmap32 back(100, 10);
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 10; ++y) back.SetPixel(x, y, Color32Of(x, 0, 0));
    panel->SetImgBack(back);
    // As with the button, these are positions: the left end is columns 0 to 19 and the right end
    // columns 60 to 99, which makes it 40 wide. The 40 columns between them are stretched over the
    // remaining 240 pixels.
    panel->SetImgSplit(TKelmPadding{20, 0, 60, 0});
    auto* plain = host->Add<TKelmPanel>(10, 100, 50, 50);
    // A TColor holds red in its lowest byte, so this value is pure red, not blue.
    plain->SetSurfaceColor(0x0000FF);
    host->FinishLoading();
    host->frame->SetColor(clNone);
    EXPECT_EQ(RedOf(host->Buf().Pixel(10 + 19, 20)), 19u);
    // The right end starts 40 pixels before the panel's edge and must show source column 60 there.
    EXPECT_EQ(RedOf(host->Buf().Pixel(10 + 300 - 40, 20)), 60u);
    EXPECT_EQ(RedOf(host->Buf().Pixel(10 + 299, 20)), 99u);
    plain->SetAlpha(128);
    const TColor32 p = host->Buf().Pixel(30, 120);
    EXPECT_EQ(AlphaOf(p), 128u);
    // The faded surface has its red lowered together with its alpha, from 255 to about 128, unlike
    // the image above, whose green stays at 255. The margin of 2 leaves room for rounding.
    EXPECT_NEAR(RedOf(p), 128, 2);
    delete host;
}
