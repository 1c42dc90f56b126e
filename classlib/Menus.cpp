/*
 * Packs a virtual key and its shift flags into one 16-bit number, unpacks it again and turns it
 * into menu text. The key sits in the low byte and the flags in the top three bits.
 */
#include "classlib/Menus.h"

namespace classlib {

TShortCut ShortCut(WORD key, TShiftState shift)
{
    // A key above 0xFF would run into the flag bits, so it gives no short-cut. Otherwise 'A'
    // (0x41) with ssCtrl becomes 0x4041.
    if (key & 0xFF00) return scNone;
    TShortCut sc = key;
    if (shift & ssShift) sc |= scShift;
    if (shift & ssCtrl) sc |= scCtrl;
    if (shift & ssAlt) sc |= scAlt;
    return sc;
}

void ShortCutToKey(TShortCut sc, WORD& key, TShiftState& shift)
{
    key = sc & 0xFF;
    shift = 0;
    if (sc & scShift) shift |= ssShift;
    if (sc & scCtrl) shift |= ssCtrl;
    if (sc & scAlt) shift |= ssAlt;
}

namespace {
std::wstring KeyName(WORD k)
{
    // Virtual key codes of digits and capital letters equal their character codes.
    if ((k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z')) return std::wstring(1, static_cast<wchar_t>(k));
    if (k >= VK_F1 && k <= VK_F24) return L"F" + std::to_wstring(k - VK_F1 + 1);
    if (k >= VK_NUMPAD0 && k <= VK_NUMPAD9) return L"Num " + std::to_wstring(k - VK_NUMPAD0);
    switch (k) {
    case VK_BACK: return L"BkSp";
    case VK_TAB: return L"Tab";
    case VK_RETURN: return L"Enter";
    case VK_ESCAPE: return L"Esc";
    case VK_SPACE: return L"Space";
    case VK_PRIOR: return L"PgUp";
    case VK_NEXT: return L"PgDn";
    case VK_END: return L"End";
    case VK_HOME: return L"Home";
    case VK_LEFT: return L"Left";
    case VK_UP: return L"Up";
    case VK_RIGHT: return L"Right";
    case VK_DOWN: return L"Down";
    case VK_INSERT: return L"Ins";
    case VK_DELETE: return L"Del";
    default: return L"";
    }
}
}  // namespace

std::wstring ShortCutToText(TShortCut sc)
{
    // A key without a name gives empty text even when flags are set; 0x6041 gives "Shift+Ctrl+A".
    std::wstring name = KeyName(sc & 0xFF);
    if (name.empty()) return L"";
    std::wstring t;
    if (sc & scShift) t += L"Shift+";
    if (sc & scCtrl) t += L"Ctrl+";
    if (sc & scAlt) t += L"Alt+";
    return t + name;
}

}  // namespace classlib
