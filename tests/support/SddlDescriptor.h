// A self-relative security descriptor made from its SDDL text, for tests that hand one to a seam.
#pragma once
#include <windows.h>
#include <sddl.h>

#include <vector>

namespace testsupport {

// Empty when the text is not a descriptor.
inline std::vector<BYTE> SddlDescriptor(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ULONG size = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, &size)) return {};
    std::vector<BYTE> out(static_cast<BYTE*>(sd), static_cast<BYTE*>(sd) + size);
    LocalFree(sd);
    return out;
}

}  // namespace testsupport
