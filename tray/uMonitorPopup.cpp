/*
 * Fills a small borderless popup with one of two panels: processes ranked by memory or processor
 * use, or hardware temperatures as bars with a radio box each. The figures come through the
 * functions of TPopupSources, each tested before it is called, and DefaultSources ties them to the
 * program's monitors. ShowMonitorPopup leads the way: ShowPanel fills a panel and returns its
 * height, the height decides the popup's place, Place lays the panel out, and only then is the
 * window shown. Panels are made on first use and kept, since closing merely hides the form.
 */
#include "tray/uMonitorPopup.h"

#include <algorithm>
#include <cmath>

#include <shellapi.h>

#include "Controls/Kelm/DefaultSkin.h"
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmStyles.h"
#include "hardware/Hardware.h"
#include "public/LanguageTexts.h"
#include "public/uSoftware.h"
#include "public/uSoftware.h"
#include "tray/FloatPlacement.h"
#include "tray/TrayConfig.h"
#include "tray/TrayMemory.h"

using namespace classlib;
using namespace kelm;
using uSoftUtils::TProcessItem;
using uSoftUtils::TProcessList;

namespace uMonitorPopup {

namespace {
std::wstring Tr(const wchar_t* section, const wchar_t* key, const wchar_t* def)
{
    return PublicFuns::GetTranslation(section, key, def);
}

TFont PanelFont(int size, TColor colour, unsigned style = 0)
{
    TFont f;
    const std::wstring face = PublicFuns::GetTranslationFont();
    // An empty face and Arial both become Tahoma; another face from the translation is used as it
    // is.
    f.SetName(face.empty() || face == L"Arial" ? L"Tahoma" : face);
    f.SetSize(size);
    f.SetColor(colour);
    f.SetStyle(style);
    return f;
}

RECT WorkArea()
{
    // The whole primary screen is the starting value and stays in force if the system call fails.
    RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

const TBitmap32& TickStrip()
{
    // Built on first use and shared by all rows. The cells are square and lie side by side, so
    // Draw takes the strip's height as the cell width: cell 0 is unticked, cell 1 ticked.
    static const TBitmap32 strip = [] {
        TBitmap32 s = defaultskin::CheckBoxStrip(16);
        s.DrawMode = TDrawMode::dmBlend;
        s.CombineMode = TCombineMode::cmMerge;
        return s;
    }();
    return strip;
}

bool SensorTemperature(int kind, double& value)
{
    Hardware::THardware* hw = Hardware::HardwareInstance();
    if (!hw) return false;
    // The board delivers a list of readings, of which the first counts; the other kinds deliver a
    // single number. Zero or less is treated as no reading, and value may have been written even
    // when the result is false, so callers must go by the result.
    if (kind == Hardware::kSensorBoard) {
        MainBoard::TSenorArray temps;
        if (!hw->GetSensorValue(kind, 1, temps) || temps.empty()) return false;
        value = temps[0].Value;
        return value > 0;
    }
    double v = 0;
    if (!hw->GetSensorValue(kind, 0, v)) return false;
    value = v;
    return v > 0;
}
}  // namespace

// Binds the panels to the program's own monitors. FloatRedraw and SaveSettings are not set here,
// so whoever wants them has to supply them.
TPopupSources DefaultSources()
{
    TPopupSources s;
    s.Processes = [](TProcessList& out) {
        uSoftware::TSoftware* sw = uSoftware::SoftwareMonitor();
        if (!sw) return false;
        TProcessList& list = sw->LockProcessList();
        try {
            // The list is copied under the lock, so the panel can sort and read it later without
            // holding up the monitor. An exception from the copy is swallowed so that the unlock
            // below is still reached.
            out = list;
        } catch (...) {
        }
        sw->UnlockProcessList();
        return true;
    };
    s.Memory = [](TProcessItem& p) {
        // The private working set; where the system cannot list the working set, the commit charge
        // (0 when it gives neither).
        std::uint64_t bytes = 0;
        return uSoftUtils::ReadProcessMemoryFigure(p.Handle, bytes) ? bytes : std::uint64_t{0};
    };
    s.WatchProcesses = [](bool watch) {
        uSoftware::TSoftware* sw = uSoftware::SoftwareMonitor();
        // The exchange returns the former state, so a repeated call with the same value does
        // nothing, and only a change from off to on triggers the update.
        if (!sw || sw->WatchProcesses.exchange(watch) == watch) return;
        // A fresh list and figures for the first rows (the rounds left them out meanwhile).
        if (watch) sw->UpdateProcesses();
    };
    s.MemoryLoad = [] { return static_cast<int>(uSoftUtils::GetMemoryLoad()); };
    s.CpuLoad = [] {
        uSoftware::TSoftware* sw = uSoftware::SoftwareMonitor();
        if (!sw) return -1;
        const BYTE v = sw->CpuHistory.Loads[sw->CpuHistory.Pos];
        // A stored value above 100 is no percentage and becomes -1, which the panel shows as "-".
        return v > 100 ? -1 : static_cast<int>(v);
    };
    s.FreeMemory = [] { return TrayMemory::FreeUpMemory(); };
    s.EndProcess = [](TProcessItem& p) { return uSoftUtils::EndProcessItem(&p); };
    s.Temperature = SensorTemperature;
    s.HardwarePresent = [] { return Hardware::HardwareInstance() != nullptr; };
    s.RefreshHardware = [] {
        if (Hardware::THardware* hw = Hardware::HardwareInstance()) hw->Refresh(Hardware::kRefreshAll);
    };
    return s;
}

// Turns the process list into display rows: every entry gets a row, the rows are sorted, and the
// first nine entries are looked at. Kind kTipNone ranks and labels by memory, any other kind by
// processor share. Records may be null; they sort last and are dropped.
std::vector<TProcRow> BuildRows(const TProcessList& list, int kind, DWORD ownPid,
                                const std::function<std::uint64_t(TProcessItem&)>& memory)
{
    std::vector<TProcRow> all;
    for (const auto& p : list) {
        TProcRow r;
        r.Item = p;
        if (p) {
            r.Name = p->ExeName;
            // Read once per process here, so that the order, the shown text and the amount Speedup
            // adds up all rest on the same figure. Without a memory function the record's
            // PrivateBytes is used.
            r.Memory = memory ? memory(*p) : p->PrivateBytes;
        }
        all.push_back(std::move(r));
    }
    std::stable_sort(all.begin(), all.end(), [kind](const TProcRow& a, const TProcRow& b) {
        if (!a.Item || !b.Item) return a.Item && !b.Item;   // a missing record sorts last
        if (kind == TrayConfig::kTipNone) return a.Memory > b.Memory;
        return std::nearbyint(a.Item->CpuUsage - b.Item->CpuUsage) > 0;
    });
    std::vector<TProcRow> rows;
    int walked = 0;
    for (auto& r : all) {
        // Skipped entries count as well: with this program among the first nine, eight rows come
        // out, not nine.
        if (walked++ >= 9) break;
        if (!r.Item || r.Item->ProcessId == ownPid) continue;
        // A figure the system does not give shows as "-".
        if (kind == TrayConfig::kTipNone)
            r.Value = r.Memory ? uSoftUtils::FormatMemorySize(static_cast<std::int64_t>(r.Memory)) : L"-";
        else
            r.Value = uSoftware::FormatCpuShare(r.Item->CpuUsage);
        rows.push_back(std::move(r));
    }
    return rows;
}

// --- Memory and processor panel ------------------------------------------------------------------

TfrmMemoryProcList::TfrmMemoryProcList(TfrmMonitorPopup* popup, TPopupSources& src)
    : TKelmGraphicControl(popup), popup_(popup), src_(src)
{
    Name = L"frmMemoryProcList";
    SupportMouseOverDown = false;
    // The button and the timers get the popup as owner, not this panel. ShowPanel makes the button
    // a neighbour of the panel on the form, so it has to be placed, shown and hidden separately.
    btnSpeedup = new TKelmButton(popup);
    btnSpeedup->Name = L"btnSpeedup";
    ApplyDefaultSkin(*btnSpeedup);
    btnSpeedup->AutoSize = false;
    btnSpeedup->SetBounds(0, 0, 100, 30);
    btnSpeedup->SetCaption(L"Speedup");
    btnSpeedup->OnClick = [this](TObject*) { SpeedupClick(); };
    tmrSpeedup = new TTimer(popup);
    tmrSpeedup->SetEnabled(false);
    tmrSpeedup->SetInterval(50);
    tmrSpeedup->OnTimer = [this](TObject*) { SpeedupTick(); };
    // While this timer is enabled, Draw shows the released amount instead of the load. Its first
    // tick after three seconds switches it off and brings the load back.
    tmrShowMsg = new TTimer(popup);
    tmrShowMsg->SetEnabled(false);
    tmrShowMsg->SetInterval(3000);
    tmrShowMsg->OnTimer = [this](TObject*) {
        tmrShowMsg->SetEnabled(false);
        RedrawPanel();
    };
    ApplyTexts();
}

void TfrmMemoryProcList::ApplyTexts()
{
    // The processor list is titled by what its band shows: the processor usage.
    title_ = Kind == TrayConfig::kTipCpuUsage ? Tr(L"VuskTray", L"TIP_CPU_USE", L"CPU Usage")
                                              : Tr(L"Sysmon", L"TfrmMonitorPopup.lbl1_M", L"Memory usage");
    states_[0] = Tr(L"Sysmon", L"TfrmMemoryProcList.memstate1", L"Working well");
    states_[1] = Tr(L"Sysmon", L"TfrmMemoryProcList.memstate2", L"Running normally");
    states_[2] = Tr(L"Sysmon", L"TfrmMemoryProcList.memstate3", L"Running slow");
    released_ = Tr(L"Sysmon", L"TfrmMemoryProcList.OptimizationMem", L"Released %s");
    // During the animation the button keeps its "Speeding" caption; SpeedupTick sets the normal
    // one at the end.
    if (!tmrSpeedup->Enabled()) btnSpeedup->SetCaption(Tr(L"Sysmon", L"TfrmMemoryProcList.btnSpeedup", L"Speedup"));
}

const TBitmap32* TfrmMemoryProcList::IconFor(const std::wstring& path)
{
    if (path.empty()) return nullptr;
    // Results are cached by path, failures too: a file without an icon leaves an empty bitmap, so
    // it is not opened again at each redraw. The returned pointer refers to the cache and is not
    // the caller's to free.
    auto it = icons_.find(path);
    if (it == icons_.end()) {
        TBitmap32 bmp;
        HICON small = nullptr;
        if (ExtractIconExW(path.c_str(), 0, nullptr, &small, 1) > 0 && small) {
            // Drawn over the row's white, so the icon's mask and alpha need no plane of their own.
            bmp.SetSize(16, 16);
            bmp.Clear(0xFFFFFFFF);
            DrawIconEx(bmp.Handle(), 0, 0, small, 16, 16, 0, nullptr, DI_NORMAL);
            // GDI may still hold the drawing back, so it is flushed before the pixels are read
            // directly.
            GdiFlush();
            // GDI drawing does not keep the alpha byte reliable, so every pixel is made opaque:
            // 0x00123456 becomes 0xFF123456. Otherwise parts of the icon could vanish when
            // blended.
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) bmp.SetPixel(x, y, bmp.Pixel(x, y) | 0xFF000000u);
            DestroyIcon(small);
        }
        it = icons_.emplace(path, std::move(bmp)).first;
    }
    return it->second.Empty() ? nullptr : &it->second;
}

void TfrmMemoryProcList::RedrawPanel()
{
    Redraw();
    // The button's picture of what lies beneath it is taken anew from the panel just drawn.
    if (btnSpeedup->Visible() && btnSpeedup->Root && CanRedraw()) {
        btnSpeedup->UpdateBackground(true);
        btnSpeedup->Redraw();
    }
}

void TfrmMemoryProcList::Place(int left, int top, int width, int height)
{
    SetBounds(left, top, width, height);
    // The button shares the panel's parent, hence the added left and top. With left 5 and width
    // 240 it starts at 131, which leaves 14 pixels to the panel's right edge.
    btnSpeedup->SetBounds(left + width - 100 - 14, top + (kBandHeight - 30) / 2, 100, 30);
}

// Reloads the rows for a kind and returns the height they need, with room for one row more than
// there are. Without a list it returns 0, not a negative value, so ShowMonitorPopup still opens
// the popup, with no rows.
int TfrmMemoryProcList::FillList(int kind)
{
    Kind = kind;
    ApplyTexts();
    Rows.clear();
    TProcessList list;
    if (!src_.Processes || !src_.Processes(list)) return 0;
    Rows = BuildRows(list, kind, GetCurrentProcessId(), src_.Memory);
    RedrawPanel();
    return (static_cast<int>(Rows.size()) + 1) * kItemHeight + kUpperHeight;
}

// The box in the panel's own coordinates, as MouseDown gets them; Draw adds the root offset. It
// starts 38 pixels from the right edge, just past the value column that ends at 42, and is centred
// in the row's height.
RECT TfrmMemoryProcList::TickBox(int row) const
{
    const int w = Width();
    const int top = kUpperHeight + row * kItemHeight + (kItemHeight - 16) / 2;
    const int left = w - 40 + 2;
    return RECT{left, top, left + 16, top + 16};
}

void TfrmMemoryProcList::ToggleRow(int row)
{
    if (row < 0 || row >= static_cast<int>(Rows.size())) return;
    Rows[static_cast<size_t>(row)].Ticked = !Rows[static_cast<size_t>(row)].Ticked;
    RedrawPanel();
}

void TfrmMemoryProcList::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    TKelmGraphicControl::MouseDown(b, s, x, y);
    // Tick boxes are drawn only in the memory list, so clicks in the processor list must not tick
    // anything unseen.
    if (b != TMouseButton::mbLeft || Kind != TrayConfig::kTipNone) return;
    for (int i = 0; i < static_cast<int>(Rows.size()); ++i) {
        const RECT r = TickBox(i);
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) ToggleRow(i);
    }
}

// Ends the ticked processes, trims memory and then starts a counting animation. The work is
// finished before the first tick; the animation only leads the number from the load before to the
// load after.
void TfrmMemoryProcList::SpeedupClick()
{
    btnSpeedup->SetCaption(Tr(L"Sysmon", L"TfrmMemoryProcList.btnSpeedup_1", L"Speeding"));
    // Disabled until SpeedupTick finishes, so a second click cannot start another run over the
    // same rows.
    btnSpeedup->SetEnabled(false);
    const int start = src_.MemoryLoad ? src_.MemoryLoad() : 0;
    Released = 0;
    const DWORD own = GetCurrentProcessId();
    for (auto& r : Rows) {
        if (!r.Ticked || !r.Item || r.Item->ProcessId == own) continue;
        if (src_.EndProcess) src_.EndProcess(*r.Item);
        // A process that could not be ended still counts, as the user asked for its memory.
        Released += static_cast<std::int64_t>(r.Memory);
    }
    // What the trim freed; less memory free afterwards counts as nothing.
    if (src_.FreeMemory) Released += std::max<std::int64_t>(src_.FreeMemory(), 0);
    AfterLoad = src_.MemoryLoad ? src_.MemoryLoad() : 0;
    const int total = start + AfterLoad;
    // The count takes start + AfterLoad steps and should last about 1.5 seconds. With 60 before
    // and 40 after, that is 100 steps of 15 ms. A total of zero would divide by zero, so it gets a
    // fixed 15.
    tmrSpeedup->SetInterval(total > 0 ? static_cast<unsigned>(std::max(1L, std::lround(1500.0 / total))) : 15);
    AniValue = start;
    tmrSpeedup->SetEnabled(true);
    RedrawPanel();
}

// Counts from the starting load through zero to minus AfterLoad, and Draw shows the absolute
// value. From 60 to 40 the display runs 60, 59, down to 0 and up to 39; the step that reaches -40
// ends the run.
void TfrmMemoryProcList::SpeedupTick()
{
    --AniValue;
    if (AniValue <= -AfterLoad) {
        tmrSpeedup->SetEnabled(false);
        btnSpeedup->SetEnabled(true);
        btnSpeedup->SetCaption(Tr(L"Sysmon", L"TfrmMemoryProcList.btnSpeedup", L"Speedup"));
        // The timer is already off here, so ApplyTexts inside FillList may set the caption again.
        // The returned height is not used: the popup keeps its size even if the list has become
        // shorter.
        FillList(Kind);
        // Enabled after the refill, so the message's three seconds start with the new list in
        // place; the rebuild follows for the same reason.
        tmrShowMsg->SetEnabled(true);
        if (popup_) popup_->Rebuild();
        return;
    }
    RedrawPanel();
}

void TfrmMemoryProcList::Draw(TBitmap32& buf)
{
    if (!CanRedraw() || buf.Empty()) return;
    const RECT R = GetRootRect();
    const int w = Width();
    // The band: a blue gradient with the title, the load and the state.
    defaultskin::VerticalGradient(buf, RECT{R.left, R.top, R.right, R.top + kBandHeight}, 0xFF2F86E0, 0xFF1C5FB4);
    const TFont title = PanelFont(9, clWhite, fsBold);
    DrawTextOnBmp32(buf, &title, RECT{R.left + 14, R.top + 8, R.right - 10, R.top + 26}, title_, tfLeft | tfSingleLine | tfEndEllipsis);
    const int m = kBandHeight / 2;
    if (tmrShowMsg->Enabled()) {
        std::wstring text = released_;
        const size_t at = text.find(L"%s");
        const std::wstring size = uSoftUtils::FormatMemorySize(Released < 0 ? -Released : Released);
        if (at != std::wstring::npos) text.replace(at, 2, size);
        else text = L"Released " + size;
        // Nothing released is said so, not shown as a release of nothing.
        if (Released <= 0) text = Tr(L"VuskTray", L"TfrmPopupWnd.msgNothing", L"No memory could be freed");
        const TFont f = PanelFont(10, clWhite);
        // Left of the button, wrapped where it is narrow.
        const int right = std::min<int>(R.left + 150, btnSpeedup->Left() - Left() + R.left - 6);
        DrawTextOnBmp32(buf, &f, RECT{R.left + 20, R.top + 44, right, R.top + 100}, text, tfLeft | tfWordBreak);
    } else {
        // The processor list shows the processor load; the memory list the memory load, or the
        // count of the Speedup animation while it runs.
        int v = 0;
        if (Kind == TrayConfig::kTipCpuUsage) v = src_.CpuLoad ? src_.CpuLoad() : -1;
        else v = tmrSpeedup->Enabled() ? std::abs(AniValue) : (src_.MemoryLoad ? src_.MemoryLoad() : 0);
        // A negative value stands for an unknown load: it shows as "-", without percent sign and
        // without a state text, since MemoryStateIndex is asked only for real loads.
        const std::wstring num = v < 0 ? L"-" : std::to_wstring(v);
        const TFont big = PanelFont(33, clWhite);
        const SIZE e = TextExtentOf(&big, num);
        const RECT nr{R.left + 30, R.top + m - 35, R.left + 90, R.top + m + 25};
        DrawTextOnBmp32(buf, &big, nr, num, tfRight | tfVCenter | tfSingleLine);
        const TFont pct = PanelFont(16, clWhite);
        if (v >= 0)
            DrawTextOnBmp32(buf, &pct, RECT{nr.right, nr.top + 5, nr.right + 20, nr.bottom + 5}, L"%",
                            tfLeft | tfVCenter | tfSingleLine);
        (void)e;
        const TFont st = PanelFont(9, clWhite);
        if (v >= 0)
            DrawTextOnBmp32(buf, &st, RECT{R.left + 10, R.top + m + 26, R.left + 130, R.top + m + 44},
                            states_[TrayMemory::MemoryStateIndex(v)], tfCenter | tfSingleLine | tfEndEllipsis);
    }
    // The list.
    buf.FillRectS(RECT{R.left, R.top + kBandHeight, R.right, R.bottom}, 0xFFFFFFFF);
    const TFont rowFont = PanelFont(8, 0x282828);
    const TFont valFont = PanelFont(8, 0x0071E4);
    for (int i = 0; i < static_cast<int>(Rows.size()); ++i) {
        const TProcRow& r = Rows[static_cast<size_t>(i)];
        // The same row formula as in TickBox; the two must change together, or clicks would miss
        // the boxes drawn here.
        const int top = R.top + kUpperHeight + i * kItemHeight;
        if (i > 0) buf.FillRectS(RECT{R.left + 8, top, R.right - 8, top + 1}, 0xFFEDEDED);
        if (const TBitmap32* icon = r.Item ? IconFor(r.Item->ImagePath) : nullptr)
            buf.Draw(R.left + 8, top + (kItemHeight - 16) / 2, *icon);
        DrawTextOnBmp32(buf, &rowFont, RECT{R.left + 30, top, R.left + w - 100, top + kItemHeight}, r.Name,
                        tfLeft | tfVCenter | tfSingleLine | tfEndEllipsis | tfNoPrefix);
        DrawTextOnBmp32(buf, &valFont, RECT{R.left + w - 100, top, R.left + w - 42, top + kItemHeight}, r.Value,
                        tfRight | tfVCenter | tfSingleLine);
        if (Kind == TrayConfig::kTipNone) {
            const RECT box = TickBox(i);
            const TBitmap32& strip = TickStrip();
            const int cw = strip.Height(), cell = r.Ticked ? 1 : 0;
            buf.Draw(RECT{R.left + box.left, R.top + box.top, R.left + box.left + cw, R.top + box.top + cw},
                     RECT{cell * cw, 0, (cell + 1) * cw, cw}, strip);
        }
    }
}

// --- Temperature panel ---------------------------------------------------------------------------

TfrmTempList::TfrmTempList(TfrmMonitorPopup* popup, TPopupSources& src) : TKelmGraphicControl(popup), popup_(popup), src_(src)
{
    Name = L"frmTempList";
    SupportMouseOverDown = false;
    style_ = new TKelmCommonCtrlStyle(popup);
    ApplyDefaultSkin(*style_);
    // Each box carries its kind in Tag, which Pick receives when the box becomes checked. Being
    // unchecked is ignored, so changing from one box to another stores only the new choice.
    auto box = [&](const wchar_t* name, int tag) {
        auto* b = new TKelmCheckBox(popup);
        b->Name = name;
        b->Tag = tag;
        b->RadioItem = true;
        b->SetCheckBoxStyle(style_);
        b->SetBounds(0, 0, 120, 20);
        b->OnAfterChange = [this, b](TObject*) {
            if (b->Checked()) Pick(static_cast<int>(b->Tag));
        };
        return b;
    };
    ckbxCPU = box(L"ckbxCPU", TrayConfig::kTipCpuTemp);
    ckbxGPU = box(L"ckbxGPU", TrayConfig::kTipGpu);
    ckbxHd = box(L"ckbxHd", TrayConfig::kTipDisk);
    ckbxMb = box(L"ckbxMb", TrayConfig::kTipBoard);
    ApplyTexts();
}

TKelmCheckBox* TfrmTempList::BoxFor(int kind) const
{
    switch (kind) {
    case TrayConfig::kTipCpuTemp: return ckbxCPU;
    case TrayConfig::kTipGpu: return ckbxGPU;
    case TrayConfig::kTipDisk: return ckbxHd;
    case TrayConfig::kTipBoard: return ckbxMb;
    default: return nullptr;
    }
}

void TfrmTempList::ApplyTexts()
{
    title_ = Tr(L"Sysmon", L"TfrmMonitorPopup.lbl1_T", L"Hardware component temperature");
    ckbxCPU->SetCaption(Tr(L"Sysmon", L"TfrmMonitorPopup.lblCpu.caption", L"CPU"));
    ckbxGPU->SetCaption(Tr(L"Sysmon", L"TfrmMonitorPopup.lblGpu.caption", L"GPU"));
    ckbxMb->SetCaption(Tr(L"Sysmon", L"TfrmMonitorPopup.lblBoard.caption", L"MainBoard"));
    ckbxHd->SetCaption(Tr(L"Sysmon", L"TfrmMonitorPopup.lblhdd.caption", L"Hard Disk"));
}

int TfrmTempList::FillList()
{
    // -1 tells ShowPanel that there is no hardware source, and the popup is then not shown at all.
    // No readings from a source that is present still gives a panel, with only its title.
    if (src_.HardwarePresent && !src_.HardwarePresent()) return -1;
    Kinds.clear();
    Values.clear();
    // One refresh before the loop, so all readings below come from the same round.
    if (src_.RefreshHardware) src_.RefreshHardware();
    const int order[] = {TrayConfig::kTipCpuTemp, TrayConfig::kTipBoard, TrayConfig::kTipDisk, TrayConfig::kTipGpu};
    for (int kind : order) {
        double v = 0;
        const bool has = src_.Temperature && src_.Temperature(kind, v) && v > 0;
        TKelmCheckBox* b = BoxFor(kind);
        // Only kinds with a reading above zero get a visible box. Kinds and Values grow together,
        // so the same index in both means the same row for Place, ReadValues and Draw.
        b->SetVisible(has);
        if (!has) continue;
        Kinds.push_back(kind);
        Values.push_back(v);
        b->SetChecked((TrayConfig::Config().ShowTipS & kind) != 0);
    }
    ApplyTexts();
    // Each row takes 50 pixels, so three sensors need 150 plus the title and 10 pixels of margin.
    return 50 * static_cast<int>(Kinds.size()) + kTitleHeight + 10;
}

void TfrmTempList::ReadValues()
{
    for (size_t i = 0; i < Kinds.size(); ++i) {
        double v = 0;
        // A failed reading leaves the former value in place, so a row neither disappears nor drops
        // to zero.
        if (src_.Temperature && src_.Temperature(Kinds[i], v)) Values[i] = v;
    }
    Redraw();
}

void TfrmTempList::Place(int left, int top, int width, int height)
{
    SetBounds(left, top, width, height);
    for (size_t i = 0; i < Kinds.size(); ++i) {
        TKelmCheckBox* b = BoxFor(Kinds[i]);
        // The row height of 50 and the offset of 2 match Draw. The box ends 84 pixels before the
        // right edge, clear of the temperature text that starts at 70.
        b->SetBounds(left + 16, top + kTitleHeight + static_cast<int>(i) * 50 + 2, width - 100, 20);
    }
}

void TfrmTempList::Pick(int tag)
{
    TrayConfig::TConfig& cfg = TrayConfig::Config();
    // Clears the four temperature flags before setting the new one, so only one temperature stays
    // chosen while the other flags of ShowTipS are kept.
    cfg.ShowTipS = (cfg.ShowTipS & ~(TrayConfig::kTipDisk | TrayConfig::kTipBoard | TrayConfig::kTipCpuTemp | TrayConfig::kTipGpu)) | tag;
    cfg.ShowTipS = TrayConfig::ValidShowTipS(cfg.ShowTipS);
    if (src_.FloatRedraw) src_.FloatRedraw();
    if (src_.SaveSettings) src_.SaveSettings();
}

void TfrmTempList::Draw(TBitmap32& buf)
{
    if (!CanRedraw() || buf.Empty()) return;
    const RECT R = GetRootRect();
    const int w = Width();
    defaultskin::VerticalGradient(buf, RECT{R.left, R.top, R.right, R.top + kTitleHeight}, 0xFF2F86E0, 0xFF1C5FB4);
    // The title in full: a smaller size where the panel is narrow.
    TFont title = PanelFont(9, clWhite, fsBold);
    // The size goes down from 9 one step at a time, to 6 at the lowest; a title still too wide
    // there is cut with an ellipsis.
    for (int size = 9; size > 6 && TextExtentOf(&title, title_).cx > w - 24; --size) title.SetSize(size - 1);
    DrawTextOnBmp32(buf, &title, RECT{R.left + 14, R.top, R.right - 10, R.top + kTitleHeight}, title_,
                    tfLeft | tfVCenter | tfSingleLine | tfEndEllipsis);
    buf.FillRectS(RECT{R.left, R.top + kTitleHeight, R.right, R.bottom}, 0xFFFFFFFF);
    const TFont val = PanelFont(8, 0x282828);
    for (size_t i = 0; i < Kinds.size(); ++i) {
        const double t = Values[i];
        const int top = R.top + kTitleHeight + static_cast<int>(i) * 50;
        DrawTextOnBmp32(buf, &val, RECT{R.left + w - 70, top + 2, R.left + w - 18, top + 22},
                        TrayMemory::FormatTemperature(std::nearbyint(t), TrayConfig::Config().TmperatureTag),
                        tfRight | tfVCenter | tfSingleLine);
        const RECT bar{R.left + 20, top + 25, R.left + w - 20, top + 35};
        buf.FillRectS(bar, 0xFFE4E4E4);
        // The bar spans 0 to 100 degrees and values outside are held at its ends. At width 240 the
        // full bar is 200 pixels, so 65 degrees fill 130.
        const int fill = static_cast<int>(std::nearbyint((w - 40) * std::clamp(t, 0.0, 100.0) / 100.0));
        // The limits belong to the upper step: exactly 50 takes the second colour and exactly 70
        // the third. The unrounded value decides, so 49.6 is rounded to 50 for the text but keeps
        // the first colour.
        const TColor32 c = t < 50 ? 0xFF53D55C : t < 70 ? 0xFF00BAFF : 0xFF3E3EEE;
        if (fill > 0) buf.FillRectS(RECT{bar.left, bar.top, bar.left + fill, bar.bottom}, c);
    }
}

// --- The popup -----------------------------------------------------------------------------------

TfrmMonitorPopup::TfrmMonitorPopup(TComponent* owner, TPopupSources src) : TForm(owner, L"TfrmMonitorPopup"), src_(std::move(src))
{
    Name = L"frmMonitorPopup";
    BorderStyle = TBorderStyle::bsNone;
    StayOnTop = true;
    SetBounds(0, 0, 250, 300);
    dfrm1 = new TKelmForm(this);
    dfrm1->Name = L"dfrm1";
    dfrm1->FormBtns = 0;
    dfrm1->CanMove = false;
    dfrm1->SetColor(clWhite);
    dfrm1->SetBorderColor(static_cast<TColor>(0xC8B8A8));
    dfrm1->SetParent(this);
    tmr1 = new TTimer(this);
    tmr1->SetEnabled(false);
    tmr1->SetInterval(1000);
    // Draw asks for the loads anew on each redraw, so the big figure can follow every second. The
    // process rows stay as the last FillList left them.
    tmr1->OnTimer = [this](TObject*) { Rebuild(); };
    OnDeactivate = [this](TObject*) { Close(); };
    // The keys of a small window: Esc closes the popup as a click elsewhere does, Tab walks its
    // controls, Space presses the marked one.
    KeyNavigation = true;
    OnShow = [this](TObject*) {
        // Process watching is on only while the popup is visible; OnHide switches it off again,
        // which spares the monitor that work the rest of the time.
        if (src_.WatchProcesses) src_.WatchProcesses(true);
        Rebuild();
        tmr1->SetEnabled(true);
        if (src_.FloatRedraw) src_.FloatRedraw();
    };
    OnHide = [this](TObject*) {
        tmr1->SetEnabled(false);
        if (src_.WatchProcesses) src_.WatchProcesses(false);
    };
    OnClose = [this](TObject*, TCloseAction& a) {
        // Hiding instead of destroying keeps the form and its panels for the next
        // ShowMonitorPopup.
        a = TCloseAction::caHide;
        tmr1->SetEnabled(false);
    };
    FinishLoading();
}

TfrmMonitorPopup::~TfrmMonitorPopup() = default;

void TfrmMonitorPopup::WndProc(TMessage& m)
{
    if (m.Msg == WM_ACTIVATEAPP) {
        TForm::WndProc(m);
        // A zero wParam means another program has become active. The base class handles the
        // message first, and the visibility test avoids closing a popup that is already hidden.
        if (m.WParam == 0 && Visible()) Close();
        return;
    }
    if (m.Msg == WM_CREATE) {
        TForm::WndProc(m);
        // Done after the base class has handled creation. The tool window style keeps the popup
        // off the taskbar, and WS_EX_APPWINDOW would force it back on, so that one is removed.
        SetWindowLongPtrW(Handle(), GWL_EXSTYLE, (GetWindowLongPtrW(Handle(), GWL_EXSTYLE) | WS_EX_TOOLWINDOW) & ~WS_EX_APPWINDOW);
        return;
    }
    TForm::WndProc(m);
}

void TfrmMonitorPopup::Rebuild()
{
    // Without a window there is nothing to rebuild, and the test also keeps this call from going
    // on too early.
    if (HandleAllocated()) dfrm1->RebuildFrame();
}

int TfrmMonitorPopup::ShowPanel(int kind)
{
    const bool list = kind == TrayConfig::kTipNone || kind == TrayConfig::kTipCpuUsage;
    const bool temp = kind == TrayConfig::kTipDisk || kind == TrayConfig::kTipBoard || kind == TrayConfig::kTipCpuTemp ||
                      kind == TrayConfig::kTipGpu;
    // An unknown kind, or several flags combined, is refused before anything is hidden, so the
    // docked panel stays as it was.
    if (!list && !temp) return -1;
    // The panel docked before goes.
    if (memory_) {
        memory_->SetVisible(false);
        memory_->btnSpeedup->SetVisible(false);
    }
    if (temp_) {
        temp_->SetVisible(false);
        // The boxes are children of dfrm1, not of the temperature panel, so hiding the panel would
        // leave them standing. FillList shows the needed ones again.
        for (TKelmCheckBox* b : {temp_->ckbxCPU, temp_->ckbxGPU, temp_->ckbxHd, temp_->ckbxMb}) b->SetVisible(false);
    }
    int h = -1;
    if (list) {
        if (!memory_) {
            memory_ = new TfrmMemoryProcList(this, src_);
            memory_->SetParent(dfrm1);
            memory_->btnSpeedup->SetParent(dfrm1);
        }
        h = memory_->FillList(kind);
        memory_->SetVisible(true);
        // Speedup belongs to the memory list only; the processor list uses the same panel without
        // the button.
        memory_->btnSpeedup->SetVisible(kind == TrayConfig::kTipNone);
    } else {
        if (!temp_) {
            temp_ = new TfrmTempList(this, src_);
            temp_->SetParent(dfrm1);
            for (TKelmCheckBox* b : {temp_->ckbxCPU, temp_->ckbxGPU, temp_->ckbxHd, temp_->ckbxMb}) b->SetParent(dfrm1);
        }
        h = temp_->FillList();
        if (h < 0) return -1;
        temp_->SetVisible(true);
    }
    docked_ = kind;
    return h;
}

bool TfrmMonitorPopup::ShowMonitorPopup(const RECT& anchor, int kind)
{
    // Filling comes first because PopupPlace needs the height. The width is known only from its
    // result, so the panels are placed after that.
    const int h = ShowPanel(kind);
    if (h < 0) return false;
    const RECT r = FloatPlacement::PopupPlace(anchor, h, WorkArea());
    SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
    const int w = r.right - r.left;
    if (memory_ && memory_->Visible()) memory_->Place(5, 6, w - 10, h);
    if (temp_ && temp_->Visible()) {
        temp_->Place(5, 6, w - 10, h);
        temp_->ReadValues();
    }
    Show();
    // The popup must be in front and active, because it closes on losing activation; a window that
    // never became active would not notice a click elsewhere.
    SetForegroundWindow(Handle());
    Rebuild();
    return true;
}

}  // namespace uMonitorPopup
