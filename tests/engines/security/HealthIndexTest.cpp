/*
 * Pins down the scoring arithmetic with fixed numbers: AreaDeduction turns one area's measure into
 * points, and ComputeScore takes the points of the listed areas off 10 and stops at 0. The first
 * test walks the steps of each area alone, the second adds areas together. Both functions get
 * their input as arguments, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "engines/HealthIndex.h"

using namespace HealthIndex;

TEST(HealthIndex, DeductionsAtEveryStepBoundary) {
    struct Case { int area; std::int64_t measure; double deduction; };
    const Case cases[] = {
        {AreaJunk, 0, 0.0}, {AreaJunk, 1, 0.1}, {AreaJunk, 10485760, 0.1}, {AreaJunk, 10485761, 0.2},
        {AreaJunk, 20971520, 0.2}, {AreaJunk, 20971521, 0.3}, {AreaJunk, 31457280, 0.3}, {AreaJunk, 31457281, 0.4},
        {AreaJunk, 41943040, 0.4}, {AreaJunk, 41943041, 0.5}, {AreaJunk, 52428800, 0.5}, {AreaJunk, 52428801, 1.0},
        {AreaJunk, 104857600, 1.0}, {AreaJunk, 104857601, 2.0}, {AreaJunk, 1LL << 40, 2.0},
        {AreaTraces, -5, 0.0}, {AreaTraces, 0, 0.0}, {AreaTraces, 1, 0.1}, {AreaTraces, 20, 0.1},
        {AreaTraces, 21, 0.2}, {AreaTraces, 40, 0.2}, {AreaTraces, 41, 0.3}, {AreaTraces, 60, 0.3},
        {AreaTraces, 61, 0.4}, {AreaTraces, 80, 0.4}, {AreaTraces, 81, 0.5}, {AreaTraces, 99, 0.5},
        {AreaTraces, 100, 1.0}, {AreaTraces, 499, 1.0}, {AreaTraces, 500, 2.0},
        {AreaPrivacy, 20, 0.1}, {AreaPrivacy, 21, 0.2}, {AreaPrivacy, 500, 2.0},
        {AreaRegistry, 0, 0.0}, {AreaRegistry, 1, 0.1}, {AreaRegistry, 19, 0.1}, {AreaRegistry, 20, 0.2},
        {AreaRegistry, 29, 0.2}, {AreaRegistry, 30, 0.3}, {AreaRegistry, 49, 0.4}, {AreaRegistry, 50, 0.5},
        {AreaRegistry, 69, 0.6}, {AreaRegistry, 70, 0.7}, {AreaRegistry, 89, 0.8}, {AreaRegistry, 90, 0.9},
        {AreaRegistry, 99, 0.9}, {AreaRegistry, 100, 1.0}, {AreaRegistry, 199, 1.0}, {AreaRegistry, 200, 2.0},
        {AreaTuneup, 0, 0.0}, {AreaTuneup, 1, 0.1}, {AreaTuneup, 3, 3 * 0.1}, {AreaTuneup, 9, 9 * 0.1},
        {AreaTuneup, 10, 1.0}, {AreaTuneup, 19, 1.0}, {AreaTuneup, 20, 2.0},
        {AreaSecurity, 0, 0.0}, {AreaSecurity, 1, 1.0}, {AreaSecurity, 7, 7.0},
        {9, 1000, 0.0},
    };
    // Each row goes through both functions, so security at 7 must give 7.0 and a score of 3.0.
    // Area 9 is unknown and costs nothing.
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(AreaDeduction({c.area, c.measure}), c.deduction) << "area " << c.area << " measure " << c.measure;
        EXPECT_DOUBLE_EQ(ComputeScore({{c.area, c.measure}}), 10.0 - c.deduction);
    }
}

TEST(HealthIndex, ScoreSumsTheAreasAndNeverGoesBelowZero) {
    // No areas at all is a full score, the same as six areas that measure 0.
    EXPECT_DOUBLE_EQ(ComputeScore({}), 10.0);
    EXPECT_DOUBLE_EQ(ComputeScore({{AreaJunk, 0}, {AreaTraces, 0}, {AreaRegistry, 0}, {AreaTuneup, 0},
                                   {AreaSecurity, 0}, {AreaPrivacy, 0}}),
                     10.0);
    // The junk value is the last one that costs 1.0, so the sum is 10 - 1.0 - 0.1 - 2.0 = 6.9.
    EXPECT_DOUBLE_EQ(ComputeScore({{AreaJunk, 104857600}, {AreaRegistry, 19}, {AreaSecurity, 2}}),
                     10.0 - 1.0 - 0.1 - 2.0);
    // Everything at its worst: 10 for the measured areas plus 7 for security ends at 0, not below.
    EXPECT_DOUBLE_EQ(ComputeScore({{AreaJunk, 1LL << 31}, {AreaTraces, 500}, {AreaRegistry, 200}, {AreaTuneup, 20},
                                   {AreaSecurity, 7}, {AreaPrivacy, 500}}),
                     0.0);
    // The deductions are 7, 2 and 1, exactly 10, so this reaches 0 without the lower limit having
    // to cut anything off.
    EXPECT_DOUBLE_EQ(ComputeScore({{AreaSecurity, 7}, {AreaJunk, 104857601}, {AreaRegistry, 100}}), 0.0);
}
