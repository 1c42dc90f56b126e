// An ordered list of PNG images with their alpha, drawn by index: filled at load by cutting one
// strip image into equal cells, and by pages from PNG files at run time.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "Controls/Vusk/VuskType.h"
#include "classlib/Components.h"

namespace vusk {

enum class TSplitMode { SmHor, SmVer };

// Largest PNG file a page may add (checked before the file is read; the decoder caps the pixels).
inline constexpr long long kMaxImageFileBytes = 32LL * 1024 * 1024;

struct TVuskPngitem {
    TPngImage Png;
};

class TVuskImageList : public classlib::TComponent {
public:
    explicit TVuskImageList(classlib::TComponent* owner) : classlib::TComponent(owner) {}
    ~TVuskImageList() override;

    const TPngImage& Image() const { return image_; }
    void SetImage(const TPngImage& v);
    int ImgWidth = 16;
    int ImgHeight = 16;
    TSplitMode SplitMode = TSplitMode::SmHor;

    // Appends the PNG file as a new item and returns its index, or -1 when the name is blank, the
    // file is missing, too large or not a readable PNG (nothing is added then).
    int AddFromFile(const std::wstring& fileName);
    void Clear();
    int GetCount() const { return static_cast<int>(items_.size()); }
    TVuskPngitem* GetItem(int index) const;
    // Draws item Index at (X, Y) in its own size with its alpha; nothing for an index out of range.
    void Draw(TBitmap32& canvas, int x, int y, int index) const;

protected:
    void Loaded() override;

private:
    TPngImage image_;
    std::vector<std::unique_ptr<TVuskPngitem>> items_;
};

}  // namespace vusk
