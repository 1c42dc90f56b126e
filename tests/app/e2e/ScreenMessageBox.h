// The program's own message box on the screen in an end-to-end test: the main window's boxes that only
// tell something (the OK button alone) are not answered through the dialog seam but shown by the
// program as a user sees them; each is kept as a picture once it is drawn, then closed with Esc.
// Questions and the other dialogs are answered as the fixture answers them. Every text is logged into
// the fixture's list all the same.
#pragma once
#include "tests/app/e2e/MainWindowFixture.h"

#include "Controls/Kelm/KelmMessageBox.h"

namespace e2e {

class TScreenMessageBoxes {
public:
    // Pictures are kept as Name_1.png, Name_2.png, ...
    TScreenMessageBoxes(TFrmKQMain& main, std::vector<DialogSeam::TDialogRequest>& log, std::vector<int>& answers,
                        int& answer, std::wstring name)
        : name_(std::move(name)) {
        kelm::TKelmMessageBox* box = main.msgbox1;
        DialogSeam::SetHandler([this, box, &log, &answers, &answer](const DialogSeam::TDialogRequest& r,
                                                                     DialogSeam::TDialogAnswer& a) {
            log.push_back(r);
            if (r.Kind == DialogSeam::TDialogKind::MessageBox && r.Buttons == 4) {
                const std::wstring picture = name_ + L"_" + std::to_wstring(++shown_) + L".png";
                testinput::WhenReady([box] { return box->Showing() && box->Form() && IsWindowVisible(box->Form()->Handle()); },
                                     [this, box, picture] {
                                         testinput::Settle();
                                         kelmtest::Pump(150);
                                         RECT rc{};
                                         GetWindowRect(box->Form()->Handle(), &rc);
                                         kelmtest::SaveResult(kelmtest::GrabScreen(rc), picture);
                                         ++kept_;
                                         testinput::Key(VK_ESCAPE);
                                     });
                return false;   // the program shows it
            }
            if (r.Kind != DialogSeam::TDialogKind::MessageBox) {
                a.Result = 2;
                return true;
            }
            a.Result = answers.empty() ? answer : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return true;
        });
    }
    // Gone: every request is answered again (OK, No, cancelled), none shown.
    ~TScreenMessageBoxes() {
        DialogSeam::SetHandler([](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
            a.Result = r.Kind != DialogSeam::TDialogKind::MessageBox ? 2 : r.Buttons == 3 ? IDNO : IDOK;
            return true;
        });
    }
    TScreenMessageBoxes(const TScreenMessageBoxes&) = delete;
    TScreenMessageBoxes& operator=(const TScreenMessageBoxes&) = delete;
    // Each box shown was kept as a picture (and so was closed).
    int Shown() const { return shown_; }
    int Kept() const { return kept_; }

private:
    std::wstring name_;
    int shown_ = 0, kept_ = 0;
};

}  // namespace e2e
