// The capture form: a borderless, topmost window over the whole primary screen that shows a frozen
// copy of the desktop. The user drags a rectangle with the left button; the region becomes a PNG and
// the form closes with OK. The right button or Esc closes it without a picture; a click without a
// drag leaves it open.
#pragma once
#include <windows.h>

#include "classlib/Bitmap32.h"
#include "classlib/Forms.h"
#include "classlib/PngImage.h"
#include "classlib/Timer.h"

namespace UCatch {

// The rectangle between two corners, whichever way the drag went (right and bottom exclusive).
RECT NormalisedSelection(POINT from, POINT to);
// The region of Source inside Area (clipped to the picture) as an opaque PNG; empty for an empty
// region.
classlib::TPngImage CutRegion(const classlib::TBitmap32& source, const RECT& area);

class TFrmCatch : public classlib::TForm {
public:
    explicit TFrmCatch(classlib::TComponent* owner);

    classlib::TTimer* tmr1;
    // The desktop as it was when the form showed (Freeze makes it; tests hand their own picture).
    classlib::TBitmap32 Frozen;
    // The selected region after an OK.
    classlib::TPngImage Result;

    // Copies the screen into Frozen.
    void Freeze();
    // Runs the form modally over the screen; true with Result set when a region was selected.
    bool Execute();

    // The mouse and keys (the window's handlers; tests call them directly).
    void SelectStart(int x, int y);
    void SelectMove(int x, int y);
    // Ends a drag at (x, y): OK with the region, or the form stays open for an empty one.
    void SelectEnd(int x, int y);
    void CancelCapture();
    bool Selecting() const { return selecting_; }
    // What the window shows (the frozen picture with the selection drawn on it).
    const classlib::TBitmap32& View() const { return view_; }

    void MouseDown(classlib::TMouseButton button, classlib::TShiftState shift, int x, int y) override;
    void MouseMove(classlib::TShiftState shift, int x, int y) override;
    void MouseUp(classlib::TMouseButton button, classlib::TShiftState shift, int x, int y) override;
    void KeyDown(WORD& key, classlib::TShiftState shift) override;
    void WndProc(classlib::TMessage& m) override;

protected:
    void PaintWindow(HDC dc) override;
    DWORD WindowExStyle() const override { return TForm::WindowExStyle() | WS_EX_TOPMOST | WS_EX_TOOLWINDOW; }

private:
    void Render(bool withSelection);
    classlib::TBitmap32 view_;
    POINT start_{}, current_{};
    bool selecting_ = false;
};

}  // namespace UCatch
