/*
 * Lists automatically started services and enabled startup items in three groups, adds up the boot
 * time of the ticked ones and switches those off on request. FillTree builds the nodes and the
 * records behind them from the manager's two lists; each tick goes through UpdateState, which sets
 * the button and the summary. StartTuneup turns the ticks into a list of keys for a worker thread,
 * which has each item disabled on the main thread. The worker's end message brings control back to
 * WndProc, which rebuilds the tree and shows the result. The records point straight into the
 * manager's lists, so the tree must be emptied before those entries go.
 */
#include "app/tuneup/uFrmTuneBoot.h"

#include <algorithm>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmScrollStyle.h"
#include "app/shell/PageKit.h"
#include "app/tuneup/uStartupKit.h"
#include "app/tuneup/uStartupMgr.h"
#include "public/Messages.h"

using namespace kelm;
using namespace uStartupKit;
using namespace uFrmTuneBoot;
using uStartupHelper::TStartupItem;
using UServicesFun::TServiceInfo;

namespace uFrmTuneBoot {

// Answers the index of the group the service belongs to, or -1 to leave it off the page. Services
// that do not start automatically are left out whatever their suggestion. One suggested to be kept
// goes to 2 when it is Microsoft's and to 1 otherwise, so a third party's service stays optional.
int ServiceGroup(const TServiceInfo& s) {
    if (s.StartType != SERVICE_AUTO_START) return -1;
    if (s.Suggestion == UServicesHelper::ssDisable) return 0;
    if (s.Suggestion == UServicesHelper::ssKeep) return UServicesHelper::GetIsMicrosoft(s) ? 2 : 1;
    return -1;
}

// Enabled startup items all belong to the middle group; FillTree relies on this and walks the
// startup list for group 1 alone.
int StartupGroup(const TStartupItem& item) { return item.Enabled ? 1 : -1; }

// The selection is taken over as keys, not item pointers, so a list rebuilt during the run leaves
// nothing dangling in it.
TTuneupThread::TTuneupThread(HWND page, std::vector<TTuneupItem> selection, uStartupHelper::TStartupHelper* startup,
                             UServicesHelper::TServicesHelper* services)
    : page_(page), selection_(std::move(selection)), startup_(startup), services_(services) {}

// One hook shared by all runs, empty until someone sets it. Execute calls it on the worker thread
// with the item's index, before that item is disabled.
std::function<void(size_t)>& TTuneupThread::BeforeItem() {
    static std::function<void(size_t)> hook;
    return hook;
}

// Runs on the worker thread. SendMessageW returns only after the page has handled the message, so
// the page has taken the start before the first item is touched. The number of items that could
// not be disabled travels in WPARAM of the end message.
void TTuneupThread::Execute() {
    SendMessageW(page_, msg::WM_TUNEUP_START, 0, 0);
    int failures = 0;
    for (size_t i = 0; i < selection_.size(); ++i) {
        if (Terminated()) return;   // the page is going: it wants no result
        if (BeforeItem()) BeforeItem()(i);
        bool ok = false;
        // The engines are used on the main thread only. Terminated is asked again inside, as the
        // page may have begun to go while this call waited for its turn.
        Synchronize([&] { ok = !Terminated() && DisableItem(selection_[i]); });
        if (!ok) ++failures;
    }
    if (!Terminated()) SendMessageW(page_, msg::WM_TUNEUP_DONE, static_cast<WPARAM>(failures), 0);
}

// Finds the item again by its key in the current list. It answers false, which Execute counts as a
// failure, when the engine is missing or busy, or when the key is no longer listed.
bool TTuneupThread::DisableItem(const TTuneupItem& item) {
    // Main thread; not while the engine lists again.
    if (!item.IsService && startup_ && !startup_->Busy()) {
        for (int i = 0; i < startup_->GetCount(); ++i) {
            TStartupItem* listed = startup_->GetItem(i);
            // Entries that are already off are passed over, so a disabled entry with the same key
            // does not hide an enabled one further down.
            if (listed->Enabled && uStartupHelper::RecordKey(*listed) == item.Key)
                return startup_->SetItemState(listed, true, false);
        }
    } else if (item.IsService && services_ && !services_->Refreshing()) {
        for (int i = 0; i < services_->GetCount(); ++i) {
            TServiceInfo* listed = services_->GetItem(i);
            if (listed->ServiceName == item.Key) return services_->ApplyAction(listed, UServicesHelper::kActionDisable);
        }
    }
    return false;
}

}  // namespace uFrmTuneBoot

namespace {

// The position in both arrays is the group number that ServiceGroup and StartupGroup answer. The
// keys look up the translation and the captions are the English fallback.
constexpr const wchar_t* kGroupKeys[3] = {L"ToDisable", L"CanDisable", L"ToKeep"};
constexpr const wchar_t* kGroupCaptions[3] = {L"Recommend  off:", L"Optional off:", L"Leave as it is:"};

// Negative times become 0, so an item without a measurement adds nothing to the sum and sorts to
// the end: times of 300, -1 and 120 count as 300, 0 and 120.
std::int64_t BootTimeOf(const TBootItem* rec) {
    if (!rec) return 0;
    if (rec->Service) return std::max<std::int64_t>(0, UServicesHelper::GetBootTime(*rec->Service));
    return rec->Startup ? std::max<std::int64_t>(0, rec->Startup->BootTime) : 0;
}

// Whether the item's boot time was measured: as the startup and services tabs show it, a startup
// item without a measurement has a negative time and a service one of 0.
bool BootTimeMeasured(const TBootItem* rec) {
    if (!rec) return false;
    if (rec->Service) return UServicesHelper::GetBootTime(*rec->Service) > 0;
    return rec->Startup && rec->Startup->BootTime >= 0;
}

// The file whose icon the row shows; each kind of item keeps its path in a different record, and
// any kind other than registry or folder is read as a task.
std::wstring ProgramOf(const TStartupItem& item) {
    switch (item.Kind) {
    case uStartupHelper::kKindRegistry: return item.Reg.FilePath;
    case uStartupHelper::kKindFolder: return item.Link.FileName;
    default: return item.Task.FileName;
    }
}

}  // namespace

TFrmTuneBoot::TFrmTuneBoot(classlib::TComponent* owner, IPageHost& host, TFrmStartupMgr& manager)
    : TPageFrame(owner, L"FrmTuneBoot", &host), mgr_(manager) {
    SetBounds(0, 0, 710, 454);
    Font().SetName(L"Tahoma");
    Font().SetSize(9);
    TInfoStrip strip = MakeInfoStrip(this, this, 50, Host().Settings().Alpha);
    pnlinfo = strip.Panel;
    lblinfo = strip.Label;
    btnTuneup = PageKit::NewButton(this, pnlinfo, L"btnTuneup", L"Optimize", 590, 9, 100, 32);
    btnTuneup->Font().SetStyle(classlib::fsBold);
    btnTuneup->OnClick = [this](classlib::TObject*) { StartTuneup(); };

    il1 = new TKelmBMP32List(this);
    il1->ImgWidth = 32;
    il1->ImgHeight = 32;
    // 0 a program without an icon of its own, 1 a service without one: the system's program icon.
    for (int i = 0; i < 2; ++i) il1->AddBitmap(FileKindPicture(L".exe"), L"", false);
    // The two general pictures above must go in before the cache adds any of its own, because
    // FillTree uses their indexes 0 and 1 directly.
    icons_ = std::make_unique<TIconCache>(il1);
    icons_->ShareWith(&mgr_.Pictures());

    tvBoot = new TKelmTreeView(this);
    ApplyDefaultSkin(*tvBoot, new TKelmScrollStyle(this), nullptr);
    tvBoot->SetBounds(0, 50, 710, 404);
    tvBoot->SetAlign(classlib::TAlign::alClient);
    tvBoot->SetBorderColor(classlib::clNone);
    tvBoot->SetFontStyle(MakeTreeFonts(this));
    tvBoot->ShowCheckBox = true;
    tvBoot->ShowButton = false;
    tvBoot->SetImagelist(il1);
    tvBoot->OnMeasureItem = [](TKelmTVItem* item, int, int& height) { height = item->Level == 0 ? 50 : 40; };
    tvBoot->OnItemLeftDraw = [](TKelmTVItem* item, int, int& left) { left = item->Level == 0 ? 10 : 30; };
    tvBoot->OnShowPlusButton = [](classlib::TObject*, TKelmTVItem*, bool& show) { show = false; };
    // A changed tick makes the last run's result out of date, so the summary goes back to the
    // estimated saving.
    tvBoot->OnItemCheck = [this](classlib::TObject*, TKelmTVItem* node) {
        showResult_ = false;
        if (node->Level >= 0) UpdateState(false);
    };
    // A click on a group row folds or unfolds it; an empty group has nothing to unfold.
    tvBoot->OnItemClick = [this](classlib::TObject*, TKelmTVItem* node) {
        if (node->Level != 0 || node->GetCount() == 0) return;
        tvBoot->BeginUpdate();
        node->SetExpanded(!node->Expanded);
        tvBoot->EndUpdate();
    };
    tvBoot->OnAfterItemDraw = [this](TBitmap32& dst, int, TKelmTVItem* node, bool&) {
        if (node->Level == 0) DrawGroup(dst, node);
        else DrawItem(dst, node);
    };
    // Over the text of an item whose description was cut, the full description; leaving hides it.
    tvBoot->OnItemMouseMove = [this](classlib::TObject*, TKelmTVItem* node, TShiftState, int x, int y) {
        // The hint stays empty outside the text. The 180 pixels at the right are the same ones
        // DrawItem keeps free for the time.
        std::wstring hint;
        if (node && node->Level > 0 && x >= node->TextRect.left && x < node->ItemRect.right - 180 &&
            y >= node->ItemRect.top && y < node->ItemRect.bottom)
            hint = hints_.Of(node);
        TreeHint(tvBoot, hint, x, y);
    };
    tvBoot->OnMouseLeave = [this](classlib::TObject*) { TreeHint(tvBoot, L"", 0, 0); };
    tvBoot->SetParent(this);

    for (int g = 0; g < 3; ++g) {
        groups_[static_cast<size_t>(g)].Key = kGroupKeys[g];
        groups_[static_cast<size_t>(g)].Caption = kGroupCaptions[g];
        groups_[static_cast<size_t>(g)].Group = g;
    }
}

TFrmTuneBoot::~TFrmTuneBoot() {
    // A run still under way stops before its next item; its messages are no longer taken.
    closing_ = true;
    tuneup_.reset();
    // The nodes go while the records their Data points at still exist.
    if (tvBoot) tvBoot->Clear();
}

// Takes the worker's two messages on the page's own thread. Both are answered even while the page
// is closing, but then they change nothing.
void TFrmTuneBoot::WndProc(classlib::TMessage& m) {
    switch (m.Msg) {
    case msg::WM_TUNEUP_START:
        if (!closing_) UpdateState(false);
        m.Result = 0;
        return;
    case msg::WM_TUNEUP_DONE:
        if (!closing_) {
            failures_ = static_cast<int>(m.WParam);
            // Cleared before the tree is filled, since FillTree ends in UpdateState, which keeps
            // the button off as long as a run is marked.
            running_ = false;
            tvBoot->SetEnabled(true);
            FillTree();
            showResult_ = true;
            // Called even though FillTree updates the state itself: FillTree does nothing while
            // the manager is loading, and showResult_ was not yet set when it ran.
            UpdateState(true);
        }
        m.Result = 0;
        return;
    default:
        break;
    }
    TPageFrame::WndProc(m);
}

// Sets the fonts and captions, then fits the strip to the new text. The tree is filled again
// because the nodes carry copies of the group captions, and this puts the ticks back to their
// defaults.
void TFrmTuneBoot::ApplyLanguage() {
    const std::wstring face = FontFace();
    Font().SetName(face);
    Font().SetSize(FontSize());
    btnTuneup->Font().SetName(face);
    btnTuneup->SetCaption(Tr(L"Bootup", L"Tuneup", L"Optimize"));
    // The caption's width plus 30, at least 100: a text of 60 gives a button of 100, one of 130
    // gives 160. In a strip 710 wide a button of 100 starts at 590, and the label ends 10 pixels
    // before it.
    const int w = std::max<int>(100, TextExtentOf(&btnTuneup->Font(), btnTuneup->Caption()).cx + 30);
    const int right = pnlinfo->Width() > 0 ? pnlinfo->Width() : Width();
    btnTuneup->SetBounds(right - 20 - w, 9, w, 32);
    lblinfo->SetBounds(lblinfo->Left(), lblinfo->Top(), std::max(100, btnTuneup->Left() - 10 - lblinfo->Left()),
                       lblinfo->Height());
    for (auto& g : groups_) g.Caption = Tr(L"Bootup", g.Key, kGroupCaptions[g.Group]);
    FillTree();
}

// The level must be checked before the cast, because the Data of a group node points at a
// TRootInfo, not a TBootItem.
TBootItem* TFrmTuneBoot::ItemOf(const TKelmTVItem* node) const {
    return node && node->Level > 0 ? static_cast<TBootItem*>(node->Data) : nullptr;
}

// A negative group means all of them. The root's position serves as the group number, which holds
// because FillTree adds one root per group in order. The pointers are good only until the tree is
// next cleared or filled.
std::vector<TKelmTVItem*> TFrmTuneBoot::ItemNodes(int group) const {
    std::vector<TKelmTVItem*> nodes;
    for (int i = 0; i < tvBoot->GetCount(); ++i) {
        if (group >= 0 && i != group) continue;
        TKelmTVItem* root = tvBoot->GetItem(i);
        for (int j = 0; j < root->GetCount(); ++j) nodes.push_back(root->GetItem(j));
    }
    return nodes;
}

// The nodes go before the records they point at, and the groups forget their nodes so that
// UpdateGroupChecks skips them.
void TFrmTuneBoot::ClearTree() {
    TreeHint(tvBoot, L"", 0, 0);
    hints_.Clear();
    const bool shown = tvBoot->GetCount() > 0;
    tvBoot->Clear();
    records_.clear();
    for (auto& g : groups_) g.Node = nullptr;
    if (shown) tvBoot->Redraw();   // an empty tree has nothing to take off the screen
}

// Rebuilds the whole tree, but leaves it as it is while the manager is loading its lists. Ticks
// are not carried over: the first group starts ticked and the others unticked.
void TFrmTuneBoot::FillTree() {
    if (mgr_.Loading()) return;
    TreeHint(tvBoot, L"", 0, 0);
    hints_.Clear();
    tvBoot->BeginUpdate();
    tvBoot->Clear();
    records_.clear();
    for (auto& g : groups_) {
        g.Count = 0;
        g.Node = tvBoot->AddItem();
        g.Node->SetCaption(g.Caption);
        g.Node->Data = &g;
    }
    auto add = [&](int group, TBootItem rec, const std::wstring& file, bool service) {
        // Each record is allocated by itself, so the address kept in the node's Data stays valid
        // when records_ grows.
        auto owned = std::make_unique<TBootItem>(rec);
        auto* node = new TKelmTVItem();
        TRootInfo& g = groups_[static_cast<size_t>(group)];
        g.Node->AddChild(node);
        node->Data = owned.get();
        bool exists = false;
        const int icon = icons_->Get(file, &exists);
        // The program's own icon comes first. Without one a service gets picture 1, a startup item
        // whose file exists gets picture 0, and one whose file is gone gets -1.
        node->SetImageIndex(icon >= 0 ? icon : (service ? 1 : (exists ? 0 : -1)));
        node->SetCheckState(group == 0 ? csChecked : csUnchecked);
        node->SetCaption(rec.Service ? (rec.Service->DisplayName.empty() ? rec.Service->ServiceName : rec.Service->DisplayName)
                                     : rec.Startup->Name);
        records_.push_back(std::move(owned));
        ++g.Count;
        g.Node->SetExpanded(true);
    };
    auto* services = mgr_.Services();
    auto* startup = mgr_.Startup();
    for (int group = 0; group < 3; ++group) {
        for (int i = 0; services && i < services->GetCount(); ++i) {
            TServiceInfo* s = services->GetItem(i);
            // A service listed without an image path has it looked up by its name, so that it can
            // still get its icon.
            if (ServiceGroup(*s) == group) add(group, TBootItem{nullptr, s}, s->ImagePath.empty() ? UServicesFun::GetServiceImagePath(s->ServiceName) : s->ImagePath, true);
        }
        if (group != 1) continue;
        for (int i = 0; startup && i < startup->GetCount(); ++i) {
            TStartupItem* item = startup->GetItem(i);
            if (StartupGroup(*item) == group) add(group, TBootItem{item, nullptr}, ProgramOf(*item), false);
        }
    }
    for (auto& g : groups_)
        tvBoot->SortChildren(g.Node, [this](const TKelmTVItem* a, const TKelmTVItem* b) {
            return BootTimeOf(ItemOf(a)) > BootTimeOf(ItemOf(b));
        });
    UpdateGroupChecks();
    tvBoot->EndUpdate();
    UpdateState(showResult_);
}

// Derives each group's box from its children: one ticked of three gives mixed, none of three gives
// unticked. A group without children ends up ticked, as nothing in it is off.
void TFrmTuneBoot::UpdateGroupChecks() {
    for (auto& g : groups_) {
        if (!g.Node) continue;
        bool anyOn = false, anyOff = false;
        for (int j = 0; j < g.Node->GetCount(); ++j) {
            if (g.Node->GetItem(j)->CheckState == csChecked) anyOn = true;
            else anyOff = true;
        }
        g.Node->SetCheckState(anyOff ? (anyOn ? csMixed : csUnchecked) : csChecked);
    }
}

// The button works only with at least one item ticked and no run under way.
void TFrmTuneBoot::UpdateState(bool showResult) {
    bool any = false;
    for (TKelmTVItem* node : ItemNodes(-1)) any = any || node->CheckState == csChecked;
    btnTuneup->SetEnabled(any && !running_);
    ShowSummary(showResult);
}

std::wstring TFrmTuneBoot::NodeTime(const TKelmTVItem* node) const {
    // No figure is made up for an item that was not measured.
    const TBootItem* rec = ItemOf(node);
    return BootTimeMeasured(rec) ? SecondsText(BootTimeOf(rec)) + L" " + Tr(L"Message", L"Secs", L"Seconds") : L"--";
}

// Adds up the ticked items of all groups. With nothing ticked, or only items without a
// measurement, the answer is "0.00".
std::wstring TFrmTuneBoot::GetSavedTime() const {
    std::int64_t total = 0;
    bool measured = false;
    for (TKelmTVItem* node : ItemNodes(-1))
        if (node->CheckState == csChecked) {
            total += BootTimeOf(ItemOf(node));
            measured = measured || BootTimeMeasured(ItemOf(node));
        }
    // Rounded as the items show their times: a ticked item that shows "0.01" never sums to "0.00"
    // (items without a measurement add nothing).
    return measured ? SecondsText(total) : L"0.00";
}

// Shows either the estimated saving or the result of the last run, with the numbers set apart by
// colour.
void TFrmTuneBoot::ShowSummary(bool showResult) {
    auto numbered = [](const wchar_t* key, const wchar_t* english, const wchar_t* placeholder) {
        std::wstring text = Tr(L"Bootup", key, english);
        // A translation that lacks the placeholder gives no place for the number, so the English
        // text is used instead.
        if (text.find(placeholder) == std::wstring::npos) text = english;
        return text;
    };
    std::wstring before, after;
    if (!showResult) {
        // The placeholder only marks where to cut. With a saving of "1.25" the runs are "Your boot
        // time will be shortened by ", a green "1.25" and " seconds."
        SplitAt(numbered(L"MaySpeedup", L"Your boot time will be shortened by %.2f seconds.", L"%.2f"), L"%.2f", before, after);
        SetRuns(lblinfo, {{before}, {GetSavedTime(), kGreen, true}, {after}});
        return;
    }
    SplitAt(numbered(L"TuneupDone", L"%d boot item(s) had been disabled.", L"%d"), L"%d", before, after);
    std::vector<TRun> runs{{before}, {std::to_wstring(handled_), kGreen, true}, {after}};
    if (failures_ > 0) {
        std::wstring b2, a2;
        SplitAt(numbered(L"TuneupFaile", L"%d boot item(s) can not be disabled.", L"%d"), L"%d", b2, a2);
        runs.push_back({L" " + b2});
        runs.push_back({std::to_wstring(failures_), kOrange, true});
        runs.push_back({a2});
    }
    SetRuns(lblinfo, runs);
}

// Starts a run over the ticked items and answers how many were handed to the worker; 0 means a run
// is already under way or nothing is ticked.
int TFrmTuneBoot::StartTuneup() {
    if (running_) return 0;
    failures_ = 0;
    std::vector<TTuneupItem> selection;
    for (int g = 0; g < 3; ++g) {
        auto nodes = ItemNodes(g);
        // Each group is walked from its end. As FillTree sorts the longest boot time first, items
        // of 5, 3 and 1 seconds are handed over as 1, 3, 5.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            if ((*it)->CheckState != csChecked) continue;
            const TBootItem* rec = ItemOf(*it);
            if (!rec) continue;
            selection.push_back(rec->Startup ? TTuneupItem{false, uStartupHelper::RecordKey(*rec->Startup)}
                                             : TTuneupItem{true, rec->Service->ServiceName});
            if (rec->Startup && rec->Startup->Kind == uStartupHelper::kKindTask &&
                uStartupHelper::IsOwnTrayTask(rec->Startup->Task.TaskName))
                mgr_.OwnTrayTaskOff();
            Host().AddChangedAppName(rec->Startup ? rec->Startup->Name : rec->Service->ServiceName);
        }
    }
    if (selection.empty()) return 0;
    // Counted before the selection is moved into the thread, which leaves it empty here.
    handled_ = static_cast<int>(selection.size());
    // Set before the worker starts, so that the state update on its start message keeps the button
    // off.
    running_ = true;
    btnTuneup->SetEnabled(false);
    tvBoot->SetEnabled(false);   // the ticks stay as they are until the run reports
    tuneup_.reset();             // the last run's worker has sent its end already
    tuneup_ = std::make_unique<TTuneupThread>(Handle(), std::move(selection), mgr_.Startup(), mgr_.Services());
    tuneup_->Start();
    return handled_;
}

// Only an empty group gets the green word, at the right edge; its 30 pixel margin lines it up with
// the times of the item rows.
void TFrmTuneBoot::DrawGroup(TBitmap32& dst, TKelmTVItem* node) {
    const RECT r = node->ItemRect;
    if (r.right <= r.left) return;
    if (node->GetCount() == 0) {
        TFont f = Font();
        f.SetColor(kGreen);
        f.SetStyle(classlib::fsBold);
        DrawTextOnBmp32(dst, &f, RECT{r.left, r.top, r.right - 30, r.bottom}, Tr(L"Bootup", L"Optimal", L"Optimal"),
                        tfRight | tfVCenter | tfSingleLine | tfNoPrefix);
    }
}

// Paints an item's name, description and boot time over the default row. Rows without a record or
// a visible area are left alone.
void TFrmTuneBoot::DrawItem(TBitmap32& dst, TKelmTVItem* node) {
    const TBootItem* rec = ItemOf(node);
    const RECT r = node->ItemRect;
    if (!rec || r.right <= r.left || node->TextRect.left < 0) return;
    // The default caption is drawn over by the two lines.
    dst.FillRectS(RECT{node->TextRect.left, r.top + 1, r.right - 1, r.bottom - 1}, 0xFFFFFFFF);
    std::wstring name, description;
    TColor colour = kDark;
    if (rec->Service) {
        name = rec->Service->DisplayName.empty() ? rec->Service->ServiceName : rec->Service->DisplayName;
        description = rec->Service->Description;
        // A service that is not running is greyed, as is a startup item that is off.
        colour = rec->Service->CurrentState == SERVICE_RUNNING ? kDark : kGrey;
    } else {
        name = rec->Startup->Name;
        description = rec->Startup->Description;
        colour = rec->Startup->Enabled ? kDark : kGrey;
    }
    // Drawing also tells whether the description was cut; hints_ keeps that for the mouse handler.
    // In a row ending at 710 the text stops at 530 and the time takes 540 to 680, so the two never
    // overlap.
    hints_.Record(node, DrawTwoLines(dst, Font(), RECT{node->TextRect.left + 4, r.top, r.right - 180, r.bottom}, name,
                                     description, colour),
                  description);
    TFont f = Font();
    f.SetColor(kOrange);
    const std::wstring time = NodeTime(node);
    DrawTextOnBmp32(dst, &f, RECT{r.right - 170, r.top, r.right - 30, r.bottom}, time,
                    tfRight | tfVCenter | tfSingleLine | tfNoPrefix);
}
