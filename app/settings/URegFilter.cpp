/*
 * Shows the program rules, the position rules and the protection log as groups of one tree, and
 * turns the user's edits into calls on Client. Data goes from Client into Programs, Groups and
 * Log, and from there into rows; SaveSettings compares the rows with Programs and Groups, sends
 * the differences and reads the rules back. Edits of the lists wait for that save, while log
 * actions call Client at once. Drawing and mouse handling share the same rectangle methods. hot_,
 * pressed_, keyRow_ and markRow_ point at rows, so code that removes rows must first clear or move
 * them.
 */
#include "app/settings/URegFilter.h"

#include <windows.h>

#include <algorithm>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "app/DialogSeam.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"
#include "public/uSoftUtils.h"

using namespace kelm;
using classlib::TObject;

namespace {

// Button is asked by the drawing, the hit tests and the keys alike, so all of them agree on which
// group has "Add File". AddFiles itself accepts only the two program lists.
struct TRootText {
    const wchar_t* CaptionKey;
    const wchar_t* Caption;
    bool Button;
};
// Indexed by root number, so the order must follow the root constants: the four lists first, the
// log after them, as the loops that stop at rootLog expect.
const TRootText kRoots[TfrmRegFilter::kRootCount] = {
    {L"WhiteApp", L"Application whitelists", true},
    {L"BlackApp", L"Application blacklists", true},
    {L"WhitePosition", L"Whitelist position", false},
    {L"BlackPosition", L"Blacklist Position", false},
    {L"ProtectLog", L"Protection log", false},
};

std::wstring Ex(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"Exclusion", key, def);
}
using SettingsKit::Inside;
std::wstring Lower(const std::wstring& s) { return SettingsKit::LowerTrim(s); }
std::wstring Rf(const std::wstring& key, const std::wstring& def) { return PublicFuns::GetTranslation(L"RegFilter", key, def); }

// The mark of a log row: "Restore", or the way to the newer or older page.
std::wstring LogMarkText(const TKelmTVItem* item) {
    // In the log's group the Tag tells the kinds of row apart: an entry carries its Id, and the
    // rows that lead to another page carry reserved negative tags.
    if (item->Tag == TfrmRegFilter::tagNewerPage) return Rf(L"LogNewer", L"Newer");
    if (item->Tag == TfrmRegFilter::tagOlderPage) return Rf(L"LogOlder", L"Older");
    return Ex(L"Restore", L"Restore");
}

}  // namespace

TfrmRegFilter::TfrmRegFilter(classlib::TComponent* owner, IPageHost& host)
    : TSettingsPage(owner, L"frmRegFilter", host) {
    ToDevicePath = [](const std::wstring& p) { return uSoftUtils::DosPathToDevicePath(p); };
    ToDosPath = [](const std::wstring& p) { return uSoftUtils::DevicePathToDosPath(p); };
    tvexlist = NewGroupTree(L"tvexlist");
    // Paints what the tree does not draw by itself, in three cases: a group heading, a log row,
    // and a row of one of the four lists. Each place comes from the rectangle method that the
    // mouse handlers test, so what is drawn and what can be clicked stay together.
    tvexlist->OnAfterItemDraw = [this](TBitmap32& dst, int, TKelmTVItem* item, bool& reset) {
        classlib::TFont f = SettingsKit::MarkFont(tvexlist);
        const bool hot = item == hot_ && hotOnMark_;
        // Pressed needs hot as well: when the mouse is dragged off the button, it no longer looks
        // pressed although pressed_ is still set.
        const bool down = hot && item == pressed_;
        if (item->Level == 0) {
            const int root = RootOf(item);
            // The number of entries in orange beside the caption: every group says what it holds,
            // so an empty one says so when it is opened (the log counts its entries, not the rows
            // that lead to its newer and older pages).
            int count = item->GetCount();
            // With the rows "Newer entries", one entry and "Older entries", GetCount gives 3 but
            // only one Tag is not negative, so the heading shows (1).
            if (root == rootLog) {
                count = 0;
                for (int i = 0; i < item->GetCount(); ++i) count += item->GetItem(i)->Tag >= 0;
            }
            // In one column, right of the widest caption.
            int captionW = 0;
            for (const TKelmTVItem* r : Roots)
                if (r) captionW = std::max(captionW, SettingsKit::TextWidth(tvexlist->Font(), r->Caption));
            classlib::TFont n = f;
            n.SetColor(0x0071E4);
            // If the widest caption takes 150 and the row starts at 0, the number starts at 12 +
            // 150 + 50 = 212 in each heading, however short that heading's own caption is.
            const RECT nr{item->ItemRect.left + 12 + captionW + 50, item->ItemRect.top,
                          item->ItemRect.left + 12 + captionW + 200, item->ItemRect.bottom};
            if (root >= 0)
                DrawTextOnBmp32(dst, &n, nr, L" (" + std::to_wstring(count) + L")", tfLeft | tfVCenter | tfSingleLine);
            // A group without a button gets only its bottom line and is done.
            if (root < 0 || !kRoots[root].Button) {
                dst.FillRectS(RECT{item->ItemRect.left, item->ItemRect.bottom - 1, item->ItemRect.right, item->ItemRect.bottom},
                              0xFFD9D9D9);
                reset = true;
                return;
            }
            const RECT b = ButtonRect(item);
            dst.FillRectS(b, down ? 0xFFD8E4F2 : hot ? 0xFFE8F0FA : 0xFFF4F4F4);
            dst.FrameRectS(b, 0xFFB4B4B4);
            f.SetColor(0x796D54);
            DrawTextOnBmp32(dst, &f, b, Ex(L"AddFile", L"Add File"), tfCenter | tfVCenter | tfSingleLine);
            dst.FillRectS(RECT{item->ItemRect.left, item->ItemRect.bottom - 1, item->ItemRect.right, item->ItemRect.bottom},
                          0xFFD9D9D9);
        } else if (RootOf(item) == rootLog) {
            if (HasMark(item)) {
                const RECT d = MarkRect(item);
                const bool removable = Restorable(item);
                const RECT r = RemoveRect(item);
                // The row text that runs under the marks is covered up to the row's end.
                dst.FillRectS(RECT{(removable ? r.left : d.left) - 6, item->ItemRect.top, item->ItemRect.right,
                                   item->ItemRect.bottom},
                              0xFFFFFFFF);
                f.SetColor(0x796D54);
                dst.FillRectS(d, down ? 0xFFD8E4F2 : hot ? 0xFFE8F0FA : 0xFFF4F4F4);
                dst.FrameRectS(d, 0xFFB4B4B4);
                DrawTextOnBmp32(dst, &f, d, LogMarkText(item), tfCenter | tfVCenter | tfSingleLine);
                if (removable) {
                    // "Remove" has a single look. The mouse-move handler reports only MarkRect as
                    // hot, so there is no hot or pressed state to draw here.
                    dst.FillRectS(r, 0xFFF4F4F4);
                    dst.FrameRectS(r, 0xFFB4B4B4);
                    DrawTextOnBmp32(dst, &f, r, Rf(L"LogRemove", L"Remove"), tfCenter | tfVCenter | tfSingleLine);
                }
            }
        } else {
            const RECT d = DeleteRect(item);
            // Font colours have blue in the high byte, so these are dark red when pressed, red
            // when hot and grey otherwise. The fill colours above are the other way round, with
            // alpha first and then red.
            f.SetColor(down ? 0x000080 : hot ? 0x0000C0 : 0x8B8B8B);
            f.SetStyle(classlib::fsBold);
            DrawTextOnBmp32(dst, &f, d, L"\u00D7", tfCenter | tfVCenter | tfSingleLine);
        }
        reset = true;
    };
    // The function tells a press on the "Add File" button apart from one elsewhere on the heading.
    SettingsKit::ToggleGroupsOnClick(tvexlist, [this](TKelmTVItem* item, int x, int y) {
        const int root = RootOf(item);
        return root >= 0 && kRoots[root].Button && Inside(ButtonRect(item), x, y);
    });
    tvexlist->OnItemMouseDown = [this](TObject*, TKelmTVItem* item, int x, int y) {
        if (!item) return;
        const int root = RootOf(item);
        if (item->Level == 0 ? (root >= 0 && kRoots[root].Button && Inside(ButtonRect(item), x, y))
                             : (HasMark(item) && Inside(MarkRect(item), x, y)) || OnRemoveMark(item, x, y)) {
            // The press is only remembered here. The action waits for the release in
            // OnItemMouseUp, which must come on the same row.
            pressed_ = item;
            tvexlist->RedrawItem(item, true);
        }
    };
    tvexlist->OnItemMouseMove = [this](TObject*, TKelmTVItem* item, classlib::TShiftState, int x, int y) {
        bool on = false;
        if (item) {
            const int root = RootOf(item);
            on = item->Level == 0 ? (root >= 0 && kRoots[root].Button && Inside(ButtonRect(item), x, y))
                                  : HasMark(item) && Inside(MarkRect(item), x, y);
        }
        // The hint is a function that may hold the row pointer, so the row must not go while its
        // hint can still be asked. The methods that act on a clicked row call HideItemHint before
        // they change the rows.
        std::function<std::wstring()> hint;
        if (item && OnRemoveMark(item, x, y)) hint = [] { return Rf(L"LogRemove", L"Remove"); };
        else if (on)
            hint = [this, item] {
                return item->Level == 0           ? Ex(L"AddFile", L"Add File")
                       : RootOf(item) == rootLog ? LogMarkText(item)
                                                 : Ex(L"Delete", L"Delete");
            };
        SettingsKit::TrackHot(tvexlist, item, on, x, y, hint, hot_, hotOnMark_);
    };
    tvexlist->OnItemMouseUp = [this](TObject*, TKelmTVItem* item, classlib::TMouseButton button, classlib::TShiftState,
                                     int x, int y) {
        // pressed_ is cleared before the checks, so a release elsewhere, or of another button,
        // also ends the press.
        TKelmTVItem* was = pressed_;
        pressed_ = nullptr;
        if (button != classlib::TMouseButton::mbLeft || !item || item != was) return;
        if (item->Level == 0) {
            const int root = RootOf(item);
            if (root >= 0 && kRoots[root].Button && Inside(ButtonRect(item), x, y)) AddFiles(root);
        } else if (OnRemoveMark(item, x, y)) {
            // The entry's Tag is posted rather than the row's address, because the log's rows may
            // have been rebuilt when the message arrives; WndProc looks the row up again.
            PostMessageW(Handle(), kRemoveClicked, 0, static_cast<LPARAM>(item->Tag));
        } else if (HasMark(item) && Inside(MarkRect(item), x, y)) {
            // Each of these removes or rebuilds rows: done once the tree has finished with the row.
            PostMessageW(Handle(), kMarkClicked, static_cast<WPARAM>(RootOf(item)), static_cast<LPARAM>(item->Tag));
            // Program rows are given no Tag of their own, so for the lists the row itself is
            // remembered. Setting it after the post is in time, as the message is handled only
            // after this handler has returned.
            if (RootOf(item) != rootLog) markRow_ = item;
        }
    };
    SettingsKit::AddGroups(tvexlist, Roots, kRootCount, [this](int i) { UpdateRootCaption(i); });
    tvexlist->OnKeyDown = [this](TObject*, WORD& key, classlib::TShiftState shift) {
        // Keys held with Alt or Ctrl are left alone.
        if (!(shift & (classlib::ssAlt | classlib::ssCtrl))) TreeKey(key);
    };
}

// Moves the marked row, or acts on it: Space presses the heading's button or the log row's main
// mark, and Delete removes a list row or a restorable log entry. key is set to 0 for each key
// handled here, so it goes no further, even when there is no marked row to act on.
void TfrmRegFilter::TreeKey(WORD& key) {
    if (SettingsKit::WalkRows(tvexlist, Roots, kRootCount, key, keyRow_)) {
        ShowKeyRow();
        key = 0;
        return;
    }
    if (key != VK_SPACE && key != VK_DELETE) return;
    const bool space = key == VK_SPACE;
    key = 0;
    TKelmTVItem* row = keyRow_;
    if (!row) return;
    const int root = RootOf(row);
    if (row->Level == 0) {
        if (space && root >= 0 && kRoots[root].Button) AddFiles(root);
    } else if (root == rootLog) {
        // These read the log again: the marked row goes back to the log's group.
        if (space && row->Tag < 0) LogPageClicked(row);
        else if (space && Restorable(row)) RestoreClicked(row);
        else if (!space && Restorable(row)) RemoveLogClicked(row);
    } else if (!space && root >= 0) {
        // The position is read before DeleteClicked, since the row is gone afterwards and can no
        // longer be looked up.
        const int at = SettingsKit::ShownIndex(Roots, kRootCount, row);
        DeleteClicked(row);
        // The row that took its place is marked (the one above at the end of the list).
        keyRow_ = SettingsKit::MarkRowAt(tvexlist, Roots, kRootCount, at);
    }
    SettingsKit::MarkRow(tvexlist, Roots, kRootCount, keyRow_);
    ShowKeyRow();
}

// Without a marked row both fields are cleared, so no mark stays lit.
void TfrmRegFilter::ShowKeyRow() {
    // The marked row's button or mark shows as under the mouse: it is what a key acts on.
    hot_ = keyRow_;
    hotOnMark_ = keyRow_ != nullptr;
    tvexlist->Redraw();
}

// Runs the clicks posted by OnItemMouseUp, once the tree's own mouse handling is over. Other
// messages go to the base class.
void TfrmRegFilter::WndProc(classlib::TMessage& m) {
    if (m.Msg == kRemoveClicked) {
        m.Result = 0;
        TKelmTVItem* log = Roots[rootLog];
        // If no row has this Tag any more, the click is dropped.
        for (int i = 0; i < log->GetCount(); ++i)
            if (log->GetItem(i)->Tag == static_cast<int>(m.LParam)) return RemoveLogClicked(log->GetItem(i));
        return;
    }
    if (m.Msg != kMarkClicked) {
        TSettingsPage::WndProc(m);
        return;
    }
    const int root = static_cast<int>(m.WParam);
    const int tag = static_cast<int>(m.LParam);
    m.Result = 0;
    if (root == rootLog) {
        TKelmTVItem* log = Roots[rootLog];
        for (int i = 0; i < log->GetCount(); ++i)
            if (log->GetItem(i)->Tag == tag) {
                // Both calls rebuild the log's rows, so the loop ends here: the rows it was
                // walking through are no longer there.
                if (tag < 0) LogPageClicked(log->GetItem(i));
                else RestoreClicked(log->GetItem(i));
                return;
            }
    } else if (root >= 0 && root < rootLog && markRow_) {
        // The row clicked, while it is still one of its list.
        TKelmTVItem* list = Roots[root];
        // markRow_ is only compared with the present rows and is not followed unless it is found
        // among them. DeleteClicked then sets it to null, so the rest of the loop matches nothing.
        for (int i = 0; i < list->GetCount(); ++i)
            if (list->GetItem(i) == markRow_) DeleteClicked(markRow_);
    }
    markRow_ = nullptr;
}

// The built-in texts go by position: 2 gives "Install driver or service", while position 5 and
// above fall back to the name itself. A translation under the name with _N added comes before
// either.
std::wstring TfrmRegFilter::GroupDisplayName(const std::wstring& name, size_t position) {
    static const wchar_t* defaults[] = {L"Change the default browser", L"Change the startup",
                                        L"Install driver or service", L"Hijack the executable program",
                                        L"Change the IE home page"};
    const std::wstring def = position < 5 ? defaults[position] : name;
    return PublicFuns::GetTranslation(L"RegFilter", name + L"_N", def);
}

int TfrmRegFilter::RootOf(const TKelmTVItem* item) const { return SettingsKit::GroupOf(Roots, kRootCount, item); }

// Placed from the tree's right edge: in a tree 560 wide with a row starting at 0, the button runs
// from 560 - 90 - 20 = 450 to 540. A row 32 high puts it 4 below the row's top.
RECT TfrmRegFilter::ButtonRect(const TKelmTVItem* root) const {
    const RECT& r = root->ItemRect;
    const int w = 90, h = 24;
    const int left = tvexlist->Width() + r.left - w - 20;
    const int top = r.top + (r.bottom - r.top - h) / 2;
    return RECT{left, top, left + w, top + h};
}

// The place of the cross, 16 by 16. The right edge is held at 20 or more inside the tree, so a row
// wider than the tree still has its mark in view.
RECT TfrmRegFilter::DeleteRect(const TKelmTVItem* child) const {
    const RECT& r = child->ItemRect;
    const int right = std::min<int>(r.right, tvexlist->Width() - 20);
    return RECT{right - 18, r.top + 2, right - 2, r.top + 18};
}

// A log row needs room for a word, so its mark is 62 wide: in a tree 560 wide it runs from 476 to
// 538. Rows of the lists use the cross's place.
RECT TfrmRegFilter::MarkRect(const TKelmTVItem* child) const {
    if (RootOf(child) != rootLog) return DeleteRect(child);
    const RECT& r = child->ItemRect;
    const int right = std::min<int>(r.right, tvexlist->Width() - 20);
    return RECT{right - 64, r.top + 1, right - 2, r.top + 19};
}

// Sits 6 to the left of the main mark and is 64 wide: with that mark starting at 476, it runs from
// 406 to 470. It moves along when MarkRect changes.
RECT TfrmRegFilter::RemoveRect(const TKelmTVItem* child) const {
    const RECT m = MarkRect(child);
    return RECT{m.left - 70, m.top, m.left - 6, m.bottom};
}

bool TfrmRegFilter::OnRemoveMark(const TKelmTVItem* child, int x, int y) const {
    return Restorable(child) && Inside(RemoveRect(child), x, y);
}

// A list row can always be deleted and a page row always leads somewhere, but a log entry has a
// mark only while it can be put back.
bool TfrmRegFilter::HasMark(const TKelmTVItem* child) const {
    return child && child->Level > 0 && (RootOf(child) != rootLog || child->Tag < 0 || Restorable(child));
}

// Looks the entry up in Log by its Id, so Log and the rows must belong to the same load: each
// LoadLog is to be followed by ShowLog. Page rows, with their negative tags, are turned away
// first.
bool TfrmRegFilter::Restorable(const TKelmTVItem* child) const {
    if (!child || RootOf(child) != rootLog || child->Tag <= 0) return false;
    // A failed entry removed nothing: its backup holds what is still there.
    for (const auto& e : Log)
        if (static_cast<int>(e.Id) == child->Tag) return e.HasBackup && e.State == uRegNotify::logDone;
    return false;
}

void TfrmRegFilter::UpdateRootCaption(int root) { Roots[root]->SetCaption(Ex(kRoots[root].CaptionKey, kRoots[root].Caption)); }

// The result may be null; the callers then show empty lists and send nothing.
static uRegNotify::TRegNotify* DefaultClient() {
    uRegNotify::CreateRegNotify();
    return uRegNotify::RegNotify();
}

// The rules are read at the first show only, so coming back to the tab keeps the rows as the user
// edited them. firstShow_ also tells SaveSettings whether there is anything to save.
void TfrmRegFilter::FormShow() {
    ApplyLanguage();
    if (firstShow_) {
        firstShow_ = false;
        LoadFromDriver();
    }
}

void TfrmRegFilter::ApplyLanguage() {
    for (int i = 0; i < kRootCount; ++i) UpdateRootCaption(i);
    tvexlist->Redraw();
}

// Programs is what SavePrograms later compares the rows with, so it must hold the rules as Client
// reported them and not follow the user's edits. A Client already set is used as it is; otherwise
// the default one is taken on first use.
void TfrmRegFilter::LoadPrograms() {
    Programs.clear();
    if (!Client) Client = DefaultClient();
    std::vector<uRegNotify::TProgramRule> rules;
    if (Client) Client->RegNotifyListPrograms(rules);
    for (const auto& r : rules) Programs.push_back({ToDosPath(r.DevicePath), r.Mode});
}

void TfrmRegFilter::LoadGroups() {
    Groups.clear();
    if (!Client) Client = DefaultClient();
    std::vector<uRegNotify::TGroupEntry> entries;
    if (Client) Client->RegNotifyListGroups(entries);
    // The index counts the entries that are left out as well, so a group keeps its default text
    // whatever the modes of the groups before it.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].Mode == 1 || entries[i].Mode == 2) Groups.push_back({GroupDisplayName(entries[i].Name, i), entries[i]});
}

// If LogPage were 50, 51 entries would be asked for: 51 received means 50 are kept and LogHasOlder
// is set, while exactly 50 means this is the last page.
void TfrmRegFilter::LoadLog() {
    Log.clear();
    LogHasOlder = false;
    if (!Client) Client = DefaultClient();
    // One entry more than a page tells whether an older page follows.
    if (Client) Client->RegNotifyListLog(Log, LogSkip, LogPage + 1);
    if (Log.size() > LogPage) {
        Log.resize(LogPage);
        LogHasOlder = true;
    }
}

void TfrmRegFilter::LogPageClicked(TKelmTVItem* child) {
    if (!child || RootOf(child) != rootLog || child->Tag >= 0) return;
    // The comparison keeps the subtraction from going below zero: with a page of 50, a skip of 100
    // becomes 50 and a skip of 30 becomes 0.
    if (child->Tag == tagNewerPage) LogSkip = LogSkip > LogPage ? LogSkip - LogPage : 0;
    else if (LogHasOlder) LogSkip += LogPage;
    tvexlist->HideItemHint();
    LoadLog();
    ShowLog();
}

// Builds one line from time, action, outcome and place. An action not known here is shown by its
// raw name, and a state not listed reads as interrupted.
std::wstring TfrmRegFilter::LogCaption(const uRegNotify::TLogEntry& e) {
    std::wstring action;
    if (e.Action == L"Forbid") action = Rf(L"LogForbid", L"Forbidden on the notice");
    else if (e.Action == L"ProgramRule") action = Rf(L"LogProgramRule", L"Program rule");
    else if (e.Action == L"LocationRule") action = Rf(L"LogLocationRule", L"Location rule");
    else action = e.Action;
    std::wstring outcome;
    switch (e.State) {
    case uRegNotify::logDone: outcome = Rf(L"LogDone", L"removed, backup kept"); break;
    case uRegNotify::logFailed: outcome = Rf(L"LogFailed", L"not removed: no backup could be made or the change failed"); break;
    case uRegNotify::logSkipped: outcome = Rf(L"LogSkipped", L"left alone: changed again since"); break;
    case uRegNotify::logRestored: outcome = Rf(L"LogRestored", L"put back from its backup"); break;
    case uRegNotify::logKept: outcome = Rf(L"LogKept", L"allowed"); break;
    default: outcome = Rf(L"LogPending", L"interrupted"); break;
    }
    // A key named Sub under HKCU\Demo reads HKCU\Demo\Sub, and a value named Run there reads
    // HKCU\Demo[Run]. A value without a name is the key's default value, hence the text used for
    // an empty name.
    const std::wstring place = e.IsKey ? e.Key + L"\\" + e.Name : e.Key + L"[" + (e.Name.empty() ? L"(Default)" : e.Name) + L"]";
    return e.Time + L"  " + action + L": " + outcome + L"  " + place;
}

void TfrmRegFilter::ShowLog() {
    TKelmTVItem* root = Roots[rootLog];
    // Done before Clear, while the rows can still be asked for their parent. The keyboard mark
    // falls back to the log's heading, and the mouse states are just dropped.
    if (keyRow_ && keyRow_->Parent == root) keyRow_ = root;
    if (hot_ && RootOf(hot_) == rootLog) hot_ = nullptr;
    if (pressed_ && RootOf(pressed_) == rootLog) pressed_ = nullptr;
    tvexlist->BeginUpdate();
    root->Clear();
    auto add = [&](const std::wstring& caption, int tag) {
        auto* c = new TKelmTVItem();
        c->Caption = caption;
        c->Tag = tag;
        // The row joins the group first, because HasMark and Restorable find its group through
        // RootOf. The space kept free is then 90 with one mark and 160 with "Remove" as well,
        // exactly where the cover painted by OnAfterItemDraw begins.
        root->AddChild(c);
        // The text ends, with "..." where it is longer, before the marks at the row's end (the
        // marks' places as MarkRect and RemoveRect give them, from a row as wide as the tree).
        if (HasMark(c)) c->RightSpace = 20 + 2 + 62 + (Restorable(c) ? 6 + 64 : 0) + 6;
    };
    if (LogSkip > 0) add(Rf(L"LogNewerPage", L"Newer entries"), tagNewerPage);
    for (const auto& e : Log) add(LogCaption(e), static_cast<int>(e.Id));
    if (LogHasOlder) add(Rf(L"LogOlderPage", L"Older entries"), tagOlderPage);
    tvexlist->EndUpdate();
    tvexlist->Redraw();
}

// The log is read and shown again whether or not the call succeeded, so the row shows the state
// Client now reports. child must not be used after ShowLog, which replaces the rows; the message
// comes last, over the new list.
void TfrmRegFilter::RestoreClicked(TKelmTVItem* child) {
    if (!Restorable(child) || !Client) return;
    tvexlist->HideItemHint();
    const bool ok = Client->RegNotifyRestoreLog(static_cast<DWORD>(child->Tag));
    LoadLog();
    ShowLog();
    if (ok)
        Host().ShowMessageBox(2, PublicFuns::GetTranslation(L"Message", L"ProtectRestored", L"The item was put back."), 4);
    else
        Host().ShowMessageBox(1, PublicFuns::GetTranslation(L"Message", L"ProtectRestoreFailed",
                                                            L"The item could not be put back: its backup is missing or was changed."),
                              4);
}

// Only a failure is reported, as a removed entry can be seen to be gone. As in RestoreClicked,
// child is no longer valid after ShowLog.
void TfrmRegFilter::RemoveLogClicked(TKelmTVItem* child) {
    // Only an entry that could put back is kept past the log's limit; the others go by themselves.
    if (!Restorable(child) || !Client) return;
    tvexlist->HideItemHint();
    const bool ok = Client->RegNotifyRemoveLogEntry(static_cast<DWORD>(child->Tag));
    LoadLog();
    ShowLog();
    if (!ok)
        Host().ShowMessageBox(1, PublicFuns::GetTranslation(L"Message", L"ProtectRemoveFailed",
                                                            L"The entry could not be removed from the log."),
                              4);
}

// Rebuilds the four lists from Programs and Groups, then the log. Rows added or deleted since the
// last load are lost here, so SaveSettings calls it only after both lists were sent and read back.
void TfrmRegFilter::ShowLists() {
    hot_ = pressed_ = nullptr;
    // A marked list row gives its mark to its heading before Clear removes it. A marked log row is
    // left to ShowLog, which does the same for its own group.
    if (keyRow_ && keyRow_->Level > 0 && RootOf(keyRow_) < rootLog) keyRow_ = keyRow_->Parent;
    tvexlist->BeginUpdate();
    for (int i = 0; i < rootLog; ++i) Roots[i]->Clear();
    for (const auto& p : Programs) {
        // Mode 1 goes to the white list and mode 2 to the black one; a rule with another mode
        // stays in Programs but gets no row.
        if (p.Mode != 1 && p.Mode != 2) continue;
        auto* c = new TKelmTVItem();
        c->Caption = p.Path;
        Roots[p.Mode == 1 ? rootWhiteApp : rootBlackApp]->AddChild(c);
    }
    for (const auto& g : Groups) {
        auto* c = new TKelmTVItem();
        c->Caption = g.DisplayName;
        c->Tag = g.Entry.GroupId;
        Roots[g.Entry.Mode == 1 ? rootWhitePosition : rootBlackPosition]->AddChild(c);
    }
    // Groups with entries are opened and empty ones closed. The log is left out, so it stays as
    // the user had it.
    for (int i = 0; i < rootLog; ++i) Roots[i]->SetExpanded(Roots[i]->GetCount() > 0);
    tvexlist->EndUpdate();
    ShowLog();
}

// All three reads come before ShowLists, which builds rows from what they stored and reads nothing
// itself.
void TfrmRegFilter::LoadFromDriver() {
    LoadPrograms();
    LoadGroups();
    LoadLog();
    ShowLists();
}

std::vector<std::wstring> TfrmRegFilter::Entries(int root) const {
    return SettingsKit::GroupEntries(Roots, kRootCount, root);
}

// Returns true only when a row was added. Nothing is sent to Client here, and reporting the change
// is left to AddFiles. The comparison uses the text made by Lower, while the row keeps the path as
// it was given.
bool TfrmRegFilter::AddFileChecked(int root, const std::wstring& path) {
    if (root != rootWhiteApp && root != rootBlackApp) return false;
    const std::wstring t = Lower(path);
    if (t.empty()) return false;
    // A program that starts others (svchost.exe and the like) would take all it hosts with it.
    if (uRegNotify::IsSharedHostProgram(t)) {
        Host().ShowMessageBox(1, PublicFuns::GetTranslation(L"Message", L"SharedHostRule",
                                                            L"This program starts other programs and cannot have a rule "
                                                            L"of its own. Use the position lists instead."),
                              4);
        return false;
    }
    for (const auto& e : Entries(root)) {
        // An empty text is passed over, because a comparison over zero characters succeeds with
        // any path and would refuse every new file.
        const std::wstring listed = Lower(e);
        if (!listed.empty() && t.compare(0, listed.size(), listed) == 0) {
            Host().ShowMessageBox(1, PublicFuns::GetTranslation(L"Message", L"DupFile", L"The File has in the list."), 4);
            return false;
        }
    }
    auto* c = new TKelmTVItem();
    c->Caption = path;
    Roots[root]->AddChild(c);
    return true;
}

// Each chosen file is checked by itself, so one that is refused does not stop the others. The
// rules are sent only when the page is saved.
void TfrmRegFilter::AddFiles(int root) {
    if (root != rootWhiteApp && root != rootBlackApp) return;
    std::vector<std::wstring> files;
    if (DialogSeam::OpenFilesDialog(Host().OwnerWindow(), L"Execute file|*.exe", files))
        for (const std::wstring& file : files)
            if (!file.empty()) AddFileChecked(root, file);
    Roots[root]->SetExpanded(true);
    tvexlist->Redraw();
    MarkChanged();  // also when the dialog was cancelled
}

// Every field that may point at this row is cleared before DeleteChild, or the next paint or key
// would use a row that is gone. The rule itself stays until SaveSettings finds the row missing.
void TfrmRegFilter::DeleteClicked(TKelmTVItem* child) {
    if (!child || !child->Parent) return;
    if (markRow_ == child) markRow_ = nullptr;
    if (keyRow_ == child) keyRow_ = nullptr;
    if (hot_ == child) hot_ = nullptr;
    if (pressed_ == child) pressed_ = nullptr;
    tvexlist->HideItemHint();
    child->Parent->DeleteChild(child);
    tvexlist->Redraw();
    MarkChanged();
}

// Both saves end by reading the rules again, so the rebuilt rows show what Client holds now; a
// rule it did not take disappears from the list.
void TfrmRegFilter::SaveSettings() {
    if (firstShow_) return;  // never shown: nothing read, nothing to send
    SavePrograms();
    SaveGroups();
    ShowLists();
}

// Sends only differences. For a program moved from the white list to the black one, the first pass
// finds no row; the second finds the old rule with mode 1, sends mode 2 and takes the program out
// of copy, so the removal below does not undo it. An unchanged row sends nothing.
void TfrmRegFilter::SavePrograms() {
    if (!Client) return;
    std::vector<TProgram> copy = Programs;
    auto sendRoot = [&](int root, DWORD mode) {
        for (const auto& text : Entries(root)) {
            const std::wstring device = ToDevicePath(text);
            auto it = std::find_if(copy.begin(), copy.end(),
                                   [&](const TProgram& p) { return _wcsicmp(p.Path.c_str(), text.c_str()) == 0; });
            // A rule is sent when the path is new or its mode differs. The entry is erased only
            // after this test, since erasing makes the iterator invalid.
            if (it == copy.end() || it->Mode != mode) Client->RegNotifyAddProgramRule(0, device, mode);
            if (it != copy.end()) copy.erase(it);
        }
    };
    sendRoot(rootWhiteApp, 1);
    sendRoot(rootBlackApp, 2);
    // What is left was removed by the user (or has a mode the page does not show).
    for (const auto& p : copy) {
        // A path that has no device path is passed over, so no removal is sent with an empty name.
        const std::wstring device = ToDevicePath(p.Path);
        if (!device.empty()) Client->RegNotifyRemoveProgramRule(device);
    }
    LoadPrograms();
}

// The page can only take positions away, so comparing Ids is enough. With groups 3, 5 and 7 loaded
// and rows left for 3 and 7, only 5 remains in left.
void TfrmRegFilter::SaveGroups() {
    if (!Client) return;
    std::vector<TGroup> left = Groups;
    for (int root : {rootWhitePosition, rootBlackPosition})
        for (int i = 0; i < Roots[root]->GetCount(); ++i) {
            const int id = Roots[root]->GetItem(i)->Tag;
            left.erase(std::remove_if(left.begin(), left.end(), [&](const TGroup& g) { return g.Entry.GroupId == id; }),
                       left.end());
        }
    // Mode 0 is neither white nor black, and LoadGroups keeps only modes 1 and 2, so a group
    // reported with 0 afterwards no longer gets a row.
    for (const auto& g : left) Client->RegNotifySetGroupRule(static_cast<uint16_t>(g.Entry.GroupId), 0);
    LoadGroups();
}
