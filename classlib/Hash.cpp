#include "classlib/Hash.h"

#include <windows.h>
#include <wincrypt.h>

#include "classlib/SysUtils.h"

namespace classlib {

std::wstring Md5HexOfBytes(const std::string& bytes) {
    HCRYPTPROV prov = 0;
    if (!CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return {};
    std::wstring hex;
    HCRYPTHASH hash = 0;
    if (CryptCreateHash(prov, CALG_MD5, 0, 0, &hash)) {
        BYTE digest[16];
        DWORD size = sizeof digest;
        if (CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), 0) &&
            CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == sizeof digest) {
            static const wchar_t digits[] = L"0123456789abcdef";
            for (BYTE b : digest) {
                hex += digits[b >> 4];
                hex += digits[b & 15];
            }
        }
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(prov, 0);
    return hex;
}

std::wstring Md5Hex(const std::wstring& text) { return Md5HexOfBytes(WideToAnsi(text)); }

}  // namespace classlib
