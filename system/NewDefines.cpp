/*
 * Hands out text room by advancing a pointer through pooled blocks; Join totals its parts,
 * reserves once and copies them in.
 */
#include "system/NewDefines.h"

#include <cstring>

namespace NewDefines {

wchar_t* TTextPool::Reserve(size_t count)
{
    const size_t need = count + 1;
    if (need > left_) {
        // A text longer than a block gets a block of its own; the current block keeps its room.
        if (need > kBlock / 4) {
            large_.push_back(std::make_unique_for_overwrite<wchar_t[]>(need));
            wchar_t* own = large_.back().get();
            own[count] = L'\0';
            used_ += need;
            return own;
        }
        // The old block's remaining room is abandoned; need is at most a quarter block here, so
        // less than that is lost.
        next_ = reinterpret_cast<wchar_t*>(blocks_.add());
        left_ = kBlock;
    }
    wchar_t* at = next_;
    at[count] = L'\0';
    next_ += need;
    left_ -= need;
    used_ += need;
    return at;
}

std::wstring_view TTextPool::Join(std::initializer_list<std::wstring_view> parts)
{
    size_t count = 0;
    for (std::wstring_view p : parts) count += p.size();
    wchar_t* at = Reserve(count);
    size_t done = 0;
    for (std::wstring_view p : parts) {
        // An empty view may hold a null pointer, which memcpy must not get.
        if (!p.empty()) std::memcpy(at + done, p.data(), p.size() * sizeof(wchar_t));
        done += p.size();
    }
    return {at, count};
}

void TTextPool::Clear()
{
    blocks_.clear();
    large_.clear();
    next_ = nullptr;
    // Zero room makes even an empty text (need 1) take a new block.
    left_ = 0;
    used_ = 0;
}

}  // namespace NewDefines
