// The fit's medians: of the few swings an angle is unwrapped against, and
// of the sizes of millions of residuals counted rather than held. Both
// must give exactly what sorting gives.
#include "report/u_median.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

double SortedMedian(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

TEST(SmallMedian, OfFiveIsTheSortedMiddleForEveryOrderAndTie) {
    // Every five values from 0..4: each order, each pattern of ties.
    std::vector<double> v(5);
    for (int code = 0; code < 5 * 5 * 5 * 5 * 5; ++code) {
        for (int k = 0, c = code; k < 5; ++k, c /= 5) v[static_cast<std::size_t>(k)] = c % 5 - 1.5;
        ASSERT_EQ(SmallMedian(v.data(), 5), SortedMedian(v)) << "code " << code;
    }
}

TEST(SmallMedian, OfOneToSixteenIsTheSortedMiddle) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> angle(-400, 400);
    for (std::size_t n = 1; n <= 16; ++n)
        for (int trial = 0; trial < 200; ++trial) {
            std::vector<double> v(n);
            for (double& x : v) x = angle(random);
            ASSERT_EQ(SmallMedian(v.data(), n), SortedMedian(v)) << n << " values";
        }
}

// The median as the fit took it before: every value held, the middle
// found by nth_element, for an even number the largest of the lower half.
double HeldMedian(std::vector<float> v) {
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    double median = *mid;
    if (v.size() % 2 == 0) median = (median + *std::max_element(v.begin(), mid)) / 2;
    return median;
}

TEST(SizeMedian, IsTheHeldMedianWhereverTheMiddleFalls) {
    std::mt19937 random(11);
    std::exponential_distribution<float> size(2.0F);
    std::uniform_real_distribution<float> wide(-30.0F, 30.0F);
    const auto sizes = [&](std::size_t n) {
        std::vector<float> v(n);
        for (float& x : v) x = size(random);
        return v;
    };
    struct Case {
        std::string name;
        std::vector<float> values;
    };
    std::vector<Case> cases = {
        {"one", {0.25F}},
        {"two", {3.0F, 1.0F}},
        {"zeros and one", {0.0F, 0.0F, 0.0F, 5.0F}},
        {"all alike", std::vector<float>(1001, 0.38F)},
        // The two middle values in different counts, with empty ones
        // between them.
        {"middle across counts", {1e-20F, 1e-20F, 2e-10F, 7e10F, 1e20F, 1e20F}},
        // All in one count: a float's last bits alone tell them apart.
        {"one count", {}},
        {"odd, many", sizes(100'001)},
        {"even, many", sizes(100'000)},
        {"sizes over sixty decades", {}},
        {"infinite among them", {1.0F, 2.0F, std::numeric_limits<float>::infinity(), 3.0F}},
    };
    for (int k = 0; k < 999; ++k) cases[5].values.push_back(std::nextafter(1.0F + k * 1e-7F, 2.0F));
    for (int k = 0; k < 5000; ++k) cases[8].values.push_back(std::pow(10.0F, wide(random)));
    for (const Case& c : cases) {
        int passes = 0;
        SizeMedian median;
        const double got = median([&](auto take) {
            ++passes;
            for (float v : c.values) take(v);
        });
        EXPECT_EQ(got, HeldMedian(c.values)) << c.name;
        EXPECT_EQ(passes, 2) << c.name;
    }
}

TEST(SizeMedian, OfNothingIsNotANumber) {
    SizeMedian median;
    EXPECT_TRUE(std::isnan(median([](auto) {})));
}

}  // namespace
