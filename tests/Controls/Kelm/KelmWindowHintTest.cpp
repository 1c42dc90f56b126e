// The window hint: closed only by the guarded close message (or by the program), the worker's result
// read back, the percentage over Max - Min, and a wait that ends when its owner gives up.
#include <gtest/gtest.h>
#include <thread>
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmWindowHint.h"
#include "KelmTestKit.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {

// Fixed bounds and no border give the centring check known numbers: origin 120, 120 and size 480 x
// 320.
class TOwner : public TForm {
public:
    TOwner() : TForm(nullptr, L"TCorvaneHintOwner")
    {
        BorderStyle = TBorderStyle::bsNone;
        SetBounds(120, 120, 480, 320);
        hint = new TKelmWindowHint(this);
        ApplyDefaultSkin(*hint);
        hint->RestoreHint = L"Preparing to restore the system...";
        FinishLoading();
    }
    TKelmWindowHint* hint;
};

void CALLBACK Later(HWND, UINT, UINT_PTR id, DWORD);
// Holds one callback at a time, so a second Soon before the first has fired would replace it.
std::function<void()> g_later;
void CALLBACK Later(HWND, UINT, UINT_PTR id, DWORD)
{
    // Timers repeat, so this one is killed before the callback runs. A callback that pumps
    // messages would otherwise be entered again by the next tick.
    KillTimer(nullptr, id);
    if (g_later) g_later();
}
// The timer has no window; its callback runs on this thread once messages are dispatched. Call it
// before a blocking ShowWindowHint, whose wait then runs the callback, and keep captured locals
// alive until then.
void Soon(std::function<void()> f, int ms = 80)
{
    g_later = std::move(f);
    SetTimer(nullptr, 0, static_cast<UINT>(ms), Later);
}

}  // namespace

TEST(KelmWindowHint, OnlyTheGuardedCloseEndsTheWaitAndItsResultIsKept)
{
    auto* owner = new TOwner();
    owner->Show();
    TKelmWindowHint* hint = owner->hint;
    int closed = 0;
    hint->OnClose = [&](TObject*) { ++closed; };
    // Creates the window ahead of the wait, so the callback already has a handle to post to.
    hint->CreateHintForm();
    HWND h = hint->GetHintHandle();
    ASSERT_NE(h, nullptr);
    bool openAfterWrongCode = false;
    std::thread worker;
    Soon([&] {
        // A close without the code is refused; the worker's own close (from its thread) ends it.
        PostMessageW(h, WM_CLOSE, 99, 12345);
        // Lets the posted close be handled first; without this the hint would look open merely
        // because the message was still queued.
        Pump(50);
        openAfterWrongCode = IsWindowVisible(h) != FALSE;
        RECT wr;
        GetWindowRect(h, &wr);
        SaveResult(GrabScreen(wr), L"kelm_window_hint_screen.png");
        SaveResult(*hint->Form()->Root()->BackBuffer, L"kelm_window_hint_buffer.png");
        // The first message value becomes the result and the second carries the code. Posting
        // doesn't wait for the hint's thread.
        worker = std::thread([h] { PostMessageW(h, WM_CLOSE, 42, kKelmHintCloseCode); });
    });
    hint->ShowWindowHint(false, 0, 0, true);
    // Destroying a std::thread that is still joinable ends the program.
    worker.join();
    EXPECT_TRUE(openAfterWrongCode);
    // 42 and not 99: the refused close leaves no result, and OnClose fires once, for the accepted
    // one.
    EXPECT_EQ(hint->GetErrorCode(), 42);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(IsWindowVisible(h));
    delete owner;
}

TEST(KelmWindowHint, TheWaitEndsWhenItsOwnerGivesUp)
{
    // The owner's window goes away while no worker ever closes the hint.
    auto* owner = new TOwner();
    owner->Show();
    Soon([&] { ShowWindow(owner->Handle(), SW_HIDE); }, 150);
    DWORD start = GetTickCount();
    owner->hint->ShowWindowHint(false, 0, 0, true);
    // The unsigned difference stays right even when the tick count wraps. The limit is far above
    // the 150 ms delay, to allow for slow machines.
    EXPECT_LT(GetTickCount() - start, 5000u);
    EXPECT_FALSE(IsWindowVisible(owner->hint->GetHintHandle()));
    // The program's own close ends even a guarded wait.
    owner->Show();
    owner->hint->CreateHintForm();
    Soon([&] { owner->hint->CloseWindowHint(); });
    owner->hint->ShowWindowHint(true, 10, 10, true);
    EXPECT_FALSE(IsWindowVisible(owner->hint->GetHintHandle()));
    RECT wr;
    // Read after the close: the window is hidden but still exists and keeps its place.
    GetWindowRect(owner->hint->GetHintHandle(), &wr);
    EXPECT_EQ(wr.left, 10) << "a given position is used as it is";
    delete owner;
}

TEST(KelmWindowHint, PercentageOverTheRangeAndCentredPlacement)
{
    TKelmWindowHint hint(nullptr);
    struct Case {
        int min, max, value;
        const wchar_t* text;
    };
    // Worked example: 50..150 at 100 is 50 out of 100, so 50%. One digit is padded to two, except
    // zero. An empty or reversed range gives 0% and must not divide by zero.
    const Case cases[] = {{0, 100, 5, L"05%"}, {0, 100, 0, L"0%"}, {0, 100, 100, L"100%"},
                          {50, 150, 100, L"50%"}, {10, 10, 10, L"0%"}, {20, 10, 15, L"0%"}};
    for (const Case& c : cases) {
        hint.Min = c.min;
        hint.Max = c.max;
        hint.Precent = c.value;
        EXPECT_EQ(hint.PercentText(), c.text) << c.min << ".." << c.max << " at " << c.value;
    }
    auto* owner = new TOwner();
    owner->Show();
    owner->hint->ShowPrecent = true;
    owner->hint->Precent = 37;
    // With the last argument false the call returns while the hint is still open, so the test can
    // inspect it.
    owner->hint->ShowWindowHint(false, 0, 0, false);
    HWND h = owner->hint->GetHintHandle();
    RECT wr;
    GetWindowRect(h, &wr);
    const int w = owner->hint->BaseImage().Width(), hh = owner->hint->BaseImage().Height();
    // Centred on the owner: an image 200 wide would start at 120 + 140 = 260.
    EXPECT_EQ(wr.left, 120 + (480 - w) / 2);
    EXPECT_EQ(wr.top, 120 + (320 - hh) / 2);
    // A click on the hint must neither activate it nor be passed on as a mouse message.
    EXPECT_EQ(SendMessageW(h, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATEANDEAT);
    // The animation advances with its timer.
    const int f0 = owner->hint->Frame();
    // The timer only ticks while messages are pumped; this returns as soon as the frame differs,
    // or at the limit.
    PumpUntil([&] { return owner->hint->Frame() != f0; }, 30000);
    EXPECT_NE(owner->hint->Frame(), f0);
    owner->hint->CloseWindowHint();
    EXPECT_FALSE(IsWindowVisible(h));
    delete owner;
}
