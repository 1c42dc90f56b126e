// Edit: typing, selection by keys and mouse, clipboard, one-level undo, password and digits-only
// modes, the extra button, the drawing of long text and the caret, and the input-method window.
#include <gtest/gtest.h>
#include "Controls/Kelm/KelmEdit.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "KelmTestKit.h"
#include "classlib/Clipboard.h"
#include "tests/support/InputDriver.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {
class THost : public TKelmTestHost {
public:
    THost() : TKelmTestHost(320, 120)
    {
        style = new TKelmEditStyle(this);
        ApplyDefaultSkin(*style);
        edit = Add<TKelmEdit>(20, 20, 200, 25);
        edit->SetEditStyle(style);
        edit->OnChange = [this](TObject* s) {
            EXPECT_EQ(s, edit);
            ++changes;
        };
        FinishLoading();
        Show();
        Pump(50);
    }
    // Gives the edit the focus and places the caret at Pos with nothing selected.
    void Focus(const std::wstring& text, int pos)
    {
        edit->SetText(text);
        edit->SetFocus();
        Pump(20);
        ASSERT_TRUE(edit->Focused());
        edit->KeyPressChar(1, 0);  // select all, then drop it to the start and walk
        WORD left = VK_LEFT;
        edit->KeyDown(left, ssCtrl);
        for (int i = 0; i < pos; ++i) {
            WORD right = VK_RIGHT;
            edit->KeyDown(right, 0);
        }
        changes = 0;
    }
    void Type(const std::wstring& s)
    {
        for (wchar_t c : s) edit->KeyPressChar(c, 0);
    }
    int TextX(int chars) const  // control x of the boundary after Chars characters
    {
        return edit->TextBoxLeft() + TextExtentOf(&edit->DrawFont(), edit->Text().substr(0, chars)).cx;
    }
    TKelmEditStyle* style;
    TKelmEdit* edit;
    int changes = 0;
};

void Key(TKelmEdit& e, WORD k, TShiftState s = 0) { e.KeyDown(k, s); }
}  // namespace

TEST(KelmEdit, TypingInsertsAtTheCaretAndFiresOnChange)
{
    THost h;
    h.Focus(L"", 0);
    h.Type(L"abd");
    Key(*h.edit, VK_LEFT);
    h.Type(L"c");
    EXPECT_EQ(h.edit->Text(), L"abcd");
    EXPECT_EQ(h.edit->SelStart(), 3);
    EXPECT_EQ(h.changes, 4);
    // Enter, Esc and code 0 are not text.
    h.edit->KeyPressChar(13, 0);
    h.edit->KeyPressChar(27, 0);
    EXPECT_EQ(h.edit->Text(), L"abcd");
    // Typing over a selection replaces it.
    Key(*h.edit, VK_LEFT, ssShift);
    Key(*h.edit, VK_LEFT, ssShift);
    h.Type(L"X");
    EXPECT_EQ(h.edit->Text(), L"aXd");
}

TEST(KelmEdit, CaretAndSelectionKeys)
{
    struct Case {
        const wchar_t* name;
        int pos;  // caret before the keys
        std::vector<std::pair<WORD, TShiftState>> keys;
        int selStart, selEnd;
        const wchar_t* selText;
    };
    const Case cases[] = {
        {L"left at 0 stays", 0, {{VK_LEFT, 0}}, 0, -1, L""},
        {L"right at the end stays", 5, {{VK_RIGHT, 0}}, 5, -1, L""},
        {L"ctrl+left to the start", 3, {{VK_LEFT, ssCtrl}}, 0, -1, L""},
        {L"ctrl+right to the end", 1, {{VK_RIGHT, ssCtrl}}, 5, -1, L""},
        {L"shift+left selects back", 3, {{VK_LEFT, ssShift}, {VK_LEFT, ssShift}}, 3, 1, L"bc"},
        {L"shift+right selects on", 1, {{VK_RIGHT, ssShift}, {VK_RIGHT, ssShift}}, 1, 3, L"bc"},
        {L"shift+right stops at the end", 4, {{VK_RIGHT, ssShift}, {VK_RIGHT, ssShift}}, 4, 5, L"e"},
        {L"shift+left stops at 0", 1, {{VK_LEFT, ssShift}, {VK_LEFT, ssShift}}, 1, 0, L"a"},
        {L"left drops a right selection", 1, {{VK_RIGHT, ssShift}, {VK_RIGHT, ssShift}, {VK_LEFT, 0}}, 2, -1, L""},
        {L"right drops a selection", 1, {{VK_RIGHT, ssShift}, {VK_RIGHT, 0}}, 3, -1, L""},
        {L"up and down do nothing", 2, {{VK_UP, 0}, {VK_DOWN, 0}}, 2, -1, L""},
    };
    THost h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.Focus(L"abcde", c.pos);
        for (auto [k, s] : c.keys) Key(*h.edit, k, s);
        EXPECT_EQ(h.edit->SelStart(), c.selStart);
        EXPECT_EQ(h.edit->SelEnd(), c.selEnd);
        EXPECT_EQ(h.edit->SelText(), c.selText);
        EXPECT_EQ(h.edit->Text(), L"abcde");
    }
}

// Home and End as the keyboard sends them: the caret to the start or the end; with Shift the
// selection runs from where the caret was to there.
TEST(KelmEdit, HomeAndEndMoveTheCaretAndSelectWithShift)
{
    struct Case {
        const wchar_t* name;
        int pos;
        std::vector<std::pair<WORD, unsigned>> keys;
        int selStart, selEnd;
        const wchar_t* selText;
    };
    const Case cases[] = {
        {L"home", 3, {{VK_HOME, testinput::kNoMods}}, 0, -1, L""},
        {L"end", 1, {{VK_END, testinput::kNoMods}}, 5, -1, L""},
        {L"shift+home selects to the start", 3, {{VK_HOME, testinput::kShift}}, 3, 0, L"abc"},
        {L"shift+end selects to the end", 1, {{VK_END, testinput::kShift}}, 1, 5, L"bcde"},
        {L"shift+end then shift+home turns round", 2, {{VK_END, testinput::kShift}, {VK_HOME, testinput::kShift}}, 2, 0,
         L"ab"},
        {L"shift+home at the start selects nothing", 0, {{VK_HOME, testinput::kShift}}, 0, -1, L""},
        {L"end drops a selection", 1, {{VK_HOME, testinput::kShift}, {VK_END, testinput::kNoMods}}, 5, -1, L""},
    };
    THost h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.Focus(L"abcde", c.pos);
        for (auto [k, m] : c.keys) testinput::Key(k, m);
        EXPECT_EQ(h.edit->SelStart(), c.selStart);
        EXPECT_EQ(h.edit->SelEnd(), c.selEnd);
        EXPECT_EQ(h.edit->SelText(), c.selText);
        EXPECT_EQ(h.edit->Text(), L"abcde");
    }
    // Typing after Shift+Home replaces what it selected.
    h.Focus(L"abcde", 3);
    testinput::Key(VK_HOME, testinput::kShift);
    testinput::Type(L"x");
    EXPECT_EQ(h.edit->Text(), L"xde");
}

// A control character is no part of a one-line field: Tab and the like typed into it change nothing.
TEST(KelmEdit, ControlCharactersAreRefused)
{
    THost h;
    h.Focus(L"ab", 1);
    testinput::Type(L"\t");
    testinput::Type(std::wstring(1, wchar_t(2)));
    testinput::Type(L"\n");
    testinput::Type(std::wstring(1, wchar_t(127)));
    EXPECT_EQ(h.edit->Text(), L"ab");
    EXPECT_EQ(h.changes, 0);
    testinput::Type(L"c");
    EXPECT_EQ(h.edit->Text(), L"acb");
}

TEST(KelmEdit, DeleteSavesUndoBackspaceDoesNotAndUndoSwaps)
{
    THost h;
    h.Focus(L"abcd", 2);
    h.edit->KeyPressChar(8, 0);  // backspace: "acd", no undo text
    EXPECT_EQ(h.edit->Text(), L"acd");
    EXPECT_EQ(h.edit->SelStart(), 1);
    EXPECT_EQ(h.edit->UndoText(), L"");
    Key(*h.edit, VK_DELETE);  // "ad", undo "acd"
    EXPECT_EQ(h.edit->Text(), L"ad");
    EXPECT_EQ(h.edit->UndoText(), L"acd");
    h.edit->KeyPressChar(26, ssCtrl);
    EXPECT_EQ(h.edit->Text(), L"acd");
    h.edit->KeyPressChar(26, ssCtrl);  // the second undo redoes
    EXPECT_EQ(h.edit->Text(), L"ad");
    // Deleting a selection saves the text before it.
    h.edit->KeyPressChar(1, ssCtrl);
    Key(*h.edit, VK_DELETE);
    EXPECT_EQ(h.edit->Text(), L"");
    EXPECT_EQ(h.edit->UndoText(), L"ad");
    // Undo to a shorter text leaves the caret past its end: editing goes on at the end.
    h.Focus(L"ab", 2);
    Key(*h.edit, VK_DELETE);  // nothing after the caret: no undo text saved
    h.Type(L"cdef");
    h.edit->KeyPressChar(1, ssCtrl);
    Key(*h.edit, VK_DELETE);  // undo text "abcdef"
    h.edit->KeyPressChar(26, ssCtrl);
    h.edit->KeyPressChar(26, ssCtrl);  // back to "", caret where it was
    h.Focus(L"abcdef", 6);
    Key(*h.edit, VK_DELETE);
    h.edit->SetText(L"ab");  // the caret (6) is now past the end
    Key(*h.edit, VK_DELETE);
    h.edit->KeyPressChar(8, 0);
    h.Type(L"x");
    EXPECT_EQ(h.edit->Text(), L"abx");
    // Backspace and Delete at the ends change nothing.
    h.Focus(L"xy", 0);
    h.edit->KeyPressChar(8, 0);
    h.Focus(L"xy", 2);
    Key(*h.edit, VK_DELETE);
    EXPECT_EQ(h.edit->Text(), L"xy");
    EXPECT_EQ(h.changes, 0);
}

TEST(KelmEdit, ClipboardCopyCutPasteAndRefusals)
{
    THost h;
    TKelmEdit& e = *h.edit;
    h.Focus(L"hello world", 0);
    Key(e, VK_RIGHT, ssShift);
    Key(e, VK_RIGHT, ssShift);
    Clipboard().SetAsText(L"-");
    e.KeyPressChar(3, ssCtrl | ssShift);  // Ctrl+Shift+C copies nothing
    EXPECT_EQ(Clipboard().AsText(), L"-");
    e.KeyPressChar(3, ssCtrl);
    EXPECT_EQ(Clipboard().AsText(), L"he");
    e.KeyPressChar(24, ssCtrl);  // cut
    EXPECT_EQ(e.Text(), L"llo world");
    Key(e, VK_RIGHT, ssCtrl);
    e.KeyPressChar(22, ssCtrl);  // paste at the end
    EXPECT_EQ(e.Text(), L"llo worldhe");
    EXPECT_EQ(e.SelStart(), 11);
    EXPECT_EQ(e.UndoText(), L"llo world");
    // Password mode: the clipboard receives stars, never the characters.
    e.SetPasswordChar(L'*');
    e.KeyPressChar(1, ssCtrl);
    e.KeyPressChar(3, ssCtrl);
    EXPECT_EQ(Clipboard().AsText(), L"***********");
    // Digits only: a letter typed or pasted among digits is dropped whole; 1.5 goes in.
    e.SetPasswordChar(0);
    e.OnlyNumber = true;
    h.Focus(L"7", 1);
    h.Type(L"a");
    Clipboard().SetAsText(L"12a");
    e.KeyPressChar(22, ssCtrl);
    EXPECT_EQ(e.Text(), L"7");
    EXPECT_EQ(h.changes, 0);
    Clipboard().SetAsText(L"1.5");
    e.KeyPressChar(22, ssCtrl);
    EXPECT_EQ(e.Text(), L"71.5");
    // Read-only: selecting and copying still work, nothing edits.
    e.OnlyNumber = false;
    e.OnlyRead = true;
    e.KeyPressChar(1, ssCtrl);
    e.KeyPressChar(3, ssCtrl);
    EXPECT_EQ(Clipboard().AsText(), L"71.5");
    for (wchar_t c : {L'x', wchar_t(8), wchar_t(22), wchar_t(24), wchar_t(26)}) e.KeyPressChar(c, ssCtrl);
    Key(e, VK_DELETE);
    e.Clear();
    EXPECT_EQ(e.Text(), L"71.5");
}

TEST(KelmEdit, SetTextSameFiresNothingAndClearNeverFires)
{
    THost h;
    h.edit->SetText(L"a");
    h.changes = 0;
    h.edit->SetText(L"a");
    EXPECT_EQ(h.changes, 0);
    h.edit->Clear();
    EXPECT_EQ(h.edit->Text(), L"");
    EXPECT_EQ(h.edit->SelStart(), -1);
    EXPECT_EQ(h.changes, 0);
}

TEST(KelmEdit, MouseSelection)
{
    THost h;
    TKelmEdit& e = *h.edit;
    e.SetText(L"abcdef");
    // A first click into the unfocused edit selects everything.
    h.frame->SetFocus();
    Pump(20);
    ASSERT_FALSE(e.Focused());
    PostClick(e.Handle(), h.TextX(2), 12);
    Pump(20);
    EXPECT_TRUE(e.Focused());
    EXPECT_EQ(e.SelText(), L"abcdef");
    EXPECT_EQ(e.SelStart(), 0);
    EXPECT_EQ(e.SelEnd(), 6);
    // A click on the right half of a character puts the caret before it.
    const int w = TextExtentOf(&e.DrawFont(), L"c").cx;
    e.MouseDown(TMouseButton::mbLeft, ssLeft, h.TextX(2) + w * 3 / 4, 12);
    e.MouseUp(TMouseButton::mbLeft, 0, h.TextX(2) + w * 3 / 4, 12);
    EXPECT_EQ(e.SelStart(), 2);
    EXPECT_EQ(e.SelEnd(), -1);
    // A click past the text puts the caret at the end.
    e.MouseDown(TMouseButton::mbLeft, ssLeft, 190, 12);
    EXPECT_EQ(e.SelStart(), 6);
    e.MouseUp(TMouseButton::mbLeft, 0, 190, 12);
    // A drag shorter than 10 pixels selects nothing; a longer one selects what it covers.
    const int x0 = h.TextX(1) + 1;
    e.MouseDown(TMouseButton::mbLeft, ssLeft, x0, 12);
    e.MouseMove(ssLeft, x0 + 9, 12);
    EXPECT_EQ(e.SelText(), L"");
    e.MouseMove(ssLeft, h.TextX(4) + 1, 12);
    EXPECT_EQ(e.SelStart(), 1);
    EXPECT_EQ(e.SelEnd(), 4);
    EXPECT_EQ(e.SelText(), L"bcd");
    e.MouseMove(ssLeft, 190, 12);  // beyond the end
    EXPECT_EQ(e.SelText(), L"bcdef");
    e.MouseUp(TMouseButton::mbLeft, 0, 190, 12);
    // A double click selects all.
    e.MouseDown(TMouseButton::mbLeft, ssLeft, x0, 12);
    e.DblClick();
    EXPECT_EQ(e.SelText(), L"abcdef");
}

TEST(KelmEdit, TabbingInSelectsAllAndLeavingDropsTheSelection)
{
    THost h;
    TKelmEdit& e = *h.edit;
    int got = 0, lost = 0;
    e.OnGetFocus = [&](TObject*) { ++got; };
    e.OnLostFocus = [&](TObject*) { ++lost; };
    e.SetText(L"abc");
    e.SetFocus();
    Pump(20);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(e.SelText(), L"abc");
    EXPECT_TRUE(e.CaretTimer()->Enabled());
    h.frame->SetFocus();
    Pump(20);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(e.CaretTimer()->Enabled());
    EXPECT_EQ(e.SelStart(), -1);
    EXPECT_EQ(e.SelText(), L"");
}

TEST(KelmEdit, ExtraButtonClicksOnlyOnReleaseOverIt)
{
    THost h;
    TKelmEdit& e = *h.edit;
    TBitmap32 strip(4 * 16, 16);
    strip.Clear(0xFF808080);
    e.SetImgExtra(strip);
    ASSERT_EQ(e.ExtraCellWidth(), 16);
    TBitmap32 buf(320, 120);
    e.Draw(buf);
    const RECT r = e.ExtraRect();
    EXPECT_EQ(r.right, 200 - 2);
    EXPECT_EQ(e.TextBoxRight(), 200 - h.style->Boxoffset - 16 - 2);
    int clicks = 0;
    e.OnBtnExtraClick = [&](TObject*) { ++clicks; };
    e.MouseDown(TMouseButton::mbLeft, ssLeft, r.left + 2, r.top + 2);
    e.MouseUp(TMouseButton::mbLeft, 0, 5, 5);  // released elsewhere: no click
    EXPECT_EQ(clicks, 0);
    e.MouseDown(TMouseButton::mbLeft, ssLeft, r.left + 2, r.top + 2);
    e.MouseUp(TMouseButton::mbLeft, 0, r.left + 3, r.top + 3);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(e.SelStart(), -1);  // the press on the button placed no caret
    // A strip that does not divide by its count shows no button.
    TBitmap32 odd(50, 16);
    e.SetImgExtra(odd);
    EXPECT_EQ(e.ExtraCellWidth(), 0);
}

TEST(KelmEdit, LongTextIsShortenedAndTheCaretStopsAtTheBoxEnd)
{
    THost h;
    TKelmEdit& e = *h.edit;
    const std::wstring path = L"C:\\Users\\Someone\\AppData\\Local\\Very Long Folder Name\\file.txt";
    h.Focus(path, static_cast<int>(path.size()));
    TBitmap32& buf = *h.frame->BackBuffer;
    e.Draw(buf);
    const RECT R = e.GetRootRect();
    const RECT c = e.CaretRect();
    const int limit = R.left + 200 - h.style->Boxoffset - e.CaretImage().Width() - 2;
    EXPECT_EQ(c.right, limit);
    EXPECT_GT(TextExtentOf(&e.DrawFont(), path).cx, e.TextBoxRight() - e.TextBoxLeft());
    // Nothing is drawn right of the text box but the frame.
    TBitmap32 plain(320, 120);
    plain.Clear(0xFFFFFFFF);
    e.SetSelStart(-1);
    e.Draw(plain);
    bool inked = false;
    for (int y = R.top + 6; y < R.bottom - 6; ++y)
        for (int x = R.left + e.TextBoxRight() + 1; x < R.right - 3; ++x)
            if (plain.Pixel(x, y) != 0xFFFFFFFF) inked = true;
    EXPECT_FALSE(inked);
    SaveResult(buf, L"kelm_edit_long_text.png");
}

TEST(KelmEdit, PasswordDrawsDotsNotCharacters)
{
    THost h;
    TKelmEdit& e = *h.edit;
    e.SetPasswordChar(L'*');
    e.SetText(L"secret");
    TBitmap32 buf(320, 120);
    buf.Clear(0xFFFFFFFF);
    e.Draw(buf);
    const TBitmap32& dot = e.DotImage();
    ASSERT_GT(dot.Width(), 0);
    const RECT R = e.GetRootRect();
    const int step = dot.Width() + 2, y = R.top + 12;
    // Six dots, and nothing after the sixth.
    for (int i = 0; i < 6; ++i) EXPECT_NE(buf.Pixel(R.left + e.TextBoxLeft() + i * step + 1, y), 0xFFFFFFFFu) << i;
    EXPECT_EQ(buf.Pixel(R.left + e.TextBoxLeft() + 6 * step + 1, y), 0xFFFFFFFFu);
    // The caret follows the dots.
    h.Focus(L"secret", 3);
    e.Draw(buf);
    EXPECT_EQ(e.CaretRect().left, R.left + e.TextBoxLeft() + 3 * step);
}

TEST(KelmEdit, CompositionWindowFollowsTheCaret)
{
    const RECT root{100, 50, 300, 75}, client{0, 0, 200, 25};
    const RECT caret{140, 54, 141, 71};
    TCompositionPlace p = CompositionPlaceFor(caret, root, client, false);
    EXPECT_EQ(p.Pos.x, 40);
    EXPECT_EQ(p.Pos.y, 7);
    EXPECT_TRUE(EqualRect(&p.Area, &client));
    p = CompositionPlaceFor(caret, root, client, true);
    EXPECT_EQ(p.Area.left, 40);
    EXPECT_EQ(p.Area.top, 8);
    EXPECT_EQ(p.Area.bottom, 26);
}

TEST(KelmEdit, RightReleaseOpensItsMenuAndKeepsTheSelection)
{
    THost h;
    TKelmEdit& e = *h.edit;
    auto* style = new TKelmPopupMenuStyle(&h);
    auto* fonts = new TKelmFontStyle(&h);
    auto* menu = new TKelmPopupMenu(&h);
    ApplyDefaultSkin(*menu, *style, *fonts);
    auto* copy = new TKelmMenuItem();
    copy->SetCaption(L"Copy");
    menu->Add(copy);
    e.PopupMenu = menu;
    e.MenuHandle = 77;
    h.Focus(L"keep me", 0);
    e.KeyPressChar(1, ssCtrl);
    e.MouseUp(TMouseButton::mbRight, 0, 20, 10);
    ASSERT_TRUE(menu->Shown());
    EXPECT_TRUE(e.MenuShown());
    EXPECT_EQ(menu->AssociateHandle, 77);
    Pump(50);  // the menu window takes the activation: the edit loses the focus
    EXPECT_EQ(e.SelText(), L"keep me");
    menu->CloseMenu(true);
    EXPECT_FALSE(e.MenuShown());
    // Without items no menu shows.
    menu->Clear();
    e.MouseUp(TMouseButton::mbRight, 0, 20, 10);
    EXPECT_FALSE(menu->Shown());
    EXPECT_FALSE(e.MenuShown());
}
