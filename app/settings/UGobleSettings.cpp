/*
 * Builds the settings dialog in code, makes each page when its tab is first chosen, and runs the
 * save and close paths. A tab click reaches SelectPage, which hides the pages made so far and
 * creates or shows the wanted one; saving and the test for unsaved changes skip the page pointers
 * that are still null. Changed, set through a page's OnChanged, and ClosedByButton, set by both
 * buttons before Close, decide with the pages' own inputs whether CloseQuery asks. Execute centres
 * the finished dialog and runs it modally, or hands it to the show hook.
 */
#include "app/settings/UGobleSettings.h"

#include "Controls/Kelm/KelmDefaultLook.h"
#include "app/shell/PageKit.h"
#include "app/settings/SettingsPage.h"
#include "app/settings/UExclusion.h"
#include "app/settings/UGeneral.h"
#include "app/settings/URegFilter.h"
#include "app/settings/USettingClean.h"
#include "app/settings/uBoosterSettings.h"
#include "app/settings/uExamCustom.h"
#include "app/settings/uTraySetting.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"
#include "public/ProductNames.h"
#include "public/ProgramInstance.h"

using namespace kelm;
using classlib::TObject;

namespace {

// A function-local static is constructed on first use, whatever the start-up order of other files.
// An empty function means no hook, and Execute then runs the modal loop.
TFrmGobleSettings::TShowHook& ShowHook() {
    static TFrmGobleSettings::TShowHook hook;
    return hook;
}

struct TTabInfo {
    const wchar_t* Name;
    const wchar_t* Caption;
};
// Read with the same index as Tabs and PageOf, so the rows must stay in TTab order. ApplyLanguage
// builds a translation key from Name, for example FrmGobleSettings.btnTray.caption, so renaming a
// button changes the key that is looked up.
const TTabInfo kTabs[TFrmGobleSettings::kTabCount] = {
    {L"TabBtnGeneral", L"General"}, {L"TabBtnClean", L"Cleaner"}, {L"TabBtnExclusion", L"Exclusion"},
    {L"TabBtnCheckup", L"Checkup"}, {L"btnTray", L"Tray Icon"},   {L"btnSysProect", L"System protect"},
    {L"btnstartup", L"Boot booster"},
};

std::wstring Tr(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"Translation", key, def);
}

}  // namespace

void TFrmGobleSettings::SetShowHook(TShowHook hook) { ShowHook() = std::move(hook); }

// Makes the frame, the tab buttons and the panels, but no page: pages come into being in
// SelectPage.
TFrmGobleSettings::TFrmGobleSettings(classlib::TComponent* owner, IPageHost& host)
    : TForm(owner, L"TFrmGobleSettings"), host_(host) {
    Name = L"FrmGobleSettings";
    const TKelmPadding m = PageKit::MakeDialogFrame(*this, host, dfrm1, style);
    // The frame in the main window's skin: its picture, else its colour.
    PageKit::TakeHostSkin(host, *dfrm1, *style);
    dfrm1->SetCaption(L"Settings");
    const int top = m.Top + dfrm1->CaptionHeight();
    // Below the caption 441 - 30 = 411 is used as 11 above the strip, 391 for it and 9 under it;
    // across, 9 + 120 + 562 + 9 make the 700. Changing one panel's size means changing these sums
    // too.
    SetBounds(0, 0, 700 + m.Left + m.Right, 441 - 30 + top + m.Bottom);
    // Below the caption: the tab strip, the page area and the button bar.
    const int y0 = top + 11;
    dpnl1 = new TKelmPanel(this);
    dpnl1->Name = L"dpnl1";
    dpnl1->SetBounds(m.Left + 9, y0, 120, 391);
    dpnl1->SetSurfaceColor(0x00F0F0F0);
    dpnl1->SetParent(dfrm1);
    // One style object serves all the tab buttons. ApplyLanguage relies on this: it reaches these
    // fonts through Tabs[0] alone.
    auto* tabFonts = new TKelmFontStyle(this);
    for (classlib::TFont* f : {&tabFonts->FontNormal, &tabFonts->FontOver, &tabFonts->FontDown, &tabFonts->FontDisable,
                               &tabFonts->FontSelect, &tabFonts->FontFocus}) {
        f->SetName(L"Tahoma");
        f->SetSize(9);
        f->SetColor(0x383838);
    }
    tabFonts->FontSelect.SetColor(0x8A4A12);
    tabFonts->FontSelect.SetStyle(classlib::fsBold);
    for (int i = 0; i < kTabCount; ++i) {
        auto* b = new TKelmButton(this);
        b->Name = kTabs[i].Name;
        ApplyDefaultSkin(*b);
        b->AutoSize = false;
        b->SetBounds(0, i * 32, 120, 32);
        b->ButtonTab = true;
        b->GroupIndex = 1;
        b->JustCaptionLeft = true;
        b->CaptionLeftFix = 10;
        b->SetAutoHint(true);
        b->SetFontStyle(tabFonts);
        b->SetCaption(kTabs[i].Caption);
        b->OnSelect = [this](TObject* s) { SelectPage(static_cast<TKelmButton*>(s)); };
        b->SetParent(dpnl1);
        Tabs[i] = b;
    }
    // The selected page's button wears the skin's colour.
    PageKit::FollowSkinSelection(host, *this, std::vector<TKelmButton*>(Tabs, Tabs + kTabCount), tabFonts);
    pnlwork = new TKelmPanel(this);
    pnlwork->Name = L"pnlwork";
    pnlwork->SetBounds(m.Left + 129, y0, 562, 351);
    pnlwork->SetSurfaceColor(0x00FFFFFF);
    pnlwork->SetAlpha(250);
    pnlwork->SetParent(dfrm1);
    pnlbtn = new TKelmPanel(this);
    pnlbtn->Name = L"pnlbtn";
    pnlbtn->SetBounds(m.Left + 129, y0 + 351, 562, 40);
    pnlbtn->SetSurfaceColor(0x00FFFFFF);
    pnlbtn->SetAlpha(250);
    pnlbtn->SetParent(dfrm1);
    // The light line along the top of the button bar.
    auto* line = new TKelmPanel(this);
    line->SetBounds(0, 1, 562, 1);
    line->SetSurfaceColor(0x00E6E6E6);
    line->SetParent(pnlbtn);
    btnok = PageKit::NewButton(this, pnlbtn, L"btnok", L"Save", 345, 9, 90, 24);
    btnCancel = PageKit::NewButton(this, pnlbtn, L"btnCancel", L"Cancel", 445, 9, 90, 24);
    btnok->OnClick = [this](TObject*) { SaveClick(); };
    btnCancel->OnClick = [this](TObject*) { CancelClick(); };
    // Enter saves; Esc closes as the frame's close does (asking about unsaved changes).
    DefaultButton = btnok;
    dfrm1->OnKelmCloseQuery = [](TObject*, bool& c) { c = true; };
    OnCloseQuery = [this](TObject*, bool& c) { CloseQuery(c); };
    OnShow = [this](TObject*) { ApplyLanguage(); };
    OnKeyDown = [this](TObject*, WORD& key, classlib::TShiftState) {
        if (key == VK_ESCAPE) Close();
    };
    OnMouseWheel = [this](TObject*, classlib::TShiftState, int, POINT, bool&) { FormMouseWheel(); };
    FinishLoading();
    // Cleared after FinishLoading, so that nothing set while the dialog is being built counts as a
    // change by the user or as a close by a button.
    Changed = false;
    ClosedByButton = false;
}

// The pages are freed here, while this form's members still exist: their OnChanged handlers write
// to Changed. Since the pointer is cleared first, PageOf gives null for a page that is being
// destroyed.
TFrmGobleSettings::~TFrmGobleSettings() {
    // The pages go first, in tab order, each pointer cleared before its page is freed.
    for (int i = 0; i < kTabCount; ++i) {
        // Fetched before the switch, because PageOf returns null once the member is cleared. For a
        // tab that was never opened this is null, and deleting null does nothing.
        TPageFrame* page = PageOf(i);
        switch (i) {
        case tabGeneral: General = nullptr; break;
        case tabClean: Clean = nullptr; break;
        case tabExclusion: Exclusion = nullptr; break;
        case tabCheckup: Checkup = nullptr; break;
        case tabTray: Tray = nullptr; break;
        case tabSysProtect: SysProtect = nullptr; break;
        case tabBooster: Booster = nullptr; break;
        }
        delete page;
    }
}

// Null stands both for a tab not opened yet and for a number out of range, so callers check the
// result before they use it.
TPageFrame* TFrmGobleSettings::PageOf(int tab) const {
    switch (tab) {
    case tabGeneral: return General;
    case tabClean: return Clean;
    case tabExclusion: return Exclusion;
    case tabCheckup: return Checkup;
    case tabTray: return Tray;
    case tabSysProtect: return SysProtect;
    case tabBooster: return Booster;
    default: return nullptr;
    }
}

// Does nothing for a number out of range or for the tab already selected, so a repeated call does
// not run the page's FormShow again.
void TFrmGobleSettings::SelectTab(int tab) {
    if (tab < 0 || tab >= kTabCount) return;
    if (Tabs[tab]->BtnStatus() == bsSelect) return;
    Tabs[tab]->SetBtnStatus(bsSelect);
    SelectPage(Tabs[tab]);
}

int TFrmGobleSettings::SelectedTab() const {
    for (int i = 0; i < kTabCount; ++i)
        if (Tabs[i]->BtnStatus() == bsSelect) return i;
    return -1;
}

// A button that is not in Tabs changes nothing. Otherwise a first visit makes the page and places
// it, and a later visit shows the existing one.
void TFrmGobleSettings::SelectPage(TKelmButton* button) {
    int tab = -1;
    for (int i = 0; i < kTabCount; ++i)
        if (Tabs[i] == button) tab = i;
    if (tab < 0) return;
    kelm::TKelmParentControl* root = pnlwork->Root;
    // Presenting is held until UnlockPresent, so hiding the old page and placing the new one
    // appear as one change. A return added between the two calls would leave the lock on.
    if (root) root->LockPresent();
    for (int i = 0; i < kTabCount; ++i)
        if (TPageFrame* p = PageOf(i)) p->Hide();
    // Ties the page's change report to Changed. It returns the base type, hence the static_cast
    // back at each use, which is exact because the object is created in the same expression. Tray
    // and Booster are made without it.
    auto mark = [this](TSettingsPage* p) {
        p->OnChanged = [this] { Changed = true; };
        return p;
    };
    TPageFrame* page = PageOf(tab);
    if (!page) {
        switch (tab) {
        case tabGeneral: page = General = static_cast<TFrmGeneral*>(mark(new TFrmGeneral(this, host_))); break;
        case tabClean: page = Clean = static_cast<TFrmSettingClean*>(mark(new TFrmSettingClean(this, host_))); break;
        case tabExclusion:
            page = Exclusion = static_cast<TFrmExclusion*>(mark(new TFrmExclusion(this, host_)));
            Exclusion->DialogForm = this;
            break;
        case tabCheckup: page = Checkup = static_cast<TFrmExamCustom*>(mark(new TFrmExamCustom(this, host_))); break;
        case tabTray: page = Tray = new TfrmTraySetting(this, host_); break;
        case tabSysProtect:
            page = SysProtect = static_cast<TfrmRegFilter*>(mark(new TfrmRegFilter(this, host_)));
            break;
        case tabBooster: page = Booster = new TFrmBoosterSettings(this, host_); break;
        }
        // Made hidden; placed (which shows it and runs its show step) below. What it loaded is what
        // a close without Save compares with.
        page->PlaceIn(pnlwork);
        // Has to follow PlaceIn, whose show step loads the settings: a state taken earlier would
        // make the loaded values look like edits. The cast gives null for a page that is not a
        // TSettingsPage, and such a page takes no part in the comparison.
        if (auto* settings = dynamic_cast<TSettingsPage*>(page)) settings->TakeLoadedState();
    } else {
        // The state to compare with is not taken again here, so edits made before a change of tab
        // still count as unsaved.
        page->Show();
        page->FormShow();
    }
    if (root) root->UnlockPresent();
    pnlwork->Redraw();
    if (root) root->PresentAll();
}

// The order matters: the pages store first, then the stored input becomes the new state to compare
// with, and the tray program is told last, when there is something new to read.
void TFrmGobleSettings::SaveAllPages() {
    TPageFrame* pages[] = {General, Clean, Exclusion, Checkup, Tray, SysProtect, Booster};
    for (TPageFrame* p : pages)
        if (p) p->SaveSettings();
    // What was saved is what the pages now hold as loaded.
    for (TPageFrame* p : pages)
        if (auto* settings = dynamic_cast<TSettingsPage*>(p)) settings->TakeLoadedState();
    ++SaveCount;
    NotifyTrayProgram();
}

// The message is posted, not sent, so the dialog does not wait for the tray program, and true
// means only that the message was queued. False covers both no matching window and a failed post.
bool TFrmGobleSettings::NotifyTrayProgram() {
    // Only the tray program of this program folder running with at least our rights: any process of
    // the desktop may show a window of the tray's class.
    HWND tray = ProgramInstance::FindProgramWindow(msg::kTrayWindowClass,
                                                   Host().ProgramFolder() + ProductNames::Names().TrayExe);
    if (!tray) return false;
    return PostMessageW(tray, msg::WM_TRAY_SETTINGS_CHANGED, 0, 0) != FALSE;
}

// ClosedByButton is set before Close, so the CloseQuery that Close leads to asks nothing; the
// pages are already stored by then.
void TFrmGobleSettings::SaveClick() {
    ClosedByButton = true;
    SaveAllPages();
    Close();
}

void TFrmGobleSettings::CancelClick() {
    ClosedByButton = true;
    Close();
}

// Returns true only when the focus was moved. A page not made yet, a hidden page, a tree without a
// window handle and a tree that already has the focus all give false.
bool TFrmGobleSettings::FormMouseWheel() {
    // The wheel scrolls the exclusion list: the tree gets the focus when it has not got it.
    if (!Exclusion || !Exclusion->Visible() || !Exclusion->tvexlist->HandleAllocated()) return false;
    if (Exclusion->tvexlist->Focused()) return false;
    Exclusion->tvexlist->SetFocus();
    return true;
}

// Changed covers what a page reports itself; InputChanged covers the inputs that differ from the
// state last taken. For a page not made, the cast of null gives null and the tab is passed over.
bool TFrmGobleSettings::HasUnsavedChanges() const {
    if (Changed) return true;
    for (int i = 0; i < kTabCount; ++i)
        if (auto* settings = dynamic_cast<TSettingsPage*>(PageOf(i)); settings && settings->InputChanged()) return true;
    return false;
}

// The dialog may close on every path: the answer decides only whether the pages are stored first.
// 6 is IDYES, and with any other answer the edits are dropped.
void TFrmGobleSettings::CloseQuery(bool& canClose) {
    canClose = true;
    if (ClosedByButton || !HasUnsavedChanges()) return;
    const int answer =
        host_.ShowMessageBox(2, PublicFuns::GetTranslation(L"Message", L"HaveChange", L"Do you want to save changes?"), 3);
    if (answer == 6) {
        Changed = false;
        SaveAllPages();
    }
}

// The present caption of each button is passed as the default text, so a key without a translation
// leaves the button as it is. RebuildFrame comes last, when the frame's new font and caption are
// set.
void TFrmGobleSettings::ApplyLanguage() {
    // The language's font (face, character set, size) on the dialog, the frame's caption and every
    // button; what the language does not give keeps the designed value.
    const std::wstring face = PublicFuns::GetTranslationFont();
    const int size = PublicFuns::GetTranslationFontSize();
    const BYTE charset = static_cast<BYTE>(PublicFuns::GetTranslationCharset());
    auto apply = [&](classlib::TFont& f) {
        if (!face.empty()) f.SetName(face);
        f.SetCharset(charset);
        if (size > 0) f.SetSize(size);
    };
    apply(Font());
    apply(dfrm1->CaptionFont);
    dfrm1->SetCaption(Tr(L"FrmGobleSettings.Caption", L"Settings"));
    for (TKelmButton* b : Tabs) {
        apply(b->Font());
        b->SetCaption(Tr(L"FrmGobleSettings." + b->Name + L".caption", b->Caption()));
    }
    if (TKelmFontStyle* fs = Tabs[0]->FontStyle())
        for (classlib::TFont* f : {&fs->FontNormal, &fs->FontOver, &fs->FontDown, &fs->FontDisable, &fs->FontSelect,
                                   &fs->FontFocus})
            apply(*f);
    for (TKelmButton* b : {btnok, btnCancel}) {
        apply(b->Font());
        b->SetCaption(Tr(L"FrmGobleSettings." + b->Name + L".caption", b->Caption()));
    }
    dfrm1->RebuildFrame();
}

// An owner window from 100 to 1100 and a dialog 720 wide give a left edge of 100 + (1000 - 720) /
// 2 = 240. Without an owner, or when its rectangle cannot be read, the dialog keeps its place.
void TFrmGobleSettings::Execute() {
    // Centred on the window that opened it.
    if (HWND owner = host_.OwnerWindow()) {
        RECT r{};
        if (GetWindowRect(owner, &r))
            SetBounds(r.left + ((r.right - r.left) - Width()) / 2, r.top + ((r.bottom - r.top) - Height()) / 2, Width(),
                      Height());
    }
    // The hook gets a dialog that is already shown. If it leaves the dialog open, it is hidden
    // here, so Execute does not return with the dialog still on screen.
    if (ShowHook()) {
        Show();
        ShowHook()(*this);
        if (Visible()) Hide();
        return;
    }
    ShowModal();
}
