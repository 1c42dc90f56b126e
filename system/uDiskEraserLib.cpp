#include "system/uDiskEraserLib.h"

#include <cstring>
#include <type_traits>

#include "classlib/SysUtils.h"
#include "system/uDiskDefragHelper.h"
#include "public/PublicFuns.h"

namespace uDiskEraserLib {

TEraserFunctions& Eraser() {
    static TEraserFunctions functions;
    return functions;
}

bool LoadEraserLibrary(const std::wstring& dllPath) {
    if (!classlib::FileExists(dllPath)) return false;
    // By full path, so no other folder can supply the library.
    HMODULE module = PublicFuns::LoadLibraryAt(dllPath);
    if (!module) return false;
    TEraserFunctions f;
    auto bind = [&](const char* name, auto& fn) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
            uDiskDefragHelper::BindLibraryFunction(module, name, dllPath));
    };
    try {
        bind("InitEraser", f.InitEraser);
        bind("DiskCount", f.DiskCount);
        bind("DiskItems", f.DiskItems);
        bind("StartEraseDisk", f.StartEraseDisk);
        bind("StopErase", f.StopErase);
        bind("GetAllDelCount", f.GetAllDelCount);
        bind("GetCurStep", f.GetCurStep);
        bind("GetCurAction", f.GetCurAction);
        bind("GetDiskObject", f.GetDiskObject);
    } catch (...) {
        FreeLibrary(module);
        throw;
    }
    Eraser() = f;
    return true;
}

TDiskRecordView ReadDiskRecord(const void* record) {
    TDiskRecordView v;
    if (!record) return v;
    const auto* p = static_cast<const std::uint8_t*>(record);
    std::memcpy(&v.Letter, p + kDiskLetterOffset, sizeof(wchar_t));
    std::memcpy(&v.Size1, p + kDiskSize1Offset, 8);
    std::memcpy(&v.Size2, p + kDiskSize2Offset, 8);
    std::memcpy(&v.DriveType, p + kDiskTypeOffset, 4);
    std::memcpy(&v.Caption, p + kDiskCaptionOffset, sizeof(void*));
    v.Checked = p[kDiskCheckedOffset] != 0;
    return v;
}

TDiskRecordState ReadDiskState(const void* record) {
    TDiskRecordState v;
    if (!record) return v;
    const auto* p = static_cast<const std::uint8_t*>(record);
    std::memcpy(&v.FileSystemKind, p + kDiskFsKindOffset, 4);
    std::memcpy(&v.State, p + kDiskStateOffset, 4);
    std::memcpy(&v.DeletedCount, p + kDiskDeletedOffset, 4);
    std::memcpy(&v.Frame, p + kDiskFrameOffset, 4);
    std::memcpy(&v.ManyThreshold, p + kDiskManyOffset, 4);
    std::memcpy(&v.SomeThreshold, p + kDiskSomeOffset, 4);
    v.Analysed = p[kDiskAnalysedOffset] != 0;
    v.EraseDue = p[kDiskPageByteOffset] != 0;
    return v;
}

void SetDiskChecked(void* record, bool checked) {
    if (record) static_cast<std::uint8_t*>(record)[kDiskCheckedOffset] = checked ? 1 : 0;
}

void SetDiskFrame(void* record, std::int32_t frame) {
    if (record) std::memcpy(static_cast<std::uint8_t*>(record) + kDiskFrameOffset, &frame, 4);
}

void SetDiskStatusText(void* record, const wchar_t* text) {
    if (record) std::memcpy(static_cast<std::uint8_t*>(record) + kDiskStatusTextOffset, &text, sizeof(text));
}

const wchar_t* DiskStatusText(const void* record) {
    const wchar_t* text = nullptr;
    if (record) std::memcpy(&text, static_cast<const std::uint8_t*>(record) + kDiskStatusTextOffset, sizeof(text));
    return text;
}

void SetDiskPageByte(void* record, std::uint8_t value) {
    if (record) static_cast<std::uint8_t*>(record)[kDiskPageByteOffset] = value;
}

int PassesFromChoice(const std::wstring& choice) {
    const int n = classlib::StrToIntDef(classlib::Trim(choice), 0);
    return n > 0 ? n : 1;
}

}  // namespace uDiskEraserLib
