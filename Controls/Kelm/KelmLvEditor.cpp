#include "Controls/Kelm/KelmLvEditor.h"

namespace kelm {

TKelmLvEdit::TKelmLvEdit(TComponent* owner) : TKelmEdit(owner)
{
    TKelmEdit::OnLostFocus = [this](classlib::TObject* sender) {
        if (TKelmLvEditor::OnLostFocus) TKelmLvEditor::OnLostFocus(sender);
    };
}

}  // namespace kelm
