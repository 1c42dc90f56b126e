// The main program's own pictures: section and tool icons, the caption buttons' glyphs, the
// pictures of the checkup areas and of the registry, privacy, junk, slimming, tune-up and hardware
// categories, the default avatar, the share and information icons, the product logo and the
// picture laid over the modal mask. Where the build rendered the icon set (IconSetData.h) a
// picture is taken from it; otherwise, and for the rest, it is drawn in code in the colours of the
// default look.
#pragma once
#include "classlib/Bitmap32.h"

namespace AppArt {

// The rendered picture Name at Size pixels (another rendered size scaled when that size was not
// rendered), or an empty bitmap when the build had no icon set or does not know Name.
classlib::TBitmap32 SetPicture(const char* name, int size);
// Whether the build rendered the icon set.
bool HasIconSet();

// Section buttons: 0 checkup, 1 cleaner, 2 tune-up, 3 privacy, 4 monitor (48 x 48).
classlib::TBitmap32 SectionIcon(int section, int size = 48);
// The sixteen tools of the tools page, by position (32 x 32, or size x size).
classlib::TBitmap32 ToolIcon(int index, int size = 32);
// The eight pictures of the cleaning rule groups (20 x 20).
classlib::TBitmap32 CleanGroupIcon(int index);
// The six checkup areas by area id: 0 junk, 1 traces, 2 registry, 3 tune-up, 4 security,
// 5 privacy (32 x 32); empty without the icon set.
classlib::TBitmap32 AreaIcon(int areaId);
// The registry categories in the scanner's order (16 x 16); empty without the icon set.
classlib::TBitmap32 RegistryCategoryIcon(int scanType);
// The privacy eraser's four categories: seen pictures, seen videos, accessed files, visited web
// sites (24 x 24).
classlib::TBitmap32 PrivacyCategoryIcon(int index);
// The system slimming items by their picture number (32 x 32).
classlib::TBitmap32 SlimmingIcon(int index);
// The tune-up categories by their picture number: 0 boot, 1 stability, 2 system, 3 network, 4 SSD
// (22 x 22).
classlib::TBitmap32 TuneCategoryIcon(int index);
classlib::TBitmap32 DefaultAvatar();               // 48 x 48
classlib::TBitmap32 SmallIcon(int kind);           // 16 x 16: 0 mail, 1 share a, 2 share b, 3 share c, 4 info, 5 more, 6 clock
// The product icon's picture (ProductPicture), size x size.
classlib::TBitmap32 ProductLogo(int size);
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
