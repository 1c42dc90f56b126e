#include "classlib/Hash.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "classlib/SysUtils.h"

namespace classlib {

namespace {

// Lower-case hexadecimal digest of the bytes (fed in pieces, so any size goes) by the provider and
// algorithm given; empty when the provider fails.
// One verify-only context per provider kind for the whole process, acquired at its first use and kept
// (acquiring one per digest cost milliseconds each, which lists of hundreds of entries felt). The
// system's providers are safe to hash with from several threads at once.
HCRYPTPROV SharedProvider(DWORD provider) {
    static std::mutex lock;
    static std::map<DWORD, HCRYPTPROV> providers;
    std::lock_guard<std::mutex> g(lock);
    auto it = providers.find(provider);
    if (it != providers.end()) return it->second;
    HCRYPTPROV prov = 0;
    if (!CryptAcquireContextW(&prov, nullptr, nullptr, provider, CRYPT_VERIFYCONTEXT)) return 0;
    providers[provider] = prov;
    return prov;
}

std::wstring DigestHex(DWORD provider, ALG_ID algorithm, const std::string& bytes) {
    const HCRYPTPROV prov = SharedProvider(provider);
    if (!prov) return {};
    std::wstring hex;
    HCRYPTHASH hash = 0;
    if (CryptCreateHash(prov, algorithm, 0, 0, &hash)) {
        bool ok = true;
        for (size_t at = 0; ok && at < bytes.size(); at += 1u << 24) {
            const DWORD n = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 24));
            ok = CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data() + at), n, 0) != FALSE;
        }
        BYTE digest[64];
        DWORD size = sizeof digest;
        if (ok && CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0)) {
            static const wchar_t digits[] = L"0123456789abcdef";
            for (DWORD i = 0; i < size; ++i) {
                hex += digits[digest[i] >> 4];
                hex += digits[digest[i] & 15];
            }
        }
        CryptDestroyHash(hash);
    }
    return hex;
}

}  // namespace

std::wstring Md5HexOfBytes(const std::string& bytes) { return DigestHex(PROV_RSA_FULL, CALG_MD5, bytes); }

std::wstring Sha256HexOfBytes(const std::string& bytes) { return DigestHex(PROV_RSA_AES, CALG_SHA_256, bytes); }

std::wstring Md5Hex(const std::wstring& text) { return Md5HexOfBytes(WideToAnsi(text)); }

}  // namespace classlib
