/*
 * Lets the first running copy note its window in a named shared block, so that later starts can
 * find it. The constructor opens or makes the block, and CheckPrevInstance then claims the first
 * slot or reports a running copy. Every change to a claimed slot is an interlocked exchange, since
 * several processes may start together.
 */
#include "notice/RunOnce.h"

#include "public/ProgramInstance.h"

namespace RunOnce {

TInstanceBlock::TInstanceBlock(const std::wstring& name) {
    bool made = false;
    mapping_ = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    if (!mapping_) {
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, name.c_str());
        // Another process may make the block between the two calls. GetLastError, read before any
        // other call can change it, tells this apart, and the values already there are then kept.
        made = mapping_ && GetLastError() != ERROR_ALREADY_EXISTS;
    }
    if (!mapping_) return;
    void* view = MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 8);
    if (!view) {
        CloseHandle(mapping_);
        mapping_ = nullptr;
        return;
    }
    slots_ = static_cast<volatile std::uint32_t*>(view);
    if (made) {
        slots_[0] = 0;
        slots_[1] = 0;
    }
}

// The named block lasts only while some process holds it, so this object must live as long as the
// instance it stands for.
TInstanceBlock::~TInstanceBlock() {
    if (slots_) UnmapViewOfFile(const_cast<std::uint32_t*>(slots_));
    if (mapping_) CloseHandle(mapping_);
}

bool TInstanceBlock::CheckPrevInstance(HWND window) {
    if (!slots_) return false;
    // Window handles fit 32 bits on every Windows, so one slot holds one.
    const auto mine = static_cast<LONG>(reinterpret_cast<std::uintptr_t>(window));
    // A null window is noted as 1, because 0 would leave the slot looking empty.
    const LONG note = mine ? mine : 1;
    auto* slot = reinterpret_cast<volatile LONG*>(slots_);
    for (;;) {
        // Test and claim are one step, so of two starts at once only one sees 0.
        const LONG before = InterlockedCompareExchange(slot, note, 0);
        if (before == 0) return false;
        HWND first = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(before)));
        if (IsWindow(first) && ProgramInstance::IsOwnProgramWindow(first)) return true;
        // Not a running copy's window: this start takes the slot over (unless another start just did).
        if (InterlockedCompareExchange(slot, note, before) == before) return false;
    }
}

}  // namespace RunOnce
