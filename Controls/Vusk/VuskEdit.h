// A self-drawn single-line text box: a three-part PNG frame per state, the text from the left with an
// end ellipsis, a blinking caret picture, a coloured selection, optional password glyphs, an optional
// picture button at the right end, clipboard and undo keys, digits-only input, the input-method
// composition window at the caret and a right-click popup menu.
//
// Position model: without a selection SelLength is the caret position and SelStart is 0; with one,
// SelStart and SelLength give it and SelText holds its characters. A password is never copied or cut
// to the clipboard.
#pragma once
#include <array>
#include <string>
#include "Controls/Vusk/VuskGraphicControl.h"
#include "classlib/Timer.h"

namespace vusk {

class TVuskPopupMenu;

class TVuskEdit : public classlib::TCustomControl, public IVuskPaintHost {
public:
    explicit TVuskEdit(TComponent* owner);
    ~TVuskEdit() override;

    const std::wstring& Text() const { return text_; }
    void SetText(const std::wstring& t);
    int SelStart() const { return selStart_; }
    void SetSelStart(int v);
    int SelLength() const { return selLength_; }
    void SetSelLength(int v);
    const std::wstring& SelText() const { return selText_; }
    void SetSelText(const std::wstring& t);
    TColor SelColor = 0x0000FFFF;
    int Boxoffset = 0;
    TPngImage ImgEdit, ImgPassWord, ImgInput, ImgButton;
    int Imgx1 = 0, ImgX2 = 0, EditStateCount = 3, BtnStateCount = 3;
    bool BtnShow = false;
    std::wstring BtnCaption;
    TFont BtnCaptionFont;
    wchar_t PasswordChar = 0;
    bool OnlyRead = false, OnlyNumber = false, Transparent = false;
    TVuskPopupMenu* PopupMenu() const { return popup_; }
    void SetPopupMenu(TVuskPopupMenu* m);
    classlib::TKeyPressEvent OnkeyPress;
    classlib::TNotifyEvent OnChange, OnSetFocus, OnLostFocus, OnRightBtnClick;

    void SelectAll();
    void Deselect();
    void DeleteSelection();
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    // One typed character (what WM_CHAR does after OnkeyPress), with the shift state of the moment.
    void DoKeyChar(wchar_t ch, classlib::TShiftState shift);
    int CaretIndex() const { return caretAtStart_ ? selStart_ : selStart_ + selLength_; }
    const std::wstring& UndoText() const { return undo_; }
    RECT CaretRect() const { return caret_; }
    bool Truncated() const { return truncated_; }
    classlib::TTimer* CaretTimer() const { return timer_; }
    // Where the composition window goes: (caret left, caret top + 3).
    POINT CompositionPoint() const { return POINT{caret_.left, caret_.top + 3}; }

    void PaintHostBackground(TBitmap32& target, POINT origin) override;
    void WndProc(classlib::TMessage& m) override;
    void MouseDown(classlib::TMouseButton b, classlib::TShiftState s, int x, int y) override;
    void MouseMove(classlib::TShiftState s, int x, int y) override;
    void MouseUp(classlib::TMouseButton b, classlib::TShiftState s, int x, int y) override;
    void MouseEnter() override;
    void MouseLeave() override;

protected:
    void Loaded() override;
    void Notification(TComponent* c, classlib::TOperation op) override;
    void KeyDown(WORD& key, classlib::TShiftState shift) override;
    UINT DlgCode() const override { return DLGC_WANTARROWS; }
    void PaintWindow(HDC dc) override;

private:
    bool Password() const { return PasswordChar != 0; }
    int TextAreaRight() const;
    int WidthOf(const std::wstring& s) const;
    int FitCount(int w) const;
    void CaretFromX(int x);
    void DragSelect(int x);
    void Changed(const std::wstring& t);
    void Repaint();
    void StartComposition();

    std::wstring text_, selText_, undo_;
    int selStart_ = 0, selLength_ = 0;
    bool caretAtStart_ = false;
    std::array<std::array<TPngPtr, 3>, 4> frame_;
    std::array<TPngPtr, 4> btnCells_;
    RECT caret_{-1, -1, -1, -1};
    int pressX_ = -1, pressSelStart_ = 0, pressCaret_ = 0;
    bool inside_ = false, btnHot_ = false, btnDown_ = false, truncated_ = false, menuShown_ = false;
    std::wstring savedHint_;
    classlib::TTimer* timer_ = nullptr;
    TVuskPopupMenu* popup_ = nullptr;
};

}  // namespace vusk
