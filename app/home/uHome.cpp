/*
 * Builds the home page from nested panels, wires its controls with lambdas, and turns the user's
 * choice of a regular checkup into a Windows scheduled task. The history panel and the checkup
 * page share pnlwork: StartCheckup hides the first and shows the second, after which a timer
 * copies the problem count to the right panel. Scheduling runs from the switch through the dialog
 * to ApplySchedule, which picks one of two scheduler versions, and then reads the task back, so
 * the line shows what Windows holds. The flags settingSwitch_, scheduleHeld_ and scheduleAsked_
 * keep the switch and that reading from setting each other off.
 */
#include "app/home/uHome.h"

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "app/AppArt.h"
#include "app/dialogs/UChangeHeader.h"
#include "app/home/uButtons.h"
#include "app/home/uHistory.h"
#include "app/shell/PageKit.h"
#include "app/home/uPCExam.h"
#include "app/home/uSTask.h"
#include "app/home/uTools.h"
#include "classlib/DateUtils.h"
#include "classlib/Picture.h"
#include "classlib/SysUtils.h"
#include "public/InstalledProgram.h"
#include "public/ProductNames.h"
#include "public/PublicFuns.h"
#include "public/ScheduleTask.h"
#include "public/ScheduleTask1.h"
#include "public/LanguageTexts.h"
#include "public/ProductInfo.h"
#include "public/ShellHelpers.h"
#include "public/uRegNotify.h"
#include "public/uUserActionTJ.h"

#include <future>
#include <optional>

using namespace kelm;
using classlib::TObject;

namespace {
// The page is passed as owner while parent is where the button sits, so ApplyLanguage finds it
// among the page's components wherever it is placed. The name matters too: it is part of the
// button's translation key.
TKelmButton* IconButton(TFrmHome* page, classlib::TWinControl* parent, const wchar_t* name, int l, int t, int w, int h,
                        const TBitmap32& icon) {
    auto* b = new TKelmButton(page);
    b->Name = name;
    b->SetBounds(l, t, w, h);
    b->AutoSize = false;
    b->JustUseImgList = false;
    b->SetGraph(icon);
    b->Cursor = classlib::crHandPoint;
    b->SetParent(parent);
    return b;
}
}  // namespace

// The order follows the nesting: a panel is made before what is placed in it, so pnlwork precedes
// pnlbottom, and the history and tools pages come last. The share buttons and the issues label
// start hidden; FormShow and ShowIssueCount bring them out. No task is read here, as that waits
// for ShowScheduleState.
TFrmHome::TFrmHome(classlib::TComponent* owner, IPageHost& host) : TPageFrame(owner, L"FrmHome", &host) {
    SetBounds(0, 0, 880, 490);
    Font().SetName(L"Tahoma");
    Font().SetSize(8);
    pnlright = new TKelmPanel(this);
    pnlright->SetBounds(660, 0, 220, 490);
    pnlright->SetAlign(classlib::TAlign::alRight);
    pnlright->SetSurfaceColor(0x00FBF8F6);
    pnlright->SetParent(this);
    pnlright->OnAfterDraw = [this](TObject*, TBitmap32& dst, const RECT& r) { DrawLines(r, true, dst); };
    pnlwork = new TKelmPanel(this);
    pnlwork->SetBounds(0, 0, 660, 490);
    pnlwork->SetAlign(classlib::TAlign::alClient);
    pnlwork->SetSurfaceColor(0x00FFFFFF);
    pnlwork->SetParent(this);
    pnlbottom = new TKelmPanel(this);
    pnlbottom->SetBounds(0, 465, 660, 25);
    pnlbottom->SetAlign(classlib::TAlign::alBottom);
    pnlbottom->SetSurfaceColor(0x00FBF8F6);
    pnlbottom->SetParent(pnlwork);
    pnlbottom->OnAfterDraw = [this](TObject*, TBitmap32& dst, const RECT& r) { DrawLines(r, false, dst); };

    swschedule = new TKelmSwitch(this);
    ApplyDefaultSkin(*swschedule);
    // The switch picture of the default look is 44 x 24: it sits centred in the 25-pixel band.
    swschedule->SetBounds(12, 1, 44, 24);
    swschedule->SetParent(pnlbottom);
    imgschedule = new TKelmImage(this);
    imgschedule->SetBounds(64, 5, 16, 16);
    {
        classlib::TPicture p;
        classlib::TPngImage png;
        png.AssignFrom(AppArt::SmallIcon(6));
        p.SetPng(png);
        imgschedule->SetPicture(p);
    }
    imgschedule->SetParent(pnlbottom);
    // The badge stands for the schedule line: pointed at or clicked, it says what the line and the
    // switch beside it are for (it has no work of its own).
    {
        auto say = [this] {
            const std::wstring text = PublicFuns::GetTranslation(
                L"Message", L"ScheduleBadge",
                L"Scheduled checkup: the switch on the left lets Windows run the checkup regularly; the line "
                L"tells when it runs next.");
            imgschedule->Hint = text;
            classlib::Application().ActivateHint(imgschedule->ClientToScreen(POINT{0, imgschedule->Height() + 4}), text);
        };
        imgschedule->Cursor = classlib::crHandPoint;
        imgschedule->OnClick = [say](TObject*) { say(); };
        imgschedule->OnMouseEnter = [say](TObject*) { say(); };
        imgschedule->OnMouseLeave = [](TObject*) { classlib::Application().CancelHint(); };
    }
    lblschedule = new TKelmColorLabel(this);
    lblschedule->SetBounds(86, 5, 560, 16);
    lblschedule->SetParent(pnlbottom);
    // Tells a user's turn of the switch from one made by SetScheduleSwitch. Without the
    // settingSwitch_ test, showing an existing task could open the dialog, and showing a missing
    // one could start a deletion.
    swschedule->OnStateChange = [this](TObject*) {
        if (settingSwitch_) return;
        if (scheduleHeld_) {
            // Nothing is made or removed on a state not read yet: the switch shows what is read.
            scheduleAsked_ = true;
            // scheduleAsked_ has to be set before this call, because the release reads the task
            // only when the line was asked for. The reading then puts the switch back to what the
            // scheduler holds.
            ReleaseScheduleLine();
            return;
        }
        if (swschedule->IsOn()) ScheduleSwitchedOn();
        else ApplySchedule(false);
        // Reached after a cancelled dialog as well, so the count is of turns of the switch, not of
        // tasks made.
        uUserActionTJ::AddUsageAction(25);
    };

    btnhead = IconButton(this, pnlright, L"btnhead", 14, 8, 48, 48, AppArt::DefaultAvatar());
    btnhead->OnClick = [this](TObject*) { OpenAvatarPicker(); };
    // The nickname: kept in memory at once, written with the next settings save.
    edtstyle = new TKelmEditStyle(this);
    ApplyDefaultSkin(*edtstyle);
    edtuser = new TKelmEdit(this);
    edtuser->Name = L"edtuser";
    edtuser->SetEditStyle(edtstyle);
    // The edit takes the height of its text (25), which ends where the issues line starts (41).
    edtuser->SetBounds(68, 16, 130, 21);
    edtuser->Hint = L"Change Nickname";
    edtuser->ShowHint = true;
    edtuser->SetParent(pnlright);
    // Enter stores a non-empty name and hands the focus to the main window; on an empty edit it
    // does nothing.
    edtuser->OnKeyDown = [this](TObject*, WORD& key, classlib::TShiftState) {
        // Tab leaves the edit for the main window; losing the focus stores the text, an empty one too.
        if (key == VK_TAB) {
            key = 0;
            if (Host().OwnerWindow()) ::SetFocus(Host().OwnerWindow());
            return;
        }
        if (key != VK_RETURN || edtuser->Text().empty()) return;
        StoreNickName(true);
    };
    edtuser->OnLostFocus = [this](TObject*) {
        Host().Settings().NickName = edtuser->Text();
    };
    // An empty edit without the focus says what it is for, in grey where the name would stand.
    edtuser->OnAfterDraw = [this](TObject*, TBitmap32& dst, const RECT& r) {
        if (!edtuser->Text().empty() || edtuser->Focused()) return;
        TFont f = edtuser->DrawFont();
        f.SetColor(kNickCueColour);
        DrawTextOnBmp32(dst, &f,
                        RECT{r.left + edtuser->TextBoxLeft(), r.top, r.left + edtuser->TextBoxRight(), r.bottom},
                        NickCue(), kelm::tfLeft | kelm::tfVCenter | kelm::tfSingleLine | kelm::tfEndEllipsis | kelm::tfNoPrefix);
    };
    pnlright->OnMouseDown = [this](TObject*, classlib::TMouseButton, classlib::TShiftState, int, int) {
        LeaveNickName();
    };

    lblissues = new TKelmColorLabel(this);
    // Two lines beside the avatar, above the protection switch: a longer count or translation wraps.
    lblissues->SetBounds(68, 41, 150, 32);
    lblissues->SetWordBreak(true);
    lblissues->SetParent(pnlright);
    lblissues->Hide();
    tmrissues = new classlib::TTimer(this);
    // Stays off until StartCheckup enables it, since before the first checkup there is no count to
    // look for.
    tmrissues->SetEnabled(false);
    tmrissues->SetInterval(500);
    tmrissues->OnTimer = [this](TObject*) { ShowIssueCount(); };

    swsecure = new TKelmSwitch(this);
    ApplyDefaultSkin(*swsecure);
    swsecure->SetBounds(13, 78, 201, 24);
    swsecure->SetParent(pnlright);
    // The text is worked out anew at each paint, so a redraw is enough to pick up a changed state,
    // language or device.
    swsecure->OnAfterDraw = [this](TObject*, TBitmap32& dst, const RECT& r) {
        TFont f = Font();
        f.SetStyle(0);
        classlib::TColor colour = 0;
        const std::wstring text = ProtectionText(&colour);
        f.SetColor(colour);
        // Right of the switch's picture, centred in its height.
        // The default look's switch picture is 44 wide.
        DrawTextOnBmp32(dst, &f, RECT{r.left + 52, r.top, r.right, r.bottom}, text,
                        kelm::tfLeft | kelm::tfVCenter | kelm::tfSingleLine);
    };
    // The client is created on demand when the text is drawn, and a missing client counts as no
    // device. Being a replaceable function, it lets the page be drawn without the driver.
    ProtectionAvailable = [] {
        uRegNotify::CreateRegNotify();
        return uRegNotify::RegNotify() && uRegNotify::RegNotify()->Available();
    };
    swsecure->OnStateChange = [this](TObject*) {
        Host().SetSysProtect(swsecure->IsOn());
        uUserActionTJ::AddUsageAction(10);
    };

    lbltools = new TKelmLabel(this);
    lbltools->Name = L"lbltools";
    lbltools->SetBounds(14, 135, 150, 18);
    lbltools->Font().SetColor(0x282828);
    lbltools->Font().SetStyle(classlib::fsBold);
    lbltools->SetCaption(L"Utilities");
    lbltools->SetParent(pnlright);
    btntools = IconButton(this, pnlright, L"btntools", 190, 136, 16, 16, AppArt::SmallIcon(5));
    btntools->Hint = L"More utilities";
    btntools->ShowHint = true;
    btntools->OnClick = [this](TObject*) { ShowButtonsPopup(); };

    pnltools = new TKelmPanel(this);
    // The height comes to 303, so the panel ends at 464, one pixel above the line that DrawLines
    // puts at 465 in a page 490 high.
    pnltools->SetBounds(6, 161, 210, 490 - 26 - 161);
    pnltools->SetSurfaceColor(0x00FBF8F6);
    pnltools->SetParent(pnlright);

    // The three arrays run in parallel, and the same index picks the small icon: button 2 sits at
    // 177 with icon 2. A change of order has to be made in all of them.
    const wchar_t* share[4] = {L"btnemail", L"btnfacebook", L"btntwitter", L"btngoogle"};
    const int lefts[4] = {136, 157, 177, 197};
    // Holds the addresses of the member pointers, so the loop fills the members themselves and the
    // click handlers below can reach them by index.
    TKelmButton** shareButtons[4] = {&btnemail, &btnfacebook, &btntwitter, &btngoogle};
    for (int i = 0; i < 4; ++i) {
        *shareButtons[i] = IconButton(this, pnlright, share[i], lefts[i], 468, 16, 16, AppArt::SmallIcon(i));
        // At the panel's foot in every size of the window.
        (*shareButtons[i])->Anchors = classlib::akLeft | classlib::akBottom;
        (*shareButtons[i])->Hide();
    }
    OpenAddress = [](HWND owner, const std::wstring& address) { return PublicFuns::ShellOpen(owner, address); };
    // The usage action is counted whether or not a mail program could be opened.
    btnemail->OnClick = [this](TObject*) {
        OpenOrSay(nullptr, L"mailto:?subject=Please Try Corvane Helmstrand Solen - It will take care of your PC every day!");
        uUserActionTJ::AddUsageAction(17);
    };
    const int kinds[3] = {ProductInfo::ukFaceBook, ProductInfo::ukTwitter, ProductInfo::ukGooglePlug};
    for (int i = 0; i < 3; ++i) {
        // Copies for the lambda, which outlives this loop. Index 0 of the buttons is mail, hence i
        // + 1 below: for i = 0 the second button gets kinds[0] and action 18, for i = 2 the fourth
        // gets kinds[2] and action 20.
        const int kind = kinds[i], action = 18 + i;
        (*shareButtons[i + 1])->OnClick = [this, kind, action](TObject*) {
            // Looked up at the click rather than when the page is built, so the address is the one
            // valid at that moment. An empty one opens nothing and shows no message, yet the click
            // is still counted.
            const std::wstring url = ShareAddress(kind);
            // The first two open with the page as owner, the last without.
            if (!url.empty()) OpenOrSay(kind == ProductInfo::ukGooglePlug ? nullptr : Handle(), url);
            uUserActionTJ::AddUsageAction(action);
        };
    }

    History = new TFrmHistory(this, Host());
    // Both callbacks lead back to this page, so the history panel needs no knowledge of the
    // nickname edit or of the checkup page.
    History->OnLeave = [this] { LeaveNickName(); };
    History->OnStartCheckup = [this] { StartCheckup(); };
    History->PlaceIn(pnlwork);
    Tools = new TFrmTools(this, Host());
    Tools->PlaceIn(pnltools);
}

// An unset OpenAddress counts as not opened. It is tested first because calling an empty
// std::function throws.
void TFrmHome::OpenOrSay(HWND owner, const std::wstring& address) {
    if (!OpenAddress || !OpenAddress(owner, address))
        Host().ShowMessageBox(2, PageKit::AddressNotOpenedText(address), 4);
}

std::wstring TFrmHome::ShareAddress(int kind) {
    std::wstring fallback = ProductInfo::DefaultProductUrl(kind);
    // The product key names no default for the third service: its share address of the home page.
    if (kind == ProductInfo::ukGooglePlug && fallback.empty())
        fallback = L"https://plus.google.com/share?url=" + ProductInfo::DefaultProductUrl(ProductInfo::ukHome);
    // Trimmed before the test, so an address of blanks alone falls back to the default as an empty
    // one does. The result can still be empty when there is no default either; callers have to
    // check.
    std::wstring url = classlib::Trim(PublicFuns::GetProductUrl(kind, fallback));
    if (url.empty()) url = fallback;
    return url;
}

// The engine is released first, while the checkup page still exists. The popup was made with a
// null owner, so it has to be deleted here.
TFrmHome::~TFrmHome() {
    ReleaseCheckup();
    delete ButtonsPopup;
    ButtonsPopup = nullptr;
}

// Does nothing when no checkup was started, as Exam is null until then.
void TFrmHome::ReleaseCheckup() {
    if (Exam) Exam->ReleaseEngine();
}

// The line colour follows the right panel's alpha, and only its blue byte changes. With alpha 255,
// 255 * 65536 - 2434599 is 14277081, or 0xD9D9D9, a light grey; with 128 it is 0x5AD9D9. At 37 or
// less the difference is negative and is raised to 0, black. The bottom strip uses the same alpha,
// so its line matches those of the right panel.
void TFrmHome::DrawLines(const RECT& r, bool right, TBitmap32& dst) {
    const int alpha = pnlright->Alpha();
    long v = static_cast<long>(alpha) * 65536 - 2434599;
    if (v < 0) v = 0;
    const classlib::TColor32 c = classlib::Color32(static_cast<classlib::TColor>(v));
    // The bottom strip has just its upper edge drawn; the lines below belong to the right panel.
    if (!right) {
        dst.FillRectS(RECT{r.left, r.top, r.right, r.top + 1}, c);
        return;
    }
    dst.FillRectS(RECT{r.left, r.top, r.left + 1, r.bottom - 25}, c);
    for (int y : {60, 120})
        dst.FillRectS(RECT{r.left, r.top + y, r.right, r.top + y + 1}, c);
    // Measured from the bottom so that it stays level with the top edge of the 25-pixel strip on
    // the left: at height 490 both lie at 465 and read as one line across the page.
    dst.FillRectS(RECT{r.left, r.bottom - 25, r.right, r.bottom - 24}, c);
}

// Null while the history panel is showing, whether the checkup page was never made or is merely
// hidden.
classlib::TWinControl* TFrmHome::WheelTarget() {
    return Exam && Exam->Visible() ? Exam->WheelTarget() : nullptr;
}

// Runs for the history panel's button. The page is made and shown before its checkup starts, so it
// is already on the screen when the engine begins to report. CheckupStarts grows with each call,
// also when the existing page is used again.
void TFrmHome::StartCheckup() {
    ++CheckupStarts;
    if (History) History->Hide();
    EnsurePage(Exam, this, pnlwork, Host());
    Exam->Show();
    Exam->FormShow();
    pnlwork->Redraw();
    Exam->StartCheckup();
    // From here on ShowIssueCount runs twice a second and takes up the new count once the checkup
    // page has a summary.
    tmrissues->SetEnabled(true);
}

// Called by the timer and by ApplyLanguage. It rebuilds the label only when something changed;
// issuesShown_ remembers what was drawn last, which spares the panel a repaint on every tick.
void TFrmHome::ShowIssueCount() {
    // The checkup page has counted once it has drawn its summary.
    if (!Exam || Exam->SummaryText().empty()) {
        if (lblissues->Visible()) lblissues->Hide();
        // Forgotten together with the hiding, so that the next checkup draws its line even when it
        // finds the same number.
        issuesShown_.clear();
        return;
    }
    const std::wstring fallback = L"%d issues have been found.";
    const int problems = Exam->LastProblemCount();
    const std::wstring count = std::to_wstring(problems);
    // The sentence is cut at its number so that the number can have its own colour. The singular
    // form is chosen by the count before the cut.
    std::vector<std::wstring> parts = PageKit::SplitAround(
        LanguageTexts::ForCount(PublicFuns::GetTranslation(L"Message", L"HomeIssuesFound", fallback), problems,
                                fallback, L"%d issue has been found."),
        L"d");
    // A translation that yields no parts is replaced by the English sentence, because parts[0] and
    // parts[1] are used below without a further check.
    if (parts.empty()) parts = PageKit::SplitAround(fallback, L"d");
    // The font name is part of the comparison: with 3 problems the key is "3 issues have been
    // found.|Tahoma", so a language with the same words but another face still leads to a redraw.
    const std::wstring shown = parts[0] + count + parts[1] + L"|" + Font().Name();
    if (shown == issuesShown_ && lblissues->Visible()) return;
    issuesShown_ = shown;
    lblissues->ClearText();
    TFontInfo f;
    f.Name = Font().Name();
    // The page's own size: the line fits beside the avatar.
    f.Size = Font().Size();
    f.Color = 0x282828;
    if (!parts[0].empty()) lblissues->AddText(parts[0], f);
    // The number in orange bold, as the checkup page shows its problems.
    f.Color = 0x0071E4;
    f.Style = classlib::fsBold;
    lblissues->AddText(count, f);
    f.Color = 0x282828;
    f.Style = 0;
    if (!parts[1].empty()) lblissues->AddText(parts[1], f);
    lblissues->Show();
    lblissues->Redraw();
    pnlright->Redraw();
}

// ---- Scheduled checkup ----------------------------------------------------------------------------

namespace {

const wchar_t* const kTaskDescription =
    L"A regular automatic clean by Corvane helps keep your PC at peak performance and saves your time.";
const wchar_t* const kTaskAuthor = L"Tervolin Ltd.";
const classlib::TColor kScheduleDark = 0x282828;    // RGB(40,40,40)
const classlib::TColor kScheduleTime = 0x089317;    // RGB(23,147,8)
const classlib::TColor kScheduleGreen = 0x1E6D31;   // RGB(49,109,30)

// The host's path comes first; the path of the running program is used only when the host gives
// none.
std::wstring ExePath(IPageHost& host) {
    if (!host.ExePath().empty()) return host.ExePath();
    wchar_t buf[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return buf;
}

// The closing backslash stays: "C:\Apps\Tool\a.exe" gives "C:\Apps\Tool\". A name without a
// backslash gives an empty folder.
std::wstring FolderOfExe(const std::wstring& exe) {
    const size_t p = exe.find_last_of(L'\\');
    return p == std::wstring::npos ? std::wstring() : exe.substr(0, p + 1);
}

// Date and hours:minutes in the user's locale.
std::wstring NextRunText(const SYSTEMTIME& st) {
    // Only the date follows the locale's order; the time pattern is fixed to 24 hours with a
    // colon, so five past seven in the evening reads 19:05. The buffers start zeroed, so a part
    // that cannot be formatted comes out empty.
    wchar_t d[128] = {}, t[64] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, d, 128);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, L"HH':'mm", t, 64);
    return std::wstring(d) + L" " + t;
}

}  // namespace

// The way to show a state on the switch without acting on it. A direct SetIsOn would be taken by
// OnStateChange for the user's wish.
void TFrmHome::SetScheduleSwitch(bool on) {
    settingSwitch_ = true;
    swschedule->SetIsOn(on);
    settingSwitch_ = false;
}

// Appends to the label, so the caller clears it first. With an empty time only the lead-in is
// written and the colour is not used. The font size never goes below 8, whatever the translation
// asks for.
void TFrmHome::ScheduleLineNextTime(const std::wstring& when, classlib::TColor colour) {
    TFontInfo f;
    f.Name = Font().Name();
    f.Size = std::max(8, PublicFuns::GetTranslationFontSize());
    f.Color = kScheduleDark;
    lblschedule->AddText(PublicFuns::GetTranslation(L"Message", L"ScheduleNextTime", L"The next time:"), f);
    if (when.empty()) return;
    f.Color = colour;
    f.Style = classlib::fsBold;
    lblschedule->AddText(L" " + when, f);
}

namespace {
// The work item's state read ahead on a worker thread for the first schedule line; empty when no
// reading was started or it could not reach a scheduler.
std::future<std::optional<UTaskFun1::TLegacyTaskState>>& PrefetchedState1() {
    // One future for the whole program, shared by the prefetch and the first reading. It has no
    // lock of its own, so both are to be called from the same thread. As it comes from std::async,
    // destroying it waits for a worker that is still running.
    static std::future<std::optional<UTaskFun1::TLegacyTaskState>> f;
    return f;
}
}  // namespace

void TFrmHome::PrefetchScheduleState1() {
    auto& f = PrefetchedState1();
    // A result that nobody has taken yet is kept, and no second worker is started.
    if (f.valid()) return;
    const std::wstring name = ProductNames::Names().CheckupTaskName;
    // launch::async forces a real thread; the default policy may put the work off until get(), and
    // the wait would be back on the caller. The name is captured as a copy, so the worker does not
    // depend on this call's locals.
    f = std::async(std::launch::async, [name]() -> std::optional<UTaskFun1::TLegacyTaskState> {
        UTaskFun1::TLegacyTaskState st;
        if (!UTaskFun1::QueryLegacyTaskState(name, st)) return std::nullopt;
        return st;
    });
}

void TFrmHome::ShowScheduleState1() {
    lblschedule->ClearText();
    std::optional<UTaskFun1::TLegacyTaskState> state;
    // get() waits for the worker and leaves the future invalid, so a result is used once. Later
    // calls find nothing here and read the scheduler, which they must, since the task may have
    // changed.
    if (auto& pre = PrefetchedState1(); pre.valid()) state = pre.get();
    // Reached without a prefetch, and also when the worker came back empty-handed: the failed
    // reading is tried again here.
    if (!state) {
        const std::wstring name = ProductNames::Names().CheckupTaskName;
        UTaskFun1::TLegacyTask task = UTaskFun1::ActivateLegacyTask(name);
        state = UTaskFun1::ReadLegacyTaskState(task.get());
    }
    // The switch follows the existence of the task, not a stored setting, so a task deleted
    // outside this program shows as off.
    if (state->Exists) {
        SetScheduleSwitch(true);
        // A task without a next run starts on an event instead of a clock. Logon is told by its
        // flag; what remains is shown as idle.
        if (state->HasNextRun) {
            ScheduleLineNextTime(NextRunText(state->NextRun), kScheduleTime);
        } else {
            ScheduleLineNextTime(state->AtLogon ? PublicFuns::GetTranslation(L"Schedule", L"Login", L"At login")
                                                : PublicFuns::GetTranslation(L"Schedule", L"Idle", L"On Idle"),
                                 kScheduleGreen);
        }
    } else {
        SetScheduleSwitch(false);
        TFontInfo f;
        f.Name = Font().Name();
        f.Size = std::max(8, PublicFuns::GetTranslationFontSize());
        f.Color = kScheduleDark;
        lblschedule->AddText(L" " + PublicFuns::GetTranslation(L"Message", L"ScheduleHint", L"Cleanup your computer regularly."), f);
    }
    lblschedule->Redraw();
    pnlbottom->Redraw();
}

void TFrmHome::ShowScheduleState2() {
    lblschedule->ClearText();
    TFontInfo f;
    f.Name = Font().Name();
    f.Size = std::max(8, PublicFuns::GetTranslationFontSize());
    f.Color = kScheduleDark;
    // The calls to the scheduler may throw. Text already added to the label is then kept, and the
    // redraw after the block still takes place.
    try {
        TaskSchedulerSeam::TTaskInfo info;
        if (UTaskFunEx::FindRootTask(ProductNames::Names().CheckupTaskName2, info)) {
            SetScheduleSwitch(true);
            const int type = info.FirstTriggerType;
            // The order of these tests counts. A task without a trigger gets the bare lead-in, and
            // a disabled one the general hint in place of a time, before its trigger is looked at.
            // Idle and logon come ahead of the last case, because they have words to show where a
            // date would stand.
            if (type < 0) ScheduleLineNextTime(L"", 0);
            else if (!info.Enabled)
                lblschedule->AddText(PublicFuns::GetTranslation(L"Message", L"ScheduleNextTime", L"The next time:") + L" " +
                                         PublicFuns::GetTranslation(L"Message", L"ScheduleHint", L"Cleanup your computer regularly."),
                                     f);
            else if (type == UTaskFunEx::kTriggerIdle)
                ScheduleLineNextTime(PublicFuns::GetTranslation(L"Schedule", L"Idle", L"On Idle"), kScheduleTime);
            else if (type == UTaskFunEx::kTriggerLogon)
                ScheduleLineNextTime(PublicFuns::GetTranslation(L"Schedule", L"Login", L"At login"), kScheduleTime);
            else
                ScheduleLineNextTime(info.HasNextRun ? NextRunText(info.NextRun) : L"", kScheduleTime);
        } else {
            SetScheduleSwitch(false);
            lblschedule->AddText(L" " + PublicFuns::GetTranslation(L"Message", L"ScheduleHint", L"Cleanup your computer regularly."), f);
        }
    } catch (...) {
        // A task that cannot be read ends the line where it is.
    }
    lblschedule->Redraw();
    pnlbottom->Redraw();
}

// Deletes the old task and, when enabling, makes a new one, so a changed choice replaces the task
// instead of editing it. Each path ends in ShowScheduleState1: if the creation fails after the old
// task is gone, the reading finds none and turns the switch off.
void TFrmHome::ApplyScheduleTask1(bool enable) {
    lblschedule->ClearText();
    PublicFuns::RevertWowRedirection();
    const std::wstring name = ProductNames::Names().CheckupTaskName;
    if (UTaskFun1::ActivateLegacyTask(name)) UTaskFun1::DeleteLegacyTask(name);
    // Without the dialog object there is no choice to build a task from, so the call ends as a
    // switching off.
    if (!enable || !Schedule) {
        ShowScheduleState1();
        return;
    }
    const uSTask::TScheduleChoice choice = Schedule->Choice();
    const std::wstring exe = ExePath(Host());
    UTaskFun1::TLegacyTask task;
    if (!UTaskFun1::NewLegacyTask(name, exe, uSTask::TaskParameters(choice.Silent), kTaskDescription, FolderOfExe(exe),
                                  UTaskFun1::kRunOnlyIfLoggedOn, task)) {
        Host().ShowMessageBox(1, PublicFuns::GetTranslation(L"Message", L"CannotCrTask", L"Can not create schedule task."), 4);
    } else {
        UTaskFun1::AddLegacyTaskTrigger(task.get(), uSTask::LegacyTrigger(choice));
    }
    // Lets go of the task object before the line below looks the task up again by its name.
    task.reset();
    ShowScheduleState1();
}

// Follows the same delete, create and read back order as ApplyScheduleTask1, but under the second
// task name and with exceptions to catch.
void TFrmHome::ApplyScheduleTask2(bool enable) {
    PublicFuns::RevertWowRedirection();
    const std::wstring name = ProductNames::Names().CheckupTaskName2;
    // Whatever the deletion throws is dropped, so that a task which could not be removed does not
    // keep the new one from being tried.
    try {
        UTaskFunEx::DeleteTask(name, L"\\");
    } catch (...) {
    }
    if (!enable || !Schedule) {
        ShowScheduleState2();
        return;
    }
    const uSTask::TScheduleChoice choice = Schedule->Choice();
    bool created = false;
    try {
        // DayIndex is read according to the trigger type: a weekly task turns it into a weekday
        // mask, a monthly one into a day-of-month mask. The mask that does not apply is 0, and for
        // the other types both are.
        const int type = uSTask::TriggerType2(choice.RunType);
        created = UTaskFunEx::CreateScheduledTask(
            name, kTaskDescription, ExePath(Host()), uSTask::TaskParameters(choice.Silent), type, L"",
            type == UTaskFunEx::kTriggerWeekly ? uSTask::WeekdayMask(choice.DayIndex) : 0,
            type == UTaskFunEx::kTriggerMonthly ? uSTask::DayOfMonthMask(choice.DayIndex) : 0,
            classlib::EncodeTime(static_cast<unsigned>(choice.Hour), static_cast<unsigned>(choice.Minute), 0, 0),
            kTaskAuthor, L"\\");
    } catch (...) {
        // An exception and a plain false end in the same message box.
        created = false;
    }
    if (!created)
        Host().ShowMessageBox(1, PublicFuns::GetTranslation(L"Message", L"CannotCrTask", L"Can not create schedule task."), 4);
    ShowScheduleState2();
}

// A copy that is not installed is handled as a switching off, so a task already there is deleted
// rather than left. Switching off itself is not tied to the folder. ScheduleSwitchedOn makes the
// same check earlier, in order to explain it to the user; this one covers direct callers.
void TFrmHome::ApplySchedule(bool enable) {
    // The checkup task starts this program with high rights: only for an installed copy.
    if (enable && !InstalledProgram::IsInstalledFolder(FolderOfExe(ExePath(Host())))) enable = false;
    if (Host().Win10()) ApplyScheduleTask2(enable);
    else ApplyScheduleTask1(enable);
}

// While the line is held the wish is only noted. Several requests in that time lead to a single
// reading at the release.
void TFrmHome::ShowScheduleState() {
    if (scheduleHeld_) {
        scheduleAsked_ = true;
        return;
    }
    if (Host().Win10()) ShowScheduleState2();
    else ShowScheduleState1();
}

void TFrmHome::ReleaseScheduleLine() {
    if (!scheduleHeld_) return;
    // Cleared before ShowScheduleState is called, which would otherwise just note the request
    // again and leave the line empty. A second release returns at the top.
    scheduleHeld_ = false;
    if (!scheduleAsked_) return;
    scheduleAsked_ = false;
    ShowScheduleState();
}

// Handles only the user's turning on. Each way out without a task sets the switch back through
// SetScheduleSwitch, so no deletion follows from it.
void TFrmHome::ScheduleSwitchedOn() {
    if (!InstalledProgram::IsInstalledFolder(FolderOfExe(ExePath(Host())))) {
        // Off on the screen before the box says why: it stays off, and is not seen on behind the box.
        SetScheduleSwitch(false);
        if (Root) Root->PresentAll();
        const std::wstring folder = FolderOfExe(ExePath(Host()));
        Host().ShowMessageBox(2,
                              InstalledProgram::NotInstalledText(folder, true) + L"\r\n" +
                                  InstalledProgram::InstallAdviceText(folder),
                              4);
        return;
    }
    // The dialog is kept for later uses, and it has to be: ApplySchedule takes no choice as an
    // argument but asks this object for it.
    if (!Schedule) Schedule = new TFrmSchedule(this, Host());
    int result = classlib::mrCancel;
    if (RunScheduleDialog) {
        result = RunScheduleDialog(*Schedule);
    } else {
        // The mask goes up before the dialog and comes down once it has closed, whatever its
        // result. A caller that supplies RunScheduleDialog gets no mask.
        Host().ShowModalMask(false);
        result = Schedule->ShowModal();
        Host().HideModalMask();
    }
    if (result != classlib::mrOk) {
        SetScheduleSwitch(false);
        return;
    }
    // Only a confirmed choice reaches the settings; a cancelled dialog leaves them as they were.
    Host().Settings().Silent = Schedule->Choice().Silent;
    ApplySchedule(true);
}

// Runs at each FormShow as well as after a change of language, so it has to stand repeating. Texts
// are looked up by component name, for instance "FrmHome.btntools.Hint", with the present text as
// the default: a missing entry leaves the control as it is.
void TFrmHome::ApplyLanguage() {
    std::wstring face = PublicFuns::GetTranslationFont();
    Font().SetName(face.empty() ? L"Tahoma" : face);
    for (int i = 0; i < ComponentCount(); ++i) {
        if (auto* b = dynamic_cast<TKelmButton*>(Components(i))) {
            b->Font().SetName(Font().Name());
            b->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmHome." + b->Name + L".caption", b->Caption()));
            const std::wstring hint = PublicFuns::GetTranslation(L"Translation", L"FrmHome." + b->Name + L".Hint", b->Hint);
            b->Hint = hint;
            // Lets a translation give a hint to a button that was built without one. The flag is
            // only ever set here, not taken back.
            if (!hint.empty()) b->ShowHint = true;
        } else if (auto* l = dynamic_cast<TKelmLabel*>(Components(i))) {
            l->Font().SetName(Font().Name());
            // A label without a name has no key to look up and gets only the new font.
            if (!l->Name.empty())
                l->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmHome." + l->Name + L".caption", l->Caption()));
        }
    }
    edtuser->Hint = PublicFuns::GetTranslation(L"Translation", L"FrmHome.edtuser.Hint", L"Change Nickname");
    edtuser->Redraw();   // the empty edit's cue in the new language
    // These pages are not reached by the loop's name lookup, so each translates itself. Exam stays
    // null until the first checkup.
    if (Tools) Tools->ApplyLanguage();
    if (History) History->ApplyLanguage();
    if (Exam) Exam->ApplyLanguage();
    // Both lines are put together from translated pieces, so they are built again rather than
    // looked up. This follows the font change above, since they take their face from the page's
    // font.
    ShowScheduleState();
    ShowIssueCount();
    {
        pnlwork->SetAlpha(Host().Settings().Alpha);
        pnlright->SetAlpha(Host().Settings().Alpha);
    }
}

void TFrmHome::FormShow() {
    ApplyLanguage();
    // The rest is done once. Coming back to the page refreshes the language but does not overwrite
    // a nickname being typed or load the picture again.
    if (shownOnce_) return;
    shownOnce_ = true;
    for (auto* b : {btnemail, btnfacebook, btntwitter, btngoogle}) b->Show();
    {
        swsecure->SetIsOn(Host().Settings().SysProtect);
        edtuser->SetText(Host().Settings().NickName);
        LoadAvatar();
    }
}

// The file is opened first only as a test and then decoded by its path. Each failure returns
// before the button is touched, so the picture it already has stays.
bool TFrmHome::LoadAvatar() {
    const std::wstring& path = Host().Settings().HeadImage;
    if (path.empty()) return false;
    // A file another program keeps open is left alone: opening it without sharing fails then.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // Has to be closed before the decoding: a handle opened without sharing would keep
    // DecodeImageFile from opening the same file.
    CloseHandle(h);
    TBitmap32 pic;
    if (!classlib::DecodeImageFile(path, pic) || pic.Empty()) return false;
    btnhead->SetGraph(pic);
    btnhead->Redraw();
    return true;
}

std::wstring TFrmHome::NickCue() {
    return PublicFuns::GetTranslation(L"Translation", L"FrmHome.edtuser.TextHint", L"Your nickname");
}

// Moving the focus away also runs the edit's OnLostFocus, which stores the same text once more;
// storing first makes the result the same when there is no owner window.
void TFrmHome::StoreNickName(bool focusFrame) {
    Host().Settings().NickName = edtuser->Text();
    if (focusFrame && Host().OwnerWindow()) ::SetFocus(Host().OwnerWindow());
}

// Called for clicks on the right panel and, through OnLeave, on the history panel. An empty edit
// keeps the focus, so a stray click does not end the typing before a name is there.
void TFrmHome::LeaveNickName() {
    if (edtuser->Visible() && edtuser->Focused() && !edtuser->Text().empty()) StoreNickName(true);
}

void TFrmHome::ShowButtonsPopup() {
    // Made at the first use and shown again afterwards; the null owner leaves its deletion to this
    // page's destructor.
    if (!ButtonsPopup) {
        ButtonsPopup = new TFrmButtons(nullptr, Host());
        ButtonsPopup->FinishLoading();
    }
    {
        // Worked out at each opening, so the popup follows a main window that has moved. Its right
        // edge lies 38 pixels inside the window's: with that edge at 1000 and a popup 300 wide,
        // the left side is at 662.
        const int padding = 8;
        RECT main{};
        if (HWND owner = Host().OwnerWindow()) GetWindowRect(owner, &main);
        ButtonsPopup->SetBounds(main.right - ButtonsPopup->Width() - padding - 30, main.top + 200, ButtonsPopup->Width(),
                                ButtonsPopup->Height());
    }
    ButtonsPopup->Show();
}

void TFrmHome::OpenAvatarPicker() {
    UChangeHeader::TFrmChangeHeader picker(nullptr, Host());
    // The picker lives only as long as this call, and so does the callback. The button takes the
    // new picture while the picker is still open.
    picker.OnAvatarChanged = [this](const TBitmap32& avatar) {
        btnhead->SetGraph(avatar);
        btnhead->Redraw();
    };
    if (RunAvatarPicker) RunAvatarPicker(picker);
    else picker.ShowModal();
}

// The device is asked only while the switch is on, and an unset ProtectionAvailable counts as a
// device being there. The colour is optional, so a caller may ask for the words alone.
std::wstring TFrmHome::ProtectionText(classlib::TColor* colour) const {
    const bool on = swsecure->IsOn();
    if (on && ProtectionAvailable && !ProtectionAvailable()) {
        // Switched on, but no device watches the registry: never claim protection that is not there.
        if (colour) *colour = 0x808080;
        return PublicFuns::GetTranslation(L"Message", L"SysProtectUnavailable", L"System protection unavailable");
    }
    // In the 0xBBGGRR order of TColor these are 0x1E6D31, the same dark green as kScheduleGreen,
    // for on, and 0x0615B1, a dark red, for off.
    if (colour) *colour = on ? 1994033 : 398769;
    return on ? PublicFuns::GetTranslation(L"Message", L"SysProtectOn", L"System protecting")
              : PublicFuns::GetTranslation(L"Message", L"SysProtectOff", L"System protection off");
}
