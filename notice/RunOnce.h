// Single instance of the notice program: a small named block in the page file whose first slot holds
// the window of the instance that came first. A later start finds there a window of this program and
// ends. Any process of the desktop can make the block first and fill its slot, so a value that is no
// window of this same program running with at least this process's rights keeps nobody away.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace RunOnce {

// The notice program's block.
inline constexpr const wchar_t* kNoticeInstanceName = L"{8926B895-AE6D-4D6A-84D5-EE58FDA51123}";

class TInstanceBlock {
public:
    // Opens the named block, or makes it (8 bytes, both slots 0) when no process holds it yet.
    explicit TInstanceBlock(const std::wstring& name = kNoticeInstanceName);
    ~TInstanceBlock();
    TInstanceBlock(const TInstanceBlock&) = delete;
    TInstanceBlock& operator=(const TInstanceBlock&) = delete;

    bool Opened() const { return slots_ != nullptr; }
    // False without a block; false after noting Window in the first slot when it was empty or held
    // no window of a running copy of this program with at least this process's rights (a copy that
    // ended without a word, or anything another program put there); true when such a copy's window
    // is there.
    bool CheckPrevInstance(HWND window);

private:
    HANDLE mapping_ = nullptr;
    volatile std::uint32_t* slots_ = nullptr;
};

}  // namespace RunOnce
