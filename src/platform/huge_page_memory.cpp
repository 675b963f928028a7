#include "platform/huge_page_memory.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace dayloom {
namespace {

constexpr std::size_t kHugePage = 2 << 20;

std::size_t roundedUp(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

HugePageMemory::HugePageMemory(std::size_t bytes) : size_(bytes)
{
    // One huge page more than needed, so that the block can start on a huge-page boundary.
    if (bytes > SIZE_MAX - 2 * kHugePage)
        throw std::bad_alloc();
    length_ = roundedUp(bytes) + kHugePage;
    mapping_ = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED)
        throw std::bad_alloc();
    start_ = reinterpret_cast<std::byte*>(roundedUp(reinterpret_cast<std::uintptr_t>(mapping_)));
    // A block smaller than a huge page would only have more memory cleared for it.
    if (bytes >= kHugePage)
        madvise(start_, length_ - std::size_t(start_ - static_cast<std::byte*>(mapping_)), MADV_HUGEPAGE);
}

HugePageMemory::~HugePageMemory()
{
    munmap(mapping_, length_);
}

void HugePageMemory::shrink(std::size_t bytes)
{
    if (bytes >= size_)
        return;
    size_ = bytes;
    // Whole huge pages only, so that the kept ones stay huge.
    std::byte* const keptEnd = start_ + roundedUp(bytes);
    std::byte* const end = static_cast<std::byte*>(mapping_) + length_;
    if (keptEnd < end && munmap(keptEnd, std::size_t(end - keptEnd)) == 0)
        length_ = std::size_t(keptEnd - static_cast<std::byte*>(mapping_));
}

}  // namespace dayloom
