/*
 * Each area goes through AreaDeduction, which picks the scale for its id, and ComputeScore
 * subtracts the results one by one. The stepped scales test from the highest threshold down, so
 * the first match decides and the order of the lines matters.
 */
#include "engines/HealthIndex.h"

namespace HealthIndex {

double JunkDeduction(std::int64_t bytes) {
    // The bounds are exclusive: exactly 104857600 bytes still takes off 1.0, not 2.0.
    if (bytes > 104857600) return 2.0;
    if (bytes > 52428800) return 1.0;
    if (bytes > 41943040) return 0.5;
    if (bytes > 31457280) return 0.4;
    if (bytes > 20971520) return 0.3;
    if (bytes > 10485760) return 0.2;
    if (bytes > 0) return 0.1;
    return 0.0;
}

double FoundDeduction(std::int32_t n) {
    if (n >= 500) return 2.0;
    if (n >= 100) return 1.0;
    if (n >= 81) return 0.5;
    if (n >= 61) return 0.4;
    if (n >= 41) return 0.3;
    if (n >= 21) return 0.2;
    if (n >= 1) return 0.1;
    return 0.0;
}

double RegistryDeduction(std::int64_t r) {
    static const double kTens[10] = {0.1, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
    if (r >= 200) return 2.0;
    if (r >= 100) return 1.0;
    // Here r is 1 to 99, so the index stays within 0 to 9; 35 findings give index 3 and take off
    // 0.3.
    if (r >= 1) return kTens[r / 10];
    return 0.0;
}

double TuneupDeduction(std::int64_t t) {
    if (t >= 20) return 2.0;
    if (t >= 10) return 1.0;
    if (t >= 1) return static_cast<double>(t) * 0.1;
    return 0.0;
}

double SecurityDeduction(std::int64_t failing) {
    // Uncapped, unlike the other scales: twelve failing checks take off 12.0, which is why
    // ComputeScore needs its floor.
    return failing > 0 ? static_cast<double>(failing) : 0.0;
}

double AreaDeduction(const TAreaMeasure& area) {
    switch (area.AreaId) {
    case AreaJunk: return JunkDeduction(area.Measure);
    case AreaTraces:
    case AreaPrivacy: return FoundDeduction(static_cast<std::int32_t>(area.Measure));
    case AreaRegistry: return RegistryDeduction(area.Measure);
    case AreaTuneup: return TuneupDeduction(area.Measure);
    case AreaSecurity: return SecurityDeduction(area.Measure);
    default: return 0.0;
    }
}

double ComputeScore(const std::vector<TAreaMeasure>& areas) {
    double score = 10.0;
    for (const TAreaMeasure& a : areas) score -= AreaDeduction(a);
    if (score < 0.0) score = 0.0;
    return score;
}

}  // namespace HealthIndex
