// Fills a report list view of 10,000 rows in a shown Kelm window, draws it, and scrolls it page by
// page through its scroll bar (each page laid out, painted, merged into the frame's buffer and
// presented). Prints the time per page beside a bare GDI fill of the list's rectangle on a memory
// bitmap, measured in the same run, and their ratio (target: a page within 5 times the bare fill).
#include <windows.h>
#include <chrono>
#include <cstdio>
#include <string>
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmListLook.h"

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
    int done = 0;
    const auto t2 = clock::now();
    for (; done < pages; ++done) {
        int pos = bar->Position() + bar->PageSize();
        if (pos > bar->Max() - bar->PageSize() + 1) pos = 0;
        bar->OnScroll(bar, pos);
    }
    const auto t3 = clock::now();
    // The list's own share: the same pages painted into a scratch buffer (layout, rows, header, bar
    // and the merge), without the root's snapshot handling and the present.
    TBitmap32 scratch(frame->BackBuffer->Width(), frame->BackBuffer->Height());
    lv->BeginUpdate();  // the bar moves the offset without asking the root to paint
    const auto p0 = clock::now();
    for (int i = 0; i < pages; ++i) {
        int pos = bar->Position() + bar->PageSize();
        if (pos > bar->Max() - bar->PageSize() + 1) pos = 0;
        bar->OnScroll(bar, pos);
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

    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    const double fill = ms(t0, t1), page = ms(t2, t3) / done, paint = ms(p0, p1) / pages, bare = ms(t4, t5) / pages;
    std::printf("kelm list view %d rows %dx%d: fill and first draw %.1f ms; page scroll %.3f ms per page (%d pages), "
                "the list's own painting %.3f ms of it; bare GDI fill %.3f ms; ratio %.1f (target <= 5), the list's painting alone %.1f\n",
                Rows, W, H, fill, page, done, paint, bare, bare > 0 ? page / bare : 0.0, bare > 0 ? paint / bare : 0.0);
    std::fflush(stdout);
    delete host;
    return 0;
}
