#include <gtest/gtest.h>

#include <atomic>

#include "classlib/SysUtils.h"
#include "public/HttpClient.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace HttpClient;
using httptest::TestHttpServer;

bool IsPattern(const std::string& data, uint64_t offset = 0) {
    for (size_t i = 0; i < data.size(); ++i)
        if (data[i] != httptest::PatternByte(offset + i)) return false;
    return true;
}

class HttpClientTest : public ::testing::Test {
protected:
    TestHttpServer server;
    void SetUp() override { ASSERT_TRUE(server.Running()); }
};

TEST_F(HttpClientTest, GetReportsProgressUpToTheAnnouncedSize) {
    std::vector<std::pair<uint64_t, uint64_t>> steps;
    THttpOptions o;
    o.OnProgress = [&](uint64_t done, uint64_t total) {
        steps.emplace_back(done, total);
        return true;
    };
    THttpResponse r = Get(server.Url("/data?n=300000&chunk=50000"), o);
    ASSERT_TRUE(r.Ok) << static_cast<int>(r.Error) << " " << r.SystemError;
    EXPECT_EQ(r.StatusCode, 200u);
    EXPECT_EQ(r.Body.size(), 300000u);
    EXPECT_TRUE(IsPattern(r.Body));
    ASSERT_GE(steps.size(), 2u);
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_GT(steps[i].first, steps[i - 1].first);
    EXPECT_EQ(steps.back().first, 300000u);
    EXPECT_EQ(steps.back().second, 300000u);
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].Method, "GET");
}

TEST_F(HttpClientTest, CancelMidDownloadStopsAndLeavesNoFile) {
    testsupport::TempDir dir;
    const std::wstring file = dir.File(L"skin.vskn");
    ASSERT_TRUE(classlib::WriteFileBytes(file, "previous skin"));
    // By the progress callback.
    THttpOptions o;
    uint64_t seen = 0;
    o.OnProgress = [&](uint64_t done, uint64_t) {
        seen = done;
        return done < 100000;
    };
    THttpResponse r = GetToFile(server.Url("/data?n=2000000&chunk=40000&delay=20"), file, o);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, THttpError::Cancelled);
    EXPECT_GE(seen, 100000u);
    EXPECT_LT(seen, 2000000u);
    // The file that was there is kept, and no partial download is left beside it.
    EXPECT_EQ(testsupport::ReadBytes(file), "previous skin");
    EXPECT_FALSE(testsupport::PathExists(file + L".part"));

    // By the flag, set from another thread while the answer trickles in.
    std::atomic<bool> cancel{false};
    THttpOptions f;
    f.Cancel = &cancel;
    f.OnProgress = [&](uint64_t done, uint64_t) {
        if (done >= 80000) cancel = true;
        return true;
    };
    r = Get(server.Url("/data?n=2000000&chunk=40000&delay=20"), f);
    EXPECT_EQ(r.Error, THttpError::Cancelled);
    EXPECT_TRUE(r.Body.empty());
}

TEST_F(HttpClientTest, DownloadIntoAFileReplacesItOnlyWhenComplete) {
    testsupport::TempDir dir;
    const std::wstring file = dir.File(L"theme.zip");
    THttpResponse r = GetToFile(server.Url("/data?n=70000"), file);
    ASSERT_TRUE(r.Ok);
    const std::string got = testsupport::ReadBytes(file);
    EXPECT_EQ(got.size(), 70000u);
    EXPECT_TRUE(IsPattern(got));
    EXPECT_TRUE(r.Body.empty());
}

TEST_F(HttpClientTest, MultipartUploadOfAFiveMegabyteFile) {
    testsupport::TempDir dir;
    std::string content(5 * 1024 * 1024, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 13 + i / 4096) & 0xFF);
    const std::wstring file = dir.WriteBytes(L"report data.bin", content);
    std::vector<TMultipartPart> parts(2);
    parts[0].Name = L"email";
    parts[0].Value = "user@example.org";
    parts[1].Name = L"attach";
    parts[1].FilePath = file;
    parts[1].FileName = L"C:\\elsewhere\\report \"data\".bin";   // the server sees a plain, quoted-safe name
    THttpResponse r = PostMultipart(server.Url("/upload"), parts);
    ASSERT_TRUE(r.Ok) << static_cast<int>(r.Error) << " " << r.SystemError;
    EXPECT_EQ(r.Body, "ok");
    ASSERT_EQ(server.RequestCount(), 1u);
    const httptest::TRequest req = server.Requests()[0];
    EXPECT_EQ(req.Method, "POST");
    const std::string type = req.Headers.at("content-type");
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
    const std::string boundary = "--" + type.substr(type.find('=') + 1);
    // Parts in order, the file's bytes whole.
    const size_t p1 = req.Body.find(boundary + "\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\nuser@example.org\r\n");
    EXPECT_EQ(p1, 0u);
    const std::string fileHead = boundary +
        "\r\nContent-Disposition: form-data; name=\"attach\"; filename=\"report _data_.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n";
    const size_t p2 = req.Body.find(fileHead);
    ASSERT_NE(p2, std::string::npos);
    const size_t start = p2 + fileHead.size();
    ASSERT_GE(req.Body.size(), start + content.size());
    EXPECT_TRUE(req.Body.compare(start, content.size(), content) == 0);
    EXPECT_EQ(req.Body.substr(start + content.size()), "\r\n" + boundary + "--\r\n");
}

TEST_F(HttpClientTest, FailuresAreReportedAsFailures) {
    struct Case { std::string path; uint64_t cap; THttpError error; DWORD status; };
    const Case cases[] = {
        {"/missing", 1 << 20, THttpError::Status, 404},
        {"/data?n=200000", 100000, THttpError::TooLarge, 200},       // refused by its announced size
        {"/nolength?n=200000", 100000, THttpError::TooLarge, 200},   // refused while it comes in
        {"/data?n=100000", 100000, THttpError::None, 200},            // exactly the cap is taken
    };
    for (const Case& c : cases) {
        THttpOptions o;
        o.MaxAnswerBytes = c.cap;
        THttpResponse r = Get(server.Url(c.path), o);
        EXPECT_EQ(r.Error, c.error) << c.path;
        EXPECT_EQ(r.Ok, c.error == THttpError::None) << c.path;
        EXPECT_EQ(r.StatusCode, c.status) << c.path;
        if (!r.Ok) {
            EXPECT_TRUE(r.Body.empty()) << c.path;
        }
    }
    for (const wchar_t* bad : {L"ftp://127.0.0.1/x", L"file:///C:/windows/win.ini", L"javascript:alert(1)", L""}) {
        THttpResponse r = Get(bad);
        EXPECT_EQ(r.Error, THttpError::BadAddress) << classlib::WideToUtf8(bad);
    }
}

TEST_F(HttpClientTest, AServerThatNeverAnswersEndsWithinTheReadTimeout) {
    THttpOptions o;
    o.ConnectTimeoutMs = 1000;
    o.ReadTimeoutMs = 1000;
    const DWORD start = GetTickCount();
    THttpResponse r = Get(server.Url("/hang"), o);
    const DWORD took = GetTickCount() - start;
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error, THttpError::None);
    EXPECT_LT(took, 10000u) << "the request hung far beyond its time-out";
}

TEST(HttpForms, EncodingTable) {
    struct Case { std::wstring in; std::string out; };
    const Case cases[] = {
        {L"abcXYZ019-_.~", "abcXYZ019-_.~"},
        {L"3,3,12", "3%2C3%2C12"},
        {L"a b&c=d", "a+b%26c%3Dd"},
        {L"{7BEF}", "%7B7BEF%7D"},
        {L"\u00e9", "%C3%A9"},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out);
    EXPECT_EQ(EncodeForm({{L"a", L"1"}, {L"b c", L"x/y"}}), "a=1&b+c=x%2Fy");
    EXPECT_EQ(EncodeForm({}), "");
}

}  // namespace

namespace {

TEST(TestHttpServerHandler, AnswersWithTheHandlersStatusAndBodyAndRecordsTheRequest) {
    httptest::TestHttpServer server;
    ASSERT_TRUE(server.Running());
    server.SetHandler("/ver", [](const httptest::TRequest& r) {
        httptest::TAnswer a;
        a.Body = r.Method == "POST" ? "posted:" + r.Body : "got";
        return a;
    });
    server.SetHandler("/broken", [](const httptest::TRequest&) { return httptest::TAnswer{500, "no"}; });
    HttpClient::THttpResponse got = HttpClient::Get(server.Url("/ver?x=1"));
    ASSERT_TRUE(got.Ok);
    EXPECT_EQ(got.Body, "got");
    HttpClient::THttpResponse bad = HttpClient::Get(server.Url("/broken"));
    EXPECT_FALSE(bad.Ok);
    EXPECT_EQ(bad.StatusCode, 500u);
    EXPECT_EQ(server.RequestsTo("/ver").size(), 1u);
}

}  // namespace
