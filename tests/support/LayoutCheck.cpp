#include "tests/support/LayoutCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cxxabi.h>
#include <cstdlib>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <typeinfo>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmCheckBox.h"
#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmCombobox.h"
#include "Controls/Kelm/KelmEdit.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanelHint.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "Controls/Kelm/KelmPopupMenuStyle.h"
#include "Controls/Kelm/KelmTreeView.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Vusk/VuskCheckBox.h"
#include "Controls/Vusk/VuskLabel.h"
#include "Controls/Vusk/VuskMenuButton.h"
#include "Controls/Vusk/VuskPngButton.h"
#include "classlib/Controls.h"
#include "classlib/Forms.h"

namespace testsupport {
namespace {

// What a designed exception lets pass.
enum class TLet { CutText, Overlap, Outside };

// The designed exceptions: a control (by the class of its window and its own name) whose text is
// drawn shortened with the whole text as its hint, or whose box leaves the rules on purpose. Each
// says why; a fault a page shows by mistake is mended in the page, never added here.
struct TException {
    const char* Window;   // the demangled class name of the top-level window, or of any parent, contains this
    const char* Control;  // the control's name (exact)
    TLet Let;
    const char* Why;
    bool OwnBalloon = false;  // the whole text shows in the window's own balloon, not as the control's hint
};
const TException kExceptions[] = {
    // The registry protection's notice names the key a program tried to change: a key has no
    // bounded length, the label shows its first two lines and the whole key as its hint.
    {"TfrmRegFilterNotify", "edtKeyname", TLet::CutText, "a registry key of any length; two lines of it, the whole key as the hint"},
    // The settings' tab column keeps its designed width (120) under a language whose own font is
    // larger than the designed 9 points (the settings test's 12-point language): the longest tab
    // caption is then shortened and shows whole as its hint. At the designed font it fits.
    {"TFrmGobleSettings", "btnSysProect", TLet::CutText, "the longest tab caption under a language's larger font"},
    // The rating dialog's program description and each review are one line: a longer one is cut and
    // shown whole in the dialog's balloon (titled with the product's name) under the mouse.
    {"TFrmRate", "lbldesc", TLet::CutText, "one line; a longer description shows whole in the dialog's balloon", true},
    {"TFrmUserReview", "lblreview", TLet::CutText, "one line; a longer review shows whole in the dialog's balloon", true},
    // A related program's card: two lines of its description; a longer one shows whole in the balloon.
    {"TFrmRelated", "lblsoftinfo", TLet::CutText, "two lines; a longer description shows whole in the dialog's balloon", true},
};

std::string Utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string ClassOf(const classlib::TObject& o) {
    int status = 0;
    const char* raw = typeid(o).name();
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    return status == 0 && d ? d.get() : raw;
}

std::wstring TextOf(const classlib::TControl& c) {
    if (auto* l = dynamic_cast<const kelm::TKelmLabel*>(&c)) return l->Caption();
    if (auto* b = dynamic_cast<const kelm::TKelmButton*>(&c)) return b->Caption();
    if (auto* x = dynamic_cast<const kelm::TKelmCheckBox*>(&c)) return x->Caption();
    if (auto* r = dynamic_cast<const kelm::TKelmColorLabel*>(&c)) return r->GetText();
    if (auto* v = dynamic_cast<const vusk::TVuskCustomLabel*>(&c)) return v->Caption();
    if (auto* p = dynamic_cast<const vusk::TVuskPngButton*>(&c)) return p->Caption();
    if (auto* k = dynamic_cast<const vusk::TVuskCheckBox*>(&c)) return k->Caption();
    if (auto* m = dynamic_cast<const vusk::TVuskMenuButton*>(&c)) return m->Caption();
    return {};
}

std::string Describe(const classlib::TControl& c) {
    std::string s = ClassOf(c);
    if (!c.Name.empty()) s += " " + Utf8(c.Name);
    const std::wstring t = TextOf(c);
    if (!t.empty()) s += " \"" + Utf8(t.size() > 60 ? t.substr(0, 60) + L"..." : t) + "\"";
    const RECT b = c.BoundsRect();
    s += " [" + std::to_string(b.left) + "," + std::to_string(b.top) + " " + std::to_string(b.right - b.left) + "x" +
         std::to_string(b.bottom - b.top) + "]";
    return s;
}

// Whether the table lets the control's fault pass (matched by its name and the class of it or a parent).
bool Excepted(const classlib::TControl& c, TLet let) {
    for (const TException& e : kExceptions) {
        if (e.Let != let || !*e.Control || Utf8(c.Name) != e.Control) continue;
        // A text shortened by design still shows whole as the control's hint.
        if (let == TLet::CutText && !e.OwnBalloon && !(c.ShowHint && c.Hint == TextOf(c))) continue;
        for (const classlib::TControl* p = &c; p; p = p->Parent())
            if (ClassOf(*p).find(e.Window) != std::string::npos) return true;
    }
    return false;
}

// Texts drawn onto pictures that are shortened by design (see kExceptions for controls).
struct TTextException {
    const wchar_t* Holds;  // the drawn text holds this
    const char* Why;
};
const TTextException kTextExceptions[] = {
    // A finding's registry key (the registry cleaner's rows): keys have no bounded length; the row
    // ends the key with an ellipsis and the finding's reason line and the exported list hold it whole.
    {L"HKEY_", "a registry key of any length, ended with an ellipsis in its row"},
    // A file or folder path in a finding's row or reason line: paths have no bounded length either.
    {L":\\", "a file path of any length, ended with an ellipsis in its row"},
};
// Only texts drawn with an ellipsis qualify: a text cut without one is always a fault.
bool ExceptedText(const std::wstring& text, bool ellipsis) {
    if (!ellipsis) return false;
    for (const TTextException& e : kTextExceptions)
        if (text.find(e.Holds) != std::wstring::npos) return true;
    return false;
}

bool Shown(const classlib::TControl& c) {
    if (!c.Visible() || c.Width() <= 0 || c.Height() <= 0) return false;
    if (auto* w = dynamic_cast<const classlib::TWinControl*>(&c))
        if (const_cast<classlib::TWinControl*>(w)->HandleAllocated() &&
            !IsWindowVisible(const_cast<classlib::TWinControl*>(w)->Handle()))
            return false;
    return true;
}

RECT ClientOf(classlib::TWinControl& w) {
    const SIZE s = w.ClientSize();
    return RECT{0, 0, s.cx, s.cy};
}

bool Inside(const RECT& in, const RECT& out) {
    return in.left >= out.left && in.top >= out.top && in.right <= out.right && in.bottom <= out.bottom;
}

// A list in report view: a cell cut while the other columns leave room enough for it is a fault
// (the columns are sized badly); a text longer than the whole list can show is drawn with an
// ellipsis and shown whole as the hint, by the list's design.
void ListFaults(kelm::TKelmListView& lv, std::vector<std::string>& out) {
    const int cols = lv.GetColumnCount();
    if (cols == 0 || lv.ViewStyle() != kelm::WvsReport) return;
    const classlib::TFont& font = lv.FontStyle() ? lv.FontStyle()->FontNormal : lv.Font();
    std::vector<int> shortBy(static_cast<size_t>(cols), 0), spare(static_cast<size_t>(cols), 1 << 20);
    std::vector<std::wstring> cutText(static_cast<size_t>(cols));
    const int clientH = lv.Height();
    auto note = [&](int col, int room, const std::wstring& text) {
        const int need = kelm::TextExtentOf(&font, text).cx;
        const size_t c = static_cast<size_t>(col);
        if (need > room) {
            if (need - room > shortBy[c]) {
                shortBy[c] = need - room;
                cutText[c] = text;
            }
        } else {
            spare[c] = std::min(spare[c], room - need);
        }
    };
    for (int i = 0; i < lv.GetItemCount(); ++i) {
        const kelm::TKelmLvItem* it = lv.GetItem(i);
        if (!it->Visible || kelm::LvRectEmpty(it->ItemRect)) continue;
        if (it->ItemRect.bottom <= 0 || it->ItemRect.top >= clientH) continue;
        const kelm::TKelmLvHeadItem* c0 = lv.GetColumn(0);
        if (!it->Caption.empty() && !kelm::LvRectEmpty(it->TextRect) && c0->Visible && !kelm::LvRectEmpty(c0->HeadRect))
            note(0, c0->HeadRect.right - it->TextRect.left, it->Caption);
        for (size_t s = 0; s < it->SubItems.size() && static_cast<int>(s) + 1 < cols; ++s) {
            const kelm::TKelmLvSubitem* sub = it->SubItems[s];
            const kelm::TKelmLvHeadItem* c = lv.GetColumn(static_cast<int>(s) + 1);
            if (sub->Caption.empty() || !c->Visible || kelm::LvRectEmpty(c->HeadRect) || kelm::LvRectEmpty(sub->SubRect) ||
                c->HeadRect.right > lv.Width() || c->HeadRect.right - c->HeadRect.left < c->Width - 2)
                continue;
            // The list's own verdict decides whether the cell is cut; the room is its rectangle's.
            const int need = kelm::TextExtentOf(&font, sub->Caption).cx;
            int room = sub->SubRect.right - sub->SubRect.left - lv.MarginText;
            if (sub->Truncated) room = std::min(room, need - 1);
            else room = std::max(room, need);
            note(static_cast<int>(s) + 1, room, sub->Caption);
        }
    }
    // The headers: a caption wider than its column is cut with no hint at all.
    for (int c = 0; c < cols; ++c) {
        const kelm::TKelmLvHeadItem* h = lv.GetColumn(c);
        // A column the list shows only in part (a list wider than its view scrolls sideways) is
        // judged once it is scrolled into view.
        if (!h->Visible || h->Caption.empty() || kelm::LvRectEmpty(h->HeadRect) || h->HeadRect.right > lv.Width() ||
            h->HeadRect.right - h->HeadRect.left < h->Width - 2)
            continue;
        const int need = kelm::TextExtentOf(&lv.HeaderFont, h->Caption).cx;
        const int room = h->HeadRect.right - h->HeadRect.left - 4;
        // The header's caption needs its room too: no column has more to spare than its header leaves.
        if (need <= room) spare[static_cast<size_t>(c)] = std::min(spare[static_cast<size_t>(c)], room - need);
        if (need > room)
            out.push_back(Describe(lv) + ": the header \"" + Utf8(h->Caption) + "\" is cut (needs " + std::to_string(need) +
                          " px, has " + std::to_string(room) + ")");
    }
    for (int c = 0; c < cols; ++c) {
        const size_t ci = static_cast<size_t>(c);
        if (shortBy[ci] == 0) continue;
        int others = 0;
        for (int d = 0; d < cols; ++d)
            if (d != c && shortBy[static_cast<size_t>(d)] == 0 && spare[static_cast<size_t>(d)] < (1 << 20))
                others += spare[static_cast<size_t>(d)];
        if (shortBy[ci] <= others)
            out.push_back(Describe(lv) + ": the column \"" + Utf8(lv.GetColumn(c)->Caption) + "\" cuts \"" + Utf8(cutText[ci]) +
                          "\" by " + std::to_string(shortBy[ci]) + " px while the other columns have " + std::to_string(others) +
                          " px to spare");
    }
}

// The text fault of one control, if any.
void TextFaults(classlib::TControl& c, std::vector<std::string>& out) {
    if (Excepted(c, TLet::CutText)) return;
    if (auto* l = dynamic_cast<kelm::TKelmLabel*>(&c)) {
        const std::wstring& t = l->Caption();
        if (t.empty()) return;
        const classlib::TFont& font = kelm::StateFont(l->FontStyle(), *l, false, false);
        const SIZE ext = kelm::TextExtentOf(&font, t);
        int left = 0, right = l->Width();
        if (l->Alignment() == kelm::taLeftJustify) {
            left = l->Graph.Empty() ? 2 : 2 + l->Graph.Width() + 2;
            right = l->Width() - 2;
        }
        if (l->WordBreak()) {
            const int h = kelm::WrappedTextHeight(&font, t, right - left);
            if (h > l->Height())
                out.push_back(Describe(c) + ": the wrapped text needs " + std::to_string(h) + " px of height, has " +
                              std::to_string(l->Height()) + " (its last line is cut off)");
        } else if (ext.cx > right - left) {
            out.push_back(Describe(c) + ": the text needs " + std::to_string(ext.cx) + " px, has " + std::to_string(right - left) +
                          " (drawn shortened)");
        } else if (ext.cy > l->Height() + 2) {
            out.push_back(Describe(c) + ": the text is " + std::to_string(ext.cy) + " px high, the box " +
                          std::to_string(l->Height()));
        }
        return;
    }
    if (auto* b = dynamic_cast<kelm::TKelmButton*>(&c)) {
        if (!b->Caption().empty() && b->Truncated()) out.push_back(Describe(c) + ": the caption is drawn shortened");
        return;
    }
    if (auto* x = dynamic_cast<kelm::TKelmCheckBox*>(&c)) {
        // The box shows its whole caption as its hint exactly while the caption is drawn shortened.
        if (!x->Caption().empty() && x->ShowHint && x->Hint == x->Caption())
            out.push_back(Describe(c) + ": the caption is drawn shortened");
        return;
    }
    if (auto* r = dynamic_cast<kelm::TKelmColorLabel*>(&c)) {
        // The same: the runs' whole text is the hint exactly while they are drawn shortened.
        const std::wstring t = r->GetText();
        if (!t.empty() && r->ShowHint && r->Hint == t) out.push_back(Describe(c) + ": the text is drawn shortened");
        return;
    }
    if (auto* h = dynamic_cast<kelm::TKelmPanelHint*>(&c)) {
        // The strip's text, between its icon and its close button, on one line or wrapped onto its lines.
        const std::wstring& t = h->HintStr();
        if (t.empty()) return;
        const classlib::TFont& font = h->HintKind() == kelm::WhAlbert ? h->FontAlbert
                                      : h->HintKind() == kelm::WhInfo ? h->FontInfo : h->FontError;
        const int ico = h->ImgIco.Empty() ? 0 : h->ImgIco.Width() / std::max(1, h->IcoStateCount) + 4;
        const int close = h->ImgClose.Empty() ? 2 : h->ImgClose.Width() / std::max(1, h->CloseStateCount) + 6 + 2;
        const int room = h->Width() - h->TextMargin() - ico - close;
        const int need = kelm::TextExtentOf(&font, t).cx;
        if (need > room && kelm::WrappedTextHeight(&font, t, room) > h->Height())
            out.push_back(Describe(c) + ": the text \"" + Utf8(t) + "\" needs " + std::to_string(need) + " px, has " +
                          std::to_string(room) + " (drawn shortened)");
        return;
    }
    if (auto* lv = dynamic_cast<kelm::TKelmListView*>(&c)) {
        ListFaults(*lv, out);
        return;
    }
    if (auto* v = dynamic_cast<vusk::TVuskCustomLabel*>(&c)) {
        if (!v->Caption().empty() && v->Truncated()) out.push_back(Describe(c) + ": the text does not fit its box");
        return;
    }
    if (auto* p = dynamic_cast<vusk::TVuskPngButton*>(&c)) {
        if (!p->Caption().empty() && p->CaptionClipped()) out.push_back(Describe(c) + ": the caption is clipped");
        return;
    }
    if (auto* k = dynamic_cast<vusk::TVuskCheckBox*>(&c)) {
        if (!k->Caption().empty() && k->CaptionCut()) out.push_back(Describe(c) + ": the caption is cut");
        return;
    }
    if (auto* m = dynamic_cast<vusk::TVuskMenuButton*>(&c)) {
        if (!m->Caption().empty() && m->CaptionCut()) out.push_back(Describe(c) + ": the caption is cut");
        return;
    }
}

void Walk(classlib::TWinControl& parent, const TLayoutOptions& options, std::vector<std::string>& out) {
    const RECT client = ClientOf(parent);
    std::vector<classlib::TControl*> shown;
    for (int i = 0; i < parent.ControlCount(); ++i) {
        classlib::TControl* c = parent.Controls(i);
        if (!Shown(*c)) continue;
        // A label with no text shows nothing: it overlaps nothing either.
        const bool label = dynamic_cast<kelm::TKelmLabel*>(c) || dynamic_cast<kelm::TKelmColorLabel*>(c) ||
                           dynamic_cast<vusk::TVuskCustomLabel*>(c);
        if (!(label && TextOf(*c).empty())) shown.push_back(c);
        if (!Inside(c->BoundsRect(), client) && !Excepted(*c, TLet::Outside))
            out.push_back(Describe(*c) + " leaves its parent " + Describe(parent) + " (client " + std::to_string(client.right) + "x" +
                          std::to_string(client.bottom) + ")");
        if (options.Texts) TextFaults(*c, out);
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const RECT a = shown[i]->BoundsRect(), b = shown[j]->BoundsRect();
            RECT x{};
            if (!IntersectRect(&x, &a, &b) || Inside(a, b) || Inside(b, a)) continue;
            if (Excepted(*shown[i], TLet::Overlap) || Excepted(*shown[j], TLet::Overlap)) continue;
            out.push_back(Describe(*shown[i]) + " overlaps " + Describe(*shown[j]));
        }
    for (classlib::TControl* c : shown)
        if (auto* w = dynamic_cast<classlib::TWinControl*>(c)) Walk(*w, options, out);
}

bool& CheckOn() {
    static bool on = [] {
        wchar_t self[MAX_PATH] = {};
        const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring name(self, n);
        name = name.substr(name.find_last_of(L"\\/") + 1);
        // The test programs of the main, tray and notice programs' pages and dialogs.
        for (const wchar_t* prefix : {L"test_app_", L"test_tray", L"test_notice"})
            if (name.rfind(prefix, 0) == 0) return true;
        return false;
    }();
    return on;
}

struct TState {
    std::map<HWND, SIZE> firstSize;
    std::set<std::string> reported;
};
TState& State() {
    static TState s;
    return s;
}

// Texts drawn straight onto a page's pictures (a summary line, a tree row's description, a balloon):
// every text the toolkit draws on the test's thread is noted with whether it fit the rectangle it was
// given, the latest draw of a text deciding. A text still cut at a screenshot is a fault unless a
// control checked above owns it (its own rules decide there).
struct TDrawnText {
    RECT Rect{};
    bool Cut = false;
    int Need = 0, Room = 0;
    bool Wrapped = false;
    bool Ellipsis = false;
    int Draws = 0;  // how often it was drawn since the last screenshot
};
struct TDrawLog {
    std::mutex lock;
    DWORD thread = 0;
    std::map<std::wstring, TDrawnText> texts;
};
TDrawLog& Drawn() {
    static TDrawLog log;
    return log;
}

void WatchText(const classlib::TFont* font, const RECT& rect, const std::wstring& text, unsigned format) {
    TDrawLog& log = Drawn();
    if (GetCurrentThreadId() != log.thread || text.empty() || text.find(L'\n') != std::wstring::npos) return;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return;
    TDrawnText d;
    d.Rect = rect;
    d.Ellipsis = (format & (kelm::tfEndEllipsis | kelm::tfPathEllipsis)) != 0;
    if (format & kelm::tfWordBreak) {
        d.Wrapped = true;
        d.Need = kelm::WrappedTextHeight(font, text, width);
        d.Room = height;
        d.Cut = d.Need > height + 1;
    } else {
        d.Need = kelm::TextExtentOf(font, text).cx;
        d.Room = width;
        d.Cut = d.Need > width;
    }
    std::lock_guard<std::mutex> g(log.lock);
    TDrawnText& last = log.texts[text];
    d.Draws = last.Draws + 1;
    last = d;
}

// An open menu level: a shortcut ("F1") keeps at least 6 pixels from the menu's edge and 8 from its
// caption, as drawn (the rectangles the texts were last drawn in).
void MenuFaults(const kelm::TDPMenuForm& form, const std::map<std::wstring, TDrawnText>& drawn, std::vector<std::string>& out) {
    auto* menu = dynamic_cast<kelm::TKelmPopupMenu*>(form.Owner());
    if (!menu) return;
    for (int level = kelm::TKelmPopupMenu::lvMain; level <= kelm::TKelmPopupMenu::lvLast; ++level) {
        if (menu->Level(level).Form != &form) continue;
        std::vector<const kelm::TKelmMenuItem*> items;
        std::vector<const kelm::TKelmMenuItem*> todo;
        for (int i = 0; i < menu->GetCount(); ++i) todo.push_back(menu->GetItem(i));
        while (!todo.empty()) {
            const kelm::TKelmMenuItem* it = todo.back();
            todo.pop_back();
            items.push_back(it);
            for (const kelm::TKelmMenuItem* sub : it->Items) todo.push_back(sub);
        }
        for (const kelm::TKelmMenuItem* it : items) {
            if (!it->Visible || it->ShortCut == 0 || it->ItemRect.right <= it->ItemRect.left) continue;
            const auto key = drawn.find(classlib::ShortCutToText(it->ShortCut));
            if (key == drawn.end()) continue;
            const RECT k = key->second.Rect;
            if (k.top < it->ItemRect.top || k.bottom > it->ItemRect.bottom + 2) continue;   // drawn on another row
            if (it->ItemRect.right - k.right < 6)
                out.push_back("menu item \"" + Utf8(it->Caption()) + "\": its shortcut \"" + Utf8(key->first) + "\" ends " +
                              std::to_string(it->ItemRect.right - k.right) + " px from the menu's edge");
            const auto cap = drawn.find(kelm::BoundedCaption(it->Caption()));
            if (cap != drawn.end() && k.left - cap->second.Rect.right < 8)
                out.push_back("menu item \"" + Utf8(it->Caption()) + "\": its shortcut runs into its caption");
        }
    }
}

void RedrawKelmForms(classlib::TWinControl& c) {
    if (auto* f = dynamic_cast<kelm::TKelmForm*>(&c)) {
        if (f->Visible() && f->HandleAllocated()) f->Redraw();
        return;
    }
    for (int i = 0; i < c.ControlCount(); ++i)
        if (auto* w = dynamic_cast<classlib::TWinControl*>(c.Controls(i))) RedrawKelmForms(*w);
}

// The texts shown controls draw under their own rules, which the checks above judge.
void OwnedTexts(classlib::TWinControl& parent, std::vector<std::wstring>& out) {
    for (int i = 0; i < parent.ControlCount(); ++i) {
        // Hidden ones too: a label drawn once and hidden or rewrapped since leaves its old draw behind.
        classlib::TControl* c = parent.Controls(i);
        const std::wstring t = TextOf(*c);
        if (!t.empty()) out.push_back(t);
        if (auto* h = dynamic_cast<kelm::TKelmPanelHint*>(c)) out.push_back(h->HintStr());
        if (auto* e = dynamic_cast<kelm::TKelmEdit*>(c)) out.push_back(e->Text());
        if (auto* b = dynamic_cast<kelm::TKelmCombobox*>(c)) out.push_back(b->Text());
        if (auto* lv = dynamic_cast<kelm::TKelmListView*>(c)) {
            for (int k = 0; k < lv->GetColumnCount(); ++k) out.push_back(lv->GetColumn(k)->Caption);
            for (int k = 0; k < lv->GetItemCount(); ++k) {
                const kelm::TKelmLvItem* it = lv->GetItem(k);
                out.push_back(it->Caption);
                for (const kelm::TKelmLvSubitem* sub : it->SubItems) out.push_back(sub->Caption);
            }
        }
        if (auto* w = dynamic_cast<classlib::TWinControl*>(c)) OwnedTexts(*w, out);
    }
}

}  // namespace

std::vector<std::string> LayoutFaults(classlib::TWinControl& root, const TLayoutOptions& options) {
    std::vector<std::string> out;
    if (options.Texts) TextFaults(root, out);
    Walk(root, options, out);
    return out;
}

bool LayoutCheckOn() { return CheckOn(); }

void ResetLayoutCheck() {
    State().firstSize.clear();
    State().reported.clear();
    if (!CheckOn()) return;
    std::lock_guard<std::mutex> g(Drawn().lock);
    Drawn().texts.clear();
    Drawn().thread = GetCurrentThreadId();
    kelm::SetTextDrawWatcher(&WatchText);
}

// One window of the thread: kept when it is visible (a window callback of the system's calling
// convention, which a lambda lacks in the 32-bit build).
static BOOL CALLBACK KeepVisibleWindow(HWND w, LPARAM p) {
    if (IsWindowVisible(w)) reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
    return TRUE;
}

std::vector<std::string> CheckShownWindows(const std::wstring& shot) {
    std::vector<std::string> all;
    if (!CheckOn()) return all;
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), &KeepVisibleWindow, reinterpret_cast<LPARAM>(&windows));
    std::vector<std::wstring> owned;
    for (HWND w : windows) {
        classlib::TWinControl* c = classlib::FindControl(w);
        if (!c) continue;
        owned.push_back(TextOf(*c));
        OwnedTexts(*c, owned);
        RECT wr{};
        GetWindowRect(w, &wr);
        const SIZE size{wr.right - wr.left, wr.bottom - wr.top};
        auto [at, fresh] = State().firstSize.emplace(w, size);
        TLayoutOptions o;
        o.Texts = fresh || (at->second.cx == size.cx && at->second.cy == size.cy);
        for (const std::string& f : LayoutFaults(*c, o)) {
            all.push_back(f);
            if (State().reported.insert(f).second) ADD_FAILURE() << "layout of " << Utf8(shot) << ": " << f;
        }
    }
    // What was drawn before the picture (the menus' rows among it), then each shown window's Kelm
    // frames drawn whole once more: the texts they show now, without those of passing states.
    std::map<std::wstring, TDrawnText> before, drawn;
    {
        std::lock_guard<std::mutex> g(Drawn().lock);
        before.swap(Drawn().texts);
    }
    for (HWND w : windows)
        if (classlib::TWinControl* c = classlib::FindControl(w)) RedrawKelmForms(*c);
    {
        std::lock_guard<std::mutex> g(Drawn().lock);
        drawn.swap(Drawn().texts);
    }
    for (HWND w : windows)
        if (auto* form = dynamic_cast<kelm::TDPMenuForm*>(classlib::FindControl(w))) {
            std::vector<std::string> faults;
            MenuFaults(*form, before, faults);
            for (const std::string& f : faults) {
                all.push_back(f);
                if (State().reported.insert(f).second) ADD_FAILURE() << "layout of " << Utf8(shot) << ": " << f;
            }
        }
    for (const auto& [text, d] : drawn) {
        if (!d.Cut || windows.empty()) continue;
        bool isOwned = false;
        for (const std::wstring& o : owned) isOwned = isOwned || (!o.empty() && o.find(text) != std::wstring::npos);
        if (isOwned || ExceptedText(text, d.Ellipsis)) continue;
        const std::string f = "the text \"" + Utf8(text) + "\" drawn onto a picture is cut: it needs " + std::to_string(d.Need) +
                              " px " + (d.Wrapped ? "of height" : "of width") + ", has " + std::to_string(d.Room);
        all.push_back(f);
        if (State().reported.insert(f).second) ADD_FAILURE() << "layout of " << Utf8(shot) << ": " << f;
    }
    return all;
}

}  // namespace testsupport
