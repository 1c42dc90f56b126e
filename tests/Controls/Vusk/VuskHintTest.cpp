// The balloon hint: the arrow kind and placement follow the point inside a work area with offsets,
// the text wraps at the default width, the title sits after the logo, and the fade hides the balloon
// without freeing its timer inside its own tick.
#include <gtest/gtest.h>
#include "Controls/Vusk/VuskHint.h"
#include "tests/Controls/Vusk/VuskTestSkins.h"

using namespace vusk;
using namespace classlib;

namespace {

// A work area that does not start at the screen's corner, as with a taskbar on the left or top.
constexpr RECT Area{100, 50, 900, 650};

class TestHint : public TvuskHint {
public:
    using TvuskHint::TvuskHint;
    RECT WorkArea() const override { return Area; }
};

// Six arrow cells of 16 x 12: a filled triangle pointing up (top kinds) or down (bottom kinds).
TPngImage ArrowStrip()
{
    TPngImage p = vusktest::Solid(16 * 6, 12, 0);
    for (int i = 0; i < 6; ++i)
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                int d = i < 3 ? y : 11 - y;  // distance from the tip
                if (std::abs(2 * x + 1 - 16) <= 2 * d + 1) p.SetPixel(i * 16 + x, y, 0xFF2C64B4);
            }
    return p;
}

struct Balloon {
    TForm owner{nullptr};
    TestHint hint{&owner};
    Balloon()
    {
        owner.BorderStyle = TBorderStyle::bsNone;
        owner.SetBounds(0, 0, 50, 50);
        owner.HandleNeeded();
        hint.SetImgForm(vusktest::AlphaFrame(40, 8, 0));
        hint.FormSplit = TVuskPadding{12, 12, 28, 28};
        hint.SetImgArrow(ArrowStrip());
        hint.SetHintText(L"Startup entries slow down the start of Windows.");
        hint.BeginLoading();  // as a stored form loads it
        hint.FinishLoading();
    }
    RECT Placed() const
    {
        RECT r;
        GetWindowRect(hint.Window()->Handle(), &r);
        return r;
    }
};

SIZE TitleExtent(const TFont& font, const std::wstring& text)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font.Handle());
    SIZE s{0, 0};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &s);
    SelectObject(dc, old);
    DeleteDC(dc);
    return s;
}

}  // namespace

TEST(VuskHint, ArrowAndPlacementFollowThePointInsideTheWorkArea)
{
    using K = TVuskArrowKind;
    struct Case {
        const char* name;
        int x, y;
        K kind;
    } cases[] = {
        {"middle", 500, 300, K::AkTopCenter},
        {"near the bottom", 500, 640, K::AkBottomCenter},
        // Left of the work area's own left edge plus half a balloon, though far from the screen's.
        {"near the offset left edge", 200, 300, K::AkLeftTop},
        {"bottom left", 200, 640, K::AkleftBottom},
        // Room below only when the work area's bottom edge, not its height, is the limit.
        {"room below the offset top", 500, 560, K::AkTopCenter},
        {"near the right edge", 880, 300, K::AkRightTop},
        {"bottom right", 880, 640, K::AkRightBottom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Balloon b;
        b.hint.ShowAt(c.x, c.y);
        EXPECT_EQ(b.hint.ArrowKind, c.kind);
        const RECT r = b.Placed();
        const int w = b.hint.Balloon().Width(), h = b.hint.Balloon().Height();
        EXPECT_EQ(r.right - r.left, w);
        EXPECT_EQ(r.bottom - r.top, h);
        const bool bottom = c.kind == K::AkBottomCenter || c.kind == K::AkleftBottom || c.kind == K::AkRightBottom;
        EXPECT_EQ(r.top, bottom ? c.y - h : c.y);
        // Inside the work area, offsets included.
        EXPECT_GE(r.left, Area.left);
        EXPECT_LE(r.right, Area.right);
        EXPECT_GE(r.top, Area.top);
        EXPECT_LE(r.bottom, Area.bottom);
        EXPECT_TRUE(IsWindowVisible(b.hint.Window()->Handle()));
        EXPECT_TRUE(GetWindowLongPtrW(b.hint.Window()->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
        // The arrow's tip row is drawn at the point's side of the balloon.
        const int tipRow = bottom ? h - 1 : 0;
        int blue = 0;
        for (int x = 0; x < w; ++x)
            if (AlphaOf(b.hint.Balloon().Pixel(x, tipRow)) == 255) ++blue;
        EXPECT_GT(blue, 0);
        if (c.kind == K::AkTopCenter) EXPECT_TRUE(vusktest::SaveOverGrey(b.hint.Balloon(), L"vusk_balloon_top.png"));
    }
}

TEST(VuskHint, LongTextWrapsAtTheDefaultWidthAndTitleFollowsTheLogo)
{
    Balloon b;
    b.hint.ShowAt(500, 300);
    const int shortH = b.hint.Balloon().Height();
    std::wstring text;
    for (int i = 0; i < 8; ++i) text += L"Junk files take room on the system drive. ";
    b.hint.SetHintText(text);
    b.hint.SetHintTitle(L"Junk files");
    b.hint.ShowAt(500, 300);
    EXPECT_EQ(b.hint.TextRect().right - b.hint.TextRect().left <= b.hint.DefaultWidth, true);
    EXPECT_EQ(b.hint.Balloon().Width(), 40 - 16 + (b.hint.TextRect().right - b.hint.TextRect().left));
    EXPECT_GT(b.hint.Balloon().Height(), shortH + 30);
    EXPECT_EQ(b.hint.TitleAt().x, b.hint.AlphaWidth + 4);
    // The title band pushes the text down: no line of the title reaches into the text.
    const int titleH = TitleExtent(b.hint.FontTitle, L"Junk files").cy;
    EXPECT_GE(b.hint.TextRect().top, b.hint.TitleAt().y + titleH);
    const int heightWithTitle = b.hint.Balloon().Height();
    b.hint.SetImgLogo(vusktest::Solid(16, 40, 0xFF30A060));  // a logo taller than the title
    b.hint.ShowAt(500, 300);
    EXPECT_EQ(b.hint.TitleAt().x, 16 + b.hint.AlphaWidth + 6);
    EXPECT_EQ(b.hint.TitleAt().y, b.hint.AlphaWidth + 4);
    EXPECT_GE(b.hint.TextRect().top, b.hint.AlphaWidth + 4 + 40);
    EXPECT_EQ(b.hint.Balloon().Height(), heightWithTitle + (40 - titleH));
    // A title wider than the text widens the body instead of running past it.
    b.hint.SetHintText(L"Short.");
    b.hint.SetHintTitle(L"A title much wider than the text below it");
    b.hint.ShowAt(500, 300);
    const int titleW = TitleExtent(b.hint.FontTitle, b.hint.HintTitle()).cx;
    EXPECT_GE(b.hint.Balloon().Width(), b.hint.TitleAt().x + titleW);
    EXPECT_TRUE(vusktest::SaveOverGrey(b.hint.Balloon(), L"vusk_balloon_wide_title.png"));
    b.hint.SetHintText(text);
    b.hint.SetHintTitle(L"Junk files");
    b.hint.ShowAt(500, 300);
    EXPECT_TRUE(vusktest::SaveOverGrey(b.hint.Balloon(), L"vusk_balloon_wrapped.png"));
}

TEST(VuskHint, FadesOutAfterItsPauseAndKeepsItsTimer)
{
    Balloon b;
    b.hint.PauseTime = 60000;
    b.hint.ShowAt(500, 300);
    EXPECT_TRUE(b.hint.PauseTimer()->Enabled());
    EXPECT_EQ(b.hint.PauseTimer()->Interval(), 60000u);
    b.hint.PauseTimer()->Fire();
    EXPECT_FALSE(b.hint.PauseTimer()->Enabled());
    TTimer* fade = b.hint.FadeTimer();
    ASSERT_NE(fade, nullptr);
    EXPECT_TRUE(fade->Enabled());
    for (int i = 0; i < 31; ++i) fade->Fire();
    EXPECT_EQ(b.hint.Alpha, 100);
    EXPECT_TRUE(IsWindowVisible(b.hint.Window()->Handle()));
    fade->Fire();  // the 32nd tick: alpha 95, hidden, the timer stopped inside its own event
    EXPECT_EQ(b.hint.Alpha, 95);
    EXPECT_FALSE(IsWindowVisible(b.hint.Window()->Handle()));
    EXPECT_FALSE(fade->Enabled());
    EXPECT_EQ(b.hint.FadeTimer(), fade);
    // A new show starts opaque again and stops the fade.
    b.hint.ShowAt(500, 300);
    EXPECT_EQ(b.hint.Alpha, 255);
    EXPECT_TRUE(IsWindowVisible(b.hint.Window()->Handle()));
}

TEST(VuskHint, SuppressNextHideBeforeShowAndClickHides)
{
    Balloon b;
    b.hint.HideHint();  // before any show: nothing
    EXPECT_EQ(b.hint.Window(), nullptr);
    b.hint.SuppressNext = true;
    b.hint.ShowAt(500, 300);
    EXPECT_FALSE(b.hint.SuppressNext);
    EXPECT_EQ(b.hint.Window(), nullptr);
    b.hint.ShowAt(500, 300);
    HWND wnd = b.hint.Window()->Handle();
    ASSERT_TRUE(IsWindowVisible(wnd));
    PostMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    PostMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
    vusktest::Pump(10);
    EXPECT_FALSE(IsWindowVisible(wnd));
    EXPECT_FALSE(b.hint.PauseTimer()->Enabled());
}
