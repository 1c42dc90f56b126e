// The disk-wiping library that lies in the program folder beside Corvane.exe. It lists the local
// drives, counts the deleted entries that a recovery tool could still find (read beneath the file
// system by the raw scanners) and wipes what deleted files left behind:
//   - traces: the deleted entries of the folders that hold them are reused by small files of its own,
//     created and removed again, so that the old names and small contents are overwritten;
//   - free space: filler files written in a folder of its own in the root of the drive until the
//     volume is full (or the byte cap of the settings is reached), flushed and removed through the
//     handles that wrote them, once per pass.
// It never opens a file it did not create (every file it writes is created new), and it works on the
// drive letters the page hands it (the user's confirmed choice), less those the optional settings
// file beside it denies; a letter that is only an alias of a folder (subst) is never wiped. The page hears of the work by the
// messages of the disk-wiping library and reads the drive records, which stay valid for the life of
// the process.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "outside/VuskEraser/EraserDisk.h"
#include "public/Messages.h"
#include "system/DiskScaner.h"
#include "system/EraserLeftovers.h"
#include "system/FatScaner.h"
#include "system/NTFSScanFilesEx.h"
#include "system/uDiskEraserLib.h"

using namespace VuskEraser;

// The binding reads the record where the library writes it.
static_assert(offsetof(TEraserDiskRecord, Letter) == uDiskEraserLib::kDiskLetterOffset);
static_assert(offsetof(TEraserDiskRecord, TotalSize) == uDiskEraserLib::kDiskSize1Offset);
static_assert(offsetof(TEraserDiskRecord, FreeSize) == uDiskEraserLib::kDiskSize2Offset);
static_assert(offsetof(TEraserDiskRecord, DriveType) == uDiskEraserLib::kDiskTypeOffset);
static_assert(offsetof(TEraserDiskRecord, Caption) == uDiskEraserLib::kDiskCaptionOffset);
static_assert(offsetof(TEraserDiskRecord, Checked) == uDiskEraserLib::kDiskCheckedOffset);
static_assert(offsetof(TEraserDiskRecord, EraseDue) == uDiskEraserLib::kDiskPageByteOffset);
static_assert(offsetof(TEraserDiskRecord, FileSystemKind) == uDiskEraserLib::kDiskFsKindOffset);
static_assert(offsetof(TEraserDiskRecord, State) == uDiskEraserLib::kDiskStateOffset);
static_assert(offsetof(TEraserDiskRecord, DeletedCount) == uDiskEraserLib::kDiskDeletedOffset);
static_assert(offsetof(TEraserDiskRecord, Analysed) == uDiskEraserLib::kDiskAnalysedOffset);
static_assert(offsetof(TEraserDiskRecord, BusyFrame) == uDiskEraserLib::kDiskFrameOffset);
static_assert(offsetof(TEraserDiskRecord, ManyThreshold) == uDiskEraserLib::kDiskManyOffset);
static_assert(offsetof(TEraserDiskRecord, SomeThreshold) == uDiskEraserLib::kDiskSomeOffset);
static_assert(offsetof(TEraserDiskRecord, StatusText) == uDiskEraserLib::kDiskStatusTextOffset);

namespace {

constexpr int kSomeRecoverable = 10, kManyRecoverable = 500;
constexpr DWORD kChunk = 1u << 20;                     // bytes per write
constexpr std::int64_t kFillerFileLimit = 1LL << 30;   // below the FAT32 file size limit
constexpr int kMaxTraceFiles = 20000;                  // small files per folder, at most

struct TDisk {
    TEraserDiskRecord Rec{};
    std::wstring Caption;
};

struct TLibrary {
    std::mutex lock;                  // guards disks (the records themselves are never freed)
    std::vector<TDisk*> disks;
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<bool> busy{false};    // a run or an analysis owns the worker
    std::atomic<int> step{esNone};
    std::atomic<int> action{eaIdle};
    std::atomic<TDisk*> current{nullptr};
};

// Never destroyed: the page keeps pointers to the records, and a worker may still run at exit.
TLibrary& Lib()
{
    static TLibrary* lib = new TLibrary;
    return *lib;
}

void Notify(unsigned message, WPARAM w = 0, LPARAM l = 0)
{
    if (HWND h = Lib().window.load()) PostMessageW(h, message, w, l);
}

std::wstring LibraryFolder()
{
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&Lib), &self);
    wchar_t path[MAX_PATH * 2] = {};
    const DWORD n = GetModuleFileNameW(self, path, MAX_PATH * 2);
    std::wstring p(path, n);
    const size_t slash = p.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1);
}

struct TSettings {
    std::wstring denied;   // upper-case letters
    std::int64_t cap = kNoWriteLimit;
};

TSettings ReadSettings()
{
    TSettings s;
    const std::wstring file = LibraryFolder() + kSettingsFile;
    wchar_t buf[256] = {};
    GetPrivateProfileStringW(kSettingsSection, L"DeniedDrives", L"", buf, 256, file.c_str());
    for (const wchar_t* c = buf; *c; ++c) {
        const wchar_t u = static_cast<wchar_t>(towupper(*c));
        if (u >= L'A' && u <= L'Z' && s.denied.find(u) == std::wstring::npos) s.denied += u;
    }
    GetPrivateProfileStringW(kSettingsSection, L"MaxWriteBytes", L"", buf, 256, file.c_str());
    wchar_t* end = nullptr;
    const long long cap = std::wcstoll(buf, &end, 10);
    if (end != buf && *end == 0 && cap > 0) s.cap = cap;
    return s;
}

// A letter made by subst names a folder of another volume, not a volume: its device is "\??\<path>".
bool IsFolderAlias(wchar_t letter)
{
    const wchar_t name[3] = {letter, L':', 0};
    wchar_t target[1024] = {};
    if (!QueryDosDeviceW(name, target, 1024)) return false;
    return wcsncmp(target, L"\\??\\", 4) == 0;
}

// Removes what a run cut short by a power loss left in the root of the drive (EraserLeftovers): only
// on a drive the settings permit and that is a volume, not a folder alias.
void RemoveLeftFillers(wchar_t letter)
{
    const TSettings settings = ReadSettings();
    if (settings.denied.find(static_cast<wchar_t>(towupper(letter))) != std::wstring::npos) return;
    if (IsFolderAlias(letter)) return;
    EraserLeftovers::RemoveIn(std::wstring(1, letter) + L":\\");
}

// Lists the fixed and removable drives; a drive seen before keeps its record (the page holds it).
void RefreshDisks()
{
    TLibrary& lib = Lib();
    const DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (1u << i))) continue;
        const wchar_t letter = static_cast<wchar_t>(L'A' + i);
        const std::wstring root = std::wstring(1, letter) + L":\\";
        const UINT type = GetDriveTypeW(root.c_str());
        if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED) continue;
        if (IsFolderAlias(letter)) continue;
        DiskScaner::TDiskObject facts(letter);
        facts.LoadInfo();
        std::lock_guard<std::mutex> guard(lib.lock);
        TDisk* disk = nullptr;
        for (TDisk* d : lib.disks)
            if (d->Rec.Letter == letter) disk = d;
        if (!disk) {
            disk = new TDisk;
            disk->Rec.Magic = kRecordMagic;
            disk->Rec.Index = static_cast<std::int32_t>(lib.disks.size());
            disk->Rec.Letter = letter;
            disk->Rec.State = dsAnalysed;
            disk->Rec.ManyThreshold = kManyRecoverable;
            disk->Rec.SomeThreshold = kSomeRecoverable;
            std::wstring name = facts.DisplayName;
            if (name.empty()) name = (facts.VolumeLabel.empty() ? L"Local Disk" : facts.VolumeLabel) + L" (" + letter + L":)";
            disk->Caption = name;
            disk->Rec.Caption = disk->Caption.c_str();
            lib.disks.push_back(disk);
        }
        disk->Rec.TotalSize = facts.TotalSize;
        disk->Rec.FreeSize = facts.FreeSize;
        disk->Rec.FileSystemKind = facts.FileSystemKind;
        disk->Rec.DriveType = static_cast<std::int32_t>(type);
    }
}

TDisk* FindDisk(wchar_t letter)
{
    TLibrary& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.lock);
    for (TDisk* d : lib.disks)
        if (d->Rec.Letter == letter) return d;
    return nullptr;
}

// --- Analysis ---------------------------------------------------------------------------------------

// The raw scanner of the drive's volume, scanned; null when the volume cannot be read.
std::unique_ptr<DiskScaner::TDiskScaner> ScanVolume(DiskScaner::TDiskObject& facts)
{
    using DiskScaner::TDiskScaner;
    std::unique_ptr<TDiskScaner> scanner;
    switch (facts.FileSystemKind) {
    case DiskScaner::fskFat12: scanner = TDiskScaner::Create<FatScaner::TFat12Scaner>(&facts, facts.OpenVolume()); break;
    case DiskScaner::fskFat16: scanner = TDiskScaner::Create<FatScaner::TFat16Scaner>(&facts, facts.OpenVolume()); break;
    case DiskScaner::fskFat32: scanner = TDiskScaner::Create<FatScaner::TFat32Scaner>(&facts, facts.OpenVolume()); break;
    case DiskScaner::fskNtfs:
        scanner = TDiskScaner::Create<NTFSScanFilesEx::TNTFSScanFile>(&facts, facts.OpenVolume());
        break;
    default: return nullptr;
    }
    if (!scanner->Prepared_) return nullptr;
    scanner->Scan();
    return scanner;
}

void AnalyseDisk(TDisk& disk)
{
    disk.Rec.State = dsAnalysing;
    Notify(msg::WM_DISKERASE_DISK_CHANGED);
    RemoveLeftFillers(disk.Rec.Letter);
    DiskScaner::TDiskObject facts(disk.Rec.Letter);
    facts.LoadInfo();
    disk.Rec.FileSystemKind = facts.FileSystemKind;
    if (auto scanner = ScanVolume(facts)) {
        disk.Rec.DeletedCount = scanner->DeletedCount;
        disk.Rec.Analysed = 1;
    }
    disk.Rec.State = dsAnalysed;
    Notify(msg::WM_DISKERASE_DISK_CHANGED);
}

DWORD WINAPI AnalyseMain(void*)
{
    TLibrary& lib = Lib();
    std::vector<TDisk*> disks;
    {
        std::lock_guard<std::mutex> guard(lib.lock);
        disks = lib.disks;
    }
    for (TDisk* d : disks) {
        if (lib.stop) break;
        AnalyseDisk(*d);
    }
    lib.action = eaIdle;
    lib.busy = false;
    Notify(msg::WM_DISKERASE_ANALYSE_DONE);
    return 0;
}

// --- Wiping -----------------------------------------------------------------------------------------

enum TFillResult { frFull, frStopped, frCapped, frFailed };

bool DiskFull(DWORD error)
{
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

// The volume has not one free cluster left.
bool NoFreeCluster(wchar_t letter)
{
    const std::wstring root = std::wstring(1, letter) + L":\\";
    DWORD spc = 0, bps = 0, freeClusters = 0, total = 0;
    return GetDiskFreeSpaceW(root.c_str(), &spc, &bps, &freeClusters, &total) && freeClusters == 0;
}

struct TRun {
    std::int64_t cap = 0;
    std::int64_t written = 0;      // over the whole run
    int drives = 1, driveIndex = 0, passes = 1;
    int lastPercent = -1;
    std::vector<std::uint8_t> buffer;

    // The pattern of a pass: random data, then zeros, ones and random data again in turn.
    void Pattern(int pass)
    {
        buffer.assign(kChunk, 0);
        switch (pass % 3) {
        case 0: BCryptGenRandom(nullptr, buffer.data(), kChunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG); break;
        case 1: break;
        default: std::fill(buffer.begin(), buffer.end(), 0xFF); break;
        }
    }
    void Progress(TDisk& disk, int pass)
    {
        const std::int64_t goal = std::max<std::int64_t>(disk.Rec.FreeSize, 1);
        const double inPass = std::min(1.0, double(disk.Rec.BytesWritten - goal * pass) / double(goal));
        const double done = (driveIndex + (pass + std::max(0.0, inPass)) / passes) / drives;
        const int percent = std::clamp(static_cast<int>(done * 100), 0, 100);
        if (percent != lastPercent) {
            lastPercent = percent;
            Notify(msg::WM_DISKERASE_PROGRESS, static_cast<WPARAM>(percent));
        }
    }
};

// Switches compression off for the object (a volume without compression refuses, which is fine).
void MakeUncompressed(HANDLE h)
{
    USHORT format = COMPRESSION_FORMAT_NONE;
    DWORD bytes = 0;
    DeviceIoControl(h, FSCTL_SET_COMPRESSION, &format, sizeof(format), nullptr, 0, &bytes, nullptr);
}

// True when the object is stored compressed (then zeros and ones would occupy no space at all).
bool IsCompressed(HANDLE h)
{
    FILE_BASIC_INFO info{};
    return GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof(info)) &&
           (info.FileAttributes & FILE_ATTRIBUTE_COMPRESSED);
}

// Makes a new file of the name, through the maker given: the filler folder of the run, or a folder
// whose deleted entries are overwritten. The file is uncompressed and removed when its handle closes;
// one that stays compressed is closed (so removed) and refused with ERROR_INVALID_FUNCTION.
using TMaker = std::function<HANDLE(const std::wstring& name)>;

HANDLE CreateFiller(const TMaker& make, const std::wstring& name)
{
    HANDLE h = make(name);
    if (h == INVALID_HANDLE_VALUE) return h;
    MakeUncompressed(h);
    if (IsCompressed(h)) {
        CloseHandle(h);
        SetLastError(ERROR_INVALID_FUNCTION);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// The maker of new files in a folder whose deleted entries are overwritten, held from its opening.
TMaker TraceMaker(const EraserLeftovers::TTraceFolder& folder)
{
    return [&folder](const std::wstring& name) { return folder.NewFile(name); };
}

// The maker of new files in the run's held filler folder.
TMaker HeldMaker(const EraserLeftovers::TFillerFolder& folder)
{
    return [&folder](const std::wstring& name) { return folder.NewFile(name); };
}

// Flushes and closes (so removes) the fillers; false when one could not be flushed or removed.
bool ReleaseFillers(std::vector<std::pair<HANDLE, std::wstring>>& files)
{
    bool ok = true;
    for (auto& [h, path] : files) {
        if (!FlushFileBuffers(h)) ok = false;
        // The disposition is set on the same handle as well, where the flag alone is not honoured.
        FILE_DISPOSITION_INFO info{TRUE};
        SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof(info));
        CloseHandle(h);
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) ok = false;
    }
    files.clear();
    return ok;
}

// One pass over the free space of the drive: fillers until the volume is full.
TFillResult FillFreeSpace(TDisk& disk, TRun& run, int pass, const EraserLeftovers::TFillerFolder& folder)
{
    TLibrary& lib = Lib();
    std::vector<std::pair<HANDLE, std::wstring>> files;
    TFillResult result = frFull;
    lib.action = eaWritingFillers;
    for (int n = 0; result == frFull; ++n) {
        wchar_t name[32];
        swprintf(name, 32, L"fill%05d.tmp", n);
        const std::wstring path = folder.Path() + L"\\" + name;
        HANDLE h = CreateFiller(HeldMaker(folder), name);
        if (h == INVALID_HANDLE_VALUE) {
            // A full volume may have no room left for one more folder entry either; any other
            // reason, for the first filler or a later one, fails the pass.
            const DWORD error = GetLastError();
            if (!DiskFull(error) && !NoFreeCluster(disk.Rec.Letter)) result = frFailed;
            break;
        }
        files.emplace_back(h, path);
        std::int64_t inFile = 0;
        DWORD chunk = kChunk;
        bool full = false;
        while (!full) {
            if (lib.stop) { result = frStopped; break; }
            const std::int64_t room = run.cap - run.written;
            if (room <= 0) { result = frCapped; break; }
            if (inFile >= kFillerFileLimit) break;   // the next file goes on
            const DWORD want = static_cast<DWORD>(std::min<std::int64_t>({chunk, room, kFillerFileLimit - inFile}));
            DWORD done = 0;
            const BOOL ok = WriteFile(h, run.buffer.data(), want, &done, nullptr);
            const DWORD error = ok ? 0 : GetLastError();
            run.written += done;
            disk.Rec.BytesWritten += done;
            inFile += done;
            if (ok && done == want) {
                run.Progress(disk, pass);
                continue;
            }
            // Some file systems answer a full volume with another error: the free space tells.
            if (!ok && !DiskFull(error) && !NoFreeCluster(disk.Rec.Letter)) { result = frFailed; break; }
            // The volume is nearly full: smaller writes fill the clusters that are left.
            if (chunk <= 512) full = true;
            else chunk /= 2;
        }
        if (full) break;
    }
    lib.action = eaRemovingFillers;
    if (!ReleaseFillers(files) && result != frStopped) result = frFailed;
    return result;
}

// Small files of our own, created new in Folder (by the maker given) and removed again: Count of
// them, at most kMaxTraceFiles. A name in use is left alone.
void WriteTraceFiles(TDisk& disk, TRun& run, const std::wstring& folder, const TMaker& make, int count)
{
    TLibrary& lib = Lib();
    std::vector<std::pair<HANDLE, std::wstring>> files;
    const int want = std::min(count, kMaxTraceFiles);
    for (int n = 0; n < want && !lib.stop; ++n) {
        // Nothing more is created once the cap is reached.
        const std::int64_t room = run.cap - run.written;
        if (room <= 0) break;
        wchar_t name[32];
        swprintf(name, 32, L"~VE%05d.TMP", n);
        const std::wstring path = folder + name;
        HANDLE h = CreateFiller(make, name);
        if (h == INVALID_HANDLE_VALUE) {
            if (DiskFull(GetLastError())) break;
            continue;
        }
        files.emplace_back(h, path);
        const DWORD bytes = static_cast<DWORD>(std::clamp<std::int64_t>(room, 0, 512));
        DWORD done = 0;
        if (bytes && WriteFile(h, run.buffer.data(), bytes, &done, nullptr) && done > 0) {
            run.written += done;
            disk.Rec.BytesWritten += done;
            // Only a trace that got bytes counts as overwritten.
            ++disk.Rec.TracesOverwritten;
        }
    }
    ReleaseFillers(files);
}

// Overwrites the traces of deleted entries. Where the scanner tells the folders that hold them (FAT),
// each such folder gets as many small files of our own (short names, one slot each) as deleted
// entries hold slots there, and one more: the file system gives the new entries the slots the deleted
// ones left, so their names, long-name pieces included, are overwritten.
// Elsewhere (NTFS, one table of records for the whole volume) as many small files are made in the
// filler folder, which reuse the free records with their resident contents.
void OverwriteTraces(TDisk& disk, TRun& run, const EraserLeftovers::TFillerFolder& fillerFolder)
{
    TLibrary& lib = Lib();
    lib.action = eaTraces;
    DiskScaner::TDiskObject facts(disk.Rec.Letter);
    facts.LoadInfo();
    auto scanner = ScanVolume(facts);
    if (!scanner) return;
    if (scanner->DeletedByFolder.empty()) {
        if (scanner->DeletedCount > 0)
            WriteTraceFiles(disk, run, fillerFolder.Path() + L"\\", HeldMaker(fillerFolder), scanner->DeletedCount + 1);
        return;
    }
    for (const auto& [folderPath, count] : scanner->DeletedByFolder) {
        if (lib.stop) return;
        if (folderPath.size() < 2 || folderPath[1] != L':') continue;
        std::wstring folder = folderPath;
        if (folder.back() != L'\\') folder += L'\\';
        // Only real folders, never through a link: opened on itself and held while its traces are made
        // in it through that handle (the path may lead elsewhere by then).
        EraserLeftovers::TTraceFolder held;
        if (!held.Open(folder)) continue;
        WriteTraceFiles(disk, run, folder, TraceMaker(held), count + 1);
    }
}

struct TRunArgs {
    std::wstring letters;
    int passes = 1;
};

void Finish(TDisk* disk, int state, int error)
{
    if (disk) {
        disk->Rec.State = state;
        if (error) disk->Rec.LastError = error;
    }
    if (error) Notify(msg::WM_DISKERASE_ERROR, static_cast<WPARAM>(error), disk ? disk->Rec.Letter : 0);
    Notify(msg::WM_DISKERASE_DISK_CHANGED);
}

DWORD WINAPI EraseMain(void* p)
{
    std::unique_ptr<TRunArgs> args(static_cast<TRunArgs*>(p));
    TLibrary& lib = Lib();
    const TSettings settings = ReadSettings();
    TRun run;
    run.cap = settings.cap;
    run.passes = args->passes;
    run.drives = static_cast<int>(args->letters.size());
    Notify(msg::WM_DISKERASE_START);

    // Every letter is checked before anything is written: one refused letter refuses the run.
    std::vector<TDisk*> disks;
    int refusal = 0;
    wchar_t refused = 0;
    for (wchar_t letter : args->letters) {
        TDisk* disk = FindDisk(letter);
        if (settings.denied.find(letter) != std::wstring::npos) refusal = eeNotAllowed;
        else if (IsFolderAlias(letter)) refusal = eeAlias;
        else if (!disk) refusal = eeNoDrive;
        if (refusal) {
            refused = letter;
            break;
        }
        disks.push_back(disk);
    }
    bool completed = false;
    if (refusal) {
        TDisk* disk = FindDisk(refused);
        if (disk) disk->Rec.LastError = refusal;
        Notify(msg::WM_DISKERASE_ERROR, static_cast<WPARAM>(refusal), refused);
    } else {
        completed = true;
        for (size_t i = 0; i < disks.size() && completed; ++i) {
            TDisk& disk = *disks[i];
            run.driveIndex = static_cast<int>(i);
            disk.Rec.BytesWritten = 0;
            disk.Rec.PassesDone = 0;
            disk.Rec.LastError = 0;
            disk.Rec.TracesOverwritten = 0;
            disk.Rec.Passes = run.passes;
            disk.Rec.State = dsErasing;
            lib.current = &disk;
            Notify(msg::WM_DISKERASE_DISK_CHANGED);

            RemoveLeftFillers(disk.Rec.Letter);
            EraserLeftovers::TFillerFolder folder;
            if (!folder.Make(std::wstring(1, disk.Rec.Letter) + L":\\")) {
                Finish(&disk, dsCancelled, eeWriteFailed);
                completed = false;
                break;
            }
            lib.step = esTraces;
            run.Pattern(0);
            OverwriteTraces(disk, run, folder);
            // Temporary files are not this library's to delete.
            lib.step = esFreeSpace;
            DiskScaner::TDiskObject facts(disk.Rec.Letter);
            facts.LoadInfo();
            disk.Rec.FreeSize = facts.FreeSize;
            TFillResult result = frFull;
            for (int pass = 0; pass < run.passes && result == frFull; ++pass) {
                run.Pattern(pass);
                result = FillFreeSpace(disk, run, pass, folder);
                if (result == frFull) disk.Rec.PassesDone = pass + 1;
            }
            const bool removed = folder.Remove();
            facts.LoadInfo();
            disk.Rec.FreeSize = facts.FreeSize;
            if (lib.stop) result = frStopped;
            if (result == frFull && !removed) result = frFailed;
            switch (result) {
            case frFull: Finish(&disk, dsFinished, 0); break;
            case frStopped: Finish(&disk, dsCancelled, 0); break;
            case frCapped: Finish(&disk, dsCancelled, eeCapReached); break;
            case frFailed: Finish(&disk, dsCancelled, eeWriteFailed); break;
            }
            completed = result == frFull;
        }
    }
    lib.current = nullptr;
    lib.action = eaIdle;
    lib.step = completed ? esDone : esNone;
    lib.busy = false;
    Notify(completed ? msg::WM_DISKERASE_FINISHED : msg::WM_DISKERASE_STOP);
    return 0;
}

// Starts the one worker with the step and action it begins with; false while another works.
bool StartWorker(LPTHREAD_START_ROUTINE main, void* arg, int step, int action)
{
    TLibrary& lib = Lib();
    bool expected = false;
    if (!lib.busy.compare_exchange_strong(expected, true)) return false;
    lib.stop = false;
    const int oldStep = lib.step.exchange(step), oldAction = lib.action.exchange(action);
    HANDLE h = CreateThread(nullptr, 0, main, arg, 0, nullptr);
    if (!h) {
        lib.step = oldStep;
        lib.action = oldAction;
        lib.busy = false;
        return false;
    }
    CloseHandle(h);
    return true;
}

}  // namespace

extern "C" {

__declspec(dllexport) int __stdcall InitEraser(HWND window)
{
    Lib().window = window;
    RefreshDisks();
    std::lock_guard<std::mutex> guard(Lib().lock);
    return static_cast<int>(Lib().disks.size());
}

__declspec(dllexport) int __stdcall DiskCount()
{
    std::lock_guard<std::mutex> guard(Lib().lock);
    return static_cast<int>(Lib().disks.size());
}

__declspec(dllexport) void* __stdcall DiskItems(int index)
{
    std::lock_guard<std::mutex> guard(Lib().lock);
    if (index < 0 || index >= static_cast<int>(Lib().disks.size())) return nullptr;
    return &Lib().disks[static_cast<size_t>(index)]->Rec;
}

// Starts a run over the drive letters given (run together, "CD"); 1 started, 0 refused at once
// (a run or analysis is going on, or no letters).
__declspec(dllexport) int __stdcall StartEraseDisk(const wchar_t* letters, int passes)
{
    auto args = std::make_unique<TRunArgs>();
    for (const wchar_t* c = letters; c && *c; ++c) {
        const wchar_t u = static_cast<wchar_t>(towupper(*c));
        if (u >= L'A' && u <= L'Z' && args->letters.find(u) == std::wstring::npos) args->letters += u;
    }
    args->passes = std::clamp(passes, 1, 35);
    if (args->letters.empty()) return 0;
    if (!StartWorker(&EraseMain, args.get(), esTraces, eaTraces)) {
        Notify(msg::WM_DISKERASE_ERROR, eeBusy, 0);
        return 0;
    }
    args.release();
    return 1;
}

__declspec(dllexport) int __stdcall StopErase()
{
    Lib().stop = true;
    return 1;
}

// Starts the analysis of every listed drive; 1 started, 0 when a run or analysis is going on.
__declspec(dllexport) int __stdcall GetAllDelCount()
{
    return StartWorker(&AnalyseMain, nullptr, Lib().step, eaAnalysing) ? 1 : 0;
}

__declspec(dllexport) int __stdcall GetCurStep()
{
    return Lib().step;
}

__declspec(dllexport) int __stdcall GetCurAction()
{
    return Lib().action;
}

__declspec(dllexport) void* __stdcall GetDiskObject()
{
    TDisk* d = Lib().current;
    return d ? &d->Rec : nullptr;
}

}  // extern "C"
