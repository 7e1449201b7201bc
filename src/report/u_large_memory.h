// Room for many values at once, in large pages where the system has them:
// a year of swings is half a gigabyte, and taking it 4 KiB at a time costs
// more than reading the logs. No Qt.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <vector>

namespace vantorel {

template <typename T>
void ReserveLarge(std::vector<T>& values, std::size_t count) {
    if (count <= values.capacity()) return;
    values.reserve(count);
    constexpr std::uintptr_t Page = 2 << 20;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(values.data()) + Page - 1) / Page * Page;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(values.data() + values.capacity()) / Page * Page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace vantorel
