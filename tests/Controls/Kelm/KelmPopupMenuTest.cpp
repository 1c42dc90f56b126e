// Popup menu: measuring, three levels under Xvfb (placement and flips at the work-area edges,
// hover opening, clicks that fire after the close), shortcuts, scrolling a tall level by wheel and
// buttons, closing on deactivation, and the application's handlers put back on every close path.
#include <algorithm>
#include <gtest/gtest.h>
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "KelmTestKit.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {
TKelmMenuItem* NewItem(const std::wstring& caption, TShortCut sc = 0)
{
    auto* it = new TKelmMenuItem();
    it->SetCaption(caption);
    it->ShortCut = sc;
    return it;
}

class THost : public TKelmTestHost {
public:
    THost() : TKelmTestHost(300, 200)
    {
        style = new TKelmPopupMenuStyle(this);
        fonts = new TKelmFontStyle(this);
        menu = new TKelmPopupMenu(this);
        ApplyDefaultSkin(*menu, *style, *fonts);
        menu->OnMenuClose = [this](TObject*, bool normal) { closes.push_back(normal); };
        FinishLoading();
        Show();
        Pump(30);
    }
    ~THost() override { SetMenuWorkAreaSource(nullptr); }
    // Main: Open (F2), -, Export > (As text, As HTML, More > (Zip, Tar)), Disabled.
    void BuildThreeLevels()
    {
        menu->Clear();
        auto click = [this](TObject* s) {
            clicked = static_cast<TKelmMenuItem*>(s)->Caption();
            shownAtClick = menu->Shown();
        };
        open = NewItem(L"Open", VK_F2);
        open->OnClick = click;
        menu->Add(open);
        menu->Add(NewItem(L"-"));
        exportItem = NewItem(L"Export");
        exportItem->Add(NewItem(L"As text"));
        exportItem->Add(NewItem(L"As HTML"));
        more = NewItem(L"More");
        exportItem->Add(more);
        more->Add(NewItem(L"Zip"));
        more->Add(NewItem(L"Tar"));
        for (TKelmMenuItem* i : more->Items) i->OnClick = click;
        menu->Add(exportItem);
        auto* off = NewItem(L"Disabled");
        off->Enabled = false;
        menu->Add(off);
    }
    HWND Wnd(int level) const { return menu->Level(level).Form ? menu->Level(level).Form->Handle() : nullptr; }
    bool Visible(int level) const { return Wnd(level) && IsWindowVisible(Wnd(level)); }
    RECT WndRect(int level) const
    {
        RECT r{};
        GetWindowRect(Wnd(level), &r);
        return r;
    }
    void Hover(int level, TKelmMenuItem* it)
    {
        const RECT r = it->ItemRect;
        PostMove(Wnd(level), r.left + 6, (r.top + r.bottom) / 2);
        Pump(20);
    }
    void Click(int level, TKelmMenuItem* it)
    {
        const RECT r = it->ItemRect;
        PostClick(Wnd(level), r.left + 6, (r.top + r.bottom) / 2);
        Pump(20);
    }
    TKelmPopupMenuStyle* style;
    TKelmFontStyle* fonts;
    TKelmPopupMenu* menu;
    TKelmMenuItem *open = nullptr, *exportItem = nullptr, *more = nullptr;
    std::vector<bool> closes;
    std::wstring clicked;
    bool shownAtClick = true;
};

RECT Union(RECT a, const RECT& b)
{
    UnionRect(&a, &a, &b);
    return a;
}
}  // namespace

TEST(KelmPopupMenu, MeasuresSeparatorsAndInvisibleItems)
{
    THost h;
    const TKelmPadding& o = h.style->OutAlphaBox;
    auto* a = NewItem(L"Alpha");
    a->Visible = false;
    h.menu->Add(a);
    h.menu->ComputeCells();
    h.menu->MeasureLevel(0, std::vector<TKelmMenuItem*>{a});
    EXPECT_EQ(h.menu->Level(0).Height, o.Top + o.Bottom + 4);
    EXPECT_EQ(h.menu->Level(0).Width, o.Left + o.Right);
    h.menu->MinWidth = 120;
    h.menu->MeasureLevel(0, std::vector<TKelmMenuItem*>{a});
    EXPECT_EQ(h.menu->Level(0).Width, 120);
    // "-" is a separator as high as the line picture, "--" an ordinary row.
    auto* line = NewItem(L"-");
    auto* dashes = NewItem(L"--");
    EXPECT_TRUE(line->IsLine());
    EXPECT_FALSE(dashes->IsLine());
    h.menu->MeasureLevel(0, std::vector<TKelmMenuItem*>{line});
    EXPECT_EQ(h.menu->Level(0).Height, o.Top + h.style->ImgLine.Height() + 2 + o.Bottom + 4);
    h.menu->MeasureLevel(0, std::vector<TKelmMenuItem*>{dashes});
    EXPECT_EQ(h.menu->Level(0).Height, o.Top + h.menu->ItemHeight + 2 + o.Bottom + 4);
    delete line;
    delete dashes;
}

TEST(KelmPopupMenu, ThreeLevelsOpenByHoverAndClickFiresAfterClose)
{
    THost h;
    h.BuildThreeLevels();
    h.menu->Popup(200, 150, true);
    Pump(50);
    ASSERT_TRUE(h.Visible(0));
    const TKelmPadding& o = h.style->OutAlphaBox;
    // The picture inside the shadow band starts at the point.
    EXPECT_EQ(h.WndRect(0).left, 200 - o.Left);
    EXPECT_EQ(h.WndRect(0).top, 150 - o.Top);
    h.Hover(0, h.exportItem);
    ASSERT_TRUE(h.Visible(1));
    EXPECT_EQ(h.menu->SubParent(), h.exportItem);
    // The sub level opens right of the main level, its first row level with its parent.
    EXPECT_EQ(h.WndRect(1).left, h.WndRect(0).right - o.Left - o.Right + 2);
    EXPECT_EQ(h.WndRect(1).top, h.WndRect(0).top + h.exportItem->ItemRect.top - o.Top);
    h.Hover(1, h.more);
    ASSERT_TRUE(h.Visible(2));
    EXPECT_EQ(h.WndRect(2).left, h.WndRect(1).right - o.Left);
    // Every caption fits its row, the last level's included.
    for (int l = 0; l < 3; ++l)
        for (TKelmMenuItem* it : h.menu->LevelItems(l)) {
            if (it->IsLine()) continue;
            const int textRight = it->ItemRect.left + h.menu->CheckCellWidth() + h.style->MarginText + it->TextSize.cx;
            EXPECT_LE(textRight, it->ItemRect.right) << l;
        }
    // Hovering the disabled item keeps the open levels; a gap or separator only drops the highlight.
    h.Hover(0, h.menu->GetItem(3));
    EXPECT_TRUE(h.Visible(1));
    const RECT shot = Union(Union(h.WndRect(0), h.WndRect(1)), h.WndRect(2));
    SaveResult(GrabScreen(shot), L"kelm_popup_menu_three_levels_screen.png");
    for (int l = 0; l < 3; ++l)
        SaveResult(h.menu->Level(l).Surface, L"kelm_popup_menu_level" + std::to_wstring(l) + L".png");
    EXPECT_TRUE(HasContent(h.menu->Level(0).Surface, 0.2));
    // A press in a main-level gap while a sub-level item is hot clicks nothing.
    h.Hover(1, h.exportItem->Items[0]);
    ASSERT_EQ(h.menu->HotItem(), h.exportItem->Items[0]);
    const RECT line = h.menu->GetItem(1)->ItemRect;
    h.menu->LevelMouseDown(0, TMouseButton::mbLeft, line.left + 2, line.top);
    h.menu->LevelMouseUp(0, TMouseButton::mbLeft, line.left + 2, line.top);
    EXPECT_TRUE(h.menu->Shown());
    EXPECT_EQ(h.clicked, L"");
    h.exportItem->Items[0]->OnClick = [&](TObject*) { h.clicked = L"As text"; };
    h.menu->LevelMouseDown(0, TMouseButton::mbLeft, line.left + 2, line.top);
    h.menu->LevelMouseUp(0, TMouseButton::mbLeft, line.left + 2, line.top);
    EXPECT_EQ(h.clicked, L"");
    h.Hover(1, h.more);
    // A click on an item with sub-items does nothing.
    h.Click(1, h.more);
    EXPECT_TRUE(h.menu->Shown());
    // A click on a last-level item closes everything first, then runs the item.
    h.Hover(2, h.more->Items[0]);
    h.Click(2, h.more->Items[0]);
    EXPECT_EQ(h.clicked, L"Zip");
    EXPECT_FALSE(h.shownAtClick);
    EXPECT_FALSE(h.Visible(0));
    EXPECT_FALSE(h.Visible(1));
    EXPECT_FALSE(h.Visible(2));
    EXPECT_EQ(h.closes, std::vector<bool>{true});
}

// A megabyte-long caption (a damaged language file) is measured and drawn cut to the menu's caption
// column with an ellipsis: the menu opens within the work area and the short rows keep their width.
TEST(KelmPopupMenu, AHugeCaptionIsCutToTheCaptionColumn)
{
    THost h;
    SetMenuWorkAreaSource([] { return RECT{0, 0, 800, 600}; });
    auto* plain = NewItem(L"Exit");
    h.menu->Add(plain);
    h.menu->ComputeCells();
    h.menu->MeasureLevel(0, h.menu->LevelItems(0));
    const int plainWidth = h.menu->Level(0).Width;
    auto* huge = NewItem(std::wstring(1 << 20, L'W'));
    h.menu->Add(huge);
    h.menu->Popup(100, 100, false);
    Pump(30);
    ASSERT_TRUE(h.Visible(0));
    EXPECT_EQ(huge->TextSize.cx, MaxMenuCaptionWidth(800));
    EXPECT_EQ(MaxMenuCaptionWidth(800), 400);
    const RECT m = h.WndRect(0);
    EXPECT_LE(m.right - m.left, 800);
    EXPECT_GT(m.right - m.left, plainWidth);
    EXPECT_LE(m.right, 800 + h.style->OutAlphaBox.Right);
    EXPECT_EQ(plain->ItemRect.right, huge->ItemRect.right);
    // The cut caption is drawn: ink in the caption's row up to the column's end.
    const TBitmap32& surface = h.menu->Level(0).Surface;
    const RECT row = huge->ItemRect;
    TBitmap32 cut(row.right - row.left, row.bottom - row.top);
    CopyRectToOrigin(cut, surface, row);
    SaveResult(cut, L"kelm_popup_menu_huge_caption_row.png");
    SaveResult(surface, L"kelm_popup_menu_huge_caption.png");
    EXPECT_TRUE(HasContent(cut, 0.05));
    h.menu->CloseMenu(true);
    EXPECT_EQ(BoundedCaption(L"short"), L"short");
    const std::wstring bounded = BoundedCaption(std::wstring(5000, L'x'));
    EXPECT_EQ(bounded.size(), kMaxLaidOutChars + 1);
    EXPECT_EQ(bounded.back(), L'\x2026');
    // Never half a surrogate pair.
    std::wstring pair(kMaxLaidOutChars - 1, L'a');
    pair += L"\xD83D\xDE00";
    EXPECT_EQ(BoundedCaption(pair), std::wstring(kMaxLaidOutChars - 1, L'a') + L"\x2026");
}

TEST(KelmPopupMenu, FlipsAtTheWorkAreaEdges)
{
    THost h;
    h.BuildThreeLevels();
    SetMenuWorkAreaSource([] { return RECT{0, 0, 420, 320}; });
    const TKelmPadding& o = h.style->OutAlphaBox;
    h.menu->Popup(410, 300, false);
    Pump(30);
    const RECT m = h.WndRect(0);
    EXPECT_EQ(m.right, 410 + o.Right);   // left of the point
    EXPECT_EQ(m.bottom, 320 + o.Bottom);  // above it, ending at the work area's bottom
    h.Hover(0, h.exportItem);
    ASSERT_TRUE(h.Visible(1));
    const RECT s = h.WndRect(1);
    EXPECT_EQ(s.right, m.left + o.Right);  // opens to the left
    // Opens upward when it does not fit below: ending at its parent row.
    const int expectedTop = m.top + h.exportItem->ItemRect.bottom + o.Bottom + o.Top - (s.bottom - s.top);
    EXPECT_EQ(s.top, std::max(0, expectedTop));
    h.Hover(1, h.more);
    ASSERT_TRUE(h.Visible(2));
    // The last level fits right of the sub level (over the main one), so it opens there.
    EXPECT_EQ(h.WndRect(2).left, s.right - o.Left);
    h.menu->CloseMenu(true);
}

TEST(KelmPopupMenu, ShortCutRunsTheFirstEnabledItem)
{
    THost h;
    h.BuildThreeLevels();
    auto* dup = NewItem(L"Second F2", VK_F2);
    dup->OnClick = [&](TObject*) { h.clicked = L"second"; };
    h.menu->Add(dup);
    h.menu->Popup(100, 100, true);
    Pump(30);
    PostMessageW(h.Wnd(0), WM_KEYDOWN, VK_F2, 1);
    Application().ProcessMessages();
    EXPECT_EQ(h.clicked, L"Open");
    EXPECT_FALSE(h.shownAtClick);
    EXPECT_FALSE(h.menu->Shown());
    // A disabled first item gives way to the next one with the key; an invisible one too.
    h.clicked.clear();
    h.open->Enabled = false;
    h.menu->DoShortCut(0, VK_F2);
    EXPECT_EQ(h.clicked, L"second");
    h.clicked.clear();
    dup->Visible = false;
    h.menu->DoShortCut(0, VK_F2);
    h.menu->DoShortCut(ssCtrl, VK_F2);
    EXPECT_EQ(h.clicked, L"");
    // Esc and the arrows neither close nor move.
    h.menu->Popup(100, 100, true);
    Pump(30);
    for (WORD k : {VK_ESCAPE, VK_DOWN, VK_RETURN}) PostMessageW(h.Wnd(0), WM_KEYDOWN, k, 1);
    Application().ProcessMessages();
    EXPECT_TRUE(h.menu->Shown());
    EXPECT_EQ(h.menu->HotItem(), nullptr);
    h.menu->CloseMenu(true);
}

TEST(KelmPopupMenu, ApplicationHandlersComeBackOnEveryClosePath)
{
    THost h;
    h.BuildThreeLevels();
    TApplication& app = Application();
    int messages = 0, deactivations = 0;
    enum Path { byClick, byShortCut, byNewPopup, byAppDeactivate, byOwnerActivation };
    for (bool wasSet : {false, true}) {
        for (Path path : {byClick, byShortCut, byNewPopup, byAppDeactivate, byOwnerActivation}) {
            SCOPED_TRACE(std::to_string(wasSet) + "/" + std::to_string(path));
            if (wasSet) {
                app.OnMessage = [&](MSG&, bool&) { ++messages; };
                app.OnDeactivate = [&](TObject*) { ++deactivations; };
            } else {
                app.OnMessage = nullptr;
                app.OnDeactivate = nullptr;
            }
            h.menu->Popup(100, 100, true);
            Pump(30);
            ASSERT_TRUE(h.menu->Shown());
            switch (path) {
            case byClick:
                h.Hover(0, h.open);
                h.Click(0, h.open);
                break;
            case byShortCut:
                h.menu->DoShortCut(0, VK_F2);
                break;
            case byNewPopup:
                h.menu->Popup(120, 120, false);
                Pump(20);
                ASSERT_TRUE(h.menu->Shown());
                h.menu->CloseMenu(true);
                break;
            case byAppDeactivate:
                app.Activate(true);
                app.Activate(false);
                break;
            case byOwnerActivation:
                SetForegroundWindow(h.Handle());
                SetActiveWindow(h.Handle());
                PumpUntil([&] { return !h.menu->Shown(); }, 30000);
                break;
            }
            EXPECT_FALSE(h.menu->Shown());
            EXPECT_EQ(static_cast<bool>(app.OnMessage), wasSet);
            EXPECT_EQ(static_cast<bool>(app.OnDeactivate), wasSet);
            if (wasSet) {
                const int m0 = messages, d0 = deactivations;
                MSG msg{};
                bool handled = false;
                app.OnMessage(msg, handled);
                app.OnDeactivate(nullptr);
                EXPECT_EQ(messages, m0 + 1);  // the application's own handlers, not the menu's
                EXPECT_EQ(deactivations, d0 + 1);
            }
        }
    }
    app.OnMessage = nullptr;
    app.OnDeactivate = nullptr;
    // A new popup over a shown one closes the old one abnormally first.
    EXPECT_NE(std::find(h.closes.begin(), h.closes.end(), false), h.closes.end());
}

TEST(KelmPopupMenu, TallLevelScrollsByWheelAndHeldButtons)
{
    SetKeyboardSettingsSource([] { return TKeyboardRepeatSettings{0, 0}; });
    THost h;
    SetMenuWorkAreaSource([] { return RECT{0, 0, 800, 240}; });
    std::vector<TKelmMenuItem*> rows;
    for (int i = 0; i < 20; ++i) {
        rows.push_back(NewItem(L"Row " + std::to_wstring(i + 1)));
        h.menu->Add(rows.back());
    }
    h.menu->Popup(50, 10, true);
    Pump(30);
    const auto& L = h.menu->Level(0);
    ASSERT_TRUE(L.Scrolling);
    EXPECT_EQ(L.Height, 240 - 20 + 2 * h.style->ImgBtnUpDown.Height());
    const int shown = L.Shown;
    EXPECT_GT(shown, 3);
    EXPECT_LT(shown, 20);
    // Wheel: one row per message, down stops once the last row shows.
    PostMessageW(h.Wnd(0), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), MAKELPARAM(60, 60));
    Pump(20);
    EXPECT_EQ(L.Offset, 1);
    PostMessageW(h.Wnd(0), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(60, 60));
    Pump(20);
    EXPECT_EQ(L.Offset, 0);
    for (int i = 0; i < 40; ++i) h.menu->Wheel(0, -120);
    EXPECT_EQ(L.Offset, 20 - L.Shown);
    EXPECT_EQ(rows.back()->ItemRect.top >= 0, true);
    h.menu->Wheel(0, 120);
    EXPECT_EQ(L.Offset, 20 - L.Shown - 1);
    SaveResult(L.Surface, L"kelm_popup_menu_scrolled.png");
    // The down button: one row at once, again at each repeat, none after the release.
    for (int i = 0; i < 30; ++i) h.menu->Wheel(0, 120);
    ASSERT_EQ(L.Offset, 0);
    const RECT d = L.Down;
    h.menu->LevelMouseMove(0, d.left + 2, d.top + 2);
    EXPECT_TRUE(L.DownHot);
    h.menu->LevelMouseDown(0, TMouseButton::mbLeft, d.left + 2, d.top + 2);
    EXPECT_EQ(L.Offset, 1);
    ASSERT_TRUE(h.menu->Repeater().Running());
    EXPECT_EQ(h.menu->Repeater().Timer()->Interval(), 200u);
    h.menu->Repeater().Timer()->Fire();
    EXPECT_EQ(L.Offset, 2);
    h.menu->LevelMouseUp(0, TMouseButton::mbLeft, d.left + 2, d.top + 2);
    EXPECT_FALSE(h.menu->Repeater().Running());
    EXPECT_EQ(L.Offset, 2);
    h.menu->CloseMenu(true);
    SetKeyboardSettingsSource(nullptr);
}

TEST(KelmPopupMenu, RadioAutoCheckAndRightClickKeepOpen)
{
    THost h;
    std::vector<TKelmMenuItem*> r;
    for (int i = 0; i < 3; ++i) {
        r.push_back(NewItem(L"Language " + std::to_wstring(i)));
        r.back()->RadioItem = true;
        r.back()->AutoCheck = true;
        r.back()->GroupIndex = 1;
        h.menu->Add(r.back());
    }
    r[0]->Checked = true;
    h.menu->ItemClick(r[2]);  // unchecked -> checked, the others of the group cleared
    EXPECT_TRUE(r[2]->Checked);
    EXPECT_FALSE(r[0]->Checked);
    h.menu->ItemClick(r[2]);  // checked -> unchecked, the group left alone
    EXPECT_FALSE(r[2]->Checked);
    // A right click on a last-level item sets keep-open even without a handler.
    h.BuildThreeLevels();
    h.menu->Popup(100, 100, true);
    Pump(30);
    h.Hover(0, h.exportItem);
    h.Hover(1, h.more);
    TKelmMenuItem* zip = h.more->Items[0];
    h.Hover(2, zip);
    h.menu->LevelMouseDown(2, TMouseButton::mbRight, zip->ItemRect.left + 2, zip->ItemRect.top + 2);
    h.menu->LevelMouseUp(2, TMouseButton::mbRight, zip->ItemRect.left + 2, zip->ItemRect.top + 2);
    EXPECT_TRUE(h.menu->KeepOpen());
    EXPECT_TRUE(h.menu->Shown());
    h.menu->CloseMenu(true);
    EXPECT_FALSE(h.menu->KeepOpen());
}

namespace {
// Pixels of a plain green picture inside R of Buf.
int GreenPixels(const TBitmap32& buf, const RECT& r)
{
    int n = 0;
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, buf.Height()); ++y)
        for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, buf.Width()); ++x) {
            const TColor32 p = buf.Pixel(x, y);
            n += GreenOf(p) > 200 && RedOf(p) < 40 && BlueOf(p) < 40;
        }
    return n;
}
TBitmap32 GreenSquare(int size)
{
    TBitmap32 b(size, size);
    b.Clear(0xFF00E000);
    return b;
}
}  // namespace

TEST(KelmPopupMenu, PlainImageListGivesItemIconsGreyedWhenDisabled)
{
    THost h;
    h.BuildThreeLevels();
    auto* plain = new TImageList(&h, 16, 16);
    plain->Add(GreenSquare(16));
    h.menu->StdImgList = plain;
    h.open->ImageIndex = 0;
    h.menu->GetItem(3)->ImageIndex = 0;  // the disabled item
    h.menu->Popup(100, 100, false);
    Pump(30);
    ASSERT_TRUE(h.menu->Shown());
    const TBitmap32& s = h.menu->Level(0).Surface;
    EXPECT_GE(GreenPixels(s, h.open->ItemRect), 16 * 16 - 8);
    EXPECT_EQ(GreenPixels(s, h.menu->GetItem(3)->ItemRect), 0) << "disabled icons are grey";
    EXPECT_EQ(GreenPixels(s, h.exportItem->ItemRect), 0);
    h.menu->CloseMenu(true);
    Pump();
}
