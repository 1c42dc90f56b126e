/*
 * Keeps hover and press state for two rectangles and does no drawing. Move updates the hover
 * flags, Press marks the part hovered at the last Move, and Release compares press with hover, so
 * Move has to run before the other two.
 */
#include "Controls/Kelm/KelmSplitParts.h"

namespace kelm {

namespace {
// Right and bottom edges lie outside, so the initial (-1, -1, -1, -1) contains no point.
bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
}  // namespace

unsigned TSplitParts::Move(int x, int y)
{
    unsigned ev = 0;
    if (Inside(Left, x, y)) {
        if (!LeftOver) {
            LeftOver = true;
            ev |= kEnterLeft;
        }
    } else {
        if (LeftOver) {
            LeftOver = false;
            ev |= kLeaveLeft;
        }
        if (Inside(Right, x, y)) {
            if (!RightOver) {
                RightOver = true;
                ev |= kEnterRight;
            }
        } else if (RightOver) {
            RightOver = false;
            ev |= kLeaveRight;
        }
    }
    // The left part's hover ends the right part's (the parts do not overlap).
    if (LeftOver && RightOver) RightOver = false;
    return ev;
}

bool TSplitParts::Leave()
{
    const bool was = LeftOver || RightOver;
    LeftOver = RightOver = false;
    return was;
}

bool TSplitParts::Press()
{
    if (LeftOver) LeftPressed = true;
    else if (RightOver) RightPressed = true;
    else return false;
    return true;
}

TSplitParts::TRelease TSplitParts::Release()
{
    // A press released elsewhere gives rlNoClick, while rlNone means that no part was pressed.
    if (LeftPressed) {
        LeftPressed = false;
        return LeftOver ? rlLeftClick : rlNoClick;
    }
    if (RightPressed) {
        RightPressed = false;
        return RightOver ? rlRightClick : rlNoClick;
    }
    return rlNone;
}

}  // namespace kelm
