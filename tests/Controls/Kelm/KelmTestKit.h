// Helpers of the Kelm window tests: pumping messages, posted mouse input, and screenshots kept in the
// test results (the screen under Xvfb and the buffer a window presented).
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include "Controls/Kelm/KelmForm.h"
#include "classlib/Bitmap32.h"

namespace kelm {
class TKelmPopupMenu;
}

namespace kelmtest {

// Dispatches waiting messages for about Ms milliseconds.
void Pump(int ms = 30);
// Pumps until Done holds or TimeoutMs passes; true when it held.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 30000);
// Posts a mouse move, press and release at (X, Y) of the window's client area and pumps.
void PostMove(HWND wnd, int x, int y, WPARAM keys = 0);
void PostClick(HWND wnd, int x, int y);
// The same click sent (handled before this returns, with no other message in between).
void SendClick(HWND wnd, int x, int y);
void PostKey(HWND wnd, WORD key);
// The screen area (screen coordinates) as pixels, read from the desktop.
classlib::TBitmap32 GrabScreen(const RECT& area);
// Saves a bitmap as a PNG in the test results folder; returns the full path ("" on failure).
std::wstring SaveResult(const classlib::TBitmap32& bmp, const std::wstring& name);
// True when at least Share of the pixels differ from the first one (the picture is not blank).
bool HasContent(const classlib::TBitmap32& bmp, double share = 0.05);

// The host's frame fill (colour 0x00604020) as a pixel of its buffer.
inline constexpr classlib::TColor32 kHostFill = 0xFF204060;
// A probe strip of Cells cells of CellW x H: cell i is red 10 * (i + 1) with the given green.
classlib::TBitmap32 ProbeStrip(int cellW, int h, int cells, int green = 200);
// The probe cell a pixel of Buf shows, or -1 where the host's fill shows.
int ProbeCellAt(const classlib::TBitmap32& buf, int x, int y);

// A default-skinned popup menu with one item, owned by Owner.
kelm::TKelmPopupMenu* MakeTestMenu(classlib::TComponent* owner, const std::wstring& caption = L"Open");

// A borderless window holding one Kelm frame filled with a plain colour, for control tests.
class TKelmTestHost : public classlib::TForm {
public:
    TKelmTestHost(int w, int h) : TForm(nullptr, L"TCorvaneKelmTestHost")
    {
        BorderStyle = classlib::TBorderStyle::bsNone;
        SetBounds(40, 40, w, h);
        frame = new kelm::TKelmForm(this);
        frame->SetParent(this);
        frame->SetColor(0x00604020);
    }
    // A control owned by the window, placed on Parent (the frame when null).
    template <class C>
    C* Add(int l, int t, int w, int h, classlib::TWinControl* parent = nullptr)
    {
        C* c = new C(this);
        c->SetBounds(l, t, w, h);
        c->SetParent(parent ? parent : frame);
        return c;
    }
    HWND Wnd() { return frame->Handle(); }
    const classlib::TBitmap32& Buf() const { return *frame->BackBuffer; }
    kelm::TKelmForm* frame;
};

}  // namespace kelmtest
