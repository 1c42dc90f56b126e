/*
 * Names registry findings for comparison and supplies the texts of the scan categories.
 * RemovedEntryName reduces a finding to the entry its removal would hit, asking the registry only
 * when the path runs through the 32-bit node. The category tables are indexed directly by
 * TScanType, so their rows must stay in the order of that enumeration.
 */
#include "engines/RegScanTypes.h"
#include "engines/RegScanDefine.h"
#include "classlib/SysUtils.h"
#include "public/WowRegistry.h"

// Entry n belongs to category n: _DLL is 7 and finds "SharedDLL".
const wchar_t* const ScanTypeKeys[kScanTypeCount] = {
    L"Activex", L"SoftwareSection", L"ApplicationPaths", L"FileTypes", L"HelpFiles", L"Firewall",
    L"Fonts", L"SharedDLL", L"MRULists", L"UninstallSection", L"StartMenu", L"StartupProgram",
    L"SoundandAppEvents", L"IEUrlHistory", L"IFEO", L"EmptyKey", L"App", L"Services", L"MUICache",
    L"ContextMenu"};

// A parent-key finding on "Software\A\B\" loses the trailing backslash, then its last part, and is
// named by its root and "software\a". A key finding on "Software\A" gets the same name, so both
// count as one entry.
std::wstring RemovedEntryName(const TResultData& finding) {
    std::wstring key = finding.Key;
    while (!key.empty() && key.back() == L'\\') key.pop_back();
    // A key with a single part has no parent path: the name then stands for the root itself.
    if (finding.Kind == kRemoveParentKey) {
        const size_t cut = key.rfind(L'\\');
        key = cut == std::wstring::npos ? std::wstring() : key.substr(0, cut);
    }
    // A path through the 32-bit view's node may name the very key the other view shows (a key both
    // views share): then the key is named by its path without that node, as the other view's
    // finding names it. Only such a path asks the registry for the key's own name.
    std::wstring path = classlib::LowerCase(key);
    const std::wstring node = L"wow6432node";
    const size_t at = path.find(node);
    const size_t end = at == std::wstring::npos ? at : at + node.size();
    // The node must be a whole part of the path, bounded by backslashes or the ends;
    // "wow6432nodex" does not count. Only the first occurrence is looked at.
    if (at != std::wstring::npos && (at == 0 || path[at - 1] == L'\\') && (end == path.size() || path[end] == L'\\')) {
        HKEY h = nullptr;
        // Removing a key means the key itself, so a symbolic link is opened as the link. A value
        // is looked up in the key the link leads to.
        const bool itself = finding.Kind != kRemoveValue;
        if (RegOpenKeyExW(finding.RootKey, key.c_str(), itself ? REG_OPTION_OPEN_LINK : 0,
                          RegScanDefine::ViewAccess(key, KEY_QUERY_VALUE), &h) == ERROR_SUCCESS) {
            const std::wstring own = classlib::LowerCase(WowRegistry::KeyObjectName(h));
            RegCloseKey(h);
            // If the key's own name still holds the node, the 32-bit view has a separate key and
            // the path stays. It also stays when no name was given or the key did not open.
            if (!own.empty() && own.find(node) == std::wstring::npos) {
                // In "software\wow6432node\classes" the node starts at 9; erasing its 11
                // characters and one backslash leaves "software\classes". A node at the end goes
                // with the backslash before it, leaving "software".
                if (end < path.size()) path.erase(at, node.size() + 1);
                else path.erase(at == 0 ? 0 : at - 1);
            }
        }
    }
    std::wstring name = RegScanDefine::RootKeyName(finding.RootKey) + L"\\" + path;
    if (finding.Kind == kRemoveValue) {
        // A value's name may hold backslashes: it is set apart by a character no key name holds.
        name += L'\0';
        // The unnamed value adds nothing after the null character, yet that character alone keeps
        // it apart from a finding that removes the key.
        if (finding.ValueName != RegScanDefine::DefaultValueText()) name += finding.ValueName;
    }
    return classlib::LowerCase(name);
}

namespace {

// One language key serves both the "Type" and the "Summary" section; the other two fields are the
// English defaults.
struct TypeTexts {
    const wchar_t* LanguageKey;
    const wchar_t* Caption;
    const wchar_t* Summary;
};

// Summary differs from Caption only in the last three rows.
const TypeTexts kTexts[kScanTypeCount] = {
    {L"Activex", L"ActiveX/COM", L"ActiveX/COM"},
    {L"SoftwareSection", L"Software Section", L"Software Section"},
    {L"ApplicationPaths", L"Application Paths", L"Application Paths"},
    {L"FileTypes", L"File Types", L"File Types"},
    {L"HelpFiles", L"Help Files", L"Help Files"},
    {L"FireWall", L"Firewall Settings", L"Firewall Settings"},
    {L"Fonts", L"Fonts", L"Fonts"},
    {L"SharedDLL", L"Shared DLL", L"Shared DLL"},
    {L"MRULists", L"User MRU Lists", L"User MRU Lists"},
    {L"UninstallSection", L"Uninstall Section", L"Uninstall Section"},
    {L"StartMenu", L"Start Menu", L"Start Menu"},
    {L"StartupProgram", L"Startup Program", L"Startup Program"},
    {L"SoundandAppEvents", L"Sound and AppEvents", L"Sound and AppEvents"},
    {L"IEUrlHistory", L"IE Url History", L"IE Url History"},
    {L"IFEO", L"Image File Execution Options", L"Image File Execution Options"},
    {L"EmptyKey", L"Empty Key", L"Empty Key"},
    {L"App", L"Applications", L"Applications"},
    {L"Services", L"Windows Services", L"Invalid Windows Services"},
    {L"MUICache", L"MUI Cache", L"Missing MUI Cache Reference"},
    {L"ContextMenu", L"Context Menu", L"Invalid context menu"},
};

}  // namespace

// The range check also turns away _None (20), which would index past the table.
void GetScanTypeCaption(int scanType, std::wstring& text) {
    if (scanType < 0 || scanType >= kScanTypeCount) return;
    const TypeTexts& t = kTexts[scanType];
    text = RegScanDefine::GetTranslation(L"Type", t.LanguageKey, t.Caption);
}

void GetScanTypeSummary(int scanType, std::wstring& text) {
    if (scanType < 0 || scanType >= kScanTypeCount) return;
    const TypeTexts& t = kTexts[scanType];
    text = RegScanDefine::GetTranslation(L"Summary", t.LanguageKey, t.Summary);
}
