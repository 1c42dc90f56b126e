#include "Controls/Kelm/KelmPopupMenu.h"
#include <algorithm>
#include "Controls/Kelm/KelmCells.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmPopup.h"

namespace kelm {

namespace {
constexpr RECT kNoRect{-1, -1, -1, -1};

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

std::function<RECT()>& WorkAreaSource()
{
    static std::function<RECT()> source;
    return source;
}

const std::vector<TKelmMenuItem*>& NoItems()
{
    static const std::vector<TKelmMenuItem*> none;
    return none;
}
}  // namespace

void SetMenuWorkAreaSource(std::function<RECT()> source) { WorkAreaSource() = std::move(source); }

RECT MenuWorkArea()
{
    if (WorkAreaSource()) return WorkAreaSource()();
    RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

// ---- items ----

TKelmMenuItem::~TKelmMenuItem() { DeleteItems(); }

void TKelmMenuItem::DeleteItems()
{
    while (!Items.empty()) {
        TKelmMenuItem* last = Items.back();
        Items.pop_back();
        delete last;
    }
}

int TKelmMenuItem::Add(TKelmMenuItem* item)
{
    Items.push_back(item);
    item->Parent = this;
    item->Level = Parent ? 2 : 1;
    return static_cast<int>(Items.size()) - 1;
}

TKelmMenuItem* TKelmMenuItem::GetItem(int index) const
{
    return index >= 0 && index < GetCount() ? Items[static_cast<size_t>(index)] : nullptr;
}

void TKelmMenuItem::SetCaption(const std::wstring& v)
{
    if (v == caption_) return;
    caption_ = v;
    if (Menu) Menu->ItemChanged(this);
}

// ---- level window ----

TDPMenuForm::TDPMenuForm(classlib::TComponent* owner, HWND ownerWindow) : TForm(owner, L"TDPMenuForm")
{
    BorderStyle = classlib::TBorderStyle::bsNone;
    Position = classlib::TPosition::poDesigned;
    StayOnTop = true;
    OwnerWindow = ownerWindow;
    SetBounds(0, 0, 10, 10);
}

DWORD TDPMenuForm::WindowExStyle() const { return TForm::WindowExStyle() | WS_EX_LAYERED | WS_EX_TOOLWINDOW; }

void TDPMenuForm::WndProc(classlib::TMessage& m)
{
    switch (m.Msg) {
    case WM_ACTIVATE:
        ReadyShow = LOWORD(m.WParam) != WA_INACTIVE;
        if (OwnerWindow) SendMessageW(OwnerWindow, WM_NCACTIVATE, ReadyShow ? TRUE : FALSE, 0);
        TForm::WndProc(m);
        return;
    case WM_KILLFOCUS:
        ReadyShow = false;
        TForm::WndProc(m);
        return;
    case WM_ERASEBKGND:
        m.Result = 1;
        return;
    case WM_MOUSEACTIVATE:
        m.Result = MA_NOACTIVATE;
        return;
    case WM_ACTIVATEAPP:
        TForm::WndProc(m);
        if (m.WParam == 0 && OnOtherAppActive) OnOtherAppActive();
        return;
    default:
        TForm::WndProc(m);
    }
}

// ---- menu: items ----

TKelmPopupMenu::TKelmPopupMenu(classlib::TComponent* owner) : TComponent(owner)
{
    repeater_.Step = [this] { RepeatTick(); };
    for (TLevel& l : levels_) {
        l.Surface.DrawMode = classlib::TDrawMode::dmBlend;
        l.Surface.CombineMode = classlib::TCombineMode::cmMerge;
    }
}

TKelmPopupMenu::~TKelmPopupMenu()
{
    repeater_.Stop();
    // A menu freed while it shows must not leave the application's handlers pointing at it.
    if (shown_) RestoreApplicationHandlers();
    shown_ = false;
    hot_ = pressed_ = subParent_ = lastParent_ = nullptr;
    Clear();
    for (TLevel& l : levels_) delete l.Form;
}

void TKelmPopupMenu::Notification(TComponent* c, classlib::TOperation op)
{
    TComponent::Notification(c, op);
    if (op != classlib::TOperation::opRemove) return;
    if (c == ImageList) ImageList = nullptr;
    if (StdImgList && c == StdImgList) StdImgList = nullptr;
    style_.Removed(c);
    fontStyle_.Removed(c);
}

void TKelmPopupMenu::SetMenuOf(TKelmMenuItem* item)
{
    item->Menu = this;
    for (TKelmMenuItem* s : item->Items) {
        s->Menu = this;
        for (TKelmMenuItem* t : s->Items) t->Menu = this;
    }
}

void TKelmPopupMenu::RegisterShortCuts(TKelmMenuItem* item)
{
    if (item->ShortCut != 0) shortcuts_.push_back(item);
    for (TKelmMenuItem* s : item->Items) {
        if (!s->Items.empty()) RegisterShortCuts(s);
        else if (s->ShortCut != 0) shortcuts_.push_back(s);
    }
}

int TKelmPopupMenu::Add(TKelmMenuItem* item)
{
    items_.push_back(item);
    SetMenuOf(item);
    RegisterShortCuts(item);
    return static_cast<int>(items_.size()) - 1;
}

void TKelmPopupMenu::Clear()
{
    hot_ = pressed_ = subParent_ = lastParent_ = nullptr;
    while (!items_.empty()) {
        TKelmMenuItem* last = items_.back();
        if (last->OnFreeData) last->OnFreeData(last);
        items_.pop_back();
        delete last;
    }
    shortcuts_.clear();
}

TKelmMenuItem* TKelmPopupMenu::GetItem(int index) const
{
    return index >= 0 && index < GetCount() ? items_[static_cast<size_t>(index)] : nullptr;
}

void TKelmPopupMenu::UncheckGroup(TKelmMenuItem* item)
{
    const std::vector<TKelmMenuItem*>& siblings = item->Parent ? item->Parent->Items : items_;
    for (TKelmMenuItem* s : siblings)
        if (s != item && s->RadioItem && s->GroupIndex == item->GroupIndex) s->Checked = false;
}

const std::vector<TKelmMenuItem*>& TKelmPopupMenu::LevelItems(int level) const
{
    if (level == lvMain) return items_;
    if (level == lvSub) return subParent_ ? subParent_->Items : NoItems();
    return lastParent_ ? lastParent_->Items : NoItems();
}

// ---- measuring and drawing ----

void TKelmPopupMenu::ComputeCells()
{
    arrowCw_ = checkCw_ = checkCh_ = btnCw_ = 0;
    if (!style_) return;
    const TKelmPopupMenuStyle& s = *style_;
    if (!s.ImgSubArrow.Empty() && s.SubArrowStateCount > 0 && s.ImgSubArrow.Width() % s.SubArrowStateCount == 0)
        arrowCw_ = s.ImgSubArrow.Width() / s.SubArrowStateCount;
    const TBitmap32& mark = !s.ImgCheck.Empty() ? s.ImgCheck : s.ImgRadio;
    if (!mark.Empty() && s.CheckRadioStateCount > 0 && mark.Width() % s.CheckRadioStateCount == 0) {
        checkCw_ = mark.Width() / s.CheckRadioStateCount;
        checkCh_ = mark.Height();
    }
    if (!s.ImgBtnUpDown.Empty() && s.BtnUpDownStateCount > 0 && s.ImgBtnUpDown.Width() % s.BtnUpDownStateCount == 0)
        btnCw_ = s.ImgBtnUpDown.Width() / s.BtnUpDownStateCount;
}

const TFont& TKelmPopupMenu::StateFont(const TKelmMenuItem* item) const
{
    static thread_local TFont font;
    if (fontStyle_) {
        const TKelmFontStyle& f = *fontStyle_;
        if (!item->Enabled) font = f.FontDisable;
        else if (item == hot_) font = f.FontOver;
        else if (item == pressed_) font = f.FontDown;
        else if (item->Selected || item == subParent_ || item == lastParent_) font = f.FontSelect;
        else {
            font = f.FontNormal;
            if (item->FontColor != classlib::clNone) font.SetColor(item->FontColor);
        }
        return font;
    }
    font = defaultFont_;
    if (item->FontColor != classlib::clNone) font.SetColor(item->FontColor);
    return font;
}

void TKelmPopupMenu::MeasureLevel(int level, const std::vector<TKelmMenuItem*>& items)
{
    TLevel& L = levels_[level];
    L.Width = L.Height = 0;
    L.Scrolling = false;
    L.Up = L.Down = kNoRect;
    if (items.empty() || !style_) return;
    const TKelmPopupMenuStyle& s = *style_;
    const int icon = ImageList ? ImageList->ImgWidth + 2 : 0;
    const int check = (s.ImgCheck.Empty() ? s.MenuBarWidth : s.ImgCheck.Width() / 2) + 2;
    const int arrow = s.ImgSubArrow.Empty() ? 0 : s.ImgSubArrow.Width() / std::max(1, s.SubArrowStateCount) + 2;
    const int lineH = s.ImgLine.Height();
    const RECT wa = MenuWorkArea();
    const int maxCaption = MaxMenuCaptionWidth(wa.right - wa.left);
    int w = 0, h = 0;
    for (TKelmMenuItem* it : items) {
        if (!it->Visible) continue;
        h += it->IsLine() ? lineH + 2 : (it->Height == -1 ? ItemHeight : it->Height) + 2;
        int tw = 0, sw = 0;
        if (!it->Caption().empty()) {
            // A longer caption is cut and drawn with an ellipsis.
            it->TextSize = TextExtentOf(&StateFont(it), BoundedCaption(it->Caption()));
            it->TextSize.cx = std::min<LONG>(it->TextSize.cx, maxCaption);
            tw = it->TextSize.cx;
        } else {
            it->TextSize = SIZE{-1, -1};
        }
        if (it->ShortCut != 0) {
            it->ShortCutSize = TextExtentOf(&StateFont(it), classlib::ShortCutToText(it->ShortCut));
            sw = it->ShortCutSize.cx;
        } else {
            it->ShortCutSize = SIZE{-1, -1};
        }
        // Every level keeps 16 pixels beside the columns: the last level's rows start 2 pixels
        // further in and the caption keeps its margin, so a narrower term would cut its captions.
        int iw = sw + check + icon + tw + 16;
        // A shortcut keeps its margin from the menu's edge and the 16 pixels from its caption.
        if (sw > 0) iw += kMenuShortcutMargin + s.MarginText;
        if (!it->Items.empty()) iw += arrow;
        w = std::max(w, iw);
    }
    w += s.OutAlphaBox.Left + s.OutAlphaBox.Right;
    if (!s.ImgBar.Empty() && ((level == lvMain && HaveBar) || level == lvSub)) w += s.ImgBar.Width();
    if (MinWidth != 0 && w < MinWidth) w = MinWidth;
    h = s.OutAlphaBox.Top + h + s.OutAlphaBox.Bottom + (level == lvMain ? 4 : 2);
    if (h > wa.bottom - wa.top && !s.ImgBtnUpDown.Empty()) {
        const int bh = s.ImgBtnUpDown.Height();
        h = (wa.bottom - wa.top) - 20 + 2 * bh;
        L.Scrolling = true;
        const int bw = s.ImgBtnUpDown.Width() / 6;
        const int bx = (w - bw) / 2;
        L.Up = RECT{bx, s.OutAlphaBox.Top + 2, bx + bw, s.OutAlphaBox.Top + 2 + bh};
        L.Down = RECT{bx, h - s.OutAlphaBox.Bottom - bh - 2, bx + bw, h - s.OutAlphaBox.Bottom - 2};
    }
    L.Width = w;
    L.Height = h;
}

void TKelmPopupMenu::BuildBackground(int level)
{
    TLevel& L = levels_[level];
    const TKelmPopupMenuStyle& s = *style_;
    if (s.ImgBack.Empty() || L.Width <= 0 || L.Height <= 0) {
        L.Surface.SetSize(0, 0);
        return;
    }
    if (L.Cache.Width() != L.Width || L.Cache.Height() != L.Height) {
        L.Cache.SetSize(L.Width, L.Height);
        L.Cache.Clear(0);
        const RECT all{0, 0, L.Width, L.Height};
        const TKelmPadding& c = s.ImgSplit;
        if (c.Left >= c.Right || c.Top >= c.Bottom || !DrawNineSlice(L.Cache, s.ImgBack, c, all))
            L.Cache.Draw(all, s.ImgBack.BoundsRect(), s.ImgBack);
        const TKelmPadding& o = s.OutAlphaBox;
        if (level == lvMain && HaveBar && !s.ImgBar.Empty()) {
            L.Cache.Draw(RECT{o.Left, o.Top, o.Left + s.ImgBar.Width(), L.Height - o.Bottom}, s.ImgBar.BoundsRect(),
                         s.ImgBar);
            int bottom = L.Height - o.Bottom - 2;
            if (!s.ImgBarLogo.Empty()) {
                L.Cache.Draw(o.Left, bottom - s.ImgBarLogo.Height(), s.ImgBarLogo);
                bottom -= s.ImgBarLogo.Height() + 2;
            }
            if (!s.ImgBarCaption.Empty()) L.Cache.Draw(o.Left, bottom - s.ImgBarCaption.Height(), s.ImgBarCaption);
        }
    }
    L.Surface.SetSize(L.Width, L.Height);
    L.Surface.Clear(0);
    L.Cache.DrawMode = classlib::TDrawMode::dmOpaque;
    L.Surface.Draw(0, 0, L.Cache);
}

void TKelmPopupMenu::DrawScrollButtons(int level, bool up)
{
    const TLevel& L = levels_[level];
    if (btnCw_ == 0) return;
    const TBitmap32& img = style_->ImgBtnUpDown;
    const int n = style_->BtnUpDownStateCount;
    int k;
    if (up) k = (L.UpPressed && n == 6) ? 2 : (L.UpHot && n > 3) ? 1 : 0;
    else k = (L.DownPressed && n == 6) ? 5 : (L.DownHot && n > 3) ? 4 : 3;
    const RECT& r = up ? L.Up : L.Down;
    TBitmap32& surface = levels_[level].Surface;
    surface.Draw(r, RECT{k * btnCw_, 0, k * btnCw_ + btnCw_, img.Height()}, img);
}

void TKelmPopupMenu::DrawLevel(int level, const std::vector<TKelmMenuItem*>& items)
{
    if (items.empty() || !style_) return;
    MeasureLevel(level, items);
    BuildBackground(level);
    TLevel& L = levels_[level];
    if (L.Surface.Empty()) return;
    const TKelmPopupMenuStyle& s = *style_;
    const TKelmPadding& o = s.OutAlphaBox;
    const int sh = L.Surface.Height();
    const int bh = s.ImgBtnUpDown.Height();
    int x0 = o.Left;
    if (level == lvMain && HaveBar && !s.ImgBar.Empty()) x0 += s.ImgBar.Width();
    if (level == lvLast) x0 += 2;
    int y = o.Top + 2;
    if (L.Scrolling) {
        y += bh;
        DrawScrollButtons(level, true);
    }
    int shown = 0;
    for (size_t i = static_cast<size_t>(std::max(0, L.Offset)); i < items.size(); ++i) {
        if (L.Scrolling) {
            if (level == lvMain && y + bh + o.Top + o.Bottom >= sh) break;
            if (level == lvSub && y >= sh - ItemHeight - bh - o.Top - o.Bottom) break;
        }
        if (y >= sh) break;
        TKelmMenuItem* it = items[i];
        ++shown;
        it->ItemRect = kNoRect;
        if (!it->Visible) continue;
        const int rowH = it->IsLine() ? s.ImgLine.Height() : (it->Height == -1 ? ItemHeight : it->Height);
        it->ItemRect = RECT{x0, y, L.Width - o.Right, y + rowH};
        y += rowH;
        if (y < sh) DrawItem(level, it);
        else --shown;
        y += 2;
        if (OnAfterDrawItem) OnAfterDrawItem(L.Surface, it);
    }
    L.Shown = shown;
    if (L.Scrolling) DrawScrollButtons(level, false);
}

void TKelmPopupMenu::DrawItem(int level, TKelmMenuItem* it)
{
    TBitmap32& dst = levels_[level].Surface;
    const TKelmPopupMenuStyle& s = *style_;
    const RECT R = it->ItemRect;
    const int h = R.bottom - R.top;
    if (it->IsLine()) {
        if (!s.ImgLine.Empty()) dst.Draw(R, s.ImgLine.BoundsRect(), s.ImgLine);
        return;
    }
    // Highlight.
    const int n = s.ItemStateCount;
    if (!s.ImgItem.Empty() && n > 0 && s.ImgItem.Width() % n == 0) {
        const int cw = s.ImgItem.Width() / n;
        int cell = -1;
        if (it == pressed_ && n > 1) cell = 1;
        else if (it == hot_) cell = 0;
        else if (it->Selected && n == 3) cell = 2;
        else if (it == subParent_ || it == lastParent_) cell = 0;
        if (cell >= 0) {
            const RECT src{cell * cw, 0, cell * cw + cw, s.ImgItem.Height()};
            if (s.ItemSplit.Left < s.ItemSplit.Right) DrawThreeSlice(dst, s.ImgItem, src, s.ItemSplit.Left, s.ItemSplit.Right, R, true);
            else dst.Draw(R, src, s.ImgItem);
        }
    }
    // Left column: check mark, else icon, else the column's width.
    int x = R.left;
    if (it->Checked && checkCw_ > 0) {
        const TBitmap32& mark = (it->RadioItem && !s.ImgRadio.Empty()) ? s.ImgRadio : s.ImgCheck;
        if (!mark.Empty()) {
            const int cell = it->Enabled ? 0 : 1;
            const int top = R.top + (h - checkCh_) / 2;
            dst.Draw(RECT{x, top, x + checkCw_, top + checkCh_}, RECT{cell * checkCw_, 0, cell * checkCw_ + checkCw_, mark.Height()},
                     mark);
        }
        x += checkCw_ + 2;
    } else if (ImageList) {
        if (it->ImageIndex != -1 && it->ImageIndex < ImageList->GetCount())
            ImageList->DrawTo(dst, x, R.top + (h - ImageList->ImgHeight) / 2, it->ImageIndex, it->Enabled);
        x += ImageList->ImgWidth + 2;
    } else if (StdImgList) {
        if (it->ImageIndex >= 0 && it->ImageIndex < StdImgList->Count())
            StdImgList->Draw(dst, x, R.top + (h - StdImgList->Height()) / 2, it->ImageIndex, it->Enabled);
        x += StdImgList->Width() + 2;
    } else {
        x = R.left + (checkCw_ ? checkCw_ : 4);
    }
    const TFont font = StateFont(it);
    if (!it->Caption().empty() && it->TextSize.cx > 0) {
        const int top = R.top + (h - it->TextSize.cy) / 2;
        const int left = x + s.MarginText;
        DrawTextOnBmp32(dst, &font, RECT{left, top, left + it->TextSize.cx, top + it->TextSize.cy},
                        BoundedCaption(it->Caption()), tfEndEllipsis | tfLeft);
    }
    if (it->ShortCut != 0 && it->ShortCutSize.cx > 0) {
        const int right = R.right - kMenuShortcutMargin - (it->Items.empty() ? 0 : arrowCw_);
        const int top = R.top + (h - it->ShortCutSize.cy) / 2;
        DrawTextOnBmp32(dst, &font, RECT{right - it->ShortCutSize.cx, top, right, top + it->ShortCutSize.cy},
                        classlib::ShortCutToText(it->ShortCut), tfEndEllipsis | tfLeft);
    }
    if (!it->Items.empty() && arrowCw_ > 0) {
        const int ah = s.ImgSubArrow.Height();
        const int top = R.top + (h - ah) / 2;
        int cell = 0;
        if (!it->Enabled && s.SubArrowStateCount == 3) cell = 2;
        else if (it == hot_ && s.SubArrowStateCount > 1) cell = 1;
        dst.Draw(RECT{R.right - arrowCw_ - 2, top, R.right - 2, top + ah}, RECT{cell * arrowCw_, 0, cell * arrowCw_ + arrowCw_, ah},
                 s.ImgSubArrow);
    }
}

// ---- windows ----

TDPMenuForm* TKelmPopupMenu::FormFor(int level)
{
    TLevel& L = levels_[level];
    if (L.Form) return L.Form;
    classlib::TCustomForm* ownerForm = PopupOwnerForm(this);
    auto* f = new TDPMenuForm(nullptr, ownerForm ? ownerForm->Handle() : nullptr);
    f->OnMouseMove = [this, level](classlib::TObject*, TShiftState, int x, int y) { LevelMouseMove(level, x, y); };
    f->OnMouseDown = [this, level](classlib::TObject*, TMouseButton b, TShiftState, int x, int y) {
        LevelMouseDown(level, b, x, y);
    };
    f->OnMouseUp = [this, level](classlib::TObject*, TMouseButton b, TShiftState, int x, int y) {
        LevelMouseUp(level, b, x, y);
    };
    if (level == lvMain) {
        f->OnMouseEnter = [this](classlib::TObject*) { mouseEntered_ = true; };
        f->OnMouseWheel = [this](classlib::TObject*, TShiftState, int delta, POINT, bool& handled) {
            handled = true;
            const int deepest = levels_[lvLast].Open ? lvLast : levels_[lvSub].Open ? lvSub : lvMain;
            Wheel(deepest, delta);
        };
        f->OnDeactivate = [this](classlib::TObject*) {
            if (!keepOpen_) CloseMenu(true);
        };
    } else if (level == lvSub) {
        f->OnMouseWheel = [this](classlib::TObject*, TShiftState, int delta, POINT, bool& handled) {
            handled = true;
            Wheel(lvSub, delta);
        };
    }
    f->OnOtherAppActive = [this] { CloseMenu(true); };
    L.Form = f;
    return f;
}

void TKelmPopupMenu::Present(int level)
{
    TLevel& L = levels_[level];
    if (!L.Open || !L.Form || !L.Form->HandleAllocated() || L.Surface.Empty()) return;
    RECT wr;
    GetWindowRect(L.Form->Handle(), &wr);
    L.Presenter.Present(L.Form->Handle(), POINT{wr.left, wr.top}, L.Surface, static_cast<BYTE>(Alpha & 0xFF));
}

void TKelmPopupMenu::Refresh(int level)
{
    if (!levels_[level].Open) return;
    DrawLevel(level, LevelItems(level));
    Present(level);
}

void TKelmPopupMenu::ShowLevel(int level, int left, int top, bool activate)
{
    TLevel& L = levels_[level];
    TDPMenuForm* f = FormFor(level);
    f->SetBounds(left, top, L.Width, L.Height);
    HWND h = f->Handle();
    SetWindowPos(h, HWND_TOPMOST, left, top, L.Width, L.Height, SWP_NOACTIVATE);
    L.UpHot = L.UpPressed = L.DownHot = L.DownPressed = false;
    L.Open = true;
    Present(level);
    if (activate) {
        ShowWindow(h, SW_SHOW);
        SetForegroundWindow(h);
        SetActiveWindow(h);
    } else {
        ShowWindow(h, SW_SHOWNOACTIVATE);
    }
}

void TKelmPopupMenu::HideLevel(int level)
{
    TLevel& L = levels_[level];
    L.Open = false;
    L.UpHot = L.UpPressed = L.DownHot = L.DownPressed = false;
    // Hidden, not freed: the close may run inside the window's own message handling.
    if (L.Form && L.Form->HandleAllocated()) ShowWindow(L.Form->Handle(), SW_HIDE);
}

// ---- popup, closing, shortcuts ----

void TKelmPopupMenu::Popup(int x, int y, bool activate) { PopupLevel(x, y, activate, nullptr); }

void TKelmPopupMenu::Popup(int x, int y, bool activate, int flipBottom) { PopupLevel(x, y, activate, &flipBottom); }

void TKelmPopupMenu::PopupLevel(int x, int y, bool activate, const int* flipBottom)
{
    if (shown_) CloseMenu(false);
    bool canShow = true;
    if (OnBeforPopup) OnBeforPopup(this, canShow);
    if (!canShow) return;
    if (OnPopup) OnPopup(this);
    if (items_.empty()) return;
    for (TLevel& l : levels_) l.Offset = 0;
    ComputeCells();
    DrawLevel(lvMain, items_);
    const TLevel& L = levels_[lvMain];
    if (L.Width == 0 || L.Height == 0) return;
    FormFor(lvMain);
    classlib::TApplication& app = classlib::Application();
    deactivateSaved_ = static_cast<bool>(app.OnDeactivate);
    savedDeactivate_ = app.OnDeactivate;
    app.OnDeactivate = [this](classlib::TObject*) { CloseMenu(true); };
    const RECT wa = MenuWorkArea();
    const TKelmPadding& o = style_->OutAlphaBox;
    int top = wa.bottom < y + L.Height ? wa.bottom + o.Bottom - L.Height : y - o.Top;
    if (flipBottom && wa.bottom < y + L.Height) {
        // Dropped from a control at the bottom: up over the control, wholly inside the work area.
        top = *flipBottom + o.Bottom - L.Height;
        top = std::max<int>(wa.top, std::min<int>(top, wa.bottom - L.Height));
    }
    int left = wa.right < x + L.Width ? x + o.Right - L.Width : x - o.Left;
    if (OnMenuShowPosition) OnMenuShowPosition(this, L.Width, L.Height, left, top);
    shown_ = true;
    messageSaved_ = static_cast<bool>(app.OnMessage);
    savedMessage_ = app.OnMessage;
    app.OnMessage = [this](MSG& msg, bool&) {
        if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return;
        TShiftState shift = classlib::KeyboardShiftState() & (classlib::ssShift | classlib::ssCtrl);
        if (msg.lParam & (1 << 29)) shift |= classlib::ssAlt;
        DoShortCut(shift, static_cast<WORD>(msg.wParam));
    };
    ShowLevel(lvMain, left, top, activate);
}

void TKelmPopupMenu::RestoreApplicationHandlers()
{
    classlib::TApplication& app = classlib::Application();
    app.OnDeactivate = deactivateSaved_ ? savedDeactivate_ : classlib::TNotifyEvent();
    app.OnMessage = messageSaved_ ? savedMessage_ : classlib::TApplication::TMessageHook();
    savedDeactivate_ = nullptr;
    savedMessage_ = nullptr;
    deactivateSaved_ = messageSaved_ = false;
}

void TKelmPopupMenu::CloseMenu(bool isNormalClose)
{
    if (!shown_) return;
    hot_ = pressed_ = subParent_ = lastParent_ = nullptr;
    keepOpen_ = false;
    shown_ = false;
    repeater_.Stop();
    RestoreApplicationHandlers();
    if (OnMenuClose) OnMenuClose(this, isNormalClose);
    HideLevel(lvSub);
    HideLevel(lvLast);
    HideLevel(lvMain);
}

void TKelmPopupMenu::DoShortCut(TShiftState shift, WORD key)
{
    shift &= classlib::ssShift | classlib::ssCtrl | classlib::ssAlt;
    for (TKelmMenuItem* it : shortcuts_) {
        if (!it->Visible || !it->Enabled) continue;
        WORD k = 0;
        TShiftState s = 0;
        classlib::ShortCutToKey(it->ShortCut, k, s);
        if (k != key || s != shift) continue;
        const classlib::TNotifyEvent click = it->OnClick;  // the close may free the item
        CloseMenu(true);
        if (click) click(it);
        return;
    }
}

void TKelmPopupMenu::ItemClick(TKelmMenuItem* item)
{
    if (!item->Items.empty()) {
        pressed_ = nullptr;
        return;
    }
    if (item->AutoCheck) item->Checked = !item->Checked;
    if (item->Checked && item->RadioItem && item->GroupIndex != -1) UncheckGroup(item);
    const classlib::TNotifyEvent click = item->OnClick;  // the close may free the item
    CloseMenu(true);
    if (click) click(item);
}

void TKelmPopupMenu::ItemChanged(TKelmMenuItem* item)
{
    if (!shown_) return;
    if (item->Level == lvMain) Refresh(lvMain);
    else if (item->Level == lvSub && item->Parent == subParent_) Refresh(lvSub);
    else if (item->Level == lvLast && item->Parent == lastParent_) Refresh(lvLast);
}

// ---- levels ----

void TKelmPopupMenu::ShowSubMenu(TKelmMenuItem* item)
{
    if (OnSubMenuShow) OnSubMenuShow(item);
    if (!item->Enabled) return;
    levels_[lvSub].Offset = 0;
    DrawLevel(lvSub, item->Items);
    const TLevel& L = levels_[lvSub];
    if (L.Width == 0 || L.Height == 0 || !levels_[lvMain].Form) return;
    subParent_ = item;
    RECT mw;
    GetWindowRect(levels_[lvMain].Form->Handle(), &mw);
    const RECT wa = MenuWorkArea();
    const TKelmPadding& o = style_->OutAlphaBox;
    const RECT& r = item->ItemRect;
    int top = wa.bottom < mw.top + r.top + L.Height ? mw.top + r.bottom + o.Bottom + o.Top - L.Height : mw.top + r.top - o.Top;
    if (top < 0) top = 0;
    int left = mw.right - o.Left - o.Right + 2;
    if (wa.right < left + L.Width) left = mw.left + o.Right - L.Width;
    ShowLevel(lvSub, left, top, false);
}

void TKelmPopupMenu::ShowLastMenu(TKelmMenuItem* item)
{
    if (OnLastMenuShow) OnLastMenuShow(this);
    if (!item->Enabled) return;
    levels_[lvLast].Offset = 0;
    DrawLevel(lvLast, item->Items);
    const TLevel& L = levels_[lvLast];
    if (L.Width == 0 || L.Height == 0 || !levels_[lvSub].Form) return;
    lastParent_ = item;
    RECT sw;
    GetWindowRect(levels_[lvSub].Form->Handle(), &sw);
    const RECT wa = MenuWorkArea();
    const TKelmPadding& o = style_->OutAlphaBox;
    int top = sw.top + item->ItemRect.top;
    if (wa.bottom < top + L.Height) top = sw.bottom - L.Height;
    int left = sw.right - o.Left;
    if (wa.right < left + L.Width) left = sw.left + o.Right - L.Width;
    ShowLevel(lvLast, left, top, false);
}

void TKelmPopupMenu::CloseSubLevel()
{
    HideLevel(lvSub);
    lastParent_ = nullptr;
    HideLevel(lvLast);
}

void TKelmPopupMenu::CloseLastLevel() { HideLevel(lvLast); }

// ---- input ----

void TKelmPopupMenu::LevelMouseMove(int level, int x, int y)
{
    if (!shown_) return;
    TLevel& L = levels_[level];
    bool changed = false;
    if (L.Scrolling) {
        const bool uh = Inside(L.Up, x, y), dh = Inside(L.Down, x, y);
        const bool upBecameHot = uh && !L.UpHot;
        if (uh != L.UpHot || dh != L.DownHot) {
            L.UpHot = uh;
            L.DownHot = dh;
            Refresh(level);
        }
        if (upBecameHot) return;
    }
    if (level == lvMain && keepOpen_) return;
    const std::vector<TKelmMenuItem*>& items = LevelItems(level);
    if (items.empty()) return;
    const size_t from = static_cast<size_t>(std::max(0, L.Offset));
    const size_t to = std::min(items.size(), from + static_cast<size_t>(std::max(0, L.Shown)));
    for (size_t i = from; i < to; ++i) {
        TKelmMenuItem* it = items[i];
        if (it->IsLine() || !it->Visible || !it->Enabled) continue;
        if (Inside(it->ItemRect, x, y)) {
            if (hot_ != it) {
                hot_ = it;
                if (pressed_ != it) pressed_ = nullptr;
                if (level == lvMain) {
                    if (subParent_ != it) {
                        subParent_ = nullptr;
                        CloseSubLevel();
                        if (!it->Items.empty()) ShowSubMenu(it);
                    }
                } else if (level == lvSub) {
                    if (lastParent_ != it) {
                        lastParent_ = nullptr;
                        CloseLastLevel();
                        if (!it->Items.empty()) ShowLastMenu(it);
                    }
                }
                changed = true;
            }
            bool handled = false;
            if (OnItemMouseMove) OnItemMouseMove(this, L.Surface, it, x, y, handled);
            break;
        }
        if (it == hot_) {
            hot_ = nullptr;
            changed = true;
        }
    }
    if (changed) Refresh(level);
}

void TKelmPopupMenu::LevelMouseDown(int level, TMouseButton b, int x, int y)
{
    if (!shown_) return;
    TLevel& L = levels_[level];
    if (b == TMouseButton::mbLeft && L.Scrolling && (L.UpHot || L.DownHot)) {
        (L.UpHot ? L.UpPressed : L.DownPressed) = true;
        Refresh(level);
        repeater_.Start();
        return;
    }
    // Only an item of this level is pressed here (the hot item may belong to another level).
    const std::vector<TKelmMenuItem*>& items = LevelItems(level);
    if (!hot_ || std::find(items.begin(), items.end(), hot_) == items.end()) return;
    pressed_ = hot_;
    bool handled = false;
    if (OnItemMouseDown) OnItemMouseDown(this, L.Surface, pressed_, x, y, handled);
    Refresh(level);
}

void TKelmPopupMenu::LevelMouseUp(int level, TMouseButton b, int x, int y)
{
    if (!shown_) return;
    TLevel& L = levels_[level];
    if (b == TMouseButton::mbLeft && (L.UpPressed || L.DownPressed)) {
        L.UpPressed = L.DownPressed = false;
        repeater_.Stop();
        Refresh(level);
        return;
    }
    if (!pressed_) return;
    bool handled = false;
    if (OnItemMouseUP) OnItemMouseUP(this, L.Surface, pressed_, x, y, handled);
    if (handled) {
        pressed_ = nullptr;
        Refresh(level);
        return;
    }
    TKelmMenuItem* it = pressed_;
    if (b == TMouseButton::mbLeft && it == hot_) {
        ItemClick(it);
    } else if (b == TMouseButton::mbRight) {
        if (level == lvMain) {
            if (OnMenuItemRightClick) {
                keepOpen_ = true;
                OnMenuItemRightClick(this, it);
                if (!it->Items.empty()) pressed_ = nullptr;
            }
        } else if (level == lvSub) {
            if (OnSubMenuItemRightClick) {
                keepOpen_ = true;
                OnSubMenuItemRightClick(this, it);
            }
        } else {
            keepOpen_ = true;
            if (OnLastMenuItemRightClick) OnLastMenuItemRightClick(this, it);
        }
    }
    if (shown_) Refresh(level);
}

void TKelmPopupMenu::ScrollStep(int level, bool down)
{
    TLevel& L = levels_[level];
    const int count = static_cast<int>(LevelItems(level).size());
    if (down) {
        if (L.Offset > count - L.Shown - 1) return;
        ++L.Offset;
    } else {
        if (L.Offset <= 0) return;
        --L.Offset;
    }
    Refresh(level);
}

void TKelmPopupMenu::Wheel(int level, int delta)
{
    if (!shown_ || !levels_[level].Open || !levels_[level].Scrolling) return;
    ScrollStep(level, delta < 0);
}

void TKelmPopupMenu::RepeatTick()
{
    for (int level = lvMain; level <= lvLast; ++level) {
        TLevel& L = levels_[level];
        if (L.DownPressed) return ScrollStep(level, true);
        if (L.UpPressed) return ScrollStep(level, false);
    }
}

}  // namespace kelm
