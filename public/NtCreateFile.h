// The native create call, fetched once from ntdll: it makes and opens a name relative to a held
// folder's handle, which the Win32 calls cannot (they take whole paths only).
#pragma once
#include <windows.h>
#include <winternl.h>

namespace NtFiles {

using NtCreateFileFn = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG,
                                    ULONG, ULONG, ULONG, PVOID, ULONG);

// Null when the system has none.
inline NtCreateFileFn NtCreate() {
    static const auto fn = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll ? reinterpret_cast<NtCreateFileFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")))
                     : nullptr;
    }();
    return fn;
}

}  // namespace NtFiles
