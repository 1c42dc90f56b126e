// Skin pictures made in code for the Vusk tests and the gallery: every picture is drawn here.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include "Controls/Vusk/VuskType.h"
#include "classlib/PngImage.h"

namespace vusktest {

using classlib::TPngImage;

inline std::uint32_t Argb(unsigned a, unsigned r, unsigned g, unsigned b) { return a << 24 | r << 16 | g << 8 | b; }

inline TPngImage Solid(int w, int h, std::uint32_t argb, bool withAlpha = true)
{
    TPngImage p;
    p.CreateBlank(withAlpha ? classlib::COLOR_RGBALPHA : classlib::COLOR_RGB, 8, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.SetPixel(x, y, argb);
    return p;
}

// Distance-based rounded rectangle test (inside when true).
inline bool InRounded(int x, int y, int w, int h, int r)
{
    int cx = x < r ? r : x >= w - r ? w - r - 1 : x;
    int cy = y < r ? r : y >= h - r ? h - r - 1 : y;
    double dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= double(r) * r;
}

// A dialog frame: rounded corners filled with the key colour (fuchsia), a caption band, a body
// and a one-pixel border. Opaque (colour type 2), as frames with a key colour are.
inline TPngImage KeyedFrame(int w, int h, int radius, int captionH)
{
    TPngImage p;
    p.CreateBlank(classlib::COLOR_RGB, 8, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t c;
            if (!InRounded(x, y, w, h, radius)) c = Argb(255, 255, 0, 255);
            else if (!InRounded(x, y, w, h, radius) || x == 0 || y == 0 || x == w - 1 || y == h - 1 ||
                     !InRounded(x - 1, y, w, h, radius) || !InRounded(x + 1, y, w, h, radius))
                c = Argb(255, 30, 60, 110);
            else if (y < captionH) c = Argb(255, 44 + y, 96 + y, 170 + y / 2);
            else c = Argb(255, 236, 240, 246);
            p.SetPixel(x, y, c);
        }
    return p;
}

// A nine-sliceable frame with alpha: transparent rounded corners, caption band, body, border.
inline TPngImage AlphaFrame(int size, int radius, int captionH, std::uint32_t band = 0xFF2C64B4)
{
    TPngImage p = Solid(size, size, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            if (!InRounded(x, y, size, size, radius)) continue;
            bool edge = !InRounded(x - 1, y, size, size, radius) || !InRounded(x + 1, y, size, size, radius) ||
                        !InRounded(x, y - 1, size, size, radius) || !InRounded(x, y + 1, size, size, radius);
            p.SetPixel(x, y, edge ? 0xFF1E3C6E : y < captionH ? band : 0xFFF0F3F8);
        }
    return p;
}

// A shadow picture: alpha falling off towards the edges.
inline TPngImage ShadowImage(int size, int width)
{
    TPngImage p = Solid(size, size, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int d = std::min(std::min(x, y), std::min(size - 1 - x, size - 1 - y));
            unsigned a = d >= width ? 90 : unsigned(90 * d / width);
            p.SetPixel(x, y, Argb(a, 0, 0, 0));
        }
    return p;
}

// A button state strip: Count cells of W x H, each a rounded face of its own colour.
inline TPngImage ButtonStrip(int w, int h, int count)
{
    static const std::uint32_t faces[6] = {0xFF3A78C8, 0xFF5A98E8, 0xFF1E4C90, 0xFFA0A0A0, 0xFF2E9E5A, 0xFFE0A030};
    TPngImage p = Solid(w * count, h, 0);
    for (int i = 0; i < count; ++i)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!InRounded(x, y, w, h, 4)) continue;
                bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
                p.SetPixel(i * w + x, y, edge ? 0xFF102850 : faces[i % 6]);
            }
    return p;
}

// A caption-button strip of three cells (normal, over, pressed) with a glyph: 0 close (x),
// 1 minimise (_), 2 maximise (box), 3 restore, 4 menu (three bars), 5 skin (dot).
inline TPngImage CaptionStrip(int size, int glyph)
{
    static const std::uint32_t backs[3] = {0x00000000, 0x60FFFFFF, 0xA0102040};
    TPngImage p = Solid(size * 3, size, 0);
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                int m = size / 4;
                bool on = false;
                int gx = x - m, gy = y - m, gs = size - 2 * m;
                bool in = gx >= 0 && gy >= 0 && gx < gs && gy < gs;
                switch (glyph) {
                case 0: on = in && (std::abs(gx - gy) <= 1 || std::abs(gx + gy - gs + 1) <= 1); break;
                case 1: on = in && gy >= gs - 2; break;
                case 2: on = in && (gx <= 1 || gy <= 2 || gx >= gs - 2 || gy >= gs - 2); break;
                case 3: on = in && (gy == gs / 3 || gy == gs - 1 || gx == 0 || gx == gs - 1) && gy >= gs / 3; break;
                case 4: on = in && (gy == 1 || gy == gs / 2 || gy == gs - 2); break;
                default: on = in && (gx - gs / 2) * (gx - gs / 2) + (gy - gs / 2) * (gy - gs / 2) <= gs * gs / 9; break;
                }
                p.SetPixel(i * size + x, y, on ? 0xFFFFFFFF : backs[i]);
            }
    return p;
}

// An animation strip: Count square frames, each with a bright dot on a circle at its own angle.
inline TPngImage SpinnerStrip(int size, int count)
{
    TPngImage p = Solid(size * count, size, 0);
    const double pi = 3.14159265358979;
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < count; ++k) {
            double ang = 2 * pi * k / count;
            double cx = size / 2.0 + std::cos(ang) * size * 0.33, cy = size / 2.0 + std::sin(ang) * size * 0.33;
            unsigned a = (k == i) ? 255 : 70;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                    if (dx * dx + dy * dy <= size * size / 100.0) p.SetPixel(i * size + x, y, Argb(a, 20, 90, 200));
                }
        }
    }
    return p;
}

// A strip of Count round discs of Size, each in its own colour, on transparent ground.
inline TPngImage DiscStrip(int size, int count)
{
    static const std::uint32_t colours[6] = {0xFFE04040, 0xFF40A040, 0xFF3070E0, 0xFFE0A020, 0xFF9040C0, 0xFF20A0B0};
    TPngImage p = Solid(size * count, size, 0);
    const double r = size / 2.0 - 1;
    for (int i = 0; i < count; ++i)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0, d = std::sqrt(dx * dx + dy * dy);
                if (d > r + 0.5) continue;
                unsigned a = d > r - 0.5 ? unsigned(255 * (r + 0.5 - d)) : 255;
                std::uint32_t c = colours[i % 6];
                p.SetPixel(i * size + x, y, a << 24 | (c & 0xFFFFFF));
            }
    return p;
}

// A diagonal gradient picture for panels (opaque).
inline TPngImage Gradient(int w, int h, std::uint32_t from, std::uint32_t to)
{
    TPngImage p;
    p.CreateBlank(classlib::COLOR_RGB, 8, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double t = (double(x) / std::max(1, w - 1) + double(y) / std::max(1, h - 1)) / 2;
            auto ch = [&](int s) {
                return unsigned(((from >> s) & 0xFF) * (1 - t) + ((to >> s) & 0xFF) * t);
            };
            p.SetPixel(x, y, Argb(255, ch(16), ch(8), ch(0)));
        }
    return p;
}

// Handles every waiting message of the thread, a few rounds with a short pause between them.
inline void Pump(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(5);
    }
}

// Saves a premultiplied 32-bit picture (what a layered window is given) over a mid grey, as the
// desktop would show it, into the test results.
inline bool SaveOverGrey(const classlib::TBitmap32& b, const wchar_t* name)
{
    CreateDirectoryW(L"C:\\tests", nullptr);
    CreateDirectoryW(L"C:\\tests\\results", nullptr);
    classlib::TBitmap32 out(b.Width(), b.Height());
    out.Clear(0xFF808890);
    vusk::AlphaBlendPremultiplied(out, 0, 0, b);
    TPngImage png;
    png.AssignFrom(out);
    for (int y = 0; y < png.Height(); ++y)
        for (int x = 0; x < png.Width(); ++x) png.SetPixel(x, y, png.Pixel(x, y) | 0xFF000000);
    return png.SaveToFile(std::wstring(L"C:\\tests\\results\\") + name);
}

// Saves an opaque picture (a screen grab or a rendered control) into the test results.
inline bool SaveOpaque(const classlib::TBitmap32& b, const wchar_t* name)
{
    CreateDirectoryW(L"C:\\tests", nullptr);
    CreateDirectoryW(L"C:\\tests\\results", nullptr);
    TPngImage png;
    png.AssignFrom(b);
    for (int y = 0; y < png.Height(); ++y)
        for (int x = 0; x < png.Width(); ++x) png.SetPixel(x, y, png.Pixel(x, y) | 0xFF000000);
    return png.SaveToFile(std::wstring(L"C:\\tests\\results\\") + name);
}

}  // namespace vusktest
