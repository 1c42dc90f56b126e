// A question that guards what cannot be undone, answered from the keyboard in the real main window:
// the program's own box on the screen, the keys a user presses at it.
#include "tests/app/e2e/MainWindowFixture.h"

#include "Controls/Kelm/KelmMessageBox.h"
#include "app/home/uButtons.h"
#include "app/home/uHome.h"
#include "app/home/uTools.h"
#include "app/privacy/UFileShredder.h"
#include "app/privacy/uTabPrivacy.h"

#include <vector>

using namespace e2e;

namespace {

struct TPress {
    WORD Key;
    unsigned Mods;
};

}  // namespace

// "Shred 1 item now?" asks Yes or No with Yes in focus. Tab and Shift+Tab move the focus to No, as
// the arrows do, so a Tab pressed to leave the box and Enter after it shred nothing (Enter after a
// Tab shredded the file); a second Tab comes back to Yes, and Enter then shreds.
TEST_F(MainWindowE2e, TabAtTheShredQuestionLeavesYes) {
    testsupport::TempDir files;
    const std::wstring victim = files.WriteBytes(L"keep me.txt", "the user's own words");
    dialogPath = victim;   // what "Add Files" picks
    Open();
    kelm::TKelmMessageBox* box = main->msgbox1;

    // The shredder, opened from the utilities popup with the mouse.
    testinput::Click(*main->Home->btntools);
    kelmtest::Pump(100);
    TFrmButtons* popup = main->Home->ButtonsPopup;
    ASSERT_NE(popup, nullptr);
    kelm::TKelmPvItem* tile = nullptr;
    for (int i = 0; i < popup->pgv1->GetCount() && !tile; ++i) {
        const auto* t = static_cast<const TToolsData*>(popup->pgv1->GetItem(i)->Data);
        if (t && t->Key == L"FileShredder") tile = popup->pgv1->GetItem(i);
    }
    ASSERT_NE(tile, nullptr);
    const POINT at{(tile->ItemRect.left + tile->ItemRect.right) / 2, (tile->ItemRect.top + tile->ItemRect.bottom) / 2};
    testinput::MoveTo(*popup->pgv1, at);
    testinput::Click(*popup->pgv1, at);
    kelmtest::Pump(200);
    TFrmFileShredder* page = main->Privacy ? main->Privacy->FileShredder() : nullptr;
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->ShowingAndEnabled());
    testinput::Click(*page->btnaddfile);
    ASSERT_EQ(page->lvfile->GetItemCount(), 1) << "the file is listed";

    // The shred question is the program's own box on the screen; every other request is answered.
    std::vector<std::wstring> asked;
    DialogSeam::SetHandler([&](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
        if (r.Kind == DialogSeam::TDialogKind::MessageBox && r.Buttons == 3) {
            asked.push_back(r.Text);
            return false;
        }
        a.Result = r.Kind == DialogSeam::TDialogKind::MessageBox ? IDOK : 2;
        return true;
    });

    const struct {
        const char* Name;
        std::vector<TPress> Keys;   // then Enter
        int Answer;
        const wchar_t* Picture;     // the box before Enter, kept under this name
    } cases[] = {
        {"Tab", {{VK_TAB, testinput::kNoMods}}, IDNO, L"e2e_shred_question_tab.png"},
        {"Shift+Tab", {{VK_TAB, testinput::kShift}}, IDNO, L"e2e_shred_question_shift_tab.png"},
        {"an arrow", {{VK_RIGHT, testinput::kNoMods}}, IDNO, nullptr},
        {"Tab and an arrow", {{VK_TAB, testinput::kNoMods}, {VK_LEFT, testinput::kNoMods}}, IDYES, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(testsupport::PathExists(victim));
        bool acted = false;
        testinput::WhenReady([box] { return box->Showing() && box->Form() && IsWindowVisible(box->Form()->Handle()); },
                             [&] {
                                 acted = true;
                                 testinput::Settle();
                                 for (const TPress& p : c.Keys) testinput::Key(p.Key, p.Mods);
                                 if (c.Picture) {
                                     kelmtest::Pump(100);
                                     RECT rc{};
                                     GetWindowRect(box->Form()->Handle(), &rc);
                                     kelmtest::SaveResult(kelmtest::GrabScreen(rc), c.Picture);
                                 }
                                 testinput::Key(VK_RETURN);
                             });
        const size_t before = asked.size();
        testinput::Click(*page->btnErase);   // "Shred"
        ASSERT_TRUE(acted) << "the question was not on the screen";
        ASSERT_FALSE(testinput::ActionPending());
        ASSERT_EQ(asked.size(), before + 1);
        EXPECT_EQ(asked.back(), L"Shred 1 item now? Shredded files cannot be restored.");
        EXPECT_FALSE(box->Showing());
        EXPECT_EQ(box->Result(), c.Answer);
        page->WaitForEnd();
        if (c.Answer == IDNO) {
            EXPECT_EQ(testsupport::ReadBytes(victim), "the user's own words") << "shredded though the answer was No";
            EXPECT_EQ(page->lvfile->GetItemCount(), 1);
        } else {
            EXPECT_FALSE(testsupport::PathExists(victim)) << "Yes shreds";
        }
    }
}
