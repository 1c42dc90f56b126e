#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmGaussianBlur.h"

namespace kelm {

using classlib::TAlign;

namespace {
// Stores a property's new value; false when it was already so (nothing to redraw).
template <class T>
bool Change(T& field, const T& value)
{
    if (field == value) return false;
    field = value;
    return true;
}
}  // namespace

TKelmForm::TKelmForm(TComponent* owner) : TKelmParentControl(owner)
{
    IsRoot = true;
    BackBuffer = std::make_unique<TBitmap32>();
    BackBuffer->DrawMode = classlib::TDrawMode::dmBlend;
    BackBuffer->CombineMode = classlib::TCombineMode::cmMerge;
    SetAlign(TAlign::alClient);
    SetColor(0x00C16A00);
    Onclick = [this](classlib::TObject*) {
        if (OnKelmFormClick) OnKelmFormClick(this);
    };
}

TKelmForm::~TKelmForm()
{
    // The host keeps running its own procedure after the frame is gone.
    if (subclassed_ && host_) host_->WindowProc = oldHostProc_;
}

void TKelmForm::SetParent(TWinControl* newParent)
{
    if (newParent && !dynamic_cast<TCustomForm*>(newParent))
        throw EInvalidOperation("A Paretn control must TForm");
    TKelmParentControl::SetParent(newParent);
    host_ = dynamic_cast<TCustomForm*>(newParent);
}

void TKelmForm::SetAlpha(int value) { TKelmParentControl::SetAlpha(value); }

bool TKelmForm::HostIconic() const
{
    return host_ && host_->HandleAllocated() && ::IsIconic(host_->Handle());
}

bool TKelmForm::CanPresent() const
{
    return CanRedraw() && Visible() && !rebuilding_ && !presentLock_ && !HostIconic() && BackBuffer &&
           BackBuffer->Width() > 0 && host_ && host_->HandleAllocated();
}

void TKelmForm::Loaded() { TKelmParentControl::Loaded(); }

void TKelmForm::AfterLoaded()
{
    // Every control of the loading pass has had its Loaded: lay out and present once.
    if (!host_ || !CanRedraw()) return;
    layingOut_ = true;
    oldHostProc_ = host_->WindowProc;
    host_->WindowProc = [this](TMessage& m) { HostWindowProc(m); };
    subclassed_ = true;
    RestyleHost();
    RECT wr;
    GetWindowRect(host_->Handle(), &wr);
    SetBounds(0, 0, wr.right - wr.left, wr.bottom - wr.top);
    if (skin_ && !skin_->Empty()) {
        layingOut_ = false;
        CreateCaptionButtons();
        RebuildFrame();
    } else {
        PaintFrame(Width(), Height());
        CreateCaptionButtons();
        ComputeRects();
        DrawLogo();
        DrawTitle();
        RedrawChildren();
        layingOut_ = false;
        UpdateLayeredForm();
    }
    if (OnFirstFormShow) OnFirstFormShow(this);
}

void TKelmForm::RestyleHost()
{
    HWND h = host_->Handle();
    if (!h) return;
    LONG_PTR s = GetWindowLongPtrW(h, GWL_STYLE);
    s |= WS_THICKFRAME | WS_MINIMIZEBOX;
    s ^= WS_DLGFRAME;
    if (SupportReSize) s |= WS_MAXIMIZEBOX | WS_CAPTION;
    SetWindowLongPtrW(h, GWL_STYLE, s);
    SetWindowLongPtrW(h, GWL_EXSTYLE, GetWindowLongPtrW(h, GWL_EXSTYLE) | WS_EX_LAYERED);
    SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    if (topMost_) SetTopMost(true);
}

void TKelmForm::HostWindowProc(TMessage& m)
{
    auto passOn = [&] {
        if (oldHostProc_) oldHostProc_(m);
    };
    switch (m.Msg) {
    case WM_NCCALCSIZE:
        // No non-client area: the client rectangle is the window rectangle.
        m.Result = 0;
        return;
    case WM_SIZE:
        passOn();
        OnHostSize();
        return;
    case WM_SHOWWINDOW:
        if (m.WParam != 0 && HostIconic() && !classlib::Application().MainFormOnTaskBar) {
            UpdateLayeredForm();
            if (OnFormMintoNormal) OnFormMintoNormal(this);
        }
        passOn();
        return;
    case WM_SYSCOMMAND: {
        HWND h = host_->Handle();
        if (m.WParam == SC_MINIMIZE) {
            SetWindowLongPtrW(h, GWL_STYLE, GetWindowLongPtrW(h, GWL_STYLE) ^ WS_BORDER);
            if (OnMinimize) OnMinimize(this);
        } else if (m.WParam == SC_MAXIMIZE || m.WParam == SC_RESTORE) {
            SetWindowLongPtrW(h, GWL_STYLE, GetWindowLongPtrW(h, GWL_STYLE) | WS_BORDER);
        }
        passOn();
        return;
    }
    case classlib::CM_RECREATEWND:
        RestyleHost();
        passOn();
        return;
    default:
        passOn();
    }
}

void TKelmForm::OnHostSize()
{
    if (HostIconic() || layingOut_ || !host_) return;
    RECT wr;
    GetWindowRect(host_->Handle(), &wr);
    SetBounds(0, 0, wr.right - wr.left, wr.bottom - wr.top);
    PaintFrame(Width(), Height());
    layingOut_ = true;
    PositionCaptionButtons();
    ComputeRects();
    DrawLogo();
    DrawTitle();
    RedrawChildren();
    layingOut_ = false;
    UpdateLayeredForm();
}

void TKelmForm::RebuildFrame()
{
    if (!CanRedraw() || rebuilding_) return;
    rebuilding_ = true;
    try {
        PaintFrame(Width(), Height());
        CreateCaptionButtons();
        ComputeRects();
        DrawLogo();
        DrawTitle();
        RedrawChildren();
    } catch (...) {
        // A failed repaint still leaves the frame presentable.
    }
    rebuilding_ = false;
    UpdateLayeredForm();
    if (OnKelmSkinChange) OnKelmSkinChange(this);
}

void TKelmForm::PaintFrame(int width, int height)
{
    TBitmap32& buf = *BackBuffer;
    buf.SetSize(width, height);
    const bool skinned = useSkin_ && skin_ && !skin_->Empty();
    if (skinned) {
        buf.Clear(0);
        RECT inner{OutAlphaBox.Left, OutAlphaBox.Top, width - OutAlphaBox.Right, height - OutAlphaBox.Bottom};
        switch (skinDrawMode_) {
        case SmTile: TileBitmap32(buf, *skin_, inner); break;
        case SmCrop: {
            RECT src{0, 0, std::min<LONG>(skin_->Width(), inner.right - inner.left),
                     std::min<LONG>(skin_->Height(), inner.bottom - inner.top)};
            buf.Draw(RECT{inner.left, inner.top, inner.left + src.right, inner.top + src.bottom}, src, *skin_);
            break;
        }
        default: buf.Draw(inner, skin_->BoundsRect(), *skin_); break;
        }
        if (OnAfterSkinDraw) OnAfterSkinDraw(this, buf);
        if (OnAfterFormDraw) OnAfterFormDraw(this, buf);
        else if (OnKelmFormAfterDraw) OnKelmFormAfterDraw(this, buf);
        ApplyCutPoint();
    } else {
        buf.Clear(Color() == classlib::clNone ? 0 : classlib::Color32(Color()));
        if (borderColor_ != classlib::clNone) buf.FrameRectS(buf.BoundsRect(), classlib::Color32(borderColor_));
        FadeRect(buf, buf.BoundsRect(), Alpha());
        ApplyCutPoint();
        if (OnAfterFormDraw) OnAfterFormDraw(this, buf);
        else if (OnKelmFormAfterDraw) OnKelmFormAfterDraw(this, buf);
    }
}

void TKelmForm::ComputeRects()
{
    captionRect_ = RECT{OutAlphaBox.Left, OutAlphaBox.Top, Width() - OutAlphaBox.Right, OutAlphaBox.Top + captionHeight_};
    if (ImgLogo && !ImgLogo->Empty()) {
        int l = OutAlphaBox.Left + logoLeftFix_ + 4;
        int t = OutAlphaBox.Top + (captionHeight_ - ImgLogo->Height()) / 2 + logoTopFix_;
        logoRect_ = RECT{l, t, l + ImgLogo->Width(), t + ImgLogo->Height()};
    } else {
        logoRect_ = RECT{-1, -1, -1, -1};
    }
    int left = (logoRect_.left != -1 ? logoRect_.right : OutAlphaBox.Left) + titleLeftFix_ + 4;
    if (ImgCaption && !ImgCaption->Empty()) {
        int t = OutAlphaBox.Top + (captionHeight_ - ImgCaption->Height()) / 2 + titleTopFix_;
        titleRect_ = RECT{left, t, left + ImgCaption->Width(), t + ImgCaption->Height()};
    } else if (!caption_.empty()) {
        TBitmap32 probe(1, 1);
        probe.Canvas().Font = CaptionFont;
        int h = probe.Canvas().TextHeight(caption_);
        int right = Width() - OutAlphaBox.Right - 4;
        int t = OutAlphaBox.Top + (captionHeight_ - h) / 2 + titleTopFix_;
        titleRect_ = RECT{left, t, right, t + h};
    } else {
        titleRect_ = RECT{-1, -1, -1, -1};
    }
}

void TKelmForm::DrawLogo()
{
    if (logoRect_.left != -1 && ImgLogo && !ImgLogo->Empty()) BackBuffer->Draw(logoRect_.left, logoRect_.top, *ImgLogo);
}

void TKelmForm::DrawTitle()
{
    if (titleRect_.left == -1 || titleRect_.right <= titleRect_.left || titleRect_.bottom <= titleRect_.top) return;
    if (ImgCaption && !ImgCaption->Empty()) BackBuffer->Draw(titleRect_.left, titleRect_.top, *ImgCaption);
    else DrawTextOnBmp32(*BackBuffer, &CaptionFont, titleRect_, caption_, 272);
}

void TKelmForm::UpdateLayeredForm()
{
    if (!CanPresent()) return;
    if (OnKelmFormPaint) OnKelmFormPaint(this, *BackBuffer);
    RECT wr;
    GetWindowRect(host_->Handle(), &wr);
    presenter_.Present(host_->Handle(), POINT{wr.left, wr.top}, *BackBuffer, static_cast<BYTE>(Alpha()));
}

void TKelmForm::PresentRect(TControl*, const RECT& rect)
{
    if (!CanPresent()) return;
    if (!UseVistaPresent()) {
        UpdateLayeredForm();
        return;
    }
    if (OnKelmFormPaint) OnKelmFormPaint(this, *BackBuffer);
    RECT wr;
    GetWindowRect(host_->Handle(), &wr);
    if (!presenter_.Present(host_->Handle(), POINT{wr.left, wr.top}, *BackBuffer, static_cast<BYTE>(Alpha()), &rect))
        UpdateLayeredForm();
}

bool TKelmForm::IsShowing(const TControl* c) const
{
    if (!c || !c->Parent() || c->IsDesigning()) return false;
    for (const TWinControl* p = c->Parent(); p; p = p->Parent()) {
        if (!p->Visible()) return false;
        if (p->Parent() == host_) break;
    }
    return true;
}

void TKelmForm::RestoreBackground(TKelmLinked& link, const RECT& r)
{
    if (link.HasBackground()) BackBuffer->Draw(r.left, r.top, *link.Background);
}

void TKelmForm::ChildChanged(TControl* c)
{
    if (layingOut_ || HostIconic() || rebuilding_ || !c) return;
    if (dynamic_cast<TKelmParentControl*>(c)) RedrawParentControl(c, true);
    else if (dynamic_cast<TKelmGraphicControl*>(c)) RedrawGraphicControl(c);
    else if (dynamic_cast<TKelmFrameControl*>(c)) RedrawFrameControl(c, true);
}

void TKelmForm::RedrawGraphicControl(TControl* c)
{
    auto* g = dynamic_cast<TKelmGraphicControl*>(c);
    if (!g) return;
    RECT r = g->GetRootRect();
    if (g->Visible() && IsShowing(g)) {
        RestoreBackground(*g, r);
        g->Draw(*BackBuffer);
        PresentRect(g, r);
    } else if (g->EraseWhenHidden && g->HasBackground() && IsShowing(g)) {
        RestoreBackground(*g, r);
        PresentRect(g, r);
    }
}

void TKelmForm::RedrawParentControl(TControl* c, bool present)
{
    auto* p = dynamic_cast<TKelmParentControl*>(c);
    if (!p) return;
    RECT r = p->GetRootRect();
    if (!p->Visible() || !IsShowing(p)) {
        RestoreBackground(*p, r);
        return;
    }
    if (p->Hosted) return;
    if (p->HasBackground()) {
        RestoreBackground(*p, r);
        p->Draw(*BackBuffer);
    }
    if (p->ControlCount() > 0) {
        LockPresent();
        for (int i = 0; i < p->ControlCount(); ++i) {
            TControl* ch = p->Controls(i);
            auto* wp = dynamic_cast<TKelmParentControl*>(ch);
            auto* gp = dynamic_cast<TKelmGraphicControl*>(ch);
            auto* pg = dynamic_cast<TKelmFrameControl*>(ch);
            if (wp && wp->Visible()) {
                RefreshSubtreeBackgrounds(wp);
                RedrawParentControl(wp, false);
            } else if (gp && gp->Visible()) {
                gp->UpdateBackground(true);
                RedrawGraphicControl(gp);
            } else if (pg && pg->Visible()) {
                RefreshSubtreeBackgrounds(pg);
                RedrawFrameControl(pg, false);
            } else if (OnBackGroundPaint) {
                OnBackGroundPaint(ch);
            }
        }
        UnlockPresent();
    }
    if (present) PresentRect(p, r);
}

void TKelmForm::RedrawFrameControl(TControl* c, bool present)
{
    auto* page = dynamic_cast<TKelmFrameControl*>(c);
    if (!page) return;
    RECT r = page->GetRootRect();
    if (!page->Visible() || !IsShowing(page)) {
        RestoreBackground(*page, r);
        return;
    }
    LockPresent();
    for (int i = 0; i < page->ControlCount(); ++i) {
        TControl* ch = page->Controls(i);
        auto* wp = dynamic_cast<TKelmParentControl*>(ch);
        auto* gp = dynamic_cast<TKelmGraphicControl*>(ch);
        if (wp && wp->Visible()) {
            RefreshSubtreeBackgrounds(wp);
            RedrawParentControl(wp, false);
        } else if (gp && gp->Visible()) {
            gp->UpdateBackground(false);
            RedrawGraphicControl(gp);
        } else if (OnBackGroundPaint) {
            OnBackGroundPaint(ch);
        }
    }
    UnlockPresent();
    if (present) PresentRect(page, r);
}

void TKelmForm::RefreshSubtreeBackgrounds(TControl* c)
{
    if (!c->Visible()) return;
    auto* w = dynamic_cast<TWinControl*>(c);
    if (!w) return;
    UpdateBackgroundOf(w, true);
    for (int i = 0; i < w->ControlCount(); ++i) {
        TControl* ch = w->Controls(i);
        if (dynamic_cast<TKelmGraphicControl*>(ch)) UpdateBackgroundOf(ch, true);
        else if (dynamic_cast<TKelmParentControl*>(ch) || dynamic_cast<TKelmFrameControl*>(ch))
            RefreshSubtreeBackgrounds(ch);
    }
}

void TKelmForm::RedrawChildren()
{
    RECT ani{-1, -1, -1, -1};
    if (OnPrepareAniEffectBack) OnPrepareAniEffectBack(ani);
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* ch = Controls(i);
        if (auto* g = dynamic_cast<TKelmGraphicControl*>(ch)) {
            g->UpdateBackground(true);
            RedrawGraphicControl(g);
        } else if (auto* w = dynamic_cast<TKelmParentControl*>(ch)) {
            if (w->Hosted) continue;
            w->UpdateBackground(true);
            RedrawParentControl(w, false);
        }
    }
}

void TKelmForm::ChildMouseStateChanged(TControl* c)
{
    if (auto* g = dynamic_cast<TKelmGraphicControl*>(c)) {
        if (!g->Visible() || !g->SupportMouseOverDown || !IsShowing(g)) return;
        RECT r = g->GetRootRect();
        if (g->HasBackground()) RestoreBackground(*g, r);
        else g->UpdateBackground(false);
        g->DrawMouseState(*BackBuffer);
        PresentRect(g, r);
    } else if (auto* w = dynamic_cast<TKelmParentControl*>(c)) {
        if (w->Visible() && w->SupportMouseOverDown) RedrawParentControl(w, true);
    }
}

void TKelmForm::ColorChanged()
{
    TKelmParentControl::ColorChanged();
    if (useSkin_ || (BackBuffer && !BackBuffer->Empty())) RebuildFrame();
}

void TKelmForm::MouseLeave()
{
    TKelmParentControl::MouseLeave();
    if (!Hint.empty()) {
        Hint.clear();
        ShowHint = false;
        classlib::Application().CancelHint();
    }
    if (OnKelmFormLeave) OnKelmFormLeave(this);
}

void TKelmForm::SetBorderColor(TColor c)
{
    if (Change(borderColor_, c)) RebuildFrame();
}

void TKelmForm::SetUseSkin(bool v)
{
    if (Change(useSkin_, v)) RebuildFrame();
}

void TKelmForm::SetSkinPic(const TBitmap32* pic)
{
    if (pic && !pic->Empty()) {
        if (!skin_) skin_ = std::make_unique<TBitmap32>();
        skin_->Assign(*pic);
        skin_->DrawMode = classlib::TDrawMode::dmBlend;
        skin_->CombineMode = classlib::TCombineMode::cmMerge;
    } else {
        skin_.reset();
    }
    RebuildFrame();
}

void TKelmForm::SetSkinDrawMode(TSkinDrawMode m)
{
    if (Change(skinDrawMode_, m)) RebuildFrame();
}

void TKelmForm::SetCaption(const std::wstring& c)
{
    if (Change(caption_, c)) RebuildFrame();
}

void TKelmForm::SetCaptionHeight(int h)
{
    if (Change(captionHeight_, h)) RebuildFrame();
}

void TKelmForm::SetTopMost(bool v)
{
    topMost_ = v;
    if (host_ && host_->HandleAllocated())
        SetWindowPos(host_->Handle(), v ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// The logo and title offsets move the drawn rectangles: recompute and present.
void TKelmForm::SetOffset(int& field, int v)
{
    if (!Change(field, v)) return;
    ComputeRects();
    UpdateLayeredForm();
}

void TKelmForm::SetLogoTopFix(int v) { SetOffset(logoTopFix_, v); }
void TKelmForm::SetLogoLeftFix(int v) { SetOffset(logoLeftFix_, v); }
void TKelmForm::SetTitleTopFix(int v) { SetOffset(titleTopFix_, v); }
void TKelmForm::SetTitleLeftFix(int v) { SetOffset(titleLeftFix_, v); }

}  // namespace kelm
