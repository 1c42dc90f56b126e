/*
 * Builds the tune-up page and drives the rule engine behind it. Refresh is the centre: it has the
 * engine check its items again, rebuilds the two-level tree from them and hands the number still
 * pending to ShowSummary, which sets the header, tells the enclosing section and updates the
 * buttons. Tree nodes carry plain pointers in Data, group nodes to records in groups_ and item
 * nodes to items of engine_, so the tree is cleared before either is released. A tick lives twice,
 * as the node's CheckState and as the item's Selected; the second carries it across a rebuild.
 */
#include "app/tuneup/uFrmOptimizer.h"

#include <algorithm>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmScrollStyle.h"
#include "app/AppArt.h"
#include "app/MainSettings.h"
#include "app/shell/PageKit.h"
#include "app/tuneup/uStartupKit.h"
#include "public/LanguageTexts.h"
#include "classlib/SysUtils.h"
#include "classlib/Timer.h"
#include "public/Messages.h"

using namespace kelm;
using namespace uStartupKit;
using OptUtility::TOptItem;

namespace {

constexpr TColor kHighlight = 0x8080FF;
// Appended to DataFolder() as it stands, with no separator put between, both for loading and for
// saving.
constexpr const wchar_t* kIgnoreFile = L"OptIgnoreList.txt";
// The tool picture of each category (boot, system, network, stability, SSD).

std::function<std::wstring()>& RulesSource() {
    // A function-local static is built on the first call, so a setter can run before a page exists
    // and does not depend on the order in which files initialise their statics.
    static std::function<std::wstring()> source;
    return source;
}
std::function<void(OptUtility::TOptSettingsHelper&)>& EngineSetup() {
    static std::function<void(OptUtility::TOptSettingsHelper&)> setup;
    return setup;
}

}  // namespace

// Both setters act on engines made afterwards. The page's constructor makes its engine, so they
// have to be called before the page is created.
void TFrmOptimizer::SetRulesSource(std::function<std::wstring()> source) { RulesSource() = std::move(source); }
void TFrmOptimizer::SetEngineSetup(std::function<void(OptUtility::TOptSettingsHelper&)> setup) {
    EngineSetup() = std::move(setup);
}

// Bounds here are those of a 710 x 490 page; PlaceButtons later fits them to the captions and the
// real width. The tree stays empty until the first tick of tmrload.
TFrmOptimizer::TFrmOptimizer(classlib::TComponent* owner, IPageHost& host)
    : TPageFrame(owner, L"FrmOptimizer", &host) {
    SetBounds(0, 0, 710, 490);
    Font().SetName(L"Tahoma");
    Font().SetSize(9);

    pantop = PageKit::NewTopBar(this, this);
    ani1 = new TKelmAnimator(this);
    ApplyDefaultSkin(*ani1);
    ani1->AutoSize = false;
    ani1->SetBounds(10, 13, 48, 48);
    ani1->SetParent(pantop);
    lblinfo = new TKelmColorLabel(this);
    // Two lines of the summary end where the second line (lblinfoex, top 42) starts.
    lblinfo->SetBounds(64, 8, 480, 34);
    lblinfo->SetParent(pantop);
    lblinfoex = new TKelmLabel(this);
    lblinfoex->SetBounds(66, 42, 480, 18);
    lblinfoex->Font().SetColor(kGrey);
    lblinfoex->SetCaption(L"");
    lblinfoex->SetParent(pantop);
    btnoptimize = PageKit::NewButton(this, pantop, L"btnoptimize", L"Optimize", 580, 20, 110, 34);
    btnoptimize->Font().SetStyle(classlib::fsBold);
    btnoptimize->OnClick = [this](classlib::TObject*) { OptimizeClick(); };
    // The texts take the room the window gives them; the buttons follow its right edge.
    btnoptimize->Anchors = classlib::akTop | classlib::akRight;
    lblinfo->Anchors = classlib::akLeft | classlib::akTop | classlib::akRight;
    lblinfoex->Anchors = classlib::akLeft | classlib::akTop | classlib::akRight;

    pnlbottom = PageKit::NewBottomBar(this, this, 459);
    btnall = PageKit::NewButton(this, pnlbottom, L"btnall", L"Select All", 10, 4, 100, 24);
    btnnone = PageKit::NewButton(this, pnlbottom, L"btnnone", L"Select None", 120, 4, 100, 24);
    btnDefault = PageKit::NewButton(this, pnlbottom, L"btnDefault", L"System Default", 580, 4, 120, 24);
    btnDefault->Anchors = classlib::akTop | classlib::akRight;
    // SetAllChecked leaves the buttons alone, so they are brought up to date after it.
    btnall->OnClick = [this](classlib::TObject*) {
        SetAllChecked(0);
        UpdateButtons();
    };
    btnnone->OnClick = [this](classlib::TObject*) {
        SetAllChecked(1);
        UpdateButtons();
    };
    btnDefault->OnClick = [this](classlib::TObject*) { DefaultClick(); };

    il1 = new TKelmBMP32List(this);
    il1->ImgWidth = 22;
    il1->ImgHeight = 22;
    // Five pictures, indexes 0 to 4: the range DrawNode clamps a category to.
    for (int i = 0; i < 5; ++i) il1->AddBitmap(AppArt::TuneCategoryIcon(i), L"", false);

    tvopt = new TKelmTreeView(this);
    ApplyDefaultSkin(*tvopt, new TKelmScrollStyle(this), nullptr);
    tvopt->SetBounds(0, 75, 710, 384);
    tvopt->SetAlign(classlib::TAlign::alClient);
    tvopt->SetBorderColor(classlib::clNone);
    tvopt->SetFontStyle(MakeTreeFonts(this));
    tvopt->ShowCheckBox = true;
    tvopt->ShowButton = false;
    tvopt->OnMeasureItem = [](TKelmTVItem* item, int, int& height) { height = item->Level == 0 ? 36 : 28; };
    tvopt->OnShowCheckBox = [](classlib::TObject*, TKelmTVItem* item, bool& show) { show = item->Level > 0; };
    tvopt->OnShowPlusButton = [](classlib::TObject*, TKelmTVItem*, bool& show) { show = false; };
    tvopt->OnItemLeftDraw = [](TKelmTVItem* item, int, int& left) { left = item->Level == 0 ? 10 : 30; };
    // Copies the tick into the item, because OptimizeClick goes by Selected and Refresh restores
    // ticks from it. Group nodes are left out: their Data is the page's own record, not an engine
    // item.
    tvopt->OnItemCheck = [this](classlib::TObject*, TKelmTVItem* node) {
        if (node->Level > 0 && node->Data) static_cast<TOptItem*>(node->Data)->Selected = node->CheckState == csChecked;
        UpdateButtons();
    };
    // Group rows are painted wholly by DrawNode. Item rows keep the tree's own drawing, and
    // DrawNode adds the state word afterwards through OnAfterItemDraw.
    tvopt->OnItemOwnerDraw = [this](TBitmap32& dst, int, TKelmTVItem* node, bool& defaultDraw) {
        if (node->Level != 0) return;
        defaultDraw = false;
        DrawNode(dst, node);
    };
    tvopt->OnAfterItemDraw = [this](TBitmap32& dst, int, TKelmTVItem* node, bool&) {
        if (node->Level > 0) DrawNode(dst, node);
    };
    tvopt->OnAfterDraw = [this](TBitmap32& dst, const RECT& r) { DrawEmpty(dst, r); };
    tvopt->SetParent(this);

    tmrload = new classlib::TTimer(this);
    tmrload->SetInterval(100);
    tmrload->SetEnabled(false);
    // Switched off first, so it fires once for each start, and FormShow can tell from Enabled()
    // whether the first listing is still to come.
    tmrload->OnTimer = [this](classlib::TObject*) {
        tmrload->SetEnabled(false);
        Refresh(true);
    };

    ani1->SetStatus(Wainfo);
    CreateEngine();
    // Not ApplyLanguage, which would also run Refresh and check the items before the page has been
    // shown.
    ApplyTexts();
}

TFrmOptimizer::~TFrmOptimizer() {
    // The tree's nodes point into the group list and the engine: the tree goes first.
    if (tvopt) tvopt->Clear();
}

// Does nothing when an engine is there already. The ignore list is shared, not the page's own: a
// file that is absent or cannot be read leaves its present content untouched, and blank lines of
// the file are dropped.
void TFrmOptimizer::CreateEngine() {
    if (engine_) return;
    rules_ = std::make_unique<classlib::TMemIniFile>();
    // RulesSource() answers the stored function, which tests false when none is set; the second
    // pair of parentheses calls it.
    rules_->SetText(RulesSource() ? RulesSource()() : OptUtility::LoadRulesResource(OptUtility::kOptRulesResource));
    const std::wstring ignore = Host().DataFolder() + kIgnoreFile;
    if (classlib::FileExists(ignore)) {
        classlib::TStringList lines;
        if (lines.LoadFromFile(ignore)) {
            OptUtility::OptIgnoreList().Clear();
            for (int i = 0; i < lines.Count(); ++i)
                if (!classlib::Trim(lines[i]).empty()) OptUtility::OptIgnoreList().Add(lines[i]);
        }
    }
    // The engine gets a plain pointer while rules_ keeps the ownership, so the rules have to
    // outlive the engine. Members are destroyed in reverse order of declaration, which also
    // ensures this when the page goes without SaveAndFree.
    engine_ = std::make_unique<OptUtility::TOptSettingsHelper>(rules_.get());
    if (EngineSetup()) EngineSetup()(*engine_);
}

// The order matters: nodes first, then the group records and the engine they point into, then the
// rules the engine was given. With engine_ null afterwards, Refresh, OptimizeClick and
// DefaultClick return at once.
void TFrmOptimizer::SaveAndFree() {
    tvopt->Clear();
    ClearGroups();
    engine_.reset();
    rules_.reset();
    auto& list = OptUtility::OptIgnoreList();
    if (list.Count() > 0) list.SaveToFile(Host().DataFolder() + kIgnoreFile, true);
}

// Destroys the records that the group nodes point to, so both callers clear the tree just before.
void TFrmOptimizer::ClearGroups() { groups_.clear(); }

// The first show only starts the timer; the items are checked about 100 ms later, outside this
// call. Another show while the timer still runs adds no refresh, since the pending tick does the
// full one.
void TFrmOptimizer::FormShow() {
    if (!firstShow_) {
        firstShow_ = true;
        tmrload->SetEnabled(true);
    } else if (!tmrload->Enabled()) {
        // Shown again: the items as they are now (the checkup or another program may have changed
        // them since); the ticks stay as the user left them.
        Refresh(false);
    }
    UpdateButtons();
}

// Captions are stored in the nodes and StateRoom measures with the page's font, so the tree is
// rebuilt after the new face and size are set. The ticks are kept.
void TFrmOptimizer::ApplyLanguage() {
    ApplyTexts();
    Refresh(false);
}

void TFrmOptimizer::ApplyTexts() {
    const std::wstring face = FontFace();
    Font().SetName(face);
    Font().SetSize(FontSize());
    for (TKelmButton* b : {btnoptimize, btnDefault, btnall, btnnone}) {
        b->Font().SetName(face);
        // FontStyle may be null; when there is one, its four state fonts need the new face as well
        // as the button's own font.
        if (b->FontStyle())
            for (TFont* f : {&b->FontStyle()->FontNormal, &b->FontStyle()->FontOver, &b->FontStyle()->FontDown,
                             &b->FontStyle()->FontDisable})
                f->SetName(face);
        // The key is joined from the form's and the button's name, as in
        // "FrmOptimizer.btnall.caption", so renaming a button in the constructor also changes the
        // key it is looked up by.
        b->SetCaption(Tr(L"Translation", FormName() + L"." + b->Name + L".caption", b->Caption()));
    }
    lblinfoex->Font().SetName(face);
    // Has to follow the captions, because the widths are measured from them.
    PlaceButtons();
    pnlbottom->Redraw();
}

// A button is as wide as its caption plus 30: a 60 px caption gives btnall 90 px, from 10 to 100,
// and btnnone starts at 110. While a bar has no width yet, the page's width stands in for it.
// btnoptimize keeps its width and only moves.
void TFrmOptimizer::PlaceButtons() {
    auto width = [](TKelmButton* b) { return TextExtentOf(&b->Font(), b->Caption()).cx + 30; };
    btnall->SetBounds(10, 4, width(btnall), 24);
    btnnone->SetBounds(btnall->Left() + btnall->Width() + 10, 4, width(btnnone), 24);
    const int w = pnlbottom->Width() > 0 ? pnlbottom->Width() : Width();
    btnDefault->SetBounds(w - 30 - width(btnDefault), 4, width(btnDefault), 24);
    const int top = pantop->Width() > 0 ? pantop->Width() : Width();
    btnoptimize->SetBounds(top - 20 - btnoptimize->Width(), btnoptimize->Top(), btnoptimize->Width(), btnoptimize->Height());
    // On a 710 px bar the 110 px button starts at 580, which leaves 580 - 8 - 64 = 508 px for the
    // texts. The floor of 120 keeps the width from turning tiny or negative on a narrow page.
    const int infoWidth = std::max(120, btnoptimize->Left() - 8 - lblinfo->Left());
    lblinfo->SetBounds(lblinfo->Left(), lblinfo->Top(), infoWidth, lblinfo->Height());
    lblinfoex->SetBounds(lblinfoex->Left(), lblinfoex->Top(), infoWidth, lblinfoex->Height());
}

// Answers null for a category met for the first time; Refresh then adds its group. Groups
// therefore stand in the order in which the engine first lists their categories.
TKelmTVItem* TFrmOptimizer::FindGroup(int category) {
    for (int i = 0; i < tvopt->GetCount(); ++i) {
        TKelmTVItem* node = tvopt->GetItem(i);
        if (node->Data && static_cast<TOptItem*>(node->Data)->Category == category) return node;
    }
    return nullptr;
}

// Answers 0 when there is no engine. The count takes in every item not optimised, ticked or not.
int TFrmOptimizer::Refresh(bool resetSelection) {
    if (!engine_) return 0;
    PlaceButtons();
    tvopt->BeginUpdate();
    tvopt->Clear();
    ClearGroups();
    engine_->CheckItems();
    int pending = 0;
    for (int i = 0; i < engine_->GetCount(); ++i) {
        TOptItem* item = engine_->GetItem(i);
        if (!item->Optimized) ++pending;
        // Without a reset Selected keeps its value, and the new node below takes its tick from it,
        // although the node the user ticked is gone.
        if (resetSelection) item->Selected = !item->Optimized;
        TKelmTVItem* group = FindGroup(item->Category);
        if (!group) {
            // The group's record is a TOptItem too, so Data has one type at both levels. Moving
            // the unique_ptr into groups_, or the vector growing, does not move the record, so the
            // address in Data stays good.
            auto rec = std::make_unique<TOptItem>();
            rec->Name = OptUtility::GetOptCategoryName(item->Category);
            rec->Caption = Tr(L"Tuneup", rec->Name, OptUtility::GetOptCategoryCaption(rec->Name));
            rec->Category = item->Category;
            rec->Optimized = false;
            group = tvopt->AddItem();
            group->Data = rec.get();
            group->SetCaption(rec->Caption);
            groups_.push_back(std::move(rec));
            group->SetExpanded(true);
        }
        auto* node = new TKelmTVItem();
        group->AddChild(node);
        node->Data = item;
        node->SetCheckState(item->Selected ? csChecked : csUnchecked);
        node->SetCaption(Tr(L"Tuneup", item->Name, item->Caption));
        // Room for the item's state at the row's end: a caption too long for the row is shortened
        // (its whole text the row's hint), never its state.
        node->RightSpace = StateRoom();
        group->SetExpanded(true);
    }
    tvopt->EndUpdate();
    // After the tree is complete, because the summary ends in UpdateButtons, which counts the new
    // nodes.
    ShowSummary(pending, false);
    return pending;
}

// The pointers hold until the tree is next cleared, so a caller must not use them after Refresh.
std::vector<TKelmTVItem*> TFrmOptimizer::ItemNodes() const {
    std::vector<TKelmTVItem*> nodes;
    for (int i = 0; i < tvopt->GetCount(); ++i) {
        TKelmTVItem* group = tvopt->GetItem(i);
        for (int j = 0; j < group->GetCount(); ++j) nodes.push_back(group->GetItem(j));
    }
    return nodes;
}

// With three items ticked, one of them already optimised, the answer is 3, or 2 with pendingOnly.
int TFrmOptimizer::CountChecked(bool pendingOnly) const {
    int n = 0;
    for (TKelmTVItem* node : ItemNodes()) {
        if (node->CheckState != csChecked) continue;
        const auto* item = static_cast<const TOptItem*>(node->Data);
        if (!pendingOnly || (item && !item->Optimized)) ++n;
    }
    return n;
}

// Sets node and item together, since OptimizeClick reads Selected and the counts read the nodes.
// Items already optimised are ticked too: OptimizeClick skips them, DefaultClick does not.
void TFrmOptimizer::SetAllChecked(int mode) {
    tvopt->BeginUpdate();
    for (TKelmTVItem* node : ItemNodes()) {
        node->SetCheckState(mode == 0 ? csChecked : csUnchecked);
        if (node->Data) static_cast<TOptItem*>(node->Data)->Selected = mode == 0;
    }
    tvopt->EndUpdate();
}

// "Optimize" needs a ticked item that is still pending; "System Default" is content with any
// ticked one.
void TFrmOptimizer::UpdateButtons() {
    const bool any = tvopt->GetCount() > 0;
    btnall->SetEnabled(any);
    btnnone->SetEnabled(any);
    btnoptimize->SetEnabled(CountChecked(true) > 0);
    btnDefault->SetEnabled(CountChecked(false) > 0);
}

void TFrmOptimizer::OptimizeClick() {
    if (!engine_) return;
    if (tvopt->GetCount() == 0) {
        Host().ShowMessageBox(2, Tr(L"Tuneup", L"NoOptItem", L"There is no item can be optimized."), 4);
        return;
    }
    if (CountChecked(false) == 0) {
        Host().ShowMessageBox(2, Tr(L"Tuneup", L"NoSelectedItem", L"You should to choose at least one item to optimize."), 4);
        return;
    }
    OptUtility::OptIgnoreList().Clear();
    // The state as it is now: an item optimised since the page last looked is neither applied
    // again nor counted.
    engine_->CheckItems();
    // These pointers are read again after Refresh, so the page relies on CheckItems updating the
    // engine's items in place.
    std::vector<const TOptItem*> applied;
    for (int i = 0; i < engine_->GetCount(); ++i) {
        TOptItem* item = engine_->GetItem(i);
        if (!item->Selected || item->Optimized) continue;
        // The second argument picks the direction: false writes the tweak, true the default, as in
        // DefaultClick.
        engine_->ApplyItem(*item, false);
        applied.push_back(item);
    }
    // Checks everything again, which renews each Optimized flag, and tells the section how many
    // are still pending. ShowSummary below then replaces the header text with the result.
    Refresh(false);
    // Only what was not optimised before and the check finds optimised now counts, and the total
    // is on disk at once.
    MainSettings::TCleanCounts counts;
    // With five items applied and one still found not optimised, 4 is counted.
    counts.Tuneups = std::count_if(applied.begin(), applied.end(), [](const TOptItem* item) { return item->Optimized; });
    MainSettings::AddCleanCounts(Host().Ini(), Host().Settings(), counts);
    ShowSummary(static_cast<int>(counts.Tuneups), true);
}

// Writes the default for every ticked item, whatever its state. Refresh comes after the loop
// because it destroys the nodes the loop walks.
void TFrmOptimizer::DefaultClick() {
    if (!engine_) return;
    for (TKelmTVItem* node : ItemNodes())
        if (node->CheckState == csChecked && node->Data) engine_->ApplyItem(*static_cast<TOptItem*>(node->Data), true);
    Refresh(false);
}

// The meaning of count depends on afterOptimize: items just optimised when it is true, items still
// pending when it is false.
void TFrmOptimizer::ShowSummary(int count, bool afterOptimize) {
    const int size = FontSize() + 1;
    auto numbered = [&](const wchar_t* key, const wchar_t* english, const std::wstring& lead,
                        const wchar_t* englishForOne = nullptr) {
        std::wstring text = Tr(L"Tuneup", key, english);
        // A translation without "%d" has no place for the number, so the English text is taken
        // instead.
        if (text.find(L"%d") == std::wstring::npos) text = english;
        if (englishForOne) text = LanguageTexts::ForCount(text, count, english, englishForOne);
        std::wstring before, after;
        // For a count of 5 the runs are " The following ", "5" and " items can be optimized.",
        // with only the number in the highlight colour.
        SplitAt(lead + text, L"%d", before, after);
        SetRuns(lblinfo, {{before, kDark, true}, {std::to_wstring(count), kHighlight, true}, {after, kDark, true}}, size);
    };
    lblinfoex->SetCaption(L"");
    // The one-colour "all done" text may take two lines; texts of several runs keep to one.
    lblinfo->SetWordBreak(!(afterOptimize && count > 0) && count <= 0);
    if (afterOptimize && count > 0) {
        numbered(L"ItemsOptimized", L"%d items have been optimized.", L"", L"%d item has been optimized.");
        lblinfoex->SetCaption(Tr(L"Tuneup", L"TakeEff", L"Some changes will not come into effect until reboot your PC."));
        ani1->SetStatus(WaWarning);
    } else if (count <= 0) {
        SetRuns(lblinfo,
                {{Tr(L"Tuneup", L"NoItems",
                     L"Congratulations! All items have been optimized; nothing more can be optimized."),
                  kGreen, true}},
                size);
        ani1->SetStatus(WaWarning);
    } else {
        numbered(L"OptItems", L"The following %d items can be optimized.", L" ", L"The following %d item can be optimized.");
        ani1->SetStatus(Wainfo);
        lastPosted_ = count;
        // The section is two parents up; while either parent is absent nothing is posted.
        // PostMessageW returns at once, so the section handles the count after this method has
        // gone on.
        if (classlib::TWinControl* panel = Parent())
            if (classlib::TWinControl* section = panel->Parent())
                PostMessageW(section->Handle(), msg::WM_SECTION_COUNT_LAST, static_cast<WPARAM>(count), 0);
    }
    if (count == 0) {
        lastPosted_ = 0;
        if (classlib::TWinControl* panel = Parent())
            if (classlib::TWinControl* section = panel->Parent())
                PostMessageW(section->Handle(), msg::WM_SECTION_COUNT_LAST, 0, 0);
    }
    UpdateButtons();
    pantop->Redraw();
}

// Takes the wider word, so the room is the same in both states. For a 70 px word it is 84:
// DrawNode starts the word at the latest 76 px before the row's end and stops 4 px before it,
// which leaves 72 px for the word.
int TFrmOptimizer::StateRoom() {
    const int word = std::max<int>(TextExtentOf(&Font(), Tr(L"DiskDefrag", L"Optimized", L"Optimized")).cx,
                                   TextExtentOf(&Font(), Tr(L"Message", L"Unoptimized", L"Unoptimized")).cx);
    return word + 14;
}

void TFrmOptimizer::DrawNode(TBitmap32& dst, TKelmTVItem* node) {
    const RECT r = node->ItemRect;
    if (r.right <= r.left) return;
    // A copy, so the style and colour set below do not reach the page's own font.
    TFont f = Font();
    if (node->Level == 0) {
        const auto* group = static_cast<const TOptItem*>(node->Data);
        const int icon = group ? std::clamp(group->Category, 0, 4) : 0;
        // Centred by height: in a 36 px group row the 22 px picture starts 7 px down.
        il1->DrawTo(dst, r.left + 30, r.top + ((r.bottom - r.top) - 22) / 2, icon, true);
        f.SetStyle(classlib::fsBold);
        f.SetColor(kDark);
        DrawTextOnBmp32(dst, &f, RECT{r.left + 60, r.top, r.right - 10, r.bottom}, node->Caption,
                        tfLeft | tfVCenter | tfSingleLine | tfNoPrefix | tfEndEllipsis);
        return;
    }
    const auto* item = static_cast<const TOptItem*>(node->Data);
    if (!item) return;
    // The caption's left edge as the tree laid it out; failing that 4 px past the check box, and
    // with neither a fixed 54 px indent.
    const int textLeft = node->TextRect.left >= 0 ? node->TextRect.left : (node->CheckRect.right > 0 ? node->CheckRect.right + 4 : r.left + 54);
    const bool done = item->Optimized;
    const std::wstring word = done ? Tr(L"DiskDefrag", L"Optimized", L"Optimized") : Tr(L"Message", L"Unoptimized", L"Unoptimized");
    f.SetStyle(0);
    f.SetColor(done ? kGreen : kOrange);
    // Right after the caption, or where the caption was cut off for it.
    const int x = std::min<int>(textLeft + TextExtentOf(&Font(), node->Caption).cx + 10, r.right - node->RightSpace + 8);
    DrawTextOnBmp32(dst, &f, RECT{x, r.top, r.right - 4, r.bottom}, word, tfLeft | tfVCenter | tfSingleLine | tfNoPrefix);
}

// Runs after each drawing of the tree but paints only over an empty one, and not before the first
// show or after the engine is freed.
void TFrmOptimizer::DrawEmpty(TBitmap32& dst, const RECT& r) {
    if (tvopt->GetCount() > 0 || !engine_ || !firstShow_) return;
    const TBitmap32& pic = ani1->ImgStatus;
    // ImgStatus holds its pictures side by side: four in a 192 px strip make cells of 48 px, and
    // the third, drawn below, spans 96 to 144. With no pictures the cell is 0 and only the text is
    // drawn.
    const int cell = ani1->StatusCount > 0 ? pic.Width() / ani1->StatusCount : 0;
    TFont f = Font();
    f.SetSize(FontSize() + 2);
    f.SetColor(kGrey);
    const std::wstring text = Tr(L"Msg", L"PowerOpt", L"All have Optimized!");
    const SIZE ext = TextExtentOf(&f, text);
    // Centres picture, 4 px gap and text as one block, 10 px above the true middle: in 384 px,
    // with a 48 px picture and 16 px text, it starts at (364 - 68) / 2 = 148.
    const int top = r.top + ((r.bottom - r.top - 20) - (pic.Height() + 4 + ext.cy)) / 2;
    if (cell > 0) {
        const int px = r.left + ((r.right - r.left) - cell) / 2;
        dst.Draw(RECT{px, top, px + cell, top + pic.Height()}, RECT{2 * cell, 0, 3 * cell, pic.Height()}, pic);
    }
    const int ty = top + pic.Height() + 4;
    DrawTextOnBmp32(dst, &f, RECT{r.left, ty, r.right, ty + ext.cy * 2}, text, tfCenter | tfNoPrefix);
}
