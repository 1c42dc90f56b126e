/*
 * Holds what the program's windows share: the control styles, the settings of the registry scan
 * and of the cleaner, and the exclusion list. The constructor builds the styles, and ApplyLanguage
 * later gives them the translation's font. The load methods fill RegConfig and CleanConfig from
 * Settings, which may be null, and the save methods write them back; the user selection goes
 * through the guarded store instead. ExclusionLines is the source for exclusions: Derived is
 * worked out from it, and RefreshExclusions copies the results into both configurations.
 * DataFolder must be set before the load methods run, and LoadCleanSettings must run before
 * SaveCleanSettings, which compares against LoadedAt.
 */
#include "app/DataMsg.h"

#include <windows.h>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"
#include "public/ChangeDoor.h"
#include "system/uChangeRecords.h"

namespace {

// A font style in the designed look: Tahoma 8 in Normal for every state, Over and Select in their own
// colours when given (clNone: as Normal), bold when asked.
kelm::TKelmFontStyle* NewFontStyle(classlib::TComponent* owner, classlib::TColor normal, classlib::TColor over,
                                   classlib::TColor select, unsigned style = 0, int size = 8) {
    // The six state fonts first get the same look, and the exceptions are laid over it afterwards,
    // so the order matters. The disabled colour is fixed and does not follow normal.
    auto* fs = new kelm::TKelmFontStyle(owner);
    for (classlib::TFont* f : {&fs->FontNormal, &fs->FontOver, &fs->FontDown, &fs->FontDisable, &fs->FontSelect,
                               &fs->FontFocus}) {
        f->SetName(L"Tahoma");
        f->SetSize(size);
        f->SetColor(normal);
        f->SetStyle(style);
    }
    if (over != classlib::clNone) fs->FontOver.SetColor(over);
    if (select != classlib::clNone) fs->FontSelect.SetColor(select);
    fs->FontDisable.SetColor(0x9E9E9E);
    return fs;
}

}  // namespace

// The styles are created with styles_ as their owner, and the plain pointers kept in the members
// are not deleted in this class.
Tdm1::Tdm1() : styles_(std::make_unique<classlib::TComponent>(nullptr)) {
    classlib::TComponent* o = styles_.get();
    const classlib::TColor dark = 0x383838, link = 0xD96F1E, linkOver = 0xA65315, tabSelect = 0x8A4A12;
    fs1 = NewFontStyle(o, dark, classlib::clNone, classlib::clNone);
    fslink = NewFontStyle(o, link, linkOver, classlib::clNone);
    fslink->FontOver.SetStyle(classlib::fsUnderline);
    fslinkblod = NewFontStyle(o, link, linkOver, classlib::clNone, classlib::fsBold);
    // SetStyle replaces the whole style, so bold has to be named again beside the underline or the
    // link would lose it under the mouse.
    fslinkblod->FontOver.SetStyle(classlib::fsBold | classlib::fsUnderline);
    fsscanbtn = NewFontStyle(o, 0xFFFFFF, classlib::clNone, classlib::clNone, classlib::fsBold);
    fscancelbtn = NewFontStyle(o, dark, classlib::clNone, classlib::clNone);
    fstab = NewFontStyle(o, dark, linkOver, tabSelect);
    fstabsmall = NewFontStyle(o, dark, linkOver, tabSelect);
    fstabnew = NewFontStyle(o, dark, linkOver, tabSelect);
    fstabnew->FontSelect.SetStyle(classlib::fsBold);
    fsdiskerase = NewFontStyle(o, dark, linkOver, tabSelect);
    fsedit1 = new kelm::TKelmEditStyle(o);
    fsedit2 = new kelm::TKelmEditStyle(o);
    for (kelm::TKelmEditStyle* e : {fsedit1, fsedit2}) kelm::ApplyDefaultSkin(*e);
    sbars1 = new kelm::TKelmScrollStyle(o);
    kelm::ApplyDefaultSkin(*sbars1, kelm::skVer);
    sbarsh = new kelm::TKelmScrollStyle(o);
    kelm::ApplyDefaultSkin(*sbarsh, kelm::skHor);
    cbbstyle1 = new kelm::TKelmComboBoxStyle(o);
    kelm::ApplyDefaultSkin(*cbbstyle1);
    ccstyle1 = new kelm::TKelmCommonCtrlStyle(o);
    kelm::ApplyDefaultSkin(*ccstyle1);
    menustyle1 = new kelm::TKelmPopupMenuStyle(o);
    kelm::ApplyDefaultSkin(*menustyle1);
    // ApplyLanguage walks these two lists, so a style left out of them would keep the face and
    // size it was created with.
    EditStyles = {fsedit1, fsedit2};
    // The number is added to the font size where a font is bold. Only the scan button uses it: at
    // a base size of 8 its text becomes 10 once ApplyLanguage has run.
    FontStyles = {{fs1, 0},        {fslink, 0},     {fslinkblod, 0}, {fsscanbtn, 2},  {fscancelbtn, 0},
                  {fstab, 0},      {fstabsmall, 0}, {fstabnew, 0},   {fsdiskerase, 0}};
}

Tdm1::~Tdm1() = default;

// Sets the values that do not come from the settings. DataFolder is copied as it stands now, so a
// later change to it does not reach RegConfig.
void Tdm1::InitRegistryConfig() {
    RegConfig.Threaded = true;
    RegConfig.Priority = THREAD_PRIORITY_IDLE;
    RegConfig.DataFolder = DataFolder;
    RegConfig.Users.Clear();
}

// Without Settings the options keep their present values and only the exclusions are read.
void Tdm1::LoadRegistrySettings() {
    if (Settings) {
        // Other users' hives are beyond the user who writes config.ini: the switch and the list of
        // users live in the administrators-only store, and the file's keys are not read.
        RegConfig.AllUsers = uChangeRecords::GuardedSwitch(L"AllUsers");
        // Emptied first so that a second load does not add the same users twice. The list stays
        // empty when AllUsers is on, since it has no use then.
        RegConfig.Users.Clear();
        if (!RegConfig.AllUsers)
            for (const auto& user : uChangeRecords::GuardedList(L"Users")) RegConfig.Users.Add(user);
        int level = Settings->ReadInteger(L"General", L"ScanLevel", 0);
        // The number is checked before the cast, so a hand-edited or unknown level falls back to
        // slNormal.
        RegConfig.ScanLevel = (level >= slNormal && level <= slDeep) ? static_cast<TScanLevel>(level) : slNormal;
        RegConfig.CleanMode = Settings->ReadInteger(L"General", L"CleanMode", 1);
        RegConfig.BackupHint = Settings->ReadBool(L"General", L"BackupHint", true);
        RegConfig.CleanHint = Settings->ReadBool(L"General", L"CleanHint", true);
        RegConfig.ClearBackup = Settings->ReadInteger(L"General", L"ClearBackup", 1);
        RegConfig.MakeBackup = Settings->ReadBool(L"General", L"CreateRestore", true);
        // LastCheck falls back in two steps: to the stored StartDate, and to the present moment
        // when that is absent too.
        double start = Settings->ReadDateTime(L"General", L"StartDate", classlib::Now());
        RegConfig.LastCheck = Settings->ReadDateTime(L"General", L"LastCheck", start);
    }
    classlib::TStringList lines;
    ExclusionList::LoadExclusionFile(ExclusionFileName(), lines);
    // Worked out in local lists, so ExclusionLines and Derived keep any edits not yet saved; only
    // RegConfig's keys are replaced by those on disk.
    ExclusionList::TDerivedExclusions fromDisk;
    ExclusionList::DeriveExclusions(lines, fromDisk);
    RegConfig.Exclusions = fromDisk.RegistryKeys;
}

// Does nothing without Settings, not even for the guarded store. The AllUsers key and the UserList
// section are removed from the file because their values are kept in that store.
void Tdm1::SaveRegistrySettings() {
    if (!Settings) return;
    uChangeRecords::SetGuardedSwitch(L"AllUsers", RegConfig.AllUsers);
    Settings->DeleteKey(L"Users", L"AllUsers");
    // With AllUsers on, an empty list is stored, which matches what LoadRegistrySettings leaves in
    // Users.
    uChangeRecords::SetGuardedList(L"Users", RegConfig.AllUsers ? std::vector<std::wstring>{}
                                                                 : RegConfig.Users.Items());
    Settings->EraseSection(L"UserList");
    Settings->WriteInteger(L"General", L"ScanLevel", static_cast<int>(RegConfig.ScanLevel));
    Settings->WriteInteger(L"General", L"CleanMode", RegConfig.CleanMode);
    Settings->WriteBool(L"General", L"BackupHint", RegConfig.BackupHint);
    Settings->WriteInteger(L"General", L"ClearBackup", RegConfig.ClearBackup);
    Settings->WriteDateTime(L"General", L"LastCheck", RegConfig.LastCheck);
    Settings->WriteBool(L"General", L"CleanHint", RegConfig.CleanHint);
    Settings->WriteBool(L"General", L"CreateRestore", RegConfig.MakeBackup);
    Settings->UpdateFile();
}

namespace {
// Reads the moment as text, so that a missing key and a text that is no number both give def
// unchanged. Callers rely on getting exactly that value back.
double ReadMomentOr(const classlib::TMemIniFile& ini, const wchar_t* section, const wchar_t* key, double def) {
    double v;
    return classlib::TryStrToFloat(ini.ReadString(section, key, L""), v) ? v : def;
}
}  // namespace

void Tdm1::LoadCleanSettings(double now) {
    // Kept as the mark for "no time stored": a clean time that still equals it at saving was
    // filled in by default and is not written.
    LoadedAt = now;
    auto& c = CleanConfig;
    c.ExclusionFile = ExclusionFileName();
    c.FailToRemoveFile = DataFolder + L"FailToRemove.dat";
    // Fills ExclusionLines, which RefreshExclusions needs further down. Both calls stand outside
    // the Settings check, so exclusions also work without a settings file.
    LoadExclusions();
    if (Settings) {
        c.Erase = Settings->ReadBool(L"General", L"erase", false);
        c.Locations = Settings->ReadString(L"General", L"Locations", L"");
        c.LocationsBig = Settings->ReadString(L"General", L"LocationsBig", L"");
        c.ClearMode = Settings->ReadInteger(L"General", L"ClearMode", 0);
        // The same key feeds RegConfig.LastCheck, and in this class only SaveRegistrySettings
        // writes it, from RegConfig's copy.
        c.LastCheck = Settings->ReadDateTime(L"General", L"LastCheck", now);
        c.ShortCut = Settings->ReadBool(L"Clean", L"ShortCut", false);
        // Stored in megabytes and held in bytes; adding 0.5 makes the cast round to the nearest
        // byte and not cut off. A stored 1.5 becomes 1572864.
        c.HistoryCommonClean =
            static_cast<std::int64_t>(Settings->ReadFloat(L"Clean", L"HistoryCommonClean", 0) * 1024.0 * 1024.0 + 0.5);
        c.CommonLastTime = ReadMomentOr(*Settings, L"Clean", L"CommonLastTime", now);
        c.AdvLastTime = ReadMomentOr(*Settings, L"Clean", L"AdvLastTime", now);
        // An older version stored it as a date-time text.
        if (c.AdvLastTime == now) c.AdvLastTime = Settings->ReadDateTime(L"Clean", L"AdvLastTime", now);
        Settings->ReadSectionValues(L"CheckedTypes", c.CheckedTypes);
    }
    RefreshExclusions();
    // The file is kept while the last common clean is recent. When Settings holds no such time,
    // CommonLastTime equals now, the difference is 0 and the file stays as well.
    if (now - c.CommonLastTime > 0.04 && classlib::FileExists(c.FailToRemoveFile)) ChangeDoor::DeleteAsWritten(c.FailToRemoveFile);
}

void Tdm1::SaveCleanSettings() {
    if (!Settings) return;
    const auto& c = CleanConfig;
    try {
        Settings->WriteBool(L"General", L"erase", c.Erase);
        Settings->WriteString(L"General", L"Locations", c.Locations);
        Settings->WriteString(L"General", L"LocationsBig", c.LocationsBig);
        Settings->WriteBool(L"Clean", L"ShortCut", c.ShortCut);
        Settings->WriteFloat(L"Clean", L"HistoryCommonClean", double(c.HistoryCommonClean) / (1024.0 * 1024.0));
        // Writing the default would record the moment of loading as a clean that never took place.
        if (c.CommonLastTime != LoadedAt) Settings->WriteFloat(L"Clean", L"CommonLastTime", c.CommonLastTime);
        if (c.AdvLastTime != LoadedAt) Settings->WriteFloat(L"Clean", L"AdvLastTime", c.AdvLastTime);
        Settings->WriteInteger(L"General", L"ClearMode", c.ClearMode);
        // The section is emptied first, or types no longer in CheckedTypes would remain in it.
        // Entries without a name are skipped, as they have no key to be stored under.
        Settings->EraseSection(L"CheckedTypes");
        for (int i = 0; i < c.CheckedTypes.Count(); ++i) {
            const std::wstring name = c.CheckedTypes.Names(i);
            if (!name.empty()) Settings->WriteString(L"CheckedTypes", name, c.CheckedTypes.ValueFromIndex(i));
        }
    } catch (const classlib::EIniFileException&) {
        // Leaves before UpdateFile, so this call does not write a half-filled set of values to
        // disk. UpdateFile itself stands outside the try, and its exceptions reach the caller.
        return;
    }
    Settings->UpdateFile();
}

// Brings the name before the first equals sign to its standard spelling and keeps the rest as it
// is: " folder =C:\Temp" becomes "Folder=C:\Temp". A line without an equals sign or with an
// unknown name comes back unchanged.
std::wstring Tdm1::CanonicalExclusionLine(const std::wstring& line) {
    static const wchar_t* const kNames[] = {L"Folder", L"File", L"Type", L"Key", L"CustomFolder", L"Cookie"};
    const size_t eq = line.find(L'=');
    if (eq == std::wstring::npos) return line;
    const std::wstring name = classlib::Trim(line.substr(0, eq));
    for (const wchar_t* known : kNames)
        if (classlib::SameText(name, known)) return std::wstring(known) + line.substr(eq);
    return line;
}

// Corrects the names in memory only; the file keeps its spelling until SaveExclusions. Derived is
// renewed here, but RegConfig and CleanConfig change only with RefreshExclusions.
void Tdm1::LoadExclusions() {
    ExclusionList::LoadExclusionFile(ExclusionFileName(), ExclusionLines);
    for (int i = 0; i < ExclusionLines.Count(); ++i) {
        const std::wstring canonical = CanonicalExclusionLine(ExclusionLines[i]);
        if (canonical != ExclusionLines[i]) ExclusionLines[i] = canonical;
    }
    ExclusionList::DeriveExclusions(ExclusionLines, Derived);
}

// Writes the lines and not the derived lists, so edits must be made in ExclusionLines to last. The
// result is passed on to the caller.
bool Tdm1::SaveExclusions() const { return ExclusionList::SaveExclusionFile(ExclusionFileName(), ExclusionLines); }

// To be called after ExclusionLines has been edited. Derived is rebuilt from the lines first,
// because the configurations hold copies that do not follow it by themselves.
void Tdm1::RefreshExclusions() {
    ExclusionList::DeriveExclusions(ExclusionLines, Derived);
    RegConfig.Exclusions = Derived.RegistryKeys;
    CleanConfig.Exclusions = Derived.CleanExclusions;
    CleanConfig.Cookies = Derived.Cookies;
    CleanConfig.CustomFolders = Derived.CustomFolders;
}

// The translation is set and reloaded before ApplyLanguage, which reads its texts and font through
// pubfun and would otherwise apply the previous language.
void Tdm1::SetLanguageFile(const std::wstring& fileName) {
    pubfun::SetLanguageFile(fileName);
    pubfun::ReloadTranslationFile();
    RegScanDefine::LoadTranslationFile(fileName);
    LanguageFile = fileName;
    CleanConfig.LanguageFile = fileName;
    ApplyLanguage();
}

void Tdm1::ApplyLanguage() {
    // The window button hints are skipped while no form style is set; the fonts below are updated
    // in either case.
    if (FormStyle) {
        FormStyle->BtnMinHint = pubfun::GetTranslation(L"GUI", L"ButtonMinimize", L"Minimize");
        FormStyle->BtnMaxHint = pubfun::GetTranslation(L"GUI", L"ButtonMaximize", L"Maximize");
        FormStyle->BtnCloseHint = pubfun::GetTranslation(L"GUI", L"ButtonClose", L"Close");
        FormStyle->BtnRestoreHint = pubfun::GetTranslation(L"GUI", L"ButtonRestore", L"Restore");
        FormStyle->BtnMenuHint = pubfun::GetTranslation(L"GUI", L"ButtonMenu", L"Menu");
    }
    std::wstring face = pubfun::GetTranslationFont();
    if (face.empty()) face = L"Tahoma";
    // A translation that gives no usable font size gets 8, and one without a face gets Tahoma, the
    // same values the constructor starts from.
    const int size = pubfun::GetTranslationFontSize() > 0 ? pubfun::GetTranslationFontSize() : 8;
    const BYTE charset = static_cast<BYTE>(pubfun::GetTranslationCharset());
    auto apply = [&](classlib::TFont& f, int boldOffset) {
        f.SetName(face);
        f.SetCharset(charset);
        // Worked out from the base size and not from the font's present size, so repeated language
        // changes do not add the offset again. With a base of 9, the bold scan button gets 11 each
        // time.
        f.SetSize(size + ((f.Style() & classlib::fsBold) ? boldOffset : 0));
    };
    for (kelm::TKelmEditStyle* e : EditStyles)
        if (e) apply(e->FontEdit, 0);
    for (const TSharedFontStyle& s : FontStyles) {
        if (!s.Style) continue;
        // Only face, charset and size are changed, so the colours and the bold and underline set
        // in the constructor survive a change of language.
        for (classlib::TFont* f : {&s.Style->FontNormal, &s.Style->FontOver, &s.Style->FontDown, &s.Style->FontDisable,
                                   &s.Style->FontSelect, &s.Style->FontFocus})
            apply(*f, s.BoldSizeOffset);
    }
}
