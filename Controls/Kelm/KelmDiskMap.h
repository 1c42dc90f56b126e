// The cluster map of the disk defragmenter: a grid of equal square blocks, each drawn with one cell
// of a block-state strip, kept in the control's own bitmap so a page can set thousands of blocks and
// show them with one redraw.
#pragma once
#include "Controls/Kelm/KelmCore.h"

namespace kelm {

class TKelmDiskMap : public TKelmGraphicControl {
public:
    explicit TKelmDiskMap(TComponent* owner);
    TBitmap32 ImgBlock;
    void SetImgBlock(const TBitmap32& b);
    int BlockCount() const { return blockCount_; }
    void SetBlockCount(int n);
    TNotifyEvent OnMapSizeChanged;
    int BlockSize = 0;
    int MarginX() const { return mx_; }
    int MarginY() const { return my_; }
    // Blocks the page can address: columns x rows of the grid.
    int Columns() const { return BlockSize > 0 ? Width() / BlockSize : 0; }
    int Rows() const { return BlockSize > 0 ? Height() / BlockSize : 0; }
    const TBitmap32& Map() const { return map_; }

    // Computes BlockSize (done when loading ends; call after setting the strip in code).
    void UpdateBlockSize();
    void Rebuild();
    // Draws cell State at block Index of the map; an index outside the grid or a state outside the
    // strip is ignored. With Update the block is shown at once.
    void SetBlockState(int index, int state, bool update);
    void Redraw();
    void Draw(TBitmap32& buf) override;

protected:
    void Loaded() override;
    void Resize() override;

private:
    void UpdateMargins();
    void Refill(TBitmap32& target);
    int blockCount_ = 16;
    int mx_ = 0, my_ = 0;
    TBitmap32 map_;
};

}  // namespace kelm
