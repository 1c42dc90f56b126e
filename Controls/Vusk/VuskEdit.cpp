/*
 * Holds the editing, selection, mouse, focus and drawing logic of a text box that paints itself
 * into a bitmap. Window messages enter through WndProc and the key and mouse overrides, which
 * alter the text and the two selection numbers and then ask for a repaint. A non-empty selText_ is
 * what marks a selection; while it is empty, selLength_ serves as the caret index. Painting also
 * produces state: it records whether the text was cut off, for the hover hint, and where the caret
 * stands, for the input-method window. Both are therefore as fresh as the last paint. Loaded has
 * to cut the state images before a frame or button can be drawn.
 */
#include "Controls/Vusk/VuskEdit.h"
#include <imm.h>
#include <algorithm>
#include "Controls/Vusk/VuskPopupMenu.h"
#include "classlib/Clipboard.h"
#include "classlib/Forms.h"

namespace vusk {

using namespace classlib;

namespace {

// Looks at one character at a time, so digits and dots pass in any arrangement, while a sign, a
// comma or a space does not.
bool NumberChar(wchar_t c) { return (c >= L'0' && c <= L'9') || c == L'.'; }

// The input-method calls, taken from the system's library when it is there.
struct Imm {
    // The search flag limits the lookup to the system directory, so a library of the same name
    // beside the program is not picked up. On failure dll stays null and Get answers null.
    HMODULE dll = LoadLibraryExW(L"imm32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    template <class F>
    F Get(const char* name) const
    {
        // Null also comes back when the library lacks the named function, so callers test the
        // pointers they get. The step through void* avoids a direct cast between unlike function
        // pointer types.
        return dll ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name))) : nullptr;
    }
    ~Imm()
    {
        if (dll) FreeLibrary(dll);
    }
};

}  // namespace

TVuskEdit::TVuskEdit(TComponent* owner) : TCustomControl(owner)
{
    TabStop = true;
    ControlStyle |= csClickEvents | csDoubleClicks;
    SetBounds(0, 0, 100, 25);
    SetColor(clWhite);
    // In the designer no timer is made and timer_ stays null, which is why its later uses test it
    // first.
    if (!IsDesigning()) {
        timer_ = new TTimer(this);
        timer_->SetEnabled(false);
        timer_->SetInterval(500);
        // Tag is the blink phase: 0 draws the caret, 1 leaves it out. At 500 ms a phase, a full
        // blink takes one second.
        timer_->OnTimer = [this](TObject*) {
            if (!Focused()) return;
            timer_->Tag = timer_->Tag ? 0 : 1;
            Repaint();
        };
    }
}

TVuskEdit::~TVuskEdit() = default;

// Registers with the menu so that Notification can clear popup_ when the menu is destroyed first.
// The old menu is unregistered before the pointer changes; null simply removes the menu.
void TVuskEdit::SetPopupMenu(TVuskPopupMenu* m)
{
    if (popup_) RemoveFreeNotification(popup_);
    popup_ = m;
    if (m) FreeNotification(m);
}

void TVuskEdit::Notification(TComponent* c, TOperation op)
{
    TCustomControl::Notification(c, op);
    if (op == TOperation::opRemove && c == popup_) popup_ = nullptr;
}

// Cuts the images into per-state pieces once the properties have their final values. frame_ is
// indexed by state, then by left, middle and right piece. With EditStateCount at 3 the states 0 to
// 2 are filled and state 3, disabled, keeps no pieces, so painting draws no frame for it.
void TVuskEdit::Loaded()
{
    TCustomControl::Loaded();
    if (IsDesigning()) return;
    for (auto& f : frame_) f = {};
    if (!ImgEdit.Empty() && Imgx1 < ImgX2)
        for (int i = 0; i < std::min(EditStateCount, 4); ++i)
            if (TPngPtr cell = SplitPngFrame(ImgEdit, EditStateCount, i))
                SlicePngH(*cell, Imgx1, ImgX2, clNone, 255, frame_[size_t(i)][0], frame_[size_t(i)][1], frame_[size_t(i)][2]);
    for (auto& b : btnCells_) b.reset();
    if (!ImgButton.Empty() && BtnStateCount != 0)
        for (int i = 0; i < 4; ++i) btnCells_[size_t(i)] = SplitPngFrame(ImgButton, BtnStateCount, i);
}

// Asks for no background erase, because the paint covers the whole control from a bitmap and an
// erase would flicker. Without a window there is nothing to invalidate.
void TVuskEdit::Repaint()
{
    if (HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
}

// The common end of most edits. Callers set the caret and selection before the call, because an
// OnChange handler may read them together with the new text.
void TVuskEdit::Changed(const std::wstring& t)
{
    text_ = t;
    if (OnChange) OnChange(this);
    Repaint();
}

// Equal text returns at once and fires no OnChange, which also stops a handler that sets the same
// text again from looping.
void TVuskEdit::SetText(const std::wstring& t)
{
    if (t == text_) return;
    // Positions never point past the new text.
    const int len = int(t.size());
    // With start 1 and length 3, a new text of 3 characters is too short (1 + 3 > 3): the
    // selection goes, the start becomes 0 and the length min(3, 3) = 3, a caret at the end.
    if (!selText_.empty() && selStart_ + selLength_ > len) {
        selText_.clear();
        selStart_ = 0;
    }
    selLength_ = std::min(selLength_, len - selStart_);
    Changed(t);
}

void TVuskEdit::SetSelStart(int v)
{
    v = std::clamp(v, 0, int(text_.size()));
    if (v == selStart_) return;
    selStart_ = v;
    Repaint();
}

// The upper limit depends on selStart_, so the start has to be set first: with 10 characters and a
// start of 4, a request for 9 becomes 6. Without a selection this moves the caret, which is how
// the arrow keys use it.
void TVuskEdit::SetSelLength(int v)
{
    v = std::clamp(v, 0, int(text_.size()) - selStart_);
    if (v == selLength_) return;
    selLength_ = v;
    Repaint();
}

// Stores the string and resets both positions to 0; text_ is not edited and no repaint is
// requested.
void TVuskEdit::SetSelText(const std::wstring& t)
{
    if (t == selText_) return;
    selText_ = t;
    selStart_ = selLength_ = 0;
}

void TVuskEdit::SelectAll()
{
    if (text_.empty()) return;
    selText_ = text_;
    selStart_ = 0;
    selLength_ = int(text_.size());
    Repaint();
}

// Dropping a selection puts the caret at 0. Without a selection it returns early and the caret
// keeps its place.
void TVuskEdit::Deselect()
{
    if (selText_.empty()) return;
    selStart_ = selLength_ = 0;
    selText_.clear();
    Repaint();
}

// Removes the selected range and turns the position back into a caret. For "abcdef" with start 2
// and length 3 the text becomes "abf", selLength_ 2 and selStart_ 0. caretAtStart_ must be false
// afterwards, or CaretIndex would answer 0 instead of 2. Without a selection undo_ stays
// untouched.
void TVuskEdit::DeleteSelection()
{
    if (OnlyRead || selText_.empty()) return;
    undo_ = text_;
    std::wstring t = text_;
    const int start = std::clamp(selStart_, 0, int(t.size()));
    t.erase(size_t(start), size_t(std::clamp(selLength_, 0, int(t.size()) - start)));
    selText_.clear();
    selLength_ = start;
    selStart_ = 0;
    caretAtStart_ = false;
    Changed(t);
}

void TVuskEdit::CopyToClipboard()
{
    // A password never leaves the box.
    if (selText_.empty() || Password()) return;
    Clipboard().SetAsText(selText_);
}

// Tests for a password itself, because CopyToClipboard would quietly copy nothing and the deletion
// would then lose the text.
void TVuskEdit::CutToClipboard()
{
    if (OnlyRead || selText_.empty() || Password()) return;
    CopyToClipboard();
    DeleteSelection();
}

void TVuskEdit::PasteFromClipboard()
{
    if (OnlyRead) return;
    const std::wstring clip = Clipboard().AsText();
    if (clip.empty()) return;
    // One unsuitable character refuses the whole clipboard text; nothing is filtered out.
    if (OnlyNumber && !std::all_of(clip.begin(), clip.end(), NumberChar)) return;
    const std::wstring before = text_;
    DeleteSelection();
    // Read after DeleteSelection, which leaves the caret in selLength_. Pasting "XY" over "cd" in
    // "abcdef" first gives "abef" with caret 2, then "abXYef" with caret 4. OnChange fires for
    // both steps.
    const int at = std::clamp(selLength_, 0, int(text_.size()));
    std::wstring t = text_;
    t.insert(size_t(at), clip);
    // Set here because DeleteSelection stores the undo text only when something was selected.
    undo_ = before;
    selLength_ = at + int(clip.size());
    Changed(t);
}

// The low codes are the control characters that WM_CHAR delivers for Ctrl with a letter, so 1 is
// Ctrl+A and 26 is Ctrl+Z. They are handled before the read-only test, as selecting and copying
// work in a read-only box too.
void TVuskEdit::DoKeyChar(wchar_t ch, TShiftState shift)
{
    const bool ctrlOnly = (shift & (ssCtrl | ssShift | ssAlt)) == ssCtrl;
    switch (ch) {
    case 1:
        if (ctrlOnly) SelectAll();
        return;
    case 3:
        if (ctrlOnly) CopyToClipboard();
        return;
    case 8:
        if (OnlyRead) return;
        if (!selText_.empty()) {
            DeleteSelection();
        } else if (selLength_ > 0) {
            std::wstring t = text_;
            // Erases the character left of the caret: with caret 3 in "abcd", index 2 goes,
            // leaving "abd" and caret 2.
            t.erase(size_t(std::min(selLength_, int(t.size())) - 1), 1);
            --selLength_;
            Changed(t);
        }
        return;
    case 13:
        return;
    case 22:
        PasteFromClipboard();
        return;
    case 24:
        CutToClipboard();
        return;
    case 26:
        if (OnlyRead) return;
        // Swapping keeps one step and makes it its own redo: a second Ctrl+Z brings the newer text
        // back. The caret is then clamped, as the other text may be shorter.
        std::swap(text_, undo_);
        selLength_ = std::min(selLength_, int(text_.size()));
        if (OnChange) OnChange(this);
        Repaint();
        return;
    default:
        break;
    }
    if (OnlyRead || ch < L' ') return;  // other control characters are not text
    if (OnlyNumber && !NumberChar(ch)) return;
    DeleteSelection();
    const int at = std::clamp(selLength_, 0, int(text_.size()));
    std::wstring t = text_;
    t.insert(size_t(at), 1, ch);
    selLength_ = at + 1;
    Changed(t);
}

void TVuskEdit::KeyDown(WORD& key, TShiftState shift)
{
    // The base takes key by reference and runs first, so the switch sees any value it puts there.
    TCustomControl::KeyDown(key, shift);
    switch (key) {
    case VK_LEFT:
    case VK_UP:
        if (selLength_ > 0) SetSelLength(selLength_ - 1);
        break;
    case VK_RIGHT:
    case VK_DOWN:
        if (selLength_ < int(text_.size())) SetSelLength(selLength_ + 1);
        break;
    case VK_DELETE:
        if (OnlyRead) break;
        if (!selText_.empty()) {
            DeleteSelection();
        } else if (selLength_ < int(text_.size())) {
            undo_ = text_;
            std::wstring t = text_;
            t.erase(size_t(selLength_), 1);
            Changed(t);
        }
        break;
    default:
        break;
    }
}

// Gives the right limit for text, glyphs and caret. A width of 100, Boxoffset 0 and a 20 pixel
// button give 100 - 0 - 2 - 20 = 78.
int TVuskEdit::TextAreaRight() const
{
    int x1 = Width() - Boxoffset - 2;
    if (BtnShow && btnCells_[0]) x1 -= btnCells_[0]->Width();
    return x1;
}

// Measures on a memory device context, so no window is needed. The old font goes back before
// DeleteDC, since the selected one belongs to Font().
int TVuskEdit::WidthOf(const std::wstring& s) const
{
    if (s.empty()) return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, Font().Handle());
    SIZE sz{0, 0};
    GetTextExtentPoint32W(dc, s.c_str(), int(s.size()), &sz);
    SelectObject(dc, old);
    DeleteDC(dc);
    return sz.cx;
}

// Counts the leading characters that fit wholly in w pixels by measuring ever longer prefixes.
// With 8 pixel characters and w = 20 the widths 8, 16, 24 give 2. A negative w gives 0.
int TVuskEdit::FitCount(int w) const
{
    int n = 0;
    while (n < int(text_.size()) && WidthOf(text_.substr(0, size_t(n) + 1)) <= w) ++n;
    return n;
}

// Turns a click into a caret index. A click beyond the end selects everything for a password, but
// for plain text only while the box has no focus yet, so MouseDown must call this before SetFocus.
// With 8 pixel glyphs a step is 10, so w = 33 in a five-character password gives index 3.
void TVuskEdit::CaretFromX(int x)
{
    selLength_ = 0;
    if (text_.empty()) return;
    const int w = x - (Boxoffset + 2);
    const int len = int(text_.size());
    if (Password()) {
        if (ImgPassWord.Empty()) return;
        const int gw = ImgPassWord.Width() + 2;
        if (len * gw < w) {
            selLength_ = len;
            selText_ = text_;
        } else {
            selLength_ = std::max(0, w / gw);
            selText_.clear();
        }
        return;
    }
    if (WidthOf(text_) < w) {
        selLength_ = len;
        if (!Focused()) selText_ = text_;
        else selText_.clear();
    } else {
        selLength_ = FitCount(w);
        selText_.clear();
    }
}

void TVuskEdit::DragSelect(int x)
{
    // A negative pressX_ means no press is being tracked, and moves under 10 pixels are ignored so
    // that a shaky click does not select.
    if (pressX_ < 0 || std::abs(x - pressX_) < 10) return;
    const int w = x - (Boxoffset + 2);
    const int len = int(text_.size());
    const int gw = ImgPassWord.Width() + 2;
    const bool fits = Password() ? len * gw < w : WidthOf(text_) < w;
    if (fits) {
        selStart_ = pressCaret_;
        selLength_ = len - pressCaret_;
    } else {
        caretAtStart_ = x <= pressX_;
        // The range runs between the pressed index and the pointer's. Pressing at 5 and dragging
        // left to 2 gives start 2 and length 3, with caretAtStart_ putting the caret at 2.
        const int i = std::clamp(Password() ? w / std::max(gw, 1) : FitCount(w), 0, len);
        const int a = pressCaret_;
        if (caretAtStart_) {
            selStart_ = std::min(i, a);
            selLength_ = std::abs(a - i);
        } else {
            selStart_ = std::min(a, i);
            selLength_ = std::abs(i - a);
        }
    }
    selText_ = text_.substr(size_t(selStart_), size_t(selLength_));
    Repaint();
}

void TVuskEdit::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    if (b == TMouseButton::mbLeft) {
        pressX_ = x;
        selStart_ = 0;
        caretAtStart_ = false;
        CaretFromX(x);
        pressSelStart_ = selStart_;
        // Saved before SetFocus, because the WM_SETFOCUS branch may select everything and
        // overwrite selLength_.
        pressCaret_ = selLength_;
        if (!Focused() && HandleAllocated() && IsWindowVisible(Handle())) SetFocus();
        if (BtnShow && btnHot_) btnDown_ = true;
        Repaint();
    }
    TCustomControl::MouseDown(b, s, x, y);
}

void TVuskEdit::MouseMove(TShiftState s, int x, int y)
{
    TCustomControl::MouseMove(s, x, y);
    if (s & ssLeft) DragSelect(x);
    if (BtnShow && btnCells_[0]) {
        const int bw = btnCells_[0]->Width(), bh = btnCells_[0]->Height();
        const int top = (Height() - bh) / 2;
        // The same right-aligned, vertically centred rectangle that the paint uses; change both
        // together.
        const bool hot = x >= Width() - bw && x < Width() && y >= top && y < top + bh;
        if (hot != btnHot_) {
            btnHot_ = hot;
            Repaint();
        }
    }
}

void TVuskEdit::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    if (btnDown_) {
        btnDown_ = false;
        // The click counts only if the pointer is still over the button on release.
        if (btnHot_ && OnRightBtnClick) OnRightBtnClick(this);
        Repaint();
    }
    if (b == TMouseButton::mbLeft) pressX_ = -1;
    if (b == TMouseButton::mbRight && popup_ && popup_->GetCount() > 0) {
        // Set before the menu opens, so that losing the focus to it does not clear the selection
        // its commands may need. The close handler resets it.
        menuShown_ = true;
        popup_->Tag = Tag;
        popup_->OnMenuClose = [this](TObject*) { menuShown_ = false; };
        POINT p;
        GetCursorPos(&p);
        popup_->Popup(p.x, p.y);
    }
    TCustomControl::MouseUp(b, s, x, y);
}

void TVuskEdit::MouseEnter()
{
    TCustomControl::MouseEnter();
    inside_ = true;
    Repaint();
    // truncated_ is set only for plain text, so a password is never shown as a hint.
    if (truncated_) {
        savedHint_ = Hint;
        Hint = text_;
        ShowHint = true;
        POINT p;
        GetCursorPos(&p);
        Application().ActivateHint(p, text_);
    }
}

void TVuskEdit::MouseLeave()
{
    TCustomControl::MouseLeave();
    inside_ = false;
    btnHot_ = false;
    Repaint();
    if (truncated_) {
        Hint = savedHint_;
        ShowHint = false;
        Application().CancelHint();
    }
}

void TVuskEdit::StartComposition()
{
    if (!HandleAllocated()) return;
    static const Imm imm;
    auto getContext = imm.Get<HIMC(WINAPI*)(HWND)>("ImmGetContext");
    auto release = imm.Get<BOOL(WINAPI*)(HWND, HIMC)>("ImmReleaseContext");
    auto setFont = imm.Get<BOOL(WINAPI*)(HIMC, LPLOGFONTW)>("ImmSetCompositionFontW");
    auto setWindow = imm.Get<BOOL(WINAPI*)(HIMC, LPCOMPOSITIONFORM)>("ImmSetCompositionWindow");
    // The get and release calls are required as a pair; the font and position calls are optional
    // and tested where used.
    if (!getContext || !release) return;
    HWND wnd = Handle();
    HIMC ctx = getContext(wnd);
    if (!ctx) return;
    LOGFONTW lf{};
    GetObjectW(Font().Handle(), sizeof lf, &lf);
    const bool boldItalic = Font().Style() == (fsBold | fsItalic);
    lf.lfWidth = lf.lfEscapement = lf.lfOrientation = 0;
    lf.lfWeight = boldItalic ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = boldItalic;
    lf.lfUnderline = lf.lfStrikeOut = 0;
    lf.lfCharSet = 0;
    lf.lfOutPrecision = lf.lfClipPrecision = lf.lfQuality = lf.lfPitchAndFamily = 0;
    if (setFont) setFont(ctx, &lf);
    COMPOSITIONFORM cf{};
    cf.dwStyle = CFS_RECT;
    cf.ptCurrentPos = CompositionPoint();
    GetClientRect(wnd, &cf.rcArea);
    // For Korean the area starts at the caret and is shifted down one pixel; other languages get
    // the whole client area.
    if (PRIMARYLANGID(LOWORD(reinterpret_cast<UINT_PTR>(GetKeyboardLayout(0)))) == LANG_KOREAN) {
        cf.rcArea.left = cf.ptCurrentPos.x;
        cf.rcArea.top = cf.ptCurrentPos.y;
        OffsetRect(&cf.rcArea, 0, 1);
    }
    if (setWindow) setWindow(ctx, &cf);
    release(wnd, ctx);
}

void TVuskEdit::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_CHAR: {
        wchar_t key = static_cast<wchar_t>(m.WParam);
        if (OnkeyPress) OnkeyPress(this, key);
        // A key that is 0 after OnkeyPress is dropped.
        if (key) DoKeyChar(key, KeyboardShiftState());
        m.Result = 0;
        return;
    }
    case WM_SETFOCUS:
        if (!OnlyRead && timer_ && !timer_->Enabled()) {
            timer_->Tag = 0;
            timer_->SetEnabled(true);
            // A caret at 0 selects everything, as when tabbing in. A mouse press has already
            // placed its caret by now, so an inner position is kept.
            if (selLength_ == 0) SelectAll();
        }
        Repaint();
        TCustomControl::WndProc(m);
        if (OnSetFocus) OnSetFocus(this);
        return;
    case WM_KILLFOCUS:
        if (timer_ && timer_->Enabled()) {
            timer_->SetEnabled(false);
            if (!menuShown_) Deselect();
        }
        Repaint();
        if (OnLostFocus) OnLostFocus(this);
        TCustomControl::WndProc(m);
        return;
    case WM_LBUTTONDBLCLK:
        TCustomControl::WndProc(m);
        if (!text_.empty() && selText_ != text_) SelectAll();
        return;
    case WM_IME_STARTCOMPOSITION:
        if (!OnlyRead && !OnlyNumber) StartComposition();
        DefaultHandler(m);
        return;
    case WM_IME_COMPOSITION:
        DefaultHandler(m);
        return;
    default:
        TCustomControl::WndProc(m);
        return;
    }
}

void TVuskEdit::PaintHostBackground(TBitmap32& target, POINT origin)
{
    const int w = Width(), h = Height();
    if (w <= 0 || h <= 0) return;
    TBitmap32 bmp(w, h);
    if (Transparent) {
        // The negative offset makes the host draw the part lying under this control: at (30, 40)
        // the host's origin is (-30, -40).
        if (auto* host = dynamic_cast<IVuskPaintHost*>(Parent())) host->PaintHostBackground(bmp, POINT{-Left(), -Top()});
        else bmp.Clear(Color32(Parent() ? Parent()->Color() : Color()));
    } else {
        bmp.Clear(Color32(Color()));
    }
    // Disabled wins over focus and focus over hover; the numbers match the cells cut in Loaded.
    const int state = !Enabled() ? 3 : Focused() ? 2 : inside_ ? 1 : 0;
    const auto& f = frame_[size_t(state)];
    if (f[0]) {
        const int lw = f[0]->Width(), rw = f[2] ? f[2]->Width() : 0;
        DrawPng(bmp, RECT{0, 0, lw, f[0]->Height()}, *f[0]);
        if (f[1]) DrawPng(bmp, RECT{lw, 0, w - rw, f[1]->Height()}, *f[1]);
        if (f[2]) DrawPng(bmp, RECT{w - rw, 0, w, f[2]->Height()}, *f[2]);
    }
    TCanvas& cv = bmp.Canvas();
    if (BtnShow && btnCells_[0]) {
        const int bw = btnCells_[0]->Width(), bh = btnCells_[0]->Height();
        const RECT br{w - bw, (h - bh) / 2, w, (h - bh) / 2 + bh};
        const int s = !Enabled() ? 3 : btnDown_ ? 2 : btnHot_ ? 1 : 0;
        if (btnCells_[size_t(s)]) DrawPng(bmp, br, *btnCells_[size_t(s)]);
        if (!BtnCaption.empty()) {
            cv.Font = BtnCaptionFont;
            cv.Brush.Style = TBrushStyle::bsClear;
            std::wstring t = BtnCaption;
            RECT tr = br;
            cv.DrawText(t, tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        }
    }
    const int x0 = Boxoffset + 2, x1 = TextAreaRight();
    const int th = [&] {
        cv.Font = Font();
        // A tall and a descending letter give a line height that does not change with the text.
        return cv.TextExtent(L"Wg").cy;
    }();
    const bool pwGlyph = Password() && !ImgPassWord.Empty();
    const int gw = ImgPassWord.Width() + 2;
    if (!selText_.empty() && selLength_ != 0 && selStart_ >= 0) {
        RECT sr;
        if (pwGlyph) sr = RECT{x0 + gw * selStart_, 4, x0 + gw * selStart_ + gw * selLength_, h - 4};
        else if (!Password()) {
            const int left = x0 + WidthOf(text_.substr(0, size_t(selStart_)));
            sr = RECT{left, (h - th) / 2, left + WidthOf(selText_), (h - th) / 2 + th};
        } else sr = RECT{0, 0, 0, 0};
        sr.right = std::min<LONG>(sr.right, x1);
        bmp.FillRectS(sr, Color32(SelColor));
    }
    truncated_ = false;
    if (!text_.empty()) {
        if (Password()) {
            if (pwGlyph)
                for (int i = 0; i < int(text_.size()); ++i) {
                    const int gx = x0 + 2 + i * gw, gy = (h - ImgPassWord.Height()) / 2;
                    if (gx + ImgPassWord.Width() > x1) break;
                    DrawPng(bmp, RECT{gx, gy, gx + ImgPassWord.Width(), gy + ImgPassWord.Height()}, ImgPassWord);
                }
        } else {
            cv.Font = Font();
            cv.Brush.Style = TBrushStyle::bsClear;
            std::wstring t = text_;
            RECT tr{x0, (h - th) / 2, x1, (h - th) / 2 + th};
            cv.DrawText(t, tr, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
            truncated_ = WidthOf(text_) > x1 - x0;
        }
    }
    // The caret: its place is kept for the composition window even while it blinks off.
    if (!ImgInput.Empty()) {
        const int cw = ImgInput.Width();
        int left = x0;
        if (selLength_ != 0 || caretAtStart_) {
            const int idx = std::clamp(CaretIndex(), 0, int(text_.size()));
            left = x0 + (Password() ? gw * idx : WidthOf(text_.substr(0, size_t(idx))));
        }
        int right = left + cw;
        // Near the right limit the caret is held inside it: with a 2 pixel picture and x1 = 98 it
        // stands from 94 to 96.
        if (right > x1 - cw) {
            right = x1 - cw;
            left = right - cw;
        }
        const int top = (h - ImgInput.Height()) / 2;
        caret_ = RECT{left, top, right, top + ImgInput.Height()};
        if (timer_ && timer_->Enabled() && timer_->Tag == 0) DrawPng(bmp, caret_, ImgInput);
    }
    // GDI may batch the text drawing, so it is flushed before the pixels are copied.
    GdiFlush();
    target.Draw(origin.x, origin.y, bmp);
}

void TVuskEdit::PaintWindow(HDC dc) { PaintWindowBuffered(this, dc); }

}  // namespace vusk
