#include "app/DataMsg.h"

#include <windows.h>

#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"

void Tdm1::InitRegistryConfig() {
    RegConfig.Threaded = true;
    RegConfig.Priority = THREAD_PRIORITY_IDLE;
    RegConfig.DataFolder = DataFolder;
    RegConfig.Users.Clear();
}

void Tdm1::LoadRegistrySettings() {
    if (Settings) {
        RegConfig.AllUsers = Settings->ReadBool(L"Users", L"AllUsers", false);
        RegConfig.Users.Clear();
        if (!RegConfig.AllUsers) Settings->ReadSection(L"UserList", RegConfig.Users);
        int level = Settings->ReadInteger(L"General", L"ScanLevel", 0);
        RegConfig.ScanLevel = (level >= slNormal && level <= slDeep) ? static_cast<TScanLevel>(level) : slNormal;
        RegConfig.CleanMode = Settings->ReadInteger(L"General", L"CleanMode", 1);
        RegConfig.BackupHint = Settings->ReadBool(L"General", L"BackupHint", true);
        RegConfig.CleanHint = Settings->ReadBool(L"General", L"CleanHint", true);
        RegConfig.ClearBackup = Settings->ReadInteger(L"General", L"ClearBackup", 1);
        RegConfig.MakeBackup = Settings->ReadBool(L"General", L"CreateRestore", true);
        double start = Settings->ReadDateTime(L"General", L"StartDate", classlib::Now());
        RegConfig.LastCheck = Settings->ReadDateTime(L"General", L"LastCheck", start);
    }
    classlib::TStringList lines;
    ExclusionList::LoadExclusionFile(ExclusionFileName(), lines);
    ExclusionList::TDerivedExclusions fromDisk;
    ExclusionList::DeriveExclusions(lines, fromDisk);
    RegConfig.Exclusions = fromDisk.RegistryKeys;
}

void Tdm1::SaveRegistrySettings() {
    if (!Settings) return;
    Settings->WriteBool(L"Users", L"AllUsers", RegConfig.AllUsers);
    Settings->EraseSection(L"UserList");
    if (!RegConfig.AllUsers)
        for (const auto& user : RegConfig.Users) Settings->WriteInteger(L"UserList", user, 1);
    Settings->WriteInteger(L"General", L"ScanLevel", static_cast<int>(RegConfig.ScanLevel));
    Settings->WriteInteger(L"General", L"CleanMode", RegConfig.CleanMode);
    Settings->WriteBool(L"General", L"BackupHint", RegConfig.BackupHint);
    Settings->WriteInteger(L"General", L"ClearBackup", RegConfig.ClearBackup);
    Settings->WriteDateTime(L"General", L"LastCheck", RegConfig.LastCheck);
    Settings->WriteBool(L"General", L"CleanHint", RegConfig.CleanHint);
    Settings->WriteBool(L"General", L"CreateRestore", RegConfig.MakeBackup);
    Settings->UpdateFile();
}

void Tdm1::LoadExclusions() {
    ExclusionList::LoadExclusionFile(ExclusionFileName(), ExclusionLines);
    ExclusionList::DeriveExclusions(ExclusionLines, Derived);
}

bool Tdm1::SaveExclusions() const { return ExclusionList::SaveExclusionFile(ExclusionFileName(), ExclusionLines); }

void Tdm1::RefreshExclusions() {
    ExclusionList::DeriveExclusions(ExclusionLines, Derived);
    RegConfig.Exclusions = Derived.RegistryKeys;
}

void Tdm1::SetLanguageFile(const std::wstring& fileName) {
    pubfun::SetLanguageFile(fileName);
    pubfun::ReloadTranslationFile();
    RegScanDefine::LoadTranslationFile(fileName);
    LanguageFile = fileName;
}
