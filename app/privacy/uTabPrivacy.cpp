/*
 * Builds the Privacy section as one shell around four tools, making each tool's page by its index.
 * One numbering ties the code together: the row in the tab table, the case in MakePage, the slot
 * read by the typed accessors and the index tested for dropped files must agree. Choosing a tool
 * switches file dropping on the main window on or off, and files that arrive are handed on to the
 * shredder.
 */
#include "app/privacy/uTabPrivacy.h"

#include <shellapi.h>

#include "app/privacy/UFileShredder.h"
#include "app/privacy/uDiskErase.h"
#include "app/privacy/uPrivacyErase.h"
#include "app/privacy/uPwGenerator.h"
#include "public/LanguageTexts.h"

namespace {
const std::array<TSubTab, 5> kTabs{{
    {L"TabBtnPrivacyErase", L"Privacy Erase", L"FrmPrivacyErase", 0},
    {L"TabBtnDiskErase", L"Disc Erase", L"FrmDiskErase", 13},
    {L"TabBtnFileShredder", L"File Shredder", L"FrmFileShredder", 14},
    {L"TabBtnPwGenerator", L"Password Generator", L"FrmPwGenerator", 15},
    {L"", L"", L"", 0},
}};
}  // namespace

TFrmTabPrivcay::TFrmTabPrivcay(classlib::TComponent* owner, IPageHost& host, int* rememberedIndex)
    : TSectionShell(owner, L"FrmTabPrivcay", kTabs, rememberedIndex, L"Arial", host, 4) {
    LanguageToAllPages = false;
    FontFace = [] { return PublicFuns::GetTranslationFont(); };
    FontSize = [] { return PublicFuns::GetTranslationFontSize(); };
    FontCharset = [] { return PublicFuns::GetTranslationCharset(); };
}

// The cast is unchecked and relies on MakePage creating this type for this index. A null slot
// stays null, which FilesArrived tests for.
TFrmPrivacyErase* TFrmTabPrivcay::PrivacyErase() const { return static_cast<TFrmPrivacyErase*>(Pages[0]); }
TFrmDiskErase* TFrmTabPrivcay::DiskErase() const { return static_cast<TFrmDiskErase*>(Pages[1]); }
TFrmFileShredder* TFrmTabPrivcay::FileShredder() const { return static_cast<TFrmFileShredder*>(Pages[2]); }
TFrmPwGenerator* TFrmTabPrivcay::PwGenerator() const { return static_cast<TFrmPwGenerator*>(Pages[3]); }

TPageFrame* TFrmTabPrivcay::MakePage(int index) {
    switch (index) {
    case 0: return new TFrmPrivacyErase(this, Host());
    case 1: return new TFrmDiskErase(this, Host());
    case 2: return new TFrmFileShredder(this, Host());
    case 3: return new TFrmPwGenerator(this, Host());
    default: return TSectionShell::MakePage(index);
    }
}

// The flag follows the chosen tool even when there is no main window to register.
void TFrmTabPrivcay::AcceptDrops(bool on) {
    acceptsDrops_ = on;
    if (HWND h = Host().OwnerWindow()) DragAcceptFiles(h, on ? TRUE : FALSE);
}

void TFrmTabPrivcay::PageChosen(int index) {
    // Drops are taken from the moment the shredder is chosen until another tool is.
    AcceptDrops(index == 2);
}

void TFrmTabPrivcay::FilesArrived() {
    TFrmFileShredder* shredder = FileShredder();
    if (shredder && shredder->Visible() && SelectedTab() == 2) shredder->TakeHostFiles();
}
