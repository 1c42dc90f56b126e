/*
 * Shows the volumes that can be defragmented, runs analysis or defragmentation on the ticked ones
 * and draws their cluster maps. The first FormShow creates the engine and fills the list; from
 * then on each row holds a pointer to its engine task, so rows and tasks are cleared together.
 * StartJobs begins a run, and the engine's callbacks carry it through JobStarted, JobProgress,
 * JobDone and finally AllJobsDone, while a timer refreshes the status texts. The running flag and
 * the shutdown countdown decide which buttons show. SaveAndFree has to be called while the host
 * still exists, because it writes the ticked drive letters to the ini.
 */
#include "app/tuneup/UDiskDefrag.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdio>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmListLook.h"
#include "app/shell/PageKit.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"
#include "public/PublicFuns.h"
#include "public/ShellHelpers.h"

using namespace kelm;
using namespace uDiskDefragHelper;

namespace {

// Used twice and must agree: the constructor shifts and narrows each label by it, and the paint
// handler steps back by it. Label i starts at 19 + 14 + i * 110, so its 10 pixel key starts at 19
// + i * 110 and leaves a gap of 4.
constexpr int kLegendKey = 14;   // the colour key and its gap before each legend label

std::wstring Tr(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"DiskDefrag", key, def);
}

// The suffix is passed as an argument, not as part of the format, so a percent sign in it prints
// as it is: 12.5 with "%" gives "12.50%".
std::wstring Format2(double v, const wchar_t* suffix) {
    wchar_t buf[64];
    swprintf(buf, 64, L"%.2f%ls", v, suffix);
    return buf;
}

// Falls back to the first two characters of the root, "D:" for "D:\", when the shell gives no name
// or an empty one.
std::wstring ShellDisplayName(const std::wstring& root) {
    SHFILEINFOW info{};
    if (SHGetFileInfoW(root.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME) && info.szDisplayName[0])
        return info.szDisplayName;
    return root.substr(0, 2);
}

// Splits the list at semicolons and compares each trimmed piece with the letter, ignoring case: in
// "C; d" the letter D matches the second piece. After the last piece start becomes size + 1, which
// ends the loop; an empty list yields one empty piece and so false.
bool Contains(const std::wstring& list, wchar_t letter) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(L';', start);
        if (end == std::wstring::npos) end = list.size();
        if (classlib::SameText(classlib::Trim(list.substr(start, end - start)), std::wstring(1, letter))) return true;
        start = end + 1;
    }
    return false;
}

// No disk in the list: what failed, as the disk list found it (the volumes the system reports, each
// asked which disk holds it, each such disk opened).
std::wstring NoDiskText(const DiskInfo::TListProblem& p) {
    using TStep = DiskInfo::TListProblem::TStep;
    // Starts with a space so that it can follow the volume's name directly, as in " (Access is
    // denied, 5)"; without an error code nothing is added.
    const std::wstring error =
        p.Error ? L" (" + classlib::Trim(classlib::SysErrorMessage(p.Error)) + L", " + std::to_wstring(p.Error) + L")"
                : std::wstring();
    switch (p.Step) {
    case TStep::NoVolumes:
        return Tr(L"NoVolumeReported", L"No volume can be defragmented: the system reports no volume.");
    case TStep::OpenVolume:
        return Tr(L"VolumeNotOpened", L"No volume can be defragmented: this volume could not be opened:") + L" " +
               p.Volume + error + L".";
    case TStep::DiskExtents:
        return Tr(L"VolumeDiskUnknown", L"No volume can be defragmented: the system does not say which disk holds") +
               L" " + p.Volume + error + L".";
    case TStep::NoExtents:
        return Tr(L"VolumeOnNoDisk", L"No volume can be defragmented: the system reports no disk under the volume") +
               L" " + p.Volume + L" " + Tr(L"VolumeOnNoDiskEnd", L"(it lists no disk extent for it).");
    case TStep::OpenDrive:
        return Tr(L"DiskNotOpened", L"No volume can be defragmented: the disk that holds") + L" " + p.Volume + L" " +
               Tr(L"DiskNotOpenedEnd", L"could not be opened") + error + L".";
    case TStep::None: break;
    }
    // The general text for the case where the disk list recorded no failing step.
    return Tr(L"NoDiskFound", L"No volume can be defragmented: the system did not report any fixed or removable disk "
                              L"to this program.");
}

}  // namespace

TFrmDiskDefrag::TFrmDiskDefrag(classlib::TComponent* owner, IPageHost& host) : TPageFrame(owner, L"FrmDiskDefrag", &host) {
    SetBounds(0, 0, 710, 490);
    Font().SetName(L"Arial");
    Font().SetSize(9);
    // A default that can be replaced until the first FormShow. It also fills ListProblem, from
    // which FillDrives words the reason when no disk was found.
    DiskListSource = [this] { return DiskInfo::CreateDiskList(&ListProblem); };

    pantop = PageKit::NewTopBar(this, this, 50);
    imgtxt = new TKelmImage(this);
    imgtxt->SetBounds(18, 6, 660, 38);
    imgtxt->SetParent(pantop);
    imgtxt->OnAfterDrawPaint = [this](classlib::TObject*, TBitmap32& dst, const RECT& r, RECT&) {
        TFont f = Font();
        f.SetStyle(classlib::fsBold);
        // No volume listed: the line says why instead of the introduction.
        f.SetColor(NoVolumeReason.empty() ? 0x282828 : 0x0071E4);
        const std::wstring text = !NoVolumeReason.empty()
                                      ? NoVolumeReason
                                      : Tr(L"DefragInfo", L"Computer use for some time, the disk becomes fragmented disk will "
                                                          L"run occasional tidy rapid price");
        // Text that does not fit the width less 4 pixels is wrapped from the top; text that fits
        // is centred vertically on one line.
        const bool oneLine = TextExtentOf(&f, text).cx <= (r.right - r.left) - 4;
        DrawTextOnBmp32(dst, &f, r, text, tfLeft | tfNoPrefix | (oneLine ? tfSingleLine | tfVCenter : tfWordBreak));
    };

    pnlbottom = new TKelmPanel(this);
    pnlbottom->SetBounds(0, 400, 710, 90);
    pnlbottom->SetAlign(classlib::TAlign::alBottom);
    pnlbottom->SetSurfaceColor(0x00FFFFFF);
    pnlbottom->SetParent(this);
    pnlbottom->OnAfterDraw = [this](classlib::TObject*, TBitmap32& dst, const RECT& r) {
        dst.FillRectS(RECT{r.left, r.top + 30, r.right, r.top + 31}, PageKit::kBarLineColour);
        // Each legend label's key: the map's own cell of that block state, left of the label.
        const int bs = wdmap ? wdmap->BlockSize : 0;
        // This handler is set before wdmap is created, and without a block size there is no cell
        // to cut the key from.
        if (bs <= 0) return;
        for (size_t i = 0; i < Legend.size(); ++i) {
            // The label's index selects the cell in the strip: with blocks 8 pixels wide, label 3
            // takes columns 24 to 32. Legend must therefore keep the strip's order. The (16 - 10)
            // / 2 centres the key on the 16 pixel label, 3 pixels down.
            const int x = r.left + Legend[i]->Left() - kLegendKey, y = r.top + Legend[i]->Top() + (16 - 10) / 2;
            dst.Draw(RECT{x, y, x + 10, y + 10}, RECT{static_cast<int>(i) * bs, 0, static_cast<int>(i + 1) * bs,
                                                       wdmap->ImgBlock.Height()},
                     wdmap->ImgBlock);
        }
    };

    lvdrive = new TKelmListView(this);
    ApplyDefaultSkin(*lvdrive, *new TKelmScrollStyle(this), *new TKelmScrollStyle(this));
    lvdrive->SetBounds(0, 50, 710, 180);
    lvdrive->SetAlign(classlib::TAlign::alTop);
    lvdrive->SetViewStyle(WvsReport);
    lvdrive->SetItemheight(22);
    lvdrive->SetHeaderHeight(22);
    lvdrive->SetShowCheckBox(true);
    lvdrive->SetBorderColor(classlib::clNone);
    lvdrive->OnItemCheck = [this](classlib::TObject*, TKelmLvItem* row) {
        // The row and its task each have a tick and the two must agree: ShowButtons reads the
        // row's, while StartJobs, ConfirmSolidState and SaveAndFree read the task's.
        if (TTaskItem* job = JobOf(row)) job->Checked = row->Checked;
        ShowButtons();
    };
    lvdrive->OnItemClick = [this](classlib::TObject*, TKelmLvItem* row) {
        // Brings back the map stored with the volume; a volume without one passes a count of 0,
        // which empties the page's copy.
        if (TTaskItem* job = JobOf(row))
            DrawMap(job->ClusterMap.data(), static_cast<int>(job->ClusterMap.size()));
    };
    lvdrive->SetParent(this);
    // Only the widths change here: the layout draws the list at its new size.
    lvdrive->OnResize = [this](classlib::TObject*) { FitStatusColumn(); };

    pnlmap = new TKelmPanel(this);
    pnlmap->SetAlign(classlib::TAlign::alClient);
    pnlmap->SetSurfaceColor(0x00FFFFFF);
    pnlmap->SetParent(this);
    wdmap = new TKelmDiskMap(this);
    ApplyDefaultSkin(*wdmap);
    wdmap->SetBounds(10, 8, 690, 150);
    wdmap->SetAlign(classlib::TAlign::alClient);
    wdmap->SetParent(pnlmap);
    wdmap->UpdateBlockSize();
    wdmap->OnMapSizeChanged = [this](classlib::TObject*) {
        // Hands DrawMap its own copy as the source. That works because the count equals the copy's
        // size, so DrawMap does not reallocate the buffer it is reading from.
        DrawMap(mapCopy_.data(), static_cast<int>(mapCopy_.size()));
    };

    // The legend: the block states in the order of the map's strip.
    const wchar_t* const legend[6][2] = {{L"btnfree", L"Free Space"}, {L"btnfolder", L"Folder"}, {L"btnfile", L"File"},
                                         {L"btnFragmented", L"Fragmented"}, {L"btnsystem", L"System File"},
                                         {L"btnmft", L"MFT"}};
    for (int i = 0; i < 6; ++i) {
        auto* l = new TKelmLabel(this);
        // The name is part of the translation key that ApplyLanguage builds, so renaming a label
        // loses its translation.
        l->Name = legend[i][0];
        l->SetBounds(19 + kLegendKey + i * 110, 8, 105 - kLegendKey, 16);
        l->Font().SetColor(0x383838);
        l->SetCaption(legend[i][1]);
        l->SetParent(pnlbottom);
        Legend.push_back(l);
    }
    Legend[5]->OnClick = [this](classlib::TObject*) { wdmap->Redraw(); };

    g1 = new TKelmProgress(this);
    ApplyDefaultSkin(*g1);
    g1->SetBounds(19, 49, 486, 6);
    // The bar counts hundredths of a percent: JobProgress stores 42.5 % as 4250 and UpdateRows
    // divides by 100 to show it. Change the three together.
    g1->SetMax(10000);
    g1->SetVisible(false);
    g1->SetParent(pnlbottom);

    auto* check = new TKelmCommonCtrlStyle(this);
    ApplyDefaultSkin(*check);
    chkshutdown = new TKelmCheckBox(this);
    chkshutdown->Name = L"chkshutdown";
    chkshutdown->SetCheckBoxStyle(check);
    chkshutdown->SetBounds(18, 60, 260, 20);
    chkshutdown->SetCaption(L"Shut Down after Defragmented");
    chkshutdown->SetParent(pnlbottom);

    auto* menuStyle = new TKelmPopupMenuStyle(this);
    auto* menuFonts = new TKelmFontStyle(this);
    pmfunc = new TKelmPopupMenu(this);
    ApplyDefaultSkin(*pmfunc, *menuStyle, *menuFonts);
    pmfunc->ItemHeight = 24;
    pmfunc->MinWidth = 180;
    btnDefrag = new TKelmMenuButton(this);
    btnDefrag->Name = L"btnDefrag";
    ApplyDefaultSkin(*btnDefrag);
    btnDefrag->SetBounds(528, 48, 160, 30);
    btnDefrag->SetCaption(L"Defragment");
    btnDefrag->BtnMenu = pmfunc;
    btnDefrag->OnLeftBtnClick = [this](classlib::TObject*) { StartJobs(1); };
    btnDefrag->SetParent(pnlbottom);
    btnstop = PageKit::NewButton(this, pnlbottom, L"btnstop", L"Stop", 529, 50, 150, 25);
    btnstop->SetVisible(false);
    btnstop->OnClick = [this](classlib::TObject*) { Stop(); };

    // The countdown before the computer is switched off, over the bottom bar.
    pnlcountdown = new TKelmPanel(this);
    pnlcountdown->SetBounds(0, 32, 710, 58);
    pnlcountdown->SetAlign(classlib::TAlign::alBottom);
    pnlcountdown->SetSurfaceColor(0x00E8F4FF);
    pnlcountdown->SetVisible(false);
    pnlcountdown->SetParent(pnlbottom);
    lblcountdown = new TKelmLabel(this);
    lblcountdown->SetBounds(19, 20, 480, 18);
    lblcountdown->Font().SetStyle(classlib::fsBold);
    lblcountdown->Font().SetColor(0x0071E4);
    lblcountdown->SetParent(pnlcountdown);
    btncancelshutdown = PageKit::NewButton(this, pnlcountdown, L"btncancelshutdown", L"Cancel", 529, 16, 150, 25);
    btncancelshutdown->OnClick = [this](classlib::TObject*) { CancelShutdown(); };
    // The buttons follow the window's right edge; the top line takes the room the window gives.
    for (classlib::TControl* c : std::initializer_list<classlib::TControl*>{btnDefrag, btnstop, btncancelshutdown})
        c->Anchors = classlib::akTop | classlib::akRight;
    imgtxt->Anchors = classlib::akLeft | classlib::akTop | classlib::akRight;

    tmrdraw = new classlib::TTimer(this);
    tmrdraw->SetInterval(500);
    // Enabled by JobStarted and switched off by AllJobsDone, so the rows are refreshed twice a
    // second during a run.
    tmrdraw->SetEnabled(false);
    tmrdraw->OnTimer = [this](classlib::TObject*) { UpdateRows(); };
    tmr1 = new classlib::TTimer(this);
    tmr1->SetInterval(30);
    tmr1->SetEnabled(false);
    tmr1->OnTimer = [this](classlib::TObject*) {
        // Switching itself off first makes this a single delayed redraw, 30 ms after FillDrives
        // enabled it.
        tmr1->SetEnabled(false);
        lvdrive->Redraw();
    };
    tmrcountdown = new classlib::TTimer(this);
    tmrcountdown->SetEnabled(false);
    tmrcountdown->OnTimer = [this](classlib::TObject*) { CountdownStep(); };

    // The columns have to exist before ApplyLanguage, which sets their captions, and pmfunc has to
    // exist because ApplyLanguage also rebuilds the menu.
    BuildColumns();
    ApplyLanguage();
}

TFrmDiskDefrag::~TFrmDiskDefrag() {
    // The drive list was stored by SaveAndFree (the section calls it when the program ends); the
    // host may already be going, so only the engine is stopped and joined here.
    tmrcountdown->SetEnabled(false);
    // The engine's callbacks capture this page, so the engine has to go while the page's members
    // still exist.
    engine_.reset();
    disks_.reset();
}

// The engine and the drive list are made at the first showing, not in the constructor, which
// leaves time to replace DiskListSource, RootReachable or EngineForTests. Later showings only
// refresh the buttons.
void TFrmDiskDefrag::FormShow() {
    if (!shown_) {
        shown_ = true;
        CreateEngine();
    }
    ShowButtons();
}

void TFrmDiskDefrag::ApplyLanguage() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    if (!face.empty()) Font().SetName(face);
    for (TKelmLabel* l : Legend)
        l->SetCaption(PublicFuns::GetTranslation(L"Translation", FormName() + L"." + l->Name + L".caption", l->Caption()));
    chkshutdown->SetCaption(PublicFuns::GetTranslation(L"Translation", FormName() + L".chkshutdown.caption",
                                                       chkshutdown->Caption()));
    // The width follows the translated caption, with 24 pixels added for the box beside the text.
    chkshutdown->SetWidth(TextExtentOf(&chkshutdown->Font(), chkshutdown->Caption()).cx + 24);
    btnstop->SetCaption(PublicFuns::GetTranslation(L"Translation", FormName() + L".btnstop.caption", L"Stop"));
    btnDefrag->SetCaption(PublicFuns::GetTranslation(L"Translation", FormName() + L".btnDefrag.caption", L"Defragment"));
    TranslateColumns();
    BuildMenu();
}

void TFrmDiskDefrag::BuildColumns() {
    lvdrive->ClearColumns();
    for (int w : {150, 100, 110, 110, 110, 130}) lvdrive->AddColumn()->Width = w;
    FitStatusColumn();
}

// Also called from the list's OnResize, which is set before the columns are built, so it does
// nothing until there are exactly six.
void TFrmDiskDefrag::FitStatusColumn() {
    // The status column takes what the other five leave beside the vertical scroll bar, so that the
    // list never needs a horizontal one (it showed one under an empty list).
    if (lvdrive->GetColumnCount() != 6) return;
    int others = 0;
    for (int i = 0; i < 5; ++i) others += lvdrive->GetColumn(i)->Width;
    // The other columns start at 580 together, so a list 710 wide with a 17 pixel scroll bar
    // leaves 710 - 580 - 17 - 4 = 109. Below 100 the column stops shrinking and the columns may
    // outgrow the list.
    lvdrive->GetColumn(5)->Width = std::max(100, lvdrive->Width() - others - GetSystemMetrics(SM_CXVSCROLL) - 4);
}

void TFrmDiskDefrag::TranslateColumns() {
    const wchar_t* const cols[6][2] = {{L"Volume", L"Volume"}, {L"Format", L"Format"}, {L"TotalSpace", L"Total Space"},
                                       {L"FreeSpace", L"FreeSpace"}, {L"Fragmented", L"Fragmented"},
                                       {L"Status", L"Status"}};
    for (int i = 0; i < lvdrive->GetColumnCount() && i < 6; ++i) lvdrive->GetColumn(i)->Caption = Tr(cols[i][0], cols[i][1]);
    lvdrive->Redraw();
}

// Clears the menu first, because ApplyLanguage can run again and would otherwise add the items
// twice.
void TFrmDiskDefrag::BuildMenu() {
    pmfunc->Clear();
    const wchar_t* const items[4][3] = {{L"PmDefrag", L"PmDefrag", L"Defragment"},
                                        {L"PmFullOpt", L"FullOpt", L"Full Optimisation"},
                                        {L"N2", nullptr, L"-"},
                                        {L"PmAnlyse", L"PmAnlyse", L"Analyze"}};
    for (const auto& it : items) {
        auto* m = new TKelmMenuItem();
        m->Name = it[0];
        // The separator has no translation key, so its "-" is taken as it stands.
        m->SetCaption(it[1] ? Tr(it[1], it[2]) : it[2]);
        const std::wstring name = it[0];
        // The job types used across the page are 0 for analysis, 1 for defragmenting and 2 for the
        // full optimisation. The name is captured by value because the handler outlives this loop.
        m->OnClick = [this, name](classlib::TObject*) { StartJobs(name == L"PmAnlyse" ? 0 : name == L"PmFullOpt" ? 2 : 1); };
        pmfunc->Add(m);
    }
}

void TFrmDiskDefrag::CreateEngine() {
    engine_ = std::make_unique<TDefragHelper>(Host().ProgramFolder(), EngineForTests);
    engine_->ProgramFolder = Host().ProgramFolder();
    engine_->OnBegin = [this](TDefragHelper*, TTaskItem* item) { JobStarted(item); };
    engine_->OnProgress = [this](TDefragHelper*, TTaskItem* item) { JobProgress(item); };
    engine_->OnJobDone = [this](TDefragHelper*, TTaskItem* item) { JobDone(item); };
    // The helper also reports the end after each failed job while the run goes on with the next
    // volume: only the end of the whole run (the helper no longer running) ends the page's run, so
    // no new run is offered and no shutdown counts down while a volume is still being worked on.
    engine_->OnFinish = [this](TDefragHelper* h) {
        if (h->Running) {
            UpdateRows();
            return;
        }
        AllJobsDone();
    };
    engine_->OnError = [](TDefragHelper*) {};   // the failure shows in the Status column
    engine_->Threaded = true;
    engine_->Priority = THREAD_PRIORITY_IDLE;
    // Has to be read before FillDrives, which sets the ticks from it. It stays empty when there is
    // no ini or no entry.
    savedList_ = Host().Ini() ? Host().Ini()->ReadString(L"Defrag", L"DiskDefragList", L"") : L"";
    FillDrives();
}

// The row only borrows the task: the pointer holds until the engine clears its tasks, which
// FillDrives does right after clearing the rows. A null row gives null.
TTaskItem* TFrmDiskDefrag::JobOf(const TKelmLvItem* row) const {
    return row ? static_cast<TTaskItem*>(row->Data) : nullptr;
}

// Rebuilds rows and tasks from the disk list and sets NoVolumeReason when no row results. Each
// volume that passes the checks gets one task and one row pointing to it.
void TFrmDiskDefrag::FillDrives() {
    if (!engine_) return;
    lvdrive->BeginUpdate();
    // Rows go before tasks, so that no row is left pointing at a cleared task.
    lvdrive->Clear();
    engine_->ClearTasks();
    // The disk list is read once and kept, both for later refills and for ConfirmSolidState.
    if (!disks_) disks_ = DiskListSource ? DiskListSource() : nullptr;
    int localDisks = 0;
    for (int d = 0; disks_ && d < disks_->Count(); ++d) {
        DiskInfo::THardDisk* disk = disks_->GetDisk(d);
        // Other media types are skipped and not counted, so localDisks tells "no suitable disk"
        // from "a disk, but no usable volume" when the reason is chosen below.
        if (disk->MediaType != 12 && disk->MediaType != 11) continue;
        ++localDisks;
        for (int p = 0; p < disk->Partitions.Count(); ++p) {
            DiskInfo::TPartition* part = disk->Partitions.GetPartition(p);
            std::wstring root = part->MountPath;
            if (root.empty()) continue;
            if (root.back() != L'\\') root += L'\\';
            // RootReachable, when set, replaces the real file system check.
            if (RootReachable ? !RootReachable(root) : GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES)
                continue;
            const std::wstring fs = classlib::UpperCase(part->FileSystem);
            // A substring test on the upper-case name, so FAT32 and exFAT pass as well as NTFS.
            if (fs.find(L"NTFS") == std::wstring::npos && fs.find(L"FAT") == std::wstring::npos) continue;
            const char letter = static_cast<char>(towupper(root[0]));
            TTaskItem* job = engine_->AddTask(0, letter, ShellDisplayName(root), part->FileSystem,
                                              static_cast<std::int64_t>(part->TotalBytes),
                                              static_cast<std::int64_t>(part->TotalFreeBytes), 0, -1);
            if (!job) continue;
            // A rotation rate of 1 is what ConfirmSolidState treats as solid state; such volumes
            // start unticked.
            job->Checked = disk->RotationRate != 1;
            TKelmLvItem* row = lvdrive->AddItem();
            row->Data = job;
            // A saved list overrides the default tick: "C;E" ticks C and E and unticks the rest,
            // whatever disk they are on. The next line copies the outcome back to the task.
            row->Checked = savedList_.empty() ? job->Checked : Contains(savedList_, root[0]);
            job->Checked = row->Checked;
            row->Caption = job->DisplayName;
            row->ImageIndex = 0;
            // The order fixes the indices used elsewhere: UpdateRows writes the fragmented share
            // to subitem 3 and the status to subitem 4, and StartJobs resets subitem 4.
            for (const std::wstring& text : {job->FileSystem, PublicFuns::FormatSizeText(job->TotalSize),
                                             PublicFuns::FormatSizeText(job->FreeSize), std::wstring(L"-"),
                                             std::wstring(L"-")}) {
                auto* s = new TKelmLvSubitem();
                s->Caption = text;
                row->AddSubItem(s);
            }
        }
    }
    lvdrive->EndUpdate();
    // The reasons go from the specific to the general: an entirely empty disk list names the step
    // that failed, disks of unsuitable types get the general text, and suitable disks without a
    // usable volume get the last one.
    if (lvdrive->GetItemCount() > 0) NoVolumeReason.clear();
    else if (localDisks == 0 && disks_ && disks_->Count() == 0)
        NoVolumeReason = NoDiskText(ListProblem);
    else if (localDisks == 0)
        NoVolumeReason = Tr(L"NoDiskFound", L"No volume can be defragmented: the system did not report any fixed or "
                                            L"removable disk to this program.");
    else
        NoVolumeReason = Tr(L"NoVolumeFound", L"No volume can be defragmented: no disk holds an NTFS or FAT volume "
                                              L"with a drive letter that can be reached.");
    imgtxt->Invalidate();
    pantop->Redraw();
    tmr1->SetEnabled(true);
    ShowButtons();
}

// Returns true when the run may go on. It matches each ticked task's drive letter with the mount
// paths on solid state disks and asks one question however many match; without a match, or without
// a disk list, it does not ask.
bool TFrmDiskDefrag::ConfirmSolidState() {
    if (!disks_) return true;
    bool solid = false;
    for (int i = 0; i < lvdrive->GetItemCount(); ++i) {
        const TTaskItem* job = JobOf(lvdrive->GetItem(i));
        if (!job || !job->Checked) continue;
        for (int d = 0; d < disks_->Count(); ++d) {
            DiskInfo::THardDisk* disk = disks_->GetDisk(d);
            if (disk->RotationRate != 1) continue;
            for (int p = 0; p < disk->Partitions.Count(); ++p) {
                const std::wstring mount = disk->Partitions.GetPartition(p)->MountPath;
                if (!mount.empty() && towupper(mount[0]) == static_cast<wchar_t>(job->Letter)) solid = true;
            }
        }
    }
    if (!solid) return true;
    return Host().ShowMessageBox(0, Tr(L"IsSSD", L"One or all selected drives seem to be solid state. Defragmentation "
                                                 L"may reduce its lifetime. Are you sure you want to continue?"),
                                 MB_YESNO) == IDYES;
}

// Returns true once the engine has accepted the run. It refuses before the engine exists, while a
// run is going on, or when the user declines the solid state question, which is not asked for an
// analysis.
bool TFrmDiskDefrag::StartJobs(int jobType) {
    if (!engine_ || running_) return false;
    if (CountdownRunning()) CancelShutdown();   // a new run never ends in the old run's shutdown
    if (jobType != 0 && !ConfirmSolidState()) return false;
    // The engine is told how many cells the map can show: 690 by 150 pixels with blocks of 10 give
    // 69 * 15 = 1035. The lower limit of 1 avoids a division by zero.
    const int bs = std::max(1, wdmap->BlockSize);
    const int cells = (wdmap->Width() / bs) * (wdmap->Height() / bs);
    if (cells != mapCells_) {
        mapCells_ = cells;
        mapCopy_.assign(static_cast<size_t>(std::max(0, cells)), 0);
    }
    for (int i = 0; i < lvdrive->GetItemCount(); ++i) {
        TKelmLvItem* row = lvdrive->GetItem(i);
        // Old results are cleared for ticked volumes alone; the others keep the status of their
        // last run.
        if (TTaskItem* job = JobOf(row); job && job->Checked && row->GetSubItemCount() >= 5) {
            row->GetSubItem(4)->Caption = L"-";
            job->EngineResult = 0;
            job->ErrorText.clear();
        }
    }
    // Set before Start so that callbacks and buttons already see a run in progress; it is taken
    // back if Start refuses.
    running_ = true;
    ShowButtons();
    if (!engine_->Start(jobType, std::max(1, mapCells_))) {
        running_ = false;
        ShowButtons();
        UpdateRows();
        return false;
    }
    return true;
}

// Only asks the engine to stop. The page counts as running until AllJobsDone clears the flag.
void TFrmDiskDefrag::Stop() {
    if (engine_) engine_->Stop();
}

// Runs for each volume. Sleep is allowed again in AllJobsDone, not after each volume, while
// critical_ is switched off by each JobDone.
void TFrmDiskDefrag::JobStarted(TTaskItem*) {
    PublicFuns::PreventSleep();
    critical_.SetActive(true);
    lvdrive->ClearSelection();
    lvdrive->Redraw();
    g1->SetPosition(0);
    g1->SetVisible(true);
    tmrdraw->SetEnabled(true);
    ShowButtons();
}

void TFrmDiskDefrag::JobProgress(TTaskItem* item) {
    const TProgressView p = ReadProgress(item->ProgressData);
    g1->SetPosition(std::min(10000, static_cast<int>(p.Percent * 100)));
    // Progress without a map leaves the last drawn map in place.
    if (p.Map && p.MapSize) DrawMap(p.Map, static_cast<int>(p.MapSize));
}

void TFrmDiskDefrag::JobDone(TTaskItem* item) {
    // Has to come first: the drawing below, later clicks on the row and the fragmented share all
    // read the task's ClusterMap.
    TDefragHelper::CopyClusterMap(*item);
    DrawMap(item->ClusterMap.data(), static_cast<int>(item->ClusterMap.size()));
    critical_.SetActive(false);
    g1->SetPosition(10000);
    UpdateRows();
}

void TFrmDiskDefrag::AllJobsDone() {
    PublicFuns::AllowSleep();
    critical_.SetActive(false);
    tmrdraw->SetEnabled(false);
    g1->SetVisible(false);
    running_ = false;
    UpdateRows();
    ShowButtons();
    // The box is read at the end of the run, so the user can still change it while the volumes are
    // being worked on. The running flag is already cleared here.
    if (chkshutdown->Checked()) StartCountdown();
}

// Defragment and Stop exclude each other, and during the countdown neither shows. Defragment stays
// visible but disabled while no row is ticked.
void TFrmDiskDefrag::ShowButtons() {
    bool any = false;
    for (int i = 0; i < lvdrive->GetItemCount(); ++i) any = any || lvdrive->GetItem(i)->Checked;
    btnDefrag->SetVisible(!running_ && !CountdownRunning());
    btnDefrag->SetEnabled(any);
    btnstop->SetVisible(running_);
    btnDefrag->Invalidate();
    btnstop->Invalidate();
}

// The computer is switched off only after a countdown the user can cancel; the shutdown itself goes
// through the power actions (forced, as the job list asked for it).
void TFrmDiskDefrag::StartCountdown() {
    countdownLeft_ = std::max(1, CountdownSeconds);
    pnlcountdown->SetVisible(true);
    ShowButtons();
    // Called while the timer is still off, so it shows the full number without counting down: from
    // 30, the label reads 30 at once and 29 after the first tick.
    CountdownStep();
    tmrcountdown->SetInterval(CountdownStepMs);
    tmrcountdown->SetEnabled(true);
}

void TFrmDiskDefrag::CountdownStep() {
    // A tick that arrives after a cancel finds 0 here and does nothing, so it cannot reach the
    // shutdown below.
    if (countdownLeft_ <= 0) return;
    if (tmrcountdown->Enabled()) --countdownLeft_;
    if (countdownLeft_ <= 0) {
        // The timer is stopped and the count cleared before the shutdown call, so that the call is
        // not repeated by another tick.
        tmrcountdown->SetEnabled(false);
        countdownLeft_ = 0;
        pnlcountdown->SetVisible(false);
        ShowButtons();
        PublicFuns::ShutdownComputer(true);
        return;
    }
    std::wstring text = PublicFuns::GetTranslation(L"DiskDefrag", L"ShutdownCountdown",
                                                   L"The computer will shut down in %d seconds.");
    const size_t p = text.find(L"%d");
    // The number is put in by hand, not through a format function, so a translation cannot break
    // the call. A text without %d, or with another percent sign after it, is replaced by the
    // English sentence.
    if (p == std::wstring::npos || text.find(L'%', p + 2) != std::wstring::npos)
        text = L"The computer will shut down in " + std::to_wstring(countdownLeft_) + L" seconds.";
    else
        text = text.substr(0, p) + std::to_wstring(countdownLeft_) + text.substr(p + 2);
    lblcountdown->SetCaption(text);
}

// Used by the Cancel button and by StartJobs. Setting the count to 0 is what makes a late
// CountdownStep return at once.
void TFrmDiskDefrag::CancelShutdown() {
    tmrcountdown->SetEnabled(false);
    countdownLeft_ = 0;
    pnlcountdown->SetVisible(false);
    ShowButtons();
}

// Gives the share of map cells with state 4 among all cells, so its precision depends on the map's
// size: 50 of 1000 cells give "5.00%". An empty map gives "0.00%" instead of dividing by zero.
std::wstring TFrmDiskDefrag::FragmentedShare(const std::vector<std::uint8_t>& map) {
    if (map.empty()) return Format2(0, L"%");
    const auto n = std::count(map.begin(), map.end(), static_cast<std::uint8_t>(4));
    return Format2(static_cast<double>(n) * 100.0 / static_cast<double>(map.size()), L"%");
}

void TFrmDiskDefrag::UpdateRows() {
    for (int i = 0; i < lvdrive->GetItemCount(); ++i) {
        TKelmLvItem* row = lvdrive->GetItem(i);
        TTaskItem* job = JobOf(row);
        if (!job || row->GetSubItemCount() < 5) continue;
        std::vector<std::uint8_t> map = job->ClusterMap;
        const TProgressView p = ReadProgress(job->ProgressData);
        // The stored map comes first; the engine's live map is used only for a running volume that
        // has none stored yet.
        if (map.empty() && job->JobState == jsRunning && p.Map && p.MapSize) map.assign(p.Map, p.Map + p.MapSize);
        // A failed job leaves the share shown before.
        if (!map.empty() && job->JobState != jsFailed) row->GetSubItem(3)->Caption = FragmentedShare(map);
        std::wstring status;
        // A negative engine result counts as a failure whatever the job state says, so it is
        // tested before the states.
        if (job->EngineResult < 0 || job->JobState == jsFailed)
            status = job->ErrorText.empty() ? std::wstring(L"Failed") : job->ErrorText;
        else
            switch (job->JobState) {
            case jsRunning: {
                const wchar_t* const ops[3][2] = {{L"Analying", L"Analyzing"}, {L"Defragmenting", L"Defragmenting"},
                                                  {L"Optimizing", L"Optimizing"}};
                // Keeps an unexpected operation number inside the three texts.
                const int op = std::clamp(p.Operation, 0, 2);
                // The percentage comes from the bar, which JobProgress sets for the volume being
                // worked on.
                status = Tr(ops[op][0], ops[op][1]) + L" " + Format2(g1->Position() / 100.0, L"%");
                break;
            }
            case jsAnalysed: status = Tr(L"Analyed", L"Analyzed"); break;
            case jsDefragmented: status = Tr(L"Defragmented", L"Defragmented"); break;
            case 4: case 5: case 6: status = Tr(L"Optimized", L"Optimized"); break;
            case jsStopped: status = PublicFuns::GetTranslation(L"FileErase", L"Aborted", L"Aborted"); break;
            default: break;
            }
        // A state without a text keeps what the cell shows, such as the "-" set when the run
        // started.
        if (!status.empty()) row->GetSubItem(4)->Caption = status;
    }
    // The status (a failure's reason may be long) takes what the other columns leave.
    PageKit::FitColumnsToTexts(lvdrive, 5, lvdrive->ImgCheck.Height() + 2 * lvdrive->MarginCheckBox);
}

// Copies the states to mapCopy_ and paints them. bytes must hold count entries; a null pointer
// stands for all zeros.
void TFrmDiskDefrag::DrawMap(const std::uint8_t* bytes, int count) {
    if (count != static_cast<int>(mapCopy_.size())) {
        // A different count resets the copy and rebuilds the map. bytes must not point into
        // mapCopy_ in this case, since assign may move the buffer.
        mapCopy_.assign(static_cast<size_t>(std::max(0, count)), 0);
        wdmap->Rebuild();
    }
    const int cells = wdmap->Columns() * wdmap->Rows();
    for (int i = 0; i < count; ++i) {
        const std::uint8_t b = bytes ? bytes[i] : 0;
        mapCopy_[static_cast<size_t>(i)] = b;
        // States beyond the visible cells are kept in the copy but not painted. The loop passes
        // false and the map is redrawn once at the end.
        if (i < cells) wdmap->SetBlockState(i, b, false);
    }
    wdmap->Redraw();
}

void TFrmDiskDefrag::SaveAndFree() {
    if (engine_ && engine_->Running) engine_->Stop();
    classlib::TMemIniFile* ini = Host().Ini();
    // Without an engine the list was never filled, so returning here keeps the saved letters from
    // being overwritten with an empty list.
    if (!ini || !engine_) return;
    std::wstring letters;
    for (int i = 0; i < lvdrive->GetItemCount(); ++i) {
        const TTaskItem* job = JobOf(lvdrive->GetItem(i));
        if (!job || !job->Checked) continue;
        // Builds the form that Contains splits again, for example "C;E".
        if (!letters.empty()) letters += L";";
        letters += static_cast<wchar_t>(job->Letter);
    }
    ini->WriteString(L"Defrag", L"DiskDefragList", letters);
    PublicFuns::SaveIniUnlessLocked(ini);
}
