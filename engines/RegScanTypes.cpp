#include "engines/RegScanTypes.h"
#include "engines/RegScanDefine.h"

const wchar_t* const ScanTypeKeys[kScanTypeCount] = {
    L"Activex", L"SoftwareSection", L"ApplicationPaths", L"FileTypes", L"HelpFiles", L"Firewall",
    L"Fonts", L"SharedDLL", L"MRULists", L"UninstallSection", L"StartMenu", L"StartupProgram",
    L"SoundandAppEvents", L"IEUrlHistory", L"IFEO", L"EmptyKey", L"App", L"Services", L"MUICache",
    L"ContextMenu"};

namespace {

struct TypeTexts {
    const wchar_t* LanguageKey;
    const wchar_t* Caption;
    const wchar_t* Summary;
};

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
