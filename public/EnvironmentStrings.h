// Path macros ("%AppData%\...", "%LOCAL_APPDATA_LOW%\...", "%ProgramW6432%\...") of the rule files
// and settings. Two kinds of names: the shell's special folders (the CSIDL constant names without
// "CSIDL_") and a fixed set of environment variables. The process-wide table is built once when
// the program starts; later changes of the environment are not seen.
#pragma once
#include <string>
#include <vector>

namespace EnvironmentStrings {

struct TEnvironmentStringRec {
    std::wstring Name;    // without the percent signs
    std::wstring Value;
};

class TEnvironmentStrings {
public:
    // Builds the table: special folders by CSIDL number, then LOCAL_APPDATA_LOW, then the variables.
    TEnvironmentStrings();
    // An empty table (tests fill it with Add).
    struct EmptyTag {};
    explicit TEnvironmentStrings(EmptyTag) {}

    // Appends Name=Value unless the name (ignoring case) is already there; the first one wins.
    void Add(const std::wstring& name, const std::wstring& value);
    // Replaces every "%Name%" of the table, ignoring case, in table order. Unknown macros stay.
    std::wstring Expand(const std::wstring& text) const;
    const std::vector<TEnvironmentStringRec>& Items() const { return items_; }

    void LoadSpecialFolders();
    void LoadEnvironment();

private:
    std::vector<TEnvironmentStringRec> items_;
};

// The CSIDL name of a special folder number, empty when the number has no macro.
std::wstring SpecialFolderMacroName(int csidl);

// Text expanded by the process-wide table; Text unchanged when the table does not exist.
std::wstring ExpandEnvMacros(const std::wstring& text);

}  // namespace EnvironmentStrings


