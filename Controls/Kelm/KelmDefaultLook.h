// The one place through which controls take the suite's default look: each helper copies the
// pictures and layout constants of DefaultSkin's Skin() into a control or style. Every picture is
// drawn in code; stored skins replace them later through the controls' own properties.
#pragma once
#include "Controls/Kelm/DefaultSkin.h"
#include "Controls/Kelm/KelmForm.h"

namespace kelm {

// The frame style (frame image, shadow band, caption buttons) and the frame's caption look.
void ApplyDefaultSkin(TKelmFormStyle& style);
void ApplyDefaultSkin(TKelmForm& frame, TKelmFormStyle& style);

}  // namespace kelm
