// A spin box: a skinned box with an up and a down arrow at its right end. In number mode it shows
// Position between Min and Max; in time mode it shows hour, minute and second parts and the arrows
// change the focused part, wrapping around. Holding an arrow repeats with the keyboard's timing.
// Only the mouse changes the value.
#pragma once
#include <memory>
#include <vector>
#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmKeyRepeat.h"
#include "classlib/DateUtils.h"
#include "classlib/PngImage.h"

namespace kelm {

inline constexpr TKelmTimeSettings kAllTimeParts = 7;

class TKelmUpDown : public TKelmParentControl {
public:
    explicit TKelmUpDown(TComponent* owner);

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    void SetMin(int v);
    void SetMax(int v);
    void SetPosition(int v);
    const std::wstring& Text() const { return text_; }
    void SetText(const std::wstring& t);
    bool UseTimeFormat() const { return useTime_; }
    void SetUseTimeFormat(bool v);
    TKelmTimeSettings TimeSetting() const { return timeSetting_; }
    void SetTimeSetting(TKelmTimeSettings v);
    int Hour() const { return hour_; }
    int Minute() const { return minute_; }
    int Second() const { return second_; }
    void SetHour(int v);
    void SetMinute(int v);
    void SetSecond(int v);
    classlib::TDateTime TimeValue() const { return timeValue_; }
    void SetTimeValue(classlib::TDateTime v);
    TColor TimeFocusColor = 0x0000FFFF;
    TFont FontDisable;
    classlib::TPngImage ImgBox, ImgBtnUp, ImgBtnDown;  // copies; read when the control is prepared
    int BoxStateCount = 4;
    TKelmPadding Boxsplit;
    int BtnStateCount = 4;
    bool CanEdit = false;  // stored only
    TNotifyEvent OnChange;

    void Loaded() override;
    // Cuts the images and lays the control out; runs once (Loaded calls it; code-made controls
    // call it after setting the images).
    void Prepare();
    void Draw(TBitmap32& buf) override;
    void DrawMouseState(TBitmap32& buf) override { Draw(buf); }

    void StepUp();
    void StepDown();
    RECT UpRect() const { return up_; }
    RECT DownRect() const { return down_; }
    // Rectangle of a time part (-1s when the part is not shown); the focused part (-1 for none).
    RECT PartRect(TKelmTimeSetting p) const { return parts_[p]; }
    int FocusedPart() const { return focus_; }
    bool UpPressed() const { return upPressed_; }
    bool DownPressed() const { return downPressed_; }
    TKelmKeyRepeater& Repeater() { return repeater_; }
    // The text of the shown time parts, "08 : 30 : 00".
    std::wstring TimeText() const;

    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseMove(TShiftState s, int x, int y) override;
    void MouseLeave() override;
    void WndProc(classlib::TMessage& m) override;
    // A font change lays the time parts out again.
    void FontChanged() override;

private:
    using Cells = std::vector<std::unique_ptr<classlib::TPngImage>>;
    void LayoutTimeParts();
    int FirstShownPart() const;
    void UpdateTimeValue();
    void RepeatStep();
    void Step(bool up);
    void DrawCell(TBitmap32& buf, const classlib::TPngImage& png, int x, int y);

    int min_ = 0, max_ = 100, position_ = 0;
    std::wstring text_ = L"0";
    bool useTime_ = false;
    TKelmTimeSettings timeSetting_ = kAllTimeParts;
    int hour_ = 0, minute_ = 0, second_ = 0;
    classlib::TDateTime timeValue_;
    Cells box_, upCells_, downCells_;
    RECT up_{-1, -1, -1, -1}, down_{-1, -1, -1, -1};
    RECT parts_[3]{{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}};
    bool upHover_ = false, downHover_ = false, upPressed_ = false, downPressed_ = false;
    int focus_ = -1;
    TKelmKeyRepeater repeater_{this};
    TBitmap32 focusBmp_;
    bool prepared_ = false;
};

}  // namespace kelm
