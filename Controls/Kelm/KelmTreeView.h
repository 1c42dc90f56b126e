// The toolkit's self-drawn tree: nodes with an expand button, a three-state check box, an icon and
// a caption, drawn row by row into the tree's own buffer and copied into the root's back buffer.
// A click on a check box spreads the new state to the node's subtree and recomputes its ancestors.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "classlib/ImgList.h"
#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmEdit.h"
#include "Controls/Kelm/KelmHostedParts.h"
#include "Controls/Kelm/KelmScrollBar.h"
#include "Controls/Kelm/KelmStyles.h"

namespace kelm {

class TKelmTreeView;
class TKelmTextMeter;

// Check states of a node.
inline constexpr int csChecked = 0, csMixed = 1, csUnchecked = 2;

class TKelmTVItem {
public:
    TKelmTVItem() = default;
    ~TKelmTVItem();
    TKelmTVItem(const TKelmTVItem&) = delete;
    TKelmTVItem& operator=(const TKelmTVItem&) = delete;

    TKelmTreeView* TreeView = nullptr;
    TKelmTVItem* Parent = nullptr;
    std::wstring Caption;
    std::wstring SubText;
    int ImageIndex = -1;
    int SelectedImageIndex = -1;
    bool Enabled = true, Visible = true, Editable = false;
    int CheckState = csUnchecked;
    int RightSpace = 0;
    bool Selected = false;
    RECT ItemRect{-1, -1, -1, -1}, ButtonRect{-1, -1, -1, -1}, TextRect{-1, -1, -1, -1}, CheckRect{-1, -1, -1, -1};
    int ContentLeft = 0;
    bool Expanded = false;
    int Level = 0;
    int ChildrenHeight = 0;
    bool Highlight = true;
    int LeftOffset = 0;
    void* Data = nullptr;
    int Tag = 0;  // free for the owner (the hardware trees mark their live rows with it)

    // Takes ownership of Item (ignored when Item is this node or null).
    void AddChild(TKelmTVItem* item);
    // Removes and frees a child of this node; anything else is ignored.
    void DeleteChild(TKelmTVItem* item);
    // Frees every child, last first, without a redraw.
    void Clear();
    void SetCaption(const std::wstring& v);
    void SetCheckState(int v);
    void SetImageIndex(int v);
    void SetData(void* v) { Data = v; }
    void SetLeftOffset(int v) { LeftOffset = v; }
    void SetExpanded(bool v);
    int GetCount() const { return static_cast<int>(items_.size()); }
    // The child at Index; null above the last; a negative index is an error (std::out_of_range).
    TKelmTVItem* GetItem(int index) const;
    int IndexOf(const TKelmTVItem* child) const;
    // Visible, and every ancestor visible and expanded.
    bool IsShown() const;
    // True when Node is this node or lies below it.
    bool Contains(const TKelmTVItem* node) const;
    // Height of the drawn rows of the expanded subtree: every visible child's row and gap, plus
    // its own subtree when it is expanded.
    int GetChildrenHeight() const;

private:
    friend class TKelmTreeView;
    void Changed();
    std::vector<std::unique_ptr<TKelmTVItem>> items_;
    // The caption's size as last measured, with the caption and the font it was measured in (a
    // redraw measures again only what changed).
    std::wstring measured_;
    LOGFONTW measuredFont_{};
    SIZE extent_{0, 0};
};

using TKelmTvItemEvent = std::function<void(classlib::TObject* sender, TKelmTVItem* item)>;
using TKelmTvItemExpandEvent = std::function<void(classlib::TObject* sender, TKelmTVItem* item, bool& allow)>;
using TKelmTvMeasureItemEvent = std::function<void(TKelmTVItem* item, int index, int& height)>;
using TKelmTvDrawItemEvent = std::function<void(TBitmap32& dst, int index, TKelmTVItem* item, bool& needResetAlpha)>;
using TKelmTvOwnerDrawItemEvent = std::function<void(TBitmap32& dst, int index, TKelmTVItem* item, bool& defaultDraw)>;
using TKelmTVItemLeftEvent = std::function<void(TKelmTVItem* item, int index, int& left)>;
using TKelmTVDrawBackEvent = std::function<void(TBitmap32& dst, const RECT& r)>;
using TKelmTVShowCBoxEvent = std::function<void(classlib::TObject* sender, TKelmTVItem* item, bool& show)>;
using TKelmTvShowOwnerDrawCBoxEvent =
    std::function<void(classlib::TObject* sender, TKelmTVItem* item, bool& show, int& left, int& top)>;
using TKelmTvItemMouseMoveEvent =
    std::function<void(classlib::TObject* sender, TKelmTVItem* item, TShiftState shift, int x, int y)>;
using TKelmTVItemMouseDownEvent = std::function<void(classlib::TObject* sender, TKelmTVItem* item, int x, int y)>;
using TKelmTVItemMouseUpEvent = std::function<void(classlib::TObject* sender, TKelmTVItem* item, TMouseButton button,
                                                   TShiftState shift, int x, int y)>;
using TKelmTVItemEditEvent = std::function<void(classlib::TObject* sender, TKelmTVItem* item, std::wstring& text)>;
using TKelmTvCompare = std::function<bool(const TKelmTVItem* a, const TKelmTVItem* b)>;

class TKelmTreeView : public TKelmParentControl {
public:
    explicit TKelmTreeView(TComponent* owner);
    ~TKelmTreeView() override;

    // Pictures (copied by the setters).
    TBitmap32 ImgBack, Imgitem, ImgCheck, ImgBtnPlus, ImgSelBox;
    void SetImgBack(const TBitmap32& b);
    void SetImgitem(const TBitmap32& b) { CopyImage(Imgitem, b); }
    void SetImgCheck(const TBitmap32& b) { CopyImage(ImgCheck, b); }
    void SetImgBtnPlus(const TBitmap32& b) { CopyImage(ImgBtnPlus, b); }
    void SetImgSelBox(const TBitmap32& b) { CopyImage(ImgSelBox, b); }
    TKelmPadding itemsplit;
    int ItemStateCount = 2;
    int CheckStateCount = 4;
    bool ShowCheckBox = false;
    bool ShowButton = true;
    TKelmImgList* Imagelist() const { return imageList_; }
    void SetImagelist(TKelmImgList* v);
    // Node icons from a plain image list, used when Imagelist is not set.
    classlib::TImageList* StdImageList() const { return stdImageList_; }
    void SetStdImageList(classlib::TImageList* v);
    TKelmFontStyle* FontStyle() const { return fontStyle_.Get(); }
    void SetFontStyle(TKelmFontStyle* s) { fontStyle_.Set(s); }
    int Itemheight() const { return itemHeight_; }
    void SetItemheight(int v);
    int ItemMargin() const { return itemMargin_; }
    void SetItemMargin(int v);
    int MarginBtnPlus = 2, MarginCheckBox = 2, MarginImageList = 2, MarginText = 2;
    void SetMargins(int btnPlus, int checkBox, int imageList, int text);
    int HintLevelFix = 30;
    TColor BorderColor() const { return borderColor_; }
    void SetBorderColor(TColor c);
    bool Transparent = false;
    bool HotTrack = true;
    bool MultiSelect = false;
    bool RightSelect = false;
    int ScrollSmallChange = 10;
    TKelmScrollStyle* VerScrollStyle() const { return verStyle_.Get(); }
    void SetVerScrollStyle(TKelmScrollStyle* s) { verStyle_.Set(s); }
    TKelmScrollStyle* HorScrollStyle() const { return horStyle_.Get(); }
    void SetHorScrollStyle(TKelmScrollStyle* s) { horStyle_.Set(s); }
    bool HiddenButtonIndent = false;
    // Colours of the caption editor's selection and selected text.
    TColor EditSelColor = 0x0000FFFF, EditFontSelColor = 0x000000FF;

    TKelmTvItemEvent OnItemClick, OnItemDbClick, OnItemCheck, OnItemExpand, OnItemSelectChange;
    TKelmTvItemExpandEvent OnItemExpanding;
    TKelmTvMeasureItemEvent OnMeasureItem;
    TKelmTvDrawItemEvent OnBeforeItemDraw, OnAfterItemDraw;
    TKelmTvOwnerDrawItemEvent OnItemOwnerDraw;
    TKelmTVItemLeftEvent OnItemLeftDraw;
    TKelmTVDrawBackEvent OnDrawBackGround, OnAfterDraw;
    TKelmTVShowCBoxEvent OnShowCheckBox, OnShowPlusButton;
    TKelmTvShowOwnerDrawCBoxEvent OnShowOwnerDrawCheckBox;
    TKelmTvItemMouseMoveEvent OnItemMouseMove;
    TKelmTVItemMouseDownEvent OnItemMouseDown;
    TKelmTVItemMouseUpEvent OnItemMouseUp;
    TKelmTVItemEditEvent OnItemCaptionEdit;

    // Roots.
    TKelmTVItem* AddItem();
    void AppendItem(TKelmTVItem* item);
    void DeleteItem(TKelmTVItem* item);
    void Clear();
    int GetCount() const { return static_cast<int>(roots_.size()); }
    TKelmTVItem* GetItem(int index) const;
    void SortItems(const TKelmTvCompare& compare);
    void SortChildren(TKelmTVItem* item, const TKelmTvCompare& compare);
    void BeginUpdate() { updating_ = true; }
    void EndUpdate();
    bool Updating() const { return updating_; }
    void Redraw();
    void RedrawItem(TKelmTVItem* item, bool push);
    void ShowItemHint(const std::wstring& text, POINT p);
    void HideItemHint();
    bool ItemHintShown() const { return itemHint_.Shown(); }
    void FocusScrollBar();

    // Check-state propagation after a click changed Node's state.
    void PropagateCheck(TKelmTVItem* node);
    void ApplyCheckToChildren(TKelmTVItem* node);
    void UpdateAncestorsCheck(TKelmTVItem* node);
    void UpdateParentCheck(TKelmTVItem* parent, int value);

    // Layout.
    int RowHeight(TKelmTVItem* item, int index);
    int ContentHeight();
    int ViewHeight() const;
    int VOffset() const { return v_; }
    int HOffset() const { return hs_; }
    int Widest() const { return widest_; }
    bool NeedsRelayout() const { return relayout_; }
    TKelmScrollBar* VerScrollBar() const { return verBar_; }
    TKelmScrollBar* HorScrollBar() const { return horBar_; }
    // Cell widths, from Loaded (0 leaves the element out).
    int CheckCellWidth() const { return checkW_; }
    int ItemCellWidth() const { return itemW_; }
    int ButtonCellWidth() const { return btnW_; }
    void UpdateCells();
    // The check cell a node draws (-1: none) and the button cell.
    int CheckCell(const TKelmTVItem* item) const;

    // Node references.
    TKelmTVItem* HotItem() const { return hot_; }
    TKelmTVItem* HotCheckItem() const { return hotCheck_; }
    TKelmTVItem* HotButtonItem() const { return hotBtn_; }
    TKelmTVItem* FocusedItem() const { return focused_; }
    TKelmTVItem* PressedItem() const { return pressed_; }
    TKelmTVItem* RangeAnchor() const { return anchor_; }
    TKelmTVItem* RangeEnd() const { return rangeEnd_; }
    TKelmTVItem* LastExpanded() const { return lastExpanded_; }
    // The button of the release being handled (or last handled): OnItemClick fires for either
    // button, and a handler that means the left one alone asks here.
    TMouseButton ReleasedButton() const { return releasedButton_; }

    // Caption editing in place: BeginEdit puts the editor over the node's caption; the edit ends
    // (and is kept) whenever the editor loses the focus.
    void BeginEdit(TKelmTVItem* item);
    void EndEdit();
    TKelmTVItem* EditedItem() const { return edited_; }
    TKelmEdit* Editor() const { return editor_; }

    void Loaded() override;
    void Notification(TComponent* c, classlib::TOperation op) override;
    void Draw(TBitmap32& buf) override;
    void DrawMouseState(TBitmap32& buf) override { Draw(buf); }
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseMove(TShiftState s, int x, int y) override;
    void MouseLeave() override;
    void DblClick() override;
    bool DoMouseWheel(TShiftState s, int delta, POINT pos) override;
    void WndProc(classlib::TMessage& m) override;
    // The drawing buffer (control coordinates), as of the last drawing.
    const TBitmap32& Buffer() const { return buffer_; }

protected:
    void Resize() override;
    UINT DlgCode() const override { return DLGC_WANTARROWS; }

private:
    friend class TKelmTVItem;
    static void CopyImage(TBitmap32& dst, const TBitmap32& src);
    void ForgetReferences(const TKelmTVItem* node);
    void RequestRelayout() { relayout_ = true; }
    void PaintBackground(const RECT& r);
    void DrawRows();
    void DrawChildren(TKelmTVItem* node);
    void ResetRects(TKelmTVItem* node);
    void DrawNode(TKelmTVItem* t, int index, bool leftEvent, bool children, int x);
    void DrawCheck(TKelmTVItem* t);
    void DrawBand();
    // The size of T's caption in Font, measured again only when the caption or the font changed.
    SIZE CaptionExtent(TKelmTVItem* t, const TFont& font);
    void UpdateVerScrollBar();
    void UpdateHorScrollBar();
    int BorderWidth() const { return borderColor_ != classlib::clNone ? 1 : 0; }
    bool HitTest(TKelmTVItem* t, TShiftState s, POINT p);
    void CheckItemHint(TKelmTVItem* t, POINT p);
    void UpdateSelection(TMouseButton b, TShiftState s, TKelmTVItem* node);
    bool ClearSelection();
    void SetHot(TKelmTVItem* t);
    int RootIndex(const TKelmTVItem* t) const;

    std::vector<std::unique_ptr<TKelmTVItem>> roots_;
    TKelmImgList* imageList_ = nullptr;
    classlib::TImageList* stdImageList_ = nullptr;
    TStyleRef<TKelmFontStyle> fontStyle_{this};
    TStyleRef<TKelmScrollStyle> verStyle_{this}, horStyle_{this};
    int itemHeight_ = 22, itemMargin_ = 2;
    TColor borderColor_ = classlib::clNone;
    int checkW_ = 0, itemW_ = 0, btnW_ = 0;
    TKelmTVItem *hot_ = nullptr, *hotCheck_ = nullptr, *hotBtn_ = nullptr, *focused_ = nullptr, *pressed_ = nullptr,
                *pressedCheck_ = nullptr, *pressedBtn_ = nullptr, *anchor_ = nullptr, *rangeEnd_ = nullptr,
                *lastExpanded_ = nullptr, *edited_ = nullptr;
    // The node a release's handlers run for: null once a handler deleted it.
    TKelmTVItem* released_ = nullptr;
    TMouseButton releasedButton_ = TMouseButton::mbLeft;
    int v_ = 0, hs_ = 0;
    int contentHeight_ = 0;
    int widest_ = 0;
    int firstDrawn_ = -1, lastDrawn_ = -1;
    POINT bandStart_{-1, -1}, bandEnd_{-1, -1};
    POINT lastDown_{-1, -1};
    bool relayout_ = true;
    bool updating_ = false;
    bool verJustShown_ = false;
    TKelmItemHint itemHint_;
    TKelmScrollBar* verBar_ = nullptr;
    TKelmScrollBar* horBar_ = nullptr;
    TKelmEdit* editor_ = nullptr;
    TBitmap32 buffer_;
    TBitmap32 cachedBack_;
    TKelmTextMeter* meter_ = nullptr;  // set while painting
};

}  // namespace kelm
