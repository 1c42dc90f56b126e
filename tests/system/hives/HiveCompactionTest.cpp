// Registry hive compaction. Wine lists no loaded hives and its replacement call does nothing, so the
// hive list and the replacement go through the helper's system seam; the compact copies themselves are
// real saves of test keys that the test fills, saves as their "hive file" and then thins out. They are
// made in the work folder, which Wine cannot show as the administrators' alone (it keeps no access
// lists): the final-path seam reports it so.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "public/Messages.h"
#include "public/PathAtUse.h"
#include "public/WorkFolder.h"
#include "public/uPubFuns.h"
#include "system/uDefragHelper.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/MessageWindow.h"
#include "tests/support/TestSupport.h"

using namespace uDefragHelper;

namespace {

// The real calls but for the hive list (given by the test) and the replacement (recorded).
class FakeHiveSystem : public IHiveSystem {
public:
    std::vector<std::wstring> Lines;
    struct Replacement { std::wstring NewFile, OldFile; bool OldFileWasThere; };
    std::vector<Replacement> Replacements;
    LONG ReplaceResult = ERROR_SUCCESS;
    // Saves replaced by a small file after a pause, with the caller's array size at each call.
    bool FakeSaves = false;
    std::string Content = "copy";   // what a fake save writes
    DWORD FailError = 0;            // a save fails with this code when not 0
    DWORD SaveDelayMs = 0;
    const THiveInfos* Watched = nullptr;
    std::vector<size_t> SizesSeen;
    std::atomic<int> Saves{0};

    void GetHiveList(classlib::TStringList& list) override {
        list.Clear();
        for (const auto& l : Lines) list.Add(l);
    }
    bool SaveHive(HKEY key, const std::wstring& fileName) override {
        ++Saves;
        if (Watched) SizesSeen.push_back(Watched->size());
        if (FailError) {
            SetLastError(FailError);
            return false;
        }
        if (!FakeSaves) return IHiveSystem::SaveHive(key, fileName);
        Sleep(SaveDelayMs);
        return classlib::WriteFileBytes(fileName, Content);
    }
    // What a copy holds at its top level (Wine cannot load a saved file as an application hive):
    // by default the same as the live key, unless the test sets other names.
    std::optional<std::vector<std::wstring>> CopyKeys;
    bool CopyLoads = true;
    std::vector<std::wstring> Checked;
    // Called as a copy is checked: between its save and its hand-over.
    std::function<void(const std::wstring&)> OnCheck;
    bool TopKeysOfCopy(const std::wstring& file, std::vector<std::wstring>& names) override {
        Checked.push_back(file);
        if (OnCheck) OnCheck(file);
        if (!CopyLoads) return false;
        if (CopyKeys) {
            names = *CopyKeys;
            return true;
        }
        names = LiveKeys;
        return true;
    }
    std::vector<std::wstring> LiveKeys;
    bool TopKeysOfKey(HKEY root, const std::wstring& subKey, std::vector<std::wstring>& names) override {
        if (!IHiveSystem::TopKeysOfKey(root, subKey, names)) return false;
        LiveKeys = names;
        return true;
    }
    LONG ReplaceHive(HKEY, const std::wstring& newFile, const std::wstring& oldFile) override {
        Replacements.push_back({newFile, oldFile, GetFileAttributesW(oldFile.c_str()) != INVALID_FILE_ATTRIBUTES});
        return ReplaceResult;
    }
};

std::wstring MachineName(const testsupport::TestRegKey& key) { return L"\\REGISTRY\\MACHINE\\" + key.Path(); }

// The file lies directly in the work folder.
bool InWorkFolder(const std::wstring& path) {
    return !path.empty() && PathAtUse::IsSamePlace(classlib::ExtractFileDir(PathAtUse::Canonical(path)),
                                                   PathAtUse::Canonical(WorkFolder::Place()));
}

// The hive copies in the work folder.
std::vector<std::wstring> CopiesInWorkFolder() {
    std::vector<std::wstring> copies;
    for (const std::wstring& name : testsupport::NamesIn(WorkFolder::Place()))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, L".rhk") == 0) copies.push_back(name);
    return copies;
}

std::vector<std::pair<WPARAM, LPARAM>> HiveMessages(const testsupport::MessageWindow& w) {
    std::vector<std::pair<WPARAM, LPARAM>> out;
    for (const auto& m : w.Messages())
        if (m.Message == msg::WM_HIVE_NOTIFY) out.emplace_back(m.WParam, m.LParam);
    return out;
}

using Msgs = std::vector<std::pair<WPARAM, LPARAM>>;

// Fills a key with values, saves it as its "hive file", then removes every n-th value or the share
// given, so the live key is smaller than its file.
std::wstring PlantHive(const testsupport::TestRegKey& key, const testsupport::TempDir& dir, const std::wstring& file,
                       int values, int removed) {
    const std::string payload(400, 'h');
    for (int i = 0; i < values; ++i)
        key.SetBinary(L"", L"v" + std::to_wstring(i), payload.data(), static_cast<DWORD>(payload.size()));
    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExW(key.Root(), key.Path().c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h), ERROR_SUCCESS);
    const std::wstring path = dir.File(file);
    EXPECT_TRUE(uPubFuns::SaveHiveFile(h, path)) << "the test's hive file must be saved";
    RegCloseKey(h);
    HKEY w = nullptr;
    RegOpenKeyExW(key.Root(), key.Path().c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &w);
    for (int i = 0; i < removed; ++i) RegDeleteValueW(w, (L"v" + std::to_wstring(i)).c_str());
    RegCloseKey(w);
    return path;
}

// The analysis saves a copy of each listed hive beside its file and measures it; hives whose file is
// missing are not listed, a hive whose key is gone gets no copy; the SOFTWARE guard drops a copy that
// shrinks the hive by more than 30 %, and the messages come in the order of the pass.
TEST(HiveCompaction, AnalysisSavesCompactCopiesOfSavedHives) {
    testsupport::ScopedFakePathAtUse paths;
    const size_t copiesBefore = CopiesInWorkFolder().size();
    testsupport::TempDir dir;
    testsupport::TestRegKey kept(HKEY_LOCAL_MACHINE), dropped(HKEY_LOCAL_MACHINE);
    const std::wstring keptFile = PlantHive(kept, dir, L"kept.dat", 200, 20);        // 10 % smaller
    const std::wstring droppedFile = PlantHive(dropped, dir, L"dropped.dat", 200, 120);   // 60 % smaller
    const std::wstring goneFile = dir.WriteFile(L"gone.dat", 100);
    auto system = std::make_shared<FakeHiveSystem>();
    system->Lines = {MachineName(kept) + L"|" + keptFile, MachineName(dropped) + L"|" + droppedFile,
                     L"\\REGISTRY\\MACHINE\\Software\\CorvaneTestMissingKey|" + goneFile,
                     MachineName(kept) + L"|" + dir.File(L"nofile.dat")};
    testsupport::MessageWindow window({msg::WM_HIVE_NOTIFY});
    THiveInfos hives;
    {
        THivesHelper helper(false, &hives, system);
        helper.Wnd = window.Handle();
        ASSERT_EQ(hives.size(), 3u) << "a hive whose file is not there is not listed";
        EXPECT_EQ(hives[0].Size, static_cast<int>(uPubFuns::GetFileSizeLow(keptFile)));
        EXPECT_EQ(hives[0].CompactSize, -1);
        helper.Analyze();
        EXPECT_FALSE(helper.Busy);

        EXPECT_TRUE(InWorkFolder(hives[0].CompactFile)) << classlib::WideToUtf8(hives[0].CompactFile);
        EXPECT_FALSE(testsupport::PathExists(dir.File(L"kept.rhk"))) << "no copy beside the hive's file";
        EXPECT_EQ(hives[0].CompactSize, static_cast<int>(uPubFuns::GetFileSizeLow(hives[0].CompactFile)));
        EXPECT_GT(hives[0].CompactSize, 0);
        EXPECT_LE(hives[0].CompactSize, hives[0].Size) << "a compacted copy is no larger than its hive";
        EXPECT_TRUE(hives[1].CompactFile.empty()) << "more than 30 % smaller: discarded";
        EXPECT_EQ(hives[1].CompactSize, 0);
        EXPECT_FALSE(testsupport::PathExists(dir.File(L"dropped.rhk")));
        EXPECT_TRUE(hives[2].CompactFile.empty());
        EXPECT_EQ(hives[2].CompactSize, -1) << "no key, no copy";
        EXPECT_EQ(HiveMessages(window), (Msgs{{msg::HIVE_PASS_STARTED, 0}, {msg::HIVE_DONE, 0}, {msg::HIVE_DONE, 1},
                                              {msg::HIVE_DONE, 2}, {msg::HIVE_PASS_FINISHED, 0}}));
    }
    EXPECT_TRUE(hives.empty()) << "the helper empties the caller's array when it goes";
    EXPECT_EQ(CopiesInWorkFolder().size(), copiesBefore) << "a copy not handed over goes with the helper";
}

TEST(HiveCompaction, SoftwareGuard) {
    constexpr int MB = 1 << 20;
    struct Case { const wchar_t* name; int size; int compact; bool hasCopy; bool kept; int after; };
    const Case cases[] = {
        {L"\\REGISTRY\\MACHINE\\SOFTWARE", 100 * MB, 69 * MB, true, false, 0},    // 31 % gain
        {L"\\REGISTRY\\MACHINE\\SOFTWARE", 100 * MB, 70 * MB, true, true, 70 * MB},  // exactly 30 %: kept
        {L"\\REGISTRY\\MACHINE\\software", 100, 100, true, true, 100},
        {L"\\REGISTRY\\MACHINE\\SOFTWARE", 0, 0, true, false, 0},
        {L"\\REGISTRY\\MACHINE\\SOFTWARE", 100, -1, false, true, -1},             // no copy: as it is
        {L"\\REGISTRY\\MACHINE\\SYSTEM", 100 * MB, 10 * MB, true, true, 10 * MB},   // other hives: no guard
        {L"\\REGISTRY\\USER\\S-1-5-21", 100 * MB, 10 * MB, true, true, 10 * MB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(classlib::WideToUtf8(c.name) + " " + std::to_string(c.size) + "/" + std::to_string(c.compact));
        THiveInfo h;
        h.Name = c.name;
        h.Size = c.size;
        h.CompactSize = c.compact;
        h.CompactFile = c.hasCopy ? L"C:\\missing\\x.rhk" : L"";
        ApplySoftwareGuard(h);
        EXPECT_EQ(!h.CompactFile.empty(), c.hasCopy && c.kept);
        EXPECT_EQ(h.CompactSize, c.after);
    }
}

class HiveReplacement : public ::testing::Test {
protected:
    void SetUp() override {
        system_ = std::make_shared<FakeHiveSystem>();
        for (int i = 0; i < 3; ++i) {
            files_.push_back(dir_.WriteFile(L"hive" + std::to_wstring(i) + L".dat", 64));
            system_->Lines.push_back(MachineName(keys_[i]) + L"|" + files_.back());
        }
    }
    // A copy for hive i, and an old ".bak" beside it that the replacement must clear first.
    void GiveCopy(THiveInfos& hives, int i) {
        hives[i].CompactFile = dir_.WriteFile(L"hive" + std::to_wstring(i) + L".rhk", 32);
        hives[i].CompactSize = 32;
        dir_.WriteFile(L"hive" + std::to_wstring(i) + L".bak", 8);
    }
    testsupport::TempDir dir_;
    testsupport::TestRegKey keys_[3] = {testsupport::TestRegKey(HKEY_LOCAL_MACHINE),
                                        testsupport::TestRegKey(HKEY_LOCAL_MACHINE),
                                        testsupport::TestRegKey(HKEY_LOCAL_MACHINE)};
    std::vector<std::wstring> files_;
    testsupport::ScopedFakePathAtUse paths_;   // the work folder reads as the administrators' alone
    std::shared_ptr<FakeHiveSystem> system_;
    testsupport::MessageWindow window_{{msg::WM_HIVE_NOTIFY}};
};

// A hive without a copy is skipped and the ones after it are still replaced; the report names both.
TEST_F(HiveReplacement, HiveWithoutCopyIsSkippedAndTheRestGoOn) {
    THiveInfos hives;
    THivesHelper helper(false, &hives, system_);
    helper.Wnd = window_.Handle();
    ASSERT_EQ(hives.size(), 3u);
    GiveCopy(hives, 0);
    GiveCopy(hives, 2);
    helper.ReplaceHives();

    ASSERT_EQ(system_->Replacements.size(), 2u);
    EXPECT_EQ(system_->Replacements[0].NewFile, hives[0].CompactFile);
    EXPECT_EQ(system_->Replacements[0].OldFile, dir_.File(L"hive0.bak"));
    EXPECT_FALSE(system_->Replacements[0].OldFileWasThere) << "an old backup is cleared before the replacement";
    EXPECT_EQ(system_->Replacements[1].NewFile, hives[2].CompactFile);
    EXPECT_TRUE(hives[0].Replaced);
    EXPECT_FALSE(hives[1].Replaced);
    EXPECT_TRUE(hives[2].Replaced);
    EXPECT_EQ(HiveMessages(window_), (Msgs{{msg::HIVE_PASS_STARTED, 1}, {msg::HIVE_DONE, 0}, {msg::HIVE_DONE, 2},
                                           {msg::HIVE_PASS_FINISHED, 1}}));
    const std::wstring report = helper.ReplaceReport();
    EXPECT_NE(report.find(L"Replaced: " + hives[0].Name), std::wstring::npos);
    EXPECT_NE(report.find(L"Not replaced: " + hives[1].Name + L" (no compacted copy)"), std::wstring::npos);
    EXPECT_NE(report.find(L"Replaced: " + hives[2].Name), std::wstring::npos);
}

// A refused replacement is reported with the system's text and ends the pass; a hive whose key is gone
// is skipped.
TEST_F(HiveReplacement, RefusedReplacementEndsThePassWithItsError) {
    THiveInfos hives;
    THivesHelper helper(false, &hives, system_);
    helper.Wnd = window_.Handle();
    for (int i = 0; i < 3; ++i) GiveCopy(hives, i);
    hives[0].Name += L"\\Gone";
    system_->ReplaceResult = ERROR_ACCESS_DENIED;
    helper.ReplaceHives();

    ASSERT_EQ(system_->Replacements.size(), 1u) << "the first hive's key is gone, the second is refused";
    EXPECT_EQ(helper.LastError, classlib::SysErrorMessage(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(helper.LastError.empty());
    EXPECT_EQ(HiveMessages(window_), (Msgs{{msg::HIVE_PASS_STARTED, 1}, {msg::HIVE_ERROR, 0},
                                           {msg::HIVE_PASS_FINISHED, 1}}));
    for (const auto& h : hives) EXPECT_FALSE(h.Replaced);
    EXPECT_EQ(hives[0].Result, L"key not found");
}

TEST(HiveCompaction, WithoutAnArrayTheHelperSaysSo) {
    THivesHelper helper(false, nullptr, std::make_shared<FakeHiveSystem>());
    EXPECT_EQ(helper.LastError, L"Can not init the obejct.");
    helper.Analyze();   // nothing to do, nothing breaks
    helper.ReplaceHives();
}

// Destroying the helper while its worker analyses stops and joins the worker before the caller's
// array is emptied: the worker never sees the array change under it.
TEST_F(HiveReplacement, DestroyJoinsTheWorkerBeforeTheArrayIsEmptied) {
    for (int i = 0; i < 5; ++i) system_->Lines.push_back(system_->Lines[0]);
    system_->FakeSaves = true;
    system_->SaveDelayMs = 500;   // seven more saves take far longer than the test's next step
    THiveInfos hives;
    {
        THivesHelper helper(true, &hives, system_);
        helper.Wnd = window_.Handle();
        system_->Watched = &hives;
        ASSERT_EQ(hives.size(), 8u);
        helper.Analyze();
        ASSERT_TRUE(window_.WaitFor(msg::WM_HIVE_NOTIFY, msg::HIVE_DONE));
    }
    EXPECT_TRUE(hives.empty());
    const int saves = system_->Saves;
    EXPECT_LT(saves, 8) << "the stop was taken between hives";
    for (size_t seen : system_->SizesSeen) EXPECT_EQ(seen, 8u);
    Sleep(400);
    EXPECT_EQ(system_->Saves, saves) << "nothing runs after the helper is gone";
}

// A second analysis while one runs stops the first and analyses every hive again.
TEST_F(HiveReplacement, SecondAnalysisRestartsFromTheFirstHive) {
    system_->FakeSaves = true;
    system_->SaveDelayMs = 100;
    THiveInfos hives;
    THivesHelper helper(true, &hives, system_);
    helper.Wnd = window_.Handle();
    helper.Analyze();
    ASSERT_TRUE(window_.WaitFor(msg::WM_HIVE_NOTIFY, msg::HIVE_DONE));
    helper.Analyze();
    ASSERT_TRUE(window_.WaitUntil([&] {
        const auto w = window_.WParams(msg::WM_HIVE_NOTIFY);
        return std::count(w.begin(), w.end(), msg::HIVE_PASS_FINISHED) == 2;
    }));
    ASSERT_TRUE(window_.WaitUntil([&] { return !helper.Busy; }));
    // The second pass saw every hive from the first on.
    const auto m = HiveMessages(window_);
    size_t lastStart = 0;
    for (size_t i = 0; i < m.size(); ++i)
        if (m[i].first == msg::HIVE_PASS_STARTED) lastStart = i;
    Msgs tail(m.begin() + static_cast<long>(lastStart), m.end());
    EXPECT_EQ(tail, (Msgs{{msg::HIVE_PASS_STARTED, 0}, {msg::HIVE_DONE, 0}, {msg::HIVE_DONE, 1}, {msg::HIVE_DONE, 2},
                          {msg::HIVE_PASS_FINISHED, 0}}));
    for (const auto& h : hives) EXPECT_NE(h.CompactSize, -1) << "every hive analysed";
}

}  // namespace

// A second analysis whose save fails forgets the first one's copy and reports the save's own error.
// (The fake copies are as large as the test's hive files, so the SOFTWARE guard keeps them.)
TEST_F(HiveReplacement, FailedSecondAnalysisClearsTheOldCopyAndReportsItsError) {
    system_->FakeSaves = true;
    system_->Content = std::string(64, 'c');
    THiveInfos hives;
    THivesHelper helper(false, &hives, system_);
    helper.Wnd = window_.Handle();
    helper.Analyze();
    ASSERT_FALSE(hives[0].CompactFile.empty());
    const std::wstring first = hives[0].CompactFile;
    system_->FailError = ERROR_DISK_FULL;
    helper.Analyze();
    for (const auto& h : hives) {
        EXPECT_TRUE(h.CompactFile.empty());
        EXPECT_EQ(h.CompactSize, -1);
    }
    EXPECT_FALSE(testsupport::PathExists(first));
    EXPECT_EQ(helper.LastError, classlib::SysErrorMessage(ERROR_DISK_FULL));
    EXPECT_NE(helper.LastError, classlib::SysErrorMessage(ERROR_SUCCESS));
    helper.ReplaceHives();
    EXPECT_TRUE(system_->Replacements.empty()) << "no copy, no replacement";
}

// A stopped analysis leaves no copy of the hive it was saving when the stop came.
TEST_F(HiveReplacement, StoppedAnalysisLeavesNoCopy) {
    system_->FakeSaves = true;
    system_->SaveDelayMs = 800;   // two more saves take far longer than the stop
    const size_t copiesBefore = CopiesInWorkFolder().size();
    THiveInfos hives;
    THivesHelper helper(true, &hives, system_);
    helper.Wnd = window_.Handle();
    helper.Analyze();
    ASSERT_TRUE(window_.WaitUntil([&] { return system_->Saves >= 1; }));
    helper.StopAndWait();
    EXPECT_FALSE(helper.Busy);
    int copies = 0;
    for (const auto& h : hives) copies += !h.CompactFile.empty();
    EXPECT_LT(copies, 3);
    for (const auto& h : hives)
        if (h.CompactFile.empty()) EXPECT_NE(h.CompactSize, 0);
    EXPECT_EQ(CopiesInWorkFolder().size(), copiesBefore + static_cast<size_t>(copies)) << "no copy of the stopped save";
}

// The replacement hands over a copy saved right then, not the analysis's copy from before a later
// registry change.
TEST_F(HiveReplacement, ReplacementHandsOverAFreshCopy) {
    system_->FakeSaves = true;
    const std::string before = "before the change" + std::string(47, '.');
    const std::string after = "after the change" + std::string(48, '.');
    system_->Content = before;
    THiveInfos hives;
    THivesHelper helper(false, &hives, system_);
    helper.Analyze();
    ASSERT_EQ(testsupport::ReadBytes(hives[0].CompactFile), before);
    system_->Content = after;   // the registry changed after the analysis
    helper.ReplaceHives();
    ASSERT_EQ(system_->Replacements.size(), 3u);
    for (const auto& r : system_->Replacements)
        EXPECT_EQ(testsupport::ReadBytes(r.NewFile), after);
    // A hive whose fresh save fails is not handed over at all.
    system_->Replacements.clear();
    system_->FailError = ERROR_ACCESS_DENIED;
    helper.ReplaceHives();
    EXPECT_TRUE(system_->Replacements.empty());
    for (const auto& h : hives) EXPECT_FALSE(h.Replaced);
}

// Every copy is checked before it is handed over: one that does not load as a hive, or whose
// top-level keys are not the live hive's, is not handed over (and its file goes); the others are.
TEST_F(HiveReplacement, EveryCopyIsCheckedBeforeTheHandOver) {
    for (auto& key : keys_) {
        key.CreateKey(L"Alpha");
        key.CreateKey(L"Beta");
    }
    struct Case {
        const char* what;
        bool loads;
        std::optional<std::vector<std::wstring>> keys;
        bool handedOver;
    } cases[] = {
        {"the same keys", true, std::nullopt, true},
        {"the same keys in another case and order", true, std::vector<std::wstring>{L"BETA", L"alpha"}, true},
        {"a key missing", true, std::vector<std::wstring>{L"Alpha"}, false},
        {"a key too many", true, std::vector<std::wstring>{L"Alpha", L"Beta", L"Gamma"}, false},
        {"no hive at all", false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        system_->CopyLoads = c.loads;
        system_->CopyKeys = c.keys;
        system_->Replacements.clear();
        system_->Checked.clear();
        THiveInfos hives;
        THivesHelper helper(false, &hives, system_);
        helper.Analyze();
        helper.ReplaceHives();
        EXPECT_EQ(system_->Checked.size(), 3u) << "each hive's copy is checked";
        EXPECT_EQ(system_->Replacements.size(), c.handedOver ? 3u : 0u);
        for (const auto& h : hives) {
            EXPECT_EQ(h.Replaced, c.handedOver);
            if (!c.handedOver) EXPECT_TRUE(h.CompactFile.empty());
        }
    }
}

// The real check on a real saved hive, where this platform loads a saved file as an application
// hive: the copy of a key holds that key's subkeys.
TEST(HiveCompaction, RealCopyOfAKeyHoldsItsTopLevelKeys) {
    testsupport::TempDir dir;
    testsupport::TestRegKey key(HKEY_LOCAL_MACHINE);
    key.CreateKey(L"One");
    key.CreateKey(L"Two\\Deep");
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(key.Root(), key.Path().c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h), ERROR_SUCCESS);
    const std::wstring file = dir.File(L"copy.rhk");
    ASSERT_TRUE(uPubFuns::SaveHiveFile(h, file));
    RegCloseKey(h);
    IHiveSystem real;
    std::vector<std::wstring> names;
    if (!real.TopKeysOfCopy(file, names)) GTEST_SKIP() << "this platform does not load a saved file as an application hive";
    if (names.empty()) GTEST_SKIP() << "this platform loads an application hive as an empty key";
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"One", L"Two"}));
    EXPECT_TRUE(CopyMatchesHive(real, file, key.Root(), key.Path()));
    key.CreateKey(L"Three");
    EXPECT_FALSE(CopyMatchesHive(real, file, key.Root(), key.Path()));
}

// The copies are made in the work folder, never beside a hive's file (a user's hive lies in folders
// the user writes), and what is handed over is the very file the save made: a copy put in its place
// between the save and the hand-over (here while it is checked) is not handed over; the others are.
TEST_F(HiveReplacement, OnlyTheCopyTheSaveMadeInTheWorkFolderIsHandedOver) {
    system_->FakeSaves = true;
    system_->Content = std::string(64, 'c');
    THiveInfos hives;
    THivesHelper helper(false, &hives, system_);
    helper.Analyze();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(InWorkFolder(hives[i].CompactFile)) << classlib::WideToUtf8(hives[i].CompactFile);
        EXPECT_FALSE(testsupport::PathExists(classlib::ChangeFileExt(files_[i], L".rhk")));
    }
    system_->OnCheck = [&](const std::wstring& file) {
        if (file != hives[1].CompactFile) return;
        // Another file, made while the saved one is still there (so it cannot reuse its index), takes its name.
        const std::wstring other = file + L".other";
        ASSERT_TRUE(classlib::WriteFileBytes(other, std::string(64, 'x')));
        ASSERT_TRUE(MoveFileExW(other.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));
    };
    helper.ReplaceHives();
    ASSERT_EQ(system_->Replacements.size(), 2u);
    for (const auto& r : system_->Replacements) {
        EXPECT_TRUE(InWorkFolder(r.NewFile)) << classlib::WideToUtf8(r.NewFile);
        EXPECT_EQ(testsupport::ReadBytes(r.NewFile), system_->Content) << "the saved copy, not the one put there";
    }
    EXPECT_EQ(system_->Replacements[0].OldFile, classlib::ChangeFileExt(files_[0], L".bak"))
        << "the old hive stays beside its file";
    EXPECT_TRUE(hives[0].Replaced);
    EXPECT_FALSE(hives[1].Replaced);
    EXPECT_EQ(hives[1].Result, L"the copy is not the file that was saved");
    EXPECT_TRUE(hives[2].Replaced);
}
