// The real main window in this process for the end-to-end tests of its pages and dialogs: built over
// a portable program folder the test makes, with the product key moved to a test key, the program's
// system work (verbs, tasks, its own service) recorded instead of done, every dialog answered through
// the dialog seam and every power action going to a fake. What the pages change (registry, files,
// config.ini) is real and judged by the tests.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/DialogSeam.h"
#include "app/FrmKQMain.h"
#include "app/SystemWork.h"
#include "classlib/SysUtils.h"
#include "public/Messages.h"
#include "public/PowerSeam.h"
#include "public/ProductInfo.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/NoSystemWork.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/InputDriver.h"
#include "tests/support/TestSupport.h"

namespace e2e {

using RecordingApi = apptest::RecordingSystemWork;

// Power actions are recorded; nothing is switched off or restarted.
class FakePower : public PowerSeam::IPowerActions {
public:
    std::vector<UINT> Exits;
    bool ExitSession(UINT flags, DWORD) override {
        Exits.push_back(flags);
        return true;
    }
    bool InitiateShutdown(bool, bool) override { return true; }
    EXECUTION_STATE SetExecutionState(EXECUTION_STATE) override { return ES_CONTINUOUS; }
};

class MainWindowE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(testsupport::LinuxRootMapped()) << "the Linux root must not be reachable";
        api = std::make_shared<RecordingApi>();
        SystemWork::SetApi(api);
        power = std::make_shared<FakePower>();
        PowerSeam::SetPowerActions(power);
        ProductInfo::TProductKeyLocation loc;
        loc.Root = key.Root();
        loc.Path = key.Path();
        loc.View = key.View();
        ProductInfo::SetProductKeyLocation(loc);
        // This Wine keeps no owner or access list on the folders it makes, so the registry export
        // folder's administrators-only check (proven in the backup tests) reads the list Windows gives it.
        pathSeam = std::make_unique<testsupport::ScopedFakePathAtUse>();
        DialogSeam::SetHandler([this](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
            dialogs.push_back(r);
            if (r.Kind != DialogSeam::TDialogKind::MessageBox) {
                // File and folder dialogs: the path the test gives (cancelled without one).
                a.Result = dialogPath.empty() ? 2 : 1;
                a.Path = dialogPath;
                return true;
            }
            a.Result = answers.empty() ? answer : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return true;
        });
        // A portable installation: config.ini beside the program, the shipped language file and the
        // defragmentation library.
        prog = dir.Path() + L"\\";
        CreateDirectoryW((prog + L"Languages").c_str(), nullptr);
        const std::wstring bin = classlib::GetModuleFolder() + L"bin\\";
        CopyFileW((bin + L"Languages\\English.ini").c_str(), (prog + L"Languages\\English.ini").c_str(), FALSE);
        CopyFileW((bin + L"vuskdefrag.dll").c_str(), (prog + L"vuskdefrag.dll").c_str(), FALSE);
    }
    void TearDown() override {
        delete main;
        main = nullptr;
        DialogSeam::SetHandler(nullptr);
        pathSeam.reset();
        PowerSeam::SetPowerActions(nullptr);
        SystemWork::SetApi(nullptr);
        ProductInfo::ResetProductKeyLocation();
    }
    TFrmKQMain* Open(const std::string& config = "[General]\r\nLanguage=English\r\n") {
        dir.WriteBytes(L"config.ini", config);
        TStartInfo start;
        start.ProgramFolder = prog;
        start.ExePath = prog + L"Corvane.exe";
        main = new TFrmKQMain(start);
        main->Show();
        kelmtest::Pump(300);
        return main;
    }
    void Shot(const std::wstring& name) {
        kelmtest::Pump(100);
        RECT r;
        GetWindowRect(main->Handle(), &r);
        classlib::TBitmap32 shot = kelmtest::GrabScreen(r);
        if (!kelmtest::HasContent(shot, 0.2) && main->dfrm1->BackBuffer) shot = *main->dfrm1->BackBuffer;
        EXPECT_TRUE(kelmtest::HasContent(shot, 0.2)) << classlib::WideToUtf8(name);
        EXPECT_FALSE(kelmtest::SaveResult(shot, name + L".png").empty());
    }
    LRESULT Send(UINT m, WPARAM w) { return SendMessageW(main->Handle(), m, w, 0); }
    // The texts of the message boxes shown so far, one per line.
    std::wstring DialogTexts() const {
        std::wstring all;
        for (const auto& d : dialogs) all += d.Text + L"\n";
        return all;
    }

    testsupport::TempDir dir;
    testsupport::TestRegKey key;
    std::wstring prog;
    std::shared_ptr<RecordingApi> api;
    std::unique_ptr<testsupport::ScopedFakePathAtUse> pathSeam;
    std::shared_ptr<FakePower> power;
    std::vector<DialogSeam::TDialogRequest> dialogs;
    int answer = IDOK;
    std::vector<int> answers;   // answered in turn before `answer`
    std::wstring dialogPath;    // the answer of file and folder dialogs
    TFrmKQMain* main = nullptr;
};

}  // namespace e2e
