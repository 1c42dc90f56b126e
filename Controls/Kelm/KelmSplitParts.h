// The two parts of a split button (main action left, menu arrow right): which part the mouse is
// over, which is pressed, and what a release means. The Kelm and the Vusk split buttons draw
// differently and share this one rule.
#pragma once
#include <windows.h>

namespace kelm {

struct TSplitParts {
    // Both (-1, -1, -1, -1) until the button has cut its picture: no part is hovered then.
    RECT Left{-1, -1, -1, -1}, Right{-1, -1, -1, -1};
    bool LeftOver = false, RightOver = false, LeftPressed = false, RightPressed = false;

    enum : unsigned { kEnterLeft = 1, kLeaveLeft = 2, kEnterRight = 4, kLeaveRight = 8 };
    // The mouse at (x, y): the parts entered and left, as the flags above.
    unsigned Move(int x, int y);
    // The mouse left the button: true when a part was hovered.
    bool Leave();
    // A press: the hovered part is pressed; false when none is hovered.
    bool Press();
    enum TRelease { rlNone, rlNoClick, rlLeftClick, rlRightClick };
    // A release: a click of the pressed part when the mouse is still over it.
    TRelease Release();
};

}  // namespace kelm
