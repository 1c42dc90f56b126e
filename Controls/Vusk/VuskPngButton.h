// The push, toggle and tab button of the Vusk controls: one cell of a PNG state strip as its
// background (optionally widened by three- or nine-slice cutting), an optional glyph and a one-line
// caption, which becomes the hint when it does not fit.
#pragma once
#include <functional>
#include "Controls/Vusk/VuskGraphicControl.h"

namespace vusk {

class TVuskImageList;
using TVuskPngBtnDraw = std::function<void(TObject* sender, TBitmap32& canvas)>;

class TVuskPngButton : public TVuskGraphicControl {
public:
    explicit TVuskPngButton(TComponent* owner);

    const TPngImage& ImgButton() const { return imgButton_; }
    void SetImgButton(const TPngImage& v);
    const TPngImage& ImgChange() const { return imgChange_; }
    void SetImgChange(const TPngImage& v);
    int ButtonStateCount() const { return stateCount_; }
    void SetButtonStateCount(int v);
    TVuskPadding ImgSplit;
    bool ChangedState() const { return changedState_; }
    void SetChangedState(bool v);
    TFont FontNormal, FontOver, FontDown, FontDisable, FontFocus, FontSelect;
    bool CanSelect = false;
    bool CanFocus = false;
    const std::wstring& Caption() const { return caption_; }
    void SetCaption(const std::wstring& v);
    const TPngImage& Graph() const { return graph_; }
    void SetGraph(const TPngImage& v);
    TVuskBtnStatus BtnStatus() const { return status_; }
    void SetBtnStatus(TVuskBtnStatus v);
    TVuskLayout Layout() const { return layout_; }
    void SetLayout(TVuskLayout v);
    int GraphTopFix = 0, GraphLeftFix = 0, CaptionTopFix = 0, CaptionLeftFix = 0;
    void SetOffsets(int graphTop, int graphLeft, int captionTop, int captionLeft);
    bool OnlyUseCaptionLeftFix = false;
    int GroupIndex = -1;
    bool ButtonTab = false;
    TVuskImageList* ImgList() const { return imgList_; }
    void SetImgList(TVuskImageList* v);
    int ImgIndex = -1;
    bool NoPrefix = false;
    int ModalResult = 0;
    TNotifyEvent OnSelect, OnSelectChange;
    TVuskPngBtnDraw OnBeforeDraw, OnAfterDraw;

    // Cuts the state images from the strip (run at load; code that makes a button calls Loaded).
    void BuildStateImages();
    const TPngImage* StateImage(TVuskBtnStatus s) const { return stateImages_[static_cast<size_t>(s)].get(); }
    // The caption did not fit at the last paint.
    bool CaptionClipped() const { return clipped_; }

    // In a dialog worked from the keyboard, Tab reaches the button and Enter or Space presses it (a
    // tab cell is selected first, as a press of the mouse selects it).
    bool TakesKeyFocus() const override { return ShowingAndEnabled(); }
    void KeyActivate() override;

    void Notification(TComponent* c, classlib::TOperation op) override;
    void DoMouseEnter() override;
    void DoMouseLeave() override;
    void MouseMove(classlib::TShiftState s, int x, int y) override;
    void MouseDown(classlib::TMouseButton b, classlib::TShiftState s, int x, int y) override;
    void MouseUp(classlib::TMouseButton b, classlib::TShiftState s, int x, int y) override;

protected:
    void Loaded() override;
    void Paint() override;
    void EnabledChanged() override;

private:
    void SelectButton();
    void ShowClippedCaption();
    const TPngImage* BackgroundFor(TVuskBtnStatus s) const;
    const TFont& FontFor(TVuskBtnStatus s) const;

    TPngImage imgButton_, imgChange_, graph_;
    int stateCount_ = 4;
    bool changedState_ = false;
    std::wstring caption_;
    TVuskBtnStatus status_ = TVuskBtnStatus::bsNormal;
    TVuskLayout layout_ = TVuskLayout::wlGlphyLeft;
    TVuskImageList* imgList_ = nullptr;
    std::array<TPngPtr, 6> stateImages_;
    bool clipped_ = false;
    bool hintSwapped_ = false;
    bool savedShowHint_ = false;
    std::wstring savedHint_;
};

}  // namespace vusk
