// The monitor popup under (or over) the floating window: one panel by the ShowTipS setting - the
// memory panel (load, the nine processes with the most private memory, "Speedup"), the same panel
// by processor use, or the temperature panel where the user also picks the floating window's
// temperature. It closes as soon as it or the program loses activation.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmCheckBox.h"
#include "Controls/Kelm/KelmForm.h"
#include "classlib/Forms.h"
#include "classlib/Timer.h"
#include "public/uSoftUtils.h"

namespace uMonitorPopup {

// What the panels read: the processes (taken under the sampler's lock), each process's memory, the
// memory load, freeing and ending, and the temperatures. Tests replace them.
struct TPopupSources {
    std::function<bool(uSoftUtils::TProcessList& out)> Processes;   // false: no sampler
    std::function<std::uint64_t(uSoftUtils::TProcessItem& p)> Memory;
    std::function<int()> MemoryLoad;
    std::function<int()> CpuLoad;   // the processor load of the last sampling round; negative: none yet
    std::function<std::int64_t()> FreeMemory;
    std::function<bool(uSoftUtils::TProcessItem& p)> EndProcess;
    // kind 32 CPU, 16 board, 8 disk, 64 graphics; false when the sensor has no temperature.
    std::function<bool(int kind, double& value)> Temperature;
    std::function<bool()> HardwarePresent;
    std::function<void()> RefreshHardware;
    std::function<void()> FloatRedraw;      // the floating window rebuilds its frame
    // The sampler lists the processes from now on (read at once) or no longer: only while shown.
    std::function<void(bool watch)> WatchProcesses;
    std::function<void()> SaveSettings;
};
TPopupSources DefaultSources();

// One row of the process list.
struct TProcRow {
    uSoftUtils::TProcessItemPtr Item;
    std::wstring Name, Value;
    std::uint64_t Memory = 0;
    bool Ticked = false;
};

// The rows of the list: sorted descending (kind 4 by memory, else by processor use compared to the
// nearest whole percent), the walk stopping after the ninth process, the program's own process
// skipped.
std::vector<TProcRow> BuildRows(const uSoftUtils::TProcessList& list, int kind, DWORD ownPid,
                                const std::function<std::uint64_t(uSoftUtils::TProcessItem&)>& memory);

class TfrmMonitorPopup;

// The memory and processor panel.
class TfrmMemoryProcList : public kelm::TKelmGraphicControl {
public:
    TfrmMemoryProcList(TfrmMonitorPopup* popup, TPopupSources& src);
    static constexpr int kUpperHeight = 133, kBandHeight = 120, kItemHeight = 25;
    kelm::TKelmButton* btnSpeedup;
    classlib::TTimer *tmrSpeedup, *tmrShowMsg;
    int Kind = 4;
    int AniValue = 0, AfterLoad = 0;
    std::int64_t Released = 0;
    std::vector<TProcRow> Rows;

    int FillList(int kind);
    void ApplyTexts();
    // Draws the panel again and the Speedup button over it (the panel's band lies under the button).
    void RedrawPanel();
    // Ticks or clears a row (the tick box's click).
    void ToggleRow(int row);
    void SpeedupClick();
    void SpeedupTick();
    RECT TickBox(int row) const;   // in the panel's coordinates
    void Place(int left, int top, int width, int height);

    void Draw(classlib::TBitmap32& buf) override;
    void MouseDown(classlib::TMouseButton b, classlib::TShiftState s, int x, int y) override;

    // The program's small icon, kept by path; nullptr for a process without a path or an icon.
    const classlib::TBitmap32* IconFor(const std::wstring& path);

private:
    TfrmMonitorPopup* popup_;
    TPopupSources& src_;
    std::wstring title_, states_[3], released_;
    std::map<std::wstring, classlib::TBitmap32> icons_;
};

// The temperature panel.
class TfrmTempList : public kelm::TKelmGraphicControl {
public:
    TfrmTempList(TfrmMonitorPopup* popup, TPopupSources& src);
    static constexpr int kTitleHeight = 41;
    kelm::TKelmCheckBox *ckbxCPU, *ckbxGPU, *ckbxHd, *ckbxMb;
    std::vector<int> Kinds;        // listed sensors in display order
    std::vector<double> Values;
    int FillList();
    void ReadValues();
    void ApplyTexts();
    void Pick(int tag);            // a box ticked: ShowTipS takes its kind
    void Place(int left, int top, int width, int height);
    void Draw(classlib::TBitmap32& buf) override;
    kelm::TKelmCheckBox* BoxFor(int kind) const;

private:
    TfrmMonitorPopup* popup_;
    TPopupSources& src_;
    kelm::TKelmCommonCtrlStyle* style_;
    std::wstring title_;
};

class TfrmMonitorPopup : public classlib::TForm {
public:
    TfrmMonitorPopup(classlib::TComponent* owner, TPopupSources src);
    ~TfrmMonitorPopup() override;

    kelm::TKelmForm* dfrm1;
    classlib::TTimer* tmr1;
    TfrmMemoryProcList* MemoryPanel() { return memory_; }
    TfrmTempList* TempPanel() { return temp_; }
    int DockedKind() const { return docked_; }

    // Shows the panel of kind under or over the anchor (screen rectangle); false when the kind has
    // no panel (nothing is shown).
    bool ShowMonitorPopup(const RECT& anchor, int kind);
    int ShowPanel(int kind);
    void Rebuild();
    TPopupSources& Sources() { return src_; }

    void WndProc(classlib::TMessage& m) override;

private:
    TPopupSources src_;
    TfrmMemoryProcList* memory_ = nullptr;
    TfrmTempList* temp_ = nullptr;
    int docked_ = -1;
};

}  // namespace uMonitorPopup
