// What every benchmark shares: a path and its floor measured in alternating rounds (the load of a
// shared machine changes from second to second, so a path measured in one second and its floor in
// another would compare two different machines), the median of the rounds' ratios, and one line
// that names the figure, its median and its goal.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

// At least this many rounds of floor and path each.
inline constexpr int kRounds = 5;

inline double Now() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The times of floor and path, round by round, and their ratios (path / floor).
struct TRounds {
    std::vector<double> Floor, Path, Ratio;
    double MedianFloor() const { return Median(Floor); }
    double MedianPath() const { return Median(Path); }
    double MedianRatio() const { return Median(Ratio); }
    double WorstRatio() const { return Ratio.empty() ? 0 : *std::max_element(Ratio.begin(), Ratio.end()); }
    void Add(double floor, double path) {
        Floor.push_back(floor);
        Path.push_back(path);
        Ratio.push_back(floor > 0 ? path / floor : 0.0);
    }
};

// Runs floor and path by turns, rounds times each (the floor first in every round); each answers
// the seconds it measured, so that what it prepares or clears up stays outside its time. Prints
// every round when label is given.
template <typename Floor, typename Path>
TRounds Alternate(int rounds, Floor&& floor, Path&& path, const char* label = nullptr) {
    TRounds r;
    for (int i = 0; i < rounds; ++i) {
        const double f = floor();
        const double p = path();
        r.Add(f, p);
        if (label)
            std::printf("  %s round %d: floor %.4f s, path %.4f s, ratio %.2f\n", label, i + 1, f, p, r.Ratio.back());
    }
    std::fflush(stdout);
    return r;
}

// The line a goal is judged by: "<name>: <ratio> x <floor> (median of N rounds; goal: at most G): met".
// With atLeast the goal is a least value (a speed ratio).
inline void PrintGoal(const char* name, const char* floor, double ratio, size_t rounds, double goal,
                      bool atLeast = false, const char* extra = "") {
    const bool met = atLeast ? ratio >= goal : (ratio > 0 && ratio <= goal);
    std::printf("GOAL %s: %.2f x %s (median of %zu rounds; goal: at %s %.2f)%s: %s\n", name, ratio, floor, rounds,
                atLeast ? "least" : "most", goal, extra, met ? "met" : "NOT met");
    std::fflush(stdout);
}

}  // namespace bench
