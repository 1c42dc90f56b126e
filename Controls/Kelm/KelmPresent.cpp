#include "Controls/Kelm/KelmPresent.h"
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "Controls/Kelm/KelmGaussianBlur.h"

namespace kelm {

namespace {
TPresentSpy g_spy;

using IndirectProc = BOOL(WINAPI*)(HWND, const UPDATELAYEREDWINDOWINFO*);

struct PresentApi {
    IndirectProc indirect = nullptr;
    bool vista = false;
    PresentApi()
    {
        if (HMODULE u = GetModuleHandleW(L"user32.dll"))
            indirect = reinterpret_cast<IndirectProc>(reinterpret_cast<void*>(GetProcAddress(u, "UpdateLayeredWindowIndirect")));
        vista = indirect != nullptr;
    }
};

PresentApi& Api()
{
    static PresentApi api;
    return api;
}
}  // namespace

void SetPresentSpy(TPresentSpy spy) { g_spy = std::move(spy); }
bool UseVistaPresent() { return Api().vista; }
void SetUseVistaPresent(bool on) { Api().vista = on && Api().indirect != nullptr; }

void PremultiplyInto(TBitmap32& dst, const TBitmap32& src, const RECT& rect)
{
    RECT r{std::max(0L, rect.left), std::max(0L, rect.top), std::min<LONG>(src.Width(), rect.right),
           std::min<LONG>(src.Height(), rect.bottom)};
    auto premultiply = [](classlib::TColor32 c) {
        const unsigned a = classlib::AlphaOf(c);
        if (a == 255) return c;
        const std::uint8_t* t = BlendTable[a];
        return classlib::Color32Of(t[classlib::RedOf(c)], t[classlib::GreenOf(c)], t[classlib::BlueOf(c)], a);
    };
    for (int y = r.top; y < r.bottom; ++y) {
        const classlib::TColor32* s = src.ScanLine(y);
        classlib::TColor32* d = dst.ScanLine(y);
        int x = r.left;
#if defined(__SSE2__)
        // Four opaque pixels (nearly every pixel of a window is) are copied as they are.
        const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        for (; x + 4 <= r.right; x += 4) {
            const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(sp, alpha), alpha)) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), sp);
            } else {
                for (int k = x; k < x + 4; ++k) d[k] = premultiply(s[k]);
            }
        }
#endif
        for (; x < r.right; ++x) d[x] = premultiply(s[x]);
    }
}

bool TLayeredPresenter::Present(HWND wnd, POINT pos, const TBitmap32& buffer, BYTE alpha, const RECT* dirty)
{
    if (buffer.Empty()) return false;
    const bool resized = scratch_.Width() != buffer.Width() || scratch_.Height() != buffer.Height();
    if (resized) {
        scratch_.SetSize(buffer.Width(), buffer.Height());
        whole_ = false;
    }
    RECT all = buffer.BoundsRect();
    RECT d = all;
    bool partial = false;
    if (dirty && whole_ && UseVistaPresent()) {
        RECT c{std::max(dirty->left, all.left), std::max(dirty->top, all.top), std::min(dirty->right, all.right),
               std::min(dirty->bottom, all.bottom)};
        if (c.right <= c.left || c.bottom <= c.top) return true;  // nothing of it is inside the window
        d = c;
        partial = true;
    }
    // The scratch becomes the system bitmap first and is premultiplied in place: a new scratch is
    // made once, not filled in memory and then copied into the bitmap.
    HDC src = scratch_.Handle();
    PremultiplyInto(scratch_, buffer, d);
    if (!partial) whole_ = true;
    if (!src) return false;

    SIZE size{buffer.Width(), buffer.Height()};
    if (g_spy) {
        TPresentRecord rec;
        rec.Wnd = wnd;
        rec.Pos = pos;
        rec.Size = size;
        rec.Partial = partial;
        rec.Dirty = d;
        rec.Alpha = alpha;
        rec.Pixels = &scratch_;
        g_spy(rec);
    }
    if (!wnd) return false;
    POINT origin{0, 0};
    BLENDFUNCTION bf{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
    if (partial) {
        UPDATELAYEREDWINDOWINFO info{};
        info.cbSize = sizeof(info);
        info.pptDst = &pos;
        info.psize = &size;
        info.hdcSrc = src;
        info.pptSrc = &origin;
        info.pblend = &bf;
        info.dwFlags = ULW_ALPHA;
        info.prcDirty = &d;
        if (Api().indirect(wnd, &info)) return true;
        // The dirty-rectangle form failed: the whole window instead.
        PremultiplyInto(scratch_, buffer, all);
    }
    return UpdateLayeredWindow(wnd, nullptr, &pos, &size, src, &origin, 0, &bf, ULW_ALPHA) != FALSE;
}

}  // namespace kelm
