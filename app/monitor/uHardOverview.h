// The hardware overview page of the Monitor section: the computer's hardware as a tree, either a
// summary of all parts or one hardware category. The page gathers the hardware once, on a worker
// thread, into its own hardware aggregate while the section shows the loading hint; afterwards the
// aggregate's update thread re-reads the sensors every second and the page redraws the tree every
// second, so the live rows show current readings.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "Controls/Kelm/KelmImage.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmTreeView.h"
#include "Controls/Kelm/KelmWindowHint.h"
#include "app/shell/PageFrame.h"
#include "app/monitor/uHardwareTrees.h"
#include "classlib/Timer.h"
#include "hardware/Hardware.h"

class TFrmHardOverview : public TPageFrame {
public:
    // The categories (the monitor section's page indexes).
    static constexpr int kOverview = 1, kProcessor = 10, kBoard = 11, kMemory = 12, kGraphics = 13, kDisks = 14,
                         kNetwork = 15, kSound = 16;

    TFrmHardOverview(classlib::TComponent* owner, IPageHost& host);
    ~TFrmHardOverview() override;

    kelm::TKelmPanel* pantop;
    kelm::TKelmImage* img1;
    kelm::TKelmLabel* lblCation;
    kelm::TKelmTreeView* tvov;
    kelm::TKelmWindowHint* wht1;
    classlib::TTimer *tmrload, *tmr1;

    // Shows Category when its data exist; remembers it in every case. Nothing happens before the
    // hardware is gathered (the remembered category is shown then).
    void ShowCategory(int category);
    int Category() const { return category_; }
    // The icon cell shown in the title strip (-1 before the first category was shown).
    int IconCell() const { return iconCell_; }
    // The category icons, 32 x 32 PNG cells: 0 processor, 1 memory, 2 overview, 3 graphics, 4 disks,
    // 5 mainboard, 6 sound, 7 network.
    kelm::TKelmImageList* dmglst1;
    bool Ready() const { return ready_; }
    // The line the tree shows when the chosen part has no row.
    std::wstring EmptyNote() const;
    bool Loaded() const { return loaded_; }
    Hardware::THardware* Hardware() const { return hardware_.get(); }
    // How many times the gathering ran (once per page).
    int Gatherings() const { return gatherings_; }

    // Told when the gathering starts, with the page's loading hint (the section shows it).
    std::function<void(kelm::TKelmWindowHint* hint)> OnLoadingHint;

    void ApplyLanguage() override;
    void FormShow() override;
    void FormHide();
    void WndProc(classlib::TMessage& m) override;

    uHardwareTrees::TTreeDraws& Draws() { return draws_; }

    // How the gathering thread builds the aggregate; the default builds it from the machine. Tests
    // hand emulated hardware. An empty function restores the default.
    using THardwareFactory = std::function<std::unique_ptr<Hardware::THardware>()>;
    static void SetHardwareFactory(THardwareFactory factory);

protected:
    void VisibleChanged() override;

private:
    void TranslateControls();
    void StartGathering();
    void HardwareReady();
    static DWORD WINAPI GatherProc(void* self);

    std::unique_ptr<Hardware::THardware> hardware_;
    std::unique_ptr<Hardware::THardware> gathered_;  // written by the gathering thread only
    uHardwareTrees::TTreeDraws draws_;
    HANDLE thread_ = nullptr;
    bool ready_ = false, loaded_ = false;
    int category_ = kOverview;
    int iconCell_ = -1;
    int gatherings_ = 0;
    bool wasVisible_ = false;
};
