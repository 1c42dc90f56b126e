// The tray program's settings: config_tray.ini of the data folder (its own keys, written back by the
// program and by the main program's tray settings page) and the few keys of config.ini it reads.
// One program-wide record holds them while the program runs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace TrayConfig {

// Extra reading of the floating window (ShowTipS).
inline constexpr int kTipNone = 4, kTipDisk = 8, kTipBoard = 16, kTipCpuTemp = 32, kTipGpu = 64, kTipCpuUsage = 128;

struct TConfig {
    std::wstring TrayIniFile;
    std::wstring Language = L"English";
    std::wstring ExeFolder;    // trailing backslash
    std::wstring DataFolder;   // trailing backslash
    std::wstring LanguageFile;
    bool SysProtect = false;
    bool ShowFloatWnd = true;
    bool StayOnTop = false;
    int TmperatureTag = 0;
    bool AutoOp = false;
    std::uint8_t MemValue = 75;
    bool AutoHide = true;
    int ShowTipS = kTipCpuUsage;
    int FloatX = -1, FloatY = -1;
    bool AsistMsg = true;
    bool RewareMsg = true;
};

// The program-wide record.
TConfig& Config();

// A ShowTipS value the program knows (4, 8, 16, 32, 64, 128); any other reads as 128.
int ValidShowTipS(int value);

// Reads the keys of config.ini (Language, TmperatureTag) and of config_tray.ini into cfg; missing
// files or keys give the defaults. The protection switch is not read from the file: it lives in the
// protection store (TTrayEnv::ProtectionSwitch).
void ReadMainKeys(TConfig& cfg, const std::wstring& configIni);
void ReadTrayKeys(TConfig& cfg, const std::wstring& trayIni);

// Writes the tray program's own keys into cfg.TrayIniFile (the data folder is made when missing);
// FloatX and FloatY only when the floating window is shown (given as floatPos). Other keys of the
// file stay. False when the file could not be written.
struct TFloatPos {
    bool Visible = false;
    int Left = 0, Top = 0;
};
bool SaveTraySettings(const TConfig& cfg, const TFloatPos& floatPos);

// The start gate of "-StartTray" (exact, case-sensitive, first argument): false when the program
// must end because [General] BootStartup of <data folder>config.ini is false. A missing file runs.
bool StartAllowed(const std::vector<std::wstring>& args, const std::wstring& dataFolder);

// The data folder of the tray program: the same rule as the main program's.
std::wstring ResolveDataFolder(const std::wstring& exeFolder);
std::wstring ResolveDataFolder(const std::wstring& exeFolder, const std::wstring& appDataFolder);

// <exe folder>Languages\<name>.ini when the language list offers the name, else English.ini (and "English").
std::wstring LanguageFileFor(const std::wstring& exeFolder, std::wstring& name);

}  // namespace TrayConfig
