// The password generator of the Privacy section: a password of 4 to 30 characters drawn uniformly
// from the checked character classes with the system's cryptographic random source, a strength
// gauge for whatever stands in the edit box, and a copy to the clipboard. Nothing is stored.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmCheckBox.h"
#include "Controls/Kelm/KelmEdit.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "Controls/Kelm/KelmUpDown.h"
#include "app/shell/PageFrame.h"

namespace uPwGenerator {

// The characters of the checked classes, in the order digits, lower case, upper case, special.
std::string BuildPool(bool digits, bool lower, bool upper, bool special);
// The 26 special characters.
const std::string& SpecialCharacters();

enum TStrength { psInitial = 0, psWeak = 1, psOK = 2, psStrong = 3 };
TStrength RateStrength(const std::string& text);

// Fills Buffer with cryptographic random bytes; false when the source failed.
using TRandomSource = std::function<bool(void* buffer, std::size_t size)>;
TRandomSource SystemRandom();
// Length characters, each drawn independently and uniformly from Pool (rejection sampling, no
// modulo bias). Empty when the pool is empty or the source failed.
std::string GeneratePassword(const std::string& pool, int length, const TRandomSource& random = SystemRandom());

}  // namespace uPwGenerator

class TFrmPwGenerator : public TPageFrame {
public:
    TFrmPwGenerator(classlib::TComponent* owner, IPageHost& host);

    kelm::TKelmPanel *pnltop, *pnlcenter, *imglevel;
    kelm::TKelmLabel *lblinfo, *lblnotice, *lbllen, *lblnum, *lbllow, *lblup, *lblsign;
    kelm::TKelmEdit* edtpw;
    kelm::TKelmButton *btncopy, *Btngenerator;
    kelm::TKelmUpDown* ud1;
    kelm::TKelmCheckBox *ckdigital, *cklowercase, *ckupercase, *ckspecial;
    // The edit box's own menu: Cut, Copy, Paste, Delete, a line, Select All.
    kelm::TKelmPopupMenu* pmedit;

    void GenerateClick();
    // Puts the edit's text on the clipboard; false when the clipboard could not be written.
    bool CopyClick();
    void ShowStrength(const std::string& text);
    // Fills the edit menu with its entries in the current language.
    void BuildEditMenu();
    // Before the edit menu opens: Cut, Copy and Delete only with a selection, Select All only with
    // text; Paste always.
    void pmeditBeforPopup();
    uPwGenerator::TStrength Level() const { return level_; }
    const std::string& Pool() const { return pool_; }
    // The random source of the draws (tests may replace it).
    uPwGenerator::TRandomSource Random = uPwGenerator::SystemRandom();

    void ApplyLanguage() override;
    void FormShow() override;

private:
    void BuildPool();
    void ChecksChanged();
    void EditChanged();
    void CenterPanel();
    std::string pool_;
    uPwGenerator::TStrength level_ = uPwGenerator::psInitial;
};
