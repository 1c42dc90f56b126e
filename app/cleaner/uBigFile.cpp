/*
 * Searches the ticked drives for files of at least kMinSize, lists them largest first, and deletes
 * or ignores the ones the user picks. A search runs from BeginScan through PrepareScan to
 * StartDriveFrom. The scanner then reports back by WM_FASTFIND messages, on which WndProc shows
 * the start, moves on to the next drive and at last lets EndSearch fill the list. Rows carry plain
 * pointers to the scanner's items, so a row has to leave the list before its item leaves the
 * scanner. The ignore list lives in a text file and is turned into filter exclusions before each
 * search.
 */
#include "app/cleaner/uBigFile.h"

#include <shellapi.h>

#include <algorithm>
#include <iterator>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmListLook.h"
#include "app/DataMsg.h"
#include "app/DialogSeam.h"
#include "app/shell/PageKit.h"
#include "app/shell/ScanClock.h"
#include "app/cleaner/ubfConfig.h"
#include "classlib/DateUtils.h"
#include "classlib/SafeFormat.h"
#include "classlib/SysUtils.h"
#include "public/EnvironmentStrings.h"
#include "public/LanguageTexts.h"
#include "public/PublicFuns.h"
#include "public/pubfun.h"
#include "public/UserShell.h"

using namespace kelm;
using classlib::TColor;
using classlib::TObject;
using namespace uFastFindHelper;

namespace {

const TColor kDark = 0x282828;
// The low byte is red and the high byte blue: 0x0071E4 is red E4, green 71, blue 00. Read the
// other way round it would be a blue.
const TColor kOrange = 0x0071E4;
const TColor kGrey = 0x8B8B8B;
const int kCautionHeight = 30;   // one line of the caution strip

// Kinds of files that are never listed, whatever their size.
const wchar_t* const kNeverListed[] = {
    L"*.box",  L"*.cfg",  L"*.cpl",   L"*.dll",    L"*.cui",   L"*.dat",    L"*.db",    L"*.dbx",  L"*.dic",
    L"*.dict", L"*.dmg",  L"*.dwg",   L"*.edb",    L"*.fon",   L"*.fsb",    L"*.gho",   L"*.hxh",  L"*.img",
    L"*.ini",  L"*.ipa",  L"*.max",   L"*.mpq",    L"*.mpqe",  L"*.msi",    L"*.msp",   L"*.ost",  L"*.pic1",
    L"*.rdb",  L"*.reg",  L"*.s3db",  L"*.sft",    L"*.sqlite", L"*.ssdb",  L"*.ssup",  L"*.sta",  L"*.td",
    L"*.ttc",  L"*.tte",  L"*.ttf",   L"*.upk",    L"*.vdi",   L"*.vdisk",  L"*.vhd",   L"*.vmdk", L"*.vmem",
    L"*.vmsn", L"*.vmss", L"*.vsv",   L"*.vtg",    L"*.wim",   L"*.wtv",    L"*.xml",   L"*.xv",   L"*.sys",
};

std::wstring Msg(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"Message", key, def);
}
std::wstring Trans(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"Translation", key, def);
}

using PageKit::SplitAround;
using PageKit::LocalDateTimeText;

// Puts the commas in from the right, so the positions still to come stay valid: 1234567 becomes
// 1234,567 at position 4 and 1,234,567 at position 1. The test i > 0 keeps a comma from landing in
// front of three digits. The value is expected not to be negative, since a sign would be counted
// as a digit.
std::wstring Grouped(int64_t v) {
    std::wstring s = std::to_wstring(v);
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), L",");
    return s;
}

using PageKit::NewButton;

// AddResults stores the scanner's item in Data. The pointer is borrowed, and a null row gives
// null, so callers can pass the result of GetSelected unchecked.
TFileItem* ItemOf(const TKelmLvItem* row) { return row ? static_cast<TFileItem*>(row->Data) : nullptr; }

}  // namespace

// "#,##0 Bytes" below 1 KiB, else one decimal of KB, MB or GB.
std::wstring BigFileSizeText(int64_t size) {
    wchar_t buf[64];
    if (size < 1024) return Grouped(size) + L" Bytes";
    double v;
    const wchar_t* unit;
    if (size < 1048576) v = size / 1024.0, unit = L"KB";
    else if (size >= 1073741824) v = size / 1073741824.0, unit = L"GB";
    else v = size / 1048576.0, unit = L"MB";
    // The whole part is cut, not rounded, because it is grouped and printed apart from the
    // decimal.
    const int64_t whole = static_cast<int64_t>(v);
    // The tenth is rounded but cannot carry into the whole part, so 10 is held at 9. 1536 bytes
    // give 1 and 5, "1.5 KB"; 1048575 bytes give 1023 and a tenth of 10, shown as "1,023.9 KB".
    const int tenth = static_cast<int>((v - static_cast<double>(whole)) * 10 + 0.5);
    // Both halves are printed as integers, so the decimal point does not change with the locale.
    swprintf(buf, 64, L".%d ", tenth >= 10 ? 9 : tenth);
    return Grouped(whole) + buf + unit;
}

// Builds the controls and loads the ignore list, but creates no scanner. That waits for tmr1,
// which FormShow starts at the first showing, so until then every method that uses scanner_ has to
// allow for null.
TFrmBigFile::TFrmBigFile(classlib::TComponent* owner, IPageHost& host) : TPageFrame(owner, L"FrmBigFile", &host) {
    ShellRun = [this](const std::wstring& file, const std::wstring& params) {
        UserShell::Open(file, params);
    };
    SetBounds(0, 0, 710, 490);
    Font().SetName(L"Tahoma");
    Font().SetSize(9);

    PageKit::BuildDriveScanBar(*this,
                               {.AniLeft = 10, .TextLeft = 64, .InfoWidth = 498, .InfoHeight = 22, .PathWidth = 100,
                                .ComboLeft = 168, .ProgressTop = 46, .ProgressWidth = 480, .ScanCaption = L"Search",
                                .ScanLeft = 568, .RescanLeft = 440, .RescanTop = 41, .RescanHeight = 24},
                               [this] { ComboText(); });
    InfoLine.Attach(lblinfo);
    // The text stays hidden and the combo and main button stay disabled until tmr1 has made the
    // scanner and filled the drives.
    lblinfo->Hide();
    cbbdir->SetEnabled(false);
    btnScan->SetEnabled(false);
    // With rows the main button deletes, without it searches (its caption says which).
    btnScan->OnClick = [this](TObject*) {
        if (vtfiles->GetItemCount() > 0) DeleteChecked();
        else StartScan();
    };
    btncancel->OnClick = [this](TObject*) { StopScan(); };
    btnrescan->OnClick = [this](TObject*) { StartScan(); };

    pht1 = new TKelmPanelHint(this);
    ApplyDefaultSkin(*pht1);
    pht1->SetBounds(0, 75, 710, kCautionHeight);
    pht1->SetAlign(classlib::TAlign::alTop);
    pht1->SetHintKind(WhAlbert);
    pht1->SetParent(this);
    pht1->Hide();
    // The strip gives its room back to the list: the page is drawn whole again (the list was left
    // on the screen where it stood, under the strip's picture).
    pht1->OnCloseClick = [this](TObject*) {
        pht1->Hide();
        Redraw();
    };

    pnlbottom = PageKit::NewBottomBar(this, this, 459);
    btnExport = NewButton(this, pnlbottom, L"btnExport", L"Export List", 10, 4, 100, 24);
    btnignore = NewButton(this, pnlbottom, L"btnignore", L"Ignore selected items", 120, 4, 150, 24);
    BtnExConfig = NewButton(this, pnlbottom, L"BtnExConfig", L"Ignored Items", 580, 4, 100, 24);
    btnExport->OnClick = [this](TObject*) { ExportReport(); };
    btnignore->OnClick = [this](TObject*) {
        IgnoreChecked();
        UpdateButtons(true);
    };
    BtnExConfig->OnClick = [this](TObject*) { ShowIgnoredItems(); };

    vtfiles = PageKit::NewReportList(this, 0, 75, 710, 384, 25, true);
    vtfiles->MultiSelect = true;
    vtfiles->SupportRightSelect = true;
    vtfiles->OnItemCheck = [this](TObject*, TKelmLvItem* row) {
        // The tick is kept twice, on the row and on the scanner's item, and this handler brings
        // the item into line with the row.
        if (TFileItem* item = ItemOf(row)) item->Checked = row->Checked;
        // The buttons come before the text, because ShowResult chooses its sentence by whether
        // btnScan is enabled.
        UpdateButtons(true);
        ShowResult();
    };
    vtfiles->OnItemDbClick = [this](TObject*, TKelmLvItem*) {
        if (vtfiles->Enabled()) GoToItem();
    };
    vtfiles->OnHeadClickEvent = [this](TObject*, TKelmLvHeadItem*, int index) { SortBy(index); };
    vtfiles->OnDrawBackGround = [this](TObject*, TBitmap32& bmp, const RECT& r) {
        if (vtfiles->GetItemCount() > 0) return;
        TFont f;
        f.SetName(Font().Name());
        f.SetSize(PublicFuns::GetTranslationFontSize() + 2);
        f.SetColor(kGrey);
        const std::wstring text = EmptyListText();
        // The text starts ten pixels above the middle, so a single line sits about centred and a
        // longer one wraps downwards.
        const int top = r.top + (r.bottom - r.top) / 2 - 10;
        DrawTextOnBmp32(bmp, &f, RECT{r.left + 10, top, r.right - 10, r.bottom}, text, tfCenter | tfWordBreak | tfNoPrefix);
    };
    vtfiles->SetParent(this);

    auto* menuStyle = new TKelmPopupMenuStyle(this);
    auto* menuFonts = new TKelmFontStyle(this);
    pmfile = new TKelmPopupMenu(this);
    ApplyDefaultSkin(*pmfile, *menuStyle, *menuFonts);
    pmfile->ItemHeight = 26;
    vtfiles->SetPopupMenu(pmfile);

    tmrprocess = new classlib::TTimer(this);
    tmrprocess->SetEnabled(false);
    tmrprocess->SetInterval(50);
    tmrprocess->OnTimer = [this](TObject*) {
        if (!scanner_) return;
        // Each drive has 100 units of the bar: with two drives done and the third at 40 the
        // position is 240. The bar only moves forward here, and a value above Max is dropped.
        const int v = scanner_->GetProgress() + scanned_ * 100;
        if (v > g1->Position() && v <= g1->Max()) g1->SetPosition(v);
    };
    tmr1 = new classlib::TTimer(this);
    tmr1->SetEnabled(false);
    tmr1->SetInterval(200);
    // Fires once, since it switches itself off first. CreateScanner has to come before FillDrives,
    // which leaves the combo empty while there is no scanner.
    tmr1->OnTimer = [this](TObject*) {
        tmr1->SetEnabled(false);
        lblinfo->Show();
        CreateScanner();
        FillDrives();
        cbbdir->SetEnabled(true);
        btnScan->SetEnabled(true);
        UpdateButtons(true);
    };

    // Without a data module config_ stays null, and the drive choice is then kept in ownLocations_
    // for the life of the page.
    if (Host().DataModule()) config_ = &Host().DataModule()->CleanConfig;
    filter_.Filtered = true;
    filter_.Masks = std::vector<std::wstring>{L"*.*"};
    LoadIgnoreList();
    BuildPopupMenu();
}

TFrmBigFile::~TFrmBigFile() {
    // Set before the scanner is stopped, so that a WM_FASTFIND message arriving during the
    // teardown is swallowed by WndProc and does not reach the controls.
    destroying_ = true;
    if (scanner_) {
        scanner_->Stop();
        scanner_.reset();
    }
    // The scanner's done message is no longer acted on at this point, so the host's busy flag has
    // to be released here or other pages would go on being refused a scan.
    if (searching_) Host().SetBusy(false);
}

std::wstring TFrmBigFile::ListFileName() const {
    std::wstring folder = Host().DataFolder();
    // The name is appended directly, so the host's folder has to end in a backslash.
    return folder + L"bigfileList.txt";
}

// A missing or unreadable file leaves the list in memory as it is. The old entries are cleared
// only after the new ones have been read.
void TFrmBigFile::LoadIgnoreList() {
    const std::wstring file = ListFileName();
    if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    // A file read with a byte-order mark keeps its Unicode form when written back.
    char head[3] = {};
    if (HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        h != INVALID_HANDLE_VALUE) {
        DWORD n = 0;
        ReadFile(h, head, 3, &n, nullptr);
        CloseHandle(h);
        // FF FE marks UTF-16 and EF BB BF marks UTF-8. The length tests keep a file of one or two
        // bytes from matching a longer mark.
        listUnicode_ = (n >= 2 && static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) == 0xFE) ||
                       (n >= 3 && static_cast<unsigned char>(head[0]) == 0xEF && static_cast<unsigned char>(head[1]) == 0xBB &&
                        static_cast<unsigned char>(head[2]) == 0xBF);
    }
    classlib::TStringList lines;
    if (!lines.LoadFromFile(file)) return;
    IgnoreList.Clear();
    // Blank lines are dropped, so they never become an exclusion with an empty path.
    for (const std::wstring& line : lines)
        if (!classlib::Trim(line).empty()) IgnoreList.Add(line);
}

bool TFrmBigFile::SaveIgnoreList() const {
    // The system's code page, unless the file was Unicode or a path has a character that code page
    // lacks (written there it would name another file, or none).
    bool unicode = listUnicode_;
    for (const std::wstring& line : IgnoreList) {
        // One path that does not fit the code page is enough to write the whole file as Unicode,
        // so the rest need no test.
        if (unicode) break;
        BOOL lost = FALSE;
        // With no output buffer the call converts nothing and only reports through lost whether a
        // character has no equivalent. WC_NO_BEST_FIT_CHARS makes a character that would be
        // swapped for a similar one count as lost too.
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, &lost);
        unicode = lost != FALSE;
    }
    return IgnoreList.SaveToFile(ListFileName(), unicode);
}

bool TFrmBigFile::IsIgnored(const std::wstring& path) const { return IgnoreList.IndexOf(path) >= 0; }

// Does nothing when the scanner exists. The scanner gets this page's window handle, which is where
// its WM_FASTFIND messages arrive.
void TFrmBigFile::CreateScanner() {
    if (scanner_) return;
    scanner_ = std::make_unique<TScanHelper>(Handle());
    scanner_->WalkUnreadable = true;
    // The scanner is given the address of filter_, not a copy, so filter_ has to outlive it. The
    // destructor resets the scanner while the members still exist.
    scanner_->Options = &filter_;
}

void TFrmBigFile::FormShow() {
    // The introduction and the delayed start of the scanner belong to the first showing only. The
    // translation below runs at every one.
    if (!shownOnce_) {
        shownOnce_ = true;
        InfoLine.Clear();
        TFontInfo f;
        f.Color = kDark;
        f.Name = Font().Name();
        f.Size = PublicFuns::GetTranslationFontSize();
        InfoLine.Add(Msg(L"BigfileSearch", L"Regularly delete useless big files which occupying Disk space in order to "
                                            L"release more Disk space!"),
                     f);
        btnScan->SetCaption(Trans(L"FrmBigFile.BtnSearch.caption", L"Search"));
        btnScan->Show();
        btncancel->Hide();
        tmr1->SetEnabled(true);
    }
    TranslateControls();
    UpdateButtons(false);
}

// ---- drives ------------------------------------------------------------------------------------

void TFrmBigFile::FillDrives() {
    // The combo's items and chosen_ point at the drive entries, so both are emptied before
    // drives_.
    cbbdir->Clear();
    chosen_.clear();
    drives_.clear();
    if (!scanner_) return;
    classlib::TStringList roots;
    // The saved text is the combo's own text from SaveSettings. It is taken apart into roots such
    // as "D:\", and the callback below says for a letter whether its root was among them.
    pubfun::ExtractDriveRoots(&roots, config_ ? config_->LocationsBig : ownLocations_);
    PageKit::FillDriveCombo(cbbdir, scanner_.get(), drives_, nullptr, [&roots](wchar_t letter) {
        return roots.IndexOf(std::wstring(1, letter) + L":\\") >= 0;
    });
    ComboText();
    cbbdir->SetEnabled(true);
}

void TFrmBigFile::ComboText() { PageKit::ShowDriveChoice(cbbdir); }

// ---- search ------------------------------------------------------------------------------------

void TFrmBigFile::BuildFilter() {
    // The filter is built anew for each search, so changes to the ignore list since the last one
    // take effect.
    if (scanner_) scanner_->MinSize = kMinSize;
    filter_.Filtered = true;
    filter_.IncludeFolders.clear();
    filter_.Masks = std::vector<std::wstring>{L"*.*"};
    filter_.TakeEmptyFiles = false;
    filter_.CheckShortcuts = false;
    filter_.Exclusions.clear();
    // The number in front tells the kind of exclusion: 1 goes with the full path of one file, 0
    // with a folder ending in a backslash, and 2 with a name mask.
    for (const std::wstring& path : IgnoreList) filter_.Exclusions.push_back({1, path});
    std::vector<std::wstring> lines(std::begin(kNeverListed), std::end(kNeverListed));
    // Only letters from C on are asked. Network and optical drives, and letters not in use, fail
    // the type test and add no line.
    for (wchar_t c = L'C'; c <= L'Z'; ++c) {
        const std::wstring root = std::wstring(1, c) + L":\\";
        const UINT type = GetDriveTypeW(root.c_str());
        if (type == DRIVE_REMOVABLE || type == DRIVE_FIXED) lines.push_back(root + L"System Volume Information\\");
    }
    lines.push_back(pubfun::ExpandEnvStr(L"%windir%\\"));
    // Both program folders from the known-folder API: in a 64-bit process both program-folder
    // variables name the 64-bit one.
    for (const std::wstring& folder : {PublicFuns::ProgramFilesFolder(), PublicFuns::ProgramFilesX86Folder()})
        if (!folder.empty()) lines.push_back(folder + L"\\");
    for (const wchar_t* macro : {L"%ProgramData%\\"}) {
        std::wstring folder = EnvironmentStrings::ExpandEnvMacros(macro);
        // Without the program's macro table the environment names the same folders.
        if (folder.find(L'%') != std::wstring::npos) folder = pubfun::ExpandEnvStr(macro);
        lines.push_back(folder);
    }
    // Taken by value because the line is trimmed and may be extended. The last character decides
    // its kind: a line such as "D:\Data\" goes in as a folder, "*.dll" as a mask.
    for (std::wstring line : lines) {
        line = classlib::Trim(line);
        // The test also protects the call of back() below, which needs at least one character.
        if (line.empty()) continue;
        if (line.back() == L'\\') {
            // A macro left as written names no folder.
            if (line.find(L'%') == std::wstring::npos) filter_.Exclusions.push_back({0, line});
        } else {
            // A line without a star gets one at its end, so it matches whatever begins with it.
            // The built-in masks all have a star and pass unchanged.
            if (line.find(L'*') == std::wstring::npos) line += L"*";
            filter_.Exclusions.push_back({2, line});
        }
    }
}

// Runs before the scanner starts and needs scanner_ to exist. The columns go along with the rows,
// and AddResults builds them again once there is something to list.
void TFrmBigFile::PrepareScan() {
    chosen_.clear();
    BuildFilter();
    vtfiles->BeginUpdate();
    vtfiles->Clear();
    vtfiles->ClearColumns();
    vtfiles->EndUpdate();
    for (int i = 0; i < cbbdir->GetCount(); ++i)
        if (cbbdir->GetItem(i)->Checked) chosen_.push_back(static_cast<TDriveItem*>(cbbdir->GetItem(i)->Data));
    scanner_->Options = &filter_;
    // 100 units for each drive, so three drives give 300. With no drive ticked Max becomes 1, not
    // 0.
    g1->SetMax(std::max<int>(1, static_cast<int>(chosen_.size()) * 100));
}

void TFrmBigFile::StartScan() {
    // The host's flag covers scans of other pages as well, while BeginScan checks this page's own
    // scanner.
    if (Host().IsBusy()) {
        Host().ShowMessageBox(2, Msg(L"Working", L"Please wait for another scanning finish."), 4);
        return;
    }
    BeginScan();
}

void TFrmBigFile::BeginScan() {
    // Searching_ is tested besides the scanner's state, because between two drives the scanner may
    // be idle while the search is still going on.
    if (!scanner_ || scanner_->State != 0 || searching_) return;
    // The search's duration runs from the user's click to the list shown (a drive's volume may take a
    // while to open before its scan reports that it started).
    startMs_ = ScanClock::NowMs();
    PrepareScan();
    if (chosen_.empty()) {
        Host().ShowMessageBox(2, Msg(L"NoDriveChecked", L"You should to choose one or more drives for scan."), 4);
        // PrepareScan has already emptied the list, so the main button has to turn back from
        // Delete to Search.
        UpdateButtons(true);
        return;
    }
    if (!StartDriveFrom(0))
        Host().ShowMessageBox(1, L"An unknown error occurs, please try to re-install the program.", 4);
}

// Starts the first chosen drive from Index on that the scanner takes; false when none did (a search
// that ran meanwhile is then ended with what it found).
bool TFrmBigFile::StartDriveFrom(size_t index) {
    for (size_t i = index; i < chosen_.size(); ++i) {
        // Set before the scan begins, since OnDriveScanStarted reads current_ to name the drive in
        // the info line.
        current_ = i;
        // Starts out as a failure, so a call that throws is treated like a drive the scanner
        // refused and the loop goes on to the next.
        int r = ffUnknownDrive;
        try {
            r = scanner_->ScanDrive(chosen_[i]->Letter);
        } catch (...) {
        }
        if (r == ffStarted) return true;
        // A drive that disappeared after it was chosen counts as searched.
        if (searching_) {
            ++scanned_;
            g1->SetPosition(std::min(g1->Max(), scanned_ * 100));
        }
    }
    if (searching_) EndSearch(false);
    return false;
}

// Only asks the scanner to stop. The page returns to its resting state when the done message
// arrives and OnDriveScanFinished finds Stopped set.
void TFrmBigFile::StopScan() {
    if (scanner_ && (scanner_->State == 1 || scanner_->State == 2)) scanner_->Stop();
}

// Comes once for each drive started. The first one also resets the page for the new search, and
// later ones only renew the busy flag and the drive named in the info line.
void TFrmBigFile::OnDriveScanStarted() {
    Host().SetBusy(true);
    UpdateButtons(true);
    if (!searching_) {
        searching_ = true;
        tmrprocess->SetEnabled(true);
        pht1->Hide();
        pht1->SetHintStr(CautionText());
        // The strip may have grown to several lines with the places left out by the last search,
        // so it is brought back to one.
        pht1->SetHeight(kCautionHeight);
        leftOut_.clear();
        ani1->SetStatus(WaRuning);
        g1->SetPosition(0);
        scanned_ = 0;
        scanner_->FoundSize = 0;
        // The rows go before ClearItems below, because their Data points into the scanner's items.
        vtfiles->BeginUpdate();
        vtfiles->Clear();
        vtfiles->EndUpdate();
        scanner_->ClearItems();
        cbbdir->Hide();
        lblpath->Hide();
        g1->Show();
        btnScan->Hide();
        btncancel->Show();
        btnrescan->Hide();
    }
    InfoLine.Clear();
    TFontInfo f;
    f.Color = kDark;
    f.Name = Font().Name();
    f.Size = PublicFuns::GetTranslationFontSize();
    InfoLine.Add(Msg(L"ScanFor", L"Searching in drive:") + L" ", f);
    InfoLine.Add(std::wstring(1, current_ < chosen_.size() ? chosen_[current_]->Letter : L'?') + L":", f);
    UpdateButtons(true);
}

void TFrmBigFile::OnDriveScanFinished() {
    // Released after each drive. When another drive follows, its start message sets the flag
    // again.
    Host().SetBusy(false);
    // A done message that comes when the search has already ended, or never began, changes nothing
    // more.
    if (!searching_) return;
    if (scanner_->Stopped) {
        EndSearch(true);
        return;
    }
    // The places add up over all the drives, because the strip names them only at the end of the
    // search. A stopped drive has returned above and adds none.
    for (auto& place : scanner_->LeftOutPlaces()) leftOut_.push_back(std::move(place));
    if (current_ + 1 < chosen_.size()) {
        // After the first of three drives scanned_ is 1 and the bar stands at 100. If none of the
        // remaining drives starts, StartDriveFrom ends the search itself.
        ++scanned_;
        g1->SetPosition(scanned_ * 100);
        StartDriveFrom(current_ + 1);
        UpdateButtons(true);
        return;
    }
    EndSearch(false);
}

// The order of the tests matters. A list emptied by the user is told apart from a search that
// found nothing by listedAtEnd_, and that comes before the stopped case, because a stopped search
// may have listed files too.
std::wstring TFrmBigFile::EmptyListText() const {
    if (!searchedOnce_ || searching_)
        return Trans(L"Frmadvdc.lblspeed.caption", L"The Fastest Scanning Speed In The World !");
    // After a search the empty list says what the search came to.
    if (listedAtEnd_ > 0)
        return Msg(L"BigfileAllTaken", L"Every file the search listed has been deleted or ignored.");
    if (scanner_ && scanner_->Stopped)
        return Msg(L"BigfileStoppedEmpty", L"The search was stopped before it found a large file.");
    const std::wstring def = L"No file of %d MB or more was found on the drives searched.";
    return classlib::SafeFormat(Msg(L"BigfileNoneFound", def), def, {static_cast<int>(kMinSize / 1048576)});
}

void TFrmBigFile::EndSearch(bool) {
    Host().SetBusy(false);
    searching_ = false;
    tmrprocess->SetEnabled(false);
    ani1->SetStatus(WaStart);
    g1->Hide();
    btnScan->Show();
    // Kept disabled until UpdateButtons runs below. That makes ShowResult give the summary with
    // count, size and duration, not the sentence about ticked files.
    btnScan->SetEnabled(false);
    btncancel->Hide();
    cbbdir->Show();
    lblpath->Show();
    btnrescan->Show();
    // The caution, and the places the search did not enter with why.
    PageKit::ShowHintLines(pht1, HintText(), kCautionHeight);
    // The rows have to be in place before they are counted for listedAtEnd_. The duration is taken
    // after them, so it includes filling the list.
    AddResults();
    listedAtEnd_ = vtfiles->GetItemCount();
    durationMs_ = ScanClock::NowMs() - startMs_;
    searchedOnce_ = true;
    ShowResult();
    UpdateButtons(true);
    // An empty list says what the search came to (it kept the slogan drawn before).
    if (vtfiles->GetItemCount() == 0) vtfiles->Redraw();
}

namespace {
// The result columns: caption key, English caption, designed width (the path takes the rest).
struct TResultColumn {
    const wchar_t* Key;
    const wchar_t* Caption;
    // Zero marks the column whose width is worked out in BuildColumns.
    int Width;
};
// The order here is the one that counts: AddResults adds its subitems in it and SortBy uses its
// indexes, 0 name, 1 size, 2 time, 3 type, 4 path. The numbers inside the keys follow another
// order and only serve the lookup.
constexpr TResultColumn kResultColumns[] = {
    {L"Frmadvdc.vtfiles.Columns[0]", L"File Name", 120},
    {L"Frmadvdc.vtfiles.Columns[1]", L"Size", 100},
    {L"Frmadvdc.vtfiles.Columns[3]", L"Last Accessed Time", 120},
    {L"Frmadvdc.vtfiles.Columns[4]", L"Type", 100},
    {L"Frmadvdc.vtfiles.Columns[2]", L"Path", 0},
};
}  // namespace

void TFrmBigFile::BuildColumns() {
    vtfiles->BeginUpdate();
    vtfiles->ClearColumns();
    for (const TResultColumn& c : kResultColumns) {
        TKelmLvHeadItem* col = vtfiles->AddColumn();
        col->Caption = Trans(c.Key, c.Caption);
        // 440 is the sum of the four set widths, 120 + 100 + 120 + 100, and 24 more is left free.
        // A list 710 wide gives the path 246, and a narrow one never less than 100.
        col->Width = c.Width > 0 ? c.Width : std::max(100, vtfiles->Width() - 440 - 24);
        col->CanSort = true;
    }
    vtfiles->EndUpdate();
}

// Changes the captions only, so widths the user or FitColumns set are kept. The count is limited
// to the columns present as well as to the table.
void TFrmBigFile::TitleColumns() {
    const int count = std::min<int>(vtfiles->GetColumnCount(), static_cast<int>(std::size(kResultColumns)));
    for (int i = 0; i < count; ++i)
        vtfiles->GetColumn(i)->Caption = Trans(kResultColumns[i].Key, kResultColumns[i].Caption);
    vtfiles->Redraw();
}

void TFrmBigFile::AddResults() {
    if (!scanner_) return;
    // The columns are built only when there is a file to list, so a search without results leaves
    // the empty list to its message.
    if (vtfiles->GetColumnCount() == 0 && scanner_->GetItemCount() > 0) BuildColumns();
    vtfiles->BeginUpdate();
    for (int i = 0; i < scanner_->GetItemCount(); ++i) {
        TFileItem* item = scanner_->GetItem(i);
        // Each item has its own try block, so one that fails does not keep the rest from being
        // listed.
        try {
            // The type is what follows the last dot, with the dot: "a.tar.gz" gives ".gz", and a
            // name without a dot gives an empty text. SortBy compares this same field for the type
            // column.
            const size_t dot = item->Name.rfind(L'.');
            item->Extra1 = dot == std::wstring::npos ? std::wstring() : item->Name.substr(dot);
            item->Checked = false;
            TKelmLvItem* row = vtfiles->AddItem();
            row->Data = item;
            row->Caption = item->Name;
            row->ImageIndex = 0;
            row->Checked = false;
            // These texts have to stay in the order of kResultColumns after the name, or they
            // would stand under the wrong headings.
            for (const std::wstring& t : {BigFileSizeText(item->Size), LocalDateTimeText(item->AccessTime), item->Extra1, item->Folder}) {
                auto* s = new TKelmLvSubitem();
                s->Caption = t;
                row->AddSubItem(s);
            }
        } catch (...) {
        }
    }
    vtfiles->Sort([](TKelmLvItem* a, TKelmLvItem* b) {
        const int64_t x = ItemOf(a)->Size, y = ItemOf(b)->Size;
        return x > y ? -1 : x < y ? 1 : 0;
    });
    vtfiles->EndUpdate();
    // Records the order just made, size descending, so that a first click on the size heading
    // turns it to ascending.
    sortColumn_ = 1;
    sortAscending_ = false;
    FitColumns();
}

void TFrmBigFile::FitColumns() {
    // The path takes what the name, size, time and type leave; before a name its box and its icon. A
    // name may take up to a third of the list (a typical file name with its box and icon is longer than
    // a quarter of it).
    PageKit::FitColumnsToTexts(vtfiles, 4, vtfiles->ImgCheck.Height() + 2 * vtfiles->MarginCheckBox + 16 + vtfiles->MarginImageList,
                               1.0 / 3);
}

void TFrmBigFile::SortBy(int column) {
    if (vtfiles->GetItemCount() == 0 || column < 0 || column > 4) return;
    // A new column starts descending, and a click on the current one reverses it.
    sortAscending_ = column == sortColumn_ ? !sortAscending_ : false;
    sortColumn_ = column;
    const bool up = sortAscending_;
    vtfiles->BeginUpdate();
    vtfiles->Sort([column, up](TKelmLvItem* a, TKelmLvItem* b) {
        const TFileItem *x = ItemOf(a), *y = ItemOf(b);
        int r = 0;
        switch (column) {
        // CompareStringW returns 1, 2 or 3 for less, equal or greater, so taking off 2 gives the
        // -1, 0 or 1 the sort expects.
        case 0: r = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, x->Name.c_str(), -1, y->Name.c_str(), -1) - 2; break;
        // Compared and not subtracted, because the difference of two 64-bit sizes may not fit the
        // int result.
        case 1: r = x->Size < y->Size ? -1 : x->Size > y->Size ? 1 : 0; break;
        case 2: r = x->AccessTime < y->AccessTime ? -1 : x->AccessTime > y->AccessTime ? 1 : 0; break;
        case 3: r = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, x->Extra1.c_str(), -1, y->Extra1.c_str(), -1) - 2; break;
        default: r = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, x->Folder.c_str(), -1, y->Folder.c_str(), -1) - 2; break;
        }
        return up ? r : -r;
    });
    vtfiles->EndUpdate();
}

// ---- texts and buttons -------------------------------------------------------------------------

bool TFrmBigFile::HasChecked() const {
    for (int i = 0; i < vtfiles->GetItemCount(); ++i)
        if (vtfiles->GetItem(i)->Checked) return true;
    return false;
}

// Chooses between the introduction, the sum of the ticked files and the search summary. The choice
// rests on the row count and on btnScan being visible and enabled, so those have to be up to date
// before the call.
void TFrmBigFile::ShowResult() {
    InfoLine.Clear();
    TFontInfo plain, value;
    plain.Color = kDark;
    plain.Name = Font().Name();
    plain.Size = PublicFuns::GetTranslationFontSize();
    value = plain;
    value.Color = kOrange;
    value.Style = classlib::fsBold;
    // Count and One: the number the text begins with and the English text for one file.
    auto runs = [&](const std::wstring& key, const std::wstring& def, const std::wstring& kinds,
                    const std::vector<std::wstring>& values, long long count, const std::wstring& one) {
        // The text is cut at its placeholders and the values go between the parts in orange bold.
        // Kinds "ds" with two values gives three parts, so the last part has no value after it.
        std::vector<std::wstring> parts = SplitAround(LanguageTexts::ForCount(Msg(key, def), count, def, one), kinds);
        // When the translated text yields no parts, the English one is used, so the values are
        // still shown.
        if (parts.empty()) parts = SplitAround(def, kinds);
        for (size_t i = 0; i < parts.size(); ++i) {
            if (!parts[i].empty()) InfoLine.Add(parts[i], plain);
            if (i < values.size()) InfoLine.Add(values[i], value);
        }
    };
    const int rows = vtfiles->GetItemCount();
    // The count and the size are those of the files still listed: a file deleted or ignored since
    // the search leaves both.
    int64_t listedSize = 0;
    for (int i = 0; i < rows; ++i)
        if (const TFileItem* item = ItemOf(vtfiles->GetItem(i))) listedSize += item->Size;
    // An empty list goes back to the introduction before any search and after the user has cleared
    // all results. A search that found nothing skips this and reaches the summary with a count of
    // zero.
    if (rows == 0 && (!searchedOnce_ || listedAtEnd_ > 0)) {
        InfoLine.Add(Msg(L"BigfileSearch", L"Regularly delete useless big files which occupying Disk space in order to "
                                            L"release more Disk space!"),
                     plain);
    } else if (rows > 0 && btnScan->Visible() && btnScan->Enabled()) {
        // With rows in the list the main button is enabled only while something is ticked, so this
        // sum covers at least one file in the settled state.
        int n = 0;
        int64_t size = 0;
        for (int i = 0; i < rows; ++i)
            if (vtfiles->GetItem(i)->Checked && ItemOf(vtfiles->GetItem(i))) {
                ++n;
                size += ItemOf(vtfiles->GetItem(i))->Size;
            }
        runs(L"BigfileSelect", L"You have %d files selected, the deletion of which will help you get %s Disk space.", L"ds",
             {std::to_wstring(n), BigFileSizeText(size)}, n,
             L"You have %d file selected, the deletion of which will help you get %s Disk space.");
    } else if (btnScan->Visible()) {
        // Reached when rows are listed but none is ticked, or when the search found nothing. While
        // a search runs the main button is hidden and this text is left out.
        runs(L"BigfileSearchFinish", L"%d big files found, taking %s of disk space. Duration: %d second(s)", L"dsd",
             {std::to_wstring(rows), BigFileSizeText(listedSize), ScanClock::SecondsText(durationMs_)}, rows,
             L"%d big file found, taking %s of disk space. Duration: %d second(s)");
    }
    pantop->Redraw();
}

// The row count decides what the main button does: without rows it is Search and needs a scanner,
// with rows it is Delete and needs a ticked row. The caption has to agree with the test in its
// click handler, which looks at the row count too.
void TFrmBigFile::UpdateButtons(bool repaint) {
    const bool rows = vtfiles->GetItemCount() > 0, checked = HasChecked();
    btnExport->SetEnabled(rows);
    btnignore->SetEnabled(checked);
    if (!rows) {
        btnScan->SetCaption(Trans(L"Frmbigfile.btnsearch.caption", L"Search"));
        btnScan->SetEnabled(scanner_ != nullptr);
        btnrescan->Hide();
    } else {
        btnScan->SetEnabled(checked);
        btnScan->SetCaption(Trans(L"FrmBigFile.BtnDel.caption", L"Delete"));
        if (!searching_) btnrescan->Show();
    }
    if (repaint) {
        pnlbottom->Redraw();
        pantop->Redraw();
    }
}

std::wstring TFrmBigFile::CautionText() const {
    return Msg(L"BigfileHint", L"System key files and important files have already be ruled out from the scanning "
                               L"results. Please be cautious when choosing other files.");
}

std::wstring TFrmBigFile::HintText() const {
    const std::wstring leftOut = PageKit::LeftOutPlacesText(leftOut_);
    return leftOut.empty() ? CautionText() : CautionText() + L" " + leftOut;
}

void TFrmBigFile::PlaceBottomButtons() {
    PageKit::PlaceBarButtons({btnExport, btnignore}, 30);
    PageKit::PlaceBarButtonAtRight(BtnExConfig, pnlbottom->Width(), 30);
}

void TFrmBigFile::TranslateControls() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    if (!face.empty()) Font().SetName(face);
    // A strip shown after a search keeps the places it named, on the lines they take, and the list
    // keeps its columns' widths: this runs at every showing of the page, not only for a new language.
    if (pht1->Visible()) PageKit::ShowHintLines(pht1, HintText(), kCautionHeight);
    else pht1->SetHintStr(HintText());
    for (TKelmButton* b : {btncancel, btnrescan, btnExport, btnignore, BtnExConfig}) {
        if (!face.empty()) b->Font().SetName(face);
        b->SetCaption(Trans(FormName() + L"." + b->Name + L".caption", b->Caption()));
    }
    // Left out of the loop above because its caption depends on the rows. UpdateButtons sets it,
    // and both callers run that after this method.
    if (!face.empty()) btnScan->Font().SetName(face);
    lblpath->SetCaption(Trans(FormName() + L".lblpath.caption", lblpath->Caption()));
    PlaceBottomButtons();
    // The menu captions are fixed when the items are made, so a new language needs the menu built
    // again.
    BuildPopupMenu();
    if (vtfiles->GetColumnCount() > 0) TitleColumns();
    if (!drives_.empty()) ComboText();
    ShowResult();
}

void TFrmBigFile::ApplyLanguage() {
    TranslateControls();
    // ExConfig is set only while the dialog of ignored items is open, and this is how a language
    // change reaches it.
    if (ExConfig) ExConfig->Retranslate();
    UpdateButtons(true);
}

void TFrmBigFile::SaveSettings() {
    // The combo's text is stored as it stands, and FillDrives reads the ticked drives back from
    // it.
    if (config_) config_->LocationsBig = cbbdir->Text();
    else ownLocations_ = cbbdir->Text();
    SaveIgnoreList();
}

// ---- popup menu --------------------------------------------------------------------------------

void TFrmBigFile::BuildPopupMenu() {
    pmfile->Clear();
    struct TEntry {
        const wchar_t* name;
        const wchar_t* caption;
    };
    const TEntry entries[] = {
        {L"pmDelete", L"Delete selected big files"}, {L"pmIgnore", L"Ignore this item"}, {L"N1", L"-"},
        {L"pmAll1", L"Select All"},                 {L"pmNone", L"Select None"},        {L"pmInvert", L"Invert Selection"},
        {L"N2", L"-"},                              {L"pmGo", L"Go to the item"},       {L"pmExport", L"Export to .."},
    };
    for (const TEntry& e : entries) {
        auto* item = new TKelmMenuItem();
        item->Name = e.name;
        // A dash makes a separator and must not go through the translation.
        item->SetCaption(e.caption[0] == L'-' ? std::wstring(L"-") : Trans(e.name, e.caption));
        // A string of its own in each handler, so the comparisons below are of the text and not of
        // pointers.
        const std::wstring name = e.name;
        item->OnClick = [this, name](TObject*) {
            if (name == L"pmDelete") DeleteChecked();
            else if (name == L"pmIgnore") IgnoreSelected();
            else if (name == L"pmAll1") SelectItems(0);
            else if (name == L"pmNone") SelectItems(1);
            else if (name == L"pmInvert") SelectItems(2);
            else if (name == L"pmGo") GoToItem();
            else if (name == L"pmExport") ExportReport();
        };
        pmfile->Add(item);
    }
    // The states are worked out each time the menu opens. Delete goes by the ticked rows, ignore
    // and go by the selected ones, and the other commands need rows and an idle scanner.
    pmfile->OnBeforPopup = [this](TObject*, bool& canShow) {
        canShow = true;
        const bool rows = vtfiles->GetItemCount() > 0, idle = scanner_ && scanner_->State == 0 && !searching_;
        const bool selected = vtfiles->GetSelCount() > 0;
        for (int i = 0; i < pmfile->GetCount(); ++i) {
            TKelmMenuItem* item = pmfile->GetItem(i);
            if (item->Name == L"pmDelete") item->Enabled = HasChecked();
            else if (item->Name == L"pmIgnore" || item->Name == L"pmGo") item->Enabled = selected;
            else if (item->Name != L"N1" && item->Name != L"N2") item->Enabled = rows && idle;
        }
    };
}

// ---- row actions -------------------------------------------------------------------------------

void TFrmBigFile::CheckRow(TKelmLvItem* row, bool checked) {
    if (!row) return;
    row->SetChecked(checked);
    // The handler is called by hand, so that the scanner's item, the buttons and the info text
    // follow a tick set from code.
    if (vtfiles->OnItemCheck) vtfiles->OnItemCheck(vtfiles, row);
}

void TFrmBigFile::SelectItems(int mode) {
    PageKit::TickRows<TFileItem>(vtfiles, mode);
    UpdateButtons(true);
    ShowResult();
}

void TFrmBigFile::DeleteChecked() {
    if (searching_ || !HasChecked()) return;
    if (Host().ShowMessageBox(3, Msg(L"delbigfile", L"Do you want to delete the selected files?"), 3) != IDYES)
        return;
    deleted_ = failed_ = 0;
    vtfiles->BeginUpdate();
    // Goes from the end, so that deleting a row does not move the ones still to be visited.
    for (int i = vtfiles->GetItemCount() - 1; i >= 0; --i) {
        TKelmLvItem* row = vtfiles->GetItem(i);
        TFileItem* item = ItemOf(row);
        if (!row->Checked || !item || item->Name.empty()) continue;
        const std::wstring path = item->Folder + item->Name;
        // Only the file that was listed, at its plain path, through a handle on the file itself; a
        // file that changed since the search is left alone, unticked, and said so (it is not in use);
        // one gone since the search leaves the list without counting as deleted.
        const pubfun::TListedDelete result = TScanHelper::DeleteItemFile(*item, false);
        if (result == pubfun::TListedDelete::Changed || result == pubfun::TListedDelete::Failed) {
            // A file that failed keeps its row. Of three ticked files, one removed, one already
            // gone and one changed, deleted_ ends at 1, failed_ at 1, and only the changed one is
            // still listed.
            ++failed_;
            const bool changed = result == pubfun::TListedDelete::Changed;
            const std::wstring english = changed ? L"The file %s changed since the search, so it was left alone."
                                                 : L"Can not delete the file: %s, may be it was using by other application.";
            std::vector<std::wstring> parts = SplitAround(Msg(changed ? L"delbigfileChanged" : L"delbigfileFail", english), L"s");
            if (parts.empty()) parts = SplitAround(english, L"s");
            if (changed) {
                row->SetChecked(false);
                item->Checked = false;
            }
            // The update is closed around the message box, so the list can be drawn while the box
            // is open, and opened again to match the EndUpdate after the loop.
            vtfiles->EndUpdate();
            Host().ShowMessageBox(1, parts[0] + path + parts[1], 4);
            vtfiles->BeginUpdate();
            continue;
        }
        if (result == pubfun::TListedDelete::Removed) ++deleted_;
        // The row goes first because its Data points at the item, and item must not be used after
        // RemoveItem.
        vtfiles->DeleteItem(row);
        if (scanner_) scanner_->RemoveItem(item);
    }
    vtfiles->EndUpdate();
    UpdateButtons(true);
    ShowResult();
}

// Takes the highlighted rows when selected is true, else the ticked ones. The files stay on the
// disk; only their rows and the scanner's items go.
void TFrmBigFile::IgnoreRows(bool selected) {
    vtfiles->BeginUpdate();
    for (int i = vtfiles->GetItemCount() - 1; i >= 0; --i) {
        TKelmLvItem* row = vtfiles->GetItem(i);
        TFileItem* item = ItemOf(row);
        if (!item || !(selected ? row->Selected : row->Checked)) continue;
        const std::wstring path = item->Folder + item->Name;
        // The test keeps a path from entering the list twice. A row whose path is already there
        // still leaves the list.
        if (!item->Name.empty() && !IsIgnored(path)) {
            IgnoreList.Add(path);
            // Added to the filter in use as well, so it matches the ignore list before BuildFilter
            // next rebuilds it.
            filter_.Exclusions.push_back({1, path});
        }
        vtfiles->DeleteItem(row);
        if (scanner_) scanner_->RemoveItem(item);
    }
    vtfiles->EndUpdate();
    // ShowResult below reads this state, and the callers run UpdateButtons only after this method
    // returns.
    if (vtfiles->GetItemCount() > 0) btnScan->SetEnabled(HasChecked());
    ShowResult();
}

void TFrmBigFile::IgnoreChecked() { IgnoreRows(false); }
void TFrmBigFile::IgnoreSelected() {
    IgnoreRows(true);
    UpdateButtons(true);
}

void TFrmBigFile::GoToItem() {
    TKelmLvItem* row = vtfiles->GetSelected();
    TFileItem* item = ItemOf(row);
    if (!item) return;
    // Explorer opens the folder with the file highlighted. The quotes keep a path with spaces
    // together, and Folder has to end in a backslash, as the name follows it directly.
    const std::wstring params = L"/e, /select, \"" + item->Folder + item->Name + L"\"";
    if (ShellRun) ShellRun(L"explorer", params);
}

bool TFrmBigFile::WriteReport(const std::wstring& fileName) const {
    classlib::TStringList lines;
    // Like SaveIgnoreList, the report is written in the code page unless one of its paths has a
    // character missing there; then the whole file is Unicode.
    bool unicode = false;
    for (int i = 0; i < vtfiles->GetItemCount(); ++i)
        if (TFileItem* item = ItemOf(vtfiles->GetItem(i))) {
            lines.Add(item->Folder + item->Name);
            BOOL lost = FALSE;
            WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, lines[lines.Count() - 1].c_str(), -1, nullptr, 0, nullptr, &lost);
            unicode = unicode || lost;
        }
    return lines.SaveToFile(fileName, unicode);
}

void TFrmBigFile::ExportReport() {
    // During a search the rows are not yet those of a finished result, so nothing is exported.
    if (vtfiles->GetItemCount() == 0 || searching_) return;
    // Path goes into the dialog as the suggested name and comes back as the user's choice.
    std::wstring path = DialogSeam::InDocuments(L"QeltOrbix_BigFilesReport.txt");
    if (!DialogSeam::SaveFileDialog(Handle(), L"Text files|*.txt", path)) return;
    // An extension the user typed is kept, and "report" becomes "report.txt".
    if (classlib::ExtractFileExt(path).empty()) path += L".txt";
    if (!WriteReport(path)) {
        Host().ShowMessageBox(1, L"The file " + path + L" could not be written.", 4);
        return;
    }
    std::vector<std::wstring> parts =
        SplitAround(Msg(L"Exported", L"The current items has been exported to %s, do you want to open the file now?"), L"s");
    std::wstring question;
    if (parts.empty()) Host().ShowMessageBox(2, L"Bad languages file!", 4);
    else if (!parts.empty()) question = parts[0] + path + parts[1];
    if (Host().ShowMessageBox(2, question, 3) == IDYES)
        if (ShellRun) ShellRun(path, L"");
}

void TFrmBigFile::ShowIgnoredItems() {
    auto* dlg = new TFrmBFConfig(this, Host());
    // The dialog gets the page's own list, not a copy, so the page must outlive it. Whatever the
    // list holds afterwards goes into the next search through BuildFilter.
    dlg->IgnoreList = &IgnoreList;
    ExConfig = dlg;
    Host().ShowModalMask(false);
    dlg->ShowModal();
    Host().HideModalMask();
    // Cleared before the dialog is deleted, so that ApplyLanguage cannot call into a dialog that
    // no longer exists.
    ExConfig = nullptr;
    delete dlg;
}

// ---- messages ----------------------------------------------------------------------------------

void TFrmBigFile::WndProc(classlib::TMessage& m) {
    // The scanner's reports are handled here completely and do not go on to the base class, not
    // even while the page is being destroyed.
    if (m.Msg == WM_FASTFIND) {
        m.Result = 0;
        if (destroying_) return;
        if (m.WParam == ffScanStarted) OnDriveScanStarted();
        else if (m.WParam == ffScanDone) OnDriveScanFinished();
        return;
    }
    // For WM_DEVICECHANGE these two values mean that a device has arrived or has been removed. The
    // drives are reloaded only while idle, because FillDrives empties chosen_ and drives_, which a
    // running search still uses.
    if (m.Msg == WM_DEVICECHANGE && (m.WParam == 0x8000 || m.WParam == 0x8004) && scanner_ && scanner_->State == 0 &&
        !searching_) {
        scanner_->LoadDrives();
        FillDrives();
    }
    TPageFrame::WndProc(m);
}
