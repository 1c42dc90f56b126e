// The drive record of the disk-wiping library (VuskEraser.dll), its settings and its codes. The
// page reads the record at fixed byte offsets; the library owns every record for the life of the
// process.
#pragma once
#include <cstddef>
#include <cstdint>

namespace VuskEraser {

// States of a drive (offset 68).
enum TDiskState : std::int32_t { dsAnalysing = 0, dsAnalysed = 1, dsErasing = 2, dsFinished = 3, dsCancelled = 4 };

// Steps of a run (GetCurStep): traces of deleted entries, temporary files (not done by this
// library), free space, run over.
enum TEraseStep : std::int32_t { esNone = 0, esTraces = 1, esTempFiles = 2, esFreeSpace = 3, esDone = 4 };

// Actions (GetCurAction): 3, 6 and 7 are busy with a drive.
enum TEraseAction : std::int32_t {
    eaIdle = 0,
    eaAnalysing = 1,
    eaTraces = 3,
    eaRemovingFillers = 6,
    eaWritingFillers = 7,
};

// wParam of the error message (lParam the drive letter).
enum TEraseError : std::int32_t {
    eeNotAllowed = 1,       // the drive letter is in the deny list of the settings: nothing was written
    eeNoDrive = 2,          // no such local drive
    eeWriteFailed = 3,      // a filler could not be written or removed for another reason than a full volume
    eeCapReached = 4,       // the byte cap of the settings ended the run before the volume was full
    eeBusy = 5,             // a run or an analysis is going on
    eeAlias = 6,            // the letter is an alias of a folder (subst), not a volume: nothing was written
};

// The drives the user ticked and confirmed on the page are the permission to wipe them. The optional
// settings file beside the library narrows that: [Eraser] DeniedDrives (letters never wiped, for
// example "CZ") and MaxWriteBytes (what one run may write over all its drives and passes; no limit
// when missing or not a positive number). Tests set both.
inline constexpr const wchar_t* kSettingsFile = L"VuskEraser.ini";
inline constexpr const wchar_t* kSettingsSection = L"Eraser";
inline constexpr std::int64_t kNoWriteLimit = INT64_MAX;

// The folder the fillers are written in, in the root of the drive: this prefix and a unique suffix.
inline constexpr const wchar_t* kFillerFolderPrefix = L"~VuskEraserFill";

#pragma pack(push, 4)
struct TEraserDiskRecord {
    std::uint32_t Magic;            // 0   kRecordMagic
    std::int32_t Index;             // 4   index in DiskItems
    std::int32_t Passes;            // 8   passes of the current run
    wchar_t Letter;                 // 12
    std::uint16_t Reserved14;
    std::int64_t TotalSize;         // 16
    std::int64_t FreeSize;          // 24
    std::int64_t BytesWritten;      // 32  filler bytes written to this drive by the last run
    std::int32_t FileSystemKind;    // 40  0 none, 1..3 FAT12/16/32, 4 NTFS
    std::int32_t DriveType;         // 44  2 removable, 3 fixed
    std::int32_t PassesDone;        // 48
    std::int32_t LastError;         // 52  TEraseError of the last run, 0 none
    std::int32_t TracesOverwritten; // 56  deleted entries overwritten by the last run
    std::int32_t Reserved60[2];
    std::int32_t State;             // 68  TDiskState
    const wchar_t* Caption;         // 72  display name (8 bytes in the 64-bit build)
#if UINTPTR_MAX == 0xFFFFFFFFu
    const wchar_t* StatusText;      // 76  the page's status text
#endif
    std::uint8_t Checked;           // 80
    std::uint8_t Reserved81[3];
    std::int32_t DeletedCount;      // 84  recoverable deleted entries found
    std::uint8_t Analysed;          // 88
    std::uint8_t Reserved89[3];
    std::int32_t BusyFrame;         // 92  the page's animation frame
    std::uint8_t EraseDue;          // 96  the page's flag
    std::uint8_t Reserved97[3];
    std::int32_t ManyThreshold;     // 100
    std::int32_t SomeThreshold;     // 104
#if UINTPTR_MAX != 0xFFFFFFFFu
    std::int32_t Reserved108;
    // The caption pointer fills 72..79 in the 64-bit build, so the page's status text moves here.
    const wchar_t* StatusText;      // 112
#endif
};
#pragma pack(pop)

inline constexpr std::uint32_t kRecordMagic = 0x4B535556u;
inline constexpr std::size_t kStatusTextOffset = sizeof(void*) == 4 ? 76 : 112;

static_assert(offsetof(TEraserDiskRecord, Letter) == 12);
static_assert(offsetof(TEraserDiskRecord, TotalSize) == 16);
static_assert(offsetof(TEraserDiskRecord, FreeSize) == 24);
static_assert(offsetof(TEraserDiskRecord, FileSystemKind) == 40);
static_assert(offsetof(TEraserDiskRecord, DriveType) == 44);
static_assert(offsetof(TEraserDiskRecord, State) == 68);
static_assert(offsetof(TEraserDiskRecord, Caption) == 72);
static_assert(offsetof(TEraserDiskRecord, StatusText) == kStatusTextOffset);
static_assert(offsetof(TEraserDiskRecord, Checked) == 80);
static_assert(offsetof(TEraserDiskRecord, DeletedCount) == 84);
static_assert(offsetof(TEraserDiskRecord, Analysed) == 88);
static_assert(offsetof(TEraserDiskRecord, BusyFrame) == 92);
static_assert(offsetof(TEraserDiskRecord, EraseDue) == 96);
static_assert(offsetof(TEraserDiskRecord, ManyThreshold) == 100);
static_assert(offsetof(TEraserDiskRecord, SomeThreshold) == 104);

}  // namespace VuskEraser
