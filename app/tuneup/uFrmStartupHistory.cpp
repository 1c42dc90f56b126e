/*
 * Shows the history's disabled startup items and services as a tree grouped by day, and puts them
 * back one by one or together. Date nodes at level 0 point at day values held in dates_, while the
 * nodes below point at entries the history engine owns, so Data must be read according to the
 * node's level. FillTree rebuilds the tree from the engine; drawing records hint texts that the
 * mouse handler shows later. RestoreOne and RestoreAll both go through RestoreEntry, which sorts
 * refusals by reason for ReportFailures. A restore frees its entry, so nodes and names have to be
 * dealt with around that moment.
 */
#include "app/tuneup/uFrmStartupHistory.h"

#include <algorithm>
#include <cmath>

#include "Controls/Kelm/DefaultSkin.h"
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmScrollStyle.h"
#include "app/shell/PageKit.h"
#include "app/tuneup/uStartupKit.h"
#include "app/tuneup/uStartupMgr.h"
#include "public/LanguageTexts.h"
#include "classlib/DateUtils.h"
#include "classlib/Thread.h"

using namespace kelm;
using namespace uStartupKit;
using uStartupHelper::THistoryItem;

namespace {

// Right and bottom edges are outside: for a button from 580 to 660, x = 659 hits and x = 660
// misses.
bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// IsService is tested first: a service's program is looked up by its name, and Kind is consulted
// only for startup items, with tasks as the default.
std::wstring ProgramOf(const THistoryItem& e) {
    if (e.IsService) return UServicesFun::GetServiceImagePath(e.Name);
    switch (e.Kind) {
    case uStartupHelper::kKindRegistry: return e.Reg.FilePath;
    case uStartupHelper::kKindFolder: return e.Link.FileName;
    default: return e.Task.FileName;
    }
}

// Formats the day in the user's short date style. If Windows cannot format it, the numbers are
// joined without padding, so 5 March 2024 becomes 2024-3-5.
std::wstring ShortDate(double day) {
    SYSTEMTIME st{};
    unsigned y = 0, m = 0, d = 0;
    classlib::DecodeDate(day, y, m, d);
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    wchar_t buf[128] = {};
    if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, 128) > 0) return buf;
    return std::to_wstring(st.wYear) + L"-" + std::to_wstring(st.wMonth) + L"-" + std::to_wstring(st.wDay);
}

}  // namespace

TFrmStartupHistory::TFrmStartupHistory(classlib::TComponent* owner, IPageHost& host, TFrmStartupMgr& manager)
    : TPageFrame(owner, L"FrmStartupHistory", &host), mgr_(manager) {
    SetBounds(0, 0, 710, 454);
    Font().SetName(L"Tahoma");
    Font().SetSize(9);
    TInfoStrip strip = MakeInfoStrip(this, this, 40, Host().Settings().Alpha);
    pnlinfo = strip.Panel;
    lblhisinfo = strip.Label;
    btnRestoreAll = PageKit::NewButton(this, pnlinfo, L"BtnRestoreAll", L"One-click Restore", 560, 6, 130, 28);
    btnRestoreAll->OnClick = [this](classlib::TObject*) { RestoreAll(); };
    // The button follows the strip's right edge; the line left of it takes the room the window gives.
    btnRestoreAll->Anchors = classlib::akTop | classlib::akRight;
    lblhisinfo->Anchors = classlib::akLeft | classlib::akTop | classlib::akRight;
    il1 = new TKelmBMP32List(this);
    il1->ImgWidth = 32;
    il1->ImgHeight = 32;
    il1->AddBitmap(FileKindPicture(L".exe"), L"", false);   // 0: a program without an icon of its own

    tvhis = new TKelmTreeView(this);
    ApplyDefaultSkin(*tvhis, new TKelmScrollStyle(this), nullptr);
    tvhis->SetBounds(0, 40, 710, 414);
    tvhis->SetAlign(classlib::TAlign::alClient);
    tvhis->SetBorderColor(classlib::clNone);
    tvhis->SetFontStyle(MakeTreeFonts(this));
    tvhis->ShowCheckBox = false;
    tvhis->ShowButton = false;
    tvhis->SetImagelist(il1);
    // Level 0 is a date heading, 24 pixels high; the entries below it get 40 for their two lines.
    // RestoreButtonRect and DrawItem count on the taller height.
    tvhis->OnMeasureItem = [](TKelmTVItem* item, int, int& height) { height = item->Level == 0 ? 24 : 40; };
    tvhis->OnItemLeftDraw = [](TKelmTVItem* item, int, int& left) { left = item->Level == 0 ? 10 : 20; };
    tvhis->OnShowPlusButton = [](classlib::TObject*, TKelmTVItem*, bool& show) { show = false; };
    // Date headings are painted here completely, with the default drawing turned off. Entries keep
    // the default drawing and get their text and button afterwards in OnAfterItemDraw.
    tvhis->OnItemOwnerDraw = [this](TBitmap32& dst, int, TKelmTVItem* node, bool& defaultDraw) {
        if (node->Level != 0) return;
        defaultDraw = false;
        TFont f = Font();
        f.SetStyle(classlib::fsBold);
        f.SetColor(kDark);
        const RECT r = node->ItemRect;
        dst.FillRectS(RECT{r.left, r.top, r.right, r.bottom}, 0xFFF6F8FA);
        DrawTextOnBmp32(dst, &f, RECT{r.left + 20, r.top, r.right, r.bottom}, node->Caption,
                        tfLeft | tfVCenter | tfSingleLine | tfNoPrefix);
    };
    tvhis->OnAfterItemDraw = [this](TBitmap32& dst, int, TKelmTVItem* node, bool&) {
        if (node->Level > 0) DrawItem(dst, node);
    };
    tvhis->OnItemMouseMove = [this](classlib::TObject*, TKelmTVItem* node, TShiftState, int x, int y) {
        // Over the text of an item whose description was cut, the full description.
        std::wstring hint;
        // The same span that DrawItem gives the text, 64 pixels from the left to 170 from the
        // right. If one changes, the other must follow, or the hint appears beside the text.
        if (node && node->Level > 0 && x >= node->ItemRect.left + 64 && x < node->ItemRect.right - 170 &&
            y >= node->ItemRect.top && y < node->ItemRect.bottom)
            hint = hints_.Of(node);
        TreeHint(tvhis, hint, x, y);
        TKelmTVItem* hot = node && node->Level > 0 && Inside(RestoreButtonRect(node), x, y) ? node : nullptr;
        // Moves that stay on the same button, or off the buttons altogether, cause no redraw.
        if (hot == hot_) return;
        TKelmTVItem* old = hot_;
        // Set before the redraws, because DrawItem compares each node with hot_ to choose the
        // button's look.
        hot_ = hot;
        if (old) tvhis->RedrawItem(old, true);
        if (hot) tvhis->RedrawItem(hot, true);
    };
    tvhis->OnItemMouseDown = [this](classlib::TObject*, TKelmTVItem* node, int, int) {
        if (node && node == hot_) pressed_ = node;
    };
    tvhis->OnItemMouseUp = [this](classlib::TObject*, TKelmTVItem* node, TMouseButton, TShiftState, int x, int y) {
        // Taken into a local and cleared at once: the restore below may delete the node, and
        // pressed_ must not go on pointing at it.
        TKelmTVItem* pressed = pressed_;
        pressed_ = nullptr;
        // The click counts when press and release hit the button of the same node, so sliding off
        // before releasing cancels it.
        if (!node || node != pressed || !Inside(RestoreButtonRect(node), x, y)) return;
        // A record an earlier build's key sealed is confirmed first; restored by a later click.
        const auto* entry = static_cast<const THistoryItem*>(node->Data);
        if (entry && entry->NeedsConfirmation) ConfirmOne(node);
        else RestoreOne(node);
    };
    tvhis->OnMouseLeave = [this](classlib::TObject*) { TreeHint(tvhis, L"", 0, 0); };
    tvhis->SetParent(this);
}

TFrmStartupHistory::~TFrmStartupHistory() {
    // The body runs before the members are destroyed, so the nodes go while the day values in
    // dates_ they point at still exist.
    if (tvhis) tvhis->Clear();
}

void TFrmStartupHistory::FormShow() {
    ApplyLanguage();
    FillTree();
}

void TFrmStartupHistory::ApplyLanguage() {
    Font().SetName(FontFace());
    Font().SetSize(FontSize());
    btnRestoreAll->Font().SetName(FontFace());
    btnRestoreAll->SetCaption(Tr(L"Translation", L"FrmStartupMgr.BtnRestoreAll.caption", L"One-click Restore"));
    // The button fits its caption plus 36 pixels, up to 140: a caption of 90 gives 126, one of 120
    // is held at 140. It is placed 20 pixels from the right edge.
    const int w = std::min<int>(140, TextExtentOf(&btnRestoreAll->Font(), btnRestoreAll->Caption()).cx + 36);
    const int right = pnlinfo->Width() > 0 ? pnlinfo->Width() : Width();
    btnRestoreAll->SetBounds(right - 20 - w, 6, w, 28);
    // The line ends 10 pixels before the button, so this must come after the button's new bounds
    // are set. It keeps at least 100 pixels, even if a narrow window then makes the two overlap.
    lblhisinfo->SetBounds(lblhisinfo->Left(), lblhisinfo->Top(),
                          std::max(100, btnRestoreAll->Left() - 10 - lblhisinfo->Left()), lblhisinfo->Height());
}

// Returns the heading for a day, adding it when there is none yet. Days are compared exactly,
// which works because the caller passes whole numbers from std::floor.
TKelmTVItem* TFrmStartupHistory::FindDateNode(double day) {
    for (int i = 0; i < tvhis->GetCount(); ++i) {
        TKelmTVItem* node = tvhis->GetItem(i);
        if (node->Data && *static_cast<double*>(node->Data) == day) return node;
    }
    // Each value has its own allocation, so the address stored in the node stays valid when dates_
    // grows and moves its pointers.
    auto value = std::make_unique<double>(day);
    TKelmTVItem* node = tvhis->AddItem();
    node->Data = value.get();
    node->SetCaption(ShortDate(day));
    dates_.push_back(std::move(value));
    return node;
}

// For callers outside a rebuild; FillTree calls EmptyTree directly, inside its own update pair.
void TFrmStartupHistory::ClearTree() {
    tvhis->BeginUpdate();
    EmptyTree();
    tvhis->EndUpdate();
}

void TFrmStartupHistory::EmptyTree() {
    TreeHint(tvhis, L"", 0, 0);
    hints_.Clear();
    // The tree goes before dates_, since the headings' Data points into those values. The hints
    // are recorded per node and are dropped along with the nodes.
    tvhis->Clear();
    dates_.clear();
    hot_ = pressed_ = nullptr;
}

void TFrmStartupHistory::FillTree() {
    auto* engine = mgr_.History();
    if (!engine) return;
    tvhis->BeginUpdate();
    EmptyTree();
    for (int i = 0; i < engine->GetCount(); ++i) {
        THistoryItem* entry = engine->GetItem(i);
        // The whole part of OptDate is the day and the fraction the time, so 45321.25 and 45321.75
        // both come under 45321.
        TKelmTVItem* date = FindDateNode(std::floor(entry->OptDate));
        auto* node = new TKelmTVItem();
        date->AddChild(node);
        // Borrowed from the engine: the node is valid only as long as the entry, which a
        // successful restore frees.
        node->Data = entry;
        node->SetCaption(L"");   // the name and description are drawn beside the icon
        bool exists = false;
        const int icon = AddProgramIcon(il1, ProgramOf(*entry), &exists);
        // The program's own icon, else the general picture 0 if the file exists, else -1 for none.
        node->SetImageIndex(icon >= 0 ? icon : (exists ? 0 : -1));
        date->SetExpanded(true);
    }
    // Newest day first. The comparison reads Data as a day value, which is what date nodes carry;
    // entry nodes hold a THistoryItem there.
    tvhis->SortItems([](const TKelmTVItem* a, const TKelmTVItem* b) {
        return *static_cast<const double*>(a->Data) > *static_cast<const double*>(b->Data);
    });
    tvhis->EndUpdate();
    ShowSummary();
}

// Adds up the children of the date nodes, so two days with 2 and 3 entries give 5; the headings
// themselves do not count.
int TFrmStartupHistory::ItemCount() const {
    int n = 0;
    for (int i = 0; i < tvhis->GetCount(); ++i) n += tvhis->GetItem(i)->GetCount();
    return n;
}

void TFrmStartupHistory::ShowSummary() {
    const int n = ItemCount();
    // A heading is removed with its last entry, so having a heading means there is something
    // listed.
    btnRestoreAll->SetEnabled(tvhis->GetCount() > 0);
    if (n < 1) {
        SetRuns(lblhisinfo, {{Tr(L"Bootup", L"NoHisInfo", L" No items are currently disabled.")}});
        return;
    }
    std::vector<std::wstring> parts;
    const std::wstring many = L" %d items are currently disabled. You can enable here again what was disabled by mistake.";
    const std::wstring text =
        LanguageTexts::ForCount(Tr(L"Bootup", L"HisInfo", many), n, many,
                                L" %d item is currently disabled. You can enable it here again if it was disabled by mistake.");
    // The text must split around exactly one number, because parts[0] and parts[1] are used below.
    // A translation that does not split leaves the line empty.
    if (!SplitNumbers(text, 1, parts)) {
        SetRuns(lblhisinfo, {});
        return;
    }
    // For three entries this shows the text before the number, a red 3, then the text after it.
    SetRuns(lblhisinfo, {{parts[0]}, {std::to_wstring(n), kRed, true}, {parts[1]}});
}

bool TFrmStartupHistory::RestoreEntry(THistoryItem* entry, TRefused& refused) {
    auto* engine = mgr_.History();
    // Both own and name are worked out before RestoreItem, because a successful restore frees the
    // entry and it cannot be read afterwards.
    const bool own = !entry->IsService && entry->Kind == uStartupHelper::kKindTask &&
                     uStartupHelper::IsOwnTrayTask(entry->Task.TaskName);
    const std::wstring name = entry->IsService && !entry->DisplayName.empty() ? entry->DisplayName : entry->Name;
    if (engine->RestoreItem(entry)) {
        if (own) mgr_.OwnTrayTaskOn();
        return true;
    }
    // The entry survives a refusal, and its name is filed under the reason so that one message can
    // cover several entries.
    switch (engine->LastFailure) {
    case uStartupHelper::rfExists: refused.Exists.push_back(name); break;
    case uStartupHelper::rfChanged: refused.Changed.push_back(name); break;
    default: refused.Failed.push_back(name); break;
    }
    return false;
}

// Shows one message for the whole run, with a line per reason that has names. Two clashes and one
// other failure give two lines, the first ending in "A, B". Without refusals nothing is shown.
void TFrmStartupHistory::ReportFailures(const TRefused& refused) {
    if (refused.Count() == 0) return;
    std::wstring text;
    auto names = [](const std::vector<std::wstring>& list) {
        std::wstring s;
        for (const auto& n : list) s += (s.empty() ? L"" : L", ") + n;
        return s;
    };
    auto add = [&](const std::vector<std::wstring>& list, const wchar_t* key, const wchar_t* english) {
        if (!list.empty()) text += (text.empty() ? L"" : L"\n") + Tr(L"Bootup", key, english) + L" " + names(list);
    };
    add(refused.Exists, L"RestoreExists", L"An item of the same name exists now and was left as it is; the record is kept:");
    add(refused.Changed, L"RestoreChanged",
        L"These items were set otherwise after they were disabled and were left as they are; the records are kept:");
    add(refused.Failed, L"RestoreFailed", L"These items could not be restored and stay in the history:");
    Host().ShowMessageBox(1, text, 4);
}

// Returns the number of refused entries, not of restored ones. Zero also comes back when there is
// no engine or it is busy, and entries skipped for confirmation are not counted.
int TFrmStartupHistory::RestoreAll() {
    auto* engine = mgr_.History();
    if (!engine || engine->Busy()) return 0;
    // The loop below handles window messages between entries, so the button and the tree are
    // disabled first to keep clicks from starting another restore.
    btnRestoreAll->SetEnabled(false);
    tvhis->SetEnabled(false);
    // The nodes point at the entries a restore frees: they go first, so the window can paint while
    // the entries are restored.
    tvhis->BeginUpdate();
    TreeHint(tvhis, L"", 0, 0);
    hints_.Clear();
    tvhis->Clear();
    hot_ = pressed_ = nullptr;
    TRefused refused;
    // Runs from the end because a restored entry leaves the list: with entries 0, 1 and 2, taking
    // out 2 leaves the positions of 0 and 1 unchanged.
    for (int i = engine->GetCount() - 1; i >= 0; --i) {
        // What awaits the user's confirmation stays until it is confirmed, one by one.
        if (engine->GetItem(i)->NeedsConfirmation) continue;
        RestoreEntry(engine->GetItem(i), refused);
        classlib::ProcessMessages();
    }
    tvhis->EndUpdate();
    tvhis->SetEnabled(true);
    // ShowSummary, called at its end, also enables the button again if entries remain.
    FillTree();   // what could not be restored stays listed
    mgr_.ReloadItems();
    ReportFailures(refused);
    return static_cast<int>(refused.Count());
}

bool TFrmStartupHistory::RestoreOne(TKelmTVItem* node) {
    auto* engine = mgr_.History();
    auto* entry = node && node->Level > 0 ? static_cast<THistoryItem*>(node->Data) : nullptr;
    if (!engine || !entry || engine->Busy()) return false;
    // Collects at most one name here; it lets a single restore share RestoreEntry and
    // ReportFailures with RestoreAll.
    TRefused refused;
    const bool ok = RestoreEntry(entry, refused);
    if (ok) {
        tvhis->BeginUpdate();
        // From here entry is freed and node->Data must not be read. The parent is fetched first
        // because DeleteChild takes the node away.
        TKelmTVItem* date = node->Parent;
        if (hot_ == node) hot_ = nullptr;
        if (date) {
            date->DeleteChild(node);
            // An empty heading would keep the restore button enabled, as ShowSummary goes by the
            // headings. The day value stays in dates_ until the next EmptyTree.
            if (date->GetCount() == 0) tvhis->DeleteItem(date);
        }
        tvhis->EndUpdate();
        mgr_.ReloadItems();
    }
    ShowSummary();
    ReportFailures(refused);
    return ok;
}

bool TFrmStartupHistory::ConfirmOne(TKelmTVItem* node) {
    auto* engine = mgr_.History();
    auto* entry = node && node->Level > 0 ? static_cast<THistoryItem*>(node->Data) : nullptr;
    if (!engine || !entry || engine->Busy()) return false;
    // Copied before the question so the same name serves the failure message at the end.
    const std::wstring name = entry->IsService && !entry->DisplayName.empty() ? entry->DisplayName : entry->Name;
    // What the record puts back is shown first; only that is confirmed.
    const uChangeRecords::TPutBack shown = engine->PutBackOf(*entry);
    if (Host().ShowMessageBox(3, ConfirmQuestionText(name, {shown}), 3) != IDYES) {
        tvhis->RedrawItem(node, true);
        return false;
    }
    // The value just shown is handed back, so the confirmation covers that content. The entry is
    // not restored here and its node stays in the tree.
    const bool ok = engine->ConfirmItem(entry, shown);
    tvhis->RedrawItem(node, true);
    if (!ok) Host().ShowMessageBox(1, ConfirmFailedText(name), 4);
    return ok;
}

// An 80 by 22 button, centred in the 40 pixel row with 9 pixels above and below. A row with right
// 700 and top 100 gives 580 to 660 across and 109 to 131 down.
RECT TFrmStartupHistory::RestoreButtonRect(const TKelmTVItem* node) const {
    if (!node) return RECT{0, 0, 0, 0};
    const RECT r = node->ItemRect;
    return RECT{r.right - 120, r.top + 9, r.right - 40, r.top + 31};
}

void TFrmStartupHistory::DrawItem(TBitmap32& dst, TKelmTVItem* node) {
    const auto* entry = static_cast<const THistoryItem*>(node->Data);
    const RECT r = node->ItemRect;
    if (!entry || r.right <= r.left) return;
    const int left = r.left + 64;
    const std::wstring name = entry->IsService && !entry->DisplayName.empty() ? entry->DisplayName : entry->Name;
    // A record an earlier build's key sealed says so in place of its description, until confirmed.
    const std::wstring second = entry->NeedsConfirmation ? NeedsConfirmationText() : entry->Description;
    // The result of the drawing is recorded with the full text for this node, which is where
    // OnItemMouseMove gets its hint; a node not drawn yet has nothing recorded.
    hints_.Record(node, DrawTwoLines(dst, Font(), RECT{left, r.top, r.right - 170, r.bottom}, name, second,
                                     entry->NeedsConfirmation ? kRed : kDark),
                  second);
    DrawRowButton(dst, Font(), RestoreButtonRect(node),
                  entry->NeedsConfirmation ? ConfirmCaption() : Tr(L"Bootup", L"BtnRestore", L"Restore"),
                  node == pressed_ ? 2 : (node == hot_ ? 1 : 0), entry->NeedsConfirmation);
}
