// The Cleaner page of the settings dialog: secure deletion, the automatic registry backup, the
// custom folders whose whole content the advanced clean empties, the registry scan level and the
// user accounts the registry scan covers. It holds nothing of its own: it shows the data module's
// values and writes them back (exclusions.dat and config.ini) at "Save".
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmButton.h"
#include "app/settings/SettingsPage.h"

class TFrmSettingClean : public TSettingsPage {
public:
    TFrmSettingClean(classlib::TComponent* owner, IPageHost& host);

    kelm::TKelmCheckBox *cksafe, *chkAutoBackup;
    kelm::TKelmLabel *lblfolder, *lblscanmode, *lblusers;
    kelm::TKelmListBox *lstfolders, *lstUser;
    kelm::TKelmButton *btnadd, *btnremove;
    kelm::TKelmCheckBox *rdnormal, *rdssafe, *rddeep;
    kelm::TKelmPanel* pnlusers;
    kelm::TKelmCheckBox *rdcuser, *rdauser, *rdusers;

    bool Shown = false;

    void FormShow() override;
    void ApplyLanguage() override;
    void SaveSettings() override;
    void LoadSettings();
    void UpdateUserControls();
    // "Add": asks for a folder and adds it when it is allowed; the folder added, else empty.
    std::wstring AddClick();
    void RemoveClick();
    // True when a listed folder is Path or holds it (whole path components, any case).
    bool IsFolderListed(const std::wstring& path) const;
    // The full path each row of lstfolders stands for.
    std::wstring FolderOf(int row) const;

    // The other user accounts offered (tests); the profiles of the machine that are not the
    // current user when not set.
    static std::function<std::vector<std::wstring>()>& OtherUsersSource();

private:
    std::vector<std::wstring> folders_;   // full paths, in row order
};
