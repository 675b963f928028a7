#pragma once

#include <cstddef>

namespace dayloom {

// A block of memory mapped apart from the heap, starting on a huge-page boundary and marked for
// huge pages where the system offers them (transparent huge pages in "madvise" or "always" mode).
// Touching it faults in a page per 2 MB rather than per 4 KB, and reading it scattered misses the
// TLB far less. Blocks smaller than a huge page keep small pages. Pages are committed when first touched and start zeroed.
class HugePageMemory {
public:
    // Throws std::bad_alloc when no mapping of that size can be made.
    explicit HugePageMemory(std::size_t bytes);
    ~HugePageMemory();
    HugePageMemory(const HugePageMemory&) = delete;
    HugePageMemory& operator=(const HugePageMemory&) = delete;

    std::byte* data() const { return start_; }
    std::size_t size() const { return size_; }

    // Gives the pages beyond the first `bytes` back to the system; what is kept stays in place.
    // No effect when `bytes` is not smaller than the size.
    void shrink(std::size_t bytes);

private:
    void* mapping_ = nullptr;
    std::size_t length_ = 0;
    std::byte* start_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace dayloom
