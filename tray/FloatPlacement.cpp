/*
 * Turns plain numbers into window positions, keeping no state and making no window calls, so the
 * caller holds the side, the position and the timing between calls. DockTest supplies the side
 * that TuckStep and ComeBack take. TuckStep is fed its own last position until Done.
 */
#include "tray/FloatPlacement.h"

namespace FloatPlacement {

POINT InitialPlace(int floatX, int floatY, int width, int height, const RECT& workArea)
{
    if (floatX == -1 && floatY == -1) return POINT{workArea.right - width - 10, workArea.bottom - height};
    // A tucked window saved at -60 returns to 0, while the docked position -5 is kept as it is.
    if (floatY < -18) {
        floatY = 0;
        if (workArea.right + 20 < floatX + width) floatX = workArea.right - width;
    } else if (floatY > workArea.bottom - height) {
        floatY = workArea.bottom - height;
    }
    return POINT{floatX, floatY};
}

TDock DockTest(int left, int top, int width, int screenWidth, int topLimit)
{
    TDock d;
    d.Left = left;
    if (top > topLimit) {
        d.Side = left + width < screenWidth - 3 ? 0 : 2;
        return d;
    }
    d.Side = 1;
    if (left + width >= screenWidth - 3) d.Left = screenWidth - width;
    return d;
}

TSlide TuckStep(int side, int left, int top, int width, int screenWidth)
{
    TSlide s{left, top, false};
    if (side == 1) {
        s.Top = top - 10;
        // The test is strict: from -5 the sixth step gives -65, held at -60 and Done; a step
        // landing exactly on -60 needs one more.
        if (s.Top < -60) {
            s.Top = -60;
            s.Done = true;
        }
    } else if (side == 2) {
        const int end = screenWidth - width + 88;
        s.Left = left + 20;
        if (s.Left > end) {
            s.Left = end;
            s.Done = true;
        }
    } else {
        s.Done = true;
    }
    return s;
}

POINT ComeBack(int side, int left, int top, int width, int screenWidth)
{
    // Both returning places still pass DockTest for the same side, so the window stays docked.
    if (side == 1) return POINT{left, -5};
    if (side == 2) return POINT{screenWidth - width + 3, top};
    return POINT{left, top};
}

RECT PopupPlace(const RECT& anchor, int panelHeight, const RECT& workArea)
{
    int width = anchor.right - anchor.left + 12;
    if (width < 230) width = 250;
    int left = anchor.left < workArea.left ? workArea.left : anchor.left;
    if (!(left + width < workArea.right)) left = workArea.right - width;
    int top = panelHeight + anchor.bottom < workArea.bottom ? anchor.bottom : anchor.top - panelHeight;
    if (top < workArea.top) top = workArea.top;
    return RECT{left, top, left + width, top + panelHeight + 12};
}

int BalloonWidth(int textWidth, int baseWidth, int baseBarLeft)
{
    // Growth equals the excess alone: one pixel too many widens the window by one.
    if (textWidth > baseBarLeft - 30) return textWidth + baseWidth - baseBarLeft + 30;
    return baseWidth;
}

}  // namespace FloatPlacement
