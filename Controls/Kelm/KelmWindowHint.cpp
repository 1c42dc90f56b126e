#include "Controls/Kelm/KelmWindowHint.h"
#include <cstdio>

namespace kelm {

TKelmHintForm::TKelmHintForm(classlib::TComponent* owner, classlib::TCustomForm* ownerForm, SIZE size)
    : TKelmPopupForm(owner, ownerForm, L"TKelmHintForm", size)
{
    MouseActivateResult = MA_NOACTIVATEANDEAT;
}

void TKelmHintForm::WndProc(classlib::TMessage& m)
{
    switch (m.Msg) {
    case WM_CLOSE:
        // The guard judges this very message: its values are stored before the close request.
        errorCode_ = static_cast<int>(m.WParam);
        closeCode_ = m.LParam;
        Close();
        m.Result = 0;
        return;
    case WM_ACTIVATE:
        ReadyShow = LOWORD(m.WParam) != WA_INACTIVE;
        if (OwnerWindow) SendMessageW(OwnerWindow, WM_NCACTIVATE, LOWORD(m.WParam) != WA_INACTIVE, 0);
        TKelmPopupForm::WndProc(m);
        return;
    case WM_KILLFOCUS:
        ReadyShow = false;
        TKelmPopupForm::WndProc(m);
        return;
    default:
        TKelmPopupForm::WndProc(m);
    }
}

TKelmWindowHint::TKelmWindowHint(classlib::TComponent* owner) : TComponent(owner)
{
    Font.SetName(L"Tahoma");
    Font.SetSize(8);
    Font.SetColor(0x383838);
    PrecentFont.SetName(L"Tahoma");
    PrecentFont.SetSize(8);
    PrecentFont.SetColor(0x008000);
    base_.DrawMode = classlib::TDrawMode::dmBlend;
    base_.CombineMode = classlib::TCombineMode::cmMerge;
    timer_ = new classlib::TTimer(this);
    timer_->SetEnabled(false);
    timer_->SetInterval(static_cast<unsigned>(DrawInterval));
    timer_->OnTimer = [this](classlib::TObject*) {
        if (FrameCount > 0) timer_->Tag = (timer_->Tag + 1) % FrameCount;
        Present();
    };
    watch_ = new classlib::TTimer(this);
    watch_->SetEnabled(false);
    watch_->SetInterval(100);
    watch_->OnTimer = [this](classlib::TObject*) { Watch(); };
}

TKelmWindowHint::~TKelmWindowHint() { delete form_; }

void TKelmWindowHint::Loaded()
{
    TComponent::Loaded();
    CutFrames();
}

void TKelmWindowHint::CutFrames()
{
    frames_.clear();
    if (ImgAni.Empty() || FrameCount == 0) return;
    for (int i = 0; i < FrameCount; ++i)
        if (auto f = ExtractPngCell(ImgAni, FrameCount, i)) frames_.push_back(std::move(f));
}

void TKelmWindowHint::MakeForm(bool guard, SIZE size)
{
    if (form_) return;
    form_ = new TKelmHintForm(nullptr, PopupOwnerForm(Owner()), size);
    ownerWnd_ = form_->OwnerWindow;
    form_->Root()->OnAfterFormDraw = [this](classlib::TObject*, TBitmap32& buf) { PaintTo(buf); };
    if (guard)
        form_->OnCloseQuery = [this](classlib::TObject*, bool& can) {
            can = form_->CloseCode() == kKelmHintCloseCode || programClose_;
        };
    form_->OnClose = [this](classlib::TObject*, classlib::TCloseAction&) {
        timer_->SetEnabled(false);
        watch_->SetEnabled(false);
        form_->Cursor = classlib::crDefault;
        if (OnClose) OnClose(this);
    };
}

void TKelmWindowHint::CreateHintForm() { MakeForm(true); }

HWND TKelmWindowHint::GetHintHandle() { return form_ ? form_->Handle() : nullptr; }

std::wstring TKelmWindowHint::PercentText() const
{
    const int range = Max - Min;
    const int v = range > 0 ? static_cast<int>(static_cast<long long>(Precent - Min) * 100 / range) : 0;
    if (v == 0) return L"0%";
    wchar_t buf[32];
    swprintf(buf, 32, L"%.2d%%", v);
    return buf;
}

void TKelmWindowHint::BuildImage(const std::wstring& text)
{
    if (ImgForm.Empty() || ImgAni.Empty() || FrameCount < 1) return;
    TBitmap32 work;
    ImgForm.AssignTo(work);
    const SIZE ext = TextExtentOf(&Font, text);
    const int W = ImgForm.Width(), H = ImgForm.Height(), cw = ImgAni.Width() / FrameCount, ah = ImgAni.Height();
    int e = std::max<int>((W - 2 * AlphaWidth - cw - ext.cx - 14) / 2, 2 * AlphaWidth);
    const int tl = cw + 10 + e, tr = std::min<int>(tl + ext.cx, W - AlphaWidth - 5), tt = (H - ext.cy) / 2;
    const int al = e == 0 ? AlphaWidth + 2 : e;
    aniRect_ = RECT{al, (H - ah) / 2, al + cw, (H - ah) / 2 + ah};
    DrawTextOnBmp32(work, &Font, RECT{tl, tt, tr, tt + ext.cy}, text, tfLeft | tfWordBreak | tfEndEllipsis);
    base_.SetSize(W, H);
    base_.Clear(0);
    work.DrawMode = classlib::TDrawMode::dmBlend;
    work.CombineMode = classlib::TCombineMode::cmMerge;
    base_.Draw(0, 0, work);
}

void TKelmWindowHint::CaptureBeneath(const RECT& r)
{
    beneath_.SetSize(r.right - r.left, r.bottom - r.top);
    if (beneath_.Empty()) return;
    HDC screen = GetDC(nullptr);
    const bool got = screen && BitBlt(beneath_.Handle(), 0, 0, beneath_.Width(), beneath_.Height(), screen, r.left, r.top, SRCCOPY);
    if (screen) ReleaseDC(nullptr, screen);
    GdiFlush();
    if (!got) {
        beneath_.SetSize(0, 0);
        return;
    }
    SetAlphaRect(beneath_, beneath_.BoundsRect(), 255);
    beneath_.DrawMode = classlib::TDrawMode::dmOpaque;
}

void TKelmWindowHint::PaintTo(TBitmap32& buf)
{
    if (beneath_.Width() == base_.Width() && beneath_.Height() == base_.Height() && !beneath_.Empty()) buf.Draw(0, 0, beneath_);
    buf.Draw(0, 0, base_);
    const size_t f = timer_ ? static_cast<size_t>(timer_->Tag) : 0;
    if (f < frames_.size() && aniRect_.right > aniRect_.left) {
        TBitmap32 frame;
        frames_[f]->AssignTo(frame);
        frame.DrawMode = classlib::TDrawMode::dmBlend;
        frame.CombineMode = classlib::TCombineMode::cmMerge;
        buf.Draw(aniRect_, frame.BoundsRect(), frame);
    }
    if (ShowPrecent)
        DrawTextOnBmp32(buf, &PrecentFont, aniRect_, PercentText(), tfCenter | tfVCenter | tfSingleLine | tfEndEllipsis);
}

void TKelmWindowHint::Present()
{
    if (!form_) return;
    form_->Root()->SetAlpha(Alpha & 0xFF);
    form_->Root()->RebuildFrame();
}

// The owner window gone or hidden ends a wait that no worker will end any more.
void TKelmWindowHint::Watch()
{
    if (!form_ || !form_->Visible()) return;
    if (ownerWnd_ && (!IsWindow(ownerWnd_) || !IsWindowVisible(ownerWnd_))) CloseWindowHint();
}

void TKelmWindowHint::ShowWindowHint(bool useNewHint, int left, int top, bool modal)
{
    if (form_ && form_->Visible()) return;
    BuildImage(useNewHint ? NewHint : RestoreHint);
    if (!form_) {
        MakeForm(false, SIZE{std::max(base_.Width(), 1), std::max(base_.Height(), 1)});
        form_->OnCloseQuery = [this](classlib::TObject*, bool& can) {
            can = form_->CloseCode() == kKelmHintCloseCode || programClose_;
        };
    }
    const int W = base_.Width(), H = base_.Height();
    if (left == 0 && top == 0) {
        if (ownerWnd_) {
            RECT o;
            GetWindowRect(ownerWnd_, &o);
            left = o.left + ((o.right - o.left) - W) / 2;
            top = o.top + ((o.bottom - o.top) - H) / 2;
        }
    }
    CaptureBeneath(RECT{left, top, left + W, top + H});
    // The picture is made at the new place and size, and handed to the system once, when the window
    // is on the screen: a system that makes a layered window's surface only when it shows drops a
    // picture handed before (it would stay blank until the next frame, which a busy caller delays).
    form_->Root()->LockPresent();
    timer_->SetInterval(static_cast<unsigned>(std::max(DrawInterval, 1)));
    timer_->Tag = 0;
    // A box whose size changes is drawn whole by its frame when the window takes the new size; one
    // of the same size is drawn here.
    const bool resized = form_->Width() != std::max(W, 1) || form_->Height() != std::max(H, 1);
    form_->Root()->SetAlpha(Alpha & 0xFF);
    form_->Place(left, top, std::max(W, 1), std::max(H, 1));
    timer_->SetEnabled(true);
    if (!resized) Present();
    form_->Cursor = WorkCusor;
    programClose_ = false;
    watch_->SetEnabled(true);
    if (modal) {
        form_->Root()->UnlockPresent();
        form_->ShowModal();
    } else {
        form_->SetVisible(true);
        form_->Root()->UnlockPresent();
    }
}

void TKelmWindowHint::CloseWindowHint()
{
    programClose_ = true;
    timer_->SetEnabled(false);
    if (form_ && form_->Visible()) {
        if (form_->IsModal()) form_->Close();
        else {
            form_->Close();
        }
    }
}

}  // namespace kelm
