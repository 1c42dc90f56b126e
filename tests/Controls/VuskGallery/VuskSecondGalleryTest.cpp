// A second gallery window: the non-client painter's caption band and frame around a picture panel
// holding edits, scroll bars and a skin view, with the popup menu open beside it and a submenu open.
// Screenshots of the window, the rendered panel and the open menu go to the test results, and no
// control draws a fully transparent or black cell where its skin has a picture.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Controls/Vusk/VuskEdit.h"
#include "Controls/Vusk/VuskImageList.h"
#include "Controls/Vusk/VuskNcPaintor.h"
#include "Controls/Vusk/VuskPanel.h"
#include "Controls/Vusk/VuskPngScrollBar.h"
#include "Controls/Vusk/VuskPopupMenu.h"
#include "Controls/Vusk/VuskScrollBarRes.h"
#include "Controls/Vusk/VuskSkinView.h"
#include "tests/Controls/Vusk/VuskTestSkins.h"
#include "tests/Controls/VuskGallery/VuskGalleryCells.h"

using namespace vusk;
using namespace classlib;
using vusktest::Solid;

namespace {

// Three 30 x 25 edit frame cells: white with a grey, blue-grey and blue rim (normal, hot, focused).
TPngImage EditFrames()
{
    // Each value is 0xAARRGGBB with full alpha. Cell i starts at x = i * 30, so the right rim of
    // cell 2 falls at 2 * 30 + 29 = 89, the last column of the 90-pixel strip.
    static const std::uint32_t rims[3] = {0xFFA0A8B4, 0xFF6080A8, 0xFF2C64B4};
    TPngImage p = Solid(90, 25, 0xFFFFFFFF);
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 30; ++x)
                if (x == 0 || y == 0 || x == 29 || y == 24) p.SetPixel(i * 30 + x, y, rims[i]);
    return p;
}

void SkinCaption(TVuskNcResource& r)
{
    r.FormCaption.Height = 30;
    // Both ends of the gradient have more blue than red (C8 over 3A, B4 over 2C), and the colour
    // check at the end of the test relies on that. Keep it so if the colours change.
    r.FormCaption.ImgBkgr = vusktest::Gradient(16, 30, 0xFF3A78C8, 0xFF2C64B4);
    r.FormCaption.Font.SetName(L"Tahoma");
    r.FormCaption.Font.SetColor(clWhite);
    r.FormCaption.Font.SetStyle(fsBold);
    r.FormBorder.ShowNotDWM = false;
    r.FormBorder.Left = r.FormBorder.Top = r.FormBorder.Right = r.FormBorder.Bottom = 2;
    // RGB() builds a COLORREF, which has red in the lowest byte, while the pictures use
    // 0xAARRGGBB. Copying a hex value from one form to the other swaps red and blue.
    r.FormBorder.SetColorBkgr(RGB(0x10, 0x28, 0x50));
    r.FormClient.ColorBkgr = clWhite;
    r.FormLogo.ImgBtn = vusktest::DiscStrip(16, 3);
    r.BtnClose.ImgBtn = vusktest::CaptionStrip(20, 0);
    r.BtnMinimize.ImgBtn = vusktest::CaptionStrip(20, 1);
    r.BtnMaximize.ImgBtn = vusktest::CaptionStrip(20, 2);
    r.BtnMaximize.ImgRestore = vusktest::CaptionStrip(20, 3);
    r.BtnMenu.ImgBtn = vusktest::CaptionStrip(20, 4);
    // The load bracket runs once all pictures, fonts and colours are set, and the test gives the
    // resource to the painter only after it.
    r.BeginLoading();
    r.FinishLoading();
}

TVuskEdit* Edit(TComponent* owner, TWinControl* parent, int x, int y, const std::wstring& text)
{
    auto* e = new TVuskEdit(owner);
    e->SetParent(parent);
    e->SetBounds(x, y, 220, 25);
    e->ImgEdit = EditFrames();
    // In a 30-pixel cell, 6 and 24 leave 6 columns at each side (0 to 5 and 24 to 29), so the
    // one-pixel rims lie outside the middle part.
    e->Imgx1 = 6;
    e->ImgX2 = 24;
    e->ImgInput = Solid(2, 16, 0xFF000000);
    e->ImgPassWord = Solid(8, 8, 0xFF202020);
    e->SetText(text);
    return e;
}

TVuskPngScrollBar* Bar(TComponent* owner, TWinControl* parent, TVuskScrollkind kind, const RECT& r)
{
    auto* b = new TVuskPngScrollBar(owner);
    b->SetParent(parent);
    // Kind, bounds and pictures are set inside the load bracket, page size and position after it,
    // when the bar has its final shape.
    b->BeginLoading();
    b->SetKind(kind);
    b->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
    const bool ver = kind == TVuskScrollkind::skVer;
    // The back picture measures 30 across the bar, twice the 15-pixel thickness the test gives
    // both bars, and its sides swap with the direction.
    b->ImgBack = ver ? Solid(30, 20, 0xFFE0E4EC) : Solid(20, 30, 0xFFE0E4EC);
    b->ImgBtnLT = vusktest::ButtonStrip(15, 15, 4);
    b->ImgBtnRB = vusktest::ButtonStrip(15, 15, 4);
    b->ImgSlider = ver ? vusktest::ButtonStrip(15, 20, 4) : vusktest::ButtonStrip(20, 15, 4);
    // The split values are positions, not margins: 5 and 15 along a slider 20 long leave 5 pixels
    // at each end. They sit in the second and fourth places for a vertical bar, the first and
    // third for a horizontal one.
    b->SliderSplit = ver ? TVuskPadding{0, 5, 0, 15} : TVuskPadding{5, 0, 15, 0};
    b->ImgCenter = Solid(6 * 4, 4, 0xFFFFFFFF);
    b->FinishLoading();
    b->SetPageSize(20);
    b->SetPosition(35);
    return b;
}

TVuskMenuItem* Item(const wchar_t* caption, TVuskMenuItem* parent = nullptr)
{
    auto* i = new TVuskMenuItem;
    i->Caption = caption;
    i->Name = caption;
    // Without a parent the item is attached to nothing yet, and the caller has to pass it to
    // AddItem.
    if (parent) parent->Add(i);
    return i;
}

}  // namespace

TEST(VuskGallery, SecondSetOnACaptionedWindowWithTheMenuOpen)
{
    // Composition is reported as off whatever the machine's setting, so the result does not depend
    // on the desktop the test runs on. The last line of the test takes this source out again.
    SetDwmCompositionSource([] { return false; });
    // The painter is given the address of this local, so it has to outlive the form, which is
    // deleted before the test returns.
    TVuskNcResource res(nullptr);
    SkinCaption(res);
    auto* form = new TForm(nullptr);
    // With no system border or caption, the band checked on screen can only come from the painter.
    form->BorderStyle = TBorderStyle::bsNone;
    form->SetCaption(L"Vusk gallery, second set");
    form->SetBounds(60, 60, 560, 300);
    auto* paintor = new TVuskNcPaintor(form);
    paintor->SetShowBtns(NcBtn(TVuskNcBtnEnum::wnbCaption) | NcBtn(TVuskNcBtnEnum::wnbLogo) |
                         NcBtn(TVuskNcBtnEnum::wnbMenu) | NcBtn(TVuskNcBtnEnum::wnbMinimize) |
                         NcBtn(TVuskNcBtnEnum::wnbMaximize) | NcBtn(TVuskNcBtnEnum::wnbClose));
    paintor->SetResource(&res);

    auto* panel = new TVuskPanel(form);
    panel->SetParent(form);
    panel->SetBounds(0, 0, 556, 296);
    panel->SetPicture(TVuskPanelState::WpsNormal, vusktest::Gradient(556, 296, 0xFFF4F7FB, 0xFFDCE4EE));

    auto* name = Edit(form, panel, 16, 16, L"Corvane Helmstrand");
    auto* secret = Edit(form, panel, 16, 50, L"hidden words");
    // The mask character must not change the stored text, which is compared with the plain words
    // further down.
    secret->PasswordChar = L'*';
    auto* empty = Edit(form, panel, 16, 84, L"");
    Bar(form, panel, TVuskScrollkind::skHor, RECT{16, 124, 236, 139});
    Bar(form, panel, TVuskScrollkind::skVer, RECT{250, 16, 265, 276});

    auto* images = new TVuskImageList(form);
    // The cell size has to match the strip: six discs of 40 pixels give the image indexes 0 to 5
    // used by the items below.
    images->ImgWidth = images->ImgHeight = 40;
    images->SetImage(vusktest::DiscStrip(40, 6));
    images->BeginLoading();
    images->FinishLoading();
    auto* look = new TVuskScrollBarRes(form);
    look->ImgBack = Solid(20, 30, 0xFFC8D0DC);
    look->ImgSlider = vusktest::ButtonStrip(10, 30, 4);
    look->SliderSplit = TVuskPadding{0, 8, 0, 22};
    look->ShowButton = false;
    auto* view = new TVuskSkinView(form);
    view->SetParent(panel);
    view->SetBounds(280, 16, 260, 260);
    view->ItemWidth = 40;
    // An item of 62 leaves 22 pixels below its 40-pixel picture for the caption.
    view->ItemHeight = 62;
    // Two 40-pixel cells side by side: the left one stays fully transparent, and the loop gives
    // the right one (x from 40 to 79) a blue rim.
    view->Imgitem = Solid(80, 40, 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 40; x < 80; ++x)
            if (x == 40 || y == 0 || x == 79 || y == 39) view->Imgitem.SetPixel(x, y, 0xFF2C64B4);
    view->SetVuskImgList(images);
    view->SetVerScrollRes(look);
    view->BeginUpdate();
    // Short names that fit under a picture, and one that is cut with an ellipsis.
    const wchar_t* names[] = {L"Blue", L"Sand", L"Mint", L"Rose", L"Dusk", L"Graphite"};
    for (int i = 0; i < 24; ++i) {
        auto* it = new TVuskSkinItem;
        // Picture and name use the same remainder and stay paired: item 11 takes index 5 and the
        // name Graphite.
        it->SetImageIndex(i % 6);
        it->Caption = names[i % 6];
        view->AddItem(it);
    }
    view->EndUpdate();

    form->FinishLoading();
    ASSERT_TRUE(paintor->Hooked());
    form->Show();
    vusktest::Pump(20);
    view->UpdateScrollBar();
    // RDW_FRAME includes the non-client area, where the caption is painted, and RDW_UPDATENOW has
    // the painting done before the call returns.
    RedrawWindow(form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_FRAME | RDW_ERASE | RDW_ALLCHILDREN);
    vusktest::Pump(10);
    EXPECT_EQ(secret->Text(), L"hidden words");
    EXPECT_TRUE(empty->Text().empty());
    EXPECT_EQ(name->Text(), L"Corvane Helmstrand");

    // The panel as the controls render it, checked cell by cell.
    TBitmap32 render;
    RenderControl(panel, render);
    EXPECT_TRUE(vusktest::SaveOpaque(render, L"vusk_gallery2_render.png"));
    // The lower limit on the count keeps the check from passing when few or no cells were
    // examined.
    EXPECT_GT(vuskgallery::ExpectNoEmptyOrBlackCells(panel, render), 12);

    // The popup menu, open at the window's right with a checked item, a radio pair, a separator and
    // a submenu shown open.
    auto* menu = new TVuskPopupMenu(form);
    menu->ImgBack = vusktest::AlphaFrame(40, 8, 0, 0xFFF4F6FA);
    menu->ImgSplit = TVuskPadding{12, 12, 28, 28};
    menu->ImgItem = vusktest::ButtonStrip(40, 22, 4);
    menu->ItemSplit = TVuskPadding{6, 0, 34, 0};
    menu->ImgSubArrow = Solid(8 * 3, 8, 0xFF2C64B4);
    menu->ImgBtnUpDown = Solid(16 * 6, 10, 0xFF808080);
    menu->ImgLine = Solid(10, 2, 0xFFC0C0C0);
    menu->ImgCheck = Solid(12 * 2, 12, 0xFF30A060);
    menu->ImgRadio = Solid(12 * 2, 12, 0xFFA03060);
    menu->FontSelect.SetStyle(fsBold);
    menu->BeginLoading();
    menu->FinishLoading();
    auto* clean = Item(L"Clean now");
    // Index -1 appends, so rows keep the order of these calls. The later Items(3) and Items(4)
    // depend on it: 0 is Clean now, 1 the tray row, 2 the separator, 3 and 4 the radio pair.
    menu->AddItem(clean, -1);
    auto* tray = Item(L"Show tray icon");
    tray->Checked = true;
    menu->AddItem(tray, -1);
    menu->AddItem(Item(L"-"), -1);
    for (const wchar_t* c : {L"Small icons", L"Large icons"}) {
        auto* r = Item(c);
        r->RadioItem = true;
        r->GroupIndex = 1;
        // Only Large icons starts with L, so exactly one item of group 1 is checked.
        r->Checked = c[0] == L'L';
        menu->AddItem(r, -1);
    }
    auto* skins = Item(L"Skins");
    for (const wchar_t* c : {L"Blue", L"Graphite", L"Sand"}) Item(c, skins);
    menu->AddItem(skins, -1);
    RECT wr;
    GetWindowRect(form->Handle(), &wr);
    // Popup returns while the menu is still open, so the test can go on to drive it.
    menu->Popup(wr.right + 8, wr.top + 40);
    ASSERT_TRUE(menu->IsOpen());
    const POINT sub{(skins->ItemRect.left + skins->ItemRect.right) / 2, (skins->ItemRect.top + skins->ItemRect.bottom) / 2};
    // The move is sent straight to the menu's window, aimed at the middle of the Skins row, so the
    // real pointer stays where it is.
    SendMessageW(menu->LevelForm(0)->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(sub.x, sub.y));
    vusktest::Pump(80);
    // This has to stop the test on failure, because the submenu's form is dereferenced below.
    ASSERT_NE(menu->LevelForm(1), nullptr);
    EXPECT_TRUE(vusktest::SaveOverGrey(menu->LevelBitmap(0), L"vusk_gallery2_menu.png"));
    EXPECT_TRUE(vusktest::SaveOverGrey(menu->LevelBitmap(1), L"vusk_gallery2_submenu.png"));
    // Every visible row of both levels holds a picture where the level's bitmap is drawn.
    for (int level = 0; level < 2; ++level) {
        std::vector<RECT> rows;
        // The separator, Items(2), is left out since it is no picture row. The const reference
        // keeps the temporary list alive for the loop that follows.
        const auto& items = level == 0 ? std::vector<TVuskMenuItem*>{clean, tray, menu->Items(3), menu->Items(4), skins}
                                       : skins->Items;
        for (TVuskMenuItem* i : items) rows.push_back(i->ItemRect);
        testsupport::ExpectCellsDrawn(menu->LevelBitmap(level), POINT{0, 0}, rows,
                                      "menu level " + std::to_string(level));
    }

    // The screen: the captioned window and the open menu beside it.
    RECT m0, m1;
    GetWindowRect(menu->LevelForm(0)->Handle(), &m0);
    GetWindowRect(menu->LevelForm(1)->Handle(), &m1);
    RECT all;
    UnionRect(&all, &wr, &m0);
    UnionRect(&all, &all, &m1);
    InflateRect(&all, 6, 6);
    TBitmap32 screen(all.right - all.left, all.bottom - all.top);
    HDC sdc = GetDC(nullptr);
    // Screen coordinates become bitmap coordinates by subtracting the left and top of the joined
    // rectangle, as the band sample below also does.
    BitBlt(screen.Handle(), 0, 0, screen.Width(), screen.Height(), sdc, all.left, all.top, SRCCOPY);
    ReleaseDC(nullptr, sdc);
    // GDI may batch drawing calls, so they are flushed before the pixels are read from memory.
    GdiFlush();
    EXPECT_TRUE(vusktest::SaveOpaque(screen, L"vusk_gallery2_screen.png"));
    // The caption band is on screen in its skin's colours (not black, not the system's frame).
    const TColor32 band = screen.Pixel(wr.left - all.left + (wr.right - wr.left) / 2, wr.top - all.top + 16);
    // The mask drops the alpha byte, which a screen copy does not fill in meaningfully. The sample
    // lies 16 pixels below the window's top, inside the 30-pixel caption.
    EXPECT_NE(band & 0xFFFFFF, 0u);
    EXPECT_GT(band & 0xFF, (band >> 16) & 0xFF);  // blue over red

    // The menu is closed and its messages pumped before the form that owns it is deleted.
    menu->CloseMenu();
    vusktest::Pump(3);
    delete form;
    SetDwmCompositionSource(nullptr);
}
