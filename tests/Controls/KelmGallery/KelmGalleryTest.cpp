// A gallery of every simple Kelm control on one window in the default look, shown under Xvfb; the
// screen and the presented buffer are kept in the test results for a look.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmCombobox.h"
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmEdit.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmMemo.h"
#include "Controls/Kelm/KelmMenuButton.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "Controls/Kelm/KelmImage.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmLabel.h"
#include "../Kelm/KelmTestKit.h"
#include "tests/support/CellCheck.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {

// A gallery page: the test host in the default frame look with a caption.
class TSkinnedPage : public TKelmTestHost {
public:
    // The base host is built with the size first, because the frame skinned here has to exist by
    // then. The style is a separate object handed this page as its owner; the skin call fills the
    // frame and the style together, so both are passed.
    TSkinnedPage(int w, int h, const wchar_t* caption) : TKelmTestHost(w, h)
    {
        // The corner at (20, 20) leaves room for the tests, which widen the window's rectangle by
        // 8 pixels before grabbing the screen: the picture then starts at 12 and not off the
        // screen.
        SetBounds(20, 20, w, h);
        style = new TKelmFormStyle(this);
        ApplyDefaultSkin(*frame, *style);
        frame->SetCaption(caption);
    }
    TKelmFormStyle* style;
};

// The constructor lays out the whole page and keeps pointers to the controls a test drives or
// reads later. The disk map is left without block states here, since they depend on its column and
// row counts, which the test asks for after a rebuild.
class TGallery : public TSkinnedPage {
public:
    TGallery() : TSkinnedPage(720, 520, L"Corvane Helmstrand - control gallery")
    {
        frame->SupportReSize = true;
        // One style object serves all four check boxes below, so the skin is applied to it once
        // and each box just refers to it. The font style made next is shared in the same way by
        // the link label and the boxes.
        checks = new TKelmCommonCtrlStyle(this);
        ApplyDefaultSkin(*checks);
        fonts = new TKelmFontStyle(this);
        fonts->FontNormal.SetColor(0x303030);
        fonts->FontOver.SetColor(0xD96F1E);
        fonts->FontDown.SetColor(0xA65315);

        // The left margin of the page. Columns are counted from it, so moving it shifts nearly
        // everything together; the pointer position the test sends to the map is a fixed number
        // and would not follow.
        const int L = 24;
        auto* title = Add<TKelmLabel>(L, 48, 300, 24);
        title->Font().SetSize(11);
        title->Font().SetStyle(fsBold);
        title->Font().SetColor(0x303030);
        title->SetCaption(L"Labels, buttons and switches");
        auto* link = Add<TKelmLabel>(L, 74, 200, 20);
        link->SetFontStyle(fonts);
        link->SetCaption(L"A label with state fonts");
        // The 110 pixel box is narrower than its caption, so the page shows how a label draws a
        // text it has to cut.
        auto* cut = Add<TKelmLabel>(L + 210, 74, 110, 20);
        cut->Font().SetColor(0x303030);
        cut->SetCaption(L"A caption that does not fit");
        auto* glow = Add<TKelmLabel>(L + 340, 70, 160, 26);
        glow->Font().SetColor(0xD96F1E);
        glow->Font().SetStyle(fsBold);
        glow->SetBlurColor(0xFFE0C0);
        glow->BlurRadius = 3;
        glow->SetCaption(L"Glowing caption");
        // This label takes its text in runs, each with its own colour and style. The order of the
        // calls is the reading order: the five runs give "Found 1,284 problems in 17 categories"
        // with the two numbers in the bold font b.
        auto* colour = Add<TKelmColorLabel>(L, 98, 420, 22);
        TFontInfo a, b;
        a.Color = 0x303030;
        b.Color = 0x1E1ED9;
        b.Style = fsBold;
        colour->AddText(L"Found ", a);
        colour->AddText(L"1,284", b);
        colour->AddText(L" problems in ", a);
        colour->AddText(L"17", b);
        colour->AddText(L" categories", a);

        const wchar_t* names[4] = {L"Scan now", L"Disabled", L"Tab one", L"Tab two"};
        // A step of 112 with a width of 104 leaves 8 pixels between buttons: they start at 24,
        // 136, 248 and 360. Index 1 is the disabled one, and 2 and 3 are tabs that share group 1.
        // The test relies on these places: it hovers button 0 and puts button 3 in the selected
        // state.
        for (int i = 0; i < 4; ++i) {
            auto* btn = Add<TKelmButton>(L + i * 112, 128, 104, 28);
            ApplyDefaultSkin(*btn);
            btn->Font().SetColor(0x303030);
            btn->SetCaption(names[i]);
            if (i == 1) btn->SetEnabled(false);
            if (i >= 2) {
                btn->ButtonTab = true;
                btn->GroupIndex = 1;
            }
            buttons[i] = btn;
        }
        const wchar_t* checkNames[4] = {L"Check box", L"Checked", L"Radio one", L"Radio two"};
        // Same columns as the buttons above. Items 0 and 1 are check boxes and 2 and 3 radio
        // items; checking 1 and 2 gives one marked and one unmarked of each kind.
        for (int i = 0; i < 4; ++i) {
            auto* cb = Add<TKelmCheckBox>(L + i * 112, 166, 108, 20);
            cb->SetCheckBoxStyle(checks);
            cb->SetFontStyle(fonts);
            cb->RadioItem = i >= 2;
            cb->SetCaption(checkNames[i]);
            cb->SetChecked(i == 1 || i == 2);
        }
        for (int i = 0; i < 2; ++i) {
            auto* sw = Add<TKelmSwitch>(L + 460 + i * 60, 128, 44, 24);
            ApplyDefaultSkin(*sw);
            sw->SetIsOn(i == 1);
        }

        auto* panel = Add<TKelmPanel>(L, 200, 320, 150);
        ApplyDefaultSkin(*panel);
        // Built by hand, as its parent is the panel. Its bounds are therefore counted from the
        // panel's corner and not from the frame's, as are those of the progress bars and animators
        // below.
        auto* inPanel = new TKelmLabel(this);
        inPanel->SetBounds(12, 10, 290, 20);
        inPanel->Font().SetColor(0x303030);
        inPanel->Font().SetStyle(fsBold);
        inPanel->SetCaption(L"Panel with progress and animation");
        inPanel->SetParent(panel);
        progress = new TKelmProgress(this);
        progress->SetBounds(12, 42, 296, 14);
        progress->SetParent(panel);
        ApplyDefaultSkin(*progress);
        // The bar carries two values at once, a position of 64 and a load value of 82. They differ
        // so that the two can be told apart in the picture.
        progress->SetPosition(64);
        progress->SetLoadValue(82);
        auto* percent = new TKelmProgress(this);
        percent->SetBounds(12, 66, 296, 20);
        percent->SetParent(panel);
        ApplyDefaultSkin(*percent);
        percent->Font().SetColor(0x303030);
        percent->SetShowPrecent(true);
        percent->SetAheadPrecentStr(L"Cleaning ");
        percent->SetPosition(35);
        // One animator for each state in the table. With a step of 44 the last one runs from 188
        // to 220 across and from 100 to 132 down, inside the 320 by 150 panel.
        for (int i = 0; i < 5; ++i) {
            auto* ani = new TKelmAnimator(this);
            ani->SetBounds(12 + i * 44, 100, 32, 32);
            ani->SetParent(panel);
            ApplyDefaultSkin(*ani);
            const TKelmAniState states[5] = {WaRuning, WaStart, Wainfo, WaWarning, WaComplete};
            ani->SetStatus(states[i]);
            // The first animator has the running state, and the test expects its timer to be on.
            // Putting another state first in the table would break that check.
            if (i == 0) spinner = ani;
        }
        auto* image = Add<TKelmImage>(L + 340, 200, 64, 64);
        // The picture is 48 pixels square in a 64 pixel control, so centring it leaves 8 pixels on
        // each side. The two white strokes meet at (21, 34) and form a tick.
        TBitmap32 pic(48, 48);
        defaultskin::FillRoundRect(pic, RECT{0, 0, 48, 48}, 10, 0xFF2E9E5B, 0);
        defaultskin::DrawLine(pic, 12, 25, 21, 34, 4, 0xFFFFFFFF);
        defaultskin::DrawLine(pic, 21, 34, 37, 15, 4, 0xFFFFFFFF);
        TPicture p;
        TPngImage png;
        png.AssignFrom(pic);
        p.SetPng(png);
        image->SetPicture(p);
        image->SetCenter(true);

        const wchar_t* hints[3] = {L"3 startup items slow down your computer.", L"Your registry was backed up today.",
                                   L"The disk could not be read."};
        // The loop index is cast straight to the hint kind, so the texts must stay in the order of
        // that enumeration. The rows start at 276, 312 and 348, and the last ends at 378, clear of
        // the map at 392.
        for (int i = 0; i < 3; ++i) {
            auto* h = Add<TKelmPanelHint>(L + 340, 276 + i * 36, 330, 30);
            ApplyDefaultSkin(*h);
            h->SetHintKind(static_cast<TKelmHintKind>(i));
            h->SetHintStr(hints[i]);
        }
        map = Add<TKelmDiskMap>(L, 392, 660, 112);
        ApplyDefaultSkin(*map);
        map->SetColor(clWhite);
    }
    TKelmCommonCtrlStyle* checks;
    TKelmFontStyle* fonts;
    TKelmButton* buttons[4];
    TKelmProgress* progress;
    // The null is set before the constructor's body runs, so the pointer stored in the animator
    // loop is kept.
    TKelmAnimator* spinner = nullptr;
    TKelmDiskMap* map;
};

// The second page: the input controls.
class TInputGallery : public TSkinnedPage {
public:
    // Fills the upper half of the page itself and leaves the lower half, from y = 312 down, to
    // AddTextControls, which it calls last. The pointers set there hold nothing useful before that
    // call.
    TInputGallery() : TSkinnedPage(520, 600, L"Corvane Helmstrand - input controls")
    {
        auto* title = Add<TKelmLabel>(24, 48, 300, 24);
        title->Font().SetSize(11);
        title->Font().SetStyle(fsBold);
        title->Font().SetColor(0x303030);
        title->SetCaption(L"Scroll bars");
        // Vertical bars: plain, near the end, disabled; a horizontal bar below them.
        for (int i = 0; i < 3; ++i) {
            // Each bar gets a style of its own, since the skin call fills a bar and its style as a
            // pair.
            auto* st = new TKelmScrollStyle(this);
            // The width of 12 is a starting value: the test expects the bar to end up as wide as
            // one cell of the skin's scroll bar picture, whatever is asked for here.
            auto* bar = Add<TKelmScrollBar>(24 + i * 28, 80, 12, 220);
            ApplyDefaultSkin(*bar, *st);
            bar->SetPageSize(i == 0 ? 20 : 40);
            bar->SetPosition(i == 1 ? 55 : 10);
            if (i == 2) bar->SetEnabled(false);
            vbars[i] = bar;
        }
        auto* hst = new TKelmScrollStyle(this);
        hbar = new TKelmScrollBar(this);
        // The kind is set first, ahead of bounds, parent and skin, so the bar is already
        // horizontal when they reach it. That is why this bar is put together step by step and not
        // with Add.
        hbar->SetKind(skHor);
        hbar->SetBounds(120, 80, 360, 12);
        hbar->SetParent(frame);
        ApplyDefaultSkin(*hbar, *hst);
        hbar->SetPageSize(30);
        hbar->SetPosition(35);

        auto* title2 = Add<TKelmLabel>(120, 110, 300, 24);
        title2->Font().SetSize(11);
        title2->Font().SetStyle(fsBold);
        title2->Font().SetColor(0x303030);
        title2->SetCaption(L"Up-down and track bar");
        number = Add<TKelmUpDown>(120, 140, 110, 25);
        ApplyDefaultSkin(*number);
        // Both limits are in place before the position is set, and 12 lies between 4 and 30.
        number->SetMax(30);
        number->SetMin(4);
        number->SetPosition(12);
        clock = Add<TKelmUpDown>(250, 140, 130, 25);
        // The time format is switched on before the hour and minute are given. Seconds are not
        // set, and the test expects the text "08 : 30 : 00", so they have to start at zero.
        clock->SetUseTimeFormat(true);
        ApplyDefaultSkin(*clock);
        clock->SetHour(8);
        clock->SetMinute(30);
        auto* off = Add<TKelmUpDown>(400, 140, 80, 25);
        ApplyDefaultSkin(*off);
        off->SetEnabled(false);
        for (int i = 0; i < 2; ++i) {
            auto* t = Add<TKelmTrackBar>(120, 190 + i * 34, 360, 22);
            ApplyDefaultSkin(*t);
            t->SetPosition(i == 0 ? 40 : 75);
            if (i == 1) t->SetEnabled(false);
            tracks[i] = t;
        }
        AddTextControls();
    }
    // Edits, a combo box, a menu button with its menu, and a memo.
    void AddTextControls()
    {
        auto* title3 = Add<TKelmLabel>(24, 312, 400, 24);
        title3->Font().SetSize(11);
        title3->Font().SetStyle(fsBold);
        title3->Font().SetColor(0x303030);
        title3->SetCaption(L"Edits, combo box, menu button and memo");
        editStyle = new TKelmEditStyle(this);
        ApplyDefaultSkin(*editStyle);
        // The first text must begin with "C:\Users": a test selects its first eight characters
        // with the keyboard and compares them. It is also far longer than its 220 pixel box, so
        // the edit has to deal with text that does not fit.
        const wchar_t* texts[3] = {L"C:\\Users\\Public\\Documents\\Corvane Helmstrand\\Reports\\cleanup.txt",
                                   L"secret", L"Read only"};
        // The three boxes span 24 to 244, 260 to 380 and 390 to 496. The menu button and the memo
        // below end at 496 too, so a change of width here breaks the common right edge.
        const int lefts[3] = {24, 260, 390}, widths[3] = {220, 120, 106};
        for (int i = 0; i < 3; ++i) {
            edits[i] = Add<TKelmEdit>(lefts[i], 342, widths[i], 25);
            edits[i]->SetEditStyle(editStyle);
            edits[i]->SetText(texts[i]);
        }
        edits[1]->SetPasswordChar(L'*');
        edits[2]->OnlyRead = true;
        edits[2]->SetEnabled(false);
        comboStyle = new TKelmComboBoxStyle(this);
        ApplyDefaultSkin(*comboStyle);
        // The same font style goes to the combo box and to the popup menu further down; a change
        // to it shows in both.
        fonts = new TKelmFontStyle(this);
        ApplyDefaultMenuFonts(*fonts);
        listScroll = new TKelmScrollStyle(this);
        ApplyDefaultSkin(*listScroll, skVer);
        combo = Add<TKelmCombobox>(24, 380, 220, 25);
        combo->SetComboBoxStyle(comboStyle);
        combo->SetFontStyle(fonts);
        combo->SetVerScrollStyle(listScroll);
        for (const wchar_t* c : {L"Every day", L"Every week", L"Every month", L"At start-up", L"Never", L"When idle",
                                 L"On battery", L"On power", L"Weekly on Monday", L"Weekly on Friday"})
            combo->AddItem()->Caption = c;
        // Ten items were added and six are shown at a time, so four stay out of view and the open
        // list needs its scroll bar.
        combo->ShowitemCount = 6;
        combo->Setindex(1);
        menuStyle = new TKelmPopupMenuStyle(this);
        menu = new TKelmPopupMenu(this);
        ApplyDefaultSkin(*menu, *menuStyle, *fonts);
        // With a parent the new item is attached at once. With null it belongs to no menu yet, and
        // the caller has to pass it to menu->Add, or it will not appear.
        auto add = [](TKelmMenuItem* parent, const wchar_t* caption) {
            auto* it = new TKelmMenuItem();
            it->SetCaption(caption);
            if (parent) parent->Add(it);
            return it;
        };
        auto* quick = add(nullptr, L"Quick defragment");
        quick->ShortCut = ShortCut(VK_F5, 0);
        quick->Checked = true;
        menu->Add(quick);
        menu->Add(add(nullptr, L"-"));
        // The branch goes two levels below the menu: this item holds "Chosen drives", which holds
        // the two drive letters. Both are kept as fields because a test hovers them in turn to
        // open levels 1 and 2.
        modes = add(nullptr, L"Full optimisation");
        add(modes, L"All drives");
        add(modes, L"System drive");
        drives = add(modes, L"Chosen drives");
        add(drives, L"C:");
        add(drives, L"D:");
        menu->Add(modes);
        auto* off = add(nullptr, L"Boot-time defragment");
        off->Enabled = false;
        menu->Add(off);
        menuButton = Add<TKelmMenuButton>(260, 379, 236, 28);
        ApplyDefaultSkin(*menuButton);
        menuButton->SetCaption(L"Defragment");
        menuButton->BtnMenu = menu;
        memoScroll = new TKelmScrollStyle(this);
        ApplyDefaultSkin(*memoScroll, skVer);
        memo = Add<TKelmMemo>(24, 420, 472, 150);
        memo->SetVerScrollStyle(memoScroll);
        TFont mf;
        mf.SetName(L"Tahoma");
        // A negative height asks for the height of the characters without the extra leading, as in
        // a Windows LOGFONT. Eleven pixels match 8 points at 96 dpi: 8 * 96 / 72 = 10.67, rounded
        // up.
        mf.SetHeight(-11);
        mf.SetColor(0x303030);
        memo->SetTxtFont(mf);
        std::vector<std::wstring> notes{L"What is new in this version:"};
        // With the heading this makes fifteen paragraphs. Even unwrapped, at 11 pixels each, they
        // need 165 pixels, more than the memo's height of 150, and a test expects the vertical bar
        // to show.
        for (int i = 1; i <= 14; ++i)
            notes.push_back(L"  " + std::to_wstring(i) + L". The registry cleaner writes its backup before anything "
                                                         L"is removed, and the list shows what each entry points at.");
        memo->SetLines(notes);
    }
    TKelmScrollBar* vbars[3];
    TKelmScrollBar* hbar;
    TKelmUpDown *number, *clock;
    TKelmTrackBar* tracks[2];
    TKelmEditStyle* editStyle;
    TKelmEdit* edits[3];
    TKelmComboBoxStyle* comboStyle;
    TKelmFontStyle* fonts;
    TKelmScrollStyle *listScroll, *memoScroll;
    TKelmCombobox* combo;
    TKelmPopupMenuStyle* menuStyle;
    TKelmPopupMenu* menu;
    TKelmMenuItem *modes, *drives;
    TKelmMenuButton* menuButton;
    TKelmMemo* memo;
};


// The third page: the data controls (tree, check and radio groups, page view).
class TDataGallery : public TSkinnedPage {
public:
    TDataGallery() : TSkinnedPage(760, 560, L"Corvane Helmstrand - data controls")
    {
        // Two lists hold the same six pictures, at 32 pixels for the page view and at 16 for the
        // tree. Each pass of the loop adds one bitmap to both, so an index means the same picture
        // in either list.
        icons = new TKelmBMP32List(this);
        icons->ImgWidth = icons->ImgHeight = 32;
        small = new TKelmBMP32List(this);
        small->ImgWidth = small->ImgHeight = 16;
        // One tint for each picture, with the alpha in the top byte. The count sets the range of
        // valid image indexes, 0 to 5; the tree nodes use 0 to 5 and the tiles wrap with i % 6, so
        // removing a tint means changing both.
        const TColor32 tints[6] = {0xFF2D7FD9, 0xFF2E9E5B, 0xFFE8A317, 0xFFD93B3B, 0xFF8E5BD9, 0xFF5A6270};
        for (int i = 0; i < 6; ++i) {
            for (int size : {32, 16}) {
                TBitmap32 pic(size, size);
                // Starting from zero keeps the pixels outside the rounded square fully
                // transparent, so the control's background shows at the corners.
                pic.Clear(0);
                defaultskin::FillRoundRect(pic, RECT{1, 1, size - 1, size - 1}, size / 5, tints[i], 0);
                // A page with lines of text: nothing like a check mark.
                const double u = size / 32.0;
                // The shape is designed on a 32 pixel grid and scaled by u, with fractions cut
                // off. At size 16, u is 0.5 and the sheet becomes 4, 3, 11, 13, as 4.5 and 11.5
                // lose their halves.
                defaultskin::FillRoundRect(pic, RECT{int(9 * u), int(6 * u), int(23 * u), int(26 * u)}, 2, 0xFFFFFFFF, 0);
                // The lines lie at 11, 16 and 21 on the 32 pixel grid, and the last ends at 17
                // instead of 20, like the end of a paragraph. They use the tint, so they look like
                // holes in the white sheet.
                for (int l = 0; l < 3; ++l)
                    defaultskin::DrawLine(pic, 12 * u, (11 + 5 * l) * u, (l == 2 ? 17 : 20) * u, (11 + 5 * l) * u, 1.6 * u, tints[i]);
                (size == 32 ? icons : small)->AddBitmap(pic, L"icon" + std::to_wstring(i), false);
            }
        }
        auto title = [&](int x, int y, const wchar_t* text) {
            auto* t = Add<TKelmLabel>(x, y, 330, 22);
            t->Font().SetSize(11);
            t->Font().SetStyle(fsBold);
            t->Font().SetColor(0x303030);
            t->SetCaption(text);
        };
        title(24, 44, L"Scan results");
        tree = Add<TKelmTreeView>(24, 72, 330, 300);
        auto* vs = new TKelmScrollStyle(this);
        ApplyDefaultSkin(*tree, vs);
        tree->ShowCheckBox = true;
        tree->SetImagelist(small);
        tree->Font().SetColor(0x303030);
        tree->BeginUpdate();
        // A top-level row is created by the tree itself; a child is created here and handed to its
        // parent. The row is returned so that further rows can be hung below it.
        auto node = [&](TKelmTVItem* parent, const wchar_t* caption, int state, int icon) {
            TKelmTVItem* n = parent ? new TKelmTVItem() : tree->AddItem();
            if (parent) parent->AddChild(n);
            n->Caption = caption;
            n->CheckState = state;
            n->ImageIndex = icon;
            return n;
        };
        // The check states are given by hand and nothing here works them out from the children. A
        // parent is marked mixed because its children differ, so a change to a child's state means
        // looking at its parents too.
        TKelmTVItem* reg = node(nullptr, L"Registry problems", csMixed, 0);
        node(reg, L"Invalid file types (12)", csChecked, 0);
        node(reg, L"Obsolete software (3)", csUnchecked, 0);
        TKelmTVItem* dll = node(reg, L"Missing shared DLLs", csMixed, 0);
        node(dll, L"C:\\Program Files\\Old\\helper.dll", csChecked, 5);
        node(dll, L"C:\\Windows\\gone.dll", csUnchecked, 5);
        // Both levels must be open for the two DLL rows to be seen. The junk row is not opened
        // here.
        dll->Expanded = reg->Expanded = true;
        TKelmTVItem* junk = node(nullptr, L"Junk files (1.2 GB)", csChecked, 1);
        node(junk, L"Temporary files", csChecked, 1);
        TKelmTVItem* priv = node(nullptr, L"Privacy traces", csUnchecked, 2);
        node(priv, L"Recent documents", csUnchecked, 2);
        priv->Expanded = true;
        TKelmTVItem* off = node(nullptr, L"Startup items (locked)", csUnchecked, 3);
        off->Enabled = false;
        // With the open branches these eight make eighteen rows, which would fit the height of 300
        // only at under 17 pixels a row; a test expects the tree's bar to be visible. Services 3
        // and 6 are checked. The temporary string lives to the end of the statement, so the
        // pointer is good throughout node().
        for (int i = 1; i <= 8; ++i) node(nullptr, (L"Service " + std::to_wstring(i)).c_str(), i % 3 == 0 ? csChecked : csUnchecked, 4);
        tree->EndUpdate();
        selectedRow = junk;
        junk->Selected = true;
        // The row to hover is another one than the selected row, so the hot and the selected look
        // both show in the picture.
        hoverRow = priv;

        title(380, 44, L"File types");
        types = Add<TKelmCheckRadioGroup>(380, 72, 356, 124);
        ApplyDefaultSkin(*types);
        types->SetItemWidth(116);
        types->Font().SetColor(0x303030);
        types->SetColor(clWhite);
        const wchar_t* exts[10] = {L"*.tmp", L"*.bak", L"*.old", L"*.chk", L"*.log", L"*.dmp", L"*.gid", L"~*.*", L"*.$$$", L"thumbs.db"};
        types->BeginUpdate();
        // The flags are spread to show many mixes: items 1, 4 and 7 are unchecked, 8 is disabled,
        // and 5 to 9 carry a hint. Item 4, selected below, is therefore an unchecked one, while
        // item 0, which the test hovers, is checked.
        for (int i = 0; i < 10; ++i) {
            TKelmCRItem* it = types->AddItem();
            it->Caption = exts[i];
            it->Checked = i % 3 != 1;
            it->Enabled = i != 8;
            if (i >= 5) it->HintText = L"Files of this type are removed in a deep clean";
        }
        types->GetItem(4)->Selected = true;
        types->EndUpdate();
        radios = Add<TKelmCheckRadioGroup>(380, 204, 356, 26);  // one row: the items run across
        radios->SetRadioItem(true);
        ApplyDefaultSkin(*radios);
        // Three items of 116 take 348 of the 356 pixels, so they fit side by side. A test checks
        // where the third one starts, so this width is also written there.
        radios->SetItemWidth(116);
        radios->Font().SetColor(0x303030);
        radios->SetColor(clWhite);
        radios->BeginUpdate();
        const wchar_t* modes[3] = {L"Quick", L"Normal", L"Deep"};
        for (int i = 0; i < 3; ++i) {
            TKelmCRItem* it = radios->AddItem();
            it->Caption = modes[i];
            it->Checked = i == 1;
        }
        radios->EndUpdate();

        title(380, 240, L"Tools");
        tools = Add<TKelmPageView>(380, 268, 356, 164);  // two rows of five: two pages
        ApplyDefaultSkin(*tools);
        tools->SetImagelist(icons);
        // Five tiles of 70 take 350 pixels, and with the left padding of 3 they still fit in 356;
        // a wider tile would drop a column. Two rows of 74 take 148 of the 164 pixels, and a third
        // has no room. Ten of the twelve items fill the first page, and two go to the second.
        tools->SetPageItemWidth(70);
        tools->SetPageItemHeight(74);
        tools->SetPageitemMarginX(0);
        tools->SetPageitemMarginY(4);
        TKelmPadding box;
        box.Left = 3;
        box.Top = 4;
        tools->SetPageWorkBox(box);
        tools->BorderColor = 0xCFC2B8;
        const wchar_t* names[12] = {L"Registry", L"Junk", L"Privacy", L"Startup", L"Services", L"Defrag",
                                    L"Erase", L"Monitor", L"Restore", L"Backup", L"Uninstall", L"Settings and more"};
        tools->BeginUpdate();
        for (int i = 0; i < 12; ++i) {
            TKelmPvItem* it = tools->AddItem();
            it->Caption = names[i];
            it->ImageIndex = i % 6;
            it->Enabled = i != 7;
        }
        tools->EndUpdate();
    }
    TKelmBMP32List *icons, *small;
    TKelmTreeView* tree;
    TKelmTVItem *selectedRow, *hoverRow;
    TKelmCheckRadioGroup *types, *radios;
    TKelmPageView* tools;
};

// Where a control's skin has a picture, in control coordinates: one rule per control kind (the
// first that takes the control answers); every other control is checked over its whole rectangle.
// A new control kind adds its rule here.
using TCellRule = std::function<bool(TControl* c, std::vector<RECT>& cells)>;
// Walks a node and its open branches and collects the parts that have a picture: the check box,
// the button of a node with children, and the whole row when it is selected. Rectangles without
// width are skipped, as there would be nothing to look at. Children of a closed node are not
// visited, because they are not on the screen.
void TreeCells(const TKelmTVItem* n, std::vector<RECT>& cells)
{
    if (n->CheckRect.right > n->CheckRect.left) cells.push_back(n->CheckRect);
    if (n->GetCount() > 0 && n->ButtonRect.right > n->ButtonRect.left) cells.push_back(n->ButtonRect);
    if (n->Selected && n->ItemRect.right > n->ItemRect.left) cells.push_back(n->ItemRect);
    if (n->Expanded)
        for (int i = 0; i < n->GetCount(); ++i) TreeCells(n->GetItem(i), cells);
}
// The list is built once, on the first call, and shared after that. A rule answers true when the
// control is of its kind, even if it added no cells; the caller then does not fall back to the
// whole rectangle. Since dynamic_cast also accepts derived classes, a rule for a derived control
// must stand before the one for its base.
const std::vector<TCellRule>& CellRules()
{
    static const std::vector<TCellRule> rules = {
        [](TControl* c, std::vector<RECT>& cells) {
            auto* t = dynamic_cast<TKelmTreeView*>(c);
            if (!t) return false;
            for (int i = 0; i < t->GetCount(); ++i) TreeCells(t->GetItem(i), cells);
            return true;
        },
        [](TControl* c, std::vector<RECT>& cells) {
            auto* g = dynamic_cast<TKelmCheckRadioGroup*>(c);
            if (!g) return false;
            for (int i = 0; i < g->GetCount(); ++i)
                if (g->GetItem(i)->MarkRect.right > g->GetItem(i)->MarkRect.left) cells.push_back(g->GetItem(i)->MarkRect);
            return true;
        },
        [](TControl* c, std::vector<RECT>& cells) {
            auto* v = dynamic_cast<TKelmPageView*>(c);
            if (!v) return false;
            // Items with a negative tile cell, or with a rectangle that starts left of the
            // control, are passed over, so tiles without a place in the current picture are not
            // checked.
            for (int i = 0; i < v->GetCount(); ++i)
                if (v->TileCell(v->GetItem(i)) >= 0 && v->GetItem(i)->ItemRect.left >= 0) cells.push_back(v->GetItem(i)->ItemRect);
            return true;
        },
    };
    return rules;
}

// Every visible Kelm control on the page (hosted scroll bars belong to their host's picture).
void CollectControls(TWinControl* parent, std::vector<TControl*>& out)
{
    // Walks depth first and lists a parent before its children; the control passed in is not
    // listed itself. A hidden or hosted control is skipped before the descent, so everything
    // inside it is left out too.
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        auto* kp = dynamic_cast<TKelmParentControl*>(c);
        if (!c->Visible() || (kp && kp->Hosted)) continue;
        out.push_back(c);
        if (auto* w = dynamic_cast<TWinControl*>(c)) CollectControls(w, out);
    }
}

// No control draws a cell that is fully transparent or black, and no pixel of a control is fully
// transparent on the opaque frame. Returns how many cells were looked at.
int ExpectNoEmptyOrBlackCells(TSkinnedPage& page)
{
    // The checks read the frame's buffer, so the page must have been shown and the messages pumped
    // before this call; otherwise there is no finished picture to judge.
    const TBitmap32& buf = *page.frame->BackBuffer;
    std::vector<TControl*> controls;
    CollectControls(page.frame, controls);
    int looked = 0;
    for (TControl* c : controls) {
        std::vector<RECT> cells;
        bool ruled = false;
        for (const TCellRule& rule : CellRules())
            if ((ruled = rule(c, cells))) break;
        // Without a rule the client rectangle stands as the single cell, so each control adds at
        // least one thing to look at unless its own rule finds none.
        if (!ruled) cells.push_back(c->ClientRect());
        const RECT root = GetRootRectOf(c);
        const std::string name = typeid(*c).name();
        // Transparent pixels are counted over the whole control, with or without a rule. The cells
        // come next: they are in control coordinates, so the control's corner in the buffer is
        // passed along to shift them.
        EXPECT_EQ(testsupport::CountCell(buf, root).clear, 0) << name;
        looked += testsupport::ExpectCellsDrawn(buf, POINT{root.left, root.top}, cells, name);
    }
    // Callers compare this count with a minimum. Without that, a page whose controls were missing
    // or hidden would pass with nothing examined.
    return looked;
}

// A timer callback gets no pointer of ours, so the box reaches it through this variable. It has to
// be set before the timer starts.
TKelmMessageBox* g_box = nullptr;

// Runs inside the box's modal loop: keeps its screenshot and answers with Enter (Yes).
void CALLBACK ShootAndAnswer(HWND, UINT, UINT_PTR id, DWORD)
{
    // Stops the timer first so the callback runs once; otherwise it would fire again while the
    // pictures are saved or after the box has gone. The timer has no window, so it is known by the
    // id passed in.
    KillTimer(nullptr, id);
    RECT r;
    GetWindowRect(g_box->Form()->Handle(), &r);
    InflateRect(&r, 8, 8);
    SaveResult(GrabScreen(r), L"kelm_gallery_message_box_screen.png");
    SaveResult(*g_box->Form()->Root()->BackBuffer, L"kelm_gallery_message_box_buffer.png");
    // The key is posted and not sent, so this callback returns before the box handles it and
    // closes.
    PostMessageW(g_box->Form()->Handle(), WM_KEYDOWN, VK_RETURN, 1);
}

}  // namespace

TEST(KelmGallery, EveryControlOnOneSkinnedWindow)
{
    auto* g = new TGallery();
    g->FinishLoading();
    g->buttons[3]->SetBtnStatus(bsSelect);
    // The column and row counts read by the loop below come from this rebuild, so it must run
    // first.
    g->map->Rebuild();
    // A fixed seed gives the same map on each run. Unsigned arithmetic wraps by definition, and
    // the upper bits are used because the low bits of such a generator repeat quickly. The first
    // step gives 3429651764; shifted by 16 that is 52332, so r is 32 and the block gets state 1.
    // Of the hundred values of r, 45, 10, 7, 4 and 2 go to states 1 to 5, and 32 to state 0.
    unsigned seed = 7;
    for (int i = 0; i < g->map->Columns() * g->map->Rows(); ++i) {
        seed = seed * 1103515245u + 12345u;
        const int r = static_cast<int>((seed >> 16) % 100);
        g->map->SetBlockState(i, r < 45 ? 1 : r < 55 ? 2 : r < 62 ? 3 : r < 66 ? 4 : r < 68 ? 5 : 0, false);
    }
    g->map->Redraw();
    g->Show();
    Pump(300);
    // The real pointer may rest over the map: the blocks stay (no hover redraw erases them).
    SendMessageW(g->frame->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(100, 420));
    // The move sent above, at (100, 420), lies inside the map, which covers 24 to 684 across and
    // 392 to 504 down. The check takes a point 3 pixels into the first block and compares the
    // frame's buffer with the map's own bitmap.
    const RECT mr = g->map->GetRootRect();
    EXPECT_EQ(g->frame->BackBuffer->Pixel(mr.left + g->map->MarginX() + 3, mr.top + g->map->MarginY() + 3),
              g->map->Map().Pixel(g->map->MarginX() + 3, g->map->MarginY() + 3));
    // Hover the first button so its over cell shows in the picture.
    const RECT br = g->buttons[0]->GetRootRect();
    // Posted in frame coordinates, hence the button's root rectangle plus 10. This comes after the
    // map check, and the pump below gives the button time to redraw before the screen is grabbed.
    PostMove(g->frame->Handle(), br.left + 10, br.top + 10);
    Pump(200);
    RECT wr;
    GetWindowRect(g->Handle(), &wr);
    InflateRect(&wr, 8, 8);
    const TBitmap32 shot = GrabScreen(wr);
    EXPECT_FALSE(SaveResult(shot, L"kelm_gallery_screen.png").empty());
    EXPECT_FALSE(SaveResult(*g->frame->BackBuffer, L"kelm_gallery_buffer.png").empty());
    EXPECT_TRUE(HasContent(*g->frame->BackBuffer, 0.3));
    EXPECT_TRUE(g->spinner->Timer()->Enabled());
    EXPECT_GT(ExpectNoEmptyOrBlackCells(*g), 20);
    delete g;
}

TEST(KelmGallery, InputControlsOnASecondPage)
{
    auto* g = new TInputGallery();
    g->FinishLoading();
    g->Show();
    Pump(300);
    // Hover the first bar's thumb so its over cell shows in the picture.
    const RECT tr = g->vbars[0]->GetRootRect();
    // The part rectangles are worked out afresh before the thumb's is read. That rectangle is
    // relative to the bar, so the move below adds the bar's own place on the frame.
    g->vbars[0]->Layout();
    const RECT th = g->vbars[0]->PartRect(TKelmScrollBar::spThumb);
    PostMove(g->frame->Handle(), tr.left + th.left + 4, tr.top + th.top + 4);
    Pump(200);
    RECT wr;
    GetWindowRect(g->Handle(), &wr);
    InflateRect(&wr, 8, 8);
    EXPECT_FALSE(SaveResult(GrabScreen(wr), L"kelm_gallery_input_screen.png").empty());
    EXPECT_FALSE(SaveResult(*g->frame->BackBuffer, L"kelm_gallery_input_buffer.png").empty());
    // The bars took their thickness from the skin and drew a thumb.
    EXPECT_EQ(g->vbars[0]->Width(), defaultskin::Skin().ScrollBack.Width() / defaultskin::Skin().ScrollBackCells);
    EXPECT_GT(g->hbar->ThumbLength(), 0);
    EXPECT_EQ(g->clock->TimeText(), L"08 : 30 : 00");
    EXPECT_GT(g->tracks[0]->SliderWidth(), 0);
    EXPECT_GT(ExpectNoEmptyOrBlackCells(*g), 8);
    delete g;
}

TEST(KelmGallery, DataControlsOnAThirdPage)
{
    auto* g = new TDataGallery();
    g->FinishLoading();
    g->Show();
    Pump(300);
    g->tree->Redraw();
    Pump(50);
    // Hover a row, a check mark of the group and a tile so their hot cells show in the picture.
    const RECT hr = g->hoverRow->TextRect;
    // Called on the control directly, so the point is in the tree's own coordinates and needs no
    // root offset. The row's text rectangle is read after the redraw and pump above, when the tree
    // has laid out its rows.
    g->tree->MouseMove(0, hr.left + 4, hr.top + 4);
    ASSERT_EQ(g->tree->HotItem(), g->hoverRow);
    const RECT mr = g->types->GetItem(0)->MarkRect;
    g->types->MouseMove(0, mr.left + 3, mr.top + 3);
    const RECT tr = g->tools->GetItem(1)->ItemRect;
    g->tools->MouseMove(0, tr.left + 5, tr.top + 5);
    ASSERT_EQ(g->tools->HotItem(), g->tools->GetItem(1));
    Pump(200);
    RECT wr;
    GetWindowRect(g->Handle(), &wr);
    InflateRect(&wr, 8, 8);
    EXPECT_FALSE(SaveResult(GrabScreen(wr), L"kelm_gallery_data_screen.png").empty());
    EXPECT_FALSE(SaveResult(*g->frame->BackBuffer, L"kelm_gallery_data_buffer.png").empty());
    // The long tree scrolls with its own skinned bar; the low radio group keeps one row.
    ASSERT_NE(g->tree->VerScrollBar(), nullptr);
    EXPECT_TRUE(g->tree->VerScrollBar()->Visible());
    EXPECT_EQ(g->radios->RowsPerColumn(), 1);
    // The third item starts two columns of 116 after the first, which starts at 2, giving 234.
    // Items running downwards would fail here.
    EXPECT_EQ(g->radios->GetItem(2)->ItemRect.left, 2 + 2 * 116);
    EXPECT_EQ(g->tools->PageCount(), 2);
    EXPECT_GT(ExpectNoEmptyOrBlackCells(*g), 20);
    delete g;
}

TEST(KelmGallery, InputPageWithMenuAndListOpen)
{
    auto* g = new TInputGallery();
    g->FinishLoading();
    g->Show();
    Pump(300);
    // The path edit focused with part of its text selected (the caret blinks off half the time).
    g->edits[0]->SetFocus();
    Pump(30);
    WORD k = VK_LEFT;
    g->edits[0]->KeyDown(k, ssCtrl);
    // Eight steps to the right with Shift select eight characters. The check below expects exactly
    // "C:\Users", so Ctrl+Left has to have taken the caret to the start of the text.
    for (int i = 0; i < 8; ++i) {
        // The key is loaded again before each call, because a handler in the VCL manner may clear
        // the variable it is given.
        k = VK_RIGHT;
        g->edits[0]->KeyDown(k, ssShift);
    }
    Pump(50);
    RECT wr;
    GetWindowRect(g->Handle(), &wr);
    InflateRect(&wr, 8, 8);
    EXPECT_FALSE(SaveResult(GrabScreen(wr), L"kelm_gallery_input_text_screen.png").empty());
    EXPECT_FALSE(SaveResult(*g->frame->BackBuffer, L"kelm_gallery_input_text_buffer.png").empty());
    EXPECT_EQ(g->edits[0]->SelText(), L"C:\\Users");
    EXPECT_TRUE(g->memo->VerBar() && g->memo->VerBar()->Visible());
    // The combo box's list, then the menu button's menu with all three levels.
    g->combo->DropDown();
    Pump(100);
    ASSERT_TRUE(g->combo->ListShowing());
    // The open list is a window of its own and may reach beyond the page, so the shot covers the
    // union of both rectangles.
    RECT lr;
    GetWindowRect(g->combo->ListForm()->Handle(), &lr);
    RECT shot;
    UnionRect(&shot, &wr, &lr);
    SaveResult(GrabScreen(shot), L"kelm_gallery_input_combo_open_screen.png");
    SaveResult(g->combo->ListSurface(), L"kelm_gallery_input_combo_list.png");
    g->combo->DropDown();
    // The click goes to the button's right part, 4 pixels in, as a full move, press and release in
    // the button's coordinates. The menu is expected to be up after it.
    const RECT right = g->menuButton->RightPart();
    g->menuButton->MouseMove(0, right.left + 4, 6);
    g->menuButton->MouseDown(TMouseButton::mbLeft, ssLeft, right.left + 4, 6);
    g->menuButton->MouseUp(TMouseButton::mbLeft, 0, right.left + 4, 6);
    Pump(50);
    ASSERT_TRUE(g->menu->Shown());
    // Each menu level has its own window, and an item's rectangle is relative to it, so the move
    // is posted to that level's form. Levels must be hovered in order: the item at level 1 has a
    // usable place only once level 0 has opened its submenu.
    auto hover = [&](int level, TKelmMenuItem* it) {
        const RECT r = it->ItemRect;
        PostMove(g->menu->Level(level).Form->Handle(), r.left + 8, (r.top + r.bottom) / 2);
        Pump(50);
    };
    hover(0, g->modes);
    hover(1, g->drives);
    // Stops the test here if the third level did not open, since the loops below ask for the
    // window and surface of all three.
    ASSERT_TRUE(g->menu->Level(2).Open);
    for (int l = 0; l < 3; ++l) {
        RECT r;
        GetWindowRect(g->menu->Level(l).Form->Handle(), &r);
        // The shot still holds the page and the combo list's area and grows by each level's
        // window, so one picture shows the whole chain.
        UnionRect(&shot, &shot, &r);
    }
    SaveResult(GrabScreen(shot), L"kelm_gallery_input_menu_open_screen.png");
    for (int l = 0; l < 3; ++l)
        SaveResult(g->menu->Level(l).Surface, L"kelm_gallery_input_menu_level" + std::to_wstring(l) + L".png");
    // The menu's windows are closed while the page still exists, before the page is deleted.
    g->menu->CloseMenu(true);
    delete g;
}

TEST(KelmGallery, MessageBoxAndWindowHintInTheDefaultLook)
{
    auto* owner = new TForm(nullptr, L"TCorvaneKelmGalleryOwner");
    owner->BorderStyle = TBorderStyle::bsNone;
    owner->SetBounds(40, 40, 600, 400);
    auto* box = new TKelmMessageBox(owner);
    ApplyDefaultSkin(*box);
    auto* hint = new TKelmWindowHint(owner);
    ApplyDefaultSkin(*hint);
    hint->RestoreHint = L"Preparing to restore the system...";
    hint->ShowPrecent = true;
    hint->Precent = 42;
    owner->FinishLoading();
    owner->Show();
    // The order matters: the pointer first, then the timer, then the box. ShowMsg does not return
    // until the box is answered, and its message loop is what lets the timer's callback run after
    // 300 milliseconds.
    g_box = box;
    SetTimer(nullptr, 0, 300, ShootAndAnswer);
    // The expected 6 is the Windows value IDYES, the answer that the posted Enter key gives.
    EXPECT_EQ(box->ShowMsg(L"Registry cleaner",
                           L"Corvane found 1,284 invalid entries. A backup is written before anything is removed. "
                           L"Remove them now?",
                           3, 3, owner),
              6);
    // Unlike the box, the hint does not wait for an answer: the test goes on, pumps messages so
    // that it gets painted, takes the pictures and closes it before the owner is deleted.
    hint->ShowWindowHint(false, 0, 0, false);
    Pump(300);
    RECT r;
    GetWindowRect(hint->GetHintHandle(), &r);
    InflateRect(&r, 8, 8);
    EXPECT_FALSE(SaveResult(GrabScreen(r), L"kelm_gallery_window_hint_screen.png").empty());
    SaveResult(*hint->Form()->Root()->BackBuffer, L"kelm_gallery_window_hint_buffer.png");
    hint->CloseWindowHint();
    delete owner;
}
