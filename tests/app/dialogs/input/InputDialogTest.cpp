// The one-line input dialog shown modally and answered by keyboard and mouse as a user does: Enter
// and Esc close it also while the edit, where the user types, has the focus; OK and Cancel close it
// by a click.
#include <gtest/gtest.h>
#include <functional>
#include <vector>

#include "app/dialogs/uInput.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/TestPageWindow.h"
#include "tests/support/InputDriver.h"

namespace ti = testinput;

TEST(InputDialog, ClosesByEnterEscAndItsButtons) {
    struct TCase {
        const char* Name;
        std::function<void(TFrminput&)> Answer;
        bool Ok;
    };
    const TCase cases[] = {
        {"Enter in the edit", [](TFrminput&) { ti::Key(VK_RETURN); }, true},
        {"Esc in the edit", [](TFrminput&) { ti::Key(VK_ESCAPE); }, false},
        {"OK clicked", [](TFrminput& d) { ti::Click(*d.btnok); }, true},
        {"Cancel clicked", [](TFrminput& d) { ti::Click(*d.btnCancel); }, false},
    };
    apptest::TTestPageWindow window(400, 200);
    for (const TCase& c : cases) {
        TFrminput dlg(&window.Window(), window.Host);
        dlg.SetCaption(L"Name");
        dlg.SetPrompt(L"Type a name:");
        bool typed = false;
        ti::WhenReady([&] { return IsWindowVisible(dlg.Handle()) != FALSE; }, [&] {
            // The user clicks into the edit and types; the focus stays there.
            ti::Click(*dlg.edtinput, ti::Center(*dlg.edtinput));
            typed = dlg.edtinput->Focused();
            ti::Type(L"Notes");
            if (std::string(c.Name) == "Enter in the edit")
                kelmtest::SaveResult(kelmtest::GrabScreen([&] {
                                         RECT r{};
                                         GetWindowRect(dlg.Handle(), &r);
                                         return r;
                                     }()),
                                     L"input_dialog_typed.png");
            c.Answer(dlg);
            // A dialog the answer did not close would wait for ever: it is closed with Abort.
            if (dlg.ModalResult() == classlib::mrNone) dlg.SetModalResult(classlib::mrAbort);
        });
        const bool ok = dlg.Execute();
        EXPECT_NE(dlg.ModalResult(), classlib::mrAbort) << c.Name << ": the dialog stayed open";
        EXPECT_EQ(ok, c.Ok) << c.Name;
        EXPECT_TRUE(typed) << c.Name;
        EXPECT_FALSE(ti::ActionPending()) << c.Name;
        EXPECT_EQ(dlg.Text(), L"Notes") << c.Name;
    }
}

// The edit has the keyboard as soon as the dialog is up: what the user types without a click lands
// there and Enter answers with it (the form's window had the keyboard, the typing went nowhere and
// Enter answered OK with an empty text). Tab then walks to OK and Cancel; Enter on Cancel cancels.
TEST(InputDialog, TheEditHasTheKeyboardWhenTheDialogComesUp) {
    struct TCase {
        const char* Name;
        std::vector<WORD> Keys;
        bool Ok;
    };
    const TCase cases[] = {
        {"typed and Enter", {VK_RETURN}, true},
        {"typed, Tab twice to Cancel and Enter", {VK_TAB, VK_TAB, VK_RETURN}, false},
    };
    apptest::TTestPageWindow window(400, 200);
    for (const TCase& c : cases) {
        TFrminput dlg(&window.Window(), window.Host);
        dlg.SetCaption(L"Add File Type");
        dlg.SetPrompt(L"Input filename or filetype:");
        bool focused = false;
        ti::WhenReady([&] { return IsWindowVisible(dlg.Handle()) != FALSE; }, [&] {
            ti::Settle();
            focused = dlg.edtinput->Focused();
            ti::Type(L"*.tmp");
            if (c.Keys.size() == 1)
                kelmtest::SaveResult(kelmtest::GrabScreen([&] {
                                         RECT r{};
                                         GetWindowRect(dlg.Handle(), &r);
                                         return r;
                                     }()),
                                     L"input_dialog_typed_at_once.png");
            for (WORD k : c.Keys) ti::Key(k);
            if (dlg.ModalResult() == classlib::mrNone) dlg.SetModalResult(classlib::mrAbort);
        });
        const bool ok = dlg.Execute();
        EXPECT_TRUE(focused) << c.Name << ": the edit has the keyboard when the dialog is up";
        EXPECT_NE(dlg.ModalResult(), classlib::mrAbort) << c.Name << ": the dialog stayed open";
        EXPECT_EQ(ok, c.Ok) << c.Name;
        EXPECT_EQ(dlg.Text(), L"*.tmp") << c.Name;
    }
}
