// A startup item the user switches off while the key that proves the history's records cannot be
// used: the item stays as it is, the box says what failed and why, and offers the way out.
#include <windows.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmMessageBox.h"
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
#include "tests/support/EarlierSealKey.h"
#include "tests/support/FakeTaskBackend.h"
#include "tests/app/tuneup/tune/SkinnedBoxPicture.h"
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

kelm::TKelmLvItem* RowNamed(TFrmStartup* startup, const std::wstring& name) {
    for (int i = 0; i < startup->lvstartup->GetItemCount(); ++i)
        if (auto* item = startup->ItemOf(startup->lvstartup->GetItem(i)); item && item->Name == name)
            return startup->lvstartup->GetItem(i);
    return nullptr;
}

// The key that guards the history's records found open to others (under Wine its access list goes
// when the server restarts): a switch the user clicks is refused, and the box says what failed and
// why and offers the way out. Declined, nothing changes. Accepted, the key is made again and the
// change is made; the record the old key sealed is not lost: its item is listed as needing
// confirmation, its button shows what it puts back, and once confirmed its switch puts it back.
TEST(StartupRecordError, AKeyFoundOpenToOthersIsMadeAgainFromTheRefusalAndNoRecordIsLost) {
    testsupport::TestRegKey keys(HKEY_LOCAL_MACHINE);
    uChangeRecords::SetSealKeyLocation(HKEY_LOCAL_MACHINE, keys.Sub(L"Records"));
    struct Reset {
        ~Reset() { uChangeRecords::SetSealKeyLocation(nullptr, L""); }
    } reset;
    ASSERT_FALSE(uChangeRecords::SealOf(L"probe").empty()) << uChangeRecords::SealKeyProblem();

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
    const std::wstring earlier = testsupport::UniqueName(), later = earlier + L"B";
    const std::wstring earlierCommand = L"\"" + program + L"\" /earlier", laterCommand = L"\"" + program + L"\" /later";
    struct Drop {
        std::wstring a, b;
        ~Drop() {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kRun, a.c_str());
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kRun, b.c_str());
        }
    } drop{earlier, later};
    for (const auto& [name, command] : {std::pair{earlier, earlierCommand}, std::pair{later, laterCommand}})
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRun, name.c_str(), REG_SZ, command.c_str(),
                                  static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);

    apptest::TTestPageWindow window(710, 490);
    auto* mgr = window.Make<TFrmStartupMgr>();
    for (int i = 0; i < 100 && mgr->Loading(); ++i) kelmtest::Pump(20);
    ASSERT_FALSE(mgr->Loading());
    testinput::Click(*mgr->TabBtnBoot);
    TFrmStartup* startup = mgr->FrmStartup;
    ASSERT_NE(RowNamed(startup, earlier), nullptr);
    apptest::ClickSwitchIn(startup->lvstartup, 3, RowNamed(startup, earlier));
    ASSERT_EQ(RunValue(earlier), L"(absent)") << "switched off while the key was guarded";
    ASSERT_TRUE(window.Host.Boxes.empty());

    testsupport::OpenSealKeyToOthers(HKEY_LOCAL_MACHINE, keys.Sub(L"Records"));
    ASSERT_TRUE(uChangeRecords::SealOf(L"probe").empty()) << "this registry kept the key guarded";
    const std::wstring problem = uChangeRecords::SealKeyProblem();
    ASSERT_FALSE(problem.empty());

    // Refused, and the way out offered; declined, the item stays as it is and nothing more is asked.
    window.Host.Answers = {IDNO};
    kelm::TKelmLvItem* row = RowNamed(startup, later);
    ASSERT_NE(row, nullptr);
    apptest::ClickSwitchIn(startup->lvstartup, 3, row);
    EXPECT_TRUE(startup->ItemOf(row)->Enabled);
    EXPECT_EQ(RunValue(later), laterCommand) << "the item is left as it was";
    ASSERT_EQ(window.Host.Boxes.size(), 1u);
    const std::wstring text = window.Host.Boxes[0].Text;
    EXPECT_EQ(window.Host.Boxes[0].Type, 3);
    // What failed, the key's own reason, and the way out, one after the other.
    const size_t failed = text.find(L"its record for the history could not be written");
    const size_t reason = text.find(L"Reason: " + problem);
    const size_t offer = text.find(L"Make the key again now?");
    EXPECT_NE(failed, std::wstring::npos) << classlib::WideToUtf8(text);
    EXPECT_NE(reason, std::wstring::npos) << classlib::WideToUtf8(text);
    EXPECT_NE(offer, std::wstring::npos) << classlib::WideToUtf8(text);
    EXPECT_TRUE(failed < reason && reason < offer) << classlib::WideToUtf8(text);
    EXPECT_NE(text.find(keys.Sub(L"Records")), std::wstring::npos) << "the reason names the key";
    EXPECT_TRUE(uChangeRecords::SealOf(L"probe").empty()) << "declined: the key is left as it is";
    tunetest::ShowInSkinnedBox(text, L"startup_key_offer_box.png");

    // Accepted: the key is made again and the item switched off.
    window.Host.Answers = {IDYES};
    apptest::ClickSwitchIn(startup->lvstartup, 3, row);
    EXPECT_EQ(window.Host.Boxes.size(), 2u) << "nothing more to say";
    EXPECT_EQ(RunValue(later), L"(absent)") << "the change asked for is made";
    EXPECT_TRUE(uChangeRecords::SealKeyProblem().empty());
    EXPECT_FALSE(uChangeRecords::SealOf(L"probe").empty()) << "the key is guarded again";

    // The item the old key recorded is listed, awaiting confirmation; nothing of it was lost.
    for (int i = 0; i < 100 && mgr->Loading(); ++i) kelmtest::Pump(20);
    kelm::TKelmLvItem* old = RowNamed(startup, earlier);
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(startup->ItemOf(old)->NeedsConfirmation);
    ASSERT_NE(RowNamed(startup, later), nullptr);
    EXPECT_FALSE(startup->ItemOf(RowNamed(startup, later))->NeedsConfirmation) << "recorded under the new key";
    apptest::WheelIntoView(startup->lvstartup, old);
    EXPECT_FALSE(window.Screenshot(L"startup_key_made_again.png").empty());

    // Its button shows what it puts back; confirmed, its switch puts it back.
    window.Host.Answers = {IDYES};
    const RECT confirm = startup->ActionRect(old);
    const POINT at{(confirm.left + confirm.right) / 2, (confirm.top + confirm.bottom) / 2};
    testinput::MoveTo(*startup->lvstartup, at);
    testinput::Click(*startup->lvstartup, at);
    ASSERT_EQ(window.Host.Boxes.size(), 3u);
    const std::wstring asked = window.Host.Boxes[2].Text;
    EXPECT_NE(asked.find(L"Registry value: HKEY_CURRENT_USER\\" + std::wstring(kRun) + L"  \"" + earlier + L"\""),
              std::wstring::npos)
        << classlib::WideToUtf8(asked);
    EXPECT_NE(asked.find(L"Command: " + earlierCommand), std::wstring::npos) << classlib::WideToUtf8(asked);
    tunetest::ShowInSkinnedBox(asked, L"startup_confirm_box.png");
    EXPECT_FALSE(startup->ItemOf(old)->NeedsConfirmation);
    EXPECT_EQ(RunValue(earlier), L"(absent)") << "confirming puts nothing back";
    apptest::ClickSwitchIn(startup->lvstartup, 3, old);
    EXPECT_EQ(RunValue(earlier), earlierCommand);
    EXPECT_EQ(window.Host.Boxes.size(), 3u);
}

}  // namespace
