#include "KelmTestKit.h"
#include "classlib/PngImage.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "tests/support/LayoutCheck.h"

namespace kelmtest {

// Timer and paint messages are made by the system only when nothing else waits: one of them means
// that everything sent, posted and put in before it has been handled. On a loaded machine a timer
// whose handler takes longer than its interval is due again at once and never lets the queue run
// empty, so the pumping below never waits for an empty queue once its time is up.
static bool MadeForAnIdleQueue(UINT message) { return message == WM_TIMER || message == WM_PAINT; }

void Pump(int ms)
{
    DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    do {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
            if (MadeForAnIdleQueue(m.message) && static_cast<int>(end - GetTickCount()) <= 0) return;
        }
        Sleep(2);
    } while (static_cast<int>(end - GetTickCount()) > 0);
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    // The condition is looked at after every message: a state that lasts only while a busy queue is
    // handled is still seen. Once it holds, what was queued before the next timer or paint is handled
    // too, as a drained queue was before.
    DWORD end = GetTickCount() + static_cast<DWORD>(timeoutMs);
    MSG m;
    bool pumped = false;
    for (;;) {
        if (done()) {
            while (pumped && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
                if (MadeForAnIdleQueue(m.message)) break;
            }
            return true;
        }
        if (static_cast<int>(end - GetTickCount()) <= 0) return false;
        if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
            pumped = true;
        } else {
            Sleep(2);
        }
    }
}

void PostMove(HWND wnd, int x, int y, WPARAM keys)
{
    PostMessageW(wnd, WM_MOUSEMOVE, keys, MAKELPARAM(x, y));
    Pump(5);
}

void PostClick(HWND wnd, int x, int y)
{
    PostMessageW(wnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    PostMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    Pump(10);
}

void SendClick(HWND wnd, int x, int y)
{
    SendMessageW(wnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void PostKey(HWND wnd, WORD key)
{
    PostMessageW(wnd, WM_KEYDOWN, key, 1);
    PostMessageW(wnd, WM_KEYUP, key, 0xC0000001);
    Pump(10);
}

classlib::TBitmap32 GrabScreen(const RECT& a)
{
    classlib::TBitmap32 shot(a.right - a.left, a.bottom - a.top);
    HDC screen = GetDC(nullptr);
    BitBlt(shot.Handle(), 0, 0, shot.Width(), shot.Height(), screen, a.left, a.top, SRCCOPY);
    ReleaseDC(nullptr, screen);
    GdiFlush();
    for (int y = 0; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x) shot.SetPixel(x, y, shot.Pixel(x, y) | 0xFF000000);
    return shot;
}

std::wstring SaveResult(const classlib::TBitmap32& bmp, const std::wstring& name)
{
    CreateDirectoryW(L"C:\\tests", nullptr);
    CreateDirectoryW(L"C:\\tests\\results", nullptr);
    std::wstring path = L"C:\\tests\\results\\" + name;
    classlib::TPngImage png;
    png.AssignFrom(bmp);
    const bool saved = png.SaveToFile(path);
    // Every picture a page or dialog test keeps is a state it draws: its shown windows' layout is checked.
    testsupport::CheckShownWindows(name);
    return saved ? path : L"";
}

bool HasContent(const classlib::TBitmap32& bmp, double share)
{
    if (bmp.Empty()) return false;
    const classlib::TColor32 first = bmp.Pixel(0, 0);
    size_t differ = 0, all = static_cast<size_t>(bmp.Width()) * bmp.Height();
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x) differ += bmp.Pixel(x, y) != first;
    return differ >= share * all;
}

kelm::TKelmPopupMenu* MakeTestMenu(classlib::TComponent* owner, const std::wstring& caption)
{
    auto* style = new kelm::TKelmPopupMenuStyle(owner);
    auto* fonts = new kelm::TKelmFontStyle(owner);
    auto* menu = new kelm::TKelmPopupMenu(owner);
    kelm::ApplyDefaultSkin(*menu, *style, *fonts);
    auto* item = new kelm::TKelmMenuItem();
    item->SetCaption(caption);
    menu->Add(item);
    return menu;
}

classlib::TBitmap32 ProbeStrip(int cellW, int h, int cells, int green)
{
    classlib::TBitmap32 s(cellW * cells, h);
    for (int x = 0; x < s.Width(); ++x)
        for (int y = 0; y < h; ++y) s.SetPixel(x, y, classlib::Color32Of(10 * (x / cellW + 1), green, 0));
    return s;
}

int ProbeCellAt(const classlib::TBitmap32& buf, int x, int y)
{
    const classlib::TColor32 p = buf.Pixel(x, y);
    if (p == kHostFill) return -1;
    return classlib::RedOf(p) / 10 - 1;
}

}  // namespace kelmtest
