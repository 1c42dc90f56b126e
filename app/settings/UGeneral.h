// The General page of the settings dialog: logon start of the tray program, the booster, the weekly
// notice program with its two thresholds, the shred verb, the newsletter check, the update schedule,
// the temperature unit, the language, and the portable copy of the program.
#pragma once
#include <string>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmCombobox.h"
#include "app/settings/SettingsPage.h"

class TFrmGeneral : public TSettingsPage {
public:
    TFrmGeneral(classlib::TComponent* owner, IPageHost& host);

    kelm::TKelmCheckBox *chkstartup, *chkbooster, *chkbrisa, *ckfileshred, *chknews;
    kelm::TKelmLabel *lbltrash, *lblsize, *lbltrace, *lblupdate, *lblunit, *lbllang, *lblPortable, *lblNotInstalled;
    // The same reason beside the shredder's switch (lblNotInstalled stands beside the first three).
    kelm::TKelmLabel* lblNotInstalledShred;
    kelm::TKelmEdit *edtsize, *edttraces;
    kelm::TKelmCombobox *cbbupdate, *cbbunit, *cbblang;
    kelm::TKelmButton *btnupdate, *btnmakeportable;

    bool Shown = false;
    bool LanguageChanged = false;
    bool Installed = true;   // the program folder is one only administrators can write
    std::wstring ProgramFolder;
    // The language name each cbblang entry carries, by entry index.
    std::vector<std::wstring> LanguageNames;

    void FormShow() override;
    void ApplyLanguage() override;
    void SaveSettings() override;
    void LoadSettings();
    void UpdateBrisaFields();
    // "Make Portable Version": asks for the archive's name and writes it; true when written.
    bool MakePortableClick();
    // Writes the archive of the program folder to FileName (an existing file is replaced).
    bool MakePortable(const std::wstring& fileName);

private:
    kelm::TKelmComboBoxStyle* comboStyle_;
    kelm::TKelmFontStyle* comboFonts_;
    kelm::TKelmCombobox* NewCombo(const wchar_t* name, int l, int t, int w);
    void Layout();
};
