/*
 * Shows the startup engine's items as list rows and turns mouse input on a row into engine calls.
 * FillList makes a row per engine item and keeps the item's address in the row's Data; ItemOf
 * reads it back for drawing, sorting and clicks. The mouse handlers remember hovered and pressed
 * rows in a few pointers that the drawing code reads to pick a button's look, so a row that is
 * removed must leave those pointers too. ToggleItem, ConfirmItem and DeleteItem make the changes
 * and refuse while the engine is busy. When the history's record fails over its key, switching and
 * deleting can offer a new key and try once more.
 */
#include "app/tuneup/uFrmStartup.h"

#include <algorithm>

#include "Controls/Kelm/KelmGaussianBlur.h"
#include "app/tuneup/uStartupKit.h"
#include "app/shell/PageKit.h"
#include "app/tuneup/uStartupMgr.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"
#include "system/uChangeRecords.h"

using namespace kelm;
using namespace uStartupKit;
using PageKit::InRect;
using PageKit::RowCell;
using uStartupHelper::TStartupItem;

namespace {

// The code addresses these columns by position: 0 name, 1 rating, 2 boot time, 3 action.
// SortByColumn, the RowCell calls and the subitems added in FillList rely on that order, so moving
// an entry here means changing the numbers there.
const std::vector<TColumnSpec> kColumns{{L"BootName", L"SoftWare Description", 390},
                                        {L"BootRate", L"Software Rate", 120},
                                        {L"BootTime", L"Boot Time", 100},
                                        {L"BootAction", L"Operation", 100}};

// The item's Kind decides which of its records (Reg, Link or Task) is read. A kind other than
// registry or folder is taken as a task, so a new kind needs its own case here.
std::wstring ProgramOf(const TStartupItem& item) {
    switch (item.Kind) {
    case uStartupHelper::kKindRegistry: return item.Reg.FilePath;
    case uStartupHelper::kKindFolder: return item.Link.FileName;
    default: return item.Task.FileName;
    }
}

// A change refused for want of its record: what failed, why (the guarded key's problem, else the
// journal folder that took no file) and what the user can do about it.
std::wstring NoRecordFailedText() {
    return PublicFuns::GetTranslation(L"Bootup", L"NoRecord",
                                      L"The item was left as it is: its record for the history could not be written.");
}

// A key problem is reported ahead of the folder: the journal folder is blamed only when
// SealKeyProblem returns an empty text.
std::wstring NoRecordText(const std::wstring& journalFolder) {
    auto tr = [](const wchar_t* key, const wchar_t* def) { return PublicFuns::GetTranslation(L"Bootup", key, def); };
    const std::wstring failed = NoRecordFailedText();
    const std::wstring key = uChangeRecords::SealKeyProblem();
    if (!key.empty()) {
        // The advice hangs on the words "administrator rights" inside the problem text, so that
        // wording and this search have to change together.
        const bool rights = key.find(L"administrator rights") != std::wstring::npos;
        return PageKit::ErrorText(
            failed, key,
            rights ? tr(L"NoRecordRights", L"Start the program as an administrator, then try again.")
                   : tr(L"NoRecordKey", L"An administrator can delete that key: the program makes it again, guarded, at "
                                        L"the next change (records it sealed before can then be listed, not put back)."));
    }
    return PageKit::ErrorText(
        failed,
        PublicFuns::GetTranslation(L"Bootup", L"NoJournal", L"no file could be written into the history's folder") +
            L" (" + journalFolder + L").",
        tr(L"NoJournalAdvice", L"Make sure that folder exists and its disk has free space, then try again."));
}

// A 14 by 14 square in the row's top right corner: a row with right 700 and top 100 gives 684 to
// 698 across and 102 to 116 down. Drawing and hit tests share it, so the button reacts where it is
// seen.
RECT DeleteRect(TKelmLvItem* row) {
    const RECT r = row->ItemRect;
    return RECT{r.right - 16, r.top + 2, r.right - 2, r.top + 16};
}

}  // namespace

std::wstring NoHistoryRecordText(const std::wstring& historyFolder) { return NoRecordText(historyFolder); }

TFrmStartup::TFrmStartup(classlib::TComponent* owner, IPageHost& host, TFrmStartupMgr& manager)
    : TPageFrame(owner, L"FrmStartup", &host), mgr_(manager) {
    // This call sets up the panel, label, picture list, icon cache and list view members, so the
    // handlers below can be attached to lvstartup only after it.
    MakeListTab(*this, Host().Settings().Alpha, L".exe", kColumns, 3,
                [this](int column, bool ascending) { SortByColumn(column, ascending); }, pnlinfo, lblinfo, il1, icons_,
                lvstartup);
    // Runs after the list has drawn the row and adds the two text lines, then the rating, switch
    // and buttons. The text starts 50 pixels in, past the picture, and stops 4 pixels before the
    // first column's right edge. Red marks an item awaiting confirmation, grey a disabled one.
    lvstartup->OnAfterItemDraw = [this](classlib::TObject*, TBitmap32& dst, int, TKelmLvItem* row, bool&) {
        const TStartupItem* item = ItemOf(row);
        if (!item || lvstartup->GetColumnCount() == 0) return;
        const RECT col = lvstartup->GetColumn(0)->HeadRect;
        // An item whose record an earlier build's key sealed says so in place of its description.
        DrawTwoLines(dst, Font(), RECT{row->ItemRect.left + 50, row->ItemRect.top, col.right - 4, row->ItemRect.bottom},
                     item->Name, item->NeedsConfirmation ? NeedsConfirmationText() : item->Description,
                     item->NeedsConfirmation ? kRed : (item->Enabled ? kDark : kGrey));
        DrawSubItems(dst, row);
    };
    // Works out which part of which row is under the pointer. A hot row is remembered for the
    // action and for the delete button separately, and the hovered row on its own, because the
    // delete button is drawn on the hovered row only.
    lvstartup->OnItemMouseMove = [this](classlib::TObject*, TKelmLvItem* row, TShiftState, int x, int y) {
        TKelmLvItem* sw = row && InRect(ActionRect(row), x, y) ? row : nullptr;
        TKelmLvItem* del = row && InRect(DeleteRect(row), x, y) ? row : nullptr;
        // The delete button's hint, else over the rating column the invitation to rate.
        std::wstring hint;
        if (del) hint = Tr(L"Bootup", L"BootDelHint", L"Delete This Item");
        else if (row && ItemOf(row) && InRect(RowCell(lvstartup, row, 1), x, y))
            hint = Tr(L"SoftRate", L"RateHint", L"Join our software rating and rate your favorite software!");
        ListHint(lvstartup, hint, x, y);
        // Mouse moves within the same part of the same row end here, which spares the list a
        // redraw per move.
        if (sw == hotSwitch_ && del == hotDelete_ && row == hoverRow_) return;
        for (TKelmLvItem* r : {hotSwitch_, hotDelete_, hoverRow_})
            if (r && lvstartup->IndexOf(r) >= 0) lvstartup->RedrawItem(r, true);
        hotSwitch_ = sw;
        hotDelete_ = del;
        hoverRow_ = row;
        if (row) lvstartup->RedrawItem(row, true);
    };
    lvstartup->OnMouseLeave = [this](classlib::TObject*) {
        ListHint(lvstartup, L"", 0, 0);
        // The old rows are copied so the fields can be cleared first; the redraw then finds no hot
        // row and paints the normal look. IndexOf guards against a remembered row that has left
        // the list.
        TKelmLvItem* old[2] = {hotSwitch_, hotDelete_};
        hotSwitch_ = hotDelete_ = nullptr;
        for (TKelmLvItem* r : old)
            if (r && lvstartup->IndexOf(r) >= 0) lvstartup->RedrawItem(r, true);
    };
    // A press counts only on the part that the last mouse move marked as hot, so the press state
    // depends on OnItemMouseMove having run for this row.
    lvstartup->OnItemMouseDown = [this](classlib::TObject*, TKelmLvItem* row, TShiftState, int, int) {
        if (hotDelete_ && hotDelete_ == row) pressedDelete_ = row;
        if (hotSwitch_ && hotSwitch_ == row) pressedAction_ = row;
    };
    lvstartup->OnItemMouseUP = [this](classlib::TObject*, TKelmLvItem* row, TShiftState, int x, int y) {
        if (!row || !ItemOf(row)) return;
        if (pressedDelete_ == row && InRect(DeleteRect(row), x, y)) {
            // Cleared before the call because DeleteItem can remove the row and does not reset
            // this pointer itself.
            pressedDelete_ = nullptr;
            DeleteItem(row);
            return;
        }
        pressedDelete_ = nullptr;
        // The pressed row is taken into a local and the field cleared first, so a button redrawn
        // during or after the confirmation question no longer looks pressed.
        TKelmLvItem* pressed = pressedAction_;
        pressedAction_ = nullptr;
        // A record an earlier build's key sealed is confirmed first; the switch turns it on afterwards.
        if (InRect(ActionRect(row), x, y)) {
            if (ItemOf(row)->NeedsConfirmation) {
                if (pressed == row) ConfirmItem(row);
            } else {
                ToggleItem(row);
            }
        }
        else if (InRect(RatingRect(RowCell(lvstartup, row, 1)), x, y)) RequestRating(row);
    };
    lvstartup->SetParent(this);
}

// Until the manager reports the startup listing as loaded, the rows are left alone, and only
// fonts, captions and the summary line are set.
void TFrmStartup::FormShow() {
    ApplyLanguage();
    if (mgr_.StartupLoaded()) FillList();
}

void TFrmStartup::ApplyLanguage() {
    Font().SetName(FontFace());
    Font().SetSize(FontSize());
    ShowSummary();
    PageKit::SetListFontFace(lvstartup, FontFace());
    TranslateColumns(lvstartup, kColumns);
}

void TFrmStartup::ShowSummary() {
    const std::wstring advice =
        Tr(L"Bootup", L"StartupInfo", L"Disable some unnecessary startup programs to speedup the boot speed of your PC.");
    // Read only while no listing runs (a listing writes them on its own thread).
    auto* engine = mgr_.Startup();
    const std::wstring leftOut =
        engine && mgr_.StartupLoaded() ? PageKit::LeftOutPlacesText(engine->LeftOutPlaces) : std::wstring();
    // A panel without a height yet counts as 40 pixels. One line of advice is then centred at top
    // 10 with height 20, while the two-line warning gets top 2 and height 36. The width does not
    // go below 200.
    const int strip = pnlinfo->Height() > 0 ? pnlinfo->Height() : 40;
    const int width = std::max(200, Width() - 30);
    if (leftOut.empty()) {
        lblinfo->SetWordBreak(false);
        lblinfo->SetBounds(lblinfo->Left(), (strip - 20) / 2, width, 20);
        SetRuns(lblinfo, {{advice}});
    } else {
        // The folders left out take the advice's place, in orange, over the strip's two lines.
        lblinfo->SetWordBreak(true);
        lblinfo->SetBounds(lblinfo->Left(), 2, width, strip - 4);
        SetRuns(lblinfo, {{leftOut, kOrange}});
    }
}

// The row only borrows the item; the engine owns it. The result is null for a null row, and the
// cast is right as long as FillList is what sets Data.
TStartupItem* TFrmStartup::ItemOf(const TKelmLvItem* row) const {
    return row ? static_cast<TStartupItem*>(row->Data) : nullptr;
}

// Compares addresses, not names, so two items of the same name still find their own rows. Null
// means that no row shows this item.
TKelmLvItem* TFrmStartup::RowOf(const TStartupItem* item) const {
    for (int i = 0; i < lvstartup->GetItemCount(); ++i)
        if (lvstartup->GetItem(i)->Data == item) return lvstartup->GetItem(i);
    return nullptr;
}

void TFrmStartup::ClearList() {
    ListHint(lvstartup, L"", 0, 0);
    lvstartup->Clear();
    // The handlers and the drawing code compare against these pointers, so they must not outlive
    // the rows just cleared.
    hotSwitch_ = hotDelete_ = pressedDelete_ = pressedAction_ = hoverRow_ = nullptr;
    lvstartup->Redraw();
}

void TFrmStartup::FillList() {
    auto* engine = mgr_.Startup();
    if (!engine) return;
    ListHint(lvstartup, L"", 0, 0);
    lvstartup->BeginUpdate();
    lvstartup->Clear();
    hotSwitch_ = hotDelete_ = pressedDelete_ = pressedAction_ = hoverRow_ = nullptr;
    for (int i = 0; i < engine->GetCount(); ++i) {
        TStartupItem* item = engine->GetItem(i);
        // Done before the sort at the end, which can compare by rating, and before the rating is
        // drawn from the same record.
        mgr_.LoadCachedInfo(item->Rating);
        TKelmLvItem* row = lvstartup->AddItem();
        row->Data = item;
        // One subitem for each of columns 1 to 3. Rating and action stay empty as text because
        // DrawSubItems paints them; a negative boot time is shown as "--".
        for (const std::wstring& text : {std::wstring(), item->BootTime < 0 ? std::wstring(L"--") : SecondsText(item->BootTime),
                                         std::wstring()}) {
            auto* s = new TKelmLvSubitem();
            s->Caption = text;
            row->AddSubItem(s);
        }
        bool exists = false;
        const int icon = icons_->Get(ProgramOf(*item), &exists);
        // The program's own icon if there is one, else picture 0 when the file exists, else -1. An
        // icon result of -1 with exists true therefore gives 0. The item's Tag keeps the same
        // number.
        row->ImageIndex = icon >= 0 ? icon : (exists ? 0 : -1);
        item->Tag = row->ImageIndex;
    }
    // Longest boot time first; the negative times shown as "--" sink to the bottom. The column's
    // arrow is set by hand because this sort does not come from a click on the header.
    SortByColumn(2, false);
    lvstartup->GetColumn(2)->SortArrow = 2;
    FitColumns(lvstartup);
    lvstartup->EndUpdate();   // draws the list
    ShowSummary();
}

// Column 3 holds only the action and is not sorted. The comparison is worked out ascending and
// multiplied by the sign, so times 5 and 9 give -1 ascending and 1 descending. Names compare by
// character code, which puts "Zoom" before "adobe".
void TFrmStartup::SortByColumn(int column, bool ascending) {
    if (column < 0 || column > 2) return;
    const int sign = ascending ? 1 : -1;
    lvstartup->Sort([this, column, sign](TKelmLvItem* a, TKelmLvItem* b) {
        const TStartupItem* x = ItemOf(a);
        const TStartupItem* y = ItemOf(b);
        if (!x || !y) return 0;
        int c = 0;
        if (column == 0) c = x->Name.compare(y->Name) < 0 ? -1 : (x->Name == y->Name ? 0 : 1);
        else if (column == 1) c = RatingOf(x->Rating) - RatingOf(y->Rating);
        else c = x->BootTime < y->BootTime ? -1 : (x->BootTime > y->BootTime ? 1 : 0);
        return sign * c;
    });
}

bool TFrmStartup::ToggleItem(TKelmLvItem* row) {
    TStartupItem* item = ItemOf(row);
    auto* engine = mgr_.Startup();
    if (!item || !engine || engine->Busy()) return false;
    // Read before the engine call, since SetItemState may change Enabled, and the retry, the
    // messages and the tray task step below all need the direction the user asked for.
    const bool turningOff = item->Enabled;
    const bool own = item->Kind == uStartupHelper::kKindTask && uStartupHelper::IsOwnTrayTask(item->Task.TaskName);
    if (turningOff) Host().AddChangedAppName(item->Name);
    // The second argument asks for off, the third for removal; DeleteItem passes true for both.
    bool done = engine->SetItemState(item, turningOff, false);
    TKeyOffer offer = TKeyOffer::NotOffered;
    // Refused because the key that guards the history failed its check: the user may have it made
    // again, and the change is made then.
    if (!done && engine->LastFailure == uStartupHelper::rfNoRecord) {
        offer = OfferNewSealKey(Host(), NoRecordFailedText());
        if (offer == TKeyOffer::Remade) done = engine->SetItemState(item, turningOff, false);
    }
    // The user has just answered the key offer with no, so a further message would only repeat the
    // refusal.
    if (!done && offer == TKeyOffer::Declined) {
        lvstartup->RedrawItem(row, true);
        return false;
    }
    if (!done) {
        // LastFailure belongs to the latest attempt, so after a retry the message tells why the
        // second one failed. The name clash is considered only when turning on, and the general
        // text stands for the remaining reasons.
        std::wstring text = Tr(L"Bootup", L"FailToChange", L"Can not enable or disable this item.");
        if (!turningOff && engine->LastFailure == uStartupHelper::rfExists)
            text = Tr(L"Bootup", L"ItemExists",
                      L"An item of the same name exists now; it was left as it is and the disabled item was kept.");
        else if (engine->LastFailure == uStartupHelper::rfNoRecord)
            text = NoRecordText(engine->JournalFolder);
        else if (engine->LastFailure == uStartupHelper::rfUnverified)
            text = Tr(L"Bootup", L"NotOwnRecord",
                      L"The item was not put back: its record was not written by this program.");
        Host().ShowMessageBox(1, text, 4);
        lvstartup->RedrawItem(row, true);
        return false;
    }
    // Reached only after a successful change, so the manager learns of its own tray task's new
    // state and not of a refused one.
    if (own) {
        if (turningOff) mgr_.OwnTrayTaskOff();
        else mgr_.OwnTrayTaskOn();
    }
    lvstartup->RedrawItem(row, true);
    // The records the old key sealed now await confirmation: listed again, they show it.
    if (offer == TKeyOffer::Remade) mgr_.ReloadItems();
    return true;
}

// Hit tests go through this rectangle, whichever control the row shows. With fewer than four
// columns there is no action cell to measure, hence the empty result.
RECT TFrmStartup::ActionRect(TKelmLvItem* row) const {
    const TStartupItem* item = ItemOf(row);
    if (!item || lvstartup->GetColumnCount() < 4) return RECT{0, 0, 0, 0};
    const RECT cell = RowCell(lvstartup, row, 3);
    return item->NeedsConfirmation ? RowButtonRect(cell) : SwitchRect(cell);
}

bool TFrmStartup::ConfirmItem(TKelmLvItem* row) {
    TStartupItem* item = ItemOf(row);
    auto* engine = mgr_.Startup();
    if (!item || !engine || engine->Busy() || !item->NeedsConfirmation) return false;
    // What the record puts back is shown first; only that is confirmed.
    const uChangeRecords::TPutBack shown = engine->PutBackOf(*item);
    if (Host().ShowMessageBox(3, ConfirmQuestionText(item->Name, {shown}), 3) != IDYES) {
        lvstartup->RedrawItem(row, true);
        return false;
    }
    // The engine receives the very value the question displayed, which ties the user's yes to that
    // content.
    const bool ok = engine->ConfirmItem(item, shown);
    lvstartup->RedrawItem(row, true);
    if (!ok) Host().ShowMessageBox(1, ConfirmFailedText(item->Name), 4);
    return ok;
}

bool TFrmStartup::DeleteItem(TKelmLvItem* row) {
    TStartupItem* item = ItemOf(row);
    auto* engine = mgr_.Startup();
    if (!item || !engine || engine->Busy()) return false;
    if (Host().ShowMessageBox(0, Tr(L"Bootup", L"delItem", L"Are you sure you want to delete the item?"), 3) != IDYES) {
        lvstartup->RedrawItem(row, true);
        return false;
    }
    if (item->Kind == uStartupHelper::kKindTask && uStartupHelper::IsOwnTrayTask(item->Task.TaskName))
        mgr_.OwnTrayTaskOff();
    bool done = engine->SetItemState(item, true, true);
    TKeyOffer offer = TKeyOffer::NotOffered;
    if (!done && engine->LastFailure == uStartupHelper::rfNoRecord) {
        offer = OfferNewSealKey(Host(), NoRecordFailedText());
        if (offer == TKeyOffer::Remade) done = engine->SetItemState(item, true, true);
    }
    if (!done) {
        if (engine->LastFailure == uStartupHelper::rfNoRecord && offer == TKeyOffer::NotOffered)
            Host().ShowMessageBox(1, NoRecordText(engine->JournalFolder), 4);
        lvstartup->RedrawItem(row, true);
        return false;
    }
    // The engine hands the removed record over; it goes with the row.
    auto removed = engine->TakeRemoved();
    lvstartup->BeginUpdate();
    // The row is about to go, so the pointers that may hold it are cleared first; pressedDelete_
    // was already cleared by the mouse handler.
    if (row == hotSwitch_) hotSwitch_ = nullptr;
    if (row == pressedAction_) pressedAction_ = nullptr;
    if (row == hotDelete_) hotDelete_ = nullptr;
    if (row == hoverRow_) hoverRow_ = nullptr;
    lvstartup->DeleteItem(row);
    lvstartup->EndUpdate();
    lvstartup->Redraw();
    if (offer == TKeyOffer::Remade) mgr_.ReloadItems();
    return true;
}

void TFrmStartup::RequestRating(TKelmLvItem* row) {
    TStartupItem* item = ItemOf(row);
    if (!item) return;
    TBitmap32 icon = PageKit::RowPicture(il1, row);
    // Null is passed when the row has no picture. The address is that of a local bitmap and holds
    // only for the duration of this call.
    mgr_.RequestRating(item->Rating, true, icon.Width() > 0 ? &icon : nullptr);
}

void TFrmStartup::DrawSubItems(TBitmap32& dst, TKelmLvItem* row) {
    const TStartupItem* item = ItemOf(row);
    if (!item || lvstartup->GetColumnCount() < 4) return;
    const RECT rate = RowCell(lvstartup, row, 1);
    DrawRating(dst, rate.left + 4, rate, RatingOf(item->Rating));
    if (item->NeedsConfirmation)
        DrawRowButton(dst, Font(), ActionRect(row), ConfirmCaption(),
                      row == pressedAction_ ? 2 : (row == hotSwitch_ ? 1 : 0), true);
    else
        DrawSwitch(dst, RowCell(lvstartup, row, 3), item->Enabled, row == hotSwitch_);
    if (row == hoverRow_) {
        const RECT d = DeleteRect(row);
        DrawDeleteButton(dst, d.left, d.top, row == pressedDelete_ ? 2 : (row == hotDelete_ ? 1 : 0));
    }
}
