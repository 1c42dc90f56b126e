// The in-memory INI file: lookup rules, encodings read and written, lines kept on a round trip.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "classlib/IniFiles.h"
#include "classlib/IniWriteLock.h"
#include "classlib/SysUtils.h"
#include "tests/support/SddlDescriptor.h"
#include "tests/support/TestSupport.h"

using namespace classlib;

namespace {

std::string Utf16(const std::wstring& s, bool bom) { return WideToUtf16Le(s, bom); }

const wchar_t* kSample =
    L"; leading comment\r\n"
    L"[Main]\r\n"
    L"  Name  =  first value = with equals  \r\n"
    L"name=second\r\n"
    L"Flag=1\r\n"
    L"Off=0\r\n"
    L"Hex=$1F\r\n"
    L"Float=2,5\r\n"
    L"; comment inside\r\n"
    L"\r\n"
    L"[ Other ]\r\n"
    L"Key=v\r\n";

}  // namespace

TEST(MemIniFile, LookupRules)
{
    TMemIniFile ini;
    ini.SetText(kSample);
    EXPECT_EQ(ini.ReadString(L"main", L"NAME", L"?"), L"first value = with equals");  // first duplicate wins
    EXPECT_EQ(ini.ReadString(L" MAIN ", L" name ", L"?"), L"first value = with equals");
    EXPECT_EQ(ini.ReadString(L"other", L"key", L"?"), L"v");
    EXPECT_EQ(ini.ReadString(L"Main", L"missing", L"def"), L"def");
    EXPECT_EQ(ini.ReadString(L"Main", L"; comment inside", L"def"), L"def");
    EXPECT_TRUE(ini.ReadBool(L"Main", L"Flag", false));
    EXPECT_FALSE(ini.ReadBool(L"Main", L"Off", true));
    EXPECT_TRUE(ini.ReadBool(L"Main", L"Name", true));   // not a number: the default
    EXPECT_EQ(ini.ReadInteger(L"Main", L"Hex", 0), 31);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(L"Main", L"Float", 0), 2.5);
    TStringList keys;
    ini.ReadSection(L"Main", keys);
    EXPECT_EQ(keys.CommaText(), L"Name,Flag,Off,Hex,Float");
    ini.ReadSections(keys);
    EXPECT_EQ(keys.CommaText(), L"Main,Other");
}

TEST(MemIniFile, WritesReplaceTheFirstAndDeleteRemovesAll)
{
    TMemIniFile ini;
    ini.SetText(kSample);
    ini.WriteString(L"MAIN", L"name", L"new");
    EXPECT_EQ(ini.ReadString(L"Main", L"Name", L""), L"new");
    ini.DeleteKey(L"Main", L"NAME");
    EXPECT_FALSE(ini.ValueExists(L"Main", L"Name"));  // the later duplicate does not come back
    ini.WriteBool(L"New Section", L"B", true);
    ini.WriteFloat(L"New Section", L"F", 0.25);
    TStringList lines;
    ini.GetStrings(lines);
    EXPECT_EQ(lines.Text(),
              L"; leading comment\r\n[Main]\r\nFlag=1\r\nOff=0\r\nHex=$1F\r\nFloat=2,5\r\n; comment inside\r\n\r\n"
              L"[ Other ]\r\nKey=v\r\n\r\n[New Section]\r\nB=1\r\nF=0.25\r\n");
    ini.EraseSection(L"other");
    EXPECT_FALSE(ini.SectionExists(L"Other"));
}

TEST(MemIniFile, RefusesNamesAndValuesThatBreakTheFile)
{
    TMemIniFile ini;
    EXPECT_THROW(ini.WriteString(L"S", L"a=b", L"x"), EIniFileException);
    EXPECT_THROW(ini.WriteString(L"S", L"k", L"x\r\n[Injected]"), EIniFileException);
    EXPECT_THROW(ini.WriteString(L"a]b", L"k", L"x"), EIniFileException);
    EXPECT_THROW(ini.WriteString(L"", L"k", L"x"), EIniFileException);
    EXPECT_THROW(ini.WriteString(L"S", L"  ", L"x"), EIniFileException);
    TStringList lines;
    ini.GetStrings(lines);
    EXPECT_EQ(lines.Count(), 0);
}

TEST(MemIniFile, ReadsEveryEncoding)
{
    testsupport::TempDir dir;
    const std::wstring text = L"[S]\r\nKey=Gr\u00fc\u00dfe \u0416\r\n";
    struct Case { const char* name; std::string bytes; bool unicode; };
    const Case cases[] = {
        {"utf16 bom", Utf16(text, true), true},
        {"utf16 no bom", Utf16(text, false), true},
        {"utf8 bom", "\xEF\xBB\xBF" + WideToUtf8(text), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemIniFile ini(dir.WriteBytes(L"enc.ini", c.bytes));
        EXPECT_EQ(ini.ReadString(L"s", L"key", L""), L"Gr\u00fc\u00dfe \u0416");
        EXPECT_EQ(ini.Unicode, c.unicode);
    }
    TMemIniFile ansi(dir.WriteBytes(L"ansi.ini", WideToAnsi(L"[S]\r\nKey=plain\r\n")));
    EXPECT_EQ(ansi.ReadString(L"S", L"Key", L""), L"plain");
    EXPECT_FALSE(ansi.Unicode);
}

TEST(MemIniFile, RoundTripKeepsLinesAndEncoding)
{
    testsupport::TempDir dir;
    const std::wstring text = std::wstring(kSample) + L"[U]\r\nW=\u0416\r\n";
    for (bool bom : {true, false}) {
        std::wstring path = dir.WriteBytes(L"rt.ini", Utf16(text, bom));
        TMemIniFile ini(path);
        ini.WriteInteger(L"Other", L"Key", 7);
        ASSERT_TRUE(ini.UpdateFile());
        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(path, bytes));
        std::wstring expected = text;
        expected.replace(expected.find(L"Key=v"), 5, L"Key=7");
        EXPECT_EQ(bytes, Utf16(expected, true));
    }
    // UTF-8 stays UTF-8.
    std::wstring path = dir.WriteBytes(L"u8.ini", "\xEF\xBB\xBF" + WideToUtf8(text));
    TMemIniFile u8(path);
    ASSERT_TRUE(u8.UpdateFile());
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(path, bytes));
    EXPECT_EQ(bytes, "\xEF\xBB\xBF" + WideToUtf8(text));
}

TEST(MemIniFile, AnsiFileThatCannotHoldAValueIsWrittenAsUtf16)
{
    testsupport::TempDir dir;
    std::wstring path = dir.WriteBytes(L"a.ini", "[S]\r\nA=1\r\n");
    TMemIniFile ini(path);
    ini.WriteString(L"S", L"Name", L"\u4e2d\u6587\u0416");
    ASSERT_TRUE(ini.UpdateFile());
    TMemIniFile back(path);
    EXPECT_EQ(back.ReadString(L"S", L"Name", L""), L"\u4e2d\u6587\u0416");
    EXPECT_EQ(back.ReadString(L"S", L"A", L""), L"1");
}

TEST(MemIniFile, MissingFileAndNoFileName)
{
    testsupport::TempDir dir;
    TMemIniFile ini(dir.File(L"absent.ini"));
    EXPECT_FALSE(ini.SectionExists(L"S"));
    ini.WriteDateTime(L"S", L"When", 45000.5);
    EXPECT_DOUBLE_EQ(ini.ReadDateTime(L"S", L"When", 0), 45000.5);
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_TRUE(FileExists(dir.File(L"absent.ini")));
    TMemIniFile unnamed;
    EXPECT_FALSE(unnamed.UpdateFile());
}

// Two programs write one settings file, each its own keys: neither write may undo the other's.
TEST(MemIniFile, WritersChangeOnlyTheirOwnKeys)
{
    testsupport::TempDir dir;
    std::wstring path = dir.WriteBytes(L"config.ini", "[Main]\r\nA=1\r\nB=1\r\nOld=1\r\n[Tray]\r\nT=1\r\n[Gone]\r\nX=1\r\n");
    TMemIniFile first(path), second(path);
    first.WriteString(L"Main", L"A", L"first");
    first.EraseSection(L"Gone");
    second.WriteString(L"Tray", L"T", L"second");
    second.DeleteKey(L"Main", L"Old");
    second.WriteInteger(L"New", L"N", 5);
    ASSERT_TRUE(first.UpdateFile());
    ASSERT_TRUE(second.UpdateFile());

    TMemIniFile back(path);
    EXPECT_EQ(back.ReadString(L"Main", L"A", L""), L"first");
    EXPECT_EQ(back.ReadString(L"Main", L"B", L""), L"1");
    EXPECT_FALSE(back.ValueExists(L"Main", L"Old"));
    EXPECT_EQ(back.ReadString(L"Tray", L"T", L""), L"second");
    EXPECT_EQ(back.ReadInteger(L"New", L"N", 0), 5);
    EXPECT_FALSE(back.SectionExists(L"Gone"));
    // A writer holds the file as written afterwards, the other writer's keys included.
    EXPECT_EQ(second.ReadString(L"Main", L"A", L""), L"first");

    // The first writer's next write keeps what the second one wrote meanwhile.
    first.WriteString(L"Main", L"B", L"2");
    ASSERT_TRUE(first.UpdateFile());
    TMemIniFile again(path);
    EXPECT_EQ(again.ReadString(L"Tray", L"T", L""), L"second");
    EXPECT_EQ(again.ReadString(L"Main", L"B", L""), L"2");
    EXPECT_FALSE(again.SectionExists(L"Gone"));
}

// Text set wholesale is the whole file: nothing of the old file is merged back in.
TEST(MemIniFile, TextSetWholesaleReplacesTheFile)
{
    testsupport::TempDir dir;
    std::wstring path = dir.WriteBytes(L"w.ini", "[Old]\r\nK=1\r\n");
    TMemIniFile ini(path);
    ini.SetText(L"[New]\r\nK=2\r\n");
    ASSERT_TRUE(ini.UpdateFile());
    TMemIniFile back(path);
    EXPECT_FALSE(back.SectionExists(L"Old"));
    EXPECT_EQ(back.ReadInteger(L"New", L"K", 0), 2);
}

// A write that cannot finish leaves the old file byte for byte, and no temporary file behind;
// the change stays in memory and reaches the file once it can be written.
TEST(MemIniFile, FailedWriteLeavesTheOldFile)
{
    struct Case {
        const char* what;
        DWORD share;
    };
    const Case cases[] = {
        {"another program holds the file open without delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"another program holds the file open without any sharing (it cannot even be read)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const std::string old = "[Main]\r\nA=old\r\nB=kept\r\n";
        std::wstring path = dir.WriteBytes(L"config.ini", old);
        TMemIniFile ini(path);
        ini.WriteString(L"Main", L"A", L"new");

        HANDLE other = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(ini.UpdateFile());
        CloseHandle(other);

        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(path, bytes));
        EXPECT_EQ(bytes, old);
        WIN32_FIND_DATAW fd;
        HANDLE find = FindFirstFileW((dir.Path() + L"\\*.tmp").c_str(), &fd);
        EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "a temporary file was left behind";
        if (find != INVALID_HANDLE_VALUE) FindClose(find);

        ASSERT_TRUE(ini.UpdateFile());
        TMemIniFile back(path);
        EXPECT_EQ(back.ReadString(L"Main", L"A", L""), L"new");
        EXPECT_EQ(back.ReadString(L"Main", L"B", L""), L"kept");
    }
}

// --- The write lock -------------------------------------------------------------------------------

namespace {

// Something held by another thread (as by another process) from Take until the holder goes, when
// Release runs on that same thread (a mutex is its owning thread's to release).
class THeldElsewhere {
public:
    THeldElsewhere(std::function<bool()> take, std::function<void()> release)
        : ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = std::thread([this, take, release] {
            held_ = take();
            SetEvent(ready_);
            WaitForSingleObject(release_, INFINITE);
            release();
        });
        WaitForSingleObject(ready_, INFINITE);
    }
    ~THeldElsewhere() {
        SetEvent(release_);
        thread_.join();
        CloseHandle(ready_);
        CloseHandle(release_);
    }
    bool Held() const { return held_; }

private:
    HANDLE ready_, release_;
    std::atomic<bool> held_{false};
    std::thread thread_;
};

// Another party's lock: a mutex of the name made without our access list (or opened, when there),
// taken and held.
struct TOthersMutex {
    explicit TOthersMutex(std::wstring name) : name(std::move(name)) {}
    bool Take() {
        h = CreateMutexW(nullptr, TRUE, name.c_str());
        return h && WaitForSingleObject(h, 0) != WAIT_TIMEOUT;
    }
    void Release() {
        if (!h) return;
        ReleaseMutex(h);
        CloseHandle(h);
    }
    std::wstring name;
    HANDLE h = nullptr;
};

std::vector<BYTE> Descriptor(const wchar_t* sddl) { return testsupport::SddlDescriptor(sddl); }

// Owned by the administrators, with no access list at all (open to everyone): built by hand, as the
// text form gives an empty list here, which lets no one in.
std::vector<BYTE> NullAccessListDescriptor() {
    SECURITY_DESCRIPTOR sd;
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD adminsSize = sizeof admins;
    if (!InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
        !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &adminsSize) ||
        !SetSecurityDescriptorOwner(&sd, admins, FALSE) || !SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE))
        return {};
    DWORD size = 0;
    MakeSelfRelativeSD(&sd, nullptr, &size);
    std::vector<BYTE> out(size);
    if (!size || !MakeSelfRelativeSD(&sd, out.data(), &size)) return {};
    return out;
}

// The lock's seams for one test: the security each lock that is there is read with, in the order
// they are judged (the names are tried in a fixed order), and a wait that never sleeps but tells
// whether the save would have waited for a lock another thread holds.
class TLockSeams {
public:
    explicit TLockSeams(std::vector<std::vector<BYTE>> securities) : securities_(std::move(securities)) {
        SetIniLockObjectSecurity([this](HANDLE) {
            std::lock_guard<std::mutex> hold(lock_);
            const size_t at = judged++;
            return at < securities_.size() ? securities_[at] : std::vector<BYTE>();
        });
        SetIniLockWait([this](HANDLE mutex, DWORD) {
            const DWORD r = WaitForSingleObject(mutex, 0);
            if (r == WAIT_TIMEOUT) ++blocked;   // held by another: the save would have waited
            return r;
        });
    }
    ~TLockSeams() {
        SetIniLockObjectSecurity(nullptr);
        SetIniLockWait(nullptr);
    }
    std::atomic<size_t> judged{0};
    std::atomic<int> blocked{0};

private:
    std::mutex lock_;
    std::vector<std::vector<BYTE>> securities_;
};

}  // namespace

// The lock of a settings file that is there when a save comes is waited for only when one of our
// elevated writers made it (owned by the administrators or the system, open to no one else); one that
// another party made first is passed over, so holding it neither delays nor blocks the save.
TEST(IniWriteLock, ExistingLockIsWaitedForOnlyWhenOursMadeIt)
{
    struct Case {
        const char* what;
        const wchar_t* sddl;   // nullptr: the security cannot be read; "null": no access list at all
        bool waited;
    };
    const Case cases[] = {
        {"made by a normal process: the user's own, open to the user and the system",
         L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;S-1-5-21-1-2-3-1001)(A;;GA;;;SY)", false},
        {"the administrators' access list, but a user owner (who may change the list)",
         L"O:S-1-5-21-1-2-3-1001D:P(A;;GA;;;SY)(A;;GA;;;BA)", false},
        {"owned by the administrators, but everyone may wait on it", L"O:BAD:(A;;GA;;;BA)(A;;0x100000;;;WD)", false},
        {"owned by the administrators, no access list (open to all)", L"null", false},
        {"security that cannot be read", nullptr, false},
        {"ours: the administrators' own, for them and the system", L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)", true},
        {"made by the system for the administrators", L"O:SYD:(A;;GA;;;SY)(A;;GA;;;BA)", true},
        {"ours, with a deny entry beside the allowed ones", L"O:BAD:(D;;WD;;;WD)(A;;GA;;;BA)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const std::wstring path = dir.WriteBytes(L"config.ini", "[Main]\r\nA=1\r\n");
        TOthersMutex other(TIniWriteLock::NameFor(path));
        THeldElsewhere holder([&] { return other.Take(); }, [&] { other.Release(); });
        ASSERT_TRUE(holder.Held());
        std::vector<BYTE> security;
        if (c.sddl) {
            security = std::wstring(c.sddl) == L"null" ? NullAccessListDescriptor() : Descriptor(c.sddl);
            ASSERT_FALSE(security.empty());
            BOOL present = FALSE, defaulted = FALSE;
            PACL dacl = nullptr;
            ASSERT_TRUE(GetSecurityDescriptorDacl(security.data(), &present, &dacl, &defaulted));
            ASSERT_TRUE(present);
            ASSERT_EQ(dacl == nullptr, std::wstring(c.sddl) == L"null") << "the descriptor is not the one meant";
        }
        TLockSeams seams({security});

        TMemIniFile ini(path);
        ini.WriteString(L"Main", L"A", L"2");
        ASSERT_TRUE(ini.UpdateFile());
        EXPECT_EQ(seams.judged, 1u) << "the lock that was there was not judged by its security";
        EXPECT_EQ(seams.blocked, c.waited ? 1 : 0);
        EXPECT_EQ(TMemIniFile(path).ReadString(L"Main", L"A", L""), L"2");
    }
}

// Another party made the lock first and holds it for good: a save goes on at once, on a lock of our
// own, and our writers still meet on that one (a save waits while another of our writers holds it).
TEST(IniWriteLock, SquattedNameStillSerialisesOurWriters)
{
    testsupport::TempDir dir;
    const std::wstring path = dir.WriteBytes(L"config.ini", "[Main]\r\nA=1\r\n");
    TOthersMutex squatter(TIniWriteLock::NameFor(path));
    THeldElsewhere squatted([&] { return squatter.Take(); }, [&] { squatter.Release(); });
    ASSERT_TRUE(squatted.Held());
    const std::vector<BYTE> users = Descriptor(L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;S-1-5-21-1-2-3-1001)(A;;GA;;;SY)");
    const std::vector<BYTE> ours = Descriptor(L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)");
    ASSERT_FALSE(users.empty());
    ASSERT_FALSE(ours.empty());
    {
        // Alone: the squatter's lock is judged and passed over; the save neither waits nor fails.
        TLockSeams seams({users});
        TMemIniFile ini(path);
        ini.WriteString(L"Main", L"A", L"2");
        EXPECT_TRUE(ini.UpdateFile());
        EXPECT_EQ(seams.judged, 1u);
        EXPECT_EQ(seams.blocked, 0) << "the save waited for the other party's lock";
    }
    {
        // One of our writers holds its lock (judging the squatter's on its way): the next save passes
        // the squatter's over too and waits for our writer's.
        TLockSeams seams({users, users, ours});
        std::unique_ptr<TIniWriteLock> lock;
        THeldElsewhere writer(
            [&] {
                lock = std::make_unique<TIniWriteLock>(path);
                return lock->Owned();
            },
            [&] { lock.reset(); });
        ASSERT_TRUE(writer.Held());
        EXPECT_EQ(seams.blocked, 0);
        TMemIniFile ini(path);
        ini.WriteString(L"Main", L"B", L"3");
        EXPECT_TRUE(ini.UpdateFile());
        EXPECT_EQ(seams.judged, 3u);
        EXPECT_EQ(seams.blocked, 1) << "the save did not wait for our own writer's lock";
    }
    TMemIniFile back(path);
    EXPECT_EQ(back.ReadString(L"Main", L"A", L""), L"2");
    EXPECT_EQ(back.ReadString(L"Main", L"B", L""), L"3");
}
