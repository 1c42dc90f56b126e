// The startup manager's rating look-up against a local rating service: the question with its
// fields, each answer kind (known, unknown, logo wanted, refused), the logo upload, the answers
// kept in Softinfo.txt by day, and every failure ending with the mask down and the failure said,
// within the request's time limit.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/tuneup/uFrmServices.h"
#include "app/tuneup/uFrmStartup.h"
#include "app/dialogs/uSoftRate.h"
#include "app/tuneup/uStartupKit.h"
#include "app/tuneup/uStartupMgr.h"
#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"
#include "tests/app/TestPageWindow.h"
#include "tests/app/online/RatingTestKit.h"
#include "public/UServicesFun.h"
#include "system/UServicesHelper.h"
#include "tests/support/InputDriver.h"
#include "tests/support/TestService.h"

using namespace ratingtest;
using UServicesFun::TSoftRateInfo;

namespace {

const std::wstring kMark = L"0123456789abcdef0123456789abcdef";

std::string FiveReviews() {
    std::string r = "[";
    for (int i = 0; i < 5; ++i) {
        if (i) r += ",";
        r += "{\"c_id\":\"" + std::to_string(10 + i) + "\",\"ip\":\"10.1.2." + std::to_string(i) +
             "\",\"user_status\":1,\"comment\":\"review " + std::to_string(i) +
             "\",\"create_time\":\"26/12/0" + std::to_string(i + 1) + "\",\"good\":" + std::to_string(i) +
             ",\"bad\":0,\"nickname\":\"\",\"rate\":" + std::to_string(5 - i) + ",\"gu_id\":\"" +
             (i == 1 ? "{MINE}" : "{OTHER}") + "\"}";
    }
    return r + "]";
}

std::string KnownAnswer(int msg = 1, const std::string& hint = "") {
    return "{\"msg\":" + std::to_string(msg) + (hint.empty() ? "" : ",\"hint\":\"" + hint + "\"") +
           ",\"p_id\":\"77\",\"fraction\":{\"1\":1,\"2\":0,\"3\":0,\"4\":0,\"5\":2},\"official_website\":"
           "\"https://example.org/\",\"introduction\":\"A tool\",\"type_id\":0,\"sub_id\":\"3\",\"review\":" +
           FiveReviews() + "}";
}

double Today() { return std::floor(classlib::Date()); }

class StartupRating : public ::testing::Test {
protected:
    void SetUp() override {
        classlib::CheckSynchronize();
        TFrmStartupMgr::SetThreadedEngines(false);
        TFrmStartupMgr::SetRatingDialogHook([this](TFrmRate& dlg) {
            ++dialogs;
            dialogInfo = dlg.Info();
            dialogTitle = dlg.lbltitle->Caption();
        });
        window = std::make_unique<apptest::TTestPageWindow>(710, 490);
        window->Host.MainSettingsValue.ReviewGuid = L"{MINE}";
        mgr = window->Make<TFrmStartupMgr>();
        ASSERT_TRUE(WaitFor([&] { return !mgr->Loading(); }, 60000));
        info.ProductName = L"Test Tool";
        info.ProductVersion = L"1.2";
        info.ProductId = L"0";
        info.SubId = L"0";
        info.Mark = kMark;
        info.Key = L"fedcba9876543210fedcba9876543210";
        icon.SetSize(32, 32);
        icon.Clear(0xFF3366CC);
    }
    void TearDown() override {
        window.reset();
        TFrmStartupMgr::SetRatingDialogHook(nullptr);
        TFrmStartupMgr::SetThreadedEngines(true);
    }
    apptest::TTestPageHost& Host() { return window->Host; }
    // Clicks the rating and waits until the request is over.
    void Click(bool withIcon = true, int timeoutMs = 8000) {
        mgr->RequestRating(info, true, withIcon ? &icon : nullptr);
        EXPECT_TRUE(WaitFor([&] { return !mgr->RequestRunning(); }, timeoutMs));
    }
    std::wstring CacheFile() { return Host().DataFolder() + L"Softinfo.txt"; }

    std::unique_ptr<apptest::TTestPageWindow> window;
    TFrmStartupMgr* mgr = nullptr;
    TSoftRateInfo info;
    classlib::TBitmap32 icon;
    int dialogs = 0;
    TSoftRateInfo* dialogInfo = nullptr;
    std::wstring dialogTitle;
};

TEST_F(StartupRating, KnownProgramIsAskedForReadKeptAndShown) {
    RatingService service;
    service.Answer("post_product_info", KnownAnswer());
    Click();
    const auto requests = service.Requests("post_product_info");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "POST");
    // The declared type keeps its trailing blank; WinINet trims header values.
    const std::string type = requests[0].Headers.at("content-type");
    EXPECT_EQ(type.substr(0, type.find_last_not_of(' ') + 1), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].Headers.at("cache-control"), "no-cache");
    EXPECT_NE(requests[0].Headers.at("user-agent").find("MSIE 6.0"), std::string::npos);
    const TFields expected{{"p_name", "Test Tool"}, {"p_ver", "1.2"},     {"type_id", "0"},
                           {"sub_id", "0"},         {"id", "0"},          {"mark", Narrow(kMark)},
                           {"key", "fedcba9876543210fedcba9876543210"}, {"owner_id", "1001"}};
    EXPECT_EQ(httptest::DecodeForm(requests[0].Body), expected);
    EXPECT_EQ(Host().MaskShows, 1);
    EXPECT_EQ(Host().MaskHides, 1);
    EXPECT_TRUE(Host().Boxes.empty());

    // Counts 1, 0, 0, 0, 2: three ratings, Trunc(2 x 11 / 3) = 7 half stars.
    ASSERT_EQ(dialogs, 1);
    EXPECT_EQ(dialogInfo, &info);
    EXPECT_EQ(dialogTitle, L"Test Tool");
    EXPECT_EQ(info.RateCount, 3);
    EXPECT_EQ(info.Rating, 7);
    EXPECT_EQ(info.ProductId, L"77");
    EXPECT_EQ(info.SubId, L"3");
    EXPECT_EQ(info.Website, L"https://example.org/");
    EXPECT_EQ(info.SaveDate, Today());
    // Five reviews fill the three slots; the second is this installation's own.
    EXPECT_EQ(info.Reviews[0].Comment, L"review 0");
    EXPECT_EQ(info.Reviews[2].Comment, L"review 2");
    EXPECT_EQ(info.Reviews[2].Rate, 3);
    EXPECT_FALSE(info.Reviews[0].Mine);
    EXPECT_TRUE(info.Reviews[1].Mine);
    EXPECT_TRUE(info.Reviewed);

    // The answer is kept with today's date first; a second click today asks nothing.
    classlib::TStringList kept;
    ASSERT_TRUE(kept.LoadFromFile(CacheFile()));
    ASSERT_EQ(kept.Count(), 1);
    EXPECT_EQ(kept[0].rfind(kMark + L"={\"savedate\":\"" + std::to_wstring(static_cast<long long>(Today())) + L"\",\"msg\":1", 0), 0u)
        << Narrow(kept[0]);
    mgr->RequestRating(info, true, &icon);
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(service.Requests("post_product_info").size(), 1u);
    EXPECT_EQ(Host().MaskShows, 1);

    // A page made later reads the kept answer for the list's stars.
    TSoftRateInfo again;
    again.Mark = kMark;
    mgr->LoadCachedInfo(again);
    EXPECT_EQ(again.Rating, 7);
    EXPECT_EQ(again.SaveDate, Today());
    EXPECT_EQ(again.Reviews[0].Comment, L"review 0");

    // After a submission the kept answer is dropped, in memory and in the file.
    mgr->ForgetCachedInfo(kMark);
    ASSERT_TRUE(kept.LoadFromFile(CacheFile()));
    EXPECT_EQ(kept.Count(), 0);
}

// The dialog opened from an answer submits a review (while it is up, as the modal dialog is): the
// kept answer is dropped, so the next click asks the service again.
TEST_F(StartupRating, SubmittedReviewDropsTheKeptAnswer) {
    RatingService service;
    service.Answer("post_product_info", KnownAnswer());
    service.Answer("insertstart", "{\"msg\":1}");
    bool submitted = false;
    TFrmStartupMgr::SetRatingDialogHook([&](TFrmRate& dlg) {
        ++dialogs;
        dlg.SelectReview();
        dlg.ChooseScore(5);
        dlg.BtnSubmitClick();
        submitted = WaitFor([&] { return !dlg.Waiting(); });
    });
    Click();
    EXPECT_TRUE(submitted);
    EXPECT_EQ(service.Requests("insertstart").size(), 1u);
    EXPECT_EQ(info.SaveDate, 0);
    classlib::TStringList kept;
    ASSERT_TRUE(kept.LoadFromFile(CacheFile()));
    EXPECT_EQ(kept.Count(), 0);
    ASSERT_EQ(Host().Boxes.size(), 1u);
    EXPECT_EQ(Host().Boxes[0].Text, L"Submitted Successfully.");
    Click();
    EXPECT_EQ(service.Requests("post_product_info").size(), 2u);
    EXPECT_EQ(dialogs, 2);
}

// A click on the stars of a listed startup program asks for that program and sends its list icon
// as the logo. The program is a run value of the user's made for the test (removed afterwards).
TEST_F(StartupRating, ClickOnAListedProgramsStarsAsksForIt) {
    const std::wstring run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::wstring name = L"CorvaneRateTest" + std::to_wstring(GetCurrentProcessId());
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring command = L"\"" + std::wstring(self) + L"\" /rate";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, run.c_str(), name.c_str(), REG_SZ, command.c_str(),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    struct TRemove {
        std::wstring Key, Name;
        ~TRemove() { RegDeleteKeyValueW(HKEY_CURRENT_USER, Key.c_str(), Name.c_str()); }
    } remove{run, name};
    RatingService service;
    service.Answer("post_product_info", "{\"msg\":4,\"p_id\":\"808\"}");
    service.Answer("post_image", KnownAnswer(1));
    testinput::Click(*mgr->TabBtnBoot);   // "Startup"
    mgr->ReloadItems();
    ASSERT_TRUE(WaitFor([&] { return !mgr->Loading(); }, 60000));
    kelmtest::Pump(100);
    TFrmStartup* tab = mgr->FrmStartup;
    ASSERT_NE(tab, nullptr);
    kelm::TKelmLvItem* row = nullptr;
    for (int i = 0; i < tab->lvstartup->GetItemCount(); ++i)
        if (auto* item = tab->ItemOf(tab->lvstartup->GetItem(i)); item && item->Name == name) row = tab->lvstartup->GetItem(i);
    ASSERT_NE(row, nullptr);
    uStartupHelper::TStartupItem* item = tab->ItemOf(row);
    ASSERT_FALSE(item->Rating.Mark.empty());
    const RECT head = tab->lvstartup->GetColumn(1)->HeadRect;
    const RECT stars = uStartupKit::RatingRect(RECT{head.left, row->ItemRect.top, head.right, row->ItemRect.bottom});
    ASSERT_LT(stars.top, stars.bottom) << "the row is laid out";
    const RECT client = tab->lvstartup->ClientRect();
    ASSERT_TRUE(row->ItemRect.top >= 0 && row->ItemRect.bottom <= client.bottom) << "the row is on screen";
    testinput::Click(*tab->lvstartup, POINT{stars.left + 10, (stars.top + stars.bottom) / 2});
    ASSERT_TRUE(WaitFor([&] { return !mgr->RequestRunning(); }));
    const TFields fields = service.LastFields("post_product_info");
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(fields[0].second, Narrow(item->Rating.ProductName));
    EXPECT_EQ(fields[5].second, Narrow(item->Rating.Mark));
    ASSERT_EQ(service.Requests("post_image").size(), 1u);
    EXPECT_NE(service.Requests("post_image")[0].Body.find("808"), std::string::npos);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(dialogInfo, &item->Rating);
    EXPECT_EQ(item->Rating.Rating, 7);
    EXPECT_TRUE(Host().Boxes.empty());
    EXPECT_FALSE(window->Screenshot(L"rating_startup_list.png").empty());
}

// A click on the stars of a service that is not Microsoft's asks for that service. The service is
// one the test installs (never started) and removes afterwards; the Microsoft services are hidden by
// their box first, as a user looking for it would.
TEST_F(StartupRating, ClickOnAListedServicesStarsAsksForIt) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring serviceName = L"CorvaneRateSvc" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(UServicesFun::InstallService(self, serviceName, L"Corvane rating test service", SERVICE_DEMAND_START));
    struct TRemove {
        std::wstring Name;
        ~TRemove() { testsupport::RemoveTestService(Name); }
    } remove{serviceName};
    RatingService service;
    service.Answer("post_product_info", KnownAnswer(1));
    testinput::Click(*mgr->tabbtnservice);   // "Service"
    mgr->ReloadItems();
    ASSERT_TRUE(WaitFor([&] { return !mgr->Loading(); }, 60000));
    kelmtest::Pump(100);
    TFrmServices* tab = mgr->FrmServices;
    ASSERT_NE(tab, nullptr);
    testinput::Click(*tab->chkHideMs, POINT{8, tab->chkHideMs->Height() / 2});
    ASSERT_TRUE(tab->chkHideMs->Checked());
    kelm::TKelmLvItem* row = tab->RowOf(serviceName);
    ASSERT_NE(row, nullptr);
    UServicesFun::TServiceInfo* info = tab->ItemOf(row);
    ASSERT_FALSE(UServicesHelper::GetIsMicrosoft(*info));
    ASSERT_FALSE(info->Rating.Mark.empty());
    kelmtest::Pump(100);
    const RECT head = tab->lvServices->GetColumn(3)->HeadRect;
    const RECT stars = uStartupKit::RatingRect(RECT{head.left, row->ItemRect.top, head.right, row->ItemRect.bottom});
    ASSERT_TRUE(row->ItemRect.top >= 0 && row->ItemRect.bottom <= tab->lvServices->ClientRect().bottom)
        << "the row is on screen";
    testinput::Click(*tab->lvServices, POINT{stars.left + 10, (stars.top + stars.bottom) / 2});
    ASSERT_TRUE(WaitFor([&] { return !mgr->RequestRunning(); }));
    const TFields fields = service.LastFields("post_product_info");
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(fields[5].second, Narrow(info->Rating.Mark));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(dialogInfo, &info->Rating);
    EXPECT_TRUE(Host().Boxes.empty());
}

TEST_F(StartupRating, UnknownProgramIsMarkedWithTheServiceHintOrTheDefault) {
    RatingService service;
    for (const auto& [hint, expected] : std::vector<std::pair<std::string, std::wstring>>{
             {"Not rated yet", L"Not rated yet"}, {"", L"Unknown Product"}}) {
        info.SaveDate = 0;
        info.Status = 0;
        service.Answer("post_product_info", KnownAnswer(6, hint));
        Click();
        EXPECT_EQ(info.Status, 6);
        EXPECT_EQ(info.Hint, expected);
    }
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(Host().Boxes.empty());
    EXPECT_EQ(Host().MaskShows, Host().MaskHides);
}

TEST_F(StartupRating, LogoWantedIsUploadedThenTheAnswerShown) {
    RatingService service;
    service.Answer("post_product_info", "{\"msg\":4,\"p_id\":\"555\"}");
    service.Answer("post_image", KnownAnswer(1));
    Click();
    const auto uploads = service.Requests("post_image");
    ASSERT_EQ(uploads.size(), 1u);
    const std::string& body = uploads[0].Body;
    EXPECT_NE(uploads[0].Headers.at("content-type").find("multipart/form-data"), std::string::npos);
    EXPECT_NE(body.find("name=\"p_id\"\r\n\r\n555\r\n"), std::string::npos);
    EXPECT_NE(body.find("name=\"userfile\"; filename=\"" + Narrow(kMark) + ".png\""), std::string::npos);
    EXPECT_NE(body.find("\x89PNG"), std::string::npos) << "the logo goes as a PNG";
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(info.ProductId, L"77") << "the upload's answer is read";
    EXPECT_FALSE(classlib::FileExists(Host().DataFolder() + kMark + L".png")) << "the sent logo is removed";
    EXPECT_EQ(Host().MaskShows, 1);
    EXPECT_EQ(Host().MaskHides, 1);
    EXPECT_TRUE(Host().Boxes.empty());
}

TEST_F(StartupRating, LogoNeverWrittenThroughOrSentFromALinkPlacedAtItsName) {
    // The data folder is writable by any process of the user: a link placed where the logo goes
    // must neither have its target overwritten nor its target's bytes sent.
    const std::wstring target = Host().DataFolder() + L"elsewhere.txt";
    ASSERT_TRUE(classlib::WriteFileBytes(target, "not for the rating service"));
    const std::wstring logo = Host().DataFolder() + kMark + L".png";
    if (!CreateSymbolicLinkW(logo.c_str(), target.c_str(), 0) ||
        !(GetFileAttributesW(logo.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) ||
        GetFileAttributesW(logo.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "this system makes no file links";
    RatingService service;
    service.Answer("post_product_info", "{\"msg\":4,\"p_id\":\"555\"}");
    service.Answer("post_image", KnownAnswer(1));
    Click();
    std::string kept;
    ASSERT_TRUE(classlib::ReadFileBytes(target, kept));
    EXPECT_EQ(kept, "not for the rating service");
    const auto uploads = service.Requests("post_image");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].Body.find("not for the rating service"), std::string::npos);
    EXPECT_NE(uploads[0].Body.find("\x89PNG"), std::string::npos);
    EXPECT_EQ(GetFileAttributesW(logo.c_str()), INVALID_FILE_ATTRIBUTES) << "the link went with the sent logo";
    DeleteFileW(target.c_str());
}

// Every failure: the mask goes down, the failure's text is said, no dialog opens and the item keeps
// what it had.
TEST_F(StartupRating, FailuresSayWhatWentWrongAndKeepTheItem) {
    RatingService service;
    struct TCase {
        const char* Name;
        std::string Info, Image;
        int Status;
        bool Icon;
        std::wstring Box;      // the first line: what failed
        std::wstring Reason;   // a part of the second line
    };
    const std::wstring query = L"Get Error When Querying Software information";
    const std::wstring upload = L"Get Error When Submit software Logo information.";
    const std::vector<TCase> cases{
        {"refused", "{\"msg\":-1}", "", 200, true, query + L"...", L"could not answer for this program"},
        {"not json", "<html>busy</html>", "", 200, true, query + L".", L"answer could not be read"},
        {"empty", "", "", 200, true, query + L".", L"answer could not be read"},
        {"server error", KnownAnswer(), "", 500, true, query + L".", L"answered with status 500"},
        {"unknown msg", "{\"msg\":9}", "", 200, true, query + L".", L"answer could not be read"},
        {"upload refused", "{\"msg\":4,\"p_id\":\"1\"}", "{\"msg\":5}", 200, true, upload, L"answer could not be read"},
        {"upload not json", "{\"msg\":4,\"p_id\":\"1\"}", "oops", 200, true, upload, L"answer could not be read"},
        {"upload -1", "{\"msg\":4,\"p_id\":\"1\"}", "{\"msg\":-1}", 200, true, query + L"...",
         L"could not answer for this program"},
        {"no logo to send", "{\"msg\":4,\"p_id\":\"1\"}", KnownAnswer(), 200, false, upload, L"no picture to send"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Host().Boxes.clear();
        info.Rating = 4;
        service.Answer("post_product_info", c.Info, c.Status);
        service.Answer("post_image", c.Image);
        const int shows = Host().MaskShows;
        Click(c.Icon);
        ASSERT_EQ(Host().Boxes.size(), 1u);
        EXPECT_EQ(Host().Boxes[0].Type, 1);
        // What failed, why, and what to do, each on its own line.
        const std::wstring& text = Host().Boxes[0].Text;
        EXPECT_EQ(text.substr(0, text.find(L"\r\n")), c.Box);
        EXPECT_NE(text.find(L"\r\nReason: "), std::wstring::npos) << classlib::WideToUtf8(text);
        EXPECT_NE(text.find(c.Reason), std::wstring::npos) << classlib::WideToUtf8(text);
        EXPECT_NE(text.find(L"\r\nCheck the connection to the Internet and try again later."), std::wstring::npos);
        EXPECT_EQ(Host().MaskShows, shows + 1);
        EXPECT_EQ(Host().MaskHides, Host().MaskShows);
        EXPECT_EQ(info.Rating, 4);
        EXPECT_FALSE(classlib::FileExists(Host().DataFolder() + kMark + L".png")) << "no logo is left behind";
    }
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(classlib::FileExists(CacheFile()));
}

TEST_F(StartupRating, ProgramWithoutFileCannotBeRated) {
    RatingService service;
    info.Mark.clear();
    mgr->RequestRating(info, true, &icon);
    ASSERT_EQ(Host().Boxes.size(), 1u);
    EXPECT_EQ(Host().Boxes[0].Text, L"Can't find Software.");
    EXPECT_EQ(Host().MaskShows, 0);
    EXPECT_TRUE(service.Requests("post_product_info").empty());
}

// No service at all, or one that never answers: the failure is said within the time limit, and the
// window goes on handling its messages meanwhile.
TEST_F(StartupRating, NoServiceOrASilentOneEndsWithinTheTimeLimit) {
    {
        NoService none;
        const DWORD start = GetTickCount();
        Click();
        EXPECT_LT(GetTickCount() - start, 7000u);
        ASSERT_EQ(Host().Boxes.size(), 1u);
        // The page's text first, then the system's reason: no connection could be made.
        const std::wstring& text = Host().Boxes[0].Text;
        EXPECT_EQ(text.substr(0, text.find(L"\r\n")), L"Get Error When Querying Software information.");
        EXPECT_NE(text.find(L"Reason: No connection to the service could be made."), std::wstring::npos)
            << classlib::WideToUtf8(text);
    }
    RatingService service;
    service.Answer("post_product_info", KnownAnswer(), 200, 9000);
    Host().Boxes.clear();
    const DWORD start = GetTickCount();
    mgr->RequestRating(info, true, &icon);
    // The window answers while the request waits.
    EXPECT_TRUE(mgr->RequestRunning());
    DWORD_PTR result = 0;
    EXPECT_NE(SendMessageTimeoutW(window->Window().Handle(), WM_NULL, 0, 0, SMTO_NORMAL, 0, &result), 0);
    EXPECT_TRUE(WaitFor([&] { return !mgr->RequestRunning(); }, 30000));
    EXPECT_LT(GetTickCount() - start, 8500u) << "the read limit is five seconds";
    ASSERT_EQ(Host().Boxes.size(), 1u);
    EXPECT_NE(Host().Boxes[0].Text.find(L"Reason: The service did not answer in time."), std::wstring::npos)
        << classlib::WideToUtf8(Host().Boxes[0].Text);
    EXPECT_EQ(Host().MaskHides, Host().MaskShows);
    EXPECT_EQ(dialogs, 0);
}

// A kept answer from an earlier day gives the list its stars, but a click asks again and the new
// answer replaces the line with today's date.
TEST_F(StartupRating, AnswerKeptFromAnEarlierDayIsAskedAgain) {
    {
        classlib::TStringList kept;
        kept.Add(kMark + L"={\"savedate\":\"" + std::to_wstring(static_cast<long long>(Today()) - 3) +
                 L"\",\"msg\":1,\"p_id\":\"9\",\"fraction\":{\"1\":0,\"2\":0,\"3\":0,\"4\":4,\"5\":0}}");
        ASSERT_TRUE(kept.SaveToFile(CacheFile(), true));
    }
    // A new page reads the file when it is made.
    mgr = window->Make<TFrmStartupMgr>();
    ASSERT_TRUE(WaitFor([&] { return !mgr->Loading(); }, 60000));
    mgr->LoadCachedInfo(info);
    EXPECT_EQ(info.Rating, 8);
    EXPECT_EQ(info.SaveDate, Today() - 3);
    RatingService service;
    service.Answer("post_product_info", KnownAnswer());
    Click();
    EXPECT_EQ(service.Requests("post_product_info").size(), 1u);
    EXPECT_EQ(info.Rating, 7);
    classlib::TStringList kept;
    ASSERT_TRUE(kept.LoadFromFile(CacheFile()));
    ASSERT_EQ(kept.Count(), 1);
    EXPECT_NE(kept[0].find(L"\"savedate\":\"" + std::to_wstring(static_cast<long long>(Today())) + L"\""), std::wstring::npos);
}

TEST(RateAnswer, ReadingRules) {
    using uStartupKit::ReadRateAnswer;
    TSoftRateInfo info;
    info.Rating = 5;
    info.Reviews[0].Comment = L"old";
    // Counts all 0: rating and reviews stay.
    ASSERT_TRUE(ReadRateAnswer(L"{\"msg\":1,\"p_id\":\"3\",\"fraction\":{\"1\":0,\"2\":\"0\"},\"review\":[{\"comment\":\"x\",\"rate\":1}]}",
                               info, false, L"{G}", 46000.5, L"Unknown Product"));
    EXPECT_EQ(info.Rating, 5);
    EXPECT_EQ(info.RateCount, 0);
    EXPECT_EQ(info.Reviews[0].Comment, L"old");
    EXPECT_EQ(info.ProductId, L"3");
    EXPECT_EQ(info.SaveDate, 46000);
    // Counts as strings; negative counts count as none; an empty review element keeps its slot.
    ASSERT_TRUE(ReadRateAnswer(L"{\"fraction\":{\"1\":\"-5\",\"3\":\"2\"},\"review\":[{},{\"comment\":\"b\",\"rate\":2,\"gu_id\":\"\"}]}",
                               info, false, L"", 1, L""));
    EXPECT_EQ(info.RateCount, 2);
    EXPECT_EQ(info.Rating, 6);
    EXPECT_EQ(info.Reviews[0].Comment, L"old");
    EXPECT_EQ(info.Reviews[1].Comment, L"b");
    EXPECT_FALSE(info.Reviews[1].Mine) << "an installation without identity owns no review";
    // Cached "msg" 6: unknown, with the default hint.
    TSoftRateInfo cached;
    ASSERT_TRUE(ReadRateAnswer(L"{\"savedate\":\"45000\",\"msg\":6}", cached, true, L"", 1, L"Unknown Product"));
    EXPECT_EQ(cached.Status, 6);
    EXPECT_EQ(cached.Hint, L"Unknown Product");
    EXPECT_EQ(cached.SaveDate, 45000);
    // Not an answer.
    EXPECT_FALSE(ReadRateAnswer(L"not json", cached, true, L"", 1, L""));
    EXPECT_FALSE(ReadRateAnswer(L"[1,2]", cached, true, L"", 1, L""));

    EXPECT_EQ(uStartupKit::AnswerWithSaveDate(L"{\"msg\":1}", 46001.7), L"{\"savedate\":\"46001\",\"msg\":1}");
    EXPECT_EQ(uStartupKit::AnswerWithSaveDate(L"{}", 2), L"{\"savedate\":\"2\"}");
    EXPECT_TRUE(uStartupKit::IsPlainMark(kMark));
    EXPECT_FALSE(uStartupKit::IsPlainMark(L"..\\x"));
    EXPECT_FALSE(uStartupKit::IsPlainMark(L""));
}

}  // namespace
