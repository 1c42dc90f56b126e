// Import slots of the benchmark program itself, pointed at counting or recording stand-ins while a
// benchmark watches which system calls a path makes.
#pragma once
#include <windows.h>

#include <utility>
#include <vector>

// Points every import slot of this program that holds a from address at its to address; answers
// how many slots were changed.
inline int SwapImports(const std::vector<std::pair<void*, void*>>& swaps) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return 0;
    int swapped = 0;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d)
        for (auto* t = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk); t->u1.Function; ++t)
            for (const auto& [from, to] : swaps) {
                if (reinterpret_cast<void*>(t->u1.Function) != from) continue;
                DWORD old = 0;
                VirtualProtect(&t->u1.Function, sizeof(t->u1.Function), PAGE_READWRITE, &old);
                t->u1.Function = reinterpret_cast<ULONG_PTR>(to);
                VirtualProtect(&t->u1.Function, sizeof(t->u1.Function), old, &old);
                ++swapped;
            }
    return swapped;
}
