// Handing a straight-alpha 32-bit buffer to a per-pixel-alpha layered window. The system wants
// premultiplied pixels: the buffer is premultiplied into a scratch copy kept by the presenter
// (only the dirty rectangle when one is given), never in place. A buffer that has its own device
// context and whose pixels premultiplying leaves as they are (opaque or black) is handed over
// itself. Shared by every layered window of the toolkits.
#pragma once
#include <windows.h>
#include <functional>
#include "classlib/Bitmap32.h"

namespace kelm {

using classlib::TBitmap32;

// What one present handed to the system (for tests and diagnostics).
struct TPresentRecord {
    HWND Wnd = nullptr;
    POINT Pos{0, 0};
    SIZE Size{0, 0};
    bool Partial = false;        // a dirty rectangle was passed
    RECT Dirty{0, 0, 0, 0};      // the dirty rectangle, or the whole buffer
    BYTE Alpha = 255;            // constant alpha of the blend function
    const TBitmap32* Pixels = nullptr;  // the premultiplied pixels handed over (the scratch copy or the buffer)
};
using TPresentSpy = std::function<void(const TPresentRecord&)>;
// Installs a spy that sees every present before the system call; an empty function removes it.
void SetPresentSpy(TPresentSpy spy);

// True when the system offers the dirty-rectangle form (looked up by name in user32).
bool UseVistaPresent();
// Tests switch the dirty-rectangle form off to exercise the whole-window path.
void SetUseVistaPresent(bool on);

class TLayeredPresenter {
public:
    // Presents Buffer at Pos. With Dirty, only that rectangle is prepared and named to the system
    // (when the system offers it, else the whole buffer). Returns false when the system call failed.
    bool Present(HWND wnd, POINT pos, const TBitmap32& buffer, BYTE alpha, const RECT* dirty = nullptr);
    const TBitmap32& Scratch() const { return scratch_; }
private:
    TBitmap32 scratch_;
    SIZE shown_{0, 0};    // the size of the buffer last presented
    bool whole_ = false;  // the window was handed a whole picture of that size
};

// Premultiplies Src into Dst (same size) inside Rect; Dst is left alone outside it.
void PremultiplyInto(TBitmap32& dst, const TBitmap32& src, const RECT& rect);
// True when premultiplying would change no pixel of Buf inside Rect: each is opaque or black.
bool PremultipliedAlready(const TBitmap32& buf, const RECT& rect);

}  // namespace kelm
