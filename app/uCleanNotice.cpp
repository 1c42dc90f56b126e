/*
 * Builds a borderless window whose skin is computed pixel by pixel, fills it with translated
 * labels and a card of five clean counts, and hides it after 60 seconds. The constructor creates
 * the controls and wires the handlers; the caller then sets FixCounts and RunWindow and calls
 * ShowNotice, which refreshes the texts, reads the next run through the given reader or the Task
 * Scheduler one, and starts the timer. The counts are read again at each paint, not copied into
 * the controls. The timer and other ways of closing meet in OnClose, which posts WM_CLOSE to
 * RunWindow at most once.
 */
#include "app/uCleanNotice.h"

#include <mstask.h>

#include <algorithm>

#include "classlib/PngImage.h"
#include "public/LanguageTexts.h"
#include "public/ProductNames.h"
#include "public/ScheduleTask1.h"
#include "public/ShellHelpers.h"

using namespace classlib;
using namespace vusk;

namespace uCleanNotice {

namespace {

constexpr int kWidth = 460, kHeight = 260;
constexpr int kCaptionHeight = 30;
constexpr int kHeaderBottom = 108;   // the dark band below the caption holds the two white lines
constexpr int kShadow = 6;
// Must equal the corner colour that FramePicture paints, or the corners stay visible. Magenta has
// the same value in TColor's blue-green-red order and in the picture's red-green-blue order, so no
// swap is needed here.
constexpr TColor kKeyColour = 0xFF00FF;
constexpr TColor kDarkGrey = RGB(40, 40, 40);
constexpr TColor kGreen = RGB(49, 109, 30);

// Alpha goes in the top byte: (22, 58, 104) gives 0xFF163A68. Channels are not masked, so a value
// above 255 would spill into its neighbour.
std::uint32_t Argb(unsigned r, unsigned g, unsigned b, unsigned a = 255) { return a << 24 | r << 16 | g << 8 | b; }

// Moves the point to the nearest corner-circle centre and measures the distance to it; between the
// corners that distance is 0 on the axis. With radius 5, (0,0) is measured from (5,5): 25 + 25 =
// 50 > 25, outside; (2,1) gives 9 + 16 = 25, just inside. Coordinates one pixel off the picture
// also count as outside, which the border test relies on.
bool InRounded(int x, int y, int w, int h, int radius) {
    const int cx = x < radius ? radius : x >= w - radius ? w - radius - 1 : x;
    const int cy = y < radius ? radius : y >= h - radius ? h - radius - 1 : y;
    const double dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= double(radius) * radius;
}

// The frame: rounded corners in the key colour (cut away by the window region), a caption bar, a
// dark band for the title and the next-run line, a light body for the result and a one-pixel border.
TPngImage FramePicture() {
    TPngImage p;
    p.CreateBlank(COLOR_RGB, 8, kWidth, kHeight);
    const int radius = 5;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint32_t c;
            // The order of the cases matters: corners first, then the border, then the bands by
            // height. A pixel is border when one of its four neighbours is outside, so the line
            // follows the curve: (2,1) is inside but (2,0) is not.
            if (!InRounded(x, y, kWidth, kHeight, radius))
                c = Argb(255, 0, 255);
            else if (x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1 || !InRounded(x - 1, y, kWidth, kHeight, radius) ||
                     !InRounded(x + 1, y, kWidth, kHeight, radius) || !InRounded(x, y - 1, kWidth, kHeight, radius) ||
                     !InRounded(x, y + 1, kWidth, kHeight, radius))
                c = Argb(22, 58, 104);
            else if (y < kCaptionHeight)
                c = Argb(38 + y / 2, 98 + y, 172 + y / 2);
            else if (y < kHeaderBottom)
                c = Argb(30 + (y - kCaptionHeight) / 6, 82 + (y - kCaptionHeight) / 4, 150 + (y - kCaptionHeight) / 4);
            else if (y == kHeaderBottom)
                c = Argb(200, 212, 228);
            else
                c = Argb(244, 247, 251);
            p.SetPixel(x, y, c);
        }
    return p;
}

// The outer shadow: alpha falling off towards the outer edge, kShadow pixels wide.
TPngImage ShadowPicture() {
    // Three bands of kShadow each, 18 pixels in all, so the split positions 6 and 12 set in the
    // constructor fall on the band edges.
    const int size = 3 * kShadow;
    TPngImage p;
    p.CreateBlank(COLOR_RGBALPHA, 8, size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Distance to the nearest edge. Alpha grows with it: 0 at d = 0, 11 at 1, 35 at 3, 58
            // at 5, and stays at 70 from 6 inwards.
            const int d = std::min(std::min(x, y), std::min(size - 1 - x, size - 1 - y));
            const unsigned a = d >= kShadow ? 70 : unsigned(70 * d / kShadow);
            p.SetPixel(x, y, Argb(0, 0, 0, a));
        }
    return p;
}

std::wstring Tr(const wchar_t* section, const wchar_t* key, const wchar_t* def) {
    return PublicFuns::GetTranslation(section, key, def);
}

TFont LanguageFont(int extraPoints, TColor colour, unsigned style) {
    TFont f;
    std::wstring face = PublicFuns::GetTranslationFont();
    f.SetName(face.empty() ? L"Tahoma" : face);
    // A size of zero or less falls back to 9 before the extra points are added, so the title, with
    // 3 extra, is then 12 points.
    const int size = PublicFuns::GetTranslationFontSize();
    f.SetSize((size > 0 ? size : 9) + extraPoints);
    f.SetCharset(static_cast<BYTE>(PublicFuns::GetTranslationCharset()));
    f.SetColor(colour);
    f.SetStyle(style);
    return f;
}

TVuskLabel* MakeLabel(TComponent* owner, TWinControl* parent, const wchar_t* name, const std::wstring& caption,
                      RECT r) {
    auto* l = new TVuskLabel(owner);
    l->Name = name;
    l->SetParent(parent);
    l->SetTransparent(true);
    l->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
    l->SetEllipsisPosition(TEllipsisPosition::epEndEllipsis);
    l->SetLayout(TTextLayout::tlCenter);
    // Keeps an ampersand in a translated text visible instead of turning it into an underline.
    l->SetShowAccelChar(false);
    l->SetCaption(caption);
    return l;
}

}  // namespace

// The result only says whether the task could be opened; a task without a next run still answers
// true. Info is reset first, so nothing from an earlier call survives a failure.
bool ReadLegacyNextRun(const std::wstring& taskName, TNextRunInfo& info) {
    info = TNextRunInfo{};
    UTaskFun1::TLegacyTask task = UTaskFun1::ActivateLegacyTask(taskName);
    if (!task) return false;
    SYSTEMTIME t{};
    // Only S_OK carries a time: the scheduler's success codes (event triggers only, disabled task,
    // no valid trigger) leave it empty.
    if (task->GetNextRunTime(&t) == S_OK && t.wYear != 0) {
        info.HasNextRun = true;
        info.NextRun = t;
    }
    WORD count = 0;
    if (SUCCEEDED(task->GetTriggerCount(&count)) && count > 0) {
        ITaskTrigger* trigger = nullptr;
        if (SUCCEEDED(task->GetTrigger(0, &trigger)) && trigger) {
            TASK_TRIGGER tt{};
            // The scheduler expects the structure's size to be filled in before the call.
            tt.cbTriggerSize = sizeof(tt);
            if (SUCCEEDED(trigger->GetTrigger(&tt))) info.FirstTriggerType = static_cast<int>(tt.TriggerType);
            // GetTrigger hands over a reference, which is released even when reading the trigger's
            // data failed.
            trigger->Release();
        }
    }
    return true;
}

std::wstring NextRunTimeText(const SYSTEMTIME& t) {
    // Zeroed buffers leave an empty part when a format call fails. The date follows the user's
    // locale, while the time is fixed to 24 hours without seconds: five past seven becomes 07:05.
    wchar_t date[128] = {}, time[64] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, date, 128);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &t, L"HH':'mm", time, 64);
    return std::wstring(date) + L" " + time;
}

// A reported time wins over the trigger type, so a logon task that also has a dated run shows the
// date. The initial type -1 matches neither trigger and leaves the bare prefix.
std::wstring NextRunLine(bool opened, const TNextRunInfo& info) {
    if (!opened) return {};
    std::wstring line = Tr(L"Message", L"ScheduleNextTime", L"The next time:");
    if (info.HasNextRun) return line + L" " + NextRunTimeText(info.NextRun);
    if (info.FirstTriggerType == TASK_EVENT_TRIGGER_AT_LOGON) return line + L" " + Tr(L"Schedule", L"Login", L"At login");
    if (info.FirstTriggerType == TASK_EVENT_TRIGGER_ON_IDLE) return line + L" " + Tr(L"Schedule", L"Idle", L"On Idle");
    return line;
}

TFrmAutoCleanNotice::TFrmAutoCleanNotice(TComponent* owner, TNextRunReader nextRun)
    : TForm(owner, L"TFrmAutoCleanNotice"), nextRun_(std::move(nextRun)) {
    Name = L"AutoCleanNotice";
    BorderStyle = TBorderStyle::bsNone;
    SetBounds(0, 0, kWidth, kHeight);

    wsfrm1 = new TVuskForm(this);
    wsfrm1->Name = L"wsfrm1";
    wsfrm1->SetParent(this);
    wsfrm1->ImgForm = FramePicture();
    wsfrm1->FormKillColor = kKeyColour;
    wsfrm1->ImgBorder = ShadowPicture();
    wsfrm1->BoderSplit = vusk::TVuskPadding{kShadow, kShadow, 2 * kShadow, 2 * kShadow};
    wsfrm1->ShadowWidth = kShadow;
    wsfrm1->FormBtns = 0;
    wsfrm1->CaptionHeight = kCaptionHeight;
    wsfrm1->CanMove = true;
    wsfrm1->AlphaAnimationEffect = true;
    TFont caption = LanguageFont(0, clWhite, fsBold);
    caption.SetName(L"Tahoma");
    wsfrm1->CaptionFont = caption;
    wsfrm1->TitleLeftFix = 6;
    wsfrm1->SetCaption(L"Vusk Orbix");

    lbltitle = MakeLabel(this, wsfrm1, L"lbltitle", L"Scheduled automatic cleanup is completed", RECT{24, 40, 436, 70});
    lblnexttime = MakeLabel(this, wsfrm1, L"lblnexttime", L"", RECT{24, 74, 436, 96});
    lblresult = MakeLabel(this, wsfrm1, L"lblresult", L"Clean result:", RECT{24, 114, 436, 136});

    imgresult = new TVuskImage(this);
    imgresult->Name = L"imgresult";
    imgresult->SetParent(wsfrm1);
    imgresult->SetBounds(24, 142, 411, 101);
    imgresult->OnAfterPaint = [this](TObject*, TBitmap32& canvas) { DrawResult(canvas); };

    tmr2 = new TTimer(this);
    tmr2->SetEnabled(false);
    tmr2->SetInterval(60000);
    tmr2->OnTimer = [this](TObject*) {
        // Makes the timer fire once: it is stopped before Close.
        tmr2->SetEnabled(false);
        Close();
    };
    OnClose = [this](TObject*, TCloseAction& action) {
        action = TCloseAction::caHide;
        tmr2->SetEnabled(false);
        // However the notice closes, the automatic clean ends with it.
        if (!closing_ && RunWindow && IsWindow(RunWindow)) {
            // Set before posting, so a second close does not post again; nothing in this class
            // resets it. Posting instead of sending lets this window finish its own closing first.
            closing_ = true;
            PostMessageW(RunWindow, WM_CLOSE, 0, 0);
        }
    };
    // Has to come after the labels and the image are created, because it uses all of them.
    ApplyLanguage();
    FinishLoading();
}

TFrmAutoCleanNotice::~TFrmAutoCleanNotice() = default;

// Can be called again after a language change. The next-run text is composed in ShowNextRun, so
// that has to run as well for the line to appear in the new language.
void TFrmAutoCleanNotice::ApplyLanguage() {
    Font() = LanguageFont(0, kDarkGrey, 0);
    lbltitle->Font() = LanguageFont(3, clWhite, fsBold);
    lblnexttime->Font() = LanguageFont(0, clWhite, 0);
    lblresult->Font() = LanguageFont(0, kDarkGrey, fsBold);
    lbltitle->SetCaption(Tr(L"AutoRun", L"ResultHint", L"Scheduled automatic cleanup is completed"));
    lblresult->SetCaption(Tr(L"AutoRun", L"Result", L"Clean result:"));
    for (TVuskLabel* l : {lbltitle, lblnexttime, lblresult}) l->Redraw();
    imgresult->Redraw();
}

void TFrmAutoCleanNotice::ShowNextRun() {
    TNextRunInfo info;
    // An empty reader falls back to the Task Scheduler one. The conditional yields a temporary,
    // which the const reference keeps alive until the method ends.
    const TNextRunReader& read = nextRun_ ? nextRun_ : TNextRunReader(&ReadLegacyNextRun);
    const bool opened = read(ProductNames::Names().CheckupTaskName, info);
    lblnexttime->SetCaption(NextRunLine(opened, info));
}

void TFrmAutoCleanNotice::ShowNotice() {
    // No taskbar button: the notice is owned by the hidden form and is no application window.
    if (RunWindow) SetWindowLongPtrW(Handle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(RunWindow));
    const LONG_PTR ex = GetWindowLongPtrW(Handle(), GWL_EXSTYLE);
    // Clears this one bit and keeps the other extended styles. Owner and style are set before
    // Show, so the window does not first appear with a taskbar button.
    SetWindowLongPtrW(Handle(), GWL_EXSTYLE, ex & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW));
    ApplyLanguage();
    ShowNextRun();
    tmr2->SetEnabled(true);
    Show();
}

void TFrmAutoCleanNotice::DrawResult(TBitmap32& canvas) {
    const int w = imgresult->Width(), h = imgresult->Height();
    // A white card with a thin border under the five results.
    canvas.FillRectS(RECT{0, 0, w, h}, 0xFFD6DEE8);
    canvas.FillRectS(RECT{1, 1, w - 1, h - 1}, 0xFFFFFFFF);
    // With the 411-pixel image a column is (411 - 30) / 3 = 127 wide, so the columns start at 5,
    // 132 and 259, and the last one ends at 396.
    const int column = (w - 30) / 3;
    struct Cell {
        int row, col;
        const wchar_t *key, *def;
        std::wstring value;
    };
    // Built anew at each paint, so a redraw picks up the current counts and, through Tr below, the
    // current language.
    const Cell cells[] = {
        {0, 0, L"TrashSize", L"Trash Size:", PublicFuns::FormatSizeText(FixCounts.JunkBytes)},
        {0, 1, L"Regerror", L"Registry Error:", std::to_wstring(FixCounts.RegEntries)},
        {0, 2, L"TraceCount", L"Trace Count:", std::to_wstring(FixCounts.TraceEntries)},
        {1, 0, L"PrivacyData", L"Privacy records:", std::to_wstring(FixCounts.PrivacyEntries)},
        {1, 1, L"TuneupCount", L"Tuneup count:", std::to_wstring(FixCounts.TuneupItems)},
    };
    TCanvas& cv = canvas.Canvas();
    // Text is drawn without a filled background, leaving the white card intact.
    cv.Brush.Style = TBrushStyle::bsClear;
    const TFont captionFont = LanguageFont(0, kDarkGrey, 0);
    const TFont valueFont = LanguageFont(0, kGreen, fsBold);
    const UINT flags = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
    for (const Cell& c : cells) {
        const int left = c.col * column + 5;
        const int right = c.col == 2 ? w - 15 : left + column;
        const int top = c.row == 0 ? 10 : 62;
        std::wstring caption = Tr(L"Message", c.key, c.def);
        // The font has to be selected before TextExtent, which measures with the current one.
        cv.Font = captionFont;
        // A caption is cut to its column. If it fills all 127 pixels of the first one, the value
        // would start at 136, past the right edge 132, and the width test below skips it.
        const int captionWidth = std::min<int>(cv.TextExtent(caption).cx, right - left);
        RECT r{left, top, left + captionWidth, top + 20};
        cv.DrawText(caption, r, flags);
        std::wstring value = c.value;
        cv.Font = valueFont;
        RECT v{left + captionWidth + 4, top, right, top + 20};
        if (v.right > v.left) cv.DrawText(value, v, flags);
    }
    // GDI may batch the text calls; flushing makes sure they have reached the bitmap before its
    // pixels are used directly.
    GdiFlush();
}

}  // namespace uCleanNotice
