// Blocks of memory that outlive the scan that used them. A scan that keeps its records in blocks
// from here writes into memory already in place instead of fresh pages, each of which costs the
// system a fault the first time it is written (tens of microseconds on a loaded virtual machine,
// more than the scan's own work on a page of records). Emptied scans give their blocks back; the
// store keeps up to kPoolBlocks of them for the rest of the process and frees the others.
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

namespace classlib {

class TPooledBlocks {
public:
    static constexpr size_t kBytes = 1 << 18;     // bytes in a block
    static constexpr size_t kPoolBlocks = 160;    // blocks the store keeps (40 MiB)

    TPooledBlocks() = default;
    TPooledBlocks(const TPooledBlocks&) = delete;
    TPooledBlocks& operator=(const TPooledBlocks&) = delete;
    ~TPooledBlocks() { clear(); }

    size_t count() const { return blocks_.size(); }
    std::byte* operator[](size_t i) const { return blocks_[i].get(); }
    // One more block of kBytes bytes (contents undefined): from the store when it has one.
    std::byte* add();
    // Gives every block back to the store.
    void clear();

    // Blocks the store holds now (for tests and reports).
    static size_t Stored();

private:
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
};

}  // namespace classlib
