// The registry cleaner: removes the ticked findings of a registry scan. It first exports every
// affected key once into a .reg backup in the data folder's Backup folder (when asked to), then
// deletes values and keys from the last finding to the first, appends each failure to Errorlog.txt,
// keeps the failed entries and the counters, and reports to one window with sent messages 1126
// (public/Messages.h). Runs on its own worker thread or on the caller's thread.
//
// When a backup was asked for and no complete backup file could be written (a key that is there
// could not be saved in full, or its record could not be written: RegBackupRecords), nothing is
// removed: every ticked entry fails, is listed and logged, and BackupName is empty.
//
// A finding that records what the scan saw (TResultData::HasSeen) is removed only while its value
// or key still reads the same, through the handle that compared it; one that changed stays and
// fails ("Changed since the scan: kept."). A finding without that record is removed as it is.
//
// Every run that sent its start message ends with its end message, and its counts add up:
// ProcessedCount = RemovedSafeCount + RemovedUnsafeCount + GoneCount + FailedCount.
#pragma once
#include <windows.h>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "engines/RegScanTypes.h"

namespace classlib {
class TThread;
}

namespace RegCleaner {

class TCleanThread;

// Starts the clean's worker (TThread::Start by default, which throws when no thread can be made).
// Tests replace it to see a refused start; nullptr restores the default.
using ThreadStarter = std::function<void(classlib::TThread&)>;
void SetThreadStarter(ThreadStarter starter);

class TRegCleaner {
public:
    TRegCleaner();
    ~TRegCleaner();                       // waits for a running clean to end
    TRegCleaner(const TRegCleaner&) = delete;
    TRegCleaner& operator=(const TRegCleaner&) = delete;

    // ---- Settings (set them while no clean runs) ----
    HWND Window = nullptr;
    bool MakeBackup = true;
    bool Threaded = false;
    std::wstring DataFolder;              // gets a trailing backslash when a clean starts
    // The findings to work on; the records stay owned by the caller and must outlive the clean.
    void SetEntries(const std::vector<TResultData*>& list) { entries_ = list; }
    const std::vector<TResultData*>& Entries() const { return entries_; }

    // ---- Job ----
    // Nothing happens when DataFolder is not an existing folder or a clean runs already.
    void Start();
    bool Busy() const { return busy_.load(); }
    // Waits, handling sent messages, until the running clean thread has ended.
    void WaitFor();

    // ---- Results (final once 2031 was sent) ----
    int32_t ProcessedCount() const { return processed_.load(); }
    int32_t RemovedSafeCount() const { return removedSafe_.load(); }
    int32_t RemovedUnsafeCount() const { return removedUnsafe_.load(); }
    // Entries whose value or key was no longer there, and not because a key this clean removed took
    // it along (those count as removed): nothing to remove, nothing removed.
    int32_t GoneCount() const { return gone_.load(); }
    int32_t FailedCount() const { return failed_.load(); }
    int32_t CleanedCount() const { return cleaned_.load(); }
    int32_t Stage() const { return stage_.load(); }
    TRegData Current() const;
    std::wstring BackupName() const;
    classlib::TStringList FailedEntries() const;

    // ---- Stages (public for the clean thread) ----
    void Run();                           // backup when asked, removal, end message
    // Writes the backup; false when a backup was needed and none was written.
    bool Backup();
    void Clean();
    // Everything ticked fails with this reason (listed and logged): the backup could not be
    // written completely, or the clean could not start.
    void FailAll(const wchar_t* reason);

private:
    enum class TRemoval { Removed, Gone, Failed };
    TRemoval RemoveEntry(const TResultData& entry);
    TRemoval RemoveIfUnchanged(const TResultData& entry);
    // The key the value findings before this one lay in, kept open while the next ones lie in it
    // too (findings come grouped by key); closed before a key is removed and when the clean ends.
    HKEY ValueKey(HKEY root, const std::wstring& key, LONG& rc);
    void CloseValueKey();
    void Fail(const TResultData& entry, const wchar_t* reason);
    void SetCurrent(const TRegData& data);
    void NotifyStarted();
    void NotifyStage();
    void NotifyFinished();
    void Send(WPARAM code, LPARAM value);

    std::vector<TResultData*> entries_;
    std::atomic<bool> busy_{false};
    std::atomic<int32_t> processed_{0}, removedSafe_{0}, removedUnsafe_{0}, gone_{0}, failed_{0}, cleaned_{0}, stage_{0};
    mutable std::mutex lock_;             // Current, BackupName, FailedEntries
    TRegData current_;
    std::wstring backupName_;
    // Findings the backup could not save (a name its text cannot carry): kept, reported by Clean.
    std::set<const TResultData*> refused_;
    classlib::TStringList failedEntries_;
    std::unique_ptr<TCleanThread> thread_;
    struct TValueKey {
        HKEY Root = nullptr;
        std::wstring Key;
        HKEY Opened = nullptr;
    } valueKey_;
};

// The text of an entry in the failure list and the error log: root name, "\", key, and for a value
// "\" and the value name (none for the default value).
std::wstring EntryText(const TResultData& entry);

// The free backup name in Folder (with trailing backslash): Base, or Base followed by " (2)",
// " (3)" ... when a file Base.reg exists.
std::wstring UniqueBackupName(const std::wstring& folder, const std::wstring& base);

// Deletes KeyPath with all subkeys (full access, view rule); false for a blank path or a parent
// that does not open.
bool DeleteKeyPath(HKEY rootKey, const std::wstring& keyPath);
// Deletes one value of Key (never created); false when the key does not open or the deletion fails.
bool DeleteValueAt(HKEY rootKey, const std::wstring& key, const std::wstring& valueName);
// 1 HKCR, 2 HKCU, 3 HKLM, 5 HKU when the key (itself, a registry link not followed) opens for
// reading; 0 otherwise.
int BackupRootCode(HKEY rootKey, const std::wstring& key);

// Appends the five lines of one failure to the log; false when the log is locked or not writable.
bool AppendErrorLog(const std::wstring& fileName, const std::wstring& entryText, const std::wstring& reason);

}  // namespace RegCleaner
