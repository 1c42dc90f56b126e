// Names of a board's sensor-chip inputs: what each voltage, temperature and fan input measures
// depends on how the board maker wired the chip, so the names come from a table keyed by the chip,
// the board maker and the board model (both from WMI, compared exactly).
#pragma once
#include <string>

namespace MainBoard {
class TMainBord;
}

namespace BoardSensorNames {

// The maker code of a WMI Manufacturer text (exact, case-sensitive); 21 for any other text.
int MakerCode(const std::wstring& manufacturer);
// The model code of a WMI Product text (exact, case-sensitive); 58 for any other text.
int ModelCode(const std::wstring& product);

// Names the reader's Voltages, Temperatures, Fans and Controls by its ChipId, Maker and Model.
void ApplyBoardSensorNames(MainBoard::TMainBord& board);

}  // namespace BoardSensorNames
