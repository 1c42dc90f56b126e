// A skinned slider: a track, a filled part up to Position, an optional load part, a draggable
// slider, optional rate buttons that carry hints, and optional marks below the track.
#pragma once
#include <functional>
#include "Controls/Kelm/KelmCore.h"

namespace kelm {

using TKelmTrackDraw = std::function<void(classlib::TObject* sender, TBitmap32& dstBmp, const RECT& rect)>;
using TKelmTrackHintEvent = std::function<void(classlib::TObject* sender, std::wstring& hintStr)>;

class TKelmTrackBar : public TKelmParentControl {
public:
    explicit TKelmTrackBar(TComponent* owner);

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    int LoadPosition() const { return loadPosition_; }
    void SetMin(int v);
    void SetMax(int v);
    void SetPosition(int v);
    void SetLoadPosition(int v);
    TKelmTrackBarKind Kind() const { return kind_; }
    void SetKind(TKelmTrackBarKind k);
    int PageSize = 1;
    bool SupportMouseWheel = true;
    bool CanOverMax = false;
    bool CanJump = false;
    bool AutoHideButton() const { return autoHide_; }
    void SetAutoHideButton(bool v);
    TBitmap32 ImgBack, ImgFront, ImgLoad, ImgSlider, ImgRate, ImgThumb;  // copies; see SetImage
    static void SetImage(TBitmap32& dst, const TBitmap32& src);
    bool ShowLoadProgress() const { return showLoad_; }
    void SetShowLoadProgress(bool v);
    TKelmPadding ImgSplit, ImgFrontSplit;  // ImgFrontSplit: stored only
    int SliderStateCount = 4;
    bool ShowRate() const { return showRate_; }
    void SetShowRate(bool v);
    std::wstring RateLeftHint, RateRightHint;
    bool ShowThumb() const { return showThumb_; }
    void SetShowThumb(bool v);
    int ThumbCount() const { return thumbCount_; }
    void SetThumbCount(int v);
    int OffSetY() const { return offSetY_; }
    void SetOffSetY(int v);
    bool KeySupport = false;  // stored only

    TNotifyEvent OnChange, OnUserChange;
    TKelmTrackHintEvent OnTrackBarHint;
    TKelmTrackDraw OnSliderMouseOverDown, OnBeforeDraw, OnAfterDraw;

    void Loaded() override;
    // What Loaded does outside design mode: the slider and rate cell widths.
    void UpdateCells();
    void Draw(TBitmap32& buf) override;
    void DrawMouseState(TBitmap32& buf) override { Draw(buf); }
    void Redraw();

    // Geometry in root coordinates, as of the last Layout (Draw runs it).
    void Layout();
    RECT TrackRect() const { return track_; }
    RECT FrontRect() const { return front_; }
    RECT SliderRect() const { return slider_; }
    int SliderWidth() const { return sw_; }
    int SliderHeight() const { return sh_; }
    bool Dragging() const { return dragging_; }
    int SliderStateCell() const;
    // The percent of the range that Position (or Value) fills, 0..100; 0 when Min = Max.
    int PercentOf(int value) const;
    // Sets Position from a point in control coordinates.
    void SetFromPointer(int x, int y);

    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseMove(TShiftState s, int x, int y) override;
    void MouseEnter() override;
    void MouseLeave() override;
    bool DoMouseWheel(TShiftState s, int delta, POINT pos) override;
    // The keyboard moves the slider while the bar has the focus: the arrows by one step (Right and
    // Up towards Max), Home and End to the ends; each move fires OnChange and OnUserChange.
    void KeyDown(WORD& key, TShiftState shift) override;
    // One wheel step (the wheel takes it while the bar has the focus): OnChange fires also at a bound.
    void WheelStep(int delta);

private:
    bool Vertical() const { return kind_ == WtkVer; }
    RECT PartRect(int value, const TBitmap32& img) const;
    void DrawSliced(TBitmap32& buf, const TBitmap32& img, const RECT& r, bool crop);
    void ShowHintText(const std::wstring& text, int x, int y);
    void RestoreHint();
    void UpdateHeightForMarks();

    int min_ = 0, max_ = 100, position_ = 0, loadPosition_ = 0;
    TKelmTrackBarKind kind_ = WtkHor;
    bool autoHide_ = false, showLoad_ = false, showRate_ = false, showThumb_ = false;
    int thumbCount_ = 5, offSetY_ = 0;
    RECT track_{}, front_{}, load_{}, slider_{}, rateL_{-1, -1, -1, -1}, rateR_{-1, -1, -1, -1};
    int sw_ = 0, sh_ = 0, rateW_ = 0;
    int dragOffset_ = -1;
    bool overBar_ = false, overSlider_ = false, dragging_ = false;
    std::wstring savedHint_, lastHintStr_;
    bool savedShowHint_ = false, hintHeld_ = false;
    int baseHeight_ = -1;  // the height without the marks
};

}  // namespace kelm
