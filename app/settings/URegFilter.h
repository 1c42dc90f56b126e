// The "System protect" page of the settings dialog: the registry-notification device's standing
// rules, read from the device once per dialog: programs that may always (allow list) or never (deny
// list) change watched places, and the groups of places set to allow or deny without asking. The
// page sends only what the user changed, and only at "Save"; switching the protection on and off is
// the home page's. Below the rules, the protection log: what the device removed, put back or let
// stand on a rule's word, a page at a time; an entry that removed something with a backup can be put
// back from here at once.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmTreeView.h"
#include "app/settings/SettingsPage.h"
#include "public/uRegNotify.h"

class TfrmRegFilter : public TSettingsPage {
public:
    TfrmRegFilter(classlib::TComponent* owner, IPageHost& host);

    enum TRoot : int { rootWhiteApp, rootBlackApp, rootWhitePosition, rootBlackPosition, rootLog, kRootCount };

    struct TProgram {
        std::wstring Path;  // drive-letter form
        DWORD Mode = 0;
    };
    struct TGroup {
        std::wstring DisplayName;
        uRegNotify::TGroupEntry Entry;
    };

    kelm::TKelmTreeView* tvexlist;
    kelm::TKelmTVItem* Roots[kRootCount] = {};
    // The device client (default: the program-wide one).
    uRegNotify::TRegNotify* Client = nullptr;
    // The driver's lists as last read.
    std::vector<TProgram> Programs;
    std::vector<TGroup> Groups;
    // The page of the protection log as last read, newest first: LogSkip newer entries come before
    // it, LogHasOlder when older ones follow it.
    std::vector<uRegNotify::TLogEntry> Log;
    DWORD LogSkip = 0;
    bool LogHasOlder = false;
    // Entries of the log shown at once.
    DWORD LogPage = uRegNotify::kLogPageDefault;
    // Tags of the rows that turn the log's pages.
    enum : int { tagNewerPage = -1, tagOlderPage = -2 };

    void FormShow() override;
    void ApplyLanguage() override;
    void SaveSettings() override;
    void WndProc(classlib::TMessage& m) override;

    void LoadFromDriver();
    void LoadPrograms();
    void LoadGroups();
    void LoadLog();
    // The row text of a log entry: time, action and outcome, key with value or subkey.
    static std::wstring LogCaption(const uRegNotify::TLogEntry& e);
    // "Restore" of a log row: the device puts the entry's backup back; the log is read again.
    void RestoreClicked(kelm::TKelmTVItem* child);
    // The log row can be put back (its entry removed something and has a backup).
    bool Restorable(const kelm::TKelmTVItem* child) const;
    // "Newer" or "Older" of the log's page rows: the neighbouring page of the log is read and shown.
    void LogPageClicked(kelm::TKelmTVItem* child);
    // "Remove" of a log row that can put back (such an entry stays in the log until the user removes
    // it): the device removes the entry (its backup file stays); the log is read again.
    void RemoveLogClicked(kelm::TKelmTVItem* child);
    // The "Remove" mark of such a row, left of its "Restore" mark.
    RECT RemoveRect(const kelm::TKelmTVItem* child) const;
    void SavePrograms();
    void SaveGroups();
    // "Add File" of root 0 or 1: the file dialog, then each chosen file after the duplicate check.
    void AddFiles(int root);
    // Adds a path under a program root; false (and the message) when a listed path begins it.
    bool AddFileChecked(int root, const std::wstring& path);
    void DeleteClicked(kelm::TKelmTVItem* child);
    // The row the keyboard marked (null for none).
    kelm::TKelmTVItem* KeyRow() const { return keyRow_; }
    std::vector<std::wstring> Entries(int root) const;
    // The display name of a group: [RegFilter] <name>_N, else the default of its position.
    static std::wstring GroupDisplayName(const std::wstring& name, size_t position);
    // Path conversion, replaceable for tests (default: the core helpers).
    std::function<std::wstring(const std::wstring&)> ToDevicePath, ToDosPath;

    // The delete icon of a rule row, the "Restore", "Newer" or "Older" mark of a log row (tree
    // coordinates).
    RECT MarkRect(const kelm::TKelmTVItem* child) const;

private:
    void ShowLists();
    void ShowLog();
    bool HasMark(const kelm::TKelmTVItem* child) const;
    void UpdateRootCaption(int root);
    int RootOf(const kelm::TKelmTVItem* item) const;
    RECT ButtonRect(const kelm::TKelmTVItem* root) const;
    RECT DeleteRect(const kelm::TKelmTVItem* child) const;
    // A click on a mark, handled once the tree is done with the click (wParam the list, lParam the
    // row's tag; markRow_ the rule row).
    static constexpr UINT kMarkClicked = WM_APP + 0x166;
    static constexpr UINT kRemoveClicked = WM_APP + 0x167;  // lParam the log row's tag
    bool OnRemoveMark(const kelm::TKelmTVItem* child, int x, int y) const;
    // The keyboard on the list: Up and Down mark a row; Space presses the marked group's "Add File" or
    // the marked log row's "Restore", "Newer" or "Older"; Delete removes the marked rule row or the
    // marked log row that can be put back.
    void TreeKey(WORD& key);
    void ShowKeyRow();
    kelm::TKelmTVItem* keyRow_ = nullptr;   // the row the keyboard marked; null for none
    kelm::TKelmTVItem* markRow_ = nullptr;
    kelm::TKelmTVItem* hot_ = nullptr;
    bool hotOnMark_ = false;
    kelm::TKelmTVItem* pressed_ = nullptr;
    bool firstShow_ = true;
};
