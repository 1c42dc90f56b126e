#include "app/privacy/uDiskErase.h"

#include <algorithm>
#include <cmath>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmListLook.h"
#include "app/AppArt.h"
#include "app/shell/PageKit.h"
#include "app/shell/PageKitDrives.h"
#include "app/privacy/UShutDownNote.h"
#include "classlib/DateUtils.h"
#include "classlib/SafeFormat.h"
#include "classlib/SysUtils.h"
#include "public/GlobalFuncs.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"
#include "public/PublicFuns.h"
#include "public/ShellHelpers.h"
#include "system/uDiskEraserLib.h"

using namespace kelm;
using classlib::TColor;
using classlib::TObject;
using uDiskEraserLib::Eraser;

namespace {
const TColor kDark = 0x282828;
const TColor kGreen = 0x1E6D31;
const TColor kGrey = 0x8B8B8B;
const TColor kBlue = 0xA2661A;
const TColor kOrange = 0x0071E4;

std::wstring Tr(const std::wstring& section, const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(section, key, def);
}

TFontInfo Run(TColor colour, bool bold = false) {
    TFontInfo f;
    f.Color = colour;
    f.Size = 9;
    f.Style = bold ? classlib::fsBold : 0;
    return f;
}

struct TMethod {
    const wchar_t *Key, *Caption;
    int Passes;
};
const TMethod kMethods[4] = {{L"Rule1", L"Random Data 1 passes (Recommended)", 1},
                             {L"Rule2", L"DoD 5220.22-M 3 passes", 3},
                             {L"Rule3", L"Schneier's 7 passes", 7},
                             {L"Rule4", L"Guttmann 35 passes", 35}};

// 16 x 16 status pictures: 0 secure, 1 some, 2 many, 3 finished, 4 cancelled, 5.. busy frames.
TBitmap32 StatusPicture(int index) {
    TBitmap32 b(16, 16);
    b.Clear(0);
    classlib::TColor32 c = 0xFF3C9A2E;
    switch (index) {
    case 1: c = 0xFFE4A100; break;
    case 2: c = 0xFFD9412B; break;
    case 3: c = 0xFF3C9A2E; break;
    case 4: c = 0xFFE47100; break;
    default: break;
    }
    if (index >= 5) {
        // A ring of eight dots, one of them dark, turning with the frame.
        const int k = (index - 5) % 8;
        for (int i = 0; i < 8; ++i) {
            const double a = i * 3.14159265 / 4;
            const int x = 8 + static_cast<int>(std::lround(5 * std::cos(a))), y = 8 + static_cast<int>(std::lround(5 * std::sin(a)));
            b.FillRectS(RECT{x - 1, y - 1, x + 1, y + 1}, i == k ? 0xFF1A66A2 : 0xFFB9CFEE);
        }
        return b;
    }
    b.FillRectS(RECT{3, 3, 13, 13}, c);
    b.FillRectS(RECT{2, 4, 14, 12}, c);
    b.FillRectS(RECT{4, 2, 12, 14}, c);
    return b;
}

const TBitmap32& StatusPictureCell(int index) {
    static std::vector<TBitmap32> cells = [] {
        std::vector<TBitmap32> v;
        for (int i = 0; i < 20; ++i) {
            v.push_back(StatusPicture(i));
            v.back().DrawMode = classlib::TDrawMode::dmBlend;
        }
        return v;
    }();
    return cells[static_cast<size_t>(std::clamp(index, 0, 19))];
}

TBitmap32 DriveIcon(bool removable) {
    TBitmap32 b(16, 16);
    b.Clear(0);
    b.FillRectS(RECT{1, 5, 15, 12}, 0xFF6B7A8C);
    b.FillRectS(RECT{2, 6, 14, 11}, removable ? 0xFFB9CFEE : 0xFFD9DEE4);
    b.FillRectS(RECT{11, 9, 13, 10}, 0xFF3C9A2E);
    return b;
}
}  // namespace

TFrmDiskErase::TFrmDiskErase(classlib::TComponent* owner, IPageHost& host) : TPageFrame(owner, L"FrmDiskErase", &host) {
    SetBounds(0, 0, 710, 485);
    Font().SetName(L"Tahoma");
    Font().SetSize(9);
    LoadLibraryFn = [](const std::wstring& path) { return uDiskEraserLib::LoadEraserLibrary(path); };
    DiskSourceFn = [] { return uCheckDisk::PhysicalDisks(); };

    pantop = PageKit::NewToolTopStrip(this, this, 13);
    lblinfo = new TKelmColorLabel(this);
    lblinfo->SetBounds(83, 14, 600, 36);
    lblinfo->SetWordBreak(true);
    lblinfo->SetParent(pantop);
    g1 = PageKit::NewScanProgress(this, pantop, 83, 59, 380, 6);
    lbltime = new TKelmColorLabel(this);
    lbltime->SetBounds(469, 53, 220, 18);
    lbltime->SetParent(pantop);
    lbltime->Hide();

    pnlbottom = PageKit::NewBottomBar(this, this, 405, 80);
    lblerasemode = new TKelmLabel(this);
    lblerasemode->Name = L"lblerasemode";
    lblerasemode->SetBounds(33, 22, 100, 18);
    lblerasemode->Font().SetName(L"Tahoma");
    lblerasemode->Font().SetSize(9);
    lblerasemode->Font().SetColor(kDark);
    lblerasemode->SetCaption(L"Security:");
    lblerasemode->SetParent(pnlbottom);
    cbbEraseTimes = PageKit::NewCombobox(this, pnlbottom, 138, 19, 385, 25);
    BtnErase = PageKit::NewButton(this, pnlbottom, L"BtnErase", L"Start Erase", 545, 19, 130, 26);
    BtnErase->Font().SetStyle(classlib::fsBold);
    BtnErase->Anchors = classlib::akTop | classlib::akRight;
    BtnErase->OnClick = [this](TObject*) {
        if (running_) RequestStop();
        else StartErase();
    };
    auto* checkStyle = new TKelmCommonCtrlStyle(this);
    ApplyDefaultSkin(*checkStyle);
    chkshutdown = new TKelmCheckBox(this);
    chkshutdown->Name = L"chkshutdown";
    chkshutdown->SetCheckBoxStyle(checkStyle);
    chkshutdown->SetBounds(16, 52, 300, 20);
    chkshutdown->SetCaption(L"Shutdown after the operation finished.");
    chkshutdown->SetParent(pnlbottom);

    lvdisk = PageKit::NewReportList(this, 0, 75, 710, 330, 32, true);
    auto* drives = new TKelmBMP32List(this);
    drives->ImgWidth = 16;
    drives->ImgHeight = 16;
    drives->AddBitmap(DriveIcon(false), L"fixed", false);
    drives->AddBitmap(DriveIcon(true), L"removable", false);
    lvdisk->SetImagelist(drives);
    lvdisk->SetParent(this);
    lvdisk->OnResize = [this](TObject*) {
        if (lvdisk->GetColumnCount() == 4) {
            lvdisk->GetColumn(3)->Width = std::max(150, lvdisk->Width() - 420);
        }
    };
    // A drive the library cannot work on is never ticked (unticking is always allowed).
    lvdisk->OnItemChecking = [this](TObject*, TKelmLvItem* row, bool& allow) {
        allow = checksAllowed_ && (row->Checked || Supported(row->Data));
    };
    lvdisk->OnItemCheck = [this](TObject*, TKelmLvItem* row) {
        uDiskEraserLib::SetDiskChecked(row->Data, row->Checked);
        UpdateControls();
    };
    lvdisk->OnSubItemDraw = [this](TObject*, TBitmap32& dst, TKelmLvItem* row, int sub, bool&) {
        if (!row->Data || sub != 2 || sub >= row->GetSubItemCount()) return;
        const RECT r = row->GetSubItem(sub)->SubRect;
        const uDiskEraserLib::TDiskRecordState s = uDiskEraserLib::ReadDiskState(row->Data);
        int picture = -1;
        TColor colour = kDark;
        std::wstring text = StatusTextOf(row->Data);
        if (s.State == 0 || s.State == 2) {
            int frame = s.Frame < 5 || s.Frame >= 19 ? 5 : s.Frame + 1;
            uDiskEraserLib::SetDiskFrame(row->Data, frame);
            picture = frame;
        } else if (s.State == 1) {
            if (s.EraseDue && s.DeletedCount >= s.ManyThreshold && s.ManyThreshold > 0) picture = 2;
            else if (s.EraseDue && s.DeletedCount >= s.SomeThreshold && s.SomeThreshold > 0) picture = 1;
            else if (s.FileSystemKind == 0) colour = kGrey;
            else if (s.FileSystemKind >= 1 && s.FileSystemKind <= 3) colour = kBlue;
            else if (s.FileSystemKind == 4) picture = 0, colour = kGreen;
        } else if (s.State == 3) {
            picture = 3;
        } else if (s.State == 4) {
            picture = 4;
        }
        int x = r.left + 2;
        if (picture >= 0) {
            dst.Draw(x, r.top + (r.bottom - r.top - 16) / 2, StatusPictureCell(picture));
            x += 20;
        }
        TFont f;
        f.Assign(lvdisk->Font());
        f.SetColor(colour);
        DrawTextOnBmp32(dst, &f, RECT{x, r.top, r.right - 2, r.bottom}, text, tfVCenter | tfSingleLine | tfEndEllipsis);
    };

    tmr1 = new classlib::TTimer(this);
    tmr1->SetInterval(300);
    tmr1->SetEnabled(false);
    tmr1->OnTimer = [this](TObject*) {
        tmr1->SetEnabled(false);
        StartAnalysis();
    };
    tmrprocess = new classlib::TTimer(this);
    tmrprocess->SetInterval(500);
    tmrprocess->SetEnabled(false);
    tmrprocess->OnTimer = [this](TObject*) {
        if (g1->Visible() && percent_ >= 0) {
            g1->SetPosition(percent_);
            UpdateProgressTexts();
        }
    };
    tmrfenxi = new classlib::TTimer(this);
    tmrfenxi->SetInterval(100);
    tmrfenxi->SetEnabled(false);
    tmrfenxi->OnTimer = [this](TObject*) { lvdisk->Redraw(); };

    FillMethods();
    ShowIntro();
}

TFrmDiskErase::~TFrmDiskErase() {
    destroying_ = true;
    // The records outlive the page: none keeps a pointer to a text of the page.
    for (void* r : records_) uDiskEraserLib::SetDiskStatusText(r, nullptr);
}

const wchar_t* TFrmDiskErase::OwnText(const std::wstring& text) { return texts_.insert(text).first->c_str(); }

void TFrmDiskErase::FillMethods() {
    cbbEraseTimes->Clear();
    for (const TMethod& m : kMethods) {
        TKelmCboxItem* it = cbbEraseTimes->AddItem();
        it->Caption = Tr(L"DiskErase", m.Key, m.Caption);
        it->Value = std::to_wstring(m.Passes);
    }
    cbbEraseTimes->Setindex(0);
}

int TFrmDiskErase::PassesOfChoice() const {
    const TKelmCboxItem* it = cbbEraseTimes->SelectedItem();
    return it ? uDiskEraserLib::PassesFromChoice(it->Value) : 1;
}

bool TFrmDiskErase::Supported(void* record) {
    return record && uDiskEraserLib::ReadDiskState(record).FileSystemKind != 0;
}

std::wstring TFrmDiskErase::UnsupportedDrives() const {
    std::wstring letters;
    for (int i = 0; i < lvdisk->GetItemCount(); ++i) {
        void* record = lvdisk->GetItem(i)->Data;
        if (!record || Supported(record)) continue;
        if (!letters.empty()) letters += L", ";
        letters += std::wstring(1, uDiskEraserLib::ReadDiskRecord(record).Letter) + L":";
    }
    return letters;
}

void TFrmDiskErase::ShowIntro() {
    lblinfo->ClearText();
    // The intro is one run over two lines; the other lines are runs side by side on one line.
    lblinfo->SetWordBreak(true);
    // When no listed drive can be erased, the line says which and why instead.
    bool anySupported = false;
    for (int i = 0; i < lvdisk->GetItemCount(); ++i) anySupported = anySupported || Supported(lvdisk->GetItem(i)->Data);
    const std::wstring refused = UnsupportedDrives();
    if (!anySupported && !refused.empty()) {
        const std::wstring def = L"%s cannot be erased: its volume cannot be read directly here. Disk Eraser works on "
                                 L"NTFS and FAT volumes that the system lets it read.";
        lblinfo->AddText(classlib::SafeFormat(Tr(L"DiskErase", L"NoDriveSupported", def), def, {refused}), Run(kOrange));
        return;
    }
    lblinfo->AddText(Tr(L"Translation", L"FrmDiskErase.lblinfoex.caption",
                        L"Disk Eraser can protect your privacy by a complete removal of the deleted files in case some "
                        L"data recovery software will recover these files."),
                     Run(kDark));
}

void TFrmDiskErase::BuildColumns() {
    lvdisk->BeginUpdate();
    lvdisk->ClearColumns();
    const int widths[4] = {200, 100, 100, std::max(150, lvdisk->Width() - 420)};
    for (int w : widths) lvdisk->AddColumn()->Width = w;
    lvdisk->EndUpdate();
    TranslateColumns();
}

void TFrmDiskErase::TranslateColumns() {
    const wchar_t* defaults[4] = {L"Drives", L"Total Size", L"Free Size", L"Status"};
    for (int i = 0; i < 4 && i < lvdisk->GetColumnCount(); ++i)
        lvdisk->GetColumn(i)->Caption =
            Tr(L"Translation", L"FrmDiskErase.vstDisk.Columns[" + std::to_wstring(i) + L"]", defaults[i]);
    lvdisk->Redraw();
}

void TFrmDiskErase::ApplyLanguage() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    if (!face.empty()) BtnErase->Font().SetName(face);
    lblerasemode->SetCaption(Tr(L"Translation", L"FrmDiskErase.lblerasemode.caption", lblerasemode->Caption()));
    chkshutdown->SetCaption(Tr(L"Translation", L"FrmDiskErase.chkshutdown.caption", chkshutdown->Caption()));
    TFont f;
    f.Assign(lblerasemode->Font());
    chkshutdown->SetBounds(chkshutdown->Left(), chkshutdown->Top(),
                           static_cast<int>(TextExtentOf(&f, chkshutdown->Caption()).cx) + 30, chkshutdown->Height());
    const int chosen = cbbEraseTimes->Getindex();
    for (int i = 0; i < cbbEraseTimes->GetCount() && i < 4; ++i)
        cbbEraseTimes->GetItem(i)->Caption = Tr(L"DiskErase", kMethods[i].Key, kMethods[i].Caption);
    if (chosen >= 0) cbbEraseTimes->SetText(cbbEraseTimes->GetItem(chosen)->Caption);
    if (!running_) ShowIntro();
    TranslateColumns();
    UpdateControls();
}

void TFrmDiskErase::FormShow() {
    if (shownOnce_) return;
    shownOnce_ = true;
    checker_ = std::make_unique<uCheckDisk::TDiskChecker>(Host().DataFolder(), DiskSourceFn());
    ApplyLanguage();
    BuildColumns();
    bool ok = false;
    try {
        ok = LoadLibraryFn(Host().ProgramFolder() + L"VuskEraser.dll");
    } catch (const std::exception& e) {
        Host().ShowMessageBox(1, classlib::Utf8ToWide(e.what()), 4);
        return;
    }
    if (!ok || !Eraser().InitEraser) {
        Host().ShowMessageBox(1, L"Can not load libary, please reinstall the program to fix the issue.", 4);
        return;
    }
    loaded_ = true;
    Eraser().InitEraser(Handle());
    FillDrives();
    tmr1->SetEnabled(true);
}

bool TFrmDiskErase::IsEraseDue(wchar_t letter) const {
    classlib::TMemIniFile* ini = HasHost() ? Host().Ini() : nullptr;
    if (!ini) return true;
    classlib::TStringList keys;
    ini->ReadSection(L"DiskErase", keys);
    double latest = 0;
    for (const auto& key : keys) {
        if (key.find(letter) == std::wstring::npos) continue;
        latest = std::max(latest, ini->ReadFloat(L"DiskErase", key, 0));
    }
    return classlib::Now() - latest >= 1.0;
}

void TFrmDiskErase::FillDrives() {
    if (!Eraser().DiskCount || !Eraser().DiskItems) return;
    const int count = Eraser().DiskCount();
    if (count == 0) return;
    lvdisk->BeginUpdate();
    lvdisk->Clear();
    for (int i = 0; i < count; ++i) {
        void* record = Eraser().DiskItems(i);
        if (!record) continue;
        records_.insert(record);
        const uDiskEraserLib::TDiskRecordView v = uDiskEraserLib::ReadDiskRecord(record);
        uDiskEraserLib::SetDiskPageByte(record, IsEraseDue(v.Letter) ? 1 : 0);
        TKelmLvItem* row = lvdisk->AddItem();
        row->Checked = v.Checked && Supported(record);
        if (v.Checked && !row->Checked) uDiskEraserLib::SetDiskChecked(record, false);
        row->ImageIndex = v.DriveType == 2 ? 1 : v.DriveType == 3 ? 0 : -1;
        row->Caption = v.Caption ? v.Caption : std::wstring(1, v.Letter) + L":";
        row->Data = record;
        for (const std::wstring& t : {PublicFuns::FormatSizeText(v.Size1), PublicFuns::FormatSizeText(v.Size2), std::wstring()}) {
            auto* s = new TKelmLvSubitem();
            s->Caption = t;
            row->AddSubItem(s);
        }
    }
    lvdisk->EndUpdate();
    if (!running_) ShowIntro();
    UpdateControls();
}

void TFrmDiskErase::StartAnalysis() {
    if (!analysisStarted_ && Eraser().GetAllDelCount) {
        tmrfenxi->SetEnabled(true);
        Eraser().GetAllDelCount();
        analysisStarted_ = true;
    }
    if (checker_ && checker_->EntryCount() == 0) {
        checker_->ReadPartitionTables();
        checker_->CheckOverlaps();
        if (checker_->HasOverlap()) {
            UncheckAllDrives();
            partitionError_ = true;
            Host().ShowMessageBox(0, Tr(L"DiskErase", L"PartitionError",
                                        L"A serious mistake has been found in your partitions. Please check your "
                                        L"partitions by some disk utilits first."),
                                  4);
        }
    }
    UpdateControls();
}

void TFrmDiskErase::UncheckAllDrives() {
    for (int i = 0; i < lvdisk->GetItemCount(); ++i) {
        TKelmLvItem* row = lvdisk->GetItem(i);
        row->Checked = false;
        uDiskEraserLib::SetDiskChecked(row->Data, false);
    }
    lvdisk->Redraw();
}

void TFrmDiskErase::CheckRow(int index, bool checked) {
    TKelmLvItem* row = lvdisk->GetItem(index);
    if (!row || !checksAllowed_ || (checked && !Supported(row->Data))) return;
    row->Checked = checked;
    uDiskEraserLib::SetDiskChecked(row->Data, checked);
    UpdateControls();
}

void TFrmDiskErase::AnalyseDone() {
    tmrfenxi->SetEnabled(false);
    if (closeRequested_) {
        if (HWND h = Host().OwnerWindow()) PostMessageW(h, WM_CLOSE, 0, 0);
        return;
    }
    lvdisk->BeginUpdate();
    for (int i = 0; i < lvdisk->GetItemCount(); ++i) {
        TKelmLvItem* row = lvdisk->GetItem(i);
        const uDiskEraserLib::TDiskRecordState s = uDiskEraserLib::ReadDiskState(row->Data);
        if (!s.Analysed) continue;
        // After an overlap was found no drive is offered again.
        const bool check = !partitionError_ && s.DeletedCount > s.SomeThreshold && s.EraseDue && Supported(row->Data);
        row->Checked = check;
        uDiskEraserLib::SetDiskChecked(row->Data, check);
    }
    lvdisk->EndUpdate();
    UpdateControls();
}

void TFrmDiskErase::UpdateControls() {
    if (!checker_ || destroying_) return;
    cbbEraseTimes->SetEnabled(!running_);
    const int action = Eraser().GetCurAction ? Eraser().GetCurAction() : 0;
    bool anyChecked = false;
    for (int i = 0; i < lvdisk->GetItemCount(); ++i) anyChecked = anyChecked || lvdisk->GetItem(i)->Checked;
    BtnErase->SetEnabled(running_ || (anyChecked && !checker_->HasOverlap() && action != 1 && !partitionError_));
    BtnErase->SetCaption(running_ ? Tr(L"DiskErase", L"Stop", L"Stop") : Tr(L"DiskErase", L"Erase", L"Start Erase"));
    lbltime->SetVisible(running_);
    pantop->Redraw();
    pnlbottom->Redraw();
}

void TFrmDiskErase::StartErase() {
    if (running_ || !Eraser().StartEraseDisk) return;
    // One long job at a time in the whole program.
    if (Host().IsBusy()) {
        Host().ShowMessageBox(2, Tr(L"Message", L"Working", L"Please wait for the current task done, and try again."),
                              4);
        return;
    }
    std::wstring letters;
    for (int i = 0; i < lvdisk->GetItemCount(); ++i) {
        TKelmLvItem* row = lvdisk->GetItem(i);
        if (row->Checked) letters += uDiskEraserLib::ReadDiskRecord(row->Data).Letter;
    }
    if (letters.empty() || partitionError_ || (checker_ && checker_->HasOverlap())) return;
    if (Host().ShowMessageBox(3, Tr(L"DiskErase", L"ConfirmEraseDisk",
                                    L"It will take a while to scrub the disk. Please close all other applications and "
                                    L"prevent from the computer during this period. Do you want to continue?"),
                              3) != IDYES)
        return;
    // The library analyses (action 1): no run can start meanwhile.
    if (Eraser().GetCurAction && Eraser().GetCurAction() == 1) return;
    EraseStarted();
    letters_ = letters;
    // A start the library refuses at once leaves the page idle, not waiting for a run that never comes.
    if (Eraser().StartEraseDisk(letters_.c_str(), PassesOfChoice()) == 0) {
        running_ = false;
        EraseStopped();
    }
}

void TFrmDiskErase::EraseStarted() {
    Host().SetBusy(true);
    phase_ = 0;
    running_ = true;
    PublicFuns::PreventSleep();
    startTick_ = GetTickCount();
    g1->SetPosition(0);
    g1->Show();
    lblinfo->ClearText();
    lbltime->ClearText();
    percent_ = 0;
    baseline_ = -1;
    phaseLetter_.clear();
    tmrprocess->SetEnabled(true);
    tmrfenxi->SetEnabled(true);
    UpdateControls();
    checksAllowed_ = false;
}

std::int64_t TFrmDiskErase::FreeSpaceSecondsLeft(std::int64_t written, std::int64_t elapsedMs, std::int64_t freeSize) {
    if (elapsedMs <= 0) elapsedMs = 1;
    std::int64_t rate = written * 1000 / elapsedMs;
    if (rate <= 0) rate = 1;
    if (freeSize <= 0) return 1;
    const std::int64_t passesDone = written / freeSize;
    const std::int64_t inPass = written - passesDone * freeSize;
    return std::max<std::int64_t>(1, (freeSize - inPass) / rate);
}

void TFrmDiskErase::UpdateProgressTexts() {
    if (closeRequested_ || !Eraser().GetDiskObject) return;
    void* record = Eraser().GetDiskObject();
    if (!record) return;
    const uDiskEraserLib::TDiskRecordView v = uDiskEraserLib::ReadDiskRecord(record);
    const std::wstring letter(1, v.Letter);
    if (letter != phaseLetter_) {
        phase_ = -1;
        phaseLetter_ = letter;
        baseline_ = -1;
    }
    const std::wstring name = v.Caption ? v.Caption : letter + L":";
    const int step = Eraser().GetCurStep ? Eraser().GetCurStep() : 0;
    const DWORD now = GetTickCount();
    if (step != phase_) {
        phase_ = step;
        lblinfo->ClearText();
        lblinfo->SetWordBreak(false);
        if (step == 1 || step == 3) {
            const std::wstring def = step == 1 ? L"Erasing the deleted files on %s, please wait..."
                                               : L"Erasing the free space on %s, please wait...";
            const std::wstring fallback =
                step == 1 ? L"Erasing the deleted files on %s." : L"Erasing the free space on %s.";
            std::vector<std::wstring> parts =
                PageKit::SplitAround(Tr(L"DiskErase", step == 1 ? L"ErasingFor" : L"ErasingForDisk", def), L"s");
            if (parts.empty()) parts = PageKit::SplitAround(fallback, L"s");
            lblinfo->AddText(parts[0], Run(kDark));
            lblinfo->AddText(L" " + name, Run(kGreen, true));
            if (!parts[1].empty()) lblinfo->AddText(parts[1], Run(kDark));
        } else if (step == 2) {
            lblinfo->AddText(Tr(L"DiskErase", L"TempFileDeleting", L"Deleting temp files...") + L" ", Run(kDark));
            lblinfo->AddText(name, Run(kGreen));
        }
        phaseTick_ = now;
    }
    auto showLeft = [&](std::int64_t seconds) {
        lbltime->ClearText();
        lbltime->AddText(Tr(L"Message", L"LeftTime", L"Left time:") + L" ", Run(kDark));
        lbltime->AddText(PublicFuns::FormatDuration(seconds), Run(kGreen, true));
    };
    if (step == 1 || step == 2) {
        const DWORD gap = step == 1 ? 1000 : 500;
        if (now - updateTick_ > gap) {
            if (percent_ <= 0) {
                lbltime->ClearText();
                lbltime->AddText(Tr(L"Message", L"ELeftTime", L"Estimating..."), Run(kDark));
            } else {
                const double ms = static_cast<double>(now - phaseTick_);
                showLeft(std::max<std::int64_t>(1, std::llround(ms / percent_ * (100 - percent_) / 1000)));
            }
            updateTick_ = now;
        }
    } else if (step == 3) {
        GlobalFuncs::TIoCounters io{};
        GlobalFuncs::QueryProcessIo(GetCurrentProcess(), io);
        const std::int64_t count = static_cast<std::int64_t>(io.WriteTransferCount);
        if (baseline_ < 0) {
            baseline_ = count;
            baselineTick_ = now;
        } else if (now - baselineTick_ > 500) {
            showLeft(FreeSpaceSecondsLeft(count - baseline_, now - baselineTick_, v.Size2));
        }
    }
}

void TFrmDiskErase::SaveEraseTime() {
    classlib::TMemIniFile* ini = Host().Ini();
    if (!ini || letters_.empty()) return;
    try {
        ini->WriteFloat(L"DiskErase", letters_, classlib::Now());
        ini->UpdateFile();
    } catch (...) {
    }
}

void TFrmDiskErase::EraseFinished() {
    Host().SetBusy(false);
    tmrprocess->SetEnabled(false);
    tmrfenxi->SetEnabled(false);
    checksAllowed_ = true;
    const int step = Eraser().GetCurStep ? Eraser().GetCurStep() : 0;
    if (step == 3 || step == 4) {
        SaveEraseTime();
        g1->Hide();
        g1->SetPosition(0);
        BtnErase->Show();
        lbltime->ClearText();
        lblinfo->ClearText();
        lblinfo->SetWordBreak(false);
        lblinfo->AddText(Tr(L"DiskErase", L"EraseFinished", L"The erasion has been finished. Elapsed time: "),
                         Run(kDark));
        lblinfo->AddText(PublicFuns::FormatDuration((GetTickCount() - startTick_) / 1000), Run(kGreen, true));
        if (chkshutdown->Checked()) {
            if (!ShutDownNote) ShutDownNote = new TFrmShutDownNote(this, Host());
            bool ranOut = false;
            try {
                ranOut = ShutDownNote->Execute();
            } catch (...) {
                ranOut = !ShutDownNote->Cancelled();
            }
            if (ranOut) {
                PublicFuns::ShutdownComputer(true);
            } else {
                delete ShutDownNote;
                ShutDownNote = nullptr;
            }
        }
        UpdateControls();
    }
    PublicFuns::AllowSleep();
    if (closeRequested_)
        if (HWND h = Host().OwnerWindow()) PostMessageW(h, WM_CLOSE, 0, 0);
}

void TFrmDiskErase::EraseStopped() {
    Host().SetBusy(false);
    tmrprocess->SetEnabled(false);
    tmrfenxi->SetEnabled(false);
    g1->Hide();
    g1->SetPosition(0);
    lbltime->ClearText();
    lblinfo->ClearText();
    ShowIntro();
    lvdisk->Redraw();
    checksAllowed_ = true;
    UpdateControls();
    if (closeRequested_)
        if (HWND h = Host().OwnerWindow()) PostMessageW(h, WM_CLOSE, 0, 0);
}

void TFrmDiskErase::RequestStop() {
    if (Eraser().StopErase) Eraser().StopErase();
    PublicFuns::AllowSleep();
}

bool TFrmDiskErase::CloseQuery() {
    const int action = Eraser().GetCurAction ? Eraser().GetCurAction() : 0;
    if (action == 3 || action == 6 || action == 7) {
        RequestStop();
        closeRequested_ = true;
        return false;
    }
    return true;
}

std::wstring TFrmDiskErase::StatusTextOf(void* record) {
    const uDiskEraserLib::TDiskRecordState s = uDiskEraserLib::ReadDiskState(record);
    std::wstring text;
    bool known = true;
    switch (s.State) {
    case 0: text = Tr(L"Message", L"Analysing", L"Analysing..."); break;
    case 1:
        if (s.EraseDue && s.ManyThreshold > 0 && s.DeletedCount >= s.ManyThreshold)
            text = Tr(L"DiskErase", L"ManyFiles", L"Found many files recoverable.");
        else if (s.EraseDue && s.SomeThreshold > 0 && s.DeletedCount >= s.SomeThreshold)
            text = Tr(L"DiskErase", L"FewFiles", L"Found some files recoverable.");
        else if (s.FileSystemKind == 0) text = Tr(L"DiskErase", L"DoesNotSupport", L"Does not support this drive.");
        else if (s.FileSystemKind >= 1 && s.FileSystemKind <= 3)
            text = Tr(L"DiskErase", L"SkipAnalyse", L"Skip analysis (FAT drive)");
        else if (s.FileSystemKind == 4) text = Tr(L"DiskErase", L"Secure", L"Secure");
        else known = false;
        break;
    case 2: text = Tr(L"DiskErase", L"Erasing", L"Erasing..."); break;
    case 3: text = Tr(L"DiskErase", L"Finished", L"Erasion Finished"); break;
    case 4: text = Tr(L"DiskErase", L"Canceled", L"Canceled"); break;
    default: known = false; break;
    }
    if (!known) {
        const wchar_t* last = uDiskEraserLib::DiskStatusText(record);
        return last ? last : L"";
    }
    uDiskEraserLib::SetDiskStatusText(record, OwnText(text));
    return text;
}

void TFrmDiskErase::LibraryMessage(UINT message, WPARAM wParam) {
    switch (message) {
    case msg::WM_DISKERASE_PROGRESS: percent_ = static_cast<int>(wParam); break;
    case msg::WM_DISKERASE_START:
        if (!running_) EraseStarted();
        break;
    case msg::WM_DISKERASE_STOP:
        running_ = false;
        EraseStopped();
        break;
    case msg::WM_DISKERASE_FINISHED:
        running_ = false;
        baseline_ = -1;
        lvdisk->Redraw();
        EraseFinished();
        break;
    case msg::WM_DISKERASE_DONE:
        running_ = false;
        EraseFinished();
        lvdisk->Redraw();
        break;
    case msg::WM_DISKERASE_DISK_CHANGED: lvdisk->Redraw(); break;
    case msg::WM_DISKERASE_ANALYSE_DONE: AnalyseDone(); break;
    default: break;
    }
}

void TFrmDiskErase::WndProc(classlib::TMessage& m) {
    if (m.Msg >= msg::WM_DISKERASE_PROGRESS && m.Msg <= msg::WM_DISKERASE_ANALYSE_DONE) {
        LibraryMessage(m.Msg, m.WParam);
        m.Result = 0;
        return;
    }
    TPageFrame::WndProc(m);
}
