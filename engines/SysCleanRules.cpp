#include "engines/SysCleanRules.h"

#include "classlib/SysUtils.h"

// The rule file lies in resources/rules/ of the source tree (the tree's root is on the include
// path, which the assembler shares). Rebuild this file after changing the rules.
#define CORVANE_STR2(x) #x
#define CORVANE_STR(x) CORVANE_STR2(x)
#define CORVANE_SYM(name) CORVANE_STR(__USER_LABEL_PREFIX__) #name

asm(".section .rdata,\"dr\"\n"
    ".globl " CORVANE_SYM(corvane_sysclearcfg_begin) "\n"
    CORVANE_SYM(corvane_sysclearcfg_begin) ":\n"
    ".incbin \"resources/rules/SYSCLEARCFG.ini\"\n"
    ".globl " CORVANE_SYM(corvane_sysclearcfg_end) "\n"
    CORVANE_SYM(corvane_sysclearcfg_end) ":\n"
    ".byte 0\n"
    ".text\n");

extern "C" const char corvane_sysclearcfg_begin[];
extern "C" const char corvane_sysclearcfg_end[];

namespace SysCleanRules {

std::wstring SysClearCfgText() {
    std::string bytes(corvane_sysclearcfg_begin, corvane_sysclearcfg_end);
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    return classlib::Utf8ToWide(bytes);
}

}  // namespace SysCleanRules
