/*
 * Parsing and lookup are kept apart: ParseObject turns text into an object, then Int and Str read
 * members through Member, which answers a shared null for anything absent. Msg runs the whole path
 * for a single answer. Unreadable input comes back as false, a default or an empty string.
 */
#include "app/dialogs/uSoftRateJson.h"

#include <cwchar>
#include <limits>

#include "classlib/SysUtils.h"

namespace uSoftRateJson {

namespace {
const json& Null() {
    static const json n;
    return n;
}
}  // namespace

bool ParseObject(const std::string& utf8, json& out) {
    out = json::parse(utf8, nullptr, false);
    if (out.is_discarded() || !out.is_object()) {
        out = json();
        return false;
    }
    return true;
}

bool ParseObject(const std::wstring& text, json& out) { return ParseObject(classlib::WideToUtf8(text), out); }

// The reference points into obj, so obj must outlive its use; a missing key and a stored null look
// alike.
const json& Member(const json& obj, const char* key) {
    if (!obj.is_object()) return Null();
    const auto it = obj.find(key);
    return it == obj.end() ? Null() : *it;
}

long long Int(const json& obj, const char* key, long long def) {
    const json& v = Member(obj, key);
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Drops NaN and values too large for a safe cast; the cast then cuts the fraction, so 4.7
        // gives 4.
        if (d != d || d > 9e15 || d < -9e15) return def;
        return static_cast<long long>(d);
    }
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        // At most 18 characters keeps n below 10^18, so the sum cannot overflow.
        if (s.empty() || s.size() > 18) return def;
        size_t i = s[0] == '-' ? 1 : 0;
        if (i == s.size()) return def;
        long long n = 0;
        for (; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9') return def;
            n = n * 10 + (s[i] - '0');
        }
        return s[0] == '-' ? -n : n;
    }
    return def;
}

std::wstring Str(const json& obj, const char* key) {
    const json& v = Member(obj, key);
    if (v.is_string()) return classlib::Utf8ToWide(v.get_ref<const std::string&>());
    if (v.is_number_integer()) return std::to_wstring(v.get<long long>());
    if (v.is_number()) return classlib::Utf8ToWide(v.dump());
    return {};
}

bool Msg(const std::wstring& answer, int& msg) {
    json j;
    if (!ParseObject(answer, j)) return false;
    const json& v = Member(j, "msg");
    if (v.is_null()) return false;
    // No numeric string or float can produce this value, so it marks an unreadable "msg"; the
    // range check then makes the cast to int lossless.
    const long long sentinel = std::numeric_limits<long long>::min();
    const long long n = Int(j, "msg", sentinel);
    if (n == sentinel || n < -1000000 || n > 1000000) return false;
    msg = static_cast<int>(n);
    return true;
}

}  // namespace uSoftRateJson
