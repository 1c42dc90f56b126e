#include "app/tuneup/UDefragger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmListLook.h"
#include "app/AppArt.h"
#include "app/shell/PageKit.h"
#include "app/tuneup/uFullScreen.h"
#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"
#include "engines/RegCleanFacade.h"
#include "engines/RegScanDefine.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"
#include "public/PublicFuns.h"

using namespace kelm;
using classlib::TColor;
using uDefragHelper::THiveInfo;

namespace {

const TColor kDark = 0x282828;
const TColor kOrange = 0x0071E4;   // RGB(228,113,0)
const TColor kGreen = 0x1E6D31;    // RGB(49,109,30)
const TColor kRed = 0x0615B1;      // RGB(177,21,6)

std::wstring Msg(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"Message", key, def);
}

std::wstring Fixed(double v, int decimals) {
    wchar_t buf[64];
    swprintf(buf, 64, L"%.*f", decimals, v);
    return buf;
}

std::wstring Rate(std::int64_t current, std::int64_t now) {
    if (current <= 0) return L"0.00%";
    return Fixed(static_cast<double>(current - now) / static_cast<double>(current) * 100.0, 2) + L"%";
}

// "%d" once and nothing else with "%": the translation; else the English text.
std::wstring WithNumber(const std::wstring& translated, const std::wstring& english, const wchar_t* mark,
                        const std::wstring& value) {
    auto fill = [&](const std::wstring& t) -> std::wstring {
        const size_t p = t.find(mark);
        if (p == std::wstring::npos || t.find(L'%', p + wcslen(mark)) != std::wstring::npos ||
            t.substr(0, p).find(L'%') != std::wstring::npos)
            return {};
        return t.substr(0, p) + value + t.substr(p + wcslen(mark));
    };
    std::wstring s = fill(translated);
    return s.empty() ? fill(english) : s;
}

}  // namespace

std::wstring FormatHiveSize(std::int64_t size) {
    wchar_t thousands[8] = L",", decimal[8] = L".";
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousands, 8);
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, 8);
    auto group = [&](std::int64_t whole) {
        std::wstring digits = std::to_wstring(whole < 0 ? -whole : whole), out;
        for (size_t i = 0; i < digits.size(); ++i) {
            if (i && (digits.size() - i) % 3 == 0) out += thousands;
            out += digits[i];
        }
        return (whole < 0 ? L"-" : L"") + out;
    };
    auto oneDecimal = [&](double v, const wchar_t* unit) {
        const std::int64_t tenths = static_cast<std::int64_t>(std::llround(v * 10));
        return group(tenths / 10) + decimal + std::to_wstring(tenths % 10) + unit;
    };
    if (size < 1024) return group(size) + L" Bytes";
    if (size < 1048576) return oneDecimal(size / 1024.0, L" KB");
    if (size >= 1073741824) return oneDecimal(size / 1073741824.0, L" GB");
    return oneDecimal(size / 1048576.0, L" MB");
}

TFrmRegDefragger::TFrmRegDefragger(classlib::TComponent* owner, IPageHost& host)
    : TPageFrame(owner, L"FrmRegDefragger", &host) {
    SetBounds(0, 0, 710, 485);
    Font().SetName(L"Arial");
    Font().SetSize(9);
    pantop = PageKit::NewTopBar(this, this);
    ani1 = new TKelmAnimator(this);
    ApplyDefaultSkin(*ani1);
    ani1->SetBounds(20, 13, 48, 48);
    ani1->SetParent(pantop);
    ani1->SetStatus(WaStart);
    lblstat = new TKelmColorLabel(this);
    lblstat->SetBounds(83, 16, 463, 20);
    lblstat->SetParent(pantop);
    lblinfo = new TKelmLabel(this);
    lblinfo->Name = L"lblinfo";
    lblinfo->SetBounds(85, 42, 462, 20);
    lblinfo->Font().SetColor(0x383838);
    lblinfo->SetParent(pantop);
    btnanalysis = PageKit::NewButton(this, pantop, L"btnanalysis", L"Analyse", 563, 20, 130, 34);
    btndefrag = PageKit::NewButton(this, pantop, L"btndefrag", L"Defrag", 563, 20, 130, 34);
    btndefrag->SetVisible(false);
    // The lines take the room the window gives them; the buttons follow its right edge.
    for (TKelmButton* b : {btnanalysis, btndefrag}) b->Anchors = classlib::akTop | classlib::akRight;
    lblstat->Anchors = classlib::akLeft | classlib::akTop | classlib::akRight;
    lblinfo->Anchors = classlib::akLeft | classlib::akTop | classlib::akRight;
    btnanalysis->OnClick = [this](classlib::TObject*) { btnanalysisClick(); };
    btndefrag->OnClick = [this](classlib::TObject*) { btndefragClick(); };

    vtdefrag = new TKelmListView(this);
    ApplyDefaultSkin(*vtdefrag, *new TKelmScrollStyle(this), *new TKelmScrollStyle(this));
    vtdefrag->SetAlign(classlib::TAlign::alClient);
    vtdefrag->SetViewStyle(WvsReport);
    vtdefrag->SetItemheight(25);
    vtdefrag->SetHeaderHeight(22);
    vtdefrag->SetBorderColor(classlib::clNone);
    vtdefrag->Font().SetColor(0x383838);
    vtdefrag->OnAfterDraw = [this](classlib::TObject*, TBitmap32& dst, const RECT& r) {
        if (vtdefrag->GetItemCount() == 0) DrawEmpty(dst, r);
    };
    vtdefrag->SetParent(this);

    ApplyLanguage();
    LoadStats();
}

TFrmRegDefragger::~TFrmRegDefragger() = default;   // the dialog is owned by the page as a component

void TFrmRegDefragger::ApplyLanguage() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    if (!face.empty()) Font().SetName(face);
    for (TKelmButton* b : {btnanalysis, btndefrag})
        b->SetCaption(PublicFuns::GetTranslation(L"Translation", FormName() + L"." + b->Name + L".caption", b->Caption()));
    ShowLastTime();
    TranslateColumns();
}

void TFrmRegDefragger::LoadStats() {
    classlib::TMemIniFile* ini = Host().Ini();
    if (!ini) return;
    double v = 0;
    lastTime_ = classlib::TryStrToFloat(ini->ReadString(L"Defrag", L"LastTime", L"0"), v) ? v : 0;
    savedTotal_ = classlib::TryStrToFloat(ini->ReadString(L"Defrag", L"Weight", L"0"), v) ? v : 0;
    ShowLastTime();
}

void TFrmRegDefragger::SaveStats() {
    classlib::TMemIniFile* ini = Host().Ini();
    if (lastTime_ == 0 || savedTotal_ <= 0 || !ini) return;
    ini->WriteString(L"Defrag", L"LastTime", classlib::FloatToStrInvariant(lastTime_));
    ini->WriteString(L"Defrag", L"Weight", classlib::FloatToStrInvariant(savedTotal_));
    PublicFuns::SaveIniUnlessLocked(ini);
}

void TFrmRegDefragger::SetState(const std::wstring& text, TColor color, bool bold, bool clear) {
    if (clear) lblstat->ClearText();
    TFontInfo info;
    info.Name = PublicFuns::GetTranslationFont().empty() ? L"Arial" : PublicFuns::GetTranslationFont();
    info.Size = std::max(9, PublicFuns::GetTranslationFontSize());
    info.Color = color;
    info.Style = bold ? classlib::fsBold : 0;
    lblstat->AddText(text, info);
}

void TFrmRegDefragger::ShowLastTime() {
    lblstat->ClearText();
    if (lastTime_ == 0) {
        ani1->SetStatus(Wainfo);
        SetState(Msg(L"NeverDefrag", L"You never defragged the registry!"), kOrange, true, true);
        pantop->Redraw();
        return;
    }
    const long days = static_cast<long>(classlib::Now() - lastTime_);
    SetState(Msg(L"LastDefrag", L"The last time you defragged the registry at:"), kDark, false, true);
    const SYSTEMTIME st = classlib::DateTimeToSystemTime(lastTime_);
    wchar_t d[128] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, d, 128);
    SetState(std::wstring(L" ") + d, days > 30 ? kRed : days < 16 ? kGreen : kOrange, true, false);
    if (days < 16) {
        ani1->SetStatus(WaComplete);
        lblinfo->SetCaption(Msg(L"def15Before", L"Keeping the registry as compact as possible makes your system run faster."));
    } else {
        ani1->SetStatus(days > 30 ? WaWarning : Wainfo);
        const std::wstring english =
            L"There were %d days passed since the last time, immediate to defrag your registry is recommended.";
        lblinfo->SetCaption(WithNumber(Msg(L"def15After", english), english, L"%d", std::to_wstring(days)));
    }
    pantop->Redraw();
}

void TFrmRegDefragger::btnanalysisClick() {
    if (process_) return;   // one analysis per run of the program
    if (RegCleanFacade::IsRegBusy()) {
        Host().ShowMessageBox(2, Msg(L"IsRunning", L"The program is scanning, please wait for the scan done, and try again."),
                              MB_OK);
        return;
    }
    HWND main = HideMainWindow ? Host().OwnerWindow() : nullptr;
    if (main) ShowWindow(main, SW_HIDE);
    process_ = new TFrmProcess(this, Host(), HiveSystem);
    process_->tmr2->SetInterval(AnalysisLimitMs);
    if (ErrorBoxForTests) process_->ShowErrorBox = ErrorBoxForTests;
    std::unique_ptr<TFrmFullSceen> overlay;
    if (HideMainWindow) {
        overlay = std::make_unique<TFrmFullSceen>(nullptr);
        overlay->Show();
    }
    process_->ShowModal();
    process_->Hide();
    overlay.reset();
    if (main) ShowWindow(main, SW_SHOW);
    hives_ = process_->Hives;
    ShowAnalysis();
}

void TFrmRegDefragger::ShowAnalysis() {
    uDefragHelper::THiveInfos kept;
    for (const THiveInfo& h : hives_)
        if (h.CompactSize > 0) kept.push_back(h);
    hives_ = std::move(kept);
    BuildColumns();
    if (hives_.empty()) {
        ShowNothingAnalysed();
        return;
    }
    FillRows();
    ShowRate();
}

void TFrmRegDefragger::ShowNothingAnalysed() {
    // No row and no total: the page says why, and Defrag (which restarts the computer) cannot be used.
    vtdefrag->BeginUpdate();
    vtdefrag->Clear();
    vtdefrag->EndUpdate();
    ani1->SetStatus(WaWarning);
    SetState(Msg(L"DefragNoHive", L"No registry hive could be analysed, so there is nothing to defrag."), kOrange, true,
             true);
    std::wstring why = process_ && !process_->Errors.empty() ? process_->Errors.back() : std::wstring();
    if (why.empty()) why = Msg(L"DefragNoHiveWhy", L"The system did not name any registry hive file that could be read.");
    lblinfo->SetCaption(why);
    btnanalysis->SetVisible(false);
    btndefrag->SetVisible(true);
    btndefrag->SetEnabled(false);
    vtdefrag->Redraw();
    pantop->Redraw();
}

std::int64_t TFrmRegDefragger::CurrentSizeSum() const {
    std::int64_t sum = 0;
    for (const THiveInfo& h : hives_) sum += h.Size;
    return sum;
}

std::int64_t TFrmRegDefragger::NewSizeSum() const {
    std::int64_t sum = 0;
    for (const THiveInfo& h : hives_) sum += h.CompactSize;
    return sum;
}

double TFrmRegDefragger::OverallRate() const {
    const std::int64_t cur = CurrentSizeSum(), now = NewSizeSum();
    return cur > 0 ? static_cast<double>(cur - now) / static_cast<double>(cur) * 100.0 : 0.0;
}

void TFrmRegDefragger::BuildColumns() {
    vtdefrag->BeginUpdate();
    vtdefrag->ClearColumns();
    const int first = std::max(120, vtdefrag->Width() - 360 - GetSystemMetrics(SM_CXVSCROLL) - 4);
    for (int w : {first, 120, 120, 120}) vtdefrag->AddColumn()->Width = w;
    vtdefrag->EndUpdate();
    TranslateColumns();
}

void TFrmRegDefragger::TranslateColumns() {
    static const wchar_t* const kCols[4] = {L"Hive Name", L"Current Size", L"New Size", L"Redundancy Rate"};
    for (int i = 0; i < vtdefrag->GetColumnCount() && i < 4; ++i)
        vtdefrag->GetColumn(i)->Caption = PublicFuns::GetTranslation(
            L"Translation", L"FrmRegDefragger.vtdefrag.Columns[" + std::to_wstring(i) + L"]", kCols[i]);
    vtdefrag->Redraw();
}

void TFrmRegDefragger::FillRows() {
    vtdefrag->BeginUpdate();
    auto add = [this](const std::wstring& caption, std::int64_t cur, std::int64_t now) {
        TKelmLvItem* row = vtdefrag->AddItem();
        row->Caption = caption;
        for (const std::wstring& t : {FormatHiveSize(cur), FormatHiveSize(now), Rate(cur, now)}) {
            auto* s = new TKelmLvSubitem();
            s->Caption = t;
            row->AddSubItem(s);
        }
    };
    for (const THiveInfo& h : hives_) add(h.Name, h.Size, h.CompactSize);
    add(Msg(L"Total", L"Total:"), CurrentSizeSum(), NewSizeSum());
    vtdefrag->EndUpdate();
    // The sizes and the rate take what they need; the hive's name (a registry path) the rest.
    PageKit::FitColumnsToTexts(vtdefrag, 0);
}

void TFrmRegDefragger::ShowRate() {
    const double r = OverallRate();
    const std::wstring t = Fixed(r, 2) + L"%";
    std::wstring s = Msg(L"DefragRate", L"The optimization rate is: %s.");
    if (s.find(L"%s") == std::wstring::npos) s = L"The optimization rate is: %s.";
    const size_t p = s.find(L"%s");
    const std::wstring before = s.substr(0, p), after = s.substr(p + 2);
    SetState(before, kDark, true, true);
    SetState(t, r <= 4.9 ? kGreen : kOrange, true, false);
    if (!after.empty()) SetState(after, kDark, true, false);
    if (r <= 4.9) {
        ani1->SetStatus(WaComplete);
        lblinfo->SetCaption(Msg(L"SuggestIgnore", L"You can defrag your registry in the next time."));
    } else {
        ani1->SetStatus(Wainfo);
        lblinfo->SetCaption(Msg(L"SuggestDefrag", L"A defragment is recommended."));
    }
    btnanalysis->SetVisible(false);
    btndefrag->SetVisible(true);
    pantop->Redraw();
}

void TFrmRegDefragger::btndefragClick() {
    if (!process_ || hives_.empty()) return;
    if (Host().ShowMessageBox(3, Msg(L"ComfirmDefrag", L"After optimize, an immediate reboot is necessary. Do you want "
                                                       L"to start optimize the registry?"),
                              MB_YESNO) != IDYES)
        return;
    // The helper saves every hive again right before it hands it over, so nothing changed since the
    // analysis is rolled back at the next start.
    lblinfo->SetCaption(Msg(L"DefragFresh", L"The hives are saved again now, so changes made since the analysis are kept."));
    process_->StartReplace(Handle());
}

void TFrmRegDefragger::WndProc(classlib::TMessage& m) {
    if (m.Msg == msg::WM_HIVE_NOTIFY) {
        if (m.WParam == msg::HIVE_PASS_FINISHED) FinishDefrag(m.LParam);
        m.Result = 0;
        return;
    }
    TPageFrame::WndProc(m);
}

void TFrmRegDefragger::FinishDefrag(LPARAM value) {
    if (value == 0 || !process_) return;
    // Only hives whose replacement was registered count, summed on 64 bits; without one nothing is
    // recorded and no restart is asked for.
    std::int64_t cur = 0, now = 0;
    replacedCount_ = 0;
    for (const THiveInfo& h : process_->Hives)
        if (h.Replaced) {
            ++replacedCount_;
            cur += h.Size;
            now += h.CompactSize;
        }
    replaceReport_ = process_->Helper() ? process_->Helper()->ReplaceReport() : std::wstring();
    if (replacedCount_ == 0) {
        const std::wstring why = process_->Errors.empty() ? std::wstring() : L" " + process_->Errors.back();
        lblinfo->SetCaption(Msg(L"DefragNone", L"No hive was replaced; the computer is not restarted.") + why);
        return;
    }
    lastTime_ = classlib::Now();
    savedTotal_ += static_cast<double>(cur - now) / 1024.0 / 1024.0;
    ShowLastTime();
    SaveStats();
    restartAsked_ = RegScanDefine::RebootWindows();
    btndefrag->SetEnabled(false);
    // The work is done and Windows is restarting: the page closes. Chosen again, it shows the stored
    // values, with no second analysis or replacement offered in this run of the program.
    Hide();
    closed_ = true;
}

void TFrmRegDefragger::DrawEmpty(TBitmap32& dst, const RECT& r) {
    const int areaW = r.right - r.left, areaH = r.bottom - r.top;
    TFont f = Font();
    f.SetColor(kDark);
    if (savedTotal_ > 0) {
        std::wstring s = Msg(L"TotalDefrag", L"A total of %.2f has been compressed.");
        if (s.find(L"%.2f") == std::wstring::npos) s = L"A total of %.2f has been compressed.";
        const size_t p = s.find(L"%.2f");
        TFont b = f;
        b.SetStyle(classlib::fsBold);
        b.SetSize(f.Size() + 1);
        const std::wstring before = s.substr(0, p), number = Fixed(savedTotal_, 2) + L" MB", after = s.substr(p + 4);
        int x = r.left + (areaW - TextExtentOf(&b, s).cx) / 2;
        const int y = r.top + 20, h = TextExtentOf(&b, L"Wg").cy;
        const unsigned fl = tfLeft | tfSingleLine | tfNoPrefix;
        DrawTextOnBmp32(dst, &b, RECT{x, y, r.right, y + h}, before, fl);
        x += TextExtentOf(&b, before).cx + 4;
        TFont g = b;
        g.SetColor(0x1AA93D);
        DrawTextOnBmp32(dst, &g, RECT{x, y, r.right, y + h}, number, fl);
        x += TextExtentOf(&g, number).cx + 4;
        DrawTextOnBmp32(dst, &b, RECT{x, y, r.right, y + h}, after, fl);
    }
    const std::wstring tips[4] = {
        PublicFuns::GetTranslation(L"Translation", L"FrmRegDefragger.lblinfo1.caption",
                                   L"We suggest you to close all other applications before running this function."),
        PublicFuns::GetTranslation(L"Translation", L"FrmRegDefragger.lblinfo2.caption",
                                   L"The system will become unresponsive while analyzing."),
        PublicFuns::GetTranslation(L"Translation", L"FrmRegDefragger.lblinfo3.caption",
                                   L"It will reboot your computer after the registry defrag is finished."),
        PublicFuns::GetTranslation(L"Translation", L"FrmRegDefragger.lblinfo4.caption",
                                   L"Please don't break off registry defrag, otherwise, it will cause unknown consequences.")};
    int w = 0;
    for (const auto& t : tips) w = std::max<int>(w, TextExtentOf(&f, t).cx);
    w = std::min(w, vtdefrag->Width() - 100);
    const int left = r.left + (areaW - w - 10) / 2, top = r.top + (areaH - 150) / 2;
    const TBitmap32 icon = AppArt::ToolIcon(12);
    dst.Draw(left - 48, top + 26, icon);
    for (int i = 0; i < 4; ++i)
        DrawTextOnBmp32(dst, &f, RECT{left + 20, top + 25 * i, r.right, top + 25 * i + 24}, tips[i],
                        tfLeft | tfWordBreak | tfNoPrefix);
}
