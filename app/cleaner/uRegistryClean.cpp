/*
 * Runs the registry clean page: it scans through RegScannerExport, lists the findings by category
 * and has RegCleanFacade remove the ticked ones. Both engines report by window messages, which
 * WndProc hands to OnScanNotify and OnCleanNotify; these update the state, and RebuildList makes
 * the rows anew from ticked_ and results_. results_ owns the findings, while list rows, expanded_
 * and menuResult_ only borrow pointers to them, so dropping a finding means clearing those and
 * rebuilding the list. Starting a scan or clean only asks the engine; the page changes its own
 * state when the started message arrives.
 */
#include "app/cleaner/uRegistryClean.h"

#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmListLook.h"
#include "app/DataMsg.h"
#include "app/DialogSeam.h"
#include "app/shell/PageKit.h"
#include "app/cleaner/uCustom.h"
#include "classlib/DateUtils.h"
#include "classlib/FileForWriting.h"
#include "classlib/SysUtils.h"
#include "engines/RegCleanFacade.h"
#include "engines/RegCleaner.h"
#include "engines/RegExport.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanner.h"
#include "engines/RegScannerExport.h"
#include "public/GlobalFuncs.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"
#include "public/ChangeDoor.h"
#include "public/UserShell.h"

using namespace kelm;
using classlib::TColor;

namespace {

// One row per scan type, found by index: InitCategories reads row i for scan type i. A new scan
// type needs its row at the same position, because std::array accepts a short list silently and
// would leave a null Caption there, which cannot be assigned to a std::wstring. Ticked counts only
// where the settings hold no value of their own.
struct TCategoryDefault {
    const wchar_t* Caption;
    bool Ticked;
};
// English captions and first-start ticks, in category order (the settings keys are ScanTypeKeys).
const std::array<TCategoryDefault, kScanTypeCount> kCategoryDefaults{{
    {L"ActiveX/COM", true},           {L"Software Section", true},  {L"Application Paths", true},
    {L"File Types", true},            {L"Help Files", true},        {L"Firewall Settings", true},
    {L"Fonts", true},                 {L"Shared DLL", true},        {L"User MRU Lists", true},
    {L"Uninstall Section", true},     {L"Start Menu", true},        {L"Startup Program", true},
    {L"Sound and AppEvents", true},   {L"IE Url History", false},   {L"Image File Execution Options", true},
    {L"Empty Key", false},            {L"Applications", true},      {L"Windows Services", true},
    {L"MUI Cache", true},             {L"Context Menu", true},
}};

// A TColor keeps red in the lowest byte, so the hex digits read blue, green, red: 0x1E6D31 is blue
// 1E (30), green 6D (109), red 31 (49). The 0xFF... values given to the bitmap calls below are in
// the other order, alpha, red, green, blue, so the two kinds must not be mixed.
const TColor kGreen = 0x1E6D31;        // RGB(49,109,30)
const TColor kOrange = 0x0071E4;       // RGB(228,113,0)
const TColor kRed = 0x0615B1;          // RGB(177,21,6)
const TColor kDark = 0x282828;         // RGB(40,40,40)

std::wstring Tr(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"Message", key, def);
}

// Fills the %d and %s placeholders of Text in order with Args. A text whose placeholders do not
// match the arguments (a translation with wrong placeholders) gives the English default filled.
bool FillPlaceholders(const std::wstring& text, const std::vector<std::wstring>& args, std::wstring& out) {
    // Cleared here because Formatted passes the same string again after a failed try, which may
    // have left it half filled.
    out.clear();
    size_t used = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A percent sign at the very end of the text has no letter after it and is copied as it
        // stands.
        if (text[i] != L'%' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const wchar_t c = text[i + 1];
        if (c == L'%') {
            out += L'%';
        } else if (c == L'd' || c == L's') {
            // Too few arguments fail here and too many fail in the final comparison, so success
            // means that each argument was used exactly once. With one argument, "%d found"
            // passes, while "%d of %d" fails at the second placeholder.
            if (used >= args.size()) return false;
            out += args[used++];
        } else {
            return false;
        }
        // Steps over the character after the percent sign, so that in "%%d" the d is plain text
        // and no placeholder.
        ++i;
    }
    return used == args.size();
}

// Gives a translated text with its placeholders filled. When the translation's placeholders do not
// fit the arguments, the English default is filled instead, so a caller must pass a default that
// does match Args: the result of that second call is not checked.
std::wstring Formatted(const std::wstring& key, const std::wstring& def, const std::vector<std::wstring>& args) {
    std::wstring out;
    if (FillPlaceholders(Tr(key, def), args, out)) return out;
    FillPlaceholders(def, args, out);
    return out;
}

std::wstring Num(long long v) { return std::to_wstring(v); }


// Joins root and key with the trailing backslashes of the key removed, so that callers can append
// a backslash and a value name without doubling the separator. A key "Software\Foo\" becomes root
// + "\Software\Foo".
std::wstring FullKey(const TResultData& r) {
    std::wstring root = RegExport::RegRootName(r.RootKey);
    std::wstring key = r.Key;
    while (!key.empty() && key.back() == L'\\') key.pop_back();
    return root + L"\\" + key;
}

using PageKit::LocalDateTimeText;

}  // namespace

// The name column of a finding, taken from the first source that has something to say: Data if it
// is more than blanks, then the last part of the key for a finding that is not about a value, then
// the value name. For a whole-key finding on "Software\Foo\" with no Data this gives "Foo". Trim
// serves only for the test; Data is returned with its blanks.
std::wstring FindingNameText(const TResultData& r) {
    if (!classlib::Trim(r.Data).empty()) return r.Data;
    // A finding about a whole key names the key, not the "(Default)" value it may carry.
    const bool defaultValue = r.ValueName.empty() || r.ValueName == RegScanDefine::DefaultValueText();
    if (r.Kind != kRemoveValue && defaultValue) {
        std::wstring key = r.Key;
        while (!key.empty() && key.back() == L'\\') key.pop_back();
        // A key without a backslash is used whole: rfind then gives npos, and the choice of 0
        // keeps npos + 1 from being relied on.
        return key.substr(key.rfind(L'\\') == std::wstring::npos ? 0 : key.rfind(L'\\') + 1);
    }
    return r.ValueName;
}

// Text for display only. Because the user part may be appended, it must not be used as a registry
// path; IgnoreEntry and OpenInRegedit work from FullKey instead.
std::wstring FindingPathText(const TResultData& r) {
    // The key's unnamed value is no part of the path: the row's name says "(Default)" for it.
    std::wstring path = FullKey(r);
    if (!r.ValueName.empty() && r.ValueName != RegScanDefine::DefaultValueText()) path += L"\\" + r.ValueName;
    // A finding in another user's profile names that user in words, not as a raw field.
    if (!r.Detail.empty()) path += L"  " + Formatted(L"FindingOfUser", L"(user %s)", {r.Detail});
    return path;
}

// Shortens a key from the left, keeping the root and as much of the end as fits in room pixels.
// For "ROOT\Software\A\B" it tries "ROOT\...\A\B" and then "ROOT\...\B", so the first line that
// fits is also the longest. The key comes back whole when it has no backslash or when even the
// last part is too wide.
std::wstring ScannedKeyThatFits(const classlib::TFont& font, const std::wstring& key, int room) {
    if (kelm::TextExtentOf(&font, key).cx <= room) return key;
    const size_t rootEnd = key.find(L'\\');
    if (rootEnd == std::wstring::npos) return key;
    const std::wstring head = key.substr(0, rootEnd) + L"\\...";
    for (size_t at = key.find(L'\\', rootEnd + 1); at != std::wstring::npos; at = key.find(L'\\', at + 1)) {
        std::wstring line = head + key.substr(at);
        if (kelm::TextExtentOf(&font, line).cx <= room) return line;
    }
    return key;
}

namespace {

using PageKit::NewButton;

TKelmLabel* NewLabel(classlib::TComponent* owner, classlib::TWinControl* parent, int l, int t, int w, int h) {
    auto* lbl = new TKelmLabel(owner);
    lbl->SetBounds(l, t, w, h);
    lbl->Font().SetName(L"Tahoma");
    lbl->Font().SetSize(9);
    lbl->Font().SetColor(kDark);
    lbl->SetParent(parent);
    return lbl;
}

// These tags stand in a row's UserText and tell what its untyped Data pointer is: a TEntry for
// kCategoryRow, a TResultData for kReasonRow. A finding's own row has an empty UserText. Data must
// be cast only after the tag was checked, which CategoryOf, ReasonOf and ResultOf do.
const wchar_t* const kCategoryRow = L"category";
const wchar_t* const kReasonRow = L"reason";
const TColor kSummaryGrey = 0x8B8B8B;   // RGB(139,139,139)
const int kIconSize = 14;

// The category state icons: image 0 a green tick (done), images 1 to 16 the spinner: eight dots on a
// circle whose dark head turns by a sixteenth of a turn per frame.
TKelmBMP32List* CategoryStateImages(classlib::TComponent* owner) {
    // The order of adding matters: DrawCategoryRow uses TEntry::Frame directly as the image index,
    // so the tick must be image 0 and the spinner frames images 1 to 16.
    auto* list = new TKelmBMP32List(owner);
    list->ImgWidth = list->ImgHeight = kIconSize;
    TBitmap32 done;
    done.SetSize(kIconSize, kIconSize);
    done.Clear(0);
    // The tick is two runs of small 3 x 2 blocks: four going down to the right from (1, 6) to (4,
    // 9), then seven going up to the right from (5, 8) to (11, 2). The last block ends at x 14,
    // the full width of the picture.
    for (int i = 0; i < 4; ++i) done.FillRectS(RECT{1 + i, 6 + i, 4 + i, 8 + i}, 0xFF1E9E31);
    for (int i = 0; i < 7; ++i) done.FillRectS(RECT{5 + i, 8 - i, 8 + i, 10 - i}, 0xFF1E9E31);
    list->AddBitmap(done, L"done", false);
    const double pi = 3.14159265358979323846;
    for (int frame = 1; frame <= 16; ++frame) {
        TBitmap32 b;
        b.SetSize(kIconSize, kIconSize);
        b.Clear(0);
        for (int dot = 0; dot < 8; ++dot) {
            // The head (dot 0) sits at the frame's angle, the tail fades behind it.
            const double a = (frame - 1 - dot * 2) * pi / 8.0;
            // The angle starts at the top and grows clockwise, on a circle of radius 5 around (7,
            // 7). In frame 1 the head has angle 0 and stands at (7, 2); in frame 5 it has a
            // quarter turn and stands at (12, 7). Neighbouring dots are an eighth of a turn apart,
            // twice the step of a frame.
            const int cx = 7 + static_cast<int>(std::lround(5.0 * std::sin(a)));
            const int cy = 7 - static_cast<int>(std::lround(5.0 * std::cos(a)));
            const unsigned shade = 0x40 + static_cast<unsigned>(dot) * 0x1C;   // dark head, light tail
            const uint32_t c = 0xFF000000u | (shade << 16) | (std::min(0xFFu, shade + 0x10) << 8) | std::min(0xFFu, shade + 0x30);
            b.FillRectS(RECT{cx - 1, cy - 1, cx + 1, cy + 1}, c);
        }
        list->AddBitmap(b, L"spin" + std::to_wstring(frame), false);
    }
    return list;
}

// Measures in a memory device context, so it works without a window and while a row is being drawn
// into a bitmap. The earlier font object is selected back before DeleteDC, so that the font is
// free of the context when that goes.
int TextWidth(const TFont& font, const std::wstring& text) {
    SIZE size{};
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font.Handle());
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    DeleteDC(dc);
    return size.cx;
}

// The open/closed mark of a row that can be opened: a 9 x 9 box with a minus, or a plus when closed.
void DrawOpenMark(TBitmap32& dst, int left, int top, bool open) {
    const uint32_t frame = 0xFF919191, sign = 0xFF3C3C3C;
    dst.FillRectS(RECT{left, top, left + 9, top + 9}, 0xFFFFFFFF);
    dst.FrameRectS(RECT{left, top, left + 9, top + 9}, frame);
    dst.FillRectS(RECT{left + 2, top + 4, left + 7, top + 5}, sign);
    // The minus is drawn in both states; the upright bar turns it into a plus for a closed row.
    if (!open) dst.FillRectS(RECT{left + 4, top + 2, left + 5, top + 7}, sign);
}

// The two pictures of the row menu, 16 x 16: a green tick (safe entries) and the registry editor's
// blue blocks.
TKelmBMP32List* RowMenuImages(classlib::TComponent* owner) {
    auto* list = new TKelmBMP32List(owner);
    list->ImgWidth = list->ImgHeight = 16;
    TBitmap32 tick;
    tick.SetSize(16, 16);
    tick.Clear(0);
    for (int i = 0; i < 4; ++i) tick.FillRectS(RECT{2 + i, 7 + i, 5 + i, 9 + i}, 0xFF1E9E31);
    for (int i = 0; i < 7; ++i) tick.FillRectS(RECT{6 + i, 9 - i, 9 + i, 11 - i}, 0xFF1E9E31);
    // The menu definitions in BuildPopupMenu name these pictures by index: 0 for the tick, 1 for
    // the blocks.
    list->AddBitmap(tick, L"safe", false);
    TBitmap32 blocks;
    blocks.SetSize(16, 16);
    blocks.Clear(0);
    for (const RECT& r : {RECT{1, 1, 8, 8}, RECT{9, 1, 15, 7}, RECT{1, 9, 7, 15}, RECT{9, 9, 15, 15}})
        blocks.FillRectS(r, 0xFF1A65A2);
    list->AddBitmap(blocks, L"regedit", false);
    return list;
}

}  // namespace

// Builds the controls, then fills them. Only the last steps touch settings and texts, since they
// need the buttons, the list and the menu to be there already.
TFrmRegClean::TFrmRegClean(classlib::TComponent* owner, IPageHost& host) : TPageFrame(owner, L"FrmRegClean", &host) {
    // Kept as a replaceable function so that the jump to the registry editor can be swapped;
    // OpenInRegedit does nothing when it is empty.
    JumpToKey = RegExport::JumpToRegKey;
    SetBounds(0, 0, 710, 490);
    Font().SetName(L"Tahoma");
    Font().SetSize(9);

    panaltop = PageKit::NewTopBar(this, this);
    ani1 = new TKelmAnimator(this);
    ApplyDefaultSkin(*ani1);
    ani1->SetBounds(10, 13, 48, 48);
    ani1->SetParent(panaltop);
    lblstat = NewLabel(this, panaltop, 68, 14, 472, 20);
    lblstat->Font().SetStyle(classlib::fsBold);
    lblstat->Font().SetSize(10);
    g1 = PageKit::NewScanProgress(this, panaltop, 68, 22, 472, 6);
    lblinfo = NewLabel(this, panaltop, 68, 42, 472, 20);
    const PageKit::TScanButtons scan = PageKit::NewScanButtons(this, panaltop, L"Start Scan", 560, 20, 450, 48, 100, 22);
    btnScan = scan.Scan;
    btncancel = scan.Cancel;
    // The three buttons only ask for a scan, a stop or a clean; which of them can be seen is
    // decided in UpdateButtons.
    btnrescan = scan.Rescan;
    // With findings the main button cleans, without it scans (its caption says which).
    btnScan->OnClick = [this](classlib::TObject*) {
        if (!results_.empty()) StartClean();
        else StartScan();
    };
    btncancel->OnClick = [this](classlib::TObject*) { StopScan(); };
    btnrescan->OnClick = [this](classlib::TObject*) { StartScan(); };

    pnlbottom = PageKit::NewBottomBar(this, this, 459);
    btnre = NewButton(this, pnlbottom, L"btnre", L"Recommended", 10, 4, 110, 24);
    btnall = NewButton(this, pnlbottom, L"btnall", L"Select All", 130, 4, 100, 24);
    btnnone = NewButton(this, pnlbottom, L"btnnone", L"Select None", 240, 4, 100, 24);
    // Before a scan has found anything the links have nothing to tick: a click says so.
    auto pick = [this](int kind) {
        // SelectResults itself accepts an empty result list quietly, so the explanation has to be
        // given here, before it is called.
        if (results_.empty()) {
            Host().ShowMessageBox(2, Tr(L"ScanFirst", L"These links tick the issues a scan finds. Start a scan first."), 4);
            return;
        }
        SelectResults(kind);
    };
    btnall->OnClick = [pick](classlib::TObject*) { pick(0); };
    btnnone->OnClick = [pick](classlib::TObject*) { pick(1); };
    btnre->OnClick = [pick](classlib::TObject*) { pick(2); };
    btnCustom = NewButton(this, pnlbottom, L"btnCustom", L"Custom", 600, 4, 100, 24);
    btnCustom->Anchors = classlib::akTop | classlib::akRight;
    btnCustom->OnClick = [this](classlib::TObject*) { CustomAreas(); };
    // The texts and the progress take the room the window gives them; the buttons follow its right edge.
    for (classlib::TControl* c : std::initializer_list<classlib::TControl*>{lblstat, g1, lblinfo})
        c->Anchors = classlib::akLeft | classlib::akTop | classlib::akRight;
    // Laid out again once the bar has its new size (not while the window is still aligning it).
    panaltop->OnResize = [this](classlib::TObject*) {
        // layoutPending_ lets one message at a time wait in the queue, however many resize events
        // arrive; WndProc clears it again. It becomes true only when the post succeeded, so a
        // failed post does not block later ones. Without a window handle there is nothing to post
        // to.
        if (!layoutPending_ && HandleAllocated()) layoutPending_ = PostMessageW(Handle(), kLayoutStatusLines, 0, 0) != FALSE;
    };

    lvrc = new TKelmListView(this);
    ApplyDefaultSkin(*lvrc, *new TKelmScrollStyle(this), *new TKelmScrollStyle(this));
    lvrc->SetBounds(0, 75, 710, 384);
    lvrc->SetAlign(classlib::TAlign::alClient);
    lvrc->SetViewStyle(WvsReport);
    lvrc->SetItemheight(24);
    lvrc->SetBorderColor(classlib::clNone);
    for (int width : {210, 470}) lvrc->AddColumn()->Width = width;
    // The key column takes what the window gives beyond the designed width (or gives it back).
    lvrc->GetColumn(1)->AutoSize = true;
    if (auto* icons = PageKit::NewRegistryCategoryIcons(this)) lvrc->SetImagelist(icons);
    lvrc->OnItemCheck = [this](classlib::TObject*, TKelmLvItem* row) { RowChecked(row); };
    lvrc->OnItemChecking = [this](classlib::TObject*, TKelmLvItem* row, bool& allow) {
        // Reason lines and categories without findings carry no tick.
        TEntry* e = CategoryOf(row);
        allow = !ReasonOf(row) && (!e || e->Reserved2 > 0);
    };
    // A right release reaches the page (and opens the row menu) only with right-button selection;
    // the list then reports it as a click too, which must not open or close the row.
    lvrc->SupportRightSelect = true;
    lvrc->OnItemClick = [this](classlib::TObject*, TKelmLvItem* row) {
        // rightRelease_ is set by the mouse-up handler below, so this relies on the release being
        // reported before the click. A left release sets it back to false, which lets the next
        // left click open or close rows again.
        if (!rightRelease_) ToggleRow(row);
    };
    lvrc->OnItemDbClick = [this](classlib::TObject*, TKelmLvItem* row) { OpenInRegedit(row); };
    lvrc->OnItemMouseUP = [this](classlib::TObject*, TKelmLvItem* row, TShiftState shift, int x, int y) {
        rightRelease_ = (shift & classlib::ssRight) != 0;
        if (rightRelease_) ShowRowMenu(row, x, y);
    };
    lvrc->OnItemOwnerDraw = [this](classlib::TObject*, TBitmap32& dst, int, TKelmLvItem* row, bool& defaultDraw) {
        // Only reason rows are drawn wholly by the page; other rows keep the list's own drawing
        // and get their additions in OnAfterItemDraw.
        if (const TResultData* r = ReasonOf(row)) {
            defaultDraw = false;
            DrawReasonRow(dst, row, *r);
        }
    };
    lvrc->OnAfterItemDraw = [this](classlib::TObject*, TBitmap32& dst, int, TKelmLvItem* row, bool&) {
        if (TEntry* e = CategoryOf(row)) DrawCategoryRow(dst, row, *e);
        else if (const TResultData* r = ResultOf(row); r && !LvRectEmpty(row->TextRect) && !LvRectEmpty(row->ItemRect)) {
            // The mark is 9 pixels high, so starting 4 above the middle of the row centres it. It
            // is placed in the ten blanks that RebuildList puts before a finding's name.
            const int top = (row->ItemRect.top + row->ItemRect.bottom) / 2 - 4;
            DrawOpenMark(dst, row->TextRect.left + 10, top, ReasonShown(r));
        }
    };
    // The summary follows the mouse: the rows it leaves and enters are drawn again by the list.
    lvrc->SetParent(this);

    // The menu's style and fonts are made first: they are freed after the menu that uses them.
    auto* menuStyle = new TKelmPopupMenuStyle(this);
    auto* menuFonts = new TKelmFontStyle(this);
    pmrc = new TKelmPopupMenu(this);
    ApplyDefaultSkin(*pmrc, *menuStyle, *menuFonts);
    pmrc->ItemHeight = 24;
    pmrc->MinWidth = 150;
    pmrc->ImageList = RowMenuImages(this);

    ilprocess = CategoryStateImages(this);
    tmr1 = new classlib::TTimer(this);
    tmr1->SetEnabled(false);
    tmr1->SetInterval(200);
    // Passing false means the category is still running: each tick moves its spinner on by one
    // frame, every 200 ms.
    tmr1->OnTimer = [this](classlib::TObject*) { AnimateCurrentCategory(false); };

    tmrprocess = new classlib::TTimer(this);
    tmrprocess->SetEnabled(false);
    tmrprocess->SetInterval(300);
    tmrprocess->OnTimer = [this](classlib::TObject*) {
        // Findings and key steps arrive far faster than they need to be shown. The message handler
        // only counts them in keyTicks_ or sets listDirty_, and this timer brings bar, key text
        // and list up to date every 300 ms. Without a new finding, only the row of the running
        // category is drawn again.
        g1->SetPosition(keyTicks_);
        std::wstring key;
        RegScannerExport::GetRegScanCurrentKey(key);
        lblinfo->SetCaption(ScannedKeyThatFits(kelm::StateFont(lblinfo->FontStyle(), *lblinfo, false, false), key,
                                               lblinfo->Width() - 4));
        if (listDirty_) RebuildList();
        else if (TKelmLvItem* row = RowOfEntry(currentEntry_)) lvrc->RedrawItem(row, true);
    };

    // The window handle goes into the record when a scan starts (the page is parented by then).
    config_ = (Host().DataModule()) ? &Host().DataModule()->RegConfig : &ownConfig_;
    // The order counts: ticks are read into categories that exist, the texts need categories and
    // buttons, and LoadSettings decides state_, which the advice at the end asks for. The ticked
    // list must be built before RebuildList, which walks it.
    InitCategories();
    ReadCategoryTicks();
    TranslateControls();
    LoadSettings();
    BuildTickedCategoryList();
    UpdateButtons();
    RebuildList();
    ShowLastCleanAdvice(state_ == kNeverCleaned);
}

TFrmRegClean::~TFrmRegClean() {
    // The scanner and the cleaner report to this window and the cleaner works on this page's
    // findings: a running scan is stopped and both are waited for. (The settings record may already
    // be gone with the data module; it is not touched here.)
    if (RegScannerExport::IsRegBusy()) RegScannerExport::StopRegScan();
    // Asking for a stop is not enough, as the worker may still be sending to this window; the
    // destructor goes on only after both waits, while results_ is still alive.
    if (auto* s = RegScannerExport::RegScannerObj()) s->WaitForWorkers();
    if (auto* c = RegCleanFacade::RegCleanerObj()) c->WaitFor();
}

// ---- categories --------------------------------------------------------------------------------

void TFrmRegClean::InitCategories() {
    // Entries are held by unique_ptr, so their addresses stay fixed while ticked_, currentEntry_
    // and the list rows point at them. Clearing here would leave such pointers behind; it is done
    // in the constructor, before any of them is set.
    categories_.clear();
    for (int i = 0; i < kScanTypeCount; ++i) {
        auto e = std::make_unique<TEntry>();
        // Entry i has scan type i. SetCategoryTicked indexes categories_ by scan type and depends
        // on this.
        e->ScanType = static_cast<TScanType>(i);
        e->Key = ScanTypeKeys[i];
        e->ImageIndex = i + 1;
        // Frame holds the state icon: -1 none, 0 done, 1 to 16 the spinner, 17 none after a
        // cancelled scan.
        e->Frame = -1;
        e->Caption = kCategoryDefaults[i].Caption;
        GetScanTypeCaption(i, e->Caption);
        e->Summary = AreaSummary(i);
        e->Checked = kCategoryDefaults[i].Ticked;
        categories_.push_back(std::move(e));
    }
}

void TFrmRegClean::SetDefaultCategories() {
    for (auto& e : categories_) e->Checked = e->ScanType != _IEUrl && e->ScanType != _EMPTY;
}

void TFrmRegClean::ReadCategoryTicks() {
    if (auto* ini = Host().Ini())
        for (auto& e : categories_) e->Checked = ini->ReadBool(L"Type", e->Key, e->Checked);
    bool any = false;
    for (auto& e : categories_) any = any || e->Checked;
    // With every category unticked in the settings a scan would have nothing to do, so the default
    // choice is put back. The settings themselves are not written here.
    if (!any) SetDefaultCategories();
}

// Must run after every change of a Checked flag, as the scan, the list, the issue counts and the
// export all follow ticked_. It keeps category order and takes the state icons of the last scan
// away.
void TFrmRegClean::BuildTickedCategoryList() {
    ticked_.clear();
    for (auto& e : categories_) {
        e->Frame = -1;
        if (e->Checked) ticked_.push_back(e.get());
    }
}

void TFrmRegClean::SetCategoryTicked(TScanType category, bool ticked) {
    // The range is tested before category is used as an index. During a scan the change is
    // refused, because the running scan and the open rows belong to the present ticked list.
    if (category < 0 || category >= kScanTypeCount || scanning_) return;
    categories_[category]->Checked = ticked;
    BuildTickedCategoryList();
    RebuildList();
}

void TFrmRegClean::SaveCategories() {
    auto* ini = Host().Ini();
    if (!ini) return;
    // Writes all categories, also the unticked ones: a missing key would be read back with its
    // default, which for many is ticked.
    for (auto& e : categories_) ini->WriteBool(L"Type", e->Key, e->Checked);
    ini->UpdateFile();
}

void TFrmRegClean::SaveSettings() { SaveCategories(); }

// ---- texts -------------------------------------------------------------------------------------

void TFrmRegClean::TranslateControls() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    for (TKelmButton* b : {btnScan, btncancel, btnrescan, btnre, btnall, btnnone, btnCustom}) {
        if (!face.empty()) b->Font().SetName(face);
        // The present caption is handed over as the default. For the scan button this is only a
        // first step: it changes between scan and clean, so UpdateButtons has to run after this
        // method, as the constructor and ApplyLanguage do.
        b->SetCaption(PublicFuns::GetTranslation(L"Translation", FormName() + L"." + b->Name + L".caption", b->Caption()));
    }
    for (auto& e : categories_) {
        e->Caption = PublicFuns::GetTranslation(L"Type", e->Key, e->Caption);
        e->Summary = AreaSummary(e->ScanType);
    }
    TranslateColumns();
    // Comes after the captions were set, as the buttons are arranged again for the new texts.
    PlaceLinks();
    BuildPopupMenu();
}

void TFrmRegClean::TranslateColumns() {
    const wchar_t* defaults[2] = {L"Problem", L"Registry key"};
    for (int i = 0; i < 2 && i < lvrc->GetColumnCount(); ++i)
        lvrc->GetColumn(i)->Caption = PublicFuns::GetTranslation(
            L"Translation", FormName() + L".lvrc.Columns[" + std::to_wstring(i) + L"]", defaults[i]);
    lvrc->Redraw();
}

void TFrmRegClean::PlaceLinks() { PageKit::PlaceBarButtons({btnre, btnall, btnnone}, 24); }

// The status lines are finished texts, not keys, so they are made again by the method that belongs
// to state_. During a scan they are left alone, since OnScanFinished writes them at its end.
// UpdateButtons comes last to give the main button its caption for the present results.
void TFrmRegClean::ApplyLanguage() {
    TranslateControls();
    UpdateIssueCounts();
    if (!scanning_) {
        switch (state_) {
        case kNeverCleaned: ShowLastCleanAdvice(true); break;
        case kScanResult: ShowScanResult(false); break;
        case kCleanResult: ShowCleanResult(); break;
        default: ShowLastCleanAdvice(false); break;
        }
    }
    RebuildList();
    UpdateButtons();
}

void TFrmRegClean::SetStatus(const std::wstring& status, const std::wstring& info, TColor colour, TKelmAniState picture) {
    ani1->SetStatus(picture);
    lblstat->Font().SetColor(colour);
    lblstat->SetCaption(status);
    lblinfo->SetCaption(info);
    // After the captions, because the layout measures them.
    LayoutStatusLines();
    panaltop->Redraw();
}

// Each result line takes the width it is given; a text that does not fit on one line wraps to a
// second one (the status line above its usual place, the info line down into the bar), and a text
// that needs more than two lines stays on one, cut, with the whole text as its hint.
void TFrmRegClean::LayoutStatusLines() {
    // Lays out one label. growUp keeps the lower edge in place: with oneLineTop 14 and a wrapped
    // height of 28, the label becomes 30 high and its top 14 + 20 - 30 = 4, so it still ends at
    // 34. The top never goes above 2. Without growUp the label moves up by 2 and grows downwards.
    const auto fit = [](TKelmLabel* label, int oneLineTop, bool growUp) {
        const std::wstring& text = label->Caption();
        const int room = label->Width() - 4;   // the label keeps two pixels either side
        const SIZE one = kelm::TextExtentOf(&label->Font(), text);
        int height = 20, top = oneLineTop;
        bool wrap = false;
        if (!text.empty() && one.cx > room && room > 0) {
            const int wrapped = kelm::WrappedTextHeight(&label->Font(), text, room);
            // Twice the height of one line is the limit, so two lines wrap and three do not; a
            // longer text keeps the one-line height of 20.
            if (wrapped <= 2 * one.cy) {
                wrap = true;
                height = wrapped + 2;
                top = growUp ? std::max(2, oneLineTop + 20 - height) : oneLineTop - 2;
            }
        }
        label->SetWordBreak(wrap);
        // Sets the bounds only on a real change, which spares the label a needless move and
        // redraw.
        if (label->Top() != top || label->Height() != height) label->SetBounds(label->Left(), top, label->Width(), height);
    };
    fit(lblstat, 14, true);
    fit(lblinfo, 42, false);
}

void TFrmRegClean::LoadSettings() {
    const double now = classlib::Now();
    // The current time doubles as the mark for "no entry": it is passed as the default, so getting
    // exactly the same value back means that no clean was ever recorded. That is why now is read
    // once and used for both. Without a settings file last keeps this value too.
    double last = now;
    if (auto* ini = Host().Ini()) last = ini->ReadDateTime(L"Clean", L"LastTime", now);
    config_->LastTime = last;
    if (last == now) state_ = kNeverCleaned;
}

void TFrmRegClean::ShowLastCleanAdvice(bool neverCleaned) {
    if (neverCleaned) {
        SetStatus(L"", Tr(L"AdviseClean", L"Regularly cleaning your registry makes your Windows system more stable and faster."),
                  kDark, WaStart);
        return;
    }
    // Times are counted in days, and the difference is rounded to whole ones: 7.4 days count as 7
    // and still get the green text, 7.6 count as 8. From 8 to 29 days the advice is orange, from
    // 30 on red with the warning picture.
    const long long days = std::llround(classlib::Now() - config_->LastTime);
    const std::wstring status = Tr(L"LastClean", L"The last time you cleaned the registry at:") + L" " +
                                LocalDateTimeText(config_->LastTime);
    if (days <= 7) {
        SetStatus(status,
                  Tr(L"7Before", L"Keeping your registry clean is a good habit: it makes your PC run faster and more stable."),
                  kGreen, WaComplete);
        return;
    }
    SetStatus(status,
              Formatted(L"7After", L"%d days have passed since the last time: scanning your registry now is recommended.",
                        {Num(days)}),
              days >= 30 ? kRed : kOrange, days >= 30 ? WaWarning : Wainfo);
}

void TFrmRegClean::ShowScanResult(bool areasChanged) {
    // While the progress bar is showing, the status label stays hidden, as both use the same
    // place.
    if (!g1->Visible()) lblstat->Show();
    // Kept for ShowCleanResult, which runs when the ticked findings have already left results_ and
    // could no longer count them.
    shownResultCount_ = static_cast<int>(results_.size());
    const std::wstring n = Num(shownResultCount_);
    if (results_.empty()) {
        // The areas text comes before the others: after a change of areas the results are empty
        // because the page dropped them, and to say that no problems were found would be untrue.
        if (areasChanged)
            SetStatus(Tr(L"TypeChanged", L"You have changed the areas!"),
                      Tr(L"ReScanHint2", L"You should to scan again to find problems."), kOrange, Wainfo);
        else if (cancelled_)
            SetStatus(Tr(L"ScanCanceled", L"The scan has been canceled!"),
                      Tr(L"ReScanHint1", L"We suggest you to scan again to find problems immediately."), kOrange, Wainfo);
        else
            SetStatus(Tr(L"NoError", L"Congratulations, no problems found!"),
                      Tr(L"GoodHabit", L"You have a healthy registry, to keep your registry clean is a good habit, please keeping."),
                      kGreen, WaComplete);
    } else if (cancelled_) {
        SetStatus(Tr(L"ScanCanceled", L"The scan has been canceled!"),
                  Formatted(L"ReScanHint", L"%d problems found, to scan again is recommended to find more problems.", {n}),
                  kOrange, Wainfo);
    } else {
        SetStatus(Formatted(L"FindError", L"A total of %d problems were found in this time, %d were unsafe entries.",
                            {n, Num(unsafeCount_)}),
                  Tr(L"CleanNow", L"We suggest you to click \"Start Cleaning\" to fix these problems immediately."), kOrange,
                  Wainfo);
    }
}

// Reads processed_, removed_ and shownResultCount_, so OnCleanFinished sets the first two before
// calling it. It is more than display: it also records the backup, and ApplyLanguage calls it
// again after a clean, which writes the same count once more.
void TFrmRegClean::ShowCleanResult() {
    SetStatus(Tr(L"CleanDone", L"Cleanup is completed!"),
              Formatted(L"LogAll", L"%d problems found, %d problems have been solved.",
                        {Num(shownResultCount_), Num(processed_)}),
              kGreen, WaComplete);
    WriteRestoreData();
}

void TFrmRegClean::WriteRestoreData() {
    auto* ini = Host().Ini();
    if (!ini) return;
    std::wstring name;
    RegCleanFacade::GetRegBackupName(name);
    // A clean that wrote no backup has nothing to restore: no entry names a file that is not there.
    if (name.empty()) return;
    // The backup's name is the key and the number of removed entries its value. The write reaches
    // the disk with the UpdateFile call at the end of OnCleanFinished.
    ini->WriteInteger(L"RestoreData", name, removed_);
}

void TFrmRegClean::WriteLastCleanTime() {
    auto* ini = Host().Ini();
    if (!ini) return;
    config_->LastTime = classlib::Now();
    ini->WriteDateTime(L"Clean", L"LastTime", config_->LastTime);
}

// ---- buttons and list --------------------------------------------------------------------------

void TFrmRegClean::UpdateButtons() {
    // Hidden first and shown again only in the branch below, so it never stays visible during a
    // scan or a clean.
    btnrescan->Hide();
    const bool busy = RegCleanFacade::IsRegBusy();
    // The links stay clickable without results, so that a click can say why there is nothing to tick.
    const bool links = !busy;
    for (TKelmButton* b : {btnre, btnall, btnnone}) b->SetEnabled(links);
    btnCustom->SetEnabled(!scanning_);
    btnScan->SetEnabled(!RegCleanFacade::IsRegCleaning());
    btncancel->SetVisible(RegScannerExport::IsRegBusy());
    // Cancel and the main button take turns: exactly one of them is visible.
    btnScan->SetVisible(!btncancel->Visible());
    const std::wstring scan = Tr(L"StartScan", L"Start Scan"), clean = Tr(L"StartClean", L"Start Clean");
    // During a clean the main button is disabled and keeps its caption, though results_ may change
    // under it. After a clean the caption is set in any case, as the cleaner may still count as
    // busy when its end is reported.
    if (state_ == kCleanResult || (btnScan->Visible() && btnScan->Enabled())) {
        btnScan->SetCaption(results_.empty() ? scan : clean);
        btnrescan->SetVisible(!results_.empty());
    }
    // The status line reaches to the scan button, the info line to Scan Again (or where it would stand).
    RECT r = lblstat->BoundsRect();
    // The width is kept at 0 or more, as a narrow window can bring the button to the left of the
    // label.
    lblstat->SetBounds(r.left, r.top, std::max<int>(0, btnScan->Left() - 10 - r.left), r.bottom - r.top);
    r = lblinfo->BoundsRect();
    const int right = btnrescan->Visible() ? btnrescan->Left() - 10 : btnrescan->Left() + btnrescan->Width();
    lblinfo->SetBounds(r.left, r.top, std::max<int>(0, right - r.left), r.bottom - r.top);
    LayoutStatusLines();
    panaltop->Redraw();
}

TResultData* TFrmRegClean::ResultOf(const TKelmLvItem* row) const {
    // Category and reason rows carry a tag in UserText, so an empty text marks a finding's own
    // row. Null is accepted, so event handlers can pass their row on unchecked.
    if (!row || !row->UserText.empty()) return nullptr;
    return static_cast<TResultData*>(row->Data);
}

TResultData* TFrmRegClean::ReasonOf(const TKelmLvItem* row) const {
    if (!row || row->UserText != kReasonRow) return nullptr;
    return static_cast<TResultData*>(row->Data);
}

// Rows are made anew by each RebuildList, so the row is searched when it is needed and not
// remembered. Null when the entry has no row in the list.
TKelmLvItem* TFrmRegClean::RowOfEntry(const TEntry* e) const {
    if (!e) return nullptr;
    for (int i = 0; i < lvrc->GetItemCount(); ++i)
        if (CategoryOf(lvrc->GetItem(i)) == e) return lvrc->GetItem(i);
    return nullptr;
}

void TFrmRegClean::ToggleRow(TKelmLvItem* row) {
    // Nothing opens or closes while an engine runs: during a scan all categories are shown closed,
    // and the cleaner is working on the findings.
    if (!row || RegCleanFacade::IsRegBusy() || scanning_) return;
    if (TEntry* e = CategoryOf(row)) {
        // erase returns how many elements went. If the category was in the set of closed ones it
        // has just been opened; if not, it is put in. expanded_ works the same way for findings,
        // but there being in the set means open.
        if (!collapsed_.erase(e->ScanType)) collapsed_.insert(e->ScanType);
    } else if (const TResultData* r = ResultOf(row)) {
        if (!expanded_.erase(r)) expanded_.insert(r);
    } else {
        return;
    }
    // This replaces all rows, row included, so it must be the last step.
    RebuildList();
}

void TFrmRegClean::AnimateCurrentCategory(bool done) {
    if (!currentEntry_) return;
    // True only when called from OnCategoryStarted, after previousCategory_ was moved on but
    // before currentEntry_ was: the entry is then the one that has just ended and gets the done
    // state 0.
    if (currentEntry_->ScanType == previousCategory_) {
        currentEntry_->Frame = 0;
        return;
    }
    if (cancelled_) {
        // 17 lies outside the spinner's 1 to 16 and is not 0, so DrawCategoryRow shows no icon:
        // after a cancelled scan no category may look finished.
        for (auto& e : categories_) e->Frame = 17;
    } else if (done || currentEntry_->Frame >= 16) {
        currentEntry_->Frame = done ? 0 : 1;
    } else {
        // max lifts the starting value -1 to 0, so a new category begins with frame 1. After 16
        // the branch above goes back to 1, passing over 0, which would show the done tick.
        currentEntry_->Frame = std::max(0, currentEntry_->Frame) + 1;
    }
    if (TKelmLvItem* row = RowOfEntry(currentEntry_)) lvrc->RedrawItem(row, true);
}

std::wstring TFrmRegClean::SummaryShownOn(const TKelmLvItem* row) const {
    const TEntry* e = CategoryOf(row);
    // Only the category under the mouse shows its summary; for the others the empty text makes
    // DrawCategoryRow skip it.
    if (!e || row != lvrc->MouseItemOver()) return L"";
    return e->Summary;
}

// Adds to a row the list has already drawn, from left to right: open mark, issue text, summary,
// state icon. Each position follows from the measured width of the text before it, so the font has
// to be the one the list uses for the caption.
void TFrmRegClean::DrawCategoryRow(TBitmap32& dst, TKelmLvItem* row, TEntry& e) {
    if (LvRectEmpty(row->ItemRect) || LvRectEmpty(row->TextRect)) return;
    const RECT item = row->ItemRect;
    const int mid = (item.top + item.bottom) / 2;
    // The open mark stands in the blanks before the caption of a category with findings.
    if (e.Reserved2 > 0 && !scanning_) DrawOpenMark(dst, row->TextRect.left + 1, mid - 4, CategoryOpen(e.ScanType));
    TFont font;
    if (lvrc->FontStyle()) font.Assign(lvrc->FontStyle()->FontNormal);
    const int textTop = row->TextRect.top, textBottom = row->TextRect.bottom - 4;
    const int issueLeft = row->TextRect.left + TextWidth(font, row->Caption) + 8;
    int after = issueLeft + 20;   // where the summary starts without an issue text
    if (!e.Reserved1.empty() && issueLeft < item.right - 30) {
        TFont orange;
        orange.Assign(font);
        orange.SetColor(kOrange);
        const RECT r{issueLeft, textTop, item.right - 30, textBottom};
        DrawTextOnBmp32(dst, &orange, r, e.Reserved1, tfLeft | tfEndEllipsis | tfNoPrefix | tfSingleLine);
        // The summary starts 30 pixels after the issue text, or after the point where that text
        // was cut. It ends 102 pixels before the row's right edge, 2 before the state icon.
        after = std::min<int>(issueLeft + TextWidth(orange, e.Reserved1), item.right - 30) + 30;
    }
    const std::wstring summary = SummaryShownOn(row);
    if (!summary.empty() && after < item.right - 102) {
        TFont grey;
        grey.Assign(font);
        grey.SetColor(kSummaryGrey);
        DrawTextOnBmp32(dst, &grey, RECT{after, textTop, item.right - 102, textBottom}, summary,
                        tfLeft | tfEndEllipsis | tfNoPrefix | tfSingleLine);
    }
    // The state icon: the spinner while the category is scanned, the done mark when it found nothing.
    if ((e.Frame >= 1 && e.Frame <= 16) || (e.Frame == 0 && e.Reserved1.empty()))
        ilprocess->DrawTo(dst, item.right - 100, mid - kIconSize / 2, e.Frame, true);
}

void TFrmRegClean::DrawReasonRow(TBitmap32& dst, TKelmLvItem* row, const TResultData& r) {
    const RECT item = row->ItemRect;
    if (LvRectEmpty(item)) return;
    TFont font;
    if (lvrc->FontStyle()) font.Assign(lvrc->FontStyle()->FontNormal);
    // The colour tells the kind of finding at a glance: green when its Safe flag is set, orange
    // otherwise.
    font.SetColor(r.Safe ? kGreen : kOrange);
    DrawTextOnBmp32(dst, &font, RECT{item.left + 60, item.top, item.right - 4, item.bottom}, r.Reason,
                    tfLeft | tfVCenter | tfEndEllipsis | tfNoPrefix | tfSingleLine);
}

TEntry* TFrmRegClean::CategoryOf(const TKelmLvItem* row) const {
    if (!row || row->UserText != kCategoryRow) return nullptr;
    return static_cast<TEntry*>(row->Data);
}

// Makes all rows anew from ticked_, results_, collapsed_ and expanded_. Row pointers from before
// the call must not be used afterwards. Any step that removes a finding has to call it before the
// list is used again, as the old rows still hold the finding's address.
void TFrmRegClean::RebuildList() {
    listDirty_ = false;
    // Comes first, because the category ticks and open marks depend on the counts in Reserved2.
    UpdateIssueCounts();
    const int top = lvrc->VerOffset();
    lvrc->BeginUpdate();
    lvrc->Clear();
    // There is nothing to tick while a scan runs or when it has found nothing.
    lvrc->SetShowCheckBox(!scanning_ && !results_.empty());
    for (TEntry* e : ticked_) {
        TKelmLvItem* cat = lvrc->AddItem();
        cat->UserText = kCategoryRow;
        cat->Data = e;
        cat->ImageIndex = e->ImageIndex;
        // The blanks leave room for the open mark that DrawCategoryRow paints in front of the
        // caption.
        cat->Caption = L"      " + e->Caption;
        // A category is ticked when it has findings and all of them are ticked: with three
        // findings of which one is unticked, the category is unticked. Starting from the count
        // keeps an empty category from being ticked.
        bool all = e->Reserved2 > 0;
        // While scanning every category stays closed (its row shows the spinner and the count).
        const bool open = !scanning_ && CategoryOpen(e->ScanType);
        for (auto& r : results_) {
            if (r->ScanType != e->ScanType) continue;
            all = all && r->Checked;
            // Placed after the tick was taken into account, so a closed category still shows the
            // right tick.
            if (!open) continue;
            TKelmLvItem* row = lvrc->AddItem();
            row->Data = r.get();
            const std::wstring path = FindingPathText(*r);
            row->Caption = L"          " + FindingNameText(*r);
            auto* sub = new TKelmLvSubitem();
            sub->Caption = path;
            row->AddSubItem(sub);
            row->Checked = r->Checked;
            if (ReasonShown(r.get())) {
                TKelmLvItem* reason = lvrc->AddItem();
                reason->UserText = kReasonRow;
                reason->Data = r.get();
            }
        }
        cat->Checked = all;
    }
    lvrc->EndUpdate();
    (void)top;
}

void TFrmRegClean::UpdateIssueCounts() {
    // Fills two fields the drawing and ticking code relies on: Reserved2 is the number of
    // findings, Reserved1 the text shown for it, empty at zero. An empty Reserved1 together with
    // Frame 0 is what brings up the done icon.
    for (TEntry* e : ticked_) {
        int n = 0;
        for (auto& r : results_) n += r->ScanType == e->ScanType;
        e->Reserved2 = n;
        // One finding reads in the singular.
        const std::wstring found = n == 1 ? Formatted(L"IssueFoundOne", L"%d issue was found.", {Num(n)})
                                          : Formatted(L"IssueFound", L"%d issues were found.", {Num(n)});
        e->Reserved1 = n > 0 ? L"(" + found + L")" : L"";
    }
}

void TFrmRegClean::RowChecked(TKelmLvItem* row) {
    if (TResultData* r = ResultOf(row)) {
        r->Checked = row->Checked;
        // The category row follows its findings.
        for (int i = lvrc->IndexOf(row); i >= 0; --i) {
            // A finding's category is the nearest category row above it, since RebuildList puts
            // findings directly under their category. Only that row is drawn again, so the list
            // need not be rebuilt for a single tick.
            TEntry* e = CategoryOf(lvrc->GetItem(i));
            if (!e) continue;
            bool all = true;
            for (auto& x : results_)
                if (x->ScanType == e->ScanType) all = all && x->Checked;
            lvrc->GetItem(i)->Checked = all;
            lvrc->RedrawItem(lvrc->GetItem(i), true);
            break;
        }
        return;
    }
    if (TEntry* e = CategoryOf(row)) {
        // A category's tick goes down to its findings.
        for (auto& x : results_)
            if (x->ScanType == e->ScanType) x->Checked = row->Checked;
        // The rows below show their own copy of the tick, so they are made anew. Findings of a
        // closed category were changed as well, though they have no rows.
        RebuildList();
    }
}

void TFrmRegClean::SelectResults(int kind) {
    // Kind 0 ticks all, 2 only the findings with Safe set, and 1 (like any other value) unticks
    // all. Findings in closed categories are included.
    for (auto& r : results_) r->Checked = kind == 0 || (kind == 2 && r->Safe);
    RebuildList();
}

// ---- scan --------------------------------------------------------------------------------------

void TFrmRegClean::StartScan() {
    // A running scan or clean of the registry ends the call quietly; work on another page is
    // answered with a message.
    if (RegCleanFacade::IsRegBusy()) return;
    if (Host().IsBusy()) {
        Host().ShowMessageBox(2, Tr(L"Working", L"Please wait for another scanning finish."), 4);
        return;
    }
    config_->Categories.assign(ticked_.begin(), ticked_.end());
    // Set at each start and not in the constructor: asking for the handle creates the window,
    // which needs its parent.
    config_->Window = Handle();
    // The scanner is set up, then given the entries to leave out, then started. skip_ holds the
    // entries whose removal failed earlier in this run, so they are not offered again.
    if (!RegScannerExport::SetupRegScan(*config_)) return;
    if (auto* s = RegScannerExport::RegScannerObj())
        for (const auto& line : skip_) s->Excluded().Add(line);
    RegScannerExport::StartRegScan();
}

void TFrmRegClean::StopScan() {
    // Only a request. The page goes on showing the scan until REGSCAN_ENDED arrives, and
    // OnScanFinished then sees the aborted status.
    if (RegScannerExport::IsRegBusy()) RegScannerExport::StopRegScan();
}

void TFrmRegClean::OnScanStarted() {
    Host().SetBusy(true);
    // The findings go together with everything that refers to them: the names already seen, the
    // open reason lines and the menu's finding. The rows still point at them until RebuildList
    // further down, so nothing in between may use a row's Data.
    results_.clear();
    resultEntries_.clear();
    expanded_.clear();
    menuResult_ = nullptr;
    // Set before RebuildList, which reads it to hide the tick boxes and to keep every category
    // closed.
    scanning_ = true;
    g1->SetPosition(0);
    g1->Show();
    lblinfo->SetCaption(L"");
    lblstat->Hide();
    cancelled_ = false;
    currentCategory_ = previousCategory_ = _None;
    currentEntry_ = nullptr;
    ani1->SetStatus(WaRuning);
    // A new scan opens every category again when it ends; no reason line stays open.
    collapsed_.clear();
    expanded_.clear();
    safeCount_ = unsafeCount_ = 0;
    for (auto& e : categories_) {
        e->Reserved1.clear();
        e->Reserved2 = 0;
        e->Frame = -1;
    }
    RebuildList();
    tmr1->SetEnabled(true);
    tmrprocess->SetEnabled(true);
}

void TFrmRegClean::OnCategoryStarted(int category) {
    KQ_ASSERT(category >= 0 && category < kScanTypeCount, "the registry scan reported a category it does not have");
    // The bar starts over for each category, with that category's number of steps as its maximum;
    // at least 1, so that the range is never empty.
    g1->SetMax(std::max(1, RegScannerExport::GetRegScanProgress()));
    g1->SetPosition(0);
    keyTicks_ = 0;
    if (category == currentCategory_) return;
    // The order makes the change of category work. Going from category 3 to 4, previousCategory_
    // becomes 3 while currentEntry_ is still the entry of 3, so AnimateCurrentCategory marks that
    // one as done. Only then does currentEntry_ move to 4, whose spinner starts at the next timer
    // tick.
    previousCategory_ = currentCategory_;
    // The category that ended gets its done state.
    AnimateCurrentCategory(false);
    currentEntry_ = nullptr;
    for (TEntry* e : ticked_)
        if (e->ScanType == category) currentEntry_ = e;
    currentCategory_ = category;
    UpdateIssueCounts();
}

void TFrmRegClean::OnScanFinished() {
    Host().SetBusy(false);
    tmr1->SetEnabled(false);
    tmrprocess->SetEnabled(false);
    scanning_ = false;
    // Has to be known before AnimateCurrentCategory, which clears all icons for a cancelled scan,
    // and before ShowScanResult, which picks its text by it.
    cancelled_ = RegScannerExport::GetRegScanStatus() == SAborted;
    g1->Hide();
    g1->SetPosition(0);
    keyTicks_ = 0;
    AnimateCurrentCategory(true);
    state_ = kScanResult;
    ShowScanResult(false);
    // With scanning_ false the findings get their rows, as the categories were kept closed until
    // now. It also shows findings that came in after the last timer tick.
    RebuildList();
}

void TFrmRegClean::OnScanNotify(WPARAM code, LPARAM arg) {
    switch (code) {
    case msg::REGSCAN_STARTED:
        OnScanStarted();
        UpdateButtons();
        break;
    case msg::REGSCAN_CATEGORY: OnCategoryStarted(static_cast<int>(arg)); break;
    case msg::REGSCAN_KEY:
        // Only counted here; the timer moves the bar, so a flood of these messages costs no
        // drawing.
        if (arg == 1) ++keyTicks_;
        break;
    case msg::REGSCAN_FINDING: {
        // The scanner reuses its finding storage: it is copied while the scanner waits here.
        auto r = std::make_unique<TResultData>();
        RegScannerExport::GetRegScanResult(r.get());
        // One entry is one problem, however many findings name it (a key both views show, found in
        // each): listed, cleaned and counted once.
        if (!resultEntries_.insert(RemovedEntryName(*r)).second) break;
        // Findings without the Safe flag start unticked, so removing them takes a choice by the
        // user.
        r->Checked = r->Safe;
        (r->Safe ? safeCount_ : unsafeCount_)++;
        results_.push_back(std::move(r));
        listDirty_ = true;
        break;
    }
    case msg::REGSCAN_ENDED:
        OnScanFinished();
        UpdateButtons();
        break;
    default:
        break;
    }
}

// ---- clean -------------------------------------------------------------------------------------

void TFrmRegClean::StartClean() {
    if (scanning_ || results_.empty()) return;
    bool any = false;
    for (auto& r : results_) any = any || r->Checked;
    // With nothing ticked the click has no effect, and no empty backup is begun.
    if (!any) return;
    std::vector<TResultData*> list;
    // All findings are handed over, ticked or not, as plain pointers. results_ must therefore stay
    // unchanged until the clean has ended, which is why ignoring, custom areas and a new scan are
    // refused while the engine is busy.
    for (auto& r : results_) list.push_back(r.get());
    if (RegCleanFacade::InitRegClean(Handle(), config_->DataFolder, list, true, false, config_->MakeBackup))
        RegCleanFacade::StartRegClean();
}

void TFrmRegClean::OnCleanNotify(WPARAM code, LPARAM arg) {
    switch (code) {
    case msg::REGCLEAN_STARTED: {
        cleaning_ = true;
        lblstat->Hide();
        int ticked = 0;
        for (auto& r : results_) ticked += r->Checked;
        // The bar's range is the number of ticked findings, again at least 1.
        g1->SetMax(std::max(1, ticked));
        g1->SetPosition(0);
        g1->Show();
        panaltop->Redraw();
        break;
    }
    case msg::REGCLEAN_STAGE:
        lblinfo->SetCaption(arg == msg::REGCLEAN_STAGE_BACKUP ? Tr(L"CreateBackup", L"Create backup data..") : L"");
        break;
    case msg::REGCLEAN_ENDED:
        OnCleanFinished();
        break;
    default:
        break;
    }
    UpdateButtons();
}

// Takes over the cleaner's results in a fixed order: counts first, then the findings leave the
// list, then texts and settings, then the rows. The ticked findings are counted before any is
// removed, since the check below compares against them.
void TFrmRegClean::OnCleanFinished() {
    cleaning_ = false;
    g1->Hide();
    g1->SetPosition(0);
    lblstat->Show();
    RegCleanFacade::TRegCleanStats stats;
    RegCleanFacade::GetRegCleanStats(stats);
    classlib::TStringList failed;
    // The lines this call returns are treated as the entries whose removal failed; further down
    // they go into skip_ in the form the scanner's exclusions take.
    RegCleanFacade::GetRegCleanedList(&failed);
    std::wstring backupName;
    RegCleanFacade::GetRegBackupName(backupName);
    // Solved means removed (or already gone): entries whose removal failed are not counted as solved.
    const int32_t solved = stats.RemovedSafeCount + stats.RemovedUnsafeCount + stats.GoneCount;
    int tickedCount = 0;
    for (auto& r : results_) tickedCount += r->Checked;
    KQ_ASSERT(solved + stats.FailedCount <= tickedCount, "the registry cleaner counted more entries than were ticked");
    // A backup that could not be written stops the clean before anything is removed: the findings
    // stay as they were (and are not skipped by the next scan).
    const bool backupFailed = config_->MakeBackup && backupName.empty() && stats.FailedCount > 0 && solved == 0;
    if (!backupFailed) {
        // Every ticked finding leaves the list, also those whose removal failed (they are skipped by
        // the scans of this run and reported below).
        std::vector<std::unique_ptr<TResultData>> kept;
        // Unticked findings move to the new list; the ticked ones stay behind and are destroyed by
        // the assignment that follows. Their addresses leave expanded_ first, since a later
        // finding could get the same address and would then appear opened.
        for (auto& r : results_)
            if (!r->Checked) kept.push_back(std::move(r));
            else expanded_.erase(r.get());
        results_ = std::move(kept);
        menuResult_ = nullptr;
        for (const auto& line : failed) skip_.Add(line);
    }
    state_ = kCleanResult;
    processed_ = solved;
    // The running total and the backup's record count what this clean removed (an entry already
    // gone was not removed by it), as the checkup counts its fix.
    removed_ = stats.RemovedSafeCount + stats.RemovedUnsafeCount;
    if (removed_ > 0) Host().Settings().TotalRegErrors += removed_;
    ShowCleanResult();
    // A clean that stopped at the backup does not count as one, so the advice on the next start
    // still goes by the earlier date.
    if (!backupFailed) WriteLastCleanTime();
    if (auto* ini = Host().Ini()) {
        ini->WriteInteger(L"CleanHistory", L"TotalRegErrors", Host().Settings().TotalRegErrors);
        // Saves everything written on this path at once: the restore record, the time of the clean
        // and the running total.
        ini->UpdateFile();
    }
    RebuildList();
    // Removals that failed are said plainly.
    if (stats.FailedCount > 0) {
        const std::wstring text =
            backupFailed ? Tr(L"BackupFailed", L"The backup could not be written, so no registry entry was removed.")
                         : Formatted(L"RemoveFailed", L"%d entries could not be removed.", {Num(stats.FailedCount)});
        // Replaces the green success look that ShowCleanResult has just set, so this has to come
        // after it.
        lblstat->Font().SetColor(kOrange);
        lblinfo->SetCaption(text);
        Host().ShowMessageBox(0, text, 4);
    }
}

// ---- areas --------------------------------------------------------------------------------------

void TFrmRegClean::CustomAreas() {
    if (scanning_ || RegCleanFacade::IsRegBusy()) return;
    Host().ShowModalMask(false);
    auto dlg = std::make_unique<TFrmCustom>(this, Host());
    // The dialog gets the page's own entries, not copies. The page keeps owning them, so they must
    // outlive the dialog, which is destroyed before the method returns.
    for (auto& e : categories_) dlg->Entries.push_back(e.get());
    dlg->ShowModal();
    // Read before the dialog is destroyed in the next step.
    const bool changed = dlg->Changed;
    dlg.reset();
    Host().HideModalMask();
    ApplyAreasChange(changed);
}

void TFrmRegClean::ApplyAreasChange(bool changed) {
    if (!changed) {
        UpdateIssueCounts();
        return;
    }
    if (!results_.empty()) {
        // Findings of the earlier choice of areas no longer fit the list and are dropped, so a new
        // scan is needed. Without results the status text stays as it is.
        results_.clear();
        expanded_.clear();
        menuResult_ = nullptr;
        ShowScanResult(true);
        UpdateButtons();
    }
    BuildTickedCategoryList();
    RebuildList();
}

// ---- export, editor, menu ----------------------------------------------------------------------

bool TFrmRegClean::WriteExport(const std::wstring& fileName) const {
    std::wstring text;
    int last = -1;
    // Follows the order on screen, category by category, and writes all findings, ticked or not.
    // last makes sure a category's heading appears once, before its first finding; a category
    // without findings gets none.
    for (TEntry* e : ticked_) {
        for (auto& r : results_) {
            if (r->ScanType != e->ScanType) continue;
            if (r->ScanType != last) {
                std::wstring caption = e->Caption;
                GetScanTypeCaption(r->ScanType, caption);
                text += caption + L"\r\n";
                last = r->ScanType;
            }
            text += L"    " + FullKey(*r) + L"\\" + r->ValueName + L" " + r->Data + L" : " + r->Reason + L"\r\n";
        }
    }
    // The byte order mark at the start tells text editors that the file is UTF-8, so key names in
    // any script show correctly.
    const std::string utf8 = "\xEF\xBB\xBF" + classlib::WideToUtf8(text);
    HANDLE h = classlib::CreateFileForWriting(fileName, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A full disk can also show as a short write, so the byte count is compared as well. After a
    // failure the incomplete file is deleted, once its handle is closed.
    const bool ok = WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) &&
                    written == utf8.size();
    CloseHandle(h);
    if (!ok) ChangeDoor::DeleteAsWritten(fileName);
    return ok;
}

void TFrmRegClean::ExportEntries() {
    std::wstring path = DialogSeam::InDocuments(L"Halvren_Report.txt");
    if (!DialogSeam::SaveFileDialog(Handle(), L"Text files (*.txt)|*.txt", path)) return;
    // Adds the extension only when there is none: "report" becomes "report.txt", "report.log"
    // stays.
    if (classlib::ExtractFileExt(path).empty()) path += L".txt";
    if (!WriteExport(path)) {
        Host().ShowMessageBox(1, Formatted(L"ExportFailed", L"The file %s could not be written.", {path}), 4);
        return;
    }
    if (Host().ShowMessageBox(
            2, Formatted(L"Exported", L"The current entries has been exported to %s, do you want to open the file now?", {path}),
            3) == IDYES)
        UserShell::Open(path);
}

void TFrmRegClean::IgnoreEntry(TKelmLvItem* row) {
    const TResultData* r = ResultOf(row);
    if (!r || scanning_ || RegCleanFacade::IsRegBusy()) return;
    // The path is built while the finding still exists, and without FindingPathText, whose user
    // note would make the exclusion match nothing.
    std::wstring path = FullKey(*r);
    if (!r->ValueName.empty() && r->ValueName != RegScanDefine::DefaultValueText())
        path += L"\\" + r->ValueName;
    // Entered twice: in the record the next scan is set up with, and as a "Key=" line in the data
    // module's exclusion list.
    config_->Exclusions.Add(path);
    Tdm1* dm = Host().DataModule();
    if (dm) dm->ExclusionLines.Add(L"Key=" + path);
    for (auto it = results_.begin(); it != results_.end(); ++it)
        if (it->get() == r) {
            // Every borrowed pointer to the finding goes before erase destroys it. The loop ends
            // at once, as erase makes the iterator invalid, and r must not be used from here on.
            if (menuResult_ == r) menuResult_ = nullptr;
            expanded_.erase(r);
            results_.erase(it);
            break;
        }
    if (dm) dm->RefreshExclusions();
    RebuildList();
    ShowScanResult(false);
    UpdateButtons();
}

bool TFrmRegClean::OpenInRegedit(TKelmLvItem* row) {
    // Category and reason rows give null here, so a double click on them does nothing and returns
    // false.
    const TResultData* r = ResultOf(row);
    if (!r) return false;
    return JumpToKey && JumpToKey(FullKey(*r), r->ValueName);
}

void TFrmRegClean::BuildPopupMenu() {
    struct TEntryDef {
        const wchar_t* Name;
        const wchar_t* Key;
        const wchar_t* Caption;
        int Image;
        std::function<void()> Action;
    };
    const TEntryDef defs[] = {
        {L"pmIgnore", L"pmIgnore", L"Ignore this entry", -1, [this] { IgnoreEntry(MenuRow()); }},
        {L"pmRcRec", L"pmRCrec", L"Select Safe Entries", 0, [this] { SelectResults(2); }},
        {L"pmAll", L"pmAll1", L"Select All", -1, [this] { SelectResults(0); }},
        {L"pmNone", L"pmNone", L"Select None", -1, [this] { SelectResults(1); }},
        {L"pmGoReg", L"pmGoReg", L"Open in Registry editor..", 1, [this] { OpenInRegedit(MenuRow()); }},
        {L"pmExport", L"pmExport", L"Export to ..", -1, [this] { ExportEntries(); }},
    };
    // An open menu is closed before its items are replaced.
    if (pmrc->Shown()) pmrc->CloseMenu(false);
    pmrc->Clear();
    for (const TEntryDef& d : defs) {
        auto* item = new TKelmMenuItem();
        // Name and translation key are separate and differ for some items. ShowRowMenu decides by
        // Name which items are enabled, so renaming one here has to be followed there.
        item->Name = d.Name;
        item->SetCaption(PublicFuns::GetTranslation(L"Translation", d.Key, d.Caption));
        item->ImageIndex = d.Image;
        // The action is copied into the handler, because defs is gone when the method returns.
        item->OnClick = [action = d.Action](classlib::TObject*) { action(); };
        pmrc->Add(item);
    }
    if (TKelmFontStyle* f = pmrc->FontStyle()) {
        const std::wstring face = PublicFuns::GetTranslationFont();
        if (!face.empty())
            for (TFont* font : {&f->FontNormal, &f->FontOver, &f->FontDown, &f->FontDisable, &f->FontSelect, &f->FontFocus})
                font->SetName(face);
    }
}

TKelmLvItem* TFrmRegClean::MenuRow() const {
    // The menu acts after it closed: the row is looked up again, as the list may have been rebuilt.
    if (!menuResult_) return nullptr;
    for (int i = 0; i < lvrc->GetItemCount(); ++i)
        if (ResultOf(lvrc->GetItem(i)) == menuResult_) return lvrc->GetItem(i);
    return nullptr;
}

void TFrmRegClean::ShowRowMenu(TKelmLvItem* row, int x, int y) {
    if (pmrc->GetCount() == 0) BuildPopupMenu();
    // Null for category and reason rows, which turns off the two items that need a single finding.
    // The other items work on all findings and only need the list not to be empty.
    menuResult_ = ResultOf(row);
    const bool has = !results_.empty();
    for (int i = 0; i < pmrc->GetCount(); ++i) {
        TKelmMenuItem* item = pmrc->GetItem(i);
        item->Enabled = (item->Name == L"pmIgnore" || item->Name == L"pmGoReg") ? menuResult_ != nullptr : has;
    }
    POINT p{x, y};
    ::ClientToScreen(lvrc->Handle(), &p);
    pmrc->Popup(p.x, p.y, true);
}

// ---- window ------------------------------------------------------------------------------------

void TFrmRegClean::FormShow() {
    if (firstShow_) {
        firstShow_ = false;
        lvrc->Redraw();
    }
}

void TFrmRegClean::WndProc(classlib::TMessage& m) {
    if (m.Msg == kLayoutStatusLines) {
        // Cleared before the layout, so that a resize during it can post the next message.
        layoutPending_ = false;
        LayoutStatusLines();
        panaltop->Redraw();
        m.Result = 0;
        return;
    }
    if (m.Msg == msg::WM_REGSCAN_NOTIFY) {
        // Both engines' messages are answered here and not passed on. A finding is copied before
        // this returns, which is what the waiting scanner depends on.
        OnScanNotify(m.WParam, m.LParam);
        m.Result = 0;
        return;
    }
    if (m.Msg == msg::WM_REGCLEAN_NOTIFY) {
        OnCleanNotify(m.WParam, m.LParam);
        m.Result = 0;
        return;
    }
    TPageFrame::WndProc(m);
}
