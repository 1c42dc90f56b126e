#include "app/AppArt.h"

#include <algorithm>
#include <cmath>

#include "Controls/Kelm/DefaultSkin.h"
#include "Controls/Kelm/KelmGaussianBlur.h"

using classlib::TBitmap32;
using classlib::TColor32;
using namespace kelm::defaultskin;

namespace AppArt {

TBitmap32 SectionIcon48(int section);

namespace {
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

TBitmap32 Badge(int size, TColor32 colour, const wchar_t* text, int fontSize) {
    TBitmap32 b(size, size);
    b.Clear(0);
    FillRoundRect(b, RECT{0, 0, size, size}, size / 5, colour, 0);
    if (text) Letter(b, text, fontSize);
    return b;
}
}  // namespace

TBitmap32 SectionIcon(int section, int size) {
    TBitmap32 full = SectionIcon48(section);
    if (size == 48) return full;
    TBitmap32 b(size, size);
    b.Clear(0);
    b.Draw(RECT{0, 0, size, size}, full.BoundsRect(), full);
    return b;
}

TBitmap32 SectionIcon48(int section) {
    TBitmap32 b(48, 48);
    b.Clear(0);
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

TBitmap32 ToolIcon(int index) {
    static const wchar_t* const kLetters[16] = {L"Pe", L"Bf", L"Cm", L"Si", L"Pm", L"St", L"Dd", L"Ss",
                                                L"Rc", L"Cc", L"Ac", L"Tu", L"Rd", L"De", L"Fs", L"Pg"};
    return Badge(32, kColours[index % 8], kLetters[index % 16], 9);
}

TBitmap32 CleanGroupIcon(int index) {
    static const wchar_t* const kLetters[8] = {L"J", L"W", L"S", L"T", L"C", L"B", L"K", L"A"};
    return Badge(20, kColours[index & 7], kLetters[index & 7], 7);
}

TBitmap32 DefaultAvatar() {
    TBitmap32 b(48, 48);
    b.Clear(0);
    FillRoundRect(b, RECT{0, 0, 48, 48}, 8, 0xFFDCE6F2, 0xFFB8C2CF);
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
    FillRoundRect(b, RECT{0, 0, 16, 16}, k == 4 ? 8 : 3, kCol[k], 0);
    Letter(b, kText[k], 7);
    return b;
}

TBitmap32 ProductLogo(int size) {
    TBitmap32 b(size, size);
    b.Clear(0);
    FillRoundRect(b, RECT{0, 0, size, size}, size / 5, 0xFF1E6FD9, 0);
    FillRoundRect(b, RECT{size / 6, size / 6, size - size / 6, size - size / 6}, size / 3, 0xFF2E9E5B, 0);
    Letter(b, L"C", size / 3);
    return b;
}

TBitmap32 MaskPicture() {
    TBitmap32 b(8, 8);
    b.Clear(0xA0404850);
    return b;
}

TBitmap32 TopButtonIcon(int kind) {
    static const wchar_t* const kText[] = {L"?", L"B", L"R"};
    return Badge(16, 0xFF5D7FA8, kText[(kind >= 0 && kind < 3) ? kind : 0], 7);
}

TBitmap32 LevelIcon(int level) {
    static const wchar_t* const kText[] = {L"\u2713", L"+", L"?"};
    static const TColor32 kCol[] = {0xFF2E9E5B, 0xFFE47100, 0xFF8B8B8B};
    const int k = (level >= 0 && level < 3) ? level : 2;
    return Badge(16, kCol[k], kText[k], 7);
}

TBitmap32 HardwareIcon(int cell) {
    static const wchar_t* const kLetters[8] = {L"Cp", L"Me", L"Hw", L"Gp", L"Hd", L"Mb", L"So", L"Nt"};
    return Badge(32, kColours[(cell + 3) & 7], kLetters[cell & 7], 9);
}

TBitmap32 MonitorTabIcon(int index) {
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
    b.FillRectS(RECT{4, 6, 28, 11}, 0xFF2C81BA);
    return b;
}

TBitmap32 ReviewTabIcon(int frame) {
    TBitmap32 b(16, 16);
    b.Clear(0);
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
    const double end = 4 + step * 8.0 / (kReviewTabFrames - 2);
    if (step > 0) DrawLine(b, 4, 6.5, end, 6.5, 1.6, 0xFFFFFFFF);
    // The pen's tip bobs as it writes.
    const double tipY = step % 2 == 0 ? 5.0 : 4.0;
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
            const int fromTip = up ? row : h - 1 - row;
            const double half = std::min<double>(fromTip, h - overlap) * 0.75 + 0.5;
            const double cx = cell * w + w / 2.0;
            const int a = static_cast<int>(std::lround(cx - half)), z = static_cast<int>(std::lround(cx + half));
            b.FillRectS(RECT{a, row, z, row + 1}, kBalloonFill);
            if (fromTip < h - overlap) {
                b.FillRectS(RECT{a, row, a + 1, row + 1}, kBalloonEdge);
                b.FillRectS(RECT{z - 1, row, z, row + 1}, kBalloonEdge);
            }
        }
    }
    return b;
}

}  // namespace AppArt
