// The date-time type of the class library: days since 1899-12-30 as a double, the fraction being
// the time of day. Settings files get it in an invariant form and read it back in either form.
#pragma once
#include <windows.h>

#include <string>

namespace classlib {

using TDateTime = double;

inline constexpr double kMSecsPerDay = 86400000.0;
// Days from 1601-01-01 (FILETIME's origin) to 1899-12-30.
inline constexpr double kFileTimeDayOffset = 109205.0;

TDateTime Now();    // local time
TDateTime Date();   // local date, midnight

// False (and no change) when a part is out of range (year 1..9999, month 1..12, day of month,
// hour 0..23, minute and second 0..59, milliseconds 0..999).
bool TryEncodeDate(unsigned year, unsigned month, unsigned day, TDateTime& out);
bool TryEncodeTime(unsigned hour, unsigned min, unsigned sec, unsigned msec, TDateTime& out);
// As above; an out-of-range part throws std::invalid_argument.
TDateTime EncodeDate(unsigned year, unsigned month, unsigned day);
TDateTime EncodeTime(unsigned hour, unsigned min, unsigned sec, unsigned msec);
void DecodeDate(TDateTime dt, unsigned& year, unsigned& month, unsigned& day);
void DecodeTime(TDateTime dt, unsigned& hour, unsigned& min, unsigned& sec, unsigned& msec);
bool IsLeapYear(unsigned year);
unsigned DaysInMonth(unsigned year, unsigned month);

TDateTime SystemTimeToDateTime(const SYSTEMTIME& st);
SYSTEMTIME DateTimeToSystemTime(TDateTime dt);
// FILETIME in the same zone as the TDateTime (no local/UTC conversion is made here).
TDateTime FileTimeToDateTime(const FILETIME& ft);
FILETIME DateTimeToFileTime(TDateTime dt);
// A file time in UTC (as the file system gives it) to local TDateTime; 0 when it cannot be converted.
TDateTime UtcFileTimeToLocalDateTime(const FILETIME& ft);

// "yyyy-mm-dd hh:nn:ss".
std::wstring DateTimeToStrInvariant(TDateTime dt);
// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:nn", "yyyy-mm-dd hh:nn:ss" (also with "T" between date and
// time and ".zzz" milliseconds) or the TDateTime number with "." or "," as the decimal point.
bool TryStrToDateTimeInvariant(const std::wstring& s, TDateTime& out);

// Format subset: yyyy, yy, mm, dd, hh, nn, ss, zzz; text in double quotes is copied; other
// characters stand as they are.
std::wstring FormatDateTime(const std::wstring& format, TDateTime dt);

}  // namespace classlib
