/*
 * Builds a modal dialog that shows the notes of a new version and gives back the user's answer.
 * The constructor makes and places the controls with English texts, then ApplyLanguage replaces
 * those with the translated ones. SetInfo belongs before Execute, because Execute hands the memo's
 * lines to the answer hook when one is set. Otherwise it shows the form, and the click and key
 * handlers report through the modal result.
 */
#include "app/online/uNewVer.h"

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmScrollStyle.h"
#include "app/online/uCheckUpdate.h"
#include "app/shell/PageKit.h"
#include "public/LanguageTexts.h"

using namespace kelm;
using classlib::TObject;

namespace {
// One hook for the whole program, not one per dialog. As a local static it is built on first use,
// so it can be set at any time.
TFrmNewVer::TAnswerHook& Hook() {
    static TFrmNewVer::TAnswerHook hook;
    return hook;
}
std::wstring Tr(const wchar_t* key, const wchar_t* def) { return PublicFuns::GetTranslation(L"AutoUpdate", key, def); }
}  // namespace

void TFrmNewVer::SetAnswerHook(TAnswerHook hook) { Hook() = std::move(hook); }

TFrmNewVer::TFrmNewVer(classlib::TComponent* owner, IPageHost& host) : TForm(owner, L"TFrmNewVer"), host_(host) {
    // The frame's margins; the positions below are counted from them, so the contents stay inside
    // whatever border the frame has.
    const TKelmPadding m = PageKit::MakeDialogFrame(*this, host_, dfrm1, style);
    // The frame in the main window's skin: its picture, else its colour.
    PageKit::TakeHostSkin(host_, *dfrm1, *style);
    SetBounds(0, 0, 560, 341);
    const int top = m.Top + dfrm1->CaptionHeight();
    const int inner = 560 - m.Left - m.Right;
    lblTitle = new TKelmLabel(this);
    // Centres a 506-pixel column between the margins: with 10 on each side, inner is 540 and the
    // column starts at 10 + 17 = 27. The memo and the link use the same left edge.
    lblTitle->SetBounds(m.Left + (inner - 506) / 2, top + 8, 506, 22);
    lblTitle->Font().SetName(L"Tahoma");
    lblTitle->Font().SetSize(10);
    lblTitle->Font().SetStyle(classlib::fsBold);
    lblTitle->Font().SetColor(0x282828);
    lblTitle->SetCaption(L"A new version is available.");
    lblTitle->SetParent(dfrm1);

    auto* scroll = new TKelmScrollStyle(this);
    ApplyDefaultSkin(*scroll, skVer);
    mmoinfo = new TKelmMemo(this);
    mmoinfo->SetVerScrollStyle(scroll);
    classlib::TFont mf;
    mf.SetName(L"Tahoma");
    mf.SetHeight(-12);
    mf.SetColor(0x303030);
    mmoinfo->SetTxtFont(mf);
    mmoinfo->SetBounds(m.Left + (inner - 506) / 2, top + 36, 506, 186);
    mmoinfo->SetParent(dfrm1);

    const int buttonsTop = 341 - m.Bottom - 44;
    // The last argument is the distance from the right margin to the button's left edge, not a
    // gap.
    auto button = [&](const wchar_t* name, const wchar_t* caption, int right) {
        auto* b = new TKelmButton(this);
        b->Name = name;
        ApplyDefaultSkin(*b);
        b->AutoSize = false;
        b->SetBounds(560 - m.Right - right, buttonsTop, 102, 30);
        b->SetCaption(caption);
        b->Font().SetStyle(classlib::fsBold);
        b->SetParent(dfrm1);
        return b;
    };
    // 240 from the margin for this button and 126 for the next: each is 102 wide, which leaves 12
    // pixels between them and 24 at the right.
    btnupdate = button(L"btnupdate", L"Update Now", 24 + 102 + 12 + 102);
    btnno = button(L"btnno", L"Not Now", 24 + 102);
    lblignore = new TKelmLabel(this);
    lblignore->Font().SetName(L"Tahoma");
    lblignore->Font().SetSize(9);
    lblignore->Font().SetStyle(classlib::fsUnderline);
    // Colour values hold blue, green, red from high to low, so this is blue 0xC0, green 0x60, red
    // 0x10.
    lblignore->Font().SetColor(0xC06010);
    lblignore->Cursor = classlib::crHandPoint;
    lblignore->SetBounds(m.Left + (inner - 506) / 2, buttonsTop + 7, 200, 18);
    lblignore->SetParent(dfrm1);

    btnupdate->OnClick = [this](TObject*) { SetModalResult(uCheckUpdate::kNewVerUpdate); };
    btnno->OnClick = [this](TObject*) { SetModalResult(uCheckUpdate::kNewVerNotNow); };
    lblignore->OnClick = [this](TObject*) { SetModalResult(uCheckUpdate::kNewVerIgnore); };
    // The close button needs no answer of its own, since Execute reads an unknown result as not
    // now.
    dfrm1->OnKelmCloseQuery = [](TObject*, bool& c) { c = true; };
    OnKeyDown = [this](TObject*, WORD& key, classlib::TShiftState) {
        if (key == VK_ESCAPE) SetModalResult(uCheckUpdate::kNewVerNotNow);
    };
    PageKit::PutOnWorkPanel(*this, *dfrm1);
    FinishLoading();
    ApplyLanguage();
}

// An empty font name or a size of zero or less keeps the fonts as they were. With size 9 the
// buttons get 10, the title 11 and the link 9.
void TFrmNewVer::ApplyLanguage() {
    const std::wstring font = PublicFuns::GetTranslationFont();
    const int size = PublicFuns::GetTranslationFontSize();
    for (TKelmLabel* l : {lblTitle, lblignore})
        if (!font.empty()) l->Font().SetName(font);
    for (TKelmButton* b : {btnupdate, btnno}) {
        if (!font.empty()) b->Font().SetName(font);
        if (size > 0) b->Font().SetSize(size + 1);
    }
    if (size > 0) {
        lblTitle->Font().SetSize(size + 2);
        lblignore->Font().SetSize(size);
    }
    dfrm1->SetCaption(Tr(L"NewVerInfo", L"New Version Information:"));
    lblTitle->SetCaption(Tr(L"FindUpdate", L"A new version is available."));
    btnupdate->SetCaption(Tr(L"BtnUpdate", L"Update Now"));
    btnno->SetCaption(Tr(L"BtnNotNow", L"Not Now"));
    lblignore->SetCaption(Tr(L"IgnoreVer", L"Ignore updates of this version"));
    // The link is as wide as its text plus 5 pixels.
    HDC dc = GetDC(nullptr);
    // Measured with the link's own font, so this has to follow the font and caption changes above.
    // The previous font goes back before the screen's device context is released.
    HGDIOBJ old = SelectObject(dc, lblignore->Font().Handle());
    SIZE sz{};
    const std::wstring& t = lblignore->Caption();
    GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &sz);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    lblignore->SetBounds(lblignore->Left(), lblignore->Top(), sz.cx + 5, lblignore->Height());
    dfrm1->RebuildFrame();
}

void TFrmNewVer::SetInfo(const std::vector<std::wstring>& lines) {
    mmoinfo->Clear();
    mmoinfo->SetLines(lines);
}

int TFrmNewVer::Execute() {
    // The hook's number goes to the caller unchanged, without the mapping below.
    if (Hook()) return Hook()(mmoinfo->Lines());
    const int r = ShowModal();
    // Results other than update and ignore, such as that of a closed window, become not now.
    return r == uCheckUpdate::kNewVerUpdate || r == uCheckUpdate::kNewVerIgnore ? r : uCheckUpdate::kNewVerNotNow;
}
