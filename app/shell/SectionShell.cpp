#include "app/shell/SectionShell.h"

#include "Controls/Kelm/KelmDefaultLook.h"
#include "app/AppArt.h"
#include "app/shell/PageKit.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"

using namespace kelm;

TSectionShell::TSectionShell(classlib::TComponent* owner, const std::wstring& formName,
                             const std::array<TSubTab, 5>& tabs, int* rememberedIndex, const std::wstring& defaultFace,
                             IPageHost& host, int tabCount)
    : TPageFrame(owner, formName, &host), tabs_(tabs), remembered_(rememberedIndex),
      tabCount_(tabCount < 1 ? 1 : tabCount > 5 ? 5 : tabCount), defaultFace_(defaultFace) {
    SetBounds(0, 0, 880, 490);
    pnlmenu = new TKelmPanel(this);
    pnlmenu->SetBounds(0, 0, 170, 490);
    pnlmenu->SetAlign(classlib::TAlign::alLeft);
    pnlmenu->SetSurfaceColor(0x00FBF8F6);
    pnlmenu->SetParent(this);
    pnlmenu->OnAfterDraw = [](classlib::TObject*, TBitmap32& dst, const RECT& r) {
        dst.FillRectS(RECT{r.right - 1, r.top, r.right, r.bottom}, 0xFFD9D9D9);
    };
    pnlwork = new TKelmPanel(this);
    pnlwork->SetBounds(170, 0, 710, 490);
    pnlwork->SetAlign(classlib::TAlign::alClient);
    pnlwork->SetSurfaceColor(0x00FFFFFF);
    pnlwork->SetParent(this);
    tabFonts_ = new TKelmFontStyle(this);
    for (TFont* f : {&tabFonts_->FontNormal, &tabFonts_->FontOver, &tabFonts_->FontDown, &tabFonts_->FontDisable,
                     &tabFonts_->FontSelect, &tabFonts_->FontFocus}) {
        f->SetName(defaultFace);
        f->SetSize(9);
        f->SetColor(0x383838);
    }
    tabFonts_->FontSelect.SetColor(0x8A4A12);
    tabFonts_->FontDisable.SetColor(0x909090);
    for (int i = 0; i < tabCount_; ++i) {
        auto* b = new TKelmButton(this);
        b->Name = tabs[i].ButtonName;
        ApplyDefaultSkin(*b);
        b->AutoSize = false;
        b->SetBounds(0, i * 40, 170, 40);
        b->ButtonTab = true;
        b->GroupIndex = 1;
        b->JustCaptionLeft = true;
        b->CaptionLeftFix = 8;
        b->SetFontStyle(tabFonts_);
        b->SetCaption(tabs[i].Caption);
        b->SetGraph(AppArt::ToolIcon(tabs[i].Icon, 20));
        b->GraphLeftFix = 6;
        b->OnSelect = [this](classlib::TObject* s) { TabSelected(s); };
        b->SetParent(pnlmenu);
        Tabs[i] = b;
    }
    // The selected sub-page wears the skin's colour.
    PageKit::FollowSkinSelection(host, *this, std::vector<TKelmButton*>(Tabs.begin(), Tabs.begin() + tabCount_), tabFonts_);
}

kelm::TKelmButton* TSectionShell::FindTab(const std::wstring& name) const {
    for (auto* b : Tabs)
        if (b && b->Name == name) return b;
    return nullptr;
}

classlib::TWinControl* TSectionShell::WheelTarget() {
    const int sel = SelectedTab();
    if (sel < 0 || !Pages[sel] || !Pages[sel]->Visible()) return nullptr;
    return Pages[sel]->WheelTarget();
}

int TSectionShell::SelectedTab() const {
    for (int i = 0; i < tabCount_; ++i)
        if (Tabs[i]->BtnStatus() == bsSelect) return i;
    return -1;
}

void TSectionShell::SelectTab(int index) {
    KQ_ASSERT(index >= 0 && index < tabCount_, "a sub-tab outside the section was chosen");
    if (index < 0 || index >= tabCount_ || Tabs[index]->BtnStatus() == bsSelect) return;
    Tabs[index]->SetBtnStatus(bsSelect);  // runs the select handler
}

void TSectionShell::TabSelected(classlib::TObject* sender) {
    int index = -1;
    for (int i = 0; i < tabCount_; ++i)
        if (Tabs[i] == sender) index = i;
    if (index < 0) return;
    if (Root) Root->LockPresent();
    for (auto* p : Pages)
        if (p) p->Hide();
    if (remembered_) *remembered_ = index;
    PageChosen(index);
    if (!Pages[index]) {
        ++PageCreations;
        Pages[index] = MakePage(index);
        Pages[index]->PlaceIn(pnlwork);
    } else {
        Pages[index]->Show();
        Pages[index]->FormShow();
    }
    if (Root) Root->UnlockPresent();
    pnlwork->Redraw();
    if (Root) Root->PresentAll();
}

TPageFrame* TSectionShell::MakePage(int index) {
    // A page whose unit is not in this version shows its title.
    return new TPlaceholderPage(this, tabs_[index].PageClass, tabs_[index].Caption);
}

void TSectionShell::ApplyLanguage() {
    std::wstring face = FontFace ? FontFace() : L"";
    if (face.empty()) face = defaultFace_;
    const int size = FontSize ? FontSize() : 9;
    Font().SetName(face);
    Font().SetSize(size);
    for (TFont* f : {&tabFonts_->FontNormal, &tabFonts_->FontOver, &tabFonts_->FontDown, &tabFonts_->FontDisable,
                     &tabFonts_->FontSelect, &tabFonts_->FontFocus}) {
        f->SetName(face);
        f->SetSize(size);
        if (FontCharset) f->SetCharset(static_cast<BYTE>(FontCharset()));
    }
    for (int i = 0; i < tabCount_; ++i) {
        auto* b = Tabs[i];
        b->Font().SetName(face);
        b->Font().SetSize(size);
        b->SetCaption(PublicFuns::GetTranslation(L"Translation", FormName() + L"." + b->Name + L".caption",
                                                 b->Caption()));
    }
    // The saved transparency of the two panels ([GUI] Alpha; the skins dialog changes it later).
    if (HasHost()) {
        const int alpha = Host().Settings().Alpha;
        if (pnlwork->Alpha() != alpha) pnlwork->SetAlpha(alpha);
        if (pnlmenu->Alpha() != alpha) pnlmenu->SetAlpha(alpha);
    }
    for (int i = 0; i < tabCount_; ++i) {
        if (!Pages[i]) continue;
        if (LanguageToAllPages || i == SelectedTab()) Pages[i]->ApplyLanguage();
    }
}

void TSectionShell::FormShow() {
    if (!shownOnce_) {
        shownOnce_ = true;
        return;
    }
    const int sel = SelectedTab();
    if (sel >= 0 && Pages[sel] && Pages[sel]->Visible()) Pages[sel]->FormShow();
}

void TSectionShell::SaveSettings() {
    for (auto* p : Pages)
        if (p) p->SaveSettings();
}

bool TSectionShell::CloseQuery() {
    bool canClose = true;
    for (TPageFrame* p : Pages)
        if (p && !p->CloseQuery()) canClose = false;
    return canClose;
}

void TSectionShell::WndProc(classlib::TMessage& m) {
    // The counts the pages post to their section are not used.
    if ((m.Msg >= msg::WM_SECTION_COUNT_FIRST && m.Msg <= msg::WM_SECTION_COUNT_LAST) || m.Msg == msg::WM_TUNE_COUNT) {
        m.Result = 0;
        return;
    }
    if (m.Msg == WM_DEVICECHANGE)
        for (TPageFrame* p : Pages)
            if (p) p->Perform(m.Msg, m.WParam, m.LParam);
    TPageFrame::WndProc(m);
}
