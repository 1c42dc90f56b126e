/*
 * Runs the tray program from the claim on the instance slot to the end of the process.
 * RunTrayProgram builds the form and runs the message loop; after that, menu clicks, timer ticks
 * and messages from the main program lead into the form's methods. These share
 * TrayConfig::Config(), which LoadSettings refills, and reach the shell, the registry filter and
 * the main program's start through env_. The floating window and the popup are created at their
 * first use and call back into the form, so the form must outlive both.
 */
#include "tray/UTrayMain.h"

#include <shellapi.h>

#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmPopupMenuStyle.h"
#include "classlib/SysUtils.h"
#include "hardware/Hardware.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"
#include "public/ProductNames.h"
#include "public/ProgramInstance.h"
#include "public/PublicFuns.h"
#include "public/ShellHelpers.h"
#include "public/UserShell.h"
#include "public/pubfun.h"
#include "public/uSoftUtils.h"
#include "public/uSoftware.h"
#include "tray/TrayInstance.h"
#include "tray/TrayMemory.h"
#include "tray/uRegFilterNotify.h"
#include "public/GlobalFuncs.h"
#include "public/uRegNotify.h"

using namespace classlib;
using namespace kelm;

namespace UTrayMain {

namespace {
constexpr const wchar_t* kFormName = L"FrmTrayMain";
constexpr const wchar_t* kProtectService = L"VuskRegNotify";

// The buffer holds the longest path Windows allows, 32767 characters and the closing zero, so a
// deep folder is not cut short.
std::wstring ExeFolderOfProcess()
{
    wchar_t buf[32768] = {};
    GetModuleFileNameW(nullptr, buf, 32768);
    return PublicFuns::AddBackslash(ExtractFilePath(buf));
}

// The board answers with a list, of which the first entry counts; other kinds answer with one
// number. A reading of 0 or less counts as none. Callers must go by the answer and not by value,
// which the board branch may set to such a reading before it answers false.
bool TemperatureOf(int kind, double& value)
{
    Hardware::THardware* hw = Hardware::HardwareInstance();
    if (!hw) return false;
    if (kind == Hardware::kSensorBoard) {
        MainBoard::TSenorArray temps;
        if (!hw->GetSensorValue(kind, 1, temps) || temps.empty()) return false;
        value = temps[0].Value;
        return value > 0;
    }
    double v = 0;
    if (!hw->GetSensorValue(kind, 0, v) || v <= 0) return false;
    value = v;
    return true;
}
std::unique_ptr<uRegFilterNotify::TRegFilterNotify>& RegFilterHolder()
{
    // Built at the first call and kept for the process. The start and free callbacks of DefaultEnv
    // both work on this one holder, so there is at most one filter kept here.
    static std::unique_ptr<uRegFilterNotify::TRegFilterNotify> filter;
    return filter;
}
}  // namespace

void StopProtectionServiceByScm()
{
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) return;
    // The handle is opened with the stop right alone, so an account without that right gets null
    // here and the function ends quietly, as it does when the service is not installed.
    if (SC_HANDLE s = OpenServiceW(scm, kProtectService, SERVICE_STOP)) {
        SERVICE_STATUS st{};
        ControlService(s, SERVICE_CONTROL_STOP, &st);
        CloseServiceHandle(s);
    }
    CloseServiceHandle(scm);
}

// DataFolder stays empty here: RunTrayProgram fills it, and the form's constructor resolves it
// when it is still empty. The two Adjust callbacks also stay empty, which keeps the readers that
// ShowFloatWindow and ShowMonitorPopup set up.
TTrayEnv DefaultEnv()
{
    TTrayEnv e;
    e.ExeFolder = ExeFolderOfProcess();
    // The main program by its full path (never the shell's lookup of the user's classes).
    e.StartProgram = [](const std::wstring& exe, const std::wstring& params) {
        // The parameters travel as one list element and are not split at spaces; an empty string
        // gives an empty list, not one empty argument.
        ShellHelpers::StartProgram(exe, params.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{params});
    };
    // The registry filter over the program-wide device client; without a device (or without the
    // rule set) the filter is not kept and protection shows as unavailable.
    e.StartRegFilter = [] {
        // Must come before RegNotify() is asked for below, as the filter is started over that
        // client.
        uRegNotify::CreateRegNotify();
        // The answers go to the dated log of the data folder.
        uRegFilterNotify::SetAnswerLog([](const std::wstring& line) {
            SYSTEMTIME now;
            GetLocalTime(&now);
            const std::wstring file = GlobalFuncs::DailyLogFile(now);
            // Only the file name of the daily log's path is used, set behind the data folder.
            // Without a backslash find_last_of gives npos, npos + 1 is 0, and the whole string is
            // taken as the name.
            GlobalFuncs::WriteDailyLog(L"Registry protection: " + line,
                                       TrayConfig::Config().DataFolder + file.substr(file.find_last_of(L'\\') + 1));
        });
        auto& filter = RegFilterHolder();
        // A filter that is already held is kept, so a second call does not start another one.
        if (!filter) filter = uRegFilterNotify::StartRegFilter(uRegNotify::RegNotify(),
                                                              uRegFilterNotify::LoadRCDataStream(L"REGFILTERINI"));
        // A filter that does not listen is dropped at once, so the answer is false and the next
        // call starts from an empty holder.
        if (filter && !filter->Listening()) filter.reset();
        return filter != nullptr;
    };
    e.FreeRegFilter = [] { RegFilterHolder().reset(); };
    e.StopProtectService = StopProtectionServiceByScm;
    e.ProtectionSwitch = []() -> std::optional<bool> {
        uRegNotify::CreateRegNotify();
        bool on = false;
        // A failed read must stay apart from a switch that is off: ReadProtectionSwitch shows the
        // first as unavailable and the second as off.
        if (!uRegNotify::RegNotify() || !uRegNotify::RegNotify()->RegNotifyGetProtection(on)) return std::nullopt;
        return on;
    };
    e.ShellNotify = [](DWORD m, NOTIFYICONDATAW& d) { return Shell_NotifyIconW(m, &d) != FALSE; };
    e.Terminate = [] { Application().Terminate(); };
    return e;
}

// The order of the steps carries the constructor. The icon and dpmn come first because
// LoadSettings fills the menu and the protection step writes the icon's tip. The folders come
// before LoadSettings, which reads its files from them, and the settings come before the floating
// window and protection, which follow them.
TFrmTrayMain::TFrmTrayMain(TTrayEnv env) : TForm(nullptr, msg::kTrayWindowClass), env_(std::move(env))
{
    Name = kFormName;
    BorderStyle = TBorderStyle::bsNone;
    StayOnTop = true;
    SetCaption(L"Vusk Orbix Tray");
    SetBounds(-200, -200, 10, 10);

    // 1. The icon.
    TrayIcon1 = new VuskTrayIcon::TVuskTrayIcon(this);
    // Set before SetActive, so that the first call to the shell already goes through the
    // replacement. An empty callback leaves the icon's own.
    if (env_.ShellNotify) TrayIcon1->ShellNotify = env_.ShellNotify;
    TrayIcon1->TaskbarWaitMs = env_.TaskbarWaitMs;
    TrayIcon1->SetTip(ProductNames::Names().TrayTitle);
    TrayIcon1->OnMouseUp = [this](TObject*, TMouseButton b, TShiftState, int x, int y) { IconMouseUp(b, x, y); };
    TrayIcon1->SetActive(true);

    auto* style = new TKelmPopupMenuStyle(this);
    auto* fonts = new TKelmFontStyle(this);
    dpmn = new TKelmPopupMenu(this);
    dpmn->Name = L"dpmn";
    ApplyDefaultSkin(*dpmn, *style, *fonts);
    dpmn->ItemHeight = 26;
    dpmn->MinWidth = 50;
    dpmn->OnBeforPopup = [this](TObject*, bool&) { UpdateMenuTicks(); };

    tmr1 = new TTimer(this);
    tmr1->SetInterval(1000);
    // Tries again to show the icon, for instance when the taskbar was not there yet, and switches
    // itself off once the icon is active.
    tmr1->OnTimer = [this](TObject*) {
        TrayIcon1->SetActive(true);
        if (TrayIcon1->Active()) tmr1->SetEnabled(false);
    };
    tmr5 = new TTimer(this);
    // 300000 ms, so the load is looked at once in five minutes.
    tmr5->SetInterval(300000);
    tmr5->OnTimer = [this](TObject*) { AutoFreeTick(); };

    // 2. The folders.
    TrayConfig::TConfig& cfg = TrayConfig::Config();
    // The closing backslash is needed because file names are appended directly, as in MainWindow.
    cfg.ExeFolder = PublicFuns::AddBackslash(env_.ExeFolder);
    cfg.DataFolder = env_.DataFolder.empty() ? TrayConfig::ResolveDataFolder(cfg.ExeFolder) : PublicFuns::AddBackslash(env_.DataFolder);
    cfg.TrayIniFile = cfg.DataFolder + L"config_tray.ini";
    // 3.-4. Settings, language, the menu.
    LoadSettings();
    ApplyLanguage();
    FinishLoading();

    // 5. The floating window.
    ShowFloatWindow(cfg.ShowFloatWnd);
    // 6. Protection as the settings say.
    if (cfg.SysProtect) StartProtection();
    else UpdateProtectionStatus();
    // 7.
    pubfun::TrimOwnWorkingSet();
}

// The popup goes first, since its FloatRedraw callback reads float_. The filter is freed only when
// this form started it, and the protection service is left alone here, unlike in StopProtection.
TFrmTrayMain::~TFrmTrayMain()
{
    delete popup_;
    popup_ = nullptr;
    delete float_;
    float_ = nullptr;
    if (regFilter_ && env_.FreeRegFilter) env_.FreeRegFilter();
    regFilter_ = false;
}

// Only the main program of this program folder, running with at least the tray's rights, is told
// anything: any process of the desktop may show a window of the main window's class.
HWND TFrmTrayMain::MainWindow() const {
    return ProgramInstance::FindProgramWindow(msg::kMainWindowClass,
                                              TrayConfig::Config().ExeFolder + ProductNames::Names().MainExe);
}

// Each step feeds the next: the main keys give the language, the language gives the file, and the
// file gives the menu its captions. The protection switch is read after the main keys, so
// SysProtect ends as the store has it. Starting or stopping protection and showing the floating
// window are left to the callers.
void TFrmTrayMain::LoadSettings()
{
    TrayConfig::TConfig& cfg = TrayConfig::Config();
    TrayConfig::ReadMainKeys(cfg, cfg.DataFolder + L"config.ini");
    ReadProtectionSwitch();
    cfg.LanguageFile = TrayConfig::LanguageFileFor(cfg.ExeFolder, cfg.Language);
    PublicFuns::SetLanguageFile(cfg.LanguageFile);
    PublicFuns::ReloadTranslationFile();
    TrayConfig::ReadTrayKeys(cfg, cfg.TrayIniFile);
    BuildTrayMenu();
}

void TFrmTrayMain::SaveTraySettings()
{
    TrayConfig::TFloatPos pos;
    // A floating window that was never created or is hidden leaves pos at its defaults, so no
    // position of a hidden window is handed on. TrayMenuClick therefore shows or hides the window
    // before it saves.
    if (float_ && float_->HandleAllocated() && float_->Visible()) {
        pos.Visible = true;
        pos.Left = float_->Left();
        pos.Top = float_->Top();
    }
    TrayConfig::SaveTraySettings(TrayConfig::Config(), pos);
}

// The charset is set each time, while an empty face or a size of 0 leaves that part of the font as
// it is. The menu is built again at the end.
void TFrmTrayMain::ApplyLanguage()
{
    TFont f = Font();
    f.SetCharset(static_cast<BYTE>(PublicFuns::GetTranslationCharset()));
    const std::wstring face = PublicFuns::GetTranslationFont();
    if (!face.empty()) f.SetName(face);
    if (PublicFuns::GetTranslationFontSize() > 0) f.SetSize(PublicFuns::GetTranslationFontSize());
    Font() = f;
    BuildTrayMenu();
}

void TFrmTrayMain::BuildTrayMenu()
{
    // The menu is rebuilt at each load of the settings and each language change; without this the
    // entries would pile up.
    dpmn->Clear();
    const std::wstring form = kFormName;
    auto add = [&](const std::wstring& caption, int tag) {
        auto* it = new TKelmMenuItem();
        it->SetCaption(caption);
        it->Tag = tag;
        // The tag is captured by value because the handler runs long after add has returned. The
        // separator gets no handler.
        if (caption != L"-") it->OnClick = [this, tag](TObject*) { TrayMenuClick(tag); };
        dpmn->Add(it);
    };
    add(PublicFuns::GetTranslation(L"VuskTray", form + L".btnShowMain.caption", L"Open Main Program"), 1);
    // This entry must stay second: UpdateMenuTicks and TrayMenuClick find it by its index,
    // GetItem(1), and not by its tag.
    add(PublicFuns::GetTranslation(L"VuskTray", form + L".ppmitem2_2", L"Show Float Window"), 2);
    add(L"-", 0);
    add(PublicFuns::GetTranslation(L"Translation", L"pmSettings", L"Settings"), 20);
    add(PublicFuns::GetTranslation(L"VuskTray", form + L".btnExit.caption", L"Exit"), 30);
}

void TFrmTrayMain::UpdateMenuTicks()
{
    if (TKelmMenuItem* it = dpmn->GetItem(1)) it->Checked = float_ && float_->HandleAllocated() && float_->Visible();
}

// Reached from the menu and, through the host callback, from the floating window, so both must use
// the same tags. An unknown tag does nothing.
void TFrmTrayMain::TrayMenuClick(int tag)
{
    switch (tag) {
    case 1: ShowMainProgram(); break;
    case 2: {
        TKelmMenuItem* it = dpmn->GetItem(1);
        // The tick stands for the state before the click, as UpdateMenuTicks set it when the menu
        // opened. Ticked means hide the window, store false and clear the tick; unticked does the
        // reverse.
        const bool ticked = it && it->Checked;
        ShowFloatWindow(!ticked);
        TrayConfig::Config().ShowFloatWnd = !ticked;
        if (it) it->Checked = !ticked;
        SaveTraySettings();
        break;
    }
    case 20: OpenMainSettings(); break;
    case 30: ExitTray(); break;
    default: break;
    }
}

// Creates the window at the first show and afterwards only hides and shows it again. That is why
// code elsewhere tests float_ for null and then for visibility: null means it was not shown so
// far.
void TFrmTrayMain::ShowFloatWindow(bool show)
{
    if (!show) {
        if (float_) float_->Hide();
        return;
    }
    if (!float_) {
        uTrayFloat::TFloatHost host;
        host.SaveSettings = [this] { SaveTraySettings(); };
        host.TrayMenuClick = [this](int tag) { TrayMenuClick(tag); };
        host.ShowPopup = [this](const RECT& anchor, int kind) { ShowMonitorPopup(anchor, kind); };
        host.MemoryLoad = [] { return static_cast<int>(uSoftUtils::GetMemoryLoad()); };
        host.FreeMemory = [] { return TrayMemory::FreeUpMemory(); };
        host.Temperature = TemperatureOf;
        host.CpuVendor = [] {
            Hardware::THardware* hw = Hardware::HardwareInstance();
            // Without hardware data the answer is 2, a vendor kind that TemperatureLevel judges by
            // the borders 50 and 70.
            return hw && hw->Cpu ? hw->Cpu->VendorKind : 2;
        };
        // Blocks the calling thread for at least a second. When there is still no reading above 0,
        // the updates are stopped again and the answer is false; the hardware object itself stays
        // until RunTrayProgram frees it.
        host.StartTemperature = [](int kind) {
            Hardware::CreateHardware(true);
            Sleep(1000);   // the first readings exist before the first draw
            double v = 0;
            if (TemperatureOf(kind, v)) return true;
            if (Hardware::THardware* hw = Hardware::HardwareInstance()) hw->StopUpdate();
            return false;
        };
        // The float shows the machine's readings; the processes are listed while the popup shows them.
        host.StartSampler = [] { uSoftware::StartSoftwareMonitor(/*watchProcesses=*/false); };
        host.CpuRecord = []() -> const uSoftware::TCpuRecord* {
            uSoftware::TSoftware* sw = uSoftware::SoftwareMonitor();
            // Points into the running monitor and is no copy; null as long as there is no monitor.
            return sw ? &sw->CpuHistory : nullptr;
        };
        // Comes after the defaults, so that a replacement wins, and before the host is moved into
        // the window.
        if (env_.AdjustFloatHost) env_.AdjustFloatHost(host);
        float_ = new uTrayFloat::TfrmTrayFloat(nullptr, std::move(host));
    }
    float_->Show();
    // No taskbar button for the floating window.
    SetWindowLongPtrW(float_->Handle(), GWL_EXSTYLE,
                      (GetWindowLongPtrW(float_->Handle(), GWL_EXSTYLE) | WS_EX_TOOLWINDOW) & ~WS_EX_APPWINDOW);
    float_->dfrm1->RebuildFrame();
    // Runs at each show. The flags make the zeros for place and size count for nothing and leave
    // the focus with the program the user works in.
    if (TrayConfig::Config().StayOnTop)
        SetWindowPos(float_->Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

void TFrmTrayMain::ShowMonitorPopup(const RECT& anchor, int kind)
{
    if (!popup_) {
        uMonitorPopup::TPopupSources src = uMonitorPopup::DefaultSources();
        src.FloatRedraw = [this] {
            // float_ is looked up when the callback runs, since the popup may be there while the
            // floating window is gone or has no handle yet.
            if (float_ && float_->HandleAllocated()) float_->dfrm1->RebuildFrame();
        };
        src.SaveSettings = [this] { SaveTraySettings(); };
        if (env_.AdjustPopupSources) env_.AdjustPopupSources(src);
        popup_ = new uMonitorPopup::TfrmMonitorPopup(nullptr, std::move(src));
    }
    popup_->ShowMonitorPopup(anchor, kind);
}

void TFrmTrayMain::ShowMainProgram()
{
    // With a main window found, this method does not start the program, even when the window fails
    // to answer within 10 seconds; a hung one ends the wait early.
    if (HWND w = MainWindow()) {
        DWORD_PTR r = 0;
        SendMessageTimeoutW(w, msg::WM_KQ_RESTORE, 0, 0, SMTO_ABORTIFHUNG, 10000, &r);
        return;
    }
    if (env_.StartProgram) env_.StartProgram(TrayConfig::Config().ExeFolder + ProductNames::Names().MainExe, L"");
}

void TFrmTrayMain::OpenMainSettings()
{
    Hide();
    if (HWND w = MainWindow()) {
        // Posted and not sent, so the tray does not wait while the main program opens its
        // settings. Without a main window the parameter "-Settings" takes the place of the
        // message.
        PostMessageW(w, msg::WM_KQ_SETTINGS, msg::SETTINGS_TRAY_PAGE, 0);
        return;
    }
    if (env_.StartProgram) env_.StartProgram(TrayConfig::Config().ExeFolder + ProductNames::Names().MainExe, L"-Settings");
}

void TFrmTrayMain::BootCheck()
{
    // The running main program is told (it has nothing to do with it); without one, the main
    // program starts and opens its startup manager. Its window is known by the text it gives it.
    HWND w = MainWindow();
    if (w) {
        wchar_t text[128] = {};
        GetWindowTextW(w, text, 128);
        // The whole text must match. A window with another title is treated as if there were none,
        // which leads to the start with "-BootStartup" below.
        if (std::wstring(text) != ProductNames::Names().AppTitle) w = nullptr;
    }
    if (w) {
        PostMessageW(w, msg::WM_KQ_BOOT_CHECK, 0, 0);
        return;
    }
    if (env_.StartProgram) env_.StartProgram(TrayConfig::Config().ExeFolder + ProductNames::Names().MainExe, L"-BootStartup");
}

void TFrmTrayMain::ExitTray()
{
    // The main program is told before the tray ends and gets up to 10 seconds to handle it. A
    // missing or hung main window does not keep the tray from ending.
    if (HWND w = MainWindow()) {
        DWORD_PTR r = 0;
        SendMessageTimeoutW(w, msg::WM_KQ_TRAY_EXIT, 0, 0, SMTO_ABORTIFHUNG, 10000, &r);
    }
    if (env_.Terminate) env_.Terminate();
}

void TFrmTrayMain::AutoFreeTick()
{
    const TrayConfig::TConfig& cfg = TrayConfig::Config();
    // With a threshold of 80, a load of 80 frees nothing and 81 does.
    if (!TrayMemory::ShouldAutoFree(cfg.AutoOp, static_cast<int>(uSoftUtils::GetMemoryLoad()), cfg.MemValue)) return;
    // The switch and its threshold lie in the data folder, which any process of the user writes: the
    // automatic freeing reaches what the user's own rights reach (the user's processes), never every
    // process of the machine as the user's click on the floating window does.
    UserShell::RunWithUserRights([] {
        TrayMemory::FreeUpMemory();
        return true;
    });
}

void TFrmTrayMain::IconMouseUp(TMouseButton b, int x, int y)
{
    if (b == TMouseButton::mbRight) {
        UpdateMenuTicks();
        dpmn->Popup(x, y, true);
    } else if (b == TMouseButton::mbLeft) {
        ShowMainProgram();
    }
}

void TFrmTrayMain::StartProtection()
{
    // A running filter is kept, so repeated requests do no harm. A missing callback counts as a
    // failed start, and the tip is refreshed in either case, which makes a failure visible.
    if (!regFilter_) regFilter_ = env_.StartRegFilter && env_.StartRegFilter();
    UpdateProtectionStatus();
}

void TFrmTrayMain::ReadProtectionSwitch()
{
    const std::optional<bool> on = env_.ProtectionSwitch ? env_.ProtectionSwitch() : std::nullopt;
    switchUnreadable_ = !on.has_value();
    // A store that fails its check is not used: protection stays off and shows as unavailable.
    TrayConfig::Config().SysProtect = on.value_or(false);
}

TFrmTrayMain::TProtection TFrmTrayMain::ProtectionStatus() const
{
    // Must be asked first: an unreadable store also sets SysProtect to false, and the next line
    // would report it as plainly off.
    if (switchUnreadable_) return TProtection::Unavailable;
    if (!TrayConfig::Config().SysProtect) return TProtection::Off;
    return regFilter_ ? TProtection::On : TProtection::Unavailable;
}

std::wstring TFrmTrayMain::ProtectionText() const
{
    switch (ProtectionStatus()) {
    case TProtection::On: return PublicFuns::GetTranslation(L"Message", L"SysProtectOn", L"System protecting");
    case TProtection::Unavailable:
        return PublicFuns::GetTranslation(L"Message", L"SysProtectUnavailable", L"System protection unavailable");
    default: return PublicFuns::GetTranslation(L"Message", L"SysProtectOff", L"System protection off");
    }
}

void TFrmTrayMain::UpdateProtectionStatus()
{
    // The icon's tip tells whether the registry is watched: on only when the device listens.
    const std::wstring title = ProductNames::Names().TrayTitle;
    // Off shows the title alone; on and unavailable add their text on a second line.
    TrayIcon1->SetTip(ProtectionStatus() == TProtection::Off ? title : title + L"\n" + ProtectionText());
}

// The filter is let go before the service is asked to stop. The service is asked even when this
// form holds no filter.
void TFrmTrayMain::StopProtection()
{
    if (regFilter_ && env_.FreeRegFilter) env_.FreeRegFilter();
    regFilter_ = false;
    if (env_.StopProtectService) env_.StopProtectService();
    UpdateProtectionStatus();
}

void TFrmTrayMain::OnSysProtect(WPARAM wp)
{
    // Any process of the session can post this message: it is a hint, the switch in the protection
    // store (which only administrators change) decides.
    TrayConfig::TConfig& cfg = TrayConfig::Config();
    ReadProtectionSwitch();
    (void)wp;
    // An unreadable switch has set SysProtect to false, so it takes the stop branch like a switch
    // that is off.
    if (cfg.SysProtect) StartProtection();
    else StopProtection();
}

void TFrmTrayMain::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case msg::WM_KQ_LANGUAGE_CHANGED:
        LoadSettings();
        ApplyLanguage();
        // Last, so that the floating window reloads its texts when the new language file is
        // already in place.
        if (float_) float_->ReloadLanguage();
        m.Result = 0;
        return;
    case msg::WM_KQ_SETTINGS:
        LoadSettings();
        ShowFloatWindow(TrayConfig::Config().ShowFloatWnd);
        // Follows ShowFloatWindow, so a window created just now gets the settings too.
        if (float_) float_->ReloadSettings();
        m.Result = 0;
        return;
    case msg::WM_KQ_SYS_PROTECT:
        OnSysProtect(m.WParam);
        m.Result = 0;
        return;
    case msg::WM_TRAY_BOOT_CHECK:
        BootCheck();
        m.Result = 0;
        return;
    case msg::WM_TRAY_UNUSED_2027:
    case msg::WM_TRAY_UNUSED_2042:
        // No sender in this system: 2042 would let any process end the tray; none of them acts.
        m.Result = 0;
        return;
    case WM_QUERYENDSESSION:
        TForm::WndProc(m);
        if (env_.Terminate) env_.Terminate();
        // Set after the base class has run, so that its answer cannot hold up the end of the
        // session.
        m.Result = 1;
        return;
    default:
        TForm::WndProc(m);
    }
}

// Each way out before the form exists destroys the placeholder window. Once the placeholder holds
// the slot, the slot must be freed with that same handle, because ReleaseSlot clears it only for
// the window stored there.
int RunTrayProgram(const std::vector<std::wstring>& args)
{
    // The instance slot holds the first instance's tray window; a hidden placeholder takes the slot
    // until the main form exists.
    HWND probe = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (TrayInstance::ActivatePrevTrayInstance(probe)) {
        DestroyWindow(probe);
        return 0;
    }
    TTrayEnv env = DefaultEnv();
    const std::wstring dataFolder = TrayConfig::ResolveDataFolder(env.ExeFolder);
    if (!TrayConfig::StartAllowed(args, dataFolder)) {
        TrayInstance::ReleaseSlot(probe);
        DestroyWindow(probe);
        return 0;
    }
    // Handed on so that the form uses the very folder StartAllowed was asked about and does not
    // resolve it again.
    env.DataFolder = dataFolder;
    auto& app = Application();
    app.MainFormOnTaskBar = true;
    app.Title = ProductNames::Names().TrayTitle;
    auto* form = new TFrmTrayMain(env);
    app.MainForm = form;
    // From now on a second start restores the tray window.
    TrayInstance::ReleaseSlot(probe);
    // Works only on the slot freed just above. With the placeholder still stored, the call would
    // find a living window of this program, restore that one and leave the form out of the slot.
    TrayInstance::ActivatePrevTrayInstance(form->Handle());
    DestroyWindow(probe);
    app.Run();
    // Needs the form's handle, so it comes before the delete.
    TrayInstance::ReleaseSlot(form->Handle());
    delete form;
    // Comes after the form, whose floating window reads temperatures through the hardware object.
    Hardware::FreeHardware();
    // Ends the process at once, without running static destructors, so whatever needs an orderly
    // end must be done above this line.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}

}  // namespace UTrayMain
