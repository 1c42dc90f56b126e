/*
 * Gives the settings pages their common base and a kit of helpers for grouped lists. The
 * constructor prepares the page area and the shared styles, which the New functions then hand to
 * the controls they create. Change detection works on snapshots: InputStates turns the page's
 * inputs into text, TakeLoadedState keeps that, and InputChanged compares it with a fresh one. The
 * SettingsKit functions hold no state of their own: the caller keeps the array of group rows, the
 * marked row and the hot row, and passes them in on each call.
 */
#include "app/settings/SettingsPage.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmListLook.h"
#include "Controls/Kelm/KelmCombobox.h"
#include "Controls/Kelm/KelmTrackBar.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"

using namespace kelm;

TSettingsPage::TSettingsPage(classlib::TComponent* owner, const std::wstring& formName, IPageHost& host)
    : TPageFrame(owner, formName, &host) {
    SetBounds(0, 0, 562, 351);
    pnlwork = new TKelmPanel(this);
    pnlwork->Name = L"pnlwork";
    pnlwork->SetAlign(classlib::TAlign::alClient);
    pnlwork->SetBounds(0, 0, 562, 351);
    pnlwork->SetSurfaceColor(0x00FFFFFF);
    pnlwork->SetParent(this);
    checkStyle_ = new TKelmCommonCtrlStyle(this);
    ApplyDefaultSkin(*checkStyle_);
    checkFonts_ = new TKelmFontStyle(this);
    ApplyDefaultMenuFonts(*checkFonts_);
    // All five states get the same face and colour, so a caption keeps its look under the mouse or
    // with the focus. Tahoma stands in when the language names no font.
    for (classlib::TFont* f : {&checkFonts_->FontNormal, &checkFonts_->FontOver, &checkFonts_->FontDown,
                               &checkFonts_->FontSelect, &checkFonts_->FontFocus}) {
        f->SetName(PublicFuns::GetTranslationFont().empty() ? L"Tahoma" : PublicFuns::GetTranslationFont());
        f->SetColor(0x282828);
    }
    editStyle_ = new TKelmEditStyle(this);
    ApplyDefaultSkin(*editStyle_);
    scrollStyle_ = new TKelmScrollStyle(this);
    ApplyDefaultSkin(*scrollStyle_, skVer);
}

void TSettingsPage::MarkChanged() {
    ChangedSeen = true;
    if (OnChanged) OnChanged();
}

namespace {
// Writes a row, then its children, depth first. 0x1F parts caption from tick state and 0x1E ends
// the row: a row "A" in state 0 with a child "B" in state 1 gives A, 1F, 0, 1E, B, 1F, 1, 1E.
void TreeState(const TKelmTVItem* node, std::wstring& out) {
    out += node->Caption + L'\x1F' + std::to_wstring(static_cast<int>(node->CheckState)) + L'\x1E';
    for (int i = 0; i < node->GetCount(); ++i) TreeState(node->GetItem(i), out);
}
}  // namespace

// Looks only at components owned by the page, which is why the New functions create their controls
// with the page as owner. The component's address serves as the key for later comparison.
std::vector<std::pair<const classlib::TComponent*, std::wstring>> TSettingsPage::InputStates() const {
    std::vector<std::pair<const classlib::TComponent*, std::wstring>> out;
    for (int i = 0; i < ComponentCount(); ++i) {
        const classlib::TComponent* c = Components(i);
        std::wstring state;
        // A kind of control without a branch here is passed over, so changes in it go unnoticed
        // until it gets one. A combo box counts by its chosen index, not by its texts.
        if (auto* check = dynamic_cast<const TKelmCheckBox*>(c)) state = check->Checked() ? L"1" : L"0";
        else if (auto* edit = dynamic_cast<const TKelmEdit*>(c)) state = edit->Text();
        else if (auto* combo = dynamic_cast<const TKelmCombobox*>(c)) state = std::to_wstring(combo->Getindex());
        else if (auto* bar = dynamic_cast<const TKelmTrackBar*>(c)) state = std::to_wstring(bar->Position());
        else if (auto* list = dynamic_cast<const TKelmListBox*>(c)) {
            // The literals are split because a hex escape takes in all hex digits that follow:
            // "\x1F1" would be read as one character.
            for (int j = 0; j < list->GetCount(); ++j)
                state += list->GetItem(j)->Caption + (list->GetItem(j)->Checked ? L"\x1F" L"1\x1E" : L"\x1F" L"0\x1E");
        } else if (auto* tree = dynamic_cast<const TKelmTreeView*>(c)) {
            for (int j = 0; j < tree->GetCount(); ++j) TreeState(tree->GetItem(j), state);
        } else {
            continue;
        }
        out.emplace_back(c, std::move(state));
    }
    return out;
}

std::wstring TSettingsPage::InputState() const {
    std::wstring out;
    for (const auto& [c, state] : InputStates()) out += c->Name + L"=" + state + L"\n";
    return out;
}

void TSettingsPage::TakeLoadedState() { loaded_ = InputStates(); }

// Replaces the entry of this input alone, or adds one if the input was not there at the first
// snapshot. A component that InputStates does not list changes nothing.
void TSettingsPage::TakeLoadedState(const classlib::TComponent* input) {
    for (auto& [c, state] : InputStates())
        if (c == input) {
            for (auto& entry : loaded_)
                if (entry.first == input) {
                    entry.second = state;
                    return;
                }
            loaded_.emplace_back(c, state);
        }
}

// Compares contents, not events: a box ticked and unticked again counts as unchanged. An input
// without a loaded entry is ignored, so one created after the snapshot must be taken with
// TakeLoadedState to count.
bool TSettingsPage::InputChanged() const {
    const auto now = InputStates();
    for (const auto& [c, state] : now)
        for (const auto& entry : loaded_)
            if (entry.first == c && entry.second != state) return true;
    return false;
}

// The name is also part of the language key, and the caption passed in is the default for that
// lookup. Labels keep Tahoma 9 whatever font the language names.
TKelmLabel* TSettingsPage::NewLabel(classlib::TWinControl* parent, const wchar_t* name, const std::wstring& caption,
                                    int l, int t, int w, int h) {
    auto* lb = new TKelmLabel(this);
    lb->Name = name;
    lb->SetBounds(l, t, w, h);
    lb->Font().SetName(L"Tahoma");
    lb->Font().SetSize(9);
    lb->Font().SetColor(0x282828);
    lb->SetCaption(Caption(name, caption));
    lb->SetParent(parent);
    return lb;
}

// The last parameter is unused; the width comes from the caption. A text 100 pixels wide gives
// 128, and one of 400 is held at 380.
TKelmCheckBox* TSettingsPage::NewCheck(classlib::TWinControl* parent, const wchar_t* name,
                                       const std::wstring& caption, int l, int t, int) {
    auto* c = new TKelmCheckBox(this);
    c->Name = name;
    c->SetCheckBoxStyle(checkStyle_);
    c->SetFontStyle(checkFonts_);
    c->SetCaption(Caption(name, caption));
    // As wide as the caption and its box, at most 380 pixels.
    const int width = SettingsKit::TextWidth(checkFonts_->FontNormal, c->Caption()) + 28;
    c->SetBounds(l, t, std::min(380, width), 20);
    c->SetParent(parent);
    return c;
}

TKelmEdit* TSettingsPage::NewEdit(classlib::TWinControl* parent, const wchar_t* name, int l, int t, int w, int h) {
    auto* e = new TKelmEdit(this);
    e->Name = name;
    e->SetEditStyle(editStyle_);
    e->SetBounds(l, t, w, h);
    e->SetParent(parent);
    return e;
}

TKelmListBox* TSettingsPage::NewListBox(classlib::TWinControl* parent, const wchar_t* name, int l, int t, int w,
                                        int h) {
    auto* b = new TKelmListBox(this);
    b->Name = name;
    ApplyDefaultSkin(*b, *scrollStyle_);
    b->SetBounds(l, t, w, h);
    b->SetItemheight(20);
    b->SetBorderColor(0x00AFAFAF);
    b->SetParent(parent);
    return b;
}

// Level 0 marks a group, and both handlers tell groups from entries by it.
TKelmTreeView* TSettingsPage::NewGroupTree(const wchar_t* name) {
    auto* t = new TKelmTreeView(this);
    t->Name = name;
    ApplyDefaultSkin(*t, scrollStyle_);
    t->SetAlign(classlib::TAlign::alClient);
    t->ShowButton = false;
    t->ShowCheckBox = false;
    t->SetBorderColor(classlib::clNone);
    t->SetParent(pnlwork);
    t->OnMeasureItem = [](TKelmTVItem* item, int, int& h) { h = item->Level == 0 ? 40 : 20; };
    t->OnItemLeftDraw = [](TKelmTVItem* item, int, int& left) { left = item->Level == 0 ? 12 : 36; };
    return t;
}

// Control "lblA" on form "FrmX" is looked up as "FrmX.lblA.caption", so renaming a control or form
// also changes its key in the language file.
std::wstring TSettingsPage::Caption(const std::wstring& name, const std::wstring& def) const {
    return PublicFuns::GetTranslation(L"Translation", FormName() + L"." + name + L".caption", def);
}

namespace SettingsKit {

// Measures in a memory device context, so no window is needed. The old font is selected back
// before the context is deleted; the measured font stays with its owner. The result is 0 for empty
// text or a failed measurement.
int TextWidth(const classlib::TFont& font, const std::wstring& text) {
    SIZE sz{};
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font.Handle());
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &sz);
    SelectObject(dc, old);
    DeleteDC(dc);
    return sz.cx;
}

// A text is accepted only if it has "%s" and no percent sign after it. "Delete %s?" with "a.txt"
// gives "Delete a.txt?", while "%s of %s" is refused and the English default is tried. If that is
// refused too, the result is empty. The argument is inserted as plain text, so percent signs in it
// are kept.
std::wstring FormatOne(const std::wstring& translated, const std::wstring& englishDefault, const std::wstring& arg) {
    auto fill = [&](const std::wstring& text, std::wstring& out) {
        const size_t at = text.find(L"%s");
        if (at == std::wstring::npos || text.find(L'%', at + 2) != std::wstring::npos) return false;
        out = text.substr(0, at) + arg + text.substr(at + 2);
        return true;
    };
    std::wstring out;
    if (fill(translated, out)) return out;
    fill(englishDefault, out);
    return out;
}

std::wstring LowerTrim(const std::wstring& s) {
    std::wstring t = classlib::Trim(s);
    for (auto& c : t) c = static_cast<wchar_t>(std::towlower(c));
    return t;
}

// The row is stored before the callback runs, so the callback can reach it through roots[i].
void AddGroups(TKelmTreeView* tree, TKelmTVItem** roots, int count, const std::function<void(int)>& caption) {
    tree->BeginUpdate();
    for (int i = 0; i < count; ++i) {
        roots[i] = tree->AddItem();
        caption(i);
    }
    tree->EndUpdate();
}

// Climbs to the top row first, so an entry and its group give the same index. A null item belongs
// to no group.
int GroupOf(TKelmTVItem* const* roots, int count, const TKelmTVItem* item) {
    while (item && item->Parent) item = item->Parent;
    for (int i = 0; i < count; ++i)
        if (roots[i] == item) return i;
    return -1;
}

std::vector<std::wstring> GroupEntries(TKelmTVItem* const* roots, int count, int root) {
    std::vector<std::wstring> out;
    if (root < 0 || root >= count) return out;
    for (int i = 0; i < roots[root]->GetCount(); ++i) out.push_back(roots[root]->GetItem(i)->Caption);
    return out;
}

classlib::TFont MarkFont(TKelmTreeView* tree) {
    classlib::TFont f = tree->Font();
    f.SetName(L"Tahoma");
    f.SetSize(9);
    return f;
}

// The handler calls onButton for each left click on a group without testing it, so a callable must
// be passed in.
void ToggleGroupsOnClick(TKelmTreeView* tree, std::function<bool(TKelmTVItem* group, int x, int y)> onButton) {
    tree->OnItemClick = [tree, onButton](classlib::TObject*, TKelmTVItem* item) {
        // A right click on a group opens the tree's menu; it leaves the group as it is.
        if (item->Level != 0 || tree->ReleasedButton() != classlib::TMouseButton::mbLeft) return;
        // The click event brings no coordinates, so the mouse position is read and converted to
        // the tree's client area.
        POINT p;
        GetCursorPos(&p);
        ::ScreenToClient(tree->Handle(), &p);
        if (onButton(item, p.x, p.y)) return;
        item->SetExpanded(!item->Expanded);
        tree->Redraw();
    };
}

// The rows come out as they stand on screen. With A open on two entries and B closed, the list is
// A, its two entries, then B at index 3. Positions are valid only until a group opens, closes or
// changes its entries.
std::vector<TKelmTVItem*> ShownRows(TKelmTVItem* const* roots, int count) {
    std::vector<TKelmTVItem*> rows;
    for (int k = 0; k < count; ++k) {
        rows.push_back(roots[k]);
        if (roots[k]->Expanded)
            for (int i = 0; i < roots[k]->GetCount(); ++i) rows.push_back(roots[k]->GetItem(i));
    }
    return rows;
}

int ShownIndex(TKelmTVItem* const* roots, int count, const TKelmTVItem* row) {
    const std::vector<TKelmTVItem*> rows = ShownRows(roots, count);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == row) return static_cast<int>(i);
    return -1;
}

void MarkRow(TKelmTreeView* tree, TKelmTVItem* const* roots, int count, TKelmTVItem* row) {
    for (TKelmTVItem* r : ShownRows(roots, count)) r->Selected = r == row;
    tree->HideItemHint();
    tree->Redraw();
    kelm::TKelmScrollBar* bar = tree->VerScrollBar();
    // A null row only clears the mark; without a visible scroll bar there is nothing to move.
    if (!row || !bar || !bar->Visible()) return;
    const RECT& r = row->ItemRect;
    int p = bar->Position();
    // Moves just far enough to show the row. In a tree 300 high, a row ending at 320 adds 20 to
    // the position, and one starting at -40 takes 40 away.
    if (r.bottom > tree->Height()) p += r.bottom - tree->Height();
    else if (r.top < 0) p += r.top;
    // With Max 499 and a page of 300, the last position is 200. The inner max keeps the upper
    // bound from dropping below 0, which clamp does not allow.
    p = std::clamp(p, 0, std::max(0, bar->Max() - bar->PageSize() + 1));
    if (p == bar->Position()) return;
    // The handler is called by hand with the new position while the bar still holds the old one;
    // swapping the two lines would change what a handler reads from the bar.
    if (bar->OnScroll) bar->OnScroll(bar, p);
    bar->SetPosition(p);
    tree->Redraw();
}

bool WalkRows(TKelmTreeView* tree, TKelmTVItem* const* roots, int count, WORD key, TKelmTVItem*& marked) {
    const std::vector<TKelmTVItem*> rows = ShownRows(roots, count);
    if (rows.empty()) return false;
    // at is -1 when nothing is marked or the marked row is no longer shown; Down and Up then both
    // land on row 0. At either end the mark stays put, yet the key still counts as handled.
    const int at = ShownIndex(roots, count, marked), last = static_cast<int>(rows.size()) - 1;
    int to;
    switch (key) {
    case VK_DOWN: to = std::min(at + 1, last); break;
    case VK_UP: to = std::max(at - 1, 0); break;
    case VK_HOME: to = 0; break;
    case VK_END: to = last; break;
    default: return false;
    }
    marked = rows[static_cast<size_t>(to)];
    MarkRow(tree, roots, count, marked);
    return true;
}

TKelmTVItem* MarkRowAt(TKelmTreeView* tree, TKelmTVItem* const* roots, int count, int index) {
    const std::vector<TKelmTVItem*> rows = ShownRows(roots, count);
    // If row 3 was the last and went, three rows remain and index 3 is held at 2. The empty list
    // is handled apart, because clamp must not get an upper bound of -1.
    TKelmTVItem* row = rows.empty() ? nullptr : rows[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(rows.size()) - 1))];
    MarkRow(tree, roots, count, row);
    return row;
}

// Meant for every mouse move: the early return avoids redrawing and asking for the hint again
// while nothing changed. The caller must reset hot when its row is deleted, since the old row is
// redrawn here.
void TrackHot(TKelmTreeView* tree, TKelmTVItem* item, bool onMark, int x, int y,
              const std::function<std::wstring()>& hint, TKelmTVItem*& hot, bool& hotOnMark) {
    if (item == hot && onMark == hotOnMark) return;
    TKelmTVItem* old = hot;
    // Both references are updated before the redraws, so drawing code that reads them sees the new
    // state.
    hot = item;
    hotOnMark = onMark;
    if (old) tree->RedrawItem(old, true);
    if (item) tree->RedrawItem(item, true);
    if (hint) {
        // The hint is placed 20 pixels below the mouse, in screen coordinates.
        POINT p{x, y + 20};
        ::ClientToScreen(tree->Handle(), &p);
        tree->ShowItemHint(hint(), p);
    } else {
        tree->HideItemHint();
    }
}

}  // namespace SettingsKit
