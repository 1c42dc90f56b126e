// Health index of the PC checkup: 10.0 minus fixed deductions for what each checkup area found.
// A pure function of the areas' measures; nothing is stored.
#pragma once
#include <cstdint>
#include <vector>

namespace HealthIndex {

// Area numbers of the checkup (the same numbers the ignore list and the event receivers use).
enum AreaId : int { AreaJunk = 0, AreaTraces = 1, AreaRegistry = 2, AreaTuneup = 3, AreaSecurity = 4,
                    AreaPrivacy = 5 };

// What one area found, in the unit its deduction is measured in:
// junk: found bytes of the Trash-type items; traces and privacy: found entries of the ticked items;
// registry: findings, ticked or not; tune-up: items not optimised; security: ticked checks not safe.
struct TAreaMeasure {
    int AreaId = 0;
    std::int64_t Measure = 0;
};

double JunkDeduction(std::int64_t bytes);
double FoundDeduction(std::int32_t entries);     // traces and privacy
double RegistryDeduction(std::int64_t findings);
double TuneupDeduction(std::int64_t pendingItems);
double SecurityDeduction(std::int64_t failingChecks);
double AreaDeduction(const TAreaMeasure& area);  // by AreaId; unknown areas take nothing off

// 10.0 minus the deductions of the areas in list order, never below 0.0. Not rounded.
double ComputeScore(const std::vector<TAreaMeasure>& areas);

}  // namespace HealthIndex
