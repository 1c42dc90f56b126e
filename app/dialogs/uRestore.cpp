/*
 * Lists registry backups and System Restore points in one dialog, and restores or removes the
 * selected ones. FormShow settles the folder, reads the backup files at once and starts a thread
 * that adds the restore points later; both kinds lie in entries_, told apart by Kind (2 is a
 * restore point). The list shows one kind at a time, and its rows point into entries_ without
 * owning anything, so rows must go before their entries. Registry backups are restored by the
 * uBRThread worker, restore points by the System Restore worker followed by a reboot.
 */
#include "app/dialogs/uRestore.h"

#include "engines/RegBackupRecords.h"

#include <algorithm>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmListLook.h"
#include "app/shell/PageKit.h"
#include "app/dialogs/UCreateBackup.h"
#include "app/dialogs/uBRThread.h"
#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"
#include "engines/RegScanDefine.h"
#include "public/FileSystemSeam.h"
#include "public/LanguageTexts.h"
#include "public/PathAtUse.h"
#include "public/SysRestore.h"
#include "public/DataFolder.h"

using namespace kelm;
using classlib::TObject;

namespace {

// The texts of messages, columns and hints come from the Message section; def is the English text
// passed along as the default.
std::wstring Tr(const wchar_t* key, const wchar_t* def) { return PublicFuns::GetTranslation(L"Message", key, def); }

// The dialog that the loader thread's callbacks talk to. They look it up here at the moment they
// run instead of keeping a pointer, because the dialog may be closed while the points are still
// being read.
TFrmRestore* g_current = nullptr;

// The backup's name in [RestoreData]: its file name without the extension.
std::wstring RecordName(const std::wstring& file) {
    // Cuts exactly four characters, which suits the .rbk and .reg files listed here: "a.reg" gives
    // "a". A name of four characters or fewer is returned whole. Reading and deleting the record
    // must both use this name.
    const std::wstring name = classlib::ExtractFileName(file);
    return name.size() > 4 ? name.substr(0, name.size() - 4) : name;
}

// The status text of System Restore, or the system's own text for another code (a bare number
// told the user nothing).
std::wstring SystemMessage(DWORD code) {
    // A status text equal to the bare number means that System Restore has no words for the code.
    // Code 5 would then become the system's message followed by " (5)"; if the system has no
    // message either, the number alone is returned.
    const std::wstring status = USysRestoreFuns::RestoreStatusText(code);
    if (status != std::to_wstring(code)) return status;
    const std::wstring text = classlib::Trim(classlib::SysErrorMessage(code));
    return text.empty() ? status : text + L" (" + status + L")";
}

// Restore and Remove are usable only with a row selected; unusable, their captions are grey (a
// button without a font style draws its caption in its own font in every state); usable, in the
// colour of the dialog's other buttons.
constexpr classlib::TColor kUnusableCaptionColour = 0x00A0A0A0;
// usableLook lends its font colour only; the callers pass btnclose, which is not greyed in this
// dialog, so the usable colour is not lost after a button has been grey.
void SetUsable(TKelmButton* b, bool usable, const TKelmButton& usableLook) {
    b->Font().SetColor(usable ? usableLook.Font().Color() : kUnusableCaptionColour);
    b->SetEnabled(usable);
    b->Redraw();
}

}  // namespace

// Kind 0 is automatic and every other value reads as manual, so restore points must be filtered
// out before the call, as ShowBackups does.
std::wstring BackupKindText(int kind) {
    return kind == 0 ? Tr(L"bkAuto", L"Automatic backup") : Tr(L"bkManual", L"Manual backup");
}

// The thread object frees itself when it ends, so whoever starts it must set the callbacks before
// Start and not touch it afterwards.
TLoadRestorePointThread::TLoadRestorePointThread() { FreeOnTerminate = true; }

// Reads the points on the thread but hands each one over through Synchronize, so that entries_ is
// changed on the main thread only. OnDone is called even when the loop was stopped early or
// nothing was found, which ends the "Getting restore data..." note.
void TLoadRestorePointThread::Execute() {
    if (OnStart) Synchronize([this] { if (OnStart) OnStart(); });
    std::vector<USysRestoreFuns::TRestorePointInfo> points;
    USysRestoreFuns::ListRestorePoints(points);
    for (const auto& p : points) {
        if (Terminated()) break;
        auto e = std::make_unique<TRestoreData>();
        e->Kind = 2;
        e->Date = p.CreationTime;
        e->Description = classlib::Trim(p.Description);
        e->SequenceNumber = p.SequenceNumber;
        // Ownership crosses as a raw pointer because a lambda that holds a unique_ptr cannot be
        // copied. The first statement of the lambda takes it back, so the entry is freed there
        // when no dialog is left to receive it.
        TRestoreData* raw = e.release();
        Synchronize([raw] {
            std::unique_ptr<TRestoreData> entry(raw);
            if (TFrmRestore* d = TFrmRestore::Current()) d->AddRestorePoint(std::move(entry));
        });
    }
    if (OnDone) Synchronize([this] { if (OnDone) OnDone(); });
}

TFrmRestore* TFrmRestore::Current() { return g_current; }

// The frame comes first: MakeDialogFrame sets dfrm1 and style and returns the margins that the
// positions below build on. The list and the buttons must exist before the tabs get their OnSelect
// handlers, because SelectView uses both.
TFrmRestore::TFrmRestore(classlib::TComponent* owner, IPageHost& host) : TForm(owner, L"TFrmRestore"), host_(host) {
    g_current = this;
    const TKelmPadding m = PageKit::MakeDialogFrame(*this, Host(), dfrm1, style);
    // The frame in the main window's skin: its picture, else its colour.
    PageKit::TakeHostSkin(Host(), *dfrm1, *style);
    SetBounds(0, 0, 520, 356);
    dfrm1->SetCaption(L"Restore");
    const int top = std::max<int>(m.Top + dfrm1->CaptionHeight(), 39);

    auto tab = [&](const wchar_t* name, const wchar_t* caption, int left) {
        auto* b = PageKit::NewButton(this, dfrm1, name, caption, left, top + 2, 100, 31);
        b->ButtonTab = true;
        b->GroupIndex = 7;
        return b;
    };
    btnRegBk = tab(L"btnRegBk", L"Registry Backup", 14);
    btnSysBK = tab(L"btnSysBK", L"System Restore", 115);
    // The selected tab wears the skin's colour, as the section tabs do.
    PageKit::FollowSkinSelection(Host(), *this, {btnRegBk, btnSysBK}, nullptr);
    // The tabs start at top + 2 and are 31 high, so the list begins right below them. With top at
    // its minimum of 39 the list panel starts at 72 and is 235 high, ending at 307, where the
    // button panel begins.
    const int listTop = top + 33;

    pnlwork = new TKelmPanel(this);
    pnlwork->SetBounds(9, listTop, 502, 356 - listTop - 49);
    pnlwork->SetSurfaceColor(0x00FFFFFF);
    pnlwork->SetParent(dfrm1);
    lv1 = new TKelmListView(this);
    ApplyDefaultSkin(*lv1, *new TKelmScrollStyle(this), *new TKelmScrollStyle(this));
    lv1->SetBounds(0, 0, pnlwork->Width(), pnlwork->Height());
    lv1->SetViewStyle(WvsReport);
    lv1->SetItemheight(24);
    lv1->SetHeaderHeight(22);
    lv1->HotTrack = true;
    lv1->Font().SetColor(0x383838);
    lv1->OnItemClick = [this](TObject*, TKelmLvItem*) { UpdateButtons(); };
    lv1->OnItemSelectChange = [this](TObject*, TKelmLvItem*) { UpdateButtons(); };
    // No restore point to list: said in the list's place (still being read, or none reported).
    lv1->OnAfterDraw = [this](TObject*, TBitmap32& dst, const RECT& r) {
        if (pointsView_ && lv1->GetItemCount() == 0)
            PageKit::DrawEmptyNote(dst, lv1->Font(), r,
                                   pointsLoaded_ ? Tr(L"NoRestorePoint", L"The system reports no restore point.")
                                                 : Tr(L"GettingRestoreData", L"Getting restore data..."));
    };
    lv1->SetParent(pnlwork);

    pnlbutton = new TKelmPanel(this);
    pnlbutton->SetBounds(9, 356 - 49, 502, 40);
    pnlbutton->SetSurfaceColor(0x00F0F0F0);
    pnlbutton->SetParent(dfrm1);
    btnrestore = PageKit::NewButton(this, pnlbutton, L"btnrestore", L"Restore", 31, 8, 90, 24);
    btnremove = PageKit::NewButton(this, pnlbutton, L"btnremove", L"Remove", 127, 8, 90, 24);
    btnclose = PageKit::NewButton(this, pnlbutton, L"btnclose", L"Cancel", 378, 8, 90, 24);
    btnrestore->OnClick = [this](TObject*) { RestoreClick(); };
    btnremove->OnClick = [this](TObject*) { RemoveClick(); };
    btnclose->OnClick = [this](TObject*) { SetModalResult(classlib::mrCancel); };

    wht1 = new TKelmWindowHint(this);
    ApplyDefaultSkin(*wht1);
    wht1->FrameCount = std::max(1, wht1->FrameCount);

    btnRegBk->OnSelect = [this](TObject*) { SelectView(false); };
    btnSysBK->OnSelect = [this](TObject*) { SelectView(true); };
    btnRegBk->SetBtnStatus(bsSelect);
    SetColumns(false);
    dfrm1->OnKelmCloseQuery = [](TObject*, bool& c) { c = true; };
    OnShow = [this](TObject*) { FormShow(); };
    OnKeyDown = [this](TObject*, WORD& key, classlib::TShiftState) {
        if (key == VK_ESCAPE) SetModalResult(classlib::mrCancel);
    };
    OnMouseWheel = [this](TObject*, classlib::TShiftState, int, POINT, bool&) { FormMouseWheel(); };
    FinishLoading();
}

// Returns true only when the focus was moved. The list's window must already exist, and a list
// that has the focus is left alone.
bool TFrmRestore::FormMouseWheel() {
    // The wheel scrolls the list: it gets the focus when it is shown and has not got it.
    if (!lv1->HandleAllocated() || !lv1->Visible() || lv1->Focused()) return false;
    lv1->SetFocus();
    return true;
}

TFrmRestore::~TFrmRestore() {
    // A loader still running finds no dialog and adds nothing.
    if (g_current == this) g_current = nullptr;
}

void TFrmRestore::FormShow() {
    // The folder is settled once, and later shows keep it. A folder set beforehand wins if it
    // exists; else the host's data folder is used, made if need be, and as a last resort the
    // program's own folder.
    if (!folderSettled_) {
        folderSettled_ = true;
        if (Folder.empty() || !classlib::DirectoryExists(Folder)) {
            Folder = Host().DataFolder();
            if (!classlib::DirectoryExists(Folder)) ::DataFolder::MakeFolder(Folder);
            if (!classlib::DirectoryExists(Folder)) Folder = classlib::ExtractFilePath(Host().ExePath());
        }
        // The other methods append to Folder directly, so it must end in a backslash: "D:\Data"
        // becomes "D:\Data\", and the backups are then looked for in "D:\Data\Backup\".
        Folder = classlib::IncludeTrailingBackslash(Folder);
    }
    ApplyLanguage();
    LoadBackups();
    UpdateButtons();
}

void TFrmRestore::ApplyLanguage() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    if (!face.empty()) {
        Font().SetName(face);
        lv1->Font().SetName(face);
    }
    // The present caption is passed as the default, so a text that the language file lacks stays
    // as it is.
    dfrm1->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmRestore.Caption", dfrm1->Caption()));
    for (TKelmButton* b : {btnRegBk, btnSysBK, btnrestore, btnremove, btnclose}) {
        if (!face.empty()) b->Font().SetName(face);
        b->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmRestore." + b->Name + L".caption", b->Caption()));
    }
    TFont f;
    f.Assign(btnRegBk->Font());
    const int wide = std::max(TextExtentOf(&f, btnRegBk->Caption()).cx, TextExtentOf(&f, btnSysBK->Caption()).cx);
    // The tabs are 100 wide and keep 4 for the edges. If the wider caption measures 120, both
    // become 124 and the second moves from 115 to 14 + 124 + 1 = 139, so the pair stays equal and
    // side by side.
    if (wide > 96) {
        btnRegBk->SetWidth(wide + 4);
        btnSysBK->SetWidth(wide + 4);
        btnSysBK->SetLeft(btnRegBk->Left() + btnRegBk->Width() + 1);
    }
    // The column captions are translated when the columns are made, so they are made anew for the
    // language.
    SetColumns(pointsView_);
    dfrm1->RebuildFrame();
}

void TFrmRestore::SetColumns(bool points) {
    lv1->BeginUpdate();
    lv1->ClearColumns();
    auto add = [&](const wchar_t* key, const wchar_t* caption, int width) {
        TKelmLvHeadItem* c = lv1->AddColumn();
        c->Caption = Tr(key, caption);
        c->Width = width;
    };
    // The last column takes what is left beside the vertical scroll bar.
    const int rest = lv1->Width() - 20;
    // With the list 502 wide, 482 is left to share: 220 + 262 for restore points, 220 + 150 + 112
    // for backups. The last column does not go below 60. The order here must match the subitems
    // that the two Show methods add.
    if (points) {
        add(L"CreateDate", L"Creation Date", 220);
        add(L"Description", L"Description", std::max(60, rest - 220));
    } else {
        add(L"BackupDate", L"Backup Date", 220);
        add(L"BackupType", L"Backup Type", 150);
        add(L"Problems", L"Problems", std::max(60, rest - 370));
    }
    lv1->EndUpdate();
}

// Newest first; entries of the same date keep the order in which they were loaded.
void TFrmRestore::SortEntries() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const std::unique_ptr<TRestoreData>& a, const std::unique_ptr<TRestoreData>& b) {
                         return a->Date > b->Date;
                     });
}

// Starts over from the disk. The backups are shown before the loader starts, so they need not wait
// for the restore points, which can take a while to arrive.
void TFrmRestore::LoadBackups() {
    SetUsable(btnrestore, false, *btnclose);
    SetUsable(btnremove, false, *btnclose);
    // The rows go before the entries, because each row's Data points at an entry that the next
    // line frees.
    lv1->Clear();
    entries_.clear();
    pointsLoaded_ = false;
    const std::wstring backup = Folder + L"Backup\\";
    if (classlib::DirectoryExists(backup)) {
        // Adds the files of one mask as entries of one kind: .rbk files are manual backups (1),
        // .reg files automatic ones (0). A mask that matches nothing adds nothing.
        auto add = [&](const wchar_t* mask, int kind) {
            WIN32_FIND_DATAW fd{};
            HANDLE h = FindFirstFileW((backup + mask).c_str(), &fd);
            if (h == INVALID_HANDLE_VALUE) return;
            do {
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                auto e = std::make_unique<TRestoreData>();
                e->Kind = kind;
                e->FileName = backup + fd.cFileName;
                e->Date = classlib::SystemTimeToDateTime(RegScanDefine::GetFileCreateTime(e->FileName));
                e->SequenceNumber = kind == 0 ? -1 : 0;
                // Only automatic backups have a problem count in the ini; a missing record reads
                // as 0.
                if (kind == 0 && Host().Ini())
                    e->Problems = Host().Ini()->ReadInteger(L"RestoreData", RecordName(e->FileName), 0);
                entries_.push_back(std::move(e));
            } while (FindNextFileW(h, &fd));
            FindClose(h);
        };
        add(L"*.rbk", 1);
        add(L"*.reg", 0);
    }
    SortEntries();
    if (pointsView_)
        ShowRestorePoints();
    else
        ShowBackups();
    // Neither callback captures this: both ask Current, so a closed dialog is simply passed over.
    auto* loader = new TLoadRestorePointThread();
    loader->OnStart = [] {
        if (TFrmRestore* d = Current()) {
            d->wht1->NewHint = Tr(L"GettingRestoreData", L"Getting restore data...");
            d->wht1->CreateHintForm();
        }
    };
    loader->OnDone = [] {
        if (TFrmRestore* d = Current()) d->PointsLoaded();
    };
    loader->Start();
}

// Only stores the entry. No row is made until PointsLoaded, so the list is sorted and filled once
// instead of once for each point.
void TFrmRestore::AddRestorePoint(std::unique_ptr<TRestoreData> entry) { entries_.push_back(std::move(entry)); }

// Safe to sort while backup rows are on screen: the sort moves the owning pointers, not the
// entries, so the rows' Data still points at the right ones.
void TFrmRestore::PointsLoaded() {
    pointsLoaded_ = true;
    SortEntries();
    if (pointsView_) ShowRestorePoints();
}

void TFrmRestore::ShowBackups() {
    lv1->BeginUpdate();
    lv1->Clear();
    for (const auto& e : entries_) {
        if (e->Kind == 2) continue;
        TKelmLvItem* row = lv1->AddItem();
        row->Caption = PageKit::LocalDateTimeText(e->Date);
        // Borrowed from entries_, which must keep the entry for as long as the row exists.
        // RestoreClick and RemoveClick get back to the entry through it.
        row->Data = e.get();
        for (const std::wstring& t : {BackupKindText(e->Kind), std::to_wstring(e->Problems)}) {
            auto* s = new TKelmLvSubitem();
            s->Caption = t;
            row->AddSubItem(s);
        }
    }
    lv1->EndUpdate();
    UpdateButtons();
}

void TFrmRestore::ShowRestorePoints() {
    lv1->BeginUpdate();
    lv1->Clear();
    for (const auto& e : entries_) {
        if (e->Kind != 2) continue;
        TKelmLvItem* row = lv1->AddItem();
        row->Caption = PageKit::LocalDateTimeText(e->Date);
        row->Data = e.get();
        auto* s = new TKelmLvSubitem();
        s->Caption = e->Description;
        row->AddSubItem(s);
    }
    lv1->EndUpdate();
    UpdateButtons();
}

// The columns are changed before the rows are filled, as the two views have different columns.
// pointsView_ also decides later what RemoveClick removes and whether the empty note is drawn.
void TFrmRestore::SelectView(bool points) {
    pointsView_ = points;
    SetColumns(points);
    if (points)
        ShowRestorePoints();
    else
        ShowBackups();
}

void TFrmRestore::UpdateButtons() {
    const bool selected = lv1->GetSelected() != nullptr;
    SetUsable(btnrestore, selected, *btnclose);
    SetUsable(btnremove, selected, *btnclose);
}

namespace {

// A backup is removed through a handle on the file itself, and only while its final path lies in the
// backup folder as that folder resolves now: a folder or file that leads elsewhere (a link placed in
// the data folder, which any process of the user may write) is left alone.
bool RemoveBackupFile(const std::wstring& file, const std::wstring& folder, std::wstring& why) {
    using namespace PathAtUse;
    // Returns true only when the file was deleted; otherwise why holds the text to show. The
    // folder is opened first to learn its real path, then the file is opened inside that path and
    // deleted through its handle.
    THeld dir;
    TRefusal r = OpenAsWritten(Canonical(folder), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, dir);
    // A folder on a path whose parents are links (a redirected profile) is judged where it really is;
    // the folder itself must not be a link.
    std::wstring real = dir.Open() ? dir.FinalPath() : std::wstring();
    // Moved means the folder was reached at another place than its written path, so the resolved
    // path takes its place as the boundary for the file. An empty result becomes a refusal,
    // because there would be nothing to compare with.
    if (r == TRefusal::Moved) {
        real = ResolvedPath(Canonical(folder));
        r = real.empty() ? TRefusal::NoFinalPath : TRefusal::None;
    }
    if (r == TRefusal::None) {
        THeld held;
        // Sharing for reading only keeps other programs from writing, renaming or deleting the
        // file between the checks below and the deletion.
        r = OpenInside(file, real, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, held);
        if (r == TRefusal::None) {
            FileSystemSeam::TObjectFacts facts;
            // What cannot be queried is treated like a directory: refused, and reported as access
            // denied.
            if (!FileSystemSeam::QueryObject(held.Handle(), file, facts) || facts.IsDirectory()) {
                why = SystemMessage(ERROR_ACCESS_DENIED);
                return false;
            }
            // A read-only backup loses the attribute through the same handle before it goes.
            if (FileSystemSeam::DeleteObject(held.Handle())) return true;
            if (FileSystemSeam::SetObjectAttributes(held.Handle(), FILE_ATTRIBUTE_NORMAL) &&
                FileSystemSeam::DeleteObject(held.Handle()))
                return true;
            why = SystemMessage(GetLastError());
            return false;
        }
    }
    // The last error is used only when opening failed; the other refusals are judgements on the
    // path, for which that code would mean nothing.
    why = r == TRefusal::OpenFailed ? SystemMessage(GetLastError()) : RefusalText(r);
    return false;
}

}  // namespace

void TFrmRestore::RemoveClick() {
    TKelmLvItem* row = lv1->GetSelected();
    if (!row) return;
    // The entry's address is read before the row is deleted, and the row goes before the entry, so
    // no row is left pointing at freed memory. The caller must not use the entry after this.
    auto drop = [this](TKelmLvItem* r) {
        auto* e = static_cast<TRestoreData*>(r->Data);
        lv1->DeleteItem(r);
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [e](const std::unique_ptr<TRestoreData>& x) { return x.get() == e; }),
                       entries_.end());
    };
    if (!pointsView_) {
        if (Host().ShowMessageBox(3, Tr(L"Removebackup", L"Do you want to remove the selected backup?"), 3) == IDNO)
            return;
        // Backwards, because deleting a row moves up the ones after it: with rows 1 and 3
        // selected, 3 goes first and 1 is still row 1.
        for (int i = lv1->GetItemCount() - 1; i >= 0; --i) {
            TKelmLvItem* r = lv1->GetItem(i);
            if (!r->Selected) continue;
            auto* e = static_cast<TRestoreData*>(r->Data);
            // The file and its record go together; a file that cannot be deleted keeps both.
            std::wstring why;
            // A file that is already gone counts as removed, so its row and records are cleared as
            // well.
            if (classlib::FileExists(e->FileName) && !RemoveBackupFile(e->FileName, Folder + L"Backup", why)) {
                Host().ShowMessageBox(1, L"Can not remove " + e->FileName + L": " + why, 4);
                continue;
            }
            if (Host().Ini()) Host().Ini()->DeleteKey(L"RestoreData", RecordName(e->FileName));
            // Its hash record goes with it: a copy put back later is no backup of this program's.
            RegBackupRecords::ForgetBackup(e->FileName);
            // Last, since the lines above still read the entry's file name.
            drop(r);
        }
        if (Host().Ini()) Host().Ini()->UpdateFile();
    } else {
        if (Host().ShowMessageBox(
                3, Tr(L"RemoveSysRestore", L"Do you want to remove the selected system restore point?"), 3) == IDNO)
            return;
        // The System Restore client is loaded only when first needed; if it cannot be loaded, no
        // point is tried.
        if (!USysRestoreFuns::RestoreClientLoaded() && !USysRestoreFuns::LoadRestoreClient()) {
            Host().ShowMessageBox(1, L"Can not remove the restore point, error message: " + SystemMessage(GetLastError()),
                                  4);
            return;
        }
        for (int i = lv1->GetItemCount() - 1; i >= 0; --i) {
            TKelmLvItem* r = lv1->GetItem(i);
            if (!r->Selected) continue;
            auto* e = static_cast<TRestoreData*>(r->Data);
            // The system identifies a point by a 32-bit number, so the low 32 bits of the stored
            // one are passed.
            const DWORD code = USysRestoreFuns::RemoveRestorePoint(static_cast<DWORD>(e->SequenceNumber & 0xFFFFFFFF));
            if (code == ERROR_CALL_NOT_IMPLEMENTED) {
                // The system names the function but does not carry it out: no point can be removed here.
                Host().ShowMessageBox(1, L"Can not remove the restore point, error message: " +
                                             Tr(L"RemovePointMissing", L"System Restore on this computer does not "
                                                                       L"offer removing restore points."),
                                      4);
                // Stops instead of going on, as the answer would be the same for each further
                // point and the message would repeat.
                break;
            }
            if (code != 0) {
                Host().ShowMessageBox(1, L"Can not remove the restore point, error message: " + SystemMessage(code), 4);
                continue;
            }
            drop(r);
        }
    }
    UpdateButtons();
}

void TFrmRestore::RestoreClick() {
    TKelmLvItem* row = lv1->GetSelected();
    if (!row) {
        Host().ShowMessageBox(2, Tr(L"NoBackupSelected", L"You should to choose at least one backup to restore."), 4);
        return;
    }
    // A copy, because the list and entries_ can change while the restore runs and its wait goes
    // on.
    const TRestoreData entry = *static_cast<TRestoreData*>(row->Data);
    Hide();
    // Success closes the dialog with OK. After a failure it comes back for another choice, unless
    // RestoreEntry has already set a result, as it does when the registry editor stays locked.
    if (RestoreEntry(entry))
        SetModalResult(classlib::mrOk);
    else if (ModalResult() == classlib::mrNone)
        Show();
}

// True means that the registry was restored, wholly or in part, or that the reboot for System
// Restore was requested. Each failure is reported here before false is returned, so the caller
// shows no message of its own.
bool TFrmRestore::RestoreEntry(const TRestoreData& entry) {
    if (entry.Kind == 0 || entry.Kind == 1) {
        if (!UnlockRegistryEditorIfAsked(Host())) {
            SetModalResult(classlib::mrCancel);
            return false;
        }
    }
    // Always returns false, so a caller can report and leave in one statement. problem is empty
    // when there is no particular key to name.
    auto failed = [this](DWORD code, const std::wstring& problem = {}) {
        // A cleaner backup of an earlier version holds no record of its keys: said as such.
        const std::wstring why =
            code == uBRThread::kNoKeyRecord
                ? Tr(L"RestoreOldBackup", L"The backup was written by an earlier version, which did not record its keys.")
                : SystemMessage(code);
        // The section refused, or the first key that could not be written, is named.
        const std::wstring where =
            problem.empty() ? std::wstring() : L"\r\n" + Tr(L"RestoreKey", L"Key:") + L" " + uBRThread::ShownName(problem);
        Host().ShowMessageBox(1, Tr(L"RestoreFail", L"The registry could not be restored.") + L" " +
                                     Tr(L"ErrorMsg", L"Error Message:") + L" " + why + where,
                              4);
        return false;
    };
    if (entry.Kind == 0 || entry.Kind == 1) {
        if (entry.Kind == 0 && !classlib::FileExists(entry.FileName)) {
            Host().ShowMessageBox(1, L"File not find, please try again!", 4);
            return false;
        }
        // Both kinds go through the same checks: only a backup this program wrote and recorded,
        // unchanged since, is imported, and the import is confirmed by reading values back.
        wht1->NewHint = Tr(L"RestoreReg", L"Restoring Registry... Please wait for a few minutes.");
        // The hint window must exist before its handle is given to the worker.
        wht1->CreateHintForm();
        uBRThread::TBackThread worker(Folder, entry.FileName, false);
        worker.Popup = wht1;
        worker.PopupWnd = wht1->GetHintHandle();
        worker.Start();
        PageKit::WaitWithHint(*wht1, Handle());
        // The worker lives on the stack and its results are read next, so its thread must have
        // ended before this point is passed.
        worker.WaitFor();
        // Tested before the general check for a nonzero result, which would otherwise report a
        // partial restore as a failure.
        if (worker.Result == uBRThread::kPartialRestore) {
            // Keys that are registry links now were left as they are: a partial restore, named.
            std::wstring keys;
            for (const std::wstring& k : worker.SkippedKeys) keys += L"\r\n" + uBRThread::ShownName(k);
            Host().ShowMessageBox(0, Tr(L"RestorePartial", L"The registry was restored in part. These keys are "
                                                           L"registry links now and were left as they are:") + keys,
                                  4);
            return true;
        }
        if (worker.Result != 0) return failed(worker.Result, worker.Problem);
        Host().ShowMessageBox(2, Tr(L"RestoreComplete", L"Restore Complete"), 4);
        return true;
    }
    // Only a clear yes goes on, since a successful start ends in a reboot.
    if (Host().ShowMessageBox(
            2, Tr(L"RestoreFromSysRestore", L"You must reboot your computer for system restore. Do you want to start restore now?"),
            3) != IDYES)
        return false;
    wht1->NewHint = Tr(L"SysCreating", L"Creating a system restore point...");
    wht1->RestoreHint = Tr(L"SysRestoring", L"Preparing to restore the system...");
    wht1->CreateHintForm();
    auto* worker = new USysRestoreFuns::TSystemRestoreWorker(1, entry.SequenceNumber, wht1->GetHintHandle());
    worker->Start();
    // Unlike the registry worker above, this one is not read afterwards: its result comes back
    // through the hint's wait. Zero means the restore was prepared; any other code is shown and
    // the computer is not restarted.
    const int code = PageKit::WaitWithHint(*wht1, Handle());
    if (code != 0) {
        Host().ShowMessageBox(1, L"Can not restore your PC from this restore point, error message: " +
                                     SystemMessage(static_cast<DWORD>(code)),
                              4);
        return false;
    }
    RegScanDefine::RebootWindows();
    return true;
}
