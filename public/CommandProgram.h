// The program a command line starts, found the way the system's process start finds it, and the
// programs that host others.
//
// A quoted command line starts the quoted path. An unquoted one is tried as the text up to each blank
// in turn (".exe" added to a name without an extension of its own); the first that is a file wins.
// The path found is made full ("." and ".." resolved) and long (short 8.3 names made long) before
// anything is judged by it, so "C:\ours\ours.exe\..\..\x.exe" is "C:\x.exe", never "ours.exe".
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace CommandProgram {

// The file system facts the search needs, replaceable for tests.
struct TPathFacts {
    // True when the path names a file (not a folder).
    std::function<bool(const std::wstring&)> IsFile;
    // The long form of an existing path; empty when it cannot be had.
    std::function<std::wstring(const std::wstring&)> LongPath;
};
// The real ones: GetFileAttributesW and GetLongPathNameW.
TPathFacts SystemPathFacts();

// The names an unquoted command line is tried as, in the order the system tries them; the quoted
// path alone for a quoted one. Variables are not expanded here.
std::vector<std::wstring> Candidates(const std::wstring& commandLine);

// The full path with "." and ".." resolved and every short name made long where the file exists;
// empty when the path has no drive letter.
std::wstring CanonicalPath(const std::wstring& path, const TPathFacts& facts);

// The canonical long path of the program the command line starts: the first candidate that is a
// file, else the first that names a program file by its own extension, else the first. Empty when
// the line names no drive-letter path.
std::wstring ProgramOfCommandLine(const std::wstring& commandLine, const TPathFacts& facts);

// Programs that start other programs (service, script, installer and console hosts): a rule for such
// a program would act on everything it hosts. Compared by file name, in drive-letter or device form;
// a short 8.3 spelling of a host's name counts as that host.
bool IsSharedHostProgram(const std::wstring& path);
// The file names of the hosts.
const std::vector<std::wstring>& SharedHostNames();

}  // namespace CommandProgram
