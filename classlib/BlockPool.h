// Blocks of memory that outlive the scan that used them. A scan that keeps its records in blocks
// from here writes into memory already in place instead of fresh pages, each of which costs the
// system a fault the first time it is written (tens of microseconds on a loaded virtual machine,
// more than the scan's own work on a page of records). Emptied scans give their blocks back; the
// store keeps up to kPoolBlocks of them for the rest of the process and frees the others.
#pragma once
#include <algorithm>
#include <atomic>
#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <thread>
#include <type_traits>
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

// Tops the store up to a number of blocks whose pages are already written, on a thread of its own,
// while its maker goes on: a scan that knows how many blocks it will fill starts one first, so the
// first write of each page is paid beside the scan instead of in it. The store gets each block as
// soon as it is ready; blocks taken before that are made fresh as ever. Its end stops the thread
// and waits for it.
class TBlockPrefill {
public:
    // Blocks: how many the store should hold (at most kPoolBlocks); those it holds already count.
    explicit TBlockPrefill(size_t blocks);
    ~TBlockPrefill();
    TBlockPrefill(const TBlockPrefill&) = delete;
    TBlockPrefill& operator=(const TBlockPrefill&) = delete;
    // Waits until every block it was to make is in the store (for tests).
    void Wait();

private:
    void Fill(size_t want);   // the thread's work: Want blocks, each page written once
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

// A growing array of plain values (pointers, numbers) kept in blocks from the store, for the lists
// a scan fills once per run. Values never move while the array grows (it takes one more block), and
// clearing gives the blocks back. Not copyable.
template <class T>
class TPooledArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>, "plain values only");
    static_assert(alignof(T) <= alignof(std::max_align_t), "blocks are aligned for any plain value");

public:
    static constexpr size_t kPer = TPooledBlocks::kBytes / sizeof(T);   // values in a block

    using value_type = T;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;

    template <bool Const>
    class Iter {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const T&, T&>;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using Owner = std::conditional_t<Const, const TPooledArray, TPooledArray>;

        Iter() = default;
        Iter(Owner* owner, size_t at) : owner_(owner), at_(at) {}
        operator Iter<true>() const requires(!Const) { return {owner_, at_}; }
        reference operator*() const { return (*owner_)[at_]; }
        pointer operator->() const { return &(*owner_)[at_]; }
        reference operator[](difference_type n) const { return (*owner_)[at_ + n]; }
        Iter& operator++() { ++at_; return *this; }
        Iter operator++(int) { Iter old = *this; ++at_; return old; }
        Iter& operator--() { --at_; return *this; }
        Iter operator--(int) { Iter old = *this; --at_; return old; }
        Iter& operator+=(difference_type n) { at_ += n; return *this; }
        Iter& operator-=(difference_type n) { at_ -= n; return *this; }
        friend Iter operator+(Iter i, difference_type n) { return i += n; }
        friend Iter operator+(difference_type n, Iter i) { return i += n; }
        friend Iter operator-(Iter i, difference_type n) { return i -= n; }
        friend difference_type operator-(const Iter& a, const Iter& b)
        {
            return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
        }
        friend bool operator==(const Iter& a, const Iter& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const Iter& a, const Iter& b) { return a.at_ <=> b.at_; }

    private:
        Owner* owner_ = nullptr;
        size_t at_ = 0;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    TPooledArray() = default;
    TPooledArray(const TPooledArray&) = delete;
    TPooledArray& operator=(const TPooledArray&) = delete;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return Block(i / kPer)[i % kPer]; }
    const T& operator[](size_t i) const { return Block(i / kPer)[i % kPer]; }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return (*this)[size_ - 1]; }
    const T& back() const { return (*this)[size_ - 1]; }

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size_}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    void push_back(const T& value)
    {
        if (size_ == blocks_.count() * kPer) blocks_.add();
        (*this)[size_++] = value;
    }
    // Blocks for Count values taken now (throws std::bad_alloc when there is no memory for them).
    void reserve(size_t count)
    {
        while (blocks_.count() * kPer < count) blocks_.add();
    }
    // Count values, each Value (throws std::bad_alloc when there is no memory for them).
    void assign(size_t count, const T& value)
    {
        clear();
        reserve(count);
        for (size_t b = 0; b * kPer < count; ++b) std::fill_n(Block(b), std::min(kPer, count - b * kPer), value);
        size_ = count;
    }
    // Empties the array and gives its blocks back to the store.
    void clear()
    {
        blocks_.clear();
        size_ = 0;
    }

private:
    T* Block(size_t b) const { return reinterpret_cast<T*>(blocks_[b]); }
    TPooledBlocks blocks_;
    size_t size_ = 0;
};

}  // namespace classlib
