// Context-menu engine: lists the entries other programs added to Explorer's context menus (shell
// verbs, shell-extension handlers and "New" entries), leaves out those of Windows itself, and switches
// single entries off and on again.
//
// Entries are read through the merged view HKEY_CLASSES_ROOT but never written or deleted through it:
// each entry records the real hive it was read from (the user's or the machine's Software\Classes).
//
// Switching an entry off first saves its whole key as a registry export file (the registry cleaner's
// backup format) in the folder "ContextMenuBackup" beside ContextMenu.ini, then writes its record
// to ContextMenu.ini on disk (sealed, see uChangeRecords, with the seal of the export), and only
// then deletes exactly the keys the export saved, in the real hives it names (the entry's own hive
// first), and marks the record done ("Done=1"); without a complete backup and record
// nothing is deleted. A record of this program that is not done whose key is still there is dropped
// when the list is read; a record that is not this program's (its seal does not match) is only
// listed and changes nothing. Switching an entry on reads the export back, exactly and only below the
// entry's own key, and only when the record and the export are this program's own (their seals
// match): the export is read once through a handle on a file of the backup folder, checked, and
// those very bytes are imported, each key into the real hive the export names; an entry whose key
// was made again meanwhile is left as it is now (ExistsNow says so). An entry whose
// export is gone is written from its record's fields into the hive the record names (the user's
// classes for a record of an earlier build, which names none).
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/IniFiles.h"
#include "classlib/Thread.h"
#include "public/UServicesFun.h"
#include "system/uChangeRecords.h"

namespace uContextMenuHelper {

// Locations of an entry.
enum TMenuLocation : std::int32_t {
    mlAll = 0, mlDir = 1, mlFolder = 2, mlDrive = 3, mlBackground = 4, mlRecycle = 5, mlLink = 6, mlExe = 7,
    mlFilesystem = 8, mlNew = 9
};

// What a "New" entry's ShellNew key holds.
struct TNewRegInfo {
    std::wstring Command, Data, FileName;
    bool NullFile = false;
    std::wstring ItemName, MenuText, IconPath, Handler;
    std::int32_t IconIndex = 0;
    bool NoSubKeys = false;
};

struct TContextMenuItem {
    std::wstring Name;
    std::wstring Id;
    std::wstring File;
    std::wstring Command;
    std::wstring Key;        // below HKEY_CLASSES_ROOT
    // The real hive whose Software\Classes the entry was read from (HKEY_CURRENT_USER or
    // HKEY_LOCAL_MACHINE); its fields are written back there. Unknown (nullptr) only for a record
    // of an earlier build, which goes back to the user's own classes.
    HKEY Hive = nullptr;
    std::wstring Icon;
    bool IsVerb = false;
    bool Enabled = true;
    std::int32_t Location = mlAll;
    UServicesFun::TFileInfo VersionInfo;
    TNewRegInfo ShellNew;
    std::wstring Backup;     // the export file of a switched-off entry
    std::wstring Record;     // the section of a switched-off entry's record in ContextMenu.ini
    // Its record was sealed by an earlier build's key: not switched on until the user confirms it
    // (TContextMenuHelper::ConfirmItem).
    bool NeedsConfirmation = false;
};

// The suffix of a location ("-All" ... "-New"); empty for any other value.
std::wstring LocationSuffix(int location);
// True for the files of Windows itself (see the listing rules).
bool IsSystemFile(const std::wstring& path);
// True when Key is a key the listing can give for that location: a direct subkey of one of the walked
// menu keys, or for a "New" entry an extension's (or its subkey's) ShellNew key.
bool IsMenuKey(const std::wstring& key, int location);
// The real hive whose Software\Classes holds Key (a key below HKEY_CLASSES_ROOT), looked up as the
// merged view finds it: the user's (HKEY_CURRENT_USER) first, then the machine's
// (HKEY_LOCAL_MACHINE); nullptr when neither holds it.
HKEY ClassKeyHive(const std::wstring& key);
// The server file of a class identifier (InprocServer32, also in the 32-bit branch), expanded.
std::wstring GetClsidServerPath(const std::wstring& classId);

class TContextMenuHelper;

class TContextMenuWorkThread : public classlib::TThread {
public:
    explicit TContextMenuWorkThread(TContextMenuHelper* owner) : owner_(owner) {}
    ~TContextMenuWorkThread() override { Stop(); }
protected:
    void Execute() override;
private:
    TContextMenuHelper* owner_;
};

class TContextMenuHelper {
public:
    using TNotifyEvent = std::function<void(TContextMenuHelper* sender)>;

    // The settings file stays the caller's and must outlive the helper.
    explicit TContextMenuHelper(classlib::TMemIniFile* contextMenuIni);
    ~TContextMenuHelper();   // stops and joins a running worker first
    TContextMenuHelper(const TContextMenuHelper&) = delete;
    TContextMenuHelper& operator=(const TContextMenuHelper&) = delete;

    void Refresh();
    int GetCount() const { return static_cast<int>(Items.size()); }
    TContextMenuItem* GetItem(int index) const;
    // Every item whose Name equals name ignoring case, appended to list.
    void FindByName(const std::wstring& name, std::vector<TContextMenuItem*>& list) const;
    // Switches the item (or every item of its name that is not in that state yet) off or on; true
    // when every one handled was switched.
    bool SetItemEnabled(TContextMenuItem* item, bool enable, bool allWithSameName);
    // The last switch off was refused because its record could not be written.
    bool RecordFailed = false;
    // The last switch on was refused because the entry's key is there again (made anew since it was
    // switched off): that key was left as it is, the record and its export kept.
    bool ExistsNow = false;
    // The user confirmed a switched-off entry (or every one of its name) that needs it: each record is
    // sealed with the current key and saved (see uChangeRecords::ConfirmRecord). True when every one
    // that needed it was; those can then be switched on.
    // What the records of the entry (or every one of its name) that need confirmation put back, as
    // the user is shown them before confirming: the key, the command, and the keys an export writes.
    std::vector<uChangeRecords::TPutBack> PutBacksOf(TContextMenuItem* item, bool allWithSameName) const;
    // Confirms those records only while Shown is still what they put back.
    bool ConfirmItem(TContextMenuItem* item, bool allWithSameName, const std::vector<uChangeRecords::TPutBack>& shown);

    bool Busy() const { return busy_; }
    bool Threaded = false;
    TNotifyEvent OnBegin;
    TNotifyEvent OnEnd;
    // Where the exports of switched-off entries are kept (with a trailing "\").
    std::wstring BackupFolder;

    // Tests only: called when an export's bytes were checked, before they are imported ("checked").
    static void (*StepHook)(const char* step);

private:
    friend class TContextMenuWorkThread;
    void RefreshWork(classlib::TThread* worker);
    void Fire(const TNotifyEvent& event, classlib::TThread* worker);
    void MenuWalk();
    void NewWalk();
    void ReadSwitchedOff();
    void AddEntry(const std::wstring& key, bool isHandler, int location);
    void AddNewEntry(const std::wstring& keyPath);
    bool SwitchOff(TContextMenuItem& item);
    bool SwitchOn(TContextMenuItem& item);
    bool WriteBack(const TContextMenuItem& item);
    bool SaveToIni(TContextMenuItem& item, const std::wstring& exportSeal);

    std::vector<std::unique_ptr<TContextMenuItem>> Items;
    classlib::TMemIniFile* Ini;
    std::atomic<bool> busy_{false};
    std::unique_ptr<TContextMenuWorkThread> worker_;
};

}  // namespace uContextMenuHelper
