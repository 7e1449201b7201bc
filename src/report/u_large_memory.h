// Room for many values at once, in large pages where the system has them:
// a year of swings is half a gigabyte, and taking it 4 KiB at a time costs
// more than reading the logs. No Qt.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace vantorel {

// The system's large page.
inline constexpr std::uintptr_t LargePage = 2 << 20;

template <typename T>
void ReserveLarge(std::vector<T>& values, std::size_t count) {
    if (count <= values.capacity()) return;
    values.reserve(count);
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(values.data()) + LargePage - 1) / LargePage * LargePage;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(values.data() + values.capacity()) / LargePage * LargePage;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Has the system give the pages of Count values' room after Values' end
// now, Threads of them each taking a share: fresh pages are cleared by the
// system as they are first written, and half a gigabyte of them cleared by
// one thread takes longer than reading the logs. Where the system cannot,
// the pages come as they are written.
template <typename T>
void PopulateLarge(std::vector<T>& values, std::size_t count, unsigned threads) {
    ReserveLarge(values, values.size() + count);
    constexpr std::uintptr_t Page = 4096;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(values.data() + values.size()) + Page - 1) / Page * Page;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(values.data() + values.size() + count) / Page * Page;
    if (end <= begin || threads < 2) return;
    // Shares split where a large page begins, so that no page is two
    // threads'.
    const auto split = [&](unsigned t) {
        if (t >= threads) return end;
        return std::min(end, (begin + (end - begin) / threads * t + LargePage - 1) / LargePage * LargePage);
    };
    const auto populate = [](std::uintptr_t from, std::uintptr_t to) {
#ifdef MADV_POPULATE_WRITE
        if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
    };
    std::vector<std::jthread> helpers;  // joined on the way out, however it is left
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(populate, split(t), split(t + 1));
        } catch (const std::system_error&) {
            populate(split(t), split(t + 1));  // no thread to be had: the share is taken here
        }
    }
    populate(begin, split(1));
}

}  // namespace vantorel
