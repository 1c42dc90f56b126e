#include "classlib/Graphics.h"

namespace classlib {

TColor ColorToRGB(TColor c)
{
    if (c == clNone || c == clDefault) return clBlack;
    if (c & 0x80000000u) return static_cast<TColor>(GetSysColor(static_cast<int>(c & 0xFF)));
    return c & 0xFFFFFF;
}

std::uint32_t Color32(TColor c, std::uint8_t alpha)
{
    TColor rgb = ColorToRGB(c);
    std::uint32_t r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    return (static_cast<std::uint32_t>(alpha) << 24) | (r << 16) | (g << 8) | b;
}

namespace {
// The screen's resolution, asked once: the system keeps it for the life of the process (a new
// setting takes effect at the next sign-in), and every font made and sized asks for it.
int ScreenDpi()
{
    static const int dpi = [] {
        HDC dc = GetDC(nullptr);
        const int d = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
        if (dc) ReleaseDC(nullptr, dc);
        return d > 0 ? d : 96;
    }();
    return dpi;
}
}  // namespace

TFont::TFont() : name_(L"Tahoma"), height_(-MulDiv(8, ScreenDpi(), 72)) {}

TFont::TFont(const TFont& o)
    : name_(o.name_), height_(o.height_), style_(o.style_), color_(o.color_), charset_(o.charset_) {}

TFont& TFont::operator=(const TFont& o)
{
    if (this == &o || *this == o) return *this;
    name_ = o.name_; height_ = o.height_; style_ = o.style_; color_ = o.color_; charset_ = o.charset_;
    Drop();
    Changed();
    return *this;
}

TFont::~TFont() { Drop(); }

bool TFont::operator==(const TFont& o) const
{
    return name_ == o.name_ && height_ == o.height_ && style_ == o.style_ && color_ == o.color_ &&
           charset_ == o.charset_;
}

void TFont::Drop() const
{
    if (handle_) DeleteObject(handle_);
    handle_ = nullptr;
}

void TFont::Changed()
{
    if (OnChange) OnChange();
}

void TFont::SetName(const std::wstring& v) { if (v != name_) { name_ = v; Drop(); Changed(); } }
int TFont::Size() const { return -MulDiv(height_, 72, ScreenDpi()); }
void TFont::SetSize(int points) { SetHeight(-MulDiv(points, ScreenDpi(), 72)); }
void TFont::SetHeight(int px) { if (px != height_) { height_ = px; Drop(); Changed(); } }
void TFont::SetStyle(unsigned s) { if (s != style_) { style_ = s; Drop(); Changed(); } }
void TFont::SetColor(TColor c) { if (c != color_) { color_ = c; Changed(); } }
void TFont::SetCharset(BYTE c) { if (c != charset_) { charset_ = c; Drop(); Changed(); } }

LOGFONTW TFont::LogFont() const
{
    LOGFONTW lf{};
    lf.lfHeight = height_;
    lf.lfWeight = (style_ & fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (style_ & fsItalic) ? 1 : 0;
    lf.lfUnderline = (style_ & fsUnderline) ? 1 : 0;
    lf.lfStrikeOut = (style_ & fsStrikeOut) ? 1 : 0;
    lf.lfCharSet = charset_;
    lf.lfQuality = DEFAULT_QUALITY;
    lstrcpynW(lf.lfFaceName, name_.c_str(), LF_FACESIZE);
    return lf;
}

HFONT TFont::Handle() const
{
    if (!handle_) {
        const LOGFONTW lf = LogFont();
        handle_ = CreateFontIndirectW(&lf);
    }
    return handle_;
}

HGDIOBJ TCanvas::Prepare()
{
    HGDIOBJ old = SelectObject(dc_, Font.Handle());
    SetTextColor(dc_, ColorToRGB(Font.Color()));
    if (Brush.Style == TBrushStyle::bsClear) {
        SetBkMode(dc_, TRANSPARENT);
    } else {
        SetBkMode(dc_, OPAQUE);
        SetBkColor(dc_, ColorToRGB(Brush.Color));
    }
    return old;
}

void TCanvas::FillRect(const RECT& r)
{
    if (!dc_ || Brush.Style == TBrushStyle::bsClear) return;
    HBRUSH b = CreateSolidBrush(ColorToRGB(Brush.Color));
    ::FillRect(dc_, &r, b);
    DeleteObject(b);
}

void TCanvas::FrameRect(const RECT& r)
{
    if (!dc_) return;
    HBRUSH b = CreateSolidBrush(ColorToRGB(Brush.Color));
    ::FrameRect(dc_, &r, b);
    DeleteObject(b);
}

void TCanvas::TextOut(int x, int y, const std::wstring& text)
{
    if (!dc_) return;
    HGDIOBJ old = Prepare();
    ::TextOutW(dc_, x, y, text.c_str(), static_cast<int>(text.size()));
    SelectObject(dc_, old);
}

SIZE TCanvas::TextExtent(const std::wstring& text)
{
    SIZE s{0, 0};
    if (!dc_) return s;
    HGDIOBJ old = Prepare();
    GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &s);
    SelectObject(dc_, old);
    return s;
}

int TCanvas::DrawText(std::wstring& text, RECT& r, UINT format)
{
    if (!dc_) return 0;
    HGDIOBJ old = Prepare();
    // Room for the ellipsis that a modifying format may write into the text.
    std::wstring buf = text;
    buf.resize(text.size() + 8, L'\0');
    int h = DrawTextExW(dc_, buf.data(), static_cast<int>(text.size()), &r, format, nullptr);
    SelectObject(dc_, old);
    if (format & DT_MODIFYSTRING) text.assign(buf.c_str());
    return h;
}

void TCanvas::MoveTo(int x, int y) { if (dc_) MoveToEx(dc_, x, y, nullptr); }

void TCanvas::LineTo(int x, int y)
{
    if (!dc_) return;
    HPEN p = CreatePen(PS_SOLID, Pen.Width, ColorToRGB(Pen.Color));
    HGDIOBJ old = SelectObject(dc_, p);
    ::LineTo(dc_, x, y);
    SelectObject(dc_, old);
    DeleteObject(p);
}

}  // namespace classlib
