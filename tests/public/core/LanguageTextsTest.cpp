/*
 * Checks that translated texts are looked up in the chosen language file first, then in
 * English.ini beside it, then in the caller's default. Three families of functions, PublicFuns,
 * pubfun and RegScanDefine, are run against the same generated files. The texts they load live in
 * objects shared by the whole process, so the tests that load them reset them before and after.
 * Font settings skip the English step, and RegScanDefine has to be told to load, where PublicFuns
 * loads on the first lookup.
 */
#include <gtest/gtest.h>

#include "public/LanguageTexts.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;

// Writes each character low byte first, so that 0x041F becomes the bytes 1F 04; the optional mark
// FF FE in front tells a reader of that order.
std::string Utf16(const std::wstring& text, bool bom) {
    std::string bytes;
    if (bom) bytes += "\xFF\xFE";
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
}

const wchar_t* kEnglish =
    L"[Translation]\r\nDefaultFont=English Face\r\nDefaultFontSize=9\r\nFrmMain.btnOk.caption=OK\r\n"
    L"KB=KB\r\n[Message]\r\nDefaultValue=(Default)\r\nOnlyEnglish=From English\r\nEmptyHere=English text\r\n";

// German file: no font face, a charset in odd case, a key written ".Caption", an empty value,
// a value with leading and trailing blanks and a Cyrillic text that only survives as UTF-16.
const wchar_t* kGerman =
    L"[translation]\r\nDefaultCharSet=rUsSiAn_ChArSeT\r\nDefaultFontSize=11\r\n"
    L"FrmMain.btnOk.Caption=Jawohl\r\n[Message]\r\nDefaultValue=(Standard)\r\nEmptyHere=\r\n"
    L"Spaced=  two blanks  \r\nCyrillic=\x041F\x0440\x0438\x0432\x0435\x0442\r\n";

// A Languages folder with English.ini (with BOM) and German.ini (with or without BOM).
struct LanguageFolder {
    TempDir dir;
    std::wstring folder, german, english;
    explicit LanguageFolder(bool germanBom) {
        folder = dir.Path() + L"\\Languages";
        CreateDirectoryW(folder.c_str(), nullptr);
        english = dir.WriteBytes(L"Languages\\English.ini", Utf16(kEnglish, true));
        german = dir.WriteBytes(L"Languages\\German.ini", Utf16(kGerman, germanBom));
    }
};

class LanguageTextsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
    static void ResetAll() {
        LanguageTexts::ProgramTexts().Reset();
        LanguageTexts::CleaningTexts().Reset();
        LanguageTexts::RegScanTexts().Reset();
    }
};

TEST_P(LanguageTextsTest, AllFamiliesChainLanguageEnglishDefault) {
    LanguageFolder f(GetParam());
    // Two families take the path first and load in a second call; RegScanDefine does both in one.
    PublicFuns::SetLanguageFile(f.german);
    ASSERT_TRUE(PublicFuns::ReloadTranslationFile());
    pubfun::SetLanguageFile(f.german);
    ASSERT_TRUE(pubfun::ReloadTranslationFile());
    ASSERT_TRUE(RegScanDefine::LoadTranslationFile(f.german));

    using Lookup = std::wstring (*)(const std::wstring&, const std::wstring&, const std::wstring&);
    // The cast gives the three functions one pointer type, so a single loop can run the same
    // checks on each family.
    for (Lookup get : {Lookup(&PublicFuns::GetTranslation), Lookup(&pubfun::GetTranslation),
                       Lookup(&RegScanDefine::GetTranslation)}) {
        // The file has [translation] and .Caption, so section and key names must be matched
        // without regard to case.
        EXPECT_EQ(get(L"Translation", L"FrmMain.btnOk.caption", L"Ok!"), L"Jawohl");
        EXPECT_EQ(get(L"MESSAGE", L"onlyenglish", L"dflt"), L"From English");
        // An empty value in German.ini counts as missing, and the search goes on to English.ini.
        EXPECT_EQ(get(L"Message", L"EmptyHere", L"dflt"), L"English text");
        EXPECT_EQ(get(L"Message", L"NowhereAtAll", L"dflt"), L"dflt");
        EXPECT_EQ(get(L"Message", L"NowhereAtAll", L""), L"");
        // Blanks around a value belong to the text and are not trimmed.
        EXPECT_EQ(get(L"Message", L"Spaced", L""), L"  two blanks  ");
        EXPECT_EQ(get(L"Message", L"Cyrillic", L""), L"\x041F\x0440\x0438\x0432\x0435\x0442");
    }
    EXPECT_EQ(RegScanDefine::DefaultValueText(), L"(Standard)");
    // A default of "-" stands for "no text" in the program-wide and registry lookups.
    EXPECT_EQ(PublicFuns::GetTranslation(L"Message", L"NowhereAtAll", L"-"), L"");
    EXPECT_EQ(RegScanDefine::GetTranslation(L"Message", L"NowhereAtAll", L"-"), L"");
}

TEST_P(LanguageTextsTest, FontDefaultsPerFamily) {
    LanguageFolder f(GetParam());
    // PublicFuns and pubfun only get the path here, so the values below must not depend on an
    // explicit reload.
    PublicFuns::SetLanguageFile(f.german);
    pubfun::SetLanguageFile(f.german);
    RegScanDefine::LoadTranslationFile(f.german);
    // No DefaultFont in the language file; English.ini's is never used for fonts.
    EXPECT_EQ(PublicFuns::GetTranslationFont(), L"Tahoma");
    EXPECT_EQ(pubfun::GetTranslationFont(), L"Tahoma");
    EXPECT_EQ(RegScanDefine::GetTranslationFont(), L"Arial");
    // The name rUsSiAn_ChArSeT in the file is turned into the number 204 with its case ignored.
    EXPECT_EQ(PublicFuns::GetTranslationCharset(), 204);
    EXPECT_EQ(pubfun::GetTranslationCharset(), 204);
    EXPECT_EQ(RegScanDefine::GetTranslationCharset(), 204);
    EXPECT_EQ(PublicFuns::GetTranslationFontSize(), 11);
    EXPECT_EQ(pubfun::GetTranslationFontSize(), 11);
    EXPECT_EQ(RegScanDefine::GetTranslationFontSize(), 11);

    // English.ini carries a face but no charset: each family falls to its own charset default.
    PublicFuns::SetLanguageFile(f.english);
    PublicFuns::ReloadTranslationFile();
    RegScanDefine::LoadTranslationFile(f.english);
    EXPECT_EQ(PublicFuns::GetTranslationFont(), L"English Face");
    // With no charset in the file PublicFuns gives 0 and RegScanDefine gives 1, the Windows values
    // of these two constants.
    EXPECT_EQ(PublicFuns::GetTranslationCharset(), ANSI_CHARSET);
    EXPECT_EQ(RegScanDefine::GetTranslationCharset(), DEFAULT_CHARSET);
    EXPECT_EQ(RegScanDefine::GetTranslationFontSize(), 9);
}

// Each TEST_P runs twice, with false and true as the germanBom argument, so a file without a byte
// order mark must read the same as one with it.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutBom, LanguageTextsTest, ::testing::Bool());

TEST(LanguageTexts, NoLanguageFileGivesDefaultsAndSystemCharset) {
    // Not a fixture test, so the shared texts are reset by hand here and again at the end.
    LanguageTexts::ProgramTexts().Reset();
    LanguageTexts::RegScanTexts().Reset();
    TempDir dir;
    PublicFuns::SetLanguageFile(dir.File(L"Missing.ini"));
    EXPECT_FALSE(PublicFuns::ReloadTranslationFile());
    EXPECT_FALSE(RegScanDefine::LoadTranslationFile(dir.File(L"Missing.ini")));
    EXPECT_EQ(PublicFuns::GetTranslation(L"Translation", L"KB", L"KB!"), L"KB!");
    // Without a loaded file the charset is DEFAULT_CHARSET, while a loaded file that names none
    // gave ANSI_CHARSET above.
    EXPECT_EQ(PublicFuns::GetTranslationCharset(), DEFAULT_CHARSET);
    EXPECT_EQ(PublicFuns::GetTranslationFontSize(), 8);
    EXPECT_EQ(RegScanDefine::DefaultValueText(), L"(Default)");
    LanguageTexts::ProgramTexts().Reset();
    LanguageTexts::RegScanTexts().Reset();
}

TEST(LanguageTexts, RegScanLookupDoesNotLoadOnDemand) {
    LanguageTexts::ProgramTexts().Reset();
    LanguageTexts::RegScanTexts().Reset();
    LanguageFolder f(true);
    PublicFuns::SetLanguageFile(f.german);  // not reloaded: loads on the first lookup
    EXPECT_EQ(PublicFuns::GetTranslation(L"Translation", L"FrmMain.btnOk.caption", L"x"), L"Jawohl");
    LanguageTexts::RegScanTexts().SetLanguageFile(f.german);
    // The path was set but the file not loaded: the answer is English.ini's OK, neither Jawohl
    // from the German file nor the default x.
    EXPECT_EQ(RegScanDefine::GetTranslation(L"Translation", L"FrmMain.btnOk.caption", L"x"), L"OK");
    LanguageTexts::ProgramTexts().Reset();
    LanguageTexts::RegScanTexts().Reset();
}

// A damaged file's megabyte-long value is cut when the file is read, never inside a surrogate
// pair; a value at the limit and the keys after the long line stay whole.
TEST(LanguageTexts, AnOverlongValueIsCutWhenTheFileIsRead) {
    const size_t cap = LanguageTexts::kMaxTextLength;
    const std::wstring huge(1 << 20, L'W');
    // The a's fill indexes 0 to cap - 2, so the high half lands at cap - 1 and the low half at
    // cap; cutting at cap would split them.
    std::wstring pairAtCap(cap - 1, L'a');
    pairAtCap += L"\xD83D\xDE00tail";  // the pair's high half is the last character the cap keeps
    const std::wstring exact(cap, L'e');
    TempDir dir;
    const std::wstring file = dir.WriteBytes(
        L"Long.ini", Utf16(L"[Lang]\r\nNativeLanguage=" + huge + L"\r\nPair=" + pairAtCap + L"\r\nExact=" + exact +
                               L"\r\n[VuskTray]\r\nFrmTrayMain.btnExit.caption=Exit\r\n",
                           true));
    LanguageTexts::TLanguageFile lang;
    ASSERT_TRUE(lang.LoadFromFile(file));
    EXPECT_EQ(lang.Value(L"Lang", L"NativeLanguage"), huge.substr(0, cap));
    // One character shorter than the cap, because the whole pair is given up.
    EXPECT_EQ(lang.Value(L"Lang", L"Pair"), pairAtCap.substr(0, cap - 1));
    EXPECT_EQ(lang.Value(L"Lang", L"Exact"), exact);
    // Found only if reading goes on properly at the line after the long ones.
    EXPECT_EQ(lang.Value(L"VuskTray", L"FrmTrayMain.btnExit.caption"), L"Exit");
    LanguageTexts::ProgramTexts().Reset();
    PublicFuns::SetLanguageFile(file);
    EXPECT_EQ(PublicFuns::GetTranslation(L"Lang", L"NativeLanguage", L"x").size(), cap);
    LanguageTexts::ProgramTexts().Reset();
}

TEST(LanguageTexts, CharsetNames) {
    struct Case { const wchar_t* name; int value; };
    // Case and surrounding blanks do not matter; an unknown or empty name gives 1, which is
    // DEFAULT_CHARSET.
    for (Case c : {Case{L"ANSI_CHARSET", 0}, Case{L"russian_charset", 204}, Case{L" Thai_Charset ", 222},
                   Case{L"OEM_CHARSET", 255}, Case{L"MAC_CHARSET", 77}, Case{L"KLINGON_CHARSET", 1},
                   Case{L"", 1}})
        EXPECT_EQ(LanguageTexts::CharsetFromName(c.name), c.value) << c.name;
}

TEST(LanguageTexts, AssignFontFaceKeepsStyleAndColour) {
    // A plain struct is enough, since the functions work on a type with members of these names;
    // the face they copy is name, charset and size.
    struct Font { std::wstring Name; int Charset; int Size; int Style; int Color; };
    Font src{L"Segoe", 204, 12, 1, 0xFF};
    Font dst{L"Arial", 0, 8, 2, 0x11};
    PublicFuns::AssignFontFace(dst, src);
    EXPECT_EQ(dst.Name, L"Segoe");
    EXPECT_EQ(dst.Charset, 204);
    EXPECT_EQ(dst.Size, 12);
    EXPECT_EQ(dst.Style, 2);
    EXPECT_EQ(dst.Color, 0x11);
    Font other{L"Tahoma", 0, 9, 0, 0};
    RegScanDefine::AssignFontFace(src, other);  // source first
    EXPECT_EQ(other.Name, L"Segoe");
}

}  // namespace
