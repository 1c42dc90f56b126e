// The toolkit's self-drawn single-column list: rows of text with an optional check box and image,
// hot tracking, single or multiple selection with a rubber band and skinned scroll bars. The
// background image is placed by one of five draw modes and cached per control size.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "classlib/ImgList.h"
#include "Controls/Kelm/KelmListView.h"

namespace kelm {

// Declared ahead because a row holds a pointer back to its box, whose class is defined after the
// row's.
class TKelmListBox;

// Holds one row's content, state flags and laid-out rectangles. Caption and Checked are public
// beside their setters, so assigning them directly is a plain store that runs no setter code.
class TKelmLBoxItem : public classlib::TObject {
public:
    TKelmListBox* ListBox = nullptr;
    std::wstring Caption, UserText, UserText2, UserText3;
    int ImageIndex = -1;
    // A disabled row gets FontDisable from RowFont even while selected, and SelectInBand passes
    // over it, leaving its Selected as it was.
    bool Enabled = true;
    // A hidden row stays in the list and keeps its index, but LayoutRows gives it no height, so
    // the rows after it move up.
    bool Visible = true;
    bool Checked = false;
    bool Selected = false;
    // kLvNoRect marks a row without a place: LayoutRows stores it for hidden rows and for visited
    // rows below the page, and SelectInBand skips empty rectangles. A row laid out above the top
    // keeps a real rectangle but is not drawn.
    RECT ItemRect = kLvNoRect;
    RECT TextRect = kLvNoRect;
    RECT CheckRect = kLvNoRect;
    // The row declares no destructor to free this pointer, so whoever sets it keeps ownership.
    void* Data = nullptr;
    void SetCaption(const std::wstring& v);
    void SetChecked(bool v);
};

using TKelmLbItemEvent = std::function<void(classlib::TObject* sender, TKelmLBoxItem* item)>;
using TKelmLbMeasureItemEvent =
    std::function<void(classlib::TObject* sender, TKelmLBoxItem* item, int index, int& itemHeight)>;
using TKelmLbDrawItemEvent =
    std::function<void(classlib::TObject* sender, TBitmap32& dst, int index, TKelmLBoxItem* item, bool& flag)>;
using TKelmLbDrawBackEvent = std::function<void(classlib::TObject* sender, TBitmap32& dst, const RECT& rect)>;
using TKelmLbItemMouseEvent = std::function<void(classlib::TObject* sender, TKelmLBoxItem* item, TMouseButton button,
                                                 TShiftState shift, int x, int y, bool& handled)>;

// ApplyDefaultSkin shows the set-up order: pictures, cell counts, slices and styles first, Loaded
// last. The plain fields among them run no code when assigned.
class TKelmListBox : public TKelmParentControl {
public:
    explicit TKelmListBox(TComponent* owner);
    ~TKelmListBox() override;

    TBitmap32 ImgBack, Imgitem, ImgCheck, ImgSelBox;
    void SetImgBack(const TBitmap32& b);
    void SetImgitem(const TBitmap32& b);
    void SetImgCheck(const TBitmap32& b);
    void SetImgSelBox(const TBitmap32& b);
    TKelmBackGroundDrawMode BackDrawMode() const { return backDrawMode_; }
    void SetBackDrawMode(TKelmBackGroundDrawMode m);
    // Cut positions inside one cell, not border widths: the default skin gives 4 and 32 - 4 = 28
    // for a 32-pixel cell, which leaves a middle slice of 24 pixels.
    TKelmPadding itemsplit;
    // Has to match the strip in Imgitem. With 3, the normal cell comes before hot and selected;
    // the default strip is 3 * 32 = 96 pixels wide.
    int ItemStateCount = 2;   // 1..3
    // DrawCheckCell uses hot cells 2 and 3 only when the count is 4. With 3, a hot checked row
    // falls back to cell 1; with 1, a checked row draws no box.
    int CheckStateCount = 4;  // 1..4
    bool ShowCheckBox() const { return showCheckBox_; }
    void SetShowCheckBox(bool v);
    TKelmColorStyle* ColorStyle() const { return colorStyle_.Get(); }
    void SetColorStyle(TKelmColorStyle* s);
    TKelmFontStyle* FontStyle() const { return fontStyle_.Get(); }
    void SetFontStyle(TKelmFontStyle* s);
    TKelmImgList* Imagelist() const { return imageList_.Get(); }
    void SetImagelist(TKelmImgList* l);
    // Row images from a plain image list; taken before Imagelist when both are set.
    classlib::TImageList* ImgStdList() const { return stdImageList_.Get(); }
    void SetImgStdList(classlib::TImageList* l);
    int Itemheight() const { return itemHeight_; }
    void SetItemheight(int v);
    int ItemLeftFix = 0;
    int MarginCheckBox = 2, MarginImageList = 2, MarginText = 2, MarginItem = 2;
    TColor BorderColor() const { return borderColor_; }
    void SetBorderColor(TColor c);
    bool MultiSelect = false;
    bool HotTrack = true;
    bool SupportRightSelect = false;
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);
    int ScrollSmallChange = 10;
    TKelmScrollStyle* VerScrollStyle() const { return verStyle_.Get(); }
    void SetVerScrollStyle(TKelmScrollStyle* s);
    TKelmScrollStyle* HorScrollStyle() const { return horStyle_.Get(); }
    void SetHorScrollStyle(TKelmScrollStyle* s);

    TKelmLbItemEvent OnInitItem, OnItemClick, OnItemDbClick, OnItemCheck, OnGetImageIndex;
    TKelmLbMeasureItemEvent OnMeasureItem;
    // The flag differs by event in DrawRowEvents. Before and after drawing it starts false, and
    // setting it makes the row's pixels opaque; for owner drawing it starts true, and clearing it
    // skips the default painting and makes them opaque.
    TKelmLbDrawItemEvent OnBeforeItemDraw, OnAfterItemDraw, OnItemOwnerDraw;
    TKelmLbDrawBackEvent OnDrawBackGround, OnDrawAfter;
    TKelmLbItemMouseEvent OnItemMouseMove, OnItemMouseDown, OnItemMouseUP;

    TKelmLBoxItem* AddItem();
    void AppendItem(TKelmLBoxItem* item);
    void DeleteSelected();
    void Clear();
    TKelmLBoxItem* GetItem(int index) const;
    // Hidden rows count too, so this can exceed the number of rows on screen.
    int GetCount() const { return static_cast<int>(items_.size()); }
    TKelmLBoxItem* GetSelectedItem() const;
    int GetSelCount() const;
    // Sets a flag, not a depth: a second call before EndUpdate changes nothing.
    void BeginUpdate() { updating_ = true; }
    void EndUpdate();
    void Redraw();
    void RedrawItem(TKelmLBoxItem* item, bool flush);

    // Both bar pointers start null, so test the result before using it.
    TKelmScrollBar* VerScrollBar() const { return vbar_; }
    TKelmScrollBar* HorScrollBar() const { return hbar_; }
    int VerOffset() const { return vOffset_; }
    int ContentHeight() const { return contentHeight_; }
    TKelmLBoxItem* HotItem() const { return hot_; }
    TKelmLBoxItem* PressedItem() const { return pressed_; }
    TKelmLBoxItem* RangeAnchor() const { return anchor_; }
    TKelmLBoxItem* RangeEnd() const { return rangeEnd_; }
    // Refers to the box's own bitmap, not a snapshot; copy it to keep the pixels past a repaint.
    const TBitmap32& Surface() const { return surface_; }
    const TBitmap32& BackCache() const { return backCache_; }

    void Loaded() override;
    void Notification(TComponent* c, classlib::TOperation op) override;
    void Draw(TBitmap32& buf) override;
    void DrawMouseState(TBitmap32& buf) override { Draw(buf); }
    void SetBounds(int left, int top, int width, int height) override;
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseMove(TShiftState s, int x, int y) override;
    void MouseLeave() override;
    void DblClick() override;
    bool DoMouseWheel(TShiftState s, int delta, POINT pos) override;

private:
    // Depends only on whether the colour is clNone: the default clSkyBlue gives 1, and changing to
    // another real colour leaves the inset alone.
    int Inset() const { return borderColor_ != classlib::clNone ? 1 : 0; }
    int RowHeight(TKelmLBoxItem* item, int index);
    void ComputeContentHeight();
    int PageHeight() const;
    void PaintSurface();
    void FillRowBackground(const RECT& r);
    void DrawRow(TKelmLBoxItem* item, int index);
    void PaintRow(TKelmLBoxItem* item, const RECT& row);
    const TFont& ItemFont(const TKelmLBoxItem* item) const;
    void LayoutVerBar();
    void LayoutHorBar();
    void OnBarScroll(classlib::TObject* sender, int& pos);
    void ForgetAll();
    void FreeBars();
    void Press(TMouseButton b, TShiftState s, int x, int y);
    void ClickSelect(TKelmLBoxItem* item, TShiftState s);
    void UpdateHint(int x, int y);
    TKelmLBoxItem* ItemAt(int x, int y) const;

    // Vector order is row order. The entries are bare pointers, so erasing one does not destroy
    // its row.
    std::vector<TKelmLBoxItem*> items_;
    TBitmap32 surface_, backCache_;
    TKelmBackGroundDrawMode backDrawMode_ = DMAutoSize;
    TStyleRef<TKelmColorStyle> colorStyle_{this};
    TStyleRef<TKelmFontStyle> fontStyle_{this};
    TStyleRef<TKelmImgList> imageList_{this};
    TStyleRef<classlib::TImageList> stdImageList_{this};
    TStyleRef<TKelmScrollStyle> verStyle_{this}, horStyle_{this};
    TKelmScrollBar* vbar_ = nullptr;
    TKelmScrollBar* hbar_ = nullptr;
    TColor borderColor_ = classlib::clSkyBlue;
    int itemHeight_ = 22;
    bool showCheckBox_ = false, transparent_ = false;
    int itemCell_ = 0, checkCell_ = 0;
    int vOffset_ = 0, hOffset_ = 0, contentHeight_ = 0, contentWidth_ = 0;
    // Here -1 means unset: LayoutRows fills its first index only while negative, and SelectInBand
    // reads a negative last as all rows. With a page of 100 and 22-pixel rows plus a gap of 2 from
    // 0, row 5 starts at 120, so last becomes 4.
    int firstIndex_ = -1, lastIndex_ = -1;
    bool updating_ = false, barJustShown_ = false;
    // RowFont compares the pressed and hot rows by address, so a pointer left from a removed row
    // must not stay here.
    TKelmLBoxItem *hot_ = nullptr, *pressed_ = nullptr, *hotCheck_ = nullptr, *pressedCheck_ = nullptr,
                  *anchor_ = nullptr, *rangeEnd_ = nullptr;
    POINT bandStart_{-1, -1}, bandEnd_{-1, -1};
    bool bandDrawn_ = false;
    std::wstring savedHint_;
    bool savedShowHint_ = false, hintShown_ = false;
};

}  // namespace kelm
