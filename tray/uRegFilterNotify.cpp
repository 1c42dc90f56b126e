/*
 * Asks the user about registry changes that the filter client reports, and sends the answer back
 * to that client. StartRegFilter loads the rule set, creates the filter and begins listening. A
 * wait thread then wakes on an event, fetches one notification and posts it to the filter's
 * message-only window, whose procedure builds the notice on the thread that owns the window. The
 * notice counts down, answers at most once through SendAnswer and closes, which posts its own
 * pointer to the same window for deletion. The set of live notices, guarded by a mutex, tells that
 * window whether such a pointer still stands for a form.
 */
#include "tray/uRegFilterNotify.h"

#include <shellapi.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "classlib/SafeFormat.h"
#include "public/GlobalFuncs.h"
#include "public/LanguageTexts.h"
#include "public/PublicFuns.h"
#include "public/uSoftUtils.h"

using namespace classlib;
using namespace vusk;

namespace uRegFilterNotify {

namespace {

// Carries a notice's pointer in lParam. The receiver looks the pointer up in g_notices before
// using it.
constexpr UINT WM_REGFILTER_FREE = WM_APP + 0x126;
constexpr TColor kBandColour = 40447;  // orange, as BGR value

// Guards g_notices only. The mutex is not recursive and the notice's destructor takes it, so no
// notice may be deleted while it is held.
std::mutex g_noticeLock;
std::set<TfrmRegFilterNotify*> g_notices;
// The window that deletes closed notices, set by the filter's constructor and cleared by its
// destructor. While it is null, a closing notice is hidden but posts nothing.
HWND g_reaper = nullptr;

// The log is a function-local static, so it exists from the first use on. The returned reference
// lets SetAnswerLog replace it in place.
TAnswerLog& AnswerLog() {
    static TAnswerLog log;
    return log;
}

std::wstring T(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"RegFilter", key, def);
}

// The top byte of argb is the alpha, so argb 0 gives a fully transparent image. The other drawing
// helpers start from that and set only the pixels they need.
TPngImage Solid(int w, int h, std::uint32_t argb) {
    TPngImage p;
    p.CreateBlank(COLOR_RGBALPHA, 8, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.SetPixel(x, y, argb);
    return p;
}

// A rounded button strip of `cells` states, each w x h: normal, over, down, disabled.
TPngImage ButtonStrip(int w, int h, int cells, std::uint32_t base) {
    // The cells lie side by side, cell c starting at x = c * w. Pixels not set below stay
    // transparent.
    TPngImage p = Solid(w * cells, h, 0);
    // Added to each colour channel: over is lighter, down is darker. For the green button
    // 0xFF2C9A40 red is 44, giving 62 for over and 20 for down. The disabled cell gets a fixed
    // grey instead.
    const int shade[4] = {0, 18, -24, 0};
    for (int c = 0; c < cells; ++c) {
        auto ch = [&](int shift) {
            // The clamp keeps a channel from spilling into its neighbour. The menu's white strip
            // has 255 + 18 = 273 for over, cut back to 255, so over looks like normal there, while
            // down becomes 231.
            int v = static_cast<int>((base >> shift) & 0xFF) + shade[c % 4];
            return static_cast<std::uint32_t>(std::clamp(v, 0, 255));
        };
        std::uint32_t fill = 0xFF000000u | ch(16) << 16 | ch(8) << 8 | ch(0);
        if (c == 3) fill = 0xFFB8B8B8u;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The second half narrows each 2 x 2 corner area to its outermost pixel, so just
                // that one pixel per corner stays transparent.
                const bool corner = (x < 2 || x >= w - 2) && (y < 2 || y >= h - 2) &&
                                    ((x == 0 || x == w - 1) && (y == 0 || y == h - 1));
                if (corner) continue;
                p.SetPixel(c * w + x, y, fill);
            }
        // The dividing line of the split button.
        if (w > 124) {
            // The 124 here must equal the ButtonSplitX the notice sets, or the drawn line and the
            // clickable border drift apart. The 24 pixel wide menu strip never gets here.
            for (int y = 4; y < h - 4; ++y) p.SetPixel(c * w + 124, y, 0x80FFFFFFu);
            // The drop-down arrow of the menu part.
            const int ax = c * w + 124 + (w - 124) / 2, ay = h / 2 - 2;
            // Rows of 7, 5, 3 and 1 pixels form a triangle pointing down. For the 150 x 30 button
            // the centre column is 124 + 13 = 137 within the cell and the first row is y = 13.
            for (int row = 0; row < 4; ++row)
                for (int x = ax - 3 + row; x <= ax + 3 - row; ++x) p.SetPixel(x, ay + row, 0xFFFFFFFFu);
        }
    }
    return p;
}

// The check box strip in the check box's cell order: clear and ticked for each of normal, over,
// down and disabled (cell 2 * state + ticked).
TPngImage CheckStrip() {
    const int s = 14;
    TPngImage p = Solid(s * 8, s, 0);
    const std::uint32_t frames[4] = {0xFF7A8699u, 0xFF00A0FFu, 0xFF005A9Eu, 0xFFB0B0B0u};
    const std::uint32_t fills[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFDCEBFAu, 0xFFF0F0F0u};
    for (int c = 0; c < 8; ++c) {
        // Cell 5, for example, is ticked (odd) and in state 2, down.
        const bool checked = (c % 2) == 1;
        const int state = c / 2;
        const std::uint32_t tick = state == 3 ? 0xFF9A9A9Au : 0xFF1E6D31u;
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x) {
                const bool edge = x == 0 || y == 0 || x == s - 1 || y == s - 1;
                p.SetPixel(c * s + x, y, edge ? frames[state] : fills[state]);
            }
        if (checked)
            for (int i = 0; i < 4; ++i) {
                // Two strokes, each two pixels thick: columns 3 to 6 go down from y = 6 to 9, then
                // columns 7 to 10 go up again from 9 to 6.
                p.SetPixel(c * s + 3 + i, 6 + i, tick);
                p.SetPixel(c * s + 3 + i, 7 + i, tick);
                p.SetPixel(c * s + 7 + i, 9 - i, tick);
                p.SetPixel(c * s + 7 + i, 8 - i, tick);
            }
    }
    return p;
}

// The shield of the title band, 40 x 40.
TPngImage Shield() {
    TPngImage p = Solid(40, 40, 0);
    for (int y = 4; y < 36; ++y) {
        // Rows 4 to 19 are 28 pixels wide. From row 20 on each side loses one pixel per row, so
        // the tip closes at row 34, where half reaches 0.
        const int half = y < 20 ? 14 : std::max(0, 14 - (y - 20));
        for (int x = 20 - half; x < 20 + half; ++x) p.SetPixel(x, y, 0xFFFFFFFFu);
        // The green inside keeps a white margin of two pixels on each side and stops once half is
        // 3 or less, which leaves the tip white.
        for (int x = 22 - half; x < 18 + half && half > 3; ++x) p.SetPixel(x, y, 0xFF2C9A40u);
    }
    return p;
}

TPngImage ProgramIcon(const std::wstring& file) {
    TPngImage png = Solid(16, 16, 0);
    HICON icon = nullptr;
    // Only the small icon is asked for. An empty path or a file without an icon gives the
    // transparent 16 x 16 image, so the caller needs no separate case. An icon received here
    // belongs to this function and is destroyed at the end.
    if (file.empty() || ExtractIconExW(file.c_str(), 0, nullptr, &icon, 1) == 0 || !icon) return png;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 16;
    // A negative height makes the bitmap top-down, so pixel i lies in column i % 16 of row i / 16
    // when it is copied below.
    bi.bmiHeader.biHeight = -16;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bmp && bits) {
        auto* px = static_cast<std::uint32_t*>(bits);
        // The result is made fully opaque, so the icon's transparent parts must show the notice's
        // white background. Without this fill they would come out black.
        std::fill(px, px + 256, 0xFFFFFFFFu);
        HGDIOBJ old = SelectObject(dc, bmp);
        DrawIconEx(dc, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL);
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back in first.
        SelectObject(dc, old);
        // GDI may batch its drawing. The flush makes sure the icon has reached the bitmap memory
        // before px is read directly.
        GdiFlush();
        // The alpha byte that DrawIconEx leaves behind is not reliable for every icon, so it is
        // dropped and replaced by 0xFF.
        for (int i = 0; i < 256; ++i) png.SetPixel(i % 16, i / 16, 0xFF000000u | (px[i] & 0xFFFFFFu));
    }
    if (bmp) DeleteObject(bmp);
    DeleteDC(dc);
    DestroyIcon(icon);
    return png;
}

TVuskLabel* Label(TForm* owner, TWinControl* parent, int x, int y, int w, int h) {
    auto* l = new TVuskLabel(owner);
    l->SetAutoSize(false);
    l->SetParent(parent);
    l->SetBounds(x, y, w, h);
    l->SetTransparent(true);
    return l;
}

}  // namespace

// StartNotice passes this text as the default when it looks up the group's name in the
// translations. Ids outside 1 to 5 give an empty text.
std::wstring DefaultGroupDescription(int groupId) {
    switch (groupId) {
    case 1: return L"Some program is changing the default browser";
    case 2: return L"Some program is changing the startup";
    case 3: return L"Some program is trying to install driver or service";
    case 4: return L"Some program Attempts to hijack the executable program";
    case 5: return L"Some program is trying to change the IE home page";
    default: return L"";
    }
}

// Joins key, subkey and value name: key path A\B with subkey Run and value App reads A\B\Run[App].
// Without a value name the brackets are left out; a name that is empty or only blanks and tabs
// reads [(Default)]. Other names keep their own spaces.
std::wstring NoticeKeyText(const uRegNotify::TNotification& n) {
    std::wstring s = n.KeyPath;
    if (!n.SubKey.empty()) s += L"\\" + n.SubKey;
    if (n.HasValueName) {
        std::wstring v = n.ValueName;
        const size_t a = v.find_first_not_of(L" \t");
        s += L"[" + (a == std::wstring::npos ? std::wstring(L"(Default)") : n.ValueName) + L"]";
    }
    return s;
}

// The reference is writable. A notice reads Seconds and TickMs in StartNotice, so a change reaches
// notices started afterwards, not a countdown already running.
TNoticeTiming& NoticeTiming() {
    static TNoticeTiming t;
    return t;
}

// An empty function switches LogAnswer back to the daily log.
void SetAnswerLog(TAnswerLog log) { AnswerLog() = std::move(log); }

void LogAnswer(const std::wstring& line) {
    if (AnswerLog()) AnswerLog()(line);
    else GlobalFuncs::WriteDailyLog(L"Registry protection: " + line);
}

// --- The notice.

TfrmRegFilterNotify::TfrmRegFilterNotify(uRegNotify::TRegNotify* client, const TRegFilterPosition& group,
                                         std::unique_ptr<uRegNotify::TNotification> notification)
    : TForm(nullptr, kNoticeWindowClass), client_(client), group_(group), notification_(std::move(notification)) {
    {
        std::lock_guard<std::mutex> g(g_noticeLock);
        g_notices.insert(this);
    }
    Name = L"frmRegFilterNotify";
    BorderStyle = TBorderStyle::bsNone;
    StayOnTop = true;
    Position = TPosition::poScreenCenter;
    SetCaption(L"Vusk Orbix");
    const int w = 497, h = 301;
    const int sx = GetSystemMetrics(SM_CXSCREEN), sy = GetSystemMetrics(SM_CYSCREEN);
    SetBounds((sx - w) / 2, (sy - h) / 2, w, h);
    SetColor(clWhite);

    TFont font;
    font.SetName(L"Tahoma");
    font.SetSize(9);
    Font() = font;

    skin_ = std::make_unique<TVuskNcResource>(nullptr);
    skin_->FormCaption.Height = 30;
    skin_->FormCaption.SetColorBkgr(kBandColour);
    skin_->FormCaption.Font.SetColor(clWhite);
    skin_->FormCaption.Font.SetStyle(fsBold);
    skin_->FormBorder.ShowNotDWM = false;
    skin_->FormBorder.Left = skin_->FormBorder.Top = skin_->FormBorder.Right = skin_->FormBorder.Bottom = 1;
    skin_->FormBorder.SetColorBkgr(kBandColour);
    skin_->FormClient.ColorBkgr = clWhite;
    skin_->FormLogo.ImgBtn = Shield();
    skin_->BeginLoading();
    skin_->FinishLoading();
    paintor = new TVuskNcPaintor(this);
    paintor->SetShowBtns(NcBtn(TVuskNcBtnEnum::wnbLogo));
    paintor->SetResource(skin_.get());

    // The client area inside the frame: 497 less two 1 pixel borders is 495, and 301 less the 30
    // pixel caption and two borders is 269. All controls below are placed in these measures, so
    // the bottom panel starts at 269 - 48 = 221.
    const int cw = w - 2, ch = h - 30 - 2;
    pnl1 = new TVuskPanel(this);
    pnl1->SetParent(this);
    pnl1->SetBounds(0, 0, cw, 78);
    pnl1->SetPicture(TVuskPanelState::WpsNormal, Solid(cw, 78, 0xFFFF9E00u));  // 40447 as ARGB
    img1 = new TVuskImage(this);
    img1->SetParent(pnl1);
    img1->SetBounds(16, 18, 40, 40);
    img1->SetPng(Shield());
    lblTitle = Label(this, pnl1, 70, 10, cw - 84, 20);
    lblDesc = Label(this, pnl1, 70, 32, cw - 84, 40);
    for (TVuskLabel* l : {lblTitle, lblDesc}) {
        l->Font().SetColor(clWhite);
        l->Font().SetStyle(fsBold);
        l->Font().SetHeight(-16);
        l->SetWordWrap(true);
    }

    lblProgram = Label(this, this, 16, 92, 120, 18);
    img2 = new TVuskImage(this);
    img2->SetParent(this);
    img2->SetBounds(16, 114, 16, 16);
    edtProgramName = Label(this, this, 38, 114, cw - 54, 36);
    edtProgramName->SetWordWrap(true);
    lblKey = Label(this, this, 16, 156, 120, 18);
    edtKeyname = Label(this, this, 16, 178, cw - 32, 36);
    edtKeyname->Name = L"edtKeyname";
    edtKeyname->SetWordWrap(true);
    for (TVuskLabel* l : {lblProgram, lblKey}) l->Font().SetStyle(fsBold);
    for (TVuskLabel* l : {edtProgramName, edtKeyname}) l->Font().SetColor(0x282828);

    pnl2 = new TVuskPanel(this);
    pnl2->SetParent(this);
    pnl2->SetBounds(0, ch - 48, cw, 48);
    pnl2->SetPicture(TVuskPanelState::WpsNormal, Solid(cw, 48, 0xFFF2F4F7u));
    ckbRemind = new TVuskCheckBox(this);
    ckbRemind->SetParent(pnl2);
    ckbRemind->SetBounds(16, 15, 230, 18);
    ckbRemind->SetImgCheckBox(CheckStrip());
    ckbRemind->SetTextOffset(6);
    ckbRemind->SetTransparent(true);

    wspmn1 = new TVuskPopupMenu(this);
    wspmn1->Alpha = 235;
    wspmn1->ItemHeight = 25;
    wspmn1->MinWidth = 160;
    wspmn1->ImgBack = Solid(24, 24, 0xFFFFFFFFu);
    wspmn1->ImgSplit = TVuskPadding{2, 2, 2, 2};
    wspmn1->ImgItem = ButtonStrip(24, 25, 4, 0xFFFFFFFFu);
    wspmn1->ItemSplit = TVuskPadding{3, 0, 3, 0};
    wspmn1->ImgLine = Solid(10, 1, 0xFFD9D9D9u);
    btnAllow = new TVuskMenuButton(this);
    btnAllow->SetParent(pnl2);
    btnAllow->SetBounds(cw - 16 - 150, 9, 150, 30);
    btnAllow->ImgButton = ButtonStrip(150, 30, 4, 0xFF2C9A40u);
    btnAllow->BtnStateCount = 4;
    // The part left of this line answers Allow through OnLeftBtnClick; the part to its right
    // belongs to the menu in BtnMenu.
    btnAllow->ButtonSplitX = 124;
    btnAllow->BtnMenu = wspmn1;
    btnAllow->Font().SetColor(clWhite);
    btnAllow->Font().SetStyle(fsBold);
    btnAllow->OnLeftBtnClick = [this](TObject*) { AllowClick(); };

    tmr1 = new TTimer(this);
    // The timer stays off until StartNotice has set the counter and the texts that TimerTick uses.
    tmr1->SetEnabled(false);
    tmr1->SetInterval(NoticeTiming().TickMs);
    tmr1->OnTimer = [this](TObject*) { TimerTick(); };

    OnShow = [this](TObject*) { FormShow(); };
    OnClose = [this](TObject*, TCloseAction& a) {
        // After Alt+F4 no answer has been sent yet, so a timer still running could send the
        // countdown's Allow from the hidden form before it is deleted.
        tmr1->SetEnabled(false);
        a = TCloseAction::caHide;
        // The form frees itself once its own messages are done.
        if (g_reaper) PostMessageW(g_reaper, WM_REGFILTER_FREE, 0, reinterpret_cast<LPARAM>(this));
    };
    FinishLoading();
    // The frame painter takes the window over while loading ends; the notice keeps its size.
    SetBounds((sx - w) / 2, (sy - h) / 2, w, h);
}

TfrmRegFilterNotify::~TfrmRegFilterNotify() {
    std::lock_guard<std::mutex> g(g_noticeLock);
    // Once the pointer is out of the set, a WM_REGFILTER_FREE still queued for this form is
    // ignored.
    g_notices.erase(this);
}

// Fills in the texts, then starts the countdown and shows the window. It works without a
// notification too: program and key then stay empty.
void TfrmRegFilterNotify::StartNotice() {
    const std::wstring desc = T(group_.GroupName, DefaultGroupDescription(group_.GroupId));
    lblDesc->SetCaption(desc);
    const std::wstring dos = notification_ ? uSoftUtils::DevicePathToDosPath(notification_->ProgramPath) : L"";
    // When the device path has no DOS form, the raw path is shown instead. The icon is looked up
    // by the DOS path alone, so in that case it stays blank.
    edtProgramName->SetCaption(dos.empty() && notification_ ? notification_->ProgramPath : dos);
    edtKeyname->SetCaption(notification_ ? NoticeKeyText(*notification_) : L"");
    // A key longer than the label's two lines shows whole as the label's hint.
    edtKeyname->Hint = edtKeyname->Caption();
    edtKeyname->ShowHint = !edtKeyname->Hint.empty();
    img2->SetPng(ProgramIcon(dos));
    // The number of ticks left. It must be set before FormShow, which writes the plain Allow
    // caption when the counter is 0 or less.
    tag_ = NoticeTiming().Seconds;
    FormShow();  // the texts before the first tick, which needs the Allow text
    tmr1->SetInterval(NoticeTiming().TickMs);
    tmr1->SetEnabled(true);
    // Called directly so that the button carries its number at once and not one interval later.
    TimerTick();
    Show();
}

void TfrmRegFilterNotify::FormShow() {
    lblTitle->SetCaption(T(L"TfrmRegFilterNotify.lblTitle.Caption", L"System Protection"));
    lblKey->SetCaption(T(L"TfrmRegFilterNotify.lblKey.Caption", L"Key Path:"));
    lblProgram->SetCaption(T(L"TfrmRegFilterNotify.lblProgram.Caption", L"Risk program:"));
    ckbRemind->SetCaption(T(L"TfrmRegFilterNotify.ckbRemind.Caption", L"No longer show this location"));
    allowText_ = T(L"TfrmRegFilterNotify.btnAllow.Caption", L"Allow");
    // While the countdown runs, TimerTick owns this caption; setting it here would wipe out the
    // number.
    if (tag_ <= 0) btnAllow->SetCaption(allowText_);
    // FormShow runs from StartNotice and again as the OnShow handler, so the menu is emptied first
    // or its entries would appear twice.
    wspmn1->ClearItems();
    struct Item { const wchar_t* name; const wchar_t* key; const wchar_t* def; int tag; };
    const Item items[] = {{L"pmDeny", L"TfrmRegFilterNotify.btnDeny.Caption", L"Forbid", 0},
                          {L"pmAllowProgram", L"pmAllowProgram", L"Always allow this program", 1},
                          {L"pmDenyProgram", L"pmDenyProgram", L"Always forbid this program", 2}};
    for (const auto& it : items) {
        auto* mi = new TVuskMenuItem();
        mi->Name = it.name;
        mi->Caption = T(it.key, it.def);
        mi->Tag = it.tag;
        // A program that hosts others gets no program rule; forbidding once still works.
        mi->Enabled = it.tag == 0 || !SharedHost();
        // The click handler outlives the local items array, so it captures its own copy of the
        // tag.
        const int tag = it.tag;
        mi->OnClick = [this, tag](TObject*) { MenuClick(tag); };
        wspmn1->AddItem(mi, wspmn1->GetCount());
    }
}

// Writes the number first and counts down after. With Seconds = 3, the call from StartNotice shows
// 3 and the first tick shows 2; the second tick shows 1, brings the counter to 0 and answers in
// the same call. The answer thus goes out after two intervals, not three.
void TfrmRegFilterNotify::TimerTick() {
    if (allowText_.empty()) allowText_ = T(L"TfrmRegFilterNotify.btnAllow.Caption", L"Allow");
    btnAllow->SetCaption(allowText_ + L"(" + std::to_wstring(tag_) + L")");
    --tag_;
    if (tag_ <= 0) {
        tmr1->SetEnabled(false);
        SendAnswer(uRegNotify::ruleAllow, 0, L"Countdown allow");
        Close();
    }
}

void TfrmRegFilterNotify::AllowClick() {
    // A rule of 0 means that the answer sets no rule for the program.
    SendAnswer(uRegNotify::ruleAllow, 0, L"Allow");
    Close();
}

// The tags are those given to the menu items in FormShow. The first value passed on decides this
// change, the second is the lasting rule for the program. An unknown tag neither answers nor
// closes the notice.
void TfrmRegFilterNotify::MenuClick(int tag) {
    switch (tag) {
    case 0: SendAnswer(uRegNotify::ruleDeny, 0, L"Forbid"); break;
    case 1: SendAnswer(uRegNotify::ruleAllow, uRegNotify::ruleAllow, L"Always allow"); break;
    case 2: SendAnswer(uRegNotify::ruleDeny, uRegNotify::ruleDeny, L"Always forbid"); break;
    default: return;
    }
    Close();
}

// Without a notification this is false, so the menu entries for program rules stay enabled.
bool TfrmRegFilterNotify::SharedHost() const {
    return notification_ && uRegNotify::IsSharedHostProgram(notification_->ProgramPath);
}

// All answers pass through here: button, menu, countdown and the fallback in ShowNotice. Without a
// client nothing is sent, but the answer is still logged.
void TfrmRegFilterNotify::SendAnswer(DWORD decision, DWORD rule, const wchar_t* logWord) {
    if (!notification_ || answered_) return;
    // Set before the client is called, so that a later tick or click cannot answer the same
    // notification again.
    answered_ = true;
    tmr1->SetEnabled(false);
    // A rule for a program that hosts others (svchost.exe, rundll32.exe, ...) would act on every
    // program it starts: the answer holds for this change only.
    const bool noProgramRule = rule != 0 && SharedHost();
    if (client_) {
        client_->RegNotifyAnswer(notification_->IdA, notification_->IdB, decision);
        // The tick box makes the decision a rule for the notification's whole group, not just for
        // this key. It counts for the countdown as well: ticked and left alone, it stores Allow
        // for the group.
        if (ckbRemind->Checked) client_->RegNotifySetGroupRule(static_cast<uint16_t>(notification_->GroupId), decision);
        // The rule gets the path as the notification gave it, not the DOS path shown in the
        // window.
        if (rule != 0 && !noProgramRule) client_->RegNotifyAddProgramRule(0, notification_->ProgramPath, rule);
    }
    std::wstring line = std::wstring(logWord) + L": " + edtProgramName->Caption() + L" " + NoticeKeyText(*notification_);
    if (ckbRemind->Checked) line += L" (no longer shown for this location)";
    if (noProgramRule) line += L" (once only: no program rule for a program that hosts others)";
    LogAnswer(line);
}

void TfrmRegFilterNotify::WndProc(TMessage& m) {
    if (m.Msg == WM_CLOSE) {
        // Closed without a button (Alt+F4): no answer goes to the device.
        Close();
        m.Result = 0;
        return;
    }
    TForm::WndProc(m);
}

// --- The wait thread.

TNotifyWaitThread::TNotifyWaitThread(HANDLE event, TCallback callback)
    : event_(event), callback_(std::make_shared<TCallback>(std::move(callback))) {
    // Started in the constructor's body, when the event and the callback are already set. The
    // object owns the event from here on and closes it in its destructor.
    thread_ = std::thread([this] { Run(); });
}

TNotifyWaitThread::~TNotifyWaitThread() {
    // The order matters: the flag is set before the event, so the woken thread sees it and
    // returns, and the handle is closed only after the join, when nobody waits on it. A callback
    // that is still running is waited for.
    terminated_ = true;
    SetEvent(event_);
    if (thread_.joinable()) thread_.join();
    CloseHandle(event_);
}

void TNotifyWaitThread::SetCallback(TCallback cb) {
    std::lock_guard<std::mutex> g(lock_);
    // A call in progress keeps its own reference to the old callback and finishes with it. The new
    // one takes effect at the next wake-up.
    callback_ = std::make_shared<TCallback>(std::move(cb));
}

void TNotifyWaitThread::Run() {
    for (;;) {
        // A failed wait ends the thread as well, since repeating it would spin without pause.
        if (WaitForSingleObject(event_, INFINITE) != WAIT_OBJECT_0 || terminated_) return;
        std::shared_ptr<TCallback> cb;
        {
            // The lock covers only the copy of the pointer, so the callback runs without it and
            // SetCallback never waits for a long call.
            std::lock_guard<std::mutex> g(lock_);
            cb = callback_;
        }
        if (cb && *cb) {
            // An exception leaving a std::thread function ends the whole program, so it is
            // swallowed here and the loop goes on waiting.
            try {
                (*cb)();
            } catch (...) {
            }
        }
    }
}

// --- The filter.

TRegFilterNotify::TRegFilterNotify(uRegNotify::TRegNotify* client) : client_(client) {
    // A window class can be registered only once per process under one name; the static makes a
    // second filter object skip it.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &TRegFilterNotify::WndProcThunk;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TCorvaneRegFilterWindow";
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    // A message-only window is never seen; it serves to move work to the thread that creates it.
    // That thread must run a message loop, or no notice appears and no closed notice is freed.
    wnd_ = CreateWindowExW(0, L"TCorvaneRegFilterWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    // Messages sent during creation arrive before this pointer is set. WndProcThunk finds null
    // then and passes them on to the default procedure.
    SetWindowLongPtrW(wnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    g_reaper = wnd_;
    // Filled before listening starts, because the wait thread reads groups_ without a lock. The
    // list must not change while that thread runs.
    LoadGroups();
}

TRegFilterNotify::~TRegFilterNotify() {
    // Goes first: it joins the wait thread, so no DriverCallback can use the client or post to the
    // window during the steps below.
    wait_.reset();
    if (listening_ && client_) client_->RegNotifyUnregister();
    listening_ = false;
    // Notices returns a copy, which is needed because each deletion removes the form from
    // g_notices and takes the lock itself.
    for (TfrmRegFilterNotify* n : Notices()) delete n;
    // Notifications still on their way are freed with the window's queue.
    MSG m;
    // A posted notification is owned by its message. Destroying the window would discard the
    // messages but not the objects, so they are deleted here.
    while (PeekMessageW(&m, wnd_, WM_REGFILTER_NOTICE, WM_REGFILTER_NOTICE, PM_REMOVE))
        delete reinterpret_cast<uRegNotify::TNotification*>(m.lParam);
    if (g_reaper == wnd_) g_reaper = nullptr;
    DestroyWindow(wnd_);
}

std::vector<TfrmRegFilterNotify*> TRegFilterNotify::Notices() const {
    std::lock_guard<std::mutex> g(g_noticeLock);
    return {g_notices.begin(), g_notices.end()};
}

// DriverCallback posts an index into this list and the window procedure reads it back, so the
// entries must keep their order once listening has begun. Without a client the list stays empty.
void TRegFilterNotify::LoadGroups() {
    groups_.clear();
    std::vector<uRegNotify::TGroupEntry> entries;
    if (!client_) return;
    client_->RegNotifyListGroups(entries);
    for (const auto& e : entries) groups_.push_back({e.GroupId, e.Name});
}

// A second call keeps the event and the thread, renews only the callback and returns the state
// already reached.
bool TRegFilterNotify::StartListening() {
    if (!client_) return false;
    if (wait_) {
        wait_->SetCallback([this] { DriverCallback(); });
        return listening_;
    }
    // Auto-reset and not signalled at first: one signal releases one wait, so the thread need not
    // reset the event itself.
    HANDLE evt = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!evt) return false;
    // A signal that arrives before the thread exists is not lost, as the event stays set until the
    // first wait. If the client refuses the event, it is closed here; otherwise the wait thread
    // takes it over.
    listening_ = client_->RegNotifyRegister(evt);
    if (!listening_) {
        CloseHandle(evt);
        return false;
    }
    wait_ = std::make_unique<TNotifyWaitThread>(evt, [this] { DriverCallback(); });
    return true;
}

// Runs on the wait thread, so it creates no window and only hands the notification over. The first
// group whose id matches supplies the index for wParam.
void TRegFilterNotify::DriverCallback() {
    auto n = std::make_unique<uRegNotify::TNotification>();
    if (!client_ || !client_->RegNotifyFetch(*n)) return;
    for (size_t i = 0; i < groups_.size(); ++i) {
        if (static_cast<DWORD>(groups_[i].GroupId) != n->GroupId) continue;
        if (PostMessageW(wnd_, WM_REGFILTER_NOTICE, i, reinterpret_cast<LPARAM>(n.get()))) {
            // Ownership passes to the message only once the post has succeeded. After a failed
            // post the unique_ptr still frees the notification.
            n.release();
            return;
        }
        // No notice can be shown: the change gets the countdown's answer at once.
        client_->RegNotifyAnswer(n->IdA, n->IdB, uRegNotify::ruleAllow);
        LogAnswer(L"Countdown allow: " + uSoftUtils::DevicePathToDosPath(n->ProgramPath) + L" " + NoticeKeyText(*n) +
                  L" (no notice could be shown)");
        return;
    }
    // A notification of a group this program does not know is dropped.
}

void TRegFilterNotify::ShowNotice(const TRegFilterPosition& group, std::unique_ptr<uRegNotify::TNotification> n) {
    // The form takes the notification over, so it is lost if the constructor throws. The copy
    // keeps the ids and paths needed to answer even then.
    const uRegNotify::TNotification copy = n ? *n : uRegNotify::TNotification{};
    TfrmRegFilterNotify* form = nullptr;
    try {
        form = new TfrmRegFilterNotify(client_, group, std::move(n));
        form->StartNotice();
        if (form->HandleAllocated() && IsWindowVisible(form->Handle())) return;
    } catch (...) {
    }
    // A notice that cannot be shown answers as its countdown would, so the change is never left waiting.
    if (form && form->Answered()) return;
    // A form that exists answers through SendAnswer, which also prevents a second answer. Only
    // when the constructor threw, and form is still null, does the copy go to the client directly.
    if (form) form->SendAnswer(uRegNotify::ruleAllow, 0, L"Countdown allow");
    else if (client_) {
        client_->RegNotifyAnswer(copy.IdA, copy.IdB, uRegNotify::ruleAllow);
        LogAnswer(L"Countdown allow: " + uSoftUtils::DevicePathToDosPath(copy.ProgramPath) + L" " + NoticeKeyText(copy) +
                  L" (no notice could be shown)");
    }
    // Closing also queues the form for deletion, so it must not be deleted here as well.
    if (form) form->Close();
}

LRESULT CALLBACK TRegFilterNotify::WndProcThunk(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<TRegFilterNotify*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (msg == WM_REGFILTER_NOTICE && self) {
        // Takes ownership before the index is checked, so a notification with an index out of
        // range is freed too.
        std::unique_ptr<uRegNotify::TNotification> n(reinterpret_cast<uRegNotify::TNotification*>(lp));
        if (wp < self->groups_.size()) self->ShowNotice(self->groups_[wp], std::move(n));
        return 0;
    }
    if (msg == WM_REGFILTER_FREE) {
        auto* form = reinterpret_cast<TfrmRegFilterNotify*>(lp);
        bool alive;
        {
            std::lock_guard<std::mutex> g(g_noticeLock);
            // Only the pointer's value is compared; the form itself is not touched, since it may
            // be gone already. If a form was closed twice, the second message finds nothing and
            // does nothing.
            alive = g_notices.count(form) != 0;
        }
        // Deleted after the lock is released, because the destructor locks the same mutex.
        if (alive) delete form;
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// Returns a copy of the resource's bytes, or an empty vector when the resource is missing, empty
// or cannot be loaded. StartRegFilter takes an empty vector as a reason not to start.
std::vector<uint8_t> LoadRCDataStream(const wchar_t* name) {
    std::vector<uint8_t> d;
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC r = FindResourceW(self, name, MAKEINTRESOURCEW(10));
    if (!r) return d;
    HGLOBAL g = LoadResource(self, r);
    const DWORD size = SizeofResource(self, r);
    const void* p = g ? LockResource(g) : nullptr;
    if (p && size) d.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + size);
    return d;
}

// The rules are loaded before listening starts. The filter is returned whether or not listening
// began, and the caller owns it. It must be destroyed on the thread that called this function,
// because a window can be destroyed only by the thread that created it.
std::unique_ptr<TRegFilterNotify> StartRegFilter(uRegNotify::TRegNotify* client, const std::vector<uint8_t>& ruleSet) {
    if (ruleSet.empty()) return nullptr;
    if (client) client->RegNotifyLoadRuleSet(ruleSet.data(), static_cast<DWORD>(ruleSet.size()));
    auto f = std::make_unique<TRegFilterNotify>(client);
    f->StartListening();
    return f;
}

}  // namespace uRegFilterNotify
