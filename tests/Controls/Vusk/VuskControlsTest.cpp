// The windowless Vusk controls: PNG button states under posted mouse input, tab groups, cut
// captions as hints, transparent controls over a picture panel (pixels), the image list, the
// animator's run, the image's fitting and the progress bar with its opt-in taskbar mirror.
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "Controls/Vusk/VuskAlphaPanel.h"
#include "Controls/Vusk/VuskAnimator.h"
#include "Controls/Vusk/VuskForm.h"
#include "Controls/Vusk/VuskImage.h"
#include "Controls/Vusk/VuskImageList.h"
#include "Controls/Vusk/VuskLabel.h"
#include "Controls/Vusk/VuskPanel.h"
#include "Controls/Vusk/VuskPngButton.h"
#include "Controls/Vusk/VuskProgress.h"
#include "classlib/OsFacts.h"
#include "tests/Controls/Vusk/VuskTestSkins.h"
#include "tests/support/TestSupport.h"

using namespace vusk;
using namespace classlib;
using vusktest::Solid;

namespace {

using vusktest::Pump;

// A plain form holding one picture panel that the tests put controls on.
struct PanelForm {
    TForm* form;
    TVuskPanel* panel;
    PanelForm(int w = 240, int h = 120)
    {
        form = new TForm(nullptr, L"TCorvaneVuskTestForm");
        form->BorderStyle = TBorderStyle::bsNone;
        form->SetBounds(60, 60, w, h);
        panel = new TVuskPanel(form);
        panel->SetBounds(0, 0, w, h);
        panel->SetParent(form);
        panel->SetPicture(TVuskPanelState::WpsNormal, vusktest::Gradient(w, h, 0xFF204080, 0xFFE0C040));
    }
    ~PanelForm() { delete form; }
    void ShowNow()
    {
        form->FinishLoading();
        ShowWindow(form->Handle(), SW_SHOWNOACTIVATE);
        Pump();
    }
};

TVuskPngButton* MakeButton(TComponent* owner, TWinControl* parent, const std::wstring& name, int x, int count = 4)
{
    auto* b = new TVuskPngButton(owner);
    b->Name = name;
    b->SetParent(parent);
    b->SetBounds(x, 10, 60, 24);
    b->SetImgButton(vusktest::ButtonStrip(60, 24, count));
    b->SetButtonStateCount(count);
    return b;
}

bool Near(TColor32 a, TColor32 b, int tol = 2)
{
    return std::abs(int(RedOf(a)) - int(RedOf(b))) <= tol && std::abs(int(GreenOf(a)) - int(GreenOf(b))) <= tol &&
           std::abs(int(BlueOf(a)) - int(BlueOf(b))) <= tol;
}

}  // namespace

TEST(VuskPngButton, WalksItsStatesUnderPostedMouseMessages)
{
    PanelForm pf;
    TVuskPngButton* b = MakeButton(pf.form, pf.panel, L"btnWalk", 20);
    int clicks = 0;
    b->OnClick = [&](TObject*) { ++clicks; };
    pf.ShowNow();
    HWND h = pf.panel->Handle();
    const LPARAM inside = MAKELPARAM(40, 20), outside = MAKELPARAM(200, 100);
    struct Step { UINT msg; WPARAM keys; LPARAM at; TVuskBtnStatus expect; };
    const Step steps[] = {
        {WM_MOUSEMOVE, 0, outside, TVuskBtnStatus::bsNormal},
        {WM_MOUSEMOVE, 0, inside, TVuskBtnStatus::bsOver},
        {WM_LBUTTONDOWN, MK_LBUTTON, inside, TVuskBtnStatus::bsDown},
        {WM_LBUTTONUP, 0, inside, TVuskBtnStatus::bsNormal},
    };
    // The cell that each state shows (face colours of the test strip: normal, over, down).
    const TColor32 faces[] = {0xFF3A78C8, 0xFF5A98E8, 0xFF1E4C90};
    for (const Step& s : steps) {
        PostMessageW(h, s.msg, s.keys, s.at);
        Pump();
        EXPECT_EQ(b->BtnStatus(), s.expect) << "after message " << s.msg;
        TBitmap32 shot;
        RenderControl(pf.panel, shot);
        EXPECT_EQ(shot.Pixel(20 + 30, 10 + 12), faces[static_cast<int>(s.expect)]) << "message " << s.msg;
    }
    EXPECT_EQ(clicks, 1);
    // Leaving returns to normal; a press that started elsewhere does nothing.
    PostMessageW(h, WM_MOUSEMOVE, 0, inside);
    Pump();
    PostMessageW(h, WM_MOUSEMOVE, 0, outside);
    Pump();
    EXPECT_EQ(b->BtnStatus(), TVuskBtnStatus::bsNormal);
}

TEST(VuskPngButton, TabGroupsDeselectTheOthers)
{
    PanelForm pf;
    std::vector<std::wstring> log;
    auto* a = MakeButton(pf.form, pf.panel, L"tabA", 0);
    auto* b = MakeButton(pf.form, pf.panel, L"tabB", 60);
    auto* other = MakeButton(pf.form, pf.panel, L"tabOther", 120);
    for (auto* t : {a, b, other}) {
        t->CanSelect = true;
        t->ButtonTab = true;
        t->GroupIndex = 1;
        t->OnSelect = [&log](TObject* s) { log.push_back(L"select " + static_cast<TVuskPngButton*>(s)->Name); };
        t->OnSelectChange = [&log](TObject* s) { log.push_back(L"lost " + static_cast<TVuskPngButton*>(s)->Name); };
    }
    other->GroupIndex = 2;
    pf.form->FinishLoading();
    a->SetBtnStatus(TVuskBtnStatus::bsSelect);
    other->SetBtnStatus(TVuskBtnStatus::bsSelect);
    log.clear();
    // Press and release B: it fires its own select at the press, A loses the selection, the
    // button of the other group keeps it.
    b->MouseEnter();
    b->MouseDown(TMouseButton::mbLeft, ssLeft, 5, 5);
    EXPECT_EQ(a->BtnStatus(), TVuskBtnStatus::bsNormal);
    b->MouseUp(TMouseButton::mbLeft, 0, 5, 5);
    EXPECT_EQ(b->BtnStatus(), TVuskBtnStatus::bsSelect);
    EXPECT_EQ(other->BtnStatus(), TVuskBtnStatus::bsSelect);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"select tabB", L"lost tabA"}));
    // Selection survives enter and leave.
    b->MouseLeave();
    EXPECT_EQ(b->BtnStatus(), TVuskBtnStatus::bsSelect);
    // Two buttons with the same name do not reset each other.
    a->Name = L"tabB";
    a->SetBtnStatus(TVuskBtnStatus::bsSelect);
    EXPECT_EQ(b->BtnStatus(), TVuskBtnStatus::bsSelect);
}

TEST(VuskPngButton, StateImagesBySplitModeAndFallbacks)
{
    struct Case { TVuskPadding split; int width; int expectW, expectH; };
    const Case cases[] = {
        {{0, 0, 0, 0}, 200, 60, 24},      // plain: the button takes one cell's size
        {{10, 0, 50, 0}, 120, 120, 24},   // three-slice: widened to the button, cell height
        {{6, 6, 54, 18}, 150, 150, 40},   // nine-slice: the button's own size
    };
    for (const Case& c : cases) {
        TVuskPngButton b(nullptr);
        b.SetBounds(0, 0, c.width, 40);
        b.SetImgButton(vusktest::ButtonStrip(60, 24, 3));
        b.SetButtonStateCount(3);
        b.ImgSplit = c.split;
        b.BuildStateImages();
        ASSERT_TRUE(b.StateImage(TVuskBtnStatus::bsNormal));
        EXPECT_EQ(b.StateImage(TVuskBtnStatus::bsNormal)->Width(), c.expectW);
        EXPECT_EQ(b.Width(), c.expectW);
        EXPECT_EQ(b.Height(), c.expectH);
        // Left of the first cut and right of the second stay as in the cell.
        if (c.split.Left == 10) {
            EXPECT_EQ(b.StateImage(TVuskBtnStatus::bsNormal)->Pixel(5, 12), 0xFF3A78C8u);
            EXPECT_EQ(b.StateImage(TVuskBtnStatus::bsNormal)->Pixel(119, 12), 0xFF102850u);
        }
    }
    // Counts below 1 and strips that do not divide give no cells (and no division by zero).
    for (int count : {0, -1, 7}) {
        TVuskPngButton b(nullptr);
        b.SetImgButton(vusktest::ButtonStrip(60, 24, 3));
        b.SetButtonStateCount(count);
        b.BuildStateImages();
        EXPECT_FALSE(b.StateImage(TVuskBtnStatus::bsNormal)) << count;
    }
    // Select without a select cell shows the down cell; focus without one shows the over cell.
    PanelForm pf;
    auto* b = MakeButton(pf.form, pf.panel, L"fallback", 10, 3);
    pf.form->FinishLoading();
    struct Look { TVuskBtnStatus status; TColor32 face; };
    const Look looks[] = {{TVuskBtnStatus::bsSelect, 0xFF1E4C90}, {TVuskBtnStatus::bsFocus, 0xFF5A98E8},
                          {TVuskBtnStatus::bsDisable, 0xFF3A78C8}};
    for (const Look& l : looks) {
        b->SetBtnStatus(l.status);
        TBitmap32 shot;
        RenderControl(pf.panel, shot);
        EXPECT_EQ(shot.Pixel(40, 22), l.face) << static_cast<int>(l.status);
    }
    b->SetEnabled(false);
    EXPECT_EQ(b->BtnStatus(), TVuskBtnStatus::bsDisable);
    b->SetEnabled(true);
    EXPECT_EQ(b->BtnStatus(), TVuskBtnStatus::bsNormal);
}

TEST(VuskHints, CutButtonAndLabelCaptionsBecomeTheHint)
{
    PanelForm pf;
    auto* b = MakeButton(pf.form, pf.panel, L"cut", 10);
    b->Hint = L"old hint";
    b->SetCaption(L"A caption far too long for sixty pixels");
    auto* l = new TVuskLabel(pf.form);
    l->SetParent(pf.panel);
    l->SetBounds(10, 60, 10, 10);
    l->SetCaption(L"Short");
    l->Hint = L"label hint";
    pf.form->FinishLoading();
    const int fitted = l->Width();
    EXPECT_GT(fitted, 10);                       // fitted to its text at load
    l->SetCaption(L"Short caption that grew much longer");
    EXPECT_EQ(l->Width(), fitted);               // setting the caption does not refit
    TBitmap32 shot;
    RenderControl(pf.panel, shot);
    EXPECT_TRUE(b->CaptionClipped());
    EXPECT_TRUE(l->Truncated());
    b->MouseEnter();
    l->MouseEnter();
    EXPECT_EQ(b->Hint, L"A caption far too long for sixty pixels");
    EXPECT_TRUE(b->ShowHint);
    EXPECT_EQ(l->Hint, L"Short caption that grew much longer");
    b->MouseLeave();
    l->MouseLeave();
    EXPECT_EQ(b->Hint, L"old hint");
    EXPECT_FALSE(b->ShowHint);
    EXPECT_EQ(l->Hint, L"label hint");
    // A caption that fits leaves the hint alone.
    b->SetCaption(L"OK");
    RenderControl(pf.panel, shot);
    EXPECT_FALSE(b->CaptionClipped());
    b->MouseEnter();
    EXPECT_EQ(b->Hint, L"old hint");
    b->MouseLeave();
}

TEST(VuskTransparency, AnimatorAndProgressOverAPicturePanel)
{
    PanelForm pf(240, 120);
    auto* ani = new TVuskAnimator(pf.form);
    ani->SetParent(pf.panel);
    ani->SetBounds(10, 10, 40, 40);
    ani->SetTransparent(true);
    ani->ImgAni = vusktest::SpinnerStrip(40, 8);
    ani->FrameCount = 8;
    auto* bar = new TVuskProgress(pf.form);
    bar->SetParent(pf.panel);
    bar->SetBounds(20, 80, 200, 12);
    bar->SetTransparent(true);
    bar->ImgFront = Solid(10, 8, 0xFF20C040);
    pf.form->FinishLoading();
    ani->ManualIndex = 0;
    ani->SetStatus(TVuskAniState::WaManual);
    bar->SetPosition(50);

    TBitmap32 bare;  // the panel's own picture, without children
    bare.SetSize(240, 120);
    pf.panel->PaintHostBackground(bare, POINT{0, 0});
    TBitmap32 shot;
    RenderControl(pf.panel, shot);
    // Around the spinner's dots and beyond the bar's filled part the panel's picture shows.
    for (POINT p : {POINT{12, 12}, POINT{30, 30}, POINT{48, 48}, POINT{150, 84}, POINT{218, 90}})
        EXPECT_EQ(shot.Pixel(p.x, p.y), bare.Pixel(p.x, p.y)) << p.x << "," << p.y;
    // The current frame's bright dot (angle 0, right of centre) and a dim dot blended over it.
    TColor32 bright = shot.Pixel(10 + 20 + 13, 10 + 20);
    EXPECT_TRUE(Near(bright, 0xFF145AC8, 3)) << std::hex << bright;
    TColor32 dim = shot.Pixel(10 + 20 - 13, 10 + 20), under = bare.Pixel(10 + 20 - 13, 10 + 20);
    EXPECT_NE(dim, under);
    EXPECT_FALSE(Near(dim, 0xFF145AC8, 20));
    // The bar's front: 50 percent of 200 = 100 pixels, 8 high, centred in 12.
    EXPECT_EQ(shot.Pixel(20 + 50, 80 + 6), 0xFF20C040u);
    EXPECT_EQ(shot.Pixel(20 + 99, 80 + 2), 0xFF20C040u);
    EXPECT_EQ(shot.Pixel(20 + 100, 80 + 6), bare.Pixel(20 + 100, 80 + 6));
    EXPECT_EQ(shot.Pixel(20 + 50, 80 + 1), bare.Pixel(20 + 50, 80 + 1));
    // Position 1: the minimum front length (the picture's width), not 2 pixels; 0: no front.
    bar->SetPosition(1);
    RECT fr = bar->GetFrontRect();
    EXPECT_EQ(fr.right - fr.left, 10);
    bar->SetPosition(0);
    RenderControl(pf.panel, shot);
    EXPECT_EQ(shot.Pixel(20 + 2, 80 + 6), bare.Pixel(20 + 2, 80 + 6));

    // A state redraw reuses the cached background: no new capture.
    const int captures = ani->CaptureCount;
    ani->Redraw();
    RenderControl(pf.panel, shot);
    EXPECT_EQ(ani->CaptureCount, captures);
    // A new panel picture reaches the transparent children through the state change.
    pf.panel->SetPicture(TVuskPanelState::WpsDone, Solid(240, 120, 0xFF802020));
    pf.panel->SetState(TVuskPanelState::WpsDone);
    RenderControl(pf.panel, shot);
    EXPECT_EQ(shot.Pixel(12, 12), 0xFF802020u);
    EXPECT_EQ(shot.Pixel(150, 84), 0xFF802020u);
}

TEST(VuskAnimator, RunsLoopsCompletesAndTakesNewIntervals)
{
    TVuskAnimator a(nullptr);
    a.BeginLoading();  // as a stored form loads it
    a.ImgAni = vusktest::SpinnerStrip(20, 4);
    a.ImgComplete = Solid(20, 20, 0xFF00FF00);
    a.FrameCount = 4;
    a.DrawInterval = 100;
    a.Loop = false;
    a.SetAutoSize(true);
    a.FinishLoading();
    EXPECT_EQ(a.Width(), 20);   // one frame's size
    a.SetStatus(TVuskAniState::WaRuning);
    ASSERT_TRUE(a.Timer());
    EXPECT_TRUE(a.Timer()->Enabled());
    EXPECT_EQ(a.Timer()->Interval(), 100u);
    std::vector<int> frames;
    a.OnAnimate = [&](int f, int& interval) {
        frames.push_back(f);
        if (f == 2) interval = 500;
    };
    for (int i = 0; i < 3; ++i) a.Tick();
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(a.FrameIndex(), 3);
    a.Tick();  // after the fourth frame: complete, timer stopped
    EXPECT_EQ(a.Status(), TVuskAniState::WaComplete);
    EXPECT_FALSE(a.Timer()->Enabled());
    // Looping: the handler's new interval applies to the next step.
    a.Loop = true;
    a.SetStatus(TVuskAniState::WaRuning);
    frames.clear();
    a.OnAnimate = [&](int f, int& interval) {
        frames.push_back(f);
        if (f == 0) interval = 500;
    };
    for (int i = 0; i < 4; ++i) a.Tick();
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(a.Timer()->Interval(), 500u);
    // A frame count below 1 gives no frames.
    TVuskAnimator z(nullptr);
    z.BeginLoading();
    z.ImgAni = vusktest::SpinnerStrip(20, 4);
    z.FrameCount = 0;
    z.FinishLoading();
    EXPECT_FALSE(z.Frame(0));
}

TEST(VuskImage, DestinationRectangles)
{
    struct Case { int pw, ph, cw, ch; bool stretch, center; RECT expect; };
    const Case cases[] = {
        {400, 100, 200, 200, true, false, {0, 0, 200, 50}},
        {400, 100, 200, 200, true, true, {0, 75, 200, 125}},
        {50, 50, 105, 105, false, false, {0, 0, 50, 50}},
        {50, 50, 105, 105, false, true, {27, 27, 77, 77}},
        {100, 200, 200, 150, false, false, {0, 0, 75, 150}},  // larger than the client: fitted
    };
    for (const Case& c : cases) {
        TVuskImage img(nullptr);
        img.SetBounds(0, 0, c.cw, c.ch);
        img.SetStretch(c.stretch);
        img.SetCenter(c.center);
        img.SetPng(Solid(c.pw, c.ph, 0xFF808080));
        RECT r = img.GetDestRect();
        EXPECT_TRUE(EqualRect(&r, &c.expect)) << c.pw << "x" << c.ph << " -> " << r.left << "," << r.top << "," << r.right
                                              << "," << r.bottom;
    }
    TVuskImage sized(nullptr);
    sized.SetAutoSize(true);
    sized.SetPng(Solid(33, 21, 0xFF808080));
    EXPECT_EQ(sized.Width(), 33);
    EXPECT_EQ(sized.Height(), 21);
}

TEST(VuskImageList, StripCellsFilesAndBounds)
{
    TVuskImageList list(nullptr);
    list.BeginLoading();
    list.SetImage(Solid(345, 26, 0xFF112233));
    list.ImgWidth = 115;
    list.FinishLoading();
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetItem(2)->Png.Width(), 115);
    EXPECT_EQ(list.GetItem(2)->Png.Height(), 26);
    EXPECT_FALSE(list.GetItem(-1));
    EXPECT_FALSE(list.GetItem(3));
    TBitmap32 canvas(130, 30);
    list.Draw(canvas, 0, 0, 3);
    list.Draw(canvas, 0, 0, -1);
    EXPECT_EQ(canvas.Pixel(1, 1), 0u);
    list.Draw(canvas, 2, 2, 1);
    EXPECT_EQ(canvas.Pixel(2, 2), 0xFF112233u);

    testsupport::TempDir dir;
    std::wstring good = dir.WriteBytes(L"avatar.png", Solid(40, 40, 0xFF445566).SaveToBytes());
    std::wstring junk = dir.WriteBytes(L"junk.png", std::string(200, 'x'));
    EXPECT_EQ(list.AddFromFile(good), 3);
    EXPECT_EQ(list.GetItem(3)->Png.Width(), 40);
    EXPECT_EQ(list.AddFromFile(L"   "), -1);
    EXPECT_EQ(list.AddFromFile(dir.File(L"missing.png")), -1);
    EXPECT_EQ(list.AddFromFile(junk), -1);
    // A file whose picture is larger than the cap is refused from its header, before decoding.
    std::string big = Solid(4, 4, 0xFF000000).SaveToBytes();
    big[16] = 0; big[17] = 0; big[18] = 0x30; big[19] = 0;  // width 12288
    EXPECT_EQ(list.AddFromFile(dir.WriteBytes(L"huge.png", big)), -1);
    EXPECT_EQ(list.GetCount(), 4);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    // A cell size of 0 gives no cells, never a division by zero.
    TVuskImageList zero(nullptr);
    zero.BeginLoading();
    zero.SetImage(Solid(30, 10, 0xFF000000));
    zero.ImgWidth = 0;
    zero.FinishLoading();
    EXPECT_EQ(zero.GetCount(), 0);
}

namespace {
struct TaskbarCall {
    int kind;  // 0 state, 1 value
    unsigned long long a, b;
};
class SpyTaskbar : public ITaskbarProgress {
public:
    explicit SpyTaskbar(std::vector<TaskbarCall>* log) : log_(log) {}
    void SetProgressState(HWND, TState s) override { log_->push_back({0, static_cast<unsigned long long>(s), 0}); }
    void SetProgressValue(HWND, unsigned long long c, unsigned long long t) override { log_->push_back({1, c, t}); }
private:
    std::vector<TaskbarCall>* log_;
};
bool operator==(const TaskbarCall& x, const TaskbarCall& y) { return x.kind == y.kind && x.a == y.a && x.b == y.b; }
}  // namespace

TEST(VuskProgress, TaskbarMirrorIsOptInAndClearedOnHide)
{
    std::vector<TaskbarCall> log;
    int made = 0;
    SetTaskbarFactory([&] {
        ++made;
        return std::make_unique<SpyTaskbar>(&log);
    });
    {
        ScopedOsFacts win10(10, 0, false);
        TVuskProgress plain(nullptr), mirrored(nullptr);
        plain.FinishLoading();
        mirrored.FinishLoading();
        mirrored.SetMax(300);
        mirrored.SetMin(100);
        mirrored.SetTaskbarProgress(true);
        EXPECT_EQ(made, 1);
        plain.SetPosition(40);  // not opted in: nothing reaches the taskbar
        mirrored.SetPosition(200);
        mirrored.SetPosition(100);
        const std::vector<TaskbarCall> expect = {
            {0, ITaskbarProgress::NoProgress, 0},  // at opt-in
            {0, ITaskbarProgress::Normal, 0},      // leaving Min
            {1, 100, 200},                         // Position - Min over Max - Min
            {1, 0, 200},
            {0, ITaskbarProgress::NoProgress, 0},  // back at Min
        };
        EXPECT_EQ(log, expect);
        mirrored.SetPosition(250);
        log.clear();
        mirrored.Hide();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), (TaskbarCall{0, ITaskbarProgress::NoProgress, 0}));
        log.clear();
        mirrored.SetPosition(260);  // hidden: nothing shown
        EXPECT_TRUE(log.empty());
        mirrored.Show();
        EXPECT_EQ(log.back(), (TaskbarCall{1, 160, 200}));
        log.clear();
    }
    // Destroying the bar clears the button.
    EXPECT_EQ(log.back(), (TaskbarCall{0, ITaskbarProgress::NoProgress, 0}));
    // Before Windows 7 there is no taskbar progress; Windows 11 reports 10.0 and has it.
    struct Os { unsigned major, minor; bool has; };
    for (Os os : {Os{6, 0, false}, Os{6, 1, true}, Os{10, 0, true}, Os{5, 1, false}}) {
        ScopedOsFacts facts(os.major, os.minor, false);
        TVuskProgress bar(nullptr);
        bar.FinishLoading();
        bar.SetTaskbarProgress(true);
        EXPECT_EQ(bar.HasTaskbar(), os.has) << os.major << "." << os.minor;
    }
    SetTaskbarFactory(nullptr);
}

TEST(VuskProgress, LimitsAndMinimumLengths)
{
    TVuskProgress bar(nullptr);
    bar.FinishLoading();
    bar.SetMin(150);  // not below Max: ignored
    EXPECT_EQ(bar.Min(), 0);
    bar.SetMax(-5);
    EXPECT_EQ(bar.Max(), 100);
    bar.SetPosition(500);
    EXPECT_EQ(bar.Position(), 100);
    bar.SetPosition(-3);
    EXPECT_EQ(bar.Position(), 0);
    // Shine stops at Max and restarts from the left.
    bar.ImgAni = Solid(20, 10, 0x80FFFFFF);
    bar.ImgFront = Solid(10, 10, 0xFF00FF00);
    bar.SetPosition(50);
    bar.SetAniActive(true);
    bar.AnimationTick();
    EXPECT_EQ(bar.ShineRect().left, -20);
    bar.AnimationTick();
    EXPECT_EQ(bar.ShineRect().left, -15);
    bar.SetPosition(100);
    bar.AnimationTick();
    EXPECT_EQ(bar.ShineRect().left, -1);
    EXPECT_EQ(bar.ShineLeft(), -20);
}

TEST(VuskAlphaPanel, ForgetsADestinationFormThatGoesAway)
{
    auto* host = new TForm(nullptr, L"TCorvaneVuskTestForm");
    host->BorderStyle = TBorderStyle::bsNone;
    auto* frame = new TVuskForm(host);
    frame->SetParent(host);
    frame->AlphaAnimationEffect = false;
    frame->ImgForm = vusktest::KeyedFrame(200, 120, 6, 30);
    frame->FormBtns = 0;
    host->FinishLoading();
    TForm other(nullptr, L"TCorvaneVuskTestForm");
    auto* card = new TVuskAlphaPanel(&other);
    card->SetParent(&other);
    card->SetBounds(10, 40, 80, 50);
    card->SetDstVuskForm(frame);
    other.FinishLoading();
    TBitmap32 shot;
    RenderControl(card, shot);
    EXPECT_EQ(shot.Pixel(40, 25), frame->NormalBitmap().Pixel(50, 65));  // the form's picture under it
    delete host;
    EXPECT_EQ(card->DstVuskForm(), nullptr);
    RenderControl(card, shot);  // paints its own colour, no dangling form
    SUCCEED();
}

TEST(VuskGraphicControl, PaintsOnAPlainFormToo)
{
    // A windowless Vusk control on a form that is no Vusk container still reaches the screen.
    TForm form(nullptr, L"TCorvaneVuskTestForm");
    form.BorderStyle = TBorderStyle::bsNone;
    form.SetBounds(300, 300, 160, 60);
    form.SetColor(0x00FFFFFF);
    auto* bar = new TVuskProgress(&form);
    bar->SetParent(&form);
    bar->SetBounds(10, 20, 140, 10);
    bar->ImgFront = Solid(10, 10, 0xFF2040E0);
    form.FinishLoading();
    bar->SetPosition(50);
    ShowWindow(form.Handle(), SW_SHOWNOACTIVATE);
    UpdateWindow(form.Handle());
    Pump();
    TBitmap32 shot(160, 60);
    HDC dc = GetDC(form.Handle());
    BitBlt(shot.Handle(), 0, 0, 160, 60, dc, 0, 0, SRCCOPY);
    ReleaseDC(form.Handle(), dc);
    GdiFlush();
    EXPECT_EQ(shot.Pixel(40, 25) & 0xFFFFFF, 0x2040E0u);    // the front bar
    EXPECT_EQ(shot.Pixel(120, 25) & 0xFFFFFF, Color32(bar->Color()) & 0xFFFFFF);  // an opaque bar's own colour
    EXPECT_EQ(shot.Pixel(155, 25) & 0xFFFFFF, 0xFFFFFFu);   // the form's colour beside it
    EXPECT_EQ(shot.Pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(VuskAlphaPanel, ZeroAlphaCardShowsTheFormUnderIt)
{
    auto* host = new TForm(nullptr, L"TCorvaneVuskTestForm");
    host->BorderStyle = TBorderStyle::bsNone;
    auto* frame = new TVuskForm(host);
    frame->SetParent(host);
    frame->AlphaAnimationEffect = false;
    frame->FormBtns = 0;
    frame->ImgForm = vusktest::KeyedFrame(200, 120, 6, 30);
    auto* card = new TVuskAlphaPanel(host);
    card->SetParent(frame);
    card->SetBounds(20, 40, 120, 60);
    card->SetImgBack(vusktest::AlphaFrame(40, 8, 0, 0xFFFFFFFF));
    card->SetImgSplit(TVuskPadding{10, 10, 30, 30});
    card->SetAlpha(0);
    host->FinishLoading();
    TBitmap32 shot;
    RenderControl(frame, shot);
    for (POINT p : {POINT{25, 45}, POINT{80, 70}, POINT{139, 99}})
        EXPECT_EQ(shot.Pixel(p.x, p.y), frame->NormalBitmap().Pixel(p.x, p.y)) << p.x << "," << p.y;
    // With full alpha the card's body covers it.
    TVuskAlphaPanel* solid = new TVuskAlphaPanel(host);
    solid->SetParent(frame);
    solid->SetBounds(20, 40, 120, 60);
    solid->SetImgBack(vusktest::AlphaFrame(40, 8, 0, 0xFFFFFFFF));
    solid->SetImgSplit(TVuskPadding{10, 10, 30, 30});
    RenderControl(frame, shot);
    EXPECT_EQ(shot.Pixel(80, 70), 0xFFF0F3F8u);
    delete host;
}

TEST(VuskLabel, MeasuringAndSizingRules)
{
    TVuskLabel amp(nullptr);
    amp.BeginLoading();
    amp.SetCaption(L"&");
    amp.FinishLoading();
    EXPECT_GT(amp.Width(), 0);  // a lone accelerator mark still measures one character cell
    TVuskLabel l(nullptr);
    l.SetEllipsisPosition(TEllipsisPosition::epEndEllipsis);
    EXPECT_FALSE(l.AutoSize());
    l.SetAutoSize(true);
    EXPECT_EQ(l.EllipsisPosition(), TEllipsisPosition::epNone);
    // A label too low for one line grows to the text height at its next paint.
    TVuskLabel low(nullptr);
    low.SetAutoSize(false);
    low.SetBounds(0, 0, 80, 3);
    low.SetCaption(L"Text");
    TBitmap32 target(100, 40);
    low.PaintTo(target, POINT{0, 0});
    EXPECT_GT(low.Height(), 3);
}
