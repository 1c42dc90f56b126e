// The "System protect" page on a fake registry-notification device: the lists as the device gives
// them, the duplicate check of "Add File", and "Save" sending only what the user changed.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "app/home/uHome.h"
#include "app/settings/URegFilter.h"
#include "app/DialogSeam.h"
#include "classlib/SysUtils.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/TestPageWindow.h"
#include "tests/support/InputDriver.h"

using namespace uRegNotify;

namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites four bytes that are already in the buffer, so `at + 4` must not pass its size. The
// callers resize the record table first and fill it in here. Put32 makes the buffer longer
// instead.
void Set32(Bytes& b, size_t at, DWORD v) { std::memcpy(&b[at], &v, 4); }
void Put32(Bytes& b, DWORD v) { b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); }
// The terminating null goes in as well. At two bytes for each character, a text of 21 characters
// takes 44 bytes.
void PutText(Bytes& b, const std::wstring& s) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.c_str());
    b.insert(b.end(), p, p + (s.size() + 1) * 2);
}

// One record serves both kinds of changing request: a program rule leaves Group at 0, and a group
// rule leaves Path empty.
struct Sent {
    DWORD Function;
    DWORD Mode;
    std::wstring Path;   // 2054, 2055
    uint16_t Group = 0;  // 2057
};

// A device holding program and group rules as the requests leave them.
class FakeDevice : public ITransport {
public:
    // Checked in Open alone. Control answers whatever handle it gets, so a missing device shows
    // itself to the client as an invalid handle.
    bool HasDevice = true;
    // Mode first, then the device path. The page lists mode 1 as allowed and mode 2 as forbidden.
    std::vector<std::pair<DWORD, std::wstring>> Programs;
    // Id, name key and mode. Mode 0 means the group is set in neither position list.
    std::vector<std::tuple<int16_t, std::wstring, DWORD>> Groups;
    std::vector<Sent> Requests;  // changing requests only
    // Newest entry first. The paging in Control counts from the front, so a test that adds a newer
    // entry must insert it at the beginning.
    std::vector<TLogEntry> Log;
    std::vector<DWORD> Restores;  // entry ids asked to be put back
    // The skip is stored after it is limited to the log's size, the count as it was asked for.
    // Size queries are recorded too, so a check on the latest request looks at the last element.
    std::vector<std::pair<DWORD, DWORD>> LogAsked;  // skip and count of each log request
    std::vector<DWORD> Removed;                     // entry ids removed from the log
    bool RestoreOk = true;

    HANDLE Open() override { return HasDevice ? reinterpret_cast<HANDLE>(77) : INVALID_HANDLE_VALUE; }
    void Close(HANDLE) override {}
    // Decodes the request, then either builds a reply from the lists or changes them, so that a
    // later read shows what earlier requests did. `ret` starts at 0 and is set only by the list
    // replies. A function that no branch takes fails.
    bool Control(HANDLE, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& ret) override {
        // A Windows control code holds its function number in bits 2 to 13. Code 0x2018, for
        // example, gives 0x806, which is 2054.
        const DWORD fn = (code >> 2) & 0xFFF;
        const auto* b = static_cast<const uint8_t*>(in);
        ret = 0;
        if (fn == fnListPrograms || fn == fnListGroups) {
            Bytes a;
            if (fn == fnListPrograms) {
                // The reply is a table of 8-byte records (mode, text offset), then the texts, then
                // the number of records as the last four bytes. With three programs the table
                // takes 24 bytes, so the first text starts at offset 24.
                a.resize(Programs.size() * 8);
                for (size_t i = 0; i < Programs.size(); ++i) {
                    Set32(a, i * 8, Programs[i].first);
                    // The offset is the buffer's size before the text is appended, so this line
                    // must come before PutText. It counts from the start of the whole reply.
                    Set32(a, i * 8 + 4, static_cast<DWORD>(a.size()));
                    PutText(a, Programs[i].second);
                }
                Put32(a, static_cast<DWORD>(Programs.size()));
                // Without an output buffer the call is a size query: it succeeds and gives the
                // length needed. The group list has no such step, so a call for it must bring a
                // buffer that is large enough.
                if (!out) {
                    ret = static_cast<DWORD>(a.size());
                    return true;
                }
            } else {
                // Group records are packed into 10 bytes: a 2-byte id, the text offset at 2 and
                // the mode at 6. The 4-byte fields are not aligned, which is why they are copied
                // bytewise.
                a.resize(Groups.size() * 10);
                for (size_t i = 0; i < Groups.size(); ++i) {
                    const int16_t id = std::get<0>(Groups[i]);
                    std::memcpy(&a[i * 10], &id, 2);
                    Set32(a, i * 10 + 2, static_cast<DWORD>(a.size()));
                    Set32(a, i * 10 + 6, std::get<2>(Groups[i]));
                    PutText(a, std::get<1>(Groups[i]));
                }
                Put32(a, static_cast<DWORD>(Groups.size()));
            }
            // A buffer that is too small fails the whole call with `ret` still 0; no partial list
            // is copied.
            if (a.size() > outSize) return false;
            std::memcpy(out, a.data(), a.size());
            ret = static_cast<DWORD>(a.size());
            return true;
        }
        if (fn == fnListLog) {
            // The page asked for: skip the newest `skip`, then at most `count`.
            size_t skip = 0, count = Log.size();
            // The range is optional. With fewer than 8 bytes of input the whole log is returned.
            if (b && inSize >= 8) {
                DWORD v[2];
                std::memcpy(v, b, 8);
                // Limited to the log's size so that the start of the page below never lies past
                // the end. Asking for skip 6 and count 4 on seven entries gives the range 6 to
                // min(7, 10), which is one entry.
                skip = std::min<size_t>(v[0], Log.size());
                count = v[1];
            }
            LogAsked.push_back({static_cast<DWORD>(skip), static_cast<DWORD>(count)});
            const std::vector<TLogEntry> page(Log.begin() + static_cast<std::ptrdiff_t>(skip),
                                              Log.begin() + static_cast<std::ptrdiff_t>(std::min(Log.size(), skip + count)));
            Bytes a(page.size() * kLogEntrySize);
            for (size_t i = 0; i < page.size(); ++i) {
                const auto& e = page[i];
                // Four numbers at offsets 0 to 12 are followed by five text offsets at 16 to 32,
                // so each record uses 36 bytes. The order of `texts` is the order of those
                // offsets.
                Set32(a, i * kLogEntrySize, e.Id);
                Set32(a, i * kLogEntrySize + 4, e.State);
                Set32(a, i * kLogEntrySize + 8, e.IsKey);
                Set32(a, i * kLogEntrySize + 12, e.HasBackup);
                const std::wstring* texts[] = {&e.Time, &e.Action, &e.Program, &e.Key, &e.Name};
                for (int t = 0; t < 5; ++t) {
                    Set32(a, i * kLogEntrySize + 16 + 4 * t, static_cast<DWORD>(a.size()));
                    PutText(a, *texts[t]);
                }
            }
            Put32(a, static_cast<DWORD>(page.size()));
            if (!out) {
                ret = static_cast<DWORD>(a.size());
                return true;
            }
            if (a.size() > outSize) return false;
            std::memcpy(out, a.data(), a.size());
            ret = static_cast<DWORD>(a.size());
            return true;
        }
        if (fn == fnRestoreLog && inSize >= 4) {
            DWORD id;
            std::memcpy(&id, b, 4);
            // Recorded before RestoreOk is looked at, so a refused request counts as asked too.
            // The entry's state changes only when the request succeeds.
            Restores.push_back(id);
            if (!RestoreOk) return false;
            for (auto& e : Log)
                if (e.Id == id) e.State = logRestored;
            return true;
        }
        if (fn == fnRemoveLogEntry && inSize >= 4) {
            DWORD id;
            std::memcpy(&id, b, 4);
            Removed.push_back(id);
            // An id that is not in the log removes nothing, and the request still succeeds.
            std::erase_if(Log, [&](const TLogEntry& e) { return e.Id == id; });
            return true;
        }
        if (fn == fnAddProgramRule || fn == fnRemoveProgramRule) {
            // The path's length stands at offset 0, the mode at 8 and the text at 12. The length
            // is in bytes without a terminating null, so 20 bytes become 10 characters.
            DWORD len, mode;
            std::memcpy(&len, b, 4);
            std::memcpy(&mode, b + 8, 4);
            std::wstring path(len / 2, L'\0');
            std::memcpy(path.data(), b + 12, len);
            Requests.push_back({fn, mode, path});
            // Any rule for the same path, ignoring case, goes first, so a path holds one rule at
            // most and the last one sent wins. A removal is this step without the push that
            // follows.
            std::erase_if(Programs, [&](const auto& p) { return _wcsicmp(p.second.c_str(), path.c_str()) == 0; });
            if (fn == fnAddProgramRule) Programs.push_back({mode, path});
            return true;
        }
        // The input is packed: a 2-byte id, then the mode at offset 2, six bytes in all. An id
        // that matches no group is still recorded and reported as done.
        if (fn == fnSetGroupRule && inSize >= 6) {
            uint16_t id;
            DWORD mode;
            std::memcpy(&id, b, 2);
            std::memcpy(&mode, b + 2, 4);
            Requests.push_back({fn, mode, L"", id});
            for (auto& g : Groups)
                if (std::get<0>(g) == id) std::get<2>(g) = mode;
            return true;
        }
        return false;
    }
};

// Every test gets a fresh device, a transport that leads to it and a window to build the page in.
// The page's file dialogs are answered from `chosen` and `chosenMany`, and its message boxes are
// collected in win.Host.Boxes.
class RegFilterPage : public ::testing::Test {
protected:
    void SetUp() override {
        // One program for each list, and c.exe with mode 7, which fits neither. The page does not
        // show that one, and Save removes it from the device.
        dev->Programs = {{1, L"\\Device\\V1\\apps\\a.exe"}, {2, L"\\Device\\V1\\apps\\b.exe"}, {7, L"\\Device\\V1\\c.exe"}};
        dev->Groups = {{1, L"regnotifydefaultbrowser", 0}, {2, L"regnotifystartrundesc", 1},
                       {3, L"regnotifyservicesdesc", 0}, {4, L"regnotifyifeodesc", 2}, {5, L"regnotifyIEStartPageDesc", 1}};
        FreeRegNotify();
        // Stands in for the file dialog: result 1 with the chosen paths, or 2 for a cancel when
        // both choices are empty. Returning false leaves other dialogs unanswered by this handler.
        DialogSeam::SetHandler([this](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
            if (r.Kind == DialogSeam::TDialogKind::OpenFile) {
                // Stays true once a dialog has asked for several files, so a test can check it
                // after the call.
                multiAsked = multiAsked || r.MultiSelect;
                a.Result = chosen.empty() && chosenMany.empty() ? 2 : 1;
                a.Path = chosen;
                a.Paths = chosenMany;
                return true;
            }
            return false;
        });
    }
    void TearDown() override {
        // The handler captures this fixture, so it must be gone before the fixture is destroyed.
        DialogSeam::SetHandler(nullptr);
        FreeRegNotify();
    }
    // Only the log open, so its rows are on screen.
    void ShowLogOnly(TfrmRegFilter& p) {
        for (int r = 0; r < TfrmRegFilter::rootLog; ++r) p.Roots[r]->SetExpanded(false);
        p.Roots[TfrmRegFilter::rootLog]->SetExpanded(true);
        // The marks and text rectangles are used right after this, so the tree is drawn in its new
        // state and the messages are handled first.
        p.tvexlist->Redraw();
        kelmtest::Pump(50);
    }
    // A click on the mark of a row, as the user makes it: the tree's own hit testing decides.
    void ClickMark(TfrmRegFilter& p, kelm::TKelmTVItem* row) {
        const RECT m = p.MarkRect(row);
        // This ends the helper only, not the test that called it. The test goes on without the
        // click and fails at its next check.
        ASSERT_LT(m.bottom, p.tvexlist->Height()) << "the row is on screen";
        // Clicks the middle of the mark. Restoring, removing or turning a page reads the log
        // again, so callers fetch the row anew for each click and keep no pointer to it.
        kelmtest::SendClick(p.tvexlist->Handle(), (m.left + m.right) / 2, (m.top + m.bottom) / 2);
        kelmtest::Pump(30);
    }
    TfrmRegFilter* Make() {
        auto* p = win.Make<TfrmRegFilter>();
        return p;
    }
    // The page's conversions: "C:\x" for "\Device\V1\x".
    static void Convert(TfrmRegFilter& p) {
        // The prefix has 11 characters, so "\Device\V1\apps\a.exe" becomes "C:\apps\a.exe". Any
        // other volume gives an empty string.
        p.ToDosPath = [](const std::wstring& d) {
            return d.rfind(L"\\Device\\V1\\", 0) == 0 ? L"C:\\" + d.substr(11) : std::wstring();
        };
        // The drive letter is not looked at: every path with a colon in second place lands on V1.
        // A bare "C:\" is too short and gives an empty string.
        p.ToDevicePath = [](const std::wstring& s) {
            return s.size() > 3 && s[1] == L':' ? L"\\Device\\V1\\" + s.substr(3) : std::wstring();
        };
    }

    // Declared before `scoped`, which is built from it. Members are destroyed in reverse order, so
    // the window and its page go first, while the transport and the device still exist.
    std::shared_ptr<FakeDevice> dev = std::make_shared<FakeDevice>();
    ScopedTransport scoped{dev};
    apptest::TTestPageWindow win{562, 320};
    std::wstring chosen;
    std::vector<std::wstring> chosenMany;   // several files chosen at once
    bool multiAsked = false;
};

}  // namespace

TEST_F(RegFilterPage, ShowsTheDevicesListsAndSavingUnchangedSendsOnlyTheHiddenModesRemoval) {
    auto* p = Make();
    Convert(*p);
    p->LoadFromDriver();  // again, with the test's conversions
    EXPECT_EQ(p->Entries(TfrmRegFilter::rootWhiteApp), (std::vector<std::wstring>{L"C:\\apps\\a.exe"}));
    EXPECT_EQ(p->Entries(TfrmRegFilter::rootBlackApp), (std::vector<std::wstring>{L"C:\\apps\\b.exe"}));
    // Groups 2 and 5 have mode 1 and group 4 has mode 2. Groups 1 and 3 have mode 0 and show up in
    // neither list.
    EXPECT_EQ(p->Entries(TfrmRegFilter::rootWhitePosition),
              (std::vector<std::wstring>{L"Change the startup", L"Change the IE home page"}));
    EXPECT_EQ(p->Entries(TfrmRegFilter::rootBlackPosition), (std::vector<std::wstring>{L"Hijack the executable program"}));
    EXPECT_EQ(p->Roots[0]->Caption, L"Application whitelists");
    EXPECT_EQ(p->Roots[3]->Caption, L"Blacklist Position");
    EXPECT_TRUE(p->Roots[0]->Expanded);
    EXPECT_FALSE(win.Screenshot(L"settings_regfilter_page.png").empty());
    EXPECT_TRUE(dev->Requests.empty()) << "nothing is sent before Save";

    p->SaveSettings();
    ASSERT_EQ(dev->Requests.size(), 1u) << "only the program with a mode the page does not show";
    EXPECT_EQ(dev->Requests[0].Function, fnRemoveProgramRule);
    EXPECT_EQ(dev->Requests[0].Path, L"\\Device\\V1\\c.exe");
    EXPECT_EQ(p->Programs.size(), 2u) << "the lists are read again";
}

TEST_F(RegFilterPage, RemovedProgramsAndGroupsAndAddedFilesAreSentAtSave) {
    auto* p = Make();
    Convert(*p);
    p->LoadFromDriver();
    // Duplicate check: a listed path that begins the new one, ignoring case and blanks.
    EXPECT_FALSE(p->AddFileChecked(TfrmRegFilter::rootWhiteApp, L"  c:\\APPS\\a.exe "));
    ASSERT_EQ(win.Host.Boxes.size(), 1u);
    EXPECT_EQ(win.Host.Boxes[0].Text, L"The File has in the list.");
    EXPECT_EQ(win.Host.Boxes[0].Type, 1);
    // The duplicate check looks at one root at a time, so a program may stand in both lists until
    // Save.
    EXPECT_TRUE(p->AddFileChecked(TfrmRegFilter::rootBlackApp, L"C:\\apps\\a.exe")) << "the other root takes it";
    chosen = L"C:\\tools\\new.exe";
    p->AddFiles(TfrmRegFilter::rootWhiteApp);
    EXPECT_TRUE(p->ChangedSeen);
    chosen.clear();
    // Reset so that the next check sees the effect of the cancelled dialog alone.
    p->ChangedSeen = false;
    p->AddFiles(TfrmRegFilter::rootWhiteApp);
    EXPECT_TRUE(p->ChangedSeen) << "a cancelled file dialog still marks a change";
    // Several programs at once: each one is added, a listed one refused with its message.
    win.Host.Boxes.clear();
    chosenMany = {L"C:\\tools\\one.exe", L"C:\\apps\\a.exe", L"C:\\tools\\two.exe"};
    // Three files are chosen and a.exe is already listed, so the count must grow by two and one
    // message must appear.
    const int before = p->Roots[TfrmRegFilter::rootWhiteApp]->GetCount();
    p->AddFiles(TfrmRegFilter::rootWhiteApp);
    chosenMany.clear();
    EXPECT_TRUE(multiAsked);
    EXPECT_EQ(p->Roots[TfrmRegFilter::rootWhiteApp]->GetCount(), before + 2);
    ASSERT_EQ(win.Host.Boxes.size(), 1u);
    EXPECT_EQ(win.Host.Boxes[0].Text, L"The File has in the list.");

    // Delete b.exe from the deny list and "Change the startup" from the allow positions.
    p->DeleteClicked(p->Roots[TfrmRegFilter::rootBlackApp]->GetItem(0));
    p->DeleteClicked(p->Roots[TfrmRegFilter::rootWhitePosition]->GetItem(0));
    EXPECT_TRUE(dev->Requests.empty());
    p->SaveSettings();

    // Keyed by path, so the order of requests for different programs does not matter. For one path
    // sent twice, such as a.exe, the later request overwrites the earlier one, as it does on the
    // device.
    std::map<std::wstring, std::pair<DWORD, DWORD>> programs;  // path -> (function, mode)
    std::vector<uint16_t> groupsOff;
    for (const auto& r : dev->Requests) {
        if (r.Function == fnSetGroupRule) {
            EXPECT_EQ(r.Mode, 0u);
            groupsOff.push_back(r.Group);
        } else {
            programs[r.Path] = {r.Function, r.Mode};
        }
    }
    // Group 2 is "Change the startup". Deleting its entry sends mode 0 for it, and the untouched
    // groups are not sent.
    EXPECT_EQ(groupsOff, (std::vector<uint16_t>{2}));
    // new.exe, one.exe and two.exe are added, a.exe changes its rule, and b.exe and c.exe are
    // removed.
    ASSERT_EQ(programs.size(), 6u);
    EXPECT_EQ(programs[L"\\Device\\V1\\tools\\new.exe"], (std::pair<DWORD, DWORD>{fnAddProgramRule, 1}));
    // The two taken from one dialog.
    EXPECT_EQ(programs[L"\\Device\\V1\\tools\\one.exe"], (std::pair<DWORD, DWORD>{fnAddProgramRule, 1}));
    EXPECT_EQ(programs[L"\\Device\\V1\\tools\\two.exe"], (std::pair<DWORD, DWORD>{fnAddProgramRule, 1}));
    EXPECT_EQ(programs[L"\\Device\\V1\\apps\\a.exe"].second, 2u) << "a.exe now also forbidden (its last rule)";
    EXPECT_EQ(programs[L"\\Device\\V1\\apps\\b.exe"].first, fnRemoveProgramRule);
    EXPECT_EQ(programs[L"\\Device\\V1\\c.exe"].first, fnRemoveProgramRule);
    // Read again: what the device holds now.
    EXPECT_EQ(p->Entries(TfrmRegFilter::rootWhitePosition), (std::vector<std::wstring>{L"Change the IE home page"}));
    EXPECT_EQ(p->Entries(TfrmRegFilter::rootBlackApp), (std::vector<std::wstring>{L"C:\\apps\\a.exe"}));
}

// Keyboard only: with the list focused, Down marks the whitelist's group, Space presses its "Add
// File", Down reaches the new entry and Delete removes it (the buttons and marks drawn in the list
// were for the mouse alone); Delete on a group removes nothing.
TEST_F(RegFilterPage, ProgramsAreAddedAndRemovedFromTheKeyboard) {
    auto* p = Make();
    Convert(*p);
    p->LoadFromDriver();
    testinput::Focus(*p->tvexlist);
    ASSERT_TRUE(p->tvexlist->Focused());
    testinput::Key(VK_DOWN);
    ASSERT_EQ(p->KeyRow(), p->Roots[TfrmRegFilter::rootWhiteApp]);
    EXPECT_TRUE(p->Roots[TfrmRegFilter::rootWhiteApp]->Selected);
    chosen = L"C:\\tools\\k.exe";
    // Space on the group opens the file dialog, which the handler answers with `chosen`. The mark
    // stays on the group, so the Delete that follows is tried on a group.
    testinput::Key(VK_SPACE);
    EXPECT_EQ(p->Entries(TfrmRegFilter::rootWhiteApp),
              (std::vector<std::wstring>{L"C:\\apps\\a.exe", L"C:\\tools\\k.exe"}));
    testinput::Key(VK_DELETE);
    EXPECT_EQ(p->Entries(TfrmRegFilter::rootWhiteApp).size(), 2u) << "Delete on a group removes nothing";
    // Two steps down from the group: a.exe first, then the new k.exe.
    testinput::Key(VK_DOWN);
    testinput::Key(VK_DOWN);
    ASSERT_NE(p->KeyRow(), nullptr);
    EXPECT_EQ(p->KeyRow()->Caption, L"C:\\tools\\k.exe");
    EXPECT_FALSE(win.Screenshot(L"settings_regfilter_keyboard.png").empty());
    testinput::Key(VK_DELETE);
    EXPECT_EQ(p->Entries(TfrmRegFilter::rootWhiteApp), std::vector<std::wstring>{L"C:\\apps\\a.exe"});
    // k.exe was the whitelist's last entry, so the next row is the blacklist's group.
    EXPECT_EQ(p->KeyRow(), p->Roots[TfrmRegFilter::rootBlackApp]) << "the row that took its place is marked";
    EXPECT_TRUE(p->ChangedSeen);
}

// The log from the keyboard: End marks the last row ("Older entries") and Space turns the page; on
// an entry that can be put back Space puts it back and Delete removes it from the log (the mark
// goes back to the log's group, as the log is read again).
TEST_F(RegFilterPage, TheLogAnswersTheKeyboard) {
    // Builds the log newest first, V7 down to V1. The id stops at 0, so the unsigned counter does
    // not wrap.
    for (DWORD id = 7; id >= 1; --id)
        dev->Log.push_back({id, logDone, false, true, L"2026-12-15 17:00:0" + std::to_wstring(id), L"LocationRule",
                            L"C:\\t\\x.exe", L"HKEY_CURRENT_USER\\Run", L"V" + std::to_wstring(id)});
    auto* p = Make();
    // Set before loading, because the page size decides what is read. Three entries and "Older
    // entries" make four rows, which puts the link at index 3.
    p->LogPage = 3;
    p->LoadFromDriver();
    ShowLogOnly(*p);
    auto* root = p->Roots[TfrmRegFilter::rootLog];
    testinput::Focus(*p->tvexlist);
    testinput::Key(VK_END);
    ASSERT_EQ(p->KeyRow(), root->GetItem(3));
    testinput::Key(VK_SPACE);
    // "Newer entries", V4, V3, V2 and "Older entries". The first link moves the entries down by
    // one, so V4 is item 1.
    ASSERT_EQ(root->GetCount(), 5) << "the older page is shown";
    EXPECT_EQ(p->KeyRow(), root);
    testinput::Key(VK_DOWN);   // "Newer entries"
    testinput::Key(VK_DOWN);   // V4
    ASSERT_EQ(p->KeyRow(), root->GetItem(1));
    testinput::Key(VK_SPACE);
    EXPECT_EQ(dev->Restores, (std::vector<DWORD>{4}));
    EXPECT_EQ(p->KeyRow(), root);
    testinput::Key(VK_DOWN);
    testinput::Key(VK_DOWN);
    testinput::Key(VK_DOWN);   // V3
    ASSERT_NE(p->KeyRow(), nullptr);
    // A log row's Tag is the entry's id, the same number the device gets in a restore or remove
    // request.
    EXPECT_EQ(p->KeyRow()->Tag, 3);
    testinput::Key(VK_DELETE);
    EXPECT_EQ(dev->Removed, (std::vector<DWORD>{3}));
    EXPECT_EQ(dev->Restores.size(), 1u) << "removing is not putting back";
}

TEST_F(RegFilterPage, ProgramsThatHostOthersCannotBeListed) {
    auto* p = Make();
    Convert(*p);
    p->LoadFromDriver();
    for (const wchar_t* host : {L"C:\\Windows\\System32\\svchost.exe", L"c:\\windows\\system32\\RUNDLL32.EXE",
                                L"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", L"C:\\x\\mshta.exe"}) {
        win.Host.Boxes.clear();
        EXPECT_FALSE(p->AddFileChecked(TfrmRegFilter::rootBlackApp, host)) << classlib::WideToUtf8(host);
        ASSERT_EQ(win.Host.Boxes.size(), 1u);
        EXPECT_NE(win.Host.Boxes[0].Text.find(L"cannot have a rule"), std::wstring::npos);
    }
    // The name only begins with that of a host program, so it may have a rule.
    EXPECT_TRUE(p->AddFileChecked(TfrmRegFilter::rootBlackApp, L"C:\\tools\\svchost.exe.bak"));
    p->SaveSettings();
    // Without this the loop below would pass on an empty list. The removal of c.exe alone already
    // gives one request.
    ASSERT_FALSE(dev->Requests.empty());
    for (const auto& r : dev->Requests) EXPECT_FALSE(IsSharedHostProgram(r.Path)) << classlib::WideToUtf8(r.Path);
}

TEST_F(RegFilterPage, TheLogShowsWhatProtectionDidAndPutsBackWhatHasABackup) {
    // One entry for each case the page tells apart: a removed value, a removed key, an allowed
    // change with an empty value name, a skipped one and a failed one. The third field marks a
    // key, whose name is joined with a backslash; value names stand in brackets.
    dev->Log = {
        {7, logDone, false, true, L"2026-12-15 17:30:01", L"LocationRule", L"C:\\t\\x.exe", L"HKEY_CURRENT_USER\\Run", L"Tool"},
        {6, logDone, true, true, L"2026-12-15 17:29:00", L"Forbid", L"C:\\t\\y.exe", L"HKEY_LOCAL_MACHINE\\Services", L"Svc"},
        {5, logKept, false, false, L"2026-12-15 17:28:00", L"ProgramRule", L"C:\\t\\z.exe", L"HKEY_CURRENT_USER\\Run", L""},
        {4, logSkipped, false, false, L"2026-12-15 17:27:00", L"Forbid", L"", L"HKEY_CURRENT_USER\\Run", L"Moved"},
        // The change failed: the backup holds what is still there.
        {3, logFailed, false, true, L"2026-12-15 17:26:00", L"Forbid", L"", L"HKEY_CURRENT_USER\\Run", L"Stuck"},
    };
    auto* p = Make();
    Convert(*p);
    p->LoadFromDriver();
    auto* root = p->Roots[TfrmRegFilter::rootLog];
    EXPECT_EQ(root->Caption, L"Protection log");
    ASSERT_EQ(root->GetCount(), 5);
    EXPECT_EQ(root->GetItem(0)->Caption,
              L"2026-12-15 17:30:01  Location rule: removed, backup kept  HKEY_CURRENT_USER\\Run[Tool]");
    EXPECT_EQ(root->GetItem(1)->Caption,
              L"2026-12-15 17:29:00  Forbidden on the notice: removed, backup kept  HKEY_LOCAL_MACHINE\\Services\\Svc");
    EXPECT_EQ(root->GetItem(2)->Caption, L"2026-12-15 17:28:00  Program rule: allowed  HKEY_CURRENT_USER\\Run[(Default)]");
    // It takes both a carried-out removal and a backup. Entries 7 and 6 have both; entry 3 has a
    // backup, but its removal failed.
    EXPECT_TRUE(p->Restorable(root->GetItem(0)));
    EXPECT_TRUE(p->Restorable(root->GetItem(1)));
    EXPECT_FALSE(p->Restorable(root->GetItem(2))) << "nothing was removed";
    EXPECT_FALSE(p->Restorable(root->GetItem(3)));
    EXPECT_FALSE(p->Restorable(root->GetItem(4))) << "a failed entry removed nothing";
    ShowLogOnly(*p);
    EXPECT_FALSE(win.Screenshot(L"settings_regfilter_log.png").empty());
    // A row's text ends before its marks (cut with "..." where it is longer), never under them.
    for (int i = 0; i < root->GetCount(); ++i) {
        const kelm::TKelmTVItem* row = root->GetItem(i);
        ASSERT_GT(row->TextRect.right, row->TextRect.left) << i;
        if (!p->Restorable(row)) continue;   // no marks on this row
        const RECT mark = p->RemoveRect(row);
        EXPECT_LE(row->TextRect.right, mark.left) << i;
    }

    // Putting back happens at once, through the device; the log is read again.
    ClickMark(*p, root->GetItem(1));
    EXPECT_EQ(dev->Restores, (std::vector<DWORD>{6}));
    ASSERT_EQ(win.Host.Boxes.size(), 1u);
    EXPECT_EQ(win.Host.Boxes[0].Text, L"The item was put back.");
    ASSERT_EQ(root->GetCount(), 5);
    // The device has set entry 6 to restored, so the row read again shows the new state and no
    // longer offers to put it back.
    EXPECT_NE(root->GetItem(1)->Caption.find(L"put back from its backup"), std::wstring::npos);
    EXPECT_FALSE(p->Restorable(root->GetItem(1)));
    // Row 1 is already put back, row 2 was allowed and row 4 failed. A click where their mark
    // would be must send nothing.
    for (int row : {1, 2, 4}) ClickMark(*p, root->GetItem(row));
    EXPECT_EQ(dev->Restores.size(), 1u) << "an entry without a carried-out removal offers nothing";
    // An entry that can put back is removed from the log by the user only.
    const RECT restoreMark = p->MarkRect(root->GetItem(0)), removeMark = p->RemoveRect(root->GetItem(0));
    // The remove mark lies wholly left of the restore mark, so a click in its middle cannot hit
    // the other one.
    ASSERT_LT(removeMark.right, restoreMark.left);
    kelmtest::SendClick(p->tvexlist->Handle(), (removeMark.left + removeMark.right) / 2,
                        (removeMark.top + removeMark.bottom) / 2);
    kelmtest::Pump(30);
    EXPECT_EQ(dev->Removed, (std::vector<DWORD>{7}));
    EXPECT_EQ(dev->Restores.size(), 1u) << "removing is not putting back";
    ASSERT_EQ(root->GetCount(), 4);
    EXPECT_EQ(root->GetItem(0)->Tag, 6);
    // Put in front as the newest entry, so row 0 can be put back when the device is told to
    // refuse.
    dev->Log.insert(dev->Log.begin(), TLogEntry{8, logDone, false, true, L"2026-12-15 17:31:00", L"Forbid", L"",
                                                L"HKEY_CURRENT_USER\\Run", L"New"});
    p->LoadFromDriver();
    ShowLogOnly(*p);
    dev->RestoreOk = false;
    ClickMark(*p, root->GetItem(0));
    // The first box is from the successful restore above. Removing an entry added none, so the
    // second belongs to this failure.
    ASSERT_EQ(win.Host.Boxes.size(), 2u);
    EXPECT_EQ(win.Host.Boxes[1].Type, 1) << "a failure is reported as one";
    EXPECT_TRUE(dev->Requests.empty()) << "no rule was sent";
}

TEST_F(RegFilterPage, TheWholeLogIsReachedPageByPage) {
    for (DWORD id = 7; id >= 1; --id)
        dev->Log.push_back({id, logDone, false, true, L"2026-12-15 17:00:0" + std::to_wstring(id), L"LocationRule",
                            L"C:\\t\\x.exe", L"HKEY_CURRENT_USER\\Run", L"V" + std::to_wstring(id)});
    auto* p = Make();
    p->LogPage = 3;
    p->LoadFromDriver();
    ShowLogOnly(*p);
    auto* root = p->Roots[TfrmRegFilter::rootLog];
    // Reduces each row to a short name: the two characters after "[" for an entry, so "...Run[V7]"
    // gives "V7", and the whole caption for the two links, which have no bracket.
    auto names = [&] {
        std::vector<std::wstring> out;
        for (int i = 0; i < root->GetCount(); ++i) {
            const std::wstring& c = root->GetItem(i)->Caption;
            out.push_back(c.find(L"[") == std::wstring::npos ? c : c.substr(c.find(L"[") + 1, 2));
        }
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"V7", L"V6", L"V5", L"Older entries"}));
    ClickMark(*p, root->GetItem(3));
    // Four entries are asked for and three shown. V1, the fourth, only tells the page that "Older
    // entries" is needed.
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"Newer entries", L"V4", L"V3", L"V2", L"Older entries"}));
    ClickMark(*p, root->GetItem(4));
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"Newer entries", L"V1"})) << "the oldest entry is reached";
    // The third page skips two pages of three and asks for 3 + 1. Only V1 comes back, so no link
    // to older entries is drawn.
    EXPECT_EQ(dev->LogAsked.back(), (std::pair<DWORD, DWORD>{6, 4})) << "a page and one more, to know of older ones";
    // An entry of an older page is put back from there.
    ClickMark(*p, root->GetItem(1));
    EXPECT_EQ(dev->Restores, (std::vector<DWORD>{1}));
    // Putting an entry back reads the log again but stays on the page the user was on.
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"Newer entries", L"V1"}));
    // The first click leads from the third page to the second, the next one to the first. "Newer
    // entries" is row 0 both times.
    ClickMark(*p, root->GetItem(0));
    ClickMark(*p, root->GetItem(0));
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"V7", L"V6", L"V5", L"Older entries"}));
}

// A left click on a group's row opens or closes it; a right click leaves it as it is.
// Every group says in orange how many entries it holds, so a group opened with nothing in it says
// "(0)" instead of showing nothing at all: the position groups with no group set, the empty log.
TEST_F(RegFilterPage, EveryGroupSaysHowManyEntriesItHolds) {
    // Clears the position groups and the log, while the two program groups keep one entry each.
    // Both empty and filled groups are therefore checked for a count.
    for (auto& g : dev->Groups) std::get<2>(g) = 0;
    dev->Log.clear();
    auto* p = Make();
    Convert(*p);
    p->LoadFromDriver();
    // All groups start closed, so the click below must open the log's group and each group's row
    // is near the top.
    for (int r = 0; r < TfrmRegFilter::kRootCount; ++r) p->Roots[r]->SetExpanded(false);
    p->tvexlist->Redraw();
    kelmtest::Pump(50);
    kelm::TKelmTVItem* log = p->Roots[TfrmRegFilter::rootLog];
    testinput::Click(*p->tvexlist, testinput::NodePoint(*p->tvexlist, log));
    EXPECT_TRUE(log->Expanded) << "opened by the click";
    EXPECT_EQ(log->GetCount(), 0);
    p->tvexlist->Redraw();
    kelmtest::Pump(50);
    EXPECT_FALSE(win.Screenshot(L"settings_regfilter_empty_groups.png").empty());
    // The orange count right of each caption.
    const classlib::TBitmap32& buf = win.Window().Buf();
    for (int r = 0; r < TfrmRegFilter::kRootCount; ++r) {
        const kelm::TKelmTVItem* root = p->Roots[r];
        const RECT row = root->ItemRect;
        int orange = 0;
        for (int y = row.top; y < row.bottom; ++y)
            for (int x = row.left + 12; x < row.left + 320 && x < row.right; ++x) {
                const classlib::TColor32 c = buf.PixelS(x, y);
                // Adds 1 for each pixel with strong red, middling green and little blue. An orange
                // of (255, 165, 0) counts; white and grey do not, since their blue is as high as
                // their red.
                orange += classlib::RedOf(c) > 180 && classlib::GreenOf(c) > 60 && classlib::GreenOf(c) < 170 &&
                          classlib::BlueOf(c) < 90;
            }
        EXPECT_GT(orange, 8) << classlib::WideToUtf8(root->Caption) << ": no count drawn";
    }
}

TEST_F(RegFilterPage, OnlyALeftClickOpensOrClosesAGroup) {
    auto* p = Make();
    kelm::TKelmTVItem* group = p->Roots[0];
    ASSERT_TRUE(group->Expanded);
    // The right click comes first, while the group is still open, so a wrong toggle would show at
    // once.
    testinput::RightClick(*p->tvexlist, testinput::NodePoint(*p->tvexlist, group));
    EXPECT_TRUE(group->Expanded);
    testinput::Click(*p->tvexlist, testinput::NodePoint(*p->tvexlist, group));
    EXPECT_FALSE(group->Expanded);
}

TEST_F(RegFilterPage, WithoutADeviceTheListsAreEmptyAndSaveSendsNothing) {
    // Must be set before Make, because the page already reads the device when it is made.
    dev->HasDevice = false;
    auto* p = Make();
    for (int r = 0; r < TfrmRegFilter::kRootCount; ++r) EXPECT_TRUE(p->Entries(r).empty());
    // Gives Save something it could send, so the empty request list below shows that the missing
    // device stops it.
    EXPECT_TRUE(p->AddFileChecked(TfrmRegFilter::rootWhiteApp, L"C:\\x.exe"));
    p->SaveSettings();
    EXPECT_TRUE(dev->Requests.empty());
    EXPECT_TRUE(win.Host.Boxes.empty()) << "no message";
}

TEST(RegFilterPageNames, GroupsWithoutTranslationTakeTheDefaultOfTheirPosition) {
    // The second argument counts from 0: position 3 is the fourth group's default name. Position 5
    // has no default, so the given name is returned unchanged.
    EXPECT_EQ(TfrmRegFilter::GroupDisplayName(L"regnotifydefaultbrowser", 0), L"Change the default browser");
    EXPECT_EQ(TfrmRegFilter::GroupDisplayName(L"anything", 3), L"Hijack the executable program");
    EXPECT_EQ(TfrmRegFilter::GroupDisplayName(L"sixth", 5), L"sixth");
}

// The home page's protection switch never claims protection that no device gives.
TEST(HomeProtectionSwitch, SaysUnavailableWhenSwitchedOnWithoutADevice) {
    // This test has no fixture, so it sets up its own device without a handle and frees the client
    // itself, both before and after.
    auto none = std::make_shared<FakeDevice>();
    none->HasDevice = false;
    ScopedTransport scoped(none);
    FreeRegNotify();
    apptest::TTestPageWindow win(860, 500);
    // Set before the page is made, as the switch takes its first state from the settings.
    win.Host.MainSettingsValue.SysProtect = true;
    auto* home = win.Make<TFrmHome>();
    ASSERT_TRUE(home->swsecure->IsOn());
    classlib::TColor colour = 0;
    EXPECT_EQ(home->ProtectionText(&colour), L"System protection unavailable") << "the program-wide client has no device";
    EXPECT_NE(colour, static_cast<classlib::TColor>(1994033)) << "not the green of protection on";
    // Replaces the page's own question to the device, so the "on" text and colour can be checked
    // although no device exists.
    home->ProtectionAvailable = [] { return true; };
    EXPECT_EQ(home->ProtectionText(&colour), L"System protecting");
    EXPECT_EQ(colour, static_cast<classlib::TColor>(1994033));
    home->swsecure->SetIsOn(false);
    // With the switch off, the answer about the device does not matter: the text says off, not
    // unavailable.
    home->ProtectionAvailable = [] { return false; };
    EXPECT_EQ(home->ProtectionText(&colour), L"System protection off");
    EXPECT_EQ(colour, static_cast<classlib::TColor>(398769));
    FreeRegNotify();
}
