// The category walk of a registry scan: one plan per category (its progress estimate, its
// temporary exclusions and its checker), the built-in skip patterns, and the reason texts.
//
// Each category checker lives in its own unit (engines/RegCheck<Name>.*) and is entered into the
// plan table of RegScanDispatch.cpp.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engines/RegScanTypes.h"

namespace RegScanner {
class TRegScanner;
}

namespace RegScanDispatch {

struct TCategoryPlan {
    // Progress ticks expected for the category.
    int64_t (*KeyCount)(RegScanner::TRegScanner& scanner) = nullptr;
    // Patterns skipped while the category runs (may be null).
    std::vector<std::wstring> (*TemporaryExclusions)(RegScanner::TRegScanner& scanner) = nullptr;
    // The category's checkers, in order (null while no checker exists).
    void (*Run)(RegScanner::TRegScanner& scanner) = nullptr;
    // A failure inside the category ends only that category, not the whole walk.
    bool Guarded = false;
};

// The plan of a category; nullptr outside 0..19.
const TCategoryPlan* FindCategoryPlan(TScanType scanType);

// Replaces the plan of one category while the object lives (tests only; set it while no scan runs).
class ScopedCategoryPlan {
public:
    ScopedCategoryPlan(TScanType scanType, const TCategoryPlan& plan);
    ~ScopedCategoryPlan();
    ScopedCategoryPlan(const ScopedCategoryPlan&) = delete;
    ScopedCategoryPlan& operator=(const ScopedCategoryPlan&) = delete;
private:
    TScanType type_;
    TCategoryPlan plan_;
    const TCategoryPlan* previous_ = nullptr;
};

// The built-in skip patterns (a constant list, applied besides the scanner's skip list).
extern const wchar_t* const BuiltInSkipPatterns[];
extern const int BuiltInSkipPatternCount;

// The key the platform that runs the programs keeps its own settings in, below SOFTWARE in both
// views (Windows has none).
inline constexpr const wchar_t* PlatformKeyName = L"Wine";

// What a finding would do to a key: report something in it (a value, the key), or remove it.
enum class TKeyUse { Finding, Removal };
// The keys no finding touches. The program's own keys (the guarded store of its history under the
// full product name, its product key) hold no finding: true when the key is one of them or lies
// inside one. A removal besides takes none of them along (true for a key above one), nor removes a
// key Windows or the platform keeps for others to write into (each software key's "Registered
// Applications", "Clients", "Classes", "Policies", "Microsoft", the platform's key, the software key
// of the 32-bit view itself) or a root the scanner walks (each class root, its "CLSID", "Interface"
// and "TypeLib"), in either view, empty or not, nor a key above one; a key below them is judged as
// any other. Keys of other users' profiles (HKEY_USERS\<sid>\...) are judged as the current user's.
bool IsProtectedKey(HKEY rootKey, const std::wstring& key, TKeyUse use);

// A skip-list entry as the filter matches it: lower-cased and wrapped in "*".
std::wstring PrepareSkipPattern(const std::wstring& entry);

// A prepared skip pattern and its quick form: most patterns are "*text*" without other wildcards,
// and those match exactly where the text occurs in the path.
struct TSkipMatcher {
    explicit TSkipMatcher(std::wstring prepared);
    // from: a "*text*" pattern is looked for only where it would end after the first from
    // characters (the caller knows it does not occur in them).
    bool Matches(const std::wstring& lowerPath, size_t from = 0) const;
    std::wstring Pattern;    // as PrepareSkipPattern made it
    std::wstring Literal;    // the text between the two stars of a "*text*" pattern, else empty
    std::wstring Required;   // other patterns: their longest run without wildcards, which a match holds
};

// A reason from language section "ErrorMessage". The translation is used only when it holds as
// many "%s" as the English default; the arguments replace the "%s" in order.
std::wstring ReasonText(const std::wstring& key, const std::wstring& englishDefault,
                        const std::vector<std::wstring>& args = {});

}  // namespace RegScanDispatch
