/*
 * Moves the cleaner and registry-scan choices between the data module and the page's controls. The
 * first FormShow loads them once; SaveSettings does nothing before that, then writes them back and
 * has the data module save them. The folder list is held twice: folders_ keeps full paths while
 * lstfolders shows them, possibly shortened, so every add and remove must change both in the same
 * row order. A new folder passes a location check, a duplicate check and a question before it
 * joins them, and reaches the exclusion lines only at Save.
 */
#include "app/settings/USettingClean.h"

#include <windows.h>

#include "app/DialogSeam.h"
#include "app/shell/PageKit.h"
#include "classlib/SysUtils.h"
#include "engines/RegScanner.h"
#include "public/LanguageTexts.h"
#include "public/ShellHelpers.h"

using namespace kelm;
using classlib::TObject;

namespace {
std::wstring Msg(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"Message", key, def);
}
// An empty path stays empty instead of becoming a lone backslash; IsFolderListed relies on this to
// skip blank entries.
std::wstring WithBackslash(const std::wstring& p) { return !p.empty() && p.back() != L'\\' ? p + L'\\' : p; }
}  // namespace

// The function-local static is created on first use and shared by every instance of the page, so a
// source can be set before a page exists. It is returned by reference so that callers can assign
// to it.
std::function<std::vector<std::wstring>()>& TFrmSettingClean::OtherUsersSource() {
    static std::function<std::vector<std::wstring>()> source;
    return source;
}

TFrmSettingClean::TFrmSettingClean(classlib::TComponent* owner, IPageHost& host)
    : TSettingsPage(owner, L"FrmSettingClean", host) {
    cksafe = NewCheck(pnlwork, L"cksafe", L"Secure deletion (Slower)", 39, 18);
    chkAutoBackup = NewCheck(pnlwork, L"chkAutoBackup", L"Auto Registry Backup when cleaning", 39, 44);
    lblfolder = NewLabel(pnlwork, L"lblfolder", L"Custom folder to empty (Experienced user only)", 39, 70, 400);
    lstfolders = NewListBox(pnlwork, L"lstfolders", 39, 93, 289, 66);
    btnadd = PageKit::NewButton(this, pnlwork, L"btnadd", Caption(L"btnadd", L"Add").c_str(), 340, 96, 100, 24);
    btnremove = PageKit::NewButton(this, pnlwork, L"btnremove", Caption(L"btnremove", L"Remove").c_str(), 340, 126, 100, 24);
    // Nothing is selected yet. The list's click handler enables the button once a row is selected,
    // and RemoveClick disables it again.
    btnremove->SetEnabled(false);
    lblscanmode = NewLabel(pnlwork, L"lblscanmode", L"How to scan the registry", 39, 164, 400);
    auto radio = [&](classlib::TWinControl* parent, const wchar_t* name, const wchar_t* caption, int l, int t) {
        TKelmCheckBox* r = NewCheck(parent, name, caption, l, t);
        r->RadioItem = true;
        return r;
    };
    rdnormal = radio(pnlwork, L"rdnormal", L"Normal", 58, 191);
    rdssafe = radio(pnlwork, L"rdssafe", L"Only Safe", 207, 191);
    rddeep = radio(pnlwork, L"rddeep", L"Deep", 356, 191);
    pnlusers = new TKelmPanel(this);
    pnlusers->Name = L"pnlusers";
    pnlusers->SetBounds(39, 217, 468, 120);
    pnlusers->SetSurfaceColor(0x00FFFFFF);
    pnlusers->SetParent(pnlwork);
    lblusers = NewLabel(pnlusers, L"lblusers", L"Multi-user scan", 0, 3, 200);
    rdcuser = radio(pnlusers, L"rdcuser", L"Current user", 19, 29);
    rdauser = radio(pnlusers, L"rdauser", L"All users", 172, 29);
    rdusers = radio(pnlusers, L"rdusers", L"Specified users", 317, 29);
    lstUser = NewListBox(pnlusers, L"lstUser", 38, 54, 289, 66);
    lstUser->SetShowCheckBox(true);

    // Every choice of the page marks it changed, so closing without Save asks whether to save it.
    for (TKelmCheckBox* c : {cksafe, chkAutoBackup, rdnormal, rdssafe, rddeep, rdcuser, rdauser, rdusers})
        c->OnClick = [this](TObject*) { MarkChanged(); };
    lstUser->OnItemCheck = [this](TObject*, TKelmLBoxItem*) { MarkChanged(); };
    // The account list is usable only under "Specified users", so a change of any of these three
    // choices brings its state up to date.
    for (TKelmCheckBox* r : {rdcuser, rdauser, rdusers}) r->OnAfterChange = [this](TObject*) { UpdateUserControls(); };
    btnadd->OnClick = [this](TObject*) { AddClick(); };
    btnremove->OnClick = [this](TObject*) { RemoveClick(); };
    lstfolders->OnItemClick = [this](TObject*, TKelmLBoxItem*) {
        btnremove->SetEnabled(lstfolders->GetSelectedItem() != nullptr);
    };
}

// Captions are refreshed at every show, but the values are loaded only at the first, so coming
// back to the page keeps edits that are not saved yet.
void TFrmSettingClean::FormShow() {
    ApplyLanguage();
    if (Shown) return;
    Shown = true;
    LoadSettings();
}

void TFrmSettingClean::ApplyLanguage() {
    for (TKelmCheckBox* c : {cksafe, chkAutoBackup, rdnormal, rdssafe, rddeep, rdcuser, rdauser, rdusers})
        c->SetCaption(Caption(c->Name, c->Caption()));
    for (TKelmLabel* l : {lblfolder, lblscanmode, lblusers}) l->SetCaption(Caption(l->Name, l->Caption()));
    // The label's width follows its translated text: a caption 90 pixels wide gives a label 100
    // wide.
    lblusers->SetBounds(lblusers->Left(), lblusers->Top(), SettingsKit::TextWidth(lblusers->Font(), lblusers->Caption()) + 10,
                        lblusers->Height());
    pnlwork->Redraw();
}

void TFrmSettingClean::LoadSettings() {
    Tdm1* dm = Host().DataModule();
    if (!dm) return;
    cksafe->SetChecked(dm->CleanConfig.Erase);
    chkAutoBackup->SetChecked(dm->RegConfig.MakeBackup);
    // Both folder lists are emptied and refilled in one pass, which keeps row i of lstfolders and
    // folders_[i] the same folder. Exclusion lines with other names are passed over.
    lstfolders->BeginUpdate();
    lstfolders->Clear();
    folders_.clear();
    for (int i = 0; i < dm->ExclusionLines.Count(); ++i) {
        if (dm->ExclusionLines.Names(i) != L"CustomFolder") continue;
        const std::wstring v = dm->ExclusionLines.ValueFromIndex(i);
        lstfolders->AddItem()->Caption = v;
        folders_.push_back(v);
    }
    lstfolders->EndUpdate();
    // A stored level other than safe or deep is shown as Normal.
    switch (dm->RegConfig.ScanLevel) {
    case slSafe: rdssafe->SetChecked(true); break;
    case slDeep: rddeep->SetChecked(true); break;
    default: rdnormal->SetChecked(true); break;
    }
    std::vector<std::wstring> others;
    if (OtherUsersSource()) {
        others = OtherUsersSource()();
    } else {
        // The current user has a choice of its own, so only the other named profiles are offered
        // in the list.
        for (const auto& u : RegScanner::UserProfiles())
            if (!u.IsCurrentUser && !u.UserName.empty()) others.push_back(u.UserName);
    }
    lstUser->BeginUpdate();
    lstUser->Clear();
    for (const auto& name : others) {
        TKelmLBoxItem* it = lstUser->AddItem();
        it->Caption = name;
        // A row starts ticked when its account name exactly equals one of the stored names.
        bool listed = false;
        for (const auto& u : dm->RegConfig.Users) listed = listed || u == name;
        it->Checked = listed;
    }
    lstUser->EndUpdate();
    // AllUsers outranks the stored names: with AllUsers set and two names stored, "All users" is
    // chosen, while the two names still show ticked in the list.
    if (dm->RegConfig.AllUsers) rdauser->SetChecked(true);
    else if (dm->RegConfig.Users.Count() > 0) rdusers->SetChecked(true);
    else rdcuser->SetChecked(true);
    UpdateUserControls();
}

void TFrmSettingClean::UpdateUserControls() {
    // With no other accounts there is nothing to specify, so that choice is disabled.
    rdusers->SetEnabled(lstUser->GetCount() > 0);
    lstUser->SetEnabled(rdusers->Checked());
    lstUser->SetBorderColor(lstUser->Enabled() ? static_cast<classlib::TColor>(GetSysColor(COLOR_HIGHLIGHT)) : 0x00AFAFAF);
    lstUser->Redraw();
}

bool TFrmSettingClean::IsFolderListed(const std::wstring& path) const {
    // Both sides end in a backslash, so the prefix test matches whole folder names: a listed
    // "c:\temp" covers "C:\Temp\Sub" but not "c:\temper". The test goes one way only; a parent of
    // a listed folder does not count as listed.
    const std::wstring p = SettingsKit::LowerTrim(WithBackslash(path));
    for (const auto& f : folders_) {
        const std::wstring listed = SettingsKit::LowerTrim(WithBackslash(f));
        // An empty entry would be a prefix of every path and block every add, so it is skipped.
        if (!listed.empty() && p.compare(0, listed.size(), listed) == 0) return true;
    }
    return false;
}

std::wstring TFrmSettingClean::FolderOf(int row) const {
    return row >= 0 && row < static_cast<int>(folders_.size()) ? folders_[row] : L"";
}

std::wstring TFrmSettingClean::AddClick() {
    std::wstring folder;
    if (!DialogSeam::FolderDialog(Host().OwnerWindow(), Msg(L"AddFolder", L"Add folder"), folder) || folder.empty())
        return L"";
    // The backslash is added before the checks, so the checks, the question and the stored path
    // all use the same form.
    folder = WithBackslash(folder);
    if (!PublicFuns::IsLocalNonSystemPath(folder)) {
        Host().ShowMessageBox(1, Msg(L"DisableAdd", L"For security reasons, the program is not allowed to add special folders in this list. Such as \"Windows Folder\", \"Boot of Hard Drive\", \"CD-ROM\" etc."), 4);
        return L"";
    }
    if (IsFolderListed(folder)) {
        Host().ShowMessageBox(1, Msg(L"DupFolder", L"The folder has in the list."), 4);
        return L"";
    }
    const std::wstring english =
        L"Would you like to remove all files in %s, when you clean your disk by \"Advanced Cleaner\" ?";
    const std::wstring question = SettingsKit::FormatOne(Msg(L"ConfirmAdd", english), english, folder);
    // Any answer other than 6 leaves both lists as they were.
    if (Host().ShowMessageBox(3, question, 3) != 6) return L"";
    std::wstring shown = folder;
    // Only the row text is shortened for paths over 60 characters. GetShortPathNameW returns 0 on
    // failure and the needed size when the buffer is too small, so a result outside 1 to 258 keeps
    // the long path.
    if (folder.size() > 60) {
        wchar_t buf[259] = {};
        const DWORD n = GetShortPathNameW(folder.c_str(), buf, 259);
        if (n > 0 && n < 259) shown = buf;
    }
    lstfolders->AddItem()->Caption = shown;
    // The full path is stored even when the row shows the short one, because duplicate checks and
    // saving work from folders_.
    folders_.push_back(folder);
    lstfolders->Redraw();
    MarkChanged();
    return folder;
}

void TFrmSettingClean::RemoveClick() {
    // The selected row's index must be found before DeleteSelected removes the row, since that
    // index is also the path's place in folders_.
    for (int i = 0; i < lstfolders->GetCount(); ++i)
        if (lstfolders->GetItem(i)->Selected) {
            folders_.erase(folders_.begin() + i);
            break;
        }
    lstfolders->DeleteSelected();
    lstfolders->Redraw();
    btnremove->SetEnabled(false);
    MarkChanged();
}

void TFrmSettingClean::SaveSettings() {
    Tdm1* dm = Host().DataModule();
    // Before the first show the controls hold only their initial states, and saving those would
    // overwrite the stored settings.
    if (!dm || !Shown) return;
    dm->CleanConfig.Erase = cksafe->Checked();
    dm->RegConfig.MakeBackup = chkAutoBackup->Checked();
    // The old folder lines are deleted from the end, because a deletion shifts the lines after it
    // and a forward loop would skip one. The other exclusion lines stay, and the current folders
    // are added after them.
    for (int i = dm->ExclusionLines.Count() - 1; i >= 0; --i)
        if (dm->ExclusionLines.Names(i) == L"CustomFolder") dm->ExclusionLines.Delete(i);
    for (const auto& f : folders_) dm->ExclusionLines.Add(L"CustomFolder=" + f);
    dm->RefreshExclusions();
    dm->SaveExclusions();
    if (rdnormal->Checked()) dm->RegConfig.ScanLevel = slNormal;
    else if (rdssafe->Checked()) dm->RegConfig.ScanLevel = slSafe;
    else if (rddeep->Checked()) dm->RegConfig.ScanLevel = slDeep;
    dm->RegConfig.AllUsers = rdauser->Checked();
    // "Specified users" replaces the stored names with the ticked ones and "Current user" clears
    // them. "All users" leaves them alone, so the earlier selection is still ticked if the user
    // returns to it. Specified users with no row ticked stores an empty list, which LoadSettings
    // shows as "Current user".
    if (rdusers->Checked()) {
        dm->RegConfig.Users.Clear();
        for (int i = 0; i < lstUser->GetCount(); ++i)
            if (lstUser->GetItem(i)->Checked) dm->RegConfig.Users.Add(lstUser->GetItem(i)->Caption);
    } else if (rdcuser->Checked()) {
        dm->RegConfig.Users.Clear();
    }
    dm->SaveCleanSettings();
    dm->SaveRegistrySettings();
}
