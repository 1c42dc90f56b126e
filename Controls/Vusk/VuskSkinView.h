// A windowed grid of picture items (the avatar chooser's grid): fixed-size cells with an image, an
// optional caption and an optional small button, laid out left to right and wrapped into rows, with
// a vertical PNG scroll bar when the rows are taller than the view. Items own nothing of the caller:
// their data objects are handed back through OnItemDataDelete when the items go.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>
#include "Controls/Vusk/VuskGraphicControl.h"

namespace vusk {

class TVuskImageList;
class TVuskPngScrollBar;
class TVuskScrollBarRes;
class TVuskSkinView;

// One cell of the grid. The caller fills it in and the view writes its rectangles while painting.
// Apart from the image index, the fields are plain, so a change to one shows only after the view's
// Redraw.
class TVuskSkinItem {
public:
    // Set by AddItem, and used by SetImageIndex to ask for a repaint.
    TVuskSkinView* View = nullptr;
    std::wstring Caption;
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int v);
    // A disabled item is still drawn, in its own font colour, but the mouse skips it. An invisible
    // one takes no cell.
    bool Enabled = true, Visible = true, Selected = false;
    // View coordinates as of the last paint, already scrolled. The starting value is an empty
    // rectangle that matches no point.
    RECT ItemRect{-1, -1, -1, -1}, ButtonRect{-1, -1, -1, -1}, TextRect{-1, -1, -1, -1};
    bool HasButton = false;
    std::wstring Hint, ButtonHint;
    // The position is relative to the cell's top left corner, and the size comes from the button
    // list.
    int ButtonImageIndex = 0, ButtonTop = 0, ButtonLeft = 0;
    classlib::TObject* Data() const { return data_; }
    void SetData(classlib::TObject* d) { data_ = d; }

private:
    int imageIndex_ = -1;
    // Never deleted by the item. Whoever set it frees it, in OnItemDataDelete at the latest.
    classlib::TObject* data_ = nullptr;
};

using TVuskSkinItemEvent = std::function<void(classlib::TObject* sender, TVuskSkinItem* item)>;
using TVuskSkinItemDrawEvent = std::function<void(classlib::TObject* sender, TBitmap32& canvas, TVuskSkinItem* item)>;
using TVuskSkinItemHint = std::function<void(classlib::TObject* sender, TVuskSkinItem* item, std::wstring& hint)>;

// Being a paint host itself, the view can hand its picture to transparent children such as its own
// scroll bar, just as it asks its parent for one when it is transparent.
class TVuskSkinView : public classlib::TCustomControl, public IVuskPaintHost {
public:
    explicit TVuskSkinView(TComponent* owner);
    ~TVuskSkinView() override;

    // Plain fields: after changing them the caller must ask for a Redraw.
    int ItemHeight = 62, ItemWidth = 97;
    int LeftOffset() const { return leftOffset_; }
    void SetLeftOffset(int v) { leftOffset_ = v; Redraw(); }
    int Topoffset() const { return topOffset_; }
    void SetTopoffset(int v) { topOffset_ = v; Redraw(); }
    int MarginItemX() const { return marginX_; }
    void SetMarginItemX(int v) { marginX_ = v; Redraw(); }
    int MarginItemy() const { return marginY_; }
    void SetMarginItemy(int v) { marginY_ = v; Redraw(); }
    // The gap between the picture's bottom and the caption, which shrinks when the caption would
    // leave the cell.
    int Margintext = 6;
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v) { transparent_ = v; Invalidate(); }
    TColor FontColorNormal = classlib::clBlack, FontColorOver = classlib::clBlue, FontColorDown = 0x800000,
           FontColorDisable = classlib::clGray;
    // ImgBack is stretched over the whole view, and only when Transparent is off. Imgitem holds
    // two frame cells side by side.
    TPngImage ImgBack, Imgitem;
    TVuskImageList* VuskImgList() const { return imgList_; }
    void SetVuskImgList(TVuskImageList* l);
    TVuskImageList* ImgBtnList() const { return btnList_; }
    void SetImgBtnList(TVuskImageList* l);
    TVuskScrollBarRes* VerScrollRes() const { return scrollRes_; }
    // None of the three assigned components is owned by the view, and destroying one of them
    // resets its pointer here.
    void SetVerScrollRes(TVuskScrollBarRes* r);
    bool ShowTrackHint = false;
    TVuskSkinItemEvent OnItemClick, OnBtnclick, OnItemDataDelete;
    TVuskSkinItemDrawEvent OnItemAfterDraw;
    TVuskSkinItemHint OnItemHint;

    int AddItem(TVuskSkinItem* item);
    void Clear();
    // Holds back Redraw only. Direct Invalidate calls, such as those from Clear, still go through.
    void BeginUpdate() { updating_ = true; }
    void EndUpdate();
    void Redraw();
    int Count() const { return static_cast<int>(items_.size()); }
    // The index is not checked, so it must lie from 0 to Count() - 1.
    TVuskSkinItem* Items(int i) const { return items_[static_cast<size_t>(i)]; }
    // Also recomputes the usable width, so it is not a pure query.
    int GetContentHeight();
    int UsableWidth() const { return usableWidth_; }
    int Offset() const { return offset_; }
    TVuskPngScrollBar* ScrollBar() const { return bar_; }
    void UpdateScrollBar();
    TVuskSkinItem* HotItem() const { return hot_; }
    TVuskSkinItem* PressedItem() const { return pressed_; }

    void Invalidate() override;
    int InvalidateCount = 0;  // diagnostics and tests

    void PaintHostBackground(TBitmap32& target, POINT origin) override;
    void MouseMove(classlib::TShiftState s, int x, int y) override;
    void MouseDown(classlib::TMouseButton b, classlib::TShiftState s, int x, int y) override;
    void MouseUp(classlib::TMouseButton b, classlib::TShiftState s, int x, int y) override;
    void MouseLeave() override;
    bool DoMouseWheel(classlib::TShiftState s, int delta, POINT pos) override;

protected:
    void Loaded() override;
    void Notification(TComponent* c, classlib::TOperation op) override;
    void Resize() override;
    void PaintWindow(HDC dc) override;

private:
    void CalcUsableWidth();
    void DrawCells(TBitmap32& bmp);
    void DrawItem(TBitmap32& bmp, TVuskSkinItem* item);
    void ShowTrack(const std::wstring& text, TVuskSkinItem* item, bool withEvent);
    void RestoreHint();

    // Owned by the view, in layout order.
    std::vector<TVuskSkinItem*> items_;
    // The margins are the gaps between neighbouring cells, and the offsets the space before the
    // first column and row.
    int leftOffset_ = 8, topOffset_ = 3, marginX_ = 8, marginY_ = 3;
    bool transparent_ = true;
    TVuskImageList* imgList_ = nullptr;
    TVuskImageList* btnList_ = nullptr;
    TVuskScrollBarRes* scrollRes_ = nullptr;
    TVuskPngScrollBar* bar_ = nullptr;
    // offset_ is the negated scroll position: with the bar at 64 it is -64, and the first row
    // starts 64 pixels higher.
    int offset_ = 0, contentHeight_ = 0, visibleHeight_ = 0, usableWidth_ = 0;
    // Cut from Imgitem in Loaded, and either one may be null.
    std::array<TPngPtr, 2> frameCells_;
    // These four borrow from items_, so whatever removes an item must reset them too, as Clear
    // does.
    TVuskSkinItem* hot_ = nullptr;
    TVuskSkinItem* pressed_ = nullptr;
    TVuskSkinItem* btnHot_ = nullptr;
    TVuskSkinItem* btnPressed_ = nullptr;
    bool updating_ = false;
    // True while savedHint_ and savedShowHint_ hold the control's own values, which tells an empty
    // saved hint from none.
    bool hintSaved_ = false;
    std::wstring savedHint_;
    bool savedShowHint_ = false;
};

}  // namespace vusk
