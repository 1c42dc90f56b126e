/*
 * Runs the promotion reader against a local server and checks its request, the parsed groups, the
 * cached answer and pictures, and the titles announced through its callback. A test sets the
 * answer text, calls Run, and then looks at the reader, the announced titles, the cache folder and
 * the server's request log. The cache folder stays while Run replaces the reader, so a second Run
 * in one test acts as the next program start. Failure cases cover a stop answer, a missing key,
 * unreadable text and a server that is gone.
 */
#include <gtest/gtest.h>

#include "app/online/uVuskADReader.h"
#include "classlib/PngImage.h"
#include "classlib/SysUtils.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestSupport.h"

namespace {

using httptest::TestHttpServer;

// A real encoded picture, so the reader can decode what it downloads.
std::string Png(int w, int h) {
    classlib::TPngImage p;
    p.CreateBlank(classlib::COLOR_RGB, 8, w, h);
    return p.SaveToBytes();
}

// An answer of kind Msg with one group of kind 1 (two picture items) and one of kind 2 (a text item
// and a picture item).
std::string Answer(int msg, const std::string& adver, const std::string& base) {
    return R"({"msg":)" + std::to_string(msg) + R"(,"adcheckurl":")" + base + R"(/ad/ad1.php","adid":"77","adlang":"English",)" +
           R"("adver":")" + adver + R"(","adrefresh":3600,"adgroup":[)" +
           R"({"kind":1,"page":0,"adinfo":[)" +
           R"({"align":4,"frame":1,"title":"Caf\u00e9 tools","tips":"t","link":"http://example.test/a","imgsrc":")" + base +
           R"(/img/first.png","fontcolor":"#FF8000","fontcolorover":"#00ff10","fontname":"Tahoma","fontsize":9,"interval":5,"life":30,)" +
           R"("rect":{"left":1,"top":2,"right":30,"bottom":40}},)" +
           R"({"align":4,"title":"second","imgsrc":")" + base + R"(/img/second.png","life":10}]},)" +
           R"({"kind":2,"page":1,"adinfo":[)" +
           R"({"align":5,"title":"text only","imgsrc":")" + base + R"(/img/never.png","life":7},)" +
           R"({"align":4,"title":"pic","imgsrc":")" + base + R"(/img/third.png","life":8}]}]})";
}

class PromotionReaderTest : public ::testing::Test {
protected:
    TestHttpServer server;
    // Shared by all readers of one test, which is how a later reader finds the earlier answer.
    testsupport::TempDir cache;
    std::string base;
    // The server's handler reads this at each request, so a new value takes effect without setting
    // the handler again.
    std::string answer;
    std::vector<std::wstring> announced;
    // Declared last and so destroyed first, while the server, the cache folder and the announced
    // list it works with still exist.
    std::unique_ptr<TVuskADReader> reader;

    void SetUp() override {
        ASSERT_TRUE(server.Running());
        base = "http://127.0.0.1:" + std::to_string(server.Port());
        // never.png is served like the others, so its absence from the request log shows that the
        // reader did not ask for it.
        for (const char* n : {"/img/first.png", "/img/second.png", "/img/third.png", "/img/never.png"})
            server.SetFile(n, Png(20, 10));
        server.SetHandler("/ad/ad1.php", [this](const httptest::TRequest&) {
            httptest::TAnswer a;
            a.Body = answer;
            a.ContentType = "application/json";
            return a;
        });
    }
    // Returns a reader that is set up but not started, so a test can still change its fields.
    std::unique_ptr<TVuskADReader> NewReader() {
        auto r = std::make_unique<TVuskADReader>();
        r->Version = L"2.13";
        r->Language = L"English";
        r->CacheFolder = cache.Path() + L"\\";
        r->Endpoint = classlib::Utf8ToWide(base) + L"/ad/ad1.php";
        r->Callback = [this](TVuskADReader&, TagVuskAdInfo& item) { announced.push_back(item.title); };
        return r;
    }
    // Starts a reader and waits until its request and pictures are done.
    void Run() {
        announced.clear();
        reader = NewReader();
        // The log keeps the requests of earlier runs, so the wait looks for growth: in a second
        // Run the count has to go from 1 to 2.
        const size_t before = server.RequestsTo("/ad/ad1.php").size();
        reader->Start();
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return server.RequestsTo("/ad/ad1.php").size() > before; }, 20000));
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return !reader->Busy(); }, 20000));
        kelmtest::Pump(50);
    }
    // The last request's path with its query, or an empty text if there was none.
    std::string LastQuery() {
        const auto reqs = server.RequestsTo("/ad/ad1.php");
        return reqs.empty() ? std::string() : reqs.back().Target;
    }
    std::wstring CacheFile() { return cache.File(L"UpdateInfo.txt"); }
};

TEST_F(PromotionReaderTest, FirstAnswerIsCachedAndItsVersionAskedNextTime) {
    answer = Answer(1, "12", base);
    Run();
    EXPECT_EQ(LastQuery(), "/ad/ad1.php?name=vuskorbix_v4&ver=2.13&lang=English&adver=0");
    ASSERT_TRUE(classlib::FileExists(CacheFile()));
    EXPECT_EQ(reader->AdId, L"77");
    EXPECT_EQ(reader->Refresh, 3600);
    ASSERT_EQ(reader->Groups.size(), 2u);
    // Kind 1 announces its first item only; the text item comes at once; every picture is kept.
    std::vector<std::wstring> sorted = announced;
    // Pictures finish downloading in no fixed order, so the titles are compared sorted.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::wstring>{L"Caf\u00e9 tools", L"pic", L"text only"}));
    EXPECT_TRUE(classlib::FileExists(cache.File(L"first.png")));
    EXPECT_TRUE(classlib::FileExists(cache.File(L"third.png")));
    EXPECT_TRUE(server.RequestsTo("/img/never.png").empty());   // align 5 has no picture
    const TagVuskAdInfo& first = *reader->Groups[0]->items[0];
    // The digit pairs are red, green and blue: FF, 80, 00 give 255, 128, 0. The next colour uses
    // small letters, which must work as well.
    EXPECT_EQ(first.fontcolor, RGB(255, 128, 0));
    EXPECT_EQ(first.fontcolorover, RGB(0, 255, 16));
    EXPECT_EQ(first.rect.right, 30);
    EXPECT_EQ(first.rect.bottom, 40);
    // The group has the 30 of its first item, not the 10 of the second or their sum.
    EXPECT_EQ(reader->Groups[0]->life, 30);
    EXPECT_FALSE(first.picture.Empty());
    // The cache is compact JSON with non-ASCII characters escaped.
    std::string cached;
    {
        // Read as raw bytes, because the check concerns the escapes as stored; the number of bytes
        // read sets the length, as the buffer has no closing zero.
        HANDLE h = CreateFileW(CacheFile().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        char buf[8192];
        DWORD got = 0;
        ReadFile(h, buf, sizeof(buf), &got, nullptr);
        CloseHandle(h);
        cached.assign(buf, got);
    }
    EXPECT_NE(cached.find("Caf\\u00e9"), std::string::npos);
    EXPECT_EQ(cached.find('\n'), std::string::npos);

    // The next start asks with the cached version; pictures in the cache are not fetched again.
    const size_t pictureFetches = server.RequestsTo("/img/first.png").size();
    answer = R"({"msg":0})";
    Run();
    // Run made a new reader, so the 12 can come from the cache file alone, not from memory.
    EXPECT_EQ(LastQuery(), "/ad/ad1.php?name=vuskorbix_v4&ver=2.13&lang=English&adver=12");
    EXPECT_EQ(announced.size(), 3u);   // nothing new: the cached items again
    EXPECT_EQ(server.RequestsTo("/img/first.png").size(), pictureFetches);
}

TEST_F(PromotionReaderTest, NothingNewWithoutCacheAnnouncesNothing) {
    answer = R"({"msg":0})";
    Run();
    EXPECT_TRUE(announced.empty());
    EXPECT_FALSE(classlib::FileExists(CacheFile()));
}

TEST_F(PromotionReaderTest, StopAnswerClearsEverything) {
    answer = Answer(1, "12", base);
    Run();
    ASSERT_FALSE(reader->Groups.empty());
    // Handed straight to the running reader, to show that groups already loaded are dropped. The
    // Run below then does the same with a new reader and an answer from the server.
    reader->ParseAnswer(R"({"msg":2})");
    EXPECT_TRUE(reader->Groups.empty());
    EXPECT_TRUE(reader->Stopped);
    announced.clear();
    answer = R"({"msg":2})";
    Run();
    EXPECT_TRUE(announced.empty());
    EXPECT_TRUE(reader->Groups.empty());
}

// All four kinds deliver their two groups, but 1 and 3 are written to the cache while 4 and -1 are
// not.
TEST_F(PromotionReaderTest, AnswerKindsAndTheCache) {
    struct Case {
        int msg;
        bool cached;
    } cases[] = {{1, true}, {3, true}, {4, false}, {-1, false}};
    for (const Case& c : cases) {
        // Without this, the file written for kind 3 would still be there when kind 4 is checked.
        DeleteFileW(CacheFile().c_str());
        answer = Answer(c.msg, "5", base);
        Run();
        EXPECT_EQ(classlib::FileExists(CacheFile()), c.cached) << "msg " << c.msg;
        EXPECT_EQ(reader->Groups.size(), 2u) << "msg " << c.msg;
    }
}

TEST_F(PromotionReaderTest, AMissingKeyEndsTheReadingWithoutGroupsOrCache) {
    answer = R"({"msg":1,"adcheckurl":"x","adid":"1","adlang":"English","adrefresh":10,"adgroup":[]})";   // no adver
    Run();
    EXPECT_TRUE(reader->Groups.empty());
    EXPECT_FALSE(classlib::FileExists(CacheFile()));
    // The identifier stays set although the reading failed: what was read before the gap is not
    // taken back.
    EXPECT_EQ(reader->AdId, L"1");
    // Unreadable text: nothing.
    answer = "not json {";
    Run();
    EXPECT_TRUE(announced.empty());
}

TEST_F(PromotionReaderTest, PictureNamesAreReducedToPlainNamesInTheCache) {
    // %5c is an encoded backslash, so the first name decodes to ..\..\evil.png, and its item must
    // not be announced. The second link ends in a query, which must not become part of the file
    // name: first.png is expected.
    answer = R"({"msg":1,"adcheckurl":"x","adid":"1","adlang":"English","adver":"3","adrefresh":10,"adgroup":[)"
             R"({"kind":2,"page":0,"adinfo":[{"align":4,"title":"bad","imgsrc":")" + base + R"(/img/..%5c..%5cevil.png"},)"
             R"({"align":4,"title":"good","imgsrc":")" + base + R"(/img/first.png?v=2"}]}]})";
    Run();
    EXPECT_EQ(announced, std::vector<std::wstring>{L"good"});
    EXPECT_TRUE(classlib::FileExists(cache.File(L"first.png")));
}

TEST_F(PromotionReaderTest, NoServerIsQuiet) {
    int deadPort = 0;
    {
        TestHttpServer gone;
        deadPort = gone.Port();
    }
    // Run cannot be used here, since it waits for a request at the fixture's server and this one
    // goes to the dead port.
    auto r = NewReader();
    r->Endpoint = L"http://127.0.0.1:" + std::to_wstring(deadPort) + L"/ad/ad1.php";
    const DWORD start = GetTickCount();
    r->Start();
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return !r->Busy(); }, 25000));
    EXPECT_LT(GetTickCount() - start, 25000u);
    kelmtest::Pump(50);
    EXPECT_TRUE(announced.empty());
    EXPECT_TRUE(r->Groups.empty());
    // Without a version, language or address no request is made at all.
    auto none = NewReader();
    none->Language.clear();
    none->Start();
    EXPECT_EQ(none->RequestUrl(), L"");
    // Checked right after Start without pumping: with the language empty, nothing may have been
    // started.
    EXPECT_FALSE(none->Busy());
}

// Large, small and mixed hex digits are accepted. An empty text, a digit outside 0 to F and a text
// of four digits all give 0, the same value as black.
TEST(PromotionColours, HexTexts) {
    EXPECT_EQ(TVuskADReader::ParseColor(L"#FF8000"), RGB(255, 128, 0));
    EXPECT_EQ(TVuskADReader::ParseColor(L"#0a0B0c"), RGB(10, 11, 12));
    EXPECT_EQ(TVuskADReader::ParseColor(L""), 0u);
    EXPECT_EQ(TVuskADReader::ParseColor(L"#GG0000"), 0u);
    EXPECT_EQ(TVuskADReader::ParseColor(L"#FF80"), 0u);
}

}  // namespace
