// A windowed container that shows one of four PNG pictures by a state (normal, info, done,
// warning), for status areas of dialogs.
#pragma once
#include "Controls/Vusk/VuskGraphicControl.h"

namespace vusk {

enum class TVuskPanelState { WpsNormal, WpsInfo, WpsDone, WpsWarning };

class TVuskPanel : public classlib::TCustomControl, public IVuskPaintHost {
public:
    explicit TVuskPanel(TComponent* owner);
    const TPngImage& ImgNormal() const { return img_[0]; }
    const TPngImage& Imginfo() const { return img_[1]; }
    const TPngImage& ImgDone() const { return img_[2]; }
    const TPngImage& ImgWarning() const { return img_[3]; }
    void SetPicture(TVuskPanelState state, const TPngImage& png);
    TVuskPanelState State() const { return state_; }
    void SetState(TVuskPanelState v);
    TNotifyEvent OnPaint;

    void PaintHostBackground(TBitmap32& target, POINT origin) override;

protected:
    void PaintWindow(HDC dc) override;

private:
    std::array<TPngImage, 4> img_;
    TVuskPanelState state_ = TVuskPanelState::WpsNormal;
};

}  // namespace vusk
