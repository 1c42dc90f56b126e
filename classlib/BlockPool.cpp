#include "classlib/BlockPool.h"

#include <mutex>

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
    if (!block) block = std::make_unique_for_overwrite<std::byte[]>(kBytes);
    blocks_.push_back(std::move(block));
    return blocks_.back().get();
}

void TPooledBlocks::clear() {
    if (blocks_.empty()) return;
    {
        TStore& store = Store();
        std::lock_guard<std::mutex> lock(store.Lock);
        while (!blocks_.empty() && store.Free.size() < kPoolBlocks) {
            store.Free.push_back(std::move(blocks_.back()));
            blocks_.pop_back();
        }
    }
    blocks_.clear();
}

size_t TPooledBlocks::Stored() {
    TStore& store = Store();
    std::lock_guard<std::mutex> lock(store.Lock);
    return store.Free.size();
}

}  // namespace classlib
