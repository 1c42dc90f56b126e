/*
 * Moves Unicode text between the program and the system clipboard, opening and closing the
 * clipboard within each call; if it cannot be opened, reading gives an empty string and writing
 * gives false.
 */
#include "classlib/Clipboard.h"
#include <windows.h>
#include <cstring>

namespace classlib {

TClipboard& Clipboard()
{
    static TClipboard c;
    return c;
}

std::wstring TClipboard::AsText() const
{
    std::wstring out;
    if (!OpenClipboard(nullptr)) return out;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
            // The block may come from another program, so the scan ends at its size even without a
            // terminator.
            size_t max = GlobalSize(h) / sizeof(wchar_t);
            size_t n = 0;
            while (n < max && p[n]) ++n;
            out.assign(p, n);
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return out;
}

bool TClipboard::SetAsText(const std::wstring& text)
{
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, bytes);
    bool ok = false;
    if (g) {
        if (void* p = GlobalLock(g)) {
            std::memcpy(p, text.c_str(), bytes);
            GlobalUnlock(g);
            ok = SetClipboardData(CF_UNICODETEXT, g) != nullptr;
        }
        // After a successful SetClipboardData the system owns the block; only on failure is it
        // still ours to free.
        if (!ok) GlobalFree(g);
    }
    CloseClipboard();
    return ok;
}

}  // namespace classlib
