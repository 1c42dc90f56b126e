// The software rating dialog: the program's rating, counts per star and reviews as shown; the
// review form's checks (lengths, e-mail) before anything is sent; a review and a vote posted to a
// local rating service with their fields, each answer kind, a network failure, and an answer that
// comes after the dialog closed.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppArt.h"
#include "app/dialogs/uRelated.h"
#include "app/dialogs/uSoftRate.h"
#include "classlib/SysUtils.h"
#include "tests/app/TestPageWindow.h"
#include "tests/app/VuskWindowCheck.h"
#include "tests/app/online/RatingTestKit.h"
#include "tests/support/InputDriver.h"

using namespace ratingtest;
using namespace uSoftRate;
using UServicesFun::TReviewInfo;
using UServicesFun::TSoftRateInfo;

namespace {

TSoftRateInfo SampleInfo(bool withReviews) {
    TSoftRateInfo info;
    info.ProductName = L"Orbit Player";
    info.ProductVersion = L"3.1";
    info.ProductId = L"42";
    info.Mark = L"00112233445566778899aabbccddeeff";
    info.Introduction = L"Plays music and videos from the tray, with play lists and an equaliser.";
    info.StarCounts[0] = 120000;
    info.StarCounts[1] = 20;
    info.StarCounts[2] = 40;
    info.StarCounts[3] = 300;
    info.StarCounts[4] = 800;
    info.RateCount = 121160;
    info.Rating = 3;
    info.SaveDate = 46000;
    if (withReviews) {
        const wchar_t* names[3] = {L"", L"Mira", L"Tomek"};
        const wchar_t* texts[3] = {L"Starts with the system and takes a while; fine otherwise.", L"My favourite player.",
                                   L"Crashed twice last week."};
        for (int i = 0; i < 3; ++i) {
            TReviewInfo& r = info.Reviews[i];
            r.CommentId = std::to_wstring(500 + i);
            r.Ip = L"192.168.10." + std::to_wstring(i);
            r.Nickname = names[i];
            r.Comment = texts[i];
            r.Rate = 5 - 2 * i;
            r.Good = 3 - i;
            r.Bad = i;
            r.UserStatus = i;
            r.CreateTime = L"26/11/2" + std::to_wstring(i);
        }
        info.Reviews[1].Mine = true;
        info.Reviewed = true;
    }
    return info;
}

// One top-level window: kept when it is a visible waiting window of this process (the window hint's class).
BOOL CALLBACK KeepWaitWindow(HWND h, LPARAM p) {
    wchar_t cls[64]{};
    GetClassNameW(h, cls, 64);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid == GetCurrentProcessId() && IsWindowVisible(h) &&
        std::wstring(cls) == vusk::VuskWindowHint::TVuskHintForm::WindowClass)
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
    return TRUE;
}

// The visible waiting windows of this process.
std::vector<HWND> WaitWindows() {
    std::vector<HWND> found;
    EnumWindows(KeepWaitWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Pixels of R in Frame that are opaque and match Want.
int CountPixels(const classlib::TBitmap32& frame, const RECT& r, const std::function<bool(classlib::TColor32)>& want) {
    int n = 0;
    for (int y = std::max<LONG>(0, r.top); y < std::min<LONG>(frame.Height(), r.bottom); ++y)
        for (int x = std::max<LONG>(0, r.left); x < std::min<LONG>(frame.Width(), r.right); ++x)
            n += want(frame.Pixel(x, y));
    return n;
}

class RatingDialog : public ::testing::Test {
protected:
    void SetUp() override {
        classlib::CheckSynchronize();
        window = std::make_unique<apptest::TTestPageWindow>(860, 600);
        Host().MainSettingsValue.ReviewGuid = L"{REVIEWER}";
        Host().MainSettingsValue.NickName = L"SettingsNick";
    }
    void TearDown() override {
        dialog.reset();
        window.reset();
    }
    apptest::TTestPageHost& Host() { return window->Host; }
    TFrmRate& Open(TSoftRateInfo& info) {
        dialog = std::make_unique<TFrmRate>(&window->Window(), Host(), nullptr);
        dialog->ShowProgram(info, true);
        dialog->Show();
        dialog->FormShow();
        kelmtest::Pump(80);
        return *dialog;
    }
    // The star picture clicked at the score's star (23 pixels a star).
    void ClickScore(int score) {
        const POINT at{23 * (score - 1) + 10, dialog->imguserRate->Height() / 2};
        testinput::MoveTo(*dialog->imguserRate, at);
        testinput::Click(*dialog->imguserRate, at);
    }
    // Clicked into, emptied with Backspace and typed into.
    template <class Edit>
    static void Retype(Edit* edit, const std::wstring& text) {
        // At the end of the text (a click right of it), then to the very end by arrow keys.
        testinput::Click(*edit, POINT{edit->Width() - 4, edit->Height() / 2});
        for (size_t i = 0; i < edit->Text().size(); ++i) testinput::Key(VK_RIGHT);
        for (size_t i = edit->Text().size(); i > 0; --i) testinput::Key(VK_BACK);
        testinput::Type(text);
        EXPECT_EQ(edit->Text(), text);
    }
    // As the user: the "My Review" tab, a score on the stars, the fields typed, "Submit".
    void Fill(int score, const std::wstring& nick, const std::wstring& mail, const std::wstring& text) {
        testinput::Click(*dialog->btnreview);
        ASSERT_TRUE(dialog->Pnlsubmit->Visible());
        ClickScore(score);
        EXPECT_EQ(dialog->Score(), score);
        Retype(dialog->edtnick, nick);
        Retype(dialog->edtmail, mail);
        Retype(dialog->mmo1, text);
    }
    // Fills the form, submits and waits for the answer.
    void Submit(int score, const std::wstring& nick, const std::wstring& mail, const std::wstring& text) {
        Fill(score, nick, mail, text);
        testinput::Click(*dialog->BtnSubmit);
        EXPECT_TRUE(WaitFor([&] { return !dialog->Waiting(); }));
    }
    // The row of a review slot.
    TFrmUserReview* RowOfSlot(int slot) {
        for (TFrmUserReview* r : dialog->ReviewRows())
            if (r->Slot == slot) return r;
        ADD_FAILURE() << "no row for slot " << slot;
        return dialog->ReviewRows().front();
    }
    // The dialog as its controls draw it. The frame is a layered window, which the test screen
    // cannot copy; the window shows the pixels' colours whole (the frame's alpha is one value for
    // the whole window), so the picture is made opaque as the screen shows it.
    std::wstring Screenshot(const std::wstring& name) {
        dialog->dfrm1->Invalidate();
        kelmtest::Pump(150);
        classlib::TBitmap32 shot = apptest::DrawnWindow(*dialog);
        for (int y = 0; y < shot.Height(); ++y) {
            classlib::TColor32* line = shot.ScanLine(y);
            for (int x = 0; x < shot.Width(); ++x) line[x] |= 0xFF000000u;
        }
        return kelmtest::SaveResult(shot, name);
    }

    // The waiting window is up: its own top-level window, the component's, centred over the dialog.
    HWND ShownWaitWindow() {
        const std::vector<HWND> shown = WaitWindows();
        EXPECT_EQ(shown.size(), 1u);
        if (shown.size() != 1u) return nullptr;
        HWND h = shown[0];
        EXPECT_EQ(h, dialog->whintwin1->HintHandle());
        EXPECT_EQ(GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD, 0) << "a window of its own";
        EXPECT_NE(GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
        RECT hr{}, dr{};
        GetWindowRect(h, &hr);
        GetWindowRect(dialog->Handle(), &dr);
        EXPECT_NEAR((hr.left + hr.right) / 2.0, (dr.left + dr.right) / 2.0, 1.0);
        EXPECT_NEAR((hr.top + hr.bottom) / 2.0, (dr.top + dr.bottom) / 2.0, 1.0);
        return h;
    }
    // The dialog with the waiting window over it, as the two draw themselves (the screen cannot copy
    // layered windows here): the dialog's controls, then the picture handed to the waiting window.
    std::wstring ScreenshotWithWait(const std::wstring& name) {
        dialog->dfrm1->Invalidate();
        kelmtest::Pump(150);
        classlib::TBitmap32 shot = apptest::DrawnWindow(*dialog);
        RECT hr{}, dr{};
        GetWindowRect(dialog->whintwin1->HintHandle(), &hr);
        GetWindowRect(dialog->Handle(), &dr);
        classlib::TBitmap32 wait = dialog->whintwin1->WorkFrame();
        wait.DrawMode = classlib::TDrawMode::dmBlend;
        shot.Draw(hr.left - dr.left, hr.top - dr.top, wait);
        return kelmtest::SaveResult(shot, name);
    }

    std::unique_ptr<apptest::TTestPageWindow> window;
    std::unique_ptr<TFrmRate> dialog;
};

TEST(RatingForm, InputRules) {
    struct TMail {
        const wchar_t* Text;
        bool Valid;
    };
    for (const TMail& m : std::vector<TMail>{{L"a@b.c", true},
                                             {L"name@example.org", true},
                                             {L"@b.c", false},
                                             {L"a@.bc", false},
                                             {L"a@bc.", false},
                                             {L"a@bc", false},
                                             {L"abc", false},
                                             {L"a@b.c.", true},   // the first point after "@" decides
                                             {L"", false}})
        EXPECT_EQ(IsValidEmail(m.Text), m.Valid) << classlib::WideToUtf8(m.Text);

    const std::wstring nick20(20, L'n'), mail50 = std::wstring(46, L'm') + L"@a.b", review300(300, L'r');
    struct TCheck {
        std::wstring Nick, Mail, Review, Key;
    };
    for (const TCheck& c : std::vector<TCheck>{{nick20, mail50, review300, L""},
                                                {nick20 + L"x", L"", L"", L"NickTooLong"},
                                                {L"", L"x" + mail50, L"", L"MailTooLong"},
                                                {L"", L"", review300 + L"x", L"ReviewTooLong"},
                                                {nick20 + L"x", L"bad", review300 + L"x", L"NickTooLong"},
                                                {L"", L"bad", L"", L"WrongEmail"},
                                                {L"", L"", L"", L""}})
        EXPECT_EQ(CheckReviewInput(c.Nick, c.Mail, c.Review).Key, c.Key) << classlib::WideToUtf8(c.Key);

    TReviewInfo r;
    r.Ip = L"10.20.30.40";
    EXPECT_EQ(ReviewDisplayName(r), L"10.20.xxx.xxx");
    r.Ip = L"::1";
    EXPECT_EQ(ReviewDisplayName(r), L"::1");
    r.Nickname = L"Ana";
    EXPECT_EQ(ReviewDisplayName(r), L"Ana");

    EXPECT_EQ(StarCountText(120000), L"12.00M");
    EXPECT_EQ(StarCountText(99999), L"99999");
    EXPECT_EQ(StarCountText(100000), L"10.00M");
    for (const auto& [x, score] : std::vector<std::pair<int, int>>{{0, 1}, {23, 1}, {24, 2}, {46, 2}, {47, 3}, {69, 3},
                                                                   {70, 4}, {92, 4}, {93, 5}, {115, 5}})
        EXPECT_EQ(ScoreAtX(x), score) << x;
    for (const auto& [index, picture] : std::vector<std::pair<long long, int>>{{-3, 0}, {0, 0}, {4, 4}, {5, 4}, {99999999999, 4}})
        EXPECT_EQ(StarPicture(index), picture) << index;
}

TEST_F(RatingDialog, ShowsTheProgramItsCountsAndReviews) {
    RatingService service;
    const std::string logo = LogoPng(0xFF2E86DE);
    service.server.SetFile("/logos/tune.png", logo);
    service.server.SetFile("/logos/clean.png", LogoPng(0xFF27AE60));
    service.server.SetFile("/logos/guard.png", LogoPng(0xFFE67E22));
    const std::string base = "http://127.0.0.1:" + std::to_string(service.server.Port());
    service.Answer("post_ad", "{\"type_id\":0,\"ad_ver\":\"4\",\"product\":["
                              "{\"p_name\":\"Tune Kit\",\"p_ver\":\"2.0\",\"introduction\":\"Speeds up the start of the computer.\","
                              "\"link\":\"https://example.org/tune\",\"logo\":\"" + base + "/logos/tune.png\","
                              "\"fraction\":{\"1\":0,\"2\":0,\"3\":1,\"4\":2,\"5\":5}},"
                              "{\"p_name\":\"Disk Clean\",\"p_ver\":\"1.4\",\"introduction\":\"Finds junk files.\","
                              "\"link\":\"https://example.org/clean\",\"logo\":\"" + base + "/logos/clean.png\","
                              "\"fraction\":{\"1\":1,\"2\":1,\"3\":1,\"4\":1,\"5\":1}},"
                              "{\"p_name\":\"Net Guard\",\"p_ver\":\"5\",\"introduction\":\"Watches the network.\","
                              "\"link\":\"https://example.org/guard\",\"logo\":\"" + base + "/logos/guard.png\","
                              "\"fraction\":{\"1\":0,\"2\":0,\"3\":0,\"4\":0,\"5\":9}}]}");
    TSoftRateInfo info = SampleInfo(true);
    TFrmRate& dlg = Open(info);
    EXPECT_EQ(dlg.lbltitle->Caption(), L"Orbit Player");
    EXPECT_EQ(dlg.lblver->Caption(), L"Ver: 3.1");
    EXPECT_EQ(dlg.lblrate->Caption(), L"121160 Ratings");
    EXPECT_EQ(dlg.lblstar[0]->Caption(), L"12.00M");
    EXPECT_EQ(dlg.lblstar[4]->Caption(), L"800");
    EXPECT_FALSE(dlg.btnfirst->Visible());
    const auto rows = dlg.ReviewRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->lbluser->Caption(), L"192.168.xxx.xxx");
    EXPECT_EQ(rows[0]->StarIndex, 4);
    EXPECT_EQ(rows[2]->StarIndex, 0);
    EXPECT_TRUE(rows[0]->btngood->Enabled());
    EXPECT_FALSE(rows[1]->btngood->Enabled()) << "no votes on one's own review";
    ASSERT_EQ(dlg.MyReviewRows().size(), 1u);
    EXPECT_EQ(dlg.MyReviewRows()[0]->lbluser->Caption(), L"Mira");
    EXPECT_TRUE(dlg.Reviewed());

    // The related block comes with its three logos.
    ASSERT_TRUE(WaitFor([&] { return dlg.RelatedPanels().size() == 3u; }));
    EXPECT_TRUE(dlg.pnlrelated->Visible());
    EXPECT_TRUE(dlg.lblrelated->Visible());
    EXPECT_FALSE(Screenshot(L"rating_dialog.png").empty());
    // The tabs: "My Review" shows the own review (reviewed: no form), "User Reviews" the list again.
    testinput::Click(*dlg.btnreview);
    EXPECT_TRUE(dlg.Pnlme->Visible());
    EXPECT_FALSE(dlg.Pnlsubmit->Visible());
    EXPECT_FALSE(dlg.pnlreview->Visible());
    EXPECT_FALSE(Screenshot(L"rating_dialog_mine.png").empty());
    testinput::Click(*dlg.btnlist);
    EXPECT_TRUE(dlg.pnlreview->Visible());
    EXPECT_FALSE(dlg.Pnlme->Visible());
    // The frame's close button: the pointer on it shows its "Close" hint (the frame itself has
    // none); a click closes the dialog and takes the hint away.
    vusk::TVuskCaptionBtn* close = dlg.dfrm1->Button(vusk::TVuskForm::biClose);
    ASSERT_NE(close, nullptr);
    classlib::THintWindow& hint = classlib::Application().HintWindow();
    testinput::MoveTo(*close, testinput::Center(*close));
    EXPECT_TRUE(hint.Showing());
    EXPECT_EQ(hint.Text(), L"Close");
    EXPECT_TRUE(dlg.dfrm1->Hint.empty());
    testinput::Click(*close);
    EXPECT_FALSE(IsWindowVisible(dlg.Handle()));
    EXPECT_FALSE(hint.Showing());
}

// The dialog stands on the skinned control set: its frame, cards, pictures, one-line edits, buttons
// and labels, found by their types below the dialog.
TEST_F(RatingDialog, IsBuiltOnTheSkinnedControls) {
    NoService none;
    TSoftRateInfo info = SampleInfo(true);
    TFrmRate& dlg = Open(info);
    const int rows = static_cast<int>(dlg.ReviewRows().size() + dlg.MyReviewRows().size());
    ASSERT_EQ(rows, 4);
    EXPECT_EQ(apptest::CountOf<vusk::TVuskForm>(dlg), 1);
    // pnlmain, pnlhead, pnlreview, Pnlme, Pnlsubmit, pnlrelated and a card per review row.
    EXPECT_EQ(apptest::CountOf<vusk::TVuskAlphaPanel>(dlg), 6 + rows);
    // imglogo, imgrate, imgsafe, imguserRate.
    EXPECT_EQ(apptest::CountOf<vusk::TVuskImage>(dlg), 4);
    EXPECT_EQ(apptest::CountOf<vusk::TVuskEdit>(dlg), 3);
    // The two tabs, "Come to be our first reviewer", "Submit", and Like, Dislike, Report per row.
    EXPECT_EQ(apptest::CountOf<vusk::TVuskPngButton>(dlg), 4 + 3 * rows);
    // Nine in the head, "Related Software", four in the form, name and text per row.
    EXPECT_EQ(apptest::CountOf<vusk::TVuskLabel>(dlg), 9 + 1 + 4 + 2 * rows);
    EXPECT_EQ(apptest::KelmControlsIn(dlg, dlg), 0);
    EXPECT_EQ(dlg.btnreview->ImgList(), dlg.ImageList1);
    EXPECT_EQ(dlg.ImageList1->GetCount(), AppArt::kReviewTabFrames);
    // The skinned frame's caption band and the white cards are drawn.
    const classlib::TBitmap32 shot = apptest::DrawnWindow(dlg);
    ASSERT_FALSE(shot.Empty());
    const POINT card = testinput::ScreenPoint(*dlg.pnlreview, POINT{dlg.pnlreview->Width() - 3, dlg.pnlreview->Height() - 3});
    POINT inDialog = card;
    ScreenToClient(dlg.Handle(), &inDialog);
    EXPECT_EQ(shot.Pixel(inDialog.x, inDialog.y) | 0xFF000000u, 0xFFFFFFFFu) << "the card is white";
}

TEST_F(RatingDialog, ProgramWithoutReviewsInvitesTheFirstOne) {
    NoService none;
    TSoftRateInfo info = SampleInfo(false);
    info.RateCount = 0;
    for (auto& c : info.StarCounts) c = 0;
    info.Status = 6;
    info.Hint = L"Not known to the service";
    info.ProductVersion.clear();
    info.Introduction.clear();
    TFrmRate& dlg = Open(info);
    EXPECT_TRUE(dlg.btnfirst->Visible());
    EXPECT_EQ(dlg.lblver->Caption(), L"Unknown Version");
    EXPECT_EQ(dlg.lbldesc->Caption(), L"Unknown Description");
    EXPECT_EQ(dlg.lblstar[0]->Caption(), L"0");
    EXPECT_TRUE(dlg.imgsafe->Visible());
    EXPECT_EQ(dlg.imgsafe->Hint, L"Not known to the service");
    // "Come to be our first reviewer" opens the form.
    testinput::Click(*dlg.btnfirst);
    EXPECT_TRUE(dlg.Pnlsubmit->Visible()) << "not reviewed yet: the form";
    EXPECT_FALSE(dlg.pnlreview->Visible());
    EXPECT_FALSE(dlg.BtnSubmit->Enabled()) << "no score chosen";
    // The stars follow the mouse; a click chooses the score and enables "Submit".
    testinput::MoveTo(*dlg.imguserRate, POINT{79, 11});
    EXPECT_EQ(dlg.Score(), 0) << "a move alone chooses nothing";
    EXPECT_FALSE(dlg.BtnSubmit->Enabled());
    ClickScore(4);
    EXPECT_EQ(dlg.Score(), 4);
    EXPECT_TRUE(dlg.BtnSubmit->Enabled());
    Retype(dlg.edtnick, L"Kai");
    Retype(dlg.mmo1, L"Good tool.");
    EXPECT_FALSE(Screenshot(L"rating_dialog_form.png").empty());
    // The request to the related block failed: the area stays empty, without its card.
    ASSERT_TRUE(WaitFor([&] { return !dlg.AdRequestRunning(); }));
    EXPECT_TRUE(dlg.RelatedPanels().empty());
    EXPECT_FALSE(dlg.pnlrelated->Visible());
    EXPECT_TRUE(Host().Boxes.empty());
}

TEST_F(RatingDialog, ReviewIsCheckedThenPostedAndShownAsTheUsersOwn) {
    RatingService service;
    service.Answer("insertstart", "{\"msg\":1}");
    TSoftRateInfo info = SampleInfo(false);
    TFrmRate& dlg = Open(info);

    // Refused input says why and sends nothing.
    Submit(3, std::wstring(21, L'n'), L"", L"");
    Submit(3, L"", L"@a.b", L"");
    ASSERT_EQ(Host().Boxes.size(), 2u);
    EXPECT_EQ(Host().Boxes[0].Text, L"Your nick name is more than 20 Bytes");
    EXPECT_EQ(Host().Boxes[1].Text, L"Invalid email address");
    EXPECT_TRUE(service.Requests("insertstart").empty());
    EXPECT_TRUE(dlg.BtnSubmit->Enabled());

    Host().Boxes.clear();
    Submit(4, L"", L"kai@example.org", L"Works & starts fast = good");
    const TFields expected{{"p_name", "Orbit Player"}, {"p_ver", "3.1"},   {"p_id", "42"},
                           {"gu_id", "{REVIEWER}"},   {"fraction", "4"}, {"status", "2"},
                           {"nickname", "SettingsNick"}, {"email", "kai@example.org"},
                           {"content", "Works & starts fast = good"}};
    EXPECT_EQ(service.LastFields("insertstart"), expected);
    ASSERT_EQ(Host().Boxes.size(), 1u);
    EXPECT_EQ(Host().Boxes[0].Type, 2);
    EXPECT_EQ(Host().Boxes[0].Text, L"Submitted Successfully.");
    EXPECT_EQ(info.SaveDate, 0) << "the next click asks the service again";
    EXPECT_TRUE(dlg.Reviewed());
    EXPECT_TRUE(dlg.Pnlme->Visible());
    EXPECT_FALSE(dlg.pnlreview->Visible());
    ASSERT_EQ(dlg.MyReviewRows().size(), 1u);
    EXPECT_EQ(dlg.MyReviewRows()[0]->lbluser->Caption(), L"Me") << "no nickname typed";
    EXPECT_EQ(dlg.MyReviewRows()[0]->StarIndex, 3);
    EXPECT_EQ(dlg.MyReviewRows()[0]->lblreview->Caption(), L"Works & starts fast = good");
    EXPECT_FALSE(dlg.MyReviewRows()[0]->btngood->Enabled());
    EXPECT_EQ(dlg.btnreview->ImgIndex, dlg.ImageList1->GetCount() - 1) << "the reviewed picture";
}

// The related block and its heading show only with a product to show: no service, a block without
// products or with none whose logo came leave the right-hand area as the dialog's ground, no empty
// card.
TEST_F(RatingDialog, RelatedAreaShowsOnlyWithAProduct) {
    struct TCase {
        const char* Name;
        bool Service;
        std::string Products;
        bool Shown;
    };
    const auto product = [](const std::string& logo) {
        return "{\"p_name\":\"Tune Kit\",\"p_ver\":\"2.0\",\"introduction\":\"Speeds up the start.\","
               "\"link\":\"https://example.org/tune\",\"logo\":\"" + logo + "\",\"fraction\":{\"5\":3}}";
    };
    for (const TCase& c : std::vector<TCase>{{"no service", false, "", false},
                                             {"no products", true, "", false},
                                             {"no logo came", true, product("/logos/missing.png"), false},
                                             {"a product", true, product("/logos/tune.png"), true}}) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<RatingService> service;
        std::unique_ptr<NoService> none;
        if (c.Service) {
            service = std::make_unique<RatingService>();
            service->server.SetFile("/logos/tune.png", LogoPng(0xFF2E86DE));
            std::string products = c.Products;
            const std::string base = "http://127.0.0.1:" + std::to_string(service->server.Port());
            for (size_t at = products.find("/logos/"); at != std::string::npos; at = products.find("/logos/", at + base.size() + 1))
                products.insert(at, base);
            service->Answer("post_ad", "{\"type_id\":0,\"ad_ver\":\"3\",\"product\":[" + products + "]}");
            // The block waits at the service until the dialog was looked at without it.
            service->Hold("post_ad");
        } else {
            none = std::make_unique<NoService>();
        }
        TSoftRateInfo info = SampleInfo(false);
        TFrmRate& dlg = Open(info);
        EXPECT_FALSE(dlg.pnlrelated->Visible()) << "nothing to show while the block is on its way";
        if (service) service->Release();
        ASSERT_TRUE(WaitFor([&] { return !dlg.AdRequestRunning() && dlg.LogoDownloadsRunning() == 0; }));
        kelmtest::Pump(60);
        EXPECT_EQ(dlg.RelatedPanels().size(), c.Shown ? 1u : 0u);
        EXPECT_EQ(dlg.pnlrelated->Visible(), c.Shown);
        EXPECT_EQ(dlg.lblrelated->Visible(), c.Shown);
        // What the dialog shows in the middle of the area: the product's card, or the ground.
        dlg.dfrm1->Invalidate();
        kelmtest::Pump(100);
        const classlib::TBitmap32 shot = apptest::DrawnWindow(dlg);
        const classlib::TControl& area = *dlg.pnlrelated;
        POINT mid = testinput::ScreenPoint(*dlg.pnlmain, POINT{area.Left() + area.Width() / 2, area.Top() + area.Height() - 20});
        ScreenToClient(dlg.Handle(), &mid);
        const bool white = (shot.Pixel(mid.x, mid.y) | 0xFF000000u) == 0xFFFFFFFFu;
        EXPECT_EQ(white, c.Shown) << "a white card only with a product";
        if (!c.Shown && c.Service && c.Products.empty())
            EXPECT_FALSE(Screenshot(L"rating_related_none.png").empty());
        dialog.reset();
    }
}

// "Submit" puts the waiting window up over the dialog while the review is on its way: the card with
// the spinner and the whole text beside it; once the service answered, or the request failed, the
// window is gone and the result shows. The service holds the review until the test lets it go.
TEST_F(RatingDialog, WaitingWindowStandsOverTheDialogWhileTheReviewIsOnItsWay) {
    struct TCase {
        const char* Name;
        int Status;
        std::string Answer;
        std::wstring Box;
        bool Reviewed;
    };
    for (const TCase& c : std::vector<TCase>{{"accepted", 200, "{\"msg\":1}", L"Submitted Successfully.", true},
                                             {"network error", 500, "", L"Submit error related to the network", false}}) {
        SCOPED_TRACE(c.Name);
        RatingService service;
        service.Answer("insertstart", c.Answer, c.Status);
        service.Hold("insertstart");
        TSoftRateInfo info = SampleInfo(false);
        TFrmRate& dlg = Open(info);
        EXPECT_TRUE(WaitWindows().empty()) << "nothing to wait for yet";
        Fill(4, L"Kai", L"", L"Quick start.");
        Host().Boxes.clear();
        testinput::Click(*dlg.BtnSubmit);
        ASSERT_TRUE(WaitFor([&] { return service.Waiting() == 1; })) << "the review reached the service";
        kelmtest::Pump(60);
        EXPECT_TRUE(dlg.Waiting());
        EXPECT_FALSE(dlg.BtnSubmit->Enabled());
        HWND wait = ShownWaitWindow();
        ASSERT_NE(wait, nullptr);
        EXPECT_EQ(dlg.whintwin1->NewHint, L"Submitting your comments for this software...");

        // The picture on the window: a white card with a see-through rim, the text dark and whole
        // beside the spinner, the spinner in the accent colour; a tick of the frame timer turns it.
        const classlib::TBitmap32& frame = dlg.whintwin1->WorkFrame();
        RECT wr{};
        GetWindowRect(wait, &wr);
        ASSERT_EQ(frame.Width(), wr.right - wr.left);
        ASSERT_EQ(frame.Height(), wr.bottom - wr.top);
        EXPECT_LT(frame.Pixel(0, 0) >> 24, 0x40u) << "the rim lets the dialog through";
        const RECT text = dlg.whintwin1->TextRect(), spin = dlg.whintwin1->AniRect();
        EXPECT_EQ(text.left, spin.right + 10) << "the text fits beside the spinner, uncut";
        EXPECT_EQ(frame.Pixel(frame.Width() - 20, frame.Height() / 2) | 0xFF000000u, 0xFFFFFFFFu) << "a white card";
        const auto dark = [](classlib::TColor32 p) {
            return (p >> 24) == 0xFF && ((p >> 16) & 0xFF) < 0x90 && ((p >> 8) & 0xFF) < 0x90 && (p & 0xFF) < 0x90;
        };
        EXPECT_GT(CountPixels(frame, text, dark), 40) << "the text";
        const auto accent = [](classlib::TColor32 p) {
            return (p >> 24) > 0x80 && (p & 0xFF) > ((p >> 16) & 0xFF) + 0x40;
        };
        EXPECT_GT(CountPixels(frame, spin, accent), 20) << "the spinner";
        std::vector<classlib::TColor32> before;
        for (int y = spin.top; y < spin.bottom; ++y)
            for (int x = spin.left; x < spin.right; ++x) before.push_back(frame.Pixel(x, y));
        const int index = dlg.whintwin1->FrameIndex();
        dlg.whintwin1->FrameTimer()->Fire();
        EXPECT_NE(dlg.whintwin1->FrameIndex(), index);
        std::vector<classlib::TColor32> after;
        for (int y = spin.top; y < spin.bottom; ++y)
            for (int x = spin.left; x < spin.right; ++x) after.push_back(dlg.whintwin1->WorkFrame().Pixel(x, y));
        EXPECT_NE(before, after) << "the spinner turned";
        if (c.Reviewed) EXPECT_FALSE(ScreenshotWithWait(L"rating_submit_waiting.png").empty());

        service.Release();
        ASSERT_TRUE(WaitFor([&] { return !dlg.Waiting(); }));
        EXPECT_FALSE(IsWindowVisible(wait));
        EXPECT_TRUE(WaitWindows().empty());
        EXPECT_EQ(GetActiveWindow(), dlg.Handle()) << "the dialog has the keyboard again";
        ASSERT_EQ(Host().Boxes.size(), 1u);
        EXPECT_EQ(Host().Boxes[0].Text, c.Box);
        EXPECT_EQ(dlg.Reviewed(), c.Reviewed);
        EXPECT_EQ(dlg.Pnlme->Visible(), c.Reviewed);
        EXPECT_TRUE(dlg.BtnSubmit->Enabled());
        dialog.reset();
    }
}

// The "My Review" tab's picture steps through the animation (never the reviewed picture) while the
// mouse is over it and goes back to the first when the mouse leaves; once reviewed it shows the
// reviewed picture and stays. The timer is set to an hour: only the test's steps move it.
TEST_F(RatingDialog, MyReviewTabAnimatesUnderTheMouseUntilReviewed) {
    NoService none;
    TSoftRateInfo info = SampleInfo(false);
    TFrmRate& dlg = Open(info);
    dlg.tmr1->SetInterval(3600 * 1000);
    const int count = dlg.ImageList1->GetCount();
    ASSERT_GE(count, 3);
    EXPECT_EQ(dlg.btnreview->ImgIndex, 0);
    dlg.tmr1->Fire();
    EXPECT_EQ(dlg.btnreview->ImgIndex, 0) << "the mouse is elsewhere";

    HoverOver(dlg.btnreview);
    ASSERT_TRUE(dlg.ReviewTabHot()) << "the move reached the tab";
    for (int step = 1; step <= count + 1; ++step) {
        dlg.tmr1->Fire();
        EXPECT_EQ(dlg.btnreview->ImgIndex, step % (count - 1)) << step;
        if (step == 3) EXPECT_FALSE(Screenshot(L"rating_review_tab_animating.png").empty());
    }
    HoverOver(dlg.btnlist);
    ASSERT_FALSE(dlg.ReviewTabHot());
    dlg.tmr1->Fire();
    EXPECT_EQ(dlg.btnreview->ImgIndex, 0) << "back to the first picture";

    dialog.reset();
    TSoftRateInfo reviewed = SampleInfo(true);
    TFrmRate& mine = Open(reviewed);
    mine.tmr1->SetInterval(3600 * 1000);
    EXPECT_EQ(mine.btnreview->ImgIndex, count - 1);
    HoverOver(mine.btnreview);
    ASSERT_TRUE(mine.ReviewTabHot());
    mine.tmr1->Fire();
    EXPECT_EQ(mine.btnreview->ImgIndex, count - 1) << "reviewed: the picture stays";
    EXPECT_FALSE(Screenshot(L"rating_review_tab_reviewed.png").empty());
}

// A cut description or review shows its whole text in a balloon titled with the product's name
// while the mouse is over it; a text that fits shows none.
TEST_F(RatingDialog, CutTextsShowInABalloonTitledWithTheProductName) {
    NoService none;
    TSoftRateInfo info = SampleInfo(true);
    info.Introduction = L"Plays music and videos from the tray, with play lists, an equaliser, lyrics, podcasts, "
                        L"radio stations, a sleep timer and a small window that stays on top of the others.";
    info.Reviews[2].Comment = L"Crashed twice last week while it was scanning the music folder of the network drive, "
                              L"and once more when the laptop woke up from sleep.";
    TFrmRate& dlg = Open(info);
    auto shown = [&] {
        return dlg.vuskHint1->Window() && IsWindowVisible(dlg.vuskHint1->Window()->Handle()) != FALSE;
    };
    HoverOver(dlg.lbldesc);
    ASSERT_TRUE(shown()) << "shown for: " << classlib::WideToUtf8(dlg.vuskHint1->HintText());
    EXPECT_EQ(dlg.vuskHint1->HintTitle(), L"Vusk Orbix");
    EXPECT_EQ(dlg.vuskHint1->HintText(), info.Introduction);
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_NE(WindowFromPoint(cursor), dlg.vuskHint1->Window()->Handle()) << "the balloon lets the mouse through";
    EXPECT_GE(dlg.vuskHint1->TitleAt().x, 0) << "the title was written";
    EXPECT_TRUE(kelmtest::HasContent(dlg.vuskHint1->Balloon(), 0.3));
    EXPECT_FALSE(kelmtest::SaveResult(dlg.vuskHint1->Balloon(), L"rating_balloon.png").empty());
    EXPECT_FALSE(dlg.lbldesc->ShowHint) << "no plain hint beside the balloon";
    EXPECT_TRUE(dlg.lbldesc->Hint.empty());
    HoverOver(dlg.lbltitle);
    EXPECT_FALSE(shown()) << "hidden when the mouse leaves";

    const auto rows = dlg.ReviewRows();
    ASSERT_EQ(rows.size(), 3u);
    HoverOver(rows[2]->lblreview);
    ASSERT_TRUE(shown());
    EXPECT_EQ(dlg.vuskHint1->HintText(), info.Reviews[2].Comment);
    EXPECT_EQ(dlg.vuskHint1->HintTitle(), L"Vusk Orbix");
    RECT br{};
    GetWindowRect(dlg.vuskHint1->Window()->Handle(), &br);
    RECT dr{};
    GetWindowRect(dlg.Handle(), &dr);
    UnionRect(&dr, &dr, &br);
    EXPECT_FALSE(kelmtest::SaveResult(kelmtest::GrabScreen(dr), L"rating_balloon_review_screen.png").empty());
    HoverOver(rows[2]->lbluser);
    EXPECT_FALSE(shown());
    HoverOver(rows[1]->lblreview);
    EXPECT_FALSE(shown()) << "a review that fits shows no balloon";
}

TEST_F(RatingDialog, ReviewGivenBeforeIsShownFromTheAnswerWithItsPictureInRange) {
    RatingService service;
    service.Answer("insertstart", "{\"msg\":2,\"fraction\":9,\"review\":{\"user_status\":1,\"create_time\":\"26/10/01\","
                                  "\"good\":4,\"bad\":1,\"nickname\":\"Old Me\",\"comment\":\"Earlier words\"}}");
    TSoftRateInfo info = SampleInfo(false);
    TFrmRate& dlg = Open(info);
    Submit(5, L"Kai", L"", L"Again");
    ASSERT_EQ(Host().Boxes.size(), 1u);
    EXPECT_EQ(Host().Boxes[0].Text, L"You have evaluated it.");
    ASSERT_EQ(dlg.MyReviewRows().size(), 1u);
    const TFrmUserReview* row = dlg.MyReviewRows()[0];
    EXPECT_EQ(row->StarIndex, 4) << "9 is beyond the five pictures";
    EXPECT_EQ(row->lbluser->Caption(), L"Old Me");
    EXPECT_EQ(row->Review.Good, 4);
    EXPECT_EQ(info.SaveDate, 46000) << "nothing new was stored";
}

TEST_F(RatingDialog, NetworkFailureKeepsTheFormFilled) {
    NoService none;
    TSoftRateInfo info = SampleInfo(false);
    TFrmRate& dlg = Open(info);
    Submit(2, L"Kai", L"", L"Kept text");
    ASSERT_EQ(Host().Boxes.size(), 1u);
    EXPECT_EQ(Host().Boxes[0].Text, L"Submit error related to the network");
    EXPECT_TRUE(dlg.BtnSubmit->Enabled());
    EXPECT_EQ(dlg.mmo1->Text(), L"Kept text");
    EXPECT_FALSE(dlg.Reviewed());
    EXPECT_EQ(info.SaveDate, 46000);
}

TEST_F(RatingDialog, VotesArePostedAndAnswered) {
    RatingService service;
    TSoftRateInfo info = SampleInfo(true);
    TFrmRate& dlg = Open(info);
    struct TCase {
        int Slot, Kind;
        std::string Answer;
        std::wstring Box;
        double SaveDate;
    };
    // Like, Dislike and Report are the row's "+", "-" and "!" buttons.
    for (const TCase& c : std::vector<TCase>{{2, -1, "{\"msg\":0}", L"You have evaluated it.", 46000},
                                             {0, 0, "{\"msg\":1}", L"Submitted Successfully.", 0},
                                             {0, 1, "{\"msg\":1}", L"Submitted Successfully.", 0}}) {
        Host().Boxes.clear();
        service.Answer("comment_status", c.Answer);
        service.Hold("comment_status");
        TFrmUserReview* row = RowOfSlot(c.Slot);
        testinput::Click(c.Kind == 1 ? *row->btngood : c.Kind == -1 ? *row->btnbad : *row->btnsafe);
        // The waiting window stands over the dialog until the vote is answered.
        ASSERT_TRUE(WaitFor([&] { return service.Waiting() == 1; }));
        ASSERT_NE(ShownWaitWindow(), nullptr);
        EXPECT_EQ(dlg.whintwin1->NewHint, L"Submitting your information...");
        service.Release();
        ASSERT_TRUE(WaitFor([&] { return !dlg.Waiting(); }));
        EXPECT_TRUE(WaitWindows().empty());
        const TFields expected{{"c_id", std::to_string(500 + c.Slot)}, {"p_id", "42"}, {"gu_id", "{REVIEWER}"},
                               {"fraction", std::to_string(c.Kind)}};
        EXPECT_EQ(service.LastFields("comment_status"), expected);
        ASSERT_EQ(Host().Boxes.size(), 1u);
        EXPECT_EQ(Host().Boxes[0].Text, c.Box);
        EXPECT_EQ(info.SaveDate, c.SaveDate);
    }
    // One's own review takes no votes: its buttons are disabled and a click sends nothing.
    const size_t sent = service.Requests("comment_status").size();
    testinput::Click(*RowOfSlot(1)->btngood);
    kelmtest::Pump(100);
    EXPECT_EQ(service.Requests("comment_status").size(), sent);
}

// The dialog closes while its review is on the way: the late answer touches nothing.
TEST_F(RatingDialog, AnswerAfterCloseIsDropped) {
    RatingService service;
    service.Answer("insertstart", "{\"msg\":1}", 200, 1500);
    TSoftRateInfo info = SampleInfo(false);
    Open(info);
    Fill(5, L"", L"", L"Late");
    testinput::Click(*dialog->BtnSubmit);
    EXPECT_TRUE(dialog->Waiting());
    EXPECT_EQ(WaitWindows().size(), 1u);
    dialog.reset();
    EXPECT_TRUE(WaitWindows().empty()) << "the waiting window goes with the dialog";
    kelmtest::Pump(2500);
    EXPECT_EQ(service.Requests("insertstart").size(), 1u);
    EXPECT_TRUE(Host().Boxes.empty());
    EXPECT_EQ(info.SaveDate, 46000);
}

}  // namespace
