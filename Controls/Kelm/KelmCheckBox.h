// Check box and radio item: the box from a shared common-control style's strip, the caption right of
// it; radio groups are formed by the parent control alone.
#pragma once
#include "Controls/Kelm/KelmLabel.h"

namespace kelm {

using TKelmRadioChangeEvent = std::function<void(classlib::TObject* sender, bool& dochange)>;
using TKelmCheckBoxDraw = std::function<void(classlib::TObject* sender, TBitmap32& abmp, const RECT& arect)>;

class TKelmCheckBox : public TKelmGraphicControl {
public:
    explicit TKelmCheckBox(TComponent* owner);
    const std::wstring& Caption() const { return caption_; }
    void SetCaption(const std::wstring& c);
    bool Checked() const { return checked_; }
    void SetChecked(bool v);
    bool RadioItem = false;
    TKelmCommonCtrlStyle* CheckBoxStyle() const { return ctrlStyle_.Get(); }
    void SetCheckBoxStyle(TKelmCommonCtrlStyle* s) { ctrlStyle_.Set(s); }
    TKelmFontStyle* FontStyle() const { return fontStyle_.Get(); }
    void SetFontStyle(TKelmFontStyle* s) { fontStyle_.Set(s); }
    int TextOffset = 0;
    TKelmRadioChangeEvent OnKelmRadioChange;
    TNotifyEvent OnAfterChange;
    TKelmCheckBoxDraw OnAfterDraw;

    void Toggle();
    void UncheckSiblings();
    void Draw(TBitmap32& buf) override;
    void DrawMouseState(TBitmap32& buf) override { Draw(buf); }
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    // Tab stops at a shown, enabled box; Space or Enter there changes it as a click does.
    bool TakesKeyFocus() const override { return Root && ShowingAndEnabled(); }
    void KeyActivate() override;
    void Notification(TComponent* c, classlib::TOperation op) override;

private:
    std::wstring caption_;
    bool checked_ = false;
    bool pressRefused_ = false;
    TStyleRef<TKelmCommonCtrlStyle> ctrlStyle_{this};
    TStyleRef<TKelmFontStyle> fontStyle_{this};
    TAutoHint hint_;
};

}  // namespace kelm
