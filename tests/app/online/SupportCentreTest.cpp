// The support centre: the texts it builds (addresses, routing, script strings, the poll's answer),
// the poll against a local server, uploads with their limits, screen captures, and a server that is
// slow or missing.
#include <gtest/gtest.h>

#include <windows.h>
#include <exdispid.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/DialogSeam.h"
#include "app/FrmKQMain.h"
#include "app/SystemWork.h"
#include "app/online/UCatch.h"
#include "app/online/uSupport.h"
#include "app/SkinApply.h"
#include "app/online/uUploadFile.h"
#include "Controls/Vusk/VuskLabel.h"
#include "classlib/SysUtils.h"
#include "public/Messages.h"
#include "public/ProductInfo.h"
#include "public/PathAtUse.h"
#include "public/WebBrowserWithUI.h"
#include "public/WorkFolder.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/NoSystemWork.h"
#include "tests/app/TestPageHost.h"
#include "tests/app/VuskWindowCheck.h"
#include "tests/support/InputDriver.h"
#include "tests/support/MessageWindow.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestSupport.h"

using namespace uSupport;

namespace {

const std::wstring kApp = L"http://127.0.0.1:8/quillomarsh_feedback/index.php";
const std::string kAppPath = "/quillomarsh_feedback/index.php";

std::string QueryOf(const httptest::TRequest& r) {
    const size_t q = r.Target.find('?');
    return q == std::string::npos ? std::string() : r.Target.substr(q + 1);
}

}  // namespace

TEST(SupportTexts, ScriptStringsAreEscaped) {
    struct Case { std::wstring In, Out; };
    const Case cases[] = {
        {L"plain name.png", L"plain name.png"},
        {L"a\"b", L"a\\\"b"},
        {L"it's", L"it\\'s"},
        {L"C:\\Temp\\x.zip", L"C:\\\\Temp\\\\x.zip"},
        {L"line\r\nnext\ttab", L"line\\r\\nnext\\ttab"},
        {L"</script><b>&", L"\\u003C/script\\u003E\\u003Cb\\u003E\\u0026"},
        {std::wstring(L"nul\0end", 7), L"nul\\u0000end"},
        {L"sep\u2028par\u2029", L"sep\\u2028par\\u2029"},
        {L"\x1b\x7f", L"\\u001B\\u007F"},
        {L"\u4e2d\u6587", L"\u4e2d\u6587"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeScriptString(c.In), c.Out) << classlib::WideToUtf8(c.In);
    // A name that tries to end the string and run code stays one string argument.
    EXPECT_EQ(ScriptCall(L"uploadBegain", {L"x\");alert(1);//", L"png"}),
              L"uploadBegain(\"x\\\");alert(1);//\", \"png\")");
    EXPECT_EQ(ScriptCall(L"uploadCallback", {L"a.zip", L"%7B%7D"}), L"uploadCallback(\"a.zip\", \"%7B%7D\")");
}

TEST(SupportTexts, PollAnswersAreReadAsIdLists) {
    struct Case { std::string Text; std::vector<int> Ids; };
    const Case cases[] = {
        {"[]", {}},
        {"[{\"id\":5}]", {5}},
        {" [ {\"id\": 5, \"title\":\"x\"} , {\"title\":\"y\",\"id\":12} ] \r\n", {5, 12}},
        {"[{\"id\":-3},{\"id\":7,\"more\":{\"id\":99,\"list\":[1,2,{\"id\":4}]}}]", {-3, 7}},
        {"[{\"id\":\"8\"},{\"id\":1.5},{\"id\":2}]", {2}},      // only integer ids count
        {"[{\"name\":\"no id\"}, 3, \"text\", null]", {}},
        {"{\"id\":5}", {}},                                      // not an array
        {"[{\"id\":5}", {}},                                     // cut off
        {"[{\"id\":5}] trailing", {}},
        {"<html>Server error</html>", {}},
        {"", {}},
        {"[{\"id\":99999999999}]", {}},                          // does not fit an integer
        {"[{\"id\":1,}]", {}},
        {std::string(100, '[') + std::string(100, ']'), {}},    // too deep
    };
    for (const auto& c : cases) EXPECT_EQ(ParseWaitingAnswers(c.Text), c.Ids) << c.Text;
}

TEST(SupportTexts, StartPageAndIdentity) {
    EXPECT_EQ(StartPageAddress(kApp, {}), kApp + L"?to=home");
    EXPECT_EQ(StartPageAddress(kApp, {42}), kApp + L"?to=question&id=42");
    EXPECT_EQ(StartPageAddress(kApp, {1, 2}), kApp + L"?to=my-feedback");
    TIdentity id;
    id.Guid = L"{AB-12}";
    id.ProductId = 18;
    id.Version = L"2.1.3.433";
    id.SystemInfo = L"10.0.19045";
    id.Vip = 1;
    EXPECT_EQ(IdentitySuffix(id), L"&guid=%7BAB-12%7D&product_id=18&version=2.1.3.433&system_info=10.0.19045&vip=1");
    // A guid that would add fields of its own stays one field.
    id.Guid = L"x&vip=9";
    EXPECT_EQ(IdentitySuffix(id).find(L"&vip=9"), std::wstring::npos);
    EXPECT_EQ(PollAddress(kApp, L"g 1"), kApp + L"?to=fetch-unread-message&guid=g+1");
}

TEST(SupportTexts, NavigationRoutes) {
    TIdentity id;
    id.Guid = L"G";
    id.ProductId = 18;
    id.Version = L"1.0";
    id.SystemInfo = L"6.1.7601";
    id.Vip = 1;
    const std::wstring suffix = IdentitySuffix(id);
    struct Case { std::wstring Url; TRouteAction Action; std::wstring Target; };
    const Case cases[] = {
        {L"javascript:screenshot;", TRouteAction::Screenshot, L""},
        {L"javascript:add-image;", TRouteAction::AddImage, L""},
        {L"javascript:add-file;", TRouteAction::AddFile, L""},
        {L"javascript:alert(1)", TRouteAction::Block, L""},
        {L"file:///C:/Windows/win.ini", TRouteAction::Block, L""},
        {L"res://ieframe.dll/x.htm", TRouteAction::Block, L""},
        {L"mailto:a@b.c", TRouteAction::Block, L""},
        {L"about:blank", TRouteAction::Go, L""},
        {kApp + L"?to=home", TRouteAction::Go, L""},
        {L"https://elsewhere.example/page", TRouteAction::Go, L""},
        {kApp + L"?to=write-question", TRouteAction::Redirect, kApp + L"?to=write-question" + suffix},
        {kApp + L"?to=question&id=4", TRouteAction::Redirect, kApp + L"?to=question&id=4" + suffix},
        {kApp + L"?to=my-feedback", TRouteAction::Redirect, kApp + L"?to=my-feedback" + suffix},
        {L"HTTP://127.0.0.1:8/QUILLOMARSH_FEEDBACK/INDEX.PHP?TO=MY-FEEDBACK", TRouteAction::Redirect,
         L"HTTP://127.0.0.1:8/QUILLOMARSH_FEEDBACK/INDEX.PHP?TO=MY-FEEDBACK" + suffix},
        // Already carrying the identity: no second round.
        {kApp + L"?to=question&id=4" + suffix, TRouteAction::Go, L""},
        // The question pages are compared with their case.
        {L"HTTP://127.0.0.1:8/QUILLOMARSH_FEEDBACK/INDEX.PHP?TO=QUESTION", TRouteAction::Go, L""},
    };
    for (const auto& c : cases) {
        const TRoute r = RouteNavigation(c.Url, kApp, id);
        EXPECT_EQ(r.Action, c.Action) << classlib::WideToUtf8(c.Url);
        EXPECT_EQ(r.Url, c.Target) << classlib::WideToUtf8(c.Url);
    }
}

TEST(SupportTexts, EmulationValuesAndMimeTypes) {
    const std::pair<int, DWORD> values[] = {{0, 0}, {7, 0}, {8, 8000}, {9, 9000}, {10, 10000}, {11, 11000}, {12, 12000}, {13, 0}};
    for (const auto& v : values) EXPECT_EQ(EmulationValue(v.first), v.second) << v.first;
    const std::pair<const wchar_t*, const wchar_t*> types[] = {
        {L"C:\\a\\shot.PNG", L"image/png"}, {L"x.jpeg", L"image/jpeg"}, {L"x.jpg", L"image/jpeg"},
        {L"x.gif", L"image/gif"}, {L"logs.zip", L"application/zip"}, {L"a.7z", L"application/x-7z-compressed"},
        {L"a.rar", L"application/x-rar-compressed"}, {L"noext", L"application/octet-stream"},
        {L"C:\\dir.v2\\noext", L"application/octet-stream"}};
    for (const auto& t : types) EXPECT_EQ(uUploadFile::MimeTypeOf(t.first), t.second) << classlib::WideToUtf8(t.first);
}

// A capture is saved as a new PNG of the program's work folder (Wine keeps no access lists: the seam
// shows the folder as the administrators' alone), never in the temporary folder its starter names.
TEST(SupportTexts, CapturesAreSavedAsNewPngsOfTheWorkFolder) {
    testsupport::ScopedFakePathAtUse paths;
    testsupport::TempDir temp;
    testsupport::ScopedTempFolder tempFolder(temp.Path());
    const std::wstring a = SaveCaptureFile("first"), b = SaveCaptureFile("second");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(classlib::SameText(classlib::ExtractFileExt(a), L".png"));
    EXPECT_TRUE(classlib::StartsText(L"vusk", classlib::ExtractFileName(a)));
    EXPECT_TRUE(PathAtUse::IsSamePlace(classlib::ExtractFileDir(a), WorkFolder::Place()));
    EXPECT_EQ(testsupport::ReadBytes(a), "first");
    EXPECT_EQ(testsupport::ReadBytes(b), "second");
    EXPECT_TRUE(testsupport::NamesIn(temp.Path()).empty()) << "nothing is made in the temporary folder";
    DeleteFileW(a.c_str());
    DeleteFileW(b.c_str());
}

// A drag either way selects the same region.
TEST(CaptureForm, SelectionInEitherDirection) {
    const struct { POINT A, B; } drags[] = {{{10, 20}, {50, 60}}, {{50, 60}, {10, 20}}, {{50, 20}, {10, 60}}};
    for (const auto& d : drags) {
        const RECT r = UCatch::NormalisedSelection(d.A, d.B);
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 20);
        EXPECT_EQ(r.right, 50);
        EXPECT_EQ(r.bottom, 60);
    }
}

// The capture form through the mouse and keys: a click alone keeps it open; a drag from lower right
// to upper left is drawn while it goes and cuts that region with OK; Esc and the right button close
// it without a picture.
TEST(CaptureForm, MouseAndKeysSelectOrCancel) {
    auto make = [](UCatch::TFrmCatch& form) {
        form.Frozen.SetSize(100, 80);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x) form.Frozen.SetPixel(x, y, classlib::Color32Of(x, y, 7));
        form.Show();
        testinput::Settle();
    };
    {
        UCatch::TFrmCatch form(nullptr);
        make(form);
        testinput::Click(form, POINT{30, 30});
        EXPECT_EQ(form.ModalResult(), classlib::mrNone) << "a click without a drag keeps the form open";
        testinput::Press(form, POINT{60, 50});
        // The pointer is moved for real too: the system's own report of an earlier position can come
        // after the test's move and stand for the drag's end until the next move; a move is made again
        // until the system has nothing older to report (bounded).
        for (int tries = 0; tries < 20 && form.View().Pixel(40, 45) == form.Frozen.Pixel(40, 45); ++tries) {
            testinput::MoveTo(form, POINT{40, 45});
            testinput::Settle();
        }
        EXPECT_NE(form.View().Pixel(40, 45), form.Frozen.Pixel(40, 45)) << "the selection is drawn";
        testinput::Release(form, POINT{20, 10});
        EXPECT_EQ(form.ModalResult(), classlib::mrOk);
        ASSERT_EQ(form.Result.Width(), 40);
        ASSERT_EQ(form.Result.Height(), 40);
        EXPECT_EQ(form.Result.Pixel(0, 0) & 0xFFFFFF, classlib::Color32Of(20, 10, 7) & 0xFFFFFF);
        EXPECT_EQ(form.Result.Pixel(39, 39) & 0xFFFFFF, classlib::Color32Of(59, 49, 7) & 0xFFFFFF);
    }
    const struct {
        const char* What;
        std::function<void(UCatch::TFrmCatch&)> Act;
    } cancels[] = {
        {"Esc", [](UCatch::TFrmCatch&) { testinput::Key(VK_ESCAPE); }},
        {"right click", [](UCatch::TFrmCatch& f) { testinput::RightClick(f, POINT{50, 40}); }},
    };
    for (const auto& c : cancels) {
        UCatch::TFrmCatch form(nullptr);
        make(form);
        testinput::Focus(form);
        c.Act(form);
        EXPECT_EQ(form.ModalResult(), classlib::mrCancel) << c.What;
        EXPECT_TRUE(form.Result.Empty()) << c.What;
    }
}

namespace {

// A support centre on a test host whose main window is a message window; the web host is the local
// server (or a dead port).
class SupportCentre : public ::testing::Test {
protected:
    void SetUp() override {
        ProductInfo::TProductKeyLocation loc;
        loc.Root = key.Root();
        loc.Path = key.Path();
        loc.View = key.View();
        ProductInfo::SetProductKeyLocation(loc);
        DialogSeam::SetHandler([this](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
            dialogs.push_back(r);
            a.Result = r.Kind == DialogSeam::TDialogKind::MessageBox ? 1 : (pick.empty() ? 2 : 1);
            a.Path = pick;
            return true;
        });
        host.Owner = mainWindow.Handle();
    }
    void TearDown() override {
        delete centre;
        centre = nullptr;
        DialogSeam::SetHandler(nullptr);
        ProductInfo::ResetProductKeyLocation();
    }
    void UseHost(const std::wstring& web) { key.SetString(L"", L"WebHost", web); }
    TFrmVuskSupport& Make(const std::wstring& guid = L"GUID-1") {
        centre = CreateSupportCenter(nullptr, host, guid, 18, 1, L"2.1.3.433");
        centre->OnRunScript = [this](const std::wstring& code) { scripts.push_back(code); };
        return *centre;
    }
    bool WaitScripts(size_t n, DWORD ms = 15000) {
        return mainWindow.WaitUntil([&] { return scripts.size() >= n; }, ms);
    }
    // A dead port: a listener opened and closed again.
    static std::wstring DeadHost() {
        httptest::TestHttpServer s;
        const std::wstring url = s.Url("");
        return url;
    }

    testsupport::TestRegKey key;
    testsupport::TempDir dir;
    testsupport::MessageWindow mainWindow{{msg::WM_KQ_SUPPORT_REDRAW}};
    apptest::TTestPageHost host;
    httptest::TestHttpServer server;
    TFrmVuskSupport* centre = nullptr;
    std::vector<DialogSeam::TDialogRequest> dialogs;
    std::vector<std::wstring> scripts;
    std::wstring pick;
};

}  // namespace

// The poll asks with the guid, the main window is told, and two waiting answers open the list of the
// user's questions, which the browser is sent to with the identity; the count then drops to 0.
TEST_F(SupportCentre, PollCountsWaitingAnswersAndOpensTheList) {
    server.SetHandler(kAppPath, [](const httptest::TRequest& r) {
        httptest::TAnswer a;
        a.ContentType = "application/json";
        a.Body = r.Target.find("fetch-unread-message") != std::string::npos ? "[{\"id\":31},{\"id\":32}]" : "page";
        return a;
    });
    UseHost(server.Url(""));
    TFrmVuskSupport& c = Make(L"{GUID-1}");
    ASSERT_TRUE(mainWindow.WaitFor(msg::WM_KQ_SUPPORT_REDRAW, 0, 15000));
    EXPECT_EQ(c.WaitingCount(), 2);
    const auto polls = server.RequestsTo(kAppPath);
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(QueryOf(polls[0]), "to=fetch-unread-message&guid=%7BGUID-1%7D");
    EXPECT_EQ(polls[0].Headers.count("accept-charset"), 1u);

    c.OpenCenter();
    EXPECT_EQ(c.WaitingCount(), 0);
    const std::wstring list = server.Url(kAppPath) + L"?to=my-feedback";
    // Where a browser runs, its navigation event already sent it on with the identity.
    EXPECT_EQ(c.CurrentAddress().rfind(list, 0), 0u);
    bool cancel = false;
    c.BeforeNavigate(list, cancel);
    EXPECT_TRUE(cancel);
    EXPECT_EQ(c.CurrentAddress().rfind(list + L"&guid=%7BGUID-1%7D&product_id=18&version=2.1.3.433&system_info=", 0), 0u);
    // The window stands finished even where the system has no browser engine.
    kelmtest::Pump(200);
    EXPECT_TRUE(IsWindowVisible(c.Handle()));
    RECT r{};
    GetWindowRect(c.Handle(), &r);
    EXPECT_EQ(r.right - r.left, c.Width());
    classlib::TBitmap32 shot = kelmtest::GrabScreen(r);
    if (!kelmtest::HasContent(shot, 0.05)) shot = c.wsncpntr1->WindowBitmap();
    EXPECT_FALSE(kelmtest::SaveResult(shot, L"support_centre.png").empty());
    // A second opening keeps the page as the user left it.
    const std::wstring now = c.CurrentAddress();
    c.Hide();
    c.OpenCenter();
    EXPECT_EQ(c.CurrentAddress(), now);
}

// One waiting answer opens that question; an answer that is not a list leaves nothing waiting.
TEST_F(SupportCentre, OneAnswerOpensItsQuestionAndBadAnswersCountNothing) {
    std::string answer = "[{\"id\":77}]";
    server.SetHandler(kAppPath, [&answer](const httptest::TRequest&) {
        httptest::TAnswer a;
        a.Body = answer;
        return a;
    });
    UseHost(server.Url(""));
    {
        TFrmVuskSupport& c = Make();
        ASSERT_TRUE(mainWindow.WaitFor(msg::WM_KQ_SUPPORT_REDRAW, 0, 15000));
        EXPECT_EQ(c.WaitingCount(), 1);
        c.OpenCenter();
        EXPECT_EQ(c.CurrentAddress().rfind(server.Url(kAppPath) + L"?to=question&id=77", 0), 0u);
        delete centre;
        centre = nullptr;
    }
    answer = "<html>500</html>";
    mainWindow.Clear();
    TFrmVuskSupport& c = Make();
    ASSERT_TRUE(mainWindow.WaitFor(msg::WM_KQ_SUPPORT_REDRAW, 0, 15000));
    EXPECT_EQ(c.WaitingCount(), 0);
    c.OpenCenter();
    EXPECT_EQ(c.CurrentAddress(), server.Url(kAppPath) + L"?to=home");
}

// An archive the page asks for reaches the server as the form field "file" with its name and bytes;
// the page is told when it begins and gets the server's answer, URL-encoded.
TEST_F(SupportCentre, UploadReachesTheServerAndThePageGetsTheAnswer) {
    server.SetHandler(kAppPath, [](const httptest::TRequest& r) {
        httptest::TAnswer a;
        a.Body = r.Method == "POST" ? "{\"ok\":1,\"name\":\"logs \\\"1\\\"\"}" : "[]";
        return a;
    });
    UseHost(server.Url(""));
    TFrmVuskSupport& c = Make();
    pick = dir.WriteBytes(L"logs.zip", std::string("PK\x03\x04 archive bytes", 20));
    bool cancel = false;
    c.BeforeNavigate(L"javascript:add-file;", cancel);
    EXPECT_TRUE(cancel);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0].Filter.find(L"*.zip;*.rar;*.7z"), std::wstring::npos);
    EXPECT_EQ(c.UploadPath(), pick);
    // A second upload while one runs does nothing.
    EXPECT_FALSE(c.UploadFile(pick));
    ASSERT_TRUE(WaitScripts(2));
    EXPECT_EQ(scripts[0], L"uploadBegain(\"logs.zip\", \"zip\")");
    EXPECT_EQ(scripts[1], L"uploadCallback(\"logs.zip\", \"%7B%22ok%22%3A1%2C%22name%22%3A%22logs+%5C%221%5C%22%22%7D\")");
    EXPECT_TRUE(c.UploadPath().empty());
    std::vector<httptest::TRequest> posts;
    for (const auto& r : server.RequestsTo(kAppPath))
        if (r.Method == "POST") posts.push_back(r);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(QueryOf(posts[0]), "to=upload-file");
    EXPECT_EQ(posts[0].Headers["user-agent"], "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; Maxthon)");
    EXPECT_NE(posts[0].Headers["content-type"].find("multipart/form-data; boundary="), std::string::npos);
    EXPECT_NE(posts[0].Body.find("name=\"file\"; filename=\"logs.zip\""), std::string::npos);
    EXPECT_NE(posts[0].Body.find("Content-Type: application/zip"), std::string::npos);
    EXPECT_NE(posts[0].Body.find(std::string("PK\x03\x04 archive bytes", 20)), std::string::npos);
    EXPECT_TRUE(classlib::FileExists(pick)) << "the user's own file stays";
}

// Exactly 5 MB is uploaded; one byte more is refused with the warning and nothing is sent.
TEST_F(SupportCentre, FilesAboveFiveMegabytesAreRefused) {
    server.SetHandler(kAppPath, [](const httptest::TRequest&) { return httptest::TAnswer{200, "{}"}; });
    UseHost(server.Url(""));
    TFrmVuskSupport& c = Make();
    auto sized = [&](const wchar_t* name, LONGLONG size) {
        const std::wstring path = dir.Path() + L"\\" + name;
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        LARGE_INTEGER li;
        li.QuadPart = size;
        SetFilePointerEx(h, li, nullptr, FILE_BEGIN);
        SetEndOfFile(h);
        CloseHandle(h);
        return path;
    };
    const std::wstring over = sized(L"big.png", kMaxUploadBytes + 1);
    EXPECT_FALSE(c.UploadFile(over));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Text, L"The file can't be larger than 5M");
    EXPECT_EQ(dialogs[0].Caption, L"Confirm");
    EXPECT_TRUE(c.UploadPath().empty());
    const std::wstring exact = sized(L"edge.png", kMaxUploadBytes);
    ASSERT_TRUE(c.UploadFile(exact));
    ASSERT_TRUE(WaitScripts(2, 30000));
    size_t posts = 0;
    for (const auto& r : server.RequestsTo(kAppPath)) {
        if (r.Method != "POST") continue;
        ++posts;
        EXPECT_GT(r.Body.size(), kMaxUploadBytes);
        EXPECT_NE(r.Body.find("filename=\"edge.png\""), std::string::npos);
    }
    EXPECT_EQ(posts, 1u);
    DeleteFileW(over.c_str());
    DeleteFileW(exact.c_str());
}

// The centre wears the skinned non-client frame (a green caption band 30 high and border, logo and
// close button only, the browser's area 680 x 420 below it) and answers in the skinned message box:
// Enter gives the first button's result, Escape the last one's, through real keys. The size warning
// comes up in that box and Enter closes it.
TEST_F(SupportCentre, SkinnedFrameAndMessageBoxAnswerEnterAndEscape) {
    server.SetHandler(kAppPath, [](const httptest::TRequest&) { return httptest::TAnswer{200, "[]"}; });
    UseHost(server.Url(""));
    TFrmVuskSupport& c = Make();
    EXPECT_EQ(apptest::KelmControlsIn(c, c), 0);
    EXPECT_EQ(apptest::CountOf<vusk::TVuskPanel>(c), 1);
    ASSERT_TRUE(c.wsncpntr1->Hooked());
    EXPECT_EQ(c.wsncpntr1->Resource(), c.wsncrsrc1);
    EXPECT_EQ(c.wsncpntr1->CaptionHeight(), 30);
    RECT client{};
    GetClientRect(c.Handle(), &client);
    EXPECT_EQ(client.right, 680);
    EXPECT_EQ(client.bottom, 420);
    c.OpenCenter();
    kelmtest::Pump(200);
    std::vector<vusk::TVuskNcBtnEnum> shown;
    for (const auto& b : c.wsncpntr1->ButtonList()) shown.push_back(b->Btn->Kind());
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_NE(std::find(shown.begin(), shown.end(), vusk::TVuskNcBtnEnum::wnbClose), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), vusk::TVuskNcBtnEnum::wnbLogo), shown.end());
    const classlib::TBitmap32& frame = c.wsncpntr1->WindowBitmap();
    ASSERT_GT(frame.Width(), 400);
    // The main window in its designed look: the caption band and border in the designed frame's
    // colour (blue), as the main window's own caption band.
    const classlib::TColor designed = c.SkinColour();
    EXPECT_GT(designed & 0xFF0000, (designed & 0xFF) << 16) << "a blue band";
    EXPECT_EQ(frame.Pixel(400, 10) & 0xFFFFFFu, classlib::Color32(designed) & 0xFFFFFFu) << "the caption band";
    EXPECT_EQ(frame.Pixel(0, 200) & 0xFFFFFFu, classlib::Color32(designed) & 0xFFFFFFu) << "the border";
    // A skin chosen while the centre is open reaches it at once, and so does the way back.
    host.FrameSkinValue = TFrameSkin{nullptr, 0x0044A83A};
    SkinApply::BroadcastSkinChange();
    kelmtest::Pump(100);
    EXPECT_EQ(c.wsncpntr1->WindowBitmap().Pixel(400, 10) & 0xFFFFFFu, classlib::Color32(0x0044A83A) & 0xFFFFFFu);
    kelmtest::SaveResult(c.wsncpntr1->WindowBitmap(), L"support_centre_green_skin.png");
    host.FrameSkinValue = TFrameSkin{};
    SkinApply::BroadcastSkinChange();
    kelmtest::Pump(100);
    EXPECT_EQ(c.wsncpntr1->WindowBitmap().Pixel(400, 10) & 0xFFFFFFu, classlib::Color32(designed) & 0xFFFFFFu);

    // The real box, not the test's answers.
    DialogSeam::SetHandler([](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer&) {
        return r.Kind != DialogSeam::TDialogKind::MessageBox;
    });
    using vusk::MsgBtn;
    using vusk::TMsgDlgBtn;
    struct Case {
        vusk::TMsgDlgButtons Buttons;
        WORD Key;
        int Result;
    };
    const Case cases[] = {
        {MsgBtn(TMsgDlgBtn::mbYes) | MsgBtn(TMsgDlgBtn::mbNo), VK_RETURN, classlib::mrYes},
        {MsgBtn(TMsgDlgBtn::mbYes) | MsgBtn(TMsgDlgBtn::mbNo), VK_ESCAPE, classlib::mrNo},
        {MsgBtn(TMsgDlgBtn::mbOK) | MsgBtn(TMsgDlgBtn::mbCancel), VK_ESCAPE, classlib::mrCancel},
        {MsgBtn(TMsgDlgBtn::mbOK), VK_RETURN, classlib::mrOk},
    };
    bool shot = false;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Key == VK_RETURN ? "Enter" : "Escape");
        bool answered = false;
        testinput::WhenReady(
            [&] { return c.wmsg1->ShowingForm() && IsWindowVisible(c.wmsg1->ShowingForm()->Handle()); },
            [&] {
                vusk::TMessageForm* box = c.wmsg1->ShowingForm();
                EXPECT_NE(box->DefaultButton, nullptr);
                EXPECT_EQ(box->Message->Caption(), L"Send the question?");
                if (!shot) {
                    shot = true;
                    kelmtest::Pump(150);
                    EXPECT_FALSE(kelmtest::SaveResult(apptest::WindowShot(*box, &c.wmsg1->WindowBitmap()),
                                                      L"support_message_box.png")
                                     .empty());
                }
                answered = true;
                testinput::Key(k.Key);
            });
        const int result = c.wmsg1->MessageDlg(L"Confirm", L"Send the question?", vusk::TMsgDlgType::mtConfirmation,
                                               k.Buttons, &c);
        EXPECT_TRUE(answered);
        EXPECT_FALSE(testinput::ActionPending());
        EXPECT_EQ(result, k.Result);
    }

    // The size warning in the same box.
    const std::wstring over = dir.WriteFile(L"big.zip", static_cast<size_t>(kMaxUploadBytes + 1));
    std::wstring warned;
    testinput::WhenReady(
        [&] { return c.wmsg1->ShowingForm() && IsWindowVisible(c.wmsg1->ShowingForm()->Handle()); },
        [&] {
            warned = c.wmsg1->ShowingForm()->Message->Caption();
            testinput::Key(VK_RETURN);
        });
    EXPECT_FALSE(c.UploadFile(over));
    EXPECT_EQ(warned, L"The file can't be larger than 5M");
    EXPECT_EQ(c.wmsg1->ShowingForm(), nullptr);
    EXPECT_TRUE(c.UploadPath().empty());
}

// A screen capture goes up as a unique temporary PNG, which is removed afterwards.
TEST_F(SupportCentre, CaptureIsUploadedFromATemporaryFileThatIsRemoved) {
    testsupport::ScopedFakePathAtUse paths;   // the work folder reads as the administrators' alone
    server.SetHandler(kAppPath, [](const httptest::TRequest&) { return httptest::TAnswer{200, "{\"ok\":1}"}; });
    UseHost(server.Url(""));
    TFrmVuskSupport& c = Make();
    int captures = 0;
    c.RunCapture = [&](classlib::TPngImage& png) {
        ++captures;
        if (captures == 1) return false;   // the user pressed Esc
        png.CreateBlank(classlib::COLOR_RGB, 8, 12, 9);
        return true;
    };
    bool cancel = false;
    c.BeforeNavigate(L"javascript:screenshot;", cancel);
    EXPECT_TRUE(cancel);
    EXPECT_TRUE(c.UploadPath().empty()) << "nothing is uploaded without a capture";
    c.BeforeNavigate(L"javascript:screenshot;", cancel);
    const std::wstring path = c.UploadPath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(classlib::StartsText(L"vus", classlib::ExtractFileName(path)));
    ASSERT_TRUE(WaitScripts(2));
    EXPECT_EQ(scripts[1].rfind(L"uploadCallback(\"" + classlib::ExtractFileName(path) + L"\"", 0), 0u);
    EXPECT_TRUE(mainWindow.WaitUntil([&] { return !classlib::FileExists(path); }, 30000)) << "the capture is removed";
    std::string posted;
    for (const auto& r : server.RequestsTo(kAppPath))
        if (r.Method == "POST") posted = r.Body;
    EXPECT_NE(posted.find("Content-Type: image/png"), std::string::npos);
    EXPECT_NE(posted.find("\x89PNG"), std::string::npos);
}

// Where the work folder is not the administrators' alone, a capture is not saved anywhere else: the
// centre says so and sends nothing, and the temporary folder its starter names stays empty.
TEST_F(SupportCentre, ACaptureWithoutTheWorkFolderIsRefusedWithAMessage) {
    testsupport::ScopedFakePathAtUse paths;
    paths.fake->SetSecurity(L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)");   // everyone may write
    testsupport::TempDir temp;
    testsupport::ScopedTempFolder tempFolder(temp.Path());
    server.SetHandler(kAppPath, [](const httptest::TRequest&) { return httptest::TAnswer{200, "{\"ok\":1}"}; });
    UseHost(server.Url(""));
    TFrmVuskSupport& c = Make();
    c.RunCapture = [&](classlib::TPngImage& png) {
        png.CreateBlank(classlib::COLOR_RGB, 8, 12, 9);
        return true;
    };
    bool cancel = false;
    c.BeforeNavigate(L"javascript:screenshot;", cancel);
    EXPECT_TRUE(c.UploadPath().empty()) << "nothing is uploaded";
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0].Text.find(L"The screen capture could not be saved"), std::wstring::npos);
    EXPECT_NE(dialogs[0].Text.find(WorkFolder::RefusedText()), std::wstring::npos);
    EXPECT_TRUE(testsupport::NamesIn(temp.Path()).empty()) << "nothing is made in the temporary folder";
    for (const auto& r : server.RequestsTo(kAppPath)) EXPECT_NE(r.Method, "POST");
}

// No server: the poll tells the main window with nothing waiting, the upload gives the page the
// failure answer, and the centre stays usable. A server that never answers does not hold the window.
// Where the system gives the centre no browser engine (this prefix has none), the window is no empty
// white area: it says what cannot be shown, why, and the support address to write to instead.
TEST_F(SupportCentre, WithoutABrowserEngineTheWindowSaysWhyAndWhereToWrite) {
    UseHost(DeadHost());
    TFrmVuskSupport& c = Make();
    // The prefix has no HTML engine: the HTML document class cannot be made.
    const CLSID htmlDocument = {0x25336920, 0x03F9, 0x11CF, {0x8F, 0xD0, 0x00, 0xAA, 0x00, 0x68, 0x6F, 0x13}};
    IUnknown* document = nullptr;
    if (SUCCEEDED(CoCreateInstance(htmlDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&document)))) {
        document->Release();
        GTEST_SKIP() << "this system has an HTML engine";
    }
    EXPECT_FALSE(TFrmVuskSupport::HtmlEngineAvailable());
    c.OpenCenter();
    EXPECT_FALSE(c.BrowserCreated()) << "no empty browser control";
    kelmtest::Pump(200);
    ASSERT_NE(c.lblnobrowser, nullptr);
    EXPECT_TRUE(c.lblnobrowser->Visible());
    std::wstring mail = ProductInfo::DefaultProductUrl(ProductInfo::ukSupport);
    mail = mail.substr(mail.find(L':') + 1);
    const std::wstring& text = c.lblnobrowser->Caption();
    for (const std::wstring& part : {std::wstring(L"cannot be shown"), std::wstring(L"no web browser engine"), mail})
        EXPECT_NE(text.find(part), std::wstring::npos) << classlib::WideToUtf8(part) << " in " << classlib::WideToUtf8(text);
    {
        // The whole text fits the label once wrapped at its width.
        HDC dc = GetDC(nullptr);
        const HGDIOBJ old = SelectObject(dc, c.lblnobrowser->Font().Handle());
        RECT need{0, 0, c.lblnobrowser->Width(), 0};
        std::wstring t = text;
        DrawTextW(dc, t.data(), static_cast<int>(t.size()), &need, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        EXPECT_LE(need.bottom, c.lblnobrowser->Height()) << "the whole text shows";
    }
    // On screen: dark text in the area that stood white and empty.
    RECT area{};
    GetWindowRect(c.pnlbrowser->Handle(), &area);
    const classlib::TBitmap32 shot = kelmtest::GrabScreen(area);
    int ink = 0;
    for (int y = 0; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x) ink += (shot.Pixel(x, y) & 0xFF) < 0x90;
    EXPECT_GT(ink, 300) << "the notice is drawn";
    RECT r{};
    GetWindowRect(c.Handle(), &r);
    EXPECT_FALSE(kelmtest::SaveResult(kelmtest::GrabScreen(r), L"support_centre_no_browser.png").empty());
}

// Opened, the centre has the keyboard, and Esc closes it as its close button does (it stayed open:
// only the mouse could close it); opened again it shows what it showed.
TEST_F(SupportCentre, EscClosesTheCentreWhereNoPageHasTheKeys) {
    UseHost(DeadHost());
    TFrmVuskSupport& c = Make();
    c.OpenCenter();
    if (c.BrowserCreated()) GTEST_SKIP() << "the keys belong to the page the browser shows";
    kelmtest::Pump(100);
    ASSERT_TRUE(IsWindowVisible(c.Handle()));
    const HWND focus = GetFocus();
    EXPECT_TRUE(focus == c.Handle() || IsChild(c.Handle(), focus)) << "the centre has the keyboard when opened";
    const std::wstring address = c.CurrentAddress();
    testinput::Key(VK_ESCAPE);
    kelmtest::Pump(50);
    EXPECT_FALSE(IsWindowVisible(c.Handle())) << "Esc closes the centre";
    c.OpenCenter();
    kelmtest::Pump(50);
    EXPECT_TRUE(IsWindowVisible(c.Handle()));
    EXPECT_EQ(c.CurrentAddress(), address);
    RECT r{};
    GetWindowRect(c.Handle(), &r);
    EXPECT_FALSE(kelmtest::SaveResult(kelmtest::GrabScreen(r), L"support_centre_reopened.png").empty());
}

TEST_F(SupportCentre, MissingOrSlowServerNeverBlocksTheWindow) {
    UseHost(DeadHost());
    TFrmVuskSupport& c = Make();
    ASSERT_TRUE(mainWindow.WaitFor(msg::WM_KQ_SUPPORT_REDRAW, 0, 15000));
    EXPECT_EQ(c.WaitingCount(), 0);
    const DWORD t0 = GetTickCount();
    c.OpenCenter();
    EXPECT_LT(GetTickCount() - t0, 2000u);
    EXPECT_TRUE(IsWindowVisible(c.Handle()));
    ASSERT_TRUE(c.UploadFile(dir.WriteBytes(L"a.png", "png")));
    ASSERT_TRUE(WaitScripts(2));
    EXPECT_EQ(scripts[1], L"uploadCallback(\"a.png\", \"%7B%22err%22%3A%22upload+failure%22%7D\")");
    EXPECT_TRUE(c.UploadPath().empty());
    delete centre;
    centre = nullptr;

    // A server that answers only after the window is long done with it.
    server.SetHandler(kAppPath, [](const httptest::TRequest&) {
        httptest::TAnswer a;
        a.Body = "[{\"id\":1}]";
        a.DelayMs = 3000;
        return a;
    });
    UseHost(server.Url(""));
    mainWindow.Clear();
    scripts.clear();
    const DWORD t1 = GetTickCount();
    TFrmVuskSupport& slow = Make();
    slow.OpenCenter();
    ASSERT_TRUE(slow.UploadFile(dir.WriteBytes(L"b.png", "png")));
    EXPECT_LT(GetTickCount() - t1, 2000u) << "the window waited for the server";
    EXPECT_EQ(slow.CurrentAddress(), server.Url(kAppPath) + L"?to=home");
    // The window goes while the server still holds the requests: nothing reaches it afterwards.
    delete centre;
    centre = nullptr;
    EXPECT_TRUE(mainWindow.WaitFor(msg::WM_KQ_SUPPORT_REDRAW, 0, 15000));
    kelmtest::Pump(500);
}

// A navigation while an upload runs clears it: the page is not told about that upload.
TEST_F(SupportCentre, NavigationDuringAnUploadForgetsIt) {
    server.SetHandler(kAppPath, [](const httptest::TRequest& r) {
        httptest::TAnswer a;
        a.Body = "{}";
        if (r.Method == "POST") a.DelayMs = 800;
        return a;
    });
    UseHost(server.Url(""));
    TFrmVuskSupport& c = Make();
    ASSERT_TRUE(c.UploadFile(dir.WriteBytes(L"c.png", "png")));
    c.NavigateComplete();
    EXPECT_TRUE(c.UploadPath().empty());
    kelmtest::Pump(2500);
    for (const auto& s : scripts) EXPECT_EQ(s.find(L"uploadCallback"), std::wstring::npos) << classlib::WideToUtf8(s);
}

// The main window makes the centre at start with the installation's guid; the poll's waiting answer
// puts the unread dot on the support button, and opening the centre takes it away.
TEST(SupportButton, PollSetsTheUnreadDotAndOpeningClearsIt) {
    SystemWork::SetApi(std::make_shared<apptest::NoSystemWork>());
    testsupport::TestRegKey key;
    ProductInfo::TProductKeyLocation loc;
    loc.Root = key.Root();
    loc.Path = key.Path();
    loc.View = key.View();
    ProductInfo::SetProductKeyLocation(loc);
    DialogSeam::SetHandler([](const DialogSeam::TDialogRequest&, DialogSeam::TDialogAnswer& a) {
        a.Result = 1;
        return true;
    });
    httptest::TestHttpServer server;
    server.SetHandler(kAppPath, [](const httptest::TRequest& r) {
        httptest::TAnswer a;
        a.Body = r.Target.find("fetch-unread-message") != std::string::npos ? "[{\"id\":3}]" : "page";
        return a;
    });
    key.SetString(L"", L"WebHost", server.Url(""));
    testsupport::TempDir dir;
    const std::wstring prog = dir.Path() + L"\\";
    CreateDirectoryW((prog + L"Languages").c_str(), nullptr);
    CopyFileW((classlib::GetModuleFolder() + L"bin\\Languages\\English.ini").c_str(),
              (prog + L"Languages\\English.ini").c_str(), FALSE);
    dir.WriteBytes(L"config.ini", "[General]\r\nLanguage=English\r\nSetupGuid=G-77\r\nSetupVer=2.1.3.433\r\n");
    TStartInfo start;
    start.ProgramFolder = prog;
    start.ExePath = prog + L"Corvane.exe";
    auto* main = new TFrmKQMain(start);
    main->Show();
    const classlib::TColor32 dot = classlib::Color32Of(0xE8, 0x30, 0x2A);
    auto dotShown = [&] {
        const RECT b{main->btnSupport->Left(), main->btnSupport->Top(), main->btnSupport->Left() + main->btnSupport->Width(),
                     main->btnSupport->Top() + main->btnSupport->Height()};
        return main->dfrm1->BackBuffer && main->dfrm1->BackBuffer->PixelS(b.right - 5, b.top + 5) == dot;
    };
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return main->Support && main->Support->WaitingCount() == 1; }, 15000));
    EXPECT_TRUE(kelmtest::PumpUntil(dotShown, 30000));
    const auto polls = server.RequestsTo(kAppPath);
    ASSERT_FALSE(polls.empty());
    EXPECT_NE(polls[0].Target.find("guid=G-77"), std::string::npos);
    EXPECT_EQ(main->Support->Identity.ProductId, 18);
    EXPECT_EQ(main->Support->Identity.Vip, 1);
    // The start-up install record has brought SetupVer up to the running version by then.
    EXPECT_FALSE(main->Settings.SetupVer.empty());
    EXPECT_EQ(main->Support->Identity.Version, main->Settings.SetupVer);
    RECT r{};
    GetWindowRect(main->Handle(), &r);
    kelmtest::SaveResult(*main->dfrm1->BackBuffer, L"support_button_dot.png");

    testinput::Click(*main->btnSupport);
    EXPECT_EQ(main->Support->WaitingCount(), 0);
    EXPECT_TRUE(IsWindowVisible(main->Support->Handle()));
    EXPECT_TRUE(kelmtest::PumpUntil([&] { return !dotShown(); }, 30000));
    delete main;
    DialogSeam::SetHandler(nullptr);
    SystemWork::SetApi(nullptr);
    ProductInfo::ResetProductKeyLocation();
}

// The page's special links are not addresses the browser host goes to: it cancels them and hands
// them to the centre, which acts on the three it knows.
TEST(SupportBrowserLinks, RefusedLinksReachTheCentreAndStayCancelled) {
    WebBrowserWithUI::TWebBrowserWithUI browser;
    std::vector<std::wstring> refused;
    int asked = 0;
    browser.OnBeforeNavigate = [&](const std::wstring&, bool&) { ++asked; };
    browser.OnRefusedNavigate = [&](const std::wstring& url) { refused.push_back(url); };
    auto fire = [&](const wchar_t* url) {
        VARIANT_BOOL cancel = VARIANT_FALSE;
        VARIANT address;
        VariantInit(&address);
        address.vt = VT_BSTR;
        address.bstrVal = SysAllocString(url);
        VARIANT args[7];
        for (VARIANT& a : args) VariantInit(&a);
        args[6].vt = VT_DISPATCH;
        args[5].vt = VT_BYREF | VT_VARIANT;
        args[5].pvarVal = &address;
        args[0].vt = VT_BYREF | VT_BOOL;
        args[0].pboolVal = &cancel;
        DISPPARAMS params{args, nullptr, 7, 0};
        browser.EventSink()->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        VariantClear(&address);
        return cancel == VARIANT_TRUE;
    };
    EXPECT_TRUE(fire(L"javascript:screenshot;"));
    EXPECT_TRUE(fire(L"file:///C:/x.txt"));
    EXPECT_FALSE(fire(L"https://help.example/"));
    EXPECT_EQ(refused, (std::vector<std::wstring>{L"javascript:screenshot;", L"file:///C:/x.txt"}));
    EXPECT_EQ(asked, 1);
}

namespace {
// Drives the capture form once it is up: a drag from (260, 200) back to (100, 80) with the left button.
struct TCaptureDriver {
    static inline int Steps = 0;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        HWND form = FindWindowW(L"TFrmCatch", nullptr);
        if (!form || !IsWindowVisible(form)) return;
        ++Steps;
        if (Steps == 3) PostMessageW(form, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(260, 200));
        if (Steps == 4) PostMessageW(form, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(180, 150));
        if (Steps == 5) {
            RECT r{};
            GetWindowRect(form, &r);
            kelmtest::SaveResult(kelmtest::GrabScreen(r), L"support_capture_form.png");
            PostMessageW(form, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 80));
        }
        if (Steps == 6) PostMessageW(form, WM_LBUTTONUP, 0, MAKELPARAM(100, 80));
        if (Steps > 40) {
            KillTimer(nullptr, id);
            PostMessageW(form, WM_KEYDOWN, VK_ESCAPE, 0);
        }
    }
};
}  // namespace

// The real capture form over the screen: a drag from lower right to upper left uploads that region.
TEST_F(SupportCentre, ScreenCaptureByDraggingIsUploaded) {
    testsupport::ScopedFakePathAtUse paths;   // the work folder reads as the administrators' alone
    server.SetHandler(kAppPath, [](const httptest::TRequest&) { return httptest::TAnswer{200, "{\"ok\":1}"}; });
    UseHost(server.Url(""));
    TFrmVuskSupport& c = Make();
    c.OpenCenter();
    kelmtest::Pump(100);
    TCaptureDriver::Steps = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, &TCaptureDriver::Tick);
    bool cancel = false;
    c.BeforeNavigate(L"javascript:screenshot;", cancel);
    KillTimer(nullptr, timer);
    EXPECT_TRUE(cancel);
    EXPECT_TRUE(IsWindowVisible(c.Handle())) << "the centre shows again";
    const std::wstring path = c.UploadPath();
    ASSERT_FALSE(path.empty()) << "no region was captured";
    ASSERT_TRUE(WaitScripts(2));
    std::string posted;
    for (const auto& r : server.RequestsTo(kAppPath))
        if (r.Method == "POST") posted = r.Body;
    const size_t at = posted.find("\x89PNG\r\n\x1a\n");
    ASSERT_NE(at, std::string::npos);
    classlib::TPngImage png;
    ASSERT_TRUE(png.LoadFromBytes(posted.substr(at)));
    EXPECT_EQ(png.Width(), 160);
    EXPECT_EQ(png.Height(), 120);
    EXPECT_TRUE(mainWindow.WaitUntil([&] { return !classlib::FileExists(path); }, 30000));
}
