// The skinned progress bar: a background picture, an optional second "load" bar, the progress bar
// cut from a front strip, and an optional percentage text.
#pragma once
#include "Controls/Kelm/KelmCore.h"

namespace kelm {

using TKelmProgressDraw = std::function<void(classlib::TObject* sender, TBitmap32& dstBmp, const RECT& arect)>;

class TKelmProgress : public TKelmGraphicControl {
public:
    explicit TKelmProgress(TComponent* owner);
    TBitmap32 ImgBack, ImgFront;
    void SetImgBack(const TBitmap32& b);
    void SetImgFront(const TBitmap32& b);
    int FrontStateCount = 1;
    TKelmPadding ImgSplit;
    void SetImgSplit(const TKelmPadding& p) { ImgSplit.Assign(p); }
    TKelmProgressKind kind = WpHor;
    bool AutoSize = false;
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    int LoadValue() const { return load_; }
    void SetMin(int v);
    void SetMax(int v);
    void SetPosition(int v);
    void SetLoadValue(int v);
    bool ShowPrecent() const { return showPrecent_; }
    void SetShowPrecent(bool v);
    const std::wstring& AheadPrecentStr() const { return ahead_; }
    void SetAheadPrecentStr(const std::wstring& s);
    bool UseFrontWhole = false;
    TKelmProgressDraw OnBeforeDraw, OnAfterDraw;

    // Takes the picture sizes (done when loading ends; call after setting the pictures in code).
    void UpdateSizes();
    // Rounded percentage of a value in Min..Max, clamped to 0..100.
    int Percent(int value) const;
    RECT ProgressRect() const { return progressRect_; }

    void Draw(TBitmap32& buf) override;

protected:
    void Loaded() override;

private:
    RECT BarRect(const RECT& R, int p) const;
    void DrawBar(TBitmap32& buf, int cell, const RECT& bar, bool slice);
    int min_ = 0, max_ = 100, position_ = 0, load_ = 0;
    bool showPrecent_ = false;
    std::wstring ahead_;
    int backW_ = 0, backH_ = 0, frontW_ = 0, frontH_ = 0;
    RECT progressRect_{-1, -1, -1, -1};
};

}  // namespace kelm
