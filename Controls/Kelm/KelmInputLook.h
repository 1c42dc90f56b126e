// The default look of the input controls (edit, popup menu, combo box, menu button), drawn in code
// in the palette of the suite's default skin. Each helper copies the pictures into a style or
// control; stored skins replace them through the same properties.
#pragma once
#include "Controls/Kelm/KelmComboBoxStyle.h"
#include "Controls/Kelm/KelmEditStyle.h"
#include "Controls/Kelm/KelmPopupMenuStyle.h"
#include "Controls/Kelm/KelmStyles.h"

namespace kelm {

class TKelmPopupMenu;
class TKelmMenuButton;

// Frame strip of four cells (normal, hover, focused, disabled) cut at 3 and 21, Tahoma 11 px.
void ApplyDefaultSkin(TKelmEditStyle& style);
// Level background with a 9-pixel shadow band, two-cell item highlight, separator, arrows, marks
// and scroll buttons.
void ApplyDefaultSkin(TKelmPopupMenuStyle& style);
// The fonts of the menu items by state.
void ApplyDefaultMenuFonts(TKelmFontStyle& fonts);
// Style and fonts (kept by the caller) given to Menu.
void ApplyDefaultSkin(TKelmPopupMenu& menu, TKelmPopupMenuStyle& style, TKelmFontStyle& fonts);

// Box, drop-down button, list picture, row highlight and a six-cell check strip (unchecked and
// checked for normal, hot and disabled).
void ApplyDefaultSkin(TKelmComboBoxStyle& style);

// A four-cell strip as wide as the button (normal, over, pressed, disabled), split 22 pixels
// before its right end, with a divider and a down arrow in the right part; prepares the button.
void ApplyDefaultSkin(TKelmMenuButton& button);

}  // namespace kelm
