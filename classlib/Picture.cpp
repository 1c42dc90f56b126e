#include "classlib/Picture.h"
#include <windows.h>

namespace classlib {

void TPicture::SetPng(const TPngImage& png)
{
    kind_ = TGraphicKind::Png;
    png.AssignTo(pixels_);
}

bool TPicture::LoadFromFile(const std::wstring& fileName)
{
    size_t dot = fileName.find_last_of(L'.');
    std::wstring ext = dot == std::wstring::npos ? L"" : fileName.substr(dot);
    for (auto& c : ext) c = static_cast<wchar_t>(towlower(c));
    TBitmap32 b;
    if (ext == L".png") {
        TPngImage png;
        if (!png.LoadFromFile(fileName)) return false;
        SetPng(png);
        return true;
    }
    if (ext == L".ico") {
        HICON icon = static_cast<HICON>(LoadImageW(nullptr, fileName.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
        if (!icon) return false;
        ICONINFO ii{};
        GetIconInfo(icon, &ii);
        BITMAP bm{};
        if (ii.hbmColor) GetObjectW(ii.hbmColor, sizeof(bm), &bm);
        bool ok = bm.bmWidth > 0 && bm.bmHeight > 0 && bm.bmWidth <= 1024 && bm.bmHeight <= 1024;
        if (ok) {
            b.SetSize(bm.bmWidth, bm.bmHeight);
            DrawIconEx(b.Handle(), 0, 0, icon, bm.bmWidth, bm.bmHeight, 0, nullptr, DI_NORMAL);
            GdiFlush();
            kind_ = TGraphicKind::Icon;
            pixels_.Assign(b);
        }
        if (ii.hbmColor) DeleteObject(ii.hbmColor);
        if (ii.hbmMask) DeleteObject(ii.hbmMask);
        DestroyIcon(icon);
        return ok;
    }
    if (!b.LoadFromFile(fileName)) return false;
    kind_ = TGraphicKind::Bitmap;
    pixels_.Assign(b);
    return true;
}

}  // namespace classlib
