/*
 * Runs the floating monitor window on three timers and the mouse. tmr1 reads the memory load each
 * second and rebuilds the picture only when the visible readings changed; a click on the bar frees
 * memory and starts tmr2, which steps the result balloon; docking at an edge starts tmr3, which
 * slides the window away. The timers share state: a running tmr2 blocks a second click and pauses
 * the slide, and tmr3's Tag holds the docked side even after the slide ended. Painting happens in
 * Draw, which works from the fields these steps leave behind, and the surrounding program is
 * reached through optional callbacks in host_.
 */
#include "tray/uTrayFloat.h"

#include <algorithm>
#include <cmath>

#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmPopupMenuStyle.h"
#include "public/LanguageTexts.h"
#include "public/uSoftUtils.h"
#include "tray/FloatPlacement.h"
#include "tray/TrayArt.h"
#include "tray/TrayConfig.h"
#include "tray/TrayMemory.h"

using namespace classlib;
using namespace kelm;

namespace uTrayFloat {

namespace {
constexpr int kWidth = 296, kHeight = 80;
// The bar covers x 196 to 260 of the 296 pixel window, which leaves 36 pixels on its right for the
// extra reading. FitMessageWidth keeps exactly this distance of 100 pixels from the bar's left to
// the window's right edge.
constexpr int kBarLeft = 196, kBarTop = 8, kBarSize = 64;
constexpr TColor32 kFreedColour = 0xFF33D92F;   // $2FD933
// ReadingsShown computes the graph heights from the same two values, 40 - 27 = 13 rows, so that
// its comparison matches what DrawExtraReading paints.
constexpr int kCpuGraphTop = 27, kCpuGraphBottom = 40;   // the processor graph right of the bar

std::wstring Tr(const wchar_t* section, const wchar_t* key, const wchar_t* def)
{
    return PublicFuns::GetTranslation(section, key, def);
}

// The balloon's words: "Clean out the memory" before the amount freed, or, when nothing was freed,
// a line that says so (never an amount of nothing in the colour of success).
std::wstring FreedMessage(bool freedSome)
{
    return freedSome ? Tr(L"VuskTray", L"TfrmPopupWnd.msg1", L"Clean out the memory")
                     : Tr(L"VuskTray", L"TfrmPopupWnd.msgNothing", L"No memory could be freed");
}

// What the bar's figure is: the memory load, said under the percent (the processor has its own
// reading beside the bar).
std::wstring BarLabel() { return Tr(L"VuskTray", L"frmVuskFloatWnd.lblMemory", L"Memory"); }

// The width of the primary monitor, so docking and sliding are measured against that monitor's
// right edge.
int ScreenWidth() { return GetSystemMetrics(SM_CXSCREEN); }
RECT WorkArea()
{
    // Filled with the whole primary screen first, so there is still a usable rectangle when the
    // work area query fails, as its result is not checked.
    RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}
}  // namespace

// The 206 by 62 size is only a starting value that a derived window replaces. The frame's own
// moving is switched off; TfrmTrayFloat starts the drag itself in HookMouse, where it can tell a
// drag from a click.
TfrmFloatBase::TfrmFloatBase(TComponent* owner, const std::wstring& className) : TForm(owner, className)
{
    BorderStyle = TBorderStyle::bsNone;
    SetBounds(0, 0, 206, 62);
    dfrm1 = new TKelmForm(this);
    dfrm1->Name = L"dfrm1";
    dfrm1->FormBtns = 0;
    dfrm1->SetColor(clNone);
    dfrm1->CanMove = false;
    dfrm1->SetParent(this);
}

// Builds the pictures, bar, menu and timers first, because ReloadLanguage and ReloadSettings at
// the end work on them. Any callback in host may be left empty; each call site tests it before
// use.
TfrmTrayFloat::TfrmTrayFloat(TComponent* owner, TFloatHost host)
    : TfrmFloatBase(owner, L"TfrmTrayFloat"), host_(std::move(host))
{
    Name = L"frmTrayFloat";
    SetBounds(0, 0, kWidth, kHeight);
    dfrm1->OnAfterFormDraw = [this](TObject*, TBitmap32& buf) { Draw(buf); };

    is1 = new TKelmImageStorage(this);
    is1->Name = L"is1";
    // The order here is fixed by the indexes used when drawing: Draw asks for 0, 6 or 7 by load
    // state, and DrawTemperatureReading asks for 2 and for 3 + level. A new picture belongs at the
    // end.
    for (const TBitmap32& b : {TrayArt::Card(0), TrayArt::Balloon(42), TrayArt::Thermometer(), TrayArt::ThermometerFill(0),
                               TrayArt::ThermometerFill(1), TrayArt::ThermometerFill(2), TrayArt::Card(1), TrayArt::Card(2)}) {
        TPngImage png;
        png.AssignFrom(b);
        TPicture picture;
        picture.SetPng(png);
        is1->Images.Add()->SetPicture(picture);
    }

    dprgrsxp1 = new TKelmProgressEX(this);
    dprgrsxp1->Name = L"dprgrsxp1";
    dprgrsxp1->SetBounds(kBarLeft, kBarTop, kBarSize, kBarSize);
    dprgrsxp1->SetImg(dprgrsxp1->ImgBack, TrayArt::BarBack());
    dprgrsxp1->SetImg(dprgrsxp1->ImgFront, TrayArt::BarLevel(0));
    dprgrsxp1->SetImg(dprgrsxp1->ImgWaring, TrayArt::BarLevel(1));
    dprgrsxp1->SetImg(dprgrsxp1->ImgDanger, TrayArt::BarLevel(2));
    dprgrsxp1->SetImg(dprgrsxp1->ImgBtn, TrayArt::BarButton());
    dprgrsxp1->SetImg(dprgrsxp1->ImgAni, TrayArt::BarAnimation());
    dprgrsxp1->AniFrameCount = TrayArt::kBarFrames;
    dprgrsxp1->SetDrawInterval(50);
    dprgrsxp1->SetShowPrecent(true);
    dprgrsxp1->Font().SetColor(clWhite);
    dprgrsxp1->SetParent(dfrm1);
    dprgrsxp1->Prepare();
    dprgrsxp1->OnAfterDraw = [this](TObject*, TBitmap32& buf, const RECT& r) { DrawBarLabel(buf, r); };

    auto* style = new TKelmPopupMenuStyle(this);
    auto* fonts = new TKelmFontStyle(this);
    dpmn = new TKelmPopupMenu(this);
    dpmn->Name = L"dpmn";
    ApplyDefaultSkin(*dpmn, *style, *fonts);
    dpmn->ItemHeight = 26;
    dpmn->MinWidth = 150;

    tmr1 = new TTimer(this);
    tmr1->SetInterval(1000);
    tmr1->OnTimer = [this](TObject*) { Tick(); };
    tmr2 = new TTimer(this);
    tmr2->SetEnabled(false);
    tmr2->SetInterval(50);
    tmr2->OnTimer = [this](TObject*) { BalloonTick(); };
    tmr3 = new TTimer(this);
    tmr3->SetEnabled(false);
    tmr3->SetInterval(30);
    tmr3->OnTimer = [this](TObject*) { TuckTick(); };

    HookMouse(dfrm1, false);
    HookMouse(dprgrsxp1, true);

    // Settings are read again at each show, as the ini file may have changed while the window was
    // hidden, and a window left at an edge is tested for docking again.
    OnShow = [this](TObject*) {
        ReloadSettings();
        DockTest(3);
    };
    OnClose = [this](TObject*, TCloseAction& action) {
        // Closing only hides the form, so the object and its controls stay alive and it can be
        // shown again.
        action = TCloseAction::caHide;
        CloseSaving();
    };

    // Creation: the base sizes, the texts, the first place, the settings.
    msgWidth_ = 0;
    // Both base values must be taken before the first balloon, since FitMessageWidth and the end
    // of BalloonTick calculate from them and would otherwise keep a widened layout.
    baseWidth_ = Width();
    baseBarLeft_ = dprgrsxp1->Left();
    ReloadLanguage();
    const TrayConfig::TConfig& cfg = TrayConfig::Config();
    const POINT p = FloatPlacement::InitialPlace(cfg.FloatX, cfg.FloatY, Width(), Height(), WorkArea());
    SetBounds(p.x, p.y, Width(), Height());
    FinishLoading();
    ReloadSettings();
}

TfrmTrayFloat::~TfrmTrayFloat() = default;

// Gives the frame and the bar the same handlers; the bar flag decides whether a click frees memory
// or opens the popup. A left press sets pressed_, and it becomes either a drag, which clears
// pressed_, or a click when the button comes up with pressed_ still set.
void TfrmTrayFloat::HookMouse(TControl* c, bool bar)
{
    c->OnMouseDown = [this, c, bar](TObject*, TMouseButton b, TShiftState, int x, int y) {
        if (b == TMouseButton::mbRight) {
            const POINT s = c->ClientToScreen(POINT{x, y});
            dpmn->Popup(s.x, s.y, true);
            return;
        }
        if (b != TMouseButton::mbLeft) return;
        downPt_ = POINT{x, y};
        downOnBar_ = bar;
        dragging_ = false;
        pressed_ = true;
    };
    c->OnMouseMove = [this, c](TObject*, TShiftState s, int x, int y) {
        if (!pressed_ || !(s & ssLeft) || dragging_) return;
        // A movement of one pixel still counts as a click; two pixels in either direction turn the
        // press into a drag.
        if (std::abs(x - downPt_.x) >= 2 || std::abs(y - downPt_.y) >= 2) {
            dragging_ = true;
            pressed_ = false;
            // The system's move loop takes over the mouse and the bar may not see the button come
            // up, so its pressed and hover flags are cleared by hand. DrawBarLabel also leaves the
            // label out while either is set.
            dprgrsxp1->MousePressed = false;
            dprgrsxp1->MouseInControl = false;
            // The capture must be released before the system can start its own move loop. The
            // command is SC_MOVE with the caption hit code in its low bits, which moves the window
            // as if it were held by a title bar; SendMessageW returns when the drag is over.
            ReleaseCapture();
            SendMessageW(Handle(), WM_SYSCOMMAND, 0xF012, 0);
        }
    };
    c->OnMouseUp = [this, bar](TObject*, TMouseButton b, TShiftState, int, int) {
        if (b != TMouseButton::mbLeft || !pressed_) return;
        pressed_ = false;
        if (dragging_) return;
        if (bar) FreeMemoryClick();
        else WindowClick();
    };
    c->OnMouseEnter = [this](TObject*) { MouseEntered(); };
    c->OnMouseLeave = [this](TObject*) {
        POINT cur{};
        GetCursorPos(&cur);
        MouseLeft(cur, GetKeyState(VK_LBUTTON) < 0);
    };
}

// Builds the menu anew, because its captions are fixed when the items are made, and sets the font
// that the drawing methods copy and recolour.
void TfrmTrayFloat::ReloadLanguage()
{
    BuildFloatMenu();
    const std::wstring face = PublicFuns::GetTranslation(L"Translation", L"DefaultFont", L"Tahoma");
    const std::wstring size = PublicFuns::GetTranslation(L"Translation", L"DefaultFontSize", L"8");
    font_.SetName(face.empty() ? L"Tahoma" : face);
    // Text that is no number gives 0 from _wtoi, and the lower limit turns that into size 6.
    font_.SetSize(std::max(6, _wtoi(size.c_str())));
    font_.SetColor(0x282828);
    TFont barFont = font_;
    barFont.SetColor(clWhite);
    dprgrsxp1->Font() = barFont;
}

// Takes only ShowTipS from the ini file: the file is read into a copy, so other values changed in
// memory are not overwritten. Settings are saved on every call, not only after a fallback.
void TfrmTrayFloat::ReloadSettings()
{
    TrayConfig::TConfig& cfg = TrayConfig::Config();
    TrayConfig::TConfig fresh = cfg;
    TrayConfig::ReadTrayKeys(fresh, cfg.TrayIniFile);
    cfg.ShowTipS = fresh.ShowTipS;
    const int k = cfg.ShowTipS;
    if (k == TrayConfig::kTipDisk || k == TrayConfig::kTipBoard || k == TrayConfig::kTipCpuTemp || k == TrayConfig::kTipGpu) {
        // A sensor that reports nothing falls back to the processor graph, which is then saved.
        if (!host_.StartTemperature || !host_.StartTemperature(k)) cfg.ShowTipS = TrayConfig::kTipCpuUsage;
    }
    // Has to follow the sensor test, because a failed sensor has just switched ShowTipS to the
    // processor graph, which needs the sampler started here.
    if (cfg.ShowTipS == TrayConfig::kTipNone || cfg.ShowTipS == TrayConfig::kTipCpuUsage) {
        if (host_.StartSampler) host_.StartSampler();
    }
    if (host_.SaveSettings) host_.SaveSettings();
}

void TfrmTrayFloat::BuildFloatMenu()
{
    dpmn->Clear();
    auto add = [&](const std::wstring& caption, int tag, bool checked) {
        auto* it = new TKelmMenuItem();
        it->SetCaption(caption);
        it->Tag = tag;
        it->Checked = checked;
        if (caption != L"-") {
            // The position is captured before the item is added, so it counts from 0 with the
            // separator included: Stay on top 0, Hide 1, separator 2, Settings 3. The click
            // handler sends position 3 to the tray menu's dispatcher, so inserting an item before
            // Settings means changing that number too.
            const int order = dpmn->GetCount();
            it->OnClick = [this, order, tag](TObject*) {
                if (order == 3) {
                    if (host_.TrayMenuClick) host_.TrayMenuClick(tag);
                } else {
                    FloatMenuClick(tag);
                }
            };
        }
        dpmn->Add(it);
    };
    add(Tr(L"VuskTray", L"frmVuskFloatWnd.ppmStayontop", L"Stay on top"), 0, TrayConfig::Config().StayOnTop);
    add(Tr(L"VuskTray", L"frmVuskFloatWnd.ppmHide", L"Hide"), 1, false);
    add(L"-", 0, false);
    add(Tr(L"Translation", L"pmSettings", L"Settings"), 20, false);
}

void TfrmTrayFloat::FloatMenuClick(int tag)
{
    TrayConfig::TConfig& cfg = TrayConfig::Config();
    if (tag == 0) {
        TKelmMenuItem* item = dpmn->GetItem(0);
        // The tick shows the state before the click, so a ticked item means the window is on top
        // now and has to leave that layer. Item 0 is looked up by position and must stay the Stay
        // on top entry.
        const bool ticked = item && item->Checked;
        SetWindowPos(Handle(), ticked ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
        if (item) item->Checked = !ticked;
        cfg.StayOnTop = !ticked;
    } else if (tag == 1) {
        Hide();
        cfg.ShowFloatWnd = false;
    } else {
        // Other tags change nothing, so they leave before the settings are saved.
        return;
    }
    if (host_.SaveSettings) host_.SaveSettings();
}

void TfrmTrayFloat::Tick()
{
    const int load = host_.MemoryLoad ? host_.MemoryLoad() : static_cast<int>(uSoftUtils::GetMemoryLoad());
    dprgrsxp1->SetPosition(load);
    // The state is derived from the position the bar holds after SetPosition, not from the raw
    // load, so level and colour belong to the same figure.
    dprgrsxp1->SetCurStatus(static_cast<TKelmProcessStatus>(TrayMemory::MemoryLoadState(dprgrsxp1->Position())));
    // The frame is drawn again only when what it shows of the readings changed: an idle machine's
    // picture stays the same for minutes, and drawing it costs more than everything else a second.
    std::vector<int> shown = ReadingsShown();
    if (shown == readingsShown_) return;
    readingsShown_ = std::move(shown);
    dfrm1->RebuildFrame();
}

// Whatever Draw takes from the readings has to be listed here, or Tick will miss its change. A
// reading that appears or disappears alters the length of the list and so counts as a change.
// Temperatures are compared rounded: 40.2 and 40.4 both give 40 and cause no redraw.
std::vector<int> TfrmTrayFloat::ReadingsShown() const
{
    const int kind = TrayConfig::Config().ShowTipS;
    std::vector<int> shown{dprgrsxp1->Position(), static_cast<int>(dprgrsxp1->CurStatus()), kind};
    if (kind == TrayConfig::kTipCpuUsage) {
        const uSoftware::TCpuRecord* rec = host_.CpuRecord ? host_.CpuRecord() : nullptr;
        if (!rec) return shown;
        const std::vector<int> heights = TrayMemory::CpuRecordHeights(kCpuGraphBottom - kCpuGraphTop, *rec);
        shown.insert(shown.end(), heights.begin(), heights.end());
    } else if (kind != TrayConfig::kTipNone) {
        double t = 0;
        if (host_.Temperature && host_.Temperature(kind, t))
            shown.insert(shown.end(), {1, static_cast<int>(std::nearbyint(t)), TrayConfig::Config().TmperatureTag});
    }
    return shown;
}

void TfrmTrayFloat::FreeMemoryClick()
{
    // A balloon still on show: the click does nothing.
    if (tmr2->Enabled()) return;
    // Cleared so that the MouseLeft call at the end of the balloon is not swallowed by a flag left
    // from an earlier slide back.
    skipLeave_ = false;
    stepCount_ = 0;
    dprgrsxp1->SetAniActive(true);
    const std::int64_t n = host_.FreeMemory ? host_.FreeMemory() : TrayMemory::FreeUpMemory();
    // Less memory free afterwards (other programs took more meanwhile) is nothing freed, never the
    // size of the drop; nothing freed shows no amount (empty).
    freedText_ = n > 0 ? uSoftUtils::FormatMemorySize(n) : std::wstring();
    // Needs freedText_ from the line before, since the width depends on the message and amount.
    // The direct BalloonTick call then makes step 1 at once instead of after the first interval.
    FitMessageWidth();
    tmr2->SetEnabled(true);
    BalloonTick();
}

void TfrmTrayFloat::FitMessageWidth()
{
    // Measured as the balloon draws it: the message, a gap of 4 pixels and the amount in bold.
    TFont bold = font_;
    bold.SetStyle(fsBold);
    const int w = TextExtentOf(&font_, FreedMessage(!freedText_.empty())).cx +
                  (freedText_.empty() ? 0 : 4 + TextExtentOf(&bold, freedText_).cx);
    // With a new width of 340, for example, grow is 44: the window's left edge moves 44 to the
    // left and the bar goes from 196 to 340 - 100 = 240 inside it, so on the screen the bar does
    // not move.
    const int newWidth = FloatPlacement::BalloonWidth(w, baseWidth_, baseBarLeft_);
    // The bar keeps its distance to the right edge and its place on the screen: the window grows to the left.
    const int grow = newWidth - Width();
    SetBounds(Left() - grow, Top(), newWidth, Height());
    dprgrsxp1->SetBounds(newWidth - (baseWidth_ - baseBarLeft_), dprgrsxp1->Top(), dprgrsxp1->Width(), dprgrsxp1->Height());
    dfrm1->RebuildFrame();
}

// One step every 50 ms. Steps 1 to 25 show only the bar's animation, about 1.25 seconds; from step
// 26 the balloon opens and then stands until step 108, and from 109 it closes.
void TfrmTrayFloat::BalloonTick()
{
    ++stepCount_;
    const int barLeft = BarLeft();
    if (stepCount_ >= 26 && stepCount_ <= 108) {
        if (dprgrsxp1->AniActive()) dprgrsxp1->SetAniActive(false);
        // The balloon opens at 30 pixels and grows by 20 a step up to the bar's left. For a bar at
        // 196 this gives 30, 50 and so on to 190, then 196 at step 35.
        if (msgWidth_ < barLeft) msgWidth_ = std::clamp(std::max(msgWidth_ + 20, 30), 0, barLeft);
    } else if (stepCount_ >= 109) {
        if (msgWidth_ > 0) {
            msgWidth_ -= 20;
            if (msgWidth_ < 30) msgWidth_ = 0;
        }
    }
    // The last step depends on the bar's place: at 196 it is 196 / 30 + 109 = 115. Any width still
    // left is set to 0 here.
    if (stepCount_ >= barLeft / 30 + 109) {
        tmr2->SetEnabled(false);
        msgWidth_ = 0;
        // Back to the base size, the bar where it was on the screen.
        const int shrink = Width() - baseWidth_;
        if (shrink != 0) {
            SetBounds(Left() + shrink, Top(), baseWidth_, Height());
            dprgrsxp1->SetBounds(baseBarLeft_, dprgrsxp1->Top(), dprgrsxp1->Width(), dprgrsxp1->Height());
        }
        dfrm1->RebuildFrame();
        POINT cur{};
        GetCursorPos(&cur);
        // The mouse may have left while the balloon was up, when TuckTick was held back, so
        // leaving is evaluated again with the present cursor position, and the window can dock.
        MouseLeft(cur, false);
        return;
    }
    dfrm1->RebuildFrame();
}

void TfrmTrayFloat::MoveTo(int left, int top) { SetBounds(left, top, Width(), Height()); }

// Stores the side in tmr3's Tag, where DockSide reads it; 0 means not docked. The window may be
// moved sideways first, and the slide starts only for a side other than 0.
void TfrmTrayFloat::DockTest(int topLimit)
{
    const FloatPlacement::TDock d = FloatPlacement::DockTest(Left(), Top(), Width(), ScreenWidth(), topLimit);
    tmr3->Tag = d.Side;
    if (d.Left != Left()) MoveTo(d.Left, Top());
    if (d.Side != 0) tmr3->SetEnabled(true);
}

void TfrmTrayFloat::TuckTick()
{
    // The balloon changes the window's left edge and width, on which the slide is calculated. The
    // timer stays enabled, so the slide goes on once the balloon has ended.
    if (tmr2->Enabled()) return;
    const FloatPlacement::TSlide s = FloatPlacement::TuckStep(DockSide(), Left(), Top(), Width(), ScreenWidth());
    MoveTo(s.Left, s.Top);
    if (s.Done) tmr3->SetEnabled(false);
}

// Brings a docked window back in one move and forgets the side. During the slide itself the mouse
// is ignored, so the window finishes tucking before it can be called back.
void TfrmTrayFloat::MouseEntered()
{
    if (tmr3->Enabled()) return;
    const int side = DockSide();
    if (side == 1 || side == 2) {
        // The next leave event is ignored, so that the move back does not send the window straight
        // into docking again.
        skipLeave_ = true;
        const POINT p = FloatPlacement::ComeBack(side, Left(), Top(), Width(), ScreenWidth());
        MoveTo(p.x, p.y);
    }
    tmr3->SetEnabled(false);
    tmr3->Tag = 0;
}

void TfrmTrayFloat::MouseLeft(POINT cursor, bool leftDown)
{
    if (skipLeave_) {
        skipLeave_ = false;
        return;
    }
    const RECT bar{Left() + BarLeft(), Top() + dprgrsxp1->Top(), Left() + BarLeft() + dprgrsxp1->Width(),
                   Top() + dprgrsxp1->Top() + dprgrsxp1->Height()};
    // No docking within 9 pixels of the bar's right edge, with the left button down or during a
    // slide. With the window at 1000 and the bar ending at 260, cursor positions 1251 to 1269 are
    // passed over.
    if (std::abs(cursor.x - bar.right) <= 9 || leftDown || tmr3->Enabled()) return;
    DockTest(5);
}

RECT TfrmTrayFloat::PopupAnchor() const
{
    return RECT{Left() + BarLeft(), Top(), Left() + Width(), Top() + dprgrsxp1->Height()};
}

void TfrmTrayFloat::WindowClick()
{
    if (host_.ShowPopup) host_.ShowPopup(PopupAnchor(), TrayConfig::Config().ShowTipS);
}

void TfrmTrayFloat::CloseSaving()
{
    tmr1->SetEnabled(false);
    tmr2->SetEnabled(false);
    TrayConfig::Config().FloatX = Left();
    TrayConfig::Config().FloatY = Top();
    if (host_.SaveSettings) host_.SaveSettings();
}

void TfrmTrayFloat::WndProc(TMessage& m)
{
    // Stops the Alt and F10 keys from activating a window menu. The low four bits of a system
    // command are used by Windows itself and must be masked off before comparing.
    if (m.Msg == WM_SYSCOMMAND && (m.WParam & 0xFFF0) == SC_KEYMENU) {
        m.Result = -1;
        return;
    }
    TfrmFloatBase::WndProc(m);
}

// The painting order matters: the balloon goes first so that the card covers its right end.
// Positions count from the bar or the right edge, so they hold for the widened window too.
void TfrmTrayFloat::Draw(TBitmap32& buf)
{
    const int h = buf.Height();
    const int barLeft = BarLeft();
    // 1. The freed-memory balloon left of the bar: the stored balloon widened to its width.
    if (msgWidth_ > 0) {
        const int left = barLeft - msgWidth_;
        // The extra 28 pixels run on under the bar. With the bar at 196 and a width of 30 the
        // balloon covers 166 to 224.
        const TBitmap32 balloon = WidenedBalloon(msgWidth_ + 28);
        if (!balloon.Empty()) buf.Draw(left, 20, balloon);
        {
            TFont white = font_;
            white.SetColor(clWhite);
            TFont bold = font_;
            bold.SetStyle(fsBold);
            bold.SetColor(static_cast<TColor>(RGB(0x33, 0xD9, 0x2F)));
            const std::wstring msg = FreedMessage(!freedText_.empty());
            const SIZE a = TextExtentOf(&white, msg), b = TextExtentOf(&bold, freedText_);
            const int total = a.cx + (freedText_.empty() ? 0 : 4 + b.cx);
            // The text stays left of the bar's circle (the balloon's tail runs on under it), centred in
            // the balloon's room; the window was made wide enough for it (FitMessageWidth).
            const int right = barLeft - 4;
            // While the balloon is still narrow the remaining room is negative and is taken as 0,
            // so the text starts 10 pixels inside and is cut at right. Fully open at 196 with 120
            // pixels of text, it starts at 10 + (192 - 10 - 120) / 2 = 41.
            int x = left + 10 + std::max(0, (right - (left + 10) - total) / 2);
            const int y = 20 + (40 - a.cy) / 2;
            DrawTextOnBmp32(buf, &white, RECT{x, y, std::min<int>(right, x + a.cx), y + a.cy}, msg, tfLeft | tfSingleLine | tfNoPrefix);
            x += a.cx + 4;
            // Without this test a narrow balloon would give the amount a rectangle whose right
            // side lies before its left.
            if (x < right && !freedText_.empty())
                DrawTextOnBmp32(buf, &bold, RECT{x, y, std::min<int>(right, x + b.cx), y + b.cy}, freedText_,
                                tfLeft | tfSingleLine | tfNoPrefix);
        }
        (void)kFreedColour;
    }
    // 2. The card by load state, right-aligned and centred vertically.
    const int state = dprgrsxp1->CurStatus();
    const TBitmap32 card = StoredPicture(state == 0 ? 0 : state == 1 ? 6 : 7);
    buf.Draw(buf.Width() - 94, (h - card.Height()) / 2, card);
    // 3. The extra reading right of the bar.
    DrawExtraReading(buf, barLeft + dprgrsxp1->Width() + 2);
}

void TfrmTrayFloat::DrawBarLabel(TBitmap32& buf, const RECT& r)
{
    // Only where the bar shows its percent: not while it animates or the mouse is over it.
    if (dprgrsxp1->AniActive() || dprgrsxp1->MouseInControl || dprgrsxp1->MousePressed) return;
    TFont f = font_;
    f.SetColor(clWhite);
    f.SetSize(std::max(6, font_.Size() - 1));
    const std::wstring text = BarLabel();
    const SIZE e = TextExtentOf(&f, text);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Below the percent, which stands in the middle of the bar.
    const int top = r.top + h / 2 + 8;
    // A translated word wider than the bar starts at the bar's left edge and is cut at its right
    // one.
    const int left = r.left + std::max(0, (w - static_cast<int>(e.cx)) / 2);
    DrawTextOnBmp32(buf, &f, RECT{left, top, std::min<int>(r.right, left + e.cx), top + e.cy}, text,
                    tfLeft | tfSingleLine | tfNoPrefix);
}

TBitmap32 TfrmTrayFloat::WidenedBalloon(int width) const
{
    TPngImage png;
    png.AssignFrom(is1->Images.GetItem(1)->Picture().Pixels());
    const std::unique_ptr<TPngImage> wide =
        SlicePngToWidth(png, TrayArt::kBalloonCutLeft, TrayArt::kBalloonCutRight, width, clNone, 255);
    TBitmap32 b;
    if (wide) wide->AssignTo(b);
    b.DrawMode = TDrawMode::dmBlend;
    b.CombineMode = TCombineMode::cmMerge;
    return b;
}

TBitmap32 TfrmTrayFloat::StoredPicture(int index) const
{
    TBitmap32 b;
    // Works on a local bitmap, so the blend settings below are made for the returned picture.
    b.Assign(is1->Images.GetItem(index)->Picture().Pixels());
    b.DrawMode = TDrawMode::dmBlend;
    b.CombineMode = TCombineMode::cmMerge;
    return b;
}

void TfrmTrayFloat::DrawExtraReading(TBitmap32& buf, int x)
{
    const int kind = TrayConfig::Config().ShowTipS;
    if (kind == TrayConfig::kTipCpuUsage) {
        const uSoftware::TCpuRecord* rec = host_.CpuRecord ? host_.CpuRecord() : nullptr;
        if (!rec) return;
        TrayMemory::DrawCpuRecord(buf, RECT{x - 3, kCpuGraphTop, x + 18, kCpuGraphBottom}, *rec);
        TFont f = font_;
        f.SetColor(clWhite);
        // Centred under the reading, a little wider than it so the word shows whole.
        DrawTextOnBmp32(buf, &f, RECT{x - 5, 42, x + 20, 55}, L"CPU", tfCenter | tfSingleLine);
        return;
    }
    if (kind == TrayConfig::kTipNone) return;
    double t = 0;
    // Without a sensor value nothing is drawn, and ReadingsShown leaves the value out in the same
    // case.
    if (!host_.Temperature || !host_.Temperature(kind, t)) return;
    // Rounded before drawing, so the fill, its colour level and the text all follow the whole
    // number that ReadingsShown compares.
    DrawTemperatureReading(buf, std::nearbyint(t), x);
}

void TfrmTrayFloat::DrawTemperatureReading(TBitmap32& buf, double t, int x)
{
    TFont f = font_;
    f.SetColor(clWhite);
    const int th = TextExtentOf(&f, L"1").cy;
    // Centres the 17 pixel thermometer, a gap of 2 and the text line as one block. In a height of
    // 80 with 13 pixel text, top is 24 and the text begins at 43.
    const int top = (buf.Height() - 17 - th - 2) / 2;
    buf.Draw(x, top, StoredPicture(2));
    const int level = TrayMemory::TemperatureLevel(host_.CpuVendor ? host_.CpuVendor() : 2, t);
    // Only pictures 3 to 5 are fills, so the level has to be 0, 1 or 2.
    const TBitmap32 fill = StoredPicture(3 + level);
    // The tube's 17 rows stand for 0 to 100 and values beyond are clamped. At 60 the result is
    // 10.2, so the lowest 10 rows of the fill are copied, from its row 7 down, to the same rows of
    // the thermometer.
    const int rows = std::clamp(static_cast<int>(std::nearbyint(t * 17 / 100)), 0, 17);
    if (rows > 0) buf.Draw(RECT{x, top + 17 - rows, x + 11, top + 17}, RECT{0, 17 - rows, 11, 17}, fill);
    const int bottom = top + 17;
    // Clear of the bar, which is drawn over the card's left part.
    DrawTextOnBmp32(buf, &f, RECT{x - 2, bottom + 2, x + 28, bottom + th + 2},
                    TrayMemory::FormatTemperature(t, TrayConfig::Config().TmperatureTag), tfCenter | tfSingleLine);
}

}  // namespace uTrayFloat
