// Colours, fonts, brushes, pens and a canvas on a device context, as the controls use them.
#pragma once
#include <windows.h>
#include <cstdint>
#include <functional>
#include <string>

namespace classlib {

// A colour: $00BBGGRR for plain colours, $80000000 | index for system colours, clNone for "none".
using TColor = std::uint32_t;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clScrollBar = 0x80000000 | COLOR_SCROLLBAR;
inline constexpr TColor clWindow = 0x80000000 | COLOR_WINDOW;
inline constexpr TColor clWindowText = 0x80000000 | COLOR_WINDOWTEXT;
inline constexpr TColor clHighlight = 0x80000000 | COLOR_HIGHLIGHT;
inline constexpr TColor clHighlightText = 0x80000000 | COLOR_HIGHLIGHTTEXT;
inline constexpr TColor clBtnFace = 0x80000000 | COLOR_BTNFACE;
inline constexpr TColor clBtnText = 0x80000000 | COLOR_BTNTEXT;
inline constexpr TColor clGrayText = 0x80000000 | COLOR_GRAYTEXT;
inline constexpr TColor clBtnHighlight = 0x80000000 | COLOR_BTNHIGHLIGHT;
inline constexpr TColor clInfoBk = 0x80000000 | COLOR_INFOBK;
inline constexpr TColor clInfoText = 0x80000000 | COLOR_INFOTEXT;

// Resolves system colours to their current $00BBGGRR value; clNone and clDefault give black.
TColor ColorToRGB(TColor c);
// A colour as a 32-bit pixel $AARRGGBB with the given alpha (system colours resolved).
std::uint32_t Color32(TColor c, std::uint8_t alpha = 255);

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A font description with a lazily made GDI font. Size is in points; Height, when set, wins.
class TFont {
public:
    TFont();
    TFont(const TFont& other);
    TFont& operator=(const TFont& other);
    ~TFont();
    void Assign(const TFont& other) { *this = other; }
    bool operator==(const TFont& o) const;

    const std::wstring& Name() const { return name_; }
    void SetName(const std::wstring& v);
    int Size() const;                      // points
    void SetSize(int points);
    int Height() const { return height_; }  // pixels, negative = character height
    void SetHeight(int px);
    unsigned Style() const { return style_; }
    void SetStyle(unsigned s);
    TColor Color() const { return color_; }
    void SetColor(TColor c);
    BYTE Charset() const { return charset_; }
    void SetCharset(BYTE c);
    HFONT Handle() const;                  // owned by the font
    LOGFONTW LogFont() const;              // what Handle is made from
    // Called after every change (the owner control re-propagates or redraws).
    std::function<void()> OnChange;
private:
    void Changed();
    void Drop() const;
    std::wstring name_;
    int height_;
    unsigned style_ = 0;
    TColor color_ = clWindowText;
    BYTE charset_ = DEFAULT_CHARSET;
    mutable HFONT handle_ = nullptr;
};

enum class TBrushStyle { bsSolid, bsClear };

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
};

// A canvas drawing on a device context that someone else owns.
class TCanvas {
public:
    explicit TCanvas(HDC dc = nullptr) : dc_(dc) {}
    HDC Handle() const { return dc_; }
    void SetHandle(HDC dc) { dc_ = dc; }
    TFont Font;
    TBrush Brush;
    TPen Pen;
    void FillRect(const RECT& r);
    void FrameRect(const RECT& r);
    void TextOut(int x, int y, const std::wstring& text);
    SIZE TextExtent(const std::wstring& text);
    int TextWidth(const std::wstring& text) { return TextExtent(text).cx; }
    int TextHeight(const std::wstring& text) { return TextExtent(text).cy; }
    // DrawTextExW with the canvas font, font colour and brush style; returns the text height.
    int DrawText(std::wstring& text, RECT& r, UINT format);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
private:
    // Selects the font and colours; returns the font that was selected before, which every
    // operation selects back before it returns (a font is never deleted while selected).
    HGDIOBJ Prepare();
    HDC dc_;
};

}  // namespace classlib
