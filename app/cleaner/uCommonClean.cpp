/*
 * Searches the computer for useless files and usage traces, lists them in a tree and cleans what
 * is ticked, with a TTrashHelper engine doing the work. The tree has two top rows, then groups,
 * categories and found entries; each row's Data borrows a record of its own level, so rows must go
 * before their records do. A run starts in StartScan or StartClean, and the engine reports back
 * through WM_TRASH_NOTIFY, which WndProc passes to OnEngineMessage for the whole run and for
 * single categories. The end of a run sums the totals up the tree, shows the result lines and
 * turns the main button between scanning and cleaning. Ticks are kept twice, in the rows and in
 * the engine's items, and have to change together.
 */
#include "app/cleaner/uCommonClean.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "app/AppArt.h"
#include "app/DataMsg.h"
#include "app/DialogSeam.h"
#include "app/shell/PageKit.h"
#include "classlib/DateUtils.h"
#include "classlib/SafeFormat.h"
#include "classlib/SysUtils.h"
#include "engines/BrowserCacheFinder.h"
#include "engines/OptUtility.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"
#include "public/PublicFuns.h"
#include "public/ShellHelpers.h"
#include "public/UserShell.h"

using namespace kelm;
using classlib::TColor;

namespace {

// The values hold blue in the high byte and red in the low one, as a Windows COLORREF does:
// kOrange, 0x0071E4, is red E4, green 71 and blue 00.
const TColor kDark = 0x282828;
const TColor kOrange = 0x0071E4;
const TColor kGreen = 0x1E6D31;
const TColor kRed = 0x0615B1;
const TColor kBlue = 0xA2651A;

std::wstring Tr(const std::wstring& section, const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(section, key, def);
}
std::wstring Msg(const std::wstring& key, const std::wstring& def) { return Tr(L"Message", key, def); }
std::wstring Fmt(const std::wstring& key, const std::wstring& def, std::initializer_list<classlib::FormatArg> args) {
    return classlib::SafeFormat(Msg(key, def), def, args);
}

// Internet Explorer's categories, by their rule names.
bool IsIECategory(const std::wstring& t) {
    // The comparison is exact, so each name here has to equal a category's TranName letter for
    // letter, whatever its spelling. CheckRunningBrowser uses the answer to tie a category to
    // Internet Explorer.
    for (const wchar_t* n : {L"IECahce", L"IECookies", L"DOMStoreCookies", L"IEHistory", L"IEAddressBarHistory", L"IEForm",
                             L"IEPass"})
        if (t == n) return true;
    return false;
}

// Types 0, 3 and 4 add their bytes to the totals and fill the first half of the report.
// NodeStatusText and CleanResultText test for types 1 and 2 instead to choose the trace wording,
// so a new type has to be placed in both tests.
bool IsJunkRuleType(int t) { return t == 0 || t == 3 || t == 4; }

// A counted text: one in the singular while the text is the English one.
struct TCounted {
    // The key is looked up in the Message section, with Plural handed along as the default text.
    const wchar_t* Key;
    const wchar_t* Plural;
    const wchar_t* Singular;
};
const TCounted kTrashFound{L"TrashFound", L"%d files were found, a total of %s.", L"%d file was found, a total of %s."};
const TCounted kTraceFound{L"TraceFound", L"%d traces were found.", L"%d trace was found."};
const TCounted kTrashRemoved{L"TrashRemoved", L"%d files were removed, free disk space: %s.",
                             L"%d file was removed, free disk space: %s."};
const TCounted kTraceRemoved{L"TraceRemoved", L"%d traces were removed.", L"%d trace was removed."};
const TCounted kTotalTraces{L"TotalTraces", L"A total of %d traces were found.", L"A total of %d trace was found."};
const TCounted kCanFreeSpace{L"CanFreeSpace", L"A total of %d files were found, you may save %s drive space.",
                             L"A total of %d file was found, you may save %s drive space."};
const TCounted kTracesInSection{L"FindTracesSection", L"%d traces were found in this section",
                                L"%d trace was found in this section"};
// NodeStatusText reads the same key, FindFilesSize, for a single category but with another
// default, so one translation serves the group line and the category line.
const TCounted kFilesInSection{L"FindFilesSize", L"%d files were found, a total of %s",
                               L"%d file was found, a total of %s"};
const TCounted kTracesRemovedHere{L"TracesRemovedHere", L"%d traces removed", L"%d trace removed"};
const TCounted kFilesRemovedHere{L"FilesRemovedHere", L"%d files removed, %s", L"%d file removed, %s"};

// The text comes back with its placeholders still in it. ShowResultLines needs it so, because
// AddRuns replaces them itself to colour the numbers; CountedLine is the variant that fills them
// in.
std::wstring CountedText(const TCounted& t, int64_t count) {
    return LanguageTexts::ForCount(Msg(t.Key, t.Plural), count, t.Plural, t.Singular);
}
// The fallback format has to match the chosen number, so a count of 1 takes the singular and 0 or
// 2 the plural. Count and size are both passed even where the text has a %d alone; the size is
// then empty.
std::wstring CountedLine(const TCounted& t, int64_t count, const std::wstring& size = L"") {
    return classlib::SafeFormat(CountedText(t, count), count == 1 ? t.Singular : t.Plural, {count, size});
}
std::wstring TrashFoundLine(int64_t count, const std::wstring& size) { return CountedLine(kTrashFound, count, size); }

using PageKit::LocalDateTimeText;

using PageKit::NewButton;

}  // namespace

// The later steps lean on the earlier ones: LoadFailedEntries and LoadRules read config_,
// CreateEngine needs the filled rules_ and the tree control, and ShowAdvice needs config_ and
// settingsLoadedAt_ as well as the labels. Keep that order when adding a control or a setting.
TFrmCommon::TFrmCommon(classlib::TComponent* owner, IPageHost& host) : TPageFrame(owner, L"FrmCommon", &host) {
    SetBounds(0, 0, 710, 490);
    Font().SetName(L"Tahoma");
    Font().SetSize(9);
    ShellRun = [this](const std::wstring& file, const std::wstring& params) {
        UserShell::Open(file, params);
    };

    pantop = PageKit::NewTopBar(this, this);
    ani1 = new TKelmAnimator(this);
    ApplyDefaultSkin(*ani1);
    ani1->AutoSize = false;
    ani1->DrawInterval = 33;
    ani1->SetBounds(16, 13, 48, 48);
    ani1->SetParent(pantop);
    lblstat = new TKelmLabel(this);
    lblstat->SetBounds(76, 14, 460, 20);
    lblstat->Font().SetName(L"Tahoma");
    lblstat->Font().SetSize(10);
    lblstat->Font().SetStyle(classlib::fsBold);
    lblstat->Font().SetColor(kDark);
    lblstat->SetParent(pantop);
    // The bar lies in the same strip as lblstat (22 to 28 inside 14 to 34), so the two take turns:
    // the start of a run hides the label and shows the bar, and the end of the run does the
    // reverse.
    g1 = PageKit::NewScanProgress(this, pantop, 76, 22, 460, 6);
    lblinfo = new TKelmColorLabel(this);
    lblinfo->SetBounds(76, 38, 370, 34);
    lblinfo->SetWordBreak(true);
    lblinfo->SetParent(pantop);
    // No click handler is set for btnScan here. UpdateButtons gives it StartScan or StartClean
    // together with the matching caption.
    const PageKit::TScanButtons scan = PageKit::NewScanButtons(this, pantop, L"Start Scan", 560, 20, 450, 48, 100, 22);
    btnScan = scan.Scan;
    btncancel = scan.Cancel;
    btnrescan = scan.Rescan;
    btncancel->OnClick = [this](classlib::TObject*) { StopEngine(); };
    btnrescan->OnClick = [this](classlib::TObject*) { StartScan(); };
    // The texts and the progress take the room the window gives them; the buttons follow its right edge.
    for (classlib::TControl* c : std::initializer_list<classlib::TControl*>{lblstat, g1, lblinfo})
        c->Anchors = classlib::akLeft | classlib::akTop | classlib::akRight;

    pnlbottom = PageKit::NewBottomBar(this, this, 459);
    btnre = NewButton(this, pnlbottom, L"btnre", L"Recommended", 10, 4, 110, 24);
    btnall = NewButton(this, pnlbottom, L"btnall", L"Select All", 130, 4, 100, 24);
    btnnone = NewButton(this, pnlbottom, L"btnnone", L"Select None", 240, 4, 100, 24);
    btnre->OnClick = [this](classlib::TObject*) { SelectItems(3); };
    btnall->OnClick = [this](classlib::TObject*) { SelectItems(0); };
    btnnone->OnClick = [this](classlib::TObject*) { SelectItems(1); };

    pht1 = new TKelmPanelHint(this);
    ApplyDefaultSkin(*pht1);
    pht1->SetBounds(0, 75, 710, kHintHeight);
    pht1->SetAlign(classlib::TAlign::alTop);
    pht1->SetParent(this);
    pht1->Hide();

    ilcommon = new TKelmBMP32List(this);
    BuildImages();
    treeFonts_ = new TKelmFontStyle(this);
    tvdc = new TKelmTreeView(this);
    ApplyDefaultSkin(*tvdc, new TKelmScrollStyle(this), nullptr);
    tvdc->SetBounds(0, 105, 710, 354);
    tvdc->SetAlign(classlib::TAlign::alClient);
    tvdc->SetBorderColor(classlib::clNone);
    tvdc->ShowCheckBox = true;
    tvdc->SetFontStyle(treeFonts_);
    tvdc->SetImagelist(ilcommon);
    // Row heights go by depth: 32 for level 0, then 30, 24 and 20 for level 3. The clamp keeps any
    // other level inside the four-element table.
    tvdc->OnMeasureItem = [](TKelmTVItem* item, int, int& height) {
        static const int kHeights[4] = {32, 30, 24, 20};
        height = kHeights[std::clamp(item->Level, 0, 3)];
    };
    // Top rows and entries carry no box. SelectItems gives the entries their category's tick, and
    // a new entry row takes its tick from the engine's record.
    tvdc->OnShowCheckBox = [](classlib::TObject*, TKelmTVItem* item, bool& show) {
        show = item->Level == kGroupLevel || item->Level == kCategoryLevel;
    };
    tvdc->OnShowPlusButton = [](classlib::TObject*, TKelmTVItem* item, bool& show) {
        show = item->Level == kGroupLevel || item->Level == kCategoryLevel;
    };
    tvdc->OnItemExpanding = [this](classlib::TObject*, TKelmTVItem*, bool& allow) {
        allow = !(engine_ && engine_->Busy);
    };
    tvdc->OnItemCheck = [this](classlib::TObject*, TKelmTVItem* node) { OnItemCheck(node); };
    // The row is selected first because GoToItem works on selected_ and takes no row of its own.
    tvdc->OnItemDbClick = [this](classlib::TObject*, TKelmTVItem* node) {
        SelectNode(node);
        GoToItem();
    };
    // A right click selects the row under the mouse before the menu opens, so the menu's enabled
    // items and its commands refer to that row. The coordinates are the tree's; ShowPopupMenu
    // converts them.
    tvdc->OnItemMouseUp = [this](classlib::TObject*, TKelmTVItem* node, TMouseButton button, TShiftState, int x,
                                 int y) {
        SelectNode(node);
        if (button == TMouseButton::mbRight) ShowPopupMenu(x, y);
    };
    // Top rows are painted by the page alone. The default drawing is turned off even while the
    // page is not showing, in which case nothing is drawn for them.
    tvdc->OnItemOwnerDraw = [this](TBitmap32& dst, int, TKelmTVItem* node, bool& defaultDraw) {
        if (node->Level != kTopLevel) return;
        defaultDraw = false;
        if (PageShowing()) DrawTopNode(dst, node);
    };
    tvdc->OnAfterItemDraw = [this](TBitmap32& dst, int, TKelmTVItem* node, bool&) { DrawNodeStatus(dst, node); };
    tvdc->SetParent(this);

    // The cleaning settings of the data module, or the page's own.
    Tdm1* dm = Host().DataModule();
    // config_ points either into the data module or at ownConfig_, so the rest of the page need
    // not ask which it is. The data module's settings are borrowed and not released here.
    if (dm) {
        config_ = &dm->CleanConfig;
        settingsLoadedAt_ = dm->LoadedAt;
    } else {
        ownConfig_ = std::make_unique<TCleanConfig>();
        config_ = ownConfig_.get();
        settingsLoadedAt_ = classlib::Now();
        // ShowAdvice takes a last-clean time equal to settingsLoadedAt_ as the sign that no clean
        // is on record, so the page's own settings start in that state.
        config_->CommonLastTime = settingsLoadedAt_;
    }
    failed_.Duplicates = classlib::TStringList::Dup::Ignore;
    LoadFailedEntries();
    // engine_ is still null here. UpdateButtons and HasFoundEntries allow for that and treat it as
    // idle with nothing found, which gives the button its Start Scan role.
    UpdateButtons(false);
    LoadRules();
    CreateEngine();
    TranslateControls();
    ShowAdvice();
}

TFrmCommon::~TFrmCommon() {
    // The engine reports to this window: it is stopped and waited for first.
    engine_.reset();
}

// ---- set-up -------------------------------------------------------------------------------------

void TFrmCommon::BuildImages() {
    ilcommon->ImgWidth = 20;
    ilcommon->ImgHeight = 20;
    // Icon i gets list index i and the name BMP_ followed by i + 1, so index 0 is BMP_1 and index
    // 7 is BMP_8. A group's Image is used directly as the index into this list.
    for (int i = 0; i < 8; ++i) ilcommon->AddBitmap(AppArt::CleanGroupIcon(i), L"BMP_" + std::to_wstring(i + 1), false);
}

void TFrmCommon::SetAnimation(bool cleaning) {
    // The scanning and cleaning strips of the default look.
    // Scanning and cleaning share the working strip of the default look; it is reloaded each time.
    (void)cleaning;
    ApplyDefaultSkin(*ani1);
    ani1->AutoSize = false;
}

// Fills failed_ from the file named in the settings, dropping blank lines; an unset name or an
// absent file leaves the list empty. BeginScan adds these entries to the exclusions of a scan.
void TFrmCommon::LoadFailedEntries() {
    failed_.Clear();
    if (!config_->FailToRemoveFile.empty() && classlib::FileExists(config_->FailToRemoveFile)) {
        classlib::TStringList lines;
        lines.LoadFromFile(config_->FailToRemoveFile);
        for (const auto& l : lines)
            if (!classlib::Trim(l).empty()) failed_.Add(l);
    }
}

// Builds the rule text in layers: the built-in resource first, then QeltTestCfg.ini in its place
// if that file exists, then the lines of UserCustom.ini after whichever was chosen. The folder
// comes from the settings or else from the host; with neither, the resource stands alone.
void TFrmCommon::LoadRules() {
    classlib::TStringList lines;
    lines.SetText(OptUtility::LoadRulesResource(L"COMMONCFG"));
    std::wstring folder = config_->ProgramFolder;
    if (folder.empty()) folder = Host().ProgramFolder();
    if (!folder.empty()) {
        folder = classlib::IncludeTrailingBackslash(folder);
        if (classlib::FileExists(folder + L"QeltTestCfg.ini")) lines.LoadFromFile(folder + L"QeltTestCfg.ini");
        // The user's rules are read into a list of their own and appended line by line, so the
        // rules gathered so far are kept.
        classlib::TStringList custom;
        if (classlib::FileExists(folder + L"UserCustom.ini") && custom.LoadFromFile(folder + L"UserCustom.ini"))
            for (const auto& l : custom) lines.Add(l);
    }
    rules_.SetText(lines.Text());
}

// The two top rows must exist and OnRoot must be set before the engine loads its rules, because
// OnRootLoaded hangs the reported groups under those rows. The ticks are loaded before the
// category rows are made, since AddCategoryNode copies each item's Checked into its row.
void TFrmCommon::CreateEngine() {
    resultsAvailable_ = false;
    SetAnimation(false);
    filter_ = TFileFilter{};
    AddRootNodes();
    engine_ = std::make_unique<TTrashHelper>(&rules_, filter_, &config_->Exclusions, nullptr);
    engine_->OnRoot = [this](const TTrashRootInfo& info) { OnRootLoaded(info); };
    engine_->LoadRules();
    engine_->CheckedOnlyScan = true;
    LoadCheckedTypes();
    for (int i = 0; i < engine_->GetCount(); ++i) AddCategoryNode(engine_->GetItem(i));
}

// Sets fonts and captions for the language in use. A missing font name leaves the controls' fonts
// alone and gives the tree Tahoma; a size of 0 or less becomes 9.
void TFrmCommon::TranslateControls() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    const int size = PublicFuns::GetTranslationFontSize();
    if (!face.empty()) Font().SetName(face);
    for (TFont* f : {&treeFonts_->FontNormal, &treeFonts_->FontOver, &treeFonts_->FontDown, &treeFonts_->FontDisable,
                     &treeFonts_->FontSelect, &treeFonts_->FontFocus}) {
        f->SetName(face.empty() ? L"Tahoma" : face);
        f->SetSize(size > 0 ? size : 9);
        f->SetColor(kDark);
    }
    // The loop has just made all six tree fonts dark, so the grey of disabled rows has to be set
    // after it.
    treeFonts_->FontDisable.SetColor(0x999999);
    for (TKelmButton* b : {btnScan, btncancel, btnrescan, btnre, btnall, btnnone}) {
        if (!face.empty()) b->Font().SetName(face);
        // The present caption is the default, so a key the language lacks leaves the button's text
        // as it was. For btnScan this is the plain caption; where a result is on show,
        // UpdateButtons sets the text for scanning or cleaning again afterwards.
        b->SetCaption(Tr(L"Translation", FormName() + L"." + b->Name + L".caption", b->Caption()));
    }
    if (!face.empty()) lblstat->Font().SetName(face);
    PlaceLinks();
    tvdc->Redraw();
}

void TFrmCommon::PlaceLinks() { PageKit::PlaceBarButtons({btnre, btnall, btnnone}, 30); }

// While the engine works, the buttons and the tree change language but the result lines are left
// alone, as their counts are not final. Otherwise the last result is written again from the
// engine's and the tree's numbers, or the advice if there has been no run.
void TFrmCommon::ApplyLanguage() {
    TranslateControls();
    TranslateTree();
    if (engine_ && engine_->Busy) return;
    switch (resultKind_) {
    case kResultScan: ShowResult(false); break;
    case kResultClean: ShowResult(true); break;
    default: ShowAdvice(); break;
    }
}

void TFrmCommon::FormShow() {
    if (firstShow_) {
        firstShow_ = false;
        // The engine's messages need a window to go to, and the page's handle is asked for at its
        // first show. BeginScan passes the handle on again before a scan.
        if (engine_) engine_->SetWindow(Handle());
        tvdc->Redraw();
    }
    if (ScanOnShow) {
        // The request is cleared before the scan starts, so a single request gives a single scan
        // however often the page is shown afterwards.
        ScanOnShow = false;
        StartScan();
    }
}

void TFrmCommon::SaveSettings() { SaveCheckedTypes(); }

// ---- tree ---------------------------------------------------------------------------------------

void TFrmCommon::AddRootNodes() {
    junkRoot_ = std::make_unique<TRootInfo>();
    junkRoot_->Name = L"TrashClean";
    junkRoot_->Caption = Tr(L"Area", L"TrashClean", L"Useless files in computer");
    traceRoot_ = std::make_unique<TRootInfo>();
    traceRoot_->Name = L"TraceClean";
    traceRoot_->Caption = Tr(L"Area", L"TraceClean", L"Traces in computer");
    traceRoot_->Kind = 1;
    traceRoot_->TraceMark = 1;
    tvdc->BeginUpdate();
    for (TRootInfo* r : {junkRoot_.get(), traceRoot_.get()}) {
        TKelmTVItem* n = tvdc->AddItem();
        n->Caption = r->Caption;
        n->Data = r;
        n->CheckState = csUnchecked;
        (r->Kind == 0 ? junkNode_ : traceNode_) = n;
    }
    tvdc->EndUpdate();
}

// Called while the engine loads its rules, for a root they define. Trace and cookie roots go under
// the traces row and other types under the junk row.
void TFrmCommon::OnRootLoaded(const TTrashRootInfo& info) {
    auto g = std::make_unique<TGroupInfo>();
    g->TranName = info.TranName;
    g->Caption = Tr(L"Area", info.TranName, info.DefaultName);
    g->Kind = (info.Type == TrashRules::kRuleTrace || info.Type == TrashRules::kRuleCookies) ? 1 : 0;
    g->Name = info.Name;
    g->Image = info.Image;
    TKelmTVItem* top = g->Kind == 0 ? junkNode_ : traceNode_;
    tvdc->BeginUpdate();
    auto* n = new TKelmTVItem();
    n->Caption = g->Caption;
    n->Data = g.get();
    n->ImageIndex = g->Image;
    n->SetLeftOffset(10);
    top->AddChild(n);
    tvdc->EndUpdate();
    // The row already points at the record. Moving the unique_ptr into groups_ passes on the
    // ownership without moving the record, so that pointer stays valid even when the vector grows.
    groups_.push_back(std::move(g));
    // Top rows have no plus button, so they are opened here to make their groups visible.
    top->SetExpanded(true);
}

// Puts an engine item under the groups whose Name equals its RootName. The search does not stop at
// the first match, and an item that matches no group gets no row, which is why FindCategoryNode
// can return null for an item the engine does hold.
void TFrmCommon::AddCategoryNode(TBaseItem* item) {
    if (!item) return;
    for (TKelmTVItem* top : {junkNode_, traceNode_}) {
        for (int i = 0; i < top->GetCount(); ++i) {
            TKelmTVItem* group = top->GetItem(i);
            if (static_cast<TGroupInfo*>(group->Data)->Name != item->RootName) continue;
            auto* n = new TKelmTVItem();
            n->Caption = Tr(L"Area", item->TranName, item->Caption);
            n->Data = item;
            n->CheckState = item->Checked ? csChecked : csUnchecked;
            group->AddChild(n);
            // Recomputed after each added row, so the group's box is right as soon as its last
            // category is in.
            group->CheckState = GetGroupCheckState(group);
        }
    }
}

// The row borrows the entry from its finder. It has to be removed before the entry is deleted, as
// ClearCategoryEntries does ahead of a clean.
void TFrmCommon::AddEntryNode(TKelmTVItem* categoryNode, TTrashItem* entry) {
    auto* n = new TKelmTVItem();
    n->Caption = entry->Text;
    n->Data = entry;
    n->CheckState = entry->Checked ? csChecked : csUnchecked;
    categoryNode->AddChild(n);
}

// Adds a row for each entry of the category's finders. The recycle bin's finder is passed over, so
// its content shows in the counts but not as rows; HasCheckedRecycleBin makes up for that when
// something to clean is looked for.
void TFrmCommon::AddFinderEntries(TKelmTVItem* categoryNode, TBaseItem* item) {
    for (int f = 0; f < item->GetFinderCount(); ++f) {
        TCategoryBase* finder = item->GetFinder(f);
        if (!finder || finder->Kind == TrashRules::kFinderRecycleBin) continue;
        for (int e = 0; e < finder->GetEntryCount(); ++e)
            if (TTrashItem* entry = finder->GetEntry(e)) AddEntryNode(categoryNode, entry);
    }
}

// Collects the rows two levels below the top, junk first and then traces, in tree order. The
// result is a separate list of pointers, so callers may clear the rows' children while they walk
// it. Before AddRootNodes has run it is empty.
std::vector<TKelmTVItem*> TFrmCommon::CategoryNodes() const {
    std::vector<TKelmTVItem*> out;
    for (TKelmTVItem* top : {junkNode_, traceNode_})
        for (int i = 0; top && i < top->GetCount(); ++i)
            for (int j = 0; j < top->GetItem(i)->GetCount(); ++j) out.push_back(top->GetItem(i)->GetItem(j));
    return out;
}

// The old selection is written to, so selected_ must not point at a deleted row. ClearEntryNodes,
// ClearCategoryEntries and IgnoreItem set it to null before they delete one.
void TFrmCommon::SelectNode(TKelmTVItem* node) {
    if (selected_) selected_->Selected = false;
    selected_ = node;
    if (node) node->Selected = true;
    tvdc->Redraw();
}

void TFrmCommon::ClearEntryNodes() {
    if (EntryOf(selected_)) selected_ = nullptr;
    tvdc->BeginUpdate();
    for (TKelmTVItem* c : CategoryNodes()) {
        c->Clear();
        // A half-ticked category becomes fully ticked once its entries are gone, because there is
        // nothing left to be half of. CountChecked counts full ticks alone, and would miss such a
        // category when the next scan starts.
        if (c->CheckState != csUnchecked) c->CheckState = csChecked;
    }
    tvdc->EndUpdate();
}

// Removes the rows of one category, dropping the selection first if it is among them.
// OnCleanStarted calls it when the cleaning of the category begins, so that no row is left
// pointing at a removed entry.
void TFrmCommon::ClearCategoryEntries(int index) {
    if (TKelmTVItem* n = FindCategoryNode(index)) {
        if (selected_ && selected_->Parent == n) selected_ = nullptr;
        tvdc->BeginUpdate();
        n->Clear();
        tvdc->EndUpdate();
    }
}

// Lists what the category holds now, for instance what a clean left behind. The rows are added and
// not compared, so ClearCategoryEntries must have run before or entries would be listed twice.
void TFrmCommon::ReloadCategoryEntries(int index) {
    TKelmTVItem* n = FindCategoryNode(index);
    if (!n) return;
    tvdc->BeginUpdate();
    AddFinderEntries(n, engine_->GetItem(index));
    tvdc->EndUpdate();
}

// Takes the tree back to the state before a scan: totals to zero, status texts gone and the view
// idle. The categories' ticks are not touched.
void TFrmCommon::ResetTree() {
    viewState_ = kViewIdle;
    for (TRootInfo* r : {junkRoot_.get(), traceRoot_.get()}) r->FoundCount = r->FoundSize = 0;
    for (auto& g : groups_) g->FoundCount = g->FoundSize = 0;
    for (TKelmTVItem* c : CategoryNodes()) {
        c->SubText.clear();
        // With an empty default, an item without a translation ends up with no caption.
        // TranslateTree and OnScanStarted fall back to the row's caption in that case.
        if (TBaseItem* item = CategoryOf(c)) item->Caption = Tr(L"Area", item->TranName, L"");
    }
}

// Notes which categories this scan covers. NodeStatusText says that nothing was found for these
// alone, and OnItemCheck uses the list to notice a category ticked after the scan.
void TFrmCommon::RememberCheckedCategories() {
    scanned_.clear();
    if (!engine_) return;
    for (int i = 0; i < engine_->GetCount(); ++i)
        if (engine_->GetItem(i)->Checked) scanned_.push_back(engine_->GetItem(i));
}

// Sets what the status texts describe and refreshes the totals: level 0 sums groups and top rows,
// level 1 the groups alone, and any other level sums nothing. Groups come first because the top
// rows add up the groups' numbers.
void TFrmCommon::SetViewState(int level, int state) {
    viewState_ = state;
    tvdc->BeginUpdate();
    if (level == 0 || level == 1)
        for (TKelmTVItem* top : {junkNode_, traceNode_})
            for (int i = 0; i < top->GetCount(); ++i) SumNodeTotals(top->GetItem(i));
    if (level == 0)
        for (TKelmTVItem* top : {junkNode_, traceNode_}) SumNodeTotals(top);
    tvdc->EndUpdate();
}

// Adds up the direct children of a group or top row. Counts come from every kind of item but bytes
// from junk types alone: a type 0 item with 3 files of 2048 bytes together and a type 1 item with
// 5 traces give a count of 8 and a size of 2048.
void TFrmCommon::SumNodeTotals(TKelmTVItem* node) {
    if (node->Level == kGroupLevel) {
        auto* g = static_cast<TGroupInfo*>(node->Data);
        g->FoundCount = g->FoundSize = 0;
        for (int i = 0; i < node->GetCount(); ++i) {
            TBaseItem* item = CategoryOf(node->GetItem(i));
            if (!item || item->FoundCount <= 0) continue;
            g->FoundCount += item->FoundCount;
            if (IsJunkRuleType(item->RuleType)) g->FoundSize += item->FoundSize;
        }
    } else if (node->Level == kTopLevel) {
        auto* r = static_cast<TRootInfo*>(node->Data);
        r->FoundCount = r->FoundSize = 0;
        for (int i = 0; i < node->GetCount(); ++i) {
            auto* g = static_cast<TGroupInfo*>(node->GetItem(i)->Data);
            if (g->FoundCount > 0) r->FoundCount += g->FoundCount;
            if (g->FoundSize > 0) r->FoundSize += g->FoundSize;
        }
    }
}

TRootInfo* TFrmCommon::RootRecord(int kind) const { return kind == 0 ? junkRoot_.get() : traceRoot_.get(); }
// The totals are those of the last SetViewState at level 0, not live numbers. Code that changes
// the engine's entries has to call it before reading them, as IgnoreItem does.
int64_t TFrmCommon::GetFoundCount(int kind) const { return RootRecord(kind) ? RootRecord(kind)->FoundCount : 0; }
int64_t TFrmCommon::GetFoundSize() const { return junkRoot_ ? junkRoot_->FoundSize : 0; }

// Counts fully ticked categories. When there are none and the caller allows it, ticked entries are
// counted instead: two half-ticked categories with 3 and 4 ticked entries give 7, but 0 with
// categoriesOnly.
int TFrmCommon::CountChecked(bool categoriesOnly) const {
    int n = 0;
    const auto cats = CategoryNodes();
    for (TKelmTVItem* c : cats) n += c->CheckState == csChecked;
    if (n == 0 && !categoriesOnly)
        for (TKelmTVItem* c : cats)
            for (int i = 0; i < c->GetCount(); ++i) n += c->GetItem(i)->CheckState == csChecked;
    return n;
}

// Finds the row by comparing item pointers, so it does not depend on the row's place or caption.
// Null means there is no engine, no such item or no row for it, and callers have to check.
TKelmTVItem* TFrmCommon::FindCategoryNode(int index) const {
    TBaseItem* item = engine_ ? engine_->GetItem(index) : nullptr;
    if (!item) return nullptr;
    for (TKelmTVItem* c : CategoryNodes())
        if (c->Data == item) return c;
    return nullptr;
}

// A child that is itself half-ticked makes the node mixed, as it counts neither as ticked nor as
// unticked. With children ticked, ticked and unticked the result is mixed; a node without children
// counts as unticked.
int TFrmCommon::GetGroupCheckState(const TKelmTVItem* node) const {
    if (!node || node->Level == kTopLevel || node->GetCount() == 0) return csUnchecked;
    bool all = true, none = true;
    for (int i = 0; i < node->GetCount(); ++i) {
        const int s = node->GetItem(i)->CheckState;
        all = all && s == csChecked;
        none = none && s == csUnchecked;
    }
    return all ? csChecked : none ? csUnchecked : csMixed;
}

// Reads the engine's counters and not the rows, so unticked categories and the recycle bin count
// too. UpdateButtons decides by it whether the main button scans or cleans.
bool TFrmCommon::HasFoundEntries() const {
    for (int i = 0; engine_ && i < engine_->GetCount(); ++i)
        if (engine_->GetItem(i)->FoundCount > 0) return true;
    return false;
}

bool TFrmCommon::HasCheckedRecycleBin() const {
    for (TKelmTVItem* c : CategoryNodes()) {
        TBaseItem* item = CategoryOf(c);
        if (c->CheckState == csChecked && item && item->HasRecycleFinder() && item->FoundCount > 0) return true;
    }
    return false;
}

// The recycle bin is asked about first because it has no entry rows; for the other categories a
// single ticked entry is enough. StartClean needs this besides CountChecked, since a ticked
// category may be empty.
bool TFrmCommon::HasSomethingToClean() const {
    if (HasCheckedRecycleBin()) return true;
    for (TKelmTVItem* c : CategoryNodes())
        for (int i = 0; i < c->GetCount(); ++i)
            if (c->GetItem(i)->CheckState == csChecked) return true;
    return false;
}

// The level is what tells the type behind Data, so it is tested before the cast. EntryOf,
// CategoryOf and GroupOf return null for a null row or one of another level, which lets callers
// use them as a test.
TTrashItem* TFrmCommon::EntryOf(const TKelmTVItem* node) const {
    return node && node->Level == kEntryLevel ? static_cast<TTrashItem*>(node->Data) : nullptr;
}
TBaseItem* TFrmCommon::CategoryOf(const TKelmTVItem* node) const {
    return node && node->Level == kCategoryLevel ? static_cast<TBaseItem*>(node->Data) : nullptr;
}
TGroupInfo* TFrmCommon::GroupOf(const TKelmTVItem* node) const {
    return node && node->Level == kGroupLevel ? static_cast<TGroupInfo*>(node->Data) : nullptr;
}

// The recommended choice is set first and a saved value then overrules it: "1" ticks the category,
// any other text unticks it, and a missing value or no settings file keeps the recommendation.
void TFrmCommon::LoadCheckedTypes() {
    classlib::TMemIniFile* ini = Host().Ini();
    for (int i = 0; i < engine_->GetCount(); ++i) {
        TBaseItem* item = engine_->GetItem(i);
        item->SetChecked(item->Recommended);
        if (!ini) continue;
        const std::wstring v = ini->ReadString(L"CheckedTypes", item->TranName, L"");
        if (!v.empty()) item->SetChecked(v == L"1");
    }
}

// Writes the ticks as name=1 or name=0 lines into the settings record, not to disk. Items without
// a TranName are passed over, as there would be no key to find them by; without an engine the
// earlier lines stay.
void TFrmCommon::SaveCheckedTypes() {
    if (!engine_) return;
    config_->CheckedTypes.Clear();
    for (int i = 0; i < engine_->GetCount(); ++i) {
        TBaseItem* item = engine_->GetItem(i);
        if (!item->TranName.empty()) config_->CheckedTypes.Add(item->TranName + (item->Checked ? L"=1" : L"=0"));
    }
}

void TFrmCommon::TranslateTree() {
    tvdc->BeginUpdate();
    for (TKelmTVItem* top : {junkNode_, traceNode_}) {
        auto* r = static_cast<TRootInfo*>(top->Data);
        r->Caption = Tr(L"Area", r->Name, r->Caption);
        top->Caption = r->Caption;
        for (int i = 0; i < top->GetCount(); ++i) {
            TKelmTVItem* gn = top->GetItem(i);
            auto* g = static_cast<TGroupInfo*>(gn->Data);
            g->Caption = Tr(L"Area", g->TranName, g->Caption);
            gn->Caption = g->Caption;
            for (int j = 0; j < gn->GetCount(); ++j) {
                TKelmTVItem* cn = gn->GetItem(j);
                TBaseItem* item = CategoryOf(cn);
                // The item's caption can be empty after ResetTree, and the row's present text is
                // then the default, so an untranslated category keeps its name.
                cn->Caption = Tr(L"Area", item->TranName, item->Caption.empty() ? cn->Caption : item->Caption);
            }
        }
    }
    tvdc->EndUpdate();
}

void TFrmCommon::OnItemCheck(TKelmTVItem* node) {
    if (TBaseItem* item = CategoryOf(node)) {
        // A half-ticked category still counts as checked for the engine, so it is part of the scan
        // or clean and its entries' own marks tell them apart.
        item->SetChecked(node->CheckState != csUnchecked);
        // A category ticked after the scan has not been searched, so the buttons are refreshed to
        // offer Scan Again where there are results. Categories the scan covered need no such
        // offer.
        if (resultsAvailable_ && item->Checked && std::find(scanned_.begin(), scanned_.end(), item) == scanned_.end()) {
            btnrescan->SetVisible(HasFoundEntries());
            UpdateButtons(true);
        }
    } else if (TTrashItem* entry = EntryOf(node)) {
        entry->Checked = node->CheckState != csUnchecked;
    }
}

// The new state is written before PropagateCheck, which receives nothing but the row and so has to
// find the state there.
void TFrmCommon::ClickCheck(TKelmTVItem* node, int state) {
    if (!node) return;
    node->CheckState = state;
    tvdc->PropagateCheck(node);
    tvdc->Redraw();
}

// Mode 0 ticks everything, 1 unticks everything, and any other value (the callers pass 3) follows
// the recommendation. Rows, items and entries are all written here in step. It does nothing while
// the engine is busy, since the engine works from these marks.
void TFrmCommon::SelectItems(int mode) {
    if (!engine_ || engine_->Busy) return;
    tvdc->BeginUpdate();
    for (TKelmTVItem* c : CategoryNodes()) {
        TBaseItem* item = CategoryOf(c);
        if (mode == 0) c->CheckState = csChecked;
        else if (mode == 1) c->CheckState = csUnchecked;
        else c->CheckState = item->Recommended ? csChecked : csUnchecked;
        item->SetChecked(c->CheckState == csChecked);
        for (int i = 0; i < c->GetCount(); ++i) {
            TKelmTVItem* e = c->GetItem(i);
            e->CheckState = c->CheckState;
            if (TTrashItem* entry = EntryOf(e)) entry->Checked = e->CheckState == csChecked;
        }
    }
    // Groups are derived from their categories, so they come after the loop that sets those.
    for (TKelmTVItem* top : {junkNode_, traceNode_})
        for (int i = 0; i < top->GetCount(); ++i) top->GetItem(i)->CheckState = GetGroupCheckState(top->GetItem(i));
    tvdc->EndUpdate();
}

// ---- drawing of the tree --------------------------------------------------------------------------

void TFrmCommon::DrawTopNode(TBitmap32& dst, TKelmTVItem* node) {
    const RECT R = node->ItemRect;
    auto* r = static_cast<TRootInfo*>(node->Data);
    TFont bold;
    bold.Assign(treeFonts_->FontNormal);
    bold.SetStyle(classlib::fsBold);
    bold.SetColor(kDark);
    const SIZE ext = TextExtentOf(&bold, node->Caption);
    // Centres the caption in the row: a text 14 high in a row of 32 starts 9 below the row's top.
    const int top = R.top + (R.bottom - R.top - ext.cy) / 2;
    const RECT cap{R.left + 20, top, R.left + 20 + ext.cx + 2, top + ext.cy};
    DrawTextOnBmp32(dst, &bold, cap, node->Caption, tfLeft | tfNoPrefix | tfSingleLine);
    if (r->FoundCount <= 0) return;
    const std::wstring text =
        r->Kind == 1 ? CountedLine(kTotalTraces, r->FoundCount)
                     : CountedLine(kCanFreeSpace, r->FoundCount, FormatByteSize(r->FoundSize));
    TFont regular;
    regular.Assign(treeFonts_->FontNormal);
    regular.SetColor(kBlue);
    // The summary takes the room from 4 past the caption to 20 short of the right edge. It is cut
    // with an ellipsis when too long and left out when no room remains.
    const RECT rest{cap.right + 4, top, R.right - 20, top + ext.cy};
    if (rest.left < rest.right)
        DrawTextOnBmp32(dst, &regular, rest, L"( " + text + L")", tfLeft | tfNoPrefix | tfSingleLine | tfEndEllipsis);
}

// Gives the text beside a group or category, taking the first case that applies. For a category
// the temporary SubText of a running scan comes first, then the outcome of a clean, then the skip
// mark, and the counts last. An empty text means that nothing is drawn.
std::wstring TFrmCommon::NodeStatusText(const TKelmTVItem* node) const {
    if (TGroupInfo* g = GroupOf(node)) {
        if (viewState_ == kViewIdle) return L"";
        if (g->FoundCount > 0)
            return g->Kind == 1 ? CountedLine(kTracesInSection, g->FoundCount)
                                : CountedLine(kFilesInSection, g->FoundCount, FormatByteSize(g->FoundSize));
        if (viewState_ == kViewScanResult && node->CheckState != csUnchecked)
            return Msg(L"NoItemFound", L"No items were found");
        return L"";
    }
    TBaseItem* item = CategoryOf(node);
    if (!item) return L"";
    if (!node->SubText.empty()) return node->SubText;
    if (viewState_ == kViewCleanResult && std::find(cleaned_.begin(), cleaned_.end(), item) != cleaned_.end())
        return CleanResultText(*item);
    // A category with the IE finder gets no count here; what it can show is its SubText or, after
    // a clean, the result above.
    if (viewState_ == kViewIdle || node->CheckState == csUnchecked || item->FindFinder(TrashRules::kFinderIE)) return L"";
    const bool trace = item->RuleType == 1 || item->RuleType == 2;
    if (item->FoundCount > 0) {
        if (item->Skip) return Msg(L"Skipped", L"Skipped");
        return trace ? Fmt(L"FindTraces", L"%d traces", {item->FoundCount})
                     : Fmt(L"FindFilesSize", L"%d files, a total of %s", {item->FoundCount, FormatByteSize(item->FoundSize)});
    }
    if (item->Skip) return Msg(L"Skipped", L"Skipped");
    // Says that nothing was found just for categories the scan covered; one ticked afterwards
    // stays without a text because it has not been looked at.
    if (viewState_ == kViewScanResult && std::find(scanned_.begin(), scanned_.end(), item) != scanned_.end())
        return trace ? Msg(L"NoTracesFound", L"No traces") : Msg(L"NoFilesFound", L"No junk files");
    return L"";
}

// Sums what the finders of one category removed. A trace category reports its entries, or its
// files when no entry was counted: 0 entries and 4 files give 4 traces removed. What could not be
// removed is appended when there is any.
std::wstring TFrmCommon::CleanResultText(TBaseItem& item) const {
    int64_t files = 0, bytes = 0, entries = 0, failed = 0;
    for (int f = 0; f < item.GetFinderCount(); ++f) {
        const TCategoryBase* finder = item.GetFinder(f);
        if (!finder) continue;
        files += finder->CleanedFiles;
        bytes += finder->CleanedBytes;
        entries += finder->CleanedEntries;
        failed += finder->Failed;
    }
    const bool trace = item.RuleType == 1 || item.RuleType == 2;
    std::wstring text = trace ? CountedLine(kTracesRemovedHere, entries > 0 ? entries : files)
                              : CountedLine(kFilesRemovedHere, files, FormatByteSize(bytes));
    if (failed > 0) text += L", " + Fmt(L"NotRemovedHere", L"%d could not be removed", {failed});
    return text;
}

void TFrmCommon::DrawNodeStatus(TBitmap32& dst, TKelmTVItem* node) {
    if (node->Level != kGroupLevel && node->Level != kCategoryLevel) return;
    // Categories of a folded group are not on screen, so nothing is drawn for them.
    if (node->Level == kCategoryLevel && !(node->Parent && node->Parent->Expanded)) return;
    const std::wstring text = NodeStatusText(node);
    if (text.empty() || node->TextRect.left < 0) return;
    TColor colour = kBlue;
    bool own = false;
    if (TGroupInfo* g = GroupOf(node)) {
        colour = g->FoundCount > 0 ? kOrange : kGreen;
    } else if (TBaseItem* item = CategoryOf(node)) {
        // SubText brings its own brackets from OnScanStarted, so it is drawn as it stands and in
        // blue; the other texts are put in brackets below.
        own = !node->SubText.empty();
        if (!own && viewState_ == kViewCleanResult && std::find(cleaned_.begin(), cleaned_.end(), item) != cleaned_.end())
            colour = kGreen;
        else if (!own) colour = item->Skip ? kOrange : item->FoundCount > 0 ? kBlue : kGreen;
    }
    TFont font;
    font.Assign(treeFonts_->FontNormal);
    font.SetColor(colour);
    const std::wstring shown = own ? text : L"(" + text + L")";
    const SIZE cap = TextExtentOf(&font, node->Caption);
    const RECT R = node->ItemRect;
    RECT r{node->TextRect.left + cap.cx + 86, R.top, R.right - 20, R.bottom};
    if (r.left >= r.right) return;
    // Vertically centred, wrapped when it does not fit one line.
    const SIZE ext = TextExtentOf(&font, shown);
    // Rounds up to whole lines: a text 450 wide in a room of 200 needs (450 + 199) / 200 = 3. The
    // block is then centred on the row, so one taller than the row reaches out equally above and
    // below.
    const int lines = std::max<int>(1, static_cast<int>((ext.cx + (r.right - r.left) - 1) / (r.right - r.left)));
    const int h = static_cast<int>(ext.cy) * lines;
    r.top = R.top + (R.bottom - R.top - h) / 2;
    r.bottom = r.top + h;
    DrawTextOnBmp32(dst, &font, r, shown, tfLeft | tfNoPrefix | tfWordBreak);
}

void TFrmCommon::RepaintCategory(TKelmTVItem* node) {
    if (node && node->Parent && node->Parent->Expanded) tvdc->RedrawItem(node, true);
}

// ---- menu ---------------------------------------------------------------------------------------

std::vector<std::wstring> TFrmCommon::EnabledMenuItems() const {
    // The names must equal those in ShowPopupMenu's table and in pmdcItemClick. The three
    // selection items need a scan result, ignoring and going to an item need a selected entry, and
    // the export needs just an idle engine, as ExportReport itself reports an empty result.
    std::vector<std::wstring> on;
    const bool entry = EntryOf(selected_) != nullptr;
    if (entry) on.push_back(L"pmIgnore");
    if (resultsAvailable_) on.insert(on.end(), {L"pmRec", L"pmAll", L"pmNone"});
    if (entry) on.push_back(L"pmGo");
    if (!(engine_ && engine_->Busy)) on.push_back(L"pmExport");
    return on;
}

void TFrmCommon::ShowPopupMenu(int x, int y) {
    struct TEntryDef {
        const wchar_t *Name, *Key, *Caption;
    };
    static const TEntryDef kItems[] = {{L"pmIgnore", L"pmIgnore", L"Ignore this item"},
                                       {L"pmRec", L"pmDCrec", L"Recommended"},
                                       {L"pmAll", L"pmAll1", L"Select All"},
                                       {L"pmNone", L"pmNone", L"Select None"},
                                       {L"pmGo", L"pmGo", L"Go to the item"},
                                       {L"pmExport", L"pmExport", L"Export to .."}};
    const auto on = EnabledMenuItems();
    HMENU menu = CreatePopupMenu();
    // Numbering starts at 1 because TrackPopupMenu returns 0 when the menu is closed without a
    // choice. Command n therefore belongs to kItems[n - 1].
    UINT id = 1;
    for (const auto& d : kItems) {
        const bool enabled = std::find(on.begin(), on.end(), d.Name) != on.end();
        AppendMenuW(menu, MF_STRING | (enabled ? 0 : MF_GRAYED), id++, Tr(L"Translation", d.Key, d.Caption).c_str());
    }
    // The point goes from the tree's coordinates to the page's by adding the tree's position, and
    // then to the screen's, which TrackPopupMenu expects.
    POINT p{x + tvdc->Left(), y + tvdc->Top()};
    ::ClientToScreen(Handle(), &p);
    const UINT cmd = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, p.x, p.y, 0, Handle(), nullptr);
    DestroyMenu(menu);
    if (cmd >= 1 && cmd <= std::size(kItems)) pmdcItemClick(kItems[cmd - 1].Name);
}

void TFrmCommon::pmdcItemClick(const std::wstring& name) {
    if (name == L"pmIgnore") IgnoreItem();
    else if (name == L"pmRec") SelectItems(3);
    else if (name == L"pmAll") SelectItems(0);
    else if (name == L"pmNone") SelectItems(1);
    else if (name == L"pmGo") GoToItem();
    else if (name == L"pmExport") ExportReport();
}

// Puts the selected entry on an ignore list and takes it out of the result. Files and registry
// values go to the exclusions, and cookies go to the cookies to keep, by host or by column value.
// Other kinds are refused with a hint, and nothing happens while the engine is busy.
void TFrmCommon::IgnoreItem() {
    TKelmTVItem* node = selected_;
    TTrashItem* entry = EntryOf(node);
    if (!entry || (engine_ && engine_->Busy)) return;
    Tdm1* dm = Host().DataModule();
    std::wstring exclusion, line;
    bool cookie = false;
    if (entry->Kind == TrashRules::kFinderFile && !entry->FullPath.empty()) {
        exclusion = entry->FullPath;
        line = L"File=" + exclusion;
    } else if (entry->Kind == TrashRules::kFinderRegistry && entry->IsKey == 0) {
        exclusion = pubfun::RootKeyToName(entry->Root) + L"\\" + entry->Key + L"\\" + entry->Value;
        line = L"Key=" + exclusion;
    } else if (entry->Kind == TrashRules::kFinderIECache) {
        // The host of the address: after its first at sign up to the first "/" after it.
        const auto* info = dynamic_cast<const TIECacheInfo*>(entry->Extra.get());
        const std::wstring url = info ? info->SourceUrl : entry->Text;
        // In x@site/a the at sign is at 1 and the slash at 6, so 4 characters from position 2 are
        // taken: site. Without a slash the rest of the text is used. Without an at sign the
        // exclusion stays empty; the entry then leaves the list but no rule is recorded.
        const size_t at = url.find(L'@');
        if (at != std::wstring::npos) {
            const size_t slash = url.find(L'/', at + 1);
            exclusion = url.substr(at + 1, slash == std::wstring::npos ? std::wstring::npos : slash - at - 1);
        }
        cookie = true;
    } else if (entry->Kind == TrashRules::kFinderDatabase && entry->KeepCookieMode) {
        exclusion = entry->ColumnValue;
        cookie = true;
    } else {
        ShowHintPanel(true, Msg(L"InvalidIgnorItem", L"Can not ignore this item."), WhError);
        return;
    }
    if (cookie && !exclusion.empty()) line = L"Cookie=" + exclusion;
    // The settings list takes the bare text, while the data module's lines carry a File=, Key= or
    // Cookie= prefix naming the kind. Without a data module the rule goes into the page's own
    // settings alone.
    if (!exclusion.empty()) {
        (cookie ? config_->Cookies : config_->Exclusions).Add(exclusion);
        if (dm) dm->ExclusionLines.Add(line);
    }
    if (dm) dm->RefreshExclusions();
    TBaseItem* item = CategoryOf(node->Parent);
    tvdc->BeginUpdate();
    // The entry is gone after this and must not be used again, while its row still points at it.
    // The row is therefore deleted within the same update, after selected_ has let go of it.
    if (item) item->RemoveEntry(entry);
    selected_ = nullptr;
    node->Parent->DeleteChild(node);
    tvdc->EndUpdate();
    // The category has one entry less, so the group and top totals are summed again before they
    // are drawn.
    SetViewState(0, kViewScanResult);
    tvdc->Redraw();
}

// Shows the place of the selected entry: a registry value is handed to JumpToRegKey, and other
// kinds are reduced to a path that Explorer selects. Nothing happens without a selected entry or
// when the path is empty.
void TFrmCommon::GoToItem() {
    TTrashItem* entry = EntryOf(selected_);
    if (!entry) return;
    std::wstring target;
    switch (entry->Kind) {
    case TrashRules::kFinderFile: target = entry->FullPath; break;
    case TrashRules::kFinderRegistry:
        if (entry->IsKey == 0) {
            pubfun::JumpToRegKey(pubfun::RootKeyToName(entry->Root) + L"\\" + entry->Key, entry->Value);
            return;
        }
        target = entry->DatabaseFile;
        break;
    case TrashRules::kFinderIECache: target = entry->FullPath.empty() ? entry->FileName : entry->FullPath; break;
    case TrashRules::kFinderStartMenu: target = entry->Text; break;
    default: target = entry->DatabaseFile; break;
    }
    if (target.empty()) return;
    // The path is quoted, so a comma in it cannot end Explorer's argument early.
    // Explorer by its full path in the Windows folder.
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    if (ShellRun) ShellRun(classlib::IncludeTrailingBackslash(windows) + L"explorer.exe", L"/e, /select, \"" + target + L"\"");
}

// Builds the report from two sources: the totals of the top rows, and the entries read from the
// engine's finders. The entries are listed whether ticked or not, and those of the recycle bin are
// included although the tree has no rows for them.
std::vector<std::wstring> TFrmCommon::ReportLines() const {
    const int64_t j = GetFoundCount(0), t = GetFoundCount(1), s = GetFoundSize();
    std::vector<std::wstring> lines;
    lines.push_back(Msg(L"QeltReport", L"Qeltane Report") + L" " + classlib::FormatDateTime(L"mm-dd-yyyy hh:nn:ss", classlib::Now()));
    lines.push_back(TrashFoundLine(j, FormatByteSize(s)));
    lines.push_back(Msg(L"TrashFoundEx", L"The following junk files have been found:"));
    auto entries = [&](bool junk) {
        for (int i = 0; engine_ && i < engine_->GetCount(); ++i) {
            TBaseItem* item = engine_->GetItem(i);
            if (IsJunkRuleType(item->RuleType) != junk) continue;
            for (int f = 0; f < item->GetFinderCount(); ++f) {
                TCategoryBase* finder = item->GetFinder(f);
                for (int e = 0; finder && e < finder->GetEntryCount(); ++e)
                    if (TTrashItem* entry = finder->GetEntry(e)) lines.push_back(entry->Text);
            }
        }
    };
    entries(true);
    lines.push_back(std::wstring(30, L'-'));
    lines.push_back(CountedLine(kTraceFound, t));
    lines.push_back(Msg(L"TraceFoundEx", L"The following traces have been found:"));
    entries(false);
    return lines;
}

// Writes ReportLines to a file the user picks and then opens it. It stops early while the engine
// is busy, when both totals are zero, when the dialog is cancelled and when the file cannot be
// written; the last is told to the user.
void TFrmCommon::ExportReport() {
    if (engine_ && engine_->Busy) return;
    if (GetFoundCount(0) == 0 && GetFoundCount(1) == 0) {
        Host().ShowMessageBox(2, Msg(L"NoItems", L"There are no items found."), 4);
        return;
    }
    std::wstring path = DialogSeam::InDocuments(L"Qelt_Report.txt");
    if (!DialogSeam::SaveFileDialog(Handle(), L"*.txt|*.txt", path)) return;
    // A name typed without an extension gets .txt, while another extension is kept.
    if (classlib::ExtractFileExt(path).empty()) path += L".txt";
    classlib::TStringList out;
    for (const auto& l : ReportLines()) out.Add(l);
    if (!out.SaveToFile(path, false)) {
        Host().ShowMessageBox(1, Fmt(L"ExportFailed", L"The file %s could not be written.", {path}), 4);
        return;
    }
    if (ShellRun) ShellRun(path, L"");
}

// ---- engine road --------------------------------------------------------------------------------

void TFrmCommon::StartScan() {
    // The host's busy mark covers work elsewhere in the program. OnScanStarted sets it for this
    // page's scan and OnScanFinished clears it.
    if (Host().IsBusy()) {
        Host().ShowMessageBox(2, Msg(L"Working", L"Please wait for another scanning finish."), 4);
        return;
    }
    if (!engine_ || engine_->Busy) return;
    // Whole categories are counted here, because entries ticked in an earlier result are thrown
    // away by the new scan.
    if (CountChecked(true) > 0) BeginScan();
    else ShowHintPanel(true, Msg(L"LestOne", L"You should choose at least one area to scan."), WhAlbert);
}

void TFrmCommon::BeginScan() {
    if (engine_->Busy) {
        Host().ShowMessageBox(2, Msg(L"Working", L"Please wait for the current task done, and try again."), 4);
        return;
    }
    if (HandleAllocated()) engine_->SetWindow(Handle());
    // Forgetting which browsers were asked about lets CheckRunningBrowser put its question once
    // more for each browser in the new scan.
    browserBits_ = 0;
    // The entry rows go first, as they point at the results of the previous scan. This also turns
    // half-ticked categories into ticked ones, so the progress range counted at the start of the
    // run includes them.
    ClearEntryNodes();
    ResetTree();
    RememberCheckedCategories();
    // Paths that an earlier clean could not remove are left out of the scan like the user's own
    // exclusions. They are joined in a separate list, so the user's list in the settings does not
    // grow by them.
    classlib::TStringList exclusions;
    exclusions.Duplicates = classlib::TStringList::Dup::Ignore;
    for (const auto& s : config_->Exclusions) exclusions.Add(s);
    for (const auto& s : failed_) exclusions.Add(s);
    engine_->SetKeepCookies(&config_->Cookies);
    engine_->SetExclusions(&exclusions);
    engine_->SetFilter(filter_);
    engine_->StartScan();
}

// Refuses with a hint when nothing is ticked, and with another when the ticked categories hold
// nothing to clean. After that it offers to close running browsers that have data in the result,
// and starts the clean whatever the answers were.
void TFrmCommon::StartClean() {
    if (!engine_ || engine_->Busy) return;
    if (CountChecked(false) == 0) {
        ShowHintPanel(true, Msg(L"LestOneClean", L"You should choose at least one area to clean."), WhAlbert);
        return;
    }
    if (!HasSomethingToClean()) {
        ShowHintPanel(true, Msg(L"LestOneItem", L"You should choose at least one item to clean."), WhAlbert);
        return;
    }
    struct TBrowser {
        const wchar_t *Name, *Exe;
    };
    static const TBrowser kBrowsers[6] = {{L"Internet Explorer", L"iexplore.exe"}, {L"Google Chrome", L"Chrome.exe"},
                                          {L"FireFox", L"FireFox.exe"},           {L"Safari", L"Safari.exe"},
                                          {L"Opera", L"Opera.exe"},               {L"MSEdge", L"MicrosoftEdge.exe"}};
    // The loop index is also the browser number that BrowserHasData expects, so the table's order
    // must not change. Internet Explorer, number 0, is recognised by its window class and the
    // others by their process name.
    for (int b = 0; b < 6; ++b) {
        if (!engine_->BrowserHasData(b)) continue;
        const bool running = b == 0 ? FindWindowW(L"IEFrame", nullptr) != nullptr : PublicFuns::IsProcessRunning(kBrowsers[b].Exe);
        if (running) AskCloseBrowser(kBrowsers[b].Name, kBrowsers[b].Exe);
    }
    engine_->SetSecureDelete(config_->Erase);
    engine_->StartClean();
}

// Returns true when the user agreed and the close was requested. That does not mean the process
// has ended, so CheckRunningBrowser pauses briefly after it.
bool TFrmCommon::AskCloseBrowser(const std::wstring& name, const std::wstring& exe) {
    const std::wstring def =
        L"%s is running. Would you like to close it? Otherwise, caches and cookies can't be cleaned.";
    const std::wstring text = classlib::SafeFormat(Msg(L"BrowserRunning", def), def, {name});
    if (Host().ShowMessageBox(3, text, 3) != IDYES) return false;
    PublicFuns::KillProcessByName(exe);
    return true;
}

void TFrmCommon::StopEngine() {
    // The buttons and the progress bar are left as they are; the run's end message sets them back,
    // and for a scan ShowResultLines then sees Abort and shows what was found so far.
    if (engine_ && engine_->Busy) engine_->Stop();
}

// Decides before a category is searched whether to skip it because its browser is running. The
// user is asked once per browser and scan: on a no for Chrome, its first category is skipped, and
// later ones are skipped without a question while it still runs. On a yes, later categories are
// searched once the process is gone.
void TFrmCommon::CheckRunningBrowser(int index) {
    TBaseItem* item = engine_->GetItem(index);
    if (!item) return;
    // The mark of the previous scan is removed first, so a browser closed since then no longer
    // holds the category back.
    item->Skip = false;
    struct TTest {
        unsigned Bit;
        const wchar_t *Part, *Name, *Exe;
    };
    // A null Part marks Internet Explorer, whose categories are known by a list of names and not
    // by a common part. The bits go into browserBits_ and have to differ from one another.
    static const TTest kTests[5] = {{1, nullptr, L"Internet Explorer", L"iexplore.exe"},
                                    {2, L"Chrome", L"Google Chrome", L"Chrome.exe"},
                                    {4, L"FireFox", L"FireFox", L"FireFox.exe"},
                                    {16, L"Opera", L"Opera", L"Opera.exe"},
                                    {32, L"Edge", L"MSEdge", L"MicrosoftEdge.exe"}};
    for (const TTest& t : kTests) {
        const bool belongs = t.Part ? item->TranName.find(t.Part) != std::wstring::npos : IsIECategory(item->TranName);
        if (!belongs) continue;
        const bool running = t.Part ? PublicFuns::IsProcessRunning(t.Exe) : FindWindowW(L"IEFrame", nullptr) != nullptr;
        if (!running) continue;
        if (browserBits_ & t.Bit) {
            item->Skip = true;
            continue;
        }
        browserBits_ |= t.Bit;
        // The pause gives the process a moment to end before its files are searched; it holds up
        // this thread for 100 milliseconds.
        if (AskCloseBrowser(t.Name, t.Exe)) Sleep(100);
        else item->Skip = true;
    }
}

// The second value is either a category's index or TRASH_RUN_MARK, which stands for the run as a
// whole. The four begin and end handlers test for the mark to tell the two cases apart.
void TFrmCommon::OnEngineMessage(WPARAM code, LPARAM index) {
    switch (code) {
    case msg::TRASH_SCAN_BEGIN: OnScanStarted(index); break;
    case msg::TRASH_SCAN_ITEM: CheckRunningBrowser(static_cast<int>(index)); break;
    case msg::TRASH_SCAN_END: OnScanFinished(index); break;
    case msg::TRASH_CLEAN_BEGIN: OnCleanStarted(index); break;
    case msg::TRASH_CLEAN_END: OnCleanFinished(index); break;
    default: break;
    }
}

void TFrmCommon::OnScanStarted(LPARAM index) {
    Host().SetBusy(true);
    if (index == msg::TRASH_RUN_MARK) {
        // A start message that is handled after the run has ended must not bring the progress bar
        // and Cancel back.
        if (!engine_->Busy) return;
        SetAnimation(false);
        ShowHintPanel(false, L"", WhAlbert);
        // Must be set before UpdateButtons, which shows Cancel in place of the scan buttons by
        // this flag.
        scanning_ = true;
        UpdateButtons(true);
        // The bar moves one step for each finished category. The range is at least 1, so it is
        // never empty.
        g1->SetMax(std::max(1, CountChecked(true)));
        g1->SetPosition(0);
        g1->Show();
        lblstat->Hide();
        ani1->SetStatus(WaRuning);
        UpdateButtons(true);
        return;
    }
    TBaseItem* item = engine_->GetItem(static_cast<int>(index));
    TKelmTVItem* node = FindCategoryNode(static_cast<int>(index));
    if (!item) return;
    lblinfo->ClearText();
    AddPlain(item->Caption.empty() ? (node ? node->Caption : L"") : item->Caption);
    if (node) {
        // NodeStatusText prefers SubText to its other texts, so the row shows this until
        // OnScanFinished clears it.
        node->SubText = L"(" + Msg(L"Scaning", L"Scanning...") + L")";
        RepaintCategory(node);
    }
}

void TFrmCommon::OnScanFinished(LPARAM index) {
    if (index != msg::TRASH_RUN_MARK) {
        // Reports for single categories are dropped once the engine is idle, so the finished
        // result is not altered by them.
        if (!engine_->Busy) return;
        g1->SetPosition(g1->Position() + 1);
        TKelmTVItem* node = FindCategoryNode(static_cast<int>(index));
        if (!node) return;
        node->SubText.clear();
        // Leaving the idle view lets NodeStatusText show the count of this category while the
        // others are still being searched.
        viewState_ = kViewScanning;
        tvdc->BeginUpdate();
        AddFinderEntries(node, engine_->GetItem(static_cast<int>(index)));
        tvdc->EndUpdate();
        RepaintCategory(node);
        return;
    }
    Host().SetBusy(false);
    g1->SetPosition(g1->Max());
    g1->Hide();
    // The totals have to be summed before ShowResult reads them, and scanning_ has to be off
    // before UpdateButtons picks the buttons, or the page would show old numbers or keep Cancel.
    SetViewState(0, kViewScanResult);
    scanning_ = false;
    resultKind_ = kResultScan;
    ShowResult(false);
    UpdateButtons(true);
    tvdc->Redraw();
}

void TFrmCommon::OnCleanStarted(LPARAM index) {
    // scanning_ stays false during a clean, so UpdateButtons leaves this button on show. It is
    // disabled here to keep it from being clicked until OnCleanFinished enables it.
    btnScan->SetEnabled(false);
    SetAnimation(true);
    if (index == msg::TRASH_RUN_MARK) {
        cleaned_.clear();
        if (Root) Root->LockPresent();
        lblstat->Hide();
        lblinfo->ClearText();
        AddPlain(Msg(L"Cleaning", L"Cleaning..."));
        if (Root) Root->UnlockPresent();
        pantop->Redraw();
        // Ticked entries are the measure when no category is fully ticked, hence the count with
        // entries allowed; 1 is the least, as for a scan.
        g1->SetMax(std::max(1, CountChecked(false)));
        g1->SetPosition(0);
        g1->Show();
        UpdateButtons(true);
        return;
    }
    TBaseItem* item = engine_->GetItem(static_cast<int>(index));
    if (!item) return;
    // NodeStatusText gives the removal result to the categories in this list alone; others keep
    // their scan counts.
    cleaned_.push_back(item);
    // The category as the tree names it (an item's own caption is empty until a rule gives one).
    TKelmTVItem* node = FindCategoryNode(static_cast<int>(index));
    std::wstring name = classlib::Trim(!item->Caption.empty() ? item->Caption : node ? node->Caption : item->TranName);
    if (name.empty()) name = classlib::Trim(item->TranName);
    // The line changes whole (never shown emptied, nor without the item's name); an item without any
    // name is cleaned under the run's own line (not under the name of the item before it).
    if (Root) Root->LockPresent();
    lblinfo->ClearText();
    AddPlain(!name.empty() ? Msg(L"NowCleaning", L"Now cleaning:") + L" " + name : Msg(L"Cleaning", L"Cleaning..."));
    if (Root) Root->UnlockPresent();
    // The rows are taken away before the clean removes the entries they point at. OnCleanFinished
    // lists again what is left.
    ClearCategoryEntries(static_cast<int>(index));
    // Shown now: the clean of the category runs before the page gets back to its message loop.
    pantop->Redraw();
}

void TFrmCommon::OnCleanFinished(LPARAM index) {
    if (index != msg::TRASH_RUN_MARK) {
        g1->SetPosition(g1->Position() + 1);
        if (TBaseItem* item = engine_->GetItem(static_cast<int>(index))) item->ScanStamp = classlib::Now();
        ReloadCategoryEntries(static_cast<int>(index));
        return;
    }
    btnScan->SetEnabled(true);
    // The scan result is used up: the menu's selection items are disabled, and ticking a category
    // no longer brings up Scan Again.
    resultsAvailable_ = false;
    g1->SetPosition(g1->Max());
    g1->Hide();
    ani1->SetStatus(WaComplete);
    // The date of the last clean moves on only when nothing found is left. Anything still counted,
    // even in an unticked category, keeps the old date, and ShowAdvice goes on counting from it.
    if (!HasFoundEntries()) config_->CommonLastTime = classlib::Now();
    // Totals first, then the texts, as at the end of a scan.
    SetViewState(0, kViewCleanResult);
    resultKind_ = kResultClean;
    ShowResult(true);
    CollectFailedPaths();
    config_->HistoryCommonClean += engine_->JunkBytesCleaned;
    {
        MainSettings::TCleanCounts counts;
        counts.TrashBytes = engine_->JunkBytesCleaned;
        counts.Traces = engine_->TraceEntriesCleaned;
        MainSettings::AddCleanCounts(Host().Ini(), Host().Settings(), counts);
    }
    engine_->ClearIEIndexes();
    tvdc->Redraw();
}

void TFrmCommon::CollectFailedPaths() {
    // The files scheduled for removal at the next start, and the ticked files the clean could
    // neither remove nor schedule (they are still listed).
    classlib::TStringList paths;
    engine_->GetDelayedPaths(paths);
    for (int i = 0; i < engine_->GetCount(); ++i) {
        TBaseItem* item = engine_->GetItem(i);
        // Entries of unticked categories are still listed because nobody asked to remove them, so
        // they do not count as failed.
        if (!item->Checked) continue;
        for (int f = 0; f < item->GetFinderCount(); ++f) {
            TCategoryBase* finder = item->GetFinder(f);
            // Failed is a number for the finder as a whole, not a mark on an entry. With at least
            // one failure, the ticked entries still listed are taken as the ones that stayed.
            if (!finder || finder->Kind != TrashRules::kFinderFile || finder->Failed == 0) continue;
            for (int e = 0; e < finder->GetEntryCount(); ++e) {
                TTrashItem* entry = finder->GetEntry(e);
                if (entry && entry->Checked && !entry->FullPath.empty()) paths.Add(entry->FullPath);
            }
        }
    }
    for (const auto& p : paths)
        if (failed_.IndexOf(p) < 0) failed_.Add(p);
}

// ---- status texts -------------------------------------------------------------------------------

void TFrmCommon::UpdateButtons(bool repaint) {
    const bool busy = engine_ && engine_->Busy;
    for (TKelmButton* b : {btnall, btnnone, btnre}) b->SetEnabled(!busy);
    if (scanning_) {
        btnrescan->Hide();
        btnScan->Hide();
        btncancel->Show();
    } else {
        btnScan->Show();
        btncancel->Hide();
        if (busy || !HasFoundEntries()) {
            btnrescan->Hide();
            btnScan->OnClick = [this](classlib::TObject*) { StartScan(); };
            btnScan->SetCaption(Msg(L"StartScan", L"Start Scan"));
        } else {
            btnrescan->Show();
            btnScan->OnClick = [this](classlib::TObject*) { StartClean(); };
            btnScan->SetCaption(Msg(L"StartClean", L"Start Clean"));
        }
    }
    // The status line reaches to the scan button, the info line to Scan Again (or where it would stand).
    RECT r = lblstat->BoundsRect();
    // With the label at 76 and the button's left edge at 560 the width becomes 560 - 10 - 76 =
    // 474. In a very narrow window the result would be negative, so it is held at 0.
    lblstat->SetBounds(r.left, r.top, std::max<int>(0, btnScan->Left() - 10 - r.left), r.bottom - r.top);
    r = lblinfo->BoundsRect();
    const int right = btnrescan->Visible() ? btnrescan->Left() - 5 : btnrescan->Left() + btnrescan->Width();
    lblinfo->SetBounds(r.left, r.top, std::max<int>(0, right - r.left), r.bottom - r.top);
    if (repaint && PageShowing()) pantop->Redraw();
}

void TFrmCommon::SetStatus(const std::wstring& text, TColor colour) {
    lblstat->Font().SetColor(colour);
    lblstat->SetCaption(text);
}

// Appends to the info line and does not replace it, so a caller that wants a fresh line calls
// ClearText first.
void TFrmCommon::AddPlain(const std::wstring& text) {
    TFontInfo info;
    info.Color = kDark;
    info.Name = Font().Name();
    info.Size = 9;
    lblinfo->AddText(text, info);
}

// Splits an unfilled text at its placeholders and adds the values as bold orange runs. "%d files
// were found, a total of %s." with 12 and 2048 becomes the count, the words between, the formatted
// size and the full stop. For traces the first placeholder takes the count and further ones are
// dropped.
void TFrmCommon::AddRuns(const std::wstring& text, int64_t count, int64_t size, bool trace) {
    TFontInfo plain;
    plain.Color = kDark;
    plain.Name = Font().Name();
    plain.Size = 9;
    TFontInfo value = plain;
    value.Color = kOrange;
    value.Style = classlib::fsBold;
    size_t from = 0;
    bool first = true;
    for (;;) {
        const size_t pct = text.find(L'%', from);
        // A percent sign at the very end has no letter after it, so it is left to the plain tail
        // below the loop.
        if (pct == std::wstring::npos || pct + 1 >= text.size()) break;
        if (pct > from) lblinfo->AddText(text.substr(from, pct - from), plain);
        if (trace) {
            if (first) lblinfo->AddText(L" " + std::to_wstring(count), value);
        } else {
            lblinfo->AddText(text[pct + 1] == L'd' ? std::to_wstring(count) : FormatByteSize(size), value);
        }
        first = false;
        from = pct + 2;
    }
    if (from < text.size()) lblinfo->AddText(text.substr(from), plain);
}

void TFrmCommon::ShowResult(bool afterClean) {
    // The result lines are put together out of sight and shown whole (a count without its size, or
    // an emptied line, was shown for a moment on the way).
    if (Root) Root->LockPresent();
    ShowResultLines(afterClean);
    if (Root) Root->UnlockPresent();
    pantop->Redraw();
    UpdateButtons(true);
}

// After a clean it names what was removed, without a line for a count of zero. After a scan it
// tells four cases apart: stopped, something found, nothing found with places left out, and
// nothing found anywhere. The totals must be up to date, since they choose the case.
void TFrmCommon::ShowResultLines(bool afterClean) {
    lblstat->Show();
    lblinfo->ClearText();
    lblinfo->Show();
    if (afterClean) {
        ani1->SetStatus(WaComplete);
        SetStatus(Msg(L"CleanDone", L"Cleanup is completed!"), kGreen);
        if (engine_->JunkFilesCleaned > 0)
            AddRuns(CountedText(kTrashRemoved, engine_->JunkFilesCleaned), engine_->JunkFilesCleaned,
                    engine_->JunkBytesCleaned, false);
        if (engine_->TraceEntriesCleaned > 0)
            AddRuns(CountedText(kTraceRemoved, engine_->TraceEntriesCleaned), engine_->TraceEntriesCleaned, 0, true);
    } else {
        resultsAvailable_ = true;
        ShowLeftOutPlaces();
        const int64_t j = GetFoundCount(0), t = GetFoundCount(1), s = GetFoundSize();
        // A stopped scan is tested first, as it may have found nothing simply because it did not
        // get far. What it did find is listed and can be cleaned.
        if (engine_->Abort) {
            ani1->SetStatus(Wainfo);
            SetStatus(Msg(L"ScanAborted", L"The scan has been canceled!"), kOrange);
            if (j == 0 && t == 0)
                AddPlain(Tr(L"CommonClean", L"ScanAbortedHint",
                            L"We suggest you scan again immediately to find useless files and traces."));
            if (j > 0) AddRuns(CountedText(kTrashFound, j), j, s, false);
            if (t > 0) AddRuns(CountedText(kTraceFound, t), t, 0, true);
        } else if (j > 0 || t > 0) {
            ani1->SetStatus(Wainfo);
            const std::wstring a =
                j > 0 ? TrashFoundLine(j, FormatByteSize(s)) : L"";
            const std::wstring b = t > 0 ? CountedLine(kTraceFound, t) : L"";
            SetStatus(j > 0 ? a + L" " + b : b, kOrange);
            AddPlain(Msg(L"CleanNow", L"We suggest you click \"Start Cleaning\" to fix these problems immediately."));
        } else if (const int skipped = LeftOutCount(); skipped > 0) {
            // Nothing found, but not everywhere looked at: the page says what was checked, not that
            // the computer is clean; the strip below names the places and why.
            ani1->SetStatus(Wainfo);
            SetStatus(Tr(L"CommonClean", L"NothingInChecked", L"No useless files or traces were found in the places checked."),
                      kDark);
            AddPlain(skipped == 1
                         ? Tr(L"CommonClean", L"OnePlaceLeftOut", L"1 place could not be checked; the strip below names it and says why.")
                         : classlib::SafeFormat(Tr(L"CommonClean", L"PlacesLeftOut",
                                                   L"%d places could not be checked; the strip below names them and says why."),
                                                L"%d places could not be checked; the strip below names them and says why.",
                                                {skipped}));
        } else {
            ani1->SetStatus(WaComplete);
            SetStatus(Msg(L"NoTrashAndTrace", L"Congratulations! Your computer is clean."), kGreen);
            AddPlain(Msg(L"GoodHabit",
                         L"You have a clean computer. To keep your computer clean is a good habit. Please keep it up."));
        }
    }
}

// Fills the head of the page while there is no result to show. The icon, the colour and the words
// follow the number of days since the last clean.
void TFrmCommon::ShowAdvice() {
    lblinfo->ClearText();
    lblstat->Show();
    if (config_->CommonLastTime == settingsLoadedAt_) {
        ani1->SetStatus(WaStart);
        AddPlain(Tr(L"CommonClean", L"DefaultHint",
                    L"Regular cleaning of the useless files to save your space, cleaning of the traces to secure your "
                    L"privacy from prying eyes."));
        SetStatus(Tr(L"Translation", L"FrmCommon.lblstat.caption", L"Fast and easy to cleanup useless files and traces."),
                  kDark);
        return;
    }
    // Times are counted in days, so the difference is rounded to whole ones: 6.4 gives 6 and still
    // praises, 6.6 gives 7 and recommends a scan. From there the status is dark up to 14, orange
    // from 15 to 29 and red from 30.
    const double d = std::nearbyint(classlib::Now() - config_->CommonLastTime);
    const std::wstring status =
        Msg(L"LastCommonClean", L"Last time you cleaned your disk is at:") + L" " + LocalDateTimeText(config_->CommonLastTime);
    if (d < 7) {
        ani1->SetStatus(WaComplete);
        SetStatus(status, kGreen);
        AddPlain(Tr(L"CommonClean", L"7Before",
                    L"Keeping your drives clean is a good habit: it frees disk space and protects your privacy."));
        return;
    }
    ani1->SetStatus(d < 15 ? WaStart : WaWarning);
    SetStatus(status, d < 15 ? kDark : d < 30 ? kOrange : kRed);
    const std::wstring text =
        Tr(L"CommonClean", L"7After", L"%d days have passed since last cleanup. An immediate scan is recommended.");
    const size_t pct = text.find(L"%d");
    // A translation without the placeholder has no place for the number, so the status line stands
    // alone.
    if (pct == std::wstring::npos) return;
    TFontInfo plain;
    plain.Color = kDark;
    plain.Name = Font().Name();
    plain.Size = 9;
    TFontInfo value = plain;
    value.Color = kOrange;
    value.Style = classlib::fsBold;
    if (pct > 0) lblinfo->AddText(text.substr(0, pct), plain);
    lblinfo->AddText(L" " + std::to_wstring(static_cast<long long>(d)), value);
    if (pct + 2 < text.size()) lblinfo->AddText(text.substr(pct + 2), plain);
}

std::wstring TFrmCommon::LeftOutText() const {
    classlib::TStringList places;
    engine_->GetLeftOutPlaces(places);
    return PageKit::LeftOutPlacesText(std::vector<std::wstring>(places.begin(), places.end()));
}

// Counts places and not notes, since one path may be noted more than once. The part before the
// first bar is compared without regard to case: C:\A|x and c:\a|y count as 1. An entry without a
// bar is taken whole.
int TFrmCommon::LeftOutCount() const {
    classlib::TStringList places;
    engine_->GetLeftOutPlaces(places);
    std::vector<std::wstring> seen;
    for (const auto& entry : places) {
        const std::wstring path = entry.substr(0, entry.find(L'|'));
        bool known = false;
        for (const auto& p : seen) known = known || classlib::SameText(p, path);
        if (!known) seen.push_back(path);
    }
    return static_cast<int>(seen.size());
}

void TFrmCommon::ShowLeftOutPlaces() {
    const std::wstring text = LeftOutText();
    // With no place left out the strip stays as it is, and the start of the scan has already
    // hidden it.
    if (text.empty()) return;
    pht1->SetHintKind(WhAlbert);
    PageKit::ShowHintLines(pht1, text, kHintHeight);
    Redraw();
}

void TFrmCommon::ShowHintPanel(bool show, const std::wstring& text, TKelmHintKind kind) {
    // The strip is also used by ShowLeftOutPlaces, where ShowHintLines may size it for its text,
    // so the height is set back before a single message is shown.
    pht1->SetHeight(kHintHeight);
    pht1->SetHintStr(text);
    pht1->SetHintKind(kind);
    pht1->SetVisible(show);
    if (show) pht1->Redraw();
    Redraw();
}

void TFrmCommon::WndProc(classlib::TMessage& m) {
    // The engine's reports arrive here with the event in WParam and the category index or run mark
    // in LParam. They are answered with 0 and not passed on; other messages go to the base page.
    if (m.Msg == msg::WM_TRASH_NOTIFY) {
        OnEngineMessage(m.WParam, m.LParam);
        m.Result = 0;
        return;
    }
    TPageFrame::WndProc(m);
}
