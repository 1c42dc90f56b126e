// Binding of the disk-eraser library (VuskEraser.dll of the program folder): loaded by full path and
// its nine functions bound by name; the page calls them directly. The module stays loaded.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace uDiskEraserLib {

struct TEraserFunctions {
    int(__stdcall* InitEraser)(HWND window) = nullptr;
    int(__stdcall* DiskCount)() = nullptr;
    void*(__stdcall* DiskItems)(int index) = nullptr;
    int(__stdcall* StartEraseDisk)(const wchar_t* letters, int passes) = nullptr;
    int(__stdcall* StopErase)() = nullptr;
    int(__stdcall* GetAllDelCount)() = nullptr;
    int(__stdcall* GetCurStep)() = nullptr;
    int(__stdcall* GetCurAction)() = nullptr;
    void*(__stdcall* GetDiskObject)() = nullptr;
};

// The bound functions (all empty until a load succeeded).
TEraserFunctions& Eraser();

// False, with nothing bound, when the file is missing or does not load; a library that lacks one of
// the nine functions throws std::runtime_error "Load function <name>@<path> error: <text>" (nothing
// is bound then either).
bool LoadEraserLibrary(const std::wstring& dllPath);

// The fields of the library's disk record that the page reads.
struct TDiskRecordView {
    wchar_t Letter = 0;
    std::int64_t Size1 = 0, Size2 = 0;
    std::int32_t DriveType = 0;   // 2 removable, 3 fixed
    const wchar_t* Caption = nullptr;
    bool Checked = false;
};
inline constexpr size_t kDiskLetterOffset = 12, kDiskSize1Offset = 16, kDiskSize2Offset = 24, kDiskTypeOffset = 44,
                        kDiskCaptionOffset = 72, kDiskCheckedOffset = 80, kDiskPageByteOffset = 96;
// The further fields of the record: file system kind (0 none, 1..3 FAT, 4 supported), state
// (0 analysing, 1 analysed, 2 erasing, 3 finished, 4 cancelled), recoverable count, analysed flag,
// thresholds; and the slots the page writes: its status text, its animation frame, its selected
// flag and its erase-due flag. The status-text pointer lies at 76 in the 32-bit build and at 112 in
// the 64-bit one (the caption pointer is 8 bytes wide there).
inline constexpr size_t kDiskFsKindOffset = 40, kDiskStateOffset = 68, kDiskDeletedOffset = 84,
                        kDiskAnalysedOffset = 88, kDiskFrameOffset = 92, kDiskManyOffset = 100, kDiskSomeOffset = 104;
inline constexpr size_t kDiskStatusTextOffset = sizeof(void*) == 4 ? 76 : 112;
struct TDiskRecordState {
    std::int32_t FileSystemKind = 0, State = 0, DeletedCount = 0, ManyThreshold = 0, SomeThreshold = 0, Frame = 0;
    bool Analysed = false, EraseDue = false;
};
TDiskRecordState ReadDiskState(const void* record);
void SetDiskChecked(void* record, bool checked);
void SetDiskFrame(void* record, std::int32_t frame);
void SetDiskStatusText(void* record, const wchar_t* text);
const wchar_t* DiskStatusText(const void* record);
TDiskRecordView ReadDiskRecord(const void* record);
// The byte the page keeps in the record for its own use.
void SetDiskPageByte(void* record, std::uint8_t value);

// The passes of the page's choice: the number, 1 when the text is not a positive number.
int PassesFromChoice(const std::wstring& choice);

}  // namespace uDiskEraserLib
