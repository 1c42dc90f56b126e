// The Vusk look of the split button: one PNG strip, each cell cut at ButtonSplitX into the main
// button (caption) and the part that drops a Vusk popup menu. Which part is hovered, pressed or
// clicked follows the Kelm split button's rule (KelmSplitParts).
#pragma once
#include <string>

#include "Controls/Kelm/KelmSplitParts.h"
#include "Controls/Vusk/VuskGraphicControl.h"

namespace classlib {
class TImageList;
}

namespace vusk {

class TVuskPopupMenu;

// Splits a picture at column W into a left and a right picture (alpha kept; a picture without alpha
// is taken as opaque). Nothing when the picture is empty or narrower than W.
bool SplitPngAt(const TPngImage& picture, int w, TPngImage& left, TPngImage& right);

class TVuskMenuButton : public TVuskGraphicControl {
public:
    explicit TVuskMenuButton(TComponent* owner);

    const std::wstring& Caption() const { return caption_; }
    void SetCaption(const std::wstring& v);
    // Stored only: the parts are cut once, at loading.
    TPngImage ImgButton;
    int BtnStateCount = 3;
    int ButtonSplitX = 0;
    TVuskPopupMenu* BtnMenu = nullptr;
    TNotifyEvent OnLeftBtnClick, OnRightBtnClick;
    // The icon before the caption: picture ImgIndex of ImageList, drawn 2 pixels from the left edge;
    // the caption then starts after it. Both redraw when changed; a freed list is forgotten.
    classlib::TImageList* ImageList() const { return imageList_; }
    void SetImageList(classlib::TImageList* list);
    int ImgIndex() const { return imgIndex_; }
    void SetImgIndex(int index);

    // Cuts the parts and takes the size of one cell (at loading; code-made buttons call Loaded).
    void Prepare();
    RECT LeftRect() const { return parts_.Left; }
    RECT RightRect() const { return parts_.Right; }
    const kelm::TSplitParts& Parts() const { return parts_; }
    // The piece each part draws now (-1: none).
    int LeftPiece() const;
    int RightPiece() const;
    bool CaptionCut() const { return captionCut_; }

    void MouseMove(classlib::TShiftState s, int x, int y) override;
    void DoMouseLeave() override;
    void MouseDown(classlib::TMouseButton b, classlib::TShiftState s, int x, int y) override;
    void MouseUp(classlib::TMouseButton b, classlib::TShiftState s, int x, int y) override;
    void Notification(TComponent* c, classlib::TOperation op) override;

protected:
    void Loaded() override;
    void Paint() override;

private:
    int Piece(bool pressed, bool over, const TPngImage* pieces) const;
    void RestoreHint();
    std::wstring caption_;
    TPngImage left_[4], right_[4];
    kelm::TSplitParts parts_;
    bool captionCut_ = false, prepared_ = false;
    classlib::TImageList* imageList_ = nullptr;
    int imgIndex_ = -1;
    std::wstring savedHint_;
    bool savedShowHint_ = false;
};

}  // namespace vusk
