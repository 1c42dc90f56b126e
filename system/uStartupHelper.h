// Startup-items engine and its history: lists what Windows starts at logon (run values, startup
// folders, logon and boot tasks), disables, enables and removes single items, keeps the disabled ones
// in the disabled-items store so they can be listed and enabled again, and lists and undoes the
// optimisation history (startup items and services).
//
// A file of a startup folder (a shortcut or any other file) is never deleted: disabling moves it
// into a backup folder and enabling moves it back, so a shortcut keeps its working folder, icon, hot
// key, show state and the rest.
//
// Every change is recorded before it is made: the record (with the value's type and bytes as read
// at that moment, the backup's name, the task's definition) is written as a file of its own into
// the journal folder "StartupRecords" beside the disabled-items store and flushed; then the change
// is made; then the record is entered in the store and the history and its journal file goes. A
// change whose record cannot be written is not made. On the next listing, a journal file left by a
// killed run is dropped when its item is still in place, else entered like a finished one; a record
// whose item stands in place exactly as recorded (put back, then stopped before the record went) goes
// from the store and the history. Values, shortcuts and files that are written back from
// the stores land only in the startup sources this engine lists (the run keys, the single values and
// the two startup folders), whatever the settings files say, and only from records this program
// wrote: every record is sealed (see uChangeRecords), and a disabled file's record holds the SHA-256
// of the file, which is checked on the very file that is moved back.
#pragma once
#include "public/PathAtUse.h"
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

namespace uStartupHelper {

using UServicesFun::TSoftRateInfo;

// Item kinds.
inline constexpr int kKindRegistry = 0;
inline constexpr int kKindFolder = 1;
inline constexpr int kKindTask = 2;

// A boot time that is not known (no measurement, or an item of the disabled store): shown as "--".
inline constexpr std::int64_t kBootTimeUnknown = -1;

struct TFileLnkInfo {
    std::wstring LinkName;   // file name in the startup folder, with extension
    std::wstring FileName;   // the shortcut's target, or the file itself
    std::wstring Par;        // arguments
    std::wstring Path;       // the startup folder, with a trailing "\"
    std::wstring Backup;     // where a disabled file is kept
    std::wstring BackupSha256;   // the SHA-256 of the file's bytes as they went there
};

struct TRegData {
    HKEY Root = nullptr;
    std::wstring Key;
    std::wstring ValueName;
    std::wstring Data;       // the command line
    std::wstring FilePath;   // the program the command line names
    DWORD ValueType = REG_SZ;   // the value's type as it was
    // The value's data as stored, read at the moment it was disabled; empty in records of earlier
    // versions (then Data is written back).
    std::string Bytes;
};

struct TScheduleTaskInfo {
    std::wstring TaskName;
    std::wstring FileName;   // program of the task's action
    std::wstring Par;        // its arguments
    // The task's whole definition (the scheduler's XML) kept when it was taken out, so that it comes
    // back as it was; empty when the scheduler could not give it.
    std::wstring Xml;
    // The task was switched off where it stands (its definition could not be read back, so it was
    // not deleted): turning it on switches it on again.
    bool DisabledInPlace = false;
    // The record is one the user confirmed (see uChangeRecords::ConfirmRecord): the task comes back
    // from its program and arguments only, with the user's own account and normal rights; its
    // definition, which names its own account and run level, is not used.
    bool OwnRightsOnly = false;
};

struct TStartupItem {
    std::wstring Name;
    std::wstring Description, Company, Product, Version;
    TSoftRateInfo Rating;
    std::int64_t BootTime = kBootTimeUnknown;
    std::int32_t Kind = kKindRegistry;
    TFileLnkInfo Link;
    TRegData Reg;
    TScheduleTaskInfo Task;
    bool Enabled = true;
    std::int32_t Level = 0;
    std::int32_t Tag = 0;    // the page's own use
    // The section of its record in the settings files (empty while it has none).
    std::wstring Record;
    // Its record was sealed by an earlier build's key: not switched on until the user confirms it
    // (TStartupHelper::ConfirmItem).
    bool NeedsConfirmation = false;
};

// What is read from a shortcut.
struct TShellLink {
    std::wstring Path, Arguments, Description, WorkingDirectory, IconLocation;
    std::int32_t IconIndex = 0;
    std::int32_t ShowCmd = 0;
    std::uint16_t HotKey = 0;
};

struct THistoryItem {
    std::wstring Name;
    std::wstring DisplayName;
    bool IsService = false;
    std::wstring Description;
    std::wstring Company;
    std::int32_t Kind = kKindRegistry;
    TFileLnkInfo Link;
    TRegData Reg;
    TScheduleTaskInfo Task;
    double OptDate = 0;
    // The section of the record in the history file.
    std::wstring Record;
    // Sealed by an earlier build's key: not followed until the user confirms it (ConfirmItem).
    bool NeedsConfirmation = false;
};

// Why the last restore or enable did not happen.
// rfNoRecord: the change was refused because its record could not be written (see also
// uChangeRecords::SealKeyProblem); rfUnverified: the record (or the file it names) is not as this
// program wrote it; rfChanged: a value was written again between its record and its removal and was
// left as it is.
enum TRestoreFailure { rfNone = 0, rfExists = 1, rfFailed = 2, rfNoRecord = 3, rfUnverified = 4, rfChanged = 5 };

// The section a record of the item is kept under: its kind and its full identity (root, key and
// value name; folder and file name; task name; service name), so that two items of one name never
// share a record; encoded (see uChangeRecords::EncodeText), so that any name round-trips. Records
// written by earlier versions were kept under the bare name and are read as they are.
std::wstring RecordKey(const TStartupItem& item);
std::wstring ServiceRecordKey(const std::wstring& serviceName);
// True when the task is the suite's own logon task of the tray program, by the names the program
// itself gives that task.
bool IsOwnTrayTask(const std::wstring& taskName);
// The definition of a task in the form kept in a settings file (one line) and back.
std::wstring EncodeRecordText(const std::wstring& text);
std::wstring DecodeRecordText(const std::wstring& text);

// ---- Routines ------------------------------------------------------------------------------

// The type of an existing value (REG_NONE when it does not exist or the key does not open).
DWORD RegStartupValueType(HKEY root, const std::wstring& key, const std::wstring& valueName);
bool RegStartupValueExists(HKEY root, const std::wstring& key, const std::wstring& valueName);
// True when the value does not exist or was deleted; false when the key does not open.
bool RegDeleteStartupValue(HKEY root, const std::wstring& key, const std::wstring& valueName);
// Opens the key (created when missing) and writes Data as a string; true when written.
bool RegWriteStartupValue(HKEY root, const std::wstring& key, const std::wstring& valueName,
                          const std::wstring& data, DWORD type = REG_SZ);
// Writes the bytes as the value's data with the given type (the key created when missing).
bool RegWriteStartupBytes(HKEY root, const std::wstring& key, const std::wstring& valueName, DWORD type,
                          const std::string& bytes);
// The bytes of a shortcut file to Target (with Arguments when not empty, working directory Target's
// folder), made in memory; empty when the shell cannot make one.
std::string ShortcutBytes(const std::wstring& target, const std::wstring& arguments);
// The target and arguments of the shortcut file whose bytes are given; false when they cannot be read.
bool ReadShortcutBytes(const std::string& bytes, std::wstring& target, std::wstring& arguments);
// The account this process runs as ("DOMAIN\name"); empty when it cannot be read.
std::wstring OwnAccountName();
// Loads and resolves the shortcut without user interface and reads it; throws std::runtime_error.
void ReadShortcut(const std::wstring& linkPath, TShellLink& link);
// Logon tasks through Task Scheduler 1.0 and 2.0.
bool CreateLogonTask1(const std::wstring& name, const std::wstring& program, const std::wstring& arguments);
bool CreateLogonTask2(const std::wstring& name, const std::wstring& program, const std::wstring& arguments);
// The name contains one of the product's own titles.
bool IsOwnProductName(const std::wstring& name);
// Windows 10 or later (RtlGetVersion major above 9, through the OS-facts provider).
bool IsWin10OrLater();

// The rating record of a program: the rating fields cleared, ProductId and SubId "0", TypeId as
// given (0 startup item, 1 service). When the program exists: its path, ProductName (programName,
// else the file name without extension), Introduction (description), ProductVersion, Mark and Key.
void FillSoftRateInfo(TSoftRateInfo& rating, const std::wstring& programPath, const std::wstring& programName,
                      const std::wstring& description, const std::wstring& version, std::int32_t typeId);
// Mark: lower-case hexadecimal MD5 of the UTF-8 bytes of a product name; Key: the same of the name
// followed by the product word.
std::wstring RatingMarkOf(const std::wstring& productName);
std::wstring RatingKeyOf(const std::wstring& productName);

// ---- Startup sources -------------------------------------------------------------------------

// The two startup folders (the user's and the common one) from the one source of places: each
// known folder's default path, never the user's redirection, the user's below the profile folder and
// each judged where it leads now. Each with a trailing "\". A folder that is refused is left out, and
// added to LeftOut as "path|reason" when it is given.
std::vector<std::wstring> StartupFolders(std::vector<std::wstring>* leftOut = nullptr);
// True when Root\Key is one of the listed run keys (any value) or one of the single-value sources
// with its own value name ("load" or "run").
bool IsStartupValueSource(HKEY root, const std::wstring& key, const std::wstring& valueName);
// True when Folder is one of StartupFolders and LinkName a plain file name in it.
bool IsStartupFolderEntry(const std::wstring& folder, const std::wstring& linkName);
// Opens one of StartupFolders at the time of use, on itself, and holds it (not renamed or replaced
// while held). Refused when it is a link or a link lies on the way, and unless its final path is the
// user's startup folder lying below the user's profile, or the common one the machine's known folder
// names (a value any process of the user can write does not lead elsewhere).
bool OpenStartupFolder(const std::wstring& folder, PathAtUse::THeld& out);

// ---- Engines ---------------------------------------------------------------------------------

class TStartupHelper;

class TStartupWorkThread : public classlib::TThread {
public:
    explicit TStartupWorkThread(TStartupHelper* owner) : owner_(owner) {}
    ~TStartupWorkThread() override { Stop(); }
protected:
    void Execute() override;
private:
    TStartupHelper* owner_;
};

class TStartupHelper {
public:
    using TNotifyEvent = std::function<void(TStartupHelper* sender)>;

    // The three files stay the caller's and must outlive the engine; each may be null. Disabled
    // files that are not shortcuts go to the folder "StartupBackup" beside the disabled-items store.
    TStartupHelper(classlib::TMemIniFile* startupItemsIni, classlib::TMemIniFile* historyIni,
                   classlib::TMemIniFile* bootTimeIni);
    ~TStartupHelper();   // stops and joins a running worker first
    TStartupHelper(const TStartupHelper&) = delete;
    TStartupHelper& operator=(const TStartupHelper&) = delete;

    void Refresh();
    int GetCount() const { return static_cast<int>(Items.size()); }
    TStartupItem* GetItem(int index) const;
    // Disable or enable the item, or (Delete) remove it from the list and the disabled store. The
    // answer says whether the change was really made; a removal that failed leaves the item where it was.
    bool SetItemState(TStartupItem* item, bool disable, bool del);
    // A removed item, owned by the caller from SetItemState on.
    std::unique_ptr<TStartupItem> TakeRemoved() { return std::move(removed_); }
    // Why the last SetItemState that turned an item on did not.
    TRestoreFailure LastFailure = rfNone;
    // What the item's record puts back, as the user is shown it before confirming the record (a task
    // with the user's own account and normal rights, see TScheduleTaskInfo::OwnRightsOnly).
    uChangeRecords::TPutBack PutBackOf(const TStartupItem& item) const;
    // The user confirmed a disabled item that needs it, having been shown Shown: when that is still
    // what its record puts back, the record is sealed with the current key and saved (see
    // uChangeRecords::ConfirmRecord). True when it was; the item can then be switched on.
    bool ConfirmItem(TStartupItem* item, const uChangeRecords::TPutBack& shown);

    bool Busy() const { return busy_; }
    bool Threaded = true;
    TNotifyEvent OnBegin;
    TNotifyEvent OnEnd;
    // Where disabled files are kept (with a trailing "\").
    std::wstring BackupFolder;
    // Where the records of changes under way are kept (with a trailing "\"); empty: no change is made.
    std::wstring JournalFolder;

    // The startup folders the last listing left out, "path|reason" (see StartupFolders).
    std::vector<std::wstring> LeftOutPlaces;

    // Tests only: called at the steps of a change ("recorded", "changed", "stored", "done").
    static void (*StepHook)(const char* step);

private:
    friend class TStartupWorkThread;
    void RefreshWork(classlib::TThread* worker);
    void Fire(const TNotifyEvent& event, classlib::TThread* worker);
    void ReadSingleValues();
    void ReadRunKeys();
    void ReadStartupFolders();
    void ReadTasks();
    void ReadBootTimes();
    void ReadDisabledItems();
    bool RestoreState(TStartupItem& item);
    bool TakeOut(TStartupItem& item, bool toHistoryOnly);
    void EraseRecords(const TStartupItem& item);

    std::vector<std::unique_ptr<TStartupItem>> Items;
    classlib::TMemIniFile* HistoryIni;
    classlib::TMemIniFile* StartupItemsIni;
    classlib::TMemIniFile* BootTimeIni;
    bool win10_ = false;
    std::atomic<bool> busy_{false};
    std::unique_ptr<TStartupWorkThread> worker_;
    std::unique_ptr<TStartupItem> removed_;
};

class THistoryHelper {
public:
    using TNotifyEvent = std::function<void(THistoryHelper* sender)>;

    THistoryHelper(classlib::TMemIniFile* historyIni, classlib::TMemIniFile* startupItemsIni);
    void Load();
    int GetCount() const { return static_cast<int>(Items.size()); }
    THistoryItem* GetItem(int index) const;
    // Undoes one entry. True when it was put back; then its sections are erased from both files and
    // the entry leaves the list. A restore that failed keeps the entry and its sections, and
    // LastFailure says why (rfExists: an item of that name exists now and was left alone).
    bool RestoreItem(THistoryItem* entry);
    TRestoreFailure LastFailure = rfNone;
    // What the entry's record puts back, as the user is shown it before confirming the record.
    uChangeRecords::TPutBack PutBackOf(const THistoryItem& entry) const;
    // The user confirmed an entry that needs it, having been shown Shown: when that is still what its
    // record puts back, the record is sealed with the current key and saved. True when it was; the
    // entry then no longer needs confirmation.
    bool ConfirmItem(THistoryItem* entry, const uChangeRecords::TPutBack& shown);

    bool Busy() const { return busy_; }
    TNotifyEvent OnBegin;
    TNotifyEvent OnEnd;
    // Where disabled files are kept and where the records of changes under way are (see TStartupHelper).
    std::wstring BackupFolder;
    std::wstring JournalFolder;

private:
    std::vector<std::unique_ptr<THistoryItem>> Items;
    classlib::TMemIniFile* HistoryIni;
    classlib::TMemIniFile* StartupItemsIni;
    bool busy_ = false;
};

// Folder "StartupBackup\" beside the given settings file; empty without a file name.
std::wstring DefaultBackupFolder(const classlib::TMemIniFile* startupItemsIni);
// Folder "StartupRecords\" beside the given settings file; empty without a file name.
std::wstring DefaultJournalFolder(const classlib::TMemIniFile* startupItemsIni);
// Takes up what a killed run left: each journal file whose item is still in place is dropped, each
// other one is entered in the store (or, for a removal, the history) and the history; the
// settings files' abandoned temporary copies go. Journal files whose entry could not be saved stay.
void TakeUpJournal(classlib::TMemIniFile* startupItemsIni, classlib::TMemIniFile* historyIni,
                   const std::wstring& journalFolder);
// Moves a backup back to Target (never over an existing file). Backup must be a file directly in the
// backup folder as both are resolved now (no link), and its bytes must have the SHA-256 given: the
// file is opened once without write or delete sharing, hashed, and that very file is moved (or,
// where it cannot be renamed, its bytes as read are written to Target). True when moved.
bool MoveFromBackup(const std::wstring& backup, const std::wstring& backupFolder, const std::wstring& target,
                    const std::wstring& sha256);

}  // namespace uStartupHelper
