/*
 * Shows a layered waiting window whose picture is composed in memory and pushed to the screen on
 * each timer tick. Loaded cuts the animation strip into frames, so the strip and FrameCount must
 * be set by then. ShowAt draws background and text once into base_; each tick copies base_ to
 * work_, adds the current frame and the optional percentage, and hands the result to the window. A
 * close comes either straight from CloseHint or as a posted WM_CLOSE, which must match the codes
 * PostWorkerResult stored under pendingLock_.
 */
#include "Controls/Vusk/VuskWindowHint.h"
#include <algorithm>
#include <cmath>
#include <cwchar>

namespace vusk {

using namespace classlib;

namespace VuskWindowHint {

TVuskHintForm::TVuskHintForm(TComponent* owner) : TForm(owner, WindowClass) { BorderStyle = TBorderStyle::bsNone; }

void TVuskHintForm::WndProc(TMessage& m)
{
    switch (m.Msg) {
    // A click on the hint must not take activation from the window in use.
    case WM_MOUSEACTIVATE:
        m.Result = MA_NOACTIVATE;
        return;
    case WM_ACTIVATE: {
        ReadyShow = true;
        // The owner's frame shows the same activation as this window.
        if (HWND owner = GetWindow(Handle(), GW_OWNER))
            SendMessageW(owner, WM_NCACTIVATE, LOWORD(m.WParam) != WA_INACTIVE, 0);
        m.Result = 0;
        return;
    }
    case WM_KILLFOCUS:
        ReadyShow = false;
        m.Result = 0;
        return;
    // Reports the background as erased, because the whole picture comes from UpdateLayeredWindow
    // in RenderHint.
    case WM_ERASEBKGND:
        m.Result = 1;
        return;
    case WM_CLOSE:
        // Only a close this window was told to expect carries result codes; any other close
        // message (another process, a stray sender) is dropped and the window stays up.
        if (AcceptClose && AcceptClose(m.WParam, m.LParam)) {
            CloseWindow();
            // The casts reverse those in PostWorkerResult, so a negative code such as -1 survives
            // the trip through WPARAM.
            errorCode_ = static_cast<int>(m.WParam);
            closeCode_ = static_cast<int>(m.LParam);
        }
        m.Result = 0;
        return;
    default:
        TForm::WndProc(m);
    }
}

void TVuskHintForm::CloseWindow()
{
    // The modal loop runs the close itself once it sees a result; closing here too would fire the
    // close event twice.
    if (IsModal()) SetModalResult(mrCancel);
    else Close();
}

}  // namespace VuskWindowHint

TVuskWindowHint::TVuskWindowHint(TComponent* owner) : TComponent(owner)
{
    for (TFont* f : {&Font, &PrecentFont}) {
        f->SetName(L"Tahoma");
        f->SetSize(8);
    }
    Font.SetColor(static_cast<TColor>(0x383838));
    PrecentFont.SetColor(static_cast<TColor>(0x008000));  // green
    timer_ = std::make_unique<TTimer>(nullptr);
    timer_->SetEnabled(false);
    timer_->SetInterval(static_cast<unsigned>(DrawInterval));
    timer_->OnTimer = [this](TObject*) { NextFrame(); };
}

// The timer goes first, so no tick can render to a form that is already gone. The form was created
// without an owner and is therefore deleted here.
TVuskWindowHint::~TVuskWindowHint()
{
    timer_.reset();
    delete form_;
}

void TVuskWindowHint::Loaded()
{
    TComponent::Loaded();
    BuildFrames();
}

// A frame that could not be cut keeps its slot as null, so slot i stays frame i and RenderHint
// skips it.
void TVuskWindowHint::BuildFrames()
{
    frames_.clear();
    if (imgAni_.Empty() || FrameCount <= 0) return;
    for (int i = 0; i < FrameCount; ++i) frames_.push_back(SplitPngFrame(imgAni_, FrameCount, i));
}

// The timer's Tag doubles as the frame number.
int TVuskWindowHint::FrameIndex() const { return static_cast<int>(timer_->Tag); }

// Lays out and draws everything that stays the same between ticks. With a missing image, empty
// text or no frames it returns early, and base_ and both rectangles keep their previous contents.
void TVuskWindowHint::PrepareFrame(const std::wstring& text)
{
    if (imgForm_.Empty() || imgAni_.Empty() || text.empty() || FrameCount <= 0) return;
    const int pw = imgForm_.Width(), ph = imgForm_.Height();
    base_.SetSize(pw, ph);
    base_.Clear(0);
    DrawPng(base_, RECT{0, 0, pw, ph}, imgForm_);
    TCanvas& cv = base_.Canvas();
    cv.Font = Font;
    const SIZE ts = cv.TextExtent(text);
    const int cw = imgAni_.Width() / FrameCount, aw = AlphaWidth;
    int g = 0;
    // With a background 300 wide, AlphaWidth 4 and frames 32 wide, 256 pixels remain. Text 100
    // wide fits: g is 73, the animation spans 73 to 105 and the text 115 to 215. Text 250 wide
    // does not fit: it gets 38 to 294 and ends in an ellipsis, with the animation at 6.
    if (pw - 2 * aw - 4 - cw < ts.cx + 10) {
        textRect_.left = cw + aw + 2;
        textRect_.right = pw - aw - 2;
    } else {
        g = (pw - 2 * aw - 4 - cw - ts.cx - 10) / 2;
        if (g < 0) g = aw + 2;
        textRect_.left = cw + 10 + g;
        textRect_.right = textRect_.left + ts.cx;
    }
    textRect_.top = (ph - ts.cy) / 2;
    textRect_.bottom = textRect_.top + ts.cy;
    aniRect_.left = g != 0 ? g : aw + 2;
    aniRect_.right = aniRect_.left + cw;
    aniRect_.top = (ph - imgAni_.Height()) / 2;
    aniRect_.bottom = aniRect_.top + imgAni_.Height();
    // The system's text output spoils the alpha bytes it touches; they are mended from a copy.
    TBitmap32 before = base_;
    cv.Brush.Style = TBrushStyle::bsClear;
    std::wstring t = text;
    RECT tr = textRect_;
    cv.DrawText(t, tr, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    // GDI may batch its calls, so the text must be flushed before the pixels are read directly.
    GdiFlush();
    RepairBitmapAlpha(base_, before);
}

void TVuskWindowHint::ShowAt(bool useNewHint, int x, int y, bool modal)
{
    PrepareFrame(useNewHint ? NewHint : RestoreHint);
    // The form is created on the first show and reused afterwards.
    if (!form_) {
        form_ = new VuskWindowHint::TVuskHintForm(nullptr);
        if (Application().MainForm && Application().MainForm->HandleAllocated())
            form_->OwnerWindow = Application().MainForm->Handle();
        else if (auto* o = dynamic_cast<TCustomForm*>(Owner()); o && o->HandleAllocated())
            form_->OwnerWindow = o->Handle();
        form_->OnClose = [this](TObject*, TCloseAction&) {
            form_->Cursor = crDefault;
            if (OnClose) OnClose(this);
        };
        form_->AcceptClose = [this](WPARAM w, LPARAM l) { return TakeClose(w, l); };
        hwnd_ = form_->Handle();
        // UpdateLayeredWindow fails on a window without this style, so it is set before the first
        // RenderHint.
        SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) | WS_EX_LAYERED);
    }
    int left = x, top = y;
    // Position 0, 0 means centred over an owner that is a control: an owner at 100 and 800 wide
    // puts a hint 300 wide at 350.
    if (x == 0 && y == 0) {
        if (auto* o = dynamic_cast<TControl*>(Owner())) {
            left = o->Left() + (o->Width() - base_.Width()) / 2;
            top = o->Top() + (o->Height() - base_.Height()) / 2;
        }
    }
    form_->SetBounds(left, top, base_.Width(), base_.Height());
    {
        std::lock_guard<std::mutex> lock(pendingLock_);
        // Drops a result left from an earlier show, which could otherwise end this one.
        pending_ = false;
    }
    RenderHint();
    timer_->SetInterval(static_cast<unsigned>(DrawInterval));
    timer_->SetEnabled(true);
    timer_->Tag = 0;
    form_->Cursor = WorkCusor;
    closeRequested_ = false;
    // ShowModal returns only when the wait is over, so all setup has to come before it.
    if (modal) form_->ShowModal();
    else form_->Show();
}

void TVuskWindowHint::CloseHint()
{
    // Set only here, so after a wait CloseRequested tells a close by the program from one by a
    // worker.
    closeRequested_ = true;
    if (form_) form_->CloseWindow();
}

bool TVuskWindowHint::PostWorkerResult(int errorCode, int closeCode)
{
    HWND h = hwnd_;
    if (!h) return false;
    {
        std::lock_guard<std::mutex> lock(pendingLock_);
        // Stored before posting, since the window may handle the message at once.
        pending_ = true;
        pendingW_ = static_cast<WPARAM>(errorCode);
        pendingL_ = static_cast<LPARAM>(closeCode);
    }
    return PostMessageW(h, WM_CLOSE, static_cast<WPARAM>(errorCode), static_cast<LPARAM>(closeCode)) != FALSE;
}

bool TVuskWindowHint::TakeClose(WPARAM w, LPARAM l)
{
    // A close sent from another thread or process is never a result this window waits for.
    if ((InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_NOTIFY | ISMEX_CALLBACK)) != 0) return false;
    std::lock_guard<std::mutex> lock(pendingLock_);
    // The stored pair is used up by one match, so a repeated message is refused. If a second
    // result replaces the first before it is handled, the first message no longer matches and the
    // second closes the window.
    if (!pending_ || w != pendingW_ || l != pendingL_) return false;
    pending_ = false;
    return true;
}

void TVuskWindowHint::NextFrame()
{
    int i = static_cast<int>(timer_->Tag) + 1;
    if (i > FrameCount - 1) i = 0;
    timer_->Tag = i;
    RenderHint();
}

std::wstring TVuskWindowHint::PercentText() const
{
    // Over the range Max - Min; an empty or reversed range shows nothing done.
    const int range = Max - Min;
    // Min 50, Max 250 and Precent 65 give 7.5, cut to 7 and shown as "07%". Working in double
    // keeps the multiplication from overflowing.
    const int v = range > 0 ? static_cast<int>(std::trunc((double(Precent) - Min) * 100.0 / range)) : 0;
    if (v == 0) return L"0%";
    wchar_t buf[32];
    std::swprintf(buf, 32, L"%.2d%%", v);
    return buf;
}

void TVuskWindowHint::DrawPercent()
{
    // The text is drawn on a cut-out of the animation area, so it is centred there and only that
    // part needs its alpha mended.
    TBitmapPtr cut = CropBitmap(work_, aniRect_);
    if (!cut) return;
    TBitmap32 kept = *cut;
    TCanvas& cv = cut->Canvas();
    cv.Font = PrecentFont;
    cv.Brush.Style = TBrushStyle::bsClear;
    std::wstring t = PercentText();
    RECT r{0, 0, cut->Width(), cut->Height()};
    cv.DrawText(t, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    GdiFlush();
    RepairBitmapAlpha(*cut, kept);
    // Back into the frame: the cut replaces the rectangle it came from.
    for (int y = 0; y < cut->Height(); ++y)
        std::copy_n(cut->ScanLine(y), cut->Width(), work_.ScanLine(aniRect_.top + y) + aniRect_.left);
}

void TVuskWindowHint::RenderHint()
{
    // Starting from the clean base keeps earlier frames and percentages from piling up.
    work_ = base_;
    const int i = FrameIndex();
    if (i >= 0 && size_t(i) < frames_.size() && frames_[size_t(i)]) DrawPng(work_, aniRect_, *frames_[size_t(i)]);
    if (ShowPrecent) DrawPercent();
    if (!hwnd_ || work_.Empty()) return;
    RECT wr;
    GetWindowRect(hwnd_, &wr);
    // Passing the window's current position leaves it where it is.
    POINT pos{wr.left, wr.top}, src{0, 0};
    SIZE size{work_.Width(), work_.Height()};
    // Alpha fades the whole picture on top of its per-pixel alpha. Without the clamp, 300 would
    // wrap to 44 in the byte.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, static_cast<BYTE>(std::clamp(Alpha, 0, 255)), AC_SRC_ALPHA};
    UpdateLayeredWindow(hwnd_, nullptr, &pos, &size, work_.Handle(), &src, 0, &bf, ULW_ALPHA);
}

}  // namespace vusk
