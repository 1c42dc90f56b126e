// Monitor pages benchmark, each part against its floor measured in the same run:
// 1. One refresh of the process monitor page listing about 200 processes, against one bare process
//    snapshot of the system (NtQuerySystemInformation with the process class) holding the same
//    processes: the benchmark starts idle copies of itself until the system runs 200 processes, the
//    page's sampler lists them as the program's own update does, and the floor snapshots the very
//    same processes. Target: within 3 times the snapshot.
// 2. One redraw of the mainboard tree on emulated hardware (a Nuvoton chip with every input set:
//    every live row fetches its reading), against a bare draw of the same rows and text: the tree's
//    background filled, each drawn row's caption and value drawn where the tree draws them, with the
//    same text routine and fonts, and the result copied into the frame's buffer. Goal: within 1.5
//    times the bare draw. One refresh of the hardware aggregate is printed for reference.
// Each part and its floor take turns in rounds; the median of the rounds' ratios is the figure.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "app/monitor/uHardwareTrees.h"
#include "app/monitor/uSoftMonitor.h"
#include "hardware/testing/AccessDriverEmulator.h"
#include "hardware/testing/SuperIoChip.h"

#include "BenchPageHost.h"
#include "BenchRounds.h"

namespace {

using clock_type = std::chrono::steady_clock;

double Micro(clock_type::time_point a, clock_type::time_point b, int rounds) {
    return std::chrono::duration<double, std::micro>(b - a).count() / rounds;
}

using bench::TBenchHost;

using NtQuery = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

// One snapshot of every process as the system hands it out (class 5: process information).
size_t Snapshot(NtQuery query, std::vector<BYTE>& buffer) {
    for (;;) {
        ULONG need = 0;
        const LONG status = query(5, buffer.data(), static_cast<ULONG>(buffer.size()), &need);
        if (status == 0) break;
        buffer.resize(std::max<size_t>(buffer.size() * 2, need + 65536));
    }
    size_t count = 0;
    for (size_t at = 0;;) {
        ++count;
        const ULONG next = *reinterpret_cast<const ULONG*>(buffer.data() + at);
        if (!next) break;
        at += next;
    }
    return count;
}

// The idle copies: each waits for the end event of the benchmark that started it, or for that
// benchmark's end, whichever comes first (so none outlives a benchmark that failed).
constexpr const wchar_t* kIdleSwitch = L"--idle-child";

int RunIdleChild(const wchar_t* eventName, DWORD parentId) {
    HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, parentId);
    HANDLE done = OpenEventW(SYNCHRONIZE, FALSE, eventName);
    if (!parent || !done) return 1;
    const HANDLE waits[] = {done, parent};
    WaitForMultipleObjects(2, waits, FALSE, 30 * 60 * 1000);
    return 0;
}

class TIdleChildren {
public:
    TIdleChildren() {
        eventName_ = L"CorvaneMonitorBenchIdle" + std::to_wstring(GetCurrentProcessId());
        done_ = CreateEventW(nullptr, TRUE, FALSE, eventName_.c_str());
    }
    ~TIdleChildren() {
        if (done_) SetEvent(done_);
        for (HANDLE h : children_) {
            if (WaitForSingleObject(h, 10000) != WAIT_OBJECT_0) TerminateProcess(h, 1);
            CloseHandle(h);
        }
        if (done_) CloseHandle(done_);
    }
    TIdleChildren(const TIdleChildren&) = delete;
    TIdleChildren& operator=(const TIdleChildren&) = delete;
    // Starts one more idle copy of this program; false when it cannot be started. The copies start
    // from the copy of this program that scripts/bench.sh puts on the C: drive (a program started
    // from a path outside the Windows drives cannot start itself again).
    bool StartOne() {
        if (!done_) return false;
        program_ = L"C:\\CorvaneBench\\monitor_idle.exe";
        std::wstring line = L"\"" + program_ + L"\" " + kIdleSwitch + L" " + eventName_ + L" " +
                            std::to_wstring(GetCurrentProcessId());
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(program_.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, L"C:\\CorvaneBench", &si,
                            &pi))
            return false;
        CloseHandle(pi.hThread);
        children_.push_back(pi.hProcess);
        return true;
    }
    size_t Count() const { return children_.size(); }

private:
    std::wstring program_;
    std::wstring eventName_;
    HANDLE done_ = nullptr;
    std::vector<HANDLE> children_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wstring(argv[1]) == kIdleSwitch) return RunIdleChild(argv[2], wcstoul(argv[3], nullptr, 10));

    const bench::TBenchWindow window = bench::MakeBenchWindow(L"TCorvaneMonitorBench");
    auto* host = window.Host;
    auto* frame = window.Frame;
    TBenchHost pageHost;

    // --- 1. The process page ---------------------------------------------------------------------
    // The processes the page lists are real: idle copies of this program are started until the
    // system's snapshot holds 200 processes (or no more can be started).
    const auto query = reinterpret_cast<NtQuery>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    std::vector<BYTE> buffer(1 << 16);
    constexpr size_t kProcesses = 200;
    TIdleChildren children;
    size_t processes = query ? Snapshot(query, buffer) : 0;
    while (query && processes < kProcesses && children.StartOne()) processes = Snapshot(query, buffer);
    if (processes < kProcesses)
        std::printf("only %zu processes: an idle copy could not be started (error %lu)\n", processes, GetLastError());
    // A started copy shows in the snapshot at once; give the last ones a moment to finish loading.
    Sleep(2000);
    uSoftware::TSoftware sampler;
    sampler.Update();
    auto* page = new TfrmSoftMonitor(host, pageHost);
    page->tmrload->SetEnabled(false);
    page->Sampler = &sampler;
    page->PlaceIn(frame);
    page->RefreshProcesses();  // the rows are made once; every later refresh rewrites and sorts them
    const size_t rows = static_cast<size_t>(page->lvProcess->GetItemCount());
    page->ClickColumn(3);      // sorted by memory, as a user would have it
    constexpr int kRounds = 40;
    const bench::TRounds pageRounds = bench::Alternate(
        7,
        [&] {
            const double t0 = bench::Now();
            for (int i = 0; i < kRounds && query; ++i) processes = Snapshot(query, buffer);
            return (bench::Now() - t0) / kRounds;
        },
        [&] {
            const double t0 = bench::Now();
            for (int i = 0; i < kRounds; ++i) page->RefreshProcesses();
            return (bench::Now() - t0) / kRounds;
        });
    const double refresh = pageRounds.MedianPath() * 1e6, snapshot = pageRounds.MedianFloor() * 1e6;
    std::printf("process page: %zu rows (%zu idle copies started), one refresh %.1f us\n", rows, children.Count(),
                refresh);
    std::printf("bare process snapshot (%zu processes): %.1f us\n", processes, snapshot);
    bench::PrintGoal("process page refresh", "a bare snapshot of the same processes", pageRounds.MedianRatio(),
                     pageRounds.Ratio.size(), 3.0);
    // --- 2. The mainboard tree on emulated hardware ---------------------------------------------
    auto emu = std::make_shared<emulator::AccessDriverEmulator>();
    VuskHdDrv::ScopedDeviceIo scoped(emu);
    emu->LogCalls = false;
    MainBoard::SetBoardWmiFunction([](MainBoard::TBoardWmi& d, IDispatch*& o) {
        o = nullptr;
        d.Manufacturer = L"ASUSTeK COMPUTER INC.";
        d.Product = L"P8Z77-V";
        return true;
    });
    auto chip = emulator::MakeWinbondChip(0xC5, 0x62, 0x0290);
    for (uint16_t r = 0x480; r <= 0x48E; ++r) chip->SetReg(r, 150);
    chip->SetReg(0x005D, 1);
    for (uint16_t r : {0x027, 0x073, 0x075, 0x077, 0x079, 0x07B, 0x150}) chip->SetReg(r, 45);
    for (uint16_t r = 0x4C0; r < 0x4CA; r += 2) chip->SetReg(r, 0x04), chip->SetReg(r + 1, 0xB0);
    for (uint16_t r : {0x001, 0x003, 0x011, 0x013, 0x015}) chip->SetReg(r, 128);
    emu->AddPortDevice(chip);
    page->Hide();

    Hardware::THardware h;
    h.Refresh(Hardware::kRefreshAll);
    auto* tree = new kelm::TKelmTreeView(host);
    tree->SetBounds(0, 40, 699, 445);
    tree->SetParent(frame);
    uHardwareTrees::TTreeDraws draws;
    uHardwareTrees::FillBoardSensorTree(draws, tree, &h, L"SysMon");
    int live = 0;
    std::vector<kelm::TKelmTVItem*> all;
    for (int i = 0; i < tree->GetCount(); ++i) {
        all.push_back(tree->GetItem(i));
        for (int j = 0; j < tree->GetItem(i)->GetCount(); ++j) all.push_back(tree->GetItem(i)->GetItem(j));
    }
    for (auto* n : all) live += n->Tag != 0 ? 1 : 0;
    classlib::TBitmap32& buf = *frame->BackBuffer;
    tree->Draw(buf);

    // The bare draw's rows: where the tree drew each row, its caption and its value as last drawn.
    struct TBareRow {
        RECT Text, Value;
        std::wstring Caption, SubText;
    };
    std::vector<TBareRow> bareRows;
    for (auto* n : all)
        if (n->ItemRect.bottom > 0 && n->ItemRect.top < tree->Height() && n->ItemRect.left != n->ItemRect.right) {
            const RECT r = n->ItemRect;
            bareRows.push_back({n->TextRect, RECT{r.left + draws.Board.ValueLeft, r.top, r.right, r.bottom}, n->Caption,
                                n->SubText});
        }
    const classlib::TFont& treeFont = tree->Font();
    classlib::TFont valueFont;
    valueFont.SetName(treeFont.Name());
    valueFont.SetHeight(treeFont.Height());
    valueFont.SetCharset(treeFont.Charset());
    valueFont.SetColor(treeFont.Color());
    valueFont.SetStyle(treeFont.Style() & ~static_cast<unsigned>(classlib::fsBold));
    classlib::TBitmap32 bare(tree->Width(), tree->Height());
    const RECT treeAt = tree->GetRootRect();
    const classlib::TColor32 back = classlib::Color32(tree->Color(), 255);
    auto bareDraw = [&] {
        bare.FillRectS(bare.BoundsRect(), back);
        for (const auto& row : bareRows) {
            if (!row.Caption.empty())
                kelm::DrawTextOnBmp32(bare, &treeFont, row.Text, row.Caption, kelm::tfLeft | kelm::tfEndEllipsis);
            if (!row.SubText.empty())
                kelm::DrawTextOnBmp32(bare, &valueFont, row.Value, row.SubText,
                                      kelm::tfLeft | kelm::tfSingleLine | kelm::tfVCenter | kelm::tfNoPrefix);
        }
        buf.Draw(treeAt.left, treeAt.top, bare);
    };
    bareDraw();

    constexpr int kTreeRounds = 100;
    const bench::TRounds treeRounds = bench::Alternate(
        7,
        [&] {
            const double t0 = bench::Now();
            for (int i = 0; i < kTreeRounds; ++i) bareDraw();
            return (bench::Now() - t0) / kTreeRounds;
        },
        [&] {
            const double t0 = bench::Now();
            for (int i = 0; i < kTreeRounds; ++i) tree->Draw(buf);
            return (bench::Now() - t0) / kTreeRounds;
        });
    auto a = clock_type::now();
    for (int i = 0; i < kTreeRounds; ++i) h.Refresh(Hardware::kRefreshAll);
    auto b = clock_type::now();
    const double aggregate = Micro(a, b, kTreeRounds);
    std::printf("mainboard tree: %zu rows, %d live, %zu drawn; one redraw %.1f us (median)\n", all.size(), live,
                bareRows.size(), treeRounds.MedianPath() * 1e6);
    std::printf("bare draw of the same rows and text: %.1f us (median)\n", treeRounds.MedianFloor() * 1e6);
    std::printf("aggregate refresh (emulated driver, reference only): %.1f us\n", aggregate);
    bench::PrintGoal("mainboard tree redraw", "a bare draw of the same rows and text", treeRounds.MedianRatio(),
                     treeRounds.Ratio.size(), 1.5);
    MainBoard::SetBoardWmiFunction(nullptr);
    return 0;
}
