// The picture level bar: a level picture (normal, warning or danger) filling up from the bottom,
// the percent in the middle, a three-state button picture on top while the mouse is over it, and a
// frame animation in place of all that while busy. The floating monitor's memory bar is one.
#pragma once
#include <string>
#include <vector>

#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmProgress.h"

namespace classlib {
class TTimer;
}

namespace kelm {

enum TKelmProcessStatus { wpNormal, wpWaring, wpDanger };

class TKelmProgressEX : public TKelmGraphicControl {
public:
    explicit TKelmProgressEX(TComponent* owner);

    TBitmap32 ImgBack, ImgFront, ImgWaring, ImgDanger, ImgAni, ImgBtn, NumImg;
    // Copy the pictures in (blend mode set); ImgBtn and NumImg are strips of 3 and 11 equal cells.
    void SetImg(TBitmap32& slot, const TBitmap32& picture);

    int AniFrameCount = 1;
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    void SetMin(int v);
    void SetMax(int v);
    void SetPosition(int v);
    bool ShowPrecent() const { return showPrecent_; }
    void SetShowPrecent(bool v);
    const std::wstring& AheadPrecentStr() const { return ahead_; }
    void SetAheadPrecentStr(const std::wstring& s);
    TKelmProcessStatus CurStatus() const { return status_; }
    void SetCurStatus(TKelmProcessStatus s);
    int DrawInterval() const;
    void SetDrawInterval(int ms);
    bool AniActive() const { return aniActive_; }
    void SetAniActive(bool v);
    int AniFrame() const { return aniFrame_; }
    // One animation step (the timer's tick).
    void AniStep();

    TKelmProgressDraw OnBeforeDraw, OnAfterDraw;

    // Measures the pictures and cuts the button strip and the animation frames; runs when loading
    // ends (code-made bars call it after setting the pictures).
    void Prepare();
    void Loaded() override;

    // The level in percent of the range, rounded, 0..100.
    int LevelPercent() const;
    // The number the percent shows: Position x 100 / (Max - Min), rounded.
    int PercentNumber() const;
    // The cells of the digit strip drawn for a number: hundreds (when above 0), tens (when n div 10
    // is above 0), units, then 10 for the percent sign.
    static std::vector<int> DigitCells(int n);
    // The button cell drawn now: 2 pressed, 1 hovered, 0 otherwise; -1 without a button strip.
    int ButtonCell() const;
    int AniFrameWidth() const { return aniFrameW_; }

    void Draw(TBitmap32& buf) override;
    void DrawMouseState(TBitmap32& buf) override { Draw(buf); }

private:
    const TBitmap32& LevelPicture() const;
    void DrawLevel(TBitmap32& buf, const RECT& r);
    void DrawPercent(TBitmap32& buf, const RECT& r);

    int min_ = 0, max_ = 100, position_ = 0;
    bool showPrecent_ = false;
    std::wstring ahead_;
    TKelmProcessStatus status_ = wpNormal;
    bool aniActive_ = false;
    int aniFrame_ = 0, aniFrameW_ = 0, btnCellW_ = 0;
    classlib::TTimer* timer_ = nullptr;
};

}  // namespace kelm
