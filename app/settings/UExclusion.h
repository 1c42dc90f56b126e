// The Exclusion page of the settings dialog: what the cleaners and the registry scan leave alone,
// as a tree with one root per kind (folders, files, file name patterns, registry keys, cookie
// domains). Entries are added through the folder and file dialogs or the one-line input dialog,
// removed with their delete mark, exported to and imported from a text file. The entries are the
// data module's lines of exclusions.dat; the page rewrites them at "Save" and nothing earlier.
#pragma once
#include <string>
#include <vector>

#include "Controls/Kelm/KelmPopupMenu.h"
#include "Controls/Kelm/KelmTreeView.h"
#include "app/settings/SettingsPage.h"
#include "classlib/Forms.h"

class TFrmExclusion : public TSettingsPage {
public:
    TFrmExclusion(classlib::TComponent* owner, IPageHost& host);

    enum TRoot : int { rootFolder, rootFile, rootType, rootKey, rootCookie, kRootCount };
    // The line name in exclusions.dat of each root.
    static const wchar_t* LineName(int root);

    kelm::TKelmTreeView* tvexlist;
    kelm::TKelmPopupMenu* pm1;
    kelm::TKelmTVItem* Roots[kRootCount] = {};
    // The settings dialog the input dialog is centred on (the host's dialog owner when null).
    classlib::TForm* DialogForm = nullptr;

    void FormShow() override;
    void ApplyLanguage() override;
    void SaveSettings() override;
    void LoadList();

    // The root's button: asks for an entry and adds it when it is allowed.
    void RootButtonClicked(int root);
    // Adds Text to the root after the checks of its kind; false (and the kind's message) when refused.
    bool AddChecked(int root, const std::wstring& text);
    void DeleteClicked(kelm::TKelmTVItem* child);
    // The row the keyboard marked (null for none).
    kelm::TKelmTVItem* KeyRow() const { return keyRow_; }
    // True when a child of Root, trimmed and in lower case, begins Text trimmed and in lower case.
    bool IsListed(int root, const std::wstring& text) const;
    // "**", "*?" and "?*" collapsed to "*", in that order.
    static std::wstring CollapseMask(const std::wstring& text);
    // The entries of a root, in order.
    std::vector<std::wstring> Entries(int root) const;

    bool ExportTo(const std::wstring& fileName) const;
    void ImportFrom(const std::wstring& fileName);
    void btnexportClick();
    void btnimportClick();

private:
    void AddChild(int root, const std::wstring& text);
    void UpdateRootCaption(int root);
    int RootOf(const kelm::TKelmTVItem* item) const;
    RECT ButtonRect(const kelm::TKelmTVItem* root) const;
    RECT DeleteRect(const kelm::TKelmTVItem* child) const;
    // Shows the input dialog; true and Text when answered with OK.
    bool AskText(const std::wstring& caption, const std::wstring& prompt, std::wstring& text);
    void BuildMenu();
    // The keyboard on the list: Up and Down mark a row (a group or an entry), Space presses the marked
    // group's button, Delete removes the marked entry.
    void TreeKey(WORD& key);
    void ShowKeyRow();
    kelm::TKelmTVItem* hot_ = nullptr;
    bool hotOnMark_ = false;
    kelm::TKelmTVItem* keyRow_ = nullptr;   // the row the keyboard marked; null for none
};
