/*
 * Keeps PNG items in order and draws them by index. At load one strip is cut into cells along the
 * chosen axis, each stored as an item; files added later go behind them. Drawing goes through the
 * range check of the lookup, so a bad index draws nothing.
 */
#include "Controls/Vusk/VuskImageList.h"
#include <algorithm>

namespace vusk {

TVuskImageList::~TVuskImageList() { Clear(); }

void TVuskImageList::SetImage(const TPngImage& v)
{
    if (&v != &image_) image_ = v;
}

void TVuskImageList::Loaded()
{
    classlib::TComponent::Loaded();
    if (IsDesigning() || image_.Empty()) return;
    // A cell size below 1 gives no cells; a strip that is not a whole multiple of the cell size
    // gives none either (the cut needs equal cells).
    const bool hor = SplitMode == TSplitMode::SmHor;
    const int cell = hor ? ImgWidth : ImgHeight;
    if (cell < 1) return;
    // A strip 64 wide with ImgWidth 16 gives 64 / 16 = 4 cells.
    const int n = (hor ? image_.Width() : image_.Height()) / cell;
    for (int i = 0; i < n; ++i) {
        TPngPtr part = hor ? SplitPngFrame(image_, n, i) : SplitPngFrameV(image_, n, i);
        if (!part) return;
        auto item = std::make_unique<TVuskPngitem>();
        item->Png = *part;
        items_.push_back(std::move(item));
    }
}

int TVuskImageList::AddFromFile(const std::wstring& fileName)
{
    auto first = fileName.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return -1;
    WIN32_FILE_ATTRIBUTE_DATA fa{};
    if (!GetFileAttributesExW(fileName.c_str(), GetFileExInfoStandard, &fa) ||
        (fa.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    // The size comes in two 32-bit halves; the high one is widened before the shift, or its bits
    // would be lost.
    const long long size = static_cast<long long>(fa.nFileSizeHigh) << 32 | fa.nFileSizeLow;
    if (size > kMaxImageFileBytes) return -1;
    auto item = std::make_unique<TVuskPngitem>();
    // The item is appended after decoding succeeds, so a failed file leaves the indexes as they
    // were.
    if (!item->Png.LoadFromFile(fileName)) return -1;
    items_.push_back(std::move(item));
    return GetCount() - 1;
}

void TVuskImageList::Clear() { items_.clear(); }

TVuskPngitem* TVuskImageList::GetItem(int index) const
{
    // The list keeps ownership: the pointer stays good while items are appended, since each lives
    // on the heap, and ends with Clear.
    if (index < 0 || index >= GetCount()) return nullptr;
    return items_[static_cast<size_t>(index)].get();
}

void TVuskImageList::Draw(TBitmap32& canvas, int x, int y, int index) const
{
    const TVuskPngitem* item = GetItem(index);
    if (!item) return;
    DrawPng(canvas, RECT{x, y, x + item->Png.Width(), y + item->Png.Height()}, item->Png);
}

}  // namespace vusk
