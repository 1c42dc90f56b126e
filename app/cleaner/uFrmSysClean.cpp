/*
 * Scans the system drive for removable items, lists them with size and advice, and deletes the
 * ticked ones. The first show hands the rules to the cleaner engine, which reports back through
 * WM_SYSCLEAN_NOTIFY; WndProc turns each report into a state change of the page. The items belong
 * to the engine: items_ and the rows' Data only point at them, and a tick is kept in both row and
 * item. While a clean runs, items are reported by index, so items_ must keep the engine's order
 * whatever the sorting of the list. The working_ flag blocks a new clean and holds back result
 * texts while the engine is busy.
 */
#include "app/cleaner/uFrmSysClean.h"

#include <shellapi.h>

#include <algorithm>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmListLook.h"
#include "app/AppArt.h"
#include "app/shell/PageKit.h"
#include "classlib/SysUtils.h"
#include "engines/ChkExport.h"
#include "engines/SysCleanRules.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"
#include "public/ShellHelpers.h"
#include "public/SysRestore.h"
#include "public/UserShell.h"

using namespace kelm;
using classlib::TColor;

// The restore worker closes the wait box with the box's own close code.
static_assert(static_cast<LPARAM>(msg::POPUP_CLOSE_CODE) == kKelmHintCloseCode);

namespace {

// A TColor keeps blue in the high byte and red in the low one, so RGB(228,113,0) is written
// 0x0071E4.
const TColor kDark = 0x282828;       // RGB(40,40,40)
const TColor kGrey = 0x8B8B8B;       // RGB(139,139,139)
const TColor kOrange = 0x0071E4;     // RGB(228,113,0)
const TColor kGreen = 0x1E6D31;      // RGB(49,109,30)
const TColor kLink = 0xA2651A;       // RGB(26,101,162)
const TColor kLinkHot = 0xE7A20D;    // RGB(13,162,231)
const classlib::TColor32 kOddRow = 0xFFF7F9FB;

// Kinds of text run for SetInfo, which turns them into colour and weight.
enum : int { kRunDark = 0, kRunOrangeBold = 1, kRunGreenBold = 2 };

// The two hooks are function-local statics, so they exist from the first call on, even before a
// page is built. An empty function means the built-in behaviour.
std::function<std::wstring()>& RulesSource() {
    static std::function<std::wstring()> source;
    return source;
}
std::function<void(const std::wstring&)>& FolderOpener() {
    static std::function<void(const std::wstring&)> opener;
    return opener;
}

std::wstring Tr(const std::wstring& section, const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(section, key, def);
}

// The three parts of Text around its %d and the %s after it (the last such pair, as a greedy
// pattern takes it); false when the text lacks either placeholder in that order.
bool SplitAround(const std::wstring& text, const std::wstring& first, const std::wstring& second,
                 std::vector<std::wstring>& parts) {
    // With "%d" and "%s", the text "Found %d items, %s in all" gives "Found ", " items, " and " in
    // all". The caller puts its own values between the parts.
    parts.clear();
    const size_t s = second.empty() ? std::wstring::npos : text.rfind(second);
    if (s == std::wstring::npos) return false;
    // An empty first placeholder asks for a split at the second one only, which gives two parts
    // instead of three.
    if (first.empty()) {
        parts = {text.substr(0, s), text.substr(s + second.size())};
        return true;
    }
    // With the second placeholder at position 0 nothing can stand before it, and s - 1 below would
    // wrap around to the largest size_t.
    if (s == 0) return false;
    const size_t d = text.rfind(first, s - 1);
    // The first placeholder must end where the second begins or earlier. "%d%s" passes with an
    // empty middle part, since 0 + 2 is not greater than 2.
    if (d == std::wstring::npos || d + first.size() > s) return false;
    parts = {text.substr(0, d), text.substr(d + first.size(), s - d - first.size()), text.substr(s + second.size())};
    return true;
}

// The bounds are a starting value: the constructor places btnSlimming itself and PlaceLinks
// arranges the three bottom buttons. The name matters, because TranslateControls builds the
// language key from it.
TKelmButton* NewLink(classlib::TComponent* owner, classlib::TWinControl* parent, const wchar_t* name, const wchar_t* caption) {
    auto* b = new TKelmButton(owner);
    b->Name = name;
    ApplyDefaultSkin(*b);
    b->AutoSize = false;
    b->SetBounds(10, 4, 100, 24);
    b->SetCaption(caption);
    b->SetParent(parent);
    return b;
}

}  // namespace

// The source is shared by all pages and read once per page, at its first show, so it has to be set
// before then. The folder opener is looked up at each click instead.
void TFrmSysClean::SetRulesSource(std::function<std::wstring()> source) { RulesSource() = std::move(source); }
void TFrmSysClean::SetFolderOpener(std::function<void(const std::wstring&)> opener) { FolderOpener() = std::move(opener); }

TFrmSysClean::TFrmSysClean(classlib::TComponent* owner, IPageHost& host) : TPageFrame(owner, L"FrmSysClean", &host) {
    SetBounds(0, 0, 710, 485);
    Font().SetName(L"Tahoma");
    Font().SetSize(9);

    pantop = PageKit::NewTopBar(this, this);
    ani1 = new TKelmAnimator(this);
    ApplyDefaultSkin(*ani1);
    ani1->AutoSize = false;
    ani1->DrawInterval = 33;
    ani1->SetBounds(10, 13, 48, 48);
    ani1->SetParent(pantop);
    lblinfo = new TKelmColorLabel(this);
    lblinfo->SetBounds(64, 27, 496, 22);
    lblinfo->SetParent(pantop);
    btnSlimming = NewLink(this, pantop, L"btnSlimming", L"Slimming Down");
    btnSlimming->SetBounds(580, 20, 110, 34);
    btnSlimming->Font().SetStyle(classlib::fsBold);
    btnSlimming->OnClick = [this](classlib::TObject*) { SlimmingClick(); };
    // The status line takes the room the window gives it; the button follows its right edge.
    btnSlimming->Anchors = classlib::akTop | classlib::akRight;
    lblinfo->Anchors = classlib::akLeft | classlib::akTop | classlib::akRight;

    pnlbottom = PageKit::NewBottomBar(this, this, 454);
    btnrecommended = NewLink(this, pnlbottom, L"btnrecommended", L"Recommended");
    btnall = NewLink(this, pnlbottom, L"btnall", L"Select All");
    btnnone = NewLink(this, pnlbottom, L"btnnone", L"Select None");
    btnall->OnClick = [this](classlib::TObject*) { SelectItems(0); };
    btnnone->OnClick = [this](classlib::TObject*) { SelectItems(1); };
    btnrecommended->OnClick = [this](classlib::TObject*) { SelectItems(2); };

    // AddItemRow passes item->Img on as the row's picture index, so the order in this list must
    // match the items' numbers.
    il1 = new TKelmBMP32List(this);
    il1->ImgWidth = 32;
    il1->ImgHeight = 32;
    // The items' pictures by their picture number: updates, downloads, installer cache, input
    // methods, the Pinyin input method, help, pictures, music, videos, wallpaper, installer packages.
    for (int i = 0; i < 11; ++i) il1->AddBitmap(AppArt::SlimmingIcon(i), L"", false);

    vtsys = new TKelmListView(this);
    ApplyDefaultSkin(*vtsys, *new TKelmScrollStyle(this), *new TKelmScrollStyle(this));
    vtsys->SetBounds(0, 75, 710, 379);
    vtsys->SetAlign(classlib::TAlign::alClient);
    vtsys->SetViewStyle(WvsReport);
    // The height of 45 gives DrawRow room for two lines of text, the title and the detail below
    // it.
    vtsys->SetItemheight(45);
    vtsys->SetHeaderHeight(22);
    vtsys->SetShowCheckBox(true);
    vtsys->MultiSelect = true;
    vtsys->SetBorderColor(classlib::clNone);
    vtsys->SetImagelist(il1);
    // The last three widths add up to 350. FitColumns subtracts the same number, so a change here
    // must be made there too.
    for (auto [caption, width] : {std::pair{L"Item", 710 - 350}, std::pair{L"Size", 100}, std::pair{L"Location", 100},
                                  std::pair{L"Suggestion", 150}}) {
        TKelmLvHeadItem* col = vtsys->AddColumn();
        col->Caption = caption;
        col->Width = width;
    }
    // The Location column holds the same link in each row, so it offers no sorting; SortByColumn
    // turns it down as well.
    for (int i : {0, 1, 3}) vtsys->GetColumn(i)->CanSort = true;
    vtsys->OnItemCheck = [this](classlib::TObject*, TKelmLvItem* row) {
        if (USysClean::TSysClsItem* item = ItemOf(row)) item->Checked = row->Checked;
    };
    vtsys->OnHeadClickEvent = [this](classlib::TObject*, TKelmLvHeadItem* column, int index) {
        // The arrow turns after this event: the first click sorts ascending, each further one turns.
        SortByColumn(index, column->SortArrow != 1);
    };
    vtsys->OnItemMouseUP = [this](classlib::TObject*, TKelmLvItem* row, TShiftState shift, int x, int y) {
        if (shift & classlib::ssRight) return;
        // A null row gives an empty rectangle, which no point can lie in, so OpenLocations is
        // reached only from the drawn link text.
        const RECT r = OpenLinkRect(row);
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return;
        POINT p{x, y};
        ::ClientToScreen(vtsys->Handle(), &p);
        OpenLocations(row, p);
    };
    vtsys->OnItemMouseMove = [this](classlib::TObject*, TKelmLvItem* row, TShiftState, int x, int y) {
        const RECT r = OpenLinkRect(row);
        TKelmLvItem* hot = (x >= r.left && x < r.right && y >= r.top && y < r.bottom) ? row : nullptr;
        // Mouse moves come in great numbers; only a change of the hot row repaints, and then just
        // the row left and the row entered.
        if (hot == hotLink_) return;
        TKelmLvItem* old = hotLink_;
        hotLink_ = hot;
        vtsys->Cursor = hot ? classlib::crHandPoint : classlib::crDefault;
        // The row that was hot may have left the list since, so it is looked up before it is
        // repainted.
        if (old && vtsys->IndexOf(old) >= 0) vtsys->RedrawItem(old, true);
        if (hot) vtsys->RedrawItem(hot, true);
    };
    vtsys->OnBeforeItemDraw = [](classlib::TObject*, TBitmap32& dst, int index, TKelmLvItem* row, bool&) {
        // The tint is laid down before the row's own drawing, so texts and picture end up on top
        // of it. Indexes 1, 3, 5 get it, which are the second, fourth and sixth rows.
        if (index % 2 == 1) dst.FillRectS(row->ItemRect, kOddRow);
    };
    vtsys->OnAfterItemDraw = [this](classlib::TObject*, TBitmap32& dst, int, TKelmLvItem* row, bool&) { DrawRow(dst, row); };
    vtsys->OnSubItemDraw = [this](classlib::TObject*, TBitmap32& dst, TKelmLvItem* row, int sub, bool&) {
        DrawSubItem(dst, row, sub);
    };
    vtsys->OnAfterDraw = [this](classlib::TObject*, TBitmap32& dst, const RECT& r) { DrawEmptyList(dst, r); };
    // The item column takes what the window gives the list.
    vtsys->OnResize = [this](classlib::TObject*) { FitColumns(); };
    vtsys->SetParent(this);

    auto* menuStyle = new TKelmPopupMenuStyle(this);
    auto* menuFonts = new TKelmFontStyle(this);
    pmsys = new TKelmPopupMenu(this);
    ApplyDefaultSkin(*pmsys, *menuStyle, *menuFonts);
    pmsys->ItemHeight = 24;
    pmsys->MinWidth = 150;

    wht1 = new TKelmWindowHint(this);
    ApplyDefaultSkin(*wht1);
    wht1->FrameCount = std::max(1, wht1->FrameCount);

    // The buttons stay off until ShowResult has items to offer.
    ani1->SetStatus(WaStart);
    SetButtonsEnabled(false);
}

TFrmSysClean::~TFrmSysClean() {
    // The cleaner reports to this window and its items are listed here: its worker is waited for
    // and the cleaner freed with the page.
    ChkExport::FinalizeSysClean();
}

// ---- rows ---------------------------------------------------------------------------------------

USysClean::TSysClsItem* TFrmSysClean::ItemOf(const TKelmLvItem* row) const {
    return row ? static_cast<USysClean::TSysClsItem*>(row->Data) : nullptr;
}

// Compares addresses only and never reads the item, so it also works for an item the cleaner has
// already let go.
TKelmLvItem* TFrmSysClean::RowOf(const USysClean::TSysClsItem* item) const {
    for (int i = 0; i < vtsys->GetItemCount(); ++i)
        if (vtsys->GetItem(i)->Data == item) return vtsys->GetItem(i);
    return nullptr;
}

// Rows start with the recommended items ticked, and the tick is written to the item as well,
// replacing whatever it held before.
void TFrmSysClean::AddItemRow(USysClean::TSysClsItem* item) {
    TKelmLvItem* row = vtsys->AddItem();
    row->Data = item;
    row->ImageIndex = item->Img;
    row->Checked = item->IsRecommended;
    item->Checked = row->Checked;
    // Only the size is a stored text. The two empty subitems give the Location and Suggestion
    // columns a cell, which DrawSubItem paints.
    for (const std::wstring& text : {PublicFuns::FormatSizeText(static_cast<std::int64_t>(item->Size)), std::wstring(),
                                     std::wstring()}) {
        auto* s = new TKelmLvSubitem();
        s->Caption = text;
        row->AddSubItem(s);
    }
}

// Kind 0 ticks all rows, 2 the recommended ones, and 1 none. Row and item are set together,
// because SlimmingClick looks at the items and not at the rows.
void TFrmSysClean::SelectItems(int kind) {
    for (int i = 0; i < vtsys->GetItemCount(); ++i) {
        TKelmLvItem* row = vtsys->GetItem(i);
        USysClean::TSysClsItem* item = ItemOf(row);
        row->Checked = kind == 0 || (kind == 2 && item && item->IsRecommended);
        if (item) item->Checked = row->Checked;
    }
    vtsys->Redraw();
}

// Reorders the rows alone. items_ keeps the cleaner's order, on which the indexes in OnItemCleaned
// depend.
void TFrmSysClean::SortByColumn(int column, bool ascending) {
    if (column != 0 && column != 1 && column != 3) return;
    const int sign = ascending ? 1 : -1;
    vtsys->Sort([this, column, sign](TKelmLvItem* a, TKelmLvItem* b) {
        const USysClean::TSysClsItem* x = ItemOf(a);
        const USysClean::TSysClsItem* y = ItemOf(b);
        if (!x || !y) return 0;
        int c = 0;
        // Sizes are compared instead of subtracted, since a difference of gigabytes does not fit
        // an int. For the advice column, a plain item against a recommended one gives 0 - 1 = -1,
        // so ascending order puts the recommended ones last.
        if (column == 0) c = lstrcmpiW(x->ShortTitle.c_str(), y->ShortTitle.c_str());
        else if (column == 1) c = x->Size < y->Size ? -1 : (x->Size > y->Size ? 1 : 0);
        else c = static_cast<int>(x->IsRecommended) - static_cast<int>(y->IsRecommended);
        return sign * c;
    });
    vtsys->Redraw();
}

// DrawSubItem stores the rectangle of the link text in UserRect while painting, so the clickable
// area follows the text in any language and column width.
RECT TFrmSysClean::OpenLinkRect(const TKelmLvItem* row) const { return row ? row->UserRect : RECT{0, 0, 0, 0}; }

// Offers the item's folders that exist at this moment: a single one opens at once, several go into
// a menu at the mouse, and none does nothing.
void TFrmSysClean::OpenLocations(TKelmLvItem* row, POINT screenPos) {
    USysClean::TSysClsItem* item = ItemOf(row);
    if (!item) return;
    auto open = [](const std::wstring& folder) {
        if (FolderOpener()) FolderOpener()(folder);
        else UserShell::Open(folder);
    };
    try {
        pmsys->Clear();
        int n = 0;
        for (const auto& folder : item->Folders) {
            const DWORD a = GetFileAttributesW(folder.c_str());
            // A path that is missing, unreadable or a plain file is left out and does not count in
            // n.
            if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) continue;
            auto* entry = new TKelmMenuItem();
            entry->Name = L"item" + std::to_wstring(++n);
            entry->SetCaption(folder);
            // The folder is captured by value, because the click comes after the loop variable is
            // gone.
            entry->OnClick = [open, folder](classlib::TObject*) { open(folder); };
            pmsys->Add(entry);
        }
        if (n == 1) {
            open(pmsys->GetItem(0)->Caption());
            return;
        }
        if (n > 1) pmsys->Popup(screenPos.x, screenPos.y, true);
    } catch (...) {
        // A folder that cannot be opened is not the page's concern.
    }
}

// ---- drawing ------------------------------------------------------------------------------------

void TFrmSysClean::DrawRow(TBitmap32& dst, TKelmLvItem* row) {
    const USysClean::TSysClsItem* item = ItemOf(row);
    // The column count is tested because ShowResult removes the columns once nothing is left to
    // clean, and GetColumn(0) would then have nothing to return.
    if (!item || LvRectEmpty(row->ItemRect) || vtsys->GetColumnCount() == 0) return;
    const RECT col = vtsys->GetColumn(0)->HeadRect;
    if (LvRectEmpty(col)) return;
    const RECT r = row->ItemRect;
    TFont title = Font(), detail = Font();
    title.SetStyle(classlib::fsBold);
    title.SetColor(kDark);
    detail.SetStyle(0);
    detail.SetColor(kGrey);
    // The letters W and g reach the full height and the descent of a line, so the measure does not
    // depend on the title's own letters.
    const int h1 = TextExtentOf(&title, L"Wg").cy, h2 = TextExtentOf(&detail, L"Wg").cy;
    // Centres both lines and their 2-pixel gap as one block: in a 45-pixel row with two 14-pixel
    // lines the block is 30 high and starts (45 - 30) / 2 = 7 pixels down.
    const int top = r.top + ((r.bottom - r.top) - (h1 + 2 + h2)) / 2;
    // The 60 pixels keep the text clear of the check box and the 32-pixel picture. In a very
    // narrow column the right edge stops at the left one, so the rectangle never turns inside out.
    const int left = r.left + 60, right = std::max<int>(left, col.right - 4);
    const unsigned f = tfLeft | tfSingleLine | tfEndEllipsis | tfNoPrefix;
    DrawTextOnBmp32(dst, &title, RECT{left, top, right, top + h1}, item->ShortTitle, f);
    DrawTextOnBmp32(dst, &detail, RECT{left, top + h1 + 2, right, top + h1 + 2 + h2}, item->LongTitle, f);
}

// Paints subitem 1, the link that opens the location, and subitem 2, the advice. Subitem 0, the
// size, is left to the list's own drawing of its caption.
void TFrmSysClean::DrawSubItem(TBitmap32& dst, TKelmLvItem* row, int sub) {
    const USysClean::TSysClsItem* item = ItemOf(row);
    if (!item || sub < 1 || sub >= row->GetSubItemCount()) return;
    const RECT s = row->GetSubItem(sub)->SubRect;
    if (LvRectEmpty(s)) return;
    TFont f = Font();
    std::wstring text;
    if (sub == 1) {
        text = linkOpen_;
        f.SetStyle(classlib::fsUnderline);
        f.SetColor(row == hotLink_ ? kLinkHot : kLink);
    } else {
        text = item->IsRecommended ? linkRemove_ : linkMoreSpace_;
        f.SetColor(item->IsRecommended ? kGreen : kOrange);
    }
    const SIZE ext = TextExtentOf(&f, text);
    const int x = s.left + 4, y = s.top + ((s.bottom - s.top) - ext.cy) / 2;
    // The rectangle hugs the text but ends with the cell: in a 100-pixel cell a 120-pixel text is
    // cut at the cell's right edge. The link's hit area is therefore never wider than what is
    // seen.
    const RECT tr{x, y, std::min<int>(s.right, x + ext.cx), y + ext.cy};
    DrawTextOnBmp32(dst, &f, tr, text, tfLeft | tfSingleLine | tfNoPrefix);
    if (sub == 1) row->UserRect = tr;
}

// Fills the empty list with a picture and a line of text. It waits for a finished scan, so a page
// still scanning does not claim that nothing was found; after a clean that removed the last item
// it appears as well.
void TFrmSysClean::DrawEmptyList(TBitmap32& dst, const RECT& r) {
    if (vtsys->GetItemCount() > 0 || !scanned_ || working_) return;
    const std::wstring text = Tr(L"Msg", L"QeltSysSlimming", L"No files found!");
    TFont f = Font();
    f.SetSize(PublicFuns::GetTranslationFontSize() + 2);
    f.SetColor(kGrey);
    const SIZE ext = TextExtentOf(&f, text);
    const TBitmap32& pic = ani1->ImgStatus;
    // The status picture is a strip of StatusCount equal cells, of which the fourth is drawn. A
    // strip 240 wide with 5 cells gives 48 per cell and a source from 144 to 192.
    const int cell = ani1->StatusCount > 0 ? pic.Width() / ani1->StatusCount : 0;
    const int headerBottom = vtsys->HeaderRect().bottom;
    // Picture, 20-pixel gap and text are centred as one block below the header. With the header
    // ending at 22, the area at 379, a 48-pixel picture and a 20-pixel text, the block starts at
    // 22 + (357 - 88) / 2 = 156.
    const int midY = headerBottom + ((r.bottom - headerBottom) - (pic.Height() + 20 + ext.cy)) / 2;
    if (cell > 0) {
        const int px = r.left + ((r.right - r.left) - cell) / 2;
        dst.Draw(RECT{px, midY, px + cell, midY + pic.Height()}, RECT{3 * cell, 0, 4 * cell, pic.Height()}, pic);
    }
    const int ty = midY + pic.Height() + 20;
    DrawTextOnBmp32(dst, &f, RECT{r.left, ty, r.right, ty + ext.cy}, text, tfCenter | tfSingleLine | tfNoPrefix);
}

// ---- texts --------------------------------------------------------------------------------------

void TFrmSysClean::TranslateControls() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    if (!face.empty()) Font().SetName(face);
    for (TKelmButton* b : {btnSlimming, btnrecommended, btnall, btnnone}) {
        if (!face.empty()) b->Font().SetName(face);
        // The present caption is the fallback, so a button without an entry in the language keeps
        // the text it has.
        b->SetCaption(Tr(L"Translation", FormName() + L"." + b->Name + L".caption", b->Caption()));
    }
    if (vtsys->FontStyle() && !face.empty())
        for (TFont* f : {&vtsys->FontStyle()->FontNormal, &vtsys->FontStyle()->FontOver, &vtsys->FontStyle()->FontSelect})
            f->SetName(face);
    if (pmsys->FontStyle() && !face.empty()) pmsys->FontStyle()->FontNormal.SetName(face);
    // These texts are kept in members because DrawSubItem needs them at each paint of each row.
    linkOpen_ = Tr(L"SysClean", L"Open", L"Open");
    linkRemove_ = Tr(L"SysClean", L"Remove", L"Remove");
    linkMoreSpace_ = Tr(L"SysClean", L"MoreSpace", L"For more space");
    static const wchar_t* const kColumns[4] = {L"Item", L"Size", L"Location", L"Suggestion"};
    // The loop goes by the real column count, which is 0 after ShowResult has cleared the columns.
    for (int i = 0; i < vtsys->GetColumnCount() && i < 4; ++i)
        vtsys->GetColumn(i)->Caption =
            Tr(L"Translation", L"FrmSysClean.vtsys.Columns[" + std::to_wstring(i) + L"]", kColumns[i]);
    // Placed after the captions are set, since another language may make them longer or shorter.
    PlaceLinks();
    vtsys->Redraw();
}

void TFrmSysClean::PlaceLinks() { PageKit::PlaceBarButtons({btnrecommended, btnall, btnnone}, 30); }

// The titles are replaced in the cleaner's own items, with the present title as fallback. DrawRow
// reads them from there, so a repaint is enough to show them.
void TFrmSysClean::TranslateItems() {
    for (USysClean::TSysClsItem* item : items_) {
        item->ShortTitle = Tr(L"SysClean", item->ShortTranName, item->ShortTitle);
        item->LongTitle = Tr(L"SysClean", item->LongTranName, item->LongTitle);
    }
}

// The total is summed anew because after a clean totalBytes_ holds the freed bytes, not the size
// of what is listed. The items come before the controls, as TranslateControls ends with the
// repaint that shows both.
void TFrmSysClean::ApplyLanguage() {
    totalBytes_ = 0;
    for (const USysClean::TSysClsItem* item : items_) totalBytes_ += item->Size;
    TranslateItems();
    TranslateControls();
    // Passing true shows the scan result even after a clean; false would add bytes to the total of
    // removed junk a second time.
    if (scanned_ && !working_) ShowResult(true);
}

// Replaces the whole status line, one font per run. An empty list of runs leaves the line blank.
void TFrmSysClean::SetInfo(const std::vector<std::pair<std::wstring, int>>& runs) {
    lblinfo->ClearText();
    for (const auto& [text, kind] : runs) {
        TFontInfo info;
        info.Name = PublicFuns::GetTranslationFont().empty() ? L"Tahoma" : PublicFuns::GetTranslationFont();
        info.Size = std::max(8, PublicFuns::GetTranslationFontSize());
        info.Color = kind == kRunDark ? kDark : (kind == kRunOrangeBold ? kOrange : kGreen);
        info.Style = kind == kRunDark ? 0 : classlib::fsBold;
        lblinfo->AddText(text, info);
    }
    pantop->Redraw();
}

void TFrmSysClean::SetButtonsEnabled(bool enabled) {
    for (TKelmButton* b : {btnrecommended, btnSlimming, btnall, btnnone}) b->SetEnabled(enabled);
}

// Brings status line, animation and buttons in step with totalBytes_, which the caller must set
// first: the size of the found items after a scan, the freed bytes after a clean.
void TFrmSysClean::ShowResult(bool afterScan) {
    std::vector<std::wstring> parts;
    const std::wstring size = PublicFuns::FormatSizeText(static_cast<std::int64_t>(totalBytes_));
    if (afterScan && !items_.empty()) {
        ani1->SetStatus(Wainfo);
        SetButtonsEnabled(true);
        const wchar_t* many = L"The scanning is finished, a total of %d items were found, take up disk space was %s";
        const std::wstring text =
            LanguageTexts::ForCount(Tr(L"SysClean", L"ScanEnd", many), static_cast<long long>(items_.size()), many,
                                    L"The scanning is finished, a total of %d item was found, take up disk space was %s");
        // Count and size become runs of their own so they can stand out: 3 items give dark text,
        // an orange "3", dark text, the orange size and the dark rest. A translation without both
        // placeholders in this order leaves the line blank.
        if (SplitAround(text, L"%d", L"%s", parts))
            SetInfo({{parts[0], kRunDark}, {std::to_wstring(items_.size()), kRunOrangeBold}, {parts[1], kRunDark},
                     {size, kRunOrangeBold}, {parts[2], kRunDark}});
        else
            SetInfo({});
        return;
    }
    if (afterScan) {
        ani1->SetStatus(WaComplete);
        SetButtonsEnabled(false);
        SetInfo({{Tr(L"SysClean", L"NoItems", L"Congratulations! Your system drive is clean."), kRunGreenBold}});
        return;
    }
    ani1->SetStatus(WaComplete);
    const std::wstring text = Tr(L"SysClean", L"SpaceFreed", L"Finished, %s disk space has been freed.");
    if (SplitAround(text, L"", L"%s", parts)) SetInfo({{parts[0], kRunDark}, {size, kRunOrangeBold}, {parts[1], kRunDark}});
    else SetInfo({});
    // The freed bytes count towards the total of removed junk, whatever the text says.
    if (Host().Ini() && totalBytes_ > 0)
        MainSettings::AddTrashBytes(*Host().Ini(), Host().Settings(), static_cast<std::int64_t>(totalBytes_));
    // Items that were not cleaned can go in another run, so the button comes back. With none left
    // the columns go too, which is why other methods test the column count.
    if (!items_.empty()) {
        btnSlimming->SetEnabled(true);
    } else {
        vtsys->ClearColumns();
        btnSlimming->SetEnabled(false);
    }
}

// ---- cleaner ------------------------------------------------------------------------------------

void TFrmSysClean::FitColumns() {
    // The item column takes what the three fixed columns leave; the button keeps to the right edge
    // and the status line takes the room up to it.
    // (The list's client is its width less its 2-pixel border on each side; the three 2-pixel
    // separators between the columns take room too, or a needless horizontal bar shows.)
    if (vtsys->GetColumnCount() == 4) vtsys->GetColumn(0)->Width = std::max(120, vtsys->Width() - 350 - 4 - 3 * 2);
    // Before the bar has a width the page's own is used. With 710 pixels and a 110-pixel button,
    // the button starts at 590, and a label starting at 64 gets 590 - 4 - 64 = 522.
    const int w = pantop->Width() > 0 ? pantop->Width() : Width();
    btnSlimming->SetBounds(w - 10 - btnSlimming->Width(), btnSlimming->Top(), btnSlimming->Width(), btnSlimming->Height());
    lblinfo->SetBounds(lblinfo->Left(), lblinfo->Top(), std::max(100, btnSlimming->Left() - 4 - lblinfo->Left()),
                       lblinfo->Height());
}

// Columns are fitted at each show, but translation and scan belong to the first one, so coming
// back to the page keeps the list and its ticks.
void TFrmSysClean::FormShow() {
    FitColumns();
    if (!firstShow_) return;
    firstShow_ = false;
    TranslateControls();
    // The rules go to the cleaner from the program image: no copy of them is put where another
    // program could change it before the cleaner reads it.
    const std::wstring rules = RulesSource() ? RulesSource()() : SysCleanRules::SysClearCfgText();
    // This window's handle is where the notifications arrive. When the cleaner does not take the
    // rules no scan starts, and the buttons stay disabled as the constructor left them.
    if (ChkExport::InitSysClean(rules, Handle(), true)) ChkExport::StartSysScan();
}

// From here until OnScanFinish, working_ keeps SlimmingClick from starting a clean and
// ApplyLanguage from showing a result.
void TFrmSysClean::OnScanStart() {
    working_ = true;
    ani1->SetStatus(WaRuning);
    SetButtonsEnabled(false);
    SetInfo({{Tr(L"SysClean", L"Scanning", L"Scanning..."), kRunDark}});
}

void TFrmSysClean::OnScanFinish() {
    vtsys->BeginUpdate();
    vtsys->Clear();
    // The row it pointed at went with Clear, and the next mouse move would otherwise work with a
    // dead pointer.
    hotLink_ = nullptr;
    ani1->SetStatus(Wainfo);
    // This copies pointers; the items stay with the cleaner, which the destructor shuts down.
    items_ = ChkExport::GetSysCleanItems();
    totalBytes_ = 0;
    for (const USysClean::TSysClsItem* item : items_) totalBytes_ += item->Size;
    TranslateItems();
    for (USysClean::TSysClsItem* item : items_) AddItemRow(item);
    FitColumns();
    vtsys->EndUpdate();
    // Both flags must be set before the repaint, because DrawEmptyList draws nothing while
    // working_ is on or scanned_ is off.
    working_ = false;
    scanned_ = true;
    ShowResult(true);
    vtsys->Redraw();
}

void TFrmSysClean::OnCleanStart() {
    working_ = true;
    cleaning_ = true;
    ani1->SetStatus(WaRuning);
    SetButtonsEnabled(false);
}

// Serves two reports: an index inside the list means that item is gone, while the end mark or an
// index outside the list ends the run. With A, B, C listed, index 1 drops B, and a following index
// 1 then means C.
void TFrmSysClean::OnItemCleaned(LPARAM index) {
    if (index >= 0 && index < static_cast<LPARAM>(items_.size()) && index != static_cast<LPARAM>(msg::SYSCLEAN_CLEAN_END_MARK)) {
        // The cleaner names the item by its place in the list it cleans, which it then drops: the
        // page's copy drops it too, so both stay in step.
        USysClean::TSysClsItem* item = items_[static_cast<size_t>(index)];
        // Rows go first, while the item's address is still at hand to find them. The loop runs
        // until no row points at the item any more.
        while (TKelmLvItem* row = RowOf(item)) {
            if (row == hotLink_) hotLink_ = nullptr;
            vtsys->DeleteItem(row);
        }
        items_.erase(items_.begin() + index);
        return;
    }
    ani1->SetStatus(WaComplete);
    // The total changes its meaning here, from the size of the found items to the bytes freed,
    // which ShowResult(false) displays and books.
    totalBytes_ = ChkExport::GetSysCleanedSize();
    working_ = false;
    cleaning_ = false;
    ShowResult(false);
    vtsys->Redraw();
}

int TFrmSysClean::Ask(int dlgType, const std::wstring& text, int buttons) {
    return Host().ShowMessageBox(dlgType, text, buttons);
}

// False means there is no new restore point, either because the restore client is not loaded or
// because making one failed; SlimmingClick then asks the user. The wait box wht1 is shown
// meanwhile.
bool TFrmSysClean::CreateRestorePointFirst() {
    if (!USysRestoreFuns::RestoreClientLoaded()) return false;
    return PageKit::CreateRestorePointWithWait(Host(), *wht1, Handle());
}

// Returns silently when the cleaner is busy or nothing is ticked. An existing restore point with
// the program's description is reused, otherwise one is tried, and only when that fails does the
// user have to agree with Yes.
void TFrmSysClean::SlimmingClick() {
    if (working_ || ChkExport::IsSysCleanBusy()) return;
    const bool anyTicked = std::any_of(items_.begin(), items_.end(), [](const auto* i) { return i->Checked; });
    if (!anyTicked) return;
    bool point = USysRestoreFuns::RestorePointExists(USysRestoreFuns::kRestorePointDescription);
    if (!point) point = CreateRestorePointFirst();
    // Without a restore point the files go only when the user says so.
    if (!point &&
        Ask(3, Tr(L"SysClean", L"NoRestorePoint",
                  L"No system restore point could be made. Do you want to remove the selected items anyway?"),
            3) != IDYES)
        return;
    ++cleanRuns_;
    // No list is passed on: the choice lies in the Checked flags of the cleaner's own items. The
    // page changes its state only when the start notification arrives.
    ChkExport::StartSysClean();
}

// Notifications end here with result 0, unknown codes included, and only a cleaned item uses
// LParam. All other messages go on to the base class, which the page needs for its normal window
// work.
void TFrmSysClean::WndProc(classlib::TMessage& m) {
    if (m.Msg == msg::WM_SYSCLEAN_NOTIFY) {
        switch (m.WParam) {
        case msg::SYSCLEAN_SCAN_START: OnScanStart(); break;
        case msg::SYSCLEAN_SCAN_END: OnScanFinish(); break;
        case msg::SYSCLEAN_CLEAN_START: OnCleanStart(); break;
        case msg::SYSCLEAN_ITEM_CLEANED: OnItemCleaned(m.LParam); break;
        default: break;
        }
        m.Result = 0;
        return;
    }
    TPageFrame::WndProc(m);
}
