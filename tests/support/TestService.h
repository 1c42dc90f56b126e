#pragma once
// A test program that runs as a service of the test prefix: it copies itself under a marked name and
// installs the copy; the service manager starts the copy, which serves until it is stopped.
#include <windows.h>

#include <string>

namespace testsupport {

// Call from a static object of the test program: when this program file's name holds exeStem, it
// was started by the service manager, serves as a stoppable service and ends the process here.
void ServeWhenStartedAs(const wchar_t* exeStem);

// Stops the service (waiting up to stopWaitMs) and deletes it; nothing when it is not there.
void RemoveTestService(const std::wstring& name, DWORD stopWaitMs = 5000);

}  // namespace testsupport
