// Text on the system clipboard.
#pragma once
#include <string>

namespace classlib {

class TClipboard {
public:
    std::wstring AsText() const;          // empty when the clipboard holds no text
    bool SetAsText(const std::wstring& text);
};

TClipboard& Clipboard();

}  // namespace classlib
