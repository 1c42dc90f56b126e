#include "app/pages/UTabsysTune.h"

#include "public/LanguageTexts.h"

namespace {
const std::array<TSubTab, 5> kTabs{{
    {L"TabbtnSysOpt", L"System Tuneup", L"FrmOptimizer"},
    {L"TabBtnDDefrag", L"Disk Defrag", L"FrmDiskDefrag"},
    {L"TabBtnRDefrag", L"Registry Defrag", L"FrmRegDefragger"},
    {L"TabBtnBoot", L"Startup Manager", L"FrmStartupMgr"},
    {L"TabBtnContext", L"Context Menu", L"FrmContext"},
}};
}  // namespace

TFrmTabSysTune::TFrmTabSysTune(classlib::TComponent* owner, int* rememberedIndex)
    : TSectionShell(owner, L"FrmTabSysTune", kTabs, rememberedIndex, L"Arial") {
    LanguageToAllPages = false;
    FontFace = [] { return RegScanDefine::GetTranslationFont(); };
    FontSize = [] { return RegScanDefine::GetTranslationFontSize(); };
    FontCharset = [] { return RegScanDefine::GetTranslationCharset(); };
}
