// Path macros ("%AppData%\...", "%LOCAL_APPDATA_LOW%\...", "%ProgramW6432%\...") of the rule files,
// settings and registry values, and the one source of the places they stand for.
//
// The programs run with administrator rights, and every process of the user sets what their starts
// inherit (the environment, from HKEY_CURRENT_USER\Environment) and where the user's shell folders
// lie (HKEY_CURRENT_USER\...\User Shell Folders). So no place is taken from either: the table is
// built from what a normal process of the user cannot set:
//   - the token's profile folder (GetUserProfileDirectory); the user's folders are the default ones
//     below it (USERPROFILE, APPDATA, LOCALAPPDATA, TEMP and TMP, LOCAL_APPDATA_LOW);
//   - the known folders asked for their default path, never the user's redirection (the shell's
//     special-folder macros, the Windows and program folders, ProgramData, Public);
//   - the machine's value under HKEY_LOCAL_MACHINE where a folder has no known folder for this
//     process (the 64-bit program folder seen from a 32-bit process);
//   - the system's own environment block without the user part (CreateEnvironmentBlock with no
//     token), for the other machine variables (ComSpec, PATH, ...).
// A macro of the user names a place that must lie below the profile folder; a macro of the machine
// one that must lie within the folder it names. Both are judged again on the final path when the
// place is used (JudgePlace): a folder swapped for a link since is left out, with the reason.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace EnvironmentStrings {

// Where the table's values come from: the system calls unless a test sets others.
class ISources {
public:
    virtual ~ISources() = default;
    // The profile folder of the process's token; empty when it cannot be learned.
    virtual std::wstring ProfileFolder() = 0;
    // A known folder's default path (not the user's redirection); empty when the process has none.
    virtual std::wstring KnownFolder(REFKNOWNFOLDERID id) = 0;
    // A special folder's default path by its CSIDL number; empty when there is none.
    virtual std::wstring SpecialFolder(int csidl) = 0;
    // A text value of HKEY_LOCAL_MACHINE in the 64-bit view, as stored (not expanded); empty when missing.
    virtual std::wstring MachineValue(const std::wstring& key, const std::wstring& name) = 0;
    // The system's own environment block with no user part, as name and value pairs.
    virtual std::vector<std::pair<std::wstring, std::wstring>> SystemVariables() = 0;
};
// The system's sources (the object tests wrap to change a part).
std::shared_ptr<ISources> SystemSources();
// The sources in use.
std::shared_ptr<ISources> Sources();
// Replaces the sources and builds the process-wide table again from them; nullptr restores the
// system's. Tests only.
void SetSources(std::shared_ptr<ISources> sources);

enum class TPlaceKind { None, User, Machine };

struct TEnvironmentStringRec {
    std::wstring Name;    // without the percent signs
    std::wstring Value;
    TPlaceKind Kind = TPlaceKind::None;
    // The folder the value's places must lie in: the profile folder for the user's, the named
    // folder itself for the machine's; empty for a value that is no folder (PATH, ComSpec).
    std::wstring Within;
};

class TEnvironmentStrings {
public:
    // Builds the table from the sources in use.
    TEnvironmentStrings();
    explicit TEnvironmentStrings(ISources& sources);
    // An empty table (tests fill it with Add).
    struct EmptyTag {};
    explicit TEnvironmentStrings(EmptyTag) {}

    // Appends Name=Value unless the name (ignoring case) is already there; the first one wins.
    void Add(const std::wstring& name, const std::wstring& value, TPlaceKind kind = TPlaceKind::None,
             const std::wstring& within = {});
    // Replaces every "%Name%" of the table, ignoring case, in table order. Unknown macros stay.
    std::wstring Expand(const std::wstring& text) const;
    // The entry of a name (ignoring case); nullptr when the table has none.
    const TEnvironmentStringRec* Find(const std::wstring& name) const;
    const std::vector<TEnvironmentStringRec>& Items() const { return items_; }
    const std::wstring& Profile() const { return profile_; }

private:
    void Build(ISources& sources);
    std::vector<TEnvironmentStringRec> items_;
    std::wstring profile_;
};

// The CSIDL name of a special folder number, empty when the number has no macro.
std::wstring SpecialFolderMacroName(int csidl);

// Text expanded by the process-wide table (built from the sources in use when first asked).
std::wstring ExpandEnvMacros(const std::wstring& text);
// The table's value of a name ("windir", "ProgramW6432"); empty when it has none.
std::wstring Value(const std::wstring& name);
// The profile folder of the process's token, without a trailing backslash; empty when unknown.
std::wstring ProfileFolder();
// The same as the system gives it for the token, whatever sources are in use (the data folder's
// base); empty when unknown.
std::wstring TokenProfileFolder();

// The place a rule's path names, from the macro it starts with. Kind None for a path that starts
// with no macro of the table (a fixed path of the rules). Reason is set when the path cannot be a
// place at all: a macro the table does not know, or a path that leaves its macro's folder.
struct TPlace {
    std::wstring Path;     // expanded
    TPlaceKind Kind = TPlaceKind::None;
    std::wstring Within;   // the folder Path must lie in (see TEnvironmentStringRec::Within)
    std::wstring Reason;   // empty when the path is a place
};
TPlace PlaceOf(const std::wstring& piece);

// Judges a place when it is used: the folder at Path is opened (links followed) and its final
// path must lie within the final path of Within, compared by whole components. Empty when it does
// (or when nothing is at Path: nothing will be listed there), else why it is left out.
std::wstring JudgePlace(const std::wstring& path, const std::wstring& within);

// A folder of the system by the known folder that names it, from the sources in use: its default
// path, never the user's redirection. One of the user (Kind User) must lie below the profile folder,
// one of the machine within itself, both judged where they lead now (JudgePlace). Reason is set when
// it is left out: the system names no such folder, or it lies or leads elsewhere.
TPlace KnownPlace(REFKNOWNFOLDERID id, TPlaceKind kind);
// The same for a folder macro by its CSIDL number: the table's place of "%NAME%", judged now.
TPlace SpecialPlace(int csidl);

}  // namespace EnvironmentStrings
