// A plain image list: equal-sized 32-bit pictures with alpha, addressed by index, drawn blended
// onto a 32-bit surface (greyed and faded for a disabled item). Icons of the system (file and
// folder icons) are taken in through AddIcon.
#pragma once
#include <windows.h>
#include <vector>
#include "classlib/Bitmap32.h"
#include "classlib/Components.h"

namespace classlib {

class TImageList : public TComponent {
public:
    explicit TImageList(TComponent* owner, int width = 16, int height = 16);
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const { return static_cast<int>(images_.size()); }
    // Changing the size empties the list.
    void SetSize(int width, int height);
    // Adds a picture (stretched to the list's size when it differs); returns its index.
    int Add(const TBitmap32& image);
    // Adds the icon drawn at the list's size; -1 when the icon cannot be drawn.
    int AddIcon(HICON icon);
    void Clear() { images_.clear(); }
    const TBitmap32& Image(int index) const { return images_.at(static_cast<size_t>(index)); }
    // Draws image Index with its top-left corner at (X, Y) of Dst; nothing for an index outside
    // the list. A disabled image is drawn grey at half its opacity.
    void Draw(TBitmap32& dst, int x, int y, int index, bool enabled = true) const;
private:
    int width_, height_;
    std::vector<TBitmap32> images_;
};

}  // namespace classlib
