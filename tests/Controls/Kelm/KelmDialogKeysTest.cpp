// The keyboard of a dialog: Tab and Shift+Tab walk the edits, boxes and buttons (windowless ones
// too) with a focus mark drawn on the one that has the focus; Enter presses the default button or
// the focused one, Space the focused button or box; Esc cancels from anywhere, an edit included.
// Everything through the keyboard as the system delivers it.
#include <gtest/gtest.h>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmCheckBox.h"
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmEdit.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "KelmTestKit.h"
#include "tests/support/InputDriver.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {

class TDialog : public TKelmTestHost {
public:
    TDialog() : TKelmTestHost(360, 160)
    {
        KeyNavigation = true;
        name = Add<TKelmEdit>(20, 20, 150, 25);
        ticked = Add<TKelmCheckBox>(20, 60, 150, 20);
        ticked->SetCaption(L"Ticked");
        ok = Add<TKelmButton>(120, 110, 90, 26);
        cancel = Add<TKelmButton>(230, 110, 90, 26);
        for (TKelmButton* b : {ok, cancel}) {
            ApplyDefaultSkin(*b);
            b->AutoSize = false;
        }
        ok->SetCaption(L"OK");
        cancel->SetCaption(L"Cancel");
        ok->OnClick = [this](TObject*) { ++oks; };
        cancel->OnClick = [this](TObject*) { ++cancels; };
        FinishLoading();
        Show();
        Pump(50);
    }
    // The focus mark's first dot, just inside the control's top-left corner, in the frame's buffer.
    TColor32 MarkDot(const TControl* c) const
    {
        const RECT r = GetRootRectOf(c);
        return Buf().Pixel(r.left + 2, r.top + 2);
    }
    TKelmEdit* name;
    TKelmCheckBox* ticked;
    TKelmButton *ok, *cancel;
    int oks = 0, cancels = 0;
};

constexpr TColor32 kMarkDot = 0xFF202020;

}  // namespace

TEST(KelmDialogKeys, TabAndShiftTabWalkEveryControlWithAMark)
{
    TDialog d;
    testinput::Focus(*d.frame);
    const TColor32 okFace = d.MarkDot(d.ok);
    const std::vector<TControl*> order{d.name, d.ticked, d.ok, d.cancel, d.name};
    for (size_t i = 0; i < order.size(); ++i) {
        testinput::Key(VK_TAB);
        EXPECT_EQ(d.KeyFocus(), order[i]) << "Tab number " << i + 1;
    }
    EXPECT_TRUE(d.name->Focused()) << "an edit takes the system's focus";
    testinput::Type(L"a");
    EXPECT_EQ(d.name->Text(), L"a") << "Tab was never typed into the edit";
    // Back with Shift+Tab: the last button, marked; the mark leaves the one that lost the focus.
    testinput::Key(VK_TAB, testinput::kShift);
    EXPECT_EQ(d.KeyFocus(), d.cancel);
    EXPECT_EQ(d.MarkDot(d.cancel), kMarkDot);
    testinput::Key(VK_TAB, testinput::kShift);
    EXPECT_EQ(d.KeyFocus(), d.ok);
    EXPECT_EQ(d.MarkDot(d.ok), kMarkDot);
    EXPECT_NE(d.MarkDot(d.cancel), kMarkDot);
    EXPECT_NE(okFace, kMarkDot) << "the button's own face has no mark there";
    // A hidden or disabled control is passed over.
    d.ticked->SetEnabled(false);
    testinput::Key(VK_TAB, testinput::kShift);
    EXPECT_EQ(d.KeyFocus(), d.name);
    d.ok->Hide();
    testinput::Key(VK_TAB);
    EXPECT_EQ(d.KeyFocus(), d.cancel);
    SaveResult(d.Buf(), L"KelmDialogKeys_focus_mark.png");
}

TEST(KelmDialogKeys, EnterSpaceAndEscPressWhatTheyShould)
{
    TDialog d;
    d.DefaultButton = d.ok;
    d.CancelButton = d.cancel;
    // In the edit: Enter presses the default button, Esc the cancel button; neither is typed.
    d.name->SetText(L"x");
    testinput::Focus(*d.name);
    testinput::Key(VK_RETURN);
    EXPECT_EQ(d.oks, 1);
    testinput::Key(VK_ESCAPE);
    EXPECT_EQ(d.cancels, 1);
    EXPECT_EQ(d.name->Text(), L"x");
    // On the box: Space ticks it and unticks it again.
    testinput::Key(VK_TAB);
    ASSERT_EQ(d.KeyFocus(), d.ticked);
    testinput::Key(VK_SPACE);
    EXPECT_TRUE(d.ticked->Checked());
    testinput::Key(VK_SPACE);
    EXPECT_FALSE(d.ticked->Checked());
    // On the cancel button: Enter and Space press it, not the default one.
    testinput::Key(VK_TAB);
    testinput::Key(VK_TAB);
    ASSERT_EQ(d.KeyFocus(), d.cancel);
    testinput::Key(VK_RETURN);
    testinput::Key(VK_SPACE);
    EXPECT_EQ(d.cancels, 3);
    EXPECT_EQ(d.oks, 1);
}

TEST(KelmDialogKeys, EscWithoutACancelButtonClosesTheDialogAsCancelled)
{
    TDialog d;
    bool inEdit = false;
    testinput::WhenReady([&] { return IsWindowVisible(d.Handle()) != FALSE; }, [&] {
        // The user clicks into the edit and presses Esc there.
        testinput::Click(*d.name, testinput::Center(*d.name));
        inEdit = d.name->Focused();
        testinput::Key(VK_ESCAPE);
    });
    EXPECT_EQ(d.ShowModal(), mrCancel);
    EXPECT_TRUE(inEdit);
    EXPECT_FALSE(IsWindowVisible(d.Handle()));
}
