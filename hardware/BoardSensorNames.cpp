/*
 * Gives the voltage, temperature, fan and fan control entries of a mainboard readable names,
 * chosen by sensor chip and, for known boards, by maker and model. MakerCode and ModelCode turn
 * the identification texts into the codes that the rules compare. ApplyBoardSensorNames then picks
 * a routine by ChipId; that routine looks for a matching board, falls back to names for the chip,
 * and hands four lists to Apply, which writes them into the board object. ChipId, Maker and Model
 * must be set and the sensor arrays filled before that call.
 */
#include "hardware/BoardSensorNames.h"

#include <initializer_list>
#include <vector>

#include "hardware/MainBoard.h"

namespace BoardSensorNames {

using MainBoard::TMainBord;
using MainBoard::TSenorArray;

namespace {

// The values are what MakerCode returns and what the rules compare with the board's Maker,
// numbered from Alienware = 0 to Unknown = 21. Inserting a name shifts the codes after it, so
// codes should not be kept outside the running program.
enum Maker {
    Alienware, Apple, ASRock, ASUS, Dell, DFI, ECS, EPoX, EVGA, FIC, Fujitsu, Gigabyte, HP, IBM, Intel, Lenovo,
    MSI, Shuttle, Supermicro, Toshiba, XFX, Unknown
};

// The index in this table is the model code. Each board name used in a rule below must also stand
// here in the same spelling, because the rules look their names up through M.
const wchar_t* const kModels[] = {
    L"880GMH/USB3", L"ASRock AOD790GX/128M", L"P55 Deluxe", L"Crosshair III Formula", L"M2N-SLI DELUXE",
    L"M4A79XTD EVO", L"P5W DH Deluxe", L"P6T", L"P6X58D-E", L"P8P67", L"P8P67 EVO", L"P8P67 PRO",
    L"P8P67-M PRO", L"P8Z77-V", L"P9X79", L"Rampage Extreme", L"Rampage II GENE", L"LP BI P45-T2RS Elite",
    L"LP DK P55-T3eH9", L"A890GXM-A", L"X58 SLI Classified", L"965P-S3", L"EP45-DS3R", L"EP45-UD3R",
    L"EX58-EXTREME", L"EX58-UD3R", L"G41M-Combo", L"G41MT-S2", L"G41MT-S2P", L"GA-970A-UD3", L"GA-MA770T-UD3",
    L"GA-MA770T-UD3P", L"GA-MA785GM-US2H", L"GA-MA785GMT-UD2H", L"GA-MA78LM-S2H", L"GA-MA790X-UD3P",
    L"H55-USB3", L"H55N-USB3", L"H61M-DS2 REV 1.2", L"H61M-USB3-B3 REV 2.0", L"H67A-UD3H-B3", L"H67A-USB3-B3",
    L"P35-DS3", L"P35-DS3L", L"P55-UD4", L"P55A-UD3", L"P55M-UD4", L"P67A-UD3-B3", L"P67A-UD3R-B3",
    L"P67A-UD4-B3", L"P8Z68-V PRO", L"X38-DS5", L"X58A-UD3R", L"Z68A-D3H-B3", L"Z68AP-D3", L"Z68X-UD3H-B3",
    L"Z68X-UD7-B3", L"FH67"};

// The model code of a product text, -1 when it is not one of the listed names.
int M(const wchar_t* name) {
    // Compares the whole text and its case, so "P8P67" gives 9 and "P8P67 EVO" gives 10 although
    // one begins with the other.
    for (int i = 0; i < static_cast<int>(sizeof(kModels) / sizeof(kModels[0])); ++i)
        if (std::wstring(kModels[i]) == name) return i;
    return -1;
}

// True when the model is one of the names. A name that is not in kModels becomes -1 and so matches
// no listed board.
bool Is(int model, std::initializer_list<const wchar_t*> names) {
    for (const wchar_t* n : names)
        if (model == M(n)) return true;
    return false;
}

using Names = std::vector<const wchar_t*>;
// These lists are vectors built during start-up, so the naming routines must not be called from
// static initialisers of other units, which may run earlier.
const Names kGeneric = {L"*"};  // every entry gets its generic name
const Names kNone = {};          // nothing named

// Names one array: "*" alone names every entry generically; per index "" leaves the entry unnamed
// and "#" gives it its generic name.
void NameArray(TSenorArray& a, const Names& names, const std::wstring& prefix) {
    // Numbers start at 1 while indexes start at 0: index 0 of the voltages becomes "Voltage #1".
    const auto generic = [&](int i) { return prefix + std::to_wstring(i + 1); };
    // The star counts only as the sole entry. In a longer list it would be written as an ordinary
    // name.
    if (names.size() == 1 && std::wstring(names[0]) == L"*") {
        for (int i = 0; i < static_cast<int>(a.size()); ++i) TMainBord::SetSensorName(a, i, generic(i));
        return;
    }
    // The loop follows the list, not the array: {"CPU", "System"} on three temperatures names
    // entries 0 and 1 and does not touch entry 2. Indexes beyond the array are passed on to
    // SetSensorName unchecked.
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        const std::wstring n = names[i];
        if (n.empty()) continue;
        // The generic number comes from the position, not from a count of generic entries: a "#"
        // at index 4 of the voltages gives "Voltage #5" whatever stands before it.
        TMainBord::SetSensorName(a, i, n == L"#" ? generic(i) : n);
    }
}

// The lists come in the order voltages, temperatures, fans, controls. All are of the same type, so
// the compiler does not notice two that are swapped.
void Apply(TMainBord& b, const Names& v, const Names& t, const Names& f, const Names& c) {
    NameArray(b.Voltages, v, L"Voltage #");
    NameArray(b.Temperatures, t, L"Temperature #");
    NameArray(b.Fans, f, L"Fan #");
    NameArray(b.Controls, c, L"Fan Control #");
}

// --- Fintek chips --------------------------------------------------------------------------------

void Fintek0507(TMainBord& b) { Apply(b, {L"VCC3V", L"VSB3V", L"Battery"}, kGeneric, kGeneric, kNone); }

void FintekGroup(TMainBord& b) {
    // The one board with its own table is tested first, since the generic list below would also
    // accept it.
    if (b.Maker == EVGA && b.Model == M(L"X58 SLI Classified")) {
        Apply(b, {L"VCC3V", L"CPU VCore", L"DIMM", L"CPU VTT", L"IOH Vcore", L"+5V", L"+12V", L"3VSB", L"VBat"},
              {L"CPU", L"VREG", L"System"}, {L"CPU Fan", L"Power Fan", L"Chassis Fan"}, kNone);
        return;
    }
    // Input 6 of 0x0901 reads nothing and stays unnamed, except on the other EVGA boards.
    const bool v6 = b.ChipId != 0x0901 || b.Maker == EVGA;
    // For chip 0x0901 on a board of another maker than EVGA, index 6 gets no name; otherwise it
    // becomes "Voltage #7". The empty entry must stay in the list, or VSB3V and VBat would move to
    // the wrong inputs.
    Apply(b, {L"VCC3V", L"CPU VCore", L"#", L"#", L"#", L"#", v6 ? L"#" : L"", L"VSB3V", L"VBat"}, kGeneric,
          kGeneric, kNone);
}

// --- Winbond and Nuvoton chips -------------------------------------------------------------------

void Winbond5200(TMainBord& b) {
    // The position in a list is the input number of the chip, which is why the fans begin with the
    // system fan and the CPU fan comes second.
    Apply(b, {L"CPU VCore", L"#", L"#", L"AVCC", L"#", L"5VSB", L"VBAT"}, {L"CPU", L"Auxiliary", L"System"},
          {L"System Fan", L"CPU Fan", L"Auxiliary Fan"}, kNone);
}

// Shared by four routines: WinbondA020 and the fallback of NuvotonB470 use it as it is,
// Winbond8800 and NuvotonC560 extend a copy. A change here reaches them all.
const Names kA020Voltages = {L"CPU VCore", L"#", L"AVCC", L"3VCC", L"#", L"#", L"#", L"3VSB", L"VBAT"};
const Names kA020Temps = {L"CPU", L"Auxiliary", L"System"};
const Names kA020Fans = {L"System Fan", L"CPU Fan", L"Auxiliary Fan", L"CPU Fan #2", L"Auxiliary Fan #2"};

void Winbond8800(TMainBord& b) {
    if (b.Maker == ASRock && b.Model == M(L"ASRock AOD790GX/128M")) {
        // Entries 1, 3 and 6 are left blank on purpose of position: each blank holds the place of
        // an input that gets no name, so that the later names stay on their own inputs.
        Apply(b, {L"CPU VCore", L"", L"+3.3V", L"", L"+5V", L"+12V", L"", L"3VSB", L"VBAT"}, {L"CPU", L"System"},
              {L"CPU Fan", L"Chassis Fan"}, kNone);
        return;
    }
    // Works on a copy because the shared list has to keep its nine entries. The added "#" sits at
    // index 9 and becomes "Voltage #10".
    Names v = kA020Voltages;
    v.push_back(L"#");
    Apply(b, v, kA020Temps, kA020Fans, kNone);
}

void WinbondA020(TMainBord& b) {
    if (b.Maker == ASRock && b.Model == M(L"880GMH/USB3")) {
        Apply(b, {L"CPU VCore", L"+3.3V", L"", L"+5V", L"", L"+12V", L"", L"3VSB", L"VBAT"},
              {L"CPU", L"Motherboard"}, {L"Chassis Fan", L"CPU Fan", L"Power Fan"}, kNone);
        return;
    }
    if (b.Maker == ASUS && Is(b.Model, {L"P6T", L"P6X58D-E", L"Rampage II GENE"})) {
        // The second temperature stays unnamed, so "Motherboard" belongs to index 2 and not to
        // index 1.
        Apply(b, {L"CPU VCore", L"+12V", L"Analog +3.3V", L"+3.3V", L"+5V", L"", L"", L"Standby +3.3V", L"VBAT"},
              {L"CPU", L"", L"Motherboard"},
              {L"Chassis Fan #1", L"CPU Fan", L"Power Fan", L"Chassis Fan #2", L"Chassis Fan #3"}, kNone);
        return;
    }
    // Carries the same names as the branch above but in its own lists, so an edit to one does not
    // reach the other.
    if (b.Maker == ASUS && b.Model == M(L"Rampage Extreme")) {
        Apply(b, {L"CPU VCore", L"+12V", L"Analog +3.3V", L"+3.3V", L"+5V", L"", L"", L"Standby +3.3V", L"VBAT"},
              {L"CPU", L"", L"Motherboard"},
              {L"Chassis Fan #1", L"CPU Fan", L"Power Fan", L"Chassis Fan #2", L"Chassis Fan #3"}, kNone);
        return;
    }
    Apply(b, kA020Voltages, kA020Temps, kA020Fans, kNone);
}

void NuvotonB470(TMainBord& b) {
    // The ASUS branches of this routine differ mainly in the fourth fan: none is named here, the
    // P8P67-M PRO has a power fan there, and the P9X79 and P8Z68-V PRO a third chassis fan.
    if (b.Maker == ASUS && Is(b.Model, {L"P8P67", L"P8P67 EVO", L"P8P67 PRO"})) {
        Apply(b, {L"CPU VCore", L"+12V", L"Analog +3.3V", L"+3.3V", L"+5V", L"", L"", L"Standby +3.3V", L"VBAT"},
              {L"CPU", L"Motherboard"}, {L"Chassis Fan #1", L"CPU Fan", L"Chassis Fan #2"}, kNone);
        return;
    }
    if (b.Maker == ASUS && b.Model == M(L"P8P67-M PRO")) {
        Apply(b, {L"CPU VCore", L"+12V", L"Analog +3.3V", L"+3.3V", L"+5V", L"", L"", L"Standby +3.3V", L"VBAT"},
              {L"CPU", L"Motherboard"}, {L"Chassis Fan #1", L"CPU Fan", L"Chassis Fan #2", L"Power Fan"}, kNone);
        return;
    }
    if (b.Maker == ASUS && b.Model == M(L"P9X79")) {
        Apply(b, {L"CPU VCore", L"+12V", L"Analog +3.3V", L"+3.3V", L"+5V", L"", L"", L"Standby +3.3V", L"VBAT"},
              {L"CPU", L"Motherboard"}, {L"Chassis Fan #1", L"CPU Fan", L"Chassis Fan #2", L"Chassis Fan #3"},
              kNone);
        return;
    }
    if (b.Maker == ASUS && b.Model == M(L"P8Z68-V PRO")) {
        // Unlike the other ASUS boards here, the inputs at 1 and 4 get no name, and the fan
        // controls are named generically instead of being left out.
        Apply(b, {L"CPU VCore", L"", L"Analog +3.3V", L"+3.3V", L"", L"", L"", L"Standby +3.3V", L"VBAT"},
              {L"CPU", L"Motherboard"}, {L"Chassis Fan #1", L"CPU Fan", L"Chassis Fan #2", L"Chassis Fan #3"},
              kGeneric);
        return;
    }
    // The temperature numbers are written out because "CPU Core" takes index 0. A "#" at index 1
    // would give "Temperature #2", whereas the first one after the core is meant to be #1.
    Apply(b, kA020Voltages, {L"CPU Core", L"Temperature #1", L"Temperature #2", L"Temperature #3"}, kGeneric,
          kGeneric);
}

void NuvotonC560(TMainBord& b) {
    if (b.Maker == ASUS && b.Model == M(L"P8Z77-V")) {
        Apply(b, {L"CPU VCore", L"", L"Analog +3.3V", L"+3.3V", L"", L"", L"", L"Standby +3.3V", L"VBAT"},
              {L"CPU Core", L"Motherboard"}, {L"Chassis Fan #1", L"CPU Fan", L"Chassis Fan #2", L"Chassis Fan #3"},
              kGeneric);
        return;
    }
    Names v = kA020Voltages;
    // Adds six inputs to the nine shared ones, 15 in all: VTT at index 9, then indexes 10 to 14,
    // which become "Voltage #11" to "Voltage #15".
    for (const wchar_t* n : {L"VTT", L"#", L"#", L"#", L"#", L"#"}) v.push_back(n);
    Apply(b, v,
          {L"CPU Core", L"Temperature #1", L"Temperature #2", L"Temperature #3", L"Temperature #4",
           L"Temperature #5", L"Temperature #6"},
          kGeneric, kGeneric);
}

// --- ITE chips -----------------------------------------------------------------------------------

const Names kGigabyteIteVoltages = {L"CPU VCore", L"DRAM", L"+3.3V", L"+5V", L"#", L"#", L"#", L"#", L"VBat"};

// In the switch a return means that the names are set, while a break leads to the common list at
// the end. ASRock and Gigabyte boards always return; unlisted ASUS and DFI models break out and
// get the common names.
void Ite8705(TMainBord& b) {
    const int m = b.Model;
    switch (b.Maker) {
    case ASRock:
        if (m == M(L"P55 Deluxe")) {
            Apply(b, {L"CPU VCore", L"", L"+3.3V", L"", L"+12V", L"+5V", L"", L"", L"VBat"}, {L"CPU", L"Motherboard"},
                  {L"CPU Fan", L"Chassis Fan #1", L"Chassis Fan #2", L"Chassis Fan #3", L"Power Fan"}, kNone);
        } else {
            // Has the same voltages as the common list at the end, but leaves the fan controls
            // unnamed.
            Apply(b, {L"CPU VCore", L"#", L"#", L"#", L"#", L"#", L"#", L"#", L"VBat"}, kGeneric, kGeneric, kNone);
        }
        return;
    case ASUS:
        if (Is(m, {L"Crosshair III Formula"})) {
            // Only the first and the last voltage are known by name here. The seven blanks between
            // them keep VBat at index 8.
            Apply(b, {L"CPU VCore", L"", L"", L"", L"", L"", L"", L"", L"VBat"}, {L"CPU", L"Motherboard"},
                  {L"CPU Fan", L"Chassis Fan #1", L"Chassis Fan #2"}, kNone);
            return;
        }
        if (Is(m, {L"M2N-SLI DELUXE"})) {
            Apply(b, {L"CPU VCore", L"+3.3V", L"", L"+5V", L"+12V", L"", L"", L"+5VSB", L"VBat"},
                  {L"CPU", L"Motherboard"}, {L"CPU Fan", L"Chassis Fan #1", L"Power Fan"}, kNone);
            return;
        }
        if (Is(m, {L"M4A79XTD EVO"})) {
            Apply(b, {L"CPU VCore", L"", L"+3.3V", L"", L"+5V", L"+12V", L"", L"", L"VBat"}, {L"CPU", L"Motherboard"},
                  {L"CPU Fan", L"Chassis Fan #1", L"Chassis Fan #2"}, kNone);
            return;
        }
        break;
    case DFI:
        if (Is(m, {L"LP BI P45-T2RS Elite", L"LP DK P55-T3eH9"})) {
            // The two "#" fans take their number from their position and become "Fan #2" and "Fan
            // #3".
            Apply(b, {L"CPU VCore", L"CPU VTT", L"+3.3V", L"+5V", L"+12V", L"", L"DIMM", L"", L"VBat"},
                  {L"CPU", L"System", L"Motherboard"}, {L"CPU Fan", L"#", L"#"}, kNone);
            return;
        }
        break;
    // The braces give gbTemps a scope of its own; without them the jump to the default label would
    // cross its initialisation, which C++ does not allow.
    case Gigabyte: {
        const Names gbTemps = {L"System", L"CPU"};
        if (m == M(L"965P-S3")) {
            // On this board +3.3V and +5V sit at indexes 3 and 4, one later than on the other
            // Gigabyte boards that name them, so it cannot share their list.
            Apply(b, {L"CPU VCore", L"DRAM", L"", L"+3.3V", L"+5V", L"", L"", L"+12V", L"VBat"}, gbTemps,
                  {L"CPU Fan", L"System Fan"}, kNone);
        } else if (Is(m, {L"EP45-DS3R", L"EP45-UD3R", L"X38-DS5"})) {
            // The fan inputs do not follow the numbers of the chassis fans: index 1 is "Chassis
            // Fan #2" and index 3 is "Chassis Fan #1".
            Apply(b, {L"CPU VCore", L"DRAM", L"+3.3V", L"+5V", L"", L"", L"", L"+12V", L"VBat"}, gbTemps,
                  {L"CPU Fan", L"Chassis Fan #2", L"Power Fan", L"Chassis Fan #1"}, kNone);
        } else if (m == M(L"EX58-EXTREME")) {
            Apply(b, {L"CPU VCore", L"DRAM", L"", L"", L"", L"", L"", L"", L"VBat"}, {L"System", L"CPU", L"Motherboard"},
                  {L"CPU Fan", L"Chassis Fan #2", L"Power Fan", L"Chassis Fan #1"}, kNone);
        } else if (Is(m, {L"EX58-UD3R", L"H55-USB3", L"P55-UD4", L"P55A-UD3", L"P55M-UD4"})) {
            Apply(b, {L"CPU VCore", L"DRAM", L"+3.3V", L"+5V", L"", L"", L"", L"+12V", L"VBat"}, gbTemps,
                  {L"CPU Fan", L"Chassis Fan #2", L"Power Fan", L"Chassis Fan #1"}, kNone);
        } else if (Is(m, {L"G41M-Combo", L"G41MT-S2", L"G41MT-S2P"})) {
            // A single name that is not the star names just index 0, so further temperatures and
            // fans remain untouched.
            Apply(b, {L"CPU VCore", L"DRAM", L"", L"", L"", L"", L"", L"+12V", L"VBat"}, {L"CPU"}, {L"CPU Fan"}, kNone);
        } else if (m == M(L"GA-970A-UD3")) {
            // Differs from the GA-MA770T and GA-MA790X branch below only in naming the fan
            // controls.
            Apply(b, {L"CPU VCore", L"DRAM", L"+3.3V", L"+5V", L"", L"", L"", L"+12V", L"VBat"}, gbTemps,
                  {L"CPU Fan", L"Chassis Fan #1", L"Chassis Fan #2", L"Power Fan"}, kGeneric);
        } else if (Is(m, {L"GA-MA770T-UD3", L"GA-MA770T-UD3P", L"GA-MA790X-UD3P"})) {
            Apply(b, {L"CPU VCore", L"DRAM", L"+3.3V", L"+5V", L"", L"", L"", L"+12V", L"VBat"}, gbTemps,
                  {L"CPU Fan", L"Chassis Fan #1", L"Chassis Fan #2", L"Power Fan"}, kNone);
        } else if (Is(m, {L"GA-MA785GM-US2H", L"GA-MA785GMT-UD2H"})) {
            Apply(b, {L"CPU VCore", L"DRAM", L"+3.3V", L"+5V", L"", L"", L"", L"+12V", L"VBat"}, gbTemps,
                  {L"CPU Fan", L"System Fan", L"Power Fan"}, kNone);
        } else if (m == M(L"GA-MA78LM-S2H")) {
            Apply(b, {L"CPU VCore", L"DRAM", L"+3.3V", L"+5V", L"", L"", L"", L"+12V", L"VBat"},
                  {L"System", L"CPU", L"Motherboard"}, {L"CPU Fan", L"System Fan"}, kNone);
        } else if (m == M(L"H55N-USB3")) {
            Apply(b, {L"CPU VCore", L"DRAM", L"+3.3V", L"+5V", L"", L"", L"", L"+12V", L"VBat"}, gbTemps,
                  {L"CPU Fan", L"System Fan"}, kNone);
        } else if (Is(m, {L"P35-DS3", L"P35-DS3L"})) {
            Apply(b, {L"CPU VCore", L"DRAM", L"+3.3V", L"+5V", L"", L"", L"", L"+12V", L"VBat"}, gbTemps,
                  {L"CPU Fan", L"Chassis Fan #1", L"Chassis Fan #2", L"Power Fan"}, kNone);
        } else if (m == M(L"X58A-UD3R")) {
            Apply(b, {L"CPU VCore", L"DRAM", L"+3.3V", L"+5V", L"", L"", L"", L"+12V", L"VBat"},
                  {L"System", L"CPU", L"Motherboard"},
                  {L"CPU Fan", L"Chassis Fan #2", L"Power Fan", L"Chassis Fan #1"}, kNone);
        } else {
            // For an unlisted Gigabyte board the first four voltages and VBat still get fixed
            // names, and indexes 4 to 7 become "Voltage #5" to "Voltage #8".
            Apply(b, kGigabyteIteVoltages, kGeneric, kGeneric, kGeneric);
        }
        return;
    }
    default:
        break;
    }
    Apply(b, {L"CPU VCore", L"#", L"#", L"#", L"#", L"#", L"#", L"#", L"VBat"}, kGeneric, kGeneric, kGeneric);
}

// Tests the listed boards one after another, and whatever does not return reaches the cautious
// list at the end, unlisted Gigabyte models included.
void Ite8721(TMainBord& b) {
    const int m = b.Model;
    if (b.Maker == ECS && m == M(L"A890GXM-A")) {
        Apply(b, {L"CPU VCore", L"DIMM", L"", L"Analog +3.3V", L"", L"", L"", L"Standby +3.3V", L"VBat"},
              {L"CPU", L"System"}, {L"CPU Fan", L"System Fan", L"Power Fan"}, kNone);
        return;
    }
    if (b.Maker == Gigabyte) {
        // Inputs are wired differently from the boards in Ite8705: CPU VCore is at index 5 and
        // DRAM at 6, not at 0 and 1.
        const Names v = {L"VTT", L"+3.3V", L"+12V", L"+5V", L"", L"CPU VCore", L"DRAM", L"", L"VBat"};
        if (Is(m, {L"H61M-DS2 REV 1.2", L"H61M-USB3-B3 REV 2.0"})) {
            Apply(b, v, {L"System", L"CPU"}, {L"CPU Fan", L"System Fan"}, kNone);
            return;
        }
        if (Is(m, {L"H67A-UD3H-B3", L"H67A-USB3-B3"})) {
            Apply(b, v, {L"System", L"CPU"}, {L"CPU Fan", L"Chassis Fan #1", L"Power Fan", L"Chassis Fan #2"}, kNone);
            return;
        }
        if (Is(m, {L"P67A-UD3-B3", L"P67A-UD3R-B3", L"P67A-UD4-B3", L"Z68AP-D3", L"Z68X-UD3H-B3"})) {
            // The only listed boards in this routine with named fan controls. They follow the
            // order of the fans, and the fourth fan has no control name.
            Apply(b, v, {L"System", L"CPU"}, {L"CPU Fan", L"Chassis Fan #2", L"Power Fan", L"Chassis Fan #1"},
                  {L"CPU Fan", L"Chassis Fan #2", L"Power Fan"});
            return;
        }
        if (m == M(L"Z68A-D3H-B3")) {
            Apply(b, {L"VTT", L"+3.3V", L"+12V", L"+5V", L"", L"CPU VCore", L"DRAM", L"", L"VBat"},
                  {L"System", L"CPU"}, {L"CPU Fan", L"Chassis Fan #1", L"Power Fan", L"Chassis Fan #2"}, kNone);
            return;
        }
        if (m == M(L"Z68X-UD7-B3")) {
            Apply(b, {L"VTT", L"+3.3V", L"+12V", L"+5V", L"", L"CPU VCore", L"DRAM", L"", L"VBat"},
                  {L"System", L"CPU", L"Motherboard"},
                  {L"CPU Fan", L"Power Fan", L"Chassis Fan #1", L"Chassis Fan #2", L"Chassis Fan #3"}, kNone);
            return;
        }
    }
    if (b.Maker == Shuttle && m == M(L"FH67")) {
        Apply(b, {L"CPU VCore", L"DRAM", L"PCH VCCIO", L"CPU VCCIO", L"Graphic Voltage", L"", L"", L"Standby +3.3V",
                  L"VBat"},
              {L"System", L"CPU"}, {L"Fan #1", L"CPU Fan"}, kNone);
        return;
    }
    // CPU VCore is not assumed for an unknown board, since the listed ones have it at index 0 or
    // at index 5. Only the last two inputs, the same on ECS and Shuttle, get fixed names.
    Apply(b, {L"#", L"#", L"#", L"#", L"#", L"#", L"#", L"Standby +3.3V", L"VBat"}, kGeneric, kGeneric, kGeneric);
}

}  // namespace

// Compares the exact text, case included, so each known spelling needs its own row: "Lenovo" and
// "LENOVO" both appear, while a bare "Gigabyte" gives Unknown.
int MakerCode(const std::wstring& s) {
    struct Row { const wchar_t* text; int code; };
    static const Row kRows[] = {
        {L"Alienware", Alienware}, {L"Apple Inc.", Apple}, {L"ASRock", ASRock},
        {L"ASUSTeK Computer INC.", ASUS}, {L"ASUSTeK COMPUTER INC.", ASUS}, {L"Dell Inc.", Dell},
        {L"DFI", DFI}, {L"DFI Inc.", DFI}, {L"ECS", ECS}, {L"EPoX COMPUTER CO., LTD", EPoX}, {L"EVGA", EVGA},
        {L"First International Computer, Inc.", FIC}, {L"FUJITSU", Fujitsu}, {L"FUJITSU SIEMENS", Fujitsu},
        {L"Gigabyte Technology Co., Ltd.", Gigabyte}, {L"Hewlett-Packard", HP}, {L"IBM", IBM}, {L"Intel", Intel},
        {L"Intel Corp.", Intel}, {L"Intel Corporation", Intel}, {L"INTEL Corporation", Intel}, {L"Lenovo", Lenovo},
        {L"LENOVO", Lenovo}, {L"Micro-Star International", MSI}, {L"MICRO-STAR INTERNATIONAL CO., LTD", MSI},
        {L"MICRO-STAR INTERNATIONAL CO.,LTD", MSI}, {L"MSI", MSI}, {L"Shuttle", Shuttle},
        {L"Supermicro", Supermicro}, {L"TOSHIBA", Toshiba}, {L"XFX", XFX}};
    for (const Row& r : kRows)
        if (s == r.text) return r.code;
    return Unknown;
}

int ModelCode(const std::wstring& product) {
    // The search sees the text only up to its first NUL, hence the length check below: "P6T"
    // followed by NUL and one more character is found as P6T, but its size is 5 and not 3. The
    // test for a negative m comes first and keeps it from being used as an index.
    const int m = M(product.c_str());
    // A product text with an embedded NUL is not a listed name.
    return (m < 0 || product.size() != std::wstring(kModels[m]).size()) ? MainBoard::kUnknownModel : m;
}

// Writes names only and reads no sensor. Generic naming runs over the current size of each array,
// so entries added after this call have no name from here.
void ApplyBoardSensorNames(TMainBord& b) {
    switch (b.ChipId) {
    case 0x0507: Fintek0507(b); break;
    case 0x0541: case 0x0601: case 0x0723: case 0x0814: case 0x0901: case 0x0909: case 0x1005: case 0x1007:
        FintekGroup(b);
        break;
    case 0x5200: case 0x8280: case 0x8541: Winbond5200(b); break;
    case 0x8705: case 0x8712: case 0x8716: case 0x8718: case 0x8720: case 0x8726: Ite8705(b); break;
    case 0x8721: case 0x8728: case 0x8771: case 0x8772: Ite8721(b); break;
    case 0x8800: Winbond8800(b); break;
    case 0xA020: case 0xA510: case 0xB070: case 0xB350: WinbondA020(b); break;
    case 0xB470: case 0xC330: NuvotonB470(b); break;
    case 0xC560: NuvotonC560(b); break;
    // An unlisted chip gets numbers only, even on a board that is known by maker and model,
    // because the board tables are reached solely through the chip routines.
    default: Apply(b, kGeneric, kGeneric, kGeneric, kGeneric); break;
    }
}

}  // namespace BoardSensorNames
