// The layout check of the page and dialog tests: a window's shown controls keep apart from their
// siblings and inside their parents, and every text a label, button, check box or list cell draws
// fits its box (measured with the font it is drawn with), unless the check's own table names it as
// drawn shortened, with its whole text as the hint, by design.
//
// It runs by itself on every window of the calling thread that is shown when a test keeps a
// screenshot (kelmtest::SaveResult), in the test programs of the three programs' windows. Texts are
// judged only at a window's first size in a test (its default size); boxes in every state.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace classlib {
class TWinControl;
}

namespace testsupport {

struct TLayoutOptions {
    bool Texts = true;  // judge the texts too (the window stands at its default size)
};

// The faults of the shown controls below Root (Root itself is the window or page checked), each a
// line naming the control by class, name and text.
std::vector<std::string> LayoutFaults(classlib::TWinControl& root, const TLayoutOptions& options = {});

// Runs LayoutFaults on every shown window of this thread that belongs to the class library and
// reports each fault once per test as a failure naming Shot. Does nothing in test programs whose
// windows are not the three programs' pages and dialogs (the control galleries place controls as
// their own tests need). Answers the faults found.
std::vector<std::string> CheckShownWindows(const std::wstring& shot);

// Whether this test program's screenshots are checked (see CheckShownWindows).
bool LayoutCheckOn();

// Forgets the windows' default sizes and the faults already reported (every test starts afresh).
void ResetLayoutCheck();

}  // namespace testsupport
