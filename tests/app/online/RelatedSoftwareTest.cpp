// The related software block of the rating dialog against a local rating service: the first
// request sends version "0" and keeps the block; a later dialog is told its block is current and
// shows it from the cache; logos are downloaded once into the logo folder under the plain name of
// their address; only web addresses are fetched or opened; a failed request leaves the area empty.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/dialogs/uRelated.h"
#include "app/dialogs/uSoftRate.h"
#include "app/dialogs/uSoftRateNet.h"
#include "classlib/SysUtils.h"
#include "tests/app/TestPageWindow.h"
#include "tests/app/online/RatingTestKit.h"
#include "tests/support/InputDriver.h"

using namespace ratingtest;
using UServicesFun::TSoftRateInfo;

namespace {

// Builds one entry of a block's "product" array by plain joining. Nothing is escaped, so the
// arguments must hold no quotes or backslashes, and counts goes in as raw JSON, for example
// {"4":2}. The version is fixed at "1.0" and the description at "About " plus the name, which the
// tests rely on for captions and for a text short enough to fit.
std::string Product(const std::string& name, const std::string& logo, const std::string& link, const std::string& counts) {
    return "{\"p_name\":\"" + name + "\",\"p_ver\":\"1.0\",\"introduction\":\"About " + name + "\",\"link\":\"" + link +
           "\",\"logo\":\"" + logo + "\",\"fraction\":" + counts + "}";
}

// Holds one page window and at most one rating dialog on it. Each test makes its own service
// first, so that the statistics host is set before Open sends anything. That service is a local of
// the test body and is gone before TearDown closes the dialog, so a test calls WaitSettled before
// it ends.
class RelatedSoftware : public ::testing::Test {
protected:
    void SetUp() override {
        classlib::CheckSynchronize();
        window = std::make_unique<apptest::TTestPageWindow>(860, 600);
        info.ProductName = L"Some Service";
        info.TypeId = 1;
    }
    void TearDown() override {
        // The dialog goes first because it was built on the window and its Host.
        dialog.reset();
        window.reset();
        // The opener is shared by all panels and outlives a test. One test installs a lambda that
        // refers to its own local vector, so it must not stay set for the next test.
        TFrmRelated::SetLinkOpener(nullptr);
    }
    // Makes the dialog and shows it for info. The returned reference is valid only until dialog is
    // reset or replaced. A second call would build the new dialog before the old one is destroyed,
    // so reset dialog first when the two must not overlap.
    TFrmRate& Open() {
        dialog = std::make_unique<TFrmRate>(&window->Window(), window->Host, nullptr);
        dialog->ShowProgram(info, false);
        dialog->Show();
        dialog->FormShow();
        return *dialog;
    }
    // Both conditions are needed: the request's answer is what names the logos, so downloads can
    // still be running after the request has ended. A timeout fails the test but returns only from
    // this helper, and the caller goes on.
    void WaitSettled() {
        ASSERT_TRUE(WaitFor([&] { return !dialog->AdRequestRunning() && dialog->LogoDownloadsRunning() == 0; }));
        kelmtest::Pump(30);
    }
    // The folder comes with its trailing backslash, as the callers append names directly.
    std::wstring Data() { return window->Host.DataFolder(); }

    std::unique_ptr<apptest::TTestPageWindow> window;
    // Declared after window, so that it is also destroyed before it if TearDown does not get to
    // run.
    std::unique_ptr<TFrmRate> dialog;
    TSoftRateInfo info;
};

TEST_F(RelatedSoftware, FirstBlockIsKeptAndLaterShownFromTheCache) {
    RatingService service;
    service.server.SetFile("/img/one.png", LogoPng(0xFF2E86DE));
    service.server.SetFile("/img/two.png", LogoPng(0xFF27AE60));
    const std::string base = "http://127.0.0.1:" + std::to_string(service.server.Port());
    // The first logo address carries a query and the second does not. The counts differ in form
    // too: one lists all five scores, the other only "5".
    const std::string block = "{\"type_id\":1,\"ad_ver\":\"7\",\"product\":[" +
                              Product("One", base + "/img/one.png?size=32", "https://example.org/one",
                                      "{\"1\":1,\"2\":0,\"3\":0,\"4\":0,\"5\":2}") +
                              "," + Product("Two", base + "/img/two.png", "https://example.org/two", "{\"5\":4}") + "]}";
    service.Answer("post_ad", block);
    TFrmRate& first = Open();
    WaitSettled();
    // The fields are compared as an ordered list, so their order in the posted form matters as
    // well as their values.
    const TFields sent{{"type_id", "1"}, {"ad_ver", "0"}};
    EXPECT_EQ(service.LastFields("post_ad"), sent) << "no cache yet: version 0";
    ASSERT_EQ(first.Products().size(), 2u);
    // Product One has one rating of 1 and two of 5: 3 ratings with a sum of 11, and 2 x 11 / 3 =
    // 7.33 is cut to 7 half stars. Product Two has four ratings of 5, so 2 x 20 / 4 = 10, the full
    // score.
    EXPECT_EQ(first.Products()[0].Rating, 7);
    EXPECT_EQ(first.Products()[0].RateCount, 3);
    EXPECT_EQ(first.Products()[1].Rating, 10);
    ASSERT_EQ(first.RelatedPanels().size(), 2u);
    EXPECT_TRUE(classlib::FileExists(Data() + L"softlogo\\one.png")) << "the query is not part of the name";
    EXPECT_TRUE(classlib::FileExists(Data() + L"softlogo\\two.png"));
    // The server counts requests by path, so the one sent with "?size=32" is found under the bare
    // name.
    EXPECT_EQ(service.server.RequestsTo("/img/one.png").size(), 1u);
    classlib::TStringList kept;
    ASSERT_TRUE(kept.LoadFromFile(Data() + L"softrateInfo.txt"));
    // The whole block takes a single line of the file.
    ASSERT_EQ(kept.Count(), 1);
    EXPECT_NE(kept[0].find(L"\"ad_ver\":\"7\""), std::wstring::npos);
    // Panels in block order, one under the other, with name and version.
    // (the logos may arrive in any order).
    auto panels = first.RelatedPanels();
    std::sort(panels.begin(), panels.end(), [](TFrmRelated* a, TFrmRelated* b) { return a->Index < b->Index; });
    EXPECT_EQ(panels[0]->lblsoftname->Caption() + L"|" + panels[1]->lblsoftname->Caption(), L"One 1.0|Two 1.0");
    EXPECT_EQ(panels[0]->Top(), 0);
    // Panels are placed at steps of 85 by their Index: 0 at the top, 1 at 85.
    EXPECT_EQ(panels[1]->Top(), 85);

    // A later dialog of the same kind sends the kept version, hears that it is current and shows the
    // kept block; the logos are there already, so nothing is downloaded.
    dialog.reset();
    // This answer carries no products, so panels in the second dialog can only come from the kept
    // block.
    service.Answer("post_ad", "{\"msg\":3}");
    TFrmRate& second = Open();
    WaitSettled();
    const TFields sentAgain{{"type_id", "1"}, {"ad_ver", "7"}};
    EXPECT_EQ(service.LastFields("post_ad"), sentAgain);
    EXPECT_EQ(second.RelatedPanels().size(), 2u);
    // The server's counts run over both dialogs, so a total still at 1 means the second one
    // fetched nothing.
    EXPECT_EQ(service.server.RequestsTo("/img/one.png").size(), 1u);
    EXPECT_EQ(service.server.RequestsTo("/img/two.png").size(), 1u);
}

// Logo addresses that would name a file elsewhere, or that are no web addresses, give no file
// outside the logo folder and no panel; a logo that is no picture gives no panel either.
TEST_F(RelatedSoftware, LogoNamesStayInTheLogoFolderAndOnlyWebAddressesAreFetched) {
    RatingService service;
    service.server.SetFile("/img/good.png", LogoPng(0xFF8E44AD));
    service.server.SetFile("/img/notpng.png", "this is text");
    const std::string base = "http://127.0.0.1:" + std::to_string(service.server.Port());
    const std::string counts = "{\"3\":1}";
    // Three ways to end without a panel: a name with encoded backslashes, an address that is not
    // http or https, and a download that succeeds but is not a picture. The products themselves
    // stay in the list, so it still has three entries.
    service.Answer("post_ad", "{\"type_id\":1,\"ad_ver\":\"2\",\"product\":[" +
                                  Product("Good", base + "/img/x/..%5C..%5Cgood.png", "https://example.org/", counts) + "," +
                                  Product("Local", "file:///C:/Windows/win.ini", "https://example.org/", counts) + "," +
                                  Product("NotPng", base + "/img/notpng.png", "https://example.org/", counts) + "]}");
    TFrmRate& dlg = Open();
    WaitSettled();
    ASSERT_EQ(dlg.Products().size(), 3u);
    EXPECT_EQ(dlg.Products()[0].LogoFile, L"") << "a name with escapes is no plain name";
    EXPECT_TRUE(dlg.RelatedPanels().empty()) << "no logo, no panel";
    EXPECT_FALSE(classlib::FileExists(Data() + L"good.png"));
    EXPECT_FALSE(classlib::FileExists(Data() + L"softlogo\\notpng.png"));
    EXPECT_FALSE(classlib::FileExists(Data() + L"softlogo\\win.ini"));

    using uSoftRateNet::UrlFileName;
    struct TName {
        const wchar_t* Url;
        const wchar_t* Name;
    };
    // The name is what follows the last slash or backslash, with query and fragment cut off:
    // "logo.png?v=2#top" gives "logo.png". An empty result means refused. That covers names
    // Windows would take for something else: a drive prefix, a device name even with an extension,
    // or a trailing dot, which the file system drops. A percent escape is refused, not decoded.
    for (const TName& n : std::vector<TName>{{L"http://h/p/logo.png", L"logo.png"},
                                             {L"https://h/p/logo.png?v=2#top", L"logo.png"},
                                             {L"http://h/p/..\\..\\evil.png", L"evil.png"},
                                             {L"http://h/p/", L""},
                                             {L"http://h/p/..", L""},
                                             {L"http://h/p/c:evil.png", L""},
                                             {L"http://h/p/CON.png", L""},
                                             {L"http://h/p/com1.png", L""},
                                             {L"http://h/p/CONIN$.png", L""},
                                             {L"http://h/p/name.png.", L""},
                                             {L"http://h/p/..%2F..%2Fx.png", L""},
                                             {L"logo.png", L"logo.png"}})
        EXPECT_EQ(UrlFileName(n.Url), n.Name) << classlib::WideToUtf8(n.Url);
}

TEST_F(RelatedSoftware, KeptLogoShowsItsPanelAtOnceAndOnlyWebLinksOpen) {
    RatingService service;
    const std::string base = "http://127.0.0.1:" + std::to_string(service.server.Port());
    // The logo is in the folder already (the folder is made with the dialog).
    CreateDirectoryW((Data() + L"softlogo").c_str(), nullptr);
    {
        // It has to be a real picture, since a file that is not one would give no panel.
        const std::string png = LogoPng(0xFFC0392B);
        // Opened without sharing, so the handle must be closed before the dialog can read the
        // file.
        HANDLE h = CreateFileW((Data() + L"softlogo\\kept.png").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(h, png.data(), static_cast<DWORD>(png.size()), &n, nullptr);
        CloseHandle(h);
    }
    // Both products name the same logo file, so one kept picture serves two panels and they differ
    // only in their links.
    service.Answer("post_ad", "{\"type_id\":1,\"ad_ver\":\"1\",\"product\":[" +
                                  Product("Kept", base + "/img/kept.png", "https://example.org/kept", "{\"4\":2}") + "," +
                                  Product("Script", base + "/img/kept.png", "javascript:alert(1)", "{\"4\":2}") + "]}");
    TFrmRate& dlg = Open();
    WaitSettled();
    EXPECT_TRUE(service.server.RequestsTo("/img/kept.png").empty()) << "no download for a kept logo";
    ASSERT_EQ(dlg.RelatedPanels().size(), 2u);
    std::vector<std::wstring> opened;
    // Clicks from here on are recorded in opened instead of reaching the default opener.
    TFrmRelated::SetLinkOpener([&](const std::wstring& link) { opened.push_back(link); });
    // The name underlines under the mouse and opens the product's page when clicked; a link that is
    // not a web address opens nothing.
    auto panels = dlg.RelatedPanels();
    std::sort(panels.begin(), panels.end(), [](TFrmRelated* a, TFrmRelated* b) { return a->Index < b->Index; });
    vusk::TVuskLabel* name = panels[0]->lblsoftname;
    testinput::MoveTo(*name, testinput::Center(*name));
    EXPECT_TRUE(name->Font().Style() & classlib::fsUnderline);
    EXPECT_EQ(name->Cursor, classlib::crHandPoint);
    testinput::Click(*name);
    // Moving onto the other panel's description makes the mouse leave the first name, which must
    // take its underline away.
    testinput::MoveTo(*panels[1]->lblsoftinfo, testinput::Center(*panels[1]->lblsoftinfo));
    EXPECT_FALSE(name->Font().Style() & classlib::fsUnderline) << "the mouse left it";
    testinput::Click(*panels[1]->lblsoftname);
    // Exactly one entry: the click on the second name added nothing.
    EXPECT_EQ(opened, std::vector<std::wstring>{L"https://example.org/kept"});
}

// A related product's cut description shows in the dialog's balloon, titled with that product's
// name, while the mouse is over it; one that fits shows none.
TEST_F(RelatedSoftware, ACutDescriptionShowsInABalloonTitledWithTheProductsName) {
    RatingService service;
    const std::string base = "http://127.0.0.1:" + std::to_string(service.server.Port());
    CreateDirectoryW((Data() + L"softlogo").c_str(), nullptr);
    {
        const std::string png = LogoPng(0xFF16A085);
        HANDLE h = CreateFileW((Data() + L"softlogo\\kept.png").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(h, png.data(), static_cast<DWORD>(png.size()), &n, nullptr);
        CloseHandle(h);
    }
    // Long enough to be cut in the label. Product can only write "About " plus the name, so this
    // entry is put together by hand and the short one uses the helper.
    const std::string intro = "Watches the programs that start with the computer, measures how long each one takes and "
                              "tells which of them can wait until later.";
    service.Answer("post_ad", "{\"type_id\":1,\"ad_ver\":\"1\",\"product\":["
                              "{\"p_name\":\"Start Watch\",\"p_ver\":\"2\",\"introduction\":\"" + intro +
                              "\",\"link\":\"https://example.org/w\",\"logo\":\"" + base + "/img/kept.png\",\"fraction\":{\"5\":3}}," +
                              Product("Short", base + "/img/kept.png", "https://example.org/s", "{\"4\":2}") + "]}");
    TFrmRate& dlg = Open();
    WaitSettled();
    ASSERT_EQ(dlg.RelatedPanels().size(), 2u);
    // The balloon may have no window yet, so that is tested before its handle is used. A window
    // that exists but is hidden counts as not shown.
    auto shown = [&] {
        return dlg.vuskHint1->Window() && IsWindowVisible(dlg.vuskHint1->Window()->Handle()) != FALSE;
    };
    // The panels are not sorted here: both logos are in the folder already, so no download can
    // change their order.
    HoverOver(dlg.RelatedPanels()[0]->lblsoftinfo);
    ASSERT_TRUE(shown());
    EXPECT_EQ(dlg.vuskHint1->HintTitle(), L"Start Watch");
    EXPECT_EQ(dlg.vuskHint1->HintText(), classlib::Utf8ToWide(intro));
    EXPECT_FALSE(dlg.RelatedPanels()[0]->lblsoftinfo->ShowHint) << "no plain hint beside the balloon";
    RECT br{}, dr{};
    GetWindowRect(dlg.vuskHint1->Window()->Handle(), &br);
    GetWindowRect(dlg.Handle(), &dr);
    // The balloon can reach beyond the dialog, so the picture covers the rectangle around both.
    UnionRect(&dr, &dr, &br);
    EXPECT_FALSE(kelmtest::SaveResult(kelmtest::GrabScreen(dr), L"rating_related_balloon_screen.png").empty());
    HoverOver(dlg.RelatedPanels()[0]->lblsoftname);
    EXPECT_FALSE(shown()) << "hidden when the mouse leaves";
    HoverOver(dlg.RelatedPanels()[1]->lblsoftinfo);
    EXPECT_FALSE(shown()) << "a description that fits shows no balloon";
}

TEST_F(RelatedSoftware, NoServiceLeavesTheAreaEmpty) {
    NoService none;
    TFrmRate& dlg = Open();
    // A failed request must also clear the running state, or this wait would time out.
    WaitSettled();
    EXPECT_TRUE(dlg.RelatedPanels().empty());
    EXPECT_TRUE(dlg.AdInfos().empty());
    // No cache file is written on failure, and the line below checks that the user gets no message
    // box either.
    EXPECT_FALSE(classlib::FileExists(Data() + L"softrateInfo.txt"));
    EXPECT_TRUE(window->Host.Boxes.empty());
}

}  // namespace
