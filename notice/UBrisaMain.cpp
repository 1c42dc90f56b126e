#include "notice/UBrisaMain.h"

#include <shellapi.h>

#include <algorithm>
#include <cmath>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "app/SkinApply.h"
#include "app/USkinItem.h"
#include "classlib/SysUtils.h"
#include "engines/ExamHelper.h"
#include "engines/OptUtility.h"
#include "public/DataFolder.h"
#include "public/ExclusionList.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"
#include "public/ProductNames.h"
#include "public/ProductPicture.h"
#include "public/ProgramInstance.h"
#include "public/PublicFuns.h"
#include "public/ShellHelpers.h"
#include "system/uChangeRecords.h"

using namespace classlib;
using namespace kelm;

namespace UBrisaMain {

namespace {

const wchar_t* const kGeneral = L"General";
const wchar_t* const kBrisa = L"Brisa";
constexpr int kIdleLoadLimit = 20;   // percent: the scan waits while the processor is busier
constexpr TColor kPlainText = 0x383838;
constexpr TColor kValueText = 0x0071E4;

std::wstring Tr(const wchar_t* key, const wchar_t* def) { return PublicFuns::GetTranslation(kBrisa, key, def); }

std::wstring TranslationFontName() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    return face.empty() ? L"Tahoma" : face;
}

int TranslationFontSize() {
    const int size = PublicFuns::GetTranslationFontSize();
    return size > 0 ? size : 8;
}

void UseTranslationFont(TFont& f, int extra) {
    f.SetName(TranslationFontName());
    f.SetCharset(static_cast<BYTE>(PublicFuns::GetTranslationCharset()));
    f.SetSize(TranslationFontSize() + extra);
}

RECT WorkArea() {
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

ULONGLONG FileTimeValue(const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

std::wstring ClassOf(HWND w) {
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    return name;
}

// Logo picture Kind (0, 1, 2) of the frame, kLogoSize pixels square: a rounded tile in the
// branding's colours with a white sparkle, edges smoothed by 4 x 4 sampling.
TBitmap32 DrawLogo(int kind) {
    static const TColor32 tops[3] = {0xFF3C8CE6u, 0xFF34B15Au, 0xFFFF9A2Eu};
    static const TColor32 bottoms[3] = {0xFF1E5AAAu, 0xFF1E7A3Au, 0xFFE0561Cu};
    const int n = TFrmCleanupHint::kLogoSize;
    TBitmap32 bmp(n, n);
    bmp.Clear(0);
    const double r = n * 0.22, c = (n - 1) / 2.0;
    auto inTile = [&](double x, double y) {
        const double dx = std::max(0.0, std::abs(x - n / 2.0) - (n / 2.0 - r));
        const double dy = std::max(0.0, std::abs(y - n / 2.0) - (n / 2.0 - r));
        return dx * dx + dy * dy <= r * r;
    };
    // A four-pointed star: |dx|^0.5 + |dy|^0.5 below a bound.
    auto inStar = [&](double x, double y) {
        const double dx = std::abs(x - c - 0.5) / (n * 0.36), dy = std::abs(y - c - 0.5) / (n * 0.36);
        return std::sqrt(dx) + std::sqrt(dy) <= 1.0;
    };
    const TColor32 top = tops[kind % 3], bottom = bottoms[kind % 3];
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            int tile = 0, star = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                    if (inTile(px, py)) ++tile;
                    if (inStar(px, py)) ++star;
                }
            if (!tile) continue;
            const double t = double(y) / (n - 1), w = star / 16.0;
            auto mix = [&](int shift) {
                const double base = ((top >> shift) & 0xFF) * (1 - t) + ((bottom >> shift) & 0xFF) * t;
                return static_cast<TColor32>(base * (1 - w) + 255 * w + 0.5) << shift;
            };
            bmp.SetPixel(x, y, static_cast<TColor32>(tile * 255 / 16) << 24 | mix(16) | mix(8) | mix(0));
        }
    return bmp;
}

// One result line: the plain text around the value, the value itself bold and coloured.
void FillResultLine(TKelmColorLabel& label, const std::wstring& text, const wchar_t* mark, const std::wstring& value) {
    label.ClearText();
    std::wstring before, after;
    if (!SplitAtPlaceholder(text, mark, before, after)) return;
    TFontInfo plain;
    plain.Name = TranslationFontName();
    plain.Size = TranslationFontSize();
    plain.Color = kPlainText;
    TFontInfo strong = plain;
    strong.Size += 1;
    strong.Style = fsBold;
    strong.Color = kValueText;
    label.AddText(before + L" ", plain);
    label.AddText(value, strong);
    label.AddText(after, plain);
}

}  // namespace

// ---- helpers -----------------------------------------------------------------------------------

std::wstring ResolveNoticeDataFolder(const std::wstring& exeFolder, const std::wstring& appDataFolder) {
    return DataFolder::ChooseDataFolder(exeFolder, appDataFolder);
}

int TCpuSampler::Load() {
    FILETIME idle{}, kernel{}, user{};
    if (!GetSystemTimes(&idle, &kernel, &user)) return 0;
    // Kernel time includes the idle time.
    const ULONGLONG i = FileTimeValue(idle), t = FileTimeValue(kernel) + FileTimeValue(user);
    const bool first = !primed_;
    const ULONGLONG di = i - idle_, dt = t - total_;
    primed_ = true;
    idle_ = i;
    total_ = t;
    if (first || dt == 0 || di > dt) return 0;
    return static_cast<int>((dt - di) * 100 / dt);
}

bool IsDesktopOrShell(HWND window) {
    if (!window) return false;
    if (window == GetDesktopWindow() || window == GetShellWindow()) return true;
    const std::wstring cls = ClassOf(window);
    return cls == L"Progman" || cls == L"WorkerW";
}

bool FullScreenAppActive(const TWindowAtPoint& windowAt, int screenWidth, int screenHeight) {
    const POINT corners[4] = {{1, 1}, {screenWidth - 1, 1}, {1, screenHeight - 1}, {screenWidth - 1, screenHeight - 1}};
    HWND first = nullptr;
    for (const POINT& p : corners) {
        HWND w = windowAt(p);
        if (!w) return false;
        if (HWND root = GetAncestor(w, GA_ROOT)) w = root;
        if (IsDesktopOrShell(w)) return false;
        if (!first) first = w;
        else if (w != first) return false;
    }
    return true;
}

bool FullScreenAppActive() {
    return FullScreenAppActive([](POINT p) { return WindowFromPoint(p); }, GetSystemMetrics(SM_CXSCREEN),
                               GetSystemMetrics(SM_CYSCREEN));
}

bool SplitAtPlaceholder(const std::wstring& text, const std::wstring& mark, std::wstring& before, std::wstring& after) {
    const size_t at = text.rfind(mark);
    if (at == std::wstring::npos) return false;
    before = text.substr(0, at);
    size_t end = at + mark.size();
    // "%ss" counts as one placeholder, as "%s" followed by its letter once more.
    while (end < text.size() && text[end] == mark.back()) ++end;
    after = text.substr(end);
    return true;
}

TNoticeTotals CountTotals(const TTrashHelper& engine) {
    TNoticeTotals t;
    for (int i = 0; i < engine.GetCount(); ++i) {
        const TBaseItem* item = engine.GetItem(i);
        if (!item || !item->Checked) continue;
        if (item->RuleType == TrashRules::kRuleTrash) t.TrashBytes += item->FoundSize;
        else if (item->RuleType == TrashRules::kRuleTrace) t.TraceCount += item->FoundCount;
    }
    return t;
}

void TickAsTheCheckup(TTrashHelper& engine, const std::wstring& ignoreFile) {
    // The checkup's own choice: its ignore list (junk by name under TrashType, traces under
    // TraceType) only unticks; a category off by default counts only when the administrators' store
    // holds it among the chosen items.
    std::vector<uExamBase::TIgnoreItem> ignore;
    if (FileExists(ignoreFile)) {
        const TMemIniFile ini(ignoreFile);
        for (const int kind : {uExamBase::kAreaJunk, uExamBase::kAreaTraces}) {
            TStringList keys;
            ini.ReadSection(uExamBase::kIgnoreSections[kind], keys);
            for (const std::wstring& key : keys) ignore.push_back(uExamBase::TIgnoreItem{kind, 0, key});
        }
    }
    const std::vector<uExamBase::TIgnoreItem> chosen =
        uExamBase::ChoiceItems(uChangeRecords::GuardedList(uExamBase::kChosenListName));
    for (int i = 0; i < engine.GetCount(); ++i) {
        TBaseItem* item = engine.GetItem(i);
        if (!item) continue;
        // Cookies and applications are never walked: they do not count.
        if (item->RuleType == TrashRules::kRuleTrash)
            item->Checked = uExamBase::CheckupTicks(item->Recommended, &ignore, &chosen, uExamBase::kAreaJunk, 0,
                                                    item->TranName);
        else if (item->RuleType == TrashRules::kRuleTrace)
            item->Checked = uExamBase::CheckupTicks(item->Recommended, &ignore, &chosen, uExamBase::kAreaTraces, 0,
                                                    item->TranName);
        else
            item->Checked = false;
    }
}

TNoticeEnv DefaultEnvironment() {
    TNoticeEnv env;
    wchar_t buf[32768] = {};
    GetModuleFileNameW(nullptr, buf, 32768);
    env.ExeFolder = IncludeTrailingBackslash(ExtractFilePath(buf));
    env.AppDataFolder = PublicFuns::AppDataFolder();
    auto sampler = std::make_shared<TCpuSampler>();
    env.CpuLoad = [sampler] { return sampler->Load(); };
    env.FullScreen = [] { return FullScreenAppActive(); };
    // The main program by its full path (never the shell's lookup of the user's classes).
    env.Launch = [](const std::wstring& exe, const std::wstring& params) {
        return ShellHelpers::StartProgram(exe, params.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{params});
    };
    env.FatalMessage = [](const std::wstring& text) {
        MessageBoxW(nullptr, text.c_str(), ProductNames::Names().NoticeAppTitle, MB_OK | MB_ICONERROR);
    };
    env.End = [] { Application().Terminate(); };
    return env;
}

// ---- the notice --------------------------------------------------------------------------------

TFrmCleanupHint::TFrmCleanupHint(const TNoticeEnv& env) : TForm(nullptr, L"TFrmCleanupHint"), env_(env) {
    Name = L"FrmCleanupHint";
    SetCaption(L"Cleanup hint");
    BorderStyle = TBorderStyle::bsNone;
    StayOnTop = true;
    env_.ExeFolder = IncludeTrailingBackslash(env_.ExeFolder);
    if (!env_.RuleText) env_.RuleText = [] { return OptUtility::LoadRulesResource(L"NOTICECFG"); };
    if (!env_.CpuLoad) env_.CpuLoad = [] { return 0; };
    if (!env_.FullScreen) env_.FullScreen = [] { return false; };
    // Only the main program of this program folder, running with at least our rights, is told to
    // start the checkup: any process of the desktop may show a window of the main window's class.
    if (!env_.FindMainWindow)
        env_.FindMainWindow = [main = env_.ExeFolder + ProductNames::Names().MainExe] {
            return ProgramInstance::FindProgramWindow(msg::kMainWindowClass, main);
        };
    if (!env_.Launch) env_.Launch = [](const std::wstring&, const std::wstring&) { return false; };
    if (!env_.FatalMessage) env_.FatalMessage = [](const std::wstring&) {};
    if (!env_.End) env_.End = [] {};

    // Starts just below the work area, at its right edge.
    const RECT work = WorkArea();
    SetBounds(work.right - kWidth, work.bottom, kWidth, kHeight);

    KelmForm1 = new TKelmForm(this);
    KelmForm1->Name = L"KelmForm1";
    KelmForm1->SetParent(this);
    FormStyle1 = new TKelmFormStyle(this);
    ApplyDefaultSkin(*KelmForm1, *FormStyle1);
    KelmForm1->FormBtns = 0;
    KelmForm1->CanMove = true;
    KelmForm1->SetCaption(ProductNames::Names().NoticeTitle);
    designedForm_.Assign(FormStyle1->ImgForm);
    designedForm_.DrawMode = FormStyle1->ImgForm.DrawMode;
    designedForm_.CombineMode = FormStyle1->ImgForm.CombineMode;
    // The three brandings' logos; this program always shows the third, ours: the product icon's picture.
    logs = new TKelmBMP32Storage(this);
    logs->Name = L"logs";
    for (int i = 0; i < 3; ++i)
        logs->Images.Add()->Bmp.Assign(i == 2 ? ProductPicture::Picture(kLogoSize) : DrawLogo(i));
    KelmForm1->ImgLogo = std::make_unique<TBitmap32>();
    KelmForm1->ImgLogo->Assign(logs->Images.GetItem(2)->Bmp);
    KelmForm1->ImgLogo->DrawMode = TDrawMode::dmBlend;
    KelmForm1->ImgLogo->CombineMode = TCombineMode::cmMerge;
    const TKelmPadding pad = KelmForm1->GetFormSplit();
    const int left = pad.Left + 18, right = kWidth - pad.Right - 18;
    const int top = pad.Top + KelmForm1->CaptionHeight() + 14;

    lblinfo = new TKelmLabel(this);
    lblinfo->Name = L"lblinfo";
    lblinfo->SetParent(KelmForm1);
    lblinfo->SetBounds(left, top, right - left, 44);
    lblinfo->SetWordBreak(true);
    lblinfo->Font().SetColor(0x303030);
    lblinfo->Font().SetStyle(fsBold);

    lbltrash = new TKelmColorLabel(this);
    lbltrash->Name = L"lbltrash";
    lbltrash->SetParent(KelmForm1);
    lbltrash->SetBounds(left, top + 56, right - left, 24);
    lbltrace = new TKelmColorLabel(this);
    lbltrace->Name = L"lbltrace";
    lbltrace->SetParent(KelmForm1);
    lbltrace->SetBounds(left, top + 84, right - left, 24);

    fonts = new TKelmFontStyle(this);
    ApplyDefaultMenuFonts(*fonts);
    pmstyle = new TKelmPopupMenuStyle(this);
    pmbtn = new TKelmPopupMenu(this);
    ApplyDefaultSkin(*pmbtn, *pmstyle, *fonts);
    pmbtn->ItemHeight = 25;
    pmbtn->MinWidth = 220;

    btnclean = new TKelmMenuButton(this);
    btnclean->Name = L"btnclean";
    btnclean->SetParent(KelmForm1);
    const int bw = 150, bh = 32;
    btnclean->SetBounds(right - bw, kHeight - pad.Bottom - bh - 16, bw, bh);
    ApplyDefaultSkin(*btnclean);
    btnclean->BtnMenu = pmbtn;
    btnclean->OnLeftBtnClick = [this](TObject*) { CleanNow(); };

    tmr1 = new TTimer(this);
    tmr1->SetEnabled(false);
    tmr1->SetInterval(env_.IdleInterval);
    tmr1->OnTimer = [this](TObject*) {
        if (env_.CpuLoad() < kIdleLoadLimit && !env_.FullScreen()) {
            tmr1->SetEnabled(false);
            StartScan();
        }
    };
    Timer1 = new TTimer(this);
    Timer1->SetEnabled(false);
    Timer1->SetInterval(env_.SlideInterval);
    Timer1->OnTimer = [this](TObject*) { SlideStep(); };
    Timer2 = new TTimer(this);
    Timer2->SetEnabled(false);
    Timer2->SetInterval(env_.FullScreenInterval);
    Timer2->OnTimer = [this](TObject*) {
        if (env_.FullScreen()) return;
        Timer2->SetEnabled(false);
        Reveal();
    };
    OnClose = [this](TObject*, TCloseAction& action) {
        action = TCloseAction::caHide;
        End();
    };
    FinishLoading();
}

TFrmCleanupHint::~TFrmCleanupHint() {
    for (TTimer* t : {tmr1, Timer1, Timer2}) t->SetEnabled(false);
    // Every end that read the settings writes the daily check's state back (a missing config.ini is
    // made then); only the end for want of a language file writes nothing.
    if (saveAtEnd_) SaveConfig();
    engine_.reset();
}

DWORD TFrmCleanupHint::WindowExStyle() const {
    // No taskbar button, above the other windows.
    return (TForm::WindowExStyle() & ~static_cast<DWORD>(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
}

bool TFrmCleanupHint::Start() {
    LoadConfig();
    if (!brisaCheck_) {
        End();
        return false;
    }
    if (!LoadLanguage(language_)) {
        // Nothing is saved: the program ends at once.
        saveAtEnd_ = false;
        state_ = TState::Ended;
        env_.FatalMessage(L"Can not load language file, please re-install the program to fix the issue.");
        env_.End();
        return false;
    }
    BuildButtonMenu();
    rules_.SetText(env_.RuleText());
    LoadExclusions(ExtractFilePath(configPath_) + L"exclusions.dat");
    HandleNeeded();
    engine_ = std::make_unique<TTrashHelper>(&rules_, filter_, &exclusions_, Handle());
    engine_->SetKeepCookies(&cookies_);
    engine_->Threaded = false;
    // Only junk and traces reach the notice, and of them the categories the checkup would clean; the
    // others are not walked at all.
    engine_->TypeMask = (1 << TrashRules::kRuleTrash) | (1 << TrashRules::kRuleTrace);
    engine_->CheckedOnlyScan = true;
    engine_->LoadRules();
    TickAsTheCheckup(*engine_, ExtractFilePath(configPath_) + kCheckupIgnoreFile);
    if (env_.CpuLoad() >= kIdleLoadLimit) {
        state_ = TState::WaitingIdle;
        tmr1->SetEnabled(true);
    } else {
        StartScan();
    }
    return state_ != TState::Ended;
}

void TFrmCleanupHint::LoadConfig() {
    const std::wstring beside = env_.ExeFolder + L"config.ini";
    configPath_ = FileExists(beside) ? beside
                                     : ResolveNoticeDataFolder(env_.ExeFolder, env_.AppDataFolder) + L"config.ini";
    const TMemIniFile ini(configPath_);
    language_ = ini.ReadString(kGeneral, L"Language", L"English");
    if (Trim(language_).empty()) language_ = L"English";
    brisaCheck_ = ini.ReadBool(kGeneral, L"BrisaCheck", true);
    TakeSkin(ini);
    // [Brisa] TrashSize and TraceSize, which the settings page shows, change nothing here: the notice
    // tells whatever was found.
    saveAtEnd_ = true;
}

void TFrmCleanupHint::TakeSkin(const TMemIniFile& ini) {
    // The title band wears the colour of the main window's skin, as its section tabs do; the designed
    // blue under the designed look.
    const classlib::TColor colour = SkinApply::ThemeSelectionColour(ini.ReadString(L"GUI", L"ThemeFile", L""),
                                                                    env_.ExeFolder, USkinItem::ReadPackageKeys(ini));
    FormStyle1->SetImgForm(SkinApply::TintToColour(designedForm_, colour));
    KelmForm1->RebuildFrame();
}

bool TFrmCleanupHint::SaveConfig() {
    // Only this key changes: every other key of the file is the other programs' and stays as the
    // file holds it now (the settings object replays just this write onto the current file, under
    // the lock every writer of config.ini takes).
    TMemIniFile ini(configPath_);
    ini.WriteBool(kGeneral, L"BrisaCheck", brisaCheck_);
    return ini.UpdateFile();
}

bool TFrmCleanupHint::LoadLanguage(const std::wstring& name) {
    // Only a language the list offers, else English.
    std::wstring offered = name;
    const std::wstring file = LanguageTexts::OfferedLanguageFile(env_.ExeFolder, offered);
    if (!FileExists(file)) return false;
    languageFile_ = file;
    PublicFuns::SetLanguageFile(file);
    PublicFuns::ReloadTranslationFile();
    pubfun::SetLanguageFile(file);
    pubfun::ReloadTranslationFile();
    ApplyLanguage();
    return true;
}

void TFrmCleanupHint::ApplyLanguage() {
    UseTranslationFont(Font(), 0);
    UseTranslationFont(KelmForm1->CaptionFont, 0);
    for (TFont* f : {&fonts->FontNormal, &fonts->FontOver, &fonts->FontDown, &fonts->FontDisable})
        UseTranslationFont(*f, 0);
    UseTranslationFont(btnclean->Font(), 0);
    UseTranslationFont(lblinfo->Font(), 2);
    ShowHeadline();
    btnclean->SetCaption(Tr(L"btnClean", L"Clean Now"));
    // The frame's close button ends the notice as "Remind Later" does.
    FormStyle1->BtnCloseHint = PublicFuns::GetTranslation(L"GUI", L"ButtonClose", L"Close");
    if (KelmForm1->BtnClose) {
        KelmForm1->BtnClose->Hint = FormStyle1->BtnCloseHint;
        KelmForm1->BtnClose->ShowHint = true;
    }
    btnclean->LeftHint = btnclean->Caption();
}

void TFrmCleanupHint::BuildButtonMenu() {
    pmbtn->Clear();
    auto* later = new TKelmMenuItem();
    later->Name = L"PmActive";
    later->SetCaption(Tr(L"PmActive", L"Remind Later"));
    later->Checked = true;
    later->OnClick = [this](TObject*) { RemindLater(); };
    pmbtn->Add(later);
    auto* never = new TKelmMenuItem();
    never->Name = L"PmNever";
    never->SetCaption(Tr(L"PmNever", L"Never Show Again"));
    never->OnClick = [this](TObject*) { NeverShowAgain(); };
    pmbtn->Add(never);
}

void TFrmCleanupHint::LoadExclusions(const std::wstring& fileName) {
    // Every exclusion of the user counts: an entry left out would be counted as junk here and
    // cleaned by the main program's checkup.
    TStringList lines;
    ExclusionList::LoadExclusionFile(fileName, lines);
    ExclusionList::TDerivedExclusions derived;
    ExclusionList::DeriveExclusions(lines, derived);
    exclusions_ = derived.CleanExclusions;
    cookies_ = derived.Cookies;
}

void TFrmCleanupHint::StartScan() {
    if (!engine_ || state_ == TState::Scanning || state_ == TState::Ended) return;
    state_ = TState::Scanning;
    // Runs inside this call; the engine's reports arrive as direct calls of WndProc.
    engine_->StartScan();
}

void TFrmCleanupHint::WndProc(TMessage& m) {
    if (m.Msg == msg::WM_TRASH_NOTIFY) {
        if (m.WParam == msg::TRASH_SCAN_END && m.LParam == static_cast<LPARAM>(msg::TRASH_RUN_MARK)) ScanFinished();
        m.Result = 0;
        return;
    }
    TForm::WndProc(m);
}

void TFrmCleanupHint::ScanFinished() {
    if (state_ != TState::Scanning) return;
    totals_ = CountTotals(*engine_);
    totalsKnown_ = true;
    // Shown whatever the totals are.
    ShowNotice();
}

std::wstring TFrmCleanupHint::TrashLine() const { return lbltrash->GetText(); }

std::wstring TFrmCleanupHint::TraceLine() const { return lbltrace->GetText(); }

RECT TFrmCleanupHint::RestingBounds() const {
    const RECT work = WorkArea();
    return RECT{work.right - kWidth, work.bottom - kHeight, work.right, work.bottom};
}

void TFrmCleanupHint::ShowHeadline() {
    // Nothing found at all: the headline says so instead of telling of junk.
    if (totalsKnown_ && totals_.TrashBytes == 0 && totals_.TraceCount == 0)
        lblinfo->SetCaption(Tr(L"NoNeedClean", L"No junk files or traces were found on your computer."));
    else
        lblinfo->SetCaption(Tr(L"NeedClean", L"Your computer hard working to create many of junk files for you."));
}

void TFrmCleanupHint::ShowNotice() {
    ShowHeadline();
    // Shown whatever was found: nothing found reads "0 Bytes" and 0.
    FillResultLine(*lbltrash, Tr(L"NeedCleanTrash", L"%s trash files have been found."), L"%s",
                   FormatByteSize(totals_.TrashBytes));
    const wchar_t* traces = L"%d items of traces have been found.";
    FillResultLine(*lbltrace,
                   LanguageTexts::ForCount(Tr(L"NeedCleanTrace", traces), totals_.TraceCount, traces,
                                           L"%d item of traces has been found."),
                   L"%d",
                   std::to_wstring(totals_.TraceCount));
    if (env_.FullScreen()) {
        state_ = TState::WaitingScreen;
        Timer2->SetEnabled(true);
        return;
    }
    Reveal();
}

void TFrmCleanupHint::Reveal() {
    state_ = TState::Sliding;
    slideTag_ = 0;
    const RECT work = WorkArea();
    SetBounds(work.right - kWidth, work.bottom, kWidth, kHeight);
    Show();
    KelmForm1->ApplySkinPic();
    Timer1->SetEnabled(true);
}

void TFrmCleanupHint::SlideStep() {
    slideTag_ += 10;
    const int rest = RestingBounds().top;
    int top = Top() - slideTag_ / 2;
    if (top <= rest) {
        top = rest;
        Timer1->SetEnabled(false);
        KelmForm1->SetTopMost(true);
        state_ = TState::Shown;
    }
    SetBounds(Left(), top, kWidth, kHeight);
}

void TFrmCleanupHint::CleanNow() {
    if (state_ == TState::Ended) return;
    Hide();
    if (HWND main = env_.FindMainWindow()) PostMessageW(main, msg::WM_KQ_ONEKEY_CHECKUP, 0, 0);
    else env_.Launch(env_.ExeFolder + ProductNames::Names().MainExe, L"-c");
    End();
}

void TFrmCleanupHint::RemindLater() {
    if (state_ == TState::Ended) return;
    Hide();
    End();
}

void TFrmCleanupHint::NeverShowAgain() {
    if (state_ == TState::Ended) return;
    brisaCheck_ = false;
    SaveConfig();
    Hide();
    End();
}

void TFrmCleanupHint::End() {
    if (state_ == TState::Ended) return;
    state_ = TState::Ended;
    for (TTimer* t : {tmr1, Timer1, Timer2}) t->SetEnabled(false);
    env_.End();
}

}  // namespace UBrisaMain
