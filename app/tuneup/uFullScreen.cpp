/*
 * The constructor copies the main screen into a 24-bit buffer, greys it in place and lays a
 * borderless topmost window over the same area; from then on painting only sends that buffer to
 * the window. Capture and painting describe the buffer through the same header, so row order and
 * row length agree. The picture is taken once, so later changes on the desktop do not show in it.
 */
#include "app/tuneup/uFullScreen.h"

namespace {

// The negative height puts the top screen line first in the buffer, for reading and painting
// alike. At 24 bits each row is padded to 4 bytes: 5 pixels take 15 bytes and occupy 16.
BITMAPINFO PictureInfo(int w, int h) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;   // top-down rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    return bi;
}

}  // namespace

TFrmFullSceen::TFrmFullSceen(classlib::TComponent* owner) : TForm(owner, L"TFrmFullSceen") {
    BorderStyle = classlib::TBorderStyle::bsNone;
    StayOnTop = true;
    width_ = GetSystemMetrics(SM_CXSCREEN);
    height_ = GetSystemMetrics(SM_CYSCREEN);
    SetBounds(0, 0, width_, height_);
    // A copy of the whole screen as 24-bit pixels, taken from the screen's device context.
    const size_t stride = (static_cast<size_t>(width_ > 0 ? width_ : 0) * 3 + 3) & ~static_cast<size_t>(3);
    bits_.assign(stride * static_cast<size_t>(height_ > 0 ? height_ : 0), 0);
    BITMAPINFO bi = PictureInfo(width_, height_);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, width_, height_);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, width_, height_, screen, 0, 0, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context, so the old object
    // goes back first.
    SelectObject(mem, old);
    const bool copied = !bits_.empty() &&
                        GetDIBits(mem, bmp, 0, static_cast<UINT>(height_), bits_.data(), &bi, DIB_RGB_COLORS) > 0;
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    greyed_ = copied && ToGreyscale(bits_.data(), bits_.size(), width_, height_);
    FinishLoading();
    SetWindowLongPtrW(Handle(), GWL_EXSTYLE, GetWindowLongPtrW(Handle(), GWL_EXSTYLE) | WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
}

void TFrmFullSceen::WndProc(classlib::TMessage& m) {
    // Reporting the background as erased avoids a flash of background colour before WM_PAINT
    // covers the window.
    if (m.Msg == WM_ERASEBKGND) {
        m.Result = 1;
        return;
    }
    if (m.Msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(Handle(), &ps);
        BITMAPINFO bi = PictureInfo(width_, height_);
        if (!bits_.empty())
            SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width_), static_cast<DWORD>(height_), 0, 0, 0,
                              static_cast<UINT>(height_), bits_.data(), &bi, DIB_RGB_COLORS);
        EndPaint(Handle(), &ps);
        m.Result = 0;
        return;
    }
    TForm::WndProc(m);
}

bool ToGreyscale(std::uint8_t* bits, size_t byteCount, int width, int height) {
    if (!bits || width <= 0 || height <= 0) return false;
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    if (byteCount < stride * static_cast<size_t>(height)) return false;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = bits + stride * static_cast<size_t>(y);
        for (int x = 0; x < width; ++x, p += 3) {
            // The weights add up to 1024, so the shift by 10 divides by their sum and 512 rounds:
            // white stays 255, pure green becomes 150.
            const unsigned g = (p[0] * 117u + p[1] * 601u + p[2] * 306u + 512u) >> 10;
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(g);
        }
    }
    return true;
}
