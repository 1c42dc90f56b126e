/*
 * Draws one product card of the rating dialog and opens the product's page from its name. The
 * owner fills the public fields first, then calls FormShow, which copies them into the two labels
 * and places the card; Paint reads the same fields later for the logo, stars and count. A click on
 * the name goes through OpenLink, which filters the address and hands it to the replaceable opener
 * or to the shell.
 */
#include "app/dialogs/uRelated.h"

#include <shellapi.h>

#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Vusk/VuskDefaultLook.h"
#include "app/dialogs/uSoftRate.h"
#include "app/tuneup/uStartupKit.h"
#include "public/HttpClient.h"
#include "public/UserShell.h"

using namespace kelm;

namespace {
// A static inside the function is built on first use, so the opener can be set before or after any
// card exists. All cards share it.
std::function<void(const std::wstring&)>& LinkOpener() {
    static std::function<void(const std::wstring&)> opener;
    return opener;
}
constexpr classlib::TColor kText = 0x383838;
}  // namespace

// An empty function puts the shell back, because OpenLink tests the opener before it calls it.
void TFrmRelated::SetLinkOpener(std::function<void(const std::wstring&)> opener) { LinkOpener() = std::move(opener); }

namespace {
vusk::TVuskLabel* NewLabel(classlib::TComponent* owner, const wchar_t* name, int l, int t, int w, int h) {
    auto* label = new vusk::TVuskLabel(owner);
    label->Name = name;
    label->SetAutoSize(false);
    label->SetTransparent(true);
    label->SetShowAccelChar(false);
    label->SetBounds(l, t, w, h);
    label->Font().SetName(uStartupKit::FontFace());
    return label;
}
}  // namespace

TFrmRelated::TFrmRelated(classlib::TComponent* owner, classlib::TWinControl* parent) : TRateCard(owner) {
    Name = L"FrmRelated";
    SetBounds(0, 0, 194, 85);
    SetColor(classlib::clWhite);
    SetParent(parent);
    OnAfterDraw = [this](TBitmap32& dst, const RECT& r) { Paint(dst, r); };
    lblsoftname = NewLabel(this, L"lblsoftname", 40, 4, 150, 18);
    lblsoftname->SetEllipsisPosition(vusk::TEllipsisPosition::epEndEllipsis);
    lblsoftname->Font().SetSize(9);
    lblsoftname->Font().SetStyle(classlib::fsBold);
    lblsoftname->Font().SetColor(kText);
    lblsoftname->SetParent(this);
    // Entering and leaving must undo each other exactly: colour, underline and cursor set here are
    // all put back by OnMouseLeave, or the name would stay lit.
    lblsoftname->OnMouseEnter = [this](classlib::TObject*) {
        lblsoftname->Font().SetColor(0xD77800);   // the highlight colour
        lblsoftname->Font().SetStyle(classlib::fsBold | classlib::fsUnderline);
        lblsoftname->Cursor = classlib::crHandPoint;
        lblsoftname->Redraw();
    };
    lblsoftname->OnMouseLeave = [this](classlib::TObject*) {
        lblsoftname->Font().SetColor(kText);
        lblsoftname->Font().SetStyle(classlib::fsBold);
        lblsoftname->Cursor = classlib::crDefault;
        lblsoftname->Redraw();
    };
    lblsoftname->OnClick = [this](classlib::TObject*) { OpenLink(); };
    lblsoftinfo = NewLabel(this, L"lblsoftinfo", 40, 24, 150, 34);
    lblsoftinfo->Font().SetSize(8);
    lblsoftinfo->Font().SetColor(0x8B8B8B);
    lblsoftinfo->SetWordWrap(true);
    lblsoftinfo->SetEllipsisPosition(vusk::TEllipsisPosition::epWordEllipsis);
    lblsoftinfo->SetParent(this);
}

// Must run again after a field changes, since the labels hold copies. Without a version the name
// stands alone, with no trailing space.
void TFrmRelated::FormShow() {
    lblsoftname->SetCaption(SoftVer.empty() ? SoftName : SoftName + L" " + SoftVer);
    lblsoftname->Hint = lblsoftname->Caption();
    lblsoftinfo->SetCaption(Introduction);
    // The whole introduction, for the dialog's balloon, when it does not fit its two lines.
    const SIZE ext = TextExtentOf(&lblsoftinfo->Font(), Introduction);
    // An estimate from the width on one line: the label is 150 wide, so a text of 300 still counts
    // as fitting and one of 301 is kept for the balloon. Word wrapping is not taken into account.
    CutIntroduction = ext.cx > 2 * lblsoftinfo->Width() ? Introduction : std::wstring();
    // Positions 0, 1 and 2 give tops of 0, 85 and 170; an index outside that range falls back to
    // the top.
    const int top = Index >= 0 && Index <= 2 ? Index * 85 : 0;
    SetBounds(0, top, 194, 85);
    Show();
    Invalidate();
}

bool TFrmRelated::OpenLink() {
    // Only the service's web addresses are opened; anything else (a file, a program) is ignored.
    if (Link.empty() || !HttpClient::IsWebAddress(Link)) return false;
    if (LinkOpener()) LinkOpener()(Link);
    else UserShell::Open(Link);
    return true;
}

void TFrmRelated::Paint(TBitmap32& dst, const RECT& r) {
    // Each product on a light card; the last one without the line that parts it from the next.
    dst.FillRectS(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 2}, 0xFFF7F9FC);
    if (Index != 2) dst.FillRectS(RECT{r.left, r.bottom - 1, r.right, r.bottom}, uStartupKit::kLine);
    // The default LogoIndex of -1, an index past the list or a missing list leaves the logo's
    // place empty.
    if (logos_ && LogoIndex >= 0 && LogoIndex < logos_->GetCount()) logos_->DrawTo(dst, r.left + 2, r.top + 2, LogoIndex, true);
    classlib::TFont bold;
    bold.SetName(uStartupKit::FontFace());
    bold.SetSize(8);
    bold.SetStyle(classlib::fsBold);
    bold.SetColor(kText);
    RECT rate{r.left + 6, r.top + 66, r.left + 40, r.top + 82};
    DrawTextOnBmp32(dst, &bold, rate, L"Rate", DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    uSoftRate::DrawStars(dst, r.left + 40, r.top + 66, 14, RateIndex);
    classlib::TFont plain = bold;
    plain.SetStyle(0);
    uSoftRate::DrawRightText(dst, plain, RECT{r.left + 112, r.top + 66, r.right - 8, r.top + 82}, std::to_wstring(RateCount));
}
