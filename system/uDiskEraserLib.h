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
TDiskRecordView ReadDiskRecord(const void* record);
// The byte the page keeps in the record for its own use.
void SetDiskPageByte(void* record, std::uint8_t value);

// The passes of the page's choice: the number, 1 when the text is not a positive number.
int PassesFromChoice(const std::wstring& choice);

}  // namespace uDiskEraserLib
