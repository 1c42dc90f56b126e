// The in-place caption editor of the list view, seen through the little the list needs of it: a
// window it places over a caption, gives the text and the selection colours, shows and focuses,
// and reads back when the editor loses the focus. TKelmLvEdit is the toolkit's edit behind that
// interface; a page can hand the list any other editor through TKelmListView::CreateEditor.
#pragma once
#include <functional>
#include <string>
#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmEdit.h"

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

// TKelmEdit as the list's editor. The edit selects its whole text when it takes the focus, so
// typing replaces the caption; its own focus-loss event feeds the interface's.
class TKelmLvEdit : public TKelmEdit, public TKelmLvEditor {
public:
    explicit TKelmLvEdit(TComponent* owner);
    TKelmParentControl* Control() override { return this; }
    void SetText(const std::wstring& text) override { TKelmEdit::SetText(text); }
    std::wstring Text() const override { return TKelmEdit::Text(); }
    void SetSelColor(TColor c) override { SelColor = c; }
    void SetFontSelectColor(TColor c) override { TKelmEdit::SetFontSelectColor(c); }
    void SetBorderColor(TColor c) override { TKelmEdit::SetBorderColor(c); }
};

}  // namespace kelm
