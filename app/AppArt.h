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

// The hardware category icons (32 x 32): 0 processor, 1 memory, 2 overview, 3 graphics, 4 disks,
// 5 mainboard, 6 sound, 7 network.
classlib::TBitmap32 HardwareIcon(int cell);
// The monitor section's two tab glyphs (26 x 26): 0 processes, 1 hardware; and the category dot (7 x 7).
classlib::TBitmap32 MonitorTabIcon(int index);
classlib::TBitmap32 MonitorDot();
// The picture of a program without an icon of its own (32 x 32).
classlib::TBitmap32 DefaultProgramIcon();

// The rating dialog's "My Review" tab (16 x 16): kReviewTabFrames - 1 steps of a pen writing a
// line in a speech bubble, then the reviewed picture (a tick).
inline constexpr int kReviewTabFrames = 8;
classlib::TBitmap32 ReviewTabIcon(int frame);
// The balloon hint: its body, a rounded box cut in nine at 10 and 22 pixels (32 x 32), and its six
// arrow cells (16 x 12 each): three pointing up, then three pointing down.
classlib::TBitmap32 BalloonBody();
classlib::TBitmap32 BalloonArrows();

}  // namespace AppArt
