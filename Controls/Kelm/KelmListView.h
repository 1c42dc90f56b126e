// The toolkit's self-drawn list control: items with sub-items shown as icon cells, full-width rows
// or report rows under a column header. Pages fill it in code, bracket rebuilds with BeginUpdate and
// EndUpdate, sort it with their own comparisons and react to its item events. Everything is drawn
// into one control-sized surface that is merged into the root's buffer; hover, press and check
// changes repaint and present only the row concerned.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "classlib/ImgList.h"
#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmLvEditor.h"
#include "Controls/Kelm/KelmScrollBar.h"
#include "Controls/Kelm/KelmStyles.h"

namespace kelm {

class TKelmListView;
class TKelmPopupMenu;
class TKelmLvItem;

inline constexpr RECT kLvNoRect{-1, -1, -1, -1};
// Drag cursors (shown through the screen-wide cursor while items are dragged).
inline constexpr classlib::TCursor crDrag = -14, crMultiDrag = -16;

// True when R was never laid out (all -1) or has no area.
bool LvRectEmpty(const RECT& r);

class TKelmLvSubitem : public classlib::TObject {
public:
    TKelmLvItem* Item = nullptr;
    bool Truncated = false;
    std::wstring Caption;
    RECT SubRect = kLvNoRect;
    int ImageIndex = -1;
    void SetCaption(const std::wstring& v);
};

class TKelmLvItem : public classlib::TObject {
public:
    TKelmLvItem() = default;
    ~TKelmLvItem() override;
    TKelmLvItem(const TKelmLvItem&) = delete;
    TKelmLvItem& operator=(const TKelmLvItem&) = delete;

    TKelmListView* ListView = nullptr;
    std::wstring Caption;
    std::wstring UserText;
    std::vector<TKelmLvSubitem*> SubItems;  // owned
    int ImageIndex = -1;
    bool Enabled = true;
    bool Visible = true;
    bool Checked = false;
    bool Selected = false;
    RECT ItemRect = kLvNoRect;
    RECT ImageRect = kLvNoRect;
    RECT TextRect = kLvNoRect;
    RECT CheckRect = kLvNoRect;
    void* Data = nullptr;
    RECT UserRect{0, 0, 0, 0};

    void SetCaption(const std::wstring& v);
    void SetChecked(bool v);
    void SetSelected(bool v);
    void SetImageIndex(int v);
    void SetVisible(bool v);
    void SetData(void* v) { Data = v; }
    // Adopts SubItem (owned from now on) and redraws the owner.
    void AddSubItem(TKelmLvSubitem* subItem);
    int GetSubItemCount() const { return static_cast<int>(SubItems.size()); }
    TKelmLvSubitem* GetSubItem(int index) const;
};

class TKelmLvHeadItem : public classlib::TObject {
public:
    TKelmListView* ListView = nullptr;
    std::wstring Caption;
    bool AutoSize = false;
    bool Visible = true;
    bool Enabled = true;
    int ImageIndex = -1;
    int Width = 100;
    bool ShowCheckBox = false;
    bool CanResize = true;
    bool Checked = false;
    RECT CheckRect = kLvNoRect;
    bool CanSort = false;
    int SortArrow = 0;  // 0 none, 1 first arrow cell, 2 second
    RECT HeadRect = kLvNoRect;
    RECT SplitRect = kLvNoRect;
};

using TKelmLvItemEvent = std::function<void(classlib::TObject* sender, TKelmLvItem* item)>;
using TKelmLvItemCheckingEvent = std::function<void(classlib::TObject* sender, TKelmLvItem* item, bool& allowCheck)>;
using TKelmLvItemMouseEvent =
    std::function<void(classlib::TObject* sender, TKelmLvItem* item, TShiftState shift, int x, int y)>;
using TKelmLvHeaderEvent = std::function<void(classlib::TObject* sender, TKelmLvHeadItem* column, int index)>;
using TKelmLvMeasureItemEvent =
    std::function<void(classlib::TObject* sender, TKelmLvItem* item, int index, int& itemHeight)>;
using TKelmLvDrawItemEvent =
    std::function<void(classlib::TObject* sender, TBitmap32& dst, int index, TKelmLvItem* item, bool& flag)>;
using TKelmLvDrawSubItemEvent =
    std::function<void(classlib::TObject* sender, TBitmap32& dst, TKelmLvItem* item, int subIndex, bool& resetAlpha)>;
using TKelmLvDrawHeadItemEvent =
    std::function<void(classlib::TObject* sender, TBitmap32& dst, TKelmLvHeadItem* column, int index)>;
using TKelmLvDrawBackEvent = std::function<void(classlib::TObject* sender, TBitmap32& bmp, const RECT& rect)>;
using TKelmOffSetDrawEvent = std::function<void(classlib::TObject* sender, int& left, int& top)>;
using TKelmLvCompare = std::function<int(TKelmLvItem* a, TKelmLvItem* b)>;

// Background image of a list control placed over a surface by a draw mode (shared with the list box).
void DrawBackByMode(TBitmap32& dst, const TBitmap32& img, TKelmBackGroundDrawMode mode);
// Cell Start..Start+CellW of Img over Dest: three slices cut at Split.Left/Right when Left < Right
// (the right slice is RefWidth - Right wide), else the whole cell stretched.
void DrawItemCell(TBitmap32& dst, const TBitmap32& img, int start, int cellW, const TKelmPadding& split, int refWidth,
                  const RECT& dest);
// Width of one cell of a strip of Count cells; 0 when the strip is empty, Count is outside
// Lo..Hi or does not divide the width.
int StripCellWidth(const TBitmap32& img, int count, int lo = 1, int hi = 4);
// A hidden scroll bar of Kind hosted by Host (a child window that Host paints into its surface).
TKelmScrollBar* NewHostedBar(TKelmParentControl& host, TKelmScrollkind kind, TKelmScrollStyle* style,
                             TKelmScrollEvent onScroll, TNotifyEvent onNeedRepaint, TNotifyEvent onLostFocus);

// Measures texts on a private memory device context during one paint, keeping the line height
// of each font it met; the fonts are deselected when it ends.
class TKelmTextMeter {
public:
    TKelmTextMeter() = default;
    ~TKelmTextMeter();
    TKelmTextMeter(const TKelmTextMeter&) = delete;
    TKelmTextMeter& operator=(const TKelmTextMeter&) = delete;
    SIZE Extent(const TFont& font, const std::wstring& text);
    int LineHeight(const TFont& font);

private:
    void Select(const TFont& font);
    HDC dc_ = nullptr;
    HGDIOBJ old_ = nullptr;
    HFONT cur_ = nullptr;
    std::vector<std::pair<HFONT, int>> heights_;
};

class TKelmListView : public TKelmParentControl {
public:
    explicit TKelmListView(TComponent* owner);
    ~TKelmListView() override;

    // ---- skin images (the setters copy; Loaded recomputes the cells) ----
    TBitmap32 ImgBack, Imgitem, ImgCheck, ImgSelBox, ImgHeader, ImgHeaderSplit, ImgHeaderArrow;
    void SetImgBack(const TBitmap32& b);
    void SetImgitem(const TBitmap32& b);
    void SetImgCheck(const TBitmap32& b);
    void SetImgSelBox(const TBitmap32& b);
    void SetImgHeader(const TBitmap32& b);
    void SetImgHeaderSplit(const TBitmap32& b);
    void SetImgHeaderArrow(const TBitmap32& b);
    TKelmPadding itemsplit;
    int ItemStateCount = 2;
    int CheckStateCount = 4;
    int HeaderStateCount() const { return headerStateCount_; }
    void SetHeaderStateCount(int v);
    int HeaderSplitStateCount() const { return headerSplitStateCount_; }
    void SetHeaderSplitStateCount(int v);

    // ---- colours and fonts ----
    TColor BorderColor() const { return borderColor_; }
    void SetBorderColor(TColor c);
    TColor HeadColor = classlib::clSkyBlue;
    TColor HeadSplitColor = classlib::clWhite;
    TColor DragColor = classlib::clRed;
    TColor EditSelColor = 0x00FFFF;      // yellow
    TColor EditFontSelColor = classlib::clRed;
    TKelmFontStyle* FontStyle() const { return fontStyle_.Get(); }
    void SetFontStyle(TKelmFontStyle* s);
    TFont HeaderFont;

    // ---- geometry ----
    TKelmListViewStyle ViewStyle() const { return viewStyle_; }
    void SetViewStyle(TKelmListViewStyle v);
    int Itemheight() const { return itemHeight_; }
    void SetItemheight(int v);
    int ItemWidth() const { return itemWidth_; }
    void SetItemWidth(int v);
    int HeaderHeight() const { return headerHeight_; }
    void SetHeaderHeight(int v);
    int MarginCheckBox = 2, MarginImageList = 2, MarginText = 2, MarginItem = 2;
    int ScrollSmallChange = 10;
    bool DrawIconFirst = false;

    // ---- behaviour and links ----
    bool MultiSelect = false;
    bool ShowCheckBox() const { return showCheckBox_; }
    void SetShowCheckBox(bool v);
    bool HotTrack = true;
    bool SupportRightSelect = false;
    bool CanEditItem = false;
    bool CanDrag = false;
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);
    TKelmImgList* Imagelist() const { return imageList_.Get(); }
    void SetImagelist(TKelmImgList* l);
    // Item images from a plain image list, used when Imagelist is not set.
    classlib::TImageList* StdImageList() const { return stdImageList_.Get(); }
    void SetStdImageList(classlib::TImageList* l);
    TKelmImgList* HeadImglist() const { return headImageList_.Get(); }
    void SetHeadImglist(TKelmImgList* l);
    TKelmScrollStyle* VerScrollStyle() const { return verStyle_.Get(); }
    void SetVerScrollStyle(TKelmScrollStyle* s);
    TKelmScrollStyle* HorScrollStyle() const { return horStyle_.Get(); }
    void SetHorScrollStyle(TKelmScrollStyle* s);
    TKelmLvItem* MouseItemOver() const { return hot_; }
    // Shown at the pointer on a right-button release.
    TKelmPopupMenu* PopupMenu() const { return popupMenu_.Get(); }
    void SetPopupMenu(TKelmPopupMenu* m);
    // Makes the in-place editor on first use; by default the toolkit's edit (TKelmLvEdit).
    std::function<TKelmLvEditor*(TKelmListView& owner)> CreateEditor;

    // ---- events ----
    TKelmLvItemEvent OnItemClick, OnItemDbClick, OnItemCheck, OnItemSelectChange, OnItemDataDelete;
    TKelmLvItemCheckingEvent OnItemChecking;
    TKelmLvItemMouseEvent OnItemMouseMove, OnItemMouseDown, OnItemMouseUP;
    TKelmLvHeaderEvent OnHeadClickEvent, OnHeadCheckedEvent;
    TKelmLvMeasureItemEvent OnMeasureItem;
    TKelmLvDrawItemEvent OnBeforeItemDraw, OnAfterItemDraw, OnItemOwnerDraw;
    TKelmLvDrawSubItemEvent OnSubItemDraw;
    TKelmLvDrawHeadItemEvent OnHeadItemAfterDraw;
    TKelmLvDrawBackEvent OnDrawBackGround, OnAfterDraw;
    TKelmOffSetDrawEvent OnItemsDrawOffSet;
    TNotifyEvent OnDragBeging;

    // ---- items and columns ----
    TKelmLvItem* AddItem();
    void AppendItem(TKelmLvItem* item);
    TKelmLvHeadItem* AddColumn();
    void AppendColumn(TKelmLvHeadItem* column);
    void DeleteItem(TKelmLvItem* item);
    void Clear();
    void ClearColumns();
    TKelmLvItem* GetItem(int index) const;
    TKelmLvHeadItem* GetColumn(int index) const;
    int GetItemCount() const { return static_cast<int>(items_.size()); }
    int GetColumnCount() const { return static_cast<int>(columns_.size()); }
    // The most width the visible columns may take together without a horizontal bar, their
    // separators counted; with room for the vertical bar when WithVerticalBar.
    int ColumnsRoom(bool withVerticalBar);
    int IndexOf(const TKelmLvItem* item) const;
    TKelmLvItem* GetSelected() const;
    int GetSelCount() const;
    void ClearSelection();
    void Sort(const TKelmLvCompare& compare);
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return updating_; }
    // Asks the root to paint the control (nothing while updating).
    void Redraw();
    // Repaints one item in place; with Flush the root presents that rectangle at once.
    void RedrawItem(TKelmLvItem* item, bool flush);

    // ---- hints and focus ----
    void ShowHintAt(const std::wstring& text, POINT point);
    void RestoreHint();
    void CancelTextHint();
    void FocusScrollBar();

    // ---- layout state (read by pages and tests) ----
    TKelmScrollBar* VerScrollBar() const { return vbar_; }
    TKelmScrollBar* HorScrollBar() const { return hbar_; }
    int VerOffset() const { return vOffset_; }
    int HorOffset() const { return hOffset_; }
    int ContentHeight() const { return contentHeight_; }
    int PageHeight() const { return pageHeight_; }
    int FirstIndex() const { return firstIndex_; }
    int LastIndex() const { return lastIndex_; }
    RECT HeaderRect() const { return headerRect_; }
    int ItemCellWidth() const { return itemCell_; }
    int CheckCellWidth() const { return checkCell_; }
    TKelmLvItem* FocusedItem() const { return focused_; }
    TKelmLvItem* PressedItem() const { return pressed_; }
    TKelmLvItem* HotCheckItem() const { return hotCheck_; }
    TKelmLvItem* RangeAnchor() const { return anchor_; }
    TKelmLvItem* RangeEnd() const { return rangeEnd_; }
    TKelmLvItem* DropTarget() const { return dropTarget_; }
    TKelmLvItem* EditedItem() const { return edited_; }
    TKelmLvHeadItem* HotColumn() const { return hotCol_; }
    TKelmLvHeadItem* HotSplit() const { return hotSplit_; }
    bool DragPending() const { return dragPending_; }
    bool DragShown() const { return dragPos_.x != -1; }
    const TBitmap32* DragImage() const { return dragImage_.get(); }
    TKelmLvEditor* Editor() const { return editor_; }
    const TBitmap32& Surface() const { return surface_; }
    // Starts editing Item's caption in place (what a double click on the caption does).
    void EditItem(TKelmLvItem* item);

    // ---- control overrides ----
    void Loaded() override;
    void Notification(TComponent* c, classlib::TOperation op) override;
    void Draw(TBitmap32& buf) override;
    bool DrawsOverOwnBackground() const override;
    void DrawMouseState(TBitmap32& buf) override { Draw(buf); }
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseMove(TShiftState s, int x, int y) override;
    void MouseLeave() override;
    void DblClick() override;
    bool DoMouseWheel(TShiftState s, int delta, POINT pos) override;
    void WndProc(classlib::TMessage& m) override;

protected:
    void KeyDown(WORD& key, TShiftState shift) override;
    UINT DlgCode() const override { return DLGC_WANTARROWS; }
    void Resize() override;

private:
    friend class TKelmLvItem;
    friend class TKelmLvSubitem;
    int Inset() const { return borderColor_ != classlib::clNone ? 1 : 0; }
    bool Report() const { return viewStyle_ == WvsReport && !columns_.empty(); }
    int RowHeight(TKelmLvItem* item, int index);
    void ComputeCells();
    void ComputeHeaderRect();
    void ComputeContentHeight();
    void ComputePageHeight();
    void PaintSurface();
    void FillItemBackground(const RECT& r);
    void LayoutColumns();
    void LayoutAndDrawRows();
    void DrawRow(TKelmLvItem* item, int index);
    void PaintRow(TKelmLvItem* item, const RECT& row);
    void LayoutAndDrawIcons();
    void DrawIcon(TKelmLvItem* item, int index);
    void PaintIcon(TKelmLvItem* item, const RECT& cell);
    void DrawHeader();
    void DrawBand();
    void LayoutVerBar();
    void LayoutHorBar();
    void DrawBar(TKelmScrollBar& bar);
    TKelmScrollBar* EnsureVerBar();
    void SettleVerBar();
    const TFont& ItemFont(const TKelmLvItem* item) const;
    int SplitWidth() const;
    void ForgetItem(const TKelmLvItem* item);
    void ForgetAllItems();
    void ForgetColumns();
    void FreeBars();
    void SelectChange(TKelmLvItem* item);
    void ClickSelect(TKelmLvItem* item, TShiftState shift);
    void DeselectAll(bool events);
    bool HeaderHover(int x, int y);
    void AutoTextHint(TKelmLvItem* item, int x, int y);
    void ShowAutoHint(const std::wstring& text, int x, int y);
    void StartDrag();
    void BuildDragImage();
    void DragMove(int x, int y);
    void Drop();
    void EndEdit();
    void SetVerPosition(int pos);
    void OnBarScroll(classlib::TObject* sender, int& pos);
    void BarNeedsRepaint(classlib::TObject* bar);
    void BarLostFocus();
    TKelmLvItem* ItemAt(int x, int y) const;
    void HotFromPoint(int x, int y);

    std::vector<TKelmLvItem*> items_;
    std::vector<TKelmLvHeadItem*> columns_;
    TBitmap32 surface_, backCache_;
    std::unique_ptr<TBitmap32> dragImage_;
    TStyleRef<TKelmFontStyle> fontStyle_{this};
    TStyleRef<TKelmImgList> imageList_{this}, headImageList_{this};
    TStyleRef<classlib::TImageList> stdImageList_{this};
    TStyleRef<TKelmScrollStyle> verStyle_{this}, horStyle_{this};
    TStyleRef<TKelmPopupMenu> popupMenu_{this};
    bool rowsMoved_ = false;   // the last painting moved the rows after drawing them (a bar came or went)
    TKelmScrollBar* vbar_ = nullptr;
    TKelmScrollBar* hbar_ = nullptr;
    TKelmLvEditor* editor_ = nullptr;
    TColor borderColor_ = classlib::clSkyBlue;
    TKelmListViewStyle viewStyle_ = WvsIcon;
    int itemHeight_ = 32, itemWidth_ = 32, headerHeight_ = 22;
    int headerStateCount_ = 4, headerSplitStateCount_ = 4;
    bool showCheckBox_ = false, transparent_ = false;
    int itemCell_ = 0, checkCell_ = 0, headCell_ = 0, splitCell_ = 0, arrowCell_ = 0;
    RECT headerRect_{0, 0, 0, 0};
    int vOffset_ = 0, hOffset_ = 0;
    int aLeft_ = 2, aTop_ = 0;
    int firstIndex_ = -1, lastIndex_ = -1;
    int usableWidth_ = 0;
    int contentHeight_ = 0, pageHeight_ = 0, totalColumnWidth_ = 0;
    bool updating_ = false, relayout_ = false;
    // Item references (each null or an item of the list).
    TKelmLvItem *focused_ = nullptr, *hot_ = nullptr, *pressed_ = nullptr, *hotCheck_ = nullptr,
                *pressedCheck_ = nullptr, *edited_ = nullptr, *anchor_ = nullptr, *rangeEnd_ = nullptr,
                *dropTarget_ = nullptr, *dragged_ = nullptr;
    // The row a release's handlers run for: null once a handler removed it (the list rebuilt).
    TKelmLvItem* released_ = nullptr;
    // Column references.
    TKelmLvHeadItem *hotCol_ = nullptr, *pressedCol_ = nullptr, *hotSplit_ = nullptr, *resizeCol_ = nullptr,
                    *hotHeadCheck_ = nullptr, *pressedHeadCheck_ = nullptr;
    int resizeX_ = 0, resizeWidth_ = 0;
    POINT bandStart_{-1, -1}, bandEnd_{-1, -1};
    bool bandDrawn_ = false;
    bool dragPending_ = false;
    POINT dragPress_{-1, -1}, dragPos_{-1, -1};
    std::wstring savedHint_;
    bool savedShowHint_ = false, autoHintShown_ = false, pageHintShown_ = false;
    POINT lastDown_{-1, -1};
    TKelmTextMeter* meter_ = nullptr;  // set while painting
    bool ending_ = false, selChanged_ = false;
};

}  // namespace kelm
