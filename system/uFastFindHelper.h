// The engine behind the large-file finder and the clean by file type: lists the local fixed and
// removable drives that carry NTFS or FAT, reads one drive at a time with the raw volume scanner of
// its file system on a worker thread, filters what the scanner found by the caller's options, and
// later deletes or shreds the items left checked.
//
// Only files in use with an absolute path on the scanned drive become items, and a name holding a
// path separator, a colon, NUL, or that is "." or "..", never does: an item names exactly the file
// that was found. The delete pass deletes only checked items whose path is still of that form, each
// through one handle opened on the file itself.
#pragma once
#include <windows.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/DateUtils.h"
#include "public/FileSystemSeam.h"
#include "public/pubfun.h"
#include "system/DiskScaner.h"

namespace uFastFindHelper {

using DiskScaner::TDiskObject;
using NewDefines::TFileInfo;

// The message sent to the page's window, and its wParam values.
constexpr UINT WM_FASTFIND = 1424;
constexpr WPARAM ffScanStarted = 1425;
constexpr WPARAM ffError = 1427;      // lParam: one of the ffError... codes below
constexpr WPARAM ffScanDone = 1429;   // also after a stop
constexpr WPARAM ffDeleteStarted = 1430;
constexpr WPARAM ffDeleteDone = 1431; // posted
constexpr LPARAM ffErrorScan = 2, ffErrorNoDrive = 3, ffErrorFreeScanner = 4, ffErrorFilter = 5;

// Results of ScanDrive.
constexpr int ffStarted = 0, ffNotScannable = 1, ffBusy = 2, ffUnknownDrive = 3;

struct TExclusion {
    int Kind = 0;        // 0 folder (the folder and everything inside it), 1 file (whole path), anything else a mask
    std::wstring Text;
};

struct TFindOptions {
    bool Filtered = true;
    // Every file inside one of these folders is taken, unless an exclusion or the system-file test
    // keeps it out, as it keeps out a file a mask takes.
    std::vector<std::wstring> IncludeFolders;
    std::optional<std::vector<std::wstring>> Masks;   // unset: no entry passes the mask test
    std::vector<TExclusion> Exclusions;
    bool TakeEmptyFiles = false;
    bool CheckShortcuts = false;
    // Folders to include and masks may come from files that every process of the user can write,
    // while the program that deletes what is listed runs with administrator rights. Set, an entry that
    // only an include folder or a mask outside OwnMasks took is listed unticked unless its folder lies
    // inside this one (the user's own profile folder, where the user could change it anyway): the user
    // ticks what else is to go. Unset: every entry is listed ticked.
    std::optional<std::wstring> TrustedPlace;
    std::vector<std::wstring> OwnMasks;   // the program's own masks (compared without regard to case)
};

struct TFileItem {
    std::wstring Name;
    std::wstring Folder;   // with a trailing backslash
    bool Checked = true;
    int64_t Size = 0;
    classlib::TDateTime CreationTime = 0, AccessTime = 0, ChangeTime = 0;   // local time
    std::wstring Mask;     // the mask that took the item; "*.*" for folders, empty and broken shortcuts
    std::wstring Extra1, Extra2;
    // What the scan saw of the file: the delete pass deletes it only while it is still this file.
    FileSystemSeam::TFileIdentity Identity;
    bool IsFolder = false;   // the scan listed a folder (never deleted: it stays listed)
};

// The NTFS file reference of a scanned entry, as the file's ID reads on an open handle: the record
// number in the low 48 bits, the record's sequence number in the high 16.
inline uint64_t NtfsFileReference(const NewDefines::TFileInfo& e) {
    return (static_cast<uint64_t>(e.RecordNumber) & 0xFFFFFFFFFFFFull) | (static_cast<uint64_t>(e.Sequence) << 48);
}

// A checked file the last delete pass did not remove now, and why.
struct TDeleteFailure {
    std::wstring Path;
    std::wstring Reason;
};

class TScanHelper {
public:
    explicit TScanHelper(HWND wnd);
    ~TScanHelper();
    TScanHelper(const TScanHelper&) = delete;
    TScanHelper& operator=(const TScanHelper&) = delete;

    bool BuildTree = false;
    const TFindOptions* Options = nullptr;   // not owned; set before each scan
    HWND Wnd;
    std::atomic<int> State{0};               // 0 idle, 1 reading a volume, 2 filtering, 3 deleting
    std::vector<std::unique_ptr<TDiskObject>> Drives;
    TDiskObject* CurrentDrive = nullptr;
    std::atomic<bool> Stopped{false};
    bool Shred = false;
    std::atomic<int> FilterPosition{0};
    int64_t FoundSize = 0;
    std::atomic<DWORD> DeletedCount{0};
    int64_t MinSize = 0;
    // A drive whose volume cannot be read raw is walked folder by folder instead of refused.
    bool WalkUnreadable = false;
    // What the last delete pass did: files removed now, the bytes that freed (a file's data counted
    // once, when its last name goes), and checked files that could not be removed now (scheduled for
    // the next start, or left listed when even that failed).
    int64_t HandledCount = 0, FreedSize = 0, FailedCount = 0;
    // Of the failed ones, those scheduled for deletion at the next start.
    int64_t ScheduledCount = 0;
    // The failures of the last delete pass. A file that changed since the scan stays listed, unticked.
    std::vector<TDeleteFailure> Failures;

    // True when the options keep the entry out of every result: an entry of the volume's system
    // files, or one an exclusion names. Folder exclusions compare whole path components.
    static bool IsExcluded(const TFindOptions& options, const TFileInfo& entry);
    // True when a file in Folder (with its trailing backslash) lies inside one of the folders.
    static bool InIncludedFolder(const TFindOptions& options, const std::wstring& folder);
    // Whether an entry of Folder is listed ticked (see TFindOptions.TrustedPlace): Mask the mask of
    // Masks that took it, null when an include folder took it.
    static bool ListedTicked(const TFindOptions& options, const std::wstring& folder, const std::wstring* mask);
    // Deletes one listed file (by its identity), plainly or shredded; Reason says why it was not,
    // Freed whether its data went with it (not for a name of a file that other hard links keep).
    static pubfun::TListedDelete DeleteItemFile(const TFileItem& item, bool shred, std::wstring* reason = nullptr,
                                                bool* freed = nullptr);

    // Adds the fixed and removable drives that carry NTFS or FAT (not exFAT) and are not listed yet.
    void LoadDrives();
    int GetDriveCount() const { return static_cast<int>(Drives.size()); }
    TDiskObject* GetDrive(int index) const;
    TDiskObject* FindDrive(wchar_t letter) const;

    // Starts reading a drive on the worker: ffStarted, ffNotScannable (its volume cannot be read raw
    // and WalkUnreadable is off), ffBusy (a pass is running) or ffUnknownDrive.
    int ScanDrive(wchar_t letter);
    // The places the walk of the current drive left out, "path|reason" (none for a drive read raw);
    // read once its scan is done.
    std::vector<std::wstring> LeftOutPlaces() const;
    // Stops a scan or filter pass and waits for the worker, which still sends ffScanDone. A delete
    // pass is waited for, not stopped.
    void Stop();
    int GetProgress() const;
    int GetItemCount() const { return static_cast<int>(Items.size()); }
    TFileItem* GetItem(int index) const;
    void RemoveItem(TFileItem* item);
    void ClearItems();
    // Starts the delete pass on the worker; false when a pass is running.
    bool DeleteChecked();
    DWORD GetDeletedCount() const { return DeletedCount; }
    // Waits for the workers to end, answering the messages they send meanwhile. Not to be called
    // while answering one of those messages.
    void WaitForWorker();

    // True for a name that can stand as the last part of a path (no separator, colon or NUL; not
    // "." or "..").
    static bool IsPlainName(std::wstring_view name);
    // True for "X:\" followed by names that each pass IsPlainName.
    static bool IsAbsoluteFilePath(std::wstring_view path);

private:
    std::vector<TFileItem*> Items;   // owned
    HANDLE thread_ = nullptr;
    std::vector<std::wstring> leftOut_;   // what the last walk left out (under the scanner lock)
    std::vector<HANDLE> retired_;   // workers that sent their last message, not yet waited for
    int mode_ = 0;

    static DWORD WINAPI ThreadMain(void* self);
    bool StartWorker(int mode);
    void ScanPass();
    void FilterPass();
    void DeletePass();
    // The mask that takes the entry; nothing when it is not taken.
    // ByMask is set when one of the options' masks took the entry (not the empty-file or shortcut test).
    std::optional<std::wstring> MaskTest(const TFileInfo& entry, int64_t& size, bool* byMask = nullptr);
    bool TakeEntry(const TFileInfo& entry, const std::wstring& mask, int64_t size, bool ticked = true);
    bool IsListable(const TFileInfo& entry) const;
    void Notify(WPARAM what, LPARAM value = 0);
};

}  // namespace uFastFindHelper
