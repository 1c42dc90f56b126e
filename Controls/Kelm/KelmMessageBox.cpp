/*
 * Builds a modal message box as one bitmap, shows it in a popup form and returns the answer as a
 * number: 1 for OK, 6 for Yes, 7 for No or a refusal. CutStrips prepares the state cells; ShowMsg
 * then composes content_, lays out the buttons, places the form and blocks in ShowModal. Mouse and
 * key handlers on the form change the over, pressed and focused flags, and Present has the root
 * draw again through PaintTo. An answer goes through CloseWith into result_, which ShowMsg returns
 * once the modal loop ends.
 */
#include "Controls/Kelm/KelmMessageBox.h"

namespace kelm {

namespace {
// The least room between the text's last row and the buttons' top.
constexpr int kTextButtonGap = 6;

// Absent parts are stored with left = -1 and cannot be hit. The right and bottom edges lie
// outside, so two parts sharing an edge do not both match.
bool In(const RECT& r, int x, int y) { return r.left != -1 && x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

TBitmap32 ToBitmap(const TPngImage& png)
{
    TBitmap32 b;
    png.AssignTo(b);
    b.DrawMode = classlib::TDrawMode::dmBlend;
    b.CombineMode = classlib::TCombineMode::cmMerge;
    return b;
}
}  // namespace

TKelmMessageForm::TKelmMessageForm(classlib::TComponent* owner, classlib::TCustomForm* ownerForm)
    : TKelmPopupForm(owner, ownerForm, L"TKelmMessageForm")
{
    // A click must activate the box, because its keys arrive through the focus of its window.
    MouseActivateResult = MA_ACTIVATE;
}

void TKelmMessageForm::TakeKeyboard()
{
    // A hidden window cannot take the focus, so ShowMsg calls this from OnShow and not before.
    if (!HandleAllocated() || !IsWindowVisible(Handle())) return;
    const HWND h = Handle();
    SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Success is checked against the window really in front, since the request can be accepted
    // without the front changing.
    if (GetForegroundWindow() != h && !(SetForegroundWindow(h) && GetForegroundWindow() == h)) {
        // Another program's window in front keeps the activation from a plain request: joined to
        // its thread's input for the moment, this thread may take it.
        const HWND front = GetForegroundWindow();
        const DWORD own = GetCurrentThreadId();
        const DWORD other = front ? GetWindowThreadProcessId(front, nullptr) : 0;
        const bool joined = other && other != own && AttachThreadInput(own, other, TRUE);
        SetForegroundWindow(h);
        // Undone at once, because joined threads share one input state.
        if (joined) AttachThreadInput(own, other, FALSE);
    }
    SetActiveWindow(h);
    ::SetFocus(h);
}

void TKelmMessageForm::WndProc(classlib::TMessage& m)
{
    // The limit of three keeps the box from passing the activation back and forth with another
    // window without end; OnShow calls ResetReclaims for the next showing.
    if (m.Msg == WM_ACTIVATE && LOWORD(m.WParam) == WA_INACTIVE && IsWindowVisible(Handle()) && reclaims_ < 3) {
        // The window that had been in front before the box may give the front away late, once the
        // box has it: the system then leaves no window in front and the keys go nowhere (seen
        // under Wine with another program's always-on-top window). Looked at again once the
        // change is over; a window of another program that took the front keeps it.
        TKelmPopupForm::WndProc(m);
        PostMessageW(Handle(), kReclaimMessage, 0, 0);
        return;
    }
    if (m.Msg == kReclaimMessage) {
        const HWND front = GetForegroundWindow();
        if (IsWindowVisible(Handle()) && (!front || front == GetDesktopWindow())) {
            ++reclaims_;
            TakeKeyboard();
        }
        m.Result = 0;
        return;
    }
    if (m.Msg == WM_ACTIVATE && LOWORD(m.WParam) != WA_INACTIVE) {
        // Activated (by a click, or by the system): the keys come to the box.
        TKelmPopupForm::WndProc(m);
        ::SetFocus(Handle());
        return;
    }
    if (m.Msg == WM_TIMER) {
        // Any timer message closes the box.
        KillTimer(Handle(), m.WParam);
        // result_ still holds the 7 that ShowMsg put there, so a box closed by a timer answers as
        // one that was refused.
        Close();
        m.Result = 0;
        return;
    }
    TKelmPopupForm::WndProc(m);
}

TKelmMessageBox::TKelmMessageBox(classlib::TComponent* owner) : TComponent(owner)
{
    content_.DrawMode = classlib::TDrawMode::dmBlend;
    content_.CombineMode = classlib::TCombineMode::cmMerge;
}

// The form was created without an owner and its handlers hold a pointer to this object, so it has
// to go together with the box.
TKelmMessageBox::~TKelmMessageBox() { delete form_; }

void TKelmMessageBox::Loaded()
{
    TComponent::Loaded();
    CutStrips();
}

void TKelmMessageBox::CutStrips()
{
    // One cell that fails to cut empties the list, so a list that is not empty has its full set of
    // cells and can be indexed after a test for empty.
    auto cut = [](TPngImage& png, int count, int keep, std::vector<Png>& out) {
        out.clear();
        if (png.Empty() || count < 1) return;
        for (int i = 0; i < count && i < keep; ++i) {
            Png c = ExtractPngCell(png, count, i);
            if (!c) {
                out.clear();
                return;
            }
            out.push_back(std::move(c));
        }
    };
    cut(ImgMsg, 4, 4, icons_);
    cut(ImgClose, 3, 3, closeCells_);
    cut(ImgBtn, BtnStateCount, 4, btnCells_);
    // Missing button cells (over, pressed, focused) are copies of the normal one.
    while (!btnCells_.empty() && btnCells_.size() < 4) btnCells_.push_back(std::make_unique<TPngImage>(*btnCells_[0]));
}

void TKelmMessageBox::Compose(const std::wstring& caption, const std::wstring& text, int iconKind)
{
    if (closeCells_.empty() || btnCells_.empty() || ImgForm.Empty()) return;
    const int aw = AlphaWidth, btnH = btnCells_[0]->Height();
    const SIZE ext = TextExtentOf(&FontMsg, text);
    const TKelmPadding& s = FormSplit;
    int W = ImgForm.Width(), H = ImgForm.Height();
    Png frame;
    extraRows_ = 0;
    // Growing needs a split with a real middle to stretch; without one the box keeps the size of
    // the form picture.
    if (s.Left < s.Right && s.Top < s.Bottom) {
        // The width is planned for the text in about three rows: an icon strip of 128, a text 900
        // wide and AlphaWidth 8 ask for 128 + 300 + 16 + 10 = 454. The form picture's own size is
        // the least allowed.
        W = std::max<int>(ImgMsg.Width() + ext.cx / 3 + 2 * aw + 10, ImgForm.Width());
        H = std::max<int>(ImgMsg.Height() + 3 * ext.cy + 2 * aw + 10 + (buttons_ != 0 ? btnH : 0), ImgForm.Height());
        // The rows the text wraps to at this width stand above the buttons: a text of several lines
        // (what failed, why, what to do) may wrap to more than three rows, and three rows of a long
        // sentence reached into the buttons of a box of this height; the box grows by what they need,
        // so nothing of the text is cut or covered.
        if (ext.cy > 0) {
            // These edges repeat the text rectangle of DrawInner. Change one without the other and
            // the rows counted here are no longer the rows drawn there.
            const int left = !ImgMsg.Empty() ? aw + IconLeftFix + 4 + ImgMsg.Width() / 4 + 2 : aw + CaptionHeight + 4;
            const int right = W - aw - TxtRightFix - 4;
            // Rounds up to whole rows: a wrapped height of 70 at a row height of 16 gives 85 / 16
            // = 5, so extraRows_ becomes 2. The test of ext.cy keeps this from dividing by zero.
            const int rows = (WrappedTextHeight(&FontMsg, text, right - left) + ext.cy - 1) / ext.cy;
            if (rows > 3) extraRows_ = rows - 3;
            const int top = !ImgMsg.Empty() ? aw + CaptionHeight + 4 + ext.cy / 2 : aw + CaptionHeight + 4;
            const int textBottom = top + rows * (ext.cy + 2);
            // Five rows of 16 take 5 * 18 = 90 pixels below top. The 10 added to the button height
            // is the distance LayoutButtons leaves under the buttons.
            H = std::max(H, textBottom + kTextButtonGap + (buttons_ != 0 ? btnH + 10 : 4) + aw);
        }
        if (W != ImgForm.Width() || H != ImgForm.Height()) {
            TPngParts parts;
            if (CutPngNineParts(ImgForm, POINT{s.Left, s.Top}, POINT{s.Right, s.Bottom}, SkinColor, 255, parts))
                frame = JoinPngNineParts(W, H, parts);
        }
    }
    // Reached without a frame when no growth was needed or the cutting failed. W and H return to
    // the picture's size so that what is placed from them fits.
    if (!frame) {
        W = ImgForm.Width();
        H = ImgForm.Height();
        frame = SkinColor != classlib::clNone ? RecolorPng(ImgForm, SkinColor, 255) : std::make_unique<TPngImage>(ImgForm);
    }
    const int closeW = closeCells_[0]->Width(), closeH = closeCells_[0]->Height();
    // BtnCloseLeft is the gap to the right: with W = 454, AlphaWidth 8, a gap of 4 and a cell of
    // 20, the button spans 422 to 442. The caption area ends where it begins, so a point cannot be
    // in both.
    closeRect_ = RECT{W - aw - BtnCloseLeft - closeW, aw, W - aw - BtnCloseLeft, aw + closeH};
    captionRect_ = RECT{aw, aw, closeRect_.left, aw + CaptionHeight};
    content_.SetSize(W, H);
    content_.Clear(0);
    const TBitmap32 pic = ToBitmap(*frame);
    content_.Draw(0, 0, pic);
    DrawInner(content_, caption, text, iconKind, false);
}

void TKelmMessageBox::DrawInner(TBitmap32& dst, const std::wstring& caption, const std::wstring& text, int iconKind,
                                bool plain)
{
    const int aw = AlphaWidth, W = dst.Width(), H = dst.Height(), ch = CaptionHeight;
    // The plain layout, used over a picture, drops the fix offsets and the extra rows, which
    // ComposeWithPicture does not count.
    int titleLeft = aw + (plain ? 0 : CaptionLeftFix) + 4;
    if (!ImgLogo.Empty()) {
        const TBitmap32 logo = ToBitmap(ImgLogo);
        dst.Draw(aw + 4, aw + (ch - logo.Height()) / 2, logo);
        titleLeft = aw + 4 + logo.Width() + 2;
    }
    if (!caption.empty()) {
        const SIZE te = TextExtentOf(&FontTitle, caption);
        const int closeW = closeCells_.empty() ? 0 : closeCells_[0]->Width();
        const int right = std::min<int>(titleLeft + te.cx, W - closeW - aw - 4);
        const int top = aw + (ch - te.cy) / 2;
        DrawTextOnBmp32(dst, &FontTitle, RECT{titleLeft, top, right, top + te.cy}, caption, tfLeft | tfEndEllipsis);
    }
    RECT icon{-1, -1, -1, -1};
    if (!ImgMsg.Empty()) {
        const int il = aw + (plain ? 0 : IconLeftFix) + 4, it = aw + ch + 4;
        // The place of one of the four cells is reserved even if no icon is drawn in it, so the
        // text keeps its indent.
        icon = RECT{il, it, il + ImgMsg.Width() / 4, it + ImgMsg.Height()};
        if (iconKind >= 0 && iconKind <= 3 && static_cast<size_t>(iconKind) < icons_.size()) {
            dst.Draw(icon.left, icon.top, ToBitmap(*icons_[static_cast<size_t>(iconKind)]));
        } else if (iconKind == 4 && !ImgCustom.Empty()) {
            const TBitmap32 c = ToBitmap(ImgCustom);
            icon = RECT{aw + 4, aw + ch + 4, aw + 4 + c.Width(), aw + ch + 4 + c.Height()};
            dst.Draw(icon.left, icon.top, c);
        }
    }
    if (!text.empty()) {
        const SIZE ext = TextExtentOf(&FontMsg, text);
        const int top = icon.left != -1 ? icon.top + ext.cy / 2 : aw + ch + 4;
        // A box of another width than the picture was planned for three rows, so the count
        // follows. With 2 extra rows of height 16 the text gets 18 * 5 = 90 pixels, cut off at the
        // box's lower edge.
        if (W != ImgForm.Width()) MsgRowCount = 3;
        const int bottom = top + (ext.cy + 2) * (MsgRowCount + (plain ? 0 : extraRows_));
        const int left = icon.left != -1 ? icon.right + 2 : aw + ch + 4;
        const int right = W - aw - (plain ? 0 : TxtRightFix) - 4;
        DrawTextOnBmp32(dst, &FontMsg, RECT{left, top, right, std::min(bottom, H)}, text,
                        tfWordBreak | tfLeft | tfEndEllipsis | tfEditControl);
    }
}

void TKelmMessageBox::ComposeWithPicture(const std::wstring& caption, const std::wstring& text, int iconKind)
{
    if (closeCells_.empty() || btnCells_.empty() || ImgForm.Empty()) return;
    const int aw = AlphaWidth;
    const SIZE ext = TextExtentOf(&FontMsg, text);
    const TKelmPadding& s = FormSplit;
    const int W = std::max<int>(ImgMsg.Width() + ext.cx / 3 + 2 * aw + 10, ImgForm.Width());
    const int H = std::max<int>(ImgMsg.Height() + 3 * ext.cy + 2 * aw + 10, ImgForm.Height());
    if (W == ImgForm.Width() && H == ImgForm.Height()) {
        content_ = ToBitmap(ImgForm);
    } else if (s.Left < s.Right && s.Top < s.Bottom) {
        TPngParts parts;
        if (CutPngNineParts(ImgForm, POINT{s.Left, s.Top}, POINT{s.Right, s.Bottom}, SkinColor, 255, parts))
            DrawPngNineParts(content_, W, H, parts);
    }
    const int cw = content_.Width(), chh = content_.Height();
    TBitmap32 pic(Pic.Width(), Pic.Height());
    pic.Assign(Pic.Pixels());
    // Made opaque because pixels of a graphic without alpha could otherwise vanish when blended.
    SetAlphaRect(pic, pic.BoundsRect(), 255);
    pic.DrawMode = classlib::TDrawMode::dmBlend;
    pic.CombineMode = classlib::TCombineMode::cmMerge;
    // The picture is clipped, not scaled, to the area inside AlphaWidth: a box 300 wide with 8 on
    // each side shows at most 284 columns.
    const int pw = std::min(pic.Width(), cw - 2 * aw), ph = std::min(pic.Height(), chh - 2 * aw);
    if (pw > 0 && ph > 0) content_.Draw(RECT{aw, aw, aw + pw, aw + ph}, RECT{0, 0, pw, ph}, pic);
    const int closeW = closeCells_[0]->Width(), closeH = closeCells_[0]->Height();
    closeRect_ = RECT{cw - aw - BtnCloseLeft - closeW, aw, cw - aw - BtnCloseLeft, aw + closeH};
    captionRect_ = RECT{aw, aw, closeRect_.left, aw + CaptionHeight};
    DrawInner(content_, caption, text, iconKind, true);
}

void TKelmMessageBox::LayoutButtons()
{
    // Slot 0 is No or OK, slot 1 is Yes. A slot that is not used keeps left = -1, which PaintTo
    // and In test for.
    btn1Rect_ = btn2Rect_ = RECT{-1, -1, -1, -1};
    focused_[0] = focused_[1] = false;
    if (btnCells_.empty()) return;
    const int W = content_.Width(), H = content_.Height(), B = H - AlphaWidth - 10;
    const int bw = btnCells_[0]->Width(), bh = btnCells_[0]->Height();
    // The caption is drawn onto a copy of each state cell once per showing, so PaintTo just picks
    // a finished image.
    auto render = [&](int which, const std::wstring& caption) {
        const SIZE ext = TextExtentOf(&FontBtn, caption);
        for (int i = 0; i < 4; ++i) {
            TBitmap32& img = btnImages_[which][i];
            img = ToBitmap(*btnCells_[static_cast<size_t>(i)]);
            const int l = (bw - ext.cx) / 2, t = (bh - ext.cy) / 2;
            DrawTextOnBmp32(img, &FontBtn, RECT{l, t, l + ext.cx, t + ext.cy}, caption, tfLeft | tfEndEllipsis);
        }
    };
    if (buttons_ == 3) {
        render(0, BtnCaptionNo);
        render(1, BtnCaptionYes);
        // Both buttons and their gap of 4 are centred as one block: W = 454 and a button width of
        // 80 give x = 145, so Yes spans 145 to 225 and No 229 to 309.
        const int x = (W - 2 * bw - 4) / 2;
        btn2Rect_ = RECT{x, B - bh, x + bw, B};                              // Yes, left
        btn1Rect_ = RECT{btn2Rect_.right + 4, B - bh, btn2Rect_.right + 4 + bw, B};  // No, right
        focused_[1] = true;
    } else if (buttons_ & 4) {
        render(0, BtnCaptionOk);
        btn1Rect_ = RECT{(W - bw) / 2, B - bh, (W - bw) / 2 + bw, B};
        focused_[0] = true;
    }
}

void TKelmMessageBox::PaintTo(TBitmap32& buf)
{
    if (content_.Empty()) return;
    buf.Draw(0, 0, content_);
    if (!closeCells_.empty() && closeRect_.left != -1) {
        const size_t cell = closePressed_ ? 2 : closeOver_ ? 1 : 0;
        if (cell < closeCells_.size()) buf.Draw(closeRect_.left, closeRect_.top, ToBitmap(*closeCells_[cell]));
    }
    const RECT rects[2] = {btn1Rect_, btn2Rect_};
    for (int b = 0; b < 2; ++b) {
        if (rects[b].left == -1) continue;
        // Pressed wins over hovered and hovered over focused, so the focused button still answers
        // the pointer.
        const int img = pressed_[b] ? 2 : over_[b] ? 1 : focused_[b] ? 3 : 0;
        buf.Draw(rects[b].left, rects[b].top, btnImages_[b][img]);
    }
}

void TKelmMessageBox::Present()
{
    if (form_) form_->Root()->RebuildFrame();
}

int TKelmMessageBox::ClickValue(int button) const
{
    if (button == 1) return 6;
    return buttons_ == 4 ? 1 : 7;
}

void TKelmMessageBox::CloseWith(int value)
{
    // The answer travels in result_; mrOk merely ends the modal loop. The flags are cleared
    // because the form is kept for the next showing.
    result_ = value;
    closeOver_ = closePressed_ = false;
    over_[0] = over_[1] = pressed_[0] = pressed_[1] = focused_[0] = focused_[1] = false;
    if (form_) form_->SetModalResult(classlib::mrOk);
}

void TKelmMessageBox::OnMove(int x, int y)
{
    // While a part is lit the caption is not considered, so moving from the close button onto the
    // caption first clears closeOver_ further down.
    const bool anyFlag = closeOver_ || closePressed_ || over_[0] || over_[1] || pressed_[0] || pressed_[1];
    if (In(captionRect_, x, y) && !anyFlag && form_) {
        // The mouse capture must be released before the system's own move loop can take the mouse.
        ReleaseCapture();
        SendMessageW(form_->Handle(), WM_SYSCOMMAND, SC_MOVE + HTCAPTION, 0);
        return;
    }
    // Returns true just on entering a part, which ends the pass. Leaving one redraws and lets the
    // next part be tested.
    auto track = [&](bool& over, const RECT& r) {
        const bool in = In(r, x, y);
        if (in && !over) {
            over = true;
            Present();
            return true;
        }
        if (!in && over) {
            over = false;
            Present();
        }
        return false;
    };
    if (track(closeOver_, closeRect_)) return;
    if (track(over_[0], btn1Rect_)) return;
    track(over_[1], btn2Rect_);
}

void TKelmMessageBox::OnPress()
{
    // No coordinates are needed, since OnMove keeps the over flags current. Pressing a button also
    // takes the focus from the other, so Enter then answers with the one last pressed.
    if (closeOver_) closePressed_ = true;
    else if (over_[0]) pressed_[0] = focused_[0] = true, focused_[1] = false;
    else if (over_[1]) pressed_[1] = focused_[1] = true, focused_[0] = false;
    else return;
    Present();
}

void TKelmMessageBox::OnRelease()
{
    // A click counts when it is released over the part it began on; sliding off first cancels it.
    // Closing answers 1 in an OK box, which has no refusal, and 7 otherwise.
    if (closePressed_ && closeOver_) return CloseWith(buttons_ == 4 ? 1 : 7);
    if (pressed_[0] && over_[0]) return CloseWith(ClickValue(0));
    if (pressed_[1] && over_[1]) return CloseWith(6);
    closePressed_ = pressed_[0] = pressed_[1] = false;
    Present();
}

void TKelmMessageBox::OnKey(WORD key)
{
    if (key == VK_ESCAPE) return CloseWith(buttons_ == 4 ? 1 : 7);
    if (key == VK_RETURN) {
        // Stays 7 when no button has the focus, as in a box without buttons.
        int v = 7;
        if (focused_[0]) v = ClickValue(0);
        else if (focused_[1]) v = 6;
        return CloseWith(v);
    }
    // Tab and Shift+Tab move the focus as the arrows do, as in the system's own boxes: a Tab pressed
    // to leave a question must never leave Enter on Yes.
    if (((key >= VK_LEFT && key <= VK_DOWN) || key == VK_TAB) && buttons_ == 3) {
        // With two buttons a swap serves both directions: Yes goes to No and back.
        std::swap(focused_[0], focused_[1]);
        if (!focused_[0] && !focused_[1]) focused_[1] = true;
        Present();
    }
}

int TKelmMessageBox::ShowMsg(const std::wstring& caption, const std::wstring& text, std::uint8_t iconKind,
                             std::uint16_t buttons, classlib::TCustomForm* ownerForm, bool centerOnScreen,
                             classlib::TComponent* anchor)
{
    // A call made while the box is open would compose new content under it, so it is answered with
    // 7 at once.
    if (showing_) return 7;
    showing_ = true;
    result_ = 7;
    // Exactly 3 asks for Yes and No; otherwise the bit of 4 asks for OK. So 5 becomes 4, and 1
    // becomes 0, a box without buttons.
    buttons_ = buttons == 3 ? 3 : (buttons & 4) ? 4 : 0;
    if (Pic.HasGraphic()) ComposeWithPicture(caption, text, iconKind);
    else Compose(caption, text, iconKind);
    // Must follow the composing, because the buttons are placed from the final size of content_.
    LayoutButtons();
    classlib::TCustomForm* owner = anchor ? PopupOwnerForm(anchor) : ownerForm ? ownerForm : PopupOwnerForm(Owner());
    // The form and its handlers are made at the first showing and kept; later calls just hand it
    // the new owner window.
    if (!form_) {
        form_ = new TKelmMessageForm(nullptr, owner);
        TKelmForm* root = form_->Root();
        root->OnAfterFormDraw = [this](classlib::TObject*, TBitmap32& buf) { PaintTo(buf); };
        root->OnMouseMove = [this](classlib::TObject*, TShiftState, int x, int y) { OnMove(x, y); };
        root->OnMouseDown = [this](classlib::TObject*, TMouseButton, TShiftState, int, int) { OnPress(); };
        root->OnMouseUp = [this](classlib::TObject*, TMouseButton, TShiftState, int, int) { OnRelease(); };
        auto keys = [this](classlib::TObject*, WORD& key, TShiftState) {
            OnKey(key);
            key = 0;
        };
        form_->OnKeyDown = keys;
        root->OnKeyDown = keys;
        form_->OnClose = [this](classlib::TObject*, classlib::TCloseAction&) {
            // However the form gets closed, the caller receives 1, 6 or 7.
            if (result_ != 1 && result_ != 6) result_ = 7;
            showing_ = false;
        };
    } else if (owner) {
        form_->OwnerWindow = owner->Handle();
    }
    const int W = content_.Width(), H = content_.Height();
    int left, top;
    if (centerOnScreen || !owner) {
        RECT work;
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        left = (work.right - work.left - W) / 2;
        top = (work.bottom - work.top - H) / 2;
    } else {
        RECT o;
        GetWindowRect(owner->Handle(), &o);
        // An owner from 100 to 900 and a box 454 wide give 100 + (800 - 454) / 2 = 273.
        left = o.left + ((o.right - o.left) - W) / 2;
        top = o.top + ((o.bottom - o.top) - H) / 2;
    }
    form_->Root()->SetAlpha(Alpha);
    form_->Place(left, top, W, H);
    Present();
    form_->OnShow = [this](classlib::TObject*) {
        form_->ResetReclaims();
        form_->TakeKeyboard();
    };
    form_->ShowModal();
    // Cleared here as well as in OnClose, so that the next call is not refused once the modal loop
    // has ended.
    showing_ = false;
    return result_;
}

}  // namespace kelm
