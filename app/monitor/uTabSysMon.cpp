/*
 * Builds a strip of tab buttons beside a work area and swaps two pages in and out of that area. A
 * click, or SelectPage, puts a button into its selected state; the button's OnSelect handler then
 * leads through ButtonSelected to ShowPage, which takes the button's Tag as the page index.
 * ShowPage creates a page the first time it is needed, so process_ and hard_ stay null until then
 * and the methods that use them test for that. Language changes and hiding of the section are
 * passed on to the pages that exist.
 */
#include "app/monitor/uTabSysMon.h"

#include "Controls/Kelm/KelmDefaultLook.h"
#include "app/AppArt.h"
#include "app/monitor/uHardOverview.h"
#include "app/monitor/uSoftMonitor.h"
#include "app/shell/PageKit.h"
#include "public/LanguageTexts.h"

using namespace kelm;

namespace {
// The tag is the page index that ShowPage understands: 0 opens the process page, any other value
// is handed to the hardware page as its category. The name also forms part of the translation key,
// so renaming a button loses its translated caption.
struct TButtonDef {
    const wchar_t *name, *caption;
    int tag;
};
// The order matters: the constructor gives the first two entries the larger tab layout and assigns
// the named button pointers by position.
const TButtonDef kButtonDefs[TFrmTabSysMon::kButtons] = {
    {L"TabBtnProcess", L"Process Monitor", 0}, {L"TabBtnHard", L"Hardware Overview", 1},
    {L"btnProcessor", L"Processor", 10},       {L"btnBoard", L"Mainboard", 11},
    {L"btnMemory", L"Memory", 12},             {L"btnGraphic", L"Graphic Card", 13},
    {L"btnDisk", L"Hard Drive", 14},           {L"btnNetAdapter", L"Network Adapter", 15},
    {L"btnSoundCard", L"Sound Card", 16},
};
}  // namespace

// rememberedIndex may be null; ShowPage tests it before writing. No button is selected here, so
// the work area stays empty until SelectPage or ShowPage is called.
TFrmTabSysMon::TFrmTabSysMon(classlib::TComponent* owner, IPageHost& host, int* rememberedIndex)
    : TPageFrame(owner, L"FrmTabSysMon", &host), remembered_(rememberedIndex) {
    SetBounds(0, 0, 880, 490);
    pnlmenu = new TKelmPanel(this);
    pnlmenu->SetBounds(0, 0, 170, 490);
    pnlmenu->SetAlign(classlib::TAlign::alLeft);
    pnlmenu->SetSurfaceColor(0x00FFFFFF);
    pnlmenu->SetAlpha(250);
    pnlmenu->SetParent(this);
    pnlmenu->OnAfterDraw = [](classlib::TObject*, TBitmap32& dst, const RECT& r) {
        dst.FillRectS(RECT{r.right - 1, r.top, r.right, r.bottom}, 0xFFD9D9D9);
    };
    pnlwork = new TKelmPanel(this);
    pnlwork->SetBounds(170, 0, 710, 490);
    pnlwork->SetAlign(classlib::TAlign::alClient);
    pnlwork->SetSurfaceColor(0x00FFFFFF);
    pnlwork->SetAlpha(250);
    pnlwork->SetParent(this);

    fonts_ = new TKelmFontStyle(this);
    for (TFont* f : {&fonts_->FontNormal, &fonts_->FontOver, &fonts_->FontDown, &fonts_->FontDisable,
                     &fonts_->FontSelect, &fonts_->FontFocus}) {
        f->SetName(L"Tahoma");
        f->SetSize(9);
        f->SetColor(0x383838);
    }
    fonts_->FontSelect.SetColor(0x8A4A12);
    fonts_->FontSelect.SetStyle(classlib::fsBold);
    fonts_->FontDisable.SetColor(0x909090);

    const TBitmap32 dot = AppArt::MonitorDot();
    int top = 0;
    for (int i = 0; i < kButtons; ++i) {
        const TButtonDef& d = kButtonDefs[i];
        auto* b = new TKelmButton(this);
        b->Name = d.name;
        ApplyDefaultSkin(*b);
        b->AutoSize = false;
        // The tops run 0, 40, 80, 110 and so on to 260, so the nine buttons take 2 * 40 + 7 * 30 =
        // 290 pixels.
        const int h = i < 2 ? 40 : 30;
        b->SetBounds(0, top, 170, h);
        top += h;
        b->ButtonTab = true;
        b->GroupIndex = 1;
        b->JustCaptionLeft = true;
        b->Tag = d.tag;
        b->SetFontStyle(fonts_);
        b->SetCaption(d.caption);
        if (i < 2) {
            b->SetGraph(AppArt::MonitorTabIcon(i));
            b->GraphLeftFix = 7;
            b->CaptionLeftFix = 8;
        } else {
            b->SetGraph(dot);
            b->GraphLeftFix = 33;
            b->CaptionLeftFix = 6;
        }
        b->OnSelect = [this](classlib::TObject* s) { ButtonSelected(s); };
        b->SetParent(pnlmenu);
        Buttons[static_cast<size_t>(i)] = b;
    }
    // These named pointers are aliases of the array entries and must follow the order of
    // kButtonDefs.
    TabBtnProcess = Buttons[0], TabBtnHard = Buttons[1], btnProcessor = Buttons[2], btnBoard = Buttons[3];
    btnMemory = Buttons[4], btnGraphic = Buttons[5], btnDisk = Buttons[6], btnNetAdapter = Buttons[7];
    btnSoundCard = Buttons[8];
    // The selected page's button wears the skin's colour, as the section tabs do.
    PageKit::FollowSkinSelection(host, *this, std::vector<TKelmButton*>(Buttons.begin(), Buttons.end()), fonts_);
    // Comes last because it writes to the buttons, both panels and fonts_, which must all exist by
    // now.
    TranslateButtons();
}

TFrmTabSysMon::~TFrmTabSysMon() {
    // The pages go first (each reference cleared before its page is freed).
    if (TfrmSoftMonitor* p = process_) {
        // With the member already null, a VisibleChanged or ApplyLanguage call arriving during the
        // delete would skip this page.
        process_ = nullptr;
        delete p;
    }
    if (TFrmHardOverview* h = hard_) {
        hard_ = nullptr;
        delete h;
    }
}

// Searches by Tag, not by array position: index 10 finds Buttons[2], and an index without a
// button, such as 2, gives nullptr.
kelm::TKelmButton* TFrmTabSysMon::ButtonOf(int index) const {
    for (auto* b : Buttons)
        if (b->Tag == index) return b;
    return nullptr;
}

void TFrmTabSysMon::ButtonSelected(classlib::TObject* sender) {
    for (auto* b : Buttons)
        if (b == sender) ShowPage(static_cast<int>(b->Tag));
}

// Goes through the button instead of calling ShowPage, so that the highlighted button and the page
// shown stay in step. An unknown index does nothing.
void TFrmTabSysMon::SelectPage(int index) {
    TKelmButton* b = ButtonOf(index);
    if (b && b->BtnStatus() != bsSelect) b->SetBtnStatus(bsSelect);  // runs the select handler
}

void TFrmTabSysMon::ShowPage(int index) {
    // Presenting is held back while one page is hidden and the other shown, and must be released
    // by the matching UnlockPresent below. Root can be null.
    if (Root) Root->LockPresent();
    if (process_) process_->Hide();
    if (remembered_) *remembered_ = index;
    if (index != 0) {
        if (!hard_) {
            hard_ = new TFrmHardOverview(this, Host());
            hard_->OnLoadingHint = [this](TKelmWindowHint* hint) { ShowLoadingHint(hint); };
            // A new page gets its category before it is placed in the work area; the call after
            // FormShow below also serves a page that already existed.
            hard_->ShowCategory(index);
            hard_->PlaceIn(pnlwork);
        } else {
            hard_->Show();
        }
        hard_->FormShow();
        hard_->ShowCategory(index);
    } else {
        if (hard_) hard_->Hide();
        if (!process_) {
            process_ = new TfrmSoftMonitor(this, Host());
            process_->PlaceIn(pnlwork);
        } else {
            process_->Show();
        }
        process_->FormShow();
    }
    if (Root) Root->UnlockPresent();
    pnlwork->Redraw();
    if (Root) Root->PresentAll();
}

void TFrmTabSysMon::ShowLoadingHint(TKelmWindowHint* hint) {
    if (!hint) return;
    ++hintShows_;
    hint->NewHint = PublicFuns::GetTranslation(L"SysMon", L"loading", L"Loading...");
    hint->BuildImage(hint->NewHint);
    // The size is known only after BuildImage. In an 880 x 490 section a 200 x 50 image goes to
    // (340, 220), which is then turned into screen coordinates if the window handle exists.
    POINT p{(Width() - hint->BaseImage().Width()) / 2, (Height() - hint->BaseImage().Height()) / 2};
    if (HandleAllocated()) ::ClientToScreen(Handle(), &p);
    // Stored before the hint is shown, because the modal call does not return until the hint
    // closes.
    hintPoint_ = p;
    hint->ShowWindowHint(true, p.x, p.y, !HintsModeless);
}

void TFrmTabSysMon::TranslateButtons() {
    std::wstring face = PublicFuns::GetTranslationFont();
    if (face.empty()) face = L"Tahoma";
    const int size = PublicFuns::GetTranslationFontSize() > 0 ? PublicFuns::GetTranslationFontSize() : 9;
    const BYTE charset = static_cast<BYTE>(PublicFuns::GetTranslationCharset());
    Font().SetName(face);
    Font().SetSize(size);
    Font().SetCharset(charset);
    if (Root) Root->LockPresent();
    for (auto* b : Buttons) {
        b->Font().SetName(face);
        b->Font().SetSize(size);
        b->Font().SetCharset(charset);
        // The current caption is passed as the default text, so a key without a translation keeps
        // the caption it has.
        b->SetCaption(PublicFuns::GetTranslation(L"Translation", FormName() + L"." + b->Name + L".caption", b->Caption()));
    }
    // Face, size and charset change in all six states; the colours and the bold selected style set
    // elsewhere are left alone.
    for (TFont* f : {&fonts_->FontNormal, &fonts_->FontOver, &fonts_->FontDown, &fonts_->FontDisable,
                     &fonts_->FontSelect, &fonts_->FontFocus}) {
        f->SetName(face);
        f->SetSize(size);
        f->SetCharset(charset);
    }
    pnlmenu->SetAlpha(Host().Settings().Alpha);
    pnlwork->SetAlpha(Host().Settings().Alpha);
    if (Root) Root->UnlockPresent();
}

void TFrmTabSysMon::ApplyLanguageToPages() {
    if (process_) process_->ApplyLanguage();
    if (hard_) hard_->ApplyLanguage();
}

void TFrmTabSysMon::ApplyLanguage() {
    TranslateButtons();
    ApplyLanguageToPages();
}

// Restarts just the page that is visible, so the one hidden behind it stays stopped.
void TFrmTabSysMon::FormShow() {
    if (process_ && process_->Visible()) process_->FormShow();
    if (hard_ && hard_->Visible()) hard_->FormShow();
}

void TFrmTabSysMon::VisibleChanged() {
    TPageFrame::VisibleChanged();
    // Becoming visible needs nothing here, since the pages are started again through FormShow.
    if (Visible()) return;
    if (process_) process_->FormHide();
    if (hard_) hard_->FormHide();
}

// ShowPage already writes the page index through remembered_ at each change, so nothing is left to
// store here.
void TFrmTabSysMon::SaveSettings() {}
