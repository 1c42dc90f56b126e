// A page host for page tests: a data folder of its own with config.ini, the data module loaded
// from it, a message box that logs every text and answers from a queue, and a record of what the
// pages asked of the main window. No main window is made.
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/DataMsg.h"
#include "app/shell/PageHost.h"
#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"
#include "tests/support/TestSupport.h"

namespace apptest {

struct TLoggedBox {
    int Type = 0;
    std::wstring Text;
    int Buttons = 0;
};

class TTestPageHost : public IPageHost {
public:
    // The data folder is a fresh temporary folder; ProgramFolder, when given, is where the program's
    // files are looked for (default: the data folder). Config, when given, is the text of config.ini
    // that the data module and the pages start from. DataFolder, when given, is an existing folder
    // used as the data folder instead (for pages that clean the temporary folder; the test removes it).
    explicit TTestPageHost(const std::wstring& programFolder = {}, const std::string& config = {},
                           const std::wstring& dataFolder = {}) {
        if (dataFolder.empty()) data_dir_.emplace();
        data_ = dataFolder.empty() ? data_dir_->Path() : dataFolder;
        if (data_.back() != L'\\') data_ += L'\\';
        if (!config.empty()) classlib::WriteFileBytes(data_ + L"config.ini", config);
        program_ = programFolder.empty() ? data_ : programFolder;
        if (!program_.empty() && program_.back() != L'\\') program_ += L'\\';
        exe_ = program_ + L"Corvane.exe";
        ini_ = std::make_unique<classlib::TMemIniFile>(data_ + L"config.ini");
        dm_.Settings = ini_.get();
        dm_.DataFolder = data_;
        dm_.InitRegistryConfig();
        dm_.LoadCleanSettings(0);
        dm_.LoadRegistrySettings();
    }

    // The language file the pages read their texts from (all three text families and the data
    // module), as the main window sets the language of config.ini.
    void UseLanguage(const std::wstring& file) {
        PublicFuns::SetLanguageFile(file);
        PublicFuns::ReloadTranslationFile();
        dm_.SetLanguageFile(file);
    }

    // What the main window writes of the shared data when the program ends: the exclusions, the
    // registry and clean settings of the data module, and config.ini to disk.
    void SaveSharedData() {
        dm_.SaveExclusions();
        dm_.SaveRegistrySettings();
        dm_.SaveCleanSettings();
        ini_->UpdateFile();
    }

    // Message boxes: every call is logged; the answer is Answer's when set, else the next queued
    // one, else DefaultAnswer.
    std::vector<TLoggedBox> Boxes;
    std::deque<int> Answers;
    int DefaultAnswer = 1;   // IDOK
    std::function<int(const TLoggedBox&)> Answer;
    int ShowMessageBox(int dlgType, const std::wstring& text, int buttons) override {
        Boxes.push_back({dlgType, text, buttons});
        if (Answer) return Answer(Boxes.back());
        if (Answers.empty()) return DefaultAnswer;
        const int a = Answers.front();
        Answers.pop_front();
        return a;
    }
    int MaskShows = 0, MaskHides = 0;
    void ShowModalMask(bool) override { ++MaskShows; }
    void HideModalMask() override { ++MaskHides; }

    bool Busy = false;
    bool IsBusy() const override { return Busy; }
    void SetBusy(bool busy) override { Busy = busy; }

    Tdm1* DataModule() override { return &dm_; }
    classlib::TMemIniFile* Ini() override { return ini_.get(); }
    MainSettings::TMainSettings MainSettingsValue;
    MainSettings::TMainSettings& Settings() override { return MainSettingsValue; }
    const std::wstring& DataFolder() const override { return data_; }
    const std::wstring& ProgramFolder() const override { return program_; }
    const std::wstring& ExePath() const override { return exe_; }
    MainSettings::TProgramVersion VersionValue{2, 1, 3, 433};
    const MainSettings::TProgramVersion& Version() const override { return VersionValue; }
    bool Win10Value = true;
    bool Win10() const override { return Win10Value; }
    int StartModeValue = 2;
    int StartMode() const override { return StartModeValue; }

    HWND Owner = nullptr;
    HWND OwnerWindow() const override { return Owner; }
    classlib::TWinControl* DialogParent = nullptr;
    classlib::TWinControl* DialogOwner() override { return DialogParent; }
    // The main window's frame skin the dialogs take (the designed look unless a test sets it).
    TFrameSkin FrameSkinValue;
    TFrameSkin FrameSkin() const override { return FrameSkinValue; }

    std::vector<unsigned> PagesShown;
    void ShowPage(unsigned code) override { PagesShown.push_back(code); }
    std::vector<bool> SysProtectCalls;
    void SetSysProtect(bool on) override {
        MainSettingsValue.SysProtect = on;
        SysProtectCalls.push_back(on);
    }
    std::vector<std::wstring> ChangedAppNames;
    void AddChangedAppName(const std::wstring& name) override { ChangedAppNames.push_back(name); }
    std::vector<std::wstring> DroppedFiles;
    std::vector<std::wstring> TakeDroppedFiles() override {
        std::vector<std::wstring> f;
        f.swap(DroppedFiles);
        return f;
    }
    bool HandedUnverified = false;
    bool HandedFilesUnverified() const override { return HandedUnverified; }
    std::wstring ShredPath;
    std::wstring TakeShredPath() override {
        std::wstring p;
        p.swap(ShredPath);
        return p;
    }

    // The settings dialog's calls: the main settings are written to config.ini as the main window
    // writes them.
    int MainSettingsSaves = 0;
    void SaveMainSettings() override {
        ++MainSettingsSaves;
        MainSettings::WriteMainSettings(*ini_, MainSettingsValue);
    }
    std::vector<std::pair<std::wstring, std::wstring>> Languages;
    std::vector<std::pair<std::wstring, std::wstring>> LanguageList() override { return Languages; }
    std::vector<std::wstring> LanguageSwitches;
    void SwitchLanguage(const std::wstring& name, int) override {
        LanguageSwitches.push_back(name);
        MainSettingsValue.Language = name;
    }
    int UpdateChecks = 0;
    void CheckForUpdates() override { ++UpdateChecks; }
    int CheckupReloads = 0;
    void CheckupExclusionsChanged() override { ++CheckupReloads; }

    // The texts of the boxes shown so far, for assertions.
    bool ShowedBoxContaining(const std::wstring& part) const {
        for (const auto& b : Boxes)
            if (b.Text.find(part) != std::wstring::npos) return true;
        return false;
    }

private:
    std::optional<testsupport::TempDir> data_dir_;   // the fresh data folder, when none was given
    std::wstring data_, program_, exe_;
    std::unique_ptr<classlib::TMemIniFile> ini_;
    Tdm1 dm_;
};

}  // namespace apptest
