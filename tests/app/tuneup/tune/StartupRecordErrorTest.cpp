// A startup item the user switches off while the key that proves the history's records cannot be
// used: the item stays as it is, and the box says what failed, why (the key's own problem) and what
// the user can do.
#include <windows.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/tuneup/uFrmStartup.h"
#include "app/tuneup/uStartupMgr.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/TaskSchedulerSeam.h"
#include "system/uChangeRecords.h"
#include "system/uStartupHelper.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/ListRowInput.h"
#include "tests/app/TestPageWindow.h"
#include "tests/support/FakeTaskBackend.h"
#include "tests/support/InputDriver.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring RunValue(const std::wstring& name) {
    wchar_t buf[1024] = {};
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_CURRENT_USER, kRun, name.c_str(), RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
        return L"(absent)";
    return buf;
}

TEST(StartupRecordError, SwitchingOffWithAnUnguardedKeyTellsWhyAndWhatToDo) {
    // The seal key: a test key made with the registry's default owner and access list, which the
    // records refuse (not the administrators' alone). Proven before the click.
    testsupport::TestRegKey keys(HKEY_LOCAL_MACHINE);
    keys.CreateKey(L"Records");
    uChangeRecords::SetSealKeyLocation(HKEY_LOCAL_MACHINE, keys.Sub(L"Records"));
    struct Reset {
        ~Reset() { uChangeRecords::SetSealKeyLocation(nullptr, L""); }
    } reset;
    ASSERT_TRUE(uChangeRecords::SealOf(L"probe").empty()) << "this registry kept the test key guarded";
    const std::wstring problem = uChangeRecords::SealKeyProblem();
    ASSERT_FALSE(problem.empty());

    auto tasks = std::make_shared<testsupport::FakeTaskBackend>();
    TaskSchedulerSeam::SetBackend(tasks);
    TFrmStartupMgr::SetThreadedEngines(false);
    struct Back {
        ~Back() {
            TFrmStartupMgr::SetThreadedEngines(true);
            TaskSchedulerSeam::SetBackend(nullptr);
        }
    } back;
    classlib::ScopedOsFacts win10{10, 0, false};
    testsupport::TempDir dir;
    const std::wstring program = dir.WriteFile(L"CorvaneRecordProg.exe", 64);
    const std::wstring name = testsupport::UniqueName();
    const std::wstring command = L"\"" + program + L"\" /run";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRun, name.c_str(), REG_SZ, command.c_str(),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    struct Drop {
        std::wstring n;
        ~Drop() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRun, n.c_str()); }
    } drop{name};

    apptest::TTestPageWindow window(710, 490);
    auto* mgr = window.Make<TFrmStartupMgr>();
    for (int i = 0; i < 100 && mgr->Loading(); ++i) kelmtest::Pump(20);
    ASSERT_FALSE(mgr->Loading());
    testinput::Click(*mgr->TabBtnBoot);
    TFrmStartup* startup = mgr->FrmStartup;
    kelm::TKelmLvItem* row = nullptr;
    for (int i = 0; i < startup->lvstartup->GetItemCount(); ++i)
        if (auto* item = startup->ItemOf(startup->lvstartup->GetItem(i)); item && item->Name == name)
            row = startup->lvstartup->GetItem(i);
    ASSERT_NE(row, nullptr);
    apptest::ClickSwitchIn(startup->lvstartup, 3, row);

    EXPECT_TRUE(startup->ItemOf(row)->Enabled);
    EXPECT_EQ(RunValue(name), command) << "the item is left as it was";
    ASSERT_EQ(window.Host.Boxes.size(), 1u);
    const std::wstring text = window.Host.Boxes[0].Text;
    EXPECT_EQ(window.Host.Boxes[0].Type, 1);
    // What failed, the key's own reason, and a way out, one after the other.
    const size_t failed = text.find(L"its record for the history could not be written");
    const size_t reason = text.find(L"Reason: " + problem);
    const size_t advice = text.find(L"An administrator can delete that key");
    EXPECT_NE(failed, std::wstring::npos) << classlib::WideToUtf8(text);
    EXPECT_NE(reason, std::wstring::npos) << classlib::WideToUtf8(text);
    EXPECT_NE(advice, std::wstring::npos) << classlib::WideToUtf8(text);
    EXPECT_TRUE(failed < reason && reason < advice) << classlib::WideToUtf8(text);
    EXPECT_NE(text.find(keys.Sub(L"Records")), std::wstring::npos) << "the reason names the key";
}

}  // namespace
