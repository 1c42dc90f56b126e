/*
 * Loads settings from two ini files into a record and writes the tray's own part back. Numbers and
 * switches go through ReadInt, so a missing, blank or malformed value falls back to the caller's
 * default. The read functions take their paths as arguments, but SaveTraySettings uses DataFolder
 * and TrayIniFile from the record, so both must be set before saving.
 */
#include "tray/TrayConfig.h"

#include <windows.h>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "public/DataFolder.h"
#include "public/LanguageTexts.h"
#include "public/ProductNames.h"
#include "public/PublicFuns.h"

namespace TrayConfig {

namespace {
constexpr const wchar_t* G = L"General";

int ReadInt(const std::wstring& file, const wchar_t* key, int def)
{
    // The profile API reads "-1" and decimal numbers; a value that is no number gives the default.
    wchar_t buf[64] = {};
    GetPrivateProfileStringW(G, key, L"", buf, 64, file.c_str());
    std::wstring s = classlib::Trim(buf);
    if (s.empty()) return def;
    wchar_t* end = nullptr;
    const long long v = wcstoll(s.c_str(), &end, 10);
    // Text left after the digits rejects the whole value: "75%" gives the default, not 75.
    if (!end || *end != 0) return def;
    return static_cast<int>(v);
}

// Switches are stored as numbers: any value but 0 is true, while a word such as "false" is no
// number and gives def.
bool ReadBool(const std::wstring& file, const wchar_t* key, bool def) { return ReadInt(file, key, def ? 1 : 0) != 0; }

std::wstring ReadStr(const std::wstring& file, const wchar_t* key, const wchar_t* def)
{
    wchar_t buf[1024] = {};
    GetPrivateProfileStringW(G, key, def, buf, 1024, file.c_str());
    return buf;
}

}  // namespace

TConfig& Config()
{
    // Built with the defaults at the first call; later calls return the same record.
    static TConfig cfg;
    return cfg;
}

int ValidShowTipS(int value)
{
    // Values are matched whole, not as bit flags: 12, which is 4 + 8, reads as 128.
    switch (value) {
    case kTipNone: case kTipDisk: case kTipBoard: case kTipCpuTemp: case kTipGpu: case kTipCpuUsage: return value;
    default: return kTipCpuUsage;
    }
}

void ReadMainKeys(TConfig& cfg, const std::wstring& configIni)
{
    cfg.Language = ReadStr(configIni, L"Language", L"English");
    // A key that is present but blank yields empty text rather than the default, hence the second
    // test.
    if (cfg.Language.empty()) cfg.Language = L"English";
    cfg.TmperatureTag = ReadInt(configIni, L"TmperatureTag", 0);
}

void ReadTrayKeys(TConfig& cfg, const std::wstring& trayIni)
{
    cfg.ShowFloatWnd = ReadBool(trayIni, L"ShowFloatWnd", true);
    cfg.StayOnTop = ReadBool(trayIni, L"StayOnTop", false);
    cfg.AutoOp = ReadBool(trayIni, L"AutoOp", false);
    // Keeps the low byte, the width of the field: 75 stays 75, and 300 reads as 44.
    cfg.MemValue = static_cast<std::uint8_t>(ReadInt(trayIni, L"MemValue", 75) & 0xFF);
    cfg.AutoHide = ReadBool(trayIni, L"AutoHide", true);
    cfg.ShowTipS = ValidShowTipS(ReadInt(trayIni, L"ShowTipS", kTipCpuUsage));
    cfg.FloatX = ReadInt(trayIni, L"FloatX", -1);
    cfg.FloatY = ReadInt(trayIni, L"FloatY", -1);
    cfg.AsistMsg = ReadBool(trayIni, L"AsistMsg", true);
    cfg.RewareMsg = ReadBool(trayIni, L"RewareMsg", true);
}

bool SaveTraySettings(const TConfig& cfg, const TFloatPos& floatPos)
{
    if (!cfg.DataFolder.empty() && !classlib::DirectoryExists(cfg.DataFolder)) ::DataFolder::MakeFolder(cfg.DataFolder);
    // The file lies in the data folder, which every process of the user can write: it is replaced by
    // a whole new one written beside it (never written in place, where a link or a second name of
    // another file may stand), with the keys of others as the file now holds them.
    classlib::TMemIniFile ini(cfg.TrayIniFile);
    // Switches arrive here as 1 or 0, the form ReadBool reads back.
    auto write = [&](const wchar_t* key, int v) { ini.WriteInteger(G, key, v); };
    write(L"ShowFloatWnd", cfg.ShowFloatWnd);
    write(L"StayOnTop", cfg.StayOnTop);
    write(L"AutoOp", cfg.AutoOp);
    write(L"MemValue", cfg.MemValue);
    write(L"AutoHide", cfg.AutoHide);
    // Checked again on the way out, so an unknown value set in the record does not reach the file.
    write(L"ShowTipS", ValidShowTipS(cfg.ShowTipS));
    write(L"AsistMsg", cfg.AsistMsg);
    write(L"RewareMsg", cfg.RewareMsg);
    // With a hidden window the coordinates already in the file stay for the next start.
    if (floatPos.Visible) {
        write(L"FloatX", floatPos.Left);
        write(L"FloatY", floatPos.Top);
    }
    return ini.UpdateFile();
}

bool StartAllowed(const std::vector<std::wstring>& args, const std::wstring& dataFolder)
{
    if (args.empty() || args[0] != L"-StartTray") return true;
    const std::wstring ini = PublicFuns::AddBackslash(dataFolder) + L"config.ini";
    if (!classlib::FileExists(ini)) return true;
    // A missing or non-numeric BootStartup also lets the program run.
    return ReadBool(ini, L"BootStartup", true);
}

std::wstring ResolveDataFolder(const std::wstring& exeFolder, const std::wstring& appDataFolder)
{
    return DataFolder::ChooseDataFolder(exeFolder, appDataFolder);
}

std::wstring ResolveDataFolder(const std::wstring& exeFolder)
{
    return ResolveDataFolder(exeFolder, PublicFuns::AppDataFolder());
}

std::wstring LanguageFileFor(const std::wstring& exeFolder, std::wstring& name)
{
    // The name is passed by reference and may come back changed, so use it only after this call.
    return LanguageTexts::OfferedLanguageFile(exeFolder, name);
}

}  // namespace TrayConfig
