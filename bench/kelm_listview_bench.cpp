// Fills a report list view of 10,000 rows in a shown Kelm window, draws it, and scrolls it page by
// page through its scroll bar (each page laid out, painted, merged into the frame's buffer and
// presented). Its floor is a bare UpdateLayeredWindow of a layered window of the same size as the
// list's window (every page of a layered window is presented that way); the two take turns in
// rounds of 60 pages and 60 presents, and the median of the rounds' ratios is the figure (goal: a
// page within 1.2 times the floor). A bare GDI fill of the list's rectangle is printed for reference
// (far below what any layered window reaches).
#include <windows.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmListLook.h"

#include "BenchRounds.h"

using namespace classlib;
using namespace kelm;

int wmain()
{
    using clock = std::chrono::steady_clock;
    const int W = 640, H = 420, Rows = 10000;
    auto* host = new TForm(nullptr, L"TCorvaneKelmListBench");
    host->BorderStyle = TBorderStyle::bsNone;
    host->SetBounds(0, 0, W + 40, H + 60);
    auto* frame = new TKelmForm(host);
    frame->SetParent(host);
    frame->SetColor(0x00F9F6F4);
    auto* lv = new TKelmListView(host);
    lv->SetBounds(20, 40, W, H);
    lv->SetParent(frame);
    ApplyDefaultSkin(*lv, *new TKelmScrollStyle(host), *new TKelmScrollStyle(host));
    lv->SetViewStyle(WvsReport);
    lv->SetItemheight(22);
    lv->SetShowCheckBox(true);
    for (const wchar_t* c : {L"Name", L"Publisher", L"Size", L"Impact"}) {
        TKelmLvHeadItem* col = lv->AddColumn();
        col->Caption = c;
        col->Width = 150;
    }
    host->FinishLoading();
    host->Show();

    const auto t0 = clock::now();
    lv->BeginUpdate();
    for (int i = 0; i < Rows; ++i) {
        TKelmLvItem* it = lv->AddItem();
        it->Caption = L"Startup entry " + std::to_wstring(i);
        for (const std::wstring& s : {std::wstring(L"Publisher ") + std::to_wstring(i % 97),
                                      std::to_wstring((i * 7919) % 100003) + L" KB", std::wstring(i % 3 ? L"Low" : L"High")}) {
            auto* sub = new TKelmLvSubitem();
            sub->Caption = s;
            it->AddSubItem(sub);
        }
        it->Checked = i % 2 == 0;
    }
    lv->EndUpdate();  // lays out, paints and presents the first page
    const auto t1 = clock::now();

    TKelmScrollBar* bar = lv->VerScrollBar();
    if (!bar) {
        std::printf("no scroll bar: nothing to scroll\n");
        std::fflush(stdout);
        return 1;
    }
    const int pages = 300;
    auto scrollPage = [&] {
        int pos = bar->Position() + bar->PageSize();
        if (pos > bar->Max() - bar->PageSize() + 1) pos = 0;
        bar->OnScroll(bar, pos);
    };
    // The list's own share: the same pages painted into a scratch buffer (layout, rows, header, bar
    // and the merge), without the root's snapshot handling and the present.
    TBitmap32 scratch(frame->BackBuffer->Width(), frame->BackBuffer->Height());
    lv->BeginUpdate();  // the bar moves the offset without asking the root to paint
    const auto p0 = clock::now();
    for (int i = 0; i < pages; ++i) {
        scrollPage();
        lv->Draw(scratch);
    }
    const auto p1 = clock::now();
    lv->EndUpdate();

    // The floor: a bare GDI fill of a rectangle of the list's size on a memory bitmap.
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = W;
    bi.bmiHeader.biHeight = -H;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    HBRUSH brush = CreateSolidBrush(RGB(240, 244, 250));
    const RECT r{0, 0, W, H};
    const auto t4 = clock::now();
    for (int i = 0; i < pages; ++i) {
        FillRect(dc, &r, brush);
        GdiFlush();
    }
    const auto t5 = clock::now();
    SelectObject(dc, old);
    DeleteObject(brush);
    DeleteDC(dc);
    DeleteObject(dib);

    // The floor: a bare UpdateLayeredWindow of a shown layered window of the list window's size.
    RECT hostRect{};
    GetWindowRect(host->Handle(), &hostRect);
    const int LW = hostRect.right - hostRect.left, LH = hostRect.bottom - hostRect.top;
    // Beside the list's window where the screen has room, so that neither covers the other while
    // they take turns.
    const int LX = GetSystemMetrics(SM_CXSCREEN) >= hostRect.right + 8 + LW ? hostRect.right + 8 : hostRect.left;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TCorvaneBareLayered";
    RegisterClassExW(&wc);
    HWND layered = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, LX, hostRect.top, LW, LH, nullptr, nullptr, wc.hInstance, nullptr);
    BITMAPINFO lbi{};
    lbi.bmiHeader.biSize = sizeof(lbi.bmiHeader);
    lbi.bmiHeader.biWidth = LW;
    lbi.bmiHeader.biHeight = -LH;
    lbi.bmiHeader.biPlanes = 1;
    lbi.bmiHeader.biBitCount = 32;
    void* lbits = nullptr;
    HBITMAP ldib = CreateDIBSection(nullptr, &lbi, DIB_RGB_COLORS, &lbits, nullptr, 0);
    if (lbits) std::fill_n(static_cast<uint32_t*>(lbits), static_cast<size_t>(LW) * LH, 0xFFF4F6F9u);
    HDC ldc = CreateCompatibleDC(nullptr);
    HGDIOBJ lold = SelectObject(ldc, ldib);
    ShowWindow(layered, SW_SHOWNOACTIVATE);
    POINT src{0, 0}, at{LX, hostRect.top};
    SIZE size{LW, LH};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(layered, nullptr, &at, &size, ldc, &src, 0, &blend, ULW_ALPHA);
    constexpr int kPerRound = 60;
    const bench::TRounds rounds = bench::Alternate(
        7,
        [&] {
            const double t0 = bench::Now();
            for (int i = 0; i < kPerRound; ++i) UpdateLayeredWindow(layered, nullptr, &at, &size, ldc, &src, 0, &blend, ULW_ALPHA);
            return (bench::Now() - t0) / kPerRound;
        },
        [&] {
            const double t0 = bench::Now();
            for (int i = 0; i < kPerRound; ++i) scrollPage();
            return (bench::Now() - t0) / kPerRound;
        });
    SelectObject(ldc, lold);
    DeleteDC(ldc);
    DeleteObject(ldib);
    DestroyWindow(layered);

    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    const double present = rounds.MedianFloor() * 1e3, page = rounds.MedianPath() * 1e3;
    const double fill = ms(t0, t1), paint = ms(p0, p1) / pages, bare = ms(t4, t5) / pages;
    std::printf("kelm list view %d rows %dx%d: fill and first draw %.1f ms; page scroll %.3f ms per page (median of "
                "%zu rounds of %d pages), the list's own painting %.3f ms of it\n", Rows, W, H, fill, page,
                rounds.Path.size(), kPerRound, paint);
    std::printf("bare UpdateLayeredWindow %dx%d: %.3f ms (median)\n", LW, LH, present);
    std::printf("bare GDI fill %dx%d (reference only): %.3f ms\n", W, H, bare);
    bench::PrintGoal("one page of the 10,000-row list view", "a bare UpdateLayeredWindow", rounds.MedianRatio(),
                     rounds.Ratio.size(), 1.2);
    delete host;
    return 0;
}
