// The in-place caption editor of the list view, seen through the little the list needs of it: a
// window it places over a caption, gives the text and the selection colours, shows and focuses,
// and reads back when the editor loses the focus. TKelmLvPlainEdit is the list's own one-line
// editor; a page can hand the list any other editor through TKelmListView::CreateEditor.
#pragma once
#include <functional>
#include <string>
#include "Controls/Kelm/KelmCore.h"

namespace kelm {

class TKelmLvEditor {
public:
    virtual ~TKelmLvEditor() = default;
    // The editor's window: a child of the list view, drawn by the root after the list.
    virtual TKelmParentControl* Control() = 0;
    virtual void SetText(const std::wstring& text) = 0;
    virtual std::wstring Text() const = 0;
    virtual void SetSelColor(TColor c) = 0;
    virtual void SetFontSelectColor(TColor c) = 0;
    virtual void SetBorderColor(TColor c) = 0;
    // Fired after the editor's window lost the focus.
    TNotifyEvent OnLostFocus;
};

// A one-line editor: typed characters replace the selection (all of the text when editing
// starts), Backspace and Delete remove, Left, Right, Home and End move the caret, Enter hands the
// focus back to the parent (which ends the edit).
class TKelmLvPlainEdit : public TKelmParentControl, public TKelmLvEditor {
public:
    explicit TKelmLvPlainEdit(TComponent* owner);
    TKelmParentControl* Control() override { return this; }
    void SetText(const std::wstring& text) override;
    std::wstring Text() const override { return text_; }
    void SetSelColor(TColor c) override { selColor_ = c; }
    void SetFontSelectColor(TColor c) override { fontSelColor_ = c; }
    void SetBorderColor(TColor c) override { borderColor_ = c; }
    int SelStart() const { return selStart_; }
    int SelLength() const { return selLen_; }
    int CaretPos() const { return caret_; }

    void Draw(TBitmap32& buf) override;
    void WndProc(classlib::TMessage& m) override;

protected:
    void KeyDown(WORD& key, TShiftState shift) override;
    void KeyPress(wchar_t& key) override;
    UINT DlgCode() const override { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

private:
    void DeleteSelection();
    std::wstring text_;
    int caret_ = 0, selStart_ = 0, selLen_ = 0;
    TColor selColor_ = 0x00FFFF, fontSelColor_ = classlib::clRed, borderColor_ = classlib::clNone;
};

}  // namespace kelm
