#include "app/tuneup/uStartupMgr.h"

#include "Controls/Kelm/KelmDefaultLook.h"
#include "app/tuneup/uFrmServices.h"
#include "app/tuneup/uFrmStartup.h"
#include "app/tuneup/uFrmStartupHistory.h"
#include "app/tuneup/uFrmTuneBoot.h"
#include "app/dialogs/uSoftRate.h"
#include "app/dialogs/uSoftRateJson.h"
#include "app/dialogs/uSoftRateNet.h"
#include "app/tuneup/uStartupKit.h"
#include "app/shell/PageKit.h"
#include "classlib/DateUtils.h"
#include "classlib/PngImage.h"
#include "classlib/SysUtils.h"
#include "classlib/Thread.h"
#include "public/BootTimeRecord.h"
#include "public/LanguageTexts.h"
#include "system/uOwnFolder.h"
#include "classlib/Timer.h"

using namespace kelm;
using namespace uStartupKit;

namespace {
bool& ThreadedEngines() {
    static bool threaded = true;
    return threaded;
}

std::function<void(TFrmRate&)>& RatingDialogHook() {
    static std::function<void(TFrmRate&)> hook;
    return hook;
}

const wchar_t* const kGetInfoError = L"Get Error When Querying Software information";
const wchar_t* const kLogoError = L"Get Error When Submit software Logo information.";
// The service's own refusal ("msg" -1), as the reason of an error box.
std::wstring RefusedReason() {
    return Tr(L"SoftRate", L"NetRefused", L"The service could not answer for this program.");
}

std::wstring UnknownProductText() { return Tr(L"SoftRate", L"UnknowName", L"Unknown Product"); }

struct TTabSpec {
    const wchar_t* Name;
    const wchar_t* Caption;
};
constexpr TTabSpec kTabs[4] = {
    {L"tabbtnup", L"Tuneup"}, {L"TabBtnBoot", L"Startup"}, {L"tabbtnservice", L"Service"}, {L"TabBtnHis", L"History"}};
}  // namespace

void TFrmStartupMgr::SetThreadedEngines(bool threaded) { ThreadedEngines() = threaded; }
void TFrmStartupMgr::SetRatingDialogHook(std::function<void(TFrmRate&)> hook) { RatingDialogHook() = std::move(hook); }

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
        b->SetBounds(10 + i * 120, 4, 116, 31);
        b->ButtonTab = true;
        b->GroupIndex = 1;
        b->SetFontStyle(fonts);
        b->SetCaption(kTabs[i].Caption);
        // ShowPage selects the tab's button itself: that selection shows nothing again.
        b->OnSelect = [this, i](classlib::TObject*) {
            if (current_ != i) ShowPage(i);
        };
        b->SetParent(pnltab);
        tabs_[static_cast<size_t>(i)] = b;
    }
    tabbtnup = tabs_[0];
    TabBtnBoot = tabs_[1];
    tabbtnservice = tabs_[2];
    TabBtnHis = tabs_[3];
    // The selected tab wears the skin's colour, as the section tabs do.
    PageKit::FollowSkinSelection(host, *this, std::vector<TKelmButton*>(tabs_.begin(), tabs_.end()), fonts);
    pnlstartup = new TKelmPanel(this);
    pnlstartup->SetBounds(0, 36, 710, 454);
    pnlstartup->SetAlign(classlib::TAlign::alClient);
    pnlstartup->SetSurfaceColor(0x00FFFFFF);
    pnlstartup->SetParent(this);

    tmrload = new classlib::TTimer(this);
    tmrload->SetInterval(1);
    tmrload->SetEnabled(false);
    tmrload->OnTimer = [this](classlib::TObject*) {
        tmrload->SetEnabled(false);
        StartLoading();
    };
    wht1 = new TKelmWindowHint(this);
    ApplyDefaultSkin(*wht1);
    CreateHelpers();
}

void TFrmStartupMgr::ShowLoadingHint() {
    wht1->NewHint = Tr(L"Bootup", L"BootLoad", L"Load Startup Program And Services...");
    ShowWindowHintOver(this);
}

void TFrmStartupMgr::ShowWindowHintOver(classlib::TWinControl* over) {
    if (!over) over = this;
    wht1->BuildImage(wht1->NewHint);
    POINT p{(over->Width() - wht1->BaseImage().Width()) / 2, (over->Height() - wht1->BaseImage().Height()) / 2};
    if (over->HandleAllocated()) ::ClientToScreen(over->Handle(), &p);
    wht1->ShowWindowHint(true, p.x, p.y, false);
}

void TFrmStartupMgr::CloseLoadingHint() { wht1->CloseWindowHint(); }

bool TFrmStartupMgr::LoadingHintShown() const { return wht1->Form() && wht1->Form()->Visible(); }

TFrmStartupMgr::~TFrmStartupMgr() {
    alive_.reset();   // answers still on their way are dropped
    ReleaseFirstPicture();   // gone before its first showing was over
    rateItem_ = {};
    // The tabs show the engines' records: they go before the engines, whose workers are joined.
    for (TPageFrame* tab : std::initializer_list<TPageFrame*>{FrmTuneBoot, FrmStartup, FrmServices, FrmStartupHistory})
        delete tab;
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
    // The boot-time service keeps its figures beside its program, where only an elevated process writes.
    bootTimeIni_ = std::make_unique<classlib::TMemIniFile>(classlib::IncludeTrailingBackslash(Host().ProgramFolder()) +
                                                           BootTimeRecord::kFileName);
    historyIni_ = std::make_unique<classlib::TMemIniFile>(data + L"OptHistory.ini");
    rateIni_ = std::make_unique<classlib::TMemIniFile>();
    const std::wstring cache = data + L"Softinfo.txt";
    if (classlib::FileExists(cache)) answers_.LoadFromFile(cache);
    startup_ = std::make_unique<uStartupHelper::TStartupHelper>(startupIni_.get(), historyIni_.get(), bootTimeIni_.get());
    services_ = std::make_unique<UServicesHelper::TServicesHelper>(UServicesHelper::LoadSuggestionTable(),
                                                                   historyIni_.get(), bootTimeIni_.get());
    history_ = std::make_unique<uStartupHelper::THistoryHelper>(historyIni_.get(), startupIni_.get());
    startup_->Threaded = ThreadedEngines();
    services_->Threaded = ThreadedEngines();
    startup_->OnBegin = [this](uStartupHelper::TStartupHelper*) { StartupBegun(); };
    startup_->OnEnd = [this](uStartupHelper::TStartupHelper*) { StartupEnded(); };
    services_->OnBegin = [this](UServicesHelper::TServicesHelper*) { ServicesBegun(); };
    services_->OnEnd = [this](UServicesHelper::TServicesHelper*) { ServicesEnded(); };
    history_->OnBegin = [this](uStartupHelper::THistoryHelper*) { HistoryBegun(); };
}

void TFrmStartupMgr::FormShow() {
    if (!firstShow_) {
        ApplyLanguage();
        return;
    }
    firstShow_ = false;
    // Engines that list on their own threads start first and read while the page and its loading
    // box come up and the first tab is made; engines that list on this thread start once the page
    // with its box is drawn.
    if (ThreadedEngines()) StartEngines();
    // The page's first picture goes to the screen once, whole: its tab bar with the chosen tab, in
    // the user's language, and that tab, made once this showing is over (a tab chosen meanwhile is
    // made in its place). The loading box comes over it then: the page is never a blank area
    // while the lists are read.
    if (Root) {
        Root->LockPresent();
        firstPictureHeld_ = true;
    }
    if (current_ < 0) {
        current_ = 0;
        tabbtnup->SetBtnStatus(bsSelect);
    }
    ApplyLanguage();
    std::weak_ptr<int> alive = alive_;
    classlib::TThread::Queue(nullptr, [this, alive] {
        if (!alive.expired()) FinishFirstShowing();
    });
    if (!ThreadedEngines()) tmrload->SetEnabled(true);
}

void TFrmStartupMgr::FinishFirstShowing() {
    if (current_ == 0 && !FrmTuneBoot) ShowPage(0);
    ReleaseFirstPicture();
    if (!ThreadedEngines() || Loading()) ShowLoadingHint();
}

void TFrmStartupMgr::ReleaseFirstPicture() {
    if (!firstPictureHeld_) return;
    firstPictureHeld_ = false;
    if (Root) Root->UnlockPresent();
}

void TFrmStartupMgr::ForgetListedItems() {
    // The engines free their records when they list again: no tab keeps showing them meanwhile.
    if (FrmTuneBoot) FrmTuneBoot->ClearTree();
    if (FrmStartup) FrmStartup->ClearList();
    if (FrmServices) FrmServices->ClearList();
    // The current item is one of the records about to be freed.
    rateItem_ = {};
}

void TFrmStartupMgr::StartLoading() {
    StartEngines();
    if (Loading() && !LoadingHintShown()) ShowLoadingHint();   // engines on this thread have listed already
}

void TFrmStartupMgr::StartEngines() {
    startupLoaded_ = false;
    servicesLoaded_ = false;
    ForgetListedItems();
    startup_->Refresh();
    services_->Refresh();
    // Read while the engines list (the tabs take their ratings from it when the lists are in): the
    // shipped rating file beside the program, read only; an empty one when it is missing.
    const std::wstring rate = classlib::IncludeTrailingBackslash(Host().ProgramFolder()) + L"Rate.info";
    rateIni_ = classlib::FileExists(rate) ? std::make_unique<classlib::TMemIniFile>(rate)
                                          : std::make_unique<classlib::TMemIniFile>();
}

void TFrmStartupMgr::ReloadItems() {
    startupLoaded_ = false;
    servicesLoaded_ = false;
    ForgetListedItems();
    startup_->Refresh();
    services_->Refresh();
}

// A listing that begins frees the engine's records, however it was started: the tabs that show
// them let go of them until the engine reports its end.
void TFrmStartupMgr::StartupBegun() {
    startupLoaded_ = false;
    if (FrmTuneBoot) FrmTuneBoot->ClearTree();
    if (FrmStartup) FrmStartup->ClearList();
    if (rateItem_.Info && rateItem_.IsStartup) rateItem_ = {};
}

void TFrmStartupMgr::ServicesBegun() {
    servicesLoaded_ = false;
    if (FrmTuneBoot) FrmTuneBoot->ClearTree();
    if (FrmServices) FrmServices->ClearList();
    if (rateItem_.Info && !rateItem_.IsStartup) rateItem_ = {};
}

void TFrmStartupMgr::HistoryBegun() {
    if (FrmStartupHistory) FrmStartupHistory->ClearTree();
}

// The tabs that show a list that is in fill again: the one shown first, so that it is on the
// screen before the hidden ones are filled (those are not drawn).
void TFrmStartupMgr::FillTabs(bool startup) {
    // The list, its scroll bar and its summary line reach the screen together, once.
    if (Root) Root->LockPresent();
    auto fill = [&](int tab) {
        if (tab == 0 && FrmTuneBoot) FrmTuneBoot->FillTree();
        if (tab == 1 && FrmStartup && startup) FrmStartup->FillList();
        if (tab == 2 && FrmServices && !startup) FrmServices->FillList();
    };
    fill(current_);
    if (Root) Root->UnlockPresent();
    for (int tab = 0; tab < 3; ++tab)
        if (tab != current_) fill(tab);
}

void TFrmStartupMgr::StartupEnded() {
    startupLoaded_ = true;
    FillTabs(true);
    if (servicesLoaded_) CloseLoadingHint();
}

void TFrmStartupMgr::ServicesEnded() {
    servicesLoaded_ = true;
    FillTabs(false);
    if (startupLoaded_) CloseLoadingHint();
}

void TFrmStartupMgr::LoadCachedInfo(UServicesFun::TSoftRateInfo& info) const {
    const int line = info.Mark.empty() || answers_.Count() == 0 ? -1 : answers_.IndexOfName(info.Mark);
    if (line >= 0) {
        const std::wstring& text = answers_[line];
        const std::wstring answer = text.substr(std::min(text.size(), text.find(L'=') + 1));
        if (!answer.empty())
            ReadRateAnswer(answer, info, true, Host().Settings().ReviewGuid, classlib::Date(), UnknownProductText());
        return;
    }
    for (std::int32_t& c : info.StarCounts) c = 0;
    SetRating(info, RatingFromFile(rateIni_.get(), info.Mark));
}

void TFrmStartupMgr::RequestRating(UServicesFun::TSoftRateInfo& info, bool isStartup, const classlib::TBitmap32* icon) {
    if (running_) return;   // one question at a time (the mask keeps the user from a second one)
    rateItem_ = {};
    rateItem_.Info = &info;
    rateItem_.IsStartup = isStartup;
    if (icon && icon->Width() > 0 && icon->Height() > 0) {
        rateItem_.Icon.Assign(*icon);
        rateItem_.HasIcon = true;
    }
    if (info.Mark.empty()) {
        Host().ShowMessageBox(1, Tr(L"SoftRate", L"SoftNotExist", L"Can't find Software."), 4);
        return;
    }
    if (info.SaveDate > 0 && std::floor(info.SaveDate) == std::floor(classlib::Date())) {
        ShowRating();
        return;
    }
    Host().ShowModalMask(true);
    running_ = true;
    auto* thread = new uSoftRateNet::TServiceThread(
        uSoftRateNet::ServiceUrl(L"post_product_info"),
        {{L"p_name", info.ProductName},
         {L"p_ver", info.ProductVersion},
         {L"type_id", std::to_wstring(info.TypeId)},
         {L"sub_id", info.SubId},
         {L"id", info.ProductId},
         {L"mark", info.Mark},
         {L"key", info.Key},
         {L"owner_id", L"1001"}},
        uSoftRateNet::kReadTimeoutMs, true);
    thread->StartFor(alive_, [this](uSoftRateNet::TServiceThread& t) { PostInfoDone(t); });
}

void TFrmStartupMgr::RequestFailed(const std::wstring& key, const std::wstring& text, const std::wstring& reason) {
    running_ = false;
    Host().HideModalMask();
    Host().ShowMessageBox(1,
                          PageKit::ErrorText(Tr(L"SoftRate", key, text), reason,
                                             Tr(L"SoftRate", L"NetAdvice",
                                                L"Check the connection to the Internet and try again later.")),
                          4);
}

void TFrmStartupMgr::PostInfoDone(uSoftRateNet::TServiceThread& thread) {
    int msg = 0;
    if (thread.Failed || thread.Answer.empty() || !uSoftRateJson::Msg(thread.Answer, msg)) {
        RequestFailed(L"GetSoftInfoError", std::wstring(kGetInfoError) + L".", uSoftRateNet::FailureReason(thread));
        return;
    }
    switch (msg) {
    case 1:
    case 6:
        running_ = false;
        Host().HideModalMask();
        if (msg == 6) SetUnknown(thread.Answer);
        ReadFreshAnswer(thread.Answer);
        break;
    case 4: {
        uSoftRateJson::json j;
        uSoftRateJson::ParseObject(thread.Answer, j);
        if (rateItem_.Info) rateItem_.Info->ProductId = uSoftRateJson::Str(j, "p_id");
        UploadLogo();   // the mask stays up
        break;
    }
    case -1: RequestFailed(L"GetSoftInfoError", std::wstring(kGetInfoError) + L"...", RefusedReason()); break;
    default:
        // An answer the page does not know: said as a failed question, so that the click is not lost.
        RequestFailed(L"GetSoftInfoError", std::wstring(kGetInfoError) + L".",
                      Tr(L"SoftRate", L"NetBadAnswer", L"The service's answer could not be read."));
        break;
    }
}

void TFrmStartupMgr::SetUnknown(const std::wstring& answer) {
    if (!rateItem_.Info) return;
    uSoftRateJson::json j;
    uSoftRateJson::ParseObject(answer, j);
    rateItem_.Info->Status = 6;
    rateItem_.Info->Hint = uSoftRateJson::Str(j, "hint");
    if (rateItem_.Info->Hint.empty()) rateItem_.Info->Hint = UnknownProductText();
}

std::wstring TFrmStartupMgr::LogoFile(const std::wstring& mark) {
    return classlib::IncludeTrailingBackslash(Host().DataFolder()) + mark + L".png";
}

bool TFrmStartupMgr::WriteLogoFile(const std::wstring& mark, const std::string& bytes) {
    uOwnFolder::TOwnFolder own;
    const std::wstring file = LogoFile(mark);
    if (!own.Open(Host().DataFolder(), false) || !own.Remove(file)) return false;
    HANDLE h = own.OpenFile(file, GENERIC_WRITE, 0, CREATE_NEW);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool written = uOwnFolder::WriteAll(h, bytes);
    CloseHandle(h);
    if (!written) own.Remove(file);
    return written;
}

void TFrmStartupMgr::RemoveLogoFile(const std::wstring& mark) {
    uOwnFolder::TOwnFolder own;
    if (own.Open(Host().DataFolder(), false)) own.Remove(LogoFile(mark));
}

void TFrmStartupMgr::UploadLogo() {
    UServicesFun::TSoftRateInfo* info = rateItem_.Info;
    // Without a picture (or a mark that is no plain file name) there is no logo to send: said as a
    // failed upload instead of leaving the mask up.
    if (!info || !rateItem_.HasIcon || !IsPlainMark(info->Mark)) {
        RequestFailed(L"UploadSoftLogoError", kLogoError,
                      Tr(L"SoftRate", L"NoLogoReason", L"The program has no picture to send."));
        return;
    }
    classlib::TBitmap32 logo(32, 32);
    logo.Clear(0);
    logo.Draw(RECT{0, 0, 32, 32}, rateItem_.Icon.BoundsRect(), rateItem_.Icon);
    classlib::TPngImage png;
    png.AssignFrom(logo);
    // The logo is kept in the data folder while it is sent, written through a handle on a new file
    // directly in that folder; the bytes sent are the ones made here, never read back from there.
    const std::string bytes = png.SaveToBytes();
    if (bytes.empty() || !WriteLogoFile(info->Mark, bytes)) {
        RequestFailed(L"UploadSoftLogoError", kLogoError,
                      Tr(L"SoftRate", L"LogoNotWritten", L"The picture could not be written to the data folder."));
        return;
    }
    auto* thread = new uSoftRateNet::TServiceThread(uSoftRateNet::ServiceUrl(L"post_image"), {},
                                                    uSoftRateNet::kUploadTimeoutMs, false);
    HttpClient::TMultipartPart id;
    id.Name = L"p_id";
    id.Value = classlib::WideToUtf8(info->ProductId);
    HttpClient::TMultipartPart picture;
    picture.Name = L"userfile";
    picture.Value = bytes;
    picture.FileName = info->Mark + L".png";
    picture.ContentType = L"image/png";
    thread->Parts = {id, picture};
    thread->StartFor(alive_, [this](uSoftRateNet::TServiceThread& t) { UploadLogoDone(t); });
}

void TFrmStartupMgr::UploadLogoDone(uSoftRateNet::TServiceThread& thread) {
    // The logo was made only to be sent: it goes whatever the answer.
    if (rateItem_.Info && IsPlainMark(rateItem_.Info->Mark)) RemoveLogoFile(rateItem_.Info->Mark);
    int msg = 0;
    if (thread.Failed) {
        RequestFailed(L"GetSoftInfoError", std::wstring(kGetInfoError) + L".", uSoftRateNet::FailureReason(thread));
        return;
    }
    if (thread.Answer.empty() || !uSoftRateJson::Msg(thread.Answer, msg) || (msg != 1 && msg != 6 && msg != -1)) {
        RequestFailed(L"UploadSoftLogoError", kLogoError, uSoftRateNet::FailureReason(thread));
        return;
    }
    if (msg == -1) {
        RequestFailed(L"GetSoftInfoError", std::wstring(kGetInfoError) + L"...", RefusedReason());
        return;
    }
    running_ = false;
    Host().HideModalMask();
    if (msg == 6) SetUnknown(thread.Answer);
    ReadFreshAnswer(thread.Answer);
}

void TFrmStartupMgr::ReadFreshAnswer(const std::wstring& answer) {
    UServicesFun::TSoftRateInfo* info = rateItem_.Info;
    if (!info) return;
    bool changed = false;
    if (!ReadRateAnswer(answer, *info, false, Host().Settings().ReviewGuid, classlib::Date(), UnknownProductText(),
                        &changed))
        return;
    if (changed) RepaintLists();
    SaveCachedInfo(info->Mark, answer);
    ShowRating();
}

void TFrmStartupMgr::RepaintLists() {
    if (FrmStartup && FrmStartup->Visible()) FrmStartup->lvstartup->Redraw();
    if (FrmServices && FrmServices->Visible()) FrmServices->lvServices->Redraw();
}

void TFrmStartupMgr::SaveCachedInfo(const std::wstring& mark, const std::wstring& answer) {
    if (mark.empty() || answer.empty()) return;
    // One line per program: an answer that came over several lines is kept on one.
    std::wstring flat = AnswerWithSaveDate(answer, classlib::Date());
    for (wchar_t& c : flat)
        if (c == L'\r' || c == L'\n') c = L' ';
    const int line = answers_.IndexOfName(mark);
    if (line >= 0) answers_[line] = mark + L"=" + flat;
    else answers_.Add(mark + L"=" + flat);
    answers_.SaveToFile(classlib::IncludeTrailingBackslash(Host().DataFolder()) + L"Softinfo.txt", true);
}

void TFrmStartupMgr::ForgetCachedInfo(const std::wstring& mark) {
    const int line = mark.empty() ? -1 : answers_.IndexOfName(mark);
    if (line < 0) return;
    answers_.Delete(line);
    answers_.SaveToFile(classlib::IncludeTrailingBackslash(Host().DataFolder()) + L"Softinfo.txt", true);
}

void TFrmStartupMgr::ShowRating() {
    if (!rateItem_.Info) return;
    auto dialog = std::make_unique<TFrmRate>(this, Host(), this);
    dialog->ShowProgram(*rateItem_.Info, rateItem_.IsStartup);
    if (RatingDialogHook()) RatingDialogHook()(*dialog);
    else dialog->ShowModal();
}

void TFrmStartupMgr::OwnTrayTaskOff() { Host().Settings().BootStartup = false; }
void TFrmStartupMgr::OwnTrayTaskOn() { Host().Settings().BootStartup = true; }

void TFrmStartupMgr::ShowPage(int index) {
    if (index < 0 || index > 3) return;
    if (Root) Root->LockPresent();
    for (TPageFrame* tab : std::initializer_list<TPageFrame*>{FrmTuneBoot, FrmStartup, FrmServices, FrmStartupHistory})
        if (tab) tab->Hide();
    current_ = index;
    TPageFrame* page = nullptr;
    // A tab made here is shown by its placing; one made before is shown again.
    const TPageFrame* made[] = {FrmTuneBoot, FrmStartup, FrmServices, FrmStartupHistory};
    const bool existed = made[index] != nullptr;
    switch (index) {
    case 0: page = EnsurePage(FrmTuneBoot, this, pnlstartup, Host(), *this); break;
    case 1: page = EnsurePage(FrmStartup, this, pnlstartup, Host(), *this); break;
    case 2: page = EnsurePage(FrmServices, this, pnlstartup, Host(), *this); break;
    default:
        history_->Load();   // its begin drops the history tab's nodes (they point at the entries Load frees)
        page = EnsurePage(FrmStartupHistory, this, pnlstartup, Host(), *this);
        break;
    }
    if (existed) {
        page->Show();
        page->FormShow();
    }
    if (tabs_[static_cast<size_t>(index)]->BtnStatus() != bsSelect) tabs_[static_cast<size_t>(index)]->SetBtnStatus(bsSelect);
    // Drawn under the lock: the tab bar and the tab go to the screen together, once.
    pnlstartup->Redraw();
    if (Root) Root->UnlockPresent();
}

void TFrmStartupMgr::ApplyLanguage() {
    const std::wstring face = FontFace();
    Font().SetName(face);
    for (TKelmButton* b : tabs_) {
        if (b->FontStyle())
            for (TFont* f : {&b->FontStyle()->FontNormal, &b->FontStyle()->FontOver, &b->FontStyle()->FontDown,
                             &b->FontStyle()->FontDisable, &b->FontStyle()->FontSelect, &b->FontStyle()->FontFocus})
                f->SetName(face);
        b->SetCaption(Tr(L"Translation", FormName() + L"." + b->Name + L".caption", b->Caption()));
    }
    pnltab->Redraw();
    switch (current_) {
    case 0: if (FrmTuneBoot) FrmTuneBoot->ApplyLanguage(); break;
    case 1: if (FrmStartup) FrmStartup->ApplyLanguage(); break;
    case 2: if (FrmServices) FrmServices->ApplyLanguage(); break;
    case 3: if (FrmStartupHistory) FrmStartupHistory->ApplyLanguage(); break;
    default: break;
    }
}

classlib::TWinControl* TFrmStartupMgr::WheelTarget() {
    TPageFrame* tabs[] = {FrmTuneBoot, FrmStartup, FrmServices, FrmStartupHistory};
    TPageFrame* shown = current_ >= 0 && current_ < 4 ? tabs[current_] : nullptr;
    return shown ? shown->WheelTarget() : nullptr;
}
