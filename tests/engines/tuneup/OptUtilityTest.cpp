/*
 * Exercises the path from rule text to tune-up items, and from those items to registry values,
 * under a simulated Windows version and disk layout. Version and storage are put in place before
 * an engine is built, since the item list varies with both. Parsing and the built-in rules are
 * tested without touching the registry values, while the fixture tests aim a small rule set at a
 * scratch key and read back what the engine wrote. A last group of checks covers the address
 * settings built for a network adapter.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "FakeStorage.h"
#include "classlib/IniFiles.h"
#include "classlib/OsFacts.h"
#include "engines/OptUtility.h"
#include "tests/support/TestSupport.h"

using namespace OptUtility;

namespace {

// Both detection routes agree when ssd is true: no seek penalty, and rotation word 1. When it is
// false, disk 0 has no rotation word, so the identify request fails and the disk does not count as
// solid-state on older versions either.
std::shared_ptr<FakeStorage> Machine(bool ssd) {
    auto s = std::make_shared<FakeStorage>();
    s->fixedVolumes = {{L'C', {0}}};
    if (ssd) {
        s->noSeekPenalty = {0};
        s->rotationWord[0] = 1;
    }
    return s;
}

// The engine constructor takes a pointer to the rules, so callers keep this result in a variable
// declared before the engine.
classlib::TMemIniFile BuiltInRules() {
    classlib::TMemIniFile ini;
    ini.SetText(LoadRulesResource(kOptRulesResource));
    return ini;
}

// A set drops the order, so comparisons tell which items were loaded; the order is tested
// separately through GetItem.
std::set<std::wstring> Names(TOptSettingsHelper& e) {
    std::set<std::wstring> names;
    for (int i = 0; i < e.GetCount(); ++i) names.insert(e.GetItem(i)->Name);
    return names;
}

// Returns null for an item the simulated version or disk filtered out, so a caller that
// dereferences the result at once relies on the item being loaded.
TOptItem* Find(TOptSettingsHelper& e, const std::wstring& name) {
    for (int i = 0; i < e.GetCount(); ++i)
        if (e.GetItem(i)->Name == name) return e.GetItem(i);
    return nullptr;
}

// Accepts a value of any type that fits in four bytes. A missing value leaves the result at 0, and
// only the exists flag tells that from a stored 0.
DWORD ReadDword(const testsupport::TestRegKey& k, const std::wstring& value, bool* exists = nullptr) {
    DWORD v = 0, size = sizeof(v), type = 0;
    LONG rc = RegGetValueW(k.Root(), k.Path().c_str(), value.c_str(), RRF_RT_ANY, &type, &v, &size);
    if (exists) *exists = rc == ERROR_SUCCESS;
    return v;
}

// Accepts REG_SZ only, so a value stored with another type is reported through exists as not
// there.
std::wstring ReadText(const testsupport::TestRegKey& k, const std::wstring& value, bool* exists = nullptr) {
    wchar_t buf[256] = {};
    DWORD size = sizeof(buf);
    LONG rc = RegGetValueW(k.Root(), k.Path().c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, buf, &size);
    if (exists) *exists = rc == ERROR_SUCCESS;
    return buf;
}

// A small rule text whose items live below the test key.
std::wstring TestRules(const testsupport::TestRegKey& k) {
    // [Root] counts the categories, each [RootN] names one and counts its items, and the category
    // name plus an index, such as [BootSpeedup0], is the item's section. DataN is the tuned value,
    // KeyTypeN 1 a text and 2 a number. DefaultN runs parallel to the OS list: for TimeOut, XP is
    // second and restores 20000, while Windows 7 is fourth and gets nil, which deletes the value.
    // The key path goes in without its root, because RootKeyN carries that.
    const std::wstring key = k.Path();
    return L"[Root]\r\nCount=2\r\n"
           L"[Root0]\r\nName=BootSpeedup\r\nCount=3\r\n"
           L"[Root1]\r\nName=SystemSpeedup\r\nCount=2\r\n"
           // TimeOut-like item: two strings, defaults per version.
           L"[BootSpeedup0]\r\nTranName=TimeOut\r\nDefaultTran=Shutdown wait\r\nCount=2\r\n"
           L"OS=[os2K,osXP,osVista,osWin7,osWin8]\r\n"
           L"RootKey0=HKEY_CURRENT_USER\r\nKey0=" + key + L"\r\nValue0=WaitToKillAppTimeout\r\nData0=10000\r\n"
           L"Default0=[20000,20000,nil,nil,nil]\r\nKeyType0=1\r\n"
           L"RootKey1=HKEY_CURRENT_USER\r\nKey1=" + key + L"\r\nValue1=HungAppTimeout\r\nData1=3000\r\n"
           L"Default1=[5000,5000,nil,nil,nil]\r\nKeyType1=1\r\n"
           L"[BootSpeedup1]\r\nTranName=SuperFetch\r\nCount=1\r\nOS=[osWin7,osWin8]\r\n"
           L"RootKey0=HKEY_CURRENT_USER\r\nKey0=" + key + L"\\Prefetch\r\nValue0=EnableSuperfetch\r\nData0=0\r\n"
           L"Default0=[3,3]\r\nKeyType0=2\r\n"
           L"[BootSpeedup2]\r\nTranName=Icons\r\nCount=1\r\nOS=[osAll]\r\n"
           L"RootKey0=HKEY_CURRENT_USER\r\nKey0=" + key + L"\\Icons\r\nValue0=Max Cached Icons\r\nData0=2000\r\n"
           L"Default0=[500]\r\nKeyType0=1\r\n"
           L"[SystemSpeedup0]\r\nTranName=OptMemory\r\nCount=1\r\nOS=[osAll]\r\n"
           L"RootKey0=HKEY_CURRENT_USER\r\nKey0=" + key + L"\r\nValue0=IoPageLockLimit\r\nData0=134217728\r\n"
           L"Default0=[0]\r\nKeyType0=2\r\n"
           L"[SystemSpeedup1]\r\nTranName=XpOnly\r\nCount=1\r\nOS=[os2K,osXP]\r\n"
           L"RootKey0=HKEY_CURRENT_USER\r\nKey0=" + key + L"\r\nValue0=XpValue\r\nData0=5\r\nDefault0=[0,0]\r\nKeyType0=2\r\n";
}

// The engine pointer is null until Make has run, so a test calls Make before using it. The order
// of the members matters: they are destroyed in reverse, so the engine goes before the version
// override and before the rules whose address it was given.
class TuneupFixture : public ::testing::Test {
protected:
    // The version is set first because it decides which items the engine loads: 6.1 is Windows 7
    // and 5.1 is XP.
    void Make(unsigned major, unsigned minor) {
        os_ = std::make_unique<classlib::ScopedOsFacts>(major, minor, false);
        rules_.SetText(TestRules(key_));
        engine_ = std::make_unique<TOptSettingsHelper>(&rules_);
    }
    StorageSeam::ScopedStorage seam_{Machine(false)};
    testsupport::TestRegKey key_;
    classlib::TMemIniFile rules_;
    std::unique_ptr<classlib::ScopedOsFacts> os_;
    std::unique_ptr<TOptSettingsHelper> engine_;
};

}  // namespace

TEST(TuneupRules, BuiltInRulesFollowTheSsdAndTheVersion) {
    struct Case { unsigned major, minor; bool ssd; };
    for (const Case c : {Case{6, 1, false}, Case{6, 1, true}, Case{6, 2, false}, Case{5, 1, false}}) {
        classlib::ScopedOsFacts os(c.major, c.minor, false);
        StorageSeam::ScopedStorage seam(Machine(c.ssd));
        classlib::TMemIniFile rules = BuiltInRules();
        TOptSettingsHelper engine(&rules);
        EXPECT_EQ(HasSSD(), c.ssd);
        auto names = Names(engine);
        // With an SSD all three items must be gone; without one, a single item that is still
        // present is enough to make this false.
        const bool hidden = !names.count(L"BootPartition") && !names.count(L"PrefetchParameters") &&
                            !names.count(L"OptDiskIdle");
        EXPECT_EQ(hidden, c.ssd) << c.major << "." << c.minor;
        EXPECT_EQ(names.count(L"EnableTRIM") == 1, c.ssd);
        // The only SSD case runs as Windows 7, so the ssd flag alone gives the expected result for
        // this version-bound item.
        EXPECT_EQ(names.count(L"DisableSuperPrefetch") == 1, c.ssd);   // 7 and 8 only
        EXPECT_EQ(names.count(L"BootDelay") == 1, c.major == 5);      // 2K and XP only
        EXPECT_EQ(names.count(L"AeroPeek") == 1, c.major == 6);       // Vista, 7, 8
        EXPECT_TRUE(names.count(L"OptMemory"));
        EXPECT_EQ(engine.GetPendingCount(), 0);   // before the first check
        TOptItem* timeOut = Find(engine, L"TimeOut");
        ASSERT_NE(timeOut, nullptr);
        EXPECT_EQ(timeOut->Caption, L"Reduce application idleness at closing to improve the shutdown process");
        EXPECT_EQ(timeOut->Category, 0);
        ASSERT_EQ(timeOut->RegItems.size(), 2u);
        // Entries are listed from the last to the first.
        EXPECT_EQ(timeOut->RegItems[0].ValueName, L"HungAppTimeout");
        EXPECT_EQ(timeOut->RegItems[0].ValueType, 1);
        EXPECT_EQ(timeOut->RegItems[0].RootKey, HKEY_CURRENT_USER);
        ASSERT_EQ(timeOut->RegItems[0].Defaults.size(), 5u);
        // Defaults for all five versions are kept, whichever version is running. Index 0 means any
        // version and 1 means 2K, so the second entry, for XP, carries 2.
        EXPECT_EQ(timeOut->RegItems[0].Defaults[1].OSIndex, 2);
        EXPECT_EQ(timeOut->RegItems[0].Defaults[1].Value, L"5000");
    }
    // Category lists run from the last item to the first.
    classlib::ScopedOsFacts os(6, 1, false);
    StorageSeam::ScopedStorage seam(Machine(false));
    classlib::TMemIniFile rules = BuiltInRules();
    TOptSettingsHelper engine(&rules);
    ASSERT_GT(engine.GetCount(), 2);
    EXPECT_EQ(engine.GetItem(0)->Name, L"PrefetchParameters");
    EXPECT_EQ(engine.GetItem(1)->Name, L"TimeOut");
    // One step outside the range at either end gives null, not a neighbouring item.
    EXPECT_EQ(engine.GetItem(-1), nullptr);
    EXPECT_EQ(engine.GetItem(engine.GetCount()), nullptr);
    // BuiltInRules loads only one of the two resources; equal texts make the checks above hold for
    // the other as well.
    EXPECT_EQ(LoadRulesResource(kTuneupRulesResource), LoadRulesResource(kOptRulesResource));
}

TEST(TuneupRules, ParseOSSetAndDefaults) {
    struct SetCase { const wchar_t* text; std::uint8_t set; };
    // Bit n of the result stands for version index n: 0 is any, then 2K, XP, Vista, 7 and 8 are 1
    // to 5. So [os2K,osXP] sets bits 1 and 2, giving 0b110. A single entry counts only if it is
    // osAll, in any letter case, which is why [osXP] gives 0, and a list of six entries gives 0 as
    // well.
    const SetCase sets[] = {
        {L"[osAll]", 1}, {L"[OSALL]", 1}, {L"[os2K,osXP]", 0b110}, {L"[osVista,osWin7,osWin8]", 0b111000},
        {L"[os2K,osXP,osVista,osWin7,osWin8]", 0b111110}, {L"[osXP]", 0}, {L"[a]", 0}, {L"", 0},
        {L"[osXP,osWin10]", 0b100100},   // an unknown name counts as the newest version
        {L"[a,b,c,d,e,f]", 0},
    };
    for (const SetCase& c : sets) EXPECT_EQ(ParseOSSet(c.text), c.set) << c.text;

    struct DefCase { const wchar_t* os; const wchar_t* def; std::vector<std::pair<int, std::wstring>> want; };
    // When the counts match, each default takes the index of the version at the same position, so
    // a list without Vista skips 3. Five defaults get 1 to 5 whatever the version list says. With
    // any other mismatch the values are kept under index 0, as in the [1,2] case. Text without
    // brackets, or with six values, gives no defaults at all.
    const DefCase defs[] = {
        {L"[osAll]", L"[nil]", {{0, L"nil"}}},
        {L"[osAll]", L"[]", {{0, L""}}},
        {L"[os2K,osXP]", L"[0,0]", {{1, L"0"}, {2, L"0"}}},
        {L"[osWin7,osWin8]", L"[3,3]", {{4, L"3"}, {5, L"3"}}},
        {L"[os2K,osXP,osWin7,osWin8]", L"[nil,nil,nil,nil]", {{1, L"nil"}, {2, L"nil"}, {4, L"nil"}, {5, L"nil"}}},
        {L"[osVista,osWin7]", L"[a,b,c,d,e]", {{1, L"a"}, {2, L"b"}, {3, L"c"}, {4, L"d"}, {5, L"e"}}},
        {L"[osVista,osWin7,osWin8]", L"[1,2]", {{0, L"1"}, {0, L"2"}}},   // counts differ
        {L"[os2K,osXP]", L"x", {}},
        {L"[os2K,osXP]", L"[1,2,3,4,5,6]", {}},
    };
    for (const DefCase& c : defs) {
        auto got = ParseOSDefaults(c.os, c.def);
        std::vector<std::pair<int, std::wstring>> flat;
        // Pairs compare by index and text, and the vector comparison also fixes their order.
        for (const auto& d : got) flat.push_back({d.OSIndex, d.Value});
        EXPECT_EQ(flat, c.want) << c.os << " " << c.def;
    }
    // Blanks around a name are ignored and an unknown name falls back to index 0. In the other
    // direction, an index without a category returns the text the caller passed.
    EXPECT_EQ(GetOptCategoryIndex(L" NetworkSpeedup "), 2);
    EXPECT_EQ(GetOptCategoryIndex(L"Unknown"), 0);
    EXPECT_EQ(GetOptCategoryCaption(L"SSDSpeedup"), L"SSD Optimize");
    EXPECT_EQ(GetOptCategoryName(3), L"SystemStable");
    EXPECT_EQ(GetOptCategoryName(9, L"kept"), L"kept");
}

TEST(TuneupRules, ZeroCountCategoryEndsTheReading) {
    classlib::ScopedOsFacts os(6, 1, false);
    StorageSeam::ScopedStorage seam(Machine(false));
    classlib::TMemIniFile rules;
    // The zero stands in the first category while the second still announces an item, so an empty
    // list shows that reading stopped there instead of moving on.
    rules.SetText(L"[Root]\r\nCount=2\r\n[Root0]\r\nName=BootSpeedup\r\nCount=0\r\n"
                  L"[Root1]\r\nName=SystemSpeedup\r\nCount=1\r\n"
                  L"[SystemSpeedup0]\r\nTranName=Late\r\nOS=[osAll]\r\nKey0=x\r\nValue0=y\r\nData0=1\r\n");
    TOptSettingsHelper engine(&rules);
    EXPECT_EQ(engine.GetCount(), 0);
}

TEST_F(TuneupFixture, CheckApplyCheckAndRestoreOnWindows7) {
    Make(6, 1);
    // XpOnly is absent because its OS list holds only 2K and XP.
    EXPECT_EQ(Names(*engine_), (std::set<std::wstring>{L"TimeOut", L"SuperFetch", L"Icons", L"OptMemory"}));
    // Fixes the memory size, so that the expected page lock limit does not depend on the test
    // machine.
    engine_->TotalMemoryMB = [] { return 4096; };
    key_.SetString(L"Icons", L"Max Cached Icons", L" 2000 ");
    engine_->CheckItems();
    EXPECT_TRUE(Find(*engine_, L"Icons")->Optimized);        // blanks and case do not matter
    EXPECT_TRUE(Find(*engine_, L"SuperFetch")->Optimized);   // a missing EnableSuperfetch counts as tuned
    EXPECT_TRUE(key_.KeyExists(L"Prefetch"));                // checking creates the missing key
    EXPECT_FALSE(Find(*engine_, L"TimeOut")->Optimized);
    EXPECT_FALSE(Find(*engine_, L"OptMemory")->Optimized);
    // TimeOut and OptMemory remain; the other two of the four items already count as tuned.
    EXPECT_EQ(engine_->GetPendingCount(), 2);

    // The second argument picks the direction: false writes the tuned data, true restores the
    // defaults.
    engine_->ApplyItem(*Find(*engine_, L"TimeOut"), false);
    engine_->ApplyItem(*Find(*engine_, L"OptMemory"), false);
    EXPECT_EQ(ReadText(key_, L"WaitToKillAppTimeout"), L"10000");
    EXPECT_EQ(ReadDword(key_, L"IoPageLockLimit"), 134217728u);
    engine_->CheckItems();
    EXPECT_TRUE(Find(*engine_, L"TimeOut")->Optimized);
    EXPECT_TRUE(Find(*engine_, L"OptMemory")->Optimized);
    EXPECT_EQ(engine_->GetPendingCount(), 0);

    // Restore on Windows 7: both values are deleted by default.
    engine_->ApplyItem(*Find(*engine_, L"TimeOut"), true);
    // Starts as true, so only a failed read can make the next expectation pass.
    bool exists = true;
    ReadText(key_, L"WaitToKillAppTimeout", &exists);
    EXPECT_FALSE(exists);
    ReadText(key_, L"HungAppTimeout", &exists);
    EXPECT_FALSE(exists);
    engine_->ApplyItem(*Find(*engine_, L"OptMemory"), true);
    // This item's default is the number 0 for any version, not nil, so unlike the TimeOut values
    // it is not marked for deletion.
    EXPECT_EQ(ReadDword(key_, L"IoPageLockLimit"), 0u);
    engine_->CheckItems();
    // A missing value means not tuned here; counting a missing value as tuned is particular to
    // EnableSuperfetch.
    EXPECT_FALSE(Find(*engine_, L"TimeOut")->Optimized);

    // A value of another kind is not tuned, and a tune or restore replaces it.
    key_.SetDword(L"", L"HungAppTimeout", 3000);
    key_.SetString(L"", L"WaitToKillAppTimeout", L"10000");
    engine_->CheckItems();
    EXPECT_FALSE(Find(*engine_, L"TimeOut")->Optimized);
    engine_->ApplyItem(*Find(*engine_, L"TimeOut"), false);
    EXPECT_EQ(ReadText(key_, L"HungAppTimeout"), L"3000");
    engine_->CheckItems();
    EXPECT_TRUE(Find(*engine_, L"TimeOut")->Optimized);
}

// A key of a tune-up item below the user's key may have been swapped for a registry link into the
// machine's keys by any process of the user: checking, tuning and restoring then write nothing there,
// and the item, whose value cannot be read, is never counted as optimised (not even when the value
// behind the link holds the tuned text).
TEST_F(TuneupFixture, NothingIsWrittenThroughALinkIntoTheMachinesKeys) {
    Make(6, 1);
    testsupport::TestRegKey machine(HKEY_LOCAL_MACHINE);
    // This text differs from both the tuned 2000 and the default 500, so a write in either
    // direction would show.
    machine.SetString(L"Target", L"Max Cached Icons", L"machine's");
    ASSERT_TRUE(key_.CreateLinkTo(L"Icons", machine.RegistryName(L"Target")));
    engine_->CheckItems();
    engine_->ApplyItem(*Find(*engine_, L"Icons"), false);
    engine_->ApplyItem(*Find(*engine_, L"Icons"), true);
    wchar_t text[64] = {};
    DWORD size = sizeof text;
    // Reads the target by its own path, not through the link, and in the 64-bit view, so that a
    // 32-bit test process is not redirected to another key.
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, machine.Sub(L"Target").c_str(), L"Max Cached Icons",
                           RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, text, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, L"machine's");
    machine.SetString(L"Target", L"Max Cached Icons", L"2000");
    engine_->CheckItems();
    EXPECT_FALSE(Find(*engine_, L"Icons")->Optimized) << "a value behind the link counted as tuned";
}

TEST_F(TuneupFixture, RestoreOnXpWritesItsDefaults) {
    Make(5, 1);
    // SuperFetch drops out on XP, as its OS list starts at Windows 7, and XpOnly comes in.
    EXPECT_EQ(Names(*engine_), (std::set<std::wstring>{L"TimeOut", L"Icons", L"OptMemory", L"XpOnly"}));
    key_.SetDword(L"", L"WaitToKillAppTimeout", 1);   // of another kind: replaced
    engine_->ApplyItem(*Find(*engine_, L"TimeOut"), true);
    // XP is the second version in the item's list, so the second defaults apply, 20000 and 5000,
    // where Windows 7 would delete both values.
    EXPECT_EQ(ReadText(key_, L"WaitToKillAppTimeout"), L"20000");
    EXPECT_EQ(ReadText(key_, L"HungAppTimeout"), L"5000");
    engine_->ApplyItem(*Find(*engine_, L"XpOnly"), false);
    EXPECT_EQ(ReadDword(key_, L"XpValue"), 5u);
    engine_->ApplyItem(*Find(*engine_, L"XpOnly"), true);
    EXPECT_EQ(ReadDword(key_, L"XpValue"), 0u);
    // No check runs in this test, so the restore cannot rely on CheckItems having created the
    // Icons key.
    engine_->ApplyItem(*Find(*engine_, L"Icons"), true);
    wchar_t buf[32] = {};
    DWORD size = sizeof(buf);
    ASSERT_EQ(RegGetValueW(key_.Root(), key_.Sub(L"Icons").c_str(), L"Max Cached Icons", RRF_RT_REG_SZ, nullptr, buf,
                           &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(buf, L"500");
}

TEST_F(TuneupFixture, PageLockLimitFollowsTheMemorySize) {
    Make(6, 1);
    struct Case { int mb; DWORD expected; };
    // The cases sit on both sides of each limit: up to 512 MB gives 16777216, from 513 to 1000
    // gives 67108864, and above 1000 gives 134217728. The rule text says 134217728 throughout, so
    // the two lower results come from the memory size.
    const Case cases[] = {{256, 16777216}, {512, 16777216}, {513, 67108864}, {1000, 67108864}, {1001, 134217728}};
    for (const Case& c : cases) {
        // The function can be replaced on a live engine, and the next apply or check then uses the
        // new size.
        engine_->TotalMemoryMB = [mb = c.mb] { return mb; };
        engine_->ApplyItem(*Find(*engine_, L"OptMemory"), false);
        EXPECT_EQ(ReadDword(key_, L"IoPageLockLimit"), c.expected) << c.mb;
        engine_->CheckItems();
        EXPECT_TRUE(Find(*engine_, L"OptMemory")->Optimized) << c.mb;
        // The same value with another memory size is not tuned.
        engine_->TotalMemoryMB = [mb = c.mb] { return mb > 1000 ? 512 : 2048; };
        engine_->CheckItems();
        EXPECT_FALSE(Find(*engine_, L"OptMemory")->Optimized) << c.mb;
    }
}

TEST_F(TuneupFixture, IgnoredItemsStartUnselected) {
    // The list is shared by the whole process and is consulted while the engine is built. It
    // therefore has to be filled before Make, and is cleared right after so that later tests do
    // not inherit the entry. The lower-case name also shows that letter case is ignored.
    OptIgnoreList().Add(L"icons");
    Make(6, 1);
    OptIgnoreList().Clear();
    EXPECT_FALSE(Find(*engine_, L"Icons")->Selected);
    EXPECT_TRUE(Find(*engine_, L"TimeOut")->Selected);
    engine_->CheckItems();
    // Icons (not tuned, missing) is not counted, being unselected.
    EXPECT_FALSE(Find(*engine_, L"Icons")->Optimized);
    // The two are TimeOut and OptMemory; SuperFetch is missing as well, but that counts as tuned.
    EXPECT_EQ(engine_->GetPendingCount(), 2);
}

TEST(StaticIp, UsesTheAdaptersOwnAddress) {
    classlib::TStringList dns;
    // Blanks around an address are dropped, and only the first two servers of the list are kept.
    dns.Add(L" 10.0.0.53 ");
    dns.Add(L"10.0.0.54");
    dns.Add(L"10.0.0.55");
    TIPInfo info;
    ASSERT_TRUE(BuildStaticIpInfo(L"{A}", "10.0.0.17", "255.255.0.0", "10.0.0.1", dns, info));
    EXPECT_EQ(info.AdapterName, L"{A}");
    EXPECT_EQ(info.IPAddress, "10.0.0.17");
    EXPECT_EQ(info.SubnetMask, "255.255.0.0");
    EXPECT_EQ(info.Gateway, "10.0.0.1");
    EXPECT_EQ(info.DnsServers, L"10.0.0.53,10.0.0.54");
    // An empty server list is no failure. The same info is passed again, so the servers of the
    // first call must be overwritten with an empty text.
    classlib::TStringList none;
    ASSERT_TRUE(BuildStaticIpInfo(L"{A}", "10.0.0.17", "255.255.0.0", "10.0.0.1", none, info));
    EXPECT_EQ(info.DnsServers, L"");
    // Without an address, mask or gateway of its own nothing is written.
    EXPECT_FALSE(BuildStaticIpInfo(L"{A}", "0.0.0.0", "255.255.0.0", "10.0.0.1", dns, info));
    // An empty text counts as missing just like 0.0.0.0. Each of these calls spoils one field and
    // leaves the others valid, so no refusal can come from another field.
    EXPECT_FALSE(BuildStaticIpInfo(L"{A}", "10.0.0.17", "", "10.0.0.1", dns, info));
    EXPECT_FALSE(BuildStaticIpInfo(L"{A}", "10.0.0.17", "255.255.0.0", "0.0.0.0", dns, info));
}

// A number of the setting stored with the number type but not four bytes long is no tuned value,
// whatever its first bytes say: the check counts the item as not optimised, and tuning writes the
// number whole, after which it counts as optimised.
TEST_F(TuneupFixture, ANumberOfAnOddSizeIsNotTuned) {
    Make(5, 1);
    // The first byte is 5 in each case, so on this little-endian platform reading only the leading
    // bytes would find the tuned number. Only the size tells the cases apart.
    const struct {
        const char* what;
        std::vector<BYTE> bytes;
        bool optimized;
    } cases[] = {
        {"four bytes", {5, 0, 0, 0}, true},
        {"one byte", {5}, false},
        {"two bytes", {5, 0}, false},
        {"eight bytes", {5, 0, 0, 0, 0, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The registry stores type and data without matching them, so raw bytes can be saved under
        // REG_DWORD at any length.
        key_.SetBinary(L"", L"XpValue", c.bytes.data(), static_cast<DWORD>(c.bytes.size()), REG_DWORD);
        DWORD type = 0, size = 0;
        HKEY h = nullptr;
        ASSERT_EQ(RegOpenKeyExW(key_.Root(), key_.Path().c_str(), 0, KEY_READ | key_.View(), &h), ERROR_SUCCESS);
        // A null data pointer asks for type and size only, which works for the eight-byte value
        // too.
        const LONG read = RegQueryValueExW(h, L"XpValue", nullptr, &type, nullptr, &size);
        RegCloseKey(h);
        ASSERT_EQ(read, ERROR_SUCCESS);
        ASSERT_EQ(type, static_cast<DWORD>(REG_DWORD));
        ASSERT_EQ(size, c.bytes.size()) << "precondition: the value keeps its size";
        engine_->CheckItems();
        EXPECT_EQ(Find(*engine_, L"XpOnly")->Optimized, c.optimized);
        // For the four-byte case this rewrites a value that is already tuned, which must leave it
        // tuned.
        engine_->ApplyItem(*Find(*engine_, L"XpOnly"), false);
        EXPECT_EQ(ReadDword(key_, L"XpValue"), 5u);
        engine_->CheckItems();
        EXPECT_TRUE(Find(*engine_, L"XpOnly")->Optimized);
    }
}
