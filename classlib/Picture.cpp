/*
 * Loads pictures of several formats into 32-bit pixels and records which kind they were. TPicture
 * picks a loader by file extension: PNG goes through TPngImage, icons through GDI, JPEG and GIF
 * through the imaging component, and the rest through the bitmap's own loader. The file and memory
 * decoders share one template and differ in how they open the source.
 */
#include "classlib/Picture.h"
#include <windows.h>
#include <wincodec.h>

namespace classlib {

namespace {
// Releases the interface at the end of its scope, so each early stop in the long condition chain
// below cleans up after itself.
template <class T>
struct Com {
    T* p = nullptr;
    ~Com() { if (p) p->Release(); }
};
}  // namespace

namespace {

// Decodes the first frame of what the imaging component reads from source (a file name or bytes)
// into 32-bit pixels; false when it cannot, or when the picture is larger than the cap.
template <class TOpen>
bool DecodeImage(TOpen open, TBitmap32& out)
{
    // This fails if the thread already runs in another COM mode; COM is usable then all the same,
    // so the result decides just whether to uninitialize later.
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool ok = false;
    {
        // The inner block makes these release their interfaces before CoUninitialize runs;
        // releasing them afterwards could call into an unloaded component.
        Com<IWICImagingFactory> factory;
        Com<IWICStream> stream;
        Com<IWICBitmapDecoder> decoder;
        Com<IWICBitmapFrameDecode> frame;
        Com<IWICFormatConverter> conv;
        UINT w = 0, h = 0;
        // Each step needs the one before it, and the size limits are tested before any pixel
        // memory is set aside.
        if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                       reinterpret_cast<void**>(&factory.p))) &&
            open(factory.p, stream.p, decoder.p) && SUCCEEDED(decoder.p->GetFrame(0, &frame.p)) &&
            SUCCEEDED(frame.p->GetSize(&w, &h)) && w > 0 && h > 0 &&
            w <= static_cast<UINT>(kMaxImageSide) && h <= static_cast<UINT>(kMaxImageSide) &&
            static_cast<long long>(w) * h <= kMaxImagePixels && SUCCEEDED(factory.p->CreateFormatConverter(&conv.p)) &&
            SUCCEEDED(conv.p->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                         WICBitmapPaletteTypeCustom))) {
            out.SetSize(static_cast<int>(w), static_cast<int>(h));
            // Rows are w * 4 bytes without padding. The pixel cap of 16 Mi keeps the total at 64
            // MiB or less, well inside a UINT.
            ok = SUCCEEDED(conv.p->CopyPixels(nullptr, w * 4, w * h * 4, reinterpret_cast<BYTE*>(out.Bits())));
            if (!ok) out.SetSize(0, 0);
        }
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return ok;
}

}  // namespace

bool DecodeImageFile(const std::wstring& fileName, TBitmap32& out)
{
    return DecodeImage(
        [&](IWICImagingFactory* factory, IWICStream*&, IWICBitmapDecoder*& decoder) {
            return SUCCEEDED(factory->CreateDecoderFromFilename(fileName.c_str(), nullptr, GENERIC_READ,
                                                                WICDecodeMetadataCacheOnDemand, &decoder));
        },
        out);
}

bool DecodeImageBytes(const std::string& bytes, TBitmap32& out)
{
    // The stream takes its length as a DWORD, so empty input and sizes over 2 GiB are turned away
    // first.
    if (bytes.empty() || bytes.size() > 0x7FFFFFFFu) return false;
    return DecodeImage(
        [&](IWICImagingFactory* factory, IWICStream*& stream, IWICBitmapDecoder*& decoder) {
            // InitializeFromMemory reads the caller's buffer in place without copying, which works
            // because decoding ends before this call returns.
            return SUCCEEDED(factory->CreateStream(&stream)) &&
                   SUCCEEDED(stream->InitializeFromMemory(
                       reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())), static_cast<DWORD>(bytes.size()))) &&
                   SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnLoad, &decoder));
        },
        out);
}

void TPicture::SetPng(const TPngImage& png)
{
    kind_ = TGraphicKind::Png;
    png.AssignTo(pixels_);
}

bool TPicture::LoadFromFile(const std::wstring& fileName)
{
    // The extension runs from the last dot and is lowered, so "A.PNG" is taken as ".png". Without
    // a dot it is empty and the bitmap loader at the end gets the file.
    size_t dot = fileName.find_last_of(L'.');
    std::wstring ext = dot == std::wstring::npos ? L"" : fileName.substr(dot);
    for (auto& c : ext) c = static_cast<wchar_t>(towlower(c));
    TBitmap32 b;
    if (ext == L".png") {
        TPngImage png;
        // A failed load returns before kind_ and pixels_ are touched, so the former picture stays.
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
        // An icon without a colour bitmap leaves bm zeroed, and the size test then rejects it.
        if (ii.hbmColor) GetObjectW(ii.hbmColor, sizeof(bm), &bm);
        bool ok = bm.bmWidth > 0 && bm.bmHeight > 0 && bm.bmWidth <= 1024 && bm.bmHeight <= 1024;
        if (ok) {
            b.SetSize(bm.bmWidth, bm.bmHeight);
            DrawIconEx(b.Handle(), 0, 0, icon, bm.bmWidth, bm.bmHeight, 0, nullptr, DI_NORMAL);
            // GDI may batch drawing calls; the flush makes sure the icon has reached the bitmap's
            // memory before the pixels are copied.
            GdiFlush();
            kind_ = TGraphicKind::Icon;
            pixels_.Assign(b);
        }
        // GetIconInfo hands out its own copies of both bitmaps, which must be deleted apart from
        // the icon.
        if (ii.hbmColor) DeleteObject(ii.hbmColor);
        if (ii.hbmMask) DeleteObject(ii.hbmMask);
        DestroyIcon(icon);
        return ok;
    }
    if (ext == L".jpg" || ext == L".jpeg" || ext == L".gif") {
        if (!DecodeImageFile(fileName, b)) return false;
        kind_ = ext == L".gif" ? TGraphicKind::Other : TGraphicKind::Jpeg;
        pixels_.Assign(b);
        return true;
    }
    if (!b.LoadFromFile(fileName)) return false;
    kind_ = TGraphicKind::Bitmap;
    pixels_.Assign(b);
    return true;
}

}  // namespace classlib
