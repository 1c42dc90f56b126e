// The self-drawn edit: typing, selection by keys and mouse, clipboard, undo, a password that never
// reaches the clipboard, digits-only input, the composition window at the caret, and its picture.
#include <gtest/gtest.h>
#include <windows.h>
#include <imm.h>
#include <functional>
#include <string>
#include "Controls/Vusk/VuskEdit.h"
#include "Controls/Vusk/VuskPanel.h"
#include "Controls/Vusk/VuskPopupMenu.h"
#include "classlib/Clipboard.h"
#include "classlib/Forms.h"
#include "tests/Controls/Vusk/VuskTestSkins.h"

using namespace vusk;
using namespace classlib;

namespace {

// Three 30 x 25 frame cells: white with a grey, blue-grey and blue rim (normal, hot, focused).
TPngImage FrameStrip()
{
    // Colours are opaque 0xAARRGGBB values, in the order of the cells: cell i starts at x = i *
    // 30, so the blue rim of the last cell lies in columns 60 to 89.
    static const std::uint32_t rims[3] = {0xFFA0A8B4, 0xFF6080A8, 0xFF2C64B4};
    TPngImage p = vusktest::Solid(90, 25, 0xFFFFFFFF);
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 30; ++x)
                if (x == 0 || y == 0 || x == 29 || y == 24) p.SetPixel(i * 30 + x, y, rims[i]);
    return p;
}

// Panel and edit are created with the form as owner, and nothing here deletes them. The OnChange
// handler captures this, so a Box must stay where it was built and must not be copied or moved.
struct Box {
    TForm form{nullptr};
    TVuskPanel* panel;
    TVuskEdit* edit;
    int changes = 0;
    // The form is 20 pixels wider than the edit, which leaves a 10 pixel margin on both sides: the
    // default of 200 gives a 220 x 45 form. Tests that read pixels from a picture of the panel
    // must add that 10 to the edit's own coordinates.
    explicit Box(int width = 200)
    {
        form.BorderStyle = TBorderStyle::bsNone;
        form.SetBounds(80, 80, width + 20, 45);
        panel = new TVuskPanel(&form);
        panel->SetBounds(0, 0, width + 20, 45);
        panel->SetParent(&form);
        panel->SetPicture(TVuskPanelState::WpsNormal, vusktest::Solid(width + 20, 45, 0xFFF0F3F8));
        edit = new TVuskEdit(&form);
        edit->SetParent(panel);
        edit->SetBounds(10, 10, width, 25);
        edit->ImgEdit = FrameStrip();
        edit->Imgx1 = 6;
        edit->ImgX2 = 24;
        edit->ImgInput = vusktest::Solid(2, 16, 0xFF000000);
        edit->ImgPassWord = vusktest::Solid(8, 8, 0xFF202020);
        edit->OnChange = [this](TObject*) { ++changes; };
        form.FinishLoading();
    }
    // Calls the character handler directly, once per character, with no shift state; no window
    // message is involved.
    void Type(const std::wstring& s)
    {
        for (wchar_t c : s) edit->DoKeyChar(c, 0);
    }
    // SendMessageW returns only after the window has handled the key, so a test can check the
    // result on its next line.
    void Key(WORD k)
    {
        SendMessageW(edit->Handle(), WM_KEYDOWN, k, 1);
    }
    // Takes the control code, not the letter: 1 is Ctrl+A, 3 is Ctrl+C, 22 is Ctrl+V, 24 is Ctrl+X
    // and 26 is Ctrl+Z.
    void Ctrl(wchar_t c) { edit->DoKeyChar(c, ssCtrl); }
};

void Save(TWinControl* c, const wchar_t* name)
{
    TBitmap32 shot;
    RenderControl(c, shot);
    EXPECT_TRUE(vusktest::SaveOpaque(shot, name));
}

}  // namespace

TEST(VuskEdit, TypingSelectionAndKeys)
{
    Box b;
    // All steps act on the same box, so each starts from the text and caret the one before it
    // left; moving or removing one changes what the later ones must expect. The caret is read as a
    // sum because with nothing selected SelLength alone holds its position, while after "select
    // all" it is 0 + 6.
    struct Step {
        const char* name;
        std::function<void(Box&)> act;
        const wchar_t* text;
        int caret;  // SelStart + SelLength
        const wchar_t* sel;
    } steps[] = {
        {"typing", [](Box& x) { x.Type(L"Corvane"); }, L"Corvane", 7, L""},
        {"left twice", [](Box& x) { x.Key(VK_LEFT); x.Key(VK_LEFT); }, L"Corvane", 5, L""},
        {"typing in the middle", [](Box& x) { x.Type(L"X"); }, L"CorvaXne", 6, L""},
        {"backspace", [](Box& x) { x.edit->DoKeyChar(8, 0); }, L"Corvane", 5, L""},
        {"delete removes the next", [](Box& x) { x.Key(VK_DELETE); }, L"Corvae", 5, L""},
        {"right stops at the end", [](Box& x) { for (int i = 0; i < 5; ++i) x.Key(VK_RIGHT); }, L"Corvae", 6, L""},
        {"control characters are not text", [](Box& x) { x.edit->DoKeyChar(27, 0); x.edit->DoKeyChar(13, 0); }, L"Corvae", 6, L""},
        {"select all", [](Box& x) { x.Ctrl(1); }, L"Corvae", 6, L"Corvae"},
        {"typing over a selection replaces it", [](Box& x) { x.Type(L"ab"); }, L"ab", 2, L""},
        {"backspace at the start does nothing", [](Box& x) { x.Key(VK_LEFT); x.Key(VK_LEFT); x.edit->DoKeyChar(8, 0); }, L"ab", 0, L""},
    };
    for (auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.act(b);
        EXPECT_EQ(b.edit->Text(), s.text);
        EXPECT_EQ(b.edit->SelStart() + b.edit->SelLength(), s.caret);
        EXPECT_EQ(b.edit->SelText(), s.sel);
    }
    // Five of the ten steps alter the text, so a single call for each of them would not be enough
    // to pass.
    EXPECT_GT(b.changes, 5);
    // Typing arrives through the window's own character message too.
    SendMessageW(b.edit->Handle(), WM_CHAR, L'z', 1);
    // The last step left the caret at 0, so the new character lands in front of "ab".
    EXPECT_EQ(b.edit->Text(), L"zab");
}

TEST(VuskEdit, ClipboardUndoPasswordAndDigits)
{
    Box b;
    b.Type(L"secret words");
    b.Ctrl(1);
    b.Ctrl(3);
    EXPECT_EQ(Clipboard().AsText(), L"secret words");
    // Paste at the end, then undo and redo by Ctrl+Z.
    b.edit->Deselect();
    // With no selection this places the caret: 12 for "secret words", which is the end of the
    // text.
    b.edit->SetSelLength(int(b.edit->Text().size()));
    Clipboard().SetAsText(L" more");
    b.edit->DoKeyChar(22, ssCtrl);
    EXPECT_EQ(b.edit->Text(), L"secret words more");
    // The five pasted characters go in one undo step, and the next Ctrl+Z brings all five back.
    b.edit->DoKeyChar(26, ssCtrl);
    EXPECT_EQ(b.edit->Text(), L"secret words");
    b.edit->DoKeyChar(26, ssCtrl);
    EXPECT_EQ(b.edit->Text(), L"secret words more");
    // Cut takes the selection out.
    b.Ctrl(1);
    b.edit->DoKeyChar(24, ssCtrl);
    EXPECT_EQ(b.edit->Text(), L"");
    EXPECT_EQ(Clipboard().AsText(), L"secret words more");
    // A password is never copied or cut.
    Box p;
    p.edit->PasswordChar = L'*';
    p.Type(L"hunter2");
    // A known text replaces what the cut above left behind, so any write by the password box would
    // show.
    Clipboard().SetAsText(L"unchanged");
    p.Ctrl(1);
    p.Ctrl(3);
    EXPECT_EQ(Clipboard().AsText(), L"unchanged");
    p.edit->DoKeyChar(24, ssCtrl);
    EXPECT_EQ(Clipboard().AsText(), L"unchanged");
    // The refused cut must also leave the text in place, not just keep it off the clipboard.
    EXPECT_EQ(p.edit->Text(), L"hunter2");
    // Digits only: typed letters and a paste holding any letter are refused whole.
    Box d;
    d.edit->OnlyNumber = true;
    d.Type(L"1a2.5");
    // Only the "a" is dropped; the decimal point counts as part of a number.
    EXPECT_EQ(d.edit->Text(), L"12.5");
    Clipboard().SetAsText(L"34x");
    d.edit->DoKeyChar(22, ssCtrl);
    EXPECT_EQ(d.edit->Text(), L"12.5");
    Clipboard().SetAsText(L"34");
    d.edit->DoKeyChar(22, ssCtrl);
    EXPECT_EQ(d.edit->Text(), L"12.534");
    // Read only: no editing at all.
    Box r;
    r.edit->SetText(L"fixed");
    r.edit->OnlyRead = true;
    r.Type(L"x");
    r.edit->DoKeyChar(8, 0);
    // The clipboard still holds "34" from the digits test, so a paste that got through would
    // change the text.
    r.edit->DoKeyChar(22, ssCtrl);
    EXPECT_EQ(r.edit->Text(), L"fixed");
}

TEST(VuskEdit, MouseSelectionAndTheCompositionWindowAtTheCaret)
{
    Box b;
    b.edit->SetText(L"Corvane Helmstrand");
    // A click past the end of an unfocused edit selects the whole text.
    b.edit->MouseDown(TMouseButton::mbLeft, ssLeft, 190, 12);
    b.edit->MouseUp(TMouseButton::mbLeft, 0, 190, 12);
    EXPECT_EQ(b.edit->SelText(), L"Corvane Helmstrand");
    // A click inside puts the caret between characters; a drag shorter than 10 pixels selects nothing.
    b.edit->Deselect();
    b.edit->MouseDown(TMouseButton::mbLeft, ssLeft, 20, 12);
    const int caret = b.edit->SelLength();
    // The bounds are loose because the exact character under x = 20 depends on the width of the
    // glyphs.
    EXPECT_GT(caret, 0);
    EXPECT_LT(caret, 6);
    // 27 is 7 pixels from the press at 20, below the limit; 80 is 60 pixels away and starts a
    // selection anchored at the clicked caret.
    b.edit->MouseMove(ssLeft, 27, 12);
    EXPECT_EQ(b.edit->SelText(), L"");
    b.edit->MouseMove(ssLeft, 80, 12);
    EXPECT_FALSE(b.edit->SelText().empty());
    EXPECT_EQ(b.edit->SelStart(), caret);
    b.edit->MouseUp(TMouseButton::mbLeft, 0, 80, 12);
    // The composition window goes to the caret drawn by the last paint.
    b.edit->Deselect();
    b.edit->SetSelLength(7);
    TBitmap32 shot;
    // The caret rectangle is recorded while painting, so the render has to come before CaretRect
    // is read.
    RenderControl(b.panel, shot);
    const RECT c = b.edit->CaretRect();
    EXPECT_GT(c.left, 2 + 30);  // after "Corvane"
    Save(b.panel, L"vusk_edit_text.png");
    HMODULE imm = LoadLibraryExW(L"imm32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(imm, nullptr);
    auto getContext = reinterpret_cast<HIMC(WINAPI*)(HWND)>(reinterpret_cast<void*>(GetProcAddress(imm, "ImmGetContext")));
    auto release = reinterpret_cast<BOOL(WINAPI*)(HWND, HIMC)>(reinterpret_cast<void*>(GetProcAddress(imm, "ImmReleaseContext")));
    auto getWindow = reinterpret_cast<BOOL(WINAPI*)(HIMC, LPCOMPOSITIONFORM)>(
        reinterpret_cast<void*>(GetProcAddress(imm, "ImmGetCompositionWindow")));
    HWND wnd = b.edit->Handle();
    HIMC ctx = getContext(wnd);
    if (!ctx) {
        // GTEST_SKIP returns from the test, so the library must be freed first.
        FreeLibrary(imm);
        GTEST_SKIP() << "no input context for the window on this system";
    }
    release(wnd, ctx);
    SendMessageW(wnd, WM_IME_STARTCOMPOSITION, 0, 0);
    ctx = getContext(wnd);
    COMPOSITIONFORM cf{};
    ASSERT_TRUE(getWindow(ctx, &cf));
    release(wnd, ctx);
    EXPECT_EQ(cf.dwStyle, DWORD(CFS_RECT));
    EXPECT_EQ(cf.ptCurrentPos.x, c.left);
    EXPECT_EQ(cf.ptCurrentPos.y, c.top + 3);
    // Digits-only boxes open no composition window of their own.
    b.edit->OnlyNumber = true;
    // The caret moves to the start and is painted there, so an edit that still placed the window
    // would change its x. Finding the old c.left shows that the message left it alone.
    b.edit->SetSelLength(0);
    RenderControl(b.panel, shot);
    SendMessageW(wnd, WM_IME_STARTCOMPOSITION, 0, 0);
    ctx = getContext(wnd);
    ASSERT_TRUE(getWindow(ctx, &cf));
    release(wnd, ctx);
    EXPECT_EQ(cf.ptCurrentPos.x, c.left);
    FreeLibrary(imm);
}

TEST(VuskEdit, PasswordGlyphsAndTruncatedText)
{
    Box p;
    p.edit->PasswordChar = L'*';
    p.edit->SetText(L"hunter2");
    TBitmap32 shot;
    RenderControl(p.panel, shot);
    // Seven dark glyphs, no text.
    int dark = 0;
    // Scans one row through the middle of the edit, with alpha masked off. Each glyph is a solid 8
    // pixel square, so seven that neither overlap nor get cut off give 56 pixels.
    for (int x = 0; x < 200; ++x)
        if ((shot.Pixel(10 + x, 10 + 12) & 0xFFFFFF) == 0x202020) ++dark;
    EXPECT_EQ(dark, 7 * 8);
    EXPECT_FALSE(p.edit->Truncated());
    Save(p.panel, L"vusk_edit_password.png");
    Box t(80);
    t.edit->SetText(L"A text far wider than the box it is typed into");
    RenderControl(t.panel, shot);
    EXPECT_TRUE(t.edit->Truncated());
    Save(t.panel, L"vusk_edit_truncated.png");
}

TEST(VuskEdit, FocusSelectsAllAndTheRightButtonOpensTheMenu)
{
    Box b;
    b.edit->SetText(L"nick");
    // Sending the message runs the focus handler without the window having to gain the real input
    // focus.
    SendMessageW(b.edit->Handle(), WM_SETFOCUS, 0, 0);
    EXPECT_EQ(b.edit->SelText(), L"nick");
    ASSERT_NE(b.edit->CaretTimer(), nullptr);
    EXPECT_TRUE(b.edit->CaretTimer()->Enabled());
    SendMessageW(b.edit->Handle(), WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(b.edit->SelText(), L"");
    EXPECT_FALSE(b.edit->CaretTimer()->Enabled());
    auto* menu = new TVuskPopupMenu(&b.form);
    menu->ImgBack = vusktest::AlphaFrame(40, 8, 0, 0xFFF4F6FA);
    menu->ImgSplit = TVuskPadding{12, 12, 28, 28};
    menu->BeginLoading();
    menu->FinishLoading();
    b.edit->SetPopupMenu(menu);
    b.edit->MouseUp(TMouseButton::mbRight, 0, 10, 10);
    EXPECT_FALSE(menu->IsOpen());  // no items: no menu
    auto* item = new TVuskMenuItem;
    item->Caption = L"Paste";
    menu->AddItem(item, -1);
    b.edit->Tag = 7;
    b.edit->MouseUp(TMouseButton::mbRight, 0, 10, 10);
    EXPECT_TRUE(menu->IsOpen());
    // Opening the menu copies the edit's Tag to it, which lets a handler tell which edit it was
    // opened for.
    EXPECT_EQ(menu->Tag, 7);
    menu->CloseMenu();
    // The edit still refers to the menu here and has to drop that pointer when the menu is
    // destroyed, or it would be left dangling.
    delete menu;
    EXPECT_EQ(b.edit->PopupMenu(), nullptr);
}
