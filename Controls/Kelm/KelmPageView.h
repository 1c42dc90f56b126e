// A grid of icon tiles with captions, split into pages that fill the control; page changes slide
// sideways on a timer. Tiles hover, press, click, select (Ctrl, Shift ranges, rubber band), can be
// dragged to a new place (an edge turns the page) and the whole page can be dragged sideways.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmHostedParts.h"
#include "classlib/Timer.h"

namespace kelm {

class TKelmPageView;
class TKelmPopupMenu;

class TKelmPvItem {
public:
    TKelmPageView* Owner = nullptr;
    std::wstring Caption, Text2, Text3, Text4;
    int ImageIndex = -1;
    bool Enabled = true;
    bool Selected = false;
    RECT ItemRect{-1, -1, -1, -1}, TextRect{-1, -1, -1, -1};
    void* Data = nullptr;
    void SetCaption(const std::wstring& v);
    void SetImageIndex(int v);
    void SetSelected(bool v);
    void SetData(void* v) { Data = v; }
};

using TKelmPvItemEvent = std::function<void(classlib::TObject* sender, TKelmPvItem* item)>;
using TKelmPvItemMouseEvent =
    std::function<void(classlib::TObject* sender, TCanvas& canvas, TKelmPvItem* item, int x, int y)>;
using TKelmPvDrawItemEvent = std::function<void(TBitmap32& dst, int index, TKelmPvItem* item, bool& needResetAlpha)>;
using TKelmPvOwnerDrawEvent = std::function<void(TBitmap32& dst, int index, TKelmPvItem* item, bool& defaultDraw)>;
using TKelmPvDrawBackEvent = std::function<void(TBitmap32& dst, const RECT& r)>;

class TKelmPageView : public TKelmParentControl {
public:
    explicit TKelmPageView(TComponent* owner);
    ~TKelmPageView() override;

    int PageItemWidth() const { return itemW_; }
    int PageItemHeight() const { return itemH_; }
    int PageitemMarginX() const { return marginX_; }
    int PageitemMarginY() const { return marginY_; }
    void SetPageItemWidth(int v);
    void SetPageItemHeight(int v);
    void SetPageitemMarginX(int v);
    void SetPageitemMarginY(int v);
    TKelmPadding PageWorkBox;
    void SetPageWorkBox(const TKelmPadding& p);
    TKelmImgList* Imagelist() const { return imageList_; }
    void SetImagelist(TKelmImgList* v);
    // Shown at the pointer on a right-button release.
    TKelmPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TKelmPopupMenu* m);
    int MarginImageList = 2;
    int MarginText = 2;
    TBitmap32 Imgitem, ImgBack, ImgSelBox;
    void SetImgitem(const TBitmap32& b) { CopyImage(Imgitem, b); }
    void SetImgBack(const TBitmap32& b);
    void SetImgSelBox(const TBitmap32& b) { CopyImage(ImgSelBox, b); }
    int ItemStateCount = 2;
    bool HotTrack = true;
    TColor FontColorNormal = 0, FontColorOver = 0x00FF0000, FontColorDown = 0x00800000, FontColorDisable = 0x00808080;
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);
    TColor BorderColor = classlib::clNone;
    bool MultiSelect = false;
    bool CanDrag = false;
    bool CanMove = false;
    bool PageShowAnimate = true;
    int InterVal() const { return interval_; }
    void SetInterVal(int v);
    int MoveVal() const { return moveVal_; }
    void SetMoveVal(int v);

    TKelmPvItemEvent OnItemClick, OnItemDbClick, OnItemDataDelete;
    TKelmPvItemMouseEvent OnItemMouseMove, OnItemMouseDown, OnItemMouseUP;
    TKelmPvDrawItemEvent OnBeforeItemDraw, OnAfterItemDraw;
    TKelmPvOwnerDrawEvent OnItemOwnerDraw;
    TKelmPvDrawBackEvent OnDrawBackGround;

    TKelmPvItem* AddItem();
    TKelmPvItem* GetItem(int index) const;
    int GetCount() const { return static_cast<int>(items_.size()); }
    int IndexOf(const TKelmPvItem* item) const;
    void Clear();
    void BeginUpdate() { updating_ = true; }
    void EndUpdate();
    void Redraw();
    void RedrawItem(TKelmPvItem* item, bool push);
    void ShowItemHint(const std::wstring& text, POINT p);

    int ItemsPerPage() const;
    int PageCount() const;
    int PageIndex() const { return pageIndex_; }
    void SetPageIndex(int index);
    void SlideTick();
    bool Sliding() const { return timer_->Enabled() || offset_ != 0; }
    int SlideOffset() const { return offset_; }
    classlib::TTimer* Timer() const { return timer_; }

    TKelmPvItem* HotItem() const { return hot_; }
    TKelmPvItem* PressedItem() const { return pressed_; }
    TKelmPvItem* DraggedItem() const { return dragged_; }
    TKelmPvItem* RangeAnchor() const { return anchor_; }
    TKelmPvItem* RangeEnd() const { return rangeEnd_; }
    // The tile cell an item draws (-1: no highlight).
    int TileCell(const TKelmPvItem* item) const;

    void Loaded() override;
    void Notification(TComponent* c, classlib::TOperation op) override;
    void Draw(TBitmap32& buf) override;
    void DrawMouseState(TBitmap32& buf) override { Draw(buf); }
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseMove(TShiftState s, int x, int y) override;
    void MouseLeave() override;
    void DblClick() override;
    void WndProc(classlib::TMessage& m) override;
    const TBitmap32& Surface() const { return surface_; }

protected:
    void Resize() override;

private:
    static void CopyImage(TBitmap32& dst, const TBitmap32& src);
    void Compose();
    void PaintBackground(const RECT& r);
    void LayoutPage();
    void DrawItem(TKelmPvItem* item, int index);
    void DrawBand();
    void SelectItem(TKelmPvItem* item, TShiftState s);
    bool ClearSelection();
    void ForgetItem(const TKelmPvItem* item);
    bool DragPage(int x, int y);
    void DropPage();
    bool DragItem(int x, int y);
    void RestoreHint();
    int FirstOnPage() const { return pageIndex_ * std::max(1, ItemsPerPage()); }

    std::vector<std::unique_ptr<TKelmPvItem>> items_;
    int itemW_ = 10, itemH_ = 10, marginX_ = 0, marginY_ = 0;
    TKelmImgList* imageList_ = nullptr;
    TKelmPopupMenu* popupMenu_ = nullptr;
    bool transparent_ = false;
    int interval_ = 50, moveVal_ = 5;
    TKelmPvItem *hot_ = nullptr, *pressed_ = nullptr, *anchor_ = nullptr, *rangeEnd_ = nullptr, *dragged_ = nullptr;
    int pageIndex_ = 0;
    bool updating_ = false;
    bool composeOnly_ = false;
    classlib::TTimer* timer_ = nullptr;
    int offset_ = 0, step_ = 0;
    bool forward_ = true;
    std::unique_ptr<TBitmap32> snapshot_;
    TBitmap32 surface_, cachedBack_, dragPic_;
    POINT press_{-1, -1}, band_{-1, -1}, dragPos_{0, 0}, grab_{0, 0};
    bool pageDrag_ = false;
    int pageDragFrom_ = 0;
    TKelmItemHint itemHint_;
};

}  // namespace kelm
