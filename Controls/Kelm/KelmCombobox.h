// The toolkit's drop-down selector: a skinned box with the chosen item's text, an optional icon,
// an optional extra button and a drop-down button; its list opens in a layered window of its own
// below the box, or above it when the work area has no room below. With CanInput a click into the
// box puts an edit over the text. OnChange receives the combo box itself; the newly chosen item is
// SelectedItem.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "Controls/Kelm/KelmComboBoxStyle.h"
#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmPresent.h"
#include "Controls/Kelm/KelmScrollBar.h"
#include "Controls/Kelm/KelmStyles.h"
#include "classlib/Forms.h"

namespace kelm {

class TKelmCombobox;
class TKelmEdit;
class TKelmPopupMenu;

class TKelmCboxItem : public classlib::TObject {
public:
    TKelmCombobox* Owner = nullptr;
    std::wstring Caption, Value;
    int ImageIndex = -1;
    bool Enabled = true, Visible = true, Checked = false;
    RECT ItemRect{-1, -1, -1, -1}, CheckRect{-1, -1, -1, -1};
    void* Data = nullptr;
    void SetData(void* d) { Data = d; }
    std::function<void(TBitmap32& dst, TKelmCboxItem* item)> OnDraw;
    TNotifyEvent OnClick;
};

// The list's window: never activated by a click, keeps the owner's caption active, hides when
// another application becomes active, and hands the wheel to its scroll bar.
class TKelmListForm : public classlib::TForm {
public:
    TKelmListForm(classlib::TComponent* owner, HWND ownerWindow, bool layered);
    TKelmScrollBar* ScrollBar = nullptr;
    void WndProc(classlib::TMessage& m) override;
    bool DoMouseWheel(TShiftState s, int delta, POINT pos) override;

protected:
    DWORD WindowExStyle() const override;

private:
    bool layered_;
};

using TKelmComboItemEvent = std::function<void(classlib::TObject* sender, TKelmCboxItem* item)>;
using TKelmComboItemDrawEvent = std::function<void(TBitmap32& dst, TKelmCboxItem* item)>;
using TKelmComboBoxDrawEvent = std::function<void(classlib::TObject* sender, TBitmap32& dst, const RECT& r)>;
using TKelmComboItemMouseEvent = std::function<void(classlib::TObject* sender, TKelmCboxItem* item, TMouseButton,
                                                    TShiftState, int x, int y, bool& handled)>;

class TKelmCombobox : public TKelmParentControl {
public:
    static constexpr int ItemHeight = 22;

    explicit TKelmCombobox(TComponent* owner);
    ~TKelmCombobox() override;

    int Getindex() const;
    void Setindex(int v);
    TKelmComboBoxStyle* ComboBoxStyle() const { return style_.Get(); }
    void SetComboBoxStyle(TKelmComboBoxStyle* s);
    TKelmFontStyle* FontStyle() const { return fontStyle_.Get(); }
    void SetFontStyle(TKelmFontStyle* s) { fontStyle_.Set(s); }
    TKelmScrollStyle* VerScrollStyle() const { return scrollStyle_.Get(); }
    void SetVerScrollStyle(TKelmScrollStyle* s) { scrollStyle_.Set(s); }
    int ShowitemCount = 8;
    bool ShowCheckBox = false;
    bool CanInput = false;
    TKelmImgList* Imagelist() const { return imageList_; }
    void SetImagelist(TKelmImgList* l);
    int ImgIndex() const { return imgIndex_; }
    void SetImgIndex(int v);
    TBitmap32 ImgExtraBtn;
    void SetImgExtraBtn(const TBitmap32& b);
    int BtnExtraStateCount = 3;
    bool ExtraBtn() const { return extraBtn_; }
    void SetExtraBtn(bool v);
    bool ExtraBtnLeft() const { return extraLeft_; }
    void SetExtraBtnLeft(bool v);
    std::wstring ExtraBtnHint;
    TKelmPopupMenu* EditMenu() const { return editMenu_; }
    void SetEditMenu(TKelmPopupMenu* m);
    int EditMenuHandle() const { return editMenuHandle_; }
    void SetEditMenuHandle(int h);
    int ListAlpha = 255;  // constant opacity of the list window

    TNotifyEvent OnChange, OnbtnClick, OnExtraBtnClick, OnImglistClick, OnGetFocus, OnLostFocus;
    TKelmComboItemEvent OnItemClick, OnItemCheck;
    TKelmComboItemDrawEvent OnItemDrawBefore, OnItemDrawAfter;
    TKelmComboBoxDrawEvent OnBeforeDraw, OnAfterDraw;
    TKelmComboItemMouseEvent OnListItemMouseMove, OnListItemMouseDown, OnListItemMouseUp;
    classlib::TKeyEvent OnEditkeyDown, OnEditkeyUp;  // Sender: the combo box
    classlib::TKeyPressEvent OnEditKeyPress;         // Sender: the inner edit

    TKelmCboxItem* AddItem();
    int AppendItem(TKelmCboxItem* item);
    TKelmCboxItem* GetItem(int index) const;
    int GetCount() const { return static_cast<int>(items_.size()); }
    void Clear();
    const std::wstring& Text() const { return text_; }
    void SetText(const std::wstring& v);
    TKelmCboxItem* SelectedItem() const { return selected_; }
    TKelmCboxItem* TopItem() const { return top_; }
    TKelmCboxItem* HotItem() const { return hot_; }
    TKelmCboxItem* HotCheckItem() const { return hotCheck_; }
    void Redraw();

    void DropDown();
    void UpdateDropDown(bool resize);
    bool ListShowing() const;
    TKelmListForm* ListForm() const { return list_; }
    const TBitmap32& ListSurface() const { return surface_; }
    TKelmScrollBar* ListScrollBar() const { return bar_; }
    TKelmEdit* InnerEdit() const { return edit_; }
    void DrawList();
    // The list window's input (window coordinates).
    void ListMouseMove(TShiftState s, int x, int y);
    void ListMouseLeave();
    void ListMouseDown(TMouseButton b, TShiftState s, int x, int y);
    void ListMouseUp(TMouseButton b, TShiftState s, int x, int y);
    void ListDeactivate();
    void ListScroll(int position);

    void Loaded() override;
    void Notification(TComponent* c, classlib::TOperation op) override;
    void Draw(TBitmap32& buf) override;
    void DrawMouseState(TBitmap32& buf) override { Draw(buf); }
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseMove(TShiftState s, int x, int y) override;
    void MouseLeave() override;
    void Click() override {}  // OnClick comes from the release handling only
    // With the focus the keyboard chooses as a click in the list does: Down and Right the next item
    // that can be chosen, Up and Left the one before, Home and End the first and the last (an open
    // list closes).
    void KeyDown(WORD& key, TShiftState shift) override;
    void WndProc(classlib::TMessage& m) override;
    void SetBounds(int left, int top, int width, int height) override;

    // Geometry in control coordinates (-1s when absent); the text rectangle in root coordinates.
    RECT BtnRect() const { return btnRect_; }
    RECT ExtraRect() const { return extraRect_; }
    RECT IconRect() const { return iconRect_; }
    RECT TextRect() const { return textRect_; }
    bool BtnPressed() const { return btnPressed_; }
    bool BtnHot() const { return btnHot_; }
    void ComputeGeometry();

protected:
    UINT DlgCode() const override { return DLGC_WANTARROWS; }

private:
    void ComputeCells();
    void StartInput();
    // Moves a visible inner edit onto the text rectangle after the icon or a button changed.
    void FitEdit();
    void EditLostFocus();
    void ChooseHot();
    void Choose(TKelmCboxItem* it);
    int ListHeight() const;
    void CloseList();
    void Present();
    void DrawSliced(TBitmap32& dst, const TBitmap32& img, int cell, int cw, const TKelmPadding& cuts, const RECT& r);
    int VisibleRows() const;

    std::vector<TKelmCboxItem*> items_;  // owned
    std::wstring text_;
    TStyleRef<TKelmComboBoxStyle> style_{this};
    TStyleRef<TKelmFontStyle> fontStyle_{this};
    TStyleRef<TKelmScrollStyle> scrollStyle_{this};
    TKelmImgList* imageList_ = nullptr;
    int imgIndex_ = -1;
    bool extraBtn_ = false, extraLeft_ = false;
    TKelmPopupMenu* editMenu_ = nullptr;
    int editMenuHandle_ = 0;
    TKelmCboxItem *selected_ = nullptr, *top_ = nullptr, *hot_ = nullptr, *pressed_ = nullptr, *hotCheck_ = nullptr,
                  *pressedCheck_ = nullptr;
    TKelmEdit* edit_ = nullptr;
    TKelmListForm* list_ = nullptr;
    TBitmap32 surface_;
    TKelmScrollBar* bar_ = nullptr;
    TLayeredPresenter presenter_;
    int boxCw_ = 0, btnCw_ = 0, formCw_ = 0, itemCw_ = 0, checkCw_ = 0, extraCw_ = 0;
    RECT btnRect_{-1, -1, -1, -1}, extraRect_{-1, -1, -1, -1}, iconRect_{-1, -1, -1, -1}, textRect_{0, 0, 0, 0};
    bool btnHot_ = false, btnPressed_ = false, extraHot_ = false, extraPressed_ = false, iconPressed_ = false;
    bool suppressGetFocus_ = false;
    std::wstring savedHint_;
    bool hintShown_ = false;
};

}  // namespace kelm
