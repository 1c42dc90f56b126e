// What the startup manager's tabs say, read as the user reads it: the question before a record of an
// earlier key is confirmed (whatever the record's fields hold), and the Services tab's summary line.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmMessageBox.h"
#include "app/tuneup/uFrmServices.h"
#include "app/tuneup/uFrmStartup.h"
#include "app/tuneup/uFrmStartupHistory.h"
#include "app/tuneup/uStartupMgr.h"
#include "classlib/Classes.h"
#include "classlib/IniFiles.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "classlib/Thread.h"
#include "public/TaskSchedulerSeam.h"
#include "public/UServicesFun.h"
#include "system/UServicesHelper.h"
#include "system/uChangeRecords.h"
#include "system/uStartupHelper.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/ListRowInput.h"
#include "tests/app/TestPageWindow.h"
#include "tests/support/EarlierSealKey.h"
#include "tests/support/FakeTaskBackend.h"
#include "tests/app/tuneup/tune/SkinnedBoxPicture.h"
#include "tests/app/tuneup/tune/StartupPageFixture.h"
#include "tests/support/InputDriver.h"
#include "tests/support/ScopedPlaces.h"
#include "tests/support/TestService.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class StartupShownTexts : public startuptest::StartupPageFixture {
protected:
    StartupShownTexts() : StartupPageFixture(L"CorvaneShownProg.exe") {}
    void SetUp() override {
        StartupPageFixture::SetUp();
        data_ = dir_.Path() + L"\\Data";
        CreateDirectoryW(data_.c_str(), nullptr);
        uChangeRecords::SetSealKeyLocation(HKEY_CURRENT_USER, sealKey_.Sub(L"Records"));
    }
    void TearDown() override {
        uChangeRecords::SetSealKeyLocation(nullptr, L"");
        StartupPageFixture::TearDown();
    }

    testsupport::TestRegKey sealKey_;
    std::wstring data_;
};

// The text's lines as the box draws them: "\r\n" ends a line, and so would a CR or LF alone (which
// must not occur).
std::vector<std::wstring> Lines(const std::wstring& text, bool& loneBreak) {
    std::vector<std::wstring> lines(1);
    loneBreak = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
            lines.emplace_back();
            ++i;
        } else if (text[i] == L'\r' || text[i] == L'\n') {
            loneBreak = true;
            lines.emplace_back();
        } else {
            lines.back() += text[i];
        }
    }
    return lines;
}


}  // namespace

// A record of an earlier key that someone forged: its name, value name, key and command carry line
// breaks and other control characters, laid out to draw a false "what comes back" block with its own
// question above the true one. The question before it is confirmed shows each field on exactly one
// line, its line breaks and other control characters made visible, and asks once.
TEST_F(StartupShownTexts, AForgedRecordsFieldsEachStayOnTheirOwnLineOfTheQuestion) {
    const std::wstring command = L"\"" + program_ + L"\" /a";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRun, name_.c_str(), REG_SZ, command.c_str(),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    struct Drop {
        std::wstring n;
        ~Drop() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRun, n.c_str()); }
    } drop{name_};
    // Switched off through the page: the history holds this program's own record of it.
    {
        apptest::TTestPageWindow window(710, 490, {}, {}, data_);
        auto* mgr = window.Make<TFrmStartupMgr>();
        WaitLoaded(mgr);
        testinput::Click(*mgr->TabBtnBoot);
        TFrmStartup* startup = mgr->FrmStartup;
        kelm::TKelmLvItem* row = nullptr;
        for (int i = 0; i < startup->lvstartup->GetItemCount() && !row; ++i)
            if (startup->ItemOf(startup->lvstartup->GetItem(i))->Name == name_) row = startup->lvstartup->GetItem(i);
        ASSERT_NE(row, nullptr);
        apptest::ClickSwitchIn(startup->lvstartup, 3, row);
        ASSERT_FALSE(startup->ItemOf(row)->Enabled);
    }

    // The record forged, with a key that could seal it (an earlier build's).
    const std::wstring fake = L"Registry value: HKEY_LOCAL_MACHINE\\" + std::wstring(kRun) + L"  \"Updater\"";
    const std::wstring forgedName = name_ + L"\r\n\r\n" + fake + L"\r\nCommand: C:\\Windows\\notepad.exe\r\n\r\n" +
                                    L"Confirm this record?\n\x0B\tend";
    const std::wstring forgedKey = std::wstring(kRun) + L"\r\nFile: C:\\Windows\\notepad.exe";
    const std::wstring forgedValue = name_ + L"\n\x0C" + L"Command: C:\\Windows\\notepad.exe";
    const std::wstring forgedCommand = command + L"\r\n\r\nConfirm this record?\r\x1B\x7F" + L"x";
    {
        classlib::TMemIniFile history(data_ + L"\\OptHistory.ini");
        classlib::TStringList sections;
        history.ReadSections(sections);
        std::wstring section;
        for (int i = 0; i < sections.Count(); ++i)
            if (history.ReadString(sections[i], L"Type", L"") == L"Reg") section = sections[i];
        ASSERT_FALSE(section.empty()) << "the switch-off was recorded";
        ASSERT_EQ(history.ReadString(section, L"Enc", L""), L"1") << "a record of this build";
        history.WriteString(section, L"Name", uChangeRecords::EncodeText(forgedName));
        history.WriteString(section, L"Key", uChangeRecords::EncodeText(forgedKey));
        history.WriteString(section, L"Value", uChangeRecords::EncodeText(forgedValue));
        history.WriteString(section, L"Data", uChangeRecords::EncodeText(forgedCommand));
        history.DeleteKey(section, L"Bytes");
        ASSERT_TRUE(uChangeRecords::SealSection(history, section));
        ASSERT_TRUE(uChangeRecords::SaveNow(&history));
    }
    testsupport::MakeSealKeyAnEarlierBuilds(HKEY_CURRENT_USER, sealKey_.Sub(L"Records"));

    apptest::TTestPageWindow window(710, 490, {}, {}, data_);
    std::wstring asked;
    window.Host.Answer = [&](const apptest::TLoggedBox& b) {
        asked = b.Text;
        return tunetest::ShowInSkinnedBox(b.Text, L"startup_history_forged_record_question.png");
    };
    auto* mgr = window.Make<TFrmStartupMgr>();
    WaitLoaded(mgr);
    testinput::Click(*mgr->TabBtnHis);
    TFrmStartupHistory* history = mgr->FrmStartupHistory;
    ASSERT_NE(history, nullptr);
    kelm::TKelmTVItem* node = nullptr;
    for (int d = 0; d < history->tvhis->GetCount(); ++d)
        for (int i = 0; i < history->tvhis->GetItem(d)->GetCount(); ++i) {
            kelm::TKelmTVItem* n = history->tvhis->GetItem(d)->GetItem(i);
            if (static_cast<uStartupHelper::THistoryItem*>(n->Data)->Name == forgedName) node = n;
        }
    ASSERT_NE(node, nullptr) << "the forged record is listed";
    ASSERT_TRUE(static_cast<uStartupHelper::THistoryItem*>(node->Data)->NeedsConfirmation);
    const RECT button = history->RestoreButtonRect(node);
    testinput::Click(*history->tvhis, POINT{(button.left + button.right) / 2, (button.top + button.bottom) / 2});
    ASSERT_EQ(window.Host.Boxes.size(), 1u) << "its Confirm asks first";
    EXPECT_TRUE(static_cast<uStartupHelper::THistoryItem*>(node->Data)->NeedsConfirmation) << "answered No";

    bool loneBreak = false;
    const std::vector<std::wstring> lines = Lines(asked, loneBreak);
    EXPECT_FALSE(loneBreak) << "a CR or LF alone breaks a line of the box";
    const std::wstring visibleName = name_ + L"<CR><LF><CR><LF>" + fake + L"<CR><LF>Command: C:\\Windows\\notepad.exe" +
                                     L"<CR><LF><CR><LF>Confirm this record?<LF><U+000B><TAB>end";
    const std::vector<std::wstring> expected{
        L"Confirm only a change you made yourself. Once confirmed, this record can put back:",
        visibleName,
        L"",
        L"Registry value: HKEY_CURRENT_USER\\" + std::wstring(kRun) + L"<CR><LF>File: C:\\Windows\\notepad.exe  \"" +
            name_ + L"<LF><U+000C>Command: C:\\Windows\\notepad.exe\"",
        L"Command: " + command + L"<CR><LF><CR><LF>Confirm this record?<CR><U+001B><U+007F>x",
        L"",
        L"Confirm this record?",
    };
    ASSERT_EQ(lines.size(), expected.size()) << classlib::WideToUtf8(asked);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(classlib::WideToUtf8(lines[i]), classlib::WideToUtf8(expected[i])) << "line " << i;
}

// The Services tab's summary line counts the services of others and the system's, a count of one in
// the singular ("1 system service"), any other in the plural, read on the tab as it shows. (The test
// prefix has one service of the system's maker and many of others: a service is added of each kind.)
TEST_F(StartupShownTexts, TheServicesSummaryLineSaysOneInTheSingularAndMoreInThePlural) {
    struct TShown {
        int Others = 0, System = 0;
        std::wstring SystemProgram;   // the program of a service of the system's maker
        std::wstring Line;
    };
    auto shownNow = [&](const wchar_t* picture) {
        TShown s;
        apptest::TTestPageWindow window(710, 490, {}, {}, data_);
        auto* mgr = window.Make<TFrmStartupMgr>();
        WaitLoaded(mgr);
        testinput::Click(*mgr->tabbtnservice);
        TFrmServices* services = mgr->FrmServices;
        EXPECT_NE(services, nullptr);
        if (!services) return s;
        for (int i = 0; i < services->lvServices->GetItemCount(); ++i) {
            const auto* info = services->ItemOf(services->lvServices->GetItem(i));
            if (!UServicesHelper::GetIsMicrosoft(*info)) {
                ++s.Others;
                continue;
            }
            ++s.System;
            if (testsupport::PathExists(info->ImagePath)) s.SystemProgram = info->ImagePath;
        }
        s.Line = services->lblinfo->GetText();
        kelmtest::Pump(50);
        EXPECT_FALSE(window.Screenshot(picture).empty());
        return s;
    };
    auto line = [](int others, int system) {
        return L"Found " + std::to_wstring(others) + L" third-party service" + (others == 1 ? L"" : L"s") + L" and " +
               std::to_wstring(system) + L" system service" + (system == 1 ? L"" : L"s") + L".";
    };
    std::vector<std::wstring> added;
    struct Remove {
        std::vector<std::wstring>& names;
        ~Remove() {
            for (const std::wstring& n : names) testsupport::RemoveTestService(n);
        }
    } remove{added};
    auto add = [&](const std::wstring& program) {
        const std::wstring service = name_ + L"Svc" + std::to_wstring(added.size());
        const bool ok = UServicesFun::InstallService(program, service, L"Corvane summary test " + service, SERVICE_DEMAND_START);
        if (ok) added.push_back(service);
        return ok;
    };

    const TShown first = shownNow(L"tune_services_summary_as_listed.png");
    ASSERT_EQ(first.System, 1) << "the case needs one service of the system's maker: " << classlib::WideToUtf8(first.Line);
    ASSERT_GT(first.Others, 1) << classlib::WideToUtf8(first.Line);
    ASSERT_FALSE(first.SystemProgram.empty());
    EXPECT_EQ(classlib::WideToUtf8(first.Line), classlib::WideToUtf8(line(first.Others, 1)));

    // One more of the system's maker (its program is one of the system's): two, in the plural.
    ASSERT_TRUE(add(first.SystemProgram));
    const TShown second = shownNow(L"tune_services_summary_two_system.png");
    ASSERT_EQ(second.System, 2);
    ASSERT_EQ(second.Others, first.Others);
    EXPECT_EQ(classlib::WideToUtf8(second.Line), classlib::WideToUtf8(line(first.Others, 2)));

    // One more of another maker (a program without the system's version information).
    ASSERT_TRUE(add(program_));
    const TShown third = shownNow(L"tune_services_summary_one_more_other.png");
    ASSERT_EQ(third.Others, first.Others + 1);
    EXPECT_EQ(classlib::WideToUtf8(third.Line), classlib::WideToUtf8(line(first.Others + 1, 2)));
}
