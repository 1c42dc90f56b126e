// Times one full present of an 892 x 602 Kelm frame (premultiplied scratch copy plus the layered
// call) beside a bare UpdateLayeredWindow of a ready premultiplied buffer of the same size, the two
// by turns in rounds; the median of the rounds' ratios is the figure (goal: within 2).
#include <windows.h>
#include <cstdio>
#include "Controls/Kelm/KelmPresent.h"
#include "classlib/Bitmap32.h"

#include "BenchRounds.h"

using namespace classlib;

int wmain()
{
    const int W = 892, H = 602, N = 200;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"CorvaneKelmBench";
    RegisterClassExW(&wc);
    HWND a = CreateWindowExW(WS_EX_LAYERED, wc.lpszClassName, L"", WS_POPUP, 0, 0, W, H, nullptr, nullptr, wc.hInstance, nullptr);
    HWND b = CreateWindowExW(WS_EX_LAYERED, wc.lpszClassName, L"", WS_POPUP, 0, 0, W, H, nullptr, nullptr, wc.hInstance, nullptr);
    TBitmap32 buffer(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) buffer.SetPixel(x, y, Color32Of(x & 255, y & 255, 90, (x + y) & 255));
    TBitmap32 ready(W, H);
    kelm::PremultiplyInto(ready, buffer, buffer.BoundsRect());
    HDC readyDc = ready.Handle();
    kelm::TLayeredPresenter presenter;
    POINT pos{0, 0}, origin{0, 0};
    SIZE size{W, H};
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    presenter.Present(a, pos, buffer, 255);
    UpdateLayeredWindow(b, nullptr, &pos, &size, readyDc, &origin, 0, &bf, ULW_ALPHA);
    const int perRound = N / 5;
    const bench::TRounds r = bench::Alternate(
        7,
        [&] {
            const double t0 = bench::Now();
            for (int i = 0; i < perRound; ++i) UpdateLayeredWindow(b, nullptr, &pos, &size, readyDc, &origin, 0, &bf, ULW_ALPHA);
            return (bench::Now() - t0) / perRound;
        },
        [&] {
            const double t0 = bench::Now();
            for (int i = 0; i < perRound; ++i) presenter.Present(a, pos, buffer, 255);
            return (bench::Now() - t0) / perRound;
        });
    std::printf("kelm full present %dx%d: %.3f ms; bare UpdateLayeredWindow: %.3f ms (medians)\n", W, H,
                r.MedianPath() * 1e3, r.MedianFloor() * 1e3);
    bench::PrintGoal("full present of an 892 x 602 frame", "a bare UpdateLayeredWindow", r.MedianRatio(), r.Ratio.size(), 2.0);
    DestroyWindow(a);
    DestroyWindow(b);
    return 0;
}
