// The main program's own pictures, drawn in code in the colours of the default look: section and
// tool icons, the default avatar, the share and information icons, the product logo and the
// picture laid over the modal mask.
#pragma once
#include "classlib/Bitmap32.h"

namespace AppArt {

// Section buttons: 0 checkup, 1 cleaner, 2 tune-up, 3 privacy, 4 monitor (48 x 48).
classlib::TBitmap32 SectionIcon(int section, int size = 48);
// The sixteen tools of the tools page, by position (32 x 32).
classlib::TBitmap32 ToolIcon(int index);
// The eight pictures of the cleaning rule groups (20 x 20).
classlib::TBitmap32 CleanGroupIcon(int index);
classlib::TBitmap32 DefaultAvatar();               // 48 x 48
classlib::TBitmap32 SmallIcon(int kind);           // 16 x 16: 0 mail, 1 share a, 2 share b, 3 share c, 4 info, 5 more, 6 clock
classlib::TBitmap32 ProductLogo(int size);         // size x size
classlib::TBitmap32 MaskPicture();                 // half-transparent, stretched over the mask
classlib::TBitmap32 TopButtonIcon(int kind);       // 16 x 16: 0 support, 1 backup, 2 restore
classlib::TBitmap32 LevelIcon(int level);          // 16 x 16: 0 safe to delete, 1 for more space, 2 unknown

}  // namespace AppArt
