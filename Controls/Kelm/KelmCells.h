// State strips: N equal cells side by side in the order of TKelmBtnStatus. A strip is usable only
// when N divides its width. The cell rules of the controls that share this convention, and
// nine-slice drawing with a padding read as two cut points.
#pragma once
#include "Controls/Kelm/KelmType.h"

namespace kelm {

// Cell k of a strip of Count cells; false when the strip is empty, Count < 1, Index is outside
// 0..Count-1 or the width is not a multiple of Count.
bool StripCellRect(const TBitmap32& strip, int count, int index, RECT& cell);
// Draws cell Index into Dest (stretched with the strip's resampler, composited by its draw mode);
// draws nothing and returns false when the strip is not usable.
bool DrawStripCell(TBitmap32& dst, const TBitmap32& strip, int count, int index, const RECT& dest);

// Cell a button strip of N cells shows; -1 for none.
int ButtonStateCell(int n, bool enabled, bool selected, bool pressed, bool over);
// Cell of one half of a menu button.
int MenuButtonStateCell(int n, bool enabled, bool pressed, bool over);
// Cell of a check or radio strip of N cells in (unchecked, checked) pairs; -1 for none.
int CheckStateCell(int n, bool checked, bool enabled, bool pressed, bool over);
// Cell of a switch strip (first four cells kept; a missing cell falls back to cell 0).
int SwitchStateCell(int n, bool enabled, bool pressed, bool over);

// Nine-slice: Cuts are positions inside Img (x1 = Left, y1 = Top, x2 = Right, y2 = Bottom). The
// corners keep their size, edges stretch along one direction, the centre both ways. Returns false
// (and draws nothing) when the cuts are not inside the image in increasing order.
bool DrawNineSlice(TBitmap32& dst, const TBitmap32& img, const TKelmPadding& cuts, const RECT& dest);

}  // namespace kelm
