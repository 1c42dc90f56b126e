// What the benchmarks that watch a path's system calls share: a registry key as a call named it,
// and the repeats in a count of things done (how often each key was opened, each folder listed).
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace bench {

// A registry key by its root, path and registry view.
struct TKeyRef {
    HKEY Root = nullptr;
    std::wstring Path;
    REGSAM View = 0;
    bool operator<(const TKeyRef& o) const { return std::tie(Root, Path, View) < std::tie(o.Root, o.Path, o.View); }
};

// Of a count of things done: the sum, how many of them were done again (each beyond its first
// time), and the things done more than once with their counts, most first.
template <typename Thing>
struct TRepeats {
    size_t Total = 0, Again = 0;
    std::vector<std::pair<size_t, const Thing*>> Most;
};

template <typename Thing>
TRepeats<Thing> RepeatsOf(const std::map<Thing, size_t>& counts) {
    TRepeats<Thing> r;
    for (const auto& [thing, n] : counts) {
        r.Total += n;
        if (n > 1) {
            r.Again += n - 1;
            r.Most.push_back({n, &thing});
        }
    }
    std::sort(r.Most.rbegin(), r.Most.rend());
    return r;
}

}  // namespace bench
