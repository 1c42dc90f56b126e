// WQL queries against the local computer's ROOT\CIMV2 namespace for the hardware readers, through
// the WMI scripting locator. A query hands back an automation enumerator over the result objects;
// the readers fetch one object at a time and read its properties by name.
//
// Text that comes from outside (a device name, a maker) never goes into a query as it stands: put
// it in with WqlString, which quotes and escapes it, so it stays one string literal.
#pragma once
#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <string>

namespace WMI {

// The enumerator over the objects of a WQL query, or nullptr (no objects, or anything failed). The
// caller owns one reference. COM is initialised on the calling thread (multithreaded) first; a
// thread that already chose its apartment keeps it.
IEnumVARIANT* WmiQuery(const std::wstring& wql);
// Same with the enumerator as an out parameter; true when one was returned.
bool WmiQuery(const std::wstring& wql, IEnumVARIANT*& enumerator);

// The next object of an enumerator (one reference for the caller), nullptr at the end.
IDispatch* NextObject(IEnumVARIANT* enumerator);

// A property of a result object by name; false (and an empty variant) when it cannot be read.
bool GetProperty(IDispatch* object, const std::wstring& name, VARIANT& value);
// A property as text: "" for Null or a failure.
std::wstring GetStringProperty(IDispatch* object, const std::wstring& name);
// A property as integer: VariantToInt64 of it, 0 when it cannot be read.
int64_t GetIntProperty(IDispatch* object, const std::wstring& name);

// 0 for Empty or Null, 0 when the value does not convert, else the value as a 64-bit integer.
int64_t VariantToInt64(const VARIANT& value);

// The contents of a WQL string literal: backslash, single and double quote escaped with a
// backslash; NUL characters (which would end the query text early) dropped.
std::wstring WqlEscape(const std::wstring& text);
// A WQL string literal of the text: single quotes around WqlEscape(text).
std::wstring WqlString(const std::wstring& text);

// One line to the debugger output.
void DebugOutput(const std::wstring& text);

}  // namespace WMI
