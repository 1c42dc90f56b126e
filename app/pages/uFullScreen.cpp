/*
 * Takes a copy of the primary screen, greys it and covers the screen with it in a topmost window.
 * The pixels go through a 24-bit buffer, which ToGreyscale changes in place, into the 32-bit
 * picture_ that the image control draws. The copy is made before FinishLoading, so the window is
 * not in its own picture.
 */
#include "app/pages/uFullScreen.h"

#include <cstring>

TFrmFullSceen::TFrmFullSceen(classlib::TComponent* owner) : TForm(owner, L"TFrmFullSceen") {
    BorderStyle = classlib::TBorderStyle::bsNone;
    StayOnTop = true;
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    SetBounds(0, 0, w, h);
    // A copy of the screen as 24-bit pixels, greyed, then kept as the picture.
    std::vector<std::uint8_t> bits;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height asks for rows from the top down, so buffer row y is picture row y.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    // Bitmap rows are padded to multiples of 4 bytes: a width of 1366 needs 4098 bytes and takes
    // 4100.
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
    bits.assign(stride * static_cast<size_t>(h > 0 ? h : 0), 0);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context.
    SelectObject(mem, old);
    const bool copied = !bits.empty() && GetDIBits(mem, bmp, 0, static_cast<UINT>(h), bits.data(), &bi, DIB_RGB_COLORS) > 0;
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    if (copied) ToGreyscale(bits.data(), bits.size(), w, h);   // a failed conversion keeps the colours
    picture_.SetSize(w, h);
    for (int y = 0; copied && y < h; ++y) {
        const std::uint8_t* row = bits.data() + stride * static_cast<size_t>(y);
        classlib::TColor32* dst = picture_.ScanLine(y);
        // The bytes lie in the order blue, green, red: 0x10, 0x20, 0x30 becomes the opaque
        // 0xFF302010.
        for (int x = 0; x < w; ++x)
            dst[x] = 0xFF000000u | static_cast<classlib::TColor32>(row[x * 3 + 2]) << 16 |
                     static_cast<classlib::TColor32>(row[x * 3 + 1]) << 8 | row[x * 3];
    }
    imgfullscreen = new kelm::TKelmImage(this);
    imgfullscreen->SetAlign(classlib::TAlign::alClient);
    imgfullscreen->SetParent(this);
    imgfullscreen->OnAfterDrawPaint = [this](classlib::TObject*, classlib::TBitmap32& dst, const RECT& r, RECT&) {
        dst.Draw(r.left, r.top, picture_);
    };
    FinishLoading();
    if (HandleAllocated() || Handle()) {
        // The tool window style keeps the cover out of the taskbar and the Alt+Tab list.
        SetWindowLongPtrW(Handle(), GWL_EXSTYLE, GetWindowLongPtrW(Handle(), GWL_EXSTYLE) | WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
    }
}

bool ToGreyscale(std::uint8_t* bits, size_t byteCount, int width, int height) {
    if (!bits || width <= 0 || height <= 0) return false;
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    if (byteCount < stride * static_cast<size_t>(height)) return false;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = bits + stride * static_cast<size_t>(y);
        for (int x = 0; x < width; ++x, p += 3) {
            // The weights add up to 1024, so the shift by 10 divides by their sum and 512 rounds.
            // White stays 255; pure red gives (255 * 306 + 512) >> 10 = 76.
            const unsigned g = (p[0] * 117u + p[1] * 601u + p[2] * 306u + 512u) >> 10;
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(g);
        }
    }
    return true;
}
