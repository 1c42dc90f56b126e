// Shows a text in the program's skinned Yes/No message box with its designed look, keeps the box's
// picture under the given name and closes it with Esc (No), as a user would. The page tests' host only
// logs its boxes; this is how a test sees what the box really draws.
#pragma once

#include <windows.h>

#include <string>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmMessageBox.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/support/InputDriver.h"

namespace tunetest {

inline int ShowInSkinnedBox(const std::wstring& text, const std::wstring& picture) {
    struct TOwner : classlib::TForm {
        TOwner() : classlib::TForm(nullptr, L"TCorvaneShownTextOwner") {
            BorderStyle = classlib::TBorderStyle::bsNone;
            SetBounds(60, 60, 710, 490);
            box = new kelm::TKelmMessageBox(this);
            kelm::ApplyDefaultSkin(*box);
            FinishLoading();
        }
        kelm::TKelmMessageBox* box;
    };
    auto* owner = new TOwner();
    owner->Show();
    kelm::TKelmMessageBox* box = owner->box;
    testinput::WhenReady([box] { return box->Showing() && box->Form() && IsWindowVisible(box->Form()->Handle()); },
                         [box, picture] {
                             kelmtest::SaveResult(*box->Form()->Root()->BackBuffer, picture);
                             testinput::Key(VK_ESCAPE);
                         });
    const int answer = box->ShowMsg(L"Confirm", text, 3, 3, owner);
    delete owner;
    return answer;
}

}  // namespace tunetest
