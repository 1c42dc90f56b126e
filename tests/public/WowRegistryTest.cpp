// Registry views, the redirection switch and the redirection-aware file test.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/PublicFuns.h"
#include "public/WowRegistry.h"
#include "public/pubfun.h"
#include "tests/support/TestSupport.h"

using testsupport::TempDir;
using testsupport::TestRegKey;

namespace {

// Redirection calls that only record; each Disable hands out a fresh state value, and the calling
// thread's redirection counts as off between a Disable and its Revert.
class FakeRedirection : public WowRegistry::IFsRedirection {
public:
    // The numbers start at 1 and rise by one per call across all threads, so the number a later
    // Revert records tells which Disable it belongs to.
    bool Disable(PVOID* oldValue) override
    {
        *oldValue = reinterpret_cast<PVOID>(static_cast<uintptr_t>(++counter));
        // ThreadOff() returns a reference, so this assignment changes the flag of the thread that
        // called Disable and of no other.
        ThreadOff() = true;
        disables++;
        return true;
    }
    // Records the states in the order they come back, which is what the nesting and per-thread
    // tests compare. The flag is set, not counted: after two nested Disables the first Revert
    // already makes the thread read as redirected again.
    bool Revert(PVOID oldValue) override
    {
        // The vector is shared by every thread that uses the fake, unlike the two atomic counters,
        // so appending to it needs the lock.
        std::lock_guard<std::mutex> lock(m);
        reverted.push_back(reinterpret_cast<uintptr_t>(oldValue));
        ThreadOff() = false;
        return true;
    }
    // Static so that a path probe can ask for the current thread's state without holding the fake
    // object.
    static bool& ThreadOff()
    {
        thread_local bool off = false;
        return off;
    }
    std::atomic<int> counter{0};
    std::atomic<int> disables{0};
    std::mutex m;
    std::vector<uintptr_t> reverted;
};

// Installs a fake redirection and, optionally, a path probe for one test.
struct RedirectionFixture {
    // The fixture keeps its own reference, so a test can still read the counters and the recorded
    // states through fx.fake. As a member it is built before the constructor body installs it.
    std::shared_ptr<FakeRedirection> fake = std::make_shared<FakeRedirection>();
    RedirectionFixture() { WowRegistry::SetFsRedirection(fake); }
    // Both hooks are global to WowRegistry. Probes capture a test's local variables by reference,
    // so one left installed would refer to dead variables in the next test.
    ~RedirectionFixture()
    {
        WowRegistry::SetFsRedirection(nullptr);
        WowRegistry::SetPathProbe(nullptr);
    }
};

}  // namespace

// --- view rule -------------------------------------------------------------------------------------

struct ViewCase {
    unsigned major, minor;
    bool wow64;
    const wchar_t* path;
    // The access mask before any view flag is added. With useView false it must come back
    // unchanged.
    REGSAM base;
    bool useView;
    REGSAM expected;
};

// Under WOW64 the 64-bit view flag 0x100 is the normal answer: KEY_READ 0x20019 becomes 0x20119.
// On versions 5.2 and 6.0 a path that contains wow6432node, in whatever letter case, gets the
// 32-bit flag 0x200 instead: KEY_ALL_ACCESS 0xF003F becomes 0xF023F. Without WOW64 no flag is
// added.
TEST(WowRegistry, ViewRuleByVersionAndWow64)
{
    const wchar_t* wowPath = L"Software\\Wow6432Node\\Vendor";
    const ViewCase cases[] = {
        {6, 1, true, wowPath, KEY_READ, true, 0x20119},                      // Windows 7: 64-bit view
        {6, 0, true, wowPath, KEY_READ, true, 0x20219},                      // Vista: 32-bit view
        {6, 0, true, wowPath, KEY_ALL_ACCESS, true, 0xF023F},
        {5, 2, true, L"SOFTWARE\\WOW6432NODE\\X", KEY_ALL_ACCESS, true, 0xF023F},
        {5, 2, true, L"Software\\Vendor", KEY_READ, true, 0x20119},         // no wow6432node: 64-bit
        {10, 0, true, wowPath, KEY_ALL_ACCESS, true, 0xF013F},
        {6, 0, false, wowPath, KEY_READ, true, 0x20019},                     // 32-bit Windows: plain
        {6, 1, false, L"Software\\Vendor", KEY_ALL_ACCESS, true, 0xF003F},
        {6, 0, true, wowPath, KEY_READ, false, 0x20019},                     // caller asked for no view
    };
    for (const ViewCase& c : cases) {
        // The facts hold for one pass of the loop and are put back before the next case sets its
        // own.
        classlib::ScopedOsFacts facts(c.major, c.minor, c.wow64);
        EXPECT_EQ(WowRegistry::RegViewAccess(c.path, c.base, c.useView), c.expected)
            << c.major << "." << c.minor << " wow64=" << c.wow64 << " " << testing::PrintToString(std::wstring(c.path));
    }
}

// The need for the 32-bit flag is true just for 5.2 and 6.0 under WOW64, while WowRegAccess does
// not depend on it: under WOW64 it adds 0x100 on every version listed, giving 0x20119 for reading
// and 0xF013F for writing.
TEST(WowRegistry, NeedWow32KeyAccessAndWowRegAccess)
{
    struct Case { unsigned major, minor; bool wow64, need; REGSAM read, write; };
    const Case cases[] = {
        {6, 0, true, true, 0x20119, 0xF013F},  {5, 2, true, true, 0x20119, 0xF013F},
        {6, 1, true, false, 0x20119, 0xF013F}, {5, 1, true, false, 0x20119, 0xF013F},
        {6, 0, false, false, 0x20019, 0xF003F},
    };
    for (const Case& c : cases) {
        classlib::ScopedOsFacts facts(c.major, c.minor, c.wow64);
        EXPECT_EQ(PublicFuns::NeedWow32KeyAccess(), c.need) << c.major << "." << c.minor;
        EXPECT_EQ(PublicFuns::WowRegAccess(true), c.read);
        EXPECT_EQ(PublicFuns::WowRegAccess(false), c.write);
    }
}

// The expected value is computed instead of written as false, so the test holds for a 64-bit build
// and for a 32-bit build on either kind of Windows.
TEST(WowRegistry, DetectWow64IsFalseForThisNativeProcess)
{
    // The tests run as a native process; a 32-bit build under WOW64 would answer true.
    EXPECT_EQ(WowRegistry::DetectWow64(), sizeof(void*) == 4 && classlib::OsFacts().Is64BitWindows());
}

// --- redirection switch ----------------------------------------------------------------------------

TEST(WowRegistry, RedirectionSwitchDoesNothingOffWow64)
{
    RedirectionFixture fx;
    classlib::ScopedOsFacts facts(6, 1, false);
    // Without WOW64 there is nothing to switch. Disabling reports success without calling the
    // system, and reverting then reports false because no state was kept. The guard likewise stays
    // inactive, so its end calls nothing.
    EXPECT_TRUE(PublicFuns::DisableWowRedirection());
    EXPECT_FALSE(PublicFuns::RevertWowRedirection());
    { WowRegistry::WowRedirectionGuard guard; EXPECT_FALSE(guard.Active()); }
    EXPECT_EQ(fx.fake->disables.load(), 0);
    EXPECT_TRUE(fx.fake->reverted.empty());
}

// The two threads overlap on purpose: this thread disables first, the other disables and reverts
// in between, and this thread reverts last. If the state were one shared variable, the other
// thread's 2 would replace the 1 kept here.
TEST(WowRegistry, RedirectionStateIsKeptPerThread)
{
    RedirectionFixture fx;
    classlib::ScopedOsFacts facts(6, 1, true);
    ASSERT_TRUE(PublicFuns::DisableWowRedirection());  // this thread keeps state 1
    std::thread other([] {
        EXPECT_TRUE(PublicFuns::DisableWowRedirection());  // the other keeps state 2
        EXPECT_TRUE(PublicFuns::RevertWowRedirection());
    });
    // Joining before this thread reverts fixes the order of the recorded states as 2, then 1.
    // Without it the checks below would depend on scheduling.
    other.join();
    EXPECT_TRUE(PublicFuns::RevertWowRedirection());
    ASSERT_EQ(fx.fake->reverted.size(), 2u);
    EXPECT_EQ(fx.fake->reverted[0], 2u);
    EXPECT_EQ(fx.fake->reverted[1], 1u);  // not overwritten by the other thread
}

// PublicFuns and pubfun each hold a state of their own, and each guard holds its own too, so four
// Disables can be open without one overwriting another.
TEST(WowRegistry, UnitsKeepTheirOwnStateAndGuardsNest)
{
    RedirectionFixture fx;
    classlib::ScopedOsFacts facts(6, 1, true);
    PublicFuns::DisableWowRedirection();  // 1
    pubfun::DisableWowRedirection();      // 2
    {
        WowRegistry::WowRedirectionGuard outer;      // 3
        { WowRegistry::WowRedirectionGuard inner; }  // 4
    }
    PublicFuns::RevertWowRedirection();
    pubfun::RevertWowRedirection();
    // The inner guard ends first and gives back 4, then the outer one gives back 3. The explicit
    // calls follow in the order written, so PublicFuns returns its 1 and pubfun its 2. A slot
    // shared by the two units would have lost the 1.
    EXPECT_EQ(fx.fake->reverted, (std::vector<uintptr_t>{4, 3, 1, 2}));
}

// --- FileExistsEx ----------------------------------------------------------------------------------

TEST(WowRegistry, FileExistsExRetriesWithRedirectionOff)
{
    // The fixture replaces both the redirection calls and the file test, so the test runs without
    // a real system32 file or a real WOW64 process.
    RedirectionFixture fx;
    // The name already has an extension, so no further names are tried and each recorded question
    // belongs to a redirection state.
    const std::wstring only64 = L"C:\\windows\\system32\\only64tool.exe";
    std::vector<std::pair<std::wstring, bool>> asked;
    // Notes the path together with the thread's redirection state at the moment of asking, which
    // lets the checks below tell the first try from the second.
    WowRegistry::SetPathProbe([&](const std::wstring& p) {
        asked.emplace_back(p, FakeRedirection::ThreadOff());
        return p == only64 && FakeRedirection::ThreadOff();  // visible only with redirection off
    });
    {
        classlib::ScopedOsFacts facts(6, 1, true);
        EXPECT_TRUE(PublicFuns::FileExistsEx(only64));
        EXPECT_FALSE(FakeRedirection::ThreadOff());  // switched back on
        // The first question is asked with redirection on and answered no, and the second with it
        // off and answered yes. The flag must be back on afterwards, or later file access on this
        // thread would see the wrong folder.
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_FALSE(asked[0].second);
        EXPECT_TRUE(asked[1].second);
    }
    asked.clear();
    {
        classlib::ScopedOsFacts facts(6, 1, false);  // 32-bit Windows: no second try
        EXPECT_FALSE(pubfun::FileExistsEx(only64));
        ASSERT_EQ(asked.size(), 1u);
    }
}

// A name without an extension is asked as given first, then with .exe, .com, .bat and .cmd in that
// order, stopping at the first hit. Here the hit is the fifth question.
TEST(WowRegistry, FileExistsExExtensionRule)
{
    RedirectionFixture fx;
    // Posing as 32-bit Windows rules out the second round with redirection off, which would
    // otherwise add questions to the recorded list.
    classlib::ScopedOsFacts facts(6, 1, false);
    std::vector<std::wstring> asked;
    WowRegistry::SetPathProbe([&](const std::wstring& p) {
        asked.push_back(p);
        return p == L"C:\\tools\\run.cmd";
    });
    EXPECT_TRUE(WowRegistry::FileExistsEx(L"C:\\tools\\run"));
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"C:\\tools\\run", L"C:\\tools\\run.exe", L"C:\\tools\\run.com",
                                                L"C:\\tools\\run.bat", L"C:\\tools\\run.cmd"}));
    asked.clear();
    EXPECT_FALSE(WowRegistry::FileExistsEx(L"C:\\tools\\run.txt"));  // has an extension: no tries
    EXPECT_EQ(asked.size(), 1u);
}

// The same extension rule without a probe, on files that exist: "tool" is found through tool.cmd,
// while "notes.txt" is not found through notes.txt.exe because it already has an extension.
TEST(WowRegistry, FileExistsExOnRealFiles)
{
    TempDir dir;
    dir.WriteFile(L"tool.cmd", 10);
    dir.WriteFile(L"notes.txt.exe", 10);
    EXPECT_TRUE(PublicFuns::FileExistsEx(dir.File(L"tool")));
    EXPECT_TRUE(PublicFuns::FileExistsEx(dir.File(L"tool.cmd")));
    EXPECT_TRUE(PublicFuns::FileExistsEx(dir.Path()));              // folders count
    EXPECT_FALSE(PublicFuns::FileExistsEx(dir.File(L"notes.txt")));  // extension: not tried further
    EXPECT_FALSE(PublicFuns::FileExistsEx(dir.File(L"missing")));
}

// --- registry routines on real keys ----------------------------------------------------------------

namespace {

// The same path as a 64-bit-view test key, planted in the 32-bit view and removed afterwards.
struct Twin32 {
    std::wstring path;
    // RegCreateKeyExW makes the missing keys on the way as well, so one call plants A, A\B and
    // A\B\C. A failure is not reported here; the test asserts Exists before it relies on the twin.
    explicit Twin32(const std::wstring& p) : path(p)
    {
        HKEY k = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, (path + L"\\A\\B\\C").c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &k, nullptr);
        if (k) RegCloseKey(k);
    }
    ~Twin32()
    {
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &k) == ERROR_SUCCESS) {
            // With no subkey name this empties the opened key but leaves the key itself, which the
            // call after the block removes. The handle was opened in the 32-bit view, so the
            // 64-bit keys of the same path are not touched.
            RegDeleteTreeW(k, nullptr);
            RegCloseKey(k);
        }
        // The view must be named again, since this call works from the path and not from the
        // handle. It refuses a key that still has subkeys, hence the emptying first.
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WOW64_32KEY, 0);
    }
    // Opens in the 32-bit view explicitly, so the answer does not depend on whether the test is a
    // 32-bit or a 64-bit process.
    bool Exists(const std::wstring& rel) const
    {
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (path + L"\\" + rel).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &k) !=
            ERROR_SUCCESS)
            return false;
        RegCloseKey(k);
        return true;
    }
};

}  // namespace

TEST(WowRegistry, DeletesIn64BitViewAndLeaves32BitViewAlone)
{
    // Once with the facts of this machine, once posing as a 32-bit process on 64-bit Windows 7
    // (which adds KEY_WOW64_64KEY explicitly).
    for (bool poseWow64 : {false, true}) {
        // Declared before the keys, so it is destroyed after them: in the posing pass the cleanup
        // of both keys still runs under the posed facts.
        std::unique_ptr<classlib::ScopedOsFacts> facts;
        if (poseWow64) facts = std::make_unique<classlib::ScopedOsFacts>(6, 1, true);
        // The machine's software keys are kept separately for each view, so the same path can name
        // two different keys, one for each view.
        TestRegKey key(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY);
        // The spaces around the text check that RegReadStringEx trims what it reads.
        key.SetString(L"A\\B\\C", L"Name", L"  sixty-four  ");
        key.CreateKey(L"A\\B\\D");
        // Takes the path of the key above, so both views now hold A\B\C, but D exists in the
        // 64-bit view alone. A listing from the wrong view would show C without D.
        Twin32 twin(key.Path());
        ASSERT_TRUE(twin.Exists(L"A\\B\\C"));

        EXPECT_TRUE(PublicFuns::WowRegKeyExists(HKEY_LOCAL_MACHINE, key.Sub(L"A\\B\\C"), true));
        EXPECT_EQ(PublicFuns::RegReadStringEx(HKEY_LOCAL_MACHINE, key.Sub(L"A\\B\\C"), L"Name"), L"sixty-four");
        classlib::TStringList names;
        ASSERT_TRUE(PublicFuns::WowRegGetKeyNames(HKEY_LOCAL_MACHINE, key.Sub(L"A\\B"), names, true, true));
        // The order in which the registry lists subkeys is not part of what is tested, so the
        // names are sorted before they are compared.
        names.Sort();
        EXPECT_EQ(names.CommaText(), L"C,D");

        // Deletes A with everything below it in the 64-bit view. The test key itself must survive,
        // and so must the twin's whole path in the other view.
        EXPECT_TRUE(PublicFuns::RegDeleteKeyEx(HKEY_LOCAL_MACHINE, key.Sub(L"A")));
        EXPECT_FALSE(key.KeyExists(L"A", KEY_WOW64_64KEY));
        EXPECT_TRUE(key.KeyExists(L""));
        EXPECT_TRUE(twin.Exists(L"A\\B\\C")) << "the 32-bit view must stay untouched";
    }
}

TEST(WowRegistry, RegDeleteKeyExPathShapes)
{
    TestRegKey key;
    HKEY root = nullptr;
    // Opening the test key as the root makes the paths below short and relative, which is needed
    // to try a name without a backslash without touching the user's other keys.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.Path().c_str(), 0, KEY_ALL_ACCESS, &root), ERROR_SUCCESS);
    key.CreateKey(L"Single\\Child");
    key.CreateKey(L"One\\Two\\Three\\Four");
    key.CreateKey(L"Q\\R\\S");
    key.CreateKey(L"Keep");

    // The spaces around the name are trimmed before it is used, and the key goes although it has a
    // child.
    EXPECT_TRUE(PublicFuns::RegDeleteKeyEx(root, L"  Single  "));        // no backslash: below the root
    EXPECT_FALSE(key.KeyExists(L"Single"));
    // The path is split at its last backslash: Three goes with its subkey Four, and the parent
    // One\Two stays.
    EXPECT_TRUE(PublicFuns::RegDeleteKeyEx(root, L"One\\Two\\Three"));   // parent One\Two, child Three
    EXPECT_FALSE(key.KeyExists(L"One\\Two\\Three"));
    EXPECT_TRUE(key.KeyExists(L"One\\Two"));
    // With the first key one character long, the only backslash is the second character, a
    // boundary that the split must handle like the others.
    EXPECT_TRUE(PublicFuns::RegDeleteKeyEx(root, L"Q\\R"));              // one-character first key
    EXPECT_FALSE(key.KeyExists(L"Q\\R"));
    EXPECT_TRUE(key.KeyExists(L"Q"));

    // A path of spaces trims to nothing and must fail; taking it as the root itself would remove
    // everything below the opened key.
    EXPECT_FALSE(PublicFuns::RegDeleteKeyEx(root, L"   "));
    EXPECT_FALSE(PublicFuns::RegDeleteKeyEx(root, L"Missing\\Parent\\Child"));
    EXPECT_TRUE(key.KeyExists(L"Keep"));

    // The trailing-backslash variant of other units.
    key.CreateKey(L"Tail\\Sub\\Leaf");
    // With this trim kind the backslash at the end is dropped before the split. Otherwise the last
    // part would be empty; with it dropped, the parent is Tail and the child Sub.
    EXPECT_TRUE(WowRegistry::DeleteKeyPath(root, L"Tail\\Sub\\", KEY_ALL_ACCESS, WowRegistry::KeyPathTrim::TrailingBackslash));
    EXPECT_FALSE(key.KeyExists(L"Tail\\Sub"));
    EXPECT_TRUE(key.KeyExists(L"Tail"));
    RegCloseKey(root);
}

// A registry link inside a deleted tree, or deleted itself, goes as the link: the key it points to
// keeps its values and subkeys, whichever delete routine is used.
TEST(WowRegistry, DeletingRemovesALinkItselfNeverItsTarget)
{
    using Delete = std::function<bool(HKEY root, const TestRegKey& key, const std::wstring& rel)>;
    // linkAt and removed differ in the first case, where the link is met while a tree is being
    // emptied. In the other two the link is itself the key to delete.
    const struct {
        const char* name;
        const wchar_t* linkAt;   // where the link lies
        const wchar_t* removed;  // what is deleted
        // Receives both the opened test key and the key object, because the routines differ in
        // what they start from: two take the user's root and a full path, one takes an open parent
        // and a relative name.
        Delete remove;
    } cases[] = {
        {"tree holding a link", L"Tree\\Link", L"Tree",
         [](HKEY, const TestRegKey& key, const std::wstring& rel) {
             return WowRegistry::DeleteKeyPath(HKEY_CURRENT_USER, key.Sub(rel), KEY_ALL_ACCESS);
         }},
        {"the link itself by path", L"Link", L"Link",
         [](HKEY, const TestRegKey& key, const std::wstring& rel) {
             return PublicFuns::RegDeleteKeyEx(HKEY_CURRENT_USER, key.Sub(rel));
         }},
        {"the link itself below an open parent", L"Link", L"Link",
         [](HKEY parent, const TestRegKey&, const std::wstring& rel) {
             return WowRegistry::DeleteKeyTree(parent, rel, KEY_ALL_ACCESS);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRegKey key;
        key.SetString(L"Target\\Child", L"Kept", L"data");
        key.SetString(L"Target", L"Top", L"data");
        // A link inside Tree needs Tree to be there first. For a link directly below the test key
        // there is nothing to prepare.
        if (std::wstring(c.linkAt).find(L'\\') != std::wstring::npos) key.SetString(L"Tree", L"v", L"x");
        // The precondition: Wine makes a real link, and following it leads into the target.
        ASSERT_TRUE(key.CreateLink(c.linkAt, L"Target"));
        ASSERT_TRUE(key.KeyExists(std::wstring(c.linkAt) + L"\\Child"));

        HKEY parent = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.Path().c_str(), 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
        // A routine that walked through the link would reach Child and the values of Target and
        // remove them, which the checks after this call would show.
        EXPECT_TRUE(c.remove(parent, key, c.removed));
        RegCloseKey(parent);

        // The link is looked for as a link and the deleted path as an ordinary key, so a link left
        // behind is noticed even if it no longer resolves.
        EXPECT_FALSE(key.IsLink(c.linkAt));
        EXPECT_FALSE(key.KeyExists(c.removed));
        EXPECT_TRUE(key.KeyExists(L"Target\\Child"));
        std::wstring text;
        EXPECT_TRUE(WowRegistry::ReadStringValue(HKEY_CURRENT_USER, key.Sub(L"Target"), L"Top", KEY_READ, text));
        EXPECT_TRUE(WowRegistry::ReadStringValue(HKEY_CURRENT_USER, key.Sub(L"Target\\Child"), L"Kept", KEY_READ, text));
        // Takes the link away as a link before the test key's own cleanup, in case the delete
        // under test left it there.
        key.RemoveLink(c.linkAt);
    }
}

// A key on the way to what is deleted below the user's key may be a link any process of the user put
// there, leading into the machine's keys: a delete of the user's key or value never lands there. A
// link that stays in the user's own keys is followed as the registry follows it.
TEST(WowRegistry, DeletesNothingThroughALinkOutOfTheUsersHive)
{
    const struct {
        const char* name;
        // Chooses the kind of link and also the expected result: the delete must fail when this is
        // true and succeed when it is false.
        bool outOfHive;
        bool value;   // a value is deleted, else a key
    } cases[] = {
        {"a key behind a link into the machine's keys", true, false},
        {"a value behind a link into the machine's keys", true, true},
        {"a key behind a link inside the user's keys", false, false},
        {"a value behind a link inside the user's keys", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRegKey user;
        TestRegKey machine(HKEY_LOCAL_MACHINE);
        // Both targets hold a key and a value of the same names, so the path through Via resolves
        // whichever way the link leads and just the destination differs.
        user.SetString(L"Own\\Victim", L"v", L"user's");
        machine.SetString(L"Target\\Victim", L"v", L"machine's");
        ASSERT_TRUE(c.outOfHive ? user.CreateLinkTo(L"Via", machine.RegistryName(L"Target"))
                                : user.CreateLink(L"Via", L"Own"));
        ASSERT_TRUE(user.KeyExists(L"Via\\Victim")) << "the precondition: this Wine follows the link";
        const std::wstring victim = user.Sub(L"Via\\Victim");
        // The answer matters as well as the effect: a delete that is refused must report false,
        // not claim success for something it left in place.
        EXPECT_EQ(c.value ? PublicFuns::RegDeleteValueEx(HKEY_CURRENT_USER, victim, L"v")
                          : PublicFuns::RegDeleteKeyEx(HKEY_CURRENT_USER, victim),
                  !c.outOfHive);
        std::wstring text;
        // Checked in all four cases, so a link that stays in the user's keys must not affect the
        // machine's value either.
        EXPECT_TRUE(WowRegistry::ReadStringValue(HKEY_LOCAL_MACHINE, machine.Sub(L"Target\\Victim"), L"v",
                                                 KEY_READ | KEY_WOW64_64KEY, text));
        // Looks at the real place, Own\Victim, and not through the link: a value case must have
        // lost v, and a key case the whole key.
        if (!c.outOfHive)
            EXPECT_FALSE(c.value ? WowRegistry::ReadStringValue(HKEY_CURRENT_USER, user.Sub(L"Own\\Victim"), L"v",
                                                                KEY_READ, text)
                                 : user.KeyExists(L"Own\\Victim"));
    }
}

// A key planted for a test at a place TestRegKey does not reach (a machine hive other than SOFTWARE,
// another user's hive, a user's classes hive): "CorvaneTest-<unique>" below Parent, with the links
// planted in it removed as links before its tree goes, and Parent itself when the key made it.
class TPlantedKey {
public:
    // parent is the path below root as the Win32 calls take it. registryParent is the same key
    // under the registry's own full name, which a link's target has to be written in. The two must
    // name the same place, or links would lead elsewhere than Sub says.
    TPlantedKey(HKEY root, const std::wstring& parent, const std::wstring& registryParent)
        : root_(root), parent_(parent)
    {
        static int serial = 0;
        // The process id and tick count separate runs, and the serial separates several keys made
        // within one tick of the same run.
        const std::wstring name = L"CorvaneTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++serial);
        path_ = parent + L"\\" + name;
        registryName_ = registryParent + L"\\" + name;
        HKEY k = nullptr;
        DWORD made = 0;
        // This call opens the parent when it exists and creates it when it does not; the
        // disposition tells which. Just a parent created here is removed at the end, so one that
        // was there before stays.
        if (RegCreateKeyExW(root, parent.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &k, &made) ==
            ERROR_SUCCESS) {
            madeParent_ = made == REG_CREATED_NEW_KEY;
            RegCloseKey(k);
        }
        // Writing the value creates the key at path_, because Set creates what it opens and an
        // empty relative path means the key itself.
        Set(L"", L"Mark", L"x");
    }
    // The order matters: links first, then the tree, then what is left of the key, then the
    // parent. Emptying the tree with links still in it could lead into their targets.
    ~TPlantedKey()
    {
        using Fn = LONG(NTAPI*)(HANDLE);
        // NtDeleteKey deletes by handle, which is what a link opened as itself needs. It is looked
        // up in ntdll at run time, and when it is not found the links are passed over.
        auto del = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
        for (const std::wstring& rel : links_) {
            HKEY k = nullptr;
            // REG_OPTION_OPEN_LINK opens the link and not the key it points to. Without it the
            // handle, and so the delete, would be the target's.
            if (del && RegOpenKeyExW(root_, Sub(rel).c_str(), REG_OPTION_OPEN_LINK, DELETE | KEY_WOW64_64KEY, &k) ==
                           ERROR_SUCCESS) {
                del(k);
                RegCloseKey(k);
            }
        }
        RegDeleteTreeW(root_, path_.c_str());
        RegDeleteKeyExW(root_, path_.c_str(), KEY_WOW64_64KEY, 0);
        // RegDeleteKeyExW refuses a key that still has subkeys, so a parent in which something
        // else has been put stays.
        if (madeParent_) RegDeleteKeyExW(root_, parent_.c_str(), KEY_WOW64_64KEY, 0);
    }
    // A copy would remove the same keys a second time when it is destroyed.
    TPlantedKey(const TPlantedKey&) = delete;
    TPlantedKey& operator=(const TPlantedKey&) = delete;
    std::wstring Sub(const std::wstring& rel) const { return rel.empty() ? path_ : path_ + L"\\" + rel; }
    std::wstring RegistryName(const std::wstring& rel) const { return registryName_ + L"\\" + rel; }
    void Set(const std::wstring& rel, const std::wstring& name, const std::wstring& value) const
    {
        HKEY k = nullptr;
        // A failed ASSERT leaves this function and not the calling test, so the test goes on
        // without the value and its later checks show that.
        ASSERT_EQ(RegCreateKeyExW(root_, Sub(rel).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &k,
                                  nullptr),
                  ERROR_SUCCESS);
        // The length counts the terminating null: "x" is stored as 2 characters, 4 bytes.
        RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(k);
    }
    bool HasValue(const std::wstring& rel, const std::wstring& name) const
    {
        // With no buffer and no size asked for, the call just tells whether a value of that name
        // exists, whatever its type. It follows links on the way, which the tests use to prove
        // that a link works.
        return RegGetValueW(root_, Sub(rel).c_str(), name.c_str(), RRF_RT_ANY, nullptr, nullptr,
                            nullptr) == ERROR_SUCCESS;
    }
    // A volatile registry link at rel to the key named as the registry names it; true when it is there.
    bool Link(const std::wstring& rel, const std::wstring& target) const
    {
        HKEY link = nullptr;
        // The link is volatile, so one left behind by a test that died is gone once the hive is
        // unloaded, at the latest after a restart.
        if (RegCreateKeyExW(root_, Sub(rel).c_str(), 0, nullptr, REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS | KEY_CREATE_LINK | KEY_WOW64_64KEY, nullptr, &link, nullptr) != ERROR_SUCCESS)
            return false;
        // Noted before the target is written, so a link whose target could not be set is still
        // removed by the destructor.
        links_.push_back(rel);
        // Unlike in Set, the length leaves out the terminating null: the registry takes every byte
        // as part of the target's name, and a null at the end would make it name no key.
        const LONG rc = RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.c_str()),
                                       static_cast<DWORD>(target.size() * sizeof(wchar_t)));
        RegCloseKey(link);
        return rc == ERROR_SUCCESS;
    }

private:
    HKEY root_;
    std::wstring parent_, path_, registryName_;
    bool madeParent_ = false;
    // Mutable because Link is const: the test table holds its keys through pointers to const, and
    // the note kept for the cleanup does not change which key this is.
    mutable std::vector<std::wstring> links_;
};

// Each machine hive is a group of its own, and each user's hive goes with its classes hive only.
TEST(WowRegistry, HiveGroupsAreOneMachineHiveOrOneUsersHives)
{
    using Group = std::vector<std::wstring>;
    const struct {
        const wchar_t* name;
        Group group;
    } cases[] = {
        {L"\\REGISTRY\\MACHINE\\SOFTWARE\\Classes\\x", {L"\\REGISTRY\\MACHINE\\SOFTWARE"}},
        {L"\\Registry\\Machine\\System", {L"\\REGISTRY\\MACHINE\\System"}},
        {L"\\REGISTRY\\MACHINE\\SAM\\SAM", {L"\\REGISTRY\\MACHINE\\SAM"}},
        {L"\\REGISTRY\\USER\\S-1-5-21-1\\Software", {L"\\REGISTRY\\USER\\S-1-5-21-1", L"\\REGISTRY\\USER\\S-1-5-21-1_Classes"}},
        {L"\\REGISTRY\\USER\\S-1-5-21-1_Classes\\CLSID", {L"\\REGISTRY\\USER\\S-1-5-21-1", L"\\REGISTRY\\USER\\S-1-5-21-1_Classes"}},
        {L"\\REGISTRY\\USER\\.DEFAULT", {L"\\REGISTRY\\USER\\.DEFAULT", L"\\REGISTRY\\USER\\.DEFAULT_Classes"}},
        {L"\\REGISTRY\\MACHINE", {}},
        {L"\\REGISTRY\\USER\\", {}},
        {L"\\REGISTRY\\MACHINEX\\SOFTWARE", {}},
        {L"", {}},
    };
    // The fixed part of a name is matched without regard to case and comes back in capitals, while
    // the hive's own name keeps its letters: \Registry\Machine\System gives
    // \REGISTRY\MACHINE\System. A user's hive and its _Classes hive give the same pair. A name
    // that stops before a hive, or merely begins like one (MACHINEX), gives an empty group.
    for (const auto& c : cases) {
        SCOPED_TRACE(classlib::WideToUtf8(c.name));
        EXPECT_EQ(WowRegistry::HiveGroupOf(c.name), c.group);
    }
}

// A registry link is followed only within the hive it lies in: one machine hive (SOFTWARE never
// leads into SYSTEM), or one user's hive with its classes hive (never into another user's, .DEFAULT
// included). A delete behind a link out of its hive removes nothing; one within it is done.
TEST(WowRegistry, ALinkIsFollowedOnlyWithinItsOwnHive)
{
    // HKEY_USERS lists the hives by SID, so the current user's own hive and classes hive can be
    // reached there beside .DEFAULT, all below one root.
    const std::wstring sid = testsupport::CurrentUserSid();
    ASSERT_FALSE(sid.empty());
    const std::wstring machine = L"\\Registry\\Machine", users = L"\\Registry\\User";
    TPlantedKey software(HKEY_LOCAL_MACHINE, L"Software\\CorvaneTest", machine + L"\\Software\\CorvaneTest");
    TPlantedKey system(HKEY_LOCAL_MACHINE, L"System\\CorvaneTest", machine + L"\\System\\CorvaneTest");
    TPlantedKey user(HKEY_USERS, sid + L"\\Software\\CorvaneTest", users + L"\\" + sid + L"\\Software\\CorvaneTest");
    TPlantedKey other(HKEY_USERS, L".DEFAULT\\Software\\CorvaneTest", users + L"\\.DEFAULT\\Software\\CorvaneTest");
    TPlantedKey classes(HKEY_USERS, sid + L"_Classes\\CorvaneTest", users + L"\\" + sid + L"_Classes\\CorvaneTest");
    const struct {
        const char* name;
        // Two hives below the same root, such as .DEFAULT and the user's, are still different
        // hives, so the root alone cannot decide whether a link may be followed.
        HKEY root;                 // the root the path is opened below
        const TPlantedKey* from;   // where the link lies
        const TPlantedKey* to;     // where it leads
        bool followed;
    } cases[] = {
        {"SOFTWARE into SYSTEM", HKEY_LOCAL_MACHINE, &software, &system, false},
        {"a user's hive into .DEFAULT", HKEY_USERS, &user, &other, false},
        {".DEFAULT into a user's hive", HKEY_USERS, &other, &user, false},
        {"within SOFTWARE", HKEY_LOCAL_MACHINE, &software, &software, true},
        {"within a user's hive", HKEY_USERS, &user, &user, true},
        {"a user's hive into its classes hive", HKEY_USERS, &user, &classes, true},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The planted keys are shared by the cases, so each case numbers its link and target. The
        // fourth case, for example, has both Via4 and Target4 in the software key.
        const std::wstring n = std::to_wstring(++serial);
        c.to->Set(L"Target" + n + L"\\Victim", L"v", L"kept unless followed");
        ASSERT_TRUE(c.from->Link(L"Via" + n, c.to->RegistryName(L"Target" + n)));
        // Reads through the link with a plain registry call. If the link did not resolve, the
        // refusals below would pass without proving anything.
        ASSERT_TRUE(c.from->HasValue(L"Via" + n + L"\\Victim", L"v")) << "the precondition: this Wine follows the link";
        const std::wstring victim = c.from->Sub(L"Via" + n + L"\\Victim");
        HKEY opened = nullptr;
        // A refused link must be told apart from a missing key, so the exact code is compared:
        // ERROR_ACCESS_DENIED, not a not-found error.
        EXPECT_EQ(WowRegistry::OpenKeyInItsHive(c.root, victim, KEY_READ | KEY_WOW64_64KEY, false, opened),
                  c.followed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
        if (opened) RegCloseKey(opened);
        EXPECT_EQ(PublicFuns::RegDeleteValueEx(c.root, victim, L"v"), c.followed);
        // Asks at the target's own path. For SOFTWARE into SYSTEM the delete returns false and the
        // value is still in Target1; within SOFTWARE it returns true and the value is gone from
        // Target4.
        EXPECT_EQ(c.to->HasValue(L"Target" + n + L"\\Victim", L"v"), !c.followed);
    }
}

TEST(WowRegistry, ValueReaders)
{
    TestRegKey key;
    key.SetString(L"V", L"Plain", L"  text \t");
    key.SetString(L"V", L"Expand", L"%SystemRoot%\\x", REG_EXPAND_SZ);
    key.SetDword(L"V", L"Number", 7);
    // Six bytes with no null at the end. The reader has to take the length from the stored size
    // and not search for a terminator beyond the data.
    const wchar_t noNul[] = {L'a', L'b', L'c'};
    key.SetBinary(L"V", L"BinNoNul", noNul, sizeof(noNul));
    // The text must end at the first null inside the data, so the x behind it is dropped and "hi"
    // is left.
    const wchar_t withNul[] = {L'h', L'i', 0, L'x'};
    key.SetBinary(L"V", L"BinNul", withNul, sizeof(withNul));
    // The same bytes as BinNoNul under another type, so the empty result below can come from the
    // type check alone.
    key.SetBinary(L"V", L"NotBinary", noNul, sizeof(noNul), REG_NONE);
    const HKEY hk = HKEY_CURRENT_USER;
    const std::wstring v = key.Sub(L"V");

    EXPECT_EQ(PublicFuns::RegReadStringEx(hk, v, L"Plain"), L"text");
    // The text of an expandable string comes back as stored, with %SystemRoot% not replaced.
    EXPECT_EQ(PublicFuns::RegReadStringEx(hk, v, L"Expand"), L"%SystemRoot%\\x");
    // A number, a missing value and a missing key all read as empty text, so a caller cannot tell
    // them apart by this result.
    EXPECT_EQ(PublicFuns::RegReadStringEx(hk, v, L"Number"), L"");
    EXPECT_EQ(PublicFuns::RegReadStringEx(hk, v, L"Missing"), L"");
    EXPECT_EQ(PublicFuns::RegReadStringEx(hk, key.Sub(L"Nokey"), L"Plain"), L"");
    EXPECT_EQ(PublicFuns::RegReadBinaryText(hk, v, L"BinNoNul"), L"abc");
    EXPECT_EQ(PublicFuns::RegReadBinaryText(hk, v, L"BinNul"), L"hi");
    EXPECT_EQ(PublicFuns::RegReadBinaryText(hk, v, L"NotBinary"), L"");
    EXPECT_EQ(PublicFuns::RegReadBinaryText(hk, v, L"Plain"), L"");

    EXPECT_TRUE(PublicFuns::WowRegValueExists(hk, v, L"Number", true));
    EXPECT_FALSE(PublicFuns::WowRegValueExists(hk, v, L"Missing", true));
    EXPECT_FALSE(PublicFuns::WowRegValueExists(hk, key.Sub(L"Nokey"), L"Number", true));
    // For the same missing key the PublicFuns form just above answers false. Callers of the two
    // forms therefore cannot be swapped without a look at this case.
    EXPECT_TRUE(WowRegistry::ValueExists(hk, key.Sub(L"Nokey"), L"Number", KEY_READ, true));  // other units' answer

    EXPECT_TRUE(PublicFuns::RegDeleteValueEx(hk, v, L"Number"));
    EXPECT_FALSE(PublicFuns::WowRegValueExists(hk, v, L"Number", true));
    // The value went with the first call, and deleting one that is not there reports failure.
    EXPECT_FALSE(PublicFuns::RegDeleteValueEx(hk, v, L"Number"));

    classlib::TStringList names;
    names.Add(L"untouched");
    EXPECT_FALSE(PublicFuns::WowRegGetKeyNames(hk, key.Sub(L"Nokey"), names, true, true));
    // When the key cannot be opened the list is left as the caller passed it and is not cleared.
    EXPECT_EQ(names.CommaText(), L"untouched");
    classlib::TStringList values;
    ASSERT_TRUE(WowRegistry::GetValueNames(hk, v, KEY_READ, values));
    // Six values were written and Number has been deleted, which leaves five.
    EXPECT_EQ(values.Count(), 5);
}

TEST(WowRegistry, KeyThatRefusesReadingCountsAsExisting)
{
    TestRegKey key;
    key.CreateKey(L"Locked");
    const std::wstring locked = key.Sub(L"Locked");
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The list is protected, so nothing is inherited. The entry that denies reading to everyone
    // stands before the one that grants everything, and the first match wins. WRITE_DAC is not
    // part of KEY_READ, so the key can still be opened below to change its list.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(D;;KR;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1,
                                                                     &sd, nullptr));
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, locked.c_str(), 0, WRITE_DAC, &k), ERROR_SUCCESS);
    RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, sd);
    RegCloseKey(k);
    LocalFree(sd);

    HKEY probe = nullptr;
    // Tries the read directly to learn whether the list has any effect here; the real checks run
    // just when this is refused.
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, locked.c_str(), 0, KEY_READ, &probe);
    if (probe) RegCloseKey(probe);
    const bool enforced = rc == ERROR_ACCESS_DENIED;
    if (enforced) {
        // A key that is there but refuses reading counts as existing for WowRegKeyExists, while
        // KeyExists with false as its last argument answers false for the same key.
        EXPECT_TRUE(PublicFuns::WowRegKeyExists(HKEY_CURRENT_USER, locked, true));
        EXPECT_FALSE(WowRegistry::KeyExists(HKEY_CURRENT_USER, locked, KEY_READ, false));
    }
    // Give the key an open access list again so that the fixture can remove it.
    SECURITY_DESCRIPTOR open{};
    InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
    // A list that is present but null grants everyone full access, in contrast to an empty one,
    // which would grant nothing.
    SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    if (RegOpenKeyExW(HKEY_CURRENT_USER, locked.c_str(), 0, WRITE_DAC, &k) == ERROR_SUCCESS) {
        RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, &open);
        RegCloseKey(k);
    }
    // Skipping leaves the test at once, so it comes after the access list has been opened again.
    if (!enforced) GTEST_SKIP() << "this Wine does not enforce registry access lists";
}

// --- privileges ------------------------------------------------------------------------------------

TEST(WowRegistry, Privileges)
{
    std::vector<std::wstring> shown;
    // The reporter collects the messages in place of the one that shows them to the user, so their
    // number tells which routine reported a failure.
    WowRegistry::SetPrivilegeErrorReporter([&](const std::wstring& t) { shown.push_back(t); });
    EXPECT_FALSE(PublicFuns::SetPrivilege(L"SeNoSuchPrivilegeCorvaneTest", true));
    EXPECT_EQ(shown.size(), 1u);  // the unknown name is shown to the user
    EXPECT_FALSE(PublicFuns::EnablePrivilege(L"SeNoSuchPrivilegeCorvaneTest"));
    EXPECT_EQ(shown.size(), 1u);  // EnablePrivilege shows nothing
    // Enabling works just for a privilege that the process token already holds, so the test relies
    // on the account having this one, and then turns it off again.
    EXPECT_TRUE(PublicFuns::SetPrivilege(L"SeBackupPrivilege", true));
    EXPECT_TRUE(PublicFuns::SetPrivilege(L"SeBackupPrivilege", false));
    {
        auto ninex = std::make_shared<classlib::FixedOsFacts>();
        // Posing as Windows 9x, where privileges do not exist: the same unknown name that failed
        // above now succeeds without a lookup and without a message.
        ninex->Version = {4, 10, 0, VER_PLATFORM_WIN32_WINDOWS};
        classlib::SetOsFacts(ninex);
        EXPECT_TRUE(PublicFuns::SetPrivilege(L"SeNoSuchPrivilegeCorvaneTest", true));  // 9x has none: true at once
        // Puts the real facts back by hand, since no scoped object does it here; the token calls
        // below need them.
        classlib::SetOsFacts(nullptr);
        EXPECT_EQ(shown.size(), 1u);
    }
    HANDLE token = nullptr;
    // Opened with the right to adjust, so the two failures below come from the names, one unknown
    // and one empty, and not from a lack of access to the token.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    EXPECT_FALSE(pubfun::AdjustPrivilege(token, L"SeNoSuchPrivilegeCorvaneTest", true));
    EXPECT_FALSE(pubfun::AdjustPrivilege(token, L"", true));
    CloseHandle(token);
    // The reporter refers to the local list, so it has to be removed before the list goes out of
    // scope.
    WowRegistry::SetPrivilegeErrorReporter(nullptr);
}
