// The default look of the list controls, drawn in code: row highlight cells, the check strip,
// header cells with their separator and sort arrows, the rubber band and the two scroll bars.
#pragma once
#include "Controls/Kelm/KelmListBox.h"
#include "Controls/Kelm/KelmListView.h"

namespace kelm {

// Every skin picture of the list view and the bars' styles (kept by the caller); runs Loaded.
void ApplyDefaultSkin(TKelmListView& view, TKelmScrollStyle& ver, TKelmScrollStyle& hor);
void ApplyDefaultSkin(TKelmListBox& box, TKelmScrollStyle& ver);

}  // namespace kelm
