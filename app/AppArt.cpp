/*
 * Makes the small bitmaps that the program's pages and dialogs show, and returns them by value.
 * Functions with a name table turn their number into a picture name and ask SetPicture, which
 * copies the picture out of the icon data or returns an empty bitmap. That empty result is the
 * signal to fall back: some functions then draw a lettered Badge, others borrow a tool's icon
 * through ToolIcon, while AreaIcon and RegistryCategoryIcon pass the empty bitmap on. Other
 * pictures are drawn in code and never look in the icon data. The tables here are constant, so the
 * order of calls does not matter.
 */
#include "app/AppArt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Controls/Kelm/DefaultSkin.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "app/IconSetData.h"
#include "public/ProductPicture.h"

using classlib::TBitmap32;
using classlib::TColor32;
using namespace kelm::defaultskin;

namespace AppArt {

// Declared ahead because SectionIcon calls it above its definition.
TBitmap32 SectionIcon48(int section);

namespace {
// Lookups by a variable index reduce it with % 8 or & 7, so a change in the number of colours must
// be carried to them.
const TColor32 kColours[] = {0xFF1E6FD9, 0xFF2E9E5B, 0xFFE47100, 0xFF8E44AD, 0xFF16A085, 0xFFC0392B,
                             0xFF2C81BA, 0xFFD35400};

void Letter(TBitmap32& bmp, const wchar_t* text, int size) {
    classlib::TFont font;
    font.SetName(L"Tahoma");
    font.SetSize(size);
    font.SetStyle(classlib::fsBold);
    font.SetColor(classlib::clWhite);
    kelm::DrawTextOnBmp32(bmp, &font, bmp.BoundsRect(), text, kelm::tfCenter | kelm::tfVCenter | kelm::tfSingleLine);
}

// A null text leaves a plain coloured box. The rounding follows the side in whole pixels: size / 5
// gives 6 for 32, 4 for 20 and 3 for 16.
TBitmap32 Badge(int size, TColor32 colour, const wchar_t* text, int fontSize) {
    TBitmap32 b(size, size);
    b.Clear(0);
    FillRoundRect(b, RECT{0, 0, size, size}, size / 5, colour, 0);
    if (text) Letter(b, text, fontSize);
    return b;
}
}  // namespace

// Names are compared exactly, case included. With 16, 32 and 48 rendered, a request for 24 settles
// on 32 whatever the order of the table, and a request for 64 settles on 48 and is scaled up.
TBitmap32 SetPicture(const char* name, int size) {
    const IconSetData::TPicture* best = nullptr;
    for (int i = 0; i < IconSetData::kPictureCount; ++i) {
        const IconSetData::TPicture& p = IconSetData::kPictures[i];
        if (std::strcmp(p.Name, name) != 0) continue;
        if (p.Size == size) {
            best = &p;
            break;
        }
        // Another size: the nearest larger one scales down best, else the largest.
        if (!best || (p.Size > size && (best->Size < size || p.Size < best->Size)) ||
            (best->Size < size && p.Size > best->Size))
            best = &p;
    }
    // An unknown name and a size of zero or less both end here; callers test Empty() to choose
    // their fallback.
    if (!best || size <= 0) return TBitmap32();
    TBitmap32 rendered(best->Size, best->Size);
    // Copied as one block, so Pixels must hold Size * Size 32-bit values in the row order and
    // channel layout of the bitmap's own bits.
    std::memcpy(rendered.Bits(), best->Pixels, sizeof(std::uint32_t) * best->Size * best->Size);
    if (best->Size == size) return rendered;
    TBitmap32 b(size, size);
    b.Clear(0);
    b.Draw(RECT{0, 0, size, size}, rendered.BoundsRect(), rendered);
    return b;
}

// True does not promise that a given name is there: SetPicture can still return an empty bitmap.
bool HasIconSet() { return IconSetData::kPictureCount > 0; }

namespace {
TBitmap32 Scaled(const TBitmap32& src, int size) {
    // A picture already of the right size is handed back as it is, which spares a needless
    // resampling.
    if (src.Width() == size && src.Height() == size) return src;
    TBitmap32 b(size, size);
    b.Clear(0);
    b.Draw(RECT{0, 0, size, size}, src.BoundsRect(), src);
    return b;
}

// The names of the rendered pictures, by the numbers the pages use.
const char* const kToolPictures[16] = {
    "tool.privacy_eraser", "tool.big_files", "tool.context_menu", "tool.system_info", "tool.process_monitor",
    "tool.startup", "tool.disk_defrag", "tool.system_slimming", "tool.registry_cleaner", "tool.common_cleaner",
    "tool.advanced_cleaner", "tool.tuneup", "tool.registry_defrag", "tool.disk_eraser", "tool.file_shredder",
    "tool.password_generator"};
const char* const kAreaPictures[6] = {"area.junk", "area.traces", "area.registry",
                                      "area.tuneup", "area.security", "area.privacy"};
const char* const kRegistryPictures[20] = {
    "registry.activex", "registry.software", "registry.app_paths", "registry.file_types", "registry.help_files",
    "registry.firewall", "registry.fonts", "registry.shared_dll", "registry.mru", "registry.uninstall",
    "registry.start_menu", "registry.startup", "registry.sound", "registry.url_history", "registry.ifeo",
    "registry.empty_key", "registry.applications", "registry.services", "registry.mui_cache",
    "registry.context_menu"};
const char* const kPrivacyPictures[4] = {"privacy.pictures", "privacy.videos", "privacy.files", "privacy.web_sites"};
const char* const kJunkPictures[8] = {"junk.windows", "junk.browser", "junk.windows_traces", "junk.browser_traces",
                                      "junk.components", "junk.cookies", "junk.applications", "junk.other"};
const char* const kSlimmingPictures[11] = {"slim.patches", "slim.downloads", "slim.installer_cache", "slim.ime",
                                           "slim.pinyin", "slim.help", "slim.pictures", "slim.music",
                                           "slim.videos", "slim.wallpaper", "slim.installer_packages"};
const char* const kTunePictures[5] = {"tune.boot", "tune.stability", "tune.system", "tune.network", "tune.ssd"};
const char* const kHardwarePictures[8] = {"hardware.processor", "hardware.memory", "hardware.overview",
                                          "hardware.graphics", "hardware.disks", "hardware.mainboard",
                                          "hardware.sound", "hardware.network"};
const char* const kCaptionPictures[3] = {"caption.support", "caption.backup", "caption.restore"};
}  // namespace

TBitmap32 AreaIcon(int areaId) {
    // An id outside the table gives an empty bitmap and not a neighbour's picture, unlike the
    // clamped lookups below. The bound must follow the length of kAreaPictures.
    if (areaId < 0 || areaId >= 6) return TBitmap32();
    return SetPicture(kAreaPictures[areaId], 32);
}

TBitmap32 RegistryCategoryIcon(int scanType) {
    if (scanType < 0 || scanType >= 20) return TBitmap32();
    return SetPicture(kRegistryPictures[scanType], 16);
}

TBitmap32 PrivacyCategoryIcon(int index) {
    // Clamping keeps both tables below in range: -1 shows the first category and 9 the last.
    const int k = std::clamp(index, 0, 3);
    TBitmap32 b = SetPicture(kPrivacyPictures[k], 24);
    if (!b.Empty()) return b;
    // Positions in kToolPictures that stand in for the category pictures: k = 2 borrows tool 14,
    // the file shredder. ToolIcon answers at 32 x 32 by default, hence the scaling to 24.
    static const int kTools[4] = {0, 4, 14, 9};
    return Scaled(ToolIcon(kTools[k]), 24);
}

TBitmap32 SlimmingIcon(int index) {
    const int k = std::clamp(index, 0, 10);
    TBitmap32 b = SetPicture(kSlimmingPictures[k], 32);
    if (!b.Empty()) return b;
    // Items may share a tool's icon, as 3 and 4 do with tool 12. No scaling is needed, since
    // ToolIcon's default size is already 32.
    static const int kTools[11] = {3, 5, 6, 12, 12, 13, 1, 2, 2, 1, 6};
    return ToolIcon(kTools[k]);
}

TBitmap32 TuneCategoryIcon(int index) {
    const int k = std::clamp(index, 0, 4);
    TBitmap32 b = SetPicture(kTunePictures[k], 22);
    if (!b.Empty()) return b;
    // Tool positions again: k = 4 borrows tool 6, shrunk from 32 to 22.
    static const int kTools[5] = {5, 11, 3, 12, 6};
    return Scaled(ToolIcon(kTools[k]), 22);
}

TBitmap32 SectionIcon(int section, int size) {
    TBitmap32 full = SectionIcon48(section);
    // The glyphs are laid out in fixed 48-pixel coordinates, so another size is made by scaling
    // the finished picture.
    if (size == 48) return full;
    TBitmap32 b(size, size);
    b.Clear(0);
    b.Draw(RECT{0, 0, size, size}, full.BoundsRect(), full);
    return b;
}

TBitmap32 SectionIcon48(int section) {
    TBitmap32 b(48, 48);
    b.Clear(0);
    // Colour and glyph are chosen separately: section 5 would take the sixth colour but share the
    // default glyph with section 4.
    const TColor32 c = kColours[section % 8];
    FillRoundRect(b, RECT{2, 2, 46, 46}, 10, c, 0);
    const double w = 4;
    switch (section) {
    case 0:  // a tick
        DrawLine(b, 13, 25, 21, 33, w, 0xFFFFFFFF);
        DrawLine(b, 21, 33, 36, 16, w, 0xFFFFFFFF);
        break;
    case 1:  // a brush
        DrawLine(b, 30, 12, 20, 30, w, 0xFFFFFFFF);
        FillRoundRect(b, RECT{12, 28, 26, 38}, 3, 0xFFFFFFFF, 0);
        break;
    case 2:  // a gauge
        DrawLine(b, 12, 32, 24, 14, w, 0xFFFFFFFF);
        DrawLine(b, 24, 14, 36, 32, w, 0xFFFFFFFF);
        DrawLine(b, 24, 30, 31, 20, 3, 0xFFFFFFFF);
        break;
    case 3:  // a shield
        FillRoundRect(b, RECT{15, 12, 33, 28}, 3, 0xFFFFFFFF, 0);
        DrawLine(b, 15, 27, 24, 37, w, 0xFFFFFFFF);
        DrawLine(b, 33, 27, 24, 37, w, 0xFFFFFFFF);
        break;
    default:  // a pulse line
        DrawLine(b, 10, 26, 18, 26, 3, 0xFFFFFFFF);
        DrawLine(b, 18, 26, 23, 14, 3, 0xFFFFFFFF);
        DrawLine(b, 23, 14, 28, 36, 3, 0xFFFFFFFF);
        DrawLine(b, 28, 36, 32, 26, 3, 0xFFFFFFFF);
        DrawLine(b, 32, 26, 38, 26, 3, 0xFFFFFFFF);
        break;
    }
    return b;
}

TBitmap32 ToolIcon(int index, int size) {
    // The remainder keeps the sign of index, so adding 16 and reducing again lifts negatives into
    // range: -1 becomes 15, and 17 becomes 1. The index wraps here where the category lookups
    // clamp.
    const int k = ((index % 16) + 16) % 16;
    TBitmap32 b = SetPicture(kToolPictures[k], size);
    if (!b.Empty()) return b;
    static const wchar_t* const kLetters[16] = {L"Pe", L"Bf", L"Cm", L"Si", L"Pm", L"St", L"Dd", L"Ss",
                                                L"Rc", L"Cc", L"Ac", L"Tu", L"Rd", L"De", L"Fs", L"Pg"};
    // The badge is drawn at 32, the size its font is set for, and then scaled, so the letters
    // shrink or grow with the box.
    return Scaled(Badge(32, kColours[k % 8], kLetters[k], 9), size);
}

TBitmap32 CleanGroupIcon(int index) {
    // The mask keeps the low three bits, so 8 becomes 0 and -1 becomes 7. It fits only tables of
    // exactly eight entries.
    TBitmap32 b = SetPicture(kJunkPictures[index & 7], 20);
    if (!b.Empty()) return b;
    static const wchar_t* const kLetters[8] = {L"J", L"W", L"S", L"T", L"C", L"B", L"K", L"A"};
    return Badge(20, kColours[index & 7], kLetters[index & 7], 7);
}

TBitmap32 DefaultAvatar() {
    TBitmap32 b(48, 48);
    b.Clear(0);
    FillRoundRect(b, RECT{0, 0, 48, 48}, 8, 0xFFDCE6F2, 0xFFB8C2CF);
    // The head: a 16 x 16 box with a rounding of 8, half its side. The shoulders below run down to
    // the bitmap's lower edge.
    FillRoundRect(b, RECT{16, 8, 32, 24}, 8, 0xFF7F93AD, 0);
    FillRoundRect(b, RECT{9, 27, 39, 48}, 12, 0xFF7F93AD, 0);
    return b;
}

TBitmap32 SmallIcon(int kind) {
    static const wchar_t* const kText[] = {L"@", L"f", L"t", L"g", L"i", L"+", L"s"};
    static const TColor32 kCol[] = {0xFF7F8C8D, 0xFF3B5998, 0xFF1DA1F2, 0xFFDB4437, 0xFF1E6FD9, 0xFF1E6FD9,
                                    0xFF2E9E5B};
    const int k = (kind >= 0 && kind < 7) ? kind : 0;
    TBitmap32 b(16, 16);
    b.Clear(0);
    // Kind 4 gets a rounding of half the side, which makes it a disc; the other kinds stay boxes
    // with slightly rounded corners.
    FillRoundRect(b, RECT{0, 0, 16, 16}, k == 4 ? 8 : 3, kCol[k], 0);
    Letter(b, kText[k], 7);
    return b;
}

TBitmap32 ProductLogo(int size) { return ProductPicture::Picture(size); }

// One flat colour, so stretching it to any size shows no pattern.
TBitmap32 MaskPicture() {
    TBitmap32 b(8, 8);
    b.Clear(0xA0404850);
    return b;
}

TBitmap32 TopButtonIcon(int kind) {
    const int k = (kind >= 0 && kind < 3) ? kind : 0;
    TBitmap32 b = SetPicture(kCaptionPictures[k], 16);
    if (!b.Empty()) return b;
    static const wchar_t* const kText[] = {L"?", L"B", L"R"};
    return Badge(16, 0xFF5D7FA8, kText[k], 7);
}

TBitmap32 LevelIcon(int level) {
    static const wchar_t* const kText[] = {L"\u2713", L"+", L"?"};
    static const TColor32 kCol[] = {0xFF2E9E5B, 0xFFE47100, 0xFF8B8B8B};
    // An unexpected level becomes 2, the question mark, and not 0, so it is never shown with the
    // tick.
    const int k = (level >= 0 && level < 3) ? level : 2;
    return Badge(16, kCol[k], kText[k], 7);
}

TBitmap32 HardwareIcon(int cell) {
    TBitmap32 b = SetPicture(kHardwarePictures[cell & 7], 32);
    if (!b.Empty()) return b;
    static const wchar_t* const kLetters[8] = {L"Cp", L"Me", L"Hw", L"Gp", L"Hd", L"Mb", L"So", L"Nt"};
    // The colours are shifted by three against the letters: cell 0 takes colour 3, and cell 5
    // wraps round to colour 0.
    return Badge(32, kColours[(cell + 3) & 7], kLetters[cell & 7], 9);
}

TBitmap32 MonitorTabIcon(int index) {
    // Any non-zero index counts as the hardware tab, here and in the fallback.
    TBitmap32 b = SetPicture(index ? "monitor.hardware" : "monitor.processes", 26);
    if (!b.Empty()) return b;
    return Badge(26, kColours[index ? 6 : 4], index ? L"Hw" : L"Pm", 8);
}

TBitmap32 MonitorDot() {
    TBitmap32 b(7, 7);
    b.Clear(0);
    FillRoundRect(b, RECT{0, 0, 7, 7}, 3, 0xFF8B8B8B, 0);
    return b;
}

TBitmap32 DefaultProgramIcon() {
    TBitmap32 b(32, 32);
    b.Clear(0);
    FillRoundRect(b, RECT{3, 5, 29, 27}, 3, 0xFFEEF2F7, 0xFF7F93AD);
    // The title strip starts one pixel inside the box on the left, top and right, so the outline
    // stays visible around it.
    b.FillRectS(RECT{4, 6, 28, 11}, 0xFF2C81BA);
    return b;
}

TBitmap32 ReviewTabIcon(int frame) {
    TBitmap32 b(16, 16);
    b.Clear(0);
    // With kReviewTabFrames at 8, frames from 7 up show the finished tick and 0 to 6 go on to the
    // writing steps.
    if (frame >= kReviewTabFrames - 1) {
        FillRoundRect(b, RECT{0, 0, 16, 16}, 8, 0xFF2E9E5B, 0);
        DrawLine(b, 4, 8.5, 7, 11.5, 2, 0xFFFFFFFF);
        DrawLine(b, 7, 11.5, 12, 5, 2, 0xFFFFFFFF);
        return b;
    }
    const int step = std::max(0, frame);
    // The bubble with its tail, and the line the pen has written so far.
    FillRoundRect(b, RECT{0, 1, 16, 12}, 4, 0xFF1E6FD9, 0);
    DrawLine(b, 4, 11, 3, 15, 2, 0xFF1E6FD9);
    // The divisor is the number of the last writing step, 6, so the line ends at x = 4 for step 0,
    // 8 for step 3 and 12 for step 6. kReviewTabFrames must therefore stay above 2.
    const double end = 4 + step * 8.0 / (kReviewTabFrames - 2);
    // At step 0 the line would have no length, so only the pen is drawn.
    if (step > 0) DrawLine(b, 4, 6.5, end, 6.5, 1.6, 0xFFFFFFFF);
    // The pen's tip bobs as it writes.
    const double tipY = step % 2 == 0 ? 5.0 : 4.0;
    // The pen slants up to the right from the line's end. On even steps it starts at y = 6.5, on
    // the line, and on odd steps one pixel higher.
    DrawLine(b, end, tipY + 1.5, end + 3, tipY - 1.5, 1.6, 0xFFF5A623);
    return b;
}

namespace {
constexpr TColor32 kBalloonFill = 0xFFFFFFF4, kBalloonEdge = 0xFF8C9BB0;
}

TBitmap32 BalloonBody() {
    TBitmap32 b(32, 32);
    b.Clear(0);
    FillRoundRect(b, RECT{0, 0, 32, 32}, 6, kBalloonFill, kBalloonEdge);
    return b;
}

TBitmap32 BalloonArrows() {
    constexpr int w = 16, h = 12, overlap = 4;   // the lowest rows lie over the body's edge
    TBitmap32 b(w * 6, h);
    b.Clear(0);
    for (int cell = 0; cell < 6; ++cell) {
        const bool up = cell < 3;
        for (int row = 0; row < h; ++row) {
            // Rows are counted from the tip, so one formula serves both directions: the tip is row
            // 0 of an upward cell and row 11 of a downward one.
            const int fromTip = up ? row : h - 1 - row;
            // The half width grows by 0.75 a row and stops growing at 8 rows from the tip. In the
            // first cell this rounds to 1 pixel at the tip (8 to 9), 12 pixels at distance 7 (2 to
            // 14) and 13 from distance 8 on (2 to 15).
            const double half = std::min<double>(fromTip, h - overlap) * 0.75 + 0.5;
            const double cx = cell * w + w / 2.0;
            const int a = static_cast<int>(std::lround(cx - half)), z = static_cast<int>(std::lround(cx + half));
            b.FillRectS(RECT{a, row, z, row + 1}, kBalloonFill);
            // The overlap rows get fill but no edge, so the arrow opens into the body without a
            // line across the join.
            if (fromTip < h - overlap) {
                b.FillRectS(RECT{a, row, a + 1, row + 1}, kBalloonEdge);
                b.FillRectS(RECT{z - 1, row, z, row + 1}, kBalloonEdge);
            }
        }
    }
    return b;
}

}  // namespace AppArt
