#include "app/settings/uTraySetting.h"

#include <windows.h>

#include <algorithm>
#include <exception>
#include <thread>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "classlib/IniFiles.h"
#include "hardware/Hardware.h"
#include "public/ProductNames.h"
#include "public/LanguageTexts.h"

using namespace kelm;
using classlib::TObject;

namespace {

struct TTip {
    const wchar_t* Key;
    const wchar_t* Text;
    int Code;
};
const TTip kTips[5] = {{L"TIP_CPU_USE", L"CPU Usage", 128},
                       {L"H_ID_MAINBOARD", L"Mainboard Temperature", 16},
                       {L"H_ID_CUP", L"CPU Temperature", 32},
                       {L"H_ID_GRAPHICS_T", L"Graphics Card Temperature", 64},
                       {L"H_ID_DISK", L"Disk Temperature", 8}};

std::wstring TrayText(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"VuskTray", key, def);
}

TfrmTraySetting::TSensors ReadHardware() {
    TfrmTraySetting::TSensors s;
    Hardware::THardware* hw = Hardware::CreateHardware(false);
    if (!hw) {
        s.Failure = L"no hardware information could be made";
        return s;
    }
    hw->Refresh(Hardware::kRefreshAll);
    s.Board = hw->Board && hw->Board->HasTemperature();
    s.Cpu = hw->Cpu && hw->Cpu->HasTemperature();
    s.Graphics = hw->Graphics && hw->Graphics->HasTemperature();
    s.Disk = hw->Disks && hw->Disks->HasTemperature();
    return s;
}

std::wstring Widen(const char* text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (n <= 1) return {};
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, w.data(), n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

}  // namespace

std::function<TfrmTraySetting::TSensors()>& TfrmTraySetting::SensorSource() {
    static std::function<TSensors()> source;
    return source;
}

TfrmTraySetting::TfrmTraySetting(classlib::TComponent* owner, IPageHost& host)
    : TSettingsPage(owner, L"TfrmTraySetting", host) {
    SetBounds(0, 0, 562, 320);
    comboStyle_ = new TKelmComboBoxStyle(this);
    ApplyDefaultSkin(*comboStyle_);
    comboFonts_ = new TKelmFontStyle(this);
    ApplyDefaultMenuFonts(*comboFonts_);
    // The running branding's own title, from the one table of product names.
    ckbx4 = NewCheck(pnlwork, L"ckbx4",
                     std::wstring(L"Display floating window automatically when running ") +
                         ProductNames::Names().AppTitle,
                     48, 41);
    ckbx3 = NewCheck(pnlwork, L"ckbx3", L"Auto-optimization", 48, 96);
    lbl4 = NewLabel(pnlwork, L"lbl4", L"Auto- optimize the memory when memory usage ratio is higher than this value", 48,
                    119, 410, 37);
    lbl4->SetWordBreak(true);
    dtbr1 = new TKelmTrackBar(this);
    dtbr1->Name = L"dtbr1";
    ApplyDefaultSkin(*dtbr1);
    dtbr1->SetBounds(62, 160, 236, 22);
    dtbr1->SetMin(20);
    dtbr1->SetMax(99);
    dtbr1->PageSize = 1;
    dtbr1->SetParent(pnlwork);
    lbl3 = NewLabel(pnlwork, L"lbl3", L"75%", 305, 160, 60);
    ckAssist = NewCheck(pnlwork, L"ckAssist", L"Notice me when someone replied to my post.", 48, 188);
    ckReware = NewCheck(pnlwork, L"ckReware", L"Notice me when someone posted a paid question.", 48, 220);
    ckAssist->Hide();
    ckReware->Hide();
    lblTip = NewLabel(pnlwork, L"lblTip", L"Customize  Floating Window", 48, 250, 180);
    lblTipState = NewLabel(pnlwork, L"lblTipState", L"", 79, 276, 440, 36);
    lblTipState->SetWordBreak(true);
    cbbTips = new TKelmCombobox(this);
    cbbTips->Name = L"cbbTips";
    cbbTips->SetBounds(79, 246, 192, 24);
    cbbTips->SetComboBoxStyle(comboStyle_);
    cbbTips->SetFontStyle(comboFonts_);
    cbbTips->SetVerScrollStyle(scrollStyle_);
    cbbTips->SetParent(pnlwork);
    // "CPU Usage" needs no sensor: offered at once, whatever the sensors say later.
    {
        const bool cpuOnly[5] = {true, false, false, false, false};
        ShowTips(cpuOnly, ShowTipS);
    }
    dtbr1->OnChange = [this](TObject*) {
        UpdatePercent();
        ckbx3->SetChecked(true);
    };
    ckbx3->OnAfterChange = [this](TObject*) { UpdatePercent(); };
    ckbx4->OnAfterChange = [this](TObject*) { UpdatePercent(); };
    tmrwait_ = new classlib::TTimer(this);
    tmrwait_->SetInterval(100);
    tmrwait_->SetEnabled(false);
    tmrwait_->OnTimer = [this](TObject*) {
        if (!worker_ || !worker_->done.load()) return;
        tmrwait_->SetEnabled(false);
        const TSensors s = worker_->sensors;
        worker_.reset();
        failure_ = s.Failure;
        if (failure_.empty()) {
            FillTipList(s.Board, s.Cpu, s.Graphics, s.Disk);
        } else {
            // Only what needs no sensor; the note says why.
            FillTipList(false, false, false, false);
        }
    };
    StartSensorWorker();
    ShowSensorState();
}

TfrmTraySetting::~TfrmTraySetting() {
    // A worker still reading keeps only its own state; nothing of the page is reached from it.
    if (tmrwait_) tmrwait_->SetEnabled(false);
}

void TfrmTraySetting::StartSensorWorker() {
    worker_ = std::make_shared<TWorkerState>();
    std::function<TSensors()> source = SensorSource() ? SensorSource() : std::function<TSensors()>(ReadHardware);
    std::thread([state = worker_, source] {
        try {
            state->sensors = source();
        } catch (const std::exception& e) {
            state->sensors = TSensors{};
            state->sensors.Failure = Widen(e.what());
            if (state->sensors.Failure.empty()) state->sensors.Failure = L"the reading stopped with an error";
        } catch (...) {
            state->sensors = TSensors{};
            state->sensors.Failure = L"the reading stopped with an error";
        }
        state->done.store(true);
    }).detach();
    tmrwait_->SetEnabled(true);
}

std::wstring TfrmTraySetting::FileName() const { return Host().DataFolder() + L"config_tray.ini"; }

void TfrmTraySetting::FormShow() {
    ApplyLanguage();
    // A later showing reads the file again (the tray program writes it too) only while nothing was
    // entered here: what the user entered stays until Save or the dialog's close, whichever tab was
    // visited meanwhile.
    if (InputChanged()) return;
    LoadSettings();
    TakeLoadedState();
}

void TfrmTraySetting::ApplyLanguage() {
    auto tr = [this](const std::wstring& name, const std::wstring& def) {
        return TrayText(L"TfrmTraySetting." + name + L".caption", def);
    };
    for (TKelmCheckBox* c : {ckbx4, ckbx3, ckAssist, ckReware}) {
        c->SetCaption(tr(c->Name, c->Caption()));
        // A box grows to its caption up to the page's right edge (the floating window's names the
        // program, whose title may be long).
        c->SetBounds(c->Left(), c->Top(),
                     std::min(pnlwork->Width() - c->Left(), SettingsKit::TextWidth(checkFonts_->FontNormal, c->Caption()) + 28),
                     c->Height());
    }
    for (TKelmLabel* l : {lbl4, lblTip}) l->SetCaption(tr(l->Name, l->Caption()));
    lblTip->SetBounds(lblTip->Left(), lblTip->Top(), SettingsKit::TextWidth(lblTip->Font(), lblTip->Caption()) + 28,
                      lblTip->Height());
    cbbTips->SetBounds(lblTip->Left() + lblTip->Width() + 1, cbbTips->Top(), cbbTips->Width(), cbbTips->Height());
    lblTipState->Font().SetName(lblTip->Font().Name());
    lblTipState->Font().SetSize(lblTip->Font().Size());
    lblTipState->Font().SetCharset(lblTip->Font().Charset());
    lblTipState->SetBounds(cbbTips->Left(), cbbTips->Top() + cbbTips->Height() + 6,
                           std::max(120, pnlwork->Width() - cbbTips->Left() - 20), lblTipState->Height());
    ShowSensorState();
    pnlwork->Redraw();
}

void TfrmTraySetting::ShowSensorState() {
    if (!filled_) {
        lblTipState->Font().SetColor(0x808080);
        lblTipState->SetCaption(TrayText(L"TfrmTraySetting.SensorsReading", L"Reading the temperature sensors..."));
        lblTipState->Show();
    } else if (!failure_.empty()) {
        lblTipState->Font().SetColor(0x2A30B0);   // RGB(176,48,42)
        lblTipState->SetCaption(SettingsKit::FormatOne(
            TrayText(L"TfrmTraySetting.SensorsFailed", L"No temperature can be offered: %s."),
            L"No temperature can be offered: %s.", failure_));
        lblTipState->Show();
    } else {
        lblTipState->SetCaption(L"");
        lblTipState->Hide();
    }
    lblTipState->Redraw();
}

void TfrmTraySetting::UpdatePercent() { lbl3->SetCaption(std::to_wstring(dtbr1->Position()) + L"%"); }

void TfrmTraySetting::LoadSettings() {
    const std::wstring file = FileName();
    auto read = [&](const wchar_t* key, int def) {
        return static_cast<int>(GetPrivateProfileIntW(L"General", key, def, file.c_str()));
    };
    ckbx4->SetChecked(read(L"ShowFloatWnd", 1) != 0);
    dtbr1->SetPosition(std::clamp(read(L"MemValue", 75), dtbr1->Min(), dtbr1->Max()));
    ckbx3->SetChecked(read(L"AutoOp", 0) != 0);
    ckAssist->SetChecked(read(L"AsistMsg", 1) != 0);
    ckReware->SetChecked(read(L"RewareMsg", 1) != 0);
    ShowTipS = read(L"ShowTipS", 128);
    UpdatePercent();
    int sel = -1;
    for (size_t i = 0; i < TipCodes.size() && sel < 0; ++i)
        if (TipCodes[i] == ShowTipS) sel = static_cast<int>(i);
    SelectTip(sel);
}

void TfrmTraySetting::SelectTip(int index) {
    cbbTips->Setindex(index);
    // No entry chosen shows no entry's text (the list keeps the last one's otherwise).
    if (index < 0) cbbTips->SetText(L"");
}

void TfrmTraySetting::ShowTips(const bool (&offered)[5], int code) {
    cbbTips->Clear();
    TipCodes.clear();
    int sel = -1;
    for (int i = 0; i < 5; ++i) {
        if (!offered[i]) continue;
        cbbTips->AddItem()->Caption = TrayText(kTips[i].Key, kTips[i].Text);
        if (sel < 0 && kTips[i].Code == code) sel = static_cast<int>(TipCodes.size());
        TipCodes.push_back(kTips[i].Code);
    }
    SelectTip(sel);
    cbbTips->SetEnabled(true);
}

void TfrmTraySetting::FillTipList(bool board, bool cpu, bool graphics, bool disk) {
    // A choice the user made while the sensors were read stays chosen (and still counts as a change).
    int picked = -1;
    for (const auto& [input, state] : loaded_)
        if (input == cbbTips && state != std::to_wstring(cbbTips->Getindex())) {
            const int sel = cbbTips->Getindex();
            if (sel >= 0 && sel < static_cast<int>(TipCodes.size())) picked = TipCodes[static_cast<size_t>(sel)];
        }
    const bool offered[5] = {true, board, cpu, graphics, disk};
    ShowTips(offered, ShowTipS);
    filled_ = true;
    // The list came later than the page's other inputs: its choice is taken as loaded on its own.
    TakeLoadedState(cbbTips);
    if (picked >= 0)
        for (size_t i = 0; i < TipCodes.size(); ++i)
            if (TipCodes[i] == picked) cbbTips->Setindex(static_cast<int>(i));
    ShowSensorState();
    pnlwork->Redraw();
}

void TfrmTraySetting::SaveSettings() {
    // Replaced whole through a file written beside it (the data folder is every user process's to
    // write: nothing is written in place there), the tray program's other keys as the file holds them.
    classlib::TMemIniFile ini(FileName());
    auto write = [&](const wchar_t* key, int value) { ini.WriteInteger(L"General", key, value); };
    write(L"ShowFloatWnd", ckbx4->Checked() ? 1 : 0);
    write(L"AutoOp", ckbx3->Checked() ? 1 : 0);
    write(L"MemValue", dtbr1->Position());
    write(L"AsistMsg", ckAssist->Checked() ? 1 : 0);
    write(L"RewareMsg", ckReware->Checked() ? 1 : 0);
    // Without a chosen entry (the list not filled yet, or the stored code offered by none) the
    // stored code stays: the tray program reads a code it does not know as CPU usage.
    const int sel = cbbTips->Getindex();
    const int code = sel >= 0 && sel < static_cast<int>(TipCodes.size()) ? TipCodes[sel] : ShowTipS;
    write(L"ShowTipS", code);
    ini.UpdateFile();
}
