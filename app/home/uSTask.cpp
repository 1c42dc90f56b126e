/*
 * Shows the schedule dialog and turns its answer into values for the task scheduler. The
 * constructor builds the controls once; each showing then refills the run types, arranges the rows
 * for the selected type and translates the texts. The controls themselves hold the state between
 * showings, and Choice reads them into a TScheduleChoice. The functions of uSTask work on that
 * record alone, so its indices must keep the order of the lists shown here.
 */
#include "app/home/uSTask.h"

#include <algorithm>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "classlib/DateUtils.h"
#include "public/LanguageTexts.h"
#include "public/ScheduleTask1.h"
#include "app/shell/PageKit.h"

using namespace kelm;
using classlib::TObject;

namespace uSTask {

std::wstring TaskParameters(bool silent) { return silent ? L" -silent" : L"-c"; }

// The list begins with Monday but the scheduler's bits begin with Sunday, so the first six days
// are shifted one bit up: Monday (0) gives 2 << 0 = 2, Saturday (5) gives 2 << 5 = 64, and Sunday
// (6) takes bit 1. An index outside 0 to 6 gives 0, a mask with no day.
int WeekdayMask(int dayIndex) {
    if (dayIndex < 0 || dayIndex > 6) return 0;
    return dayIndex == 6 ? 1 : 2 << dayIndex;
}

// Bit 0 is the first of the month: index 0 gives 1, and index 14 (day 15) gives 16384. The upper
// limit 29 matches the 30 entries of the monthly list; outside the range the mask is 0.
int DayOfMonthMask(int dayIndex) {
    if (dayIndex < 0 || dayIndex > 29) return 0;
    return 1 << dayIndex;
}

// The Type member of a TASK_TRIGGER is a union, so each case fills just the part that belongs to
// its trigger type. Idle and logon need no further data. A run type outside the known ones is
// treated as logon.
TASK_TRIGGER LegacyTrigger(const TScheduleChoice& c) {
    TASK_TRIGGER t;
    switch (c.RunType) {
    case kRunDaily:
        t = UTaskFun1::TriggerFromToday(TASK_TIME_TRIGGER_DAILY, static_cast<WORD>(c.Hour), static_cast<WORD>(c.Minute));
        t.Type.Daily.DaysInterval = 1;
        break;
    case kRunWeekly:
        t = UTaskFun1::TriggerFromToday(TASK_TIME_TRIGGER_WEEKLY, static_cast<WORD>(c.Hour), static_cast<WORD>(c.Minute));
        t.Type.Weekly.WeeksInterval = 1;
        t.Type.Weekly.rgfDaysOfTheWeek = static_cast<WORD>(WeekdayMask(c.DayIndex));
        break;
    case kRunMonthly:
        t = UTaskFun1::TriggerFromToday(TASK_TIME_TRIGGER_MONTHLYDATE, static_cast<WORD>(c.Hour),
                                        static_cast<WORD>(c.Minute));
        t.Type.MonthlyDate.rgfDays = static_cast<DWORD>(DayOfMonthMask(c.DayIndex));
        // Twelve set bits, one for each month: the task runs in all of them.
        t.Type.MonthlyDate.rgfMonths = 4095;
        break;
    case kRunIdle:
        t = UTaskFun1::TriggerFromToday(TASK_EVENT_TRIGGER_ON_IDLE, static_cast<WORD>(c.Hour), static_cast<WORD>(c.Minute));
        break;
    default:
        t = UTaskFun1::TriggerFromToday(TASK_EVENT_TRIGGER_AT_LOGON, static_cast<WORD>(c.Hour),
                                        static_cast<WORD>(c.Minute));
        break;
    }
    return t;
}

// The table is indexed by the run type, so its order must follow the kRun constants. An index
// outside it gives 2, daily.
int TriggerType2(int runType) {
    static const int kTypes[5] = {2, 3, 4, 6, 9};
    return runType >= 0 && runType < 5 ? kTypes[runType] : 2;
}

}  // namespace uSTask

namespace {

// Translation key and English default of each run type. The order must match the kRun constants,
// because the combo box index is used directly as the run type.
const wchar_t* const kRunKeys[5][2] = {
    {L"Daily", L"Daily"}, {L"Weekly", L"Weekly"}, {L"Monthly", L"Monthly"}, {L"Idle", L"Idle"}, {L"Login", L"When login"}};
// Each name is both the translation key and the default text. The position is the weekly DayIndex
// that WeekdayMask expects, so Monday must stay first.
const wchar_t* const kDays[7] = {L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday", L"Sunday"};
// Tops of the time row and the day row. The time row moves up to kDayTop when the run type has no
// day to choose.
constexpr int kTimeTop = 158, kDayTop = 118;

std::wstring TrSchedule(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"Schedule", key, def);
}

}  // namespace

TFrmSchedule::TFrmSchedule(classlib::TComponent* owner, IPageHost& host) : TForm(owner, L"TFrmSchedule"), host_(host) {
    const TKelmPadding m = PageKit::MakeDialogFrame(*this, Host(), dfrm1, style);
    // The frame in the main window's skin: its picture, else its colour.
    PageKit::TakeHostSkin(Host(), *dfrm1, *style);
    SetBounds(0, 0, 380 + m.Left + m.Right, 280 + m.Top + m.Bottom);
    dfrm1->SetCaption(L"Schedule Task");
    // The row positions suit a caption bar of 30 pixels. With one of 36 pixels, top grows by 6 and
    // the rows move down together.
    const int top = m.Top + dfrm1->CaptionHeight() - 30;   // the rows' tops below are counted from the caption bar
    auto label = [&](const wchar_t* name, const wchar_t* caption, int l, int t, int w, int h) {
        auto* lbl = new TKelmLabel(this);
        lbl->Name = name;
        lbl->SetBounds(m.Left + l, top + t, w, h);
        lbl->Font().SetName(L"Tahoma");
        lbl->Font().SetSize(8);
        lbl->Font().SetColor(0x282828);
        lbl->SetCaption(caption);
        lbl->SetParent(dfrm1);
        return lbl;
    };
    lblinfo = label(L"lblinfo", L"A regular clean helps keep your PC performance automatically and saves your time.", 20,
                    44, 340, 32);
    lblinfo->SetWordBreak(true);
    lbltype = label(L"lbltype", L"Select Run Type:", 20, 84, 120, 18);
    lblweek = label(L"lblweek", L"Select Day:", 20, kDayTop + 4, 120, 18);
    lbltime = label(L"lbltime", L"Time:", 20, kTimeTop + 4, 120, 18);

    auto* boxStyle = new TKelmComboBoxStyle(this);
    ApplyDefaultSkin(*boxStyle);
    auto* fonts = new TKelmFontStyle(this);
    ApplyDefaultMenuFonts(*fonts);
    auto* scroll = new TKelmScrollStyle(this);
    ApplyDefaultSkin(*scroll, skVer);
    auto combo = [&](int t) {
        auto* b = new TKelmCombobox(this);
        b->SetBounds(m.Left + 150, top + t, 180, 24);
        b->SetComboBoxStyle(boxStyle);
        b->SetFontStyle(fonts);
        b->SetVerScrollStyle(scroll);
        b->SetParent(dfrm1);
        return b;
    };
    cbbtype = combo(80);
    cbbtype->OnChange = [this](TObject*) { cbbtypeChange(); };
    cbbweek = combo(kDayTop);
    udtime = new TKelmUpDown(this);
    ApplyDefaultSkin(*udtime);
    udtime->SetBounds(m.Left + 150, top + kTimeTop, 120, 24);
    udtime->SetUseTimeFormat(true);
    udtime->SetTimeValue(0);   // no time chosen yet: the first showing takes the current one
    udtime->SetParent(dfrm1);

    auto* checkStyle = new TKelmCommonCtrlStyle(this);
    ApplyDefaultSkin(*checkStyle);
    chksilent = new TKelmCheckBox(this);
    chksilent->Name = L"chksilent";
    chksilent->SetCheckBoxStyle(checkStyle);
    chksilent->SetBounds(m.Left + 20, top + 196, 160, 20);
    chksilent->SetCaption(L"Silent mode");
    chksilent->SetParent(dfrm1);

    pnlbutton = new TKelmPanel(this);
    pnlbutton->SetBounds(m.Left, m.Top + 280 - 42, 380, 42);
    pnlbutton->SetSurfaceColor(0x00FBF8F6);
    pnlbutton->SetParent(dfrm1);
    auto button = [&](const wchar_t* name, const wchar_t* caption, int l) {
        auto* b = new TKelmButton(this);
        b->Name = name;
        ApplyDefaultSkin(*b);
        b->AutoSize = false;
        b->CenterJustify = true;
        b->SetBounds(l, 9, 90, 24);
        b->SetCaption(caption);
        b->SetParent(pnlbutton);
        return b;
    };
    btnok = button(L"btnok", L"OK", 180);
    btnCancel = button(L"btnCancel", L"Cancel", 280);
    btnok->OnClick = [this](TObject*) { btnokClick(); };
    btnCancel->OnClick = [this](TObject*) { btnCancelClick(); };
    DefaultButton = btnok;
    CancelButton = btnCancel;
    dfrm1->OnKelmCloseQuery = [](TObject*, bool& c) { c = true; };
    OnShow = [this](TObject*) { FormShow(); };
    OnKeyDown = [this](TObject*, WORD& key, classlib::TShiftState) {
        if (key == VK_RETURN) btnokClick();
        if (key == VK_ESCAPE) btnCancelClick();
    };
    kelm::TKelmPanel* work = PageKit::PutOnWorkPanel(*this, *dfrm1);
    // The button bar is placed again in the work panel's measures, along its bottom edge and over
    // its full width; this replaces the bounds given when it was made.
    pnlbutton->SetBounds(0, work->Height() - 42, work->Width(), 42);
    FinishLoading();
}

// The order matters: the run types must be filled and one selected before cbbtypeChange reads the
// index to arrange the rows.
void TFrmSchedule::FormShow() {
    // The dialog is kept for the run: a skin picture chosen since it was made is taken again.
    PageKit::TakeHostSkin(Host(), *dfrm1, *style, false);
    FillRunTypes();
    cbbtypeChange();
    const classlib::TDateTime t = udtime->TimeValue();
    unsigned h = 0, mi = 0, s = 0, ms = 0;
    classlib::DecodeTime(t, h, mi, s, ms);
    // A time of 0:00 means that none has been chosen yet, so the current hour and minute are
    // taken. Another time is kept from the previous showing.
    if (h == 0 && mi == 0) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        udtime->SetTimeValue(classlib::EncodeTime(now.wHour, now.wMinute, 0, 0));
    }
    chksilent->SetEnabled(true);
    ApplyLanguage();
}

// Rebuilds the list so that its captions follow the current language. The selection is read before
// Clear and set again afterwards; when there was no valid one, as on the first showing, weekly is
// selected.
void TFrmSchedule::FillRunTypes() {
    const int previous = cbbtype->Getindex();
    cbbtype->Clear();
    for (const auto& k : kRunKeys) cbbtype->AddItem()->Caption = TrSchedule(k[0], k[1]);
    cbbtype->Setindex(previous >= 0 && previous < 5 ? previous : uSTask::kRunWeekly);
}

// Fills the day list with weekdays or dates. filledFor_ remembers the type it was filled for, so
// going from weekly to daily and back keeps the chosen day, while a change between weekly and
// monthly fills it anew.
void TFrmSchedule::FillDayList() {
    const int type = cbbtype->Getindex();
    if (filledFor_ == type && cbbweek->GetCount() > 0) return;
    filledFor_ = type;
    cbbweek->Clear();
    if (type == uSTask::kRunWeekly) {
        for (const wchar_t* d : kDays) cbbweek->AddItem()->Caption = TrSchedule(d, d);
        // Today is preselected. On a Wednesday wDayOfWeek is 3 and (3 + 6) % 7 = 2, its place in
        // kDays; on a Sunday (0 + 6) % 7 = 6, the last entry.
        SYSTEMTIME now;
        GetLocalTime(&now);
        // wDayOfWeek: 0 Sunday .. 6 Saturday; the list begins with Monday.
        cbbweek->Setindex((now.wDayOfWeek + 6) % 7);
    } else {
        // Entry d stands at index d - 1, which is the index DayOfMonthMask takes.
        for (int d = 1; d <= 30; ++d) cbbweek->AddItem()->Caption = std::to_wstring(d);
        cbbweek->Setindex(0);
    }
}

// Shows the rows the run type needs: day and time for weekly and monthly, time alone for daily,
// neither for idle, logon or no selection.
void TFrmSchedule::cbbtypeChange() {
    const int type = cbbtype->Getindex();
    // The constructor put this label 84 pixels below its row origin, so subtracting 84 finds that
    // origin again wherever the rows stand now.
    const int top = lbltype->Top() - 84;   // the rows' tops are counted from the caption bar
    const bool day = type == uSTask::kRunWeekly || type == uSTask::kRunMonthly;
    const bool time = type <= uSTask::kRunMonthly && type >= 0;
    if (day) {
        FillDayList();
        if (cbbweek->Getindex() < 0) cbbweek->Setindex(0);
    }
    lblweek->SetVisible(day);
    cbbweek->SetVisible(day);
    lbltime->SetVisible(time);
    udtime->SetVisible(time);
    // Without a day row the time row takes its place, at 118 instead of 158, so that no gap is
    // left.
    const int timeTop = day ? kTimeTop : kDayTop;
    lbltime->SetBounds(lbltime->Left(), top + timeTop + 4, lbltime->Width(), lbltime->Height());
    udtime->SetBounds(udtime->Left(), top + timeTop, udtime->Width(), udtime->Height());
    dfrm1->Redraw();
}

// Walks the components the form owns and looks up each text by the component's Name, so renaming a
// control changes its translation key. The present caption is passed as the default. The combo box
// entries are not handled here but where their lists are filled.
void TFrmSchedule::ApplyLanguage() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    const std::wstring font = face.empty() ? L"Tahoma" : face;
    dfrm1->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmSchedule.Caption", L"Schedule Task"));
    for (int i = 0; i < ComponentCount(); ++i) {
        if (auto* b = dynamic_cast<TKelmButton*>(Components(i))) {
            b->Font().SetName(font);
            b->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmSchedule." + b->Name + L".caption", b->Caption()));
        } else if (auto* l = dynamic_cast<TKelmLabel*>(Components(i))) {
            l->Font().SetName(font);
            l->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmSchedule." + l->Name + L".caption", l->Caption()));
        } else if (auto* c = dynamic_cast<TKelmCheckBox*>(Components(i))) {
            c->Font().SetName(font);
            c->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmSchedule." + c->Name + L".caption", c->Caption()));
            const SIZE e = TextExtentOf(&c->Font(), c->Caption());
            // The width follows the translated text: for the silent box, 60 pixels of text give a
            // width of 80.
            const int w = c == chksilent ? e.cx + 20 : std::min<int>(280, e.cx + 28);
            c->SetBounds(c->Left(), c->Top(), w, c->Height());
        }
    }
}

// A negative index, meaning no selection, becomes 0. Day and time are returned for every run type,
// also while their rows are hidden; LegacyTrigger uses the day for weekly and monthly alone.
uSTask::TScheduleChoice TFrmSchedule::Choice() const {
    uSTask::TScheduleChoice c;
    c.RunType = std::max(0, cbbtype->Getindex());
    c.DayIndex = std::max(0, cbbweek->Getindex());
    unsigned h = 0, mi = 0, s = 0, ms = 0;
    classlib::DecodeTime(udtime->TimeValue(), h, mi, s, ms);
    c.Hour = static_cast<int>(h);
    c.Minute = static_cast<int>(mi);
    c.Silent = chksilent->Checked();
    return c;
}

// Nothing is stored here: the answer stays in the controls, where Choice reads it.
void TFrmSchedule::btnokClick() { SetModalResult(classlib::mrOk); }

void TFrmSchedule::btnCancelClick() { SetModalResult(classlib::mrCancel); }
