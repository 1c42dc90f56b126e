// A list of check (or radio) items laid out in columns that fill the control top to bottom and
// then left to right, scrolled sideways by whole columns with a hosted scroll bar.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmScrollBar.h"
#include "Controls/Kelm/KelmStyles.h"

namespace kelm {

class TKelmCheckRadioGroup;

// One entry of the group: what the caller sets, plus the rectangles the group writes during
// layout. The fields are public and plain, so a change made directly shows only at the next
// redraw.
class TKelmCRItem {
public:
    TKelmCheckRadioGroup* Group = nullptr;
    std::wstring Caption;
    std::wstring Text;
    std::wstring HintText;
    int ImageIndex = -1;
    bool Checked = false, Selected = false, Enabled = true, Visible = true;
    // Positions within the control, not the root; the -1 values contain no point, so an item that
    // was not laid out yet can't be hit.
    RECT ItemRect{-1, -1, -1, -1}, MarkRect{-1, -1, -1, -1};
    // Caller's pointer; the group neither reads nor frees it.
    void* Data = nullptr;
    void SetCaption(const std::wstring& c) { Caption = c; }
    void SetData(void* d) { Data = d; }
};

using TKelmCRItemEvent = std::function<void(classlib::TObject* sender, TKelmCRItem* item)>;
using TKelmCRDrawItemEvent = std::function<void(classlib::TObject* sender, TBitmap32& dst, TKelmCRItem* item)>;
using TKelmCRItemMouseEvent =
    std::function<void(classlib::TObject* sender, TBitmap32& dst, TKelmCRItem* item, int x, int y, bool& handled)>;

// Owns its items and hands out plain pointers, which end with Clear, DeleteSelected or the group
// itself. Item changes made through those pointers are not noticed here: the caller redraws, or
// brackets a batch with BeginUpdate and EndUpdate, which ends in one redraw.
class TKelmCheckRadioGroup : public TKelmParentControl {
public:
    explicit TKelmCheckRadioGroup(TComponent* owner);
    ~TKelmCheckRadioGroup() override;

    TBitmap32 ImgCheckBox, ImgRadioBox, ImgSelBox;
    void SetImgCheckBox(const TBitmap32& b);
    void SetImgRadioBox(const TBitmap32& b);
    void SetImgSelBox(const TBitmap32& b);
    int CheckStateCount() const { return checkStateCount_; }
    void SetCheckStateCount(int v);
    bool RadioItem() const { return radioItem_; }
    void SetRadioItem(bool v);
    bool MultiSelect = false;
    TColor SelectColor = 0x00FFFF;
    int ItemWidth() const { return itemWidth_; }
    void SetItemWidth(int v);
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int v);
    int ItemMargin() const { return itemMargin_; }
    void SetItemMargin(int v);
    int GobleItemLeft = 2;
    int ItemOffSetX() const { return offX_; }
    void SetItemOffSetX(int v);
    int ItemOffSety() const { return offY_; }
    void SetItemOffSety(int v);
    int TextMargin() const { return textMargin_; }
    void SetTextMargin(int v);
    TKelmImgList* Imagelist() const { return imageList_; }
    void SetImagelist(TKelmImgList* v);
    TKelmFontStyle* FontStyle() const { return fontStyle_.Get(); }
    void SetFontStyle(TKelmFontStyle* s) { fontStyle_.Set(s); }
    TColor BorderColor() const { return borderColor_; }
    void SetBorderColor(TColor c);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);
    bool ShowItemHint = true;
    TKelmScrollStyle* HorScrollStyle() const { return horStyle_.Get(); }
    void SetHorScrollStyle(TKelmScrollStyle* s) { horStyle_.Set(s); }

    TKelmCRItemEvent OnItemClick, OnItemLeftClick, OnItemRightClick, OnItemSelect, OnItemEnter;
    TKelmCRDrawItemEvent OnBeforeDrawItem, OnAfterDrawItem;
    TKelmCRItemMouseEvent OnItemMouseMove, OnItemMouseDown, OnItemMouseUP;

    // Nothing is redrawn, so many items can be added before one Redraw.
    TKelmCRItem* AddItem();
    void Clear();
    void DeleteSelected();
    int GetCount() const { return static_cast<int>(items_.size()); }
    TKelmCRItem* GetItem(int index) const;
    // A flag, not a counter: the first EndUpdate ends nested calls too.
    void BeginUpdate() { updating_ = true; }
    void EndUpdate();
    void Redraw();

    int FirstColumn() const { return firstColumn_; }
    int RowsPerColumn() const { return rows_; }
    int CellWidth() const { return cellW_; }
    int CellHeight() const { return cellH_; }
    TKelmCRItem* HotItem() const { return hot_; }
    TKelmCRItem* PressedItem() const { return pressed_; }
    TKelmCRItem* HotMarkItem() const { return hotMark_; }
    TKelmScrollBar* HorScrollBar() const { return bar_; }
    // The mark cell an item draws (-1: none), and the columns the visible items take.
    int MarkCell(const TKelmCRItem* item) const;
    int ColumnCount() const;
    void UpdateCellSize();
    // In radio mode checks the item and clears the others, and a checked one stays checked; does
    // not redraw.
    void ToggleCheck(TKelmCRItem* item);

    void Loaded() override;
    void Notification(TComponent* c, classlib::TOperation op) override;
    void Draw(TBitmap32& buf) override;
    void DrawMouseState(TBitmap32& buf) override { Draw(buf); }
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseMove(TShiftState s, int x, int y) override;
    void MouseLeave() override;
    const TBitmap32& Buffer() const { return buffer_; }

protected:
    void Resize() override;

private:
    static void CopyImage(TBitmap32& dst, const TBitmap32& src);
    void UpdateRows();
    void LayoutAndDraw();
    void DrawItem(TKelmCRItem* item);
    void UpdateScrollBar();
    bool ClearSelection();
    void HideHint();
    // Index of the first item laid out: with 5 rows and first column 2 the layout starts at item
    // 10.
    int FirstIndex() const { return rows_ * firstColumn_; }

    std::vector<std::unique_ptr<TKelmCRItem>> items_;
    int checkStateCount_ = 8;
    bool radioItem_ = false;
    int itemWidth_ = 60, itemHeight_ = 22, itemMargin_ = 2;
    int offX_ = 0, offY_ = 0, textMargin_ = 2;
    TKelmImgList* imageList_ = nullptr;
    TStyleRef<TKelmFontStyle> fontStyle_{this};
    TStyleRef<TKelmScrollStyle> horStyle_{this};
    TColor borderColor_ = 0xF0CAA6;
    bool transparent_ = false;
    // Borrowed from items_, so they must be cleared whenever their item is destroyed. hot_ is
    // under the pointer, pressed_ took the last press until its release, hotMark_ has the pointer
    // on its mark.
    TKelmCRItem *hot_ = nullptr, *pressed_ = nullptr, *hotMark_ = nullptr;
    // rows_ is never below 1, since column and row are found by dividing by it.
    int firstColumn_ = 0, rows_ = 1;
    int cellW_ = 0, cellH_ = 0;
    bool updating_ = false;
    // The items are painted here first, so that alpha can be set for the whole control before it
    // is copied out.
    TBitmap32 buffer_;
    // Null until the columns first outgrow the width and a scroll style is set; after that it is
    // hidden and shown, not remade.
    TKelmScrollBar* bar_ = nullptr;
};

}  // namespace kelm
