// A split button: one skin cell divided at ButtonSplitX into a left part (the main action, with
// glyph and caption) and a right part (the drop-down arrow). Each part hovers, presses and clicks on
// its own; releasing on the right part also opens the button's popup menu under it.
#pragma once
#include <string>
#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmSplitParts.h"

namespace kelm {

class TKelmPopupMenu;

class TKelmMenuButton : public TKelmGraphicControl {
public:
    explicit TKelmMenuButton(TComponent* owner);

    TBitmap32 ImgButton;  // copy in through SetImgButton
    void SetImgButton(const TBitmap32& b);
    int BtnStateCount = 3;
    int ButtonSplitX = 0;
    const std::wstring& Caption() const { return caption_; }
    void SetCaption(const std::wstring& c);
    TKelmImgList* ImageList() const { return imageList_; }
    void SetImageList(TKelmImgList* l);
    int imgindex() const { return imgIndex_; }
    void SetImgindex(int v);
    int MarginImagelist() const { return marginImg_; }
    void SetMarginImagelist(int v);
    int MarginText() const { return marginText_; }
    void SetMarginText(int v);
    TKelmPopupMenu* BtnMenu = nullptr;
    std::wstring LeftHint, RightHint;
    bool WholeBtnMode = false;
    TNotifyEvent OnLeftBtnClick, OnRightBtnClick;

    // Cuts the strip into its parts; runs when loading ends (code-made buttons call it).
    void Prepare();
    void Loaded() override;
    void Notification(TComponent* c, classlib::TOperation op) override;
    void Draw(TBitmap32& buf) override;
    void DrawMouseState(TBitmap32&) override {}

    void MouseMove(TShiftState s, int x, int y) override;
    void MouseLeave() override;
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    void Click() override {}

    RECT LeftPart() const { return parts_.Left; }
    RECT RightPart() const { return parts_.Right; }
    int CellWidth() const { return cellW_; }
    bool LeftOver() const { return parts_.LeftOver; }
    bool RightOver() const { return parts_.RightOver; }
    bool LeftPressed() const { return parts_.LeftPressed; }
    bool RightPressed() const { return parts_.RightPressed; }
    bool CaptionCut() const { return captionCut_; }
    // Cells each half draws in the current state.
    int LeftCell() const;
    int RightCell() const;

private:
    void ShowPartHint(bool leftPart);
    void RestoreHint();

    std::wstring caption_;
    TKelmImgList* imageList_ = nullptr;
    int imgIndex_ = -1, marginImg_ = 2, marginText_ = 2;
    int cellW_ = 0;
    TSplitParts parts_;
    bool captionCut_ = false;
    std::wstring savedHint_;
    bool savedShowHint_ = false;
};

}  // namespace kelm
