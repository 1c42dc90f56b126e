// The floating monitor window: a small borderless per-pixel-alpha window with the memory load as a
// level bar on a card coloured by the load, one extra reading (processor graph or a temperature) and
// the balloon that tells how much a click on the bar freed. Dragged anywhere; left at the top or
// right screen edge it tucks itself away and slides back when the mouse comes.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "Controls/Kelm/KelmProgressEx.h"
#include "classlib/Forms.h"
#include "classlib/Timer.h"
#include "public/uSoftware.h"

namespace uTrayFloat {

// The base of the program's floating windows: a borderless form with one skinned frame.
class TfrmFloatBase : public classlib::TForm {
public:
    TfrmFloatBase(classlib::TComponent* owner, const std::wstring& className);
    kelm::TKelmForm* dfrm1;
    virtual void ReloadLanguage() {}
    virtual void ReloadSettings() {}
};

// What the window needs of the program around it.
struct TFloatHost {
    std::function<void()> SaveSettings;            // SaveTraySettings
    std::function<void(int tag)> TrayMenuClick;    // the tray menu's dispatcher (tag 20: settings)
    std::function<void(const RECT& anchor, int kind)> ShowPopup;
    std::function<int()> MemoryLoad;               // percent
    std::function<std::int64_t()> FreeMemory;      // bytes freed
    // Sensor reading for ShowTipS 8/16/32/64 (false when there is none) and the CPU vendor kind.
    std::function<bool(int kind, double& value)> Temperature;
    std::function<int()> CpuVendor;
    // Starts the readers the extra reading needs: the hardware monitor for a temperature (false when
    // the chosen sensor has none), the process sampler for 4 and 128.
    std::function<bool(int kind)> StartTemperature;
    std::function<void()> StartSampler;
    std::function<const uSoftware::TCpuRecord*()> CpuRecord;
};

class TfrmTrayFloat : public TfrmFloatBase {
public:
    TfrmTrayFloat(classlib::TComponent* owner, TFloatHost host);
    ~TfrmTrayFloat() override;

    kelm::TKelmProgressEX* dprgrsxp1;
    kelm::TKelmPopupMenu* dpmn;
    classlib::TTimer *tmr1, *tmr2, *tmr3;
    kelm::TKelmImageStorage* is1;   // PNG pictures: 0 card, 1 balloon, 2 thermometer, 3..5 fills, 6, 7 cards
    // Picture Index of is1 as the window draws it: blended over what lies under it.
    classlib::TBitmap32 StoredPicture(int index) const;
    // The balloon picture of is1 widened to Width by repeating its middle columns (empty when the
    // picture cannot be widened so), blended as StoredPicture.
    classlib::TBitmap32 WidenedBalloon(int width) const;

    void ReloadLanguage() override;
    void ReloadSettings() override;
    void BuildFloatMenu();
    void FloatMenuClick(int tag);

    // The steps of the window's life, callable by tests.
    void Tick();                 // tmr1: reads the load and redraws
    void FreeMemoryClick();      // a click on the bar
    void BalloonTick();          // tmr2
    void TuckTick();             // tmr3
    void MouseEntered();
    void MouseLeft(POINT cursor, bool leftDown);
    void DockTest(int topLimit);
    void WindowClick();          // a click beside the bar: the monitor popup
    void CloseSaving();          // Alt+F4 and the like: stop, remember the place, save

    int DockSide() const { return static_cast<int>(tmr3->Tag); }
    int MsgWidth() const { return msgWidth_; }
    int BarLeft() const { return dprgrsxp1->Left(); }
    int BaseWidth() const { return baseWidth_; }
    // The amount the last click freed; empty when it freed nothing.
    const std::wstring& FreedText() const { return freedText_; }
    int StepCount() const { return stepCount_; }
    void FitMessageWidth();
    // The anchor of the monitor popup: the window's screen bounds from the bar's left, as high as the bar.
    RECT PopupAnchor() const;

    void WndProc(classlib::TMessage& m) override;

private:
    void Draw(classlib::TBitmap32& buf);
    void DrawExtraReading(classlib::TBitmap32& buf, int x);
    void DrawBarLabel(classlib::TBitmap32& buf, const RECT& r);
    void DrawTemperatureReading(classlib::TBitmap32& buf, double t, int x);
    // What the picture shows of the readings the tick refreshes (the bar's level and state, the
    // extra reading as drawn), to compare with what the last tick's picture showed.
    std::vector<int> ReadingsShown() const;
    void MoveTo(int left, int top);
    void HookMouse(classlib::TControl* c, bool bar);

    TFloatHost host_;
    int baseWidth_ = 0, baseBarLeft_ = 0, msgWidth_ = 0, stepCount_ = 0;
    std::wstring freedText_;
    std::vector<int> readingsShown_;
    bool skipLeave_ = false;
    POINT downPt_{};
    bool downOnBar_ = false, dragging_ = false, pressed_ = false;
    classlib::TFont font_;
};

}  // namespace uTrayFloat
