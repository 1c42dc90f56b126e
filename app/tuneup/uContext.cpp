/*
 * Lists the context-menu entries the engine finds, one row per name, and lets the user switch a
 * name on or off. The first show starts the engine's reading, its end starts a short timer, and
 * the timer fills the list. Rows hold plain pointers to the engine's entries, so they are cleared
 * before the engine reads again or is freed. Mouse moves set the hot row, and a click there either
 * confirms records or toggles the switch; RowNeedsConfirmation decides which, and the drawing
 * methods ask it too, so picture and click agree.
 */
#include "app/tuneup/uContext.h"

#include <algorithm>
#include <functional>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmListLook.h"
#include "app/AppArt.h"
#include "app/shell/PageKit.h"
#include "app/tuneup/uStartupKit.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"
#include "public/PublicFuns.h"
#include "system/uChangeRecords.h"

using namespace kelm;
using uContextMenuHelper::TContextMenuItem;
using classlib::TColor;

namespace {

const TColor kDark = 0x282828;
const TColor kGrey = 0x8B8B8B;
const classlib::TColor32 kLine = 0xFFD9D9D9;
const classlib::TColor32 kOn = 0xFF3DA91A, kOnHot = 0xFF52C22C, kOff = 0xFFB4B4B4, kOffHot = 0xFFC8C8C8;
constexpr int kSwitchWidth = 80;

std::wstring Tr(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"Context", key, def);
}

// The length is tested first because the subtraction would wrap around for a text shorter than the
// ending, and substr would then throw.
bool EndsWithText(const std::wstring& s, const std::wstring& tail) {
    return s.size() >= tail.size() && classlib::SameText(s.substr(s.size() - tail.size()), tail);
}

}  // namespace

TFrmContext::TFrmContext(classlib::TComponent* owner, IPageHost& host) : TPageFrame(owner, L"FrmContext", &host) {
    SetBounds(0, 0, 710, 490);
    Font().SetName(L"Arial");
    Font().SetSize(9);

    pnlinfo = new TKelmPanel(this);
    pnlinfo->SetBounds(0, 0, 710, 40);
    pnlinfo->SetAlign(classlib::TAlign::alTop);
    pnlinfo->SetSurfaceColor(0x00FFFFFF);
    pnlinfo->SetParent(this);
    pnlinfo->OnAfterDraw = [](classlib::TObject*, TBitmap32& dst, const RECT& r) {
        dst.FillRectS(RECT{r.left, r.bottom - 1, r.right, r.bottom}, kLine);
    };
    lblinfo = new TKelmLabel(this);
    lblinfo->Name = L"lblinfo";
    lblinfo->SetBounds(18, 12, 660, 18);
    lblinfo->Font().SetColor(0x383838);
    lblinfo->SetParent(pnlinfo);

    // RowImageOf returns 0 and 1 as plain picture numbers, so the two presets must go in first and
    // in this order.
    il1 = new TKelmBMP32List(this);
    il1->ImgWidth = 32;
    il1->ImgHeight = 32;
    // The presets are the system's icons for the kind of file: 0 a program, 1 a library.
    il1->AddBitmap(uStartupKit::FileKindPicture(L".exe"), L"program", false);
    il1->AddBitmap(uStartupKit::FileKindPicture(L".dll"), L"library", false);

    lvContext = new TKelmListView(this);
    ApplyDefaultSkin(*lvContext, *new TKelmScrollStyle(this), *new TKelmScrollStyle(this));
    lvContext->SetAlign(classlib::TAlign::alClient);
    lvContext->SetViewStyle(WvsReport);
    lvContext->SetItemheight(40);
    lvContext->SetHeaderHeight(22);
    lvContext->MultiSelect = true;
    lvContext->SetBorderColor(classlib::clNone);
    lvContext->SetImagelist(il1);
    // A row is hot only while the mouse is over its switch or confirm button, not anywhere on the
    // row. Nothing is redrawn until the hot row changes; then the old and the new one are, so that
    // the highlight moves. The old row is looked up with IndexOf first, because it may have left
    // the list since.
    lvContext->OnItemMouseMove = [this](classlib::TObject*, TKelmLvItem* row, TShiftState, int x, int y) {
        const RECT r = RowNeedsConfirmation(row) ? ConfirmRect(row) : SwitchRect(row);
        TKelmLvItem* hot = (x >= r.left && x < r.right && y >= r.top && y < r.bottom) ? row : nullptr;
        if (hot == hot_) return;
        TKelmLvItem* old = hot_;
        hot_ = hot;
        lvContext->Cursor = hot ? classlib::crHandPoint : classlib::crDefault;
        if (old && lvContext->IndexOf(old) >= 0) lvContext->RedrawItem(old, true);
        if (hot) lvContext->RedrawItem(hot, true);
    };
    lvContext->OnItemMouseDown = [this](classlib::TObject*, TKelmLvItem* row, TShiftState, int, int) {
        pressed_ = row && row == hot_ ? row : nullptr;
    };
    // Only a release on the hot row counts, and one with the right-button flag is ignored.
    // pressed_ is emptied before a dialog can open, so this press cannot pair with a later
    // release. Confirming needs press and release on the same row.
    lvContext->OnItemMouseUP = [this](classlib::TObject*, TKelmLvItem* row, TShiftState shift, int, int) {
        TKelmLvItem* pressed = pressed_;
        pressed_ = nullptr;
        if (shift & classlib::ssRight || !row || row != hot_) return;
        // Entries whose records an earlier build's key sealed are confirmed first; the switch turns
        // them on afterwards.
        if (RowNeedsConfirmation(row)) {
            if (pressed == row) ConfirmRow(row);
        } else {
            ToggleRow(row);
        }
    };
    // A SortArrow of 1 gives descending order, any other value ascending. Column 0 is the row's
    // caption and column n its subitem n - 1; a missing subitem counts as empty text. Texts are
    // compared by character code, so "Zip" comes before "apple".
    lvContext->OnHeadClickEvent = [this](classlib::TObject*, TKelmLvHeadItem* column, int index) {
        const bool ascending = column->SortArrow != 1;
        lvContext->Sort([index, ascending](TKelmLvItem* a, TKelmLvItem* b) {
            auto text = [index](TKelmLvItem* r) {
                if (index == 0) return r->Caption;
                return index <= r->GetSubItemCount() ? r->GetSubItem(index - 1)->Caption : std::wstring();
            };
            const int c = text(a).compare(text(b));
            return ascending ? c : -c;
        });
    };
    lvContext->OnAfterItemDraw = [this](classlib::TObject*, TBitmap32& dst, int, TKelmLvItem* row, bool&) {
        DrawRow(dst, row);
    };
    lvContext->OnSubItemDraw = [this](classlib::TObject*, TBitmap32& dst, TKelmLvItem* row, int sub, bool&) {
        if (sub == 1) DrawSwitch(dst, row);
    };
    // An empty list says why: still being read, or no entry found.
    lvContext->OnAfterDraw = [this](classlib::TObject*, TBitmap32& dst, const RECT& r) {
        if (lvContext->GetItemCount() == 0) PageKit::DrawEmptyNote(dst, Font(), r, EmptyNote());
    };
    lvContext->SetParent(this);

    tmr1 = new classlib::TTimer(this);
    tmr1->SetInterval(50);
    tmr1->SetEnabled(false);
    // The timer works once per start: left on, it would fill the list again every 50 milliseconds.
    tmr1->OnTimer = [this](classlib::TObject*) {
        tmr1->SetEnabled(false);
        FillList();
    };

    // The engine gets a plain pointer to the ini object, so ini_ has to exist first and outlive
    // helper_. SaveAndFree frees the two in the reverse order.
    ini_ = std::make_unique<classlib::TMemIniFile>(Host().DataFolder() + L"ContextMenu.ini");
    helper_ = std::make_unique<uContextMenuHelper::TContextMenuHelper>(ini_.get());
    helper_->OnEnd = [this](uContextMenuHelper::TContextMenuHelper*) { ListReady(); };
    AddColumns();
}

TFrmContext::~TFrmContext() { SaveAndFree(); }

// Entries are read on the first show only; later shows keep the list as it is. The rows come
// later, through OnEnd and the timer, so the list is still empty when this returns and shows the
// reading text of EmptyNote.
void TFrmContext::FormShow() {
    if (shown_) return;
    shown_ = true;
    ApplyLanguage();
    if (helper_) helper_->Refresh();
}

void TFrmContext::ApplyLanguage() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    if (!face.empty()) Font().SetName(face);
    lblinfo->SetCaption(Tr(L"ContxtMgrInfo", L"An easy method for Disable/Enable Windows context menu."));
    // AddColumns puts the designed widths back, so FitNameColumn has to follow it.
    AddColumns();
    FitNameColumn();
    lvContext->Redraw();
}

// The widths 300, 270 and 120 add up to 690 of the page's designed 710 pixels. The order is fixed
// too: the other methods take column 0 for the name, 1 for the publisher and 2 for the switch.
void TFrmContext::AddColumns() {
    lvContext->BeginUpdate();
    lvContext->ClearColumns();
    // The columns leave room for the vertical scroll bar, so that no horizontal one is needed.
    for (auto [key, def, width] : {std::tuple{L"ContextName", L"Menu Caption", 300},
                                   std::tuple{L"ContextPublisher", L"Publisher", 270},
                                   std::tuple{L"ContextAction", L"Action", 120}}) {
        TKelmLvHeadItem* col = lvContext->AddColumn();
        col->Caption = Tr(key, def);
        col->Width = width;
        col->CanSort = true;
    }
    lvContext->EndUpdate();
}

// Switching the timer off and on starts its 50 milliseconds again, so reports that come close
// together lead to one filling.
void TFrmContext::ListReady() {
    tmr1->SetEnabled(false);
    tmr1->SetEnabled(true);
}

// Searches the rows added so far without regard to case, which is how FillList keeps to one row
// per name: of "Open" and "open" only the one the engine lists first gets a row.
bool TFrmContext::IsNameListed(const std::wstring& name) const {
    for (int i = 0; i < lvContext->GetItemCount(); ++i)
        if (const TContextMenuItem* item = ItemOf(lvContext->GetItem(i)))
            if (classlib::SameText(item->Name, name)) return true;
    return false;
}

std::wstring TFrmContext::EmptyNote() const {
    if (!listed_)
        return Tr(L"ContextReading", L"Reading the context menu entries...");
    return Tr(L"ContextNone", L"No context menu entry added by a program was found: there is nothing to switch.");
}

// hot_ and pressed_ point at rows that Clear removes, so they are emptied first. listed_ is set
// even when the engine has no entry, which changes EmptyNote from the reading text to the one for
// nothing found. The second subitem has no text; it gives DrawSwitch a cell to draw in.
void TFrmContext::FillList() {
    if (!helper_) return;
    listed_ = true;
    hot_ = pressed_ = nullptr;
    lvContext->BeginUpdate();
    lvContext->Clear();
    for (int i = 0; i < helper_->GetCount(); ++i) {
        TContextMenuItem* item = helper_->GetItem(i);
        if (!item || IsNameListed(item->Name)) continue;
        TKelmLvItem* row = lvContext->AddItem();
        row->Data = item;
        row->Caption = item->Name;
        row->ImageIndex = RowImageOf(*item);
        const std::wstring company = classlib::Trim(item->VersionInfo.CompanyName);
        for (const std::wstring& text : {company.empty() ? Tr(L"Contextunknown", L"Unknown Company") : company,
                                         std::wstring()}) {
            auto* s = new TKelmLvSubitem();
            s->Caption = text;
            row->AddSubItem(s);
        }
    }
    lvContext->EndUpdate();
    FitNameColumn();
    lvContext->Redraw();
}

void TFrmContext::FitNameColumn() {
    if (lvContext->GetColumnCount() < 3) return;
    // The name column is as wide as its longest name and description drawn (50 pixels before them,
    // 10 after), taken from the publisher's, which keeps at least 120; the action keeps its width
    // and the scroll bar its room.
    TFont title = Font(), detail = Font();
    title.SetStyle(classlib::fsBold);
    detail.SetStyle(0);
    int need = 300;
    for (int i = 0; i < lvContext->GetItemCount(); ++i) {
        const TContextMenuItem* item = ItemOf(lvContext->GetItem(i));
        if (!item) continue;
        need = std::max<int>(need, 60 + TextExtentOf(&title, classlib::Trim(item->Name)).cx);
        need = std::max<int>(need, 60 + TextExtentOf(&detail, classlib::Trim(item->VersionInfo.FileDescription)).cx);
        need = std::max<int>(need, 60 + TextExtentOf(&title, lvContext->GetItem(i)->Caption).cx);
    }
    // The 24 pixels are the scroll bar's room. A list 710 wide has 710 - 120 - 24 = 566 to share:
    // a name needing 500 is held to 566 - 120 = 446 and the publisher gets 120, while short names
    // keep 300 and leave the publisher 266.
    const int room = lvContext->Width() - lvContext->GetColumn(2)->Width - 24;
    if (room < 420) return;   // not laid out yet: the designed widths stay
    need = std::min(need, std::max(300, room - 120));
    lvContext->GetColumn(0)->Width = need;
    lvContext->GetColumn(1)->Width = std::max(120, room - need);
}

namespace {
// The file of an icon value: "path",index or path,index or path, with the environment expanded.
std::wstring IconFileOf(const std::wstring& value) {
    // Quotes go before commas, since a quoted path may contain one: "C:\a,b.exe",3 gives
    // C:\a,b.exe. Without quotes the last comma ends the path only when nothing but digits and
    // minus signs follow it: C:\x.dll,-12 gives C:\x.dll, while C:\a,b.ico stays whole. The index
    // itself is dropped.
    std::wstring t = classlib::Trim(value);
    if (!t.empty() && t[0] == L'"') {
        const size_t q = t.find(L'"', 1);
        t = q == std::wstring::npos ? t.substr(1) : t.substr(1, q - 1);
    } else if (const size_t comma = t.rfind(L','); comma != std::wstring::npos) {
        const std::wstring index = classlib::Trim(t.substr(comma + 1));
        if (!index.empty() && index.find_first_not_of(L"-0123456789") == std::wstring::npos) t = t.substr(0, comma);
    }
    return PublicFuns::ExpandEnvStr(classlib::Trim(t));
}
}  // namespace

// The entry's own icon file is tried first, then the program or library behind it. An icon file
// that exists settles the matter: if its picture cannot be loaded, or it is neither .ico nor .exe,
// a preset is returned and the program's own icons are not tried.
int TFrmContext::RowImageOf(const TContextMenuItem& item) {
    const bool library = EndsWithText(item.File, L".dll");
    const bool program = EndsWithText(item.File, L".exe");
    // Each picture is taken once per file and index, however often the list is filled.
    auto cached = [&](const std::wstring& file, int index, const std::function<HICON()>& load) -> int {
        // The key joins the lower-case path and the index, as in c:\x.exe|0, so one file can have
        // several pictures. A failed load is not stored and is tried again at the next filling.
        // The icon handle belongs to this function and is destroyed whether or not the list took
        // the picture.
        const std::wstring key = classlib::LowerCase(file) + L"|" + std::to_wstring(index);
        if (auto it = icons_.find(key); it != icons_.end()) return it->second;
        HICON icon = load();
        const int picture = icon ? uStartupKit::AddIconToList(il1, icon) : -1;
        if (icon) DestroyIcon(icon);
        if (picture >= 0) icons_[key] = picture;
        return picture;
    };
    auto fromFile = [&](const std::wstring& file, int index) {
        return cached(file, index, [&]() -> HICON {
            HICON icon = nullptr;
            return ExtractIconExW(file.c_str(), index, &icon, nullptr, 1) > 0 ? icon : nullptr;
        });
    };
    const std::wstring iconFile = IconFileOf(item.Icon);
    if (!iconFile.empty() && classlib::FileExists(iconFile)) {
        if (EndsWithText(iconFile, L".ico")) {
            const int picture = cached(iconFile, 0, [&] {
                return static_cast<HICON>(LoadImageW(nullptr, iconFile.c_str(), IMAGE_ICON, 32, 32, LR_LOADFROMFILE));
            });
            return picture >= 0 ? picture : (library ? 1 : 0);
        }
        if (EndsWithText(iconFile, L".exe")) {
            const int picture = fromFile(iconFile, 0);
            return picture >= 0 ? picture : 0;
        }
        return library ? 1 : 0;
    }
    if (!library && !program) return 1;
    // With the index -1 ExtractIconExW extracts nothing and returns the number of icons in the
    // file.
    const UINT count = classlib::FileExists(item.File) ? ExtractIconExW(item.File.c_str(), -1, nullptr, nullptr, 0) : 0;
    if (count == 0) return 0;
    int index = 0;
    // Only a "New" entry brings an index of its own, and it is used only from 0 to count - 1. In a
    // file with 4 icons, index 3 is taken, while 4 or -1 falls back to the first icon.
    if (item.Location == uContextMenuHelper::mlNew && item.ShellNew.IconIndex >= 0 &&
        static_cast<UINT>(item.ShellNew.IconIndex) < count)
        index = item.ShellNew.IconIndex;
    const int picture = fromFile(item.File, index);
    return picture >= 0 ? picture : 0;
}

TContextMenuItem* TFrmContext::ItemOf(const TKelmLvItem* row) const {
    return row ? static_cast<TContextMenuItem*>(row->Data) : nullptr;
}

// Covers kSwitchWidth pixels from the left edge of the third column, over the row's full height. A
// row that has no place yet gives an empty rectangle: no mouse position lies inside it, and
// DrawSwitch draws nothing.
RECT TFrmContext::SwitchRect(const TKelmLvItem* row) const {
    if (!row || lvContext->GetColumnCount() < 3 || LvRectEmpty(row->ItemRect)) return RECT{0, 0, 0, 0};
    const RECT col = lvContext->GetColumn(2)->HeadRect;
    return RECT{col.left, row->ItemRect.top, col.left + kSwitchWidth, row->ItemRect.bottom};
}

// A row stands for every entry of its name but points at one of them, so the engine is asked for
// the others as well; a single one awaiting confirmation is enough.
bool TFrmContext::RowNeedsConfirmation(const TKelmLvItem* row) const {
    const TContextMenuItem* item = ItemOf(row);
    if (!item || !helper_) return false;
    std::vector<TContextMenuItem*> named;
    helper_->FindByName(item->Name, named);
    return item->NeedsConfirmation ||
           std::any_of(named.begin(), named.end(), [](const TContextMenuItem* t) { return t->NeedsConfirmation; });
}

// Takes the whole width of the third column, unlike SwitchRect, and lets RowButtonRect place the
// button in it. Mouse test and drawing both use this result, so the button reacts where it is
// seen.
RECT TFrmContext::ConfirmRect(const TKelmLvItem* row) const {
    if (!row || lvContext->GetColumnCount() < 3 || LvRectEmpty(row->ItemRect)) return RECT{0, 0, 0, 0};
    const RECT col = lvContext->GetColumn(2)->HeadRect;
    return uStartupKit::RowButtonRect(RECT{col.left, row->ItemRect.top, col.right, row->ItemRect.bottom});
}

bool TFrmContext::ConfirmRow(TKelmLvItem* row) {
    TContextMenuItem* item = ItemOf(row);
    if (!item || !helper_ || !RowNeedsConfirmation(row)) return false;
    // What the records put back is shown first; only that is confirmed.
    const std::vector<uChangeRecords::TPutBack> shown = helper_->PutBacksOf(item, true);
    if (Host().ShowMessageBox(3, uStartupKit::ConfirmQuestionText(item->Name, shown), 3) != IDYES) {
        lvContext->RedrawItem(row, true);
        return false;
    }
    // The engine gets the very list the question showed, so the answer is tied to what the user
    // saw. Confirming does not switch the entry on; the redraw asks RowNeedsConfirmation again and
    // shows the switch once no record of the name is waiting.
    const bool ok = helper_->ConfirmItem(item, true, shown);
    lvContext->RedrawItem(row, true);
    if (!ok) Host().ShowMessageBox(1, uStartupKit::ConfirmFailedText(item->Name), 4);
    return ok;
}

// Switches the entry to the opposite of its present state. The result is true also when only the
// second try, after a new key was made, succeeded.
bool TFrmContext::ToggleRow(TKelmLvItem* row) {
    TContextMenuItem* item = ItemOf(row);
    if (!item || !helper_) return false;
    // A switch that fails leaves the row as it was; the engine has already written ContextMenu.ini
    // for every entry it switched.
    bool ok = helper_->SetItemEnabled(item, !item->Enabled, true);
    // Refused because the key that guards the records failed its check: the user may have it made
    // again, and the switch is made then.
    uStartupKit::TKeyOffer offer = uStartupKit::TKeyOffer::NotOffered;
    if (!ok && helper_->RecordFailed) {
        offer = uStartupKit::OfferNewSealKey(
            Host(), Tr(L"NoRecord", L"The entry was left as it is: its record could not be written."));
        // The target state is worked out anew from item->Enabled, which relies on the failed try
        // having left it unchanged; otherwise this would switch the wrong way.
        if (offer == uStartupKit::TKeyOffer::Remade) ok = helper_->SetItemEnabled(item, !item->Enabled, true);
    }
    // Success and a declined offer need only a redraw, because the user has just answered the
    // offer. The remaining failures are told apart from the special to the general: no record
    // written, entry made again, and last any other cause.
    if (ok) {
        lvContext->RedrawItem(row, true);
    } else if (offer == uStartupKit::TKeyOffer::Declined) {
        lvContext->RedrawItem(row, true);
    } else if (helper_->RecordFailed) {
        // A seal key that cannot be used is named, so the user knows why no record could be written.
        const std::wstring why = uChangeRecords::SealKeyProblem();
        Host().ShowMessageBox(
            1, Tr(L"NoRecord", L"The entry was left as it is: its record could not be written.") + (why.empty() ? L"" : L"\n" + why),
            4);
    } else if (helper_->ExistsNow) {
        Host().ShowMessageBox(1, Tr(L"ContextMadeAgain", L"The entry was made again since it was switched off and was left as "
                                                         L"it is; its record is kept."),
                              4);
    } else {
        Host().ShowMessageBox(1, Tr(L"ContextNotSwitched", L"The entry could not be switched and was left as it is."), 4);
    }
    // This comes last because Clear removes the row the code above still draws. The rows point at
    // the engine's entries, so they go before Refresh, and new ones appear later through OnEnd and
    // the timer.
    if (offer == uStartupKit::TKeyOffer::Remade) {
        // The records the old key sealed now await confirmation: listed again, they show it.
        hot_ = pressed_ = nullptr;
        lvContext->Clear();
        helper_->Refresh();
    }
    return ok;
}

// ini_ is empty once SaveAndFree has run, hence the test.
void TFrmContext::SaveSettings() {
    if (ini_) ini_->UpdateFile();
}

void TFrmContext::SaveAndFree() {
    // The rows point at the engine's entries: they go first.
    hot_ = pressed_ = nullptr;
    lvContext->Clear();
    // The engine goes before the ini object it points at, and the file is written once the engine
    // can no longer change it. A second call finds both pointers empty and has nothing left to
    // write.
    helper_.reset();
    if (ini_) {
        ini_->UpdateFile();
        ini_.reset();
    }
}

void TFrmContext::DrawRow(TBitmap32& dst, TKelmLvItem* row) {
    const TContextMenuItem* item = ItemOf(row);
    if (!item || LvRectEmpty(row->ItemRect) || lvContext->GetColumnCount() == 0) return;
    const RECT col = lvContext->GetColumn(0)->HeadRect;
    const RECT r = row->ItemRect;
    TFont title = Font(), detail = Font();
    title.SetStyle(classlib::fsBold);
    title.SetColor(kDark);
    detail.SetStyle(0);
    detail.SetColor(kGrey);
    const std::wstring name = classlib::Trim(item->Name);
    // Entries whose records an earlier build's key sealed say so in place of the description.
    const bool confirm = RowNeedsConfirmation(row);
    if (confirm) title.SetColor(uStartupKit::kRed);
    const std::wstring description =
        confirm ? uStartupKit::NeedsConfirmationText() : classlib::Trim(item->VersionInfo.FileDescription);
    // The line heights come from the sample "Wg", so they do not depend on the letters of a name.
    // With lines of 15 pixels the block is 15 + 2 + 15 = 32 high and starts 4 pixels below the top
    // of a 40-pixel row; without a description the name alone is centred.
    const int h1 = TextExtentOf(&title, L"Wg").cy, h2 = description.empty() ? 0 : TextExtentOf(&detail, L"Wg").cy;
    const int block = h1 + (description.empty() ? 0 : 2 + h2);
    const int top = r.top + ((r.bottom - r.top) - block) / 2;
    // The text leaves 50 pixels before it and 10 after it, the same 60 that FitNameColumn adds to
    // a name's width: a column of 300 has 240 for text. The max keeps the right edge from falling
    // left of the left one in a very narrow column.
    const int left = r.left + 50, right = std::max<int>(left, r.left + (col.right - col.left) - 60 + 50);
    const unsigned f = tfLeft | tfSingleLine | tfEndEllipsis | tfNoPrefix;
    // The list's own caption text gives way to the two lines (the picture stays).
    const int imageRight = LvRectEmpty(row->ImageRect) ? r.left + 40 : static_cast<int>(row->ImageRect.right) + 1;
    dst.FillRectS(RECT{imageRight, r.top + 1, col.right - 1, r.bottom - 1}, row->Selected ? 0xFFE5F3FB : 0xFFFFFFFF);
    DrawTextOnBmp32(dst, &title, RECT{left, top, right, top + h1}, name, f);
    if (!description.empty()) DrawTextOnBmp32(dst, &detail, RECT{left, top + h1 + 2, right, top + h1 + 2 + h2}, description, f);
    const bool cut = TextExtentOf(&title, name).cx > right - left || TextExtentOf(&detail, description).cx > right - left;
    // UserText holds the full texts only when one of them was too wide to be drawn whole. It is
    // emptied otherwise, so that nothing stays from a time when the column was narrower.
    row->UserText = cut ? name + (description.empty() ? L"" : L"\r\n" + description) : L"";
}

void TFrmContext::DrawSwitch(TBitmap32& dst, TKelmLvItem* row) {
    const TContextMenuItem* item = ItemOf(row);
    const RECT s = SwitchRect(row);
    if (!item || s.right <= s.left) return;
    const bool hot = row == hot_;
    // The confirm button replaces the switch completely. Pressed is tested before hot, because a
    // row can be both and the pressed look has to win.
    if (RowNeedsConfirmation(row)) {
        uStartupKit::DrawRowButton(dst, Font(), ConfirmRect(row), uStartupKit::ConfirmCaption(),
                                   row == pressed_ ? 2 : (hot ? 1 : 0), true);
        return;
    }
    const int w = 46, h = 20;
    const int x = s.left + ((lvContext->GetColumn(2)->HeadRect.right - s.left) - w) / 2;
    const int y = s.top + ((s.bottom - s.top) - h) / 2;
    const classlib::TColor32 back = item->Enabled ? (hot ? kOnHot : kOn) : (hot ? kOffHot : kOff);
    dst.FillRectS(RECT{x, y, x + w, y + h}, back);
    // The knob is a square of 16 pixels with a margin of 2: it spans x + 28 to x + 44 when on and
    // x + 2 to x + 18 when off. The word is centred in the part the knob leaves free.
    const int knob = item->Enabled ? x + w - h + 2 : x + 2;
    dst.FillRectS(RECT{knob, y + 2, knob + h - 4, y + h - 2}, 0xFFFFFFFF);
    TFont f = Font();
    f.SetColor(0xFFFFFF);
    f.SetStyle(classlib::fsBold);
    const RECT text = item->Enabled ? RECT{x + 3, y, knob - 1, y + h} : RECT{x + h, y, x + w - 2, y + h};
    DrawTextOnBmp32(dst, &f, text, item->Enabled ? L"ON" : L"OFF", tfCenter | tfVCenter | tfSingleLine);
}
