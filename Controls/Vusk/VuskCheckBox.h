// The Vusk look of the check box and radio item: the box is one cell of a PNG strip chosen by check
// and mouse state (the cell choice is the Kelm check box's, one rule for both looks), the caption
// follows in a colour by mouse state and is cut with an ellipsis; a cut caption becomes the hint
// while the mouse is over the control.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Controls/Vusk/VuskGraphicControl.h"

namespace vusk {

class TVuskCheckBox : public TVuskGraphicControl {
public:
    explicit TVuskCheckBox(TComponent* owner);

    const TPngImage& ImgCheckBox() const { return imgCheck_; }
    void SetImgCheckBox(const TPngImage& v);
    const TPngImage& ImgRadioBox() const { return imgRadio_; }
    void SetImgRadioBox(const TPngImage& v);
    int CheckStateCount = 8;
    // Writing the state neither redraws nor fires OnCheck.
    bool Checked = false;
    bool RadioItem() const { return radio_; }
    void SetRadioItem(bool v);
    const std::wstring& Caption() const { return caption_; }
    void SetCaption(const std::wstring& v);
    int TextOffset() const { return textOffset_; }
    void SetTextOffset(int v);
    classlib::TColor FontColorNormal = classlib::clBlack, FontColorOver = 0xFF0000, FontColorDown = 0x800000,
                     FontColorDisable = 0x808080;
    bool AutoShowHint = true;
    TNotifyEvent OnCheck;

    // Cuts the cells of the strip in use (at loading and when RadioItem changes).
    void CutCells();
    int CellCount() const { return static_cast<int>(cells_.size()); }
    // The cell drawn in the current state; -1 without a box.
    int CurrentCell() const;
    bool Hovering() const { return hover_; }
    bool Pressed() const { return pressed_; }
    bool CaptionCut() const { return captionCut_; }
    void Toggle();

    void DoMouseEnter() override;
    void DoMouseLeave() override;
    void MouseMove(classlib::TShiftState s, int x, int y) override;
    void MouseDown(classlib::TMouseButton b, classlib::TShiftState s, int x, int y) override;
    void MouseUp(classlib::TMouseButton b, classlib::TShiftState s, int x, int y) override;

protected:
    void Loaded() override;
    void Paint() override;

private:
    TPngImage imgCheck_, imgRadio_;
    std::vector<TPngPtr> cells_;
    bool radio_ = false;
    std::wstring caption_;
    int textOffset_ = 0;
    bool hover_ = false, pressed_ = false, captionCut_ = false;
    std::wstring savedHint_;
    bool savedShowHint_ = false, hintSaved_ = false;
};

}  // namespace vusk
