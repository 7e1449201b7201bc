// Medians the precession fit takes at every swing or over millions of
// them, without sorting and without holding the values. No Qt.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace vantorel {

// The median of a few values (at most 16), without the heap: the middle
// one, or the mean of the two middle ones. Five, the usual number, by a
// fixed set of comparisons.
inline double SmallMedian(const double* values, std::size_t n) {
    if (n == 5) {
        double a = values[0], b = values[1], c = values[2], d = values[3], e = values[4];
        if (b < a) std::swap(a, b);
        if (e < d) std::swap(d, e);
        if (d < a) {
            std::swap(a, d);
            std::swap(b, e);
        }
        // b, d and e are at least a: a is the lowest or second lowest of
        // the five, and without it the middle is the second lowest of the
        // four left.
        if (c < b) std::swap(b, c);
        if (d < b) {
            std::swap(b, d);
            std::swap(c, e);
        }
        // c, d and e are at least b: the second lowest is c or d.
        return std::min(c, d);
    }
    double v[16];
    std::copy(values, values + n, v);
    std::sort(v, v + n);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median of sizes (floats at or above 0), given by a pass that can be
// run twice: Each(take) calls take(v) for every value, in the same order
// both times. The middle value, or for an even number the mean of the two
// middle ones; NaN for none. A float's bits order it among the others: the
// first pass counts the values by the upper half of their bits, the second
// keeps only those in the one or two counts where the middle falls. Holds
// some 65,000 counts and the values near the middle, not one for each.
class SizeMedian {
public:
    template <typename Each>
    double operator()(Each each) {
        counts_.assign(std::size_t{1} << 16, 0);
        std::size_t n = 0;
        each([&](float v) {
            ++counts_[std::bit_cast<std::uint32_t>(v) >> 16];
            ++n;
        });
        if (n == 0) return std::numeric_limits<double>::quiet_NaN();
        // The middle one (rank Upper from 0) and, for an even number, the
        // one below it: the counts they fall in, and how many come before.
        const std::size_t upper = n / 2, lower = n % 2 == 0 ? upper - 1 : upper;
        std::size_t before = 0, below = 0;
        std::uint32_t from = 0, to = 0;
        bool lowerFound = false;
        for (std::uint32_t b = 0;; ++b) {
            if (!lowerFound && before + counts_[b] > lower) {
                lowerFound = true;
                from = b;
                below = before;
            }
            if (before + counts_[b] > upper) {
                to = b;
                break;
            }
            before += counts_[b];
        }
        // Counts between the two hold nothing: the values kept are ranks
        // Below on, in no order.
        kept_.clear();
        each([&](float v) {
            const std::uint32_t b = std::bit_cast<std::uint32_t>(v) >> 16;
            if (b >= from && b <= to) kept_.push_back(v);
        });
        const auto mid = kept_.begin() + static_cast<std::ptrdiff_t>(upper - below);
        std::nth_element(kept_.begin(), mid, kept_.end());
        double median = *mid;
        if (lower != upper) median = (median + *std::max_element(kept_.begin(), mid)) / 2;
        return median;
    }

private:
    std::vector<std::uint32_t> counts_;
    std::vector<float> kept_;
};

}  // namespace vantorel
