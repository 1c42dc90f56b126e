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

bool PremultipliedAlready(const TBitmap32& buf, const RECT& rect)
{
    RECT r{std::max(0L, rect.left), std::max(0L, rect.top), std::min<LONG>(buf.Width(), rect.right),
           std::min<LONG>(buf.Height(), rect.bottom)};
    // Premultiplying (each channel times alpha, divided by 255 and cut) keeps exactly the opaque
    // pixels and the black ones of any alpha.
    auto same = [](classlib::TColor32 c) { return (c & 0x00FFFFFFu) == 0 || classlib::AlphaOf(c) == 255; };
    for (int y = r.top; y < r.bottom; ++y) {
        const classlib::TColor32* s = buf.ScanLine(y);
        int x = r.left;
#if defined(__SSE2__)
        const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        const __m128i zero = _mm_setzero_si128();
        for (; x + 4 <= r.right; x += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i ok = _mm_or_si128(_mm_cmpeq_epi32(_mm_and_si128(p, alpha), alpha),
                                            _mm_cmpeq_epi32(_mm_andnot_si128(alpha, p), zero));
            if (_mm_movemask_epi8(ok) != 0xFFFF) return false;
        }
#endif
        for (; x < r.right; ++x)
            if (!same(s[x])) return false;
    }
    return true;
}

bool TLayeredPresenter::Present(HWND wnd, POINT pos, const TBitmap32& buffer, BYTE alpha, const RECT* dirty)
{
    if (buffer.Empty()) return false;
    if (shown_.cx != buffer.Width() || shown_.cy != buffer.Height()) {
        shown_ = SIZE{buffer.Width(), buffer.Height()};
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
    // A buffer that has its own DIB section is handed over as it is when premultiplying would change
    // none of the pixels handed (each opaque, or black as a shadow is): no copy is made.
    // Otherwise the scratch, a DIB section from the start, is premultiplied in place. The system
    // reads only the rectangle named, so the scratch need not hold what an earlier present showed.
    const TBitmap32* handed = &buffer;
    HDC src = buffer.HandleIfMade();
    if (!src || !PremultipliedAlready(buffer, d)) {
        if (scratch_.Width() != buffer.Width() || scratch_.Height() != buffer.Height())
            scratch_.SetSizeWithDib(buffer.Width(), buffer.Height());
        src = scratch_.Handle();
        PremultiplyInto(scratch_, buffer, d);
        handed = &scratch_;
    } else {
        GdiFlush();
    }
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
        rec.Pixels = handed;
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
        // The dirty-rectangle form failed: the whole window instead, all of it prepared.
        if (handed == &scratch_) PremultiplyInto(scratch_, buffer, all);
        else if (!PremultipliedAlready(buffer, all)) {
            scratch_.SetSizeWithDib(buffer.Width(), buffer.Height());
            if (!(src = scratch_.Handle())) return false;
            PremultiplyInto(scratch_, buffer, all);
        }
    }
    return UpdateLayeredWindow(wnd, nullptr, &pos, &size, src, &origin, 0, &bf, ULW_ALPHA) != FALSE;
}

}  // namespace kelm
