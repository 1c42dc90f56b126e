// The one place through which controls take the suite's default look: each helper copies the
// pictures and layout constants of DefaultSkin's Skin() into a control or style. Every picture is
// drawn in code; stored skins replace them later through the controls' own properties.
#pragma once
#include "Controls/Kelm/DefaultSkin.h"
#include "Controls/Kelm/KelmAnimator.h"
#include "Controls/Kelm/KelmCheckRadioGroup.h"
#include "Controls/Kelm/KelmPageView.h"
#include "Controls/Kelm/KelmTreeView.h"
#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmCheckBox.h"
#include "Controls/Kelm/KelmDiskMap.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmMessageBox.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmPanelHint.h"
#include "Controls/Kelm/KelmProgress.h"
#include "Controls/Kelm/KelmScrollBar.h"
#include "Controls/Kelm/KelmTrackBar.h"
#include "Controls/Kelm/KelmUpDown.h"
#include "Controls/Kelm/KelmSwitch.h"
#include "Controls/Kelm/KelmWindowHint.h"

namespace kelm {

// The frame style (frame image, shadow band, caption buttons) and the frame's caption look.
void ApplyDefaultSkin(TKelmFormStyle& style);
void ApplyDefaultSkin(TKelmForm& frame, TKelmFormStyle& style);
// The check and radio strips of a shared common-control style.
void ApplyDefaultSkin(TKelmCommonCtrlStyle& style);
void ApplyDefaultSkin(TKelmButton& button);
void ApplyDefaultSkin(TKelmSwitch& sw);
void ApplyDefaultSkin(TKelmPanel& panel);
void ApplyDefaultSkin(TKelmMessageBox& box);
void ApplyDefaultSkin(TKelmProgress& progress);
void ApplyDefaultSkin(TKelmAnimator& animator);
void ApplyDefaultSkin(TKelmPanelHint& hint);
void ApplyDefaultSkin(TKelmDiskMap& map);
void ApplyDefaultSkin(TKelmWindowHint& hint);
// The scroll-bar pictures for a bar of the given kind.
void ApplyDefaultSkin(TKelmScrollStyle& style, TKelmScrollkind kind);
// The bar in the default look through Style (kept by the caller); computes its cells.
void ApplyDefaultSkin(TKelmScrollBar& bar, TKelmScrollStyle& style);
// Box and arrow pictures; prepares the control (give it its width first).
void ApplyDefaultSkin(TKelmUpDown& upDown);
// Track, filled part and slider pictures; computes the slider cells.
void ApplyDefaultSkin(TKelmTrackBar& bar);
// Data controls (KelmDefaultLookData.cpp). The scroll styles, when given, get the bar pictures and
// become the control's; the cell sizes are computed.
void ApplyDefaultSkin(TKelmTreeView& tree, TKelmScrollStyle* ver = nullptr, TKelmScrollStyle* hor = nullptr);
void ApplyDefaultSkin(TKelmCheckRadioGroup& group, TKelmScrollStyle* hor = nullptr);
void ApplyDefaultSkin(TKelmPageView& view);

}  // namespace kelm
