// The built-in rule text of the system-file cleaner (SYSCLEARCFG), held in the program image.
#pragma once
#include <string>

namespace SysCleanRules {

// The whole rule text (INI, CRLF lines), decoded from its stored UTF-8 form.
std::wstring SysClearCfgText();

}  // namespace SysCleanRules
