// The registry-notification device client (requests and every answer, malformed ones included, on
// a fake transport), the rule set the tray program carries, the notice with its countdown and
// answers, the filter's wait thread, and the driver-manager library's user-mode device on the real
// registry of the test prefix.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <thread>

#include "classlib/SysUtils.h"
#include "public/uRegNotify.h"
#include "public/uSoftUtils.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/support/InputDriver.h"
#include "tray/uRegFilterNotify.h"

using namespace uRegNotify;
using namespace uRegFilterNotify;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the value in memory order, low byte first on Windows. The vector's size before the call
// is the offset the value ends up at, which the answer builders below rely on.
void Put32(Bytes& b, DWORD v) { b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); }
// Overwrites four bytes in place and never grows the vector, so `at + 4` must not pass the end.
void Set32(Bytes& b, size_t at, DWORD v) { std::memcpy(&b[at], &v, 4); }
// Copies through memcpy because offsets in these layouts need not be aligned: the mode of the
// first group entry sits at byte 6.
DWORD Get32(const Bytes& b, size_t at) {
    DWORD v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
// Writes UTF-16 text including the terminator that c_str() guarantees, hence `size() + 1`
// characters of two bytes. An empty string still adds two zero bytes.
void PutText(Bytes& b, const std::wstring& s) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.c_str());
    b.insert(b.end(), p, p + (s.size() + 1) * 2);
}

// One recorded request. The input is copied, because the client's buffer may be gone by the time a
// test compares it.
struct Call {
    DWORD Function;
    Bytes In;
};

// A device on a table: each function answers with the bytes set for it (or fails).
class FakeTransport : public ITransport {
public:
    bool HasDevice = true;
    // Fixed answers by function number, given again on each call. Fetch requests do not look here;
    // they take from the queue below.
    std::map<DWORD, Bytes> Answers;
    std::map<DWORD, bool> Fails;
    std::deque<Bytes> Fetches;  // answers of 2052, one per call
    // Atomic because the wait thread raises it while the test thread polls it.
    std::atomic<int> FetchesMade{0};  // 2052 requests answered or refused (the wait thread makes them)
    DWORD ClaimedSize = 0;      // when set, the size the device claims to have written
    std::vector<Call> Calls;
    // The event handle taken out of the register request. A test signals it to play the device
    // announcing a notification.
    HANDLE RegisteredEvent = nullptr;
    int Closes = 0;

    HANDLE Open() override { return HasDevice ? reinterpret_cast<HANDLE>(0x4B52) : INVALID_HANDLE_VALUE; }
    bool Control(HANDLE, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& ret) override {
        // Undoes the Windows control code layout, where the function number sits in bits 2 to 13:
        // 0x00222018 >> 2 is 0x88806, and the low twelve bits 0x806 are 2054.
        const DWORD fn = (code >> 2) & 0xFFF;
        // The mask keeps the device type in the upper half and the transfer method in the lowest
        // two bits. The function number and the access bits between them are left out of the
        // comparison.
        EXPECT_EQ(code & 0xFFFF0003u, 0x00220000u);
        // A null input becomes an empty range whatever size was passed with it.
        Bytes input(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + (in ? inSize : 0));
        // Recorded before the request can be refused, so Calls also shows requests that failed.
        Calls.push_back({fn, input});
        ret = 0;
        if (Fails[fn]) return false;
        // The event handle travels as the second DWORD of the request, so it is widened to pointer
        // size before the cast back to a handle.
        if (fn == fnRegister && inSize >= 8) RegisteredEvent = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(Get32(input, 4)));
        Bytes answer;
        if (fn == fnFetch) {
            // A destructor does the counting so that both ways out are covered: the early return
            // on an empty queue and the end of this block. The count therefore rises after the
            // answer left the queue but before it is copied out, and a raised count does not yet
            // mean that a notice exists.
            struct Count {
                std::atomic<int>& n;
                ~Count() { ++n; }
            } counted{FetchesMade};
            // An empty queue refuses the request, which is how the device says that nothing is
            // waiting.
            if (Fetches.empty()) return false;
            answer = Fetches.front();
            Fetches.pop_front();
        } else if (Answers.count(fn)) {
            answer = Answers[fn];
        }
        // A program list request without an output buffer is a question for the size. It succeeds,
        // copies nothing and reports the bytes needed.
        if (fn == fnListPrograms && !out) {
            ret = static_cast<DWORD>(answer.size());
            return true;
        }
        // An answer that does not fit is refused whole, with the returned size left at 0; nothing
        // is truncated.
        if (answer.size() > outSize) return false;
        if (out && !answer.empty()) std::memcpy(out, answer.data(), answer.size());
        // The claimed size replaces the real one after the copy, so the buffer holds the true
        // answer while the reported length lies.
        ret = ClaimedSize ? ClaimedSize : static_cast<DWORD>(answer.size());
        return true;
    }
    void Close(HANDLE) override { ++Closes; }
    std::vector<DWORD> Functions() const {
        std::vector<DWORD> f;
        for (const auto& c : Calls) f.push_back(c.Function);
        return f;
    }
};

// A list answer: entries made by `entry` for each text, the texts, then the count.
Bytes GroupsAnswer(const std::vector<std::pair<int16_t, DWORD>>& groups, const std::vector<std::wstring>& names) {
    // Each entry takes ten bytes: a two-byte group id, the name's offset, then the mode. The table
    // is reserved first so the names can follow it. With three groups the first name starts at 30,
    // and a name of 23 characters takes 48 bytes, which puts the next at 78. `names` needs at
    // least as many items as `groups`.
    Bytes b(groups.size() * 10);
    for (size_t i = 0; i < groups.size(); ++i) {
        std::memcpy(&b[i * 10], &groups[i].first, 2);
        // The offset must be stored before PutText runs, since the current size is where the name
        // is about to land.
        Set32(b, i * 10 + 2, static_cast<DWORD>(b.size()));
        Set32(b, i * 10 + 6, groups[i].second);
        PutText(b, names[i]);
    }
    // The count closes the answer, so a reader finds it in the last four bytes, and the malformed
    // cases below patch it at `size() - 4`.
    Put32(b, static_cast<DWORD>(groups.size()));
    return b;
}

Bytes ProgramsAnswer(const std::vector<std::pair<DWORD, std::wstring>>& rules) {
    // Program entries are eight bytes, the mode and then the path's offset, so with three rules
    // the first path starts at 24.
    Bytes b(rules.size() * 8);
    for (size_t i = 0; i < rules.size(); ++i) {
        Set32(b, i * 8, rules[i].first);
        Set32(b, i * 8 + 4, static_cast<DWORD>(b.size()));
        PutText(b, rules[i].second);
    }
    Put32(b, static_cast<DWORD>(rules.size()));
    return b;
}

// A fetch answer with the five texts (empty texts absent unless listed in `present`).
Bytes FetchAnswer(DWORD a, DWORD b2, DWORD group, const std::vector<std::wstring>& texts, unsigned present = 0) {
    // The header is 40 zeroed bytes: total size at 0, the two ids at 4 and 8, the group at 12 and
    // five text offsets from 20 to 39. A text that is skipped keeps offset 0, which marks it as
    // absent.
    Bytes b(40, 0);
    Set32(b, 4, a);
    Set32(b, 8, b2);
    Set32(b, 12, group);
    for (size_t i = 0; i < texts.size() && i < 5; ++i) {
        // Bit i of `present` forces an empty text i into the answer as a lone terminator, which is
        // a different thing from an absent text with offset 0.
        if (texts[i].empty() && !(present & (1u << i))) continue;
        // The slots are in the order program path, key path, subkey, value name and a fifth text,
        // so the value name's offset is at 20 + 4 * 3 = 32.
        Set32(b, 20 + 4 * i, static_cast<DWORD>(b.size()));
        PutText(b, texts[i]);
    }
    // The total goes in last, when all the texts have been appended.
    Set32(b, 0, static_cast<DWORD>(b.size()));
    return b;
}

std::wstring Dos(const std::wstring& device) { return uSoftUtils::DevicePathToDosPath(device); }

}  // namespace

// --- The rule set.

TEST(RegFilterRuleSet, TheResourceHasTheExactSizeAndItsFiveGroupsInOrder) {
    const Bytes d = LoadRCDataStream(L"REGFILTERINI");
    ASSERT_EQ(d.size(), 2722u);
    ASSERT_EQ(Get32(d, 0), 5u);
    // What one group must hold. A null `firstValue` means that its first entry names no value, and
    // then both the value's length and its offset must be 0.
    struct Want { const wchar_t* name; DWORD mask; int entries; const wchar_t* firstKey; const wchar_t* firstValue; };
    const Want want[] = {
        {L"regnotifydefaultbrowser", 0x40, 6,
         L"\\REGISTRY\\USER\\CLASSES\\ACTIVATABLECLASSES\\PACKAGE\\DEFAULTBROWSER_NOPUBLISHERID\\SERVER\\DEFAULTBROWSERSERVER",
         L"EXEPATH"},
        {L"regnotifystartrundesc", 0x40, 2, L"\\REGISTRY\\MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN", nullptr},
        {L"regnotifyservicesdesc", 0x10, 2, L"\\REGISTRY\\MACHINE\\SYSTEM\\CONTROLSET001\\SERVICES", nullptr},
        {L"regnotifyifeodesc", 0x10, 1,
         L"\\REGISTRY\\MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\IMAGE FILE EXECUTION OPTIONS", nullptr},
        {L"regnotifyIEStartPageDesc", 0x40, 3, L"\\REGISTRY\\MACHINE\\SOFTWARE\\MICROSOFT\\INTERNET EXPLORER\\MAIN",
         L"START PAGE"},
    };
    // The walk starts behind the group count. Each group is a four-byte size followed by a body of
    // that many bytes, and the offsets inside a body count from the body's own start.
    size_t pos = 4;
    for (const auto& w : want) {
        ASSERT_LE(pos + 4, d.size());
        const DWORD size = Get32(d, pos);
        const size_t body = pos + 4;
        // This has to be an ASSERT: the reads below index the body directly and would leave the
        // buffer if the size were wrong.
        ASSERT_LE(body + size, d.size());
        EXPECT_EQ(Get32(d, body), 8u);
        EXPECT_EQ(Get32(d, body + 4), w.mask) << w.name;
        EXPECT_EQ(d[body + 8], w.entries) << w.name;
        EXPECT_EQ(d[body + 9], 0x63);
        std::wstring name;
        ASSERT_TRUE(ReadText(d.data() + body, size, Get32(d, body + 12), name));
        EXPECT_EQ(name, w.name);
        // The name's length is a two-byte little-endian number of bytes without the terminator.
        // For the 23 characters of the first group's name it is 46.
        EXPECT_EQ(d[body + 10] | d[body + 11] << 8, static_cast<int>(name.size() * 2));
        std::wstring key, value;
        ASSERT_TRUE(ReadText(d.data() + body, size, Get32(d, body + 20), key));
        EXPECT_EQ(key, w.firstKey);
        // Bytes 16 to 31 of the body describe the first entry: key length, key offset, value
        // length, value offset. The lengths are in bytes and leave out the terminator.
        EXPECT_EQ(Get32(d, body + 16), key.size() * 2);
        if (w.firstValue) {
            ASSERT_TRUE(ReadText(d.data() + body, size, Get32(d, body + 28), value));
            EXPECT_EQ(value, w.firstValue);
        } else {
            EXPECT_EQ(Get32(d, body + 24), 0u);
            EXPECT_EQ(Get32(d, body + 28), 0u);
        }
        pos = body + size;
    }
    // The chain of sizes must end exactly at the end of the resource, which a wrong group size or
    // stray trailing bytes would upset.
    EXPECT_EQ(pos, d.size());
}

// --- The client.

TEST(RegNotifyClient, WithoutADeviceEveryRequestFailsAndNothingIsSent) {
    auto t = std::make_shared<FakeTransport>();
    t->HasDevice = false;
    TRegNotify c(t);
    EXPECT_EQ(c.Handle(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(c.Available());
    std::vector<TProgramRule> p;
    std::vector<TGroupEntry> g;
    TNotification n;
    EXPECT_EQ(c.RegNotifyListPrograms(p), 0);
    EXPECT_EQ(c.RegNotifyListGroups(g), 0);
    EXPECT_FALSE(c.RegNotifyAddProgramRule(0, L"\\Device\\X\\a.exe", 1));
    EXPECT_FALSE(c.RegNotifySetGroupRule(2, 0));
    EXPECT_FALSE(c.RegNotifyFetch(n));
    EXPECT_FALSE(c.RegNotifyRegister(reinterpret_cast<HANDLE>(4)));
    // The fake records a request before it decides on it, so an empty list proves that the client
    // stopped by itself without a device.
    EXPECT_TRUE(t->Calls.empty());
}

TEST(RegNotifyClient, LibraryWithoutTheDeviceMeansNoDevice) {
    // The tests' own folder holds no driver-manager library; a made-up folder neither.
    for (const std::wstring folder : {classlib::GetModuleFolder(), std::wstring(L"C:\\no such folder\\")}) {
        TRegNotify c(LibraryTransport(folder));
        EXPECT_FALSE(c.Available()) << folder;
    }
}

// The main program opens the device on a worker while its window builds; the settings ask for the
// client meanwhile. One client is made: the second caller waits for the first one's open.
TEST(RegNotifyClient, TheProgramWideClientIsMadeOnceWhenTwoThreadsAskAtOnce) {
    // A transport whose Open reports that a thread is inside it and then holds that thread. This
    // keeps the first creation unfinished while a second thread asks.
    class SlowOpen : public ITransport {
    public:
        HANDLE Entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE Release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<int> Opens{0};
        ~SlowOpen() override {
            CloseHandle(Entered);
            CloseHandle(Release);
        }
        HANDLE Open() override {
            ++Opens;
            SetEvent(Entered);
            // The time limit keeps a test that goes wrong from hanging for good.
            WaitForSingleObject(Release, 10000);
            // The open fails on purpose. The program-wide client must exist all the same, which is
            // why RegNotify() is expected to be non-null at the end.
            return INVALID_HANDLE_VALUE;
        }
        bool Control(HANDLE, DWORD, const void*, DWORD, void*, DWORD, DWORD&) override { return false; }
        void Close(HANDLE) override {}
    };
    // Starts from no client, since one left from earlier would keep this transport's Open from
    // being called.
    FreeRegNotify();
    auto slow = std::make_shared<SlowOpen>();
    {
        ScopedTransport scoped(slow);
        std::thread first([] { CreateRegNotify(); });
        // The second thread starts once the first is known to be inside Open. Without this wait
        // either thread could be the one that opens.
        ASSERT_EQ(WaitForSingleObject(slow->Entered, 10000), WAIT_OBJECT_0);
        std::thread second([] { CreateRegNotify(); });
        // The second thread may reach CreateRegNotify just before or just after the open finishes.
        // One open is expected in both cases, so the test does not depend on that timing.
        SetEvent(slow->Release);
        first.join();
        second.join();
        EXPECT_EQ(slow->Opens.load(), 1);
        EXPECT_NE(RegNotify(), nullptr);
    }
    FreeRegNotify();
    EXPECT_EQ(RegNotify(), nullptr);
}

TEST(RegNotifyClient, RequestsCarryTheirLayouts) {
    auto t = std::make_shared<FakeTransport>();
    TRegNotify c(t);
    ASSERT_TRUE(c.Available());
    EXPECT_TRUE(c.RegNotifyAddProgramRule(0, L"\\Device\\V1\\a.exe", 2));
    EXPECT_TRUE(c.RegNotifyRemoveProgramRule(L"\\Device\\V1\\a.exe"));
    EXPECT_FALSE(c.RegNotifyRemoveProgramRule(L""));  // nothing sent for an empty path
    EXPECT_TRUE(c.RegNotifySetGroupRule(4, 0));
    EXPECT_TRUE(c.RegNotifyAnswer(7, 9, 2));
    EXPECT_TRUE(c.RegNotifyRegister(reinterpret_cast<HANDLE>(0x1234)));
    EXPECT_TRUE(c.RegNotifyUnregister());
    const Bytes rules{1, 2, 3};
    EXPECT_TRUE(c.RegNotifyLoadRuleSet(rules.data(), 3));
    // Eight calls were made but seven requests are listed, because the removal with the empty path
    // was not sent. The indices below count the sent requests.
    ASSERT_EQ(t->Functions(), (std::vector<DWORD>{2054, 2055, 2057, 2053, 2049, 2050, 2060}));

    Bytes add;
    // A program rule is three DWORDs and then the path at offset 12. The first DWORD is the path's
    // length in bytes without the terminator: 16 characters make 32. The third is the mode.
    Put32(add, 32);
    Put32(add, 0);
    Put32(add, 2);
    PutText(add, L"\\Device\\V1\\a.exe");
    EXPECT_EQ(t->Calls[0].In, add);
    // Removing a rule sends the same bytes with mode 0, under its own function number.
    Set32(add, 8, 0);
    EXPECT_EQ(t->Calls[1].In, add);
    // Six bytes: the group id takes two and the mode four, with no padding between them.
    EXPECT_EQ(t->Calls[2].In, (Bytes{4, 0, 0, 0, 0, 0}));
    // Three DWORDs: the two ids that came with the notification and the decision.
    EXPECT_EQ(t->Calls[3].In, (Bytes{7, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0}));
    // The event handle is in the second DWORD, low byte first, which is where the fake picks it
    // up.
    EXPECT_EQ(t->Calls[4].In, (Bytes{0, 0, 0, 0, 0x34, 0x12, 0, 0}));
    EXPECT_EQ(t->Calls[5].In, Bytes(8, 0));
    EXPECT_EQ(t->Calls[6].In, rules);
    // 2054 is 0x806; shifted left by two it is 0x2018, and the device type 0x22 in the upper half
    // completes the code.
    EXPECT_EQ(ControlCode(2054), 0x00222018u);
}

TEST(RegNotifyClient, GroupListAnswersOfEveryKind) {
    // This answer is 130 bytes: 30 of entries, names of 48, 44 and 4 bytes, and the count. The
    // broken variants below are patched from it.
    const Bytes good = GroupsAnswer({{1, 0}, {2, 1}, {5, 2}}, {L"regnotifydefaultbrowser", L"regnotifystartrundesc", L"x"});
    Bytes countTooLarge = good;
    Set32(countTooLarge, countTooLarge.size() - 4, 200);
    Bytes countOverflow = good;
    // The count is chosen so that a 32-bit product wraps: 0x80000000 entries of ten bytes come to
    // 0 modulo 2^32, which would look as if it fitted.
    Set32(countOverflow, countOverflow.size() - 4, 0x80000000u);
    Bytes nameOutside = good;
    // Byte 12 is the name offset of the second entry, which starts at 10. The first entry stays
    // valid, so the case also shows that one bad entry rejects the whole list.
    Set32(nameOutside, 12, static_cast<DWORD>(good.size() + 10));
    Bytes nameIntoCount = good;  // the last name loses its terminator: it would run into the count
    // Removes the two bytes just before the count. The count of 3 is stored as 3, 0 in 16-bit
    // units, so its upper half would pass for a terminator. A reader has to end the texts where
    // the count begins, not at the end of the answer.
    nameIntoCount.erase(nameIntoCount.end() - 6, nameIntoCount.end() - 4);
    Set32(nameIntoCount, nameIntoCount.size() - 4, 3);
    Bytes oversized(1100, 0);
    struct Case { const char* what; Bytes answer; int count; };
    const Case cases[] = {
        {"good", good, 3},
        {"empty list", GroupsAnswer({}, {}), 0},
        {"shorter than the count", Bytes{1, 0}, 0},
        {"count beyond the entries", countTooLarge, 0},
        {"count that would overflow", countOverflow, 0},
        {"name offset outside", nameOutside, 0},
        {"name without terminator", nameIntoCount, 0},
        {"answer larger than the buffer", oversized, 0},
    };
    for (const auto& k : cases) {
        // A new transport and client for each case, so nothing carries over from the one before.
        auto t = std::make_shared<FakeTransport>();
        t->Answers[fnListGroups] = k.answer;
        TRegNotify c(t);
        std::vector<TGroupEntry> g;
        EXPECT_EQ(c.RegNotifyListGroups(g), k.count) << k.what;
        // Entries read before the fault was met must not be handed out, so the list has to be
        // empty whenever the result is 0. A result of 0 covers a broken answer as well as an empty
        // list.
        EXPECT_EQ(g.size(), static_cast<size_t>(k.count)) << k.what;
        if (k.count == 3) {
            EXPECT_EQ(g[0].GroupId, 1);
            EXPECT_EQ(g[0].Name, L"regnotifydefaultbrowser");
            EXPECT_EQ(g[1].Mode, 1u);
            EXPECT_EQ(g[2].GroupId, 5);
            EXPECT_EQ(g[2].Mode, 2u);
        }
    }
    // A device that claims to have written more than the buffer holds is not believed.
    auto t = std::make_shared<FakeTransport>();
    t->Answers[fnListGroups] = good;
    // The valid 130 bytes are still copied, so the false size is the one thing that can make the
    // client refuse.
    t->ClaimedSize = 4000;
    TRegNotify c(t);
    std::vector<TGroupEntry> g;
    EXPECT_EQ(c.RegNotifyListGroups(g), 0);
}

TEST(RegNotifyClient, ProgramListAsksForTheSizeFirstAndChecksTheAnswer) {
    const Bytes good = ProgramsAnswer({{1, L"\\Device\\V1\\a.exe"}, {2, L"\\Device\\V1\\b.exe"}, {7, L"\\Device\\V1\\c.exe"}});
    Bytes badOffset = good;
    Set32(badOffset, 4, 3);  // odd offset inside the entries: reads garbage up to a NUL, which is allowed,
    Bytes outside = good;
    // Byte 12 is the path offset of the second entry. A value this close to 2^32 also wraps to a
    // small number if a bounds check adds to it.
    Set32(outside, 12, 0xFFFFFFF0u);
    Bytes tooMany = good;
    // 0x20000001 entries of eight bytes make 0x100000008, which is 8 in 32 bits. A check that
    // multiplies in 32 bits would accept this count.
    Set32(tooMany, tooMany.size() - 4, 0x20000001u);
    struct Case { const char* what; Bytes answer; int count; };
    const Case cases[] = {
        {"good", good, 3},
        {"path offset outside", outside, 0},
        {"count times entry size past the end", tooMany, 0},
        {"no count", Bytes{}, 0},
        {"too large to ask for", Bytes(kProgramAnswerLimit + 8, 0), 0},
    };
    for (const auto& k : cases) {
        auto t = std::make_shared<FakeTransport>();
        t->Answers[fnListPrograms] = k.answer;
        TRegNotify c(t);
        std::vector<TProgramRule> p;
        EXPECT_EQ(c.RegNotifyListPrograms(p), k.count) << k.what;
        if (k.count == 3) {
            EXPECT_EQ(p[0].Mode, 1u);
            EXPECT_EQ(p[1].DevicePath, L"\\Device\\V1\\b.exe");
            // The mode reaches the caller as the device gave it, even one other than the 1 and 2
            // that the notice's answers use.
            EXPECT_EQ(p[2].Mode, 7u);
            // Two requests of the same function: the first without a buffer to learn the size, the
            // second to get the list.
            EXPECT_EQ(t->Functions(), (std::vector<DWORD>{2059, 2059}));
        }
    }
    (void)badOffset;
}

TEST(RegNotifyClient, FetchAnswersOfEveryKind) {
    // The texts start at 40, 80, 118 and 128 and the answer is 132 bytes long. The empty subkey is
    // skipped and keeps offset 0.
    const Bytes good = FetchAnswer(11, 22, 2, {L"\\Device\\V1\\evil.exe", L"\\REGISTRY\\USER\\RUN", L"", L"evil", L"x"});
    Bytes inHeader = good;
    // Points the program path at byte 8, inside the 40-byte header, where it would read the ids as
    // text.
    Set32(inHeader, 20, 8);
    Bytes outside = good;
    // The key path's offset equals the answer's size, the first position outside it, so this
    // checks the exact edge.
    Set32(outside, 24, static_cast<DWORD>(good.size()));
    Bytes unterminated = good;
    unterminated.resize(unterminated.size() - 2);  // the last text loses its terminator
    struct Case { const char* what; Bytes answer; bool ok; };
    const Case cases[] = {
        {"good", good, true},
        {"shorter than the header", Bytes(39, 0), false},
        {"text offset inside the header", inHeader, false},
        {"text offset at the end", outside, false},
        {"text without terminator", unterminated, false},
        {"larger than the buffer", Bytes(kFetchAnswerSize + 1, 0), false},
    };
    for (const auto& k : cases) {
        auto t = std::make_shared<FakeTransport>();
        // Fetches are served from the queue and not from Answers, so the case goes in there.
        t->Fetches.push_back(k.answer);
        TRegNotify c(t);
        TNotification n;
        EXPECT_EQ(c.RegNotifyFetch(n), k.ok) << k.what;
        if (k.ok) {
            EXPECT_EQ(n.IdA, 11u);
            EXPECT_EQ(n.IdB, 22u);
            EXPECT_EQ(n.GroupId, 2u);
            EXPECT_EQ(n.ProgramPath, L"\\Device\\V1\\evil.exe");
            EXPECT_EQ(n.KeyPath, L"\\REGISTRY\\USER\\RUN");
            EXPECT_TRUE(n.SubKey.empty());
            // Whether a value name was sent is kept apart from its text, because an empty name
            // stands for the key's default value while an absent one means that no value is
            // involved.
            EXPECT_TRUE(n.HasValueName);
            EXPECT_EQ(n.ValueName, L"evil");
        } else {
            // A refused answer leaves the caller's notification as it was, with nothing half
            // filled in.
            EXPECT_EQ(n.IdA, 0u) << k.what;
        }
    }
}

TEST(RegFilterNotice, KeyTextAndDescriptions) {
    TNotification n;
    n.KeyPath = L"\\REGISTRY\\MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN";
    EXPECT_EQ(NoticeKeyText(n), n.KeyPath);
    n.HasValueName = true;
    n.ValueName = L"Updater";
    EXPECT_EQ(NoticeKeyText(n), n.KeyPath + L"[Updater]");
    // A name of nothing but spaces is shown as the default value, just like an empty one, since it
    // would be invisible in the notice.
    n.ValueName = L"  ";
    EXPECT_EQ(NoticeKeyText(n), n.KeyPath + L"[(Default)]");
    n.SubKey = L"Sub";
    n.ValueName = L"";
    EXPECT_EQ(NoticeKeyText(n), n.KeyPath + L"\\Sub[(Default)]");
    EXPECT_EQ(DefaultGroupDescription(2), L"Some program is changing the startup");
    EXPECT_EQ(DefaultGroupDescription(5), L"Some program is trying to change the IE home page");
    // A group without a text of its own gets an empty description.
    EXPECT_EQ(DefaultGroupDescription(6), L"");
}

// --- The notice and the filter.

namespace {

// The user's answers on a shown notice: "No longer show this location" ticked by a click on its box,
// "Allow" by a click on the button's left part, a menu item by a click on the button's arrow part
// and then on the item.
void TickRemind(TfrmRegFilterNotify& f) {
    // The state is compared before and after the click, so a click that misses the box fails here
    // and not later as a puzzling missing request.
    const bool was = f.ckbRemind->Checked;
    testinput::Click(*f.ckbRemind, POINT{5, f.ckbRemind->Height() / 2});
    EXPECT_NE(f.ckbRemind->Checked, was) << "the click reached the box";
}
void ClickAllow(TfrmRegFilterNotify& f) {
    // ButtonSplitX divides the button: half of it is the middle of the left part, and
    // ChooseFromMenu takes the middle of what lies to its right.
    testinput::Click(*f.btnAllow, POINT{f.btnAllow->ButtonSplitX / 2, f.btnAllow->Height() / 2});
}
// The notice whose Allow button a user sees: the one the system finds at the button's spot.
TfrmRegFilterNotify* NoticeInSight(const std::vector<TfrmRegFilterNotify*>& notices) {
    if (notices.empty()) return nullptr;
    // One button is enough to find the spot, because the notices lie centred on the screen on top
    // of each other.
    const vusk::TVuskMenuButton& b = *notices[0]->btnAllow;
    // WindowFromPoint may return a child window such as the button, so GA_ROOT climbs to the
    // top-level window that can be compared with a notice's handle.
    HWND shown = GetAncestor(WindowFromPoint(testinput::ScreenPoint(b, POINT{b.ButtonSplitX / 2, b.Height() / 2})), GA_ROOT);
    for (TfrmRegFilterNotify* n : notices)
        if (n->Handle() == shown) return n;
    // Null here means that some other window covers the spot.
    return nullptr;
}
bool ChooseFromMenu(TfrmRegFilterNotify& f, int index) {
    testinput::Click(*f.btnAllow, POINT{(f.btnAllow->ButtonSplitX + f.btnAllow->Width()) / 2, f.btnAllow->Height() / 2});
    if (!f.wspmn1->IsOpen()) {
        // The ASSERT macros return without a value and cannot be used in a function returning
        // bool, so the failure is recorded by hand and the caller asserts on the result.
        ADD_FAILURE() << "the button's arrow did not open its menu";
        return false;
    }
    return testinput::ClickMenuItem(*f.wspmn1, f.wspmn1->Items(index));
}

// Shared ground for the notice tests: a fake device behind a real client, the answer log collected
// in a vector, and a notification with known ids. The timing is process-wide and is copied when
// the fixture is built, so a test may change it freely.
struct NoticeFixture : ::testing::Test {
    std::shared_ptr<FakeTransport> t = std::make_shared<FakeTransport>();
    std::unique_ptr<TRegNotify> client;
    std::vector<std::wstring> log;
    std::wstring program;
    TNoticeTiming saved = NoticeTiming();
    void SetUp() override {
        client = std::make_unique<TRegNotify>(t);
        SetAnswerLog([this](const std::wstring& l) { log.push_back(l); });
        // Notifications carry device paths, so a real program's path is converted. The tests then
        // compare what is sent back with this exact text.
        program = uSoftUtils::DosPathToDevicePath(L"C:\\windows\\notepad.exe");
        ASSERT_FALSE(program.empty()) << "drive C: has a device name";
    }
    void TearDown() override {
        NoticeTiming() = saved;
        // The log callback holds a pointer to this fixture and must be removed before the fixture
        // is destroyed.
        SetAnswerLog(nullptr);
    }
    // Ids 5 and 6 and group 2 are what the tests look for in the answer bytes. The notice takes
    // ownership of the result.
    std::unique_ptr<TNotification> Note(const std::wstring& value = L"Updater") {
        auto n = std::make_unique<TNotification>();
        n->IdA = 5;
        n->IdB = 6;
        n->GroupId = 2;
        n->ProgramPath = program;
        n->KeyPath = L"\\REGISTRY\\MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN";
        n->HasValueName = true;
        n->ValueName = value;
        return n;
    }
};

}  // namespace

TEST_F(NoticeFixture, ShowsTheGroupTheProgramAndTheKeyAndSavesAScreenshot) {
    auto* f = new TfrmRegFilterNotify(client.get(), {2, L"regnotifystartrundesc"}, Note());
    f->StartNotice();
    kelmtest::Pump(300);
    EXPECT_EQ(f->lblDesc->Caption(), L"Some program is changing the startup");
    EXPECT_EQ(f->lblTitle->Caption(), L"System Protection");
    EXPECT_EQ(f->edtProgramName->Caption(), Dos(program));
    // Compared without regard to case, because the conversion to a device path and back need not
    // keep the spelling.
    EXPECT_EQ(_wcsicmp(f->edtProgramName->Caption().c_str(), L"C:\\windows\\notepad.exe"), 0);
    EXPECT_EQ(f->edtKeyname->Caption(), L"\\REGISTRY\\MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN[Updater]");
    EXPECT_EQ(f->btnAllow->Caption(), L"Allow(30)");
    ASSERT_EQ(f->wspmn1->GetCount(), 3);
    EXPECT_EQ(f->wspmn1->Items(0)->Caption, L"Forbid");
    EXPECT_EQ(f->wspmn1->Items(1)->Caption, L"Always allow this program");
    EXPECT_EQ(f->wspmn1->Items(2)->Caption, L"Always forbid this program");
    EXPECT_TRUE(IsWindowVisible(f->Handle()));
    EXPECT_TRUE(GetWindowLongW(f->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT r{};
    GetWindowRect(f->Handle(), &r);
    EXPECT_EQ(r.right - r.left, 497);
    EXPECT_EQ(r.bottom - r.top, 301);
    const auto img = kelmtest::GrabScreen(r);
    EXPECT_TRUE(kelmtest::HasContent(img));
    EXPECT_FALSE(kelmtest::SaveResult(img, L"regfilter_notice.png").empty());
    // The notice has been on screen for the pump above, so this also covers the first moments of
    // the countdown.
    EXPECT_TRUE(t->Calls.empty()) << "nothing is answered before the user or the countdown does";
    delete f;
}

// "No longer show this location" in each of its eight looks: the strip holds the cells in the order
// the check box reads them, so the tick shows exactly when the box is ticked, in every mouse state.
TEST_F(NoticeFixture, TheRemindBoxShowsItsTickInEveryState) {
    auto* f = new TfrmRegFilterNotify(client.get(), {2, L"regnotifystartrundesc"}, Note());
    f->StartNotice();
    kelmtest::Pump(300);
    vusk::TVuskCheckBox* c = f->ckbRemind;
    ASSERT_EQ(c->CellCount(), 8);
    const int box = c->Height();  // the cells are square
    POINT origin{c->Left(), c->Top()};
    // Left and Top are relative to the parent, while the screen grab below needs screen
    // coordinates.
    ClientToScreen(c->Parent()->Handle(), &origin);
    // The cell follows from the other two fields as look * 2 + ticked: the ticked box held down is
    // 2 * 2 + 1 = 5.
    struct State { const char* name; bool ticked; int look; int cell; };  // look: 0 normal 1 over 2 down 3 disabled
    const State states[] = {{"clear", false, 0, 0},       {"ticked", true, 0, 1},         {"clear over", false, 1, 2},
                            {"ticked over", true, 1, 3},  {"clear down", false, 2, 4},    {"ticked down", true, 2, 5},
                            {"clear disabled", false, 3, 6}, {"ticked disabled", true, 3, 7}};
    // One picture for all eight states, in rows separated by four pixels.
    classlib::TBitmap32 sheet(c->Width(), 8 * (c->Height() + 4));
    sheet.Clear(0xFFFFFFFF);
    int row = 0;
    // The pointer over the box, and away from it on the notice above the lower panel.
    const POINT over{5, c->Height() / 2}, away{10, -60};
    for (const State& st : states) {
        // Takes the pointer away first, so that hovering left from the previous state cannot
        // colour this one.
        testinput::MoveOff(*c, away);
        c->SetEnabled(st.look != 3);
        // A press toggles: it starts from the other state.
        c->Checked = st.look == 2 ? !st.ticked : st.ticked;
        // The pressed look needs the pointer on the box as well, so both looks move it there.
        if (st.look == 1 || st.look == 2) testinput::MoveTo(*c, over);
        // The button stays down while the state is checked and grabbed; it is released at the end
        // of the round.
        if (st.look == 2) testinput::Press(*c, over);
        c->Invalidate();
        kelmtest::Pump(40);
        EXPECT_EQ(c->Checked, st.ticked) << st.name;
        EXPECT_EQ(c->CurrentCell(), st.cell) << st.name;
        const classlib::TBitmap32 shot = kelmtest::GrabScreen(RECT{origin.x, origin.y, origin.x + c->Width(), origin.y + c->Height()});
        sheet.Draw(0, row++ * (c->Height() + 4), shot);
        // Inside the box's frame: the fill's colour everywhere, but for the tick.
        const classlib::TColor32 fill = shot.Pixel(2 + box - 3, 2);
        // Counts the pixels inside the frame that differ from the fill. The scan leaves the frame
        // out, so a clear box must give exactly 0, while a tick must give at least 10 whatever its
        // edges look like.
        int tick = 0;
        for (int y = 1; y < box - 1; ++y)
            for (int x = 3; x < 2 + box - 1; ++x)
                if (shot.Pixel(x, y) != fill) ++tick;
        if (st.ticked) {
            EXPECT_GE(tick, 10) << st.name;
        } else {
            EXPECT_EQ(tick, 0) << st.name;
        }
        // Without the release the next state would begin with the mouse button still held.
        if (st.look == 2) testinput::Release(*c, over);
    }
    testinput::MoveOff(*c, away);
    EXPECT_FALSE(kelmtest::SaveResult(sheet, L"regfilter_remind_box_states.png").empty());
    delete f;
}

TEST_F(NoticeFixture, AnswersOfTheButtonAndTheMenu) {
    // Tag -1 stands for the button itself, other tags are menu positions. Decision 1 allows and 2
    // forbids; rule 0 means that no program rule is sent. The functions also fix the order: the
    // answer first, then the location rule, then the program rule.
    struct Case { int tag; bool remind; std::vector<DWORD> functions; DWORD decision; DWORD rule; const wchar_t* word; };
    const Case cases[] = {
        {-1, false, {2053}, 1, 0, L"Allow: "},
        {0, false, {2053}, 2, 0, L"Forbid: "},
        {0, true, {2053, 2057}, 2, 0, L"Forbid: "},
        {1, false, {2053, 2054}, 1, 1, L"Always allow: "},
        {2, true, {2053, 2057, 2054}, 2, 2, L"Always forbid: "},
    };
    for (const auto& k : cases) {
        // The cases share the fixture's device and log, so both are emptied to make the counts
        // below belong to this case.
        t->Calls.clear();
        log.clear();
        auto* f = new TfrmRegFilterNotify(client.get(), {2, L"regnotifystartrundesc"}, Note());
        f->StartNotice();
        if (k.remind) TickRemind(*f);
        if (k.tag < 0) {
            ClickAllow(*f);
        } else {
            ASSERT_TRUE(ChooseFromMenu(*f, k.tag));
        }
        EXPECT_FALSE(IsWindowVisible(f->Handle()));
        ASSERT_EQ(t->Functions(), k.functions) << k.tag;
        EXPECT_EQ(t->Calls[0].In, (Bytes{5, 0, 0, 0, 6, 0, 0, 0, static_cast<uint8_t>(k.decision), 0, 0, 0}));
        if (k.remind) {
            // The location rule carries the group id in two bytes and repeats the decision as its
            // mode.
            EXPECT_EQ(t->Calls[1].In, (Bytes{2, 0, static_cast<uint8_t>(k.decision), 0, 0, 0}));
        }
        if (k.rule) {
            // The program rule is the last request when there is one, whether or not a location
            // rule came before it.
            const Bytes& in = t->Calls.back().In;
            EXPECT_EQ(Get32(in, 8), k.rule);
            std::wstring path;
            ASSERT_TRUE(ReadText(in.data(), static_cast<DWORD>(in.size()), 12, path));
            EXPECT_EQ(path, program) << "the program as the device gave it";
        }
        ASSERT_EQ(log.size(), 1u);
        // rfind with start position 0 can match at the beginning alone, so this is a test for a
        // prefix.
        EXPECT_EQ(log[0].rfind(k.word, 0), 0u) << log[0];
        EXPECT_NE(log[0].find(L"[Updater]"), std::wstring::npos);
        // A second answer is never sent (the countdown's or a late click's, which reach the handler
        // after the notice closed).
        f->AllowClick();
        EXPECT_EQ(t->Functions().size(), k.functions.size());
        delete f;
    }
}

TEST_F(NoticeFixture, AProgramThatHostsOthersGetsNoProgramRule) {
    for (const wchar_t* host : {L"svchost.exe", L"rundll32.exe", L"powershell.exe"}) {
        for (int tag : {1, 2}) {
            t->Calls.clear();
            log.clear();
            auto n = Note();
            // A host is recognised from the device path in the notification, so the name has to be
            // wrapped in a full path first.
            n->ProgramPath = uSoftUtils::DosPathToDevicePath(std::wstring(L"C:\\windows\\system32\\") + host);
            auto* f = new TfrmRegFilterNotify(client.get(), {2, L"regnotifystartrundesc"}, std::move(n));
            f->StartNotice();
            EXPECT_TRUE(f->SharedHost());
            EXPECT_TRUE(f->wspmn1->Items(0)->Enabled) << "forbidding once still works";
            EXPECT_FALSE(f->wspmn1->Items(1)->Enabled);
            EXPECT_FALSE(f->wspmn1->Items(2)->Enabled);
            // With the box ticked, the direct answer further down must still send the location
            // rule; what the host loses is the program rule.
            TickRemind(*f);
            // A click on the greyed item answers nothing.
            ASSERT_TRUE(ChooseFromMenu(*f, tag));
            EXPECT_TRUE(t->Calls.empty());
            EXPECT_FALSE(f->Answered());
            // The click on the greyed item left the notice unanswered, so the menu is closed
            // before the handler is called directly.
            f->wspmn1->CloseMenu();
            // The answer itself refuses the program rule too (no input reaches it: a guard).
            f->MenuClick(tag);
            // Function 2054, which adds a program rule, must be missing for both tags.
            EXPECT_EQ(t->Functions(), (std::vector<DWORD>{2053, 2057})) << "the answer and the location rule, no program rule";
            ASSERT_EQ(log.size(), 1u);
            EXPECT_NE(log[0].find(L"no program rule"), std::wstring::npos) << log[0];
            delete f;
        }
    }
    // Any other program keeps its menu.
    auto* f = new TfrmRegFilterNotify(client.get(), {2, L"regnotifystartrundesc"}, Note());
    f->StartNotice();
    EXPECT_FALSE(f->SharedHost());
    EXPECT_TRUE(f->wspmn1->Items(2)->Enabled);
    delete f;
}

TEST_F(NoticeFixture, TheCountdownAllowsWhenItRunsOutAndAClosedNoticeAnswersNothing) {
    // Shortens the tick so that the 30 steps take about 0.6 seconds instead of half a minute.
    NoticeTiming().TickMs = 20;
    auto* f = new TfrmRegFilterNotify(client.get(), {2, L"regnotifystartrundesc"}, Note(L""));
    f->StartNotice();
    EXPECT_EQ(f->btnAllow->Caption(), L"Allow(30)");
    // The text "[(Default)]" is 11 characters long, so this compares the end of the shown key.
    EXPECT_EQ(f->edtKeyname->Caption().substr(f->edtKeyname->Caption().size() - 11), L"[(Default)]");
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return f->Answered(); }, 30000));
    EXPECT_EQ(f->btnAllow->Caption(), L"Allow(1)") << "the tick that showed (1) closes it";
    EXPECT_EQ(t->Functions(), (std::vector<DWORD>{2053}));
    // Byte 8 of the answer is the decision, and running out of time counts as 1, allow.
    EXPECT_EQ(Get32(t->Calls[0].In, 8), 1u);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind(L"Countdown allow: ", 0), 0u);
    EXPECT_FALSE(IsWindowVisible(f->Handle()));
    delete f;

    t->Calls.clear();
    // Back to one tick a second, so the countdown cannot run out and send an answer while the
    // notice is being closed.
    NoticeTiming().TickMs = 1000;
    auto* g = new TfrmRegFilterNotify(client.get(), {2, L"regnotifystartrundesc"}, Note());
    g->StartNotice();
    // The key goes to the focused window, so the notice must have the focus before Alt+F4 is
    // pressed.
    testinput::Focus(*g);
    testinput::Key(VK_F4, testinput::kAlt);
    EXPECT_FALSE(IsWindowVisible(g->Handle()));
    EXPECT_TRUE(t->Calls.empty());
    delete g;
}

TEST_F(NoticeFixture, TheFilterLoadsTheRulesWaitsAndShowsOneNoticePerNotification) {
    // The device knows groups 1 and 2. The second notification queued below names group 9 and must
    // not lead to a notice.
    t->Answers[fnListGroups] = GroupsAnswer({{1, 0}, {2, 0}}, {L"regnotifydefaultbrowser", L"regnotifystartrundesc"});
    t->Fetches.push_back(FetchAnswer(1, 2, 2, {program, L"\\REGISTRY\\USER\\RUN", L"", L"One"}));
    t->Fetches.push_back(FetchAnswer(3, 4, 9, {program, L"\\REGISTRY\\USER\\RUN", L"", L"Unknown group"}));
    t->Fetches.push_back(FetchAnswer(5, 6, 1, {program, L"\\REGISTRY\\USER\\X", L"", L"Two"}));
    {
        auto filter = StartRegFilter(client.get(), LoadRCDataStream(L"REGFILTERINI"));
        ASSERT_NE(filter, nullptr);
        EXPECT_TRUE(filter->Listening());
        ASSERT_EQ(filter->Groups().size(), 2u);
        EXPECT_EQ(filter->Groups()[1].GroupName, L"regnotifystartrundesc");
        // The order matters: the rules are loaded before the groups are listed, and the event is
        // registered last, when the filter is ready for notifications.
        EXPECT_EQ(t->Functions(), (std::vector<DWORD>{2060, 2058, 2049}));
        EXPECT_EQ(t->Calls[0].In.size(), 2722u);
        ASSERT_NE(t->RegisteredEvent, nullptr);
        // One notification at a time: the wait thread has fetched it before the next is signalled
        // (the event resets itself, so two signals in a row could be taken as one).
        for (int i = 1; i <= 3; ++i) {
            SetEvent(t->RegisteredEvent);
            // Waits for the fetch itself, since the second notification never produces a notice
            // that could be waited for.
            ASSERT_TRUE(kelmtest::PumpUntil([&] { return t->FetchesMade == i; }, 30000)) << i;
        }
        // The fetch counter runs ahead of the windows, so the notices are waited for separately
        // while messages are pumped.
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return filter->Notices().size() == 2; }, 30000));
        // Gives a wrongly made third notice time to appear before the count is checked again.
        testinput::Settle();
        EXPECT_EQ(filter->Notices().size(), 2u) << "the notification of an unknown group is dropped";
        // Both lie centred on the screen, the later one on top: the user answers the one in sight,
        // which closes and frees itself, and the other is then in sight at the same spot.
        TfrmRegFilterNotify* first = NoticeInSight(filter->Notices());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->Notification()->IdA, 5u) << "the later notice lies on top";
        // Drops the start-up and fetch requests, so that what follows shows the click's answer
        // alone.
        t->Calls.clear();
        ClickAllow(*first);
        EXPECT_EQ(t->Functions(), (std::vector<DWORD>{2053}));
        // The answered notice frees itself, so `first` must not be used from here on.
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return filter->Notices().size() == 1; }, 30000));
        TfrmRegFilterNotify* second = filter->Notices()[0];
        EXPECT_EQ(NoticeInSight(filter->Notices()), second);
        EXPECT_EQ(second->Notification()->IdA, 1u);
        EXPECT_FALSE(second->Answered());
        // The other is freed with the filter, which unregisters.
    }
    // Read after the block because the filter's destruction sends the unregister request, which
    // has to be the last one.
    EXPECT_EQ(t->Functions().back(), 2050u);
    // Without a rule set there is no filter; without a device the filter does not listen.
    EXPECT_EQ(StartRegFilter(client.get(), {}), nullptr);
    auto none = std::make_shared<FakeTransport>();
    none->HasDevice = false;
    // Declared before the filter that uses it, so it is destroyed after it.
    TRegNotify noDevice(none);
    auto f2 = StartRegFilter(&noDevice, LoadRCDataStream(L"REGFILTERINI"));
    // A missing device still gives a filter object, while an empty rule set gives null. A caller
    // has to ask Listening() to tell whether notifications will come.
    ASSERT_NE(f2, nullptr);
    EXPECT_FALSE(f2->Listening());
    EXPECT_TRUE(f2->Groups().empty());
}
