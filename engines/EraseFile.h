// Secure erase: the tree of files and folders to destroy, the eraser and its worker. A file is
// overwritten with random data, flushed, renamed ten times, truncated and deleted; folders are
// emptied that way and removed. Links (junctions, symbolic links) are removed as links and never
// entered or written through.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace classlib { class TThread; }

namespace EraseFile {

enum TEraseState : std::int32_t { esNone = 0, esErased = 1, esInUse = 2, esCancelled = 3, esWorking = 4 };

struct TDirFileInfo {
    std::wstring Name;
    std::wstring Path;
    // Where Path led when it was listed (its final path, read through a handle); the shred goes
    // ahead only where the object still is there. Empty: Path as written.
    std::wstring FinalPath;
    std::wstring StatusText;
    bool IsFolder = false;
    std::int32_t ChildCount = 0;
    bool Checked = false;
    std::int64_t Size = 0;
    std::int32_t State = esNone;
    std::int32_t FailCount = 0;
    // Set by the erase when only the name went (a link, or a file whose data other hard links
    // keep): nothing was overwritten.
    bool NameOnly = false;
    std::vector<std::unique_ptr<TDirFileInfo>> Children;
};

// The named data streams of a file (the unnamed one is the file's data itself). The system calls
// unless a test sets others.
struct TNamedStream {
    std::wstring Name;        // as the system lists it: ":name:$DATA"
    std::int64_t Size = 0;
};
class IStreamAccess {
public:
    virtual ~IStreamAccess() = default;
    // The named data streams of the opened file; false when they cannot be told (then the file is
    // not taken as destroyed). A volume without named streams answers true with none.
    virtual bool ListStreams(void* file, const std::wstring& path, std::vector<TNamedStream>& streams) = 0;
    // Opens one named stream of the opened file for writing, relative to that handle (never again
    // by the file's name); INVALID_HANDLE_VALUE when it cannot.
    virtual void* OpenStream(void* file, const std::wstring& path, const TNamedStream& stream) = 0;
};
std::shared_ptr<IStreamAccess> StreamAccess();
// Replaces the stream access; nullptr restores the system calls. Tests only.
void SetStreamAccess(std::shared_ptr<IStreamAccess> access);

class TFileList {
public:
    TFileList() = default;
    TFileList(const TFileList&) = delete;
    TFileList& operator=(const TFileList&) = delete;

    static std::unique_ptr<TDirFileInfo> NewItem();
    // Appends the item (without the lock) with the final path its path leads to now; Missing tells
    // whether its path exists.
    int AddItem(std::unique_ptr<TDirFileInfo> item);
    void DeleteItem(const TDirFileInfo* item);
    bool ContainsPath(const std::wstring& path);
    void RemoveUnchecked();
    // Drops unchecked items and lists the contents of every folder item, at every depth. Links are
    // not entered, and entries that are protected folders are left out.
    void ExpandFolders();
    bool AllErased() const;
    void Clear();
    int GetCount() const { return static_cast<int>(Items.size()); }
    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }

    std::vector<std::unique_ptr<TDirFileInfo>> Items;
    std::int32_t Count = 0;       // entries counted by the last expansion
    std::int32_t FileCount = 0;   // files counted by it
    bool Missing = false;
    std::int64_t TotalSize = 0;

private:
    friend class TEraseFile;
    std::recursive_mutex lock_;
};

class TEraseFile {
public:
    using TNotifyEvent = std::function<void(TEraseFile* sender)>;
    using TProgressEvent = std::function<void(std::int32_t total, std::int32_t number, bool topLevel, TDirFileInfo* item)>;
    using TCancelEvent = std::function<void(std::int32_t number)>;
    using TItemDoneEvent = std::function<void(TDirFileInfo* item, bool erased)>;

    TEraseFile();
    // Stops a running worker and waits for it.
    ~TEraseFile();
    TEraseFile(const TEraseFile&) = delete;
    TEraseFile& operator=(const TEraseFile&) = delete;

    // Raises OnStart; with an empty list also OnEnd at once. Else threaded: a new worker erases the
    // list; not threaded: erases the top-level files here, pumping messages between them.
    void EraseList(TFileList* list);
    void Cancel() { Cancelled = true; }
    // Waits until a running worker ended (handling sent messages meanwhile).
    void WaitFor();

    // One file: overwrite (its data and every named stream), flush, ten renames, truncate, delete,
    // all through one handle opened on the file itself. True when the name is gone (also when nothing was there: "not found" only);
    // false when cancelled or when it could not be opened, read, truncated or deleted. A link or a
    // file with more than one hard link loses only its name, nothing is written and nameOnly is set;
    // only a destroyed file adds to ErasedCount. The handle that shreds must show the object at
    // finalPath (the path as written when empty): a parent swapped for a link since it was listed
    // is left alone (false).
    bool EraseOneFile(const std::wstring& path, bool* nameOnly = nullptr, const std::wstring& finalPath = {});
    // The overwrite step alone: the file opened exclusively and written with random 4096-byte
    // blocks from its start up to the next multiple of 4096 bytes, then flushed. False when it
    // cannot be opened or written, and for a link or a hard-linked file.
    bool OverwriteFile(const std::wstring& path);

    std::atomic<bool> Busy{false};   // written by the worker, read by the window
    std::int32_t Passes = 1;
    std::atomic<bool> Cancelled{false};
    TNotifyEvent OnStart, OnEnd, OnFolder;
    TProgressEvent OnProgress;
    TCancelEvent OnCancel;
    TItemDoneEvent OnItemDone;
    bool Threaded = false;
    std::int64_t TotalSize = 0;
    TFileList* List = nullptr;
    std::atomic<std::int32_t> FailedCount{0};
    std::atomic<std::int32_t> ErasedCount{0};

    // The worker's body.
    void EraseAll();

private:
    bool OverwriteOpened(void* handle, std::int64_t size);
    // Every named data stream of the opened file overwritten; false when one could not be (or the
    // streams could not be listed).
    bool OverwriteNamedStreams(void* handle, const std::wstring& path);
    void ComputeListSizes();
    void EraseFolder(TDirFileInfo& folder, std::int32_t& number);
    void EraseFileItem(TDirFileInfo& item, std::int32_t& number, bool topLevel);
    void EraseInCaller();

    std::unique_ptr<classlib::TThread> worker_;
};

}  // namespace EraseFile
