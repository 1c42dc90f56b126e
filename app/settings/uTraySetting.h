// The Tray Icon page of the settings dialog: the tray program's own settings file config_tray.ini
// (floating window, automatic memory freeing and its threshold, the extra reading of the floating
// window), read and written key by key with the system's profile functions. Which temperature
// readings can be offered is learnt from the hardware aggregate on a worker thread.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmCombobox.h"
#include "Controls/Kelm/KelmTrackBar.h"
#include "app/settings/SettingsPage.h"
#include "classlib/Timer.h"

class TfrmTraySetting : public TSettingsPage {
public:
    TfrmTraySetting(classlib::TComponent* owner, IPageHost& host);
    ~TfrmTraySetting() override;

    kelm::TKelmCheckBox *ckbx4, *ckbx3, *ckAssist, *ckReware;
    kelm::TKelmLabel *lbl4, *lbl3, *lblTip;
    // Below the readings' list: that the sensors are being read, or why they could not be.
    kelm::TKelmLabel* lblTipState;
    kelm::TKelmTrackBar* dtbr1;
    kelm::TKelmCombobox* cbbTips;

    // The stored ShowTipS, read by every loading.
    int ShowTipS = 128;
    // The codes of the entries of cbbTips, in entry order. "CPU Usage" needs no sensor: it is there
    // from the start; the temperatures join it once the sensors are read.
    std::vector<int> TipCodes;
    // Whether the sensor reading has ended (read or failed).
    bool TipListFilled() const { return filled_; }
    // Why the sensors could not be read; empty while reading and after a reading.
    const std::wstring& SensorFailure() const { return failure_; }

    void FormShow() override;
    void ApplyLanguage() override;
    void SaveSettings() override;
    void LoadSettings();
    // Fills cbbTips with the readings whose sensor is present (CPU usage always) and selects the
    // stored one, or the one the user picked meanwhile.
    void FillTipList(bool board, bool cpu, bool graphics, bool disk);
    std::wstring FileName() const;

    // Which temperature sensors the machine has (board, processor, graphics, disks); read on the
    // worker. Tests replace it; the hardware aggregate when not set. A reading that fails says why
    // in Failure (or throws).
    struct TSensors {
        bool Board = false, Cpu = false, Graphics = false, Disk = false;
        std::wstring Failure;
    };
    static std::function<TSensors()>& SensorSource();

private:
    struct TWorkerState {
        std::atomic<bool> done{false};
        TSensors sensors;
    };
    void StartSensorWorker();
    void UpdatePercent();
    // Selects entry Index of cbbTips; -1 selects none and shows no text.
    void SelectTip(int index);
    // Shows the readings offered, selecting Code's entry (none: -1).
    void ShowTips(const bool (&offered)[5], int code);
    // The note below the list: reading, the failure, or nothing.
    void ShowSensorState();
    std::shared_ptr<TWorkerState> worker_;
    classlib::TTimer* tmrwait_ = nullptr;
    kelm::TKelmComboBoxStyle* comboStyle_;
    kelm::TKelmFontStyle* comboFonts_;
    bool filled_ = false;
    std::wstring failure_;
};
