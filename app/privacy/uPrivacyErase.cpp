/*
 * Shows the traces a TTrashHelper engine finds as a two-level tree, four areas with their entries
 * beneath, and has the engine clean them. The first FormShow builds the engine and the area nodes,
 * then a short timer starts a scan through ScanClick and StartScan. The engine answers with
 * WM_TRASH_NOTIFY messages, which WndProc hands to EngineMessage; that fills the tree, keeps the
 * totals and calls ShowResult and UpdateButtons. Once entries exist, the scan button starts a
 * clean instead. Nodes hold raw pointers to TRootInfo and to the engine's entries, so the tree has
 * to be emptied before either of them goes.
 */
#include "app/privacy/uPrivacyErase.h"

#include <algorithm>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmImageList.h"
#include "app/AppArt.h"
#include "app/shell/PageKit.h"
#include "app/shell/ScanClock.h"
#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"
#include "classlib/Thread.h"
#include "engines/BrowserCacheFinder.h"
#include "engines/OptUtility.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"

using namespace kelm;
using classlib::TColor;
using classlib::TObject;

namespace {
const TColor kDark = 0x282828;
const TColor kGrey = 0x8B8B8B;
const TColor kRed = 0x0C0CCC;      // RGB CC 0C 0C
const TColor kGreen = 0x1E6D31;    // RGB 31 6D 1E
const TColor kOrange = 0x0071E4;   // RGB E4 71 00

std::wstring Tr(const std::wstring& section, const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(section, key, def);
}

// Describes the look of one piece of the hint line; a sentence with a highlighted number is put
// together from several such pieces.
TFontInfo Run(TColor colour, bool bold = false) {
    TFontInfo f;
    f.Color = colour;
    f.Size = 9;
    f.Style = bold ? classlib::fsBold : 0;
    return f;
}

// EntryType is the number AddEntry compares with the Kind of a cache entry, and Image is the
// position in the picture list filled by the constructor. The two are independent.
struct TCategoryDef {
    const wchar_t *NameKey, *Name, *HintKey, *Hint;
    int Image, EntryType;
};
// The order here is the order of the areas on the screen and differs from the type numbers: the
// third row has picture 2 but type 4, the fourth has picture 3 but type 3.
const TCategoryDef kCategories[4] = {
    {L"SeenPictures", L"Internet Seen Pictures", L"SeenPicturesHint", L"Seen pictures when you surfing the Internet.", 0, 1},
    {L"SeenMovies", L"Internet Seen Movies/Videos", L"SeenMoviesHint", L"Seen movies/videos when you surfing the Internet.", 1, 2},
    {L"AccessFiles", L"Accessed files", L"AccessFilesHint", L"Accessed files when you using the computer.", 2, 4},
    {L"VisitedWeb", L"Visited web sites", L"VisitedWebHint", L"Visited web sites when you surfing the Internet.", 3, 3},
};

// Data is untyped, so the level of the node decides the cast: a node without a parent carries a
// TRootInfo, one with a parent a TTrashItem. Both helpers return null for the other level and for
// a null node, so callers can try either.
TRootInfo* RootOf(const TKelmTVItem* node) {
    return node && !node->Parent ? static_cast<TRootInfo*>(node->Data) : nullptr;
}
TTrashItem* EntryOf(const TKelmTVItem* node) {
    return node && node->Parent ? static_cast<TTrashItem*>(node->Data) : nullptr;
}

// The four 24 x 24 category pictures.
TBitmap32 CategoryPicture(int index) {
    TBitmap32 b = AppArt::PrivacyCategoryIcon(index);
    b.DrawMode = classlib::TDrawMode::dmBlend;
    return b;
}
}  // namespace

std::wstring TFrmPrivacyErase::RuleText() { return OptUtility::LoadRulesResource(L"PCFG"); }

// Builds the controls alone. The engine, the rules and the area nodes come with the first
// FormShow, so engine_ is null until then and the methods that can run earlier test for it.
TFrmPrivacyErase::TFrmPrivacyErase(classlib::TComponent* owner, IPageHost& host)
    : TPageFrame(owner, L"FrmPrivacyErase", &host) {
    SetBounds(0, 0, 710, 485);
    Font().SetName(L"Tahoma");
    Font().SetSize(9);
    pantop = PageKit::NewTopBar(this, this);
    ani1 = new TKelmAnimator(this);
    ApplyDefaultSkin(*ani1);
    ani1->SetBounds(20, 13, 48, 48);
    ani1->SetParent(pantop);
    lblinfo = new TKelmLabel(this);
    lblinfo->Name = L"lblinfo";
    // Two lines above the hint line: a longer headline wraps instead of being cut.
    lblinfo->SetBounds(83, 16, 464, 28);
    lblinfo->SetWordBreak(true);
    lblinfo->Font().SetName(L"Tahoma");
    lblinfo->Font().SetSize(9);
    lblinfo->Font().SetStyle(classlib::fsBold);
    lblinfo->Font().SetColor(kDark);
    lblinfo->SetCaption(L"Privacy Cleaner");
    lblinfo->SetParent(pantop);
    lblhint = new TKelmColorLabel(this);
    // Two lines of room below the state line: a longer sentence wraps instead of being cut.
    lblhint->SetBounds(83, 44, 356, 30);
    lblhint->SetWordBreak(true);
    lblhint->SetParent(pantop);
    // The texts take the room the window gives them; the buttons follow its right edge.
    lblinfo->Anchors = classlib::akLeft | classlib::akTop | classlib::akRight;
    lblhint->Anchors = classlib::akLeft | classlib::akTop | classlib::akRight;
    btnScan = PageKit::NewButton(this, pantop, L"btnScan", L"Start Scan", 553, 18, 130, 34);
    btnScan->Font().SetStyle(classlib::fsBold);
    btnScan->Anchors = classlib::akTop | classlib::akRight;
    // One button serves both jobs. CleanMode is asked at the time of the click, with the same
    // conditions UpdateButtons uses for the caption, so the action follows what the button says.
    btnScan->OnClick = [this](TObject*) {
        if (CleanMode()) StartClean();
        else ScanClick();
    };
    btnrescan = PageKit::NewButton(this, pantop, L"btnrescan", L"Scan Again", 445, 42, 100, 20);
    btnrescan->Anchors = classlib::akTop | classlib::akRight;
    btnrescan->Hide();
    btnrescan->OnClick = [this](TObject*) { ScanClick(); };

    pht1 = new TKelmPanelHint(this);
    ApplyDefaultSkin(*pht1);
    pht1->SetBounds(0, 75, 710, 30);
    pht1->SetAlign(classlib::TAlign::alTop);
    pht1->SetParent(this);
    pht1->Hide();
    pht1->OnCloseClick = [this](TObject*) { HidePanelHint(); };

    auto* pictures = new TKelmBMP32List(this);
    pictures->ImgWidth = 24;
    pictures->ImgHeight = 24;
    // Added in index order, because the nodes pick their picture by the Image number of
    // kCategories.
    for (int i = 0; i < 4; ++i) pictures->AddBitmap(CategoryPicture(i), std::to_wstring(i), false);
    treeFonts_ = new TKelmFontStyle(this);
    for (TFont* f : {&treeFonts_->FontNormal, &treeFonts_->FontOver, &treeFonts_->FontDown, &treeFonts_->FontDisable,
                     &treeFonts_->FontSelect, &treeFonts_->FontFocus}) {
        f->SetName(L"Tahoma");
        f->SetSize(9);
        f->SetColor(kDark);
    }
    tvPrivacy = new TKelmTreeView(this);
    ApplyDefaultSkin(*tvPrivacy, new TKelmScrollStyle(this), nullptr);
    tvPrivacy->SetBounds(0, 75, 710, 410);
    tvPrivacy->SetAlign(classlib::TAlign::alClient);
    tvPrivacy->SetBorderColor(classlib::clNone);
    tvPrivacy->ShowCheckBox = true;
    tvPrivacy->ShowButton = false;
    tvPrivacy->HotTrack = true;
    tvPrivacy->SetFontStyle(treeFonts_);
    tvPrivacy->SetImagelist(pictures);
    // Area rows are 50 high to hold a name and a hint line; entry rows are 30. The drawing code
    // below relies on the 50.
    tvPrivacy->OnMeasureItem = [](TKelmTVItem* item, int, int& height) { height = item->Parent ? 30 : 50; };
    tvPrivacy->OnItemLeftDraw = [](TKelmTVItem* item, int, int& left) {
        if (item->Parent) left += 20;
    };
    // A click on an area row opens or closes it; clicks on entries do nothing here.
    tvPrivacy->OnItemClick = [this](TObject*, TKelmTVItem* node) {
        if (!node || node->Parent) return;
        tvPrivacy->BeginUpdate();
        node->SetExpanded(!node->Expanded);
        tvPrivacy->EndUpdate();
    };
    // Copies the box into the data behind the node. A mixed area is stored as not checked, and
    // FillCategories later restores the area's box from that stored value.
    tvPrivacy->OnItemCheck = [](TObject*, TKelmTVItem* node) {
        if (TTrashItem* e = EntryOf(node)) e->Checked = node->CheckState == csChecked;
        if (TRootInfo* r = RootOf(node)) r->Checked = node->CheckState == csChecked;
    };
    // Draws the text of area rows over the finished item; entries return at once. In a 50 high row
    // mid is 25 below the top, so the name takes 8 to 24 and the hint 26 to 42. Both end 200
    // before the right edge, which leaves room for the count, from 150 to 50 before the edge, and
    // for the arrow, 40 before it.
    tvPrivacy->OnAfterItemDraw = [this](TBitmap32& dst, int, TKelmTVItem* node, bool&) {
        TRootInfo* root = RootOf(node);
        if (!root) return;
        const RECT r = node->ItemRect;
        const int width = tvPrivacy->ClientRect().right;
        TFont name;
        name.SetName(Font().Name());
        name.SetSize(9);
        name.SetStyle(classlib::fsBold);
        name.SetColor(kDark);
        TFont hint = name;
        hint.SetStyle(0);
        hint.SetColor(kGrey);
        const int mid = (r.top + r.bottom) / 2;
        DrawTextOnBmp32(dst, &name, RECT{r.left + 60, mid - 17, width - 200, mid - 1}, root->Caption,
                        tfSingleLine | tfEndEllipsis | tfVCenter);
        DrawTextOnBmp32(dst, &hint, RECT{r.left + 60, mid + 1, width - 200, mid + 17}, root->Hint,
                        tfSingleLine | tfEndEllipsis | tfVCenter);
        // After a scan every area says what it found, none too.
        if (root->EntryCount > 0 || scanned_) {
            TFont count = hint;
            count.SetColor(root->EntryCount > 0 ? kOrange : kGrey);
            DrawTextOnBmp32(dst, &count, RECT{width - 150, r.top, width - 50, r.bottom},
                            L" " + std::to_wstring(root->EntryCount) + L" " + Tr(L"Message", L"Entries", L"Entries"),
                            tfSingleLine | tfVCenter);
        }
        if (node->GetCount() > 0) {
            // The expand arrow: down when expanded, right when collapsed.
            const int x = width - 40, y = r.top + 20;
            // Four strips that shrink by two make the triangle: lengths 7, 5, 3 and 1. Laid as
            // rows they point down, laid as columns they point right.
            for (int i = 0; i < 4; ++i) {
                if (node->Expanded) dst.FillRectS(RECT{x + i, y + i, x + 7 - i, y + i + 1}, 0xFF8B8B8B);
                else dst.FillRectS(RECT{x + i, y + i, x + i + 1, y + 7 - i}, 0xFF8B8B8B);
            }
        }
    };
    tvPrivacy->SetParent(this);

    tmr1 = new classlib::TTimer(this);
    tmr1->SetInterval(100);
    tmr1->SetEnabled(false);
    // Switches itself off before scanning, so it fires once. The scan handles waiting messages
    // while it runs, and a timer still on could tick in the middle of it.
    tmr1->OnTimer = [this](TObject*) {
        tmr1->SetEnabled(false);
        ScanClick();
    };
    ApplyFonts();
}

TFrmPrivacyErase::~TFrmPrivacyErase() {
    // The tree's nodes point at the engine's entries: the nodes go first.
    tvPrivacy->Clear();
    engine_.reset();
}

// Runs from the constructor and again on a language change. An empty face keeps the present fonts,
// and the present caption is passed as the default for the translation.
void TFrmPrivacyErase::ApplyFonts() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    if (!face.empty()) {
        Font().SetName(face);
        for (TFont* f : {&treeFonts_->FontNormal, &treeFonts_->FontOver, &treeFonts_->FontDown,
                         &treeFonts_->FontDisable, &treeFonts_->FontSelect, &treeFonts_->FontFocus})
            f->SetName(face);
    }
    for (TKelmButton* b : {btnScan, btnrescan}) {
        if (!face.empty()) b->Font().SetName(face);
        // The key is made from the control's Name, for example FrmPrivacyErase.btnScan.caption, so
        // renaming a button loses its translation. UpdateButtons later replaces the scan button's
        // caption with the one for its current job.
        b->SetCaption(Tr(L"Translation", L"FrmPrivacyErase." + b->Name + L".caption", b->Caption()));
    }
    lblinfo->SetCaption(Tr(L"Translation", L"FrmPrivacyErase.lblinfo.caption", lblinfo->Caption()));
}

// The areas are translated from their stored keys. ShowResult then rebuilds the headline and hint
// for the last finished run from resultState_, since those sentences contain numbers and cannot
// simply be looked up again. Before the first showing roots_ is empty and the loop does nothing.
void TFrmPrivacyErase::ApplyLanguage() {
    ApplyFonts();
    for (auto& r : roots_) {
        r->Caption = Tr(L"PrivacyScan", r->NameKey, r->Caption);
        r->Hint = Tr(L"PrivacyScan", r->HintKey, r->Hint);
    }
    ShowResult(resultState_);
}

// The load time doubles as the default, so lastClean_ equal to loadTime_ means that no clean has
// been recorded. StartScan and SaveLastCleanTime both test for that. Without an ini the times stay
// unloaded and nothing is saved later.
void TFrmPrivacyErase::LoadLastCleanTime() {
    classlib::TMemIniFile* ini = HasHost() ? Host().Ini() : nullptr;
    if (!ini) return;
    loadTime_ = classlib::Now();
    lastClean_ = ini->ReadFloat(L"PrivacyErase", L"LastTimeToClean", loadTime_);
    timesLoaded_ = true;
}

// Writes nothing when the times were never loaded or no clean is known; otherwise the mere opening
// of the page would be stored as a clean.
void TFrmPrivacyErase::SaveLastCleanTime() {
    classlib::TMemIniFile* ini = HasHost() ? Host().Ini() : nullptr;
    if (!ini || !timesLoaded_ || lastClean_ == loadTime_) return;
    ini->WriteFloat(L"PrivacyErase", L"LastTimeToClean", lastClean_);
}

void TFrmPrivacyErase::SaveSettings() { SaveLastCleanTime(); }

// Must run while the tree is empty, because area nodes point into roots_, which is cleared here.
// FormShow keeps to this by calling it once, before FillCategories.
void TFrmPrivacyErase::CreateEngine() {
    LoadLastCleanTime();
    roots_.clear();
    for (const TCategoryDef& d : kCategories) {
        auto r = std::make_unique<TRootInfo>();
        r->NameKey = d.NameKey;
        r->HintKey = d.HintKey;
        r->Caption = Tr(L"PrivacyScan", d.NameKey, d.Name);
        r->Hint = Tr(L"PrivacyScan", d.HintKey, d.Hint);
        r->ImageIndex = d.Image;
        r->EntryType = d.EntryType;
        r->Checked = true;
        roots_.push_back(std::move(r));
    }
    filter_ = TFileFilter{};
    rules_ = std::make_unique<classlib::TMemIniFile>();
    rules_->SetText(RuleText());
    // The exclusions ship beside the program; the program never writes them.
    exclusions_.Clear();
    const std::wstring file = Host().ProgramFolder() + L"CacheExclusion.dat";
    if (classlib::FileExists(file)) exclusions_.LoadFromFile(file);
    // The engine is given the addresses of rules_ and exclusions_, so both are filled first.
    // Handle() is the window whose WndProc receives the engine's messages.
    engine_ = std::make_unique<TTrashHelper>(rules_.get(), filter_, &exclusions_, Handle());
    engine_->LoadRules();
    engine_->Threaded = false;
    lblhint->ClearText();
    lblhint->AddText(Tr(L"Message", L"PrivacyDefaultHint",
                        L"Regular scanning the tracking data and secure your privacy from prying eyes."),
                     Run(kGrey));
    ani1->SetStatus(WaStart);
}

// Adds nodes without removing old ones, so the tree must be empty when it is called. The boxes
// come from the stored Checked flags, which is how the user's choice of areas survives a new scan,
// while the counts start again at zero.
void TFrmPrivacyErase::FillCategories() {
    tvPrivacy->BeginUpdate();
    for (auto& r : roots_) {
        r->EntryCount = 0;
        TKelmTVItem* node = tvPrivacy->AddItem();
        node->Data = r.get();
        node->ImageIndex = r->ImageIndex;
        node->CheckState = r->Checked ? csChecked : csUnchecked;
        r->Node = node;
    }
    tvPrivacy->EndUpdate();
}

// Acts on the first showing alone; coming back to the page keeps the earlier result. The scan is
// left to the timer, 100 ms later, so this call returns before it begins.
void TFrmPrivacyErase::FormShow() {
    if (shownOnce_) return;
    shownOnce_ = true;
    CreateEngine();
    FillCategories();
    UpdateButtons();
    tmr1->SetEnabled(true);
}

// With entries false it counts the areas that are ticked or mixed. With entries true it is a yes
// or no answer: 1 at the first ticked entry, 0 when there is none, skipping unticked areas. Three
// ticked areas without entries give 3 in the first case and 0 in the second. The callers compare
// with 0.
int TFrmPrivacyErase::CountChecked(bool entries) const {
    int n = 0;
    for (int i = 0; i < tvPrivacy->GetCount(); ++i) {
        TKelmTVItem* root = tvPrivacy->GetItem(i);
        if (root->CheckState == csUnchecked) continue;
        if (!entries) {
            ++n;
            continue;
        }
        for (int j = 0; j < root->GetCount(); ++j)
            if (root->GetItem(j)->CheckState == csChecked) return 1;
    }
    return n;
}

// Asks the engine and not the tree, through the first finder of its first item. No engine, no item
// or no finder counts as having no entries.
bool TFrmPrivacyErase::HasEntries() const {
    if (!engine_ || engine_->GetCount() == 0) return false;
    TBaseItem* item = engine_->GetItem(0);
    if (!item || item->GetFinderCount() == 0) return false;
    return item->GetFinder(0)->GetEntryCount() > 0;
}

bool TFrmPrivacyErase::CleanMode() const { return engine_ && !engine_->Busy && HasEntries(); }

int TFrmPrivacyErase::RemovedCount() const {
    return engine_ ? engine_->TraceEntriesCleaned + engine_->JunkFilesCleaned : 0;
}

// The engine test sits in the loop condition, so without an engine the result is 0.
int64_t TFrmPrivacyErase::NotRemovedCount() const {
    int64_t failed = 0;
    for (int i = 0; engine_ && i < engine_->GetCount(); ++i)
        if (const TBaseItem* item = engine_->GetItem(i)) failed += item->GetFailedCount();
    return failed;
}

void TFrmPrivacyErase::SetNodeCheck(TKelmTVItem* node, bool checked) {
    if (!node) return;
    node->SetCheckState(checked ? csChecked : csUnchecked);
    tvPrivacy->PropagateCheck(node);
}

std::wstring TFrmPrivacyErase::PanelHintText() const { return pht1->Visible() ? pht1->HintStr() : std::wstring(); }

// The strip takes room from the list or gives it back: the page is drawn whole again, or the list
// stays on the screen where it was, its first area under the strip.
void TFrmPrivacyErase::ShowPanelHint(const std::wstring& text) {
    pht1->SetHintStr(text);
    pht1->Show();
    Redraw();
}

void TFrmPrivacyErase::HidePanelHint() {
    if (!pht1->Visible()) return;
    pht1->Hide();
    Redraw();
}

// Common entry for the scan button, Scan Again and the timer. A running engine makes it return
// silently, whereas StartScan, when called directly, tells the user to wait. A mixed area counts
// as chosen.
void TFrmPrivacyErase::ScanClick() {
    if (!engine_ || engine_->Busy) return;
    if (CountChecked(false) == 0) {
        ShowPanelHint(Tr(L"Message", L"LestOne", L"You should choose at least one area to scan."));
        return;
    }
    StartScan();
}

// The tree is rebuilt before the engine starts, because the old child nodes point at entries of
// the previous scan.
void TFrmPrivacyErase::StartScan() {
    if (!engine_) return;
    if (engine_->Busy) {
        Host().ShowMessageBox(2, Tr(L"Message", L"Working", L"Please wait for the current task done, and try again."), 4);
        return;
    }
    HidePanelHint();
    RefreshTree(false);
    const double since = classlib::Now() - lastClean_;
    // Rescan is switched off only within 0.003 of a day, about 259 seconds, after a recorded
    // clean: 2 minutes is 0.0014 and gives false, 5 minutes is 0.0035 and gives true. The test for
    // more than 0 covers a clock that was set back. The test against loadTime_ is needed because
    // the first scan starts about 100 ms after loading, which would otherwise look like a clean
    // just done.
    lastRescan_ = !(since > 0 && since < 0.003 && lastClean_ != loadTime_);
    engine_->SetRescan(lastRescan_);
    engine_->StartScan();
}

// Needs at least one ticked entry; a ticked area that holds none is not enough and brings up the
// hint strip instead.
void TFrmPrivacyErase::StartClean() {
    if (!engine_ || engine_->Busy) return;
    if (CountChecked(true) == 0) {
        ShowPanelHint(Tr(L"Message", L"LestOneClean", L"You should choose at least one area to clean."));
        return;
    }
    HidePanelHint();
    engine_->SetSecureDelete(false);
    engine_->StartClean();
}

// Before a scan (false) the tree is emptied and the bare areas are added again. After a clean
// (true) the ticked entries are removed and the rest stay. That pass goes by the boxes alone and
// never reads an entry through Data.
void TFrmPrivacyErase::RefreshTree(bool afterClean) {
    tvPrivacy->BeginUpdate();
    if (!afterClean) {
        tvPrivacy->Clear();
        // The old nodes are gone; AddEntry skips an area whose Node is null, and FillCategories
        // sets the new ones.
        for (auto& r : roots_) r->Node = nullptr;
        tvPrivacy->EndUpdate();
        FillCategories();
        return;
    }
    for (int i = 0; i < tvPrivacy->GetCount(); ++i) {
        TKelmTVItem* root = tvPrivacy->GetItem(i);
        TRootInfo* info = RootOf(root);
        if (root->CheckState != csUnchecked) {
            // Runs backwards, since deleting a child moves the later ones down and a forward loop
            // would skip some.
            for (int j = root->GetCount() - 1; j >= 0; --j)
                if (root->GetItem(j)->CheckState == csChecked) root->DeleteChild(root->GetItem(j));
            // In a mixed area the ticked entries have just gone and what remains is unticked, so
            // the area becomes unticked too. With 10 entries of which 7 were ticked, 3 stay, the
            // box is empty and the count below becomes 3.
            if (root->CheckState == csMixed) {
                root->CheckState = csUnchecked;
                if (info) info->Checked = false;
            }
        }
        if (info) info->EntryCount = root->GetCount();
    }
    tvPrivacy->EndUpdate();
}

// Puts an entry under the area with the same type number. A type that no area has, such as the -1
// for an entry without cache details, gets no node.
void TFrmPrivacyErase::AddEntry(TTrashItem* entry, int entryType) {
    for (auto& r : roots_) {
        if (r->EntryType != entryType || !r->Node) continue;
        r->EntryCount += 1;
        auto* child = new TKelmTVItem();
        child->Data = entry;
        const auto* info = dynamic_cast<const TIECacheInfo*>(entry->Extra.get());
        // These kinds are shown by their address, the others by their local file. Of the types in
        // kCategories that is 3, the visited sites; 1, 2 and 4 show the file.
        const bool address = entryType == 0 || entryType == 3 || entryType == 5;
        child->Caption = info ? (address ? info->SourceUrl : info->LocalFile) : entry->Text;
        // A new entry takes over the tick of its area, and it is written to the engine's entry as
        // well as to the node so that the two agree from the start. A mixed area gives an unticked
        // entry.
        entry->Checked = r->Node->CheckState == csChecked;
        child->CheckState = entry->Checked ? csChecked : csUnchecked;
        r->Node->AddChild(child);
    }
}

// Called once for each engine item whose scan has ended. It adds to found_, which EngineMessage
// set to zero when the run began, so the total spans the whole run.
void TFrmPrivacyErase::AddItemEntries(int index) {
    TBaseItem* item = engine_ ? engine_->GetItem(index) : nullptr;
    if (!item) return;
    tvPrivacy->BeginUpdate();
    for (int f = 0; f < item->GetFinderCount(); ++f) {
        TCategoryBase* finder = item->GetFinder(f);
        found_ += finder->GetEntryCount();
        for (int e = 0; e < finder->GetEntryCount(); ++e) {
            TTrashItem* entry = finder->GetEntry(e);
            const auto* info = dynamic_cast<const TIECacheInfo*>(entry->Extra.get());
            AddEntry(entry, info ? info->Kind : -1);
        }
    }
    tvPrivacy->EndUpdate();
}

// Brings the controls in line with the engine: while it is busy the boxes and both buttons are
// hidden; when idle, the presence of entries decides between Start Scan alone and Start Clean with
// Scan Again.
void TFrmPrivacyErase::UpdateButtons() {
    const bool busy = engine_ && engine_->Busy;
    tvPrivacy->ShowCheckBox = !busy;
    btnScan->SetVisible(!busy);
    if (busy || !HasEntries()) {
        btnrescan->Hide();
        btnScan->SetCaption(Tr(L"Message", L"StartScan", L"Start Scan"));
    } else {
        btnrescan->Show();
        btnScan->SetCaption(Tr(L"Message", L"StartClean", L"Start Clean"));
    }
    // The hint line reaches to Scan Again, or to the scan button while Scan Again is hidden.
    const int right = (btnrescan->Visible() ? btnrescan->Left() : btnScan->Left()) - 6;
    // At the design size, Scan Again at 445 gives a right edge of 439 and a width of 356; with it
    // hidden, the scan button at 553 gives 547 and 464. The lower bound of 0 keeps a very narrow
    // window from producing a negative width.
    lblhint->SetBounds(lblhint->Left(), lblhint->Top(), std::max(0, right - lblhint->Left()), lblhint->Height());
    // So does the headline: "Scan Again" stands under the scan button, where the headline's second line runs.
    lblinfo->SetBounds(lblinfo->Left(), lblinfo->Top(), std::max(0, right - lblinfo->Left()), lblinfo->Height());
    tvPrivacy->Redraw();
    pantop->Redraw();
}

// State 0 is the end of a scan and 1 the end of a clean; another value just clears the hint and
// updates the buttons. State 0 reads found_ and the scan time, state 1 the engine's own counters,
// so these must be up to date before the call.
void TFrmPrivacyErase::ShowResult(int state) {
    lblhint->ClearText();
    lblhint->Show();
    // Splits a sentence at its %d so that the number can be bold and orange: with 12 found, the
    // pieces are "There are ", "12" and " privacy risks found.". If the translation yields no
    // parts the built-in text is split instead, so def must contain %d.
    auto threeRuns = [&](const std::wstring& text, const std::wstring& def, const std::wstring& number, TColor around) {
        std::vector<std::wstring> parts = PageKit::SplitAround(text, L"d");
        if (parts.empty()) parts = PageKit::SplitAround(def, L"d");
        lblhint->AddText(parts[0], Run(around));
        lblhint->AddText(number, Run(kOrange, true));
        lblhint->AddText(parts[1], Run(around));
    };
    if (state == 0 && found_ > 0) {
        ani1->SetStatus(Wainfo);
        lblinfo->Font().SetColor(kRed);
        lblinfo->SetCaption(Tr(L"PrivacyClean", L"CleanNow", L"There are privacy risks, the establishment of clean-up immediately."));
        const std::wstring def = L"There are %d privacy risks found.";
        threeRuns(Tr(L"PrivacyClean", L"TraceFound", def), def, std::to_wstring(found_), kDark);
        // When the scan ended, so that a scan that finds the same again still shows it ran.
        lblhint->AddText(ScannedAtText(), Run(kGrey));
    } else if (state == 0) {
        ani1->SetStatus(WaStart);
        lblinfo->Font().SetColor(kGreen);
        lblinfo->SetCaption(Tr(L"Message", L"NoTrashAndTrace", L"Congratulations! Your computer is clean.") + ScannedAtText());
        lblhint->AddText(Tr(L"PrivacyClean", L"GoodHabit",
                            L"You have a clean computer. To keep your computer clean is a good habit. Please keep it up."),
                         Run(kGrey));
    } else if (state == 1) {
        ani1->SetStatus(WaStart);
        lblinfo->Show();
        lblinfo->Font().SetColor(kGreen);
        lblinfo->SetCaption(Tr(L"Message", L"CleanDone", L"Cleanup is completed!"));
        const std::wstring def = L"%d privacy risks has been removed.";
        threeRuns(Tr(L"PrivacyClean", L"TraceRemoved", def), def, std::to_wstring(RemovedCount()), kGrey);
        // What could not be removed leaves the list too (the scan finds it again): the line says so.
        if (const int64_t failed = NotRemovedCount(); failed > 0) {
            const std::wstring notRemoved = L" %d could not be removed.";
            threeRuns(Tr(L"PrivacyClean", L"TraceNotRemoved", notRemoved), notRemoved, std::to_wstring(failed), kGrey);
        }
    }
    UpdateButtons();
}

// Starts with a space because it is appended to another sentence. It is empty until a scan has
// ended, and again while a new one runs.
std::wstring TFrmPrivacyErase::ScannedAtText() const {
    if (!scanned_) return {};
    return L" " + PageKit::FormatChecked(Tr(L"PrivacyClean", L"ScannedAt", L"Scanned at %s."), L"Scanned at %s.", L"s",
                                         {ScanClock::TimeOfDayText(scanEnded_)});
}

void TFrmPrivacyErase::EngineMessage(WPARAM code, LPARAM index) {
    // The second parameter has two meanings: the run mark stands for the whole run, any other
    // value is the index of one engine item.
    const bool run = index == msg::TRASH_RUN_MARK;
    switch (code) {
    case msg::TRASH_SCAN_BEGIN:
        if (!run) return;
        found_ = 0;
        ani1->SetStatus(WaRuning);
        // The headline says the scan runs (the areas' counts come back with its end).
        scanned_ = false;
        lblinfo->Font().SetColor(kDark);
        lblinfo->SetCaption(Tr(L"PrivacyClean", L"ScanningAreas", L"Scanning the chosen areas for privacy traces..."));
        lblhint->ClearText();
        lblhint->AddText(Tr(L"Message", L"Scanning", L"Scanning, please wait..."), Run(kGrey));
        UpdateButtons();
        break;
    // Lets the window paint and react during a long run. Clicks can therefore arrive in the middle
    // of it, which is why the start methods test Busy.
    case msg::TRASH_PROGRESS: classlib::ProcessMessages(); break;
    case msg::TRASH_SCAN_END:
        // The end of a single item adds its entries to the tree; the end of the whole run goes on
        // to the result.
        if (!run) {
            AddItemEntries(static_cast<int>(index));
            return;
        }
        resultState_ = 0;
        scanned_ = true;
        scanEnded_ = ScanClock::LocalTime();
        ShowResult(0);
        break;
    case msg::TRASH_CLEAN_BEGIN:
        if (!run) return;
        lblhint->ClearText();
        lblhint->AddText(Tr(L"Message", L"Cleaning", L"Cleaning, please wait..."), Run(kGrey));
        ani1->SetStatus(WaRuning);
        UpdateButtons();
        break;
    case msg::TRASH_CLEAN_END: {
        if (!run) return;
        // The clean time moves when the engine has no entries left. After a partial clean it keeps
        // its old value, so StartScan does not treat the next scan as one that follows a fresh
        // clean.
        if (!HasEntries()) lastClean_ = classlib::Now();
        // Only what the clean removed counts: an entry whose removal failed leaves the list too, and
        // one whose cache entry went through another entry is removed once.
        MainSettings::TCleanCounts counts;
        counts.Privacy = std::max(0, RemovedCount());
        MainSettings::AddCleanCounts(Host().Ini(), Host().Settings(), counts);
        // Comes before ShowResult, whose redraw then shows the shortened list and the new area
        // counts.
        RefreshTree(true);
        resultState_ = 1;
        ShowResult(1);
        SaveLastCleanTime();
        UpdateButtons();
        break;
    }
    default: break;
    }
}

// The engine's notifications end here with result 0; all other messages go on to the base page.
void TFrmPrivacyErase::WndProc(classlib::TMessage& m) {
    if (m.Msg == msg::WM_TRASH_NOTIFY) {
        EngineMessage(m.WParam, m.LParam);
        m.Result = 0;
        return;
    }
    TPageFrame::WndProc(m);
}
