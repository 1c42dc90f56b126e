/*
 * Recycles fixed-size memory blocks through one process-wide store guarded by a mutex.
 * TPooledBlocks takes blocks from it and hands them back when cleared, while TBlockPrefill adds
 * freshly written ones from a thread of its own. Both check the store's limit under the lock
 * before they add a block.
 */
#include "classlib/BlockPool.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <system_error>

namespace classlib {

namespace {

struct TStore {
    std::mutex Lock;
    std::vector<std::unique_ptr<std::byte[]>> Free;
};

// Made once and never destroyed: objects destroyed at the end of the process may still give
// blocks back.
TStore& Store() {
    static TStore* store = new TStore;
    return *store;
}

}  // namespace

std::byte* TPooledBlocks::add() {
    std::unique_ptr<std::byte[]> block;
    {
        TStore& store = Store();
        std::lock_guard<std::mutex> lock(store.Lock);
        if (!store.Free.empty()) {
            block = std::move(store.Free.back());
            store.Free.pop_back();
        }
    }
    // Allocated after the lock is released, so other threads need not wait for the allocator.
    if (!block) block = std::make_unique_for_overwrite<std::byte[]>(kBytes);
    blocks_.push_back(std::move(block));
    return blocks_.back().get();
}

void TPooledBlocks::clear() {
    if (blocks_.empty()) return;
    {
        TStore& store = Store();
        std::lock_guard<std::mutex> lock(store.Lock);
        // With 150 blocks stored and 20 to return, 10 go back; the other 10 are freed below,
        // outside the lock.
        while (!blocks_.empty() && store.Free.size() < kPoolBlocks) {
            store.Free.push_back(std::move(blocks_.back()));
            blocks_.pop_back();
        }
    }
    blocks_.clear();
}

TBlockPrefill::TBlockPrefill(size_t blocks) {
    const size_t target = std::min(blocks, TPooledBlocks::kPoolBlocks);
    // Only a snapshot, as other threads may take or return blocks meanwhile; Fill therefore checks
    // the limit again.
    const size_t held = TPooledBlocks::Stored();
    if (held >= target) return;
    const size_t want = target - held;
    // Where no thread can be started, the blocks are made when taken, as without a prefill.
    try {
        worker_ = std::thread([this, want] { Fill(want); });
    } catch (const std::system_error&) {
    }
}

void TBlockPrefill::Fill(size_t want) {
    constexpr size_t kPage = 4096;
    for (size_t made = 0; made < want && !stop_.load(std::memory_order_relaxed); ++made) {
        std::unique_ptr<std::byte[]> block;
        try {
            block = std::make_unique_for_overwrite<std::byte[]>(TPooledBlocks::kBytes);
        } catch (const std::bad_alloc&) {
            return;   // the scan will find out for itself
        }
        // One byte written per page is enough to bring it into memory: 64 writes a block.
        for (size_t at = 0; at < TPooledBlocks::kBytes; at += kPage) block[at] = std::byte{0};
        TStore& store = Store();
        std::lock_guard<std::mutex> lock(store.Lock);
        if (store.Free.size() >= TPooledBlocks::kPoolBlocks) return;
        store.Free.push_back(std::move(block));
    }
}

TBlockPrefill::~TBlockPrefill() {
    // Fill looks at the flag between blocks, so the wait lasts for one block at most. The join is
    // needed because the thread uses this object.
    stop_ = true;
    Wait();
}

void TBlockPrefill::Wait() {
    // Not joinable when no thread was started or it was already joined, so repeated calls do
    // nothing.
    if (worker_.joinable()) worker_.join();
}

size_t TPooledBlocks::Stored() {
    TStore& store = Store();
    std::lock_guard<std::mutex> lock(store.Lock);
    return store.Free.size();
}

}  // namespace classlib
