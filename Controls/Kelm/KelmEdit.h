// The toolkit's single-line edit. It has a window (for the keyboard focus) but no system edit
// inside: it draws its frame, text, selection, caret, password dots, icon and extra button into the
// root's back buffer and keeps caret, selection, one level of undo and the clipboard itself. The
// text is never scrolled: a text wider than the box is shown shortened in its middle, and the caret
// stops at the box's right end. Positions are 0-based character counts: SelStart is the anchor (the
// caret when nothing is selected), SelEnd the moving end, -1 for none.
#pragma once
#include <functional>
#include <string>
#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmEditStyle.h"
#include "Controls/Kelm/KelmStyles.h"
#include "classlib/Timer.h"

namespace kelm {

class TKelmPopupMenu;

using TKelmEditDrawEvent = std::function<void(classlib::TObject* sender, TBitmap32& dst, const RECT& r)>;
using TKelmMouseEvent =
    std::function<void(classlib::TObject* sender, TMouseButton, TShiftState, int x, int y, bool& cancel)>;
using TKelmMouseMoveEvent = std::function<void(classlib::TObject* sender, TShiftState, int x, int y, bool& cancel)>;

// Where the input-method composition window goes: the current position and the area, in client
// coordinates, for a caret at CaretRect (root coordinates) of an edit at Root of size Client.
struct TCompositionPlace {
    POINT Pos{0, 0};
    RECT Area{0, 0, 0, 0};
};
TCompositionPlace CompositionPlaceFor(const RECT& caretRect, const RECT& root, const RECT& client, bool korean);

class TKelmEdit : public TKelmParentControl {
public:
    explicit TKelmEdit(TComponent* owner);
    ~TKelmEdit() override;

    const std::wstring& Text() const { return text_; }
    void SetText(const std::wstring& v);
    int SelStart() const { return selStart_; }
    int SelEnd() const { return selEnd_; }
    const std::wstring& SelText() const { return selText_; }
    void SetSelStart(int v);
    void SetSelEnd(int v);
    void SetSelText(const std::wstring& v) { selText_ = v; }
    TKelmEditStyle* EditStyle() const { return style_.Get(); }
    void SetEditStyle(TKelmEditStyle* s);
    TColor BorderColor() const { return borderColor_; }
    void SetBorderColor(TColor c);
    TKelmImgList* ImageList() const { return imageList_; }
    void SetImageList(TKelmImgList* l);
    int Imgindex() const { return imgIndex_; }
    void SetImgindex(int v);
    std::wstring ImgListHint, ExtBtnHint;
    TBitmap32 ImgExtra;  // read through SetImgExtra
    void SetImgExtra(const TBitmap32& b);
    int ExtraStateCount = 4;
    wchar_t PasswordChar() const { return passwordChar_; }
    void SetPasswordChar(wchar_t c);
    TKelmPopupMenu* PopupMenu = nullptr;
    int MenuHandle = 0;
    int UserLeftCustomWidth() const { return userLeft_; }
    int UserRightCustomWidth() const { return userRight_; }
    void SetUserLeftCustomWidth(int v);
    void SetUserRightCustomWidth(int v);
    bool OnlyRead = false;
    bool OnlyNumber = false;
    TColor SelColor = 0x0000FFFF;
    TColor FontSelectColor() const { return fontSelectColor_; }
    void SetFontSelectColor(TColor c);

    TNotifyEvent OnChange, OnGetFocus, OnLostFocus, OnImglistClick, OnBtnExtraClick, OnNeedRepaint;
    TKelmEditDrawEvent OnBeforeDraw, OnAfterDraw;
    TKelmMouseEvent OnEditMouseDown, OnEditMouseUp;
    TKelmMouseMoveEvent OnEditMouseMove;
    // OnKeyDown, OnKeyUp and OnKeyPress of the windowed control run before the edit's own handling.

    void Clear();
    void SelectAll();
    void CopyToClipboard();
    void CutToClipboard();
    void ClearSelection();
    void PasteFromClipboard();
    void Redraw();

    void Loaded() override;
    void Notification(TComponent* c, classlib::TOperation op) override;
    void Draw(TBitmap32& buf) override;
    void DrawMouseState(TBitmap32& buf) override { Draw(buf); }

    // Input entry points (the window routes its messages here; tests call them with a shift state).
    void KeyDown(WORD& key, TShiftState shift) override;
    void KeyPress(wchar_t& key) override;
    void KeyPressChar(wchar_t key, TShiftState shift);
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseMove(TShiftState s, int x, int y) override;
    void DblClick() override;
    void WndProc(classlib::TMessage& m) override;
    // The frame (its focused cell, or the focus colour) and the caret show the focus.
    bool MarksOwnFocus() const override { return true; }

    // Derived geometry and state, for hosts and tests.
    const TFont& DrawFont() const;
    int TextBoxLeft() const;   // x0 - R.Left
    int TextBoxRight() const;  // x1 - R.Left
    int ExtraCellWidth() const { return extraCw_; }
    RECT ExtraRect() const { return extraRect_; }
    RECT IconRect() const { return iconRect_; }
    RECT CaretRect() const { return caretRect_; }  // root coordinates, after the last caret draw
    const TBitmap32& CaretImage();
    const TBitmap32& DotImage();
    const std::wstring& UndoText() const { return undoText_; }
    classlib::TTimer* CaretTimer() const { return caretTimer_; }
    bool MenuShown() const { return menuShown_; }
    // The caret's position for the click hit test at X (control coordinates).
    void CaretFromX(int x);
    void DragSelect(int x);

protected:
    UINT DlgCode() const override { return DLGC_WANTARROWS; }

private:
    bool Password() const { return passwordChar_ != 0; }
    int IconShift() const;
    bool IconShown() const;
    int BoxOffset() const;
    TKelmPadding Alpha() const;
    int PrefixWidth(int n) const;
    int IndexAt(int a) const;
    void ComputeExtraCell();
    void Select(int start, int end);
    void SetSelFromTo(int from, int to);
    void DeleteSelection();
    void InsertAtCaret(const std::wstring& s);
    void DrawCaret(TBitmap32& buf, const RECT& R);
    void StartComposition();
    void HoverParts(int x, int y);
    bool HoverPart(bool& over, bool inside, const std::wstring& hint, int x, int y);
    TColor SelectionColor() const;
    TColor SelectedTextColor() const;

    std::wstring text_, selText_, undoText_;
    int selStart_ = -1, selEnd_ = -1;
    TStyleRef<TKelmEditStyle> style_{this};
    TColor borderColor_ = 0x00C0C0C0;
    TKelmImgList* imageList_ = nullptr;
    int imgIndex_ = -1;
    wchar_t passwordChar_ = 0;
    int userLeft_ = 0, userRight_ = 0;
    TColor fontSelectColor_ = 0x00FFFFFF;
    classlib::TTimer* caretTimer_ = nullptr;
    bool caretPhase_ = false;
    RECT caretRect_{0, 0, 0, 0};
    RECT iconRect_{-1, -1, -1, -1}, extraRect_{-1, -1, -1, -1};
    int extraCw_ = 0;
    int pressX_ = -1;
    bool iconOver_ = false, iconPressed_ = false, extraOver_ = false, extraPressed_ = false;
    bool moveCancelled_ = false, menuShown_ = false;
    bool hadFocusAtPress_ = false, pressFocusKnown_ = false;
    TBitmap32 defCaret_, defDot_;
};

}  // namespace kelm
