// The hardware information trees: eight fill routines turn the hardware aggregate into the rows of a
// tree (one for the summary, one per hardware category). A row is a caption (a language text) and
// a value drawn in a second column. Rows that show a sensor reading are marked live: every time
// such a row is drawn its value is fetched again from the aggregate's snapshot, so a periodic
// redraw keeps them current.
//
// Each category has its own drawer (value column, row height, how live rows are read); the page
// that owns the tree owns the drawers too, so no drawer outlives its tree or its aggregate.
#pragma once
#include <functional>
#include <string>

#include "Controls/Kelm/KelmTreeView.h"
#include "hardware/Hardware.h"

namespace uHardwareTrees {

// The categories, in the order of their drawers.
enum class TTreeKind { Overview, Cpu, Board, Memory, Graphics, Disk, Network, Sound };

// "-" for 0; with the unit setting 1 the value in Fahrenheit ("%.0f°F"), else in Celsius ("%.0f°C").
std::wstring FormatTemperatureText(double value, int unitTag);
// The media type text of a disk geometry's media type number ("unknown" for another number).
std::wstring MediaTypeText(DWORD mediaType);
// The name of a baseboard type code as the firmware tables number them (1 "Unknown" to 13
// "Interconnect board"); a code outside that list shows itself: "Unrecognised (0x20)".
std::wstring BoardTypeText(BYTE code);

// Live row marks (the row's Tag; graphics rows keep the card index in Data).
inline constexpr int kLiveDiskTemperature = 0x1000;      // + disk index
inline constexpr int kLiveGpuActivity = 1, kLiveGpuTemperature = 2;
inline constexpr int kLiveBoardVoltage = 1, kLiveBoardTemperature = 2, kLiveBoardFan = 3;  // * 0x1000 + index
inline constexpr int kLiveCpuReading = 0x100;            // + processor reading (0 average, k + 1 core k)

class TTreeViewDraw {
public:
    TTreeViewDraw(TTreeKind kind, int valueLeft, int rowHeight) : Kind(kind), ValueLeft(valueLeft), RowHeight(rowHeight) {}
    const TTreeKind Kind;
    const int ValueLeft, RowHeight;
    kelm::TKelmTreeView* Tree = nullptr;
    const Hardware::THardware* Hardware = nullptr;
    std::wstring Section;
    // The temperature unit setting (0 Celsius, 1 Fahrenheit), asked at every draw.
    std::function<int()> TemperatureUnit;

    // For a live row: fetches the reading again and writes the row's value; true when the row is live.
    bool RefreshLiveText(kelm::TKelmTVItem* row) const;
    // The tree's after-draw handler: refreshes a live row, then draws the value column.
    void AfterItemDraw(classlib::TBitmap32& dst, kelm::TKelmTVItem* row) const;
    // True when the row's value is wider than its column (drawn cut, with an ellipsis).
    bool ValueCut(const kelm::TKelmTVItem* row) const;
    int Unit() const { return TemperatureUnit ? TemperatureUnit() : 0; }

private:
    classlib::TFont ValueFont() const;
};

// The drawers of one tree owner.
struct TTreeDraws {
    TTreeDraws();
    TTreeViewDraw Overview, Cpu, Board, Memory, Graphics, Disk, Network, Sound;
    void SetTemperatureUnit(const std::function<int()>& unit);
};

// The fill routines: each clears Tree inside one update bracket, makes its drawer the tree's
// after-draw handler and adds its rows when the aggregate holds its data.
void FillOverviewTree(TTreeDraws& draws, kelm::TKelmTreeView* tree, Hardware::THardware* hardware, const std::wstring& section);
void FillCpuTree(TTreeDraws& draws, kelm::TKelmTreeView* tree, Hardware::THardware* hardware, const std::wstring& section);
void FillBoardSensorTree(TTreeDraws& draws, kelm::TKelmTreeView* tree, Hardware::THardware* hardware, const std::wstring& section);
void FillMemoryTree(TTreeDraws& draws, kelm::TKelmTreeView* tree, Hardware::THardware* hardware, const std::wstring& section);
void FillGraphicsTree(TTreeDraws& draws, kelm::TKelmTreeView* tree, Hardware::THardware* hardware, const std::wstring& section);
void FillDiskTree(TTreeDraws& draws, kelm::TKelmTreeView* tree, Hardware::THardware* hardware, const std::wstring& section);
void FillNetworkTree(TTreeDraws& draws, kelm::TKelmTreeView* tree, Hardware::THardware* hardware, const std::wstring& section);
void FillSoundTree(TTreeDraws& draws, kelm::TKelmTreeView* tree, Hardware::THardware* hardware, const std::wstring& section);

}  // namespace uHardwareTrees
