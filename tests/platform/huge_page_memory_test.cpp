/*
 * Checks that HugePageMemory starts zeroed and aligned to a 2 MiB huge page, and that shrink keeps
 * the contents while unmapping the huge pages past the new size. A request larger than the current
 * size leaves it unchanged.
 */
#include "platform/huge_page_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <sys/mman.h>

using namespace dayloom;

namespace {

constexpr std::size_t kHugePage = 2 << 20;

bool mapped(const std::byte* address)
{
    // msync fails with ENOMEM on an address that no mapping covers.
    auto* page = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) & ~std::uintptr_t(4095));
    // Success, or any failure other than ENOMEM, counts as mapped.
    return msync(page, 1, MS_ASYNC) == 0 || errno != ENOMEM;
}

TEST(HugePageMemory, StartsZeroedOnAHugePageAndShrinksToWholeHugePages)
{
    HugePageMemory memory(5 * kHugePage + 100);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory.data()) % kHugePage, 0u);
    EXPECT_EQ(memory.size(), 5 * kHugePage + 100);
    EXPECT_TRUE(std::all_of(memory.data(), memory.data() + memory.size(), [](std::byte b) { return b == std::byte{0}; }));
    std::fill(memory.data(), memory.data() + memory.size(), std::byte{0x5A});

    memory.shrink(kHugePage + 1);

    EXPECT_EQ(memory.size(), kHugePage + 1);
    EXPECT_EQ(memory.data()[0], std::byte{0x5A});
    EXPECT_EQ(memory.data()[kHugePage], std::byte{0x5A});
    // kHugePage + 1 bytes round up to two huge pages (4 MiB), so the mapping ends exactly at 2 *
    // kHugePage.
    EXPECT_TRUE(mapped(memory.data() + 2 * kHugePage - 1));
    EXPECT_FALSE(mapped(memory.data() + 2 * kHugePage));
    EXPECT_FALSE(mapped(memory.data() + 5 * kHugePage));

    memory.shrink(3 * kHugePage);  // growing is no shrinking
    EXPECT_EQ(memory.size(), kHugePage + 1);
}

}  // namespace
