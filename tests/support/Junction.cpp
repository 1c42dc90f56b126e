/*
 * Turns a newly created empty folder into a junction by writing a hand-built mount point buffer to
 * it, then reads the folder's attributes back to confirm the result.
 */
#include "tests/support/Junction.h"

#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace testsupport {

bool MakeJunction(const std::wstring& link, const std::wstring& target) {
    // Fails when link already exists, so an existing folder is never converted.
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    // Opening a directory needs backup semantics; the reparse flag opens the folder itself rather
    // than anything it leads to.
    HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // The mount point's reparse data: tag, length, then the substitute and print names.
    const std::wstring sub = L"\\??\\" + target;
    // Lengths are in bytes without the terminating zeros, and offsets count from byte 16, where
    // the names start. For target C:\t, subLen is 16, printOff 18 and printLen 8.
    const uint16_t subLen = static_cast<uint16_t>(sub.size() * 2), printOff = static_cast<uint16_t>(subLen + 2),
                   printLen = static_cast<uint16_t>(target.size() * 2), zero = 0;
    std::vector<uint8_t> b(16 + subLen + 2 + printLen + 2, 0);
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    // The 8-byte header is not counted: C:\t gives a 44-byte buffer and a dataLen of 36.
    const uint16_t dataLen = static_cast<uint16_t>(b.size() - 8);
    std::memcpy(&b[0], &tag, 4);
    std::memcpy(&b[4], &dataLen, 2);
    std::memcpy(&b[8], &zero, 2);
    std::memcpy(&b[10], &subLen, 2);
    std::memcpy(&b[12], &printOff, 2);
    std::memcpy(&b[14], &printLen, 2);
    std::memcpy(&b[16], sub.c_str(), subLen);
    std::memcpy(&b[16 + printOff], target.c_str(), printLen);
    DWORD got = 0;
    const bool ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, b.data(), static_cast<DWORD>(b.size()), nullptr, 0,
                                    &got, nullptr) != FALSE;
    CloseHandle(h);
    const DWORD attrs = GetFileAttributesW(link.c_str());
    return ok && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace testsupport
