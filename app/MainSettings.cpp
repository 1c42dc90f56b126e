/*
 * Loads the main window's settings from an in-memory ini object into TMainSettings, supplies a
 * default for what is missing, and writes them back. LoadMainSettings also notes the load time and
 * the BrisaCheck value it found, and WriteMainSettings later compares against these to decide
 * which keys this run may overwrite. Between the two, AddCleanCounts raises the clean totals and
 * flushes them at once. Setters work on the object in memory; the file changes at UpdateFile,
 * which is reached when no write has thrown. Small helpers give the version texts, the data folder
 * and a new GUID.
 */
#include "app/MainSettings.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "classlib/SysUtils.h"
#include "public/DataFolder.h"
#include "public/ProductNames.h"
#include "public/PublicFuns.h"
#include "public/ShellHelpers.h"

using namespace classlib;

namespace MainSettings {

namespace {
const wchar_t* const G = L"General";
const wchar_t* const GUI = L"GUI";

// A float moment: the default when missing, BadDefault when present but unreadable.
double ReadMoment(const TMemIniFile& ini, const wchar_t* section, const wchar_t* key, double def, double badDef) {
    // Presence is tested first, because the text alone could not tell a missing key from an empty
    // one, and the two cases may need different results.
    if (!ini.ValueExists(section, key)) return def;
    double v;
    return TryStrToFloat(ini.ReadString(section, key, L""), v) ? v : badDef;
}

// Two decimals, halves away from zero: 4.768 becomes 4.77.
double Round2(double v) { return std::round(v * 100.0) / 100.0; }
}  // namespace

TProgramVersion ReadProgramVersion(const std::wstring& exePath) {
    // Starts zeroed, so a call that fills nothing in gives version 0.0.0.0.
    VS_FIXEDFILEINFO info{};
    PublicFuns::GetFileFixedInfo(exePath, info);
    TProgramVersion v;
    // Each 32-bit half of the block packs two 16-bit parts, the higher one first: MS 0x00020001
    // gives 2 and 1, LS 0x000301B1 gives 3 and 433.
    v.Major = HIWORD(info.dwFileVersionMS);
    v.Minor = LOWORD(info.dwFileVersionMS);
    v.Release = HIWORD(info.dwFileVersionLS);
    v.Build = LOWORD(info.dwFileVersionLS);
    return v;
}

std::wstring ShortVersionText(const TProgramVersion& v) {
    return IntToStr(v.Major) + L"." + IntToStr(v.Minor) + IntToStr(v.Release);
}

std::wstring SetupVersionText(const TProgramVersion& v) { return ShortVersionText(v) + L"." + IntToStr(v.Build); }

std::wstring ChooseDataFolder(const std::wstring& programFolder, const std::wstring& appDataFolder) {
    return DataFolder::ChooseDataFolder(programFolder, appDataFolder);
}

std::wstring ChooseDataFolder(const std::wstring& programFolder, const std::wstring& appDataFolder,
                              const std::wstring& folderName) {
    return DataFolder::ChooseDataFolder(programFolder, appDataFolder, folderName);
}

std::wstring ChooseDataFolder(const std::wstring& programFolder) {
    return ChooseDataFolder(programFolder, PublicFuns::AppDataFolder());
}

// Tests for the key, not its content. WriteMainSettings puts Language in at each save, so the
// first successful save ends the first-run state.
bool IsFirstRun(const TMemIniFile& ini) { return !ini.ValueExists(G, L"Language"); }

// LoadMainSettings does not fill TmperatureTag, yet WriteMainSettings saves it: the caller has to
// store this result in the settings before a save, or the field's initial 0 is written.
int ReadTemperatureTag(const TMemIniFile& ini, const std::wstring& weatherTag) {
    // Blanks and case do not matter: " f " gives 1, while "C" or an empty tag gives 0.
    const int def = SameText(Trim(weatherTag), L"F") ? 1 : 0;
    return ini.ReadInteger(G, L"TmperatureTag", def);
}

std::wstring NewGuidText() {
    GUID g;
    // An empty text means no GUID could be made; callers have to allow for it.
    if (FAILED(CoCreateGuid(&g))) return {};
    // The registry form takes 38 characters and a terminating null, so 64 is ample.
    wchar_t buf[64] = {};
    StringFromGUID2(g, buf, 64);
    return buf;
}

void LoadMainSettings(TMemIniFile& ini, const TLoadContext& ctx, TMainSettings& s) {
    const double now = ctx.Now;
    auto exists = [&](const std::wstring& p) { return ctx.FileExists ? ctx.FileExists(p) : FileExists(p); };
    // Kept as the mark for "not set in this run": a LastFixTime that still equals it is not
    // written by WriteMainSettings.
    s.LoadedAt = now;
    s.Language.clear();
    // Detection counts only on the first run, and an empty result falls through to the stored
    // value.
    if (ctx.FirstRun && ctx.DetectLanguage) s.Language = ctx.DetectLanguage();
    if (s.Language.empty()) s.Language = ini.ReadString(G, L"Language", L"English");
    // The default in ReadString covers a missing key; this line covers one that is present but
    // empty.
    if (s.Language.empty()) s.Language = L"English";
    s.UpdateMode = ini.ReadInteger(G, L"UpdateMode", 0);
    // A missing key counts as checked just now, an unreadable one as checked 7 earlier: with now
    // at 45000.5 the results are 45000.5 and 44993.5.
    s.LastCheckUpdate = ReadMoment(ini, G, L"LastCheckUpdate", now, now - 7);
    // Read, then switched off: nothing in this program acts on it.
    s.CheckNews = ini.ReadBool(G, L"CheckNews", true);
    // The next save carries this false into the file too, unless the field is set again before
    // then.
    s.CheckNews = false;
    s.BootStartup = ini.ReadBool(G, L"BootStartup", true);
    s.StartBooster = ini.ReadBool(G, L"StartBooster", true);
    s.BrisaCheck = ini.ReadBool(G, L"BrisaCheck", true);
    s.LoadedBrisaCheck = s.BrisaCheck;
    s.MessageID = ini.ReadInteger(G, L"MessageID", 0);
    if (ini.ValueExists(G, L"HintSpecialDay5")) ini.DeleteKey(G, L"HintSpecialDay5");
    s.ReviewGuid = ini.ReadString(G, L"ReviewGuid", L"");
    s.SetupGuid = ini.ReadString(G, L"SetupGuid", L"");
    s.SetupVer = ini.ReadString(G, L"SetupVer", L"");
    s.UserUE = ini.ReadBool(G, L"UserUE", true);
    s.SysProtect = ini.ReadBool(G, L"SysProtect", false);
    // Has to be read before ShowDiscDate, which falls back to this value when its own key is
    // missing or unreadable.
    s.FirstRun = ini.ReadDateTime(G, L"FirstRun", now);
    s.Disc = ini.ReadInteger(G, L"Disc", 0);
    s.IgnoreVer = ini.ReadInteger(G, L"IgnoreVer", 0);
    s.ContextMenuFileShred = ini.ReadBool(G, L"ContextMenuFileShred", true);
    s.Silent = ini.ReadBool(G, L"Silent", false);
    s.Newfeature = ini.ReadString(G, L"Newfeature", L"");
    s.AppBuild = ini.ReadInteger(G, L"AppBuild", ctx.AppBuild);
    s.ShowDiscDate = ReadMoment(ini, G, L"ShowDiscDate", s.FirstRun, s.FirstRun);
    // Missing and unreadable both give now, the same value as LoadedAt, so a save leaves the key
    // alone until a new time is set.
    s.LastFixTime = ReadMoment(ini, L"PCExam", L"LastFixTime", now, now);
    s.LastTimeToClean = ini.ReadDateTime(L"PrivacyErase", L"LastTimeToClean", now);
    s.AutoGet = ini.ReadBool(L"BootBooster", L"AutoGet", true);
    s.City = ini.ReadString(L"BootBooster", L"City", L"Hollywood");
    s.Country = ini.ReadString(L"BootBooster", L"Country", L"United States");
    s.TrashSize = ini.ReadInteger(L"Brisa", L"TrashSize", 500);
    s.TraceSize = ini.ReadInteger(L"Brisa", L"TraceSize", 1000);
    const double trashMb = ini.ReadFloat(L"CleanHistory", L"TotalTrashSize", 0);
    // The file holds megabytes, memory holds bytes: 4.77 becomes 5001708. The rounding to two
    // decimals at save means a reloaded total can differ slightly from the one before.
    s.TotalTrashBytes = std::llround(trashMb * 1024.0 * 1024.0);
    s.TotalTraceCount = ini.ReadInteger(L"CleanHistory", L"TotalTraceCount", 0);
    s.TotalRegErrors = ini.ReadInteger(L"CleanHistory", L"TotalRegErrors", 0);
    s.TotalPrivacyCount = ini.ReadInteger(L"CleanHistory", L"TotalPrivacyCount", 0);
    s.TotalOptimizeCount = ini.ReadInteger(L"CleanHistory", L"TotalOptimizeCount", 0);
    s.Alpha = ini.ReadInteger(GUI, L"Alpha", 255);
    // A value out of range is replaced by 255, not moved to the nearer limit: -5 gives 255, not 0.
    if (s.Alpha < 0 || s.Alpha > 255) s.Alpha = 255;
    s.ThemeFile = ini.ReadString(GUI, L"ThemeFile", L"");
    // The path picked here goes into the settings, so the next save stores it and later loads no
    // longer look for custom.vskn.
    if (s.ThemeFile.empty()) {
        const std::wstring custom = ctx.ProgramFolder + L"Themes\\custom.vskn";
        s.ThemeFile = exists(custom) ? custom : ctx.ProgramFolder + L"Themes\\default.vskn";
    }
    s.CustomHead = ini.ReadBool(GUI, L"CustomHead", false);
    s.HeadImage = ini.ReadString(GUI, L"HeadImage", L"");
    s.NickName = ini.ReadString(GUI, L"NickName", L"");
    s.SpecialSkin = ini.ReadString(GUI, L"SpecialSkin", L"");
    s.Window.State = ini.ReadInteger(GUI, L"FormState", -1);
    // The default is the field's present value, so a missing key leaves the position the caller
    // passed in.
    s.Window.Left = ini.ReadInteger(GUI, L"FormLeft", s.Window.Left);
    s.Window.Top = ini.ReadInteger(GUI, L"FormTop", s.Window.Top);
    // 892 by 602 is the lower limit as well as the default: a stored width of 800 becomes 892.
    // There is no upper limit here.
    s.Window.Width = std::max(892, ini.ReadInteger(GUI, L"FormWidth", 892));
    s.Window.Height = std::max(602, ini.ReadInteger(GUI, L"FormHeight", 602));
    s.UserToken = ini.ReadString(L"Assist", L"UserToken", L"");
    // Lives in memory until the next save. If no GUID could be made the text stays empty, and the
    // next load tries again.
    if (s.ReviewGuid.empty()) s.ReviewGuid = NewGuidText();
}

bool AddCleanCounts(classlib::TMemIniFile* ini, TMainSettings& s, const TCleanCounts& counts) {
    const wchar_t* const H = L"CleanHistory";
    // The sum is formed in 64 bits and then limited to the int range: 2147483000 plus 1000 stays
    // at 2147483647 and does not wrap to a negative total.
    auto add = [](std::int64_t total, std::int64_t count) {
        return static_cast<int>(std::clamp<std::int64_t>(total + count, 0, INT32_MAX));
    };
    try {
        if (counts.TrashBytes > 0) {
            s.TotalTrashBytes += counts.TrashBytes;
            // Written from the full byte total, not by adding to the rounded figure in the file,
            // so rounding errors do not pile up within a run.
            if (ini) ini->WriteFloat(H, L"TotalTrashSize", Round2(double(s.TotalTrashBytes) / (1024.0 * 1024.0)));
        }
        struct Total {
            const wchar_t* Key;
            // A reference to the settings field, so assigning through the const Total in the loop
            // below still changes s.
            int& Value;
            std::int64_t Count;
        };
        for (const Total& t : {Total{L"TotalTraceCount", s.TotalTraceCount, counts.Traces},
                               Total{L"TotalRegErrors", s.TotalRegErrors, counts.RegErrors},
                               Total{L"TotalPrivacyCount", s.TotalPrivacyCount, counts.Privacy},
                               Total{L"TotalOptimizeCount", s.TotalOptimizeCount, counts.Tuneups}}) {
            // Zero or negative counts are skipped, so totals never shrink here and their keys are
            // not touched.
            if (t.Count <= 0) continue;
            t.Value = add(t.Value, t.Count);
            if (ini) ini->WriteInteger(H, t.Key, t.Value);
        }
    } catch (const EIniFileException&) {
        // The totals already raised in s stay raised; the flush is skipped.
        return false;
    }
    // Without an object there is nothing to save, and that counts as success.
    return !ini || ini->UpdateFile();
}

// The other counts stay zero and are skipped, so TotalTrashSize is the one key written. The result
// of the save is not passed on.
void AddTrashBytes(classlib::TMemIniFile& ini, TMainSettings& s, std::int64_t bytes) {
    TCleanCounts counts;
    counts.TrashBytes = bytes;
    AddCleanCounts(&ini, s, counts);
}

// Changes s as well as the object: BrisaCheck and UserToken may take the file's values, and
// LoadedBrisaCheck is renewed.
bool WriteMainSettings(TMemIniFile& ini, TMainSettings& s) {
    // The notice program switches its own task off and on: unless this run changed the setting,
    // the file's value holds.
    {
        // A second object on the same file shows what other programs wrote since load, which ini's
        // copy in memory does not.
        TMemIniFile disk(ini.FileName());
        // Loaded as true and untouched here, but false in the file by now: false is kept. Switched
        // in this run: the run's own value wins.
        if (s.BrisaCheck == s.LoadedBrisaCheck) s.BrisaCheck = disk.ReadBool(G, L"BrisaCheck", s.BrisaCheck);
        s.UserToken = disk.ReadString(L"Assist", L"UserToken", L"");
    }
    try {
        // Equality means no fix was recorded since a load that found no usable time; writing it
        // would turn the default into a real entry.
        if (s.LastFixTime != s.LoadedAt) ini.WriteFloat(L"PCExam", L"LastFixTime", s.LastFixTime);
        ini.WriteString(G, L"Language", s.Language);
        ini.WriteInteger(G, L"UpdateMode", s.UpdateMode);
        ini.WriteFloat(G, L"LastCheckUpdate", s.LastCheckUpdate);
        ini.WriteBool(G, L"CheckNews", s.CheckNews);
        ini.WriteBool(G, L"BootStartup", s.BootStartup);
        ini.WriteBool(G, L"StartBooster", s.StartBooster);
        ini.WriteBool(G, L"BrisaCheck", s.BrisaCheck);
        // The new base for comparison, so a later save in the same run again takes the file's
        // value unless the setting was changed once more.
        s.LoadedBrisaCheck = s.BrisaCheck;
        ini.WriteInteger(G, L"MessageID", s.MessageID);
        ini.WriteBool(G, L"HintSpecialDay5", false);
        ini.WriteString(G, L"ReviewGuid", s.ReviewGuid);
        ini.WriteString(G, L"SetupGuid", s.SetupGuid);
        ini.WriteString(G, L"SetupVer", s.SetupVer);
        ini.WriteBool(G, L"UserUE", s.UserUE);
        ini.WriteInteger(G, L"TmperatureTag", s.TmperatureTag);
        ini.WriteBool(G, L"SysProtect", s.SysProtect);
        ini.WriteDateTime(G, L"FirstRun", s.FirstRun);
        ini.WriteInteger(G, L"Disc", s.Disc);
        ini.WriteInteger(G, L"IgnoreVer", s.IgnoreVer);
        ini.WriteBool(G, L"ContextMenuFileShred", s.ContextMenuFileShred);
        ini.WriteBool(G, L"Silent", s.Silent);
        ini.WriteString(G, L"Newfeature", s.Newfeature);
        ini.WriteInteger(G, L"AppBuild", s.AppBuild);
        ini.WriteFloat(G, L"ShowDiscDate", s.ShowDiscDate);
        ini.WriteBool(L"BootBooster", L"AutoGet", s.AutoGet);
        ini.WriteString(L"BootBooster", L"City", s.City);
        ini.WriteString(L"BootBooster", L"Country", s.Country);
        ini.WriteInteger(L"Brisa", L"TrashSize", s.TrashSize);
        ini.WriteInteger(L"Brisa", L"TraceSize", s.TraceSize);
        ini.WriteFloat(L"CleanHistory", L"TotalTrashSize", Round2(double(s.TotalTrashBytes) / (1024.0 * 1024.0)));
        ini.WriteInteger(L"CleanHistory", L"TotalTraceCount", s.TotalTraceCount);
        ini.WriteInteger(L"CleanHistory", L"TotalRegErrors", s.TotalRegErrors);
        ini.WriteInteger(L"CleanHistory", L"TotalPrivacyCount", s.TotalPrivacyCount);
        ini.WriteInteger(L"CleanHistory", L"TotalOptimizeCount", s.TotalOptimizeCount);
        ini.WriteInteger(GUI, L"Alpha", s.Alpha);
        ini.WriteString(GUI, L"ThemeFile", s.ThemeFile);
        ini.WriteBool(GUI, L"CustomHead", s.CustomHead);
        ini.WriteString(GUI, L"HeadImage", s.HeadImage);
        ini.WriteString(GUI, L"NickName", s.NickName);
        ini.WriteString(GUI, L"SpecialSkin", s.SpecialSkin);
        // The placement is saved as it stands in s; the window's current bounds have to be copied
        // there before the call.
        ini.WriteInteger(GUI, L"FormState", s.Window.State);
        ini.WriteInteger(GUI, L"FormLeft", s.Window.Left);
        ini.WriteInteger(GUI, L"FormTop", s.Window.Top);
        ini.WriteInteger(GUI, L"FormWidth", s.Window.Width);
        ini.WriteInteger(GUI, L"FormHeight", s.Window.Height);
        ini.WriteString(L"Assist", L"UserToken", L"");
    } catch (const EIniFileException&) {
        // A value that would break the file: the save stops before the flush, so the file keeps
        // what it held.
        return false;
    }
    return ini.UpdateFile();
}

}  // namespace MainSettings
