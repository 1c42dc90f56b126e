// A junction (mount point) made with the file system's own request, for tests of code that must not
// follow one.
#pragma once
#include <string>

namespace testsupport {

// Makes the folder link as a junction leading to target (an existing folder). True only when it was
// made and the platform reports link as a reparse point; a test that needs one proves it with this.
bool MakeJunction(const std::wstring& link, const std::wstring& target);

}  // namespace testsupport
