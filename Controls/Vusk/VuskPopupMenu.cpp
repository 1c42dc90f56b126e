/*
 * Shows a skinned popup menu of up to three levels, each drawn into a bitmap and pushed to its own
 * layered window. Popup opens the first level, and hovering an item in LevelMouseMove opens or
 * closes the deeper ones. Repaint runs PaintLevel, which lays out and draws the rows and records
 * their rectangles for hit testing, and then Present. The levels share one hot and one pressed
 * item, while parent2_ and parent3_ name the items whose submenus are open. Closed windows are
 * hidden at once but freed later by a timer, since they may still be handling the message that
 * closed them.
 */
#include "Controls/Vusk/VuskPopupMenu.h"
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <new>
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Vusk/VuskImageList.h"

namespace vusk {

using namespace classlib;

// ---- items ----

TVuskMenuItem::~TVuskMenuItem()
{
    // An item owns its children and deletes them with itself, last to first. Each leaves the list
    // before it is deleted, so the list never holds a dangling pointer.
    while (!Items.empty()) {
        TVuskMenuItem* last = Items.back();
        Items.pop_back();
        delete last;
    }
}

void TVuskMenuItem::Add(TVuskMenuItem* item)
{
    if (!item) return;
    // Parent also tells OpenSubmenu which level an item belongs to: null means the first.
    item->Parent = this;
    Items.push_back(item);
}

bool IsMenuSeparator(const TVuskMenuItem* item) { return item && item->IsSeparator(); }

// ---- level window ----

TVuskMenuForm::TVuskMenuForm(TComponent* owner, TVuskPopupMenu* menu) : TForm(nullptr, WindowClass), menu_(menu)
{
    (void)owner;
    // The base form is given no owner, so the menu has to delete its level windows itself.
    BorderStyle = TBorderStyle::bsNone;
    Position = TPosition::poDesigned;
    StayOnTop = true;
}

TVuskMenuForm::~TVuskMenuForm() = default;

void TVuskMenuForm::operator delete(void* p, std::size_t size)
{
    // The destructor has already finished here, so overwriting the block touches no live member.
    std::memset(p, FreedPattern, size);
    ::operator delete(p);
}

HWND TVuskMenuForm::ParentWindow() const
{
    // The menu's owner form owns the level windows.
    TComponent* owner = menu_ ? menu_->Owner() : nullptr;
    if (auto* form = dynamic_cast<TCustomForm*>(owner)) return form->HandleAllocated() ? form->Handle() : nullptr;
    return TForm::ParentWindow();
}

// UpdateLayeredWindow, which supplies the window's picture, needs the layered style; the tool
// window style keeps the menu off the taskbar.
DWORD TVuskMenuForm::WindowExStyle() const { return TForm::WindowExStyle() | WS_EX_LAYERED | WS_EX_TOOLWINDOW; }

void TVuskMenuForm::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_MOUSEACTIVATE:
        // A click is still delivered as a mouse message but does not activate the window, so using
        // a submenu does not take activation from the first level.
        m.Result = MA_NOACTIVATE;
        return;
    case WM_ACTIVATE: {
        ReadyShow = true;
        // The owner's frame keeps the look of the activation state.
        TComponent* owner = menu_ ? menu_->Owner() : nullptr;
        // The low word holds the activation state and the high word the minimized flag, so only
        // the low word is compared.
        if (auto* form = dynamic_cast<TCustomForm*>(owner); form && form->HandleAllocated())
            SendMessageW(form->Handle(), WM_NCACTIVATE, LOWORD(m.WParam) != WA_INACTIVE, 0);
        break;
    }
    case WM_KILLFOCUS:
        ReadyShow = false;
        break;
    case WM_ERASEBKGND:
        // Reports the background as erased; the picture comes from Present.
        m.Result = 1;
        return;
    case WM_ACTIVATEAPP:
        // A zero WParam means another application is taking over. Only the first level's form has
        // menu_ set, so it closes the menu for the others.
        if (m.WParam == 0 && menu_) {
            menu_->CloseMenu();
            m.Result = 0;
            return;
        }
        break;
    default:
        break;
    }
    TForm::WndProc(m);
}

// ---- menu ----

TVuskPopupMenu::TVuskPopupMenu(TComponent* owner) : TComponent(owner)
{
    FontSelect.SetStyle(fsBold);
    FontDisable.SetColor(clGrayText);
    repeat_.Step = [this] { RepeatStep(); };
    reaper_ = new TTimer(this);
    reaper_->SetEnabled(false);
    reaper_->SetInterval(1);
    // Works as a one-shot: it switches itself off before freeing, and Retire switches it on again.
    // Being a timer, it fires only after the message that closed the window has been handled.
    reaper_->OnTimer = [this](TObject*) {
        reaper_->SetEnabled(false);
        FreeRetired();
    };
}

TVuskPopupMenu::~TVuskPopupMenu()
{
    repeat_.Stop();
    // Cleared first so that ClearItems at the end does not go through CloseMenu, which would call
    // OnMenuClose and retire windows while the menu is being destroyed.
    open_ = false;
    hot_ = pressed_ = parent2_ = parent3_ = nullptr;
    for (int l = 2; l >= 0; --l) {
        delete levels_[size_t(l)].form;
        levels_[size_t(l)].form = nullptr;
    }
    FreeRetired();
    ClearItems();
}

void TVuskPopupMenu::SetImageList(TVuskImageList* list)
{
    // The free notification follows the list in use, so Notification can clear the pointer if the
    // list is destroyed first.
    if (imageList_) RemoveFreeNotification(imageList_);
    imageList_ = list;
    if (list) FreeNotification(list);
}

void TVuskPopupMenu::Notification(TComponent* c, TOperation op)
{
    TComponent::Notification(c, op);
    if (op == TOperation::opRemove && c == imageList_) imageList_ = nullptr;
}

void TVuskPopupMenu::Loaded()
{
    TComponent::Loaded();
    for (auto& c : arrowCells_) c.reset();
    // Arrow cells are ordered normal, hot, disabled; a shorter strip leaves the later ones null,
    // and DrawItem falls back to the first.
    for (int i = 0; i < 3 && i < SubArrowStateCount; ++i)
        arrowCells_[size_t(i)] = SplitPngFrame(ImgSubArrow, SubArrowStateCount, i);
    for (int i = 0; i < 2; ++i) {
        // Cell 0 is the enabled mark and cell 1 the disabled one.
        checkCells_[size_t(i)] = SplitPngFrame(ImgCheck, 2, i);
        radioCells_[size_t(i)] = SplitPngFrame(ImgRadio, 2, i);
    }
    // Three cells for the up button are followed by three for the down button; DrawScrollButton
    // relies on this order.
    for (int i = 0; i < 6; ++i) updownCells_[size_t(i)] = SplitPngFrame(ImgBtnUpDown, 6, i);
    if (!ImgLine.Empty()) EnsurePngAlpha(ImgLine);
}

void TVuskPopupMenu::ClearItems()
{
    // hot_, pressed_ and the open parents point into the items, so the menu is closed before they
    // are deleted.
    if (open_) CloseMenu();
    while (!items_.empty()) {
        TVuskMenuItem* last = items_.back();
        items_.pop_back();
        delete last;
    }
}

void TVuskPopupMenu::AddItem(TVuskMenuItem* item, int index)
{
    if (!item) return;
    item->Parent = nullptr;
    // A negative index, or one at or past the end, appends. The menu owns the item from here on,
    // and ClearItems deletes it.
    if (index < 0 || index >= GetCount()) items_.push_back(item);
    else items_.insert(items_.begin() + index, item);
}

RECT TVuskPopupMenu::WorkArea() const
{
    // The full screen stands in if the work area query fails and leaves the rectangle untouched.
    RECT wa{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &wa, 0);
    return wa;
}

const std::vector<TVuskMenuItem*>* TVuskPopupMenu::ItemsOf(int level, TVuskMenuItem* parent) const
{
    if (level == 0) return &items_;
    // Null means that the submenu has no open parent, so callers have to test the result.
    return parent ? &parent->Items : nullptr;
}

namespace {

SIZE TextSize(const TFont& font, const std::wstring& text)
{
    if (text.empty()) return SIZE{0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font.Handle());
    SIZE s{0, 0};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &s);
    // The font must be deselected before the device context is deleted, so the old object goes
    // back in first.
    SelectObject(dc, old);
    DeleteDC(dc);
    return s;
}

bool In(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

// The first match wins, so a disabled item keeps FontDisable whatever else applies, and an item
// whose submenu is open uses FontSelect once the pointer has left it.
const TFont& TVuskPopupMenu::FontOf(const TVuskMenuItem* item) const
{
    if (!item->Enabled) return FontDisable;
    if (item == hot_) return FontOver;
    if (item == pressed_) return FontDown;
    if (item->Selected) return FontSelect;
    if (item == parent2_ || item == parent3_) return FontSelect;
    return FontNormal;
}

// Measures the rows and sets the level's size, leaving 0 by 0 when there is nothing to show; Popup
// and OpenSubmenu give up on that. It also stores each visible item's text sizes, which DrawItem
// uses for placement.
void TVuskPopupMenu::Layout(int level, const std::vector<TVuskMenuItem*>& items)
{
    TLevel& L = levels_[size_t(level)];
    L.w = L.h = 0;
    L.hasButtons = false;
    L.up = L.down = RECT{-1, -1, -1, -1};
    const int iconCol = imageList_ ? imageList_->ImgWidth + 2 : 0;
    const int markCol = !ImgCheck.Empty() ? ImgCheck.Width() + 2 : MenuBarWidth;
    const int arrowCol = !ImgSubArrow.Empty() && SubArrowStateCount > 0 ? ImgSubArrow.Width() / SubArrowStateCount + 2 : 0;
    const int sepH = ImgLine.Empty() ? 0 : ImgLine.Height();
    const RECT wa = WorkArea();
    const int maxCaption = kelm::MaxMenuCaptionWidth(wa.right - wa.left);
    int width = 0, height = 0;
    for (TVuskMenuItem* it : items) {
        // Hidden items take neither height nor width.
        if (!it->Visible) continue;
        // Each row is followed by a 2 pixel gap, and a Height of -1 stands for the menu's
        // ItemHeight. Five rows of 22 add up to 120; with an AlphaWidth of 4 the first level
        // becomes 132 high and a submenu 130.
        height += (it->IsSeparator() ? sepH : (it->Height == -1 ? ItemHeight : it->Height)) + 2;
        const TFont& f = !it->Enabled ? FontDisable : it == hot_ ? FontOver : it == pressed_ ? FontDown
                                                    : it->Selected ? FontSelect : FontNormal;
        // A longer caption is cut and drawn with an ellipsis.
        SIZE cs = TextSize(f, kelm::BoundedCaption(it->Caption));
        cs.cx = std::min<LONG>(cs.cx, maxCaption);
        // The size -1 by -1 marks missing text, and DrawItem draws only when the width is above 0.
        it->CaptionSize = it->Caption.empty() ? SIZE{-1, -1} : cs;
        const std::wstring sc = it->ShortCut ? ShortCutToText(it->ShortCut) : std::wstring();
        const SIZE ss = TextSize(f, sc);
        it->ShortCutSize = sc.empty() ? SIZE{-1, -1} : ss;
        // Uses ss and not the stored size, because ss is 0 for a missing shortcut while the stored
        // -1 would shorten the row.
        int row = ss.cx + markCol + iconCol + cs.cx + 2;
        if (!it->Items.empty()) row += arrowCol;
        width = std::max(width, row);
    }
    if (items.empty() || (width == 0 && height == 0)) return;
    if (level == 0) {
        width += 2 * AlphaWidth;
        if (HaveBar && !ImgBar.Empty()) width += ImgBar.Width();
        if (MinWidth != 0) width = std::max(width, MinWidth);
        height += 2 * AlphaWidth + 4;
    } else {
        width += 2 * AlphaWidth;
        height += 2 * AlphaWidth + 2;
    }
    // A menu taller than the work area gets a fixed height and scroll buttons, provided there is
    // an image for them.
    if (height > wa.bottom - wa.top && !ImgBtnUpDown.Empty()) {
        height = (wa.bottom - wa.top) - 20 + 2 * ImgBtnUpDown.Height();
        L.hasButtons = true;
        // The strip holds six cells side by side. At 96 wide a button is 16, and in a menu 200
        // wide it starts at 92.
        const int c = ImgBtnUpDown.Width() / 6, x = (width - c) / 2, bh = ImgBtnUpDown.Height();
        L.up = RECT{x, AlphaWidth + 2, x + c, AlphaWidth + 2 + bh};
        L.down = RECT{x, height - AlphaWidth - bh - 2, x + c, height - AlphaWidth - 2};
    }
    L.w = width;
    L.h = height;
}

// Builds the part of the picture that does not depend on items or the pointer and keeps it until
// the level's size changes, so hover repaints can reuse it.
void TVuskPopupMenu::BuildBackground(int level)
{
    TLevel& L = levels_[size_t(level)];
    if (!L.back.Empty() && L.back.Width() == L.w && L.back.Height() == L.h) return;
    L.back.SetSize(0, 0);
    if (ImgBack.Empty() || L.w <= 0 || L.h <= 0) return;
    TNinePieces pieces;
    // Corners keep their size and the middle stretches; an image that cannot be cut into nine
    // pieces is stretched as a whole.
    if (SlicePngNinePatch(ImgBack, POINT{ImgSplit.Left, ImgSplit.Top}, POINT{ImgSplit.Right, ImgSplit.Bottom}, clNone, 255,
                          pieces)) {
        DrawPngNinePatch(L.back, L.w, L.h, pieces);
    } else {
        L.back.SetSize(L.w, L.h);
        ClearBitmap(L.back, 0);
        DrawPng(L.back, RECT{0, 0, L.w, L.h}, ImgBack);
    }
    if (level == 0 && HaveBar) {
        const int aw = AlphaWidth, h = L.h;
        if (!ImgBar.Empty()) DrawPng(L.back, RECT{aw, aw, aw + ImgBar.Width(), h - aw}, ImgBar);
        // The side bar is stacked from the bottom. With a height of 300 and an AlphaWidth of 4, a
        // logo 40 high covers 254 to 294 and the caption above it ends at 252, leaving a gap of 2.
        // Without a logo the caption itself ends at 294.
        int above = h - aw - 2;
        if (!ImgBarLogo.Empty()) {
            const int top = h - aw - 2 - ImgBarLogo.Height();
            DrawPng(L.back, RECT{aw, top, aw + ImgBarLogo.Width(), h - aw - 2}, ImgBarLogo);
            above = top - 2;
        }
        if (!ImgBarCaption.Empty())
            DrawPng(L.back, RECT{aw, above - ImgBarCaption.Height(), aw + ImgBarCaption.Width(), above}, ImgBarCaption);
    }
}

void TVuskPopupMenu::BuildItemBacks(int level)
{
    TLevel& L = levels_[size_t(level)];
    // Must equal rowRight - rowLeft in PaintLevel, or the backgrounds would be scaled again when
    // drawn. For a menu 200 wide, an AlphaWidth of 4 and a bar of 20, it is 200 - 8 - 4 - 22 =
    // 166, matching rows from 28 to 194.
    int width = L.w - 2 * AlphaWidth - 4;
    if (level == 0 && HaveBar && !ImgBar.Empty()) width -= ImgBar.Width() + 2;
    if (width == L.itemBackWidth) return;
    L.itemBackWidth = width;
    for (auto& b : L.itemBacks) b.reset();
    if (ImgItem.Empty() || ItemStateCount == 0) return;
    for (int i = 0; i < 3 && i < ItemStateCount; ++i)
        if (TPngPtr cell = SplitPngFrame(ImgItem, ItemStateCount, i))
            L.itemBacks[size_t(i)] = StretchPngH(*cell, ItemSplit.Left, ItemSplit.Right, width, clNone, 255);
}

void TVuskPopupMenu::DrawScrollButton(int level, bool up)
{
    TLevel& L = levels_[size_t(level)];
    const int base = up ? 0 : 3;
    const bool down = up ? L.upDown : L.downDown, hot = up ? L.upHot : L.downHot;
    // Each group of three is ordered normal, hot, pressed, so a pressed down button uses cell 5.
    const TPngImage* cell = updownCells_[size_t(base + (down ? 2 : hot ? 1 : 0))].get();
    if (cell) DrawPng(L.bmp, up ? L.up : L.down, *cell);
}

// Lays out and draws one level into its bitmap without touching a window, so Popup and OpenSubmenu
// can call it to learn the size before a form exists.
void TVuskPopupMenu::PaintLevel(int level, TVuskMenuItem* parent)
{
    TLevel& L = levels_[size_t(level)];
    const auto* items = ItemsOf(level, parent);
    // A disabled parent gives an empty level, which keeps its submenu from opening.
    if (!items || (level > 0 && (!parent || !parent->Enabled))) {
        L.w = L.h = 0;
        L.bmp.SetSize(0, 0);
        return;
    }
    Layout(level, *items);
    BuildBackground(level);
    if (L.back.Empty()) {
        L.bmp.SetSize(0, 0);
        return;
    }
    // Starting from the plain background on each paint removes the highlights of the previous one.
    L.bmp = L.back;
    BuildItemBacks(level);
    const bool bar = level == 0 && HaveBar && !ImgBar.Empty();
    const int rowLeft = bar ? AlphaWidth + ImgBar.Width() + 4 : AlphaWidth + 2, rowRight = L.w - AlphaWidth - 2;
    const int sepH = ImgLine.Empty() ? 0 : ImgLine.Height();
    int y = AlphaWidth + 2;
    if (L.hasButtons) {
        DrawScrollButton(level, true);
        y += ImgBtnUpDown.Height();
    }
    // Counts the list entries used up from the scroll offset, hidden ones included, because
    // ScrollStep compares it with the full item count.
    L.drawn = 0;
    const size_t first = size_t(std::max(L.scroll, 0));
    size_t i = first;
    for (; i < items->size(); ++i) {
        TVuskMenuItem* it = (*items)[i];
        const int rh = it->IsSeparator() ? sepH : (it->Height == -1 ? ItemHeight : it->Height);
        // With scroll buttons no row reaches under the down button.
        if (L.hasButtons && it->Visible && y + rh > L.down.top) break;
        if (y >= L.h) break;
        ++L.drawn;
        it->ItemRect = RECT{-1, -1, -1, -1};
        if (!it->Visible) continue;
        it->ItemRect = RECT{rowLeft, y, rowRight, y + rh};
        y = it->ItemRect.bottom + 2;
        if (it->ItemRect.bottom < L.bmp.Height()) DrawItem(level, it, it->ItemRect);
        else --L.drawn;
    }
    // Rows scrolled away above or not reached below are not on screen: no stale place to hit.
    for (size_t j = 0; j < items->size(); ++j)
        if (j < first || j >= i) (*items)[j]->ItemRect = RECT{-1, -1, -1, -1};
    // After a break, i is the first entry not reached, which is how the loop above knows what lies
    // below the visible part.
    if (L.hasButtons) DrawScrollButton(level, false);
}

void TVuskPopupMenu::DrawItem(int level, TVuskMenuItem* it, const RECT& r)
{
    TLevel& L = levels_[size_t(level)];
    const int rh = r.bottom - r.top;
    if (it->IsSeparator()) {
        if (!ImgLine.Empty()) DrawPng(L.bmp, r, ImgLine);
        return;
    }
    int cell = -1;
    // The item whose submenu is open keeps the hot background after the pointer has moved on into
    // the submenu. The third level has no further one, hence the null.
    TVuskMenuItem* openNext = level == 0 ? parent2_ : level == 1 ? parent3_ : nullptr;
    // Background cells are ordered hot, pressed, selected. Pressed is tested first because a
    // pressed item is normally hot as well.
    if (it == pressed_) cell = 1;
    else if (it == hot_) cell = 0;
    else if (it->Selected) cell = 2;
    else if (it == openNext) cell = 0;
    if (cell >= 0 && L.itemBacks[size_t(cell)]) DrawPng(L.bmp, r, *L.itemBacks[size_t(cell)]);
    int x = r.left + 2;
    const TPngImage* check0 = checkCells_[0].get();
    // A checked item shows its mark in place of its icon. Radio marks are also centred with the
    // height of the check cell, so both kinds take the same column.
    if (it->Checked) {
        const auto& cells = it->RadioItem ? radioCells_ : checkCells_;
        const TPngImage* mark = cells[it->Enabled ? 0 : 1].get();
        const int cw = check0 ? check0->Width() : 0, ch = check0 ? check0->Height() : 0;
        if (mark) DrawPng(L.bmp, RECT{x, r.top + (rh - ch) / 2, x + mark->Width(), r.top + (rh - ch) / 2 + mark->Height()}, *mark);
        x += cw + 2;
    } else if (imageList_) {
        if (it->ImageIndex >= 0 && it->ImageIndex <= imageList_->GetCount() - 1) {
            const int top = r.top + (rh - imageList_->ImgHeight) / 2;
            if (it->Enabled) {
                imageList_->Draw(L.bmp, x, top, it->ImageIndex);
            } else if (TVuskPngitem* item = imageList_->GetItem(it->ImageIndex)) {
                // The disabled look: the icon in grey at half its opacity.
                TPngImage grey = item->Png;
                // Halving the opacity needs an alpha value for each pixel, so a channel is made
                // sure of first.
                EnsurePngAlpha(grey);
                for (int yy = 0; yy < grey.Height(); ++yy)
                    for (int xx = 0; xx < grey.Width(); ++xx) {
                        const auto p = grey.Pixel(xx, yy);
                        // The weights add up to 100 and follow the eye's sensitivity to each
                        // colour: red 200, green 100 and blue 50 give 12450 / 100 = 124. An opaque
                        // pixel ends with an alpha of 127.
                        const unsigned g = (RedOf(p) * 30 + GreenOf(p) * 59 + BlueOf(p) * 11) / 100;
                        grey.SetPixel(xx, yy, Color32Of(g, g, g, AlphaOf(p) / 2));
                    }
                DrawPng(L.bmp, RECT{x, top, x + grey.Width(), top + grey.Height()}, grey);
            }
        }
        // The column is skipped even when the item has no valid icon, so that captions stay
        // aligned.
        x += imageList_->ImgWidth + 2;
    } else if (check0) {
        x += check0->Width() + 2;  // the caption column of a checked row: captions line up
    } else {
        x = r.left + 6;
    }
    const TFont& font = FontOf(it);
    if (!it->Caption.empty() && it->CaptionSize.cx > 0) {
        const int top = r.top + (rh - it->CaptionSize.cy) / 2;
        // The caption is cut at the row's right edge, while its height comes from the size stored
        // by Layout.
        RECT tr{x, top, std::min<LONG>(x + it->CaptionSize.cx, r.right), top + it->CaptionSize.cy};
        if (TPngPtr text = TextToPng(L.bmp, kelm::BoundedCaption(it->Caption), font, tr)) DrawPng(L.bmp, tr, *text);
    }
    const TPngImage* arrow0 = arrowCells_[0].get();
    if (it->ShortCut != 0 && it->ShortCutSize.cx > 0) {
        // Shortcuts are right-aligned and make room for the submenu arrow. With the row ending at
        // 194 and an arrow 10 wide, a text of 40 covers 142 to 182.
        const int right = it->Items.empty() || !arrow0 ? r.right - 2 : r.right - arrow0->Width() - 2;
        const int top = r.top + (rh - it->ShortCutSize.cy) / 2;
        RECT sr{right - it->ShortCutSize.cx, top, right, top + it->ShortCutSize.cy};
        if (TPngPtr text = TextToPng(L.bmp, ShortCutToText(it->ShortCut), font, sr)) DrawPng(L.bmp, sr, *text);
    }
    if (!it->Items.empty() && arrow0 && !arrow0->Empty()) {
        const TPngImage* a = arrowCells_[size_t(!it->Enabled ? 2 : it == hot_ ? 1 : 0)].get();
        if (!a) a = arrow0;
        const int top = r.top + (rh - a->Height()) / 2;
        DrawPng(L.bmp, RECT{r.right - 2 - a->Width(), top, r.right - 2, top + a->Height()}, *a);
    }
}

// Hands the bitmap to the window at its current place, and the window takes the bitmap's size.
// Alpha fades the menu as a whole on top of the per-pixel alpha, for which AC_SRC_ALPHA expects
// premultiplied colours.
void TVuskPopupMenu::Present(int level)
{
    TLevel& L = levels_[size_t(level)];
    if (!L.form || L.bmp.Empty()) return;
    HWND wnd = L.form->Handle();
    RECT wr;
    GetWindowRect(wnd, &wr);
    POINT pos{wr.left, wr.top}, src{0, 0};
    SIZE size{L.bmp.Width(), L.bmp.Height()};
    BLENDFUNCTION bf{AC_SRC_OVER, 0, static_cast<BYTE>(Alpha & 0xFF), AC_SRC_ALPHA};
    UpdateLayeredWindow(wnd, nullptr, &pos, &size, L.bmp.Handle(), &src, 0, &bf, ULW_ALPHA);
}

void TVuskPopupMenu::Repaint(int level)
{
    PaintLevel(level, level == 0 ? nullptr : level == 1 ? parent2_ : parent3_);
    Present(level);
}

// The handlers capture the menu and the level number, so a form must not deliver events after the
// menu has let go of it; Retire clears them for that reason.
TVuskMenuForm* TVuskPopupMenu::MakeForm(int level)
{
    auto* f = new TVuskMenuForm(Owner(), level == 0 ? this : nullptr);
    if (level != 0) {
        // Levels 2 and 3 keep no menu reference but share the owner form's window as their parent.
        f->OwnerWindow = nullptr;
        if (auto* form = dynamic_cast<TCustomForm*>(Owner()); form && form->HandleAllocated()) f->OwnerWindow = form->Handle();
    }
    f->OnMouseMove = [this, level](TObject*, TShiftState, int x, int y) { LevelMouseMove(level, x, y); };
    f->OnMouseDown = [this, level](TObject*, TMouseButton b, TShiftState, int x, int y) { LevelMouseDown(level, b, x, y); };
    f->OnMouseUp = [this, level](TObject*, TMouseButton b, TShiftState, int x, int y) { LevelMouseUp(level, b, x, y); };
    if (level == 0) {
        // The first level holds the keyboard focus, so it passes wheel turns on to the deepest
        // open level.
        f->OnMouseWheel = [this](TObject*, TShiftState, int delta, POINT, bool& handled) {
            MouseWheel(delta);
            handled = true;
        };
        // Popup makes this window the foreground one, so a click elsewhere deactivates it and
        // closes the menu. Submenus are shown without activation and need no such handler.
        f->OnDeactivate = [this](TObject*) { CloseMenu(); };
    } else if (level == 1) {
        f->OnMouseWheel = [this](TObject*, TShiftState, int delta, POINT, bool& handled) {
            if (levels_[1].hasButtons) ScrollStep(1, delta < 0);
            handled = true;
        };
    }
    return f;
}

void TVuskPopupMenu::Popup(int x, int y)
{
    // A menu that is still open is closed first, and windows waiting to be freed are deleted now
    // instead of by the timer.
    if (open_) CloseMenu();
    FreeRetired();
    bool canShow = true;
    // The handler gets canShow by reference and can cancel the popup. OnPopup runs before the
    // layout, so changes it makes to the items still count.
    if (OnBeforPopup) OnBeforPopup(this, canShow);
    if (!canShow) return;
    if (OnPopup) OnPopup(this);
    for (auto& l : levels_) l.scroll = 0;
    // Painted before the window exists, because the position below depends on the measured size.
    PaintLevel(0, nullptr);
    TLevel& L = levels_[0];
    if (L.w == 0 || L.h == 0) return;
    L.form = MakeForm(0);
    const RECT wa = WorkArea();
    // At the bottom the menu is pushed up just enough to fit; at the right it flips to the other
    // side of x. With the work area ending at 1920, x at 1850 and a width of 200, it opens at
    // 1650.
    const int top = y + L.h > wa.bottom ? wa.bottom - L.h : y;
    const int left = x + L.w > wa.right ? x - L.w : x;
    L.form->SetBounds(left, top, L.w, L.h);
    HWND wnd = L.form->Handle();
    SetWindowLongW(wnd, GWL_EXSTYLE, GetWindowLongW(wnd, GWL_EXSTYLE) | WS_EX_LAYERED);
    SetWindowPos(wnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    L.upHot = L.upDown = L.downHot = L.downDown = false;
    open_ = true;
    // A layered window has no picture until it is given one, so this precedes ShowWindow.
    Present(0);
    ShowWindow(wnd, SW_SHOW);
    SetForegroundWindow(wnd);
    SetFocus(wnd);
}

void TVuskPopupMenu::OpenSubmenu(TVuskMenuItem* p)
{
    if (!p || p->Items.empty()) return;
    // A top-level item has no parent and opens level 1; a child opens level 2. LevelMouseMove does
    // not call this from the last level, so nesting ends there.
    const int level = p->Parent ? 2 : 1;
    TLevel& L = levels_[size_t(level)];
    TLevel& prev = levels_[size_t(level - 1)];
    if (!prev.form) return;
    L.scroll = 0;
    // A first pass that only finds out whether there is anything to show; the parent is recorded
    // after that test, so a failed attempt leaves no item marked as open.
    PaintLevel(level, p);
    if (L.w == 0 || L.h == 0) return;
    (level == 1 ? parent2_ : parent3_) = p;
    PaintLevel(level, p);  // again, now that the parent is open
    L.form = MakeForm(level);
    RECT pr;
    GetWindowRect(prev.form->Handle(), &pr);
    const RECT wa = WorkArea();
    // The submenu lines up with the row that opened it; ItemRect is relative to the previous
    // level's window.
    int top = pr.top + p->ItemRect.top;
    if (top + L.h > wa.bottom) {
        if (level == 1) {
            // A second level that would run off the bottom is centred, while a third level is
            // aligned with the bottom edge of the second.
            top = (wa.bottom - L.h) / 2;
        } else {
            RECT l2;
            GetWindowRect(levels_[1].form->Handle(), &l2);
            top = l2.top + (l2.bottom - l2.top) - L.h;
        }
    }
    // The windows overlap by AlphaWidth at their borders. If the right side lacks room, the
    // submenu goes to the left: with the previous window from 1600 to 1800, an AlphaWidth of 4, a
    // width of 200 and a work area ending at 1920, it moves from 1796 to 1404.
    int left = pr.right - AlphaWidth;
    if (left + L.w > wa.right) left = pr.left + AlphaWidth - L.w;
    L.form->SetBounds(left, top, L.w, L.h);
    HWND wnd = L.form->Handle();
    SetWindowLongW(wnd, GWL_EXSTYLE, GetWindowLongW(wnd, GWL_EXSTYLE) | WS_EX_LAYERED);
    L.upHot = L.upDown = L.downHot = L.downDown = false;
    Present(level);
    // Activating the submenu would deactivate the first level, whose OnDeactivate closes the whole
    // menu.
    ShowWindow(wnd, SW_SHOWNOACTIVATE);
}

// Closes this level and the deeper ones, deepest first, and forgets the matching parents, so level
// 1 clears both and level 2 only parent3_.
void TVuskPopupMenu::CloseLevel(int level)
{
    for (int l = 2; l >= level; --l) {
        TLevel& L = levels_[size_t(l)];
        TVuskMenuForm* f = L.form;
        L.form = nullptr;
        if (f) Retire(f);
        L.upHot = L.upDown = L.downHot = L.downDown = false;
    }
    if (level <= 2) parent3_ = nullptr;
    if (level <= 1) parent2_ = nullptr;
}

void TVuskPopupMenu::Retire(TVuskMenuForm* form)
{
    // Hidden now, freed once the message that closed it has returned. Its events go first: hiding
    // the active level window deactivates it, which must not close the menu a second time.
    if (std::find(dying_.begin(), dying_.end(), form) != dying_.end()) return;
    form->OnMouseMove = nullptr;
    form->OnMouseDown = nullptr;
    form->OnMouseUp = nullptr;
    form->OnMouseWheel = nullptr;
    form->OnDeactivate = nullptr;
    // Queued before it is hidden, so a nested call for the same form finds it in the list and
    // returns.
    dying_.push_back(form);
    reaper_->SetEnabled(true);
    if (form->HandleAllocated()) ShowWindow(form->Handle(), SW_HIDE);
}

void TVuskPopupMenu::FreeRetired()
{
    std::vector<TVuskMenuForm*> list;
    // The list is emptied before the first delete, so a form retired meanwhile lands in the fresh
    // list and does not disturb the loop.
    list.swap(dying_);
    for (TVuskMenuForm* f : list) delete f;
}

void TVuskPopupMenu::CloseMenu()
{
    repeat_.Stop();
    // The state is reset before OnMenuClose runs, so the handler already finds the menu marked as
    // closed.
    hot_ = pressed_ = parent2_ = parent3_ = nullptr;
    open_ = false;
    if (OnMenuClose) OnMenuClose(this);
    for (int l : {1, 2, 0}) {
        TLevel& L = levels_[size_t(l)];
        TVuskMenuForm* f = L.form;
        // The level forgets the form before hiding it, so messages sent by the hiding cannot reach
        // it through levels_.
        L.form = nullptr;
        if (f) Retire(f);
    }
}

// Updates the hot item for one level and opens or closes submenus to match. Coordinates are
// relative to that level's window, as are the ItemRect values set by PaintLevel.
void TVuskPopupMenu::LevelMouseMove(int level, int x, int y)
{
    TLevel& L = levels_[size_t(level)];
    TVuskMenuItem* parent = level == 0 ? nullptr : level == 1 ? parent2_ : parent3_;
    if (level > 0 && (!parent || parent->Items.empty())) return;
    if (L.hasButtons) {
        const bool upHot = In(L.up, x, y), downHot = In(L.down, x, y);
        const bool enteredUp = upHot && !L.upHot;
        const bool changed = upHot != L.upHot || downHot != L.downHot;
        L.upHot = upHot;
        L.downHot = downHot;
        if (changed) Repaint(level);
        // On entering the up button the hot item is left as it was, so an open submenu is not
        // changed by that move.
        if (enteredUp) return;
    }
    const auto* items = ItemsOf(level, parent);
    bool changed = false;
    TVuskMenuItem* found = nullptr;
    // Entries above the scroll offset are not on screen, so the search starts at the first visible
    // one.
    for (size_t i = size_t(std::max(L.scroll, 0)); i < items->size(); ++i) {
        TVuskMenuItem* it = (*items)[i];
        if (it->IsSeparator() || !it->Visible || !it->Enabled) continue;
        if (In(it->ItemRect, x, y)) {
            found = it;
            break;
        }
    }
    if (!found) {
        // Leaving the rows removes the highlight but does not close an open submenu, so the
        // pointer can cross gaps and separators on its way there.
        if (hot_) {
            hot_ = nullptr;
            changed = true;
        }
    } else if (found != hot_) {
        hot_ = found;
        // Moving to another item cancels a press, so releasing the button there does not click it.
        if (pressed_ != found) pressed_ = nullptr;
        changed = true;
        if (level == 0) {
            // Coming back to the item whose submenu is open keeps it open; a different item closes
            // it, along with the level below, before opening its own.
            if (parent2_ != found) {
                CloseLevel(1);
                if (!found->Items.empty()) OpenSubmenu(found);
            }
        } else if (level == 1) {
            if (parent3_ != found) {
                CloseLevel(2);
                if (!found->Items.empty()) OpenSubmenu(found);
            }
        }
    }
    if (changed && L.form) Repaint(level);
}

void TVuskPopupMenu::LevelMouseDown(int level, TMouseButton button, int, int)
{
    if (button != TMouseButton::mbLeft) return;
    if (level == 1 && !parent2_) return;
    if (level == 2 && !parent3_) return;
    TLevel& L = levels_[size_t(level)];
    // The scroll buttons come before the items, because hot_ may still name a row when the pointer
    // is over a button.
    if (L.hasButtons && (L.upHot || L.downHot)) {
        if (L.upHot) L.upDown = true;
        else L.downDown = true;
        Repaint(level);
        // The repeater does not know which button is held; RepeatStep finds it through the flags
        // set above.
        repeat_.Start();
        return;
    }
    if (hot_) {
        pressed_ = hot_;
        Repaint(level);
    }
}

void TVuskPopupMenu::LevelMouseUp(int level, TMouseButton button, int, int)
{
    TLevel& L = levels_[size_t(level)];
    if ((L.upDown || L.downDown) && button == TMouseButton::mbLeft) {
        L.upDown = L.downDown = false;
        Repaint(level);
        repeat_.Stop();
        return;
    }
    // A click needs the press and the release on the same item.
    if (pressed_ && pressed_ == hot_) ClickItem(pressed_);
}

void TVuskPopupMenu::ClickItem(TVuskMenuItem* item)
{
    // An item with children only leads to its submenu: the press is dropped, the menu stays open
    // and OnClick is not called.
    if (!item->Items.empty()) {
        pressed_ = nullptr;
        return;
    }
    if (item->AutoCheck) item->Checked = !item->Checked;
    // Checking a radio item unchecks those of the same GroupIndex in the same list. Items with the
    // index -1 belong to no group and do not affect each other.
    if (item->Checked && item->RadioItem && item->GroupIndex != -1) {
        const auto& siblings = item->Parent ? item->Parent->Items : items_;
        for (TVuskMenuItem* s : siblings)
            if (s != item && s->RadioItem && s->GroupIndex == item->GroupIndex) s->Checked = false;
    }
    // Closed before OnClick, so the handler can open a dialog or another menu. CloseMenu clears
    // pressed_, but item is a separate pointer and keeps its value.
    CloseMenu();
    if (item->OnClick) item->OnClick(item);
}

bool TVuskPopupMenu::ScrollStep(int level, bool down)
{
    TLevel& L = levels_[size_t(level)];
    const auto* items = ItemsOf(level, level == 0 ? nullptr : level == 1 ? parent2_ : parent3_);
    if (!items) return false;
    const int count = static_cast<int>(items->size());
    if (down) {
        // Stops once the last entry is in view. With 20 items and 15 drawn, scrolling goes on
        // while the offset is at most 4 and ends at 5, which shows entries 5 to 19.
        if (count - L.drawn - 1 < L.scroll) return false;
        ++L.scroll;
    } else {
        if (L.scroll == 0) return false;
        --L.scroll;
    }
    // Repainting also refreshes the drawn count, which the next step needs when rows differ in
    // height.
    Repaint(level);
    return true;
}

void TVuskPopupMenu::MouseWheel(int delta)
{
    const int level = levels_[2].form ? 2 : levels_[1].form ? 1 : 0;
    if (!levels_[size_t(level)].hasButtons) return;
    // A negative delta means the wheel was turned towards the user, which scrolls down.
    ScrollStep(level, delta < 0);
}

// Scrolls the first level that has a button held and then returns, so each tick moves one level by
// one entry at most.
void TVuskPopupMenu::RepeatStep()
{
    for (int level = 0; level < 3; ++level) {
        TLevel& L = levels_[size_t(level)];
        if (L.downDown) {
            ScrollStep(level, true);
            return;
        }
        if (L.upDown) {
            ScrollStep(level, false);
            return;
        }
    }
}

}  // namespace vusk
