// Image containers of the toolkit: a PNG image list, a list of cells cut from one 32-bit strip,
// and two storages of pictures addressed by index.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include "Controls/Kelm/KelmType.h"
#include "classlib/Picture.h"
#include "classlib/PngImage.h"

namespace kelm {

using classlib::TPicture;
using classlib::TPngImage;

// The class library's list-index error.
class EListError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// A typed collection owning its items; GetItem raises EListError outside 0..Count-1.
template <class Item>
class TKlCollection {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    Item* GetItem(int index) const
    {
        if (index < 0 || index >= Count())
            throw EListError("List index out of bounds (" + std::to_string(index) + ")");
        return items_[static_cast<size_t>(index)].get();
    }
    Item* Add()
    {
        items_.push_back(std::make_unique<Item>(Count()));
        return items_.back().get();
    }
    void Delete(int index) { GetItem(index); items_.erase(items_.begin() + index); }
    void Clear() { items_.clear(); }
    void Assign(const TKlCollection& o)
    {
        items_.clear();
        for (const auto& it : o.items_) Add()->Assign(*it);
    }
private:
    std::vector<std::unique_ptr<Item>> items_;
};

class TKlPngImageItem {
public:
    explicit TKlPngImageItem(int index) : Name(L"PngImage" + std::to_wstring(index)) {}
    TPngImage Png;
    std::wstring Name;
    std::wstring DisplayName() const { return Name; }
    void Assign(const TKlPngImageItem& o) { Png = o.Png; Name = o.Name; }
};

class TKlBmp32Item {
public:
    explicit TKlBmp32Item(int index) : Name(L"BMP" + std::to_wstring(index)) {}
    RECT Cell{-1, -1, -1, -1};  // run time only
    std::wstring Name;
    void Assign(const TKlBmp32Item& o) { Cell = o.Cell; Name = o.Name; }
};

class TKlImageItem {
public:
    explicit TKlImageItem(int) {}
    const TPicture& Picture() const { return picture_; }
    // Assigning a picture sets Format from its graphic (icon, JPEG, bitmap, PNG; others keep it).
    void SetPicture(const TPicture& p);
    int Width() const { return picture_.HasGraphic() ? picture_.Width() : 0; }
    int Height() const { return picture_.HasGraphic() ? picture_.Height() : 0; }
    TKelmImageType Format() const { return format_; }
    int Tag = 0;
    std::wstring Comment;
    void Assign(const TKlImageItem& o) { SetPicture(o.picture_); Tag = o.Tag; Comment = o.Comment; }
    // Reading a stored picture fills the picture without passing through SetPicture.
    TPicture& StoredPicture() { return picture_; }
private:
    TPicture picture_;
    TKelmImageType format_ = KelUnknown;
};

class TKlImgItem {
public:
    explicit TKlImgItem(int);
    TBitmap32 Bmp;
    int Tag = 0;
    std::wstring Name, Comment;
    int Width() const { return Bmp.Width(); }
    int Height() const { return Bmp.Height(); }
    bool Empty() const { return Bmp.Empty(); }
    void Assign(const TKlImgItem& o);
};

using TKlPngImageItems = TKlCollection<TKlPngImageItem>;
using TKlBmp32Items = TKlCollection<TKlBmp32Item>;
using TKlImageCollection = TKlCollection<TKlImageItem>;
using TKlImgCollection = TKlCollection<TKlImgItem>;

// Named PNG images; drawn on a canvas only (no 32-bit drawing).
class TKelmImageList : public TKelmImgList {
public:
    explicit TKelmImageList(classlib::TComponent* owner) : TKelmImgList(owner) {}
    TKlPngImageItems Items;
    int GetCount() const override { return Items.Count(); }
    void Draw(TCanvas& canvas, int x, int y, int index, bool enabled) override;
};

// One horizontal strip of ImgWidth x ImgHeight cells, one named item per cell.
class TKelmBMP32List : public TKelmImgList {
public:
    explicit TKelmBMP32List(classlib::TComponent* owner);
    TKlBmp32Items Items;
    TBitmap32 WorkBmp;
    void SetWorkBmp(const TBitmap32& b) { WorkBmp.Assign(b); }
    int GetCount() const override { return Items.Count(); }
    void Draw(TCanvas& canvas, int x, int y, int index, bool enabled) override;
    void DrawTo(TBitmap32& dst, int x, int y, int index, bool enabled) override;
    int AppendBmp32Cells(const TBitmap32& bmp, const std::wstring& name, bool splitCells);
    int AppendPngCells(const TPngImage& png, const std::wstring& name, bool splitCells);
    int AddBitmap(const TBitmap32& bmp, const std::wstring& name, bool splitCells);
    // Returns -1 for an empty image; throws std::runtime_error when the file cannot be loaded.
    int AddFromFile(const std::wstring& fileName, const std::wstring& name, bool splitCells);
    int IndexOfName(const std::wstring& name) const;
private:
    bool CellBitmap(int index, bool enabled, TBitmap32& out);
    void Grow(int cells);
    int AddItem(const std::wstring& name);
    void PutCell(int cell, const TBitmap32& src, const RECT& srcRect);
};

class TKelmImageStorage : public classlib::TComponent {
public:
    explicit TKelmImageStorage(classlib::TComponent* owner) : TComponent(owner) {}
    TKlImageCollection Images;
};

class TKelmBMP32Storage : public classlib::TComponent {
public:
    explicit TKelmBMP32Storage(classlib::TComponent* owner) : TComponent(owner) {}
    TKlImgCollection Images;
};

}  // namespace kelm
