/*
 * Runs the startup manager: four tabs over engines that gather startup programs, services and
 * history. The first show starts a timer, the timer starts both loading engines, and each reports
 * through OnEnd, which refills the tabs concerned. The wait hint closes when both have reported,
 * in whichever order. Tabs point at records the engines own, so they are cleared before a refresh
 * and deleted before the engines. The engines in turn hold plain pointers to the ini objects,
 * which must outlive them.
 */
#include "app/pages/uStartupMgr.h"

#include "Controls/Kelm/KelmDefaultLook.h"
#include "app/pages/uFrmServices.h"
#include "app/pages/uFrmStartup.h"
#include "app/pages/uFrmStartupHistory.h"
#include "app/pages/uFrmTuneBoot.h"
#include "app/pages/uStartupKit.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"
#include "classlib/Timer.h"

using namespace kelm;
using namespace uStartupKit;

namespace {
bool& ThreadedEngines() {
    static bool threaded = true;
    return threaded;
}

struct TTabSpec {
    const wchar_t* Name;
    const wchar_t* Caption;
};
constexpr TTabSpec kTabs[4] = {
    {L"tabbtnup", L"Tuneup"}, {L"TabBtnBoot", L"Startup"}, {L"tabbtnservice", L"Service"}, {L"TabBtnHis", L"History"}};
}  // namespace

// Affects only pages constructed afterwards, since CreateHelpers copies the flag into the engines
// once.
void TFrmStartupMgr::SetThreadedEngines(bool threaded) { ThreadedEngines() = threaded; }

TFrmStartupMgr::TFrmStartupMgr(classlib::TComponent* owner, IPageHost& host)
    : TPageFrame(owner, L"FrmStartupMgr", &host) {
    SetBounds(0, 0, 710, 490);
    Font().SetName(L"Tahoma");
    Font().SetSize(9);
    pnltab = new TKelmPanel(this);
    pnltab->SetBounds(0, 0, 710, 36);
    pnltab->SetAlign(classlib::TAlign::alTop);
    pnltab->SetSurfaceColor(0x00FBF8F6);
    pnltab->SetParent(this);
    pnltab->OnAfterDraw = [](classlib::TObject*, TBitmap32& dst, const RECT& r) {
        dst.FillRectS(RECT{r.left, r.bottom - 1, r.right, r.bottom}, kLine);
    };
    // One font style serves all four tabs, so a change made through one button shows on the others
    // too.
    auto* fonts = new TKelmFontStyle(this);
    for (TFont* f : {&fonts->FontNormal, &fonts->FontOver, &fonts->FontDown, &fonts->FontDisable, &fonts->FontSelect,
                     &fonts->FontFocus}) {
        f->SetName(L"Tahoma");
        f->SetSize(9);
        f->SetColor(0x383838);
    }
    fonts->FontSelect.SetColor(0x8A4A12);
    fonts->FontSelect.SetStyle(classlib::fsBold);
    for (int i = 0; i < 4; ++i) {
        auto* b = new TKelmButton(this);
        b->Name = kTabs[i].Name;
        ApplyDefaultSkin(*b);
        b->AutoSize = false;
        // A step of 120 and a width of 116 leave a gap of 4; the last tab starts at 370.
        b->SetBounds(10 + i * 120, 4, 116, 31);
        b->ButtonTab = true;
        b->GroupIndex = 1;
        b->SetFontStyle(fonts);
        b->SetCaption(kTabs[i].Caption);
        b->OnSelect = [this, i](classlib::TObject*) { ShowPage(i); };
        b->SetParent(pnltab);
        tabs_[static_cast<size_t>(i)] = b;
    }
    // Other names for the same four buttons. Their order has to match kTabs and the page numbers
    // in ShowPage.
    tabbtnup = tabs_[0];
    TabBtnBoot = tabs_[1];
    tabbtnservice = tabs_[2];
    TabBtnHis = tabs_[3];
    pnlstartup = new TKelmPanel(this);
    pnlstartup->SetBounds(0, 36, 710, 454);
    pnlstartup->SetAlign(classlib::TAlign::alClient);
    pnlstartup->SetSurfaceColor(0x00FFFFFF);
    pnlstartup->SetParent(this);

    tmrload = new classlib::TTimer(this);
    tmrload->SetInterval(1);
    tmrload->SetEnabled(false);
    tmrload->OnTimer = [this](classlib::TObject*) {
        // Switched off first, so the timer fires once for each time it is enabled and cannot start
        // a second load while this one runs.
        tmrload->SetEnabled(false);
        StartLoading();
    };
    wht1 = new TKelmWindowHint(this);
    ApplyDefaultSkin(*wht1);
    // Comes last because the end handlers it installs use the wait hint.
    CreateHelpers();
}

void TFrmStartupMgr::ShowLoadingHint() {
    wht1->NewHint = Tr(L"Bootup", L"BootLoad", L"Load Startup Program And Services...");
    ShowWindowHintOver(this);
}

void TFrmStartupMgr::ShowWindowHintOver(classlib::TWinControl* over) {
    if (!over) over = this;
    // The image is built first because centring needs its size: 310 wide over a window of 710
    // gives x = 200. Without a window handle the point is not converted to screen coordinates.
    wht1->BuildImage(wht1->NewHint);
    POINT p{(over->Width() - wht1->BaseImage().Width()) / 2, (over->Height() - wht1->BaseImage().Height()) / 2};
    if (over->HandleAllocated()) ::ClientToScreen(over->Handle(), &p);
    wht1->ShowWindowHint(true, p.x, p.y, false);
}

void TFrmStartupMgr::CloseLoadingHint() { wht1->CloseWindowHint(); }

bool TFrmStartupMgr::LoadingHintShown() const { return wht1->Form() && wht1->Form()->Visible(); }

TFrmStartupMgr::~TFrmStartupMgr() {
    // The tabs show the engines' records: they go before the engines, whose workers are joined.
    for (TPageFrame* tab : std::initializer_list<TPageFrame*>{FrmTuneBoot, FrmStartup, FrmServices, FrmStartupHistory})
        delete tab;
    // Cleared so that an end report arriving while the engines are being reset finds no tab to
    // fill.
    FrmTuneBoot = nullptr;
    FrmStartup = nullptr;
    FrmServices = nullptr;
    FrmStartupHistory = nullptr;
    startup_.reset();
    services_.reset();
    history_.reset();
}

void TFrmStartupMgr::CreateHelpers() {
    const std::wstring data = classlib::IncludeTrailingBackslash(Host().DataFolder());
    startupIni_ = std::make_unique<classlib::TMemIniFile>(data + L"HolvStartupItems.ini");
    bootTimeIni_ = std::make_unique<classlib::TMemIniFile>(data + L"KT508BootTime.ini");
    historyIni_ = std::make_unique<classlib::TMemIniFile>(data + L"OptHistory.ini");
    // Empty until StartLoading reads the real ratings, so LoadCachedInfo has an object to ask from
    // the start.
    rateIni_ = std::make_unique<classlib::TMemIniFile>();
    const std::wstring cache = data + L"Softinfo.txt";
    if (classlib::FileExists(cache)) answers_.LoadFromFile(cache);
    startup_ = std::make_unique<uStartupHelper::TStartupHelper>(startupIni_.get(), historyIni_.get(), bootTimeIni_.get());
    services_ = std::make_unique<UServicesHelper::TServicesHelper>(UServicesHelper::LoadSuggestionTable(),
                                                                   historyIni_.get(), bootTimeIni_.get());
    history_ = std::make_unique<uStartupHelper::THistoryHelper>(historyIni_.get(), startupIni_.get());
    // Mode and end handlers are set before the first Refresh, so no report is lost.
    startup_->Threaded = ThreadedEngines();
    services_->Threaded = ThreadedEngines();
    startup_->OnEnd = [this](uStartupHelper::TStartupHelper*) { StartupEnded(); };
    services_->OnEnd = [this](UServicesHelper::TServicesHelper*) { ServicesEnded(); };
}

void TFrmStartupMgr::FormShow() {
    if (firstShow_) {
        firstShow_ = false;
        tabbtnup->SetBtnStatus(bsSelect);   // opens the boot speed-up tab
        // Selecting the button normally gets here through OnSelect; this covers the case where it
        // opened no page.
        if (current_ < 0) ShowPage(0);
        // Loading is left to the timer, so this method returns before the engines start.
        tmrload->SetEnabled(true);
    }
    ApplyLanguage();
}

// The history tab is left out because its entries come from another engine; ShowPage clears it
// before loading them again.
void TFrmStartupMgr::ForgetListedItems() {
    // The engines free their records when they list again: no tab keeps showing them meanwhile.
    if (FrmTuneBoot) FrmTuneBoot->ClearTree();
    if (FrmStartup) FrmStartup->ClearList();
    if (FrmServices) FrmServices->ClearList();
}

void TFrmStartupMgr::StartLoading() {
    // Both flags fall before either Refresh, since an end report may come from within that call.
    // If startup ends first, servicesLoaded_ is still false and the hint stays; the services'
    // report then closes it.
    startupLoaded_ = false;
    servicesLoaded_ = false;
    ForgetListedItems();
    // The shipped rating file beside the program, read only; an empty one when it is missing.
    const std::wstring rate = classlib::IncludeTrailingBackslash(Host().ProgramFolder()) + L"Rate.info";
    rateIni_ = classlib::FileExists(rate) ? std::make_unique<classlib::TMemIniFile>(rate)
                                          : std::make_unique<classlib::TMemIniFile>();
    ShowLoadingHint();
    startup_->Refresh();
    services_->Refresh();
}

// Like StartLoading, but keeps the ratings already read and shows no hint; a caller that wants one
// shows it first. It is closed in either case when both engines have ended.
void TFrmStartupMgr::ReloadItems() {
    startupLoaded_ = false;
    servicesLoaded_ = false;
    ForgetListedItems();
    startup_->Refresh();
    services_->Refresh();
}

void TFrmStartupMgr::StartupEnded() {
    startupLoaded_ = true;
    // The boot speed-up tab is filled after each engine's report, so FillTree has to cope with
    // only one of the two being loaded.
    if (FrmTuneBoot) FrmTuneBoot->FillTree();
    if (FrmStartup) FrmStartup->FillList();
    if (servicesLoaded_) CloseLoadingHint();
}

void TFrmStartupMgr::ServicesEnded() {
    servicesLoaded_ = true;
    if (FrmTuneBoot) FrmTuneBoot->FillTree();
    if (FrmServices) FrmServices->FillList();
    if (startupLoaded_) CloseLoadingHint();
}

// A cached answer for the item's Mark comes before the rating file. An empty Mark or an empty
// cache goes straight to the file.
void TFrmStartupMgr::LoadCachedInfo(UServicesFun::TSoftRateInfo& info) const {
    const int line = info.Mark.empty() || answers_.Count() == 0 ? -1 : answers_.IndexOfName(info.Mark);
    if (line >= 0) {
        const std::wstring& text = answers_[line];
        // Takes what follows the first equals sign: "abc=4" gives "4" and "abc=" gives an empty
        // text. Without the sign, npos + 1 wraps to 0 and the whole line is taken.
        const std::wstring answer = text.substr(std::min(text.size(), text.find(L'=') + 1));
        // A cached answer without ratings leaves the rating as it is.
        if (const int rating = answer.empty() ? -1 : RatingFromAnswer(answer); rating >= 0) SetRating(info, rating);
        // Returns even when the cached answer held no rating, so the rating file is not asked for
        // an item that is in the cache.
        return;
    }
    SetRating(info, RatingFromFile(rateIni_.get(), info.Mark));
}

void TFrmStartupMgr::OwnTrayTaskOff() { Host().Settings().BootStartup = false; }
void TFrmStartupMgr::OwnTrayTaskOn() { Host().Settings().BootStartup = true; }

void TFrmStartupMgr::ShowPage(int index) {
    // Also guards the access to tabs_ further down.
    if (index < 0 || index > 3) return;
    // Presenting is held back while the tabs change places. Every path from here has to reach
    // UnlockPresent, so no early return may be added.
    if (Root) Root->LockPresent();
    for (TPageFrame* tab : std::initializer_list<TPageFrame*>{FrmTuneBoot, FrmStartup, FrmServices, FrmStartupHistory})
        if (tab) tab->Hide();
    current_ = index;
    TPageFrame* page = nullptr;
    switch (index) {
    // Pages are made only when their tab is opened, which is why the other methods test these
    // pointers for null.
    case 0: page = EnsurePage(FrmTuneBoot, this, pnlstartup, Host(), *this); break;
    case 1: page = EnsurePage(FrmStartup, this, pnlstartup, Host(), *this); break;
    case 2: page = EnsurePage(FrmServices, this, pnlstartup, Host(), *this); break;
    default:
        if (FrmStartupHistory) FrmStartupHistory->tvhis->Clear();   // its nodes point at the entries Load frees
        // Read again on each opening, so entries added since the last one appear.
        history_->Load();
        page = EnsurePage(FrmStartupHistory, this, pnlstartup, Host(), *this);
        break;
    }
    page->Show();
    page->FormShow();
    // Selecting a button calls ShowPage again through OnSelect; the test stops that circle when
    // the button is already selected, as after a click.
    if (tabs_[static_cast<size_t>(index)]->BtnStatus() != bsSelect) tabs_[static_cast<size_t>(index)]->SetBtnStatus(bsSelect);
    if (Root) Root->UnlockPresent();
    pnlstartup->Redraw();
    if (Root) Root->PresentAll();
}

void TFrmStartupMgr::ApplyLanguage() {
    const std::wstring face = FontFace();
    Font().SetName(face);
    for (TKelmButton* b : tabs_) {
        if (b->FontStyle())
            for (TFont* f : {&b->FontStyle()->FontNormal, &b->FontStyle()->FontOver, &b->FontStyle()->FontDown,
                             &b->FontStyle()->FontDisable, &b->FontStyle()->FontSelect, &b->FontStyle()->FontFocus})
                f->SetName(face);
        // The present caption is the default, so a missing translation leaves it alone. The first
        // tab's key is "FrmStartupMgr.tabbtnup.caption".
        b->SetCaption(Tr(L"Translation", FormName() + L"." + b->Name + L".caption", b->Caption()));
    }
    pnltab->Redraw();
    // Only the open tab is told here; a hidden one gets its FormShow call from ShowPage when it is
    // next opened.
    switch (current_) {
    case 0: if (FrmTuneBoot) FrmTuneBoot->ApplyLanguage(); break;
    case 1: if (FrmStartup) FrmStartup->ApplyLanguage(); break;
    case 2: if (FrmServices) FrmServices->ApplyLanguage(); break;
    case 3: if (FrmStartupHistory) FrmStartupHistory->ApplyLanguage(); break;
    default: break;
    }
}
