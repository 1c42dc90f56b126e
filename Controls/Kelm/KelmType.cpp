#include "Controls/Kelm/KelmType.h"

namespace kelm {

void TKelmPadding::SetByIndex(int index, int value)
{
    switch (index) {
    case 0: Left = value; break;
    case 1: Top = value; break;
    case 2: Right = value; break;
    case 3: Bottom = value; break;
    default: break;
    }
}

int TKelmPadding::GetByIndex(int index) const
{
    switch (index) {
    case 0: return Left;
    case 1: return Top;
    case 2: return Right;
    case 3: return Bottom;
    default: return 0;
    }
}

void TKelmPadding::Assign(const classlib::TObject* src)
{
    throw EConvertError(src ? "Cannot assign this object to a TKelmPadding" : "Cannot assign nil to a TKelmPadding");
}

}  // namespace kelm
