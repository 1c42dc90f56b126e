/*
 * Lists the Windows services as one tab of the startup manager and switches them on or off. The
 * engine comes from mgr_, and each row keeps a plain pointer to its service record in Data, so the
 * rows must not outlive those records. FillList makes the rows, prepares the sort values and
 * leaves the icons for the first drawing; the draw handlers then paint names, ratings and switches
 * straight from the records. The mouse handlers turn a position into a cell and lead to
 * ToggleService or RequestRating.
 */
#include "app/tuneup/uFrmServices.h"

#include <algorithm>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "app/shell/PageKit.h"
#include "app/tuneup/uFrmStartup.h"
#include "app/tuneup/uStartupMgr.h"
#include "classlib/SysUtils.h"

using namespace kelm;
using namespace uStartupKit;
using PageKit::InRect;
using PageKit::RowCell;
using UServicesFun::TServiceInfo;

namespace {

// Each entry holds translation key, English caption and width. Column numbers 0 to 4 are written
// out in the code below, so the order here is fixed. Column 0 is the row itself; sub-item 0
// therefore belongs to column 1.
const std::vector<TColumnSpec> kColumns{{L"ServiceName", L"Service Description", 290},
                                        {L"Publisher", L"Publisher", 140},
                                        {L"BootTime", L"Boot Time", 70},
                                        {L"BootSuggestion", L"Suggestion And Rate", 120},
                                        {L"BootAction", L"Operation", 90}};
// Indexed by a service's Suggestion, 0 to 3, and kept in step with kSuggestionTexts; FillList
// clamps the value first.
constexpr const wchar_t* kSuggestionKeys[4] = {L"Disable", L"Enable", L"Keep", L"MustEnable"};
constexpr const wchar_t* kSuggestionTexts[4] = {L"Disable", L"Enable", L"Keep", L"Must Enable"};

}  // namespace

TFrmServices::TFrmServices(classlib::TComponent* owner, IPageHost& host, TFrmStartupMgr& manager)
    : TPageFrame(owner, L"FrmServices", &host), mgr_(manager) {
    // Fills pnlinfo, lblinfo, il1, icons_ and lvServices, which the rest of the constructor uses,
    // so it comes first.
    MakeListTab(*this, Host().Settings().Alpha, L".exe", kColumns, 4,
                [this](int column, bool ascending) { SortByColumn(column, ascending); }, pnlinfo, lblinfo, il1, icons_,
                lvServices);
    icons_->ShareWith(&mgr_.Pictures());
    auto* checkStyle = new TKelmCommonCtrlStyle(this);
    ApplyDefaultSkin(*checkStyle);
    chkHideMs = new TKelmCheckBox(this);
    chkHideMs->Name = L"chkhidems";
    chkHideMs->SetCheckBoxStyle(checkStyle);
    chkHideMs->SetBounds(500, 10, 200, 20);
    chkHideMs->SetCaption(L"Hide all Microsoft services");
    chkHideMs->OnAfterChange = [this](classlib::TObject*) { HideMicrosoft(chkHideMs->Checked()); };
    chkHideMs->SetParent(pnlinfo);
    // A row's program icon is read when the row is first drawn: a long list reads only the icons of
    // the rows on the screen, and the others as they are scrolled to.
    lvServices->OnBeforeItemDraw = [this](classlib::TObject*, TBitmap32&, int, TKelmLvItem* row, bool&) { ReadIcon(row); };
    lvServices->OnAfterItemDraw = [this](classlib::TObject*, TBitmap32& dst, int, TKelmLvItem* row, bool&) {
        const TServiceInfo* s = ItemOf(row);
        if (!s || lvServices->GetColumnCount() == 0) return;
        const RECT col = lvServices->GetColumn(0)->HeadRect;
        // The column head gives the right edge, so the text follows the column's width; 50 px on
        // the left are kept free. A service that is not running is drawn in grey.
        const bool cut = DrawTwoLines(dst, Font(), RECT{row->ItemRect.left + 50, row->ItemRect.top, col.right - 4, row->ItemRect.bottom},
                     s->DisplayName.empty() ? s->ServiceName : s->DisplayName, s->Description,
                     s->CurrentState == SERVICE_RUNNING ? kDark : kGrey);
        // Whether the text fitted is known only while drawing, so it is noted here for the mouse
        // handler's hint.
        hints_.Record(row, cut, s->Description);
        DrawSubItems(dst, row);
    };
    lvServices->OnMouseLeave = [this](classlib::TObject*) { ListHint(lvServices, L"", 0, 0); };
    lvServices->OnItemMouseMove = [this](classlib::TObject*, TKelmLvItem* row, TShiftState, int x, int y) {
        // Over column 0 the full description when it was cut; over the rating of another service the
        // invitation to rate.
        std::wstring hint;
        if (const TServiceInfo* s = ItemOf(row)) {
            if (InRect(RowCell(lvServices, row, 0), x, y)) hint = hints_.Of(row);
            else if (!UServicesHelper::GetIsMicrosoft(*s) && InRect(RowCell(lvServices, row, 3), x, y))
                hint = Tr(L"SoftRate", L"RateHint", L"Join our software rating and rate your favorite software!");
        }
        ListHint(lvServices, hint, x, y);
        // Null when the mouse is over no switch. Moves within the same switch end at the next
        // line, without redrawing.
        TKelmLvItem* sw = row && InRect(SwitchRect(RowCell(lvServices, row, 4)), x, y) ? row : nullptr;
        if (sw == hotSwitch_) return;
        // hotSwitch_ changes before the redraws, because DrawSubItems compares each row with it.
        // The earlier row is redrawn only if the list still holds it.
        TKelmLvItem* old = hotSwitch_;
        hotSwitch_ = sw;
        if (old && lvServices->IndexOf(old) >= 0) lvServices->RedrawItem(old, true);
        if (sw) lvServices->RedrawItem(sw, true);
    };
    // The rating reacts only inside RatingRect, while its hint covers the whole cell. Microsoft
    // services have no rating to click.
    lvServices->OnItemMouseUP = [this](classlib::TObject*, TKelmLvItem* row, TShiftState, int x, int y) {
        if (!row || !ItemOf(row)) return;
        if (InRect(SwitchRect(RowCell(lvServices, row, 4)), x, y)) ToggleService(row);
        else if (!UServicesHelper::GetIsMicrosoft(*ItemOf(row)) && InRect(RatingRect(RowCell(lvServices, row, 3)), x, y))
            RequestRating(row);
    };
    lvServices->SetParent(this);
}

// Every show fills the list anew once the manager has its services; until then the rows are left
// alone.
void TFrmServices::FormShow() {
    ApplyLanguage();
    if (mgr_.ServicesLoaded()) FillList();
}

void TFrmServices::ApplyLanguage() {
    Font().SetName(FontFace());
    Font().SetSize(FontSize());
    // The check box is translated under the key of FrmStartupMgr, not of this page.
    chkHideMs->SetCaption(Tr(L"Translation", L"FrmStartupMgr.chkhidems.caption", L"Hide all Microsoft services"));
    TFont f;
    f.SetName(FontFace());
    f.SetSize(FontSize());
    // Caption width plus 30 for the box, set 14 px from the bar's right edge: a 170 px caption on
    // a 710 px bar gives 200 px starting at 496. The summary label takes what is left of it, at
    // least 100 px.
    const int w = TextExtentOf(&f, chkHideMs->Caption()).cx + 30;
    const int right = pnlinfo->Width() > 0 ? pnlinfo->Width() : Width();
    chkHideMs->SetBounds(right - 14 - w, 10, w, 20);
    lblinfo->SetBounds(lblinfo->Left(), lblinfo->Top(), std::max(100, chkHideMs->Left() - 10 - lblinfo->Left()),
                       lblinfo->Height());
    PageKit::SetListFontFace(lvServices, FontFace());
    TranslateColumns(lvServices, kColumns);
    ShowSummary();
}

TServiceInfo* TFrmServices::ItemOf(const TKelmLvItem* row) const {
    return row ? static_cast<TServiceInfo*>(row->Data) : nullptr;
}

// Ignores case, as Windows does with service names. Answers null when no row has the name.
TKelmLvItem* TFrmServices::RowOf(const std::wstring& serviceName) const {
    for (int i = 0; i < lvServices->GetItemCount(); ++i) {
        const TServiceInfo* s = ItemOf(lvServices->GetItem(i));
        if (s && _wcsicmp(s->ServiceName.c_str(), serviceName.c_str()) == 0) return lvServices->GetItem(i);
    }
    return nullptr;
}

// Row pointers are also kept in hotSwitch_ and hints_, so both are emptied together with the list.
// The count is taken beforehand, since afterwards it is 0.
void TFrmServices::ClearList() {
    ListHint(lvServices, L"", 0, 0);
    const bool shown = lvServices->GetItemCount() > 0;
    lvServices->Clear();
    hotSwitch_ = nullptr;
    hints_.Clear();
    if (shown) lvServices->Redraw();   // an empty list has nothing to take off the screen
}

// Does nothing without an engine. Clearing happens inside BeginUpdate here, so the old rows are
// not seen vanishing before the new ones come.
void TFrmServices::FillList() {
    auto* engine = mgr_.Services();
    if (!engine) return;
    ListHint(lvServices, L"", 0, 0);
    lvServices->BeginUpdate();
    lvServices->Clear();
    hotSwitch_ = nullptr;
    hints_.Clear();
    others_ = 0;
    for (int i = 0; i < engine->GetCount(); ++i) {
        TServiceInfo* s = engine->GetItem(i);
        const bool microsoft = UServicesHelper::GetIsMicrosoft(*s);
        TKelmLvItem* row = lvServices->AddItem();
        row->Data = s;
        // The program the listing read with the service's configuration (asking the service manager
        // again for every row kept the page from showing for seconds).
        const std::wstring image = s->ImagePath;
        // Program details and cached ratings are fetched for other makers' services only; others_
        // counts these for the summary.
        if (!microsoft) {
            engine->InitSoftInfo(*s, image);
            ++others_;
            mgr_.LoadCachedInfo(s->Rating);
        }
        // A time is shown only for an automatic service with a time above 0. Any other gets "--"
        // and its stored time set to 0, so sorting by boot time puts it at the low end.
        std::wstring boot = L"--";
        if (s->StartType == SERVICE_AUTO_START && UServicesHelper::GetBootTime(*s) > 0)
            boot = SecondsText(UServicesHelper::GetBootTime(*s));
        else
            UServicesHelper::SetBootTime(*s, 0);
        const int sug = std::clamp(s->Suggestion, 0, 3);
        // One text for each of columns 1 to 4. The suggestion stays empty for other makers'
        // services, where DrawSubItems paints the rating, and the last is empty because the switch
        // is painted there.
        for (const std::wstring& text :
             {s->Company, boot, microsoft ? Tr(L"Bootup", kSuggestionKeys[sug], kSuggestionTexts[sug]) : std::wstring(),
              std::wstring()}) {
            auto* sub = new TKelmLvSubitem();
            sub->Caption = text;
            row->AddSubItem(sub);
        }
        // The mark that makes ReadIcon fetch the picture when the row is first drawn.
        row->ImageIndex = kIconNotRead;
        // Hidden, not left out: HideMicrosoft can show the row again without a new fill.
        if (microsoft && chkHideMs->Checked()) row->SetVisible(false);
    }
    // Longest boot time first. SortByColumn does not touch the header, so the arrow is set
    // separately.
    SortByColumn(2, false);
    lvServices->GetColumn(2)->SortArrow = 2;
    // A publisher column with no publisher in it keeps only its caption's width: the names beside it
    // take the rest.
    bool anyPublisher = false;
    for (int i = 0; i < lvServices->GetItemCount() && !anyPublisher; ++i)
        if (const TKelmLvSubitem* sub = lvServices->GetItem(i)->GetSubItem(0)) anyPublisher = !sub->Caption.empty();
    lvServices->GetColumn(1)->Width = anyPublisher ? kColumns[1].Width : 0;
    FitColumns(lvServices);
    lvServices->EndUpdate();
    ShowSummary();
}

// Changes visibility only; the order stays as the last sort left it.
void TFrmServices::HideMicrosoft(bool hide) {
    lvServices->BeginUpdate();
    for (int i = 0; i < lvServices->GetItemCount(); ++i) {
        TKelmLvItem* row = lvServices->GetItem(i);
        if (const TServiceInfo* s = ItemOf(row); s && UServicesHelper::GetIsMicrosoft(*s)) row->SetVisible(!hide);
    }
    lvServices->EndUpdate();   // draws the list
}

// Column 4 holds the switch and is not sorted. Column 3 has two contents: with Microsoft services
// hidden it shows ratings and sorts by them, otherwise it sorts by suggestion.
void TFrmServices::SortByColumn(int column, bool ascending) {
    if (column < 0 || column > 3) return;
    const int sign = ascending ? 1 : -1;
    const bool byRating = chkHideMs->Checked();
    lvServices->Sort([this, column, sign, byRating](TKelmLvItem* a, TKelmLvItem* b) {
        const TServiceInfo* x = ItemOf(a);
        const TServiceInfo* y = ItemOf(b);
        if (!x || !y) return 0;
        // Compares by character value, so capitals come before small letters: "Zeta" stands ahead
        // of "alpha".
        auto cmp = [](const std::wstring& p, const std::wstring& q) { return p < q ? -1 : (p == q ? 0 : 1); };
        int c = 0;
        if (column == 0) c = cmp(x->DisplayName, y->DisplayName);
        else if (column == 1) c = cmp(x->Company, y->Company);
        else if (column == 2) {
            const auto p = UServicesHelper::GetBootTime(*x), q = UServicesHelper::GetBootTime(*y);
            c = p < q ? -1 : (p > q ? 1 : 0);
        } else c = byRating ? RatingOf(x->Rating) - RatingOf(y->Rating) : x->Suggestion - y->Suggestion;
        return sign * c;
    });
}

// Answers true only when the engine made the change. Without a record or an engine, or while the
// engine refreshes, it declines silently. An automatic service is disabled; one with any other
// start type, manual included, is enabled.
bool TFrmServices::ToggleService(TKelmLvItem* row) {
    TServiceInfo* s = ItemOf(row);
    auto* engine = mgr_.Services();
    if (!s || !engine || engine->Refreshing()) return false;
    if (s->Suggestion == UServicesHelper::ssMust) return false;   // must stay on: the switch does nothing
    bool ok = false;
    // The startup manager's window hint, with the text it holds, over this tab while the service changes.
    mgr_.ShowWindowHintOver(this);
    ++hintShows_;
    // An exception counts as a failure, so the hint is closed on every path and the user gets the
    // message below.
    try {
        if (s->StartType == SERVICE_AUTO_START) {
            Host().AddChangedAppName(s->ServiceName);
            ok = engine->ApplyAction(s, UServicesHelper::kActionDisable);
        } else {
            ok = engine->ApplyAction(s, UServicesHelper::kActionEnable);
        }
    } catch (...) {
        ok = false;
    }
    mgr_.CloseLoadingHint();
    if (!ok) {
        // Said with its reason, as the startup programs tab says it.
        std::wstring text;
        // Tested first, because a history record that could not be written has its own text, which
        // names the history file's folder.
        if (engine->RecordFailed) {
            text = NoHistoryRecordText(classlib::ExtractFileDir(engine->HistoryFileName()));
        } else {
            // Trimmed because system messages end in a line break. An error of 0 gives no reason,
            // and the plain text stands alone. For ERROR_ACCESS_DENIED the reason ends in "(5)"
            // and the advice to start as administrator is added.
            const std::wstring why = engine->LastError ? classlib::Trim(classlib::SysErrorMessage(engine->LastError))
                                                       : std::wstring();
            text = Tr(L"Bootup", L"FailToChange", L"Can not enable or disable this item.");
            if (!why.empty())
                text = PageKit::ErrorText(text, why + L" (" + std::to_wstring(engine->LastError) + L")",
                                          engine->LastError == ERROR_ACCESS_DENIED
                                              ? Tr(L"Bootup", L"FailToChangeAdvice",
                                                   L"Start the program as an administrator, then try again.")
                                              : std::wstring());
        }
        Host().ShowMessageBox(1, text, 4);
    }
    // Done after a failure too: the switch is painted from StartType, so it shows what the record
    // now holds.
    lvServices->RedrawItem(row, true);
    return ok;
}

void TFrmServices::ShowSummary() {
    std::vector<std::wstring> parts;
    // Derived, not counted: 200 rows with 45 from other makers leave 155. The rows and others_
    // must therefore come from the same fill.
    const int microsoft = lvServices->GetItemCount() - others_;
    const wchar_t* const many = L"Found %d third-party services and %d system services.";
    std::wstring text = Tr(L"Bootup", L"ServiceCountInfo", many);
    // The English text names one service in the singular.
    if (text == many)
        text = std::wstring(L"Found %d third-party ") + (others_ == 1 ? L"service" : L"services") + L" and %d system " +
               (microsoft == 1 ? L"service" : L"services") + L".";
    // Two numbers need three text parts. A translation that cannot be split so empties the label,
    // since parts[2] below would not exist. The first "%d" is the third-party count, so a
    // translation has to keep that order.
    if (!SplitNumbers(text, 2, parts)) {
        SetRuns(lblinfo, {});
        return;
    }
    SetRuns(lblinfo, {{parts[0]}, {std::to_wstring(others_), kOrange, true}, {parts[1]},
                      {std::to_wstring(microsoft), kBlue, true}, {parts[2]}});
}

// Returns at once for a row already done. When no icon is found the row gets picture 0, which also
// clears the mark, so later drawings do not try again.
void TFrmServices::ReadIcon(TKelmLvItem* row) {
    if (!row || row->ImageIndex != kIconNotRead) return;
    const TServiceInfo* s = ItemOf(row);
    const int icon = s ? icons_->Get(s->ImagePath) : -1;
    row->ImageIndex = icon >= 0 ? icon : 0;
}

void TFrmServices::RequestRating(TKelmLvItem* row) {
    TServiceInfo* s = ItemOf(row);
    if (!s) return;
    ReadIcon(row);
    // A local picture, passed by address for the length of the call, or null when the row has
    // none.
    TBitmap32 icon = PageKit::RowPicture(il1, row);
    mgr_.RequestRating(s->Rating, false, icon.Width() > 0 ? &icon : nullptr);
}

// Needs all five columns, as it reads cells 3 and 4. The switch shows the start type, not whether
// the service is running: a stopped automatic service is drawn as on.
void TFrmServices::DrawSubItems(TBitmap32& dst, TKelmLvItem* row) {
    const TServiceInfo* s = ItemOf(row);
    if (!s || lvServices->GetColumnCount() < 5) return;
    if (!UServicesHelper::GetIsMicrosoft(*s)) {
        const RECT rate = RowCell(lvServices, row, 3);
        DrawRating(dst, rate.left + 4, rate, RatingOf(s->Rating));
    }
    DrawSwitch(dst, RowCell(lvServices, row, 4), s->StartType == SERVICE_AUTO_START, row == hotSwitch_);
}
