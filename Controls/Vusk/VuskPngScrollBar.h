// A windowless PNG-skinned scroll bar: two end buttons, a track and a thumb with an optional centred
// grip, each drawn from a strip of state cells. Held buttons and page areas repeat at the keyboard's
// delay and rate (the toolkit's shared repeater); dragging the thumb reports every new position.
#pragma once
#include <array>
#include <functional>
#include "Controls/Kelm/KelmKeyRepeat.h"
#include "Controls/Vusk/VuskGraphicControl.h"

namespace vusk {

class TVuskScrollBarRes;
using TVuskScrollEvent = std::function<void(classlib::TObject* sender, int& scrollPos)>;

class TVuskPngScrollBar : public TVuskGraphicControl {
public:
    explicit TVuskPngScrollBar(TComponent* owner);
    ~TVuskPngScrollBar() override;

    TPngImage ImgBack, ImgBtnLT, ImgBtnRB, ImgSlider, ImgCenter;
    int SliderStateCount = 4, BtnStateCount = 4, BackStateCount = 2, CenterStateCount = 4;
    TVuskPadding SliderSplit;
    int BtnoffSet = 0;
    int SmallChange = 1, LargeChange = 1;
    bool BackUseThree = false;
    TVuskScrollEvent OnScroll;

    TVuskScrollBarRes* ScrollRes() const { return scrollRes_; }
    void SetScrollRes(TVuskScrollBarRes* res);
    int Min() const { return min_; }
    void SetMin(int v);
    int Max() const { return max_; }
    void SetMax(int v);
    int PageSize() const { return pageSize_; }
    void SetPageSize(int v);
    int Position() const { return position_; }
    void SetPosition(int v);
    TVuskScrollkind Kind() const { return kind_; }
    void SetKind(TVuskScrollkind k);
    bool ShowButton() const { return showButton_; }
    void SetShowButton(bool v);
    bool JoinButton() const { return joinButton_; }
    void SetJoinButton(bool v);

    // One step as a key would make it (VK_PRIOR .. VK_DOWN), reported through OnScroll.
    void ScrollStep(WORD code);
    // The geometry of the last paint (or computed now).
    void CalcGeometry();
    RECT BtnLTRect() const { return btnLT_; }
    RECT BtnRBRect() const { return btnRB_; }
    RECT TrackRect() const { return track_; }
    RECT ThumbRect() const { return thumb_; }
    kelm::TKelmKeyRepeater& Repeater() { return repeat_; }
    bool Dragging() const { return dragging_; }

    void MouseMove(classlib::TShiftState s, int x, int y) override;
    void MouseDown(classlib::TMouseButton b, classlib::TShiftState s, int x, int y) override;
    void MouseUp(classlib::TMouseButton b, classlib::TShiftState s, int x, int y) override;
    void DoMouseLeave() override;

protected:
    void Loaded() override;
    void Notification(TComponent* c, classlib::TOperation op) override;
    void Paint() override;
    void Resize() override;

private:
    enum Part { pLT, pRB, pThumb, pBefore, pAfter, pCount };
    void PrepareBack();
    void BuildThumbs(int w, int h);
    int PositionFromPixel(int p) const;
    int Clamp(int v) const;
    void Apply(int pos);
    bool UpdateHover(int x, int y);
    void RepeatStep();

    TVuskScrollBarRes* scrollRes_ = nullptr;
    int min_ = 0, max_ = 100, pageSize_ = 0, position_ = 0;
    TVuskScrollkind kind_ = TVuskScrollkind::skVer;
    bool showButton_ = true, joinButton_ = false;
    std::array<TPngPtr, 4> ltCells_, rbCells_, gripCells_, thumbs_;
    std::array<TPngPtr, 2> backCells_;
    bool btnsReady_ = false, backReady_ = false;
    SIZE thumbSize_{-1, -1};
    RECT btnLT_{-1, -1, -1, -1}, btnRB_{-1, -1, -1, -1}, track_{-1, -1, -1, -1}, thumb_{-1, -1, -1, -1};
    RECT pageBefore_{-1, -1, -1, -1}, pageAfter_{-1, -1, -1, -1};
    std::array<bool, pCount> hot_{}, pressed_{};
    bool dragging_ = false;
    int grab_ = -1;
    POINT last_{0, 0};
    kelm::TKelmKeyRepeater repeat_{this};
};

}  // namespace vusk
