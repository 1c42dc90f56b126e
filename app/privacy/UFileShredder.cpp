/*
 * Lets the user gather files and folders in a list and has an engine shred them while the page
 * shows the progress. Each path becomes an entry owned by list_ and a row of lvfile that points at
 * it, and the two are added and removed together. StartShred asks for confirmation, drops the
 * unticked entries and hands the list to the engine, whose reports come back as window messages to
 * WndProc. The engine and list_ exist only after the first FormShow, so the methods that use them
 * test for null. Paths that arrive during a run are held in waiting_ until it ends.
 */
#include "app/privacy/UFileShredder.h"

#include <algorithm>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmListLook.h"
#include "app/AppArt.h"
#include "app/DialogSeam.h"
#include <commdlg.h>
#include "app/shell/PageKit.h"
#include "classlib/Forms.h"
#include "classlib/Thread.h"
#include "engines/EventHandler_File.h"
#include "engines/IgnoreDirList.h"
#include "public/GlobalFuncs.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"

using namespace kelm;
using classlib::TColor;
using classlib::TObject;
using EraseFile::TDirFileInfo;

namespace {
// TColor values keep red in the lowest byte and blue in the highest, so 0x1E6D31 is red 31, green
// 6D, blue 1E. The TColor32 line colour below is written the other way round, with alpha first and
// then red, green and blue.
const TColor kDark = 0x282828;
const TColor kGreen = 0x1E6D31;    // RGB 31 6D 1E
const TColor kRed = 0x0615B1;      // RGB B1 15 06
const TColor kOrange = 0x0071E4;   // RGB E4 71 00
const TColor kBlue = 0xA2661A;     // RGB 1A 66 A2
const classlib::TColor32 kLineColour = 0xFFD9D9D9;

std::wstring Tr(const std::wstring& section, const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(section, key, def);
}

// The row only borrows the entry. A null row gives null, and the handlers test the result before
// they use it.
TDirFileInfo* EntryOf(const TKelmLvItem* row) { return row ? static_cast<TDirFileInfo*>(row->Data) : nullptr; }

bool IsFolderPath(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass as a folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The path's last element: the text after the last backslash or drive colon; a bare drive is its
// own name.
std::wstring LastElement(const std::wstring& path) {
    // "D:\Old\a.txt" gives "a.txt" and "D:" stays as it is. A path that ends in a backslash would
    // give an empty name, which is why folders go through DropTrailingSlash first.
    if (path.size() <= 2) return path;
    const size_t cut = path.find_last_of(L"\\:");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// "D:\Old\" and "D:\Old" both come out as "D:\Old", so that they count as the same entry. At least
// one character is left, even when the path is nothing but slashes.
std::wstring DropTrailingSlash(std::wstring path) {
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// 16 x 16 pictures of the rows: 0 file, 1 folder.
TBitmap32 RowIcon(bool folder) {
    TBitmap32 b(16, 16);
    b.Clear(0);
    if (folder) {
        b.FillRectS(RECT{1, 3, 7, 5}, 0xFFE0A526);
        b.FillRectS(RECT{1, 5, 15, 14}, 0xFFE0A526);
        b.FillRectS(RECT{2, 6, 14, 13}, 0xFFF6C94C);
    } else {
        b.FillRectS(RECT{3, 1, 13, 15}, 0xFF8B8B8B);
        b.FillRectS(RECT{4, 2, 12, 14}, 0xFFFFFFFF);
        for (int y = 5; y < 13; y += 2) b.FillRectS(RECT{5, y, 11, y + 1}, 0xFFB0B0B0);
    }
    return b;
}
}  // namespace

// The same states are given a colour in StateColor; a state added here needs its case there too,
// or it is drawn in the default dark colour.
std::wstring TFrmFileShredder::StateText(int state) {
    switch (state) {
    case EraseFile::esErased: return Tr(L"FileErase", L"Shred", L"Shredded");
    case EraseFile::esInUse: return Tr(L"FileErase", L"InUsed", L"Being used");
    case EraseFile::esCancelled: return Tr(L"FileErase", L"Aborted", L"Aborted");
    case EraseFile::esWorking: return Tr(L"FileErase", L"Shredding", L"Shredding");
    default: return Tr(L"FileErase", L"None", L"None");
    }
}

TColor TFrmFileShredder::StateColor(int state) {
    switch (state) {
    case EraseFile::esErased: return kGreen;
    case EraseFile::esInUse: return kRed;
    case EraseFile::esCancelled: return kOrange;
    case EraseFile::esWorking: return kBlue;
    default: return kDark;
    }
}

TFrmFileShredder::TFrmFileShredder(classlib::TComponent* owner, IPageHost& host)
    : TPageFrame(owner, L"FrmFileShredder", &host) {
    SetBounds(0, 0, 710, 485);
    Font().SetName(L"Tahoma");
    Font().SetSize(9);
    pnltop = PageKit::NewToolTopStrip(this, this, 14);
    lblinfo = new TKelmColorLabel(this);
    lblinfo->SetBounds(83, 16, 585, 22);
    lblinfo->SetParent(pnltop);
    lblFileLine2 = new TKelmLabel(this);
    lblFileLine2->Name = L"lblFileLine2";
    lblFileLine2->SetBounds(83, 46, 585, 18);
    lblFileLine2->Font().SetName(L"Tahoma");
    lblFileLine2->Font().SetSize(9);
    lblFileLine2->Font().SetColor(0x8B8B8B);
    lblFileLine2->SetCaption(L"Prevent the shredded files from being restored by overwriting their original space.");
    lblFileLine2->SetParent(pnltop);
    // The time label and the progress bar lie on the same line of the strip as lblFileLine2 (508 +
    // 160 and 83 + 585 both end at 668). They therefore start hidden, and ShowRunning and
    // ShowFinished swap them with that text.
    lblfiletime = new TKelmColorLabel(this);
    lblfiletime->SetBounds(508, 46, 160, 18);
    lblfiletime->SetParent(pnltop);
    lblfiletime->Hide();
    g1 = new TKelmProgress(this);
    ApplyDefaultSkin(*g1);
    g1->SetBounds(85, 49, 400, 6);
    g1->SetParent(pnltop);
    g1->Hide();

    pnlbottom = new TKelmPanel(this);
    pnlbottom->SetBounds(0, 435, 710, 50);
    pnlbottom->SetAlign(classlib::TAlign::alBottom);
    pnlbottom->SetSurfaceColor(0x00FBF8F6);
    pnlbottom->SetParent(this);
    pnlbottom->OnAfterDraw = [](TObject*, TBitmap32& dst, const RECT& r) {
        dst.FillRectS(RECT{r.left, r.top, r.right, r.top + 1}, kLineColour);
    };
    btnaddfile = PageKit::NewButton(this, pnlbottom, L"btnaddfile", L"Add Files", 30, 14, 100, 23);
    btnaddfolder = PageKit::NewButton(this, pnlbottom, L"btnaddfolder", L"Add Folders", 136, 14, 100, 23);
    btndelitem = PageKit::NewButton(this, pnlbottom, L"btndelitem", L"Remove", 242, 14, 100, 23);
    btnErase = PageKit::NewButton(this, pnlbottom, L"btnErase", L"Shred", 538, 14, 130, 24);
    btnErase->Font().SetStyle(classlib::fsBold);
    btnErase->Anchors = classlib::akTop | classlib::akRight;
    btnaddfile->OnClick = [this](TObject*) { AddFilesClick(); };
    btnaddfolder->OnClick = [this](TObject*) { AddFolderClick(); };
    btndelitem->OnClick = [this](TObject*) { RemoveSelected(); };
    // One button both starts and stops a run; UpdateButtons changes its caption to match.
    btnErase->OnClick = [this](TObject*) {
        if (Running()) StopShred();
        else StartShred();
    };

    lvfile = new TKelmListView(this);
    ApplyDefaultSkin(*lvfile, *new TKelmScrollStyle(this), *new TKelmScrollStyle(this));
    lvfile->SetBounds(0, 75, 710, 360);
    lvfile->SetAlign(classlib::TAlign::alClient);
    lvfile->SetViewStyle(WvsReport);
    lvfile->MultiSelect = true;
    lvfile->SetItemheight(25);
    lvfile->SetHeaderHeight(22);
    lvfile->SetBorderColor(classlib::clNone);
    auto* icons = new TKelmBMP32List(this);
    icons->ImgWidth = 16;
    icons->ImgHeight = 16;
    // The order of these two calls fixes the indexes AddEntry uses: 0 for a file, 1 for a folder.
    icons->AddBitmap(RowIcon(false), L"file", false);
    icons->AddBitmap(RowIcon(true), L"folder", false);
    lvfile->SetImagelist(icons);
    lvfile->SetParent(this);
    // The path column takes what the name and status columns leave, whatever the page's width.
    lvfile->OnResize = [this](TObject*) {
        // The list can be resized before BuildColumns has made the columns, and then there is no
        // column 1 to set.
        if (lvfile->GetColumnCount() == 3) {
            lvfile->GetColumn(1)->Width = std::max(120, lvfile->Width() - 370);
        }
    };
    lvfile->OnItemSelectChange = [this](TObject*, TKelmLvItem*) { UpdateButtons(); };
    // Keeps the entry's flag in step with the tick the user sees, as the entry is what the list is
    // later filtered by.
    lvfile->OnItemCheck = [this](TObject*, TKelmLvItem* row) {
        if (TDirFileInfo* e = EntryOf(row)) e->Checked = row->Checked;
    };
    // Sub-item 0 is the path column and 1 the status column; the name is the row's own caption.
    // Both texts are taken from the entry at drawing time, so a changed state needs only a redraw
    // and the row's sub-items serve just for their rectangles.
    lvfile->OnSubItemDraw = [this](TObject*, TBitmap32& dst, TKelmLvItem* row, int sub, bool&) {
        TDirFileInfo* e = EntryOf(row);
        if (!e || sub < 0 || sub >= row->GetSubItemCount()) return;
        const RECT r = row->GetSubItem(sub)->SubRect;
        TFont f;
        f.Assign(lvfile->Font());
        if (sub == 0) {
            f.SetColor(e->State == EraseFile::esErased ? 0x8B8B8B : kDark);
            DrawTextOnBmp32(dst, &f, RECT{r.left + 2, r.top, r.right - 2, r.bottom},
                            e->Path, tfVCenter | tfSingleLine | tfPathEllipsis);
        } else {
            f.SetColor(StateColor(e->State));
            DrawTextOnBmp32(dst, &f, RECT{r.left + 2, r.top, r.right - 2, r.bottom},
                            StateText(e->State), tfVCenter | tfSingleLine | tfEndEllipsis);
        }
    };
    // An empty list says how files come into it.
    lvfile->OnAfterDraw = [this](TObject*, TBitmap32& dst, const RECT& r) {
        if (lvfile->GetItemCount() == 0) PageKit::DrawEmptyNote(dst, lvfile->Font(), r, EmptyNote());
    };
    ShowIntro();
    BuildColumns();
}

std::wstring TFrmFileShredder::EmptyNote() {
    return Tr(L"FileErase", L"EmptyList",
              L"Add the files and folders to shred with the buttons below, or drop them here.");
}

TFrmFileShredder::~TFrmFileShredder() {
    // The worker reports to this window: it ends before the page and its list go.
    if (engine_) {
        // Cancelling first keeps the wait short, since a long run would otherwise have to finish
        // before the page could close.
        engine_->Cancel();
        WaitForEnd(60000);
    }
    auto& handler = EventHandler_File::Handler();
    // The handler is shared, so it is cleared only while it still refers to this page's engine; a
    // registration made since by another page is left in place.
    if (handler.Eraser == engine_.get()) {
        handler.Detach();
        handler.Eraser = nullptr;
        handler.Window = nullptr;
    }
}

void TFrmFileShredder::ShowIntro() {
    // AddText adds to what the label holds, so the old text is cleared first.
    lblinfo->ClearText();
    TFontInfo f;
    f.Color = kDark;
    f.Size = 9;
    lblinfo->AddText(Tr(L"Translation", L"FrmFileShredder.lblFileLine1.caption",
                        L"Shredded files will be removed thoroughly and can't be restored."),
                     f);
}

void TFrmFileShredder::BuildColumns() {
    lvfile->BeginUpdate();
    lvfile->ClearColumns();
    // The name column takes 200 pixels and the status column 150. At a list width of 710 the path
    // column gets 710 - 370 = 340; at 480 the difference is 110, so the minimum of 120 applies.
    // OnResize repeats this sum, and the two have to agree.
    const int widths[3] = {200, std::max(120, lvfile->Width() - 370), 150};
    for (int i = 0; i < 3; ++i) lvfile->AddColumn()->Width = widths[i];
    lvfile->EndUpdate();
    TranslateColumns();
}

// The texts are looked up by column number, for example "FrmFileShredder.vtfiles.Columns[1]" for
// Path. The fallback is the fixed English title, not the title shown now.
void TFrmFileShredder::TranslateColumns() {
    const wchar_t* defaults[3] = {L"File/Folder Name", L"Path", L"Status"};
    for (int i = 0; i < 3 && i < lvfile->GetColumnCount(); ++i)
        lvfile->GetColumn(i)->Caption =
            Tr(L"Translation", L"FrmFileShredder.vtfiles.Columns[" + std::to_wstring(i) + L"]", defaults[i]);
    lvfile->Redraw();
}

// Runs at the first FormShow because the handler needs this page's window handle to report to. The
// engine and the window are set before Attach, so that the first report already finds both.
void TFrmFileShredder::CreateEngine() {
    engine_ = std::make_unique<EraseFile::TEraseFile>();
    list_ = std::make_unique<EraseFile::TFileList>();
    auto& handler = EventHandler_File::Handler();
    handler.Eraser = engine_.get();
    handler.Window = Handle();
    handler.Attach();
    UpdateButtons();
}

void TFrmFileShredder::FormShow() {
    if (!shownOnce_) {
        shownOnce_ = true;
        CreateEngine();
        ApplyLanguage();
    }
    // Done on every show, not just the first, as the host may have been handed new files in the
    // meantime. It comes after CreateEngine because it needs list_.
    TakeHostFiles();
}

void TFrmFileShredder::TakeHostFiles() {
    if (!list_ || !HasHost()) return;
    std::vector<std::wstring> files;
    // Asked before taking: the host forgets where the files came from once they are taken.
    const bool unverified = Host().HandedFilesUnverified();
    const std::wstring shred = Host().TakeShredPath();
    // The shred path is taken from the host in any case but dropped here if nothing exists at that
    // path any more.
    if (!shred.empty() && GetFileAttributesW(shred.c_str()) != INVALID_FILE_ATTRIBUTES) files.push_back(shred);
    for (auto& f : Host().TakeDroppedFiles()) files.push_back(std::move(f));
    // Paths the host calls unverified come in unticked, so the user has to tick them before they
    // can be shredded.
    if (!files.empty()) AddFiles(files, !unverified);
}

void TFrmFileShredder::ApplyLanguage() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    for (TKelmButton* b : {btnaddfile, btnaddfolder, btndelitem}) {
        if (!face.empty()) b->Font().SetName(face);
        // The present caption serves as the fallback, so a button without a translation keeps its
        // text.
        b->SetCaption(Tr(L"Translation", L"FrmFileShredder." + b->Name + L".caption", b->Caption()));
    }
    if (!face.empty()) lblFileLine2->Font().SetName(face);
    lblFileLine2->SetCaption(
        Tr(L"Translation", L"FrmFileShredder.lblFileLine2.caption", lblFileLine2->Caption()));
    // During a run lblinfo names the file being shredded, and the intro must not replace it.
    if (!Running()) ShowIntro();
    TranslateColumns();
    UpdateButtons();
}

void TFrmFileShredder::AddEntry(const std::wstring& path, bool folder, bool ticked) {
    auto entry = EraseFile::TFileList::NewItem();
    entry->Name = LastElement(path);
    entry->Path = path;
    entry->StatusText = StateText(EraseFile::esNone);
    entry->IsFolder = folder;
    entry->Checked = ticked;
    entry->State = EraseFile::esNone;
    // Taken before the move below empties the unique_ptr. The entry itself stays where it is, so
    // the row can keep this pointer for as long as list_ holds the entry.
    TDirFileInfo* raw = entry.get();
    list_->Lock();
    list_->AddItem(std::move(entry));
    list_->Unlock();
    TKelmLvItem* row = lvfile->AddItem();
    row->Data = raw;
    row->Caption = raw->Name;
    row->ImageIndex = folder ? 1 : 0;
    row->Checked = ticked;
    // One unticked entry brings up the check boxes for the whole list, since without them the user
    // could not tick it. From then on StartShred goes by the ticks of the rows.
    if (!ticked) lvfile->SetShowCheckBox(true);
    // The path and status columns need a sub-item each to be drawn; OnSubItemDraw supplies their
    // texts.
    for (int i = 0; i < 2; ++i) row->AddSubItem(new TKelmLvSubitem());
}

void TFrmFileShredder::AddFiles(const std::vector<std::wstring>& files, bool ticked) {
    if (!list_) return;
    // Paths handed over while a shred runs wait until it ended: the run shreds only what was
    // listed when Shred was pressed.
    if (Running()) {
        // The tick is stored with the path, so an unverified file is still unticked when it enters
        // the list later.
        for (const auto& f : files) waiting_.emplace_back(f, ticked);
        return;
    }
    lvfile->BeginUpdate();
    for (std::wstring path : files) {
        const bool folder = IsFolderPath(path);
        // Trimmed before the checks below, so that they and the stored entry all work on the same
        // spelling of the path.
        if (folder) path = DropTrailingSlash(path);
        if (IgnoreDirList::IsProtectedFolder(path)) {
            lvfile->EndUpdate();
            Host().ShowMessageBox(1, Tr(L"FileErase", L"SysPath",
                                        L"The path you selected can't be scrubbed for it includes important system paths."),
                                  4);
            return;
        }
        if (GlobalFuncs::IsNetworkPath(path)) {
            Host().ShowMessageBox(1, Tr(L"FileErase", L"NetPath", L"Can't scrub network path."), 4);
            // Only this path is left out; the ones after it are still looked at.
            continue;
        }
        // A path that is already listed is passed over without a message, so dropping the same
        // file twice gives one row.
        if (list_->ContainsPath(path)) continue;
        AddEntry(path, folder, ticked);
    }
    lvfile->EndUpdate();
    UpdateButtons();
}

void TFrmFileShredder::AddFilesClick() {
    if (!btnaddfile->Enabled() || !list_) return;
    std::vector<std::wstring> paths;
    // Centred over the main window (the system would put it at the window's top-left corner).
    if (!DialogSeam::OpenFilesDialog(Host().OwnerWindow(), L"All Files|*.*", paths, OFN_NODEREFERENCELINKS,
                                     DialogSeam::DocumentsFolder(), true))
        return;
    AddFiles(paths);
}

void TFrmFileShredder::AddFolderClick() {
    if (!list_) return;
    std::wstring folder;
    if (!DialogSeam::FolderDialog(Host().OwnerWindow(), Tr(L"Message", L"SelectFolder", L"Please select folder"), folder))
        return;
    AddFolder(folder);
}

void TFrmFileShredder::AddFolder(const std::wstring& chosen) {
    if (!list_) return;
    if (GlobalFuncs::IsNetworkPath(chosen)) {
        Host().ShowMessageBox(1, Tr(L"FileErase", L"NetPath", L"Can't scrub network path."), 4);
        return;
    }
    // Without the trim the entry's name would be empty and the same folder could be listed twice.
    const std::wstring path = DropTrailingSlash(chosen);
    if (path.empty()) return;
    if (IgnoreDirList::IsProtectedFolder(path)) {
        Host().ShowMessageBox(1, Tr(L"FileErase", L"SysPath",
                                    L"The path you selected can't be scrubbed for it includes important system paths."),
                              4);
        return;
    }
    if (!list_->ContainsPath(path)) {
        lvfile->BeginUpdate();
        AddEntry(path, true);
        lvfile->EndUpdate();
    }
    UpdateButtons();
}

void TFrmFileShredder::RemoveSelected() {
    if (!list_ || Running() || !lvfile->GetSelected()) return;
    lvfile->BeginUpdate();
    // Walks from the last row up because deleting a row moves the later ones down. With rows 1 and
    // 3 of five selected, row 3 goes first and row 1 keeps its number; counting upwards would step
    // over the row that moves into the gap.
    for (int i = lvfile->GetItemCount() - 1; i >= 0; --i) {
        TKelmLvItem* row = lvfile->GetItem(i);
        if (!row->Selected) continue;
        TDirFileInfo* e = EntryOf(row);
        // The row goes before its entry, so at no time does a row point at a deleted entry.
        lvfile->DeleteItem(row);
        list_->DeleteItem(e);
    }
    lvfile->EndUpdate();
    UpdateButtons();
}

void TFrmFileShredder::UpdateButtons() {
    const bool rows = lvfile->GetItemCount() > 0;
    // Once everything listed has been erased the button stays off until a new file comes in, as
    // there is nothing left to shred.
    btnErase->SetEnabled(rows && list_ && !list_->AllErased());
    btndelitem->SetEnabled(lvfile->GetSelected() != nullptr && !Running());
    if (Running()) btnErase->SetCaption(Tr(L"Translation", L"FrmFileShredder.btnstop.caption", L"Stop"));
    else btnErase->SetCaption(Tr(L"Translation", L"FrmFileShredder.btnErase.caption", L"Shred"));
    lvfile->Redraw();
    pnlbottom->Redraw();
}

void TFrmFileShredder::StartShred() {
    if (!engine_ || !list_ || lvfile->GetItemCount() == 0 || Running()) return;
    int ticked = 0;
    for (int i = 0; i < lvfile->GetItemCount(); ++i) {
        const TKelmLvItem* row = lvfile->GetItem(i);
        const TDirFileInfo* e = EntryOf(row);
        // With check boxes on show the row's tick decides, otherwise the entry's own flag. The
        // loop that drops the unticked entries follows the same rule, so the number in the
        // question matches what is kept.
        if (e && (lvfile->ShowCheckBox() ? row->Checked : e->Checked)) ++ticked;
    }
    // What is shredded cannot be had back: the user says so first, knowing how much it is (with none
    // ticked nothing is shredded, and the unticked entries only leave the list as below).
    if (ticked > 0) {
        const std::wstring many = L"Shred %d files and folders now? Shredded files cannot be restored.";
        std::wstring ask = LanguageTexts::ForCount(Tr(L"FileErase", L"ConfirmShred", many), ticked, many,
                                                   L"Shred %d item now? Shredded files cannot be restored.");
        // The number is put in by plain replacement, so a translation without "%d" still shows it:
        // with 3 ticked the question then begins "3: ".
        if (const size_t at = ask.find(L"%d"); at != std::wstring::npos) ask.replace(at, 2, std::to_wstring(ticked));
        else ask = std::to_wstring(ticked) + L": " + ask;
        if (Host().ShowMessageBox(3, ask, 3) != IDYES) return;
    }
    // Unticked entries are left out of the run, and off the list, as the expansion drops them.
    lvfile->BeginUpdate();
    for (int i = lvfile->GetItemCount() - 1; i >= 0; --i) {
        TKelmLvItem* row = lvfile->GetItem(i);
        TDirFileInfo* e = EntryOf(row);
        if (!e) continue;
        if (lvfile->ShowCheckBox()) e->Checked = row->Checked;
        if (e->Checked) continue;
        lvfile->DeleteItem(row);
        list_->DeleteItem(e);
    }
    lvfile->EndUpdate();
    UpdateButtons();
    // With nothing ticked the loop above has emptied the list, and the engine is not started at
    // all.
    if (lvfile->GetItemCount() == 0) return;
    list_->ExpandFolders();
    engine_->Threaded = true;
    engine_->Cancelled = false;
    // Still true from an earlier StopShred; left so, ShowFinished would report a completed run as
    // canceled.
    cancelled_ = false;
    engine_->EraseList(list_.get());
}

// Does not wait for the engine. The page keeps its running look until WM_ERASE_END arrives, and
// cancelled_ then picks the text of the result.
void TFrmFileShredder::StopShred() {
    if (!engine_) return;
    engine_->Cancel();
    cancelled_ = true;
}

void TFrmFileShredder::WaitForEnd(DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    // The subtraction is unsigned, so it holds when the tick counter wraps: from 0xFFFFFFF0 to
    // 0x10 it gives 0x20, that is 32 ms. Messages are processed inside the loop because a worker
    // that sends one to this window would otherwise be stuck until the window answers.
    while (engine_ && engine_->Busy && GetTickCount() - start < timeoutMs) {
        classlib::ProcessMessages();
        Sleep(5);
    }
    if (engine_) engine_->WaitFor();
    // Handles reports that were still queued when the engine ended, while the page is there to
    // receive them.
    classlib::ProcessMessages();
}

void TFrmFileShredder::ShowRunning() {
    btnaddfile->Hide();
    btnaddfolder->Hide();
    btndelitem->Hide();
    g1->SetPosition(0);
    g1->Show();
    lblinfo->ClearText();
    lblFileLine2->Hide();
    lblfiletime->Show();
    // The engine is running by now, so this turns the Shred button into Stop.
    UpdateButtons();
}

void TFrmFileShredder::ShowCurrentFile() {
    lblinfo->ClearText();
    TFontInfo grey;
    grey.Color = kDark;
    grey.Size = 9;
    lblinfo->AddText(Tr(L"FileErase", L"Crushing", L"Crushing:") + L" ", grey);
    TFontInfo green = grey;
    green.Color = kGreen;
    const TDirFileInfo* current = EventHandler_File::Handler().Current;
    // Between files there may be no current entry; the label then shows only the leading text.
    if (current) lblinfo->AddText(current->Path, green);
    // The rows draw their state straight from the entries, so this also brings the status column
    // up to date.
    lvfile->Redraw();
}

void TFrmFileShredder::ShowFinished() {
    btnaddfile->Show();
    btnaddfolder->Show();
    btndelitem->Show();
    g1->Hide();
    lblfiletime->Hide();
    lblFileLine2->Show();
    lblinfo->ClearText();
    // In the order of the two "%d" in the texts below: shredded first, failed second. Counts of 12
    // and 1 read "Files shredded: 12. Files that failed to shred: 1."
    const std::vector<std::wstring> counts{std::to_wstring(engine_ ? engine_->ErasedCount.load() : 0),
                                           std::to_wstring(engine_ ? engine_->FailedCount.load() : 0)};
    TFontInfo f;
    f.Size = 9;
    if (cancelled_) {
        const std::wstring def = L"Canceled! Files shredded: %d. Files that failed to shred: %d.";
        f.Color = kOrange;
        lblinfo->AddText(PageKit::FormatChecked(Tr(L"FileErase", L"ScrubCanceled", def), def, L"dd", counts), f);
    } else {
        const std::wstring def = L"Completed! Files shredded: %d. Files that failed to shred: %d.";
        f.Color = kGreen;
        lblinfo->AddText(PageKit::FormatChecked(Tr(L"FileErase", L"ScrubFinished", def), def, L"dd", counts), f);
    }
    if (list_) list_->RemoveUnchecked();
    UpdateButtons();
    if (!waiting_.empty()) {
        std::vector<std::pair<std::wstring, bool>> waiting;
        // Swapped into a local vector because AddFiles may itself append to waiting_, which would
        // upset a loop running over it. The paths go in one by one since each has its own tick.
        waiting.swap(waiting_);
        for (const auto& w : waiting) AddFiles({w.first}, w.second);
    }
}

void TFrmFileShredder::WndProc(classlib::TMessage& m) {
    switch (m.Msg) {
    case msg::WM_ERASE_PROGRESS:
        g1->SetPosition(static_cast<int>(m.WParam));
        ShowCurrentFile();
        m.Result = 0;
        return;
    case msg::WM_ERASE_START:
        ShowRunning();
        m.Result = 0;
        return;
    // These two only repaint the rows. The page leaves its running look at WM_ERASE_END alone,
    // after a cancelled run as well as a completed one.
    case msg::WM_ERASE_CANCEL:
    case msg::WM_ERASE_ITEMDONE:
        lvfile->Redraw();
        m.Result = 0;
        return;
    case msg::WM_ERASE_END:
        ShowFinished();
        m.Result = 0;
        return;
    default:
        break;
    }
    TPageFrame::WndProc(m);
}
