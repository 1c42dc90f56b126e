/*
 * Drives the advanced clean page: it scans chosen drives for files matching the ticked junk types,
 * lists them, and deletes the ticked ones. StartScan builds the filter and starts the first drive;
 * the scanner then reports through WM_FASTFIND, and WndProc passes each report to a handler that
 * starts the next drive, fills the list or shows the outcome. List rows hold bare pointers to the
 * scanner's file records, so rows have to go before the records do. The scanner's State guards the
 * commands: scan, clean, ignore and settings go ahead at 0 alone. Scan options and counters live
 * in the page and are shared by these steps.
 */
#include "app/cleaner/uAdvancedClean.h"

#include <shellapi.h>

#include <algorithm>
#include <cwctype>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmListLook.h"
#include "Controls/Kelm/KelmPanelHint.h"
#include "app/AppArt.h"
#include "app/DataMsg.h"
#include "app/DialogSeam.h"
#include "app/MainSettings.h"
#include "app/shell/PageKit.h"
#include "app/shell/ScanClock.h"
#include "app/shell/PageKitDrives.h"
#include "app/cleaner/uAdvSettings.h"
#include "classlib/DateUtils.h"
#include "classlib/FileForWriting.h"
#include "classlib/SysUtils.h"
#include "public/EnvironmentStrings.h"
#include "public/LanguageTexts.h"
#include "public/ShellHelpers.h"
#include "public/pubfun.h"
#include "public/UserShell.h"

using namespace kelm;
using classlib::TColor;
using uFastFindHelper::TFileItem;

namespace {

// The values hold blue in the high byte and red in the low one: 0x0071E4 is red E4, green 71, blue
// 00, an orange.
const TColor kDark = 0x282828;
const TColor kOrange = 0x0071E4;
const TColor kGreen = 0x1E6D31;
const TColor kSlogan = 0x8B8B8B;
// Posted by PostResultCount with the count in WPARAM; the window that receives it has to use the
// same number.
constexpr UINT kResultCountMessage = 11027;

// Texts without a translation fall back to the English default passed in, so a caller passes a
// complete sentence.
std::wstring Tr(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"Message", key, def);
}

// Folds character by character, which is enough for comparing masks and file extensions without
// regard to case.
std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// Replaces the single %s of Text; false when the text holds no %s or another placeholder.
bool FormatOne(const std::wstring& text, const std::wstring& value, std::wstring& out) {
    const size_t at = text.find(L"%s");
    // The three tests refuse no %s, a second % after it, and a % before it. "50% of %s" fails on
    // the last: its first % is at 2, its %s at 7.
    if (at == std::wstring::npos || text.find(L'%', at + 2) != std::wstring::npos || text.find(L'%') != at) return false;
    out = text.substr(0, at) + value + text.substr(at + 2);
    return true;
}

// A translation with damaged placeholders gives way to the English default. That default must
// itself hold exactly one %s, or the result is empty.
std::wstring Formatted(const std::wstring& key, const std::wstring& def, const std::wstring& value) {
    std::wstring out;
    if (FormatOne(Tr(key, def), value, out)) return out;
    FormatOne(def, value, out);
    return out;
}

// The same for a count: one in the singular while the text is the English one.
std::wstring FormattedCount(const std::wstring& key, const std::wstring& plural, const std::wstring& singular,
                            int64_t count) {
    const std::wstring value = std::to_wstring(count);
    std::wstring out;
    if (FormatOne(LanguageTexts::ForCount(Tr(key, plural), count, plural, singular), value, out)) return out;
    // The translation could not take the number, so the English form is chosen by the count
    // itself: 1 takes the singular, 0 and 2 the plural.
    FormatOne(count == 1 ? singular : plural, value, out);
    return out;
}

// Splits a "%d ... %s" text into the part before the number, between and after; false when it does
// not have that form.
bool SplitCountText(const std::wstring& text, std::wstring& a, std::wstring& b, std::wstring& c) {
    const size_t d = text.find(L"%d"), s = text.find(L"%s");
    // The number has to come before the size, because AddRuns writes the parts in that fixed
    // order; a text with %s first is refused.
    if (d == std::wstring::npos || s == std::wstring::npos || s < d + 2) return false;
    // "%d files were found, a total of %s." gives an empty a, " files were found, a total of " as
    // b and "." as c.
    a = text.substr(0, d);
    b = text.substr(d + 2, s - d - 2);
    c = text.substr(s + 2);
    return true;
}

using PageKit::LocalDateTimeText;

using PageKit::NewButton;

}  // namespace

namespace AdvancedClean {

// Serves both the Size column and the totals in the strip, so the same size reads alike in both
// places.
std::wstring SizeText(int64_t size) {
    ShellHelpers::TNumberSeparators seps;   // the page's fixed English form
    seps.Thousands = L",";
    seps.Decimal = L".";
    return ShellHelpers::FormatSizeTextWith(size, seps);
}

}  // namespace AdvancedClean

// ---- junk types ----------------------------------------------------------------------------------

std::wstring TFrmadvdc::DataFolder() const {
    std::wstring folder = Host().DataFolder();
    // The folder is handed out with its closing backslash so that a file name can follow directly;
    // an empty folder stays empty instead of turning into a root path.
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder;
}

void TFrmadvdc::LoadTypes() {
    // From here on SaveTypes may write the list; before the first load it leaves the file alone.
    typesLoaded_ = true;
    JunkTypes::LoadTypes(DataFolder(), types_);
}

void TFrmadvdc::SaveTypes() {
    // A page whose types were never read has nothing to say about the file.
    if (typesLoaded_) JunkTypes::SaveTypes(DataFolder(), types_);
}

// ---- page ----------------------------------------------------------------------------------------

TFrmadvdc::TFrmadvdc(classlib::TComponent* owner, IPageHost& host) : TPageFrame(owner, L"Frmadvdc", &host) {
    // Kept as a replaceable function: GoToItem and ExportReport go through it and test that it is
    // set before the call.
    ShellRun = [this](const std::wstring& file, const std::wstring& params) {
        UserShell::Open(file, params);
    };
    SetBounds(0, 0, 710, 490);
    Font().SetName(L"Tahoma");
    Font().SetSize(9);

    // Has to come before the lines that use lblinfo and btncancel, which this constructor does not
    // create itself.
    PageKit::BuildDriveScanBar(*this, {.SkinnedComboScroll = false}, [this] { UpdateDriveText(); });
    InfoLine.Attach(lblinfo);
    btncancel->OnClick = [this](classlib::TObject*) { StopScan(); };

    // The bar starts where the list ends: the list is placed at 99 with a height of 360, and 99 +
    // 360 = 459.
    pnlbottom = PageKit::NewBottomBar(this, this, 459);
    btnall = NewButton(this, pnlbottom, L"btnall", L"Select All", 10, 4, 100, 24);
    btnnone = NewButton(this, pnlbottom, L"btnnone", L"Select None", 120, 4, 100, 24);
    btnadvanced = NewButton(this, pnlbottom, L"btnadvanced", L"Advanced Settings", 560, 4, 130, 24);
    // The modes are those of SelectItems: 0 ticks the rows, 1 unticks them, and 2, used by the row
    // menu, inverts them.
    btnall->OnClick = [this](classlib::TObject*) { SelectItems(0); };
    btnnone->OnClick = [this](classlib::TObject*) { SelectItems(1); };
    btnadvanced->OnClick = [this](classlib::TObject*) { AdvancedSettings(); };

    // The failure hint after a clean; its close button hides it.
    pht1 = new TKelmPanelHint(this);
    ApplyDefaultSkin(*pht1);
    pht1->SetBounds(0, 75, 710, 28);
    pht1->SetAlign(classlib::TAlign::alTop);
    pht1->SetParent(this);
    pht1->Hide();
    pht1->OnCloseClick = [this](classlib::TObject*) {
        pht1->Hide();
        Redraw();
    };

    vtfiles = PageKit::NewReportList(this, 0, 99, 710, 360, 25, true);
    // The level pictures of the rows: 0 safe, 1 more space, 2 unknown.
    auto* levels = new TKelmBMP32List(this);
    levels->ImgWidth = 16;
    levels->ImgHeight = 16;
    // The order of the pictures is the meaning of LevelImage's result, which is used directly as
    // the row's image index.
    for (int i = 0; i < 3; ++i) levels->AddBitmap(AppArt::LevelIcon(i), std::to_wstring(i), false);
    vtfiles->SetImagelist(levels);
    // Copies the tick from the row to the scanner's record. StartClean and the delete pass go by
    // the record, so without this a click would change the picture alone.
    vtfiles->OnItemCheck = [this](classlib::TObject*, TKelmLvItem* row) {
        if (TFileItem* f = ItemOf(row)) f->Checked = row->Checked;
    };
    vtfiles->OnHeadClickEvent = [this](classlib::TObject*, TKelmLvHeadItem* column, int index) { SortRows(column, index); };
    // Works on the selected row, not on the row passed in. The test keeps it quiet during a delete
    // pass, when the list is disabled.
    vtfiles->OnItemDbClick = [this](classlib::TObject*, TKelmLvItem*) {
        if (vtfiles->Enabled()) GoToItem();
    };
    // The list reports a right release on a row only with right-button selection.
    vtfiles->SupportRightSelect = true;
    vtfiles->OnItemMouseUP = [this](classlib::TObject*, TKelmLvItem* row, TShiftState shift, int x, int y) {
        if (shift & classlib::ssRight) ShowRowMenu(row, x, y);
    };
    // Over a cell of the row's details shown in full, the row's long type text; a cut cell gets the
    // list's own hint with its whole text.
    vtfiles->ShowHint = true;
    vtfiles->OnItemMouseMove = [this](classlib::TObject*, TKelmLvItem* row, TShiftState, int x, int y) {
        const TFileItem* f = ItemOf(row);
        const TKelmLvSubitem* cell = nullptr;
        // The right and bottom edges do not count, so a point on the border of two cells belongs
        // to one of them. The file name is the row's caption and not a subitem, so it gets no type
        // hint.
        if (f && !f->Extra2.empty())
            for (const TKelmLvSubitem* s : row->SubItems)
                if (x >= s->SubRect.left && x < s->SubRect.right && y >= s->SubRect.top && y < s->SubRect.bottom) cell = s;
        if (!cell || cell->Truncated) {
            vtfiles->RestoreHint();
            return;
        }
        // The cut cell's hint, when the mouse comes from one, makes way first: it would be taken down
        // after this one is shown.
        vtfiles->CancelTextHint();
        // The hint is placed 20 pixels below the mouse, so the pointer does not cover it.
        vtfiles->ShowHintAt(f->Extra2, POINT{x, y + 20});
    };
    vtfiles->OnDrawBackGround = [this](classlib::TObject*, TBitmap32& dst, const RECT& r) {
        if (vtfiles->GetItemCount() > 0) return;
        TFont font;
        font.Assign(Font());
        font.SetSize(PublicFuns::GetTranslationFontSize() + 2);
        font.SetColor(kSlogan);
        // The text starts 10 pixels above the middle: in an area from 0 to 360 its top is 170.
        // EmptyListText is asked at each paint, so the text follows the page's state.
        RECT t{r.left, r.top + (r.bottom - r.top) / 2 - 10, r.right, r.bottom};
        DrawTextOnBmp32(dst, &font, t, EmptyListText(), tfCenter | tfWordBreak | tfNoPrefix);
    };
    vtfiles->SetParent(this);

    tmrprocess = new classlib::TTimer(this);
    // The timers start switched off; the scan, delete and show handlers turn on the one they need.
    tmrprocess->SetEnabled(false);
    tmrprocess->SetInterval(50);
    tmrprocess->OnTimer = [this](classlib::TObject*) {
        if (!g1->Visible() || !scanner_) return;
        const int p = scanner_->GetProgress();
        if (p > 100) return;
        // A drive takes 200 steps of the bar, 100 for each of its two phases. The second drive
        // (index 1) at 40 in state 2 gives 40 + 200 + 100 = 340.
        int v = p + driveIndex_ * 200 + (scanner_->State == 2 ? 100 : 0);
        // The bar moves forward only, so the fall back to a low percentage between phases does not
        // show.
        if (v <= g1->Max() && v > g1->Position()) g1->SetPosition(v);
    };
    tmrdelprocess = new classlib::TTimer(this);
    tmrdelprocess->SetEnabled(false);
    tmrdelprocess->SetInterval(50);
    tmrdelprocess->OnTimer = [this](classlib::TObject*) {
        if (!g1->Visible() || !scanner_) return;
        const int v = static_cast<int>(scanner_->GetDeletedCount());
        // The bar's maximum is one less than the number of files, so a last count above it is
        // passed over; OnDeleteFinished sets the bar to its end.
        if (v <= g1->Max()) g1->SetPosition(v);
    };
    tmr1 = new classlib::TTimer(this);
    tmr1->SetEnabled(false);
    tmr1->SetInterval(200);
    tmr1->OnTimer = [this](classlib::TObject*) {
        // Switched off first, so the timer fires once for each time FormShow starts it and the
        // scanner is set up a single time.
        tmr1->SetEnabled(false);
        CreateScanner();
    };

    filter_.Filtered = true;
    filter_.Masks = std::vector<std::wstring>();
    // With a data module the page works on the shared settings, otherwise on a set of its own that
    // lives as long as the page. Either way config_ is set from here on and is used without a null
    // test.
    if (Host().DataModule()) {
        config_ = &Host().DataModule()->CleanConfig;
    } else {
        ownConfig_ = std::make_unique<TCleanConfig>();
        config_ = ownConfig_.get();
    }
}

TFrmadvdc::~TFrmadvdc() {
    // Set first, so that WndProc drops any scanner message that still arrives while the page is
    // going down.
    destroying_ = true;
    // The host was marked busy by OnDriveScanStarted, and EndScan will no longer run to release
    // it; other pages would stay locked out.
    if (scanning_) Host().SetBusy(false);
    // The scanner stops and waits for its worker before anything it reports to goes away.
    scanner_.reset();
}

bool TFrmadvdc::HintShown() const { return pht1->Visible(); }

std::wstring TFrmadvdc::LeftOutText() const { return PageKit::LeftOutPlacesText(leftOut_); }

std::wstring TFrmadvdc::EmptyListText() const {
    // After a scan the empty list says what the scan came to; before one, the page's slogan.
    if (viewState_ == kScanResult && !scanning_ && scanner_ && scanner_->GetItemCount() == 0) {
        // Asked before the stop: if a stopped scan found files and the user ignored them, it would
        // be wrong to say that nothing was found.
        if (ignored_ > 0)
            return PublicFuns::GetTranslation(L"Message", L"AdvScanAllIgnored", L"Every file the scan listed has been ignored.");
        if (scanner_->Stopped)
            return PublicFuns::GetTranslation(L"Message", L"AdvScanStoppedEmpty", L"The scan was stopped before it found junk files.");
        return PublicFuns::GetTranslation(L"Message", L"AdvScanNoneFound", L"No junk files of the ticked types were found.");
    }
    return PublicFuns::GetTranslation(L"Translation", L"Frmadvdc.lblspeed.caption", L"The Fastest Scanning Speed In The World !");
}

// The record belongs to the scanner and is valid until the scanner removes or clears it. A null
// row gives null, so callers can pass whatever the list hands them.
TFileItem* TFrmadvdc::ItemOf(const TKelmLvItem* row) const { return row ? static_cast<TFileItem*>(row->Data) : nullptr; }

void TFrmadvdc::FormShow() {
    // The host may show the page again; the set-up below belongs to the first time.
    if (shown_) return;
    shown_ = true;
    cbbdir->SetText(Tr(L"FindDrives", L"Finding drives.."));
    cbbdir->SetEnabled(false);
    TranslateControls();
    viewState_ = kIdle;
    ShowResult(kIdle, false);
    // There is no scanner yet, so the button does nothing until CreateScanner gives it its
    // handler.
    btnScan->OnClick = nullptr;
    // The drives are looked up from the timer, after this method has returned, so the page can
    // appear first with its "Finding drives" text.
    tmr1->SetEnabled(true);
}

void TFrmadvdc::CreateScanner() {
    if (!scanner_) {
        // The page's window handle is how the scanner's WM_FASTFIND messages reach WndProc.
        scanner_ = std::make_unique<uFastFindHelper::TScanHelper>(Handle());
        // A drive that cannot be read raw (no administrator rights) is walked folder by folder, as
        // on the large-file page, instead of ending the scan with an error.
        scanner_->WalkUnreadable = true;
    }
    FillDrives();
    btnScan->OnClick = [this](classlib::TObject*) { StartScan(); };
    btnrescan->OnClick = [this](classlib::TObject*) { StartScan(); };
    UpdateButtons(true);
}

// ---- drives -------------------------------------------------------------------------------------

void TFrmadvdc::FillDrives() {
    cbbdir->Clear();
    driveItems_.clear();
    // The chosen drives are pointers taken from the combo's rows, so they are dropped together
    // with those rows.
    chosen_.clear();
    if (!scanner_) return;
    // The drives remembered by SaveSettings. A drive matches when the first letter of a saved
    // root, in upper case, equals its letter: "d:\" matches D.
    classlib::TStringList roots;
    pubfun::ExtractDriveRoots(&roots, config_->Locations);
    // Every drive the scanner lists: one whose volume cannot be read raw is walked folder by folder.
    PageKit::FillDriveCombo(
        cbbdir, scanner_.get(), driveItems_, nullptr,
        [&roots](wchar_t letter) {
            for (const auto& r : roots)
                if (!r.empty() && std::towupper(r[0]) == letter) return true;
            return false;
        });
    UpdateDriveText();
    cbbdir->SetEnabled(true);
}

void TFrmadvdc::UpdateDriveText() { PageKit::ShowDriveChoice(cbbdir); }

// ---- scan ---------------------------------------------------------------------------------------

void TFrmadvdc::BuildExclusions() {
    // Rebuilt at each scan from three sources: the user's lines, a fixed list of names to leave
    // alone, and the System Volume Information folder of the drives.
    filter_.Exclusions.clear();
    std::vector<std::wstring> lines;
    for (const auto& l : config_->Exclusions) lines.push_back(l);
    for (const wchar_t* p : {L"*\\data.bak", L"*\\opa??.bak", L"*WordPerfect*", L"*\\password.log", L"*\\insider.bak",
                             L"*\\h323log.txt", L"*.cfg.bak", L"*.conf.bak", L"*\\-spy5_main.sdb", L"*\\MpSigStub.log",
                             L"*\\install.log", L"*\\WindowsUpdate.log"})
        lines.push_back(p);
    // Starts at C, so A and B are not asked for their type. Network and optical drives get no
    // line, as the type test lets through fixed and removable ones.
    for (wchar_t c = L'C'; c <= L'Z'; ++c) {
        const std::wstring root = std::wstring(1, c) + L":\\";
        const UINT type = GetDriveTypeW(root.c_str());
        if (type == DRIVE_REMOVABLE || type == DRIVE_FIXED) lines.push_back(root + L"System Volume Information\\");
    }
    // Taken by value, because the line is trimmed and may be extended below.
    for (std::wstring line : lines) {
        line = classlib::Trim(line);
        if (line.empty()) continue;
        // A closing backslash marks a folder, which goes in as kind 0 with its path unchanged;
        // anything else is a mask of kind 2.
        if (line.back() == L'\\') {
            filter_.Exclusions.push_back({0, line});
        } else {
            // A line without a star gets one at its end: an ignored file D:\a.txt goes in as
            // D:\a.txt*. A line that has a star already, such as *.cfg.bak, stays as it is.
            if (line.find(L'*') == std::wstring::npos) line += L"*";
            filter_.Exclusions.push_back({2, line});
        }
    }
}

void TFrmadvdc::PrepareScan() {
    // Brings the filter up to date with the settings and types of this moment, so changes made
    // since the last scan take effect here and not earlier.
    BuildExclusions();
    filter_.CheckShortcuts = config_->ShortCut;
    std::vector<std::wstring> masks;
    // Unticked types are left out altogether; with none ticked the mask list is empty and the
    // other sources of the filter remain.
    for (const auto& t : types_)
        if (t->Checked) masks.push_back(t->Mask);
    filter_.Masks = std::move(masks);
    filter_.IncludeFolders.clear();
    for (const auto& f : config_->CustomFolders) filter_.IncludeFolders.push_back(f);
    // The custom folders and the user's own types are read from the data folder, which every process
    // of the user can write: what only they find is listed ticked inside the user's profile folder
    // alone, elsewhere unticked for the user to choose.
    filter_.TrustedPlace = EnvironmentStrings::ProfileFolder();
    filter_.OwnMasks = JunkTypes::BuiltInMasks();
    chosen_.clear();
    vtfiles->BeginUpdate();
    vtfiles->Clear();
    // The columns go too, so that AddResults builds them anew with the list's present width and
    // the present language.
    vtfiles->ClearColumns();
    vtfiles->EndUpdate();
    for (int i = 0; i < cbbdir->GetCount(); ++i) {
        auto* d = static_cast<TDriveItem*>(cbbdir->GetItem(i)->Data);
        // Both ticks have to be set, the combo row's and the drive's own; the order of the combo
        // becomes the order of the scan.
        if (cbbdir->GetItem(i)->Checked && d && d->Checked) chosen_.push_back(d);
    }
}

void TFrmadvdc::StartScan() {
    if (!scanner_ || scanner_->State != 0) return;
    // Another page may be scanning. This page's own scan is already caught by the State test
    // above.
    if (Host().IsBusy()) {
        Host().ShowMessageBox(2, Tr(L"Working", L"Please wait for another scanning finish."), 4);
        return;
    }
    // Comes before the test for chosen drives, because it is what fills chosen_.
    PrepareScan();
    if (chosen_.empty()) {
        Host().ShowMessageBox(2, Tr(L"NoDriveChecked", L"You should to choose one or more drives for scan."), 4);
        return;
    }
    driveIndex_ = 0;
    // The duration runs from the click (a drive's volume may take a while to open).
    startTick_ = ScanClock::NowMs();
    // The scanner gets a pointer, not a copy. The filter therefore has to stay unchanged during a
    // scan, which is why AdvancedSettings refuses to open unless State is 0.
    scanner_->Options = &filter_;
    // Starts the first drive alone; OnDriveScanFinished starts the others one after another.
    const int started = scanner_->ScanDrive(chosen_[0]->Letter);
    if (started != uFastFindHelper::ffStarted) {
        // A refused drive sends no end message: the scan ends here with what was found.
        if (scanning_) EndScan();
        else
            Host().ShowMessageBox(
                1,
                PageKit::ErrorText(L"An unknown error occurs, please try to re-install the program.",
                                   started == uFastFindHelper::ffBusy
                                       ? Tr(L"ScanBusyReason", L"Another scan is still reading the drive.")
                                   : started == uFastFindHelper::ffUnknownDrive
                                       ? Tr(L"ScanNoDriveReason", L"The drive is no longer there.")
                                       : Tr(L"ScanRawReason", L"The drive's volume cannot be read directly."),
                                   Tr(L"ScanAdvice", L"Choose another drive, or try again once the other scan ended.")),
                4);
        // Puts back the buttons, since no scanner message will come to do it.
        UpdateButtons(true);
    }
}

void TFrmadvdc::StopScan() {
    // States 1 and 2 are the two phases of a scan; a delete pass is not stopped here. The page
    // itself is brought to rest later, when OnDriveScanFinished finds Stopped set.
    if (scanner_ && (scanner_->State == 1 || scanner_->State == 2)) scanner_->Stop();
}

void TFrmadvdc::OnDriveScanStarted() {
    Host().SetBusy(true);
    scanning_ = true;
    pht1->Hide();
    std::wstring text = Tr(L"ScanFor", L"Scanning for drive:");
    // This handler runs once for each drive. The totals, the list and the bar are reset for the
    // first drive alone, so later drives add to what is there.
    if (driveIndex_ == 0) {
        ani1->SetStatus(WaRuning);
        leftOut_.clear();
        listed_ = 0;
        ignored_ = 0;
        scanner_->FoundSize = 0;
        // The rows go before the records, because each row points at one.
        vtfiles->Clear();
        scanner_->ClearItems();
        cbbdir->Hide();
        lblpath->Hide();
        // 200 steps for each drive, matching tmrprocess: three drives give a maximum of 600.
        g1->SetMax(static_cast<int>(chosen_.size()) * 200);
        g1->SetPosition(0);
        g1->Show();
    }
    if (driveIndex_ < static_cast<int>(chosen_.size()))
        text += L" " + std::wstring(1, chosen_[static_cast<size_t>(driveIndex_)]->Letter) + L"...";
    InfoLine.Clear();
    // The label's Tag holds how many points larger than the page's font the main line is written.
    AddRun(text, kDark, false, Font().Size() + lblinfo->Tag);
    tmrprocess->SetEnabled(true);
}

void TFrmadvdc::EndScan() {
    // Cleared before the result is shown: EmptyListText and UpdateButtons both treat the page as
    // still scanning while it is set.
    scanning_ = false;
    Host().SetBusy(false);
    tmrprocess->SetEnabled(false);
    viewState_ = kScanResult;
    // Needed for a stopped scan, whose last drive has not been listed yet. After a full scan the
    // rows are already there and the call returns at once.
    AddResults();
    // Passing true fixes the duration now; later redraws pass false and show the same figure.
    ShowResult(kScanResult, true);
    pubfun::TrimOwnWorkingSet();
}

void TFrmadvdc::OnDriveScanFinished() {
    // Collected drive by drive before the next scan starts, so the hint at the end covers the
    // whole run.
    for (auto& place : scanner_->LeftOutPlaces()) leftOut_.push_back(std::move(place));
    // A stop ends the whole run, not just this drive: the drives still waiting are not started.
    if (scanner_->Stopped) {
        EndScan();
        return;
    }
    // The finds of a drive appear as soon as it is done, while the next drive is being read.
    AddResults();
    // With three drives chosen, indexes 0 and 1 go on to the next drive and index 2 ends the run.
    if (driveIndex_ + 1 >= static_cast<int>(chosen_.size())) {
        g1->SetPosition(g1->Max());
        EndScan();
        return;
    }
    ++driveIndex_;
    // The scanner is idle when it reports the end of a drive: the next one starts from here.
    if (scanner_->ScanDrive(chosen_[static_cast<size_t>(driveIndex_)]->Letter) != uFastFindHelper::ffStarted) EndScan();
}

void TFrmadvdc::BuildColumns() {
    // Room is kept for the check boxes and the vertical scroll bar.
    // The name, time and type columns are wide enough for their headers and usual texts (a dated
    // time with seconds); the path takes the rest.
    const int rest = std::max(100, vtfiles->Width() - 470 - 40);
    struct TCol { const wchar_t* caption; int width; };
    // The order is shared with the cells that AddResults adds and with the column index in
    // SortRows; a column moved here has to move there as well.
    const TCol cols[] = {{L"File Name", 140}, {L"Size", 80}, {L"Path", rest}, {L"Last Accessed Time", 160}, {L"Type", 90}};
    for (int i = 0; i < 5; ++i) {
        TKelmLvHeadItem* col = vtfiles->AddColumn();
        col->Caption = PublicFuns::GetTranslation(L"Translation", L"Frmadvdc.vtfiles.Columns[" + std::to_wstring(i) + L"]",
                                                  cols[i].caption);
        col->Width = cols[i].width;
    }
}

int TFrmadvdc::LevelImage(const TFileItem& f) const {
    // Any mask but "*.*" belongs to a junk type and carries its level. The tests below sort out
    // the rest: custom folders, shortcuts and empty files.
    if (f.Mask != L"*.*") return JunkTypes::MaskLevel(f.Mask);
    if (uFastFindHelper::TScanHelper::InIncludedFolder(filter_, f.Folder)) return 2;
    // Outside the custom folders a .lnk file of 1 KB gives 0, another file with content gives 2,
    // and an empty file, even a .lnk, gives 1. TypeText makes the same tests in the same order, so
    // picture and text agree.
    if (f.Size > 0) return Lower(classlib::ExtractFileExt(f.Name)) == L".lnk" ? 0 : 2;
    return 1;
}

void TFrmadvdc::TypeText(const TFileItem& f, std::wstring& shortText, std::wstring& longText) const {
    auto levelText = [](const std::wstring& mask) {
        switch (JunkTypes::MaskLevel(mask)) {
        case 0: return Tr(L"Safetodel", L"This item can be securely deleted.");
        case 1: return Tr(L"MoreSpace", L"For more space.");
        default: return Tr(L"Unknow", L"Unknown.");
        }
    };
    if (f.Mask != L"*.*") {
        // Masks are compared without regard to case, and the first type that matches supplies the
        // texts.
        for (const auto& t : types_)
            if (Lower(t->Mask) == Lower(f.Mask)) {
                shortText = t->Summary;
                longText = t->LSummary + L" (" + levelText(f.Mask) + L")";
                return;
            }
        // A type removed since the scan: the level text alone.
        shortText = f.Mask;
        longText = levelText(f.Mask);
        return;
    }
    // The user-defined text is the starting point; it stands for files in custom folders and for
    // files with content that are not shortcuts.
    shortText = PublicFuns::GetTranslation(L"Type", L"UserDefine", L"User Define");
    longText = shortText + L" (" + Tr(L"Unknow", L"Unknown.") + L")";
    // The folder is tested before size and extension, so an empty file in a custom folder keeps
    // the user-defined text.
    if (uFastFindHelper::TScanHelper::InIncludedFolder(filter_, f.Folder)) return;
    if (f.Size > 0 && Lower(classlib::ExtractFileExt(f.Name)) == L".lnk") {
        shortText = PublicFuns::GetTranslation(L"Type", L"InvalidLnk", L"Invalid shortcut file");
        longText = shortText + L" (" + Tr(L"Safetodel", L"This item can be securely deleted.") + L")";
    } else if (f.Size == 0) {
        shortText = PublicFuns::GetTranslation(L"Type", L"ZeroFile", L"Empty file - 0 byte");
        longText = shortText + L" (" + Tr(L"MoreSpace", L"For more space.") + L")";
    }
}

void TFrmadvdc::AddResults() {
    // listed_ is the number of scanner records already taken into the list. After a first drive
    // with 120 files it is 120, and the next call goes on from record 120.
    if (!scanner_ || scanner_->GetItemCount() <= listed_) return;
    if (vtfiles->GetColumnCount() == 0) BuildColumns();
    vtfiles->BeginUpdate();
    for (int i = listed_; i < scanner_->GetItemCount(); ++i) {
        TFileItem* f = scanner_->GetItem(i);
        if (!f) continue;
        // An exception from one file is caught inside the loop, so the files after it are still
        // listed.
        try {
            // The texts are kept in the record because the hint and the sort by type read them
            // from there later.
            TypeText(*f, f->Extra1, f->Extra2);   // Extra1 the short, Extra2 the long type text
            TKelmLvItem* row = vtfiles->AddItem();
            row->Data = f;
            row->Caption = f->Name;
            row->ImageIndex = LevelImage(*f);
            // The scanner has decided the first tick; from then on OnItemCheck carries the user's
            // changes back to the record.
            row->Checked = f->Checked;
            // The file name is the caption, so these four cells are columns 1 to 4.
            for (const std::wstring& t : {AdvancedClean::SizeText(f->Size), f->Folder, LocalDateTimeText(f->AccessTime), f->Extra1}) {
                auto* s = new TKelmLvSubitem();
                s->Caption = t;
                row->AddSubItem(s);
            }
        } catch (...) {
        }
    }
    vtfiles->EndUpdate();
    listed_ = scanner_->GetItemCount();
}

void TFrmadvdc::AddRun(const std::wstring& text, TColor colour, bool bold, int fontSize) {
    TFontInfo info;
    info.Color = colour;
    info.Name = Font().Name();
    info.Size = fontSize;
    info.Style = bold ? classlib::fsBold : 0;
    InfoLine.Add(text, info);
}

// Writes one sentence as five runs, with the number and the size in bold orange. A null one means
// the text has no separate singular form.
void TFrmadvdc::AddRuns(const std::wstring& key, const std::wstring& def, const std::wstring& number,
                        const std::wstring& size, TColor plain, int fontSize, long long count, const wchar_t* one) {
    // The English text is picked by the count beforehand, to fall back on when the translation
    // cannot be split.
    const std::wstring english = one && count == 1 ? std::wstring(one) : def;
    const std::wstring text = one ? LanguageTexts::ForCount(Tr(key, def), count, def, one) : Tr(key, def);
    std::wstring a, b, c;
    if (!SplitCountText(text, a, b, c)) SplitCountText(english, a, b, c);
    AddRun(a, plain, false, fontSize);
    AddRun(number, kOrange, true, fontSize);
    AddRun(b, plain, false, fontSize);
    AddRun(size, kOrange, true, fontSize);
    AddRun(c, plain, false, fontSize);
}

void TFrmadvdc::PostResultCount() {
    classlib::TWinControl* host = Parent();
    // The message goes to the window two levels up, the parent of this page's parent. With no such
    // window, or no handle yet, the count is not announced.
    classlib::TWinControl* section = host ? host->Parent() : nullptr;
    if (section && section->HandleAllocated()) PostMessageW(section->Handle(), kResultCountMessage, resultCount_, 0);
}

void TFrmadvdc::ShowResult(int kind, bool newDuration) {
    // The strip is written anew from the page's fields, so the method can be called again at any
    // time, for instance after a change of language.
    InfoLine.Clear();
    const int big = Font().Size() + lblinfo->Tag, normal = Font().Size();
    if (kind == kIdle) {
        AddRun(Tr(L"AvdDefaultHint", L"This section provide more settings to find more useless files and free more space."),
               kDark, true, big);
    } else if (kind == kScanResult) {
        // Measured from the click on Scan, and kept in duration_ so that ignoring files or
        // changing the language does not alter it.
        if (newDuration) duration_ = ScanClock::NowMs() - startTick_;
        const bool stopped = scanner_ && scanner_->Stopped;
        if (scanner_ && scanner_->GetItemCount() > 0) {
            ani1->SetStatus(Wainfo);
            if (stopped) AddRun(Tr(L"ScanAborted", L"The scan has been canceled!") + L" ", kDark, false, big);
            // The count and the size of the files still listed (an ignored file leaves both).
            int64_t listedSize = 0;
            // Summed from the rows on each call, so the total shrinks when IgnoreSelected removes
            // some of them.
            for (int i = 0; i < vtfiles->GetItemCount(); ++i)
                if (const TFileItem* f = ItemOf(vtfiles->GetItem(i))) listedSize += f->Size;
            const int listed = vtfiles->GetItemCount();
            AddRuns(L"TrashFound", L"%d files were found, a total of %s.", std::to_wstring(listed),
                    AdvancedClean::SizeText(listedSize), kDark, normal, listed, L"%d file was found, a total of %s.");
            resultCount_ = scanner_->GetItemCount();
            PostResultCount();
        } else if (stopped) {
            // The order of the branches from here on matters: a stop, ignored files and places not
            // entered are each ruled out before the computer is called clean.
            ani1->SetStatus(Wainfo);
            AddRun(PublicFuns::GetTranslation(L"CommonClean", L"ScanAbortedHint1",
                                              L"We suggest you scan again immediately to find useless files."),
                   kOrange, true, big);
        } else if (ignored_ > 0) {
            // The files found are still there: the user chose to keep them, the computer is not clean.
            ani1->SetStatus(Wainfo);
            AddRun(Tr(L"AdvAllIgnored", L"Nothing is left to clean: the files the scan found are ignored."), kDark, true, big);
        } else if (!leftOut_.empty()) {
            // Not everywhere looked at: what was checked is said, not that the computer is clean.
            ani1->SetStatus(Wainfo);
            AddRun(PublicFuns::GetTranslation(L"CommonClean", L"NoJunkInChecked",
                                              L"No junk files were found in the places checked."),
                   kDark, true, big);
        } else {
            // Reached after a full scan that lists nothing, with nothing ignored and no place left
            // out.
            ani1->SetStatus(WaComplete);
            AddRun(Tr(L"NoTrashAndTrace", L"Congratulations! Your computer is clean."), kGreen, true, big);
        }
        AddRun(L" " + Formatted(L"LeftTimeSec", L"Duration: %s seconds.", ScanClock::SecondsText(duration_)),
               kGreen, false, normal);
        // The places a walk did not enter, each with why.
        if (!leftOut_.empty()) {
            // Shown whether or not files were found, since the places left out qualify either
            // result.
            pht1->SetHintKind(WhAlbert);
            PageKit::ShowHintLines(pht1, LeftOutText(), 28);
            Redraw();
        }
    } else {
        ani1->SetStatus(WaComplete);
        AddRun(Tr(L"CleanDone", L"Cleanup is completed!"), kGreen, false, big);
        // What is still listed (files that failed and were scheduled have left the list as well).
        resultCount_ = scanner_ ? scanner_->GetItemCount() : 0;
        PostResultCount();
        if (handled_ > 0) {
            AddRun(L" ", kDark, false, normal);
            AddRuns(L"TrashRemoved", L"%d files were removed, free disk space: %s.", std::to_wstring(handled_),
                    AdvancedClean::SizeText(freed_), kDark, normal, handled_, L"%d file was removed, free disk space: %s.");
        }
        // A file in use is not removed and stays listed, still ticked; a file changed since the scan is
        // left alone and stays listed unticked: the strip says how many of each.
        const int64_t changed = std::max<int64_t>(0, failed_ - inUse_);
        if (inUse_ > 0 || changed > 0) {
            std::wstring text;
            if (inUse_ > 0)
                text = FormattedCount(L"FilesInUse", L"%s files are in use and were not removed; they stay in the list.",
                                      L"%s file is in use and was not removed; it stays in the list.", inUse_);
            // When both kinds occur, the second sentence follows the first after a space.
            if (changed > 0)
                text += (text.empty() ? L"" : L" ") +
                        FormattedCount(L"FilesChanged",
                                       L"%s files changed since the scan and were left alone; they stay in the list unticked.",
                                       L"%s file changed since the scan and was left alone; it stays in the list unticked.",
                                       changed);
            pht1->SetHintKind(WhAlbert);
            pht1->SetHintStr(text);
            pht1->Show();
            Redraw();
        } else if (failed_ > 0 && scanner_ && scanner_->ScheduledCount > 0) {
            // The hint promises a delete at the next start: only for files that got one.
            pht1->SetHintKind(WhAlbert);
            pht1->SetHintStr(Tr(L"FailToDelete", L"Some files can not be deleted, but they will be deleted at the next time boot up."));
            pht1->Show();
            Redraw();
        }
    }
    lblinfo->Redraw();
    pantop->Redraw();
}

void TFrmadvdc::UpdateButtons(bool repaint) {
    // Before CreateScanner has run the page counts as idle, so the captions can already be set.
    const bool idle = !scanner_ || scanner_->State == 0;
    btnadvanced->SetEnabled(idle);
    // The two selection buttons need rows as well as an idle scanner.
    btnall->SetEnabled(btnadvanced->Enabled() && vtfiles->GetItemCount() > 0);
    btnnone->SetEnabled(btnall->Enabled());
    // Hidden first and shown again below when there are results, so during a scan or a delete it
    // stays out of sight.
    btnrescan->Hide();
    // Between two drives State is 0 while scanning_ is still set. Without the second test the
    // start button would flash up there and Cancel would disappear.
    if (idle && !scanning_) {
        const bool found = scanner_ && scanner_->GetItemCount() > 0;
        btnScan->SetCaption(found ? Tr(L"StartClean", L"Start Clean") : Tr(L"StartScan", L"Start Scan"));
        // Without a scanner the button keeps the empty handler from FormShow. With one, the same
        // button starts a clean when files are listed and a scan when not.
        if (scanner_) {
            if (found) btnScan->OnClick = [this](classlib::TObject*) { StartClean(); };
            else btnScan->OnClick = [this](classlib::TObject*) { StartScan(); };
        }
        btnrescan->SetVisible(found);
        btnScan->Show();
        btncancel->Hide();
        g1->Hide();
        lblpath->Show();
        // State 3, the delete pass, takes neither branch: it offers no Cancel, and OnDeleteStarted
        // has already set its own controls.
        cbbdir->Show();
    } else if (scanner_ && scanner_->State != 3) {
        btnScan->Hide();
        btncancel->SetCaption(Tr(L"Cancel", L"Cancel"));
        btncancel->Show();
    }
    if (repaint) {
        pnlbottom->Redraw();
        pantop->Redraw();
    }
}

// ---- clean --------------------------------------------------------------------------------------

void TFrmadvdc::StartClean() {
    if (!scanner_ || scanner_->State != 0) return;
    bool any = false;
    // Goes by the records, not the rows. A clean with nothing ticked is turned away with a
    // message.
    for (int i = 0; i < scanner_->GetItemCount(); ++i) any = any || scanner_->GetItem(i)->Checked;
    if (!any) {
        Host().ShowMessageBox(2, Tr(L"NoItemChecked", L"You should to choose one or more files for cleanup."), 4);
        return;
    }
    // Read from the settings just before the pass, so a change made after the scan still counts.
    scanner_->Shred = config_->Erase;
    // The rest follows by message: ffDeleteStarted and ffDeleteDone lead to the two handlers
    // below.
    scanner_->DeleteChecked();
}

void TFrmadvdc::OnDeleteStarted() {
    // The counts belong to one pass; OnDeleteFinished fills them again from the scanner.
    handled_ = freed_ = failed_ = inUse_ = 0;
    pht1->Hide();
    ani1->SetStatus(WaRuning);
    btnScan->SetEnabled(false);
    btnrescan->Hide();
    lblpath->Hide();
    cbbdir->Hide();
    // The bar gets a maximum of at least 1: with a single file the count less one would be 0.
    g1->SetMax(std::max(1, scanner_->GetItemCount() - 1));
    g1->SetPosition(0);
    g1->Show();
    // Keeps the user from changing ticks or opening rows while the scanner is removing the records
    // behind them.
    vtfiles->SetEnabled(false);
    tmrdelprocess->SetEnabled(true);
}

void TFrmadvdc::OnDeleteFinished() {
    // Both kinds of hint are taken down first, as they belong to rows about to go.
    vtfiles->RestoreHint();
    vtfiles->CancelTextHint();
    vtfiles->BeginUpdate();
    // The list is rebuilt from what the scanner still holds. The columns remain, and listed_ has
    // to be 0, or AddResults would take the remaining records as already listed.
    vtfiles->Clear();
    vtfiles->EndUpdate();
    listed_ = 0;
    AddResults();
    tmrdelprocess->SetEnabled(false);
    g1->SetPosition(g1->Max());
    g1->Hide();
    lblpath->Show();
    cbbdir->Show();
    btnScan->SetEnabled(true);
    // Copied into the page because ShowResult reads these fields again when the language changes.
    handled_ = scanner_->HandledCount;
    freed_ = scanner_->FreedSize;
    failed_ = scanner_->FailedCount;
    // What the pass could not remove and left ticked: the files in use (a file changed since the scan
    // is left unticked).
    inUse_ = 0;
    for (int i = 0; i < scanner_->GetItemCount(); ++i) inUse_ += scanner_->GetItem(i)->Checked ? 1 : 0;
    viewState_ = kCleanResult;
    // Comes after the counts above are filled in, since the strip is made from them.
    ShowResult(kCleanResult, false);
    config_->HistoryCommonClean += freed_;
    // The home page's total is on disk at once, as after the junk clean (a program killed later keeps it).
    MainSettings::TCleanCounts counts;
    counts.TrashBytes = freed_;
    MainSettings::AddCleanCounts(Host().Ini(), Host().Settings(), counts);
    vtfiles->SetEnabled(true);
}

// ---- list commands ------------------------------------------------------------------------------

void TFrmadvdc::SelectItems(int mode) { PageKit::TickRows<TFileItem>(vtfiles, mode); }

void TFrmadvdc::SortRows(TKelmLvHeadItem* column, int index) {
    if (!column) return;
    column->CanSort = true;
    // The header's state before the list view moves it: 1 sorts ascending, 0 and 2 descending.
    const bool ascending = column->SortArrow == 1;
    auto text = [](const std::wstring& a, const std::wstring& b) {
        // CompareStringW answers 1, 2 or 3; less CSTR_EQUAL, which is 2, that becomes -1, 0 or 1.
        return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) - CSTR_EQUAL;
    };
    auto number = [](double a, double b) { return a < b ? -1 : a > b ? 1 : 0; };
    vtfiles->BeginUpdate();
    // Moves the rows alone. The scanner's records keep their order, so listed_ still marks the
    // right place for AddResults.
    vtfiles->Sort([&](TKelmLvItem* ra, TKelmLvItem* rb) {
        const TFileItem* a = ItemOf(ra);
        const TFileItem* b = ItemOf(rb);
        if (!a || !b) return 0;
        int r = 0;
        switch (index) {
        case 0: r = text(a->Name, b->Name); break;
        case 1: r = number(double(a->Size), double(b->Size)); break;
        case 2: r = text(a->Folder, b->Folder); break;
        case 3: r = number(a->AccessTime, b->AccessTime); break;
        default: r = text(a->Extra1, b->Extra1); break;
        }
        // Descending order is the ascending result with its sign turned, so equal rows stay equal.
        return ascending ? r : -r;
    });
    vtfiles->EndUpdate();
}

void TFrmadvdc::IgnoreSelected() {
    if (!scanner_ || scanner_->State != 0) return;
    Tdm1* dm = Host().DataModule();
    bool changed = false;
    vtfiles->BeginUpdate();
    // Runs from the last row to the first, because deleting a row moves those after it down by
    // one.
    for (int i = vtfiles->GetItemCount() - 1; i >= 0; --i) {
        TKelmLvItem* row = vtfiles->GetItem(i);
        TFileItem* f = ItemOf(row);
        if (!row->Selected || !f) continue;
        if (!f->Name.empty()) {
            const std::wstring path = f->Folder + f->Name;
            // Added to the settings in use, so the next BuildExclusions leaves the file out; the
            // "File=" line below is the form kept by the data module.
            config_->Exclusions.Add(path);
            if (dm) {
                dm->ExclusionLines.Add(L"File=" + path);
                changed = true;
            }
        }
        // The path was copied above and f is not used after this; the row that points to it goes
        // next.
        scanner_->RemoveItem(f);
        vtfiles->DeleteItem(row);
        ++ignored_;
    }
    vtfiles->EndUpdate();
    // Follows the shrunken record list: 10 listed and 2 ignored leave 8. A larger value would make
    // AddResults skip new records.
    listed_ = scanner_->GetItemCount();
    // Saved once after the loop, however many files were selected, and not at all without a data
    // module.
    if (changed) {
        dm->RefreshExclusions();
        dm->SaveExclusions();
    }
    // Even after a clean, the strip now goes back to the scan result with the new totals.
    viewState_ = kScanResult;
    ShowResult(kScanResult, false);
    UpdateButtons(true);
}

void TFrmadvdc::GoToItem() {
    // With several rows selected, the topmost one is taken.
    TKelmLvItem* row = nullptr;
    for (int i = 0; i < vtfiles->GetItemCount() && !row; ++i)
        if (vtfiles->GetItem(i)->Selected) row = vtfiles->GetItem(i);
    const TFileItem* f = ItemOf(row);
    if (!f) return;
    // The /select switch makes Explorer open the folder with the file marked, instead of opening
    // the file itself.
    const std::wstring params = L"/e, /select, " + f->Folder + f->Name;
    if (ShellRun) ShellRun(L"explorer", params);
}

bool TFrmadvdc::WriteReport(const std::wstring& fileName) const {
    std::wstring text;
    // Takes the rows in their present order, ticked or not, one full path to a line.
    for (int i = 0; i < vtfiles->GetItemCount(); ++i)
        if (const TFileItem* f = ItemOf(vtfiles->GetItem(i))) text += f->Folder + f->Name + L"\r\n";
    std::string ansi;
    if (!text.empty()) {
        // The first call measures and the second converts. The length is passed explicitly, so no
        // closing null is written; characters the ANSI code page lacks are replaced.
        const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
        ansi.resize(static_cast<size_t>(std::max(0, n)));
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), ansi.data(), n, nullptr, nullptr);
    }
    // An existing file of that name is replaced.
    HANDLE h = classlib::CreateFileForWriting(fileName, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // An empty list leaves an empty file and counts as success; a write that stops short counts as
    // a failure.
    const bool ok = ansi.empty() || (WriteFile(h, ansi.data(), static_cast<DWORD>(ansi.size()), &written, nullptr) &&
                                     written == ansi.size());
    CloseHandle(h);
    return ok;
}

void TFrmadvdc::ExportReport() {
    std::wstring path = DialogSeam::InDocuments(L"QeltOrbix_ADVReport.txt");
    if (!DialogSeam::SaveFileDialog(Handle(), L"Text files|*.txt", path)) return;
    // The extension is added when the user typed none; any other extension is kept.
    if (classlib::ExtractFileExt(path).empty()) path += L".txt";
    if (!WriteReport(path)) {
        Host().ShowMessageBox(1, Formatted(L"ExportFailed", L"The file %s could not be written.", path), 4);
        return;
    }
    std::wstring question;
    if (!FormatOne(Tr(L"Exported", L"The current items has been exported to %s, do you want to open the file now?"), path,
                   question)) {
        Host().ShowMessageBox(2, L"Bad languages file!", 4);
        question.clear();
    }
    if (Host().ShowMessageBox(2, question, 3) == IDYES)
        if (ShellRun) ShellRun(path, L"");
}

void TFrmadvdc::ShowRowMenu(TKelmLvItem* row, int x, int y) {
    // The commands start at 1 because TrackPopupMenu returns 0 when the menu is closed without a
    // choice.
    enum : UINT { kIgnore = 1, kAll, kNone, kInvert, kGo, kExport };
    const bool selected = ItemOf(row) != nullptr;
    // A right click on an unselected row makes it the sole selection; on a selected row the whole
    // selection stays, so Ignore can work on several files.
    if (selected && !row->Selected) {
        for (int i = 0; i < vtfiles->GetItemCount(); ++i) vtfiles->GetItem(i)->Selected = false;
        row->Selected = true;
    }
    // The commands for the whole list need rows and an idle scanner.
    const bool rows = vtfiles->GetItemCount() > 0 && scanner_ && scanner_->State == 0;
    auto tr = [](const wchar_t* key, const wchar_t* def) { return PublicFuns::GetTranslation(L"Translation", key, def); };
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING | (selected ? 0 : MF_GRAYED), kIgnore, tr(L"pmIgnore", L"Ignore this item").c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (rows ? 0 : MF_GRAYED), kAll, tr(L"pmAll1", L"Select All").c_str());
    AppendMenuW(menu, MF_STRING | (rows ? 0 : MF_GRAYED), kNone, tr(L"pmNone", L"Select None").c_str());
    AppendMenuW(menu, MF_STRING | (rows ? 0 : MF_GRAYED), kInvert, tr(L"pmInvert", L"Invert Selection").c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (selected ? 0 : MF_GRAYED), kGo, tr(L"pmGo", L"Go to the item").c_str());
    AppendMenuW(menu, MF_STRING | (rows ? 0 : MF_GRAYED), kExport, tr(L"pmExport", L"Export to ..").c_str());
    // The mouse position is relative to the list: adding the list's place gives page coordinates,
    // which ClientToScreen turns into the screen position the menu needs.
    POINT p{x + vtfiles->Left(), y + vtfiles->Top()};
    ::ClientToScreen(Handle(), &p);
    const UINT cmd = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, p.x, p.y, 0, Handle(), nullptr);
    DestroyMenu(menu);
    switch (cmd) {
    case kIgnore: IgnoreSelected(); break;
    case kAll: SelectItems(0); break;
    case kNone: SelectItems(1); break;
    case kInvert: SelectItems(2); break;
    case kGo: GoToItem(); break;
    case kExport: ExportReport(); break;
    default: break;
    }
}

// ---- settings and language ------------------------------------------------------------------------

void TFrmadvdc::AdvancedSettings() {
    // The dialog edits the type list and the filter, which must not change while the scanner is at
    // work.
    if (scanner_ && scanner_->State != 0) return;
    Host().ShowModalMask(false);
    auto dlg = std::make_unique<TFrmAdvSettings>(this, Host());
    dlg->wcknull->SetChecked(filter_.TakeEmptyFiles);
    dlg->wckshortcut->SetChecked(config_->ShortCut);
    dlg->Confirmed = false;
    // The dialog works on the page's own list, which therefore has to outlive it, and has to know
    // the list before ShowTypes fills the grid.
    dlg->Types = &types_;
    dlg->ShowTypes();
    dlg->ShowModal();
    // After Cancel the two options stay as they were. The shortcut option reaches the filter at
    // the next PrepareScan, while the empty-file option is stored in the filter directly.
    if (dlg->Confirmed) {
        config_->ShortCut = dlg->wckshortcut->Checked();
        filter_.TakeEmptyFiles = dlg->wcknull->Checked();
    }
    // The dialog is destroyed before the mask over the window is taken away.
    dlg.reset();
    Host().HideModalMask();
}

void TFrmadvdc::TranslateControls() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    if (!face.empty()) Font().SetName(face);
    for (TKelmButton* b : {btnScan, btncancel, btnrescan, btnall, btnnone, btnadvanced}) {
        if (!face.empty()) b->Font().SetName(face);
        // The key is made of the form's name and the control's name, so renaming a button loses
        // its translation. Without an entry the present caption stays.
        b->SetCaption(PublicFuns::GetTranslation(L"Translation", FormName() + L"." + b->Name + L".caption", b->Caption()));
    }
    lblpath->SetCaption(PublicFuns::GetTranslation(L"Translation", FormName() + L".lblpath.caption", lblpath->Caption()));
    PageKit::PlaceBarButtonAtRight(btnadvanced, pnlbottom->Width(), 30);
    PageKit::PlaceBarButtons({btnall, btnnone}, 30);
    for (int i = 0; i < vtfiles->GetColumnCount(); ++i)
        vtfiles->GetColumn(i)->Caption = PublicFuns::GetTranslation(
            L"Translation", L"Frmadvdc.vtfiles.Columns[" + std::to_wstring(i) + L"]", vtfiles->GetColumn(i)->Caption);
    // The type list is read here, at the first show and again at a change of language.
    FreeTypes();
    LoadTypes();
    if (cbbdir->GetCount() > 0) UpdateDriveText();
}

void TFrmadvdc::ApplyLanguage() {
    TranslateControls();
    // During a scan or a delete the strip and buttons are left alone; the handler at the end
    // writes them in the new language.
    if (!scanner_ || scanner_->State == 0) {
        ShowResult(viewState_, false);
        UpdateButtons(true);
    }
}

void TFrmadvdc::SaveSettings() {
    // The text of the drive combo is what FillDrives later takes apart to find the drives again.
    config_->Locations = cbbdir->Text();
    SaveTypes();
}

void TFrmadvdc::WndProc(classlib::TMessage& m) {
    if (m.Msg == uFastFindHelper::WM_FASTFIND) {
        m.Result = 0;
        // A message may already be in the queue when the page starts to close; the handlers below
        // rely on a scanner being there.
        if (destroying_ || !scanner_) return;
        switch (m.WParam) {
        case uFastFindHelper::ffScanStarted: OnDriveScanStarted(); break;
        case uFastFindHelper::ffScanDone: OnDriveScanFinished(); break;
        case uFastFindHelper::ffDeleteStarted: OnDeleteStarted(); break;
        case uFastFindHelper::ffDeleteDone: OnDeleteFinished(); break;
        default: break;
        }
        // Done after the handler, because the buttons depend on the state it has just set.
        UpdateButtons(true);
        return;
    }
    // Only while idle: refilling the combo empties chosen_, which a running scan still needs to
    // reach its next drives.
    if (m.Msg == WM_DEVICECHANGE && scanner_ && scanner_->State == 0 && (m.WParam == 0x8000 || m.WParam == 0x8004)) {
        // The scanner's own drive list has to be read first, as FillDrives takes the drives from
        // it.
        scanner_->LoadDrives();
        FillDrives();
    }
    TPageFrame::WndProc(m);
}
