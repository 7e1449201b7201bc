// Room for a year of swings taken at once: the values held stay as they
// were, and the room's pages are there before the first is written.
#include "report/u_large_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

// Whether the system gives pages ahead of their first write.
bool SystemPopulates() {
#ifdef MADV_POPULATE_WRITE
    const long page = ::sysconf(_SC_PAGESIZE);
    void* p = ::mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    const bool ok = ::madvise(p, static_cast<std::size_t>(page), MADV_POPULATE_WRITE) == 0;
    ::munmap(p, static_cast<std::size_t>(page));
    return ok;
#else
    return false;
#endif
}

// The share of the whole pages between two addresses that are in memory.
double ResidentShare(const void* begin, const void* end) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(end) / page * page;
    if (to <= from) return 1;
    std::vector<unsigned char> resident((to - from) / page);
    if (::mincore(reinterpret_cast<void*>(from), to - from, resident.data()) != 0) return -1;
    std::size_t in = 0;
    for (unsigned char r : resident) in += r & 1;
    return static_cast<double>(in) / static_cast<double>(resident.size());
}

TEST(PopulateLarge, KeepsTheValuesAndGivesTheRoomItsPages) {
    struct Case {
        std::size_t held, room;
        unsigned threads;
    };
    // Nothing held or some; one thread (nothing taken ahead), two, four;
    // room of less than a page, of many large pages, not a whole number of
    // either.
    const Case cases[] = {{0, 10, 2},          {1000, 100, 2},       {0, 3'000'000, 1},
                          {0, 3'000'000, 2},   {12'345, 5'000'001, 2}, {7, 9'999'999, 4}};
    const bool populates = SystemPopulates();
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.held) + " held, room for " + std::to_string(c.room) + ", " +
                                 std::to_string(c.threads) + " threads";
        std::vector<std::uint64_t> values(c.held);
        std::iota(values.begin(), values.end(), std::uint64_t{1});
        PopulateLarge(values, c.room, c.threads);
        ASSERT_EQ(values.size(), c.held) << what;
        ASSERT_GE(values.capacity(), c.held + c.room) << what;
        for (std::size_t i = 0; i < c.held; ++i) ASSERT_EQ(values[i], i + 1) << what;
        // Large room taken by several threads is there before it is written.
        if (populates && c.threads > 1 && c.room * sizeof(std::uint64_t) > (4u << 20)) {
            EXPECT_EQ(ResidentShare(values.data() + c.held, values.data() + c.held + c.room), 1.0) << what;
        }
        values.resize(c.held + c.room, 5);
        EXPECT_EQ(values.back(), 5u) << what;
        if (c.held > 0) {
            EXPECT_EQ(values[c.held - 1], c.held) << what;
        }
    }
}

}  // namespace
