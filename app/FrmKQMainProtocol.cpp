// The main window's side of the protocol with the other programs: the tray and notice programs'
// messages, the command line a later start hands over (WM_COPYDATA), dropped files, the start
// switches and the page codes they name.
#include "app/FrmKQMainProtocol.h"

#include <shellapi.h>

#include "app/FrmKQMain.h"
#include "app/cleaner/uTabSysClean.h"
#include "app/home/uHome.h"
#include "app/monitor/uTabSysMon.h"
#include "app/privacy/uTabPrivacy.h"
#include "app/settings/UGobleSettings.h"
#include "app/tuneup/UTabsysTune.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/Messages.h"
#include "public/ProductNames.h"
#include "public/UServicesFun.h"

using namespace classlib;
using namespace kelm;

std::vector<std::wstring> SplitCommandArgs(const std::wstring& commandLine, bool hasProgram) {
    std::vector<std::wstring> out;
    if (Trim(commandLine).empty()) return out;
    // A leading program name keeps the first real argument from being read as one.
    const std::wstring line = hasProgram ? commandLine : L"x " + commandLine;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
    if (!argv) return out;
    for (int i = 1; i < argc; ++i) out.push_back(argv[i]);
    LocalFree(argv);
    return out;
}

int StartModeFromArgs(const std::vector<std::wstring>& args) {
    if (args.empty()) return 2;
    const std::wstring a = LowerCase(args[0]);
    if (a == L"-s") return 0;
    if (a == L"-c") return 1;
    return 2;
}

namespace MessageTrust {
namespace {
std::function<bool()>& Answer() {
    static std::function<bool()> answer;
    return answer;
}
}  // namespace

unsigned long OwnIntegrityLevel() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
    unsigned long level = 0;
    DWORD len = 0;
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &len);
    std::vector<unsigned char> buf(len ? len : 64);
    if (GetTokenInformation(token, TokenIntegrityLevel, buf.data(), static_cast<DWORD>(buf.size()), &len)) {
        const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buf.data());
        const UCHAR count = *GetSidSubAuthorityCount(label->Label.Sid);
        if (count > 0) level = *GetSidSubAuthority(label->Label.Sid, count - 1u);
    }
    CloseHandle(token);
    return level;
}

bool LowerSendersAdmitted() {
    if (Answer()) return Answer()();
    // A level that cannot be read is taken as the highest: nothing handed over is trusted then.
    const unsigned long level = OwnIntegrityLevel();
    return level == 0 || level > SECURITY_MANDATORY_MEDIUM_RID;
}

void SetLowerSendersAdmitted(std::function<bool()> answer) { Answer() = std::move(answer); }
}  // namespace MessageTrust

void AllowDropMessages() {
    if (classlib::OsFacts().RealVersion().Major < 6) return;
    // Below the high level the filter stays shut: drops and hand-overs then come only from
    // processes of this level or above.
    if (!MessageTrust::LowerSendersAdmitted()) return;
    HMODULE user = LoadLibraryW(L"user32.dll");
    if (!user) return;
    using TFilter = BOOL(WINAPI*)(UINT, DWORD);
    if (auto f = reinterpret_cast<TFilter>(reinterpret_cast<void*>(GetProcAddress(user, "ChangeWindowMessageFilter")))) {
        f(WM_DROPFILES, 1);
        f(WM_COPYDATA, 1);
        f(73, 1);
    }
    FreeLibrary(user);
}

bool ReadHandedOverLine(const COPYDATASTRUCT* cds, std::wstring& line) {
    if (!cds || cds->dwData != msg::kCopyDataCommandLine || cds->cbData % sizeof(wchar_t) != 0 ||
        cds->cbData > 65536 * sizeof(wchar_t))
        return false;
    line.assign(static_cast<const wchar_t*>(cds->lpData), cds->cbData / sizeof(wchar_t));
    return true;
}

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
    // The tray program takes the message only as a hint and acts on the key in the file.
    if (ini_) {
        ini_->WriteBool(L"General", L"SysProtect", on);
        ini_->UpdateFile();
    }
    if (HWND tray = FindWindowW(msg::kTrayWindowClass, nullptr))
        PostMessageW(tray, msg::WM_KQ_SYS_PROTECT, on ? 1 : 0, 0);
}

void TFrmKQMain::StartTrayProgram() {
    if (FindWindowW(msg::kTrayWindowClass, nullptr)) return;
    const std::wstring tray = start_.ProgramFolder + ProductNames::Names().TrayExe;
    if (!FileExists(tray)) return;
    ShellExecuteW(nullptr, nullptr, tray.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TFrmKQMain::WndProc(TMessage& m) {
    switch (m.Msg) {
    case WM_DEVICECHANGE:
        // A drive plugged in or removed: the sections tell the pages that list drives.
        for (TPageFrame* p : std::initializer_list<TPageFrame*>{Home, Clean, Tune, Privacy, Monitor})
            if (p) p->Perform(m.Msg, m.WParam, m.LParam);
        break;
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
