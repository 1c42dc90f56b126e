/*
 * Lets a test change the tick of the tray's notice through the environment.
 */
#include <windows.h>

#include <cwchar>

#include "tests/hooks/ProgramTestHooks.h"
#include "tray/uRegFilterNotify.h"

namespace ProgramTestHooks {

void InstallTrayHooks() {
    wchar_t buf[32] = {};
    if (!GetEnvironmentVariableW(L"CORVANE_NOTICE_TICK_MS", buf, 32)) return;
    const long ms = wcstol(buf, nullptr, 10);
    // Text that is no number parses as 0 and changes nothing.
    if (ms >= 10 && ms <= 1000) uRegFilterNotify::NoticeTiming().TickMs = static_cast<UINT>(ms);
}

}  // namespace ProgramTestHooks
