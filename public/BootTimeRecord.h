// What the boot-time service records: after a start of Windows, once the first user has logged on
// and the start has settled, the processor time (user and kernel) each running program has used
// since it started, by its file name, in the milliseconds KT508BootTime.ini holds (section
// "BootTime"). The file lies beside the service's program, in the program folder, which only an
// elevated process can write; the startup manager reads it from there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace BootTimeRecord {

inline constexpr const wchar_t* kFileName = L"KT508BootTime.ini";
inline constexpr const wchar_t* kSection = L"BootTime";
// How long after the first logon the service measures (the programs started at logon have run).
inline constexpr unsigned kSettleMs = 120000;

struct TProcessTime {
    std::wstring FileName;   // the program's file name, without its folder
    std::int64_t CpuMs = 0;  // user and kernel time used since it started
};

// The programs running now, each with the processor time it has used; a process that cannot be
// opened or asked is left out.
std::vector<TProcessTime> RunningProcessTimes();

// The file's text: one key per program file name (letter case as first seen) with the time of all
// its processes together. Left out: "svchost.exe" (one process hosts several services, whose
// shares cannot be told apart), the recording program itself (OwnName), and names that could not
// be a key.
std::wstring BootTimeText(const std::vector<TProcessTime>& processes, const std::wstring& ownName);

// Replaces Folder's KT508BootTime.ini with Text (through a temporary file; the old file stays when
// that fails). Folder ends with "\".
bool WriteBootTimes(const std::wstring& folder, const std::wstring& text);

// The service's decision after its start: Argument "appinstall" (started by the main program, not
// by a start of Windows) measures nothing.
bool MeasuresThisStart(int argc, const wchar_t* const* argv);

}  // namespace BootTimeRecord
