/*
 * Shows one program's ratings and reviews in a modal dialog, sends the user's own review or votes,
 * and lists related products. ShowProgram must run before ShowModal, because FormShow builds the
 * review rows and asks for related software only once info_ is set. Each request runs on a worker
 * thread that is handed alive_ and ends in a Done method, which closes the wait card if one was
 * opened and then switches pages or adds panels. The flag reviewed_ decides what the "My Review"
 * tab shows: the submit form or the user's own review. Related products travel as the raw answer
 * text, cached per type in ads_ and in a text file, and are parsed again whenever they are shown.
 * The helpers at the top hold the rules for checking, scoring and drawing, and take no state from
 * the dialog.
 */
#include "app/dialogs/uSoftRate.h"

#include <algorithm>
#include <cmath>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmEditStyle.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Vusk/VuskDefaultLook.h"
#include "app/AppArt.h"
#include "app/shell/PageKit.h"
#include "app/shell/VuskDialogKit.h"
#include "app/dialogs/uRelated.h"
#include "app/dialogs/uSoftRateJson.h"
#include "app/dialogs/uSoftRateNet.h"
#include "app/tuneup/uStartupKit.h"
#include "app/tuneup/uStartupMgr.h"
#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"
#include "public/DataFolder.h"

using namespace kelm;
using classlib::TBitmap32;
using classlib::TObject;
using UServicesFun::TReviewInfo;
using uStartupKit::Tr;

namespace uSoftRate {

bool IsValidEmail(const std::wstring& text) {
    const size_t at = text.find(L'@');
    if (at == std::wstring::npos || at < 1) return false;   // position 2 or later (1-based)
    const std::wstring rest = text.substr(at + 1);
    const size_t dot = rest.find(L'.');
    return dot != std::wstring::npos && dot >= 1 && dot + 1 < rest.size();
}

std::wstring ReviewDisplayName(const TReviewInfo& review) {
    if (!review.Nickname.empty()) return review.Nickname;
    // Starts with one empty part so that parts.back() is valid before any dot was met.
    std::vector<std::wstring> parts(1);
    for (wchar_t c : review.Ip) {
        if (c == L'.') parts.emplace_back();
        else parts.back() += c;
    }
    // Text that does not split into exactly four parts is returned unchanged below, and an empty
    // address gives an empty name.
    if (parts.size() == 4) return parts[0] + L"." + parts[1] + L".xxx.xxx";
    return review.Ip;
}

// Counts up to 99999 are written in full; from 100000 on they are shortened, so 100000 becomes
// "10.00M" and 123456 becomes "12.35M".
std::wstring StarCountText(long long count) {
    if (count < 100000) return std::to_wstring(count);
    // 10000 to the unit, as the rating service counts.
    wchar_t buf[64];
    swprintf(buf, 64, L"%.2fM", static_cast<double>(count) / 10000.0);
    return buf;
}

// The limits follow stars 23 pixels wide, the size at which the submit form draws them: x from 24
// to 46 is the second star. Positions left of the picture give 1 and those right of it give 5, so
// the result is a valid score for any x.
int ScoreAtX(int x) {
    if (x < 24) return 1;
    if (x < 47) return 2;
    if (x < 70) return 3;
    if (x < 93) return 4;
    return 5;
}

// The index counts from 0 for one star. It is clamped while still 64 bits wide, so a huge number
// from the service cannot wrap when it is narrowed to int.
int StarPicture(long long index) { return static_cast<int>(std::clamp<long long>(index, 0, 4)); }

// Reports the first problem found, with the lengths tested before the address format. An empty Key
// means the input is accepted, which is what BtnSubmitClick tests. The address is optional: its
// format is checked only when one was typed.
TInputProblem CheckReviewInput(const std::wstring& nick, const std::wstring& mail, const std::wstring& review) {
    if (nick.size() > kMaxNick) return {L"NickTooLong", L"Your nick name is more than 20 Bytes"};
    if (mail.size() > kMaxMail) return {L"MailTooLong", L"Your Email address is more than 50 Bytes"};
    if (review.size() > kMaxReview) return {L"ReviewTooLong", L"Your review is more than 300 Bytes"};
    if (!mail.empty() && !IsValidEmail(mail)) return {L"WrongEmail", L"Invalid email address"};
    return {};
}

void DrawRightText(TBitmap32& dst, const classlib::TFont& font, const RECT& r, const std::wstring& text) {
    const SIZE ext = TextExtentOf(&font, text);
    // The left edge is worked back from the measured width: text 7 wide in a cell from 240 to 262
    // starts at 255. Text wider than the cell starts at the cell's left edge instead of running
    // out over what stands before it. The two extra pixels on the right leave the last glyph some
    // room.
    RECT t{std::max<LONG>(r.left, r.right - ext.cx), r.top, r.right + 2, r.bottom};
    DrawTextOnBmp32(dst, &font, t, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

// Paints count stars in a row, each size pixels wide, filled from the left by half stars. Both
// numbers are clamped first, so callers may pass a rating without checking it.
void DrawStars(TBitmap32& dst, int x, int y, int size, int halfStars, int count) {
    halfStars = std::clamp(halfStars, 0, 10);
    count = std::clamp(count, 0, 5);
    const double pi = 3.14159265358979;
    const double outer = size * 0.47, inner = size * 0.2;
    for (int star = 0; star < count; ++star) {
        const double cx = x + star * size + size / 2.0, cy = y + size / 2.0 + 0.5;
        // What is left for this star after the ones before it took two halves each: a rating of 7
        // gives 2, 2, 2, 1, 0, which is three full stars, a half one and an empty one.
        const int filled = std::clamp(halfStars - star * 2, 0, 2);
        double px[10], py[10];
        for (int k = 0; k < 10; ++k) {
            // Ten corners in steps of 36 degrees, starting straight up because y grows downwards;
            // even ones lie on the outer radius and odd ones on the inner.
            const double a = -pi / 2 + k * pi / 5;
            const double rad = k % 2 == 0 ? outer : inner;
            px[k] = cx + rad * std::cos(a);
            py[k] = cy + rad * std::sin(a);
        }
        const classlib::TColor32 gold = 0xFFF5A623, empty = 0xFFD5D9DE;
        for (int row = 0; row < size; ++row) {
            // The star is filled row by row: the row's middle line is cut with all ten edges, and
            // the sorted crossings are the ends of the spans inside the shape.
            const double yy = y + row + 0.5;
            std::vector<double> xs;
            for (int k = 0; k < 10; ++k) {
                const double x0 = px[k], y0 = py[k], x1 = px[(k + 1) % 10], y1 = py[(k + 1) % 10];
                // The test takes in one end of an edge and leaves out the other, so a corner lying
                // exactly on the line is not counted twice where the outline passes through it,
                // and the crossings stay even in number. A level edge never passes the test, so
                // the division by y1 - y0 cannot be by zero.
                if ((y0 <= yy && y1 > yy) || (y1 <= yy && y0 > yy)) xs.push_back(x0 + (yy - y0) * (x1 - x0) / (y1 - y0));
            }
            std::sort(xs.begin(), xs.end());
            // Crossings are taken in pairs, entering and leaving. A row through the two lower
            // points has four of them, and the gap between the second and the third stays
            // unpainted.
            for (size_t k = 0; k + 1 < xs.size(); k += 2) {
                const int a = static_cast<int>(std::lround(xs[k])), b = static_cast<int>(std::lround(xs[k + 1]));
                const int mid = static_cast<int>(std::lround(cx));
                if (filled == 2) dst.FillRectS(RECT{a, y + row, b, y + row + 1}, gold);
                else if (filled == 1) {
                    // A half star is split at its centre column: gold up to mid, the empty colour
                    // from there on.
                    dst.FillRectS(RECT{a, y + row, std::min(b, mid), y + row + 1}, gold);
                    dst.FillRectS(RECT{std::max(a, mid), y + row, b, y + row + 1}, empty);
                } else dst.FillRectS(RECT{a, y + row, b, y + row + 1}, empty);
            }
        }
    }
}

// Reads at most max products from the service's answer. Text that is not a JSON object, or one
// without a "product" array, gives an empty list, which ShowProducts takes as nothing to show.
std::vector<TRateSoftitem> ReadProducts(const std::wstring& answer, size_t max) {
    using namespace uSoftRateJson;
    std::vector<TRateSoftitem> out;
    json j;
    if (!ParseObject(answer, j)) return out;
    const json& list = Member(j, "product");
    if (!list.is_array()) return out;
    for (size_t i = 0; i < list.size() && out.size() < max; ++i) {
        const json& p = list[i];
        if (!p.is_object()) continue;
        TRateSoftitem item;
        // The position counts the products kept, not the array's entries, so skipped entries leave
        // no gaps. LogoDownloaded later finds the product again by this number.
        item.Position = static_cast<int>(out.size());
        item.Name = Str(p, "p_name");
        item.Version = Str(p, "p_ver");
        item.Introduction = Str(p, "introduction");
        item.Link = Str(p, "link");
        item.LogoUrl = Str(p, "logo");
        const json& fraction = Member(p, "fraction");
        long long total = 0, weighted = 0;
        for (int n = 1; n <= 5; ++n) {
            // Each count is kept between 0 and 100000000, which bounds the weighted sum at
            // 1500000000 and its double at 3000000000, well inside 64 bits whatever the service
            // sends.
            const long long c = std::clamp<long long>(Int(fraction, std::to_string(n).c_str(), 0), 0, 100000000);
            total += c;
            weighted += n * c;
        }
        item.RateCount = total;
        // The average in half stars, rounded down: one rating of 4 and two of 5 weigh 14, and 28 /
        // 3 gives 9, or four and a half stars. With no ratings the division is skipped and the
        // item keeps its initial Rating.
        if (total > 0) item.Rating = std::clamp(static_cast<int>(2 * weighted / total), 0, 10);
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace uSoftRate

using namespace uSoftRate;

namespace {

constexpr classlib::TColor kDark = 0x282828, kText = 0x383838, kGrey = 0x8B8B8B;
// The left column ends at 12 + 505 = 517; the related column starts at 530 and is 194 wide, so it
// ends at 724 and leaves the same margin of 12 on the right.
constexpr int kLeft = 12, kColumn = 505, kRelatedLeft = 530, kWidth = 736, kHeight = 470;
// The panels begin where the tabs end, 183 + 31 = 214, and their height of 246 takes three review
// rows of 80. A change to the tabs' bounds or to the row height has to be carried over here.
constexpr int kPanelTop = 214, kPanelHeight = 246;
// The products the block shows: the area has room for three.
constexpr size_t kMaxProducts = 3;

vusk::TVuskLabel* NewLabel(classlib::TComponent* owner, classlib::TWinControl* parent, const wchar_t* name,
                          const std::wstring& caption, int l, int t, int w, int h, int size = 9, unsigned styleBits = 0,
                          classlib::TColor color = kDark) {
    auto* label = new vusk::TVuskLabel(owner);
    label->Name = name;
    label->SetParent(parent);
    // The bounds must stay as given, because callers compare a text's measured width with the
    // label's width to learn whether it was cut.
    label->SetAutoSize(false);
    label->SetTransparent(true);
    label->SetShowAccelChar(false);
    label->SetEllipsisPosition(vusk::TEllipsisPosition::epEndEllipsis);
    label->SetLayout(vusk::TTextLayout::tlCenter);
    label->SetBounds(l, t, w, h);
    label->Font().SetName(uStartupKit::FontFace());
    label->Font().SetSize(size);
    label->Font().SetStyle(styleBits);
    label->Font().SetColor(color);
    label->SetCaption(caption);
    return label;
}

// A white card; Drawn cards paint their own picture over it.
TRateCard* NewPanel(classlib::TComponent* owner, classlib::TWinControl* parent, const wchar_t* name, int l, int t,
                    int w, int h) {
    auto* p = new TRateCard(owner);
    p->Name = name;
    p->SetBounds(l, t, w, h);
    p->SetColor(classlib::clWhite);
    vusk::ApplyDefaultSkin(*p);
    p->SetParent(parent);
    return p;
}

// The control gets no picture of its own here; the callers attach an OnAfterPaint that draws into
// it.
vusk::TVuskImage* NewImage(classlib::TComponent* owner, classlib::TWinControl* parent, const wchar_t* name, int l,
                           int t, int w, int h) {
    auto* img = new vusk::TVuskImage(owner);
    img->Name = name;
    img->SetParent(parent);
    img->SetTransparent(true);
    img->SetBounds(l, t, w, h);
    return img;
}

// A pale round picture for a reviewer: blue for members (status 1), green for the user (2), grey
// for guests.
void DrawAvatar(TBitmap32& dst, int x, int y, int status, const std::wstring& name) {
    const classlib::TColor32 fill = status == 2 ? 0xFF4CAF50 : status == 1 ? 0xFF3F8FD8 : 0xFF9AA3AD;
    const int d = 40;
    for (int row = 0; row < d; ++row) {
        const double dy = row + 0.5 - d / 2.0;
        // Half the circle's width at this row, from Pythagoras with radius 20. In the first row dy
        // is -19.5, so half is about 4.4 and the span runs from 16 to 24. The max keeps rounding
        // from passing a negative number to the square root.
        const double half = std::sqrt(std::max(0.0, d * d / 4.0 - dy * dy));
        dst.FillRectS(RECT{x + static_cast<int>(std::lround(d / 2.0 - half)), y + row,
                           x + static_cast<int>(std::lround(d / 2.0 + half)), y + row + 1},
                      fill);
    }
    classlib::TFont f;
    f.SetName(uStartupKit::FontFace());
    f.SetSize(14);
    f.SetStyle(classlib::fsBold);
    f.SetColor(0xFFFFFF);
    // A reviewer with neither nickname nor address has an empty name, and name[0] is read only
    // when there is one.
    const std::wstring initial = name.empty() ? L"?" : std::wstring(1, static_cast<wchar_t>(towupper(name[0])));
    RECT r{x, y, x + d, y + d};
    DrawTextOnBmp32(dst, &f, r, initial, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// A small warning sign: the service does not know the program.
void DrawWarning(TBitmap32& dst, int x, int y) {
    for (int row = 0; row < 16; ++row) {
        // The triangle widens by two pixels every second row, from 2 pixels at the tip to 16 at
        // the base.
        const int half = row / 2;
        dst.FillRectS(RECT{x + 8 - half - 1, y + row, x + 8 + half + 1, y + row + 1}, 0xFFE47100);
    }
    // The exclamation mark: a stem six pixels high and, one pixel below it, the dot.
    dst.FillRectS(RECT{x + 7, y + 5, x + 9, y + 11}, 0xFFFFFFFF);
    dst.FillRectS(RECT{x + 7, y + 12, x + 9, y + 14}, 0xFFFFFFFF);
}

vusk::TVuskPngButton* SmallButton(classlib::TComponent* owner, classlib::TWinControl* parent, const wchar_t* name,
                                  const wchar_t* caption, int l, int t, int w, int h) {
    return VuskDialogKit::NewButton(owner, parent, name, caption, l, t, w, h);
}

// Two-digit year, month and day, so 5 March 2024 reads "24/03/05"; used as the date of a review
// that was just sent.
std::wstring TodayText() {
    const SYSTEMTIME st = classlib::DateTimeToSystemTime(classlib::Date());
    wchar_t buf[16];
    swprintf(buf, 16, L"%02u/%02u/%02u", st.wYear % 100, st.wMonth, st.wDay);
    return buf;
}

}  // namespace

// ---- cards and review rows ------------------------------------------------------------------------

void TRateCard::PaintHostBackground(TBitmap32& target, POINT origin) {
    // The base class paints first, so whatever OnAfterDraw paints lies over the card. The callback
    // gets the card's rectangle in the target's coordinates, which start at origin and not at 0,
    // and so every painter here adds r.left and r.top.
    vusk::TVuskAlphaPanel::PaintHostBackground(target, origin);
    if (OnAfterDraw) OnAfterDraw(target, RECT{origin.x, origin.y, origin.x + Width(), origin.y + Height()});
}

// One review as a row of its own. The star picture is passed separately from the review because
// the user's own review may come from an answer that gives an index, not a Rate; votes is false
// for rows the user must not vote on.
TFrmUserReview::TFrmUserReview(classlib::TComponent* owner, classlib::TWinControl* parent, int slot,
                               const TReviewInfo& review, int starPicture, bool votes)
    : TRateCard(owner), Slot(slot), Review(review), StarIndex(StarPicture(starPicture)) {
    Name = L"FrmUserReview";
    SetBounds(0, 0, kColumn, 80);
    SetColor(classlib::clWhite);
    SetParent(parent);
    OnAfterDraw = [this](TBitmap32& dst, const RECT& r) { Paint(dst, r); };
    lbluser = NewLabel(this, this, L"lbluser", ReviewDisplayName(review), 60, 8, 320, 18, 9, classlib::fsBold, kText);
    lblreview = NewLabel(this, this, L"lblreview", review.Comment, 60, 54, 435, 18, 9, 0, kDark);
    // A cut review keeps its whole text for the dialog's balloon.
    if (TextExtentOf(&lblreview->Font(), review.Comment).cx > lblreview->Width()) CutText = review.Comment;
    // The vote buttons (28 high once skinned) stand between the name's line and the review's.
    btngood = SmallButton(this, this, L"btngood", L"+", 352, 26, 26, 20);
    btnbad = SmallButton(this, this, L"btnbad", L"-", 410, 26, 26, 20);
    btnsafe = SmallButton(this, this, L"btnsafe", L"!", 468, 26, 26, 20);
    // The kinds are 1 for like, -1 for dislike and 0 for report, and SendVote passes them on as
    // they are. OnVote is attached only after construction and only for rows in the review list,
    // hence the test before each call.
    btngood->OnClick = [this](TObject*) { if (OnVote) OnVote(Slot, 1); };
    btnbad->OnClick = [this](TObject*) { if (OnVote) OnVote(Slot, -1); };
    btnsafe->OnClick = [this](TObject*) { if (OnVote) OnVote(Slot, 0); };
    for (vusk::TVuskPngButton* b : {btngood, btnbad, btnsafe}) {
        b->SetEnabled(votes);
        b->ShowHint = true;
    }
    ApplyTexts();
}

// Sets the fonts and the translated hints only. The name and the comment are the reviewer's own
// text and are not translated.
void TFrmUserReview::ApplyTexts() {
    for (vusk::TVuskLabel* l : {lbluser, lblreview}) l->Font().SetName(uStartupKit::FontFace());
    for (vusk::TVuskPngButton* b : {btngood, btnbad, btnsafe}) vusk::SetButtonFonts(*b, uStartupKit::FontFace(), DEFAULT_CHARSET, 0);
    btngood->Hint = Tr(L"SoftRate", L"Good", L"Like");
    btnbad->Hint = Tr(L"SoftRate", L"Bad", L"Dislike");
    btnsafe->Hint = Tr(L"SoftRate", L"Safe", L"Report");
}

void TFrmUserReview::Paint(TBitmap32& dst, const RECT& r) {
    // The slots alternate their ground, with a line between rows.
    dst.FillRectS(r, Slot % 2 == 0 ? 0xFFFFFFFF : 0xFFF7F9FC);
    dst.FillRectS(RECT{r.left, r.bottom - 1, r.right, r.bottom}, uStartupKit::kLine);
    DrawAvatar(dst, r.left + 10, r.top + 10, Review.UserStatus, ReviewDisplayName(Review));
    // Turns the picture index from 0 to 4 into half stars: index 2 gives 6, which is three full
    // stars.
    DrawStars(dst, r.left + 60, r.top + 32, 12, 2 * (StarIndex + 1));
    classlib::TFont f;
    f.SetName(uStartupKit::FontFace());
    f.SetSize(8);
    f.SetColor(kText);
    RECT date{r.left + 400, r.top + 6, r.left + 490, r.top + 30};
    DrawTextOnBmp32(dst, &f, date, Review.CreateTime, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // A count of zero is left out. The number stands just right of its button: the like button
    // ends at 378 and its number starts at 382, and the dislike button's 436 and 440 go the same
    // way, so the buttons and these rectangles must move together.
    if (Review.Good != 0) {
        RECT g{r.left + 382, r.top + 35, r.left + 406, r.top + 50};
        DrawTextOnBmp32(dst, &f, g, std::to_wstring(Review.Good), DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    if (Review.Bad != 0) {
        RECT b{r.left + 440, r.top + 35, r.left + 464, r.top + 50};
        DrawTextOnBmp32(dst, &f, b, std::to_wstring(Review.Bad), DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
}

// ---- the dialog -----------------------------------------------------------------------------------

TFrmRate::TFrmRate(classlib::TComponent* owner, IPageHost& host, TFrmStartupMgr* manager)
    : TForm(owner, L"TFrmRate"), host_(host), manager_(manager) {
    Name = L"FrmRate";
    // The frame comes first, since pnlmain is placed in it and every other control in turn stands
    // in pnlmain or one of its panels.
    dfrm1 = VuskDialogKit::MakeDialogFrame(*this, Host(), L"dfrm1", kWidth, kHeight);
    VuskDialogKit::TakeHostSkin(Host(), *dfrm1);
    vusk::GiveCloseButton(*dfrm1);
    dfrm1->SetCaption(L"Software Rating");
    pnlmain = NewPanel(this, dfrm1, L"pnlmain", VuskDialogKit::kClientLeft, VuskDialogKit::ClientTop(), kWidth, kHeight);
    // The dialog's body is the frame's light ground; the cards on it are white.
    pnlmain->SetImgBack(classlib::TPngImage());
    BuildHead(kWidth);

    auto tab = [&](const wchar_t* name, const wchar_t* caption, int l) {
        auto* b = new vusk::TVuskPngButton(this);
        b->Name = name;
        b->SetParent(pnlmain);
        b->SetBounds(l, 183, 120, 31);
        vusk::ApplyDefaultTabSkin(*b);
        b->SetTransparent(true);
        // Both tabs share one group, so they act as alternatives to each other.
        b->GroupIndex = 1;
        b->SetCaption(caption);
        b->BuildStateImages();
        return b;
    };
    btnlist = tab(L"btnlist", L"User Reviews", kLeft);
    btnreview = tab(L"btnreview", L"My Review", kLeft + 120);
    ImageList1 = new vusk::TVuskImageList(this);
    ImageList1->ImgWidth = 16;
    ImageList1->ImgHeight = 16;
    {
        // One strip of the tab's pictures, cut into its cells.
        TBitmap32 strip(16 * AppArt::kReviewTabFrames, 16);
        strip.Clear(0);
        for (int i = 0; i < AppArt::kReviewTabFrames; ++i) strip.Draw(16 * i, 0, AppArt::ReviewTabIcon(i));
        classlib::TPngImage png;
        png.AssignFrom(strip);
        ImageList1->SetImage(png);
        ImageList1->BeginLoading();
        ImageList1->FinishLoading();
    }
    // The picture list is attached only after its strip has been cut into cells. The last cell is
    // kept for the state "already reviewed"; the ones before it are the animation.
    btnreview->SetImgList(ImageList1);
    btnreview->ImgIndex = 0;
    btnreview->GraphLeftFix = 10;
    btnreview->CaptionLeftFix = 8;
    btnlist->OnSelect = [this](TObject*) { SelectList(); };
    btnreview->OnSelect = [this](TObject*) { SelectReview(); };
    btnreview->OnMouseEnter = [this](TObject*) { reviewTabHot_ = true; };
    btnreview->OnMouseLeave = [this](TObject*) { reviewTabHot_ = false; };

    // Three panels share one rectangle, and SelectList and SelectReview keep just one of them
    // visible. The review list stays shown here because its tab is the one selected at the end.
    Pnlsubmit = NewPanel(this, pnlmain, L"Pnlsubmit", kLeft, kPanelTop, kColumn, kPanelHeight);
    pnlreview = NewPanel(this, pnlmain, L"pnlreview", kLeft, kPanelTop, kColumn, kPanelHeight);
    Pnlme = NewPanel(this, pnlmain, L"Pnlme", kLeft, kPanelTop, kColumn, kPanelHeight);
    Pnlsubmit->Hide();
    Pnlme->Hide();
    BuildSubmitForm();
    btnfirst = SmallButton(this, pnlreview, L"btnfirst", L"Come to be our first reviewer", (kColumn - 240) / 2,
                           (kPanelHeight - 34) / 2, 240, 34);
    // Selecting the tab runs its OnSelect and so SelectReview, the same path as a click on the tab
    // itself.
    btnfirst->OnClick = [this](TObject*) { btnreview->SetBtnStatus(vusk::TVuskBtnStatus::bsSelect); };
    btnfirst->Hide();

    lblrelated = NewLabel(this, pnlmain, L"lblrelated", L"Related Software", kRelatedLeft, 8, 194, 20, 9,
                          classlib::fsBold, kText);
    pnlrelated = NewPanel(this, pnlmain, L"pnlrelated", kRelatedLeft, 32, 194, 255);
    imgsoftlist = new TKelmBMP32List(this);
    imgsoftlist->ImgWidth = 32;
    imgsoftlist->ImgHeight = 32;

    // Empty until the rating service sends products.
    lblrelated->Hide();
    pnlrelated->Hide();

    whintwin1 = new vusk::TVuskWindowHint(this);
    whintwin1->Name = L"whintwin1";
    vusk::ApplyDefaultSkin(*whintwin1);

    // The "My Review" tab's picture steps while the mouse is over it, until the user has reviewed.
    tmr1 = new classlib::TTimer(this);
    tmr1->SetInterval(100);
    tmr1->OnTimer = [this](TObject*) { tmr1Timer(); };

    vuskHint1 = new vusk::TvuskHint(this);
    {
        classlib::TPngImage body, arrows;
        body.AssignFrom(AppArt::BalloonBody());
        arrows.AssignFrom(AppArt::BalloonArrows());
        vuskHint1->SetImgForm(body);
        vuskHint1->FormSplit = vusk::TVuskPadding{10, 10, 22, 22};
        vuskHint1->SetImgArrow(arrows);
        vuskHint1->BeginLoading();   // cuts the arrow cells
        vuskHint1->FinishLoading();
    }

    dfrm1->OnVuskCloseQuery = [](TObject*, bool& c) { c = true; };
    // Tab walks its buttons, Enter presses the marked one, Esc closes it (also from a button).
    KeyNavigation = true;
    OnKeyDown = [this](TObject*, WORD& key, classlib::TShiftState) {
        if (key == VK_ESCAPE) SetModalResult(classlib::mrCancel);
    };
    // Fills ads_ from the cache file before FormShow can ask for related software, so that the
    // request carries the version already held.
    LoadAdCache();
    ApplyTexts();
    // Runs SelectList through OnSelect, which hides and shows the three panels; it therefore has
    // to come after they and the handlers exist.
    btnlist->SetBtnStatus(vusk::TVuskBtnStatus::bsSelect);
    FinishLoading();
}

TFrmRate::~TFrmRate() {
    // Requests and downloads still on their way drop their results.
    alive_.reset();
    tmr1->SetEnabled(false);
    vuskHint1->HideHint();
    // The wait card is closed here because the Done methods that would close it no longer run once
    // alive_ is gone.
    if (waiting_ > 0) whintwin1->CloseHint();
    // Deletes the panels and then updates the related area, which touches lblrelated, pnlrelated
    // and pnlmain. It has to happen in the destructor's body, while those controls still exist.
    ClearProducts();
    ads_.clear();
}

void TFrmRate::BuildHead(int width) {
    pnlhead = NewPanel(this, pnlmain, L"pnlhead", 0, 0, kRelatedLeft - 6, 176);
    pnlhead->SetImgBack(classlib::TPngImage());   // drawn on the dialog's ground
    pnlhead->OnAfterDraw = [this](TBitmap32& dst, const RECT& r) { DrawHead(dst, r); };
    logoList_ = new TKelmBMP32List(this);
    logoList_->ImgWidth = 32;
    logoList_->ImgHeight = 32;
    imglogo = NewImage(this, pnlhead, L"imglogo", 14, 12, 32, 32);
    imglogo->OnAfterPaint = [this](TObject*, TBitmap32& dst) {
        // Before ShowProgram has chosen an icon, or with an index outside the list, nothing is
        // drawn.
        if (logoIcon_ >= 0 && logoIcon_ < logoList_->GetCount()) logoList_->DrawTo(dst, 0, 0, logoIcon_, true);
    };
    lbltitle = NewLabel(this, pnlhead, L"lbltitle", L"", 58, 10, 300, 22, 11, classlib::fsBold, kDark);
    imgsafe = NewImage(this, pnlhead, L"imgsafe", 364, 13, 16, 16);
    imgsafe->OnAfterPaint = [](TObject*, TBitmap32& dst) { DrawWarning(dst, 0, 0); };
    imgsafe->Hide();
    lblver = NewLabel(this, pnlhead, L"lblver", L"", 58, 34, 300, 18, 9, 0, kGrey);
    lbldesc = NewLabel(this, pnlhead, L"lbldesc", L"", 14, 58, kColumn - 4, 18, 9, 0, kText);
    // The average in half stars, large, beside the distribution of the ratings.
    imgrate = NewImage(this, pnlhead, L"imgrate", 14, 92, 120, 24);
    imgrate->OnAfterPaint = [this](TObject*, TBitmap32& dst) {
        // The head is built before any program is known, so a null info_ is drawn as five empty
        // stars.
        DrawStars(dst, 0, 0, 24, info_ ? uStartupKit::RatingOf(*info_) : 0);
    };
    lblrate = NewLabel(this, pnlhead, L"lblrate", L"", 14, 130, 200, 18, 9, 0, kGrey);
    for (int n = 1; n <= 5; ++n) {
        const std::wstring name = L"lblstar" + std::to_wstring(n);
        // The row's top, 86 + (5 - n) * 16, puts five stars at 86 and one star at 150. DrawHead
        // computes the same tops for the bars, so both formulas have to change together.
        lblstar[n - 1] = NewLabel(this, pnlhead, name.c_str(), L"0", 452, 86 + (5 - n) * 16, 60, 15, 8, 0, kText);
        // Marks the label as filled by the program, so that ApplyTexts leaves its number alone.
        lblstar[n - 1]->Tag = 99999;
    }
    (void)width;
}

void TFrmRate::DrawHead(TBitmap32& dst, const RECT& r) {
    // The distribution of the ratings (pgstar1..5): a bar per star.
    classlib::TFont f;
    f.SetName(uStartupKit::FontFace());
    f.SetSize(8);
    f.SetColor(kText);
    const long long total = info_ ? info_->RateCount : 0;
    for (int n = 5; n >= 1; --n) {
        const int y = r.top + 86 + (5 - n) * 16;
        DrawRightText(dst, f, RECT{r.left + 240, y, r.left + 262, y + 15}, std::to_wstring(n));
        DrawStars(dst, r.left + 264, y + 2, 11, 2, 1);   // one star as the row's sign
        const RECT bar{r.left + 282, y + 4, r.left + 442, y + 11};
        dst.FillRectS(bar, 0xFFE9ECF0);
        if (total > 0 && info_) {
            // The share in whole percent, rounded down: 3 of 8 gives 37, and the bar of 160 pixels
            // is filled for 160 * 37 / 100 = 59. The clamp keeps the fill inside the bar if a
            // single count is larger than the total.
            const long long pct = std::clamp<long long>(static_cast<long long>(info_->StarCounts[n - 1]) * 100 / total, 0, 100);
            dst.FillRectS(RECT{bar.left, bar.top, bar.left + static_cast<int>((bar.right - bar.left) * pct / 100), bar.bottom},
                          0xFFF5A623);
        }
    }
    dst.FillRectS(RECT{r.left + kLeft, r.bottom - 1, r.left + kLeft + kColumn, r.bottom}, uStartupKit::kLine);
}

void TFrmRate::BuildSubmitForm() {
    lblyourrate = NewLabel(this, Pnlsubmit, L"lblyourrate", L"Your rating:", 10, 14, 96, 18);
    imguserRate = NewImage(this, Pnlsubmit, L"imguserRate", 110, 10, 115, 23);
    imguserRate->OnAfterPaint = [this](TObject*, TBitmap32& dst) {
        // The star under the mouse comes first, then the chosen score, then three stars as a
        // starting picture. Those three are display only: score_ stays unset and the Submit button
        // disabled until ChooseScore runs.
        const int shown = hoverScore_ > 0 ? hoverScore_ : (score_ > 0 ? score_ : 3);
        DrawStars(dst, 0, 0, 23, 2 * shown);
    };
    imguserRate->OnMouseMove = [this](TObject*, classlib::TShiftState, int x, int) {
        const int s = ScoreAtX(x);
        // Moves within the same star cause no redraw.
        if (s != hoverScore_) {
            hoverScore_ = s;
            imguserRate->Redraw();
        }
    };
    imguserRate->OnMouseUp = [this](TObject*, classlib::TMouseButton, classlib::TShiftState, int x, int) {
        ChooseScore(ScoreAtX(x));
    };
    imguserRate->OnMouseLeave = [this](TObject*) {
        // Back to 0, which no star gives, so the picture falls back to the chosen score.
        hoverScore_ = 0;
        imguserRate->Redraw();
    };
    auto line = [&](const wchar_t* name, int l, int t, int w) {
        auto* e = new vusk::TVuskEdit(this);
        e->Name = name;
        e->SetBounds(l, t, w, 25);
        vusk::ApplyDefaultSkin(*e);
        e->SetColor(classlib::clWhite);
        e->Font().SetName(L"Tahoma");
        e->Font().SetSize(9);
        e->SetParent(Pnlsubmit);
        return e;
    };
    lblnick = NewLabel(this, Pnlsubmit, L"lblnick", L"Nick name:", 10, 50, 96, 18);
    edtnick = line(L"edtnick", 110, 46, 150);
    lblmail = NewLabel(this, Pnlsubmit, L"lblmail", L"Email:", 272, 50, 60, 18);
    edtmail = line(L"edtmail", 334, 46, 166);
    lblcontent = NewLabel(this, Pnlsubmit, L"lblcontent", L"Review:", 10, 86, 96, 18);
    mmo1 = line(L"mmo1", 110, 82, 390);
    BtnSubmit = SmallButton(this, Pnlsubmit, L"BtnSubmit", L"Submit", 400, 122, 100, 30);
    BtnSubmit->SetEnabled(false);
    BtnSubmit->OnClick = [this](TObject*) { BtnSubmitClick(); };
}

// Makes the label show text in the balloon while the mouse is over it; an empty text means no
// balloon. The strings are copied into the handler, so callers may pass temporaries. Calling it
// again replaces the handlers, which ShowProgram relies on when the description changes.
void TFrmRate::BindBalloon(classlib::TControl* label, std::wstring title, std::wstring text) {
    // The balloon instead of the label's own plain hint.
    if (auto* k = dynamic_cast<TKelmLabel*>(label)) k->AutoShowHint = false;
    label->ShowHint = false;
    label->OnMouseEnter = [this, label, title, text](TObject*) {
        if (text.empty()) return;   // the text fits
        // The hint is filled only for the duration of the call to ShowForLabel and then emptied,
        // with ShowHint off again, so the ordinary hint does not appear beside the balloon.
        label->Hint = text;
        vuskHint1->SetHintTitle(title);
        vuskHint1->ShowForLabel(label);
        label->Hint.clear();
        label->ShowHint = false;
    };
    label->OnMouseLeave = [this](TObject*) { vuskHint1->HideHint(); };
}

void TFrmRate::tmr1Timer() {
    if (reviewed_) return;   // the reviewed picture stays
    const int last = ImageList1->GetCount() - 1;
    int next = 0;
    // Steps through the pictures before the last one and starts over: with five pictures last is 4
    // and the order is 0, 1, 2, 3, 0. Without the mouse next stays 0, so the tab returns to its
    // first picture at the next tick. The test of last also prevents a remainder by zero.
    if (reviewTabHot_ && last > 0) next = (btnreview->ImgIndex + 1) % last;
    if (next != btnreview->ImgIndex) {
        btnreview->ImgIndex = next;
        btnreview->Redraw();
    }
}

// Callers set reviewed_ first; otherwise the next timer tick would put an animation picture back.
void TFrmRate::ShowReviewedPicture() {
    btnreview->ImgIndex = ImageList1->GetCount() - 1;
    btnreview->Redraw();
}

void TFrmRate::ApplyTexts() {
    const std::wstring face = uStartupKit::FontFace();
    Font().SetName(face);
    dfrm1->CaptionFont.SetName(face);
    dfrm1->SetCaption(Tr(L"Translation", L"FrmRate.Caption", L"Software Rating"));
    // Walks the components owned by the dialog and builds each translation key from the control's
    // Name, so renaming a control also changes its key. The caption it has now is the fallback
    // passed for a missing translation.
    for (int i = 0; i < ComponentCount(); ++i) {
        classlib::TComponent* c = Components(i);
        if (auto* b = dynamic_cast<vusk::TVuskPngButton*>(c)) {
            vusk::SetButtonFonts(*b, face, DEFAULT_CHARSET, 0);
            b->SetCaption(Tr(L"Translation", L"FrmRate." + b->Name + L".caption", b->Caption()));
        } else if (auto* l = dynamic_cast<vusk::TVuskLabel*>(c)) {
            l->Font().SetName(face);
            // The program's own texts and the star counts are filled from the program.
            if (l->Tag == 99999 || l->Parent() == pnlhead) continue;
            l->SetCaption(Tr(L"Translation", L"FrmRate." + l->Name + L".caption", l->Caption()));
        }
    }
    dfrm1->SetBtnCloseHint(Tr(L"GUI", L"ButtonClose", L"Close"));
    whintwin1->Font.SetName(face);
}

// Only the address of info is kept. The caller's object has to stay alive while the dialog uses
// it, and MarkOutdated writes to it.
void TFrmRate::ShowProgram(UServicesFun::TSoftRateInfo& info, bool isStartup) {
    info_ = &info;
    isStartup_ = isStartup;
    if (info.Reviewed) {
        reviewed_ = true;
        ShowReviewedPicture();
    }
    // The result -1 stands for no icon, both for an empty path and when the file's icon could not
    // be added; the next step replaces it.
    logoIcon_ = info.FilePath.empty() ? -1 : uStartupKit::AddProgramIcon(logoList_, info.FilePath);
    // A program without a file shows the system's program icon.
    if (logoIcon_ < 0) logoIcon_ = logoList_->AddBitmap(uStartupKit::FileKindPicture(L".exe"), L"", false);
    imglogo->Redraw();
    lblver->SetCaption(info.ProductVersion.empty() ? Tr(L"SoftRate", L"UnknowVer", L"Unknown Version")
                                                   : Tr(L"SoftRate", L"Ver", L"Ver:") + L" " + info.ProductVersion);
    lbltitle->SetCaption(info.ProductName.empty() ? Tr(L"SoftRate", L"UnknowName", L"Unknown Product") : info.ProductName);
    // The label is narrowed to its text, at most 400 wide, so that the warning sign can stand
    // right after it. A title 120 wide gives 124, and the sign goes to 58 + 124 + 6 = 188.
    const int titleWidth = std::min(400, static_cast<int>(TextExtentOf(&lbltitle->Font(), lbltitle->Caption()).cx) + 4);
    lbltitle->SetBounds(lbltitle->Left(), lbltitle->Top(), titleWidth, lbltitle->Height());
    imgsafe->SetBounds(lbltitle->Left() + titleWidth + 6, imgsafe->Top(), imgsafe->Width(), imgsafe->Height());
    lbldesc->SetCaption(info.Introduction.empty() ? Tr(L"SoftRate", L"UnknowDesc", L"Unknown Description")
                                                  : info.Introduction);
    // A cut description shows its whole text in the balloon.
    BindBalloon(lbldesc, L"Vusk Orbix",
                TextExtentOf(&lbldesc->Font(), lbldesc->Caption()).cx > lbldesc->Width() ? lbldesc->Caption()
                                                                                          : std::wstring());
    lblrate->SetCaption(std::to_wstring(info.RateCount) + L" " + Tr(L"SoftRate", L"Ratings", L"Ratings"));
    // The sign and its hint belong to status 6 alone. They are set on every call, so a program
    // shown later does not inherit them from the one before.
    imgsafe->Hint = info.Status == 6 ? info.Hint : std::wstring();
    imgsafe->ShowHint = info.Status == 6 && !info.Hint.empty();
    imgsafe->SetVisible(info.Status == 6);
    imgrate->Redraw();
    for (int n = 1; n <= 5; ++n)
        lblstar[n - 1]->SetCaption(info.RateCount > 0 ? StarCountText(info.StarCounts[n - 1]) : L"0");
}

int TFrmRate::ShowModal() {
    // The rows are built before the modal loop starts, so the dialog opens already filled.
    FormShow();
    return TForm::ShowModal();
}

void TFrmRate::FormShow() {
    // Without a program there is nothing to show, and shown_ keeps a second call from adding the
    // same rows again.
    if (!info_ || shown_) return;
    shown_ = true;
    // A slot with Rate 0 holds no review. The user's own review is added twice, to the list and to
    // the "My Review" page, where Rate 1 to 5 becomes picture 0 to 4.
    for (int slot = 2; slot >= 0; --slot)
        if (info_->Reviews[slot].Rate != 0) {
            AddReviewRow(slot);
            if (info_->Reviews[slot].Mine) AddMyReviewRow(info_->Reviews[slot], info_->Reviews[slot].Rate - 1);
        }
    // Rows top down in slot order.
    int top = 0;
    // ReviewRows sorts by slot, so the order in which the rows were created does not matter; empty
    // slots take no space, and the tops are 0, 80 and 160.
    for (TFrmUserReview* row : ReviewRows()) {
        row->SetBounds(0, top, kColumn, 80);
        top += 80;
    }
    const bool none = ReviewRows().empty();
    btnfirst->SetVisible(none);
    pnlmain->Invalidate();
    RequestAd();
}

// The panel's children are the only record of the rows, so there is no second list to keep in step
// when a row is added or deleted. Other children, such as the button for the first reviewer, are
// passed over.
std::vector<TFrmUserReview*> TFrmRate::ReviewRows() const {
    std::vector<TFrmUserReview*> rows;
    for (int i = 0; i < pnlreview->ControlCount(); ++i)
        if (auto* r = dynamic_cast<TFrmUserReview*>(pnlreview->Controls(i))) rows.push_back(r);
    std::sort(rows.begin(), rows.end(), [](TFrmUserReview* a, TFrmUserReview* b) { return a->Slot < b->Slot; });
    return rows;
}

std::vector<TFrmUserReview*> TFrmRate::MyReviewRows() const {
    std::vector<TFrmUserReview*> rows;
    for (int i = 0; i < Pnlme->ControlCount(); ++i)
        if (auto* r = dynamic_cast<TFrmUserReview*>(Pnlme->Controls(i))) rows.push_back(r);
    return rows;
}

// Needs info_ and a slot from 0 to 2. The vote buttons are disabled on the user's own review.
void TFrmRate::AddReviewRow(int slot) {
    const TReviewInfo& review = info_->Reviews[slot];
    auto* row = new TFrmUserReview(this, pnlreview, slot, review, review.Rate - 1, !review.Mine);
    row->OnVote = [this](int s, int kind) { SendVote(s, kind); };
    BindBalloon(row->lblreview, L"Vusk Orbix", row->CutText);
}

void TFrmRate::AddMyReviewRow(const TReviewInfo& review, int starPicture) {
    // Slot 0 gives the white ground; with votes off, the row gets no OnVote.
    auto* row = new TFrmUserReview(this, Pnlme, 0, review, starPicture, false);
    BindBalloon(row->lblreview, L"Vusk Orbix", row->CutText);
}

void TFrmRate::MarkTab(vusk::TVuskPngButton* tab) {
    if (tab->BtnStatus() == vusk::TVuskBtnStatus::bsSelect) return;
    // The panels are switched by the caller: the button only shows the choice.
    auto select = std::move(tab->OnSelect);
    // A moved-from std::function is left in an unspecified state, so the handler is emptied
    // explicitly before the status change. Without this SetBtnStatus would call it, and SelectList
    // or SelectReview would be entered a second time.
    tab->OnSelect = nullptr;
    tab->SetBtnStatus(vusk::TVuskBtnStatus::bsSelect);
    tab->OnSelect = std::move(select);
}

void TFrmRate::SelectList() {
    MarkTab(btnlist);
    Pnlme->Hide();
    Pnlsubmit->Hide();
    pnlreview->Show();
    pnlmain->Invalidate();
}

void TFrmRate::SelectReview() {
    MarkTab(btnreview);
    pnlreview->Hide();
    // Once a review exists the form is not offered again; the tab shows the user's review in its
    // place.
    if (reviewed_) {
        Pnlsubmit->Hide();
        Pnlme->Show();
    } else {
        Pnlme->Hide();
        Pnlsubmit->Show();
    }
    pnlmain->Invalidate();
}

void TFrmRate::ChooseScore(int score) {
    score_ = std::clamp(score, 1, 5);
    // Ends the preview so that the picture shows the choice at once, even with the mouse still
    // over it. From here on score_ is 1 to 5, which is what BtnSubmitClick requires.
    hoverScore_ = 0;
    BtnSubmit->SetEnabled(true);
    imguserRate->Redraw();
}

void TFrmRate::ShowWait(const std::wstring& text) {
    // Counts the requests under way, because a vote and a review may overlap. Every ShowWait needs
    // one CloseWait; the card closes with the last of them.
    ++waiting_;
    // The card takes the text's width beside the spinner (a longer text than the dialog allows is cut).
    const int needed = static_cast<int>(TextExtentOf(&whintwin1->Font, text).cx) + 2 * whintwin1->AlphaWidth + 80;
    // The width is capped at 736 - 40 = 696. The skin is applied again for each text, and the
    // card's size is read from it afterwards to centre it.
    vusk::ApplyDefaultSkin(*whintwin1, std::min(needed, kWidth - 40));
    whintwin1->NewHint = text;
    RECT r{};
    GetWindowRect(Handle(), &r);
    const int w = whintwin1->ImgForm().Width(), h = whintwin1->ImgForm().Height();
    // Centred over the dialog in screen coordinates: a dialog from 100 to 900 and a card 300 wide
    // give 100 + (800 - 300) / 2 = 350.
    whintwin1->ShowAt(true, r.left + ((r.right - r.left) - w) / 2, r.top + ((r.bottom - r.top) - h) / 2, false);
}

void TFrmRate::CloseWait() {
    if (waiting_ > 0) --waiting_;
    if (waiting_ == 0) whintwin1->CloseHint();
}

void TFrmRate::BtnSubmitClick() {
    if (score_ <= 0 || !info_) return;
    const TInputProblem problem = CheckReviewInput(edtnick->Text(), edtmail->Text(), mmo1->Text());
    if (!problem.Key.empty()) {
        Host().ShowMessageBox(1, Tr(L"SoftRate", problem.Key, problem.Text), 4);
        return;
    }
    // Stays disabled until ReviewDone, so one review cannot be sent twice while the first request
    // is running.
    BtnSubmit->SetEnabled(false);
    // An empty field falls back to the nickname in the settings. The length check above sees only
    // what was typed.
    const std::wstring nick = edtnick->Text().empty() ? Host().Settings().NickName : edtnick->Text();
    auto* thread = new uSoftRateNet::TServiceThread(uSoftRateNet::ServiceUrl(L"insertstart"),
                                                    {{L"p_name", info_->ProductName},
                                                     {L"p_ver", info_->ProductVersion},
                                                     {L"p_id", info_->ProductId},
                                                     {L"gu_id", Host().Settings().ReviewGuid},
                                                     {L"fraction", std::to_wstring(score_)},
                                                     {L"status", L"2"},
                                                     {L"nickname", nick},
                                                     {L"email", edtmail->Text()},
                                                     {L"content", mmo1->Text()}},
                                                    uSoftRateNet::kReadTimeoutMs, false);
    ShowWait(Tr(L"SoftRate", L"SubmitData", L"Submitting your comments for this software..."));
    // The callback holds a plain this, so it may run only while the dialog lives; alive_ is what
    // ties it to that.
    thread->StartFor(alive_, [this](uSoftRateNet::TServiceThread& t) { ReviewDone(t); });
}

// Makes both copies stale after a change at the service: the record shown here and the one the
// manager keeps under the program's Mark. The manager may be null.
void TFrmRate::MarkOutdated() {
    if (!info_) return;
    info_->SaveDate = 0;   // the next click asks the service again
    if (manager_) manager_->ForgetCachedInfo(info_->Mark);
}

void TFrmRate::ReviewDone(uSoftRateNet::TServiceThread& t) {
    // Done first, so that each of the outcomes below leaves the button usable and the wait card
    // closed.
    BtnSubmit->SetEnabled(true);
    CloseWait();
    if (t.Failed) {
        Host().ShowMessageBox(1, Tr(L"SoftRate", L"SubmitSoftInfoError", L"Submit error related to the network"), 4);
        return;
    }
    // The success answer is compared as exact text, not parsed; the same object written with a
    // space in it would take the path below.
    if (t.Answer == L"{\"msg\":1}") {
        MarkOutdated();
        Host().ShowMessageBox(2, Tr(L"SoftRate", L"SubmitRateSuccess", L"Submitted Successfully."), 4);
        ShowMyNewReview();
        return;
    }
    // Any other answer is taken to mean that the user had reviewed this program before, and the
    // review it carries is shown in place of the one just typed.
    Host().ShowMessageBox(1, Tr(L"SoftRate", L"HaveSubmitRate", L"You have evaluated it."), 4);
    ShowMyReviewFromAnswer(t.Answer);
}

void TFrmRate::SwitchToMine() {
    reviewed_ = true;
    ShowReviewedPicture();
    // MyReviewRows returns a separate vector, so deleting rows does not disturb the loop. The old
    // rows must go, because the new one is placed at the same spot.
    for (TFrmUserReview* row : MyReviewRows()) delete row;
    pnlreview->Hide();
    Pnlsubmit->Hide();
    Pnlme->Show();
    MarkTab(btnreview);
}

// Builds the row from the form's own fields without asking the service again. The score becomes a
// picture index: a score of 4 is passed as 3 and drawn as four stars.
void TFrmRate::ShowMyNewReview() {
    SwitchToMine();
    TReviewInfo mine;
    mine.UserStatus = 2;
    mine.CreateTime = TodayText();
    mine.Nickname = edtnick->Text().empty() ? Tr(L"SoftRate", L"me", L"Me") : edtnick->Text();
    mine.Comment = mmo1->Text();
    mine.Mine = true;
    AddMyReviewRow(mine, score_ - 1);
    pnlmain->Invalidate();
}

void TFrmRate::ShowMyReviewFromAnswer(const std::wstring& answer) {
    using namespace uSoftRateJson;
    json j;
    // An unreadable answer, or one with msg 3, returns before SwitchToMine, so the form stays as
    // it was and reviewed_ is not set.
    if (!ParseObject(answer, j)) return;
    if (Member(j, "msg").is_null() == false && Int(j, "msg", 0) == 3) return;
    const json& review = Member(j, "review");
    SwitchToMine();
    TReviewInfo mine;
    // Numbers from the service are clamped before they are narrowed to int: the status to the
    // three values DrawAvatar tells apart, the counts to zero and above.
    mine.UserStatus = static_cast<int>(std::clamp<long long>(Int(review, "user_status", 0), 0, 2));
    mine.CreateTime = Str(review, "create_time");
    mine.Good = static_cast<int>(std::clamp<long long>(Int(review, "good", 0), 0, 0x7FFFFFFF));
    mine.Bad = static_cast<int>(std::clamp<long long>(Int(review, "bad", 0), 0, 0x7FFFFFFF));
    mine.Nickname = Str(review, "nickname");
    mine.Comment = Str(review, "comment");
    mine.Mine = true;
    // The service's "fraction" is taken as the picture index, kept inside the five pictures.
    AddMyReviewRow(mine, StarPicture(Int(j, "fraction", 0)));
    pnlmain->Invalidate();
}

void TFrmRate::SendVote(int slot, int kind) {
    // The record's reviews are indexed directly by slot, so anything but 0 to 2 is refused here.
    if (!info_ || slot < 0 || slot > 2) return;
    auto* thread = new uSoftRateNet::TServiceThread(uSoftRateNet::ServiceUrl(L"comment_status"),
                                                    {{L"c_id", info_->Reviews[slot].CommentId},
                                                     {L"p_id", info_->ProductId},
                                                     {L"gu_id", Host().Settings().ReviewGuid},
                                                     {L"fraction", std::to_wstring(kind)}},
                                                    uSoftRateNet::kReadTimeoutMs, false);
    ShowWait(Tr(L"SoftRate", L"Submitgoodbad", L"Submitting your information..."));
    thread->StartFor(alive_, [this](uSoftRateNet::TServiceThread& t) { VoteDone(t); });
}

void TFrmRate::VoteDone(uSoftRateNet::TServiceThread& t) {
    CloseWait();
    if (t.Failed) {
        Host().ShowMessageBox(1, Tr(L"SoftRate", L"SubmitSoftInfoError", L"Submit error related to the network"), 4);
        return;
    }
    if (t.Answer == L"{\"msg\":1}") {
        // The row keeps the counts it was drawn with; the new ones come with the next request to
        // the service, which this makes necessary.
        MarkOutdated();
        Host().ShowMessageBox(2, Tr(L"SoftRate", L"SubmitRateSuccess", L"Submitted Successfully."), 4);
        return;
    }
    Host().ShowMessageBox(1, Tr(L"SoftRate", L"HaveSubmitRate", L"You have evaluated it."), 4);
}

// ---- related software -----------------------------------------------------------------------------

std::wstring TFrmRate::LogoFolder() const { return classlib::IncludeTrailingBackslash(host_.DataFolder()) + L"softlogo\\"; }

void TFrmRate::LoadAdCache() {
    ::DataFolder::MakeFolder(LogoFolder());
    const std::wstring file = classlib::IncludeTrailingBackslash(Host().DataFolder()) + L"softrateInfo.txt";
    if (!classlib::FileExists(file)) return;
    classlib::TStringList lines;
    lines.LoadFromFile(file);
    // Each line is one complete answer. AddAdInfo is told neither to save nor to show, so loading
    // does not write the file back; if two lines have the same type, the later one wins.
    for (int i = 0; i < lines.Count(); ++i)
        if (!lines[i].empty()) AddAdInfo(lines[i], false);
}

std::wstring TFrmRate::GetAdVersion(int typeId) const {
    for (const TSoftAdInfo& ad : ads_)
        if (ad.TypeId == typeId) return ad.AdVer;
    // A type with nothing cached is requested as version "0", the same value AddAdInfo stores when
    // an answer names no version.
    return L"0";
}

void TFrmRate::RequestAd() {
    // Only one request runs at a time; AdDone clears the flag on success and on failure.
    if (!info_ || adRunning_) return;
    adRunning_ = true;
    auto* thread = new uSoftRateNet::TADThread(info_->TypeId, GetAdVersion(info_->TypeId));
    thread->StartFor(alive_, [this](uSoftRateNet::TServiceThread& t) { AdDone(t); });
}

void TFrmRate::AdDone(uSoftRateNet::TServiceThread& t) {
    adRunning_ = false;
    if (t.Failed || !info_) return;   // nothing shown: the area stays as it is
    // With msg 3 the answer brings no products, and the cached answer for this type is shown. If
    // there is none, the area stays hidden.
    if (t.Answer == L"{\"msg\":3}") {
        for (const TSoftAdInfo& ad : ads_)
            if (ad.TypeId == info_->TypeId) {
                ShowProducts(ad.Answer);
                break;
            }
        return;
    }
    AddAdInfo(t.Answer, true);
}

void TFrmRate::AddAdInfo(const std::wstring& answer, bool saveAndShow) {
    using namespace uSoftRateJson;
    json j;
    // An answer without a type_id cannot be filed under a type, so it is neither cached nor shown.
    if (!ParseObject(answer, j) || Member(j, "type_id").is_null()) return;
    TSoftAdInfo ad;
    ad.TypeId = static_cast<int>(std::clamp<long long>(Int(j, "type_id", 0), -1000000, 1000000));
    ad.AdVer = Str(j, "ad_ver");
    if (ad.AdVer.empty()) ad.AdVer = L"0";
    // Kept on one line of the cache file.
    ad.Answer = answer;
    for (wchar_t& c : ad.Answer)
        if (c == L'\r' || c == L'\n') c = L' ';
    // One entry per type: the old answer is removed before the new one is added, so GetAdVersion
    // and AdDone find the newest.
    ads_.erase(std::remove_if(ads_.begin(), ads_.end(), [&](const TSoftAdInfo& a) { return a.TypeId == ad.TypeId; }),
               ads_.end());
    ads_.push_back(ad);
    if (!saveAndShow) return;
    SaveAdCache();
    ShowProducts(ad.Answer);
}

void TFrmRate::SaveAdCache() {
    // With nothing to store the file is left as it is. Otherwise it is rewritten whole, one answer
    // per line, the form LoadAdCache reads.
    if (ads_.empty()) return;
    classlib::TStringList lines;
    for (const TSoftAdInfo& ad : ads_) lines.Add(ad.Answer);
    lines.SaveToFile(classlib::IncludeTrailingBackslash(Host().DataFolder()) + L"softrateInfo.txt", true);
}

void TFrmRate::ClearProducts() {
    // The panels are deleted before the lists are emptied, and panels_ has to be empty when
    // ShowRelatedArea runs, since that is how it knows to hide the area.
    for (TFrmRelated* p : panels_) delete p;
    panels_.clear();
    products_.clear();
    ShowRelatedArea();
}

void TFrmRate::ShowRelatedArea() {
    const bool any = !panels_.empty();
    // Nothing is repainted when the visibility is already right, as when a second or third panel
    // is added.
    if (any == pnlrelated->Visible()) return;
    lblrelated->SetVisible(any);
    pnlrelated->SetVisible(any);
    pnlmain->Invalidate();
}

void TFrmRate::ShowProducts(const std::wstring& answer) {
    std::vector<TRateSoftitem> items = ReadProducts(answer, kMaxProducts);
    // An answer without usable products leaves the panels already shown in place.
    if (items.empty()) return;
    ClearProducts();
    // The pictures go only after the panels, because a panel refers to its logo by its index in
    // this list.
    imgsoftlist->Items.Clear();
    const std::wstring folder = LogoFolder();
    for (TRateSoftitem& item : items) {
        // The logo keeps the plain name of its address inside the logo folder; an address without
        // one gives no logo and no panel.
        const std::wstring name = uSoftRateNet::UrlFileName(item.LogoUrl);
        item.LogoFile = name.empty() ? std::wstring() : folder + name;
        // All products are stored before any panel or download starts: the loop below keeps
        // references into products_, and growing the vector there would invalidate them.
        products_.push_back(item);
    }
    for (size_t i = 0; i < products_.size(); ++i) {
        TRateSoftitem& item = products_[i];
        if (item.LogoFile.empty()) continue;
        // A logo on disk needs no download. If it cannot be read the index becomes -1, and the
        // panel is added all the same.
        if (classlib::FileExists(item.LogoFile)) {
            item.LogoPresent = true;
            try {
                item.LogoIndex = imgsoftlist->AddFromFile(item.LogoFile, L"", false);
            } catch (...) {
                item.LogoIndex = -1;
            }
            AddRelatedPanel(item);
        } else if (HttpClient::IsWebAddress(item.LogoUrl)) {
            ++logoRunning_;
            auto* thread = new uSoftRateNet::TDownLoadImgThread(item.LogoUrl, item.LogoFile, item.Position);
            thread->StartFor(alive_, [this](uSoftRateNet::TDownLoadImgThread& t) { LogoDownloaded(t); });
        }
    }
    pnlrelated->Invalidate();
}

void TFrmRate::LogoDownloaded(uSoftRateNet::TDownLoadImgThread& t) {
    if (logoRunning_ > 0) --logoRunning_;
    for (TRateSoftitem& item : products_) {
        // Position and file name must both match, because the list may have been replaced during
        // the download; a logo for a product no longer listed is ignored.
        if (item.Position != t.Product || item.LogoFile != t.FileName) continue;
        if (!classlib::FileExists(item.LogoFile)) return;
        item.LogoPresent = true;
        try {
            item.LogoIndex = imgsoftlist->AddFromFile(item.LogoFile, L"", false);
        } catch (...) {
            item.LogoIndex = -1;
        }
        // After a download a panel is added only if the picture could be loaded. Panels are
        // therefore created in the order the logos arrive, and each carries its product's position
        // in Index.
        if (item.LogoIndex >= 0) AddRelatedPanel(item);
        pnlrelated->Invalidate();
        return;
    }
}

void TFrmRate::AddRelatedPanel(const TRateSoftitem& product) {
    auto* panel = new TFrmRelated(this, pnlrelated);
    panel->SetLogoList(imgsoftlist);
    panel->Index = product.Position;
    panel->LogoIndex = product.LogoIndex;
    panel->RateIndex = product.Rating;
    panel->SoftName = product.Name;
    panel->SoftVer = product.Version;
    panel->Introduction = product.Introduction;
    panel->Link = product.Link;
    panel->RateCount = product.RateCount;
    // Called once all the fields are filled. CutIntroduction is read only after it, for the
    // balloon with the full text.
    panel->FormShow();
    BindBalloon(panel->lblsoftinfo, product.Name, panel->CutIntroduction);
    // The panel has to be in the list before ShowRelatedArea is called, as the first one is what
    // makes the area visible.
    panels_.push_back(panel);
    ShowRelatedArea();
}
