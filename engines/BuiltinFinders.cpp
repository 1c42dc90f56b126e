#include "engines/BuiltinFinders.h"

#include <mutex>

#include "engines/BrowserCacheFinder.h"
#include "engines/DbFinder.h"
#include "engines/RegFinder.h"

void RegisterBuiltinFinders() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterRegFinders();
        RegisterDbFinder();
        RegisterBrowserCacheFinders();
    });
}
