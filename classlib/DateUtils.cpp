/*
 * Converts moments between a double that counts days from 1899-12-30, calendar fields, SYSTEMTIME,
 * FILETIME and text. Two integer routines turn a calendar date into a day number and back, and the
 * range checks sit in front of them in the TryEncode functions. Decoding goes through Split, which
 * yields whole days and milliseconds of the day; joining a date and a time goes through Compose,
 * which applies the opposite sign rule for dates before the base. No changing state is shared, so
 * the functions can be called in any order.
 */
#include "classlib/DateUtils.h"

#include <cmath>
#include <cstdint>
#include <cwchar>
#include <stdexcept>

#include "classlib/SysUtils.h"

namespace classlib {

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kUnixDayOfBase = -25569;          // 1899-12-30 counted from 1970-01-01
constexpr int64_t kTicksPerMs = 10000;              // FILETIME ticks are 100 ns
constexpr int64_t kFileTimeBaseDays = 109205;       // 1601-01-01 to 1899-12-30

// Days since 1970-01-01 for a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is taken to start in March, so January and February belong to the year before and a
    // leap day falls at the very end, where it shifts no other month.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are moved down by 399 first; this keeps
    // the year within the 400-year era between 0 and 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Gives the day within the March-based year. For 1899-12-30 the month index is 9, so (153 * 9
    // + 2) / 5 = 275, plus 29 gives 304.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1899-12-30: 4 * 146097 + 109511 - 719468 = -25569, the value of kUnixDayOfBase.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365: one every four years, given back at each
    // century, with the last term for the final day of the era, which would otherwise count as
    // year 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Month index 0 is March, so 9 is December and 10 is January; the next line then moves January
    // and February into the following calendar year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Splits a TDateTime into a day number and the milliseconds of the day (rounded to the nearest
// millisecond, carrying into the next day). Before 1899-12-30 the fraction counts forward from
// the day too: -1.25 is 1899-12-29 06:00.
void Split(TDateTime dt, int64_t& days, int64_t& ms) {
    // NaN and infinities become midnight of the base date, because converting them to an integer
    // has no defined result.
    if (!std::isfinite(dt)) { days = 0; ms = 0; return; }
    if (dt >= 0) {
        int64_t total = std::llround(dt * static_cast<double>(kMsPerDay));
        days = total / kMsPerDay;
        ms = total % kMsPerDay;
        return;
    }
    double whole = std::trunc(dt);
    days = static_cast<int64_t>(whole);
    ms = std::llround((whole - dt) * static_cast<double>(kMsPerDay));
    if (ms >= kMsPerDay) { ms -= kMsPerDay; days -= 1; }
}

// Inverse of the sign rule in Split: for a negative day the time is subtracted, so day -1 at 06:00
// gives -1 - 0.25 = -1.25. Plain addition would give -0.75, which Split reads as 18:00 on day 0.
TDateTime Compose(double date, double time) { return date >= 0 ? date + time : date - time; }

TDateTime FromParts(int64_t days, int64_t ms) {
    return Compose(static_cast<double>(days), static_cast<double>(ms) / static_cast<double>(kMsPerDay));
}

// Pads with zeros on the left up to the width; a longer number is kept whole, not cut.
std::wstring Pad(unsigned v, int width) {
    std::wstring s = std::to_wstring(v);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), L'0');
    return s;
}

}  // namespace

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(unsigned year, unsigned month, unsigned day, TDateTime& out) {
    // The month is tested before DaysInMonth is called, and out is written only after every part
    // has passed.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    out = static_cast<double>(DaysFromCivil(year, month, day) - kUnixDayOfBase);
    return true;
}

bool TryEncodeTime(unsigned hour, unsigned min, unsigned sec, unsigned msec, TDateTime& out) {
    if (hour > 23 || min > 59 || sec > 59 || msec > 999) return false;
    // The largest total, 23:59:59.999, is 86399999 ms, which fits an unsigned int. Noon is
    // 43200000 ms and gives 0.5.
    out = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / static_cast<double>(kMsPerDay);
    return true;
}

TDateTime EncodeDate(unsigned year, unsigned month, unsigned day) {
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r)) throw std::invalid_argument("Invalid argument to date encode");
    return r;
}

TDateTime EncodeTime(unsigned hour, unsigned min, unsigned sec, unsigned msec) {
    TDateTime r;
    if (!TryEncodeTime(hour, min, sec, msec, r)) throw std::invalid_argument("Invalid argument to time encode");
    return r;
}

void DecodeDate(TDateTime dt, unsigned& year, unsigned& month, unsigned& day) {
    int64_t days, ms;
    Split(dt, days, ms);
    int64_t y;
    CivilFromDays(days + kUnixDayOfBase, y, month, day);
    // Years before 0 are reported as 0, since the result is unsigned; month and day are still
    // those of the real date.
    year = static_cast<unsigned>(y < 0 ? 0 : y);
}

void DecodeTime(TDateTime dt, unsigned& hour, unsigned& min, unsigned& sec, unsigned& msec) {
    int64_t days, ms;
    Split(dt, days, ms);
    msec = static_cast<unsigned>(ms % 1000);
    int64_t s = ms / 1000;
    sec = static_cast<unsigned>(s % 60);
    min = static_cast<unsigned>((s / 60) % 60);
    hour = static_cast<unsigned>(s / 3600);
}

TDateTime Now() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return SystemTimeToDateTime(st);
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime SystemTimeToDateTime(const SYSTEMTIME& st) {
    TDateTime d = 0, t = 0;
    // An invalid date gives 0, which is also the valid value for 1899-12-30, so a caller can't
    // tell the two apart. An invalid time alone keeps the date and falls back to midnight.
    if (!TryEncodeDate(st.wYear, st.wMonth, st.wDay, d)) return 0;
    if (!TryEncodeTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, t)) t = 0;
    return Compose(d, t);
}

SYSTEMTIME DateTimeToSystemTime(TDateTime dt) {
    SYSTEMTIME st{};
    int64_t days, ms;
    Split(dt, days, ms);
    int64_t y;
    unsigned m, d;
    CivilFromDays(days + kUnixDayOfBase, y, m, d);
    st.wYear = static_cast<WORD>(y < 0 ? 0 : y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    // The added 7 keeps the remainder from going negative for days before the base: day -1 gives
    // (-1 + 13) % 7 = 5, a Friday.
    st.wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 6) % 7);  // 1899-12-30 was a Saturday
    st.wMilliseconds = static_cast<WORD>(ms % 1000);
    st.wSecond = static_cast<WORD>((ms / 1000) % 60);
    st.wMinute = static_cast<WORD>((ms / 60000) % 60);
    st.wHour = static_cast<WORD>(ms / 3600000);
    return st;
}

TDateTime FileTimeToDateTime(const FILETIME& ft) {
    uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // Dividing while still unsigned makes any 64-bit tick count fit the signed type afterwards.
    // Parts below a millisecond are dropped, not rounded.
    int64_t totalMs = static_cast<int64_t>(ticks / kTicksPerMs);
    int64_t days = totalMs / kMsPerDay - kFileTimeBaseDays;
    // The remainder counts forward from midnight even when days is negative, which is the form
    // FromParts expects.
    return FromParts(days, totalMs % kMsPerDay);
}

FILETIME DateTimeToFileTime(TDateTime dt) {
    int64_t days, ms;
    Split(dt, days, ms);
    int64_t ticks = ((days + kFileTimeBaseDays) * kMsPerDay + ms) * kTicksPerMs;
    // FILETIME can't express moments before 1601-01-01, so they become zero ticks.
    if (ticks < 0) ticks = 0;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return ft;
}

TDateTime UtcFileTimeToLocalDateTime(const FILETIME& ft) {
    SYSTEMTIME utc, local;
    if (!FileTimeToSystemTime(&ft, &utc)) return 0;
    // The null zone means the machine's current time zone. Daylight saving is applied according to
    // the date being converted, not today's date.
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return 0;
    return SystemTimeToDateTime(local);
}

std::wstring DateTimeToStrInvariant(TDateTime dt) { return FormatDateTime(L"yyyy-mm-dd hh:nn:ss", dt); }

bool TryStrToDateTimeInvariant(const std::wstring& text, TDateTime& out) {
    std::wstring s = Trim(text);
    // Reads exactly n decimal digits starting at the given position; it checks the length itself,
    // so callers may pass positions beyond the end of the text.
    auto digits = [&](size_t at, size_t n, unsigned& v) {
        if (at + n > s.size()) return false;
        v = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (s[i] < L'0' || s[i] > L'9') return false;
            v = v * 10 + static_cast<unsigned>(s[i] - L'0');
        }
        return true;
    };
    unsigned y, mo, d;
    // Once the text has the shape of a date, a bad part makes the call fail without trying it as a
    // number. Text of another shape goes on to the number parser below.
    if (s.size() >= 10 && s[4] == L'-' && s[7] == L'-' && digits(0, 4, y) && digits(5, 2, mo) && digits(8, 2, d)) {
        TDateTime date, time = 0;
        if (!TryEncodeDate(y, mo, d, date)) return false;
        if (s.size() > 10) {
            unsigned h, mi, sec = 0, ms = 0;
            if (s[10] != L' ' && s[10] != L'T') return false;
            if (!(s.size() >= 16 && digits(11, 2, h) && s[13] == L':' && digits(14, 2, mi))) return false;
            size_t p = 16;
            if (p < s.size()) {
                if (!(s[p] == L':' && digits(p + 1, 2, sec))) return false;
                p += 3;
                if (p < s.size()) {
                    if (!(s[p] == L'.' || s[p] == L',')) return false;
                    size_t n = s.size() - p - 1;
                    if (n < 1 || n > 3 || !digits(p + 1, n, ms)) return false;
                    // Scales a short fraction to milliseconds: ".5" is read as 5 and becomes 500,
                    // ".25" becomes 250.
                    for (size_t k = n; k < 3; ++k) ms *= 10;
                }
            }
            if (!TryEncodeTime(h, mi, sec, ms, time)) return false;
        }
        out = Compose(date, time);
        return true;
    }
    double v;
    if (!TryStrToFloat(s, v)) return false;
    // Beyond year 1..9999 the number is no date.
    if (v < -693593.0 || v > 2958466.0) return false;
    out = v;
    return true;
}

std::wstring FormatDateTime(const std::wstring& format, TDateTime dt) {
    unsigned y, mo, d, h, mi, s, ms;
    // Both decoders split the same value with the same rounding, so the date and time fields
    // belong to one moment.
    DecodeDate(dt, y, mo, d);
    DecodeTime(dt, h, mi, s, ms);
    std::wstring out;
    size_t i = 0;
    auto at = [&](const wchar_t* token) {
        size_t n = std::wcslen(token);
        // The length test comes first so that a token longer than the rest of the format doesn't
        // match.
        return format.size() - i >= n && SameText(format.substr(i, n), token);
    };
    while (i < format.size()) {
        wchar_t c = format[i];
        if (c == L'"' || c == L'\'') {
            size_t end = format.find(c, i + 1);
            // Without a closing quote, the rest of the format is copied as literal text, and the
            // loop then ends. Single quotes work like double ones.
            if (end == std::wstring::npos) end = format.size();
            out.append(format, i + 1, end - i - 1);
            i = end + 1;
        } else if (at(L"yyyy")) { out += Pad(y, 4); i += 4; }
        else if (at(L"yy")) { out += Pad(y % 100, 2); i += 2; }
        else if (at(L"mm")) { out += Pad(mo, 2); i += 2; }
        else if (at(L"dd")) { out += Pad(d, 2); i += 2; }
        else if (at(L"hh")) { out += Pad(h, 2); i += 2; }
        else if (at(L"nn")) { out += Pad(mi, 2); i += 2; }
        else if (at(L"ss")) { out += Pad(s, 2); i += 2; }
        else if (at(L"zzz")) { out += Pad(ms, 3); i += 3; }
        else { out += c; ++i; }
    }
    return out;
}

}  // namespace classlib
