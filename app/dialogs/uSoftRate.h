// The software rating dialog: one startup program's or service's rating from the rating service
// (average, ratings per star, up to three reviews with like, dislike and report), a form in which
// the user rates the program and writes a review, and the related software block on the right.
// Every request runs on a worker thread; an answer that arrives after the dialog closed is dropped.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Vusk/VuskAlphaPanel.h"
#include "Controls/Vusk/VuskEdit.h"
#include "Controls/Vusk/VuskForm.h"
#include "Controls/Vusk/VuskHint.h"
#include "Controls/Vusk/VuskImage.h"
#include "Controls/Vusk/VuskImageList.h"
#include "Controls/Vusk/VuskLabel.h"
#include "Controls/Vusk/VuskPngButton.h"
#include "Controls/Vusk/VuskWindowHint.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"
#include "classlib/Timer.h"
#include "public/UServicesFun.h"

class TFrmStartupMgr;
class TFrmRelated;
namespace uSoftRateNet {
class TServiceThread;
class TDownLoadImgThread;
}

namespace uSoftRate {

// Length limits of the review form, in characters.
inline constexpr size_t kMaxNick = 20, kMaxMail = 50, kMaxReview = 300;

// "@" at the second position or later and, after it, a first "." at the second position or later
// that is not the last character.
bool IsValidEmail(const std::wstring& text);
// The name a review shows: its nickname, else the reviewer's address with its last two of four
// parts hidden ("a.b.xxx.xxx").
std::wstring ReviewDisplayName(const UServicesFun::TReviewInfo& review);
// A count of ratings as shown beside its bar: 100000 or more as count / 10000 with two decimals and "M".
std::wstring StarCountText(long long count);
// The score (1 to 5) under X of the 115-pixel star picture.
int ScoreAtX(int x);
// A picture index of the five star pictures (0 = one star .. 4 = five stars) kept in range.
int StarPicture(long long index);
// The first failing check of the review form as its language key and English text; empty key
// when the input passes.
struct TInputProblem {
    std::wstring Key, Text;
};
TInputProblem CheckReviewInput(const std::wstring& nick, const std::wstring& mail, const std::wstring& review);

// Count stars (5 unless told) of Size pixels each from (X, Y): HalfStars (0 to 10) of them
// filled, the rest grey.
void DrawStars(classlib::TBitmap32& dst, int x, int y, int size, int halfStars, int count = 5);
// Text drawn right-aligned in R, vertically centred.
void DrawRightText(classlib::TBitmap32& dst, const classlib::TFont& font, const RECT& r, const std::wstring& text);

// One block of related software as the service sent it for a kind of program.
struct TSoftAdInfo {
    int TypeId = 0;
    std::wstring AdVer = L"0";
    std::wstring Answer;
};
// One product of a block.
struct TRateSoftitem {
    int Position = 0;
    std::wstring Name, Version, Introduction, LogoUrl, Link;
    int LogoIndex = -1;
    int Rating = 0;       // half stars, 0 to 10
    long long RateCount = 0;
    bool LogoPresent = false;
    std::wstring LogoFile;
};
// The products of a block answer (at most Max); empty when it has none or cannot be read.
std::vector<TRateSoftitem> ReadProducts(const std::wstring& answer, size_t max);

}  // namespace uSoftRate

// A card of the rating dialog: the see-through panel of the skinned frame with a drawing of its
// own laid over the card picture, under its controls.
class TRateCard : public vusk::TVuskAlphaPanel {
public:
    explicit TRateCard(classlib::TComponent* owner) : vusk::TVuskAlphaPanel(owner) {}
    std::function<void(classlib::TBitmap32& dst, const RECT& r)> OnAfterDraw;
    void PaintHostBackground(classlib::TBitmap32& target, POINT origin) override;
};

// One review row (505 x 80).
class TFrmUserReview : public TRateCard {
public:
    TFrmUserReview(classlib::TComponent* owner, classlib::TWinControl* parent, int slot,
                   const UServicesFun::TReviewInfo& review, int starPicture, bool votes);
    int Slot;
    UServicesFun::TReviewInfo Review;
    int StarIndex;   // 0..4
    vusk::TVuskLabel *lbluser, *lblreview;
    vusk::TVuskPngButton *btngood, *btnbad, *btnsafe;
    // The whole review when it does not fit its line; else empty.
    std::wstring CutText;
    void ApplyTexts();
    std::function<void(int slot, int kind)> OnVote;

private:
    void Paint(classlib::TBitmap32& dst, const RECT& r);
};

class TFrmRate : public classlib::TForm {
public:
    // Manager (may be null) is told to forget a program's kept answer after a submission.
    TFrmRate(classlib::TComponent* owner, IPageHost& host, TFrmStartupMgr* manager);
    ~TFrmRate() override;

    vusk::TVuskForm* dfrm1;
    TRateCard *pnlmain, *pnlhead, *pnlreview, *Pnlme, *Pnlsubmit, *pnlrelated;
    vusk::TVuskLabel *lbltitle, *lblver, *lbldesc, *lblrate, *lblrelated;
    vusk::TVuskLabel* lblstar[5];
    vusk::TVuskLabel *lblyourrate, *lblnick, *lblmail, *lblcontent;
    vusk::TVuskPngButton *btnlist, *btnreview, *btnfirst, *BtnSubmit;
    vusk::TVuskEdit *edtnick, *edtmail;
    vusk::TVuskEdit* mmo1;   // the review text
    // The program's icon, its average rating, the sign of a program the service does not know (its
    // hint says why), and the stars the user rates with.
    vusk::TVuskImage *imglogo, *imgrate, *imgsafe, *imguserRate;
    kelm::TKelmBMP32List* imgsoftlist;
    // The "My Review" tab's pictures: the steps of its animation, the last one the reviewed picture.
    vusk::TVuskImageList* ImageList1;
    classlib::TTimer* tmr1;
    // The balloon with the whole text of a cut label.
    vusk::TvuskHint* vuskHint1;
    // The waiting window over the dialog while a review or a vote is on its way.
    vusk::TVuskWindowHint* whintwin1;

    void ShowProgram(UServicesFun::TSoftRateInfo& info, bool isStartup);
    void ShowServiceProgram(UServicesFun::TSoftRateInfo& info) { ShowProgram(info, false); }
    // Builds the rows and starts the related-software request (done when the dialog shows).
    void FormShow();
    void ApplyTexts();
    int ShowModal();

    // The rating form.
    void ChooseScore(int score);   // as a click on the star picture
    int Score() const { return score_; }
    void BtnSubmitClick();
    void SendVote(int slot, int kind);
    void SelectList();
    void SelectReview();
    bool Reviewed() const { return reviewed_; }
    bool Waiting() const { return waiting_ > 0; }
    // The pointer is over the "My Review" tab.
    bool ReviewTabHot() const { return reviewTabHot_; }
    UServicesFun::TSoftRateInfo* Info() const { return info_; }
    std::vector<TFrmUserReview*> ReviewRows() const;
    std::vector<TFrmUserReview*> MyReviewRows() const;
    // One step of the "My Review" tab's picture (the timer's event).
    void tmr1Timer();

    // The related software block.
    void LoadAdCache();
    void RequestAd();
    std::wstring GetAdVersion(int typeId) const;
    void AddAdInfo(const std::wstring& answer, bool saveAndShow);
    void ShowProducts(const std::wstring& answer);
    const std::vector<uSoftRate::TSoftAdInfo>& AdInfos() const { return ads_; }
    const std::vector<uSoftRate::TRateSoftitem>& Products() const { return products_; }
    std::vector<TFrmRelated*> RelatedPanels() const { return panels_; }
    std::wstring LogoFolder() const;
    bool AdRequestRunning() const { return adRunning_; }
    int LogoDownloadsRunning() const { return logoRunning_; }

private:
    IPageHost& Host() { return host_; }
    void BuildHead(int width);
    void BuildSubmitForm();
    void AddReviewRow(int slot);
    void AddMyReviewRow(const UServicesFun::TReviewInfo& review, int starPicture);
    void ShowMyNewReview();
    void ShowMyReviewFromAnswer(const std::wstring& answer);
    void SwitchToMine();
    void MarkTab(vusk::TVuskPngButton* tab);
    void ReviewDone(uSoftRateNet::TServiceThread& t);
    void VoteDone(uSoftRateNet::TServiceThread& t);
    void AdDone(uSoftRateNet::TServiceThread& t);
    void LogoDownloaded(uSoftRateNet::TDownLoadImgThread& t);
    void AddRelatedPanel(const uSoftRate::TRateSoftitem& product);
    void ClearProducts();
    // The related block and its heading show only while it holds a product.
    void ShowRelatedArea();
    void SaveAdCache();
    void ShowWait(const std::wstring& text);
    void CloseWait();
    void DrawHead(classlib::TBitmap32& dst, const RECT& r);
    void MarkOutdated();
    void ShowReviewedPicture();
    // The label shows Text (its whole text when cut; empty: nothing) in the balloon, titled Title,
    // while the mouse is over it.
    void BindBalloon(classlib::TControl* label, std::wstring title, std::wstring text);

    IPageHost& host_;
    TFrmStartupMgr* manager_;
    UServicesFun::TSoftRateInfo* info_ = nullptr;
    bool isStartup_ = true;
    bool reviewed_ = false;
    bool shown_ = false;
    int score_ = 0, hoverScore_ = 0;
    int waiting_ = 0;
    int reviewPicture_ = 0;
    bool adRunning_ = false;
    int logoRunning_ = 0;
    int logoIcon_ = -1;
    kelm::TKelmBMP32List* logoList_ = nullptr;   // the program's icon
    bool reviewTabHot_ = false;
    std::vector<uSoftRate::TSoftAdInfo> ads_;
    std::vector<uSoftRate::TRateSoftitem> products_;
    std::vector<TFrmRelated*> panels_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
