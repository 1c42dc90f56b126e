#include "app/FrmKQMain.h"

#include "app/online/uSupport.h"

#include "engines/RegScanDefine.h"

#include <shellapi.h>
#include <windowsx.h>

#include <cmath>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "app/AppArt.h"
#include "app/DialogSeam.h"
#include "app/LanguageChoice.h"
#include "app/SkinApply.h"
#include "app/SystemWork.h"
#include "app/online/OnlineChecks.h"
#include "app/online/uVuskADReader.h"
#include "app/shell/PageKit.h"
#include "app/settings/UGobleSettings.h"
#include "app/dialogs/uBRThread.h"
#include "app/dialogs/UAbout.h"
#include "app/dialogs/UCreateBackup.h"
#include "app/dialogs/uRestore.h"
#include "app/home/uHistory.h"
#include "app/home/uHome.h"
#include "app/home/uPCExam.h"
#include "app/cleaner/uTabSysClean.h"
#include "app/dialogs/uTheme.h"
#include "app/tuneup/UTabsysTune.h"
#include "app/monitor/uTabSysMon.h"
#include "app/privacy/uTabPrivacy.h"
#include "classlib/DateUtils.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "engines/RegScanDefine.h"
#include "public/InstalledProgram.h"
#include "system/uChangeRecords.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"
#include "public/ProductInfo.h"
#include "public/ProductNames.h"
#include "public/ProgramInstance.h"
#include "public/PublicFuns.h"
#include "public/ShellHelpers.h"
#include "public/UServicesFun.h"
#include "public/WowRegistry.h"
#include "public/uRegNotify.h"
#include "public/uStatThread.h"
#include "public/uUserActionTJ.h"
#include "public/DataFolder.h"

using namespace classlib;
using namespace kelm;

TFrmKQMain* FrmKQMain = nullptr;

namespace {
const wchar_t* const kSectionCaptions[5] = {L"Computer Checkup", L"Computer Cleaner", L"Computer Tuneup",
                                            L"Privacy Protector", L"System Monitoring"};

std::wstring Tr(const std::wstring& section, const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(section, key, def);
}

// What the dialog buttons say while a page is busy.
std::wstring BusyText() {
    return Tr(L"Message", L"Working", L"Please wait for the current task done, and try again.");
}
}  // namespace

// The main window as the pages see it.
class TMainWindowHost : public IPageHost {
public:
    explicit TMainWindowHost(TFrmKQMain& w) : w_(w) {}
    int ShowMessageBox(int dlgType, const std::wstring& text, int buttons) override {
        return w_.ShowMessageBox(dlgType, text, buttons);
    }
    void ShowModalMask(bool animate) override { w_.ShowModalMask(animate); }
    void HideModalMask() override { w_.HideModalMask(); }
    bool IsBusy() const override { return w_.Busy; }
    void SetBusy(bool busy) override { w_.Busy = busy; }
    Tdm1* DataModule() override { return w_.DataModule(); }
    classlib::TMemIniFile* Ini() override { return w_.Ini(); }
    MainSettings::TMainSettings& Settings() override { return w_.Settings; }
    const std::wstring& DataFolder() const override { return w_.DataFolder(); }
    const std::wstring& ProgramFolder() const override { return w_.ProgramFolder(); }
    const std::wstring& ExePath() const override { return w_.ExePath(); }
    const MainSettings::TProgramVersion& Version() const override { return w_.Version(); }
    bool Win10() const override { return w_.Win10(); }
    int StartMode() const override { return w_.StartMode; }
    HWND OwnerWindow() const override { return w_.HandleAllocated() ? w_.Handle() : nullptr; }
    classlib::TWinControl* DialogOwner() override { return &w_; }
    TFrameSkin FrameSkin() const override {
        return w_.Skins() ? TFrameSkin{w_.Skins()->FramePicture(), w_.Skins()->FrameColor()} : TFrameSkin{};
    }
    void ShowPage(unsigned code) override { w_.ShowPageCode(code); }
    void SetSysProtect(bool on) override { w_.SetSysProtect(on); }
    void AddChangedAppName(const std::wstring& name) override { w_.AddChangedAppName(name); }
    std::vector<std::wstring> TakeDroppedFiles() override { return w_.TakeDroppedFiles(); }
    std::wstring TakeShredPath() override { return w_.TakeShredPath(); }
    bool HandedFilesUnverified() const override { return w_.HandedFilesUnverified(); }
    void SaveMainSettings() override { w_.SaveMainSettings(false); }
    std::vector<std::pair<std::wstring, std::wstring>> LanguageList() override {
        std::vector<std::pair<std::wstring, std::wstring>> out;
        for (const auto& name : w_.Languages())
            out.emplace_back(name, LanguageChoice::NativeLanguageName(w_.ProgramFolder(), name));
        return out;
    }
    void SwitchLanguage(const std::wstring& name, int menuIndex) override {
        w_.ChangeLanguage(name + L".ini");
        w_.CheckLanguageItem(menuIndex);
    }
    void CheckForUpdates() override { w_.Online().StartUpdateCheck(true); }
    void CheckupExclusionsChanged() override {
        TFrmExam* exam = w_.Home ? w_.Home->Exam : nullptr;
        if (!exam) return;
        exam->LoadExcludeList();
        if (exam->Engine() && !exam->Engine()->Running) exam->Engine()->ApplyIgnoreList();
    }

private:
    TFrmKQMain& w_;
};

IPageHost& TFrmKQMain::PageHost() {
    if (!pageHost_) pageHost_ = std::make_unique<TMainWindowHost>(*this);
    return *pageHost_;
}

TFrmKQMain::TFrmKQMain(const TStartInfo& start) : TForm(nullptr, msg::kMainWindowClass), start_(start) {
    FrmKQMain = this;
    BorderStyle = TBorderStyle::bsNone;
    AllowDropMessages();
    changedAppNames_.clear();
    win10_ = classlib::OsFacts().RealVersion().Major == 10;
    // The home page's schedule line waits on the scheduler service: the old scheduler's work item is
    // read on a worker while the window builds, and the line is filled once the window shows.
    if (!win10_) TFrmHome::PrefetchScheduleState1();
    Busy = false;
    maskShown_ = false;
    StartMode = StartModeFromArgs(start_.Args);
    firstArgs_ = start_.Args;
    version_ = MainSettings::ReadProgramVersion(start_.ExePath);
    SetBounds(0, 0, 892, 602);
    BuildControls();
    LoadSettingsAndPlace();
    // The usage record of this run, posted when the window closes.
    {
        wchar_t v[64];
        swprintf(v, 64, L"%u.%u.%u.%u", version_.Major, version_.Minor, version_.Release, version_.Build);
        if (Settings.SetupGuid.empty()) Settings.SetupGuid = uStatThread::GetInstallGuid();
        uUserActionTJ::BeginUsageStats(v, L"2", Settings.SetupGuid);
    }
    // Select the Checkup section, which makes the home page.
    btnCheckup->SetBtnStatus(bsSelect);
    // The window's own skin goes on before its first picture is drawn: it is drawn once, in its look.
    skinChangedAtStart_ = ApplyCurrentSkin();
    btnSupport->Show();
    FinishLoading();
    startSteps_.push_back("picture");
    OnShow = [this](TObject*) { HandleFirstShow(); };
    // A page whose job must stop first refuses the close and closes the window when the job has ended.
    OnCloseQuery = [this](TObject*, bool& canClose) { canClose = PagesCloseQuery(); };
    OnClose = [this](TObject*, TCloseAction& action) {
        CloseSteps();
        action = TCloseAction::caHide;
    };
}

TFrmKQMain::~TFrmKQMain() {
    // The checkup writes its ignore list and ends its workers while every window is still whole.
    if (Home) Home->ReleaseCheckup();
    // The sections and their pages go while the window and the host they were made on are whole.
    for (TPageFrame* p : std::initializer_list<TPageFrame*>{Home, Clean, Tune, Privacy, Monitor}) delete p;
    Home = nullptr;
    Clean = nullptr;
    Tune = nullptr;
    Privacy = nullptr;
    Monitor = nullptr;
    if (FrmKQMain == this) FrmKQMain = nullptr;
    RegScanDefine::ShareSettingsIni(nullptr);
    pmsys->CloseMenu(false);
    Application().OnMessage = nullptr;
}

void TFrmKQMain::BuildControls() {
    dfrm1 = new TKelmForm(this);
    dfrm1->SetParent(this);
    frmstyle1 = new TKelmFormStyle(this);
    ApplyDefaultSkin(*dfrm1, *frmstyle1);
    dfrm1->FormBtns = FormBtn(WbiMenu) | FormBtn(WbiMinimize) | FormBtn(WbiMaximize) | FormBtn(WbiSkin);
    dfrm1->SupportReSize = true;
    dfrm1->CanMove = true;
    dfrm1->Constraints.MinWidth = 892;
    dfrm1->Constraints.MinHeight = 602;
    dfrm1->OnBtnSkinClick = [this](TObject*) {
        if (Busy) {
            ShowMessageBox(2, BusyText(), 4);
            return;
        }
        OpenThemes();
        uUserActionTJ::AddUsageAction(22);
    };
    // A click on the frame leaves the home page's nickname edit.
    dfrm1->OnMouseDown = [this](TObject*, classlib::TMouseButton, classlib::TShiftState, int, int) {
        if (Home) Home->LeaveNickName();
    };
    dfrm1->OnKelmFormPaint = [this](TObject*, classlib::TBitmap32& buf) { DrawMask(buf); };
    dfrm1->OnKelmCloseQuery = [this](TObject*, bool& canClose) { canClose = PagesCloseQuery(); };

    const TKelmPadding m = dfrm1->GetFormSplit();
    tabfontstyle = new TKelmFontStyle(this);
    for (TFont* f : {&tabfontstyle->FontNormal, &tabfontstyle->FontOver, &tabfontstyle->FontDown,
                     &tabfontstyle->FontDisable, &tabfontstyle->FontSelect, &tabfontstyle->FontFocus}) {
        f->SetName(L"Tahoma");
        f->SetSize(8);
        f->SetColor(0x383838);
    }
    tabfontstyle->FontSelect.SetColor(0x8A4A12);
    tabfontstyle->FontOver.SetColor(0xA65315);

    kelm::TKelmButton** sections[6] = {&btnCheckup, &btnsysclean, &btnsystune, &btnprivacy, &btnsysmon, &btnrescue};
    const wchar_t* names[6] = {L"btnCheckup", L"btnsysclean", L"btnsystune", L"btnprivacy", L"btnsysmon", L"btnrescue"};
    for (int i = 0; i < 6; ++i) {
        auto* b = new TKelmButton(this);
        b->Name = names[i];
        ApplyDefaultSkin(*b);
        b->AutoSize = false;
        b->SetBounds(m.Left + 8 + i * 109, 36, 105, 66);
        b->ButtonTab = true;
        b->GroupIndex = 1;
        b->Layout = wlGlphyTop;
        b->CenterJustify = true;
        b->SetFontStyle(tabfontstyle);
        b->SetGraph(AppArt::SectionIcon(i < 5 ? i : 0, 34));
        b->GraphTopFix = -2;
        b->CaptionTopFix = 20;
        b->SetCaption(i < 5 ? kSectionCaptions[i] : L"");
        b->OnSelect = [this](TObject* s) { OnSectionSelect(s); };
        b->SetParent(dfrm1);
        if (i == 5) b->Hide();
        *sections[i] = b;
    }
    LayoutSectionButtons();
    kelm::TKelmButton** tops[3] = {&btnSupport, &BtnBackup, &BtnRestore};
    const wchar_t* topNames[3] = {L"btnSupport", L"BtnBackup", L"BtnRestore"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new TKelmButton(this);
        b->Name = topNames[i];
        b->AutoSize = false;
        // Icons on the caption band, left of the caption buttons, anchored to the right edge.
        // The caption buttons start 162 pixels from the right edge; the icons end 14 pixels before them.
        b->SetBounds(892 - 170 - (3 - i) * 30, 6, 24, 22);
        b->Anchors = akRight | akTop;
        b->GraphLeftFix = 2;
        b->SetGraph(AppArt::TopButtonIcon(i));
        b->ShowHint = true;
        b->SetParent(dfrm1);
        if (i == 0) b->Hide();
        *tops[i] = b;
    }
    btnSupport->OnClick = [this](TObject*) {
        if (!Support) return;
        Support->OpenCenter();
        uUserActionTJ::AddUsageAction(8);
        btnSupport->Redraw();
    };
    // The unread dot while answers wait at the support centre.
    btnSupport->OnAfterDraw = [this](TObject*, TBitmap32& dst, const RECT& r) {
        if (!Support || Support->WaitingCount() <= 0) return;
        // In the button's upper right corner, clear of its small icon.
        const int cx = r.right - 5, cy = r.top + 5;
        for (int y = -3; y <= 3; ++y)
            for (int x = -3; x <= 3; ++x)
                if (x * x + y * y <= 10) dst.SetPixelS(cx + x, cy + y, Color32Of(0xE8, 0x30, 0x2A));
    };
    BtnBackup->OnClick = [this](TObject*) {
        OpenBackup();
        uUserActionTJ::AddUsageAction(9);
    };
    BtnRestore->OnClick = [this](TObject*) {
        OpenRestore();
        uUserActionTJ::AddUsageAction(21);
    };
    dfrm1->OnBtnMenuClick = [](TObject*) { uUserActionTJ::AddUsageAction(23); };

    pnlmain = new TKelmPanel(this);
    // Inside the frame's border: the band around the box is the frame's shadow.
    pnlmain->SetBounds(m.Left + 1, 106, 892 - m.Left - m.Right - 2, 602 - 106 - m.Bottom - 1);
    pnlmain->Anchors = akLeft | akTop | akRight | akBottom;
    pnlmain->SetSurfaceColor(0x00FFFFFF);
    pnlmain->SetParent(dfrm1);
    imgqueryback = new TKelmImage(this);
    imgqueryback->SetBounds(0, 0, 16, 16);
    imgqueryback->SetParent(pnlmain);
    imgqueryback->Hide();

    msgbox1 = new TKelmMessageBox(this);
    ApplyDefaultSkin(*msgbox1);
    // The logos of the brandings, by index; the fourth is this program's, the product icon's
    // picture: the frame and the message box wear it (with the caption, below).
    logs = new TKelmImageStorage(this);
    logs->Name = L"logs";
    for (int i = 0; i < 4; ++i) logs->Images.Add();
    {
        TPngImage png;
        png.AssignFrom(AppArt::ProductLogo(kLogoSize));
        TPicture logo;
        logo.SetPng(png);
        logs->Images.GetItem(3)->SetPicture(logo);
    }
    ilqani = new TKelmImageList(this);
    ilqani->Name = L"ilqani";
    ilqani->ImgWidth = kMaskFrameWidth;
    ilqani->ImgHeight = kMaskFrameHeight;
    for (int i = 0; i < kMaskFrames; ++i) ilqani->Items.Add()->Png.AssignFrom(MaskAnimationFrame(i));

    menustyle1 = new TKelmPopupMenuStyle(this);
    menufontstyle = new TKelmFontStyle(this);
    pmsys = new TKelmPopupMenu(this);
    ApplyDefaultSkin(*pmsys, *menustyle1, *menufontstyle);
    pmsys->ItemHeight = 24;
    pmsys->MinWidth = 150;
    // The highlighted item wears the skin's colour, as the section tabs do (the menu draws it at its
    // next showing).
    PageKit::FollowSkinTint(PageHost(), *this, {&menustyle1->ImgItem}, {&menufontstyle->FontOver, &menufontstyle->FontDown},
                            nullptr);
    // The frame's menu button drops the system menu below itself.
    dfrm1->SetBtnPopuMenu(pmsys);
    // Every key press of the program goes through the system menu's shortcuts (F1 opens the online
    // help from anywhere). A shown menu puts its own hook in place and this one back when it closes.
    Application().OnMessage = [this](MSG& m, bool& handled) {
        if (m.message == WM_MOUSEWHEEL) {
            // The wheel goes to the list or tree under the pointer on the section shown.
            if (IsWindowVisible(Handle()))
                for (TPageFrame* section : {static_cast<TPageFrame*>(Home), static_cast<TPageFrame*>(Clean),
                                            static_cast<TPageFrame*>(Tune)})
                    if (section && section->Visible()) {
                        // The system may hand the wheel to the list under the pointer itself (Wine
                        // does, and Windows with "scroll inactive windows"): the list scrolls only
                        // with the focus, so it takes the focus first.
                        const POINT at{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
                        classlib::TWinControl* list = WheelTargetAt(section, at);
                        if (list && m.hwnd == list->Handle() && !list->Focused()) list->SetFocus();
                        if (RouteMouseWheel(section, m)) {
                            handled = true;
                            break;
                        }
                    }
            return;
        }
        if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) return;
        TShiftState shift = KeyboardShiftState() & (ssShift | ssCtrl);
        if (m.lParam & (1 << 29)) shift |= ssAlt;
        pmsys->DoShortCut(shift, static_cast<WORD>(m.wParam));
    };

    tmrani = new TTimer(this);
    tmrani->SetInterval(50);
    tmrani->SetEnabled(false);
    tmrani->OnTimer = [this](TObject*) {
        aniIndex_ = ilqani->GetCount() > 0 ? (aniIndex_ + 1) % ilqani->GetCount() : 0;
        dfrm1->RebuildFrame();
    };
    tmrchecknew = new TTimer(this);
    tmrchecknew->SetInterval(100);
    tmrchecknew->SetEnabled(false);
    tmrchecknew->OnTimer = [this](TObject*) {
        tmrchecknew->SetEnabled(false);
        Online().CheckUpdateBySchedule(classlib::Now());
        Online().PostInstallStatistics(firstRun_);
        StartPromotionReader();
        if (StartMode != 2 && Home) {
            ++CheckupStarts;
            Home->StartCheckup();
        }
        // The start's mode belongs to that one checkup: every later run is the user's own.
        StartMode = 2;
        if (!Support)
            Support = uSupport::CreateSupportCenter(this, PageHost(), Settings.SetupGuid, 18, 1, Settings.SetupVer);
    };
    tmrmsg = new TTimer(this);
    tmrmsg->SetInterval(100);
    tmrmsg->SetEnabled(false);
    tmrmsg->OnTimer = [this](TObject*) {
        tmrmsg->SetEnabled(false);
        DispatchSwitch(firstArgs_, argsVerified_);
    };
}

void TFrmKQMain::WriteProductKey() {
    const auto loc = ProductInfo::ProductKeyLocation();
    HKEY key = nullptr;
    if (RegCreateKeyExW(loc.Root, loc.Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | loc.View, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    auto put = [&](const wchar_t* name, const std::wstring& v) {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                       static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
    };
    put(L"path", start_.ProgramFolder);
    put(L"ConfigPath", dataFolder_);
    RegCloseKey(key);
}

void TFrmKQMain::LoadSettingsAndPlace() {
    dataFolder_ = MainSettings::ChooseDataFolder(start_.ProgramFolder);
    ini_ = std::make_unique<TMemIniFile>(dataFolder_ + L"config.ini");
    // The checkup records its registry backups under [RestoreData] of this same object.
    RegScanDefine::ShareSettingsIni(ini_.get());
    firstRun_ = MainSettings::IsFirstRun(*ini_);
    languages_ = LanguageChoice::CollectLanguages(start_.ProgramFolder);

    MainSettings::TLoadContext ctx;
    ctx.Now = Now();
    ctx.ProgramFolder = start_.ProgramFolder;
    ctx.AppBuild = static_cast<int>(version_.Build);
    ctx.FirstRun = firstRun_;
    ctx.DetectLanguage = [this] {
        return LanguageChoice::DetectLanguage(start_.ProgramFolder, languages_, LanguageChoice::UserUiLanguage());
    };
    MainSettings::LoadMainSettings(*ini_, ctx, Settings);
    // The protection switch lives in the protection store beside the rules; the file's key is a copy.
    {
        uRegNotify::CreateRegNotify();
        bool on = false;
        Settings.SysProtect = uRegNotify::RegNotify() && uRegNotify::RegNotify()->RegNotifyGetProtection(on) && on;
    }

    // Window placement by the state at the last exit.
    const auto& w = Settings.Window;
    RECT work{0, 0, 1024, 768};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // 0 the saved bounds, 2 maximised over the designed bounds (the window shows so), any other value
    // (1: closed while minimised) centred in the work area.
    if (w.State == 0) {
        SetBounds(w.Left, w.Top, w.Width, w.Height);
    } else if (w.State == 2) {
        maximiseAtShow_ = true;
    } else {
        SetBounds(work.left + (work.right - work.left - Width()) / 2, work.top + (work.bottom - work.top - Height()) / 2,
                  Width(), Height());
    }
    // Caption: the window text other programs see, the logo of the frame and of the message box
    // (the fourth of the logo storage), and the frame's caption with the version.
    SetCaption(ProductNames::Names().AppTitle);
    {
        const TBitmap32& logo = logs->Images.GetItem(3)->Picture().Pixels();
        dfrm1->ImgLogo = std::make_unique<TBitmap32>();
        dfrm1->ImgLogo->Assign(logo);
        dfrm1->ImgLogo->DrawMode = TDrawMode::dmBlend;
        dfrm1->ImgLogo->CombineMode = TCombineMode::cmMerge;
        msgbox1->ImgLogo.AssignFrom(logo);
        dfrm1->RebuildFrame();
    }
    dfrm1->SetCaption(std::wstring(ProductNames::Names().FullTitle) + L" - " + MainSettings::ShortVersionText(version_));

    loadedAt_ = ctx.Now;
    SetProgramLanguage(Settings.Language);
}

// --- Services of the pages ---------------------------------------------------------------------

int TFrmKQMain::ShowMessageBox(int dlgType, const std::wstring& text, int buttons) {
    // One box at a time: a further call shows nothing, and its 0 is neither OK nor Yes.
    if (msgbox1->Showing()) return 0;
    static const wchar_t* const kCaptions[4] = {L"Warning", L"Error", L"Information", L"Confirm"};
    const std::wstring caption =
        (dlgType >= 0 && dlgType < 4) ? Tr(L"Translation", kCaptions[dlgType], kCaptions[dlgType]) : L"";
    DialogSeam::TDialogRequest req;
    req.Kind = DialogSeam::TDialogKind::MessageBox;
    req.Type = dlgType;
    req.Buttons = buttons;
    req.Caption = caption;
    req.Text = text;
    DialogSeam::TDialogAnswer ans;
    if (DialogSeam::Intercept(req, ans)) return ans.Result;
    // The box wears the window's skin as every dialog does: its caption band takes the hue of the
    // frame's colour (of a picture skin's caption band); the designed look keeps the box's own.
    const TFrameSkin skin = PageHost().FrameSkin();
    msgbox1->SkinColor = skin.Color != classlib::clNone ? skin.Color
                         : skin.Picture                 ? SkinApply::CaptionBandColour(*skin.Picture, classlib::clNone)
                                                        : classlib::clNone;
    return msgbox1->ShowMsg(caption, text, static_cast<std::uint8_t>(dlgType), static_cast<std::uint16_t>(buttons));
}

TBitmap32 TFrmKQMain::MaskAnimationFrame(int index) {
    // A ring of dots, dot Index highlighted.
    TBitmap32 frame(kMaskFrameWidth, kMaskFrameHeight);
    frame.Clear(0);
    for (int i = 0; i < kMaskFrames; ++i) {
        const double a = i * 3.14159265 / 4;
        const int cx = 95 + static_cast<int>(40 * std::cos(a)), cy = 80 + static_cast<int>(40 * std::sin(a));
        frame.FillRectS(RECT{cx - 5, cy - 5, cx + 5, cy + 5}, i == index ? 0xFFFFFFFF : 0x80FFFFFF);
    }
    return frame;
}

void TFrmKQMain::RenderMask() {
    const TKelmPadding m = dfrm1->GetFormSplit();
    const int w = std::max(1, Width() - m.Left - m.Right), h = std::max(1, Height() - m.Top - m.Bottom);
    maskBmp_.SetSize(w, h);
    maskBmp_.Clear(0);
    if (dfrm1->BackBuffer && !dfrm1->BackBuffer->Empty())
        maskBmp_.Draw(RECT{0, 0, w, h}, RECT{m.Left, m.Top, m.Left + w, m.Top + h}, *dfrm1->BackBuffer);
    TBitmap32 over = AppArt::MaskPicture();
    over.DrawMode = TDrawMode::dmBlend;
    maskBmp_.Draw(RECT{0, 0, w, h}, over.BoundsRect(), over);
}

void TFrmKQMain::DrawMask(TBitmap32& buf) {
    if (!maskShown_ || maskBmp_.Empty()) return;
    // Laid back where its picture was taken: inside the frame's margins, at its own size.
    const TKelmPadding m = dfrm1->GetFormSplit();
    buf.Draw(RECT{m.Left, m.Top, m.Left + maskBmp_.Width(), m.Top + maskBmp_.Height()}, maskBmp_.BoundsRect(), maskBmp_);
    if (!tmrani->Enabled()) return;
    const int left = (Width() - kMaskFrameWidth) / 2, top = (Height() - kMaskFrameHeight) / 2;
    // The waiting animation: the current frame of ilqani.
    if (aniIndex_ >= 0 && aniIndex_ < ilqani->GetCount()) {
        TBitmap32 frame;
        ilqani->Items.GetItem(aniIndex_)->Png.AssignTo(frame);
        frame.DrawMode = TDrawMode::dmBlend;
        frame.CombineMode = TCombineMode::cmMerge;
        buf.Draw(left, top, frame);
    }
    TFont f = Font();
    f.SetStyle(fsBold);
    f.SetColor(clWhite);
    DrawTextOnBmp32(buf, &f, RECT{left, top + 140, left + 190, top + 170}, Tr(L"SoftRate", L"Querying", L"Querying..."),
                    kelm::tfCenter | kelm::tfVCenter | kelm::tfSingleLine);
}

void TFrmKQMain::ShowModalMask(bool animate) {
    // The mask is made of the window's whole picture drawn afresh: the frame's picture may hold
    // parts left over from an earlier layout.
    maskShown_ = false;
    dfrm1->RebuildFrame();
    maskShown_ = true;
    RenderMask();
    aniIndex_ = 0;
    if (animate) tmrani->SetEnabled(true);
    dfrm1->SetEnabled(false);
    dfrm1->RebuildFrame();
}

void TFrmKQMain::HideModalMask() {
    maskShown_ = false;
    tmrani->SetEnabled(false);
    dfrm1->SetEnabled(true);
    dfrm1->RebuildFrame();
}

void TFrmKQMain::AddChangedAppName(const std::wstring& name) {
    if (name.empty() || changedAppNames_.find(name) != std::wstring::npos) return;
    if (!changedAppNames_.empty()) changedAppNames_ += L"|";
    changedAppNames_ += name;
}

// --- Sections ----------------------------------------------------------------------------------

void TFrmKQMain::OnSectionSelect(TObject* sender) {
    const TKelmButton* b[5] = {btnCheckup, btnsysclean, btnsystune, btnprivacy, btnsysmon};
    for (int i = 0; i < 5; ++i)
        if (b[i] == sender) {
            // Usage actions 11 to 15; the Checkup button only counts after something else did.
            if (i > 0 || !uUserActionTJ::CurrentUsageRecord().actions.empty()) uUserActionTJ::AddUsageAction(11 + i);
            ShowSection(i);
        }
}

void TFrmKQMain::ShowSection(int section) {
    dfrm1->LockPresent();
    for (TPageFrame* p : std::initializer_list<TPageFrame*>{Home, Clean, Tune, Privacy, Monitor})
        if (p) p->Hide();
    currentSection_ = section;
    switch (section) {
    case 0:
        if (!Home) {
            Home = new TFrmHome(this, PageHost());
            // The schedule line is read once the window is on the screen (FinishStart).
            if (!startFinished_) Home->HoldScheduleLine();
            Home->PlaceIn(pnlmain);
        } else {
            Home->Show();
            Home->FormShow();
        }
        break;
    case 1:
        if (!Clean) {
            Clean = new TFrmTabSysClean(this, PageHost(), &CleanPageIndex);
            Clean->PlaceIn(pnlmain);
            Clean->ApplyLanguage();
        }
        Clean->SelectTab(CleanPageIndex);
        Clean->Show();
        Clean->FormShow();
        break;
    case 2: {
        const bool existed = Tune != nullptr;
        if (!Tune) {
            Tune = new TFrmTabSysTune(this, PageHost(), &TunePageIndex);
            Tune->PlaceIn(pnlmain);
            Tune->ApplyLanguage();
        }
        Tune->Show();
        // Its page shown again (its tab still chosen) shows things as they are now, as a page
        // chosen by its tab does.
        const bool again = existed && Tune->SelectedTab() == TunePageIndex;
        Tune->SelectTab(TunePageIndex);
        if (again) Tune->FormShow();
        break;
    }
    case 3:
        if (!Privacy) {
            Privacy = new TFrmTabPrivcay(this, PageHost(), &PrivacyPageIndex);
            Privacy->PlaceIn(pnlmain);
            Privacy->ApplyLanguage();
        }
        Privacy->Show();
        Privacy->SelectTab(PrivacyPageIndex);
        break;
    case 4:
        if (!Monitor) {
            Monitor = new TFrmTabSysMon(this, PageHost(), &MonitorPageIndex);
            Monitor->PlaceIn(pnlmain);
            Monitor->ApplyLanguage();
        }
        Monitor->Show();
        // The page shown last: its button is selected again, which shows it; a button that is
        // still selected only has its page shown again.
        if (TKelmButton* b = Monitor->ButtonOf(MonitorPageIndex); b && b->BtnStatus() != bsSelect)
            Monitor->SelectPage(MonitorPageIndex);
        else
            Monitor->FormShow();
        break;
    default:
        break;
    }
    dfrm1->UnlockPresent();
    pnlmain->Redraw();
    dfrm1->PresentAll();
    // The start trims once, when it is finished.
    if (startFinished_) PublicFuns::TrimOwnWorkingSet();
}

// --- Settings ----------------------------------------------------------------------------------

void TFrmKQMain::SaveMainSettings(bool refreshTasks) {
    if (!ini_) return;
    ::DataFolder::MakeFolder(dataFolder_);
    // Placement at this moment.
    if (HandleAllocated()) {
        WINDOWPLACEMENT wp{sizeof wp};
        GetWindowPlacement(Handle(), &wp);
        Settings.Window.State = wp.showCmd == SW_SHOWMINIMIZED ? 1 : wp.showCmd == SW_SHOWMAXIMIZED ? 2 : 0;
    } else {
        Settings.Window.State = 0;
    }
    Settings.Window.Left = Left();
    Settings.Window.Top = Top();
    Settings.Window.Width = Width();
    Settings.Window.Height = Height();
    if (!MainSettings::WriteMainSettings(*ini_, Settings)) return;
    if (!Settings.SetupGuid.empty()) SystemWork::Api().WriteSetupGuidCopy(Settings.SetupGuid);
    // The shred verb, the tasks and the boot-time service point into the program folder: only for
    // an installed copy (a folder only administrators can write).
    if (!InstalledProgram::IsInstalledFolder(start_.ProgramFolder)) return;
    SystemWork::RefreshShredVerb(Settings.ContextMenuFileShred, start_.ProgramFolder, start_.ExePath,
                                 Tr(L"Message", L"ShredFile", L"Shred file/folder"));
    if (refreshTasks) {
        SystemWork::RefreshTrayTask(Settings.BootStartup, win10_, start_.ProgramFolder,
                                    [this](const std::wstring& text) { ShowMessageBox(0, text, 4); });
        SystemWork::RefreshNoticeTask(Settings.BrisaCheck, win10_, start_.ProgramFolder);
    }
    SystemWork::RefreshBootService(Settings.StartBooster, start_.ProgramFolder);
    // BootStartup may have been switched off above.
    if (refreshTasks && !Settings.BootStartup) {
        ini_->WriteBool(L"General", L"BootStartup", false);
        ini_->UpdateFile();
    }
}

// --- Language ----------------------------------------------------------------------------------

void TFrmKQMain::SetProgramLanguage(const std::wstring& name) {
    std::wstring lang = name;
    languageFile_ = LanguageChoice::ResolveLanguageFile(start_.ProgramFolder, lang);
    Settings.Language = lang;
    PublicFuns::SetLanguageFile(languageFile_);
    PublicFuns::ReloadTranslationFile();
    // The texts of the cleaning and registry units come with the data module (made after the first picture).
    if (dm_) dm_->SetLanguageFile(languageFile_);
    dfrm1->LockPresent();
    if (Home) Home->ApplyLanguage();
    if (Privacy) Privacy->ApplyLanguage();
    if (Tune) Tune->ApplyLanguage();
    if (Clean) Clean->ApplyLanguage();
    if (Monitor) Monitor->ApplyLanguage();
    dfrm1->UnlockPresent();
    LanguageTexts::TLanguageFile file;
    std::wstring weather;
    if (file.LoadFromFile(languageFile_)) weather = file.Value(L"Translation", L"WeatherTag");
    Settings.TmperatureTag = MainSettings::ReadTemperatureTag(*ini_, weather);
    TranslateMainWindow();
}

void TFrmKQMain::TranslateMainWindow() {
    std::wstring face = PublicFuns::GetTranslationFont();
    if (face.empty()) face = L"Tahoma";
    const int size = PublicFuns::GetTranslationFontSize();
    const int charset = PublicFuns::GetTranslationCharset();
    Font().SetName(face);
    Font().SetSize(size > 0 ? size : 9);
    Font().SetCharset(static_cast<BYTE>(charset));
    dfrm1->CaptionFont.SetName(face);
    dfrm1->CaptionFont.SetCharset(static_cast<BYTE>(charset));
    msgbox1->BtnCloseHint = Tr(L"GUI", L"ButtonClose", L"Close");
    msgbox1->BtnCaptionYes = Tr(L"GUI", L"ButtonYes", L"Yes");
    msgbox1->BtnCaptionNo = Tr(L"GUI", L"ButtonNo", L"No");
    msgbox1->BtnCaptionOk = Tr(L"GUI", L"ButtonOK", L"OK");
    // The other caption-button hints come with the data module's language (Tdm1::ApplyLanguage).
    frmstyle1->BtnSkinHint = Tr(L"GUI", L"ButtonSkin", L"Change Theme");
    for (TFont* f : {&tabfontstyle->FontNormal, &tabfontstyle->FontOver, &tabfontstyle->FontDown,
                     &tabfontstyle->FontDisable, &tabfontstyle->FontSelect, &tabfontstyle->FontFocus}) {
        f->SetName(face);
        f->SetCharset(static_cast<BYTE>(charset));
    }
    for (TKelmButton* b : {btnCheckup, btnsysclean, btnsystune, btnprivacy, btnsysmon, btnrescue, btnSupport, BtnBackup,
                           BtnRestore}) {
        b->Font().SetName(face);
        b->Font().SetCharset(static_cast<BYTE>(charset));
        b->SetCaption(Tr(L"Translation", L"FrmKQMain." + b->Name + L".caption", b->Caption()));
    }
    LayoutSectionButtons();
    btnSupport->Hint = Tr(L"MenuBar", L"Support", L"Support Center");
    BtnBackup->Hint = Tr(L"MenuBar", L"BtnBackup", L"Backup");
    BtnRestore->Hint = Tr(L"MenuBar", L"BtnRestore", L"Restore");
    dfrm1->RebuildFrame();
    // The menu names every language in its own tongue, read from each language's file: made with
    // the rest of the start once the window is on the screen.
    if (startFinished_) RebuildSystemMenu();
}

void TFrmKQMain::LayoutSectionButtons() {
    // Each section button is as wide as its caption needs (at least the picture's 105 pixels), side
    // by side from the left; when the captions need more than the row, the buttons share it evenly.
    const TKelmPadding m = dfrm1->GetFormSplit();
    TKelmButton* const buttons[5] = {btnCheckup, btnsysclean, btnsystune, btnprivacy, btnsysmon};
    const int row = 892 - m.Left - m.Right - 16 - 4 * 4;
    int widths[5], total = 0;
    for (int i = 0; i < 5; ++i) {
        const SIZE ext = TextExtentOf(&tabfontstyle->FontSelect, buttons[i]->Caption());
        widths[i] = std::max(105, static_cast<int>(ext.cx) + 12);
        total += widths[i];
    }
    if (total > row)
        for (int& w : widths) w = row / 5;
    int left = m.Left + 8;
    for (int i = 0; i < 5; ++i) {
        buttons[i]->SetBounds(left, 36, widths[i], 66);
        left += widths[i] + 4;
    }
}

void TFrmKQMain::ChangeLanguage(const std::wstring& fileName) {
    std::wstring name = fileName;
    if (EndsText(L".ini", name)) name.resize(name.size() - 4);
    SetProgramLanguage(name);
    SaveMainSettings(false);
    // The tray program only when it is ours (see TrayWindow); the peer's window only when a program of
    // this program's folder made it: a window of that class from anywhere else is told nothing.
    for (HWND w : {TrayWindow(), ProgramInstance::FindFolderProgramWindow(msg::kPeerWindowClass, start_.ProgramFolder)})
        if (w) {
            DWORD_PTR r = 0;
            SendMessageTimeoutW(w, msg::WM_KQ_LANGUAGE_CHANGED, 0, 0, SMTO_NORMAL, 5000, &r);
        }
}

// --- Command line and messages -----------------------------------------------------------------

void TFrmKQMain::VisibleChanged() {
    // Maximised as the frame's maximise button does it, before the form shows the window, so that
    // its first showing (and the picture handed over then) is the maximised one.
    if (Visible() && maximiseAtShow_) {
        maximiseAtShow_ = false;
        SendMessageW(Handle(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    }
    TForm::VisibleChanged();
}

void TFrmKQMain::HandleFirstShow() {
    if (shownOnce_) return;
    shownOnce_ = true;
    // The first picture, drawn before the window showed, is handed to the window again now that it
    // is on the screen (a system that made the window's surface only when it showed would otherwise
    // show it blank until the next change), before the rest of the start runs.
    dfrm1->UpdateLayeredForm();
    startSteps_.push_back("shown");
    // The window is on the screen with its first picture: what that picture does not need is made
    // when the message loop takes this up, ahead of the user's first input.
    PostMessageW(Handle(), kFinishStartMessage, 0, 0);
}

void TFrmKQMain::FinishStart() {
    if (startFinished_) return;
    startFinished_ = true;
    // First the schedule line of the home page, which the first picture showed empty.
    if (Home) Home->ReleaseScheduleLine();
    WriteProductKey();
    // A key that sealed the records under an earlier build may have left the machine in a full
    // registry backup: the records it sealed await the user's confirmation (the startup history
    // lists them so); the key goes once none awaits it.
    uChangeRecords::RenewSealKey({dataFolder_ + L"ContextMenu.ini", dataFolder_ + L"HolvStartupItems.ini",
                                  dataFolder_ + L"OptHistory.ini"});
    // A full restore cut off midway left its journal: the key it was writing is put back as it was.
    uBRThread::FinishInterruptedRestore();
    EnsureDataModule();
    RebuildSystemMenu();
    bool save = firstRun_ || skinChangedAtStart_;
    if (!firstArgs_.empty()) {
        const std::wstring sw = LowerCase(firstArgs_[0]);
        if (sw == L"/skn") {
            if (auto theme = SkinApply::InstallSkinFromArgs(firstArgs_, start_.ProgramFolder)) {
                Settings.ThemeFile = *theme;
                LoadCurrentSkin();
                save = true;
            }
        } else if (sw == L"up") {
            OnlineChecks::CorrectUninstallEntry(HKEY_LOCAL_MACHINE, classlib::OsFacts().Is64BitWindows(), version_);
        } else {
            storedSwitch_ = sw;
            tmrmsg->SetEnabled(true);
        }
    }
    if (save) SaveMainSettings(false);
    tmrchecknew->SetEnabled(true);
    StartTrayProgram();
    startSteps_.push_back("finished");
    PublicFuns::TrimOwnWorkingSet();
}

Tdm1* TFrmKQMain::DataModule() {
    EnsureDataModule();
    return dm_.get();
}

void TFrmKQMain::EnsureDataModule() {
    if (dm_ || !ini_) return;
    dm_ = std::make_unique<Tdm1>();
    dm_->FormStyle = frmstyle1;
    dm_->Settings = ini_.get();
    dm_->DataFolder = dataFolder_;
    dm_->CleanConfig.FirstRun = firstRun_;
    dm_->InitRegistryConfig();
    dm_->LoadCleanSettings(loadedAt_);
    dm_->LoadRegistrySettings();
    dm_->CleanConfig.ProgramFolder = start_.ProgramFolder;
    dm_->SetLanguageFile(languageFile_);
}

bool TFrmKQMain::ApplyCurrentSkin() {
    if (!skins_) {
        SkinApply::TSkinTargets t;
        t.Frame = dfrm1;
        t.FrameStyle = frmstyle1;
        t.TabFont = tabfontstyle;
        t.Sections = {btnCheckup, btnsysclean, btnsystune, btnprivacy, btnsysmon, btnrescue};
        t.ExamButton = [this]() -> TKelmButton* { return Home && Home->History ? Home->History->btncheckup : nullptr; };
        t.ExamPanel = [this]() -> classlib::TControl* {
            return Home && Home->History ? Home->History->pnlhistory : nullptr;
        };
        t.StopAnimation = [this] {
            tmrani->SetEnabled(false);
            aniIndex_ = 0;
        };
        skins_ = std::make_unique<SkinApply::TSkinApplier>(t, start_.ProgramFolder, USkinItem::ReadPackageKeys(*ini_));
    }
    // Each part the skin changes would otherwise put the whole window on the screen again.
    dfrm1->LockPresent();
    const std::wstring theme = skins_->LoadCurrentSkin(Settings.ThemeFile);
    dfrm1->UnlockPresent();
    if (theme == Settings.ThemeFile) return false;
    Settings.ThemeFile = theme;
    return true;
}

void TFrmKQMain::LoadCurrentSkin() {
    if (ApplyCurrentSkin()) SaveMainSettings(false);
    dfrm1->RebuildFrame();
}

void TFrmKQMain::RebuildSystemMenu() {
    pmsys->Clear();
    // The menu registers an item's shortcut when the item is added: it is set before.
    auto add = [&](TKelmMenuItem* parent, unsigned id, const std::wstring& name, const std::wstring& caption,
                   classlib::TShortCut shortCut = 0) {
        auto* it = new TKelmMenuItem();
        it->Name = name;
        it->ShortCut = shortCut;
        it->SetCaption(caption);
        it->Tag = static_cast<int>(id);
        if (id) it->OnClick = [this, id](TObject*) { SystemMenuCommand(id); };
        if (parent) parent->Add(it);
        else pmsys->Add(it);
        return it;
    };
    auto item = [&](unsigned id, const wchar_t* key, const wchar_t* def) {
        return add(nullptr, id, key, Tr(L"Translation", key, def));
    };
    add(nullptr, kMenuHelp, L"pmHelp", Tr(L"Translation", L"pmHelp", L"Help Online"), classlib::ShortCut(VK_F1, 0));
    item(kMenuHome, L"pmHome", L"Home Page");
    item(kMenuContact, L"pmContact", L"Contact us");
    add(nullptr, 0, L"N1", L"-");
    item(kMenuSettings, L"pmSettings", L"Settings");
    item(kMenuCheckNew, L"pmCheckNew", L"Checks for new version");
    add(nullptr, 0, L"N2", L"-");
    TKelmMenuItem* langs = item(0, L"pmLang", L"Languages");
    for (size_t i = 0; i < languages_.size(); ++i) {
        TKelmMenuItem* it = add(langs, kMenuLanguageFirst + static_cast<unsigned>(i), languages_[i],
                                LanguageChoice::NativeLanguageName(start_.ProgramFolder, languages_[i]));
        it->RadioItem = true;
        it->GroupIndex = 1;
        it->Checked = SameText(languages_[i], Settings.Language);
    }
    add(langs, kMenuTranslate, L"pmTranslate", Tr(L"Message", L"TranslateTo", L"Translate to.."));
    add(nullptr, 0, L"N3", L"-");
    item(kMenuAbout, L"pmAbout", L"About");
}

void TFrmKQMain::CheckLanguageItem(int index) {
    TKelmMenuItem* langs = nullptr;
    for (int i = 0; i < pmsys->GetCount(); ++i)
        if (pmsys->GetItem(i)->Name == L"pmLang") langs = pmsys->GetItem(i);
    if (!langs || index < 0 || index >= langs->GetCount()) return;
    TKelmMenuItem* it = langs->GetItem(index);
    if (!it->RadioItem) return;
    pmsys->UncheckGroup(it);
    it->Checked = true;
    pmsys->ItemChanged(it);
}

std::function<bool(HWND owner, const std::wstring& address)>& TFrmKQMain::OpenAddress() {
    static std::function<bool(HWND, const std::wstring&)> open = PublicFuns::ShellOpen;
    return open;
}

void TFrmKQMain::OpenWebAddress(HWND owner, const std::wstring& address) {
    // An address that was not opened is said, with the address, so the user can open it himself.
    if (!OpenAddress()(owner, address)) ShowMessageBox(2, PageKit::AddressNotOpenedText(address), 4);
}

void TFrmKQMain::SystemMenuCommand(unsigned id) {
    using namespace ProductInfo;
    switch (id) {
    case kMenuHelp: OpenWebAddress(Handle(), PublicFuns::GetProductUrl(ukHelp, DefaultProductUrl(ukHelp))); break;
    case kMenuHome: OpenWebAddress(Handle(), PublicFuns::GetProductUrl(ukHome, DefaultProductUrl(ukHome))); break;
    case kMenuContact: OpenWebAddress(Handle(), PublicFuns::GetProductUrl(ukContact, DefaultProductUrl(ukContact))); break;
    case kMenuSettings:
        LastSettingsPage = 0;
        OpenSettings(TFrmGobleSettings::tabGeneral);
        break;
    case kMenuCheckNew: Online().StartUpdateCheck(true); break;
    case kMenuTranslate:
        OpenWebAddress(nullptr, PublicFuns::GetProductUrl(ukTranslate, DefaultProductUrl(ukTranslate)));
        break;
    case kMenuAbout: OpenAbout(); break;
    default:
        if (id >= kMenuLanguageFirst && id < kMenuLanguageFirst + languages_.size()) {
            if (Busy) return;
            const std::wstring name = languages_[id - kMenuLanguageFirst];
            if (SameText(start_.ProgramFolder + L"Languages\\" + name + L".ini", languageFile_)) return;
            ChangeLanguage(name + L".ini");
        }
        break;
    }
}

bool TFrmKQMain::PagesCloseQuery() {
    bool canClose = true;
    for (TPageFrame* p : std::initializer_list<TPageFrame*>{Home, Clean, Tune, Privacy, Monitor})
        if (p && !p->CloseQuery()) canClose = false;
    return canClose;
}

void TFrmKQMain::CloseSteps() {
    const bool actions = !uUserActionTJ::CurrentUsageRecord().actions.empty();
    if (!changedAppNames_.empty() || actions) Hide();
    if (!changedAppNames_.empty()) {
        if (Settings.SetupGuid.empty()) Settings.SetupGuid = uStatThread::GetInstallGuid();
        uStatThread::PostChangedAppNames(changedAppNames_, Settings.SetupGuid);
        changedAppNames_.clear();
    }
    if (actions) uUserActionTJ::PostUsageStats();
}

OnlineChecks::TOnlineChecks& TFrmKQMain::Online() {
    if (!online_) {
        OnlineChecks::TOnlineChecks::THooks hooks;
        hooks.CloseMainWindow = [this] { Close(); };
        hooks.ApplySkin = [this] {
            LoadCurrentSkin();
            dfrm1->RebuildFrame();
        };
        hooks.LanguageFile = [this] { return languageFile_; };
        online_ = std::make_unique<OnlineChecks::TOnlineChecks>(PageHost(), std::move(hooks));
    }
    return *online_;
}

void TFrmKQMain::StartPromotionReader() {
    if (adReader_) return;
    adReader_ = std::make_unique<TVuskADReader>();
    const std::wstring cache = dataFolder_ + L"UpdateInfo\\";
    ::DataFolder::MakeFolder(cache);
    adReader_->Version = MainSettings::ShortVersionText(version_);
    adReader_->Language = Settings.Language;
    adReader_->CacheFolder = cache;
    adReader_->Endpoint = PublicFuns::GetProductUrl(ProductInfo::ukADCheck, ProductInfo::DefaultProductUrl(ProductInfo::ukADCheck));
    // The home page shows no promotion: the items are read and cached, and nothing is drawn.
    adReader_->Start();
}

void TFrmKQMain::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    languages_.clear();
    SaveMainSettings(true);
    if (Clean) Clean->SaveSettings();
    if (Tune) Tune->SaveSettings();
    if (Privacy) Privacy->SaveSettings();
    if (dm_) {
        dm_->SaveExclusions();
        dm_->SaveRegistrySettings();
        dm_->SaveCleanSettings();
    }
    // The pages write their own keys after the main settings were saved: flush once more so none is lost.
    if (ini_) ini_->UpdateFile();
    if (InstalledProgram::IsInstalledFolder(start_.ProgramFolder))
        SystemWork::Api().RegisterSkinFileType(start_.ExePath, start_.ProgramFolder + L"Skin.ico");
}

// The protocol with the tray and notice programs, later starts and drops; the switches and the
// page codes they name.
// --- The main window's messages ------------------------------------------------------------
void TFrmKQMain::DispatchSwitch(const std::vector<std::wstring>& args, bool verified) {
    if (args.empty()) return;
    const std::wstring sw = LowerCase(args[0]);
    if (sw == L"-onekeyclean") {
        if (verified) {
            Perform(msg::WM_KQ_ONEKEY_CHECKUP, 0, 0);
        } else {
            // Brought up on the checkup; scanning and fixing wait for the user.
            BringToFront();
            if (btnCheckup->BtnStatus() != bsSelect) btnCheckup->SetBtnStatus(bsSelect);
        }
    }
    else if (sw == L"-sysclean") Perform(msg::WM_KQ_SHOW_PAGE, msg::PAGE_SYS_SLIMMING, 0);
    else if (sw == L"-bootstartup") PostMessageW(Handle(), msg::WM_KQ_SHOW_PAGE, msg::PAGE_STARTUP, 0);
    else if (sw == L"-settings") PostMessageW(Handle(), msg::WM_KQ_SETTINGS, msg::SETTINGS_TRAY_PAGE, 0);
    else if (sw == L"-bootsettings") PostMessageW(Handle(), msg::WM_KQ_SETTINGS, msg::SETTINGS_STARTUP_PAGE, 0);
    else if (sw == L"-shred") {
        if (args.size() > 1 && !args[1].empty() && UServicesFun::FileExistsEx(args[1])) {
            shredPath_ = args[1];
            shredUnverified_ = !verified;
            Perform(msg::WM_KQ_SHOW_PAGE, msg::PAGE_FILE_SHREDDER, 0);
            // The shredder already shown takes the path at once; a new one takes it when shown.
            if (Privacy) Privacy->FilesArrived();
        }
    } else if (sw == L"-privacyclean") Perform(msg::WM_KQ_SHOW_PAGE, msg::PAGE_PRIVACY_NONE, 0);
    else if (sw == L"-s" || sw == L"-c" || sw == L"-silent" || sw == L"-starttray") BringToFront();
}

void TFrmKQMain::BringToFront() {
    if (!HandleAllocated()) return;
    HWND h = Handle();
    SwitchToThisWindow(h, IsIconic() ? TRUE : FALSE);
    if (::IsIconic(h)) ShowWindow(h, SW_RESTORE);
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(h, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void TFrmKQMain::ShowPageCode(unsigned code) {
    BringToFront();
    const unsigned section = code / 1000, sub = code % 1000;
    if (section < 4 || section > 7 || sub < 25 || sub > 29) return;
    const int index = static_cast<int>(sub - 25);
    TKelmButton* button = nullptr;
    switch (section) {
    case 4:
        CleanPageIndex = index;
        button = btnsysclean;
        break;
    case 5:
        TunePageIndex = index;
        button = btnsystune;
        break;
    case 6:
        if (index > 3) return;
        PrivacyPageIndex = index;
        button = btnprivacy;
        break;
    case 7:
        if (index > 1) return;
        MonitorPageIndex = index;
        button = btnsysmon;
        break;
    }
    if (!button) return;
    // Selecting the button shows its section at the remembered page; a section already shown is
    // shown again so that it turns to the page asked for.
    if (button->BtnStatus() != bsSelect)
        button->SetBtnStatus(bsSelect);
    else
        ShowSection(static_cast<int>(section) - 3);
}

void TFrmKQMain::SetSysProtect(bool on) {
    Settings.SysProtect = on;
    // The switch goes to the protection store, which only administrators change; the tray program
    // takes the message only as a hint and acts on what the store holds. The file keeps a copy.
    uRegNotify::CreateRegNotify();
    if (uRegNotify::RegNotify()) uRegNotify::RegNotify()->RegNotifySetProtection(on);
    if (ini_) {
        ini_->WriteBool(L"General", L"SysProtect", on);
        ini_->UpdateFile();
    }
    if (HWND tray = TrayWindow()) PostMessageW(tray, msg::WM_KQ_SYS_PROTECT, on ? 1 : 0, 0);
}

HWND TFrmKQMain::TrayWindow() const {
    return ProgramInstance::FindProgramWindow(msg::kTrayWindowClass, start_.ProgramFolder + ProductNames::Names().TrayExe);
}

void TFrmKQMain::StartTrayProgram() {
    // Another program's window of the tray's class does not keep the tray program from starting.
    if (TrayWindow()) return;
    const std::wstring tray = start_.ProgramFolder + ProductNames::Names().TrayExe;
    if (!FileExists(tray)) return;
    ShellHelpers::StartProgram(tray);
}

void TFrmKQMain::WndProc(TMessage& m) {
    switch (m.Msg) {
    case WM_DEVICECHANGE:
        // A drive plugged in or removed: the sections tell the pages that list drives.
        for (TPageFrame* p : std::initializer_list<TPageFrame*>{Home, Clean, Tune, Privacy, Monitor})
            if (p) p->Perform(m.Msg, m.WParam, m.LParam);
        break;
    case kFinishStartMessage:
        FinishStart();
        m.Result = 0;
        return;
    case msg::WM_KQ_RESTORE:
        BringToFront();
        m.Result = 0;
        return;
    case msg::WM_KQ_TRAY_EXIT:
        Close();
        m.Result = 0;
        return;
    case msg::WM_KQ_ONEKEY_CHECKUP:
        BringToFront();
        if (btnCheckup->BtnStatus() != bsSelect) btnCheckup->SetBtnStatus(bsSelect);
        // Scan and fix for this one run only: the checkup reads the mode as it starts.
        StartMode = 1;
        if (Home) {
            ++CheckupStarts;
            Home->StartCheckup();
        }
        StartMode = 2;
        m.Result = 0;
        return;
    case msg::WM_KQ_SETTINGS:
        if (m.WParam == msg::SETTINGS_TRAY_PAGE || m.WParam == msg::SETTINGS_STARTUP_PAGE) {
            BringToFront();
            SetForegroundWindow(Handle());
            BringWindowToTop(Handle());
            LastSettingsPage = static_cast<int>(m.WParam) + 1;
            OpenSettings(m.WParam == msg::SETTINGS_TRAY_PAGE ? TFrmGobleSettings::tabTray : TFrmGobleSettings::tabBooster);
        }
        m.Result = 0;
        return;
    case msg::WM_KQ_SHOW_PAGE:
        ShowPageCode(static_cast<unsigned>(m.WParam));
        m.Result = 0;
        return;
    case msg::WM_KQ_SUPPORT_REDRAW:
        btnSupport->Redraw();
        m.Result = 0;
        return;
    case WM_COPYDATA: {
        // A later start of the program hands over its command line.
        std::wstring line;
        if (ReadHandedOverLine(reinterpret_cast<const COPYDATASTRUCT*>(m.LParam), line)) {
            const auto args = SplitCommandArgs(line, false);
            BringToFront();
            // Dispatched after this message returns, so the sender is not kept waiting. Where a lower
            // level may have sent it, it starts nothing destructive.
            firstArgs_ = args;
            argsVerified_ = !MessageTrust::LowerSendersAdmitted();
            tmrmsg->SetEnabled(true);
            m.Result = 1;
            return;
        }
        break;
    }
    case WM_DROPFILES: {
        TForm::WndProc(m);
        HDROP drop = reinterpret_cast<HDROP>(m.WParam);
        DroppedFiles.clear();
        dropsUnverified_ = MessageTrust::LowerSendersAdmitted();
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            // Each name read whole, however long.
            const UINT len = DragQueryFileW(drop, i, nullptr, 0);
            std::wstring name(len + 1, L'\0');
            DragQueryFileW(drop, i, name.data(), len + 1);
            name.resize(len);
            DroppedFiles.push_back(name);
        }
        DragFinish(drop);
        if (Privacy) Privacy->FilesArrived();
        return;
    }
    default:
        break;
    }
    TForm::WndProc(m);
}

// The dialogs the main window opens itself: the theme popup, the settings dialog, the about box
// and the registry backup and restore dialogs.
void TFrmKQMain::OpenThemes() {
    if (Busy) {
        ShowMessageBox(2, BusyText(), 4);
        return;
    }
    if (!skins_) LoadCurrentSkin();
    if (!themePopup_) {
        themePopup_ = new TFrmSkin(this, PageHost(), *skins_);
        themePopup_->OnAlphaChange = [this](int alpha) { SkinApply::SetPanelsAlpha(pnlmain, alpha); };
    }
    const RECT r = BoundsRect();
    themePopup_->SetBounds(r.left + Width() - themePopup_->Width() / 2 - 183, r.top + 30, themePopup_->Width(),
                           themePopup_->Height());
    themePopup_->Show();
}

void TFrmKQMain::OpenSettings(int tab) {
    if (settingsDlg_) {
        settingsDlg_->SelectTab(tab);
        return;
    }
    ShowModalMask(false);
    auto* dialog = new TFrmGobleSettings(this, PageHost());
    settingsDlg_ = dialog;
    dialog->SelectTab(tab);
    dialog->Execute();
    settingsDlg_ = nullptr;
    delete dialog;
    HideModalMask();
}

void TFrmKQMain::OpenAbout() {
    ShowModalMask(false);
    auto* about = new Tfrmabout(this, PageHost());
    about->ShowModal();
    delete about;
    HideModalMask();
}

void TFrmKQMain::OpenBackup() {
    if (Busy) {
        ShowMessageBox(2, BusyText(), 4);
        return;
    }
    ShowModalMask(false);
    {
        TFrmBackup dialog(this, PageHost());
        dialog.ShowModal();
    }
    HideModalMask();
}

void TFrmKQMain::OpenRestore() {
    if (Busy) {
        ShowMessageBox(2, BusyText(), 4);
        return;
    }
    ShowModalMask(false);
    {
        TFrmRestore dialog(this, PageHost());
        dialog.Folder = dataFolder_;
        dialog.ShowModal();
    }
    HideModalMask();
}
