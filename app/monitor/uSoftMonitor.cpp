#include "app/monitor/uSoftMonitor.h"

#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmListLook.h"
#include "app/AppArt.h"
#include "app/shell/PageKit.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"
#include "public/PublicFuns.h"
#include "public/UserShell.h"

using classlib::TBitmap32;
using classlib::TColor32;
using namespace kelm;
using classlib::TObject;
using uSoftUtils::TProcessItem;
using uSoftUtils::TProcessItemPtr;

namespace {

constexpr TColor kDark = 0x282828, kGrey = 0x8B8B8B, kOrange = 0x0071E4;

std::wstring SysMon(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"SysMon", key, def);
}

struct TColumnDef {
    const wchar_t *key, *built, *translated;
    int width;  // 0: the list's width - 550
};
const TColumnDef kColumnDefs[TfrmSoftMonitor::kColumns] = {
    {L"processName", L"Process Name", L"Process Name", 0}, {L"processpath", L"Location", L"Location", 280},
    {L"CPU", L"CPU", L"CPU", 70},                           {L"Memory", L"Memory", L"Memory", 70},
    {L"Recv", L"Recv Count", L"Recv Count", 70},           {L"Send", L"Send Count", L"Send Count", 70},
    {L"RecvS", L"Recv /S", L"Recv/s", 70},                 {L"SendS", L"Send /S", L"Send/s", 70},
    {L"User", L"User", L"User", 70},                        {nullptr, L"", L"", 40},
};

// The traffic-rule badge, 16 x 16: an orange disc with a white bar, edges smoothed.
TBitmap32 TrafficRuleBadge() {
    TBitmap32 b(16, 16);
    b.Clear(0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            int inside = 0, bar = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double px = x + (sx + 0.5) / 4 - 8, py = y + (sy + 0.5) / 4 - 8;
                    if (px * px + py * py <= 7.5 * 7.5) ++inside;
                    if (px >= -4.5 && px <= 4.5 && py >= -1.5 && py <= 1.5) ++bar;
                }
            if (!inside) continue;
            const int white = 255 * bar / 16;
            auto mix = [&](int base) { return static_cast<TColor32>((base * (255 - white) + 255 * white) / 255); };
            b.SetPixel(x, y, static_cast<TColor32>(inside * 255 / 16) << 24 | mix(0xE4) << 16 | mix(0x71) << 8 | mix(0x00));
        }
    return b;
}

int CompareText(const std::wstring& a, const std::wstring& b) {
    const int r = CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE);
    return r == CSTR_LESS_THAN ? -1 : r == CSTR_GREATER_THAN ? 1 : 0;
}
template <class T>
int Cmp(T a, T b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// The key comparison of one column (ascending); unknown traffic (-1) sorts lowest by itself.
int CompareBy(int column, const TProcessItem& a, const TProcessItem& b) {
    switch (column) {
    case 0: return CompareText(a.ExeName, b.ExeName);
    case 1: return CompareText(a.ImagePath, b.ImagePath);
    case 2: return Cmp(static_cast<long long>(std::floor(a.CpuUsage)), static_cast<long long>(std::floor(b.CpuUsage)));
    case 3: return Cmp(a.PrivateBytes, b.PrivateBytes);
    case 4: return Cmp(a.LastRecv, b.LastRecv);
    case 5: return Cmp(a.LastSent, b.LastSent);
    case 6: return Cmp(a.RecvPerRound, b.RecvPerRound);
    case 7: return Cmp(a.SentPerRound, b.SentPerRound);
    case 8: return CompareText(a.Owner, b.Owner);
    default: return 0;
    }
}

// A 32 x 32 picture of an icon, with its own alpha or, for an icon without one, its mask.
bool IconToBitmap(HICON icon, TBitmap32& out) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 32;
    bi.bmiHeader.biHeight = -32;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp) {
        DeleteDC(dc);
        return false;
    }
    HGDIOBJ old = SelectObject(dc, bmp);
    memset(bits, 0, 32 * 32 * 4);
    DrawIconEx(dc, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL);
    GdiFlush();
    out.SetSize(32, 32);
    const DWORD* px = static_cast<const DWORD*>(bits);
    bool alpha = false;
    for (int i = 0; i < 32 * 32; ++i) alpha = alpha || (px[i] >> 24) != 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            DWORD c = px[y * 32 + x];
            if (!alpha) c = (c & 0xFFFFFF) ? (c | 0xFF000000) : 0;
            out.SetPixel(x, y, c);
        }
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    return true;
}

TBitmap32 DropButtonCell(int state) {
    TBitmap32 b(17, 14);
    b.Clear(0);
    const TColor32 back = state == 0 ? 0xFFF4F4F4 : state == 1 ? 0xFFE3EEF9 : 0xFFC9DDF3;
    b.FillRectS(RECT{0, 0, 17, 14}, 0xFFB8C2CF);
    b.FillRectS(RECT{1, 1, 16, 13}, back);
    for (int i = 0; i < 4; ++i) b.FillRectS(RECT{5 + i, 5 + i, 12 - i, 6 + i}, 0xFF505050);
    return b;
}

}  // namespace

TfrmSoftMonitor::TfrmSoftMonitor(classlib::TComponent* owner, IPageHost& host)
    : TPageFrame(owner, L"frmSoftMonitor", &host) {
    uSoftware::StartSoftwareMonitor();
    Sampler = uSoftware::SoftwareMonitor();
    SetBounds(0, 0, 699, 485);
    Font().SetName(L"Tahoma");
    Font().SetSize(9);
    for (int i = 0; i < 3; ++i) buttonCells_[i] = DropButtonCell(i);

    dpnlpantop = PageKit::NewTopBar(this, this, 30, 0x00FBF8F6, 699);
    imghint = new TKelmImage(this);
    imghint->SetBounds(10, 7, 627, 20);
    imghint->SetParent(dpnlpantop);
    imghint->OnAfterDrawPaint = [this](TObject*, TBitmap32& dst, const RECT& r, RECT&) {
        try {
            DrawSummary(dst, r);
        } catch (...) {
        }
    };

    dpnlpnlbottom = PageKit::NewBottomBar(this, this, 455, 30, 699);
    auto* checkStyle = new TKelmCommonCtrlStyle(this);
    ApplyDefaultSkin(*checkStyle);
    ckSys = new TKelmCheckBox(this);
    ckSys->Name = L"ckSys";
    ckSys->SetCheckBoxStyle(checkStyle);
    ckSys->SetBounds(4, 6, 200, 20);
    ckSys->SetCaption(L"Display System Process");
    ckSys->SetParent(dpnlpnlbottom);
    ckSys->OnAfterChange = [this](TObject*) { ShowSystemRows(); };

    il1 = new TKelmBMP32List(this);
    il1->ImgWidth = 32;
    il1->ImgHeight = 32;
    il1->AddBitmap(AppArt::DefaultProgramIcon(), L"", false);
    li1 = new TKelmBMP32List(this);
    li1->ImgWidth = 16;
    li1->ImgHeight = 16;
    li1->AddBitmap(TrafficRuleBadge(), L"rule", false);

    lvProcess = new TKelmListView(this);
    ApplyDefaultSkin(*lvProcess, *new TKelmScrollStyle(this), *new TKelmScrollStyle(this));
    lvProcess->SetBounds(0, 30, 699, 425);
    lvProcess->SetAlign(classlib::TAlign::alClient);
    lvProcess->SetViewStyle(WvsReport);
    lvProcess->SetItemheight(45);
    lvProcess->SetHeaderHeight(22);
    lvProcess->SetHeaderStateCount(3);
    lvProcess->MultiSelect = true;
    lvProcess->HotTrack = true;
    lvProcess->MarginImageList = 8;
    lvProcess->SetBorderColor(classlib::clNone);
    lvProcess->SetImagelist(il1);
    lvProcess->SetParent(this);
    // The name and location columns take the room the list has (a maximised window too).
    lvProcess->OnResize = [this](TObject*) { FitNameColumns(); };
    lvProcess->OnHeadClickEvent = [this](TObject*, TKelmLvHeadItem*, int index) {
        TKelmLvHeadItem* c = lvProcess->GetColumn(index);
        if (c && c->CanSort) SortRows(index, c->SortArrow == 0 || c->SortArrow == 2);
    };
    lvProcess->OnItemDataDelete = [this](TObject*, TKelmLvItem* row) {
        records_.erase(row);
        if (hot_ == row) hot_ = nullptr;
        if (pressed_ == row) pressed_ = nullptr;
        if (menuRow_ == row) menuRow_ = nullptr;
    };
    lvProcess->OnAfterItemDraw = [this](TObject*, TBitmap32& dst, int, TKelmLvItem* row, bool&) {
        DrawFirstColumn(dst, row);
        if (row == lvProcess->MouseItemOver() || row == hot_ || row == pressed_) {
            const RECT b = ButtonRect(row);
            const int cell = row == pressed_ ? 2 : row == hot_ ? 1 : 0;
            dst.Draw(b, buttonCells_[cell].BoundsRect(), buttonCells_[cell]);
        }
    };
    lvProcess->OnItemMouseMove = [this](TObject*, TKelmLvItem* row, TShiftState, int x, int y) {
        const RECT b = ButtonRect(row);
        const bool inside = row && x >= b.left && x < b.right && y >= b.top && y < b.bottom;
        if (inside && hot_ != row) {
            TKelmLvItem* old = hot_;
            hot_ = row;
            if (old) lvProcess->RedrawItem(old, true);
            lvProcess->RedrawItem(row, true);
        } else if (!inside && hot_) {
            TKelmLvItem* old = hot_;
            hot_ = nullptr;
            lvProcess->RedrawItem(old, true);
        }
    };
    lvProcess->OnItemMouseDown = [this](TObject*, TKelmLvItem* row, TShiftState, int x, int y) {
        if (!hot_ || !row) return;
        const RECT b = ButtonRect(row);
        if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) {
            pressed_ = row;
            lvProcess->RedrawItem(row, true);
        }
    };
    lvProcess->OnItemMouseUP = [this](TObject*, TKelmLvItem* row, TShiftState, int x, int y) {
        TKelmLvItem* p = pressed_;
        pressed_ = nullptr;
        if (!p || p != row || !RecordOf(p)) return;
        const RECT b = ButtonRect(p);
        lvProcess->RedrawItem(p, true);
        if (x < b.left || x >= b.right || y < b.top || y >= b.bottom) return;
        menuRow_ = p;
        POINT pt;
        GetCursorPos(&pt);
        menuAt_ = pt;
        dpmn1->Popup(pt.x, pt.y, true);
    };

    auto* menuStyle = new TKelmPopupMenuStyle(this);
    auto* menuFonts = new TKelmFontStyle(this);
    dpmn1 = new TKelmPopupMenu(this);
    ApplyDefaultSkin(*dpmn1, *menuStyle, *menuFonts);
    dpmn1->ItemHeight = 22;
    // The row menu stays on the page: where it would pass the page's right or bottom edge it opens to
    // the left of or above the click, and never leaves the page's top-left corner.
    dpmn1->OnMenuShowPosition = [this](TObject*, int w, int h, int& left, int& top) {
        if (!HandleAllocated()) return;
        RECT page{};
        GetWindowRect(Handle(), &page);
        if (left + w > page.right) left = std::max<int>(page.left, menuAt_.x - w);
        if (top + h > page.bottom) top = std::max<int>(page.top, menuAt_.y - h);
    };

    tmrload = new classlib::TTimer(this);
    tmrload->SetEnabled(false);
    tmrload->SetInterval(1000);
    tmrload->OnTimer = [this](TObject*) {
        if (Sampler && lvProcess->Visible() && Visible()) RefreshProcesses();
    };

    TranslateControls();
    BuildColumns();
}

TfrmSoftMonitor::~TfrmSoftMonitor() {
    tmrload->SetEnabled(false);
    if (Sampler) Sampler->ShowDetails = false;
    lvProcess->OnItemDataDelete = nullptr;
}

// --- Texts --------------------------------------------------------------------------------------

void TfrmSoftMonitor::TranslateControls() {
    std::wstring face = PublicFuns::GetTranslationFont();
    if (face.empty()) face = L"Tahoma";
    const int size = PublicFuns::GetTranslationFontSize() > 0 ? PublicFuns::GetTranslationFontSize() : 9;
    const BYTE charset = static_cast<BYTE>(PublicFuns::GetTranslationCharset());
    Font().SetName(face);
    Font().SetSize(size);
    Font().SetCharset(charset);
    for (TFont* f : {&lvProcess->Font(), &lvProcess->HeaderFont, &ckSys->Font()}) {
        f->SetName(face);
        f->SetSize(size);
        f->SetCharset(charset);
    }
    ckSys->SetCaption(SysMon(L"ShowSysProcess", L"Display System Process"));
    ckSys->SetWidth(TextExtentOf(&ckSys->Font(), ckSys->Caption()).cx + 30);
    TranslateColumns();
    BuildPopupMenu();
}

void TfrmSoftMonitor::ApplyLanguage() {
    TranslateControls();
    Redraw();
}

void TfrmSoftMonitor::BuildColumns() {
    lvProcess->BeginUpdate();
    lvProcess->ClearColumns();
    for (int i = 0; i < kColumns; ++i) {
        TKelmLvHeadItem* c = lvProcess->AddColumn();
        const TColumnDef& d = kColumnDefs[i];
        c->Caption = d.key ? SysMon(d.key, d.built) : L"";
        c->Width = d.width ? d.width : std::max(lvProcess->Width() - 550, 120);
        c->CanSort = i < kColumns - 1;
        c->CanResize = i < 2;
        c->SortArrow = i == 0 ? 2 : 0;
    }
    FitColumnWidths();
    FitNameColumns();
    lvProcess->EndUpdate();
}

void TfrmSoftMonitor::FitNameColumns() {
    if (lvProcess->GetColumnCount() < kColumns || lvProcess->Width() <= 0) return;
    int others = 0;
    for (int i = 2; i < kColumns; ++i) others += lvProcess->GetColumn(i)->Width;
    const int free = lvProcess->ColumnsRoom(true) - others;
    // The name column as wide as its longest name needs (the icon and margins take 60 pixels), up to
    // half the list; the location takes the rest, never less than its least width (a narrow window
    // keeps its horizontal bar).
    TFont bold = lvProcess->Font();
    bold.OnChange = nullptr;
    bold.SetStyle(classlib::fsBold);
    int need = 0;
    for (int i = 0; i < lvProcess->GetItemCount(); ++i)
        if (const TProcessItem* r = RecordOf(lvProcess->GetItem(i)))
            need = std::max<int>(need, TextExtentOf(&bold, r->ExeName).cx + 60);
    nameNeed_ = need;
    const int least = 160, leastLocation = kColumnDefs[1].width;
    const int name = std::clamp(need, least, std::max(least, lvProcess->Width() / 2));
    const int location = std::max(leastLocation, free - name);
    if (lvProcess->GetColumn(0)->Width == name && lvProcess->GetColumn(1)->Width == location) return;
    lvProcess->GetColumn(0)->Width = name;
    lvProcess->GetColumn(1)->Width = location;
    lvProcess->Redraw();
}

void TfrmSoftMonitor::FitColumnWidths() {
    // The figure columns keep their width unless their caption needs more: the header draws it 8
    // pixels in and leaves room for the sort arrow.
    const int arrow = lvProcess->ImgHeaderArrow.Empty() ? 0 : lvProcess->ImgHeaderArrow.Width() / 2;
    for (int i = 2; i < kColumns - 1 && i < lvProcess->GetColumnCount(); ++i) {
        TKelmLvHeadItem* c = lvProcess->GetColumn(i);
        const int need = TextExtentOf(&lvProcess->HeaderFont, c->Caption).cx + 8 + 2 + arrow + 4;
        c->Width = std::max(kColumnDefs[i].width, need);
    }
}

void TfrmSoftMonitor::TranslateColumns() {
    for (int i = 0; i < kColumns && i < lvProcess->GetColumnCount(); ++i) {
        const TColumnDef& d = kColumnDefs[i];
        lvProcess->GetColumn(i)->Caption = d.key ? SysMon(d.key, d.translated) : L"";
    }
    FitColumnWidths();
}

void TfrmSoftMonitor::BuildPopupMenu() {
    dpmn1->Clear();
    const struct {
        const wchar_t *key, *def;
        int tag;
    } items[] = {{L"frmSoftMonitor.ppKillProc", L"End Process", 0}, {L"frmSoftMonitor.ppDetails", L"Detailed Info...", 2}};
    for (const auto& e : items) {
        auto* item = new TKelmMenuItem();
        item->SetCaption(SysMon(e.key, e.def));
        item->Tag = e.tag;
        const int tag = e.tag;
        item->OnClick = [this, tag](TObject*) { PopupMenuClick(menuRow_, tag); };
        dpmn1->Add(item);
    }
    dpmn1->OnBeforPopup = [this](TObject*, bool& canShow) {
        canShow = menuRow_ != nullptr;
        if (dpmn1->GetCount() > 1) dpmn1->GetItem(1)->Enabled = DetailsEnabled(menuRow_);
    };
}

// --- Showing ------------------------------------------------------------------------------------

void TfrmSoftMonitor::FormShow() {
    wasVisible_ = true;
    if (Sampler) Sampler->ShowDetails = true;
    tmrload->SetEnabled(true);
    if (Sampler) RefreshProcesses();
}

void TfrmSoftMonitor::FormHide() {
    if (Sampler) Sampler->ShowDetails = false;
    tmrload->SetEnabled(false);
}

void TfrmSoftMonitor::VisibleChanged() {
    TPageFrame::VisibleChanged();
    if (wasVisible_ && !Visible()) {
        wasVisible_ = false;
        FormHide();
    }
}

// --- Rows ---------------------------------------------------------------------------------------

TProcessItem* TfrmSoftMonitor::RecordOf(const TKelmLvItem* row) const {
    const auto it = records_.find(row);
    return it == records_.end() ? nullptr : it->second.get();
}

TKelmLvItem* TfrmSoftMonitor::RowOf(DWORD processId) const {
    for (int i = 0; i < lvProcess->GetItemCount(); ++i)
        if (TProcessItem* r = RecordOf(lvProcess->GetItem(i)); r && r->ProcessId == processId) return lvProcess->GetItem(i);
    return nullptr;
}

int TfrmSoftMonitor::IconOf(const std::wstring& path) {
    if (path.empty()) return 0;
    const int known = il1->IndexOfName(classlib::LowerCase(path));
    if (known >= 0) return known;
    int cell = 0;
    if (HICON icon = ExtractIconW(GetModuleHandleW(nullptr), path.c_str(), 0); icon && icon != reinterpret_cast<HICON>(1)) {
        TBitmap32 b;
        if (IconToBitmap(icon, b)) cell = il1->AddBitmap(b, classlib::LowerCase(path), false);
        DestroyIcon(icon);
    }
    return cell < 0 ? 0 : cell;
}

void TfrmSoftMonitor::AddProcessRow(const TProcessItemPtr& record, bool visible) {
    TKelmLvItem* row = lvProcess->AddItem();
    row->Visible = visible;
    records_[row] = record;
    row->Data = record.get();
    row->ImageIndex = IconOf(record->ImagePath);
    for (int i = 0; i < kColumns - 1; ++i) {
        auto* s = new TKelmLvSubitem();
        if (i == 0) s->Caption = record->ImagePath;
        if (i == 7) s->Caption = record->Owner;
        row->AddSubItem(s);
    }
}

void TfrmSoftMonitor::WriteCells(TKelmLvItem* row, const TProcessItem& r) {
    // A figure the system does not give shows as "-".
    const std::wstring cells[7] = {
        r.ImagePath,
        uSoftware::FormatCpuShare(r.CpuUsage),
        uSoftware::FormatProcessMemory(r),
        r.LastRecv < 0 ? L"-" : uSoftUtils::FormatMemorySize(r.LastRecv),
        r.LastSent < 0 ? L"-" : uSoftUtils::FormatMemorySize(r.LastSent),
        uSoftware::FormatSpeed(r.RecvPerRound),
        uSoftware::FormatSpeed(r.SentPerRound),
    };
    for (int i = 0; i < 7 && i < row->GetSubItemCount(); ++i) row->GetSubItem(i)->Caption = cells[i];
}

void TfrmSoftMonitor::RefreshProcesses() {
    if (!Sampler) return;
    lvProcess->BeginUpdate();
    {
        uSoftUtils::TProcessList& list = Sampler->LockProcessList();
        struct TUnlock {
            uSoftware::TSoftware* s;
            ~TUnlock() { s->UnlockProcessList(); }
        } unlock{Sampler};
        std::unordered_map<const TProcessItem*, const TProcessItemPtr*> live;
        live.reserve(list.size());
        for (const TProcessItemPtr& p : list)
            if (p) live.emplace(p.get(), &p);
        // Rows of records that left the list go; the next row is looked at without advancing.
        for (int i = 0; i < lvProcess->GetItemCount();) {
            TKelmLvItem* row = lvProcess->GetItem(i);
            if (!live.count(RecordOf(row))) {
                lvProcess->DeleteItem(row);
                continue;
            }
            ++i;
        }
        std::unordered_map<const TProcessItem*, bool> shown;
        shown.reserve(records_.size());
        for (const auto& r : records_) shown.emplace(r.second.get(), true);
        for (const TProcessItemPtr& p : list)
            if (p && !shown.count(p.get())) AddProcessRow(p, ckSys->Checked() || !p->IsSystem);
        for (int i = 0; i < lvProcess->GetItemCount(); ++i) {
            TKelmLvItem* row = lvProcess->GetItem(i);
            if (const TProcessItem* r = RecordOf(row)) WriteCells(row, *r);
        }
    }
    for (int i = 0; i < lvProcess->GetColumnCount(); ++i) {
        const TKelmLvHeadItem* c = lvProcess->GetColumn(i);
        if (c->CanSort && (c->SortArrow == 1 || c->SortArrow == 2)) {
            SortRows(i, c->SortArrow == 1);
            break;
        }
    }
    lvProcess->EndUpdate();
    // A longer name than any before widens the name column.
    int need = nameNeed_;
    TFont bold = lvProcess->Font();
    bold.OnChange = nullptr;
    bold.SetStyle(classlib::fsBold);
    if (lvProcess->GetItemCount() != namedRows_) {
        namedRows_ = lvProcess->GetItemCount();
        need = 0;
        for (int i = 0; i < namedRows_; ++i)
            if (const TProcessItem* r = RecordOf(lvProcess->GetItem(i)))
                need = std::max<int>(need, TextExtentOf(&bold, r->ExeName).cx + 60);
    }
    if (need != nameNeed_) FitNameColumns();
    imghint->Redraw();
}

void TfrmSoftMonitor::SortRows(int column, bool descending) {
    if (column < 0 || column >= kColumns - 1) return;
    lvProcess->Sort([this, column, descending](TKelmLvItem* a, TKelmLvItem* b) {
        const TProcessItem* ra = RecordOf(a);
        const TProcessItem* rb = RecordOf(b);
        if (!ra || !rb) return Cmp(ra != nullptr, rb != nullptr);
        int c = CompareBy(column, *ra, *rb);
        if (descending) c = -c;
        return c != 0 ? c : Cmp(ra->ProcessId, rb->ProcessId);
    });
}

void TfrmSoftMonitor::ClickColumn(int column) {
    TKelmLvHeadItem* c = lvProcess->GetColumn(column);
    if (!c) return;
    if (lvProcess->OnHeadClickEvent) lvProcess->OnHeadClickEvent(lvProcess, c, column);
    if (c->CanSort) {
        if (c->SortArrow == 0) {
            for (int i = 0; i < lvProcess->GetColumnCount(); ++i) lvProcess->GetColumn(i)->SortArrow = 0;
            c->SortArrow = 1;
        } else {
            c->SortArrow = c->SortArrow == 1 ? 2 : 1;
        }
    }
    lvProcess->Redraw();
}

void TfrmSoftMonitor::ShowSystemRows() {
    lvProcess->BeginUpdate();
    for (int i = 0; i < lvProcess->GetItemCount(); ++i) {
        TKelmLvItem* row = lvProcess->GetItem(i);
        const TProcessItem* r = RecordOf(row);
        row->Visible = ckSys->Checked() || !r || !r->IsSystem;
    }
    lvProcess->EndUpdate();
}

TfrmSoftMonitor::TCounts TfrmSoftMonitor::Counts() const {
    TCounts c;
    for (int i = 0; i < lvProcess->GetItemCount(); ++i) {
        const TProcessItem* r = RecordOf(lvProcess->GetItem(i));
        ++c.Total;
        if (r && r->IsSystem) ++c.System;
        else ++c.User;
    }
    return c;
}

// --- Row menu -----------------------------------------------------------------------------------

bool TfrmSoftMonitor::DetailsEnabled(const TKelmLvItem* row) const {
    const TProcessItem* r = RecordOf(row);
    return r && !r->ImagePath.empty();
}

void TfrmSoftMonitor::PopupMenuClick(TKelmLvItem* row, int tag) {
    TProcessItem* r = RecordOf(row);
    if (!r) return;
    if (tag == 0) {
        // Ending our own process would end the program without saving anything.
        if (r->ProcessId == GetCurrentProcessId()) {
            Host().ShowMessageBox(3, PublicFuns::GetTranslation(L"Message", L"KillSelfError",
                                                                L"This is the program's own process; it is not ended from here."),
                                  1);
            return;
        }
        if (uSoftUtils::EndProcessItem(r)) {
            Sleep(100);
        } else {
            Host().ShowMessageBox(3, PublicFuns::GetTranslation(L"Message", L"KillProcessError",
                                                                L"End of the process error possible cause is insufficient permissions"),
                                  1);
        }
        return;
    }
    if (tag == 2 && !r->ImagePath.empty()) ShowFileProperties()(Host().OwnerWindow(), r->ImagePath);
}

namespace {
// A file's properties are a verb on a document: shown by the user's own shell, as documents are
// opened, never by ours (which would look the verb up in the user's classes with our rights).
void OpenPropertiesSheet(HWND, const std::wstring& file) {
    UserShell::TOpenRequest r;
    r.Target = file;
    r.Directory = classlib::ExtractFilePath(file);
    r.Verb = L"properties";
    UserShell::Opener()->Open(r);
}
}  // namespace

std::function<void(HWND owner, const std::wstring& file)>& TfrmSoftMonitor::ShowFileProperties() {
    static std::function<void(HWND, const std::wstring&)> show = OpenPropertiesSheet;
    return show;
}

// --- Drawing ------------------------------------------------------------------------------------

RECT TfrmSoftMonitor::ButtonRect(const TKelmLvItem* row) const {
    if (!row || lvProcess->GetColumnCount() < kColumns) return RECT{0, 0, 0, 0};
    const RECT h = lvProcess->GetColumn(kColumns - 1)->HeadRect;
    const RECT r = row->ItemRect;
    const int top = r.top + (r.bottom - r.top - 14) / 2;
    return RECT{h.left, top, h.left + 17, top + 14};
}

void TfrmSoftMonitor::DrawFirstColumn(TBitmap32& dst, TKelmLvItem* row) {
    const TProcessItem* r = RecordOf(row);
    if (!r || lvProcess->GetColumnCount() == 0) return;
    const RECT ir = row->ItemRect;
    const int left = ir.left + 47;
    const int right = left + lvProcess->GetColumn(0)->Width - 60;
    TFont bold = lvProcess->Font();
    bold.OnChange = nullptr;
    bold.SetStyle(classlib::fsBold);
    bold.SetColor(kDark);
    TFont normal = lvProcess->Font();
    normal.OnChange = nullptr;
    normal.SetStyle(0);
    normal.SetColor(kGrey);
    const int h1 = TextExtentOf(&bold, L"Wg").cy, h2 = TextExtentOf(&normal, L"Wg").cy;
    const int top = ir.top + ((ir.bottom - ir.top) - (h1 + 2 + h2)) / 2;
    const unsigned fmt = tfLeft | tfSingleLine | tfEndEllipsis | tfNoPrefix;
    DrawTextOnBmp32(dst, &bold, RECT{left, top, right, top + h1}, r->ExeName, fmt);
    const std::wstring second = r->Description.empty() ? r->ProductName : r->Description;
    DrawTextOnBmp32(dst, &normal, RECT{left, top + h1 + 2, right, top + h1 + 2 + h2}, second, fmt);
    // A process the traffic driver holds a rule for: the badge on the icon's lower right corner.
    if (r->RuleFlag && li1->GetCount() > 0) li1->DrawTo(dst, ir.left + 8 + 32 - 16, ir.bottom - 16, 0, true);
}

namespace {
const wchar_t* const kSummaryText = L"Found %d processes: %d user processes and %d system processes.";
}  // namespace

std::vector<std::wstring> TfrmSoftMonitor::SummaryParts(const std::wstring& translated) {
    const std::wstring english = kSummaryText;
    const auto split = [](const std::wstring& t) {
        // As "(.*)%d(.*)%d(.*)%d+(.*)$": the last three "%d" split the text (the greedy first parts
        // reach as far right as they can); a run of "d" after the last one belongs to it.
        std::vector<size_t> at;
        for (size_t p = t.find(L"%d"); p != std::wstring::npos; p = t.find(L"%d", p + 1)) at.push_back(p);
        if (at.size() < 3) return std::vector<std::wstring>{};
        const size_t a = at[at.size() - 3], b = at[at.size() - 2], c = at[at.size() - 1];
        if (b < a + 2 || c < b + 2) return std::vector<std::wstring>{};
        size_t end = c + 2;
        while (end < t.size() && t[end] == L'd') ++end;
        return std::vector<std::wstring>{t.substr(0, a), t.substr(a + 2, b - a - 2), t.substr(b + 2, c - b - 2),
                                         t.substr(end)};
    };
    std::vector<std::wstring> parts = split(translated);
    return parts.empty() ? split(english) : parts;
}

void TfrmSoftMonitor::DrawSummary(TBitmap32& dst, const RECT& r) {
    const TCounts c = Counts();
    // The English text names one process in the singular.
    std::wstring summary = SysMon(L"TotalProcess", kSummaryText);
    if (summary == kSummaryText) {
        const auto word = [](int n) { return std::wstring(n == 1 ? L" process" : L" processes"); };
        summary = L"Found %d" + word(c.Total) + L": %d user" + word(c.User) + L" and %d system" + word(c.System) + L".";
    }
    const std::vector<std::wstring> parts = SummaryParts(summary);
    const int numbers[3] = {c.Total, c.User, c.System};
    TFont text = Font();
    text.OnChange = nullptr;
    text.SetStyle(0);
    text.SetColor(kDark);
    TFont number = text;
    number.SetStyle(classlib::fsBold);
    number.SetColor(kOrange);
    int x = r.left;
    const unsigned fmt = tfLeft | tfSingleLine | tfVCenter | tfNoPrefix;
    for (size_t i = 0; i < parts.size(); ++i) {
        DrawTextOnBmp32(dst, &text, RECT{x, r.top, r.right, r.bottom}, parts[i], fmt);
        x += TextExtentOf(&text, parts[i]).cx + 3;
        if (i < 3) {
            const std::wstring n = std::to_wstring(numbers[i]);
            DrawTextOnBmp32(dst, &number, RECT{x, r.top, r.right, r.bottom}, n, fmt);
            x += TextExtentOf(&number, n + L" ").cx + 3;
        }
    }
}
