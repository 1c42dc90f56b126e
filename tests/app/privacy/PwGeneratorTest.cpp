// The password generator: the character pool, the strength rules, the uniform draws and the page.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <map>

#include "app/privacy/uPwGenerator.h"
#include "tests/app/TestPageWindow.h"
#include "tests/app/privacy/PrivacyShot.h"
#include "tests/support/InputDriver.h"

using namespace uPwGenerator;

namespace {

std::string Chars(int n, char c) { return std::string(static_cast<size_t>(n), c); }

struct TStrengthCase {
    const char* text;
    TStrength expected;
};

}  // namespace

TEST(PwGenerator, PoolTakesTheCheckedClassesInOrder) {
    EXPECT_EQ(BuildPool(true, false, false, false), "0123456789");
    EXPECT_EQ(BuildPool(false, true, true, false).size(), 52u);
    EXPECT_EQ(BuildPool(false, true, true, false).substr(24, 4), "yzAB");
    const std::string all = BuildPool(true, true, true, true);
    EXPECT_EQ(all.size(), 88u);
    EXPECT_EQ(all.substr(62), "~!@#$%^&*()/.,;\":?><[]\\|{}");
    EXPECT_EQ(all.find('\''), std::string::npos);
    EXPECT_EQ(all.find(' '), std::string::npos);
    EXPECT_TRUE(BuildPool(false, false, false, false).empty());
}

TEST(PwGenerator, StrengthTable) {
    const TStrengthCase cases[] = {
        {"", psWeak},
        {"aB1!", psWeak},               // four characters are always weak
        {"abcde", psWeak},              // 5-6: letters only
        {"12345", psWeak},              // 5-6: no letters
        {"abc12", psOK},                // 5-6: letters and a digit
        {"abcd!!", psOK},               // 5-6: letters and another sign
        {"abcdefg", psOK},              // 7-11 without the mix
        {"12345678901", psOK},
        {"123456789012", psStrong},     // 12 and more without the mix
        {"abcdefghijkl", psStrong},
        {"abcdef1", psOK},              // 7-8: letters and digit
        {"abcdefg!", psOK},
        {"abcdefgh1", psStrong},        // 9 and more: letters and digit
        {"abcde1!", psStrong},          // 7 and more: letters, digit and sign
        {"Ab1!xyz", psStrong},
    };
    for (const auto& c : cases) EXPECT_EQ(RateStrength(c.text), c.expected) << c.text;
    EXPECT_EQ(RateStrength(Chars(30, '7')), psStrong);
}

TEST(PwGenerator, RejectsBytesThatWouldBiasTheDraw) {
    // Pool of 88: bytes 176..255 would favour the first 80 characters under a plain modulo; they
    // are thrown away.
    const std::string pool = BuildPool(true, true, true, true);
    std::vector<unsigned char> bytes{255, 176, 0, 175, 87};
    size_t next = 0;
    TRandomSource source = [&](void* buffer, std::size_t size) {
        auto* out = static_cast<unsigned char*>(buffer);
        for (size_t i = 0; i < size; ++i) out[i] = next < bytes.size() ? bytes[next++] : 200;
        return true;
    };
    const std::string pw = GeneratePassword(pool, 3, source);
    ASSERT_EQ(pw.size(), 3u);
    EXPECT_EQ(pw[0], pool[0]);
    EXPECT_EQ(pw[1], pool[175 % 88]);
    EXPECT_EQ(pw[2], pool[87]);
    // A failing source gives nothing instead of a weak password.
    EXPECT_TRUE(GeneratePassword(pool, 8, [](void*, std::size_t) { return false; }).empty());
    EXPECT_TRUE(GeneratePassword("", 8).empty());
}

// 100,000 characters from the full pool: the counts of the 88 characters fit a uniform draw
// (chi-squared with 87 degrees of freedom well below the 0.0001 tail, about 143). A draw by plain
// modulo of a byte gives a value near 4,000 here.
TEST(PwGenerator, ChiSquaredOverOneHundredThousandCharacters) {
    const std::string pool = BuildPool(true, true, true, true);
    std::map<char, int> counts;
    int total = 0;
    while (total < 100000) {
        const std::string pw = GeneratePassword(pool, 30);
        ASSERT_EQ(pw.size(), 30u);
        for (char c : pw) {
            if (total == 100000) break;
            ++counts[c];
            ++total;
        }
    }
    EXPECT_EQ(counts.size(), pool.size());
    const double expected = 100000.0 / pool.size();
    double chi = 0;
    for (char c : pool) {
        const double d = counts[c] - expected;
        chi += d * d / expected;
    }
    EXPECT_LT(chi, 143.0) << chi;
    // The statistic a modulo draw of one byte would give on average (each of the first 256 % pool
    // characters gets one extra byte value): far above the bound, which is why the draw rejects.
    double chiBiased = 0;
    for (size_t k = 0; k < pool.size(); ++k) {
        const double share = static_cast<double>(256 / pool.size() + (k < 256 % pool.size() ? 1 : 0)) / 256.0;
        chiBiased += (100000.0 * share - expected) * (100000.0 * share - expected) / expected;
    }
    EXPECT_GT(chiBiased, 5 * 143.0) << chiBiased;
}

// A check box clicked when it does not show the wanted state.
void SetBox(kelm::TKelmCheckBox* box, bool on) {
    if (box->Checked() != on) testinput::Click(*box, POINT{8, box->Height() / 2});
    EXPECT_EQ(box->Checked(), on);
}

// The password box emptied key by key and Text typed into it.
void Retype(kelm::TKelmEdit* edit, const std::wstring& text) {
    testinput::Focus(*edit);
    testinput::Key(VK_END);
    const size_t old = edit->Text().size();
    for (size_t i = 0; i < old; ++i) testinput::Key(VK_BACK);
    testinput::Type(text);
    EXPECT_EQ(edit->Text(), text);
}

TEST(PwGeneratorPage, GeneratesRatesAndCopies) {
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmPwGenerator>();
    EXPECT_EQ(page->Level(), psInitial);
    EXPECT_FALSE(page->btncopy->Enabled());
    Shot(w, L"privacy_pwgen_initial.png");

    // Only digits, length 12: twelve digits, strong.
    for (auto* c : {page->cklowercase, page->ckupercase, page->ckspecial}) SetBox(c, false);
    page->ud1->SetPosition(12);
    testinput::Click(*page->Btngenerator);
    std::wstring pw = page->edtpw->Text();
    ASSERT_EQ(pw.size(), 12u);
    for (wchar_t c : pw) EXPECT_TRUE(c >= L'0' && c <= L'9') << pw;
    EXPECT_EQ(page->Level(), psStrong);
    EXPECT_TRUE(page->btncopy->Enabled());
    page->ud1->SetPosition(8);
    testinput::Click(*page->Btngenerator);
    EXPECT_EQ(page->edtpw->Text().size(), 8u);
    EXPECT_EQ(page->Level(), psOK);

    // All classes, the longest password; the clipboard gets exactly the text.
    for (auto* c : {page->ckdigital, page->cklowercase, page->ckupercase, page->ckspecial}) SetBox(c, true);
    page->ud1->SetPosition(30);
    testinput::Click(*page->Btngenerator);
    pw = page->edtpw->Text();
    EXPECT_EQ(pw.size(), 30u);
    EXPECT_EQ(page->Pool().size(), 88u);
    testinput::Click(*page->btncopy);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(data))), pw);
    GlobalUnlock(data);
    CloseClipboard();
    kelmtest::Pump(100);
    Shot(w, L"privacy_pwgen_generated.png");

    // Typed text is rated as it stands; an empty box is weak and cannot be copied.
    Retype(page->edtpw, L"abc12x");
    EXPECT_EQ(page->Level(), psOK);
    Retype(page->edtpw, L"abcdef");
    EXPECT_EQ(page->Level(), psWeak);
    Retype(page->edtpw, L"");
    EXPECT_EQ(page->Level(), psWeak);
    EXPECT_FALSE(page->btncopy->Enabled());

    // No class checked: nothing can be generated.
    for (auto* c : {page->ckdigital, page->cklowercase, page->ckupercase, page->ckspecial}) SetBox(c, false);
    testinput::Click(*page->Btngenerator);
    EXPECT_FALSE(page->Btngenerator->Enabled());
    EXPECT_TRUE(page->edtpw->Text().empty());
}

// The edit box's own menu: its six rows in order, enabled before it opens by what the box holds, and
// each entry doing its edit on the box (the strength follows).
TEST(PwGeneratorPage, EditMenuEnablesByTheSelectionAndEdits) {
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmPwGenerator>();
    auto item = [&](const wchar_t* name) -> kelm::TKelmMenuItem* {
        for (int i = 0; i < page->pmedit->GetCount(); ++i)
            if (page->pmedit->GetItem(i)->Name == name) return page->pmedit->GetItem(i);
        return nullptr;
    };
    ASSERT_EQ(page->edtpw->PopupMenu, page->pmedit);
    const wchar_t* order[] = {L"pmcut", L"pmcopy", L"pmpaste", L"pmdelete", L"-", L"pmselectall"};
    const wchar_t* captions[] = {L"Cut", L"Copy", L"Paste", L"Delete", L"-", L"Select All"};
    ASSERT_EQ(page->pmedit->GetCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(page->pmedit->GetItem(i)->Name, order[i]);
        EXPECT_EQ(page->pmedit->GetItem(i)->Caption(), captions[i]);
    }
    struct State {
        bool cut, copy, paste, del, all;
    };
    // The menu opened by a right click on the box.
    auto open = [&] {
        testinput::RightClick(*page->edtpw, POINT{40, 12});
        ASSERT_TRUE(page->pmedit->Shown()) << "a right release over the box opens its menu";
    };
    auto pick = [&](const wchar_t* caption) {
        open();
        ASSERT_TRUE(testinput::ClickMenuItem(*page->pmedit, caption));
        EXPECT_FALSE(page->pmedit->Shown());
    };
    auto check = [&](const State& s, const char* when) {
        open();
        page->pmedit->CloseMenu(false);
        EXPECT_EQ(item(L"pmcut")->Enabled, s.cut) << when;
        EXPECT_EQ(item(L"pmcopy")->Enabled, s.copy) << when;
        EXPECT_EQ(item(L"pmpaste")->Enabled, s.paste) << when;
        EXPECT_EQ(item(L"pmdelete")->Enabled, s.del) << when;
        EXPECT_EQ(item(L"pmselectall")->Enabled, s.all) << when;
    };
    page->edtpw->SetText(L"");
    check({false, false, true, false, false}, "empty");
    // Typed into the box: the caret stands at the end, nothing is selected.
    testinput::Focus(*page->edtpw);
    testinput::Type(L"abc12x");
    ASSERT_EQ(page->edtpw->Text(), L"abc12x");
    check({false, false, true, false, true}, "text, no selection");
    pick(L"Select All");
    EXPECT_EQ(page->edtpw->SelText(), L"abc12x");
    check({true, true, true, true, true}, "all selected");
    // The menu as it opens over the box.
    open();
    kelmtest::Pump(150);
    RECT r{};
    GetWindowRect(w.Window().Handle(), &r);
    EXPECT_FALSE(kelmtest::SaveResult(kelmtest::GrabScreen(r), L"privacy_pwgen_editmenu_screen.png").empty());
    page->pmedit->CloseMenu(false);
    kelmtest::Pump(50);

    pick(L"Cut");
    EXPECT_TRUE(page->edtpw->Text().empty());
    EXPECT_EQ(page->Level(), psWeak);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(data))), L"abc12x");
    GlobalUnlock(data);
    CloseClipboard();
    pick(L"Paste");
    EXPECT_EQ(page->edtpw->Text(), L"abc12x");
    EXPECT_EQ(page->Level(), psOK);
    pick(L"Select All");
    pick(L"Delete");
    EXPECT_TRUE(page->edtpw->Text().empty());
    check({false, false, true, false, false}, "deleted");
}
