// The scan's shared reading of registry keys: each key opened once and read once whatever the
// categories ask of it, the same answers as reading the registry each time, nothing kept beyond
// the scan, and whole scans at every level finding exactly what they find without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "engines/RegKeyCache.h"
#include "engines/RegCheckCommon.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanDispatch.h"
#include "engines/RegScanListing.h"
#include "engines/RegScanner.h"
#include "tests/support/TestSupport.h"

namespace {

// Every answer the scan's readers give about one key, as text, for comparing with and without the
// shared reading.
std::wstring Answers(HKEY root, const std::wstring& key) {
    std::wstring out;
    const auto add = [&](const std::wstring& what, const std::wstring& answer) { out += what + L"=" + answer + L"\n"; };
    for (const auto& [name, text] : RegCheckCommon::ValueTexts(root, key)) add(L"text[" + name + L"]", text);
    for (const auto& n : RegCheckCommon::ValueNames(root, key)) add(L"value", n);
    for (const auto& n : RegCheckCommon::KeyNames(root, key)) add(L"subkey", n);
    for (const wchar_t* name : {L"", L"Big", L"Number", L"Multi", L"Missing", L"big"}) {
        std::wstring text;
        const bool opened = RegScanDefine::WowRegReadText(root, key, name, true, text);
        add(std::wstring(L"read[") + name + L"]", (opened ? L"1:" : L"0:") + text);
        add(std::wstring(L"exists[") + name + L"]",
            RegScanDefine::WowRegValueExists(root, key, name, true) ? L"1" : L"0");
        add(std::wstring(L"integer[") + name + L"]",
            std::to_wstring(RegScanDefine::WowRegReadInteger(root, key, name, true, 77)));
    }
    add(L"valuecount", std::to_wstring(RegCheckCommon::ValueCount(root, key)));
    add(L"subkeycount", std::to_wstring(RegCheckCommon::SubKeyCount(root, key)));
    add(L"readsubkeycount", std::to_wstring(RegPathCheck::WowRegSubKeyCount(root, key, true)));
    add(L"treevalues", std::to_wstring(RegPathCheck::CountTreeValues(root, key, true)));
    add(L"emptytree", RegPathCheck::IsEmptyKeyTree(root, key) ? L"1" : L"0");
    add(L"exists", RegScanDefine::WowRegKeyExists(root, key, true) ? L"1" : L"0");
    add(L"writable", RegScanDefine::WowRegOpensForWrite(root, key) ? L"1" : L"0");
    const RegScanListing::TKeyListing l = RegScanListing::ReadKey(root, key);
    add(L"listing", std::to_wstring(l.Opened) + std::to_wstring(l.Writable) + std::to_wstring(l.Listed) +
                        std::to_wstring(l.SubKeyCount) + L"/" + std::to_wstring(l.ValueCount));
    for (const auto& v : l.Values) add(L"listed[" + v.Name + L"]", v.Text);
    for (const auto& s : l.SubKeys) add(L"listedsub", s);
    return out;
}

}  // namespace

TEST(RegKeyCache, EveryReaderAnswersAsTheRegistryDoesAndEachKeyOpensOnce) {
    testsupport::TestRegKey k;
    // A value larger than any first buffer, a number, a list, a default value, a subtree with a
    // value, an empty subtree, and a key that is not there.
    k.SetString(L"Full", L"", L"C:\\CorvaneTest\\default.exe");
    k.SetString(L"Full", L"Big", std::wstring(9000, L'b'));
    k.SetDword(L"Full", L"Number", 1234);
    const wchar_t multi[] = L"one\0two\0";
    k.SetBinary(L"Full", L"Multi", multi, sizeof(multi), REG_MULTI_SZ);
    k.SetString(L"Full\\Sub\\Deeper", L"v", L"x");
    k.CreateKey(L"Full\\EmptySub\\Empty");
    k.CreateKey(L"Empty\\A\\B");
    const std::vector<std::wstring> keys = {k.Sub(L"Full"), k.Sub(L"Empty"), k.Sub(L"Empty\\A"),
                                            k.Sub(L"NotThere"), k.Sub(L"Full\\")};
    for (const auto& key : keys) {
        SCOPED_TRACE(testing::PrintToString(key));
        const std::wstring plain = Answers(HKEY_CURRENT_USER, key);
        RegKeyCache::TScopedKeyCache cache;
        EXPECT_EQ(plain, Answers(HKEY_CURRENT_USER, key));
        // Asked twice over, every reader answered from one opening of the key (the subtree tests
        // open each subkey once besides).
        EXPECT_EQ(plain, Answers(HKEY_CURRENT_USER, key));
        const auto entry = RegKeyCache::Find(HKEY_CURRENT_USER, key);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry, RegKeyCache::Find(HKEY_CURRENT_USER, key));
    }
    {
        RegKeyCache::TScopedKeyCache cache;
        Answers(HKEY_CURRENT_USER, k.Sub(L"Full"));
        // Full, Sub, Sub\Deeper, EmptySub, EmptySub\Empty: five keys, each opened once.
        EXPECT_EQ(5u, RegKeyCache::OpenedKeys());
        EXPECT_EQ(RegKeyCache::OpenedKeys(), RegKeyCache::KeptKeys());
        EXPECT_EQ(std::wstring(9000, L'b'), RegCheckCommon::ReadText(HKEY_CURRENT_USER, k.Sub(L"Full"), L"Big"));
    }
}

TEST(RegKeyCache, NothingIsKeptBeyondTheScopeNorSharedWithAnotherThread) {
    testsupport::TestRegKey k;
    k.SetString(L"Item", L"Value", L"first");
    const std::wstring key = k.Sub(L"Item");
    {
        RegKeyCache::TScopedKeyCache cache;
        EXPECT_EQ(L"first", RegCheckCommon::ReadText(HKEY_CURRENT_USER, key, L"Value"));
        k.SetString(L"Item", L"Value", L"second");
        // Within one scan the key reads as the scan read it.
        EXPECT_EQ(L"first", RegCheckCommon::ReadText(HKEY_CURRENT_USER, key, L"Value"));
        // Another thread reads the registry itself.
        std::wstring other;
        std::thread([&] {
            other = RegCheckCommon::ReadText(HKEY_CURRENT_USER, key, L"Value");
            EXPECT_FALSE(RegKeyCache::Find(HKEY_CURRENT_USER, key));
        }).join();
        EXPECT_EQ(L"second", other);
    }
    EXPECT_FALSE(RegKeyCache::Find(HKEY_CURRENT_USER, key));
    EXPECT_EQ(L"second", RegCheckCommon::ReadText(HKEY_CURRENT_USER, key, L"Value"));
    RegKeyCache::TScopedKeyCache next;
    EXPECT_EQ(L"second", RegCheckCommon::ReadText(HKEY_CURRENT_USER, key, L"Value"));
}

TEST(RegKeyCache, ALongValueListAnswersEveryNameInAnyCaseAsTheListDoes) {
    testsupport::TestRegKey k;
    // Long enough to be looked up by name: names of one length that differ in a digit or in a
    // letter only, names with letters outside ASCII, and the default value.
    std::vector<std::wstring> names = {L"", L"DisplayName", L"DisplayIcon", L"\u00C4pfel", L"\u00E9cole\\\u00FC",
                                       L"Stra\u00DFe"};
    for (int i = 0; i < 30; ++i) names.push_back(L"C:\\CorvaneTest\\tool" + std::to_wstring(i) + L".exe");
    for (size_t i = 0; i < names.size(); ++i) k.SetString(L"Long", names[i], L"text " + std::to_wstring(i));
    const std::wstring key = k.Sub(L"Long");
    const auto caseOf = [](std::wstring s, bool upper) {
        if (!s.empty()) upper ? CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()))
                              : CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
        return s;
    };
    std::vector<std::wstring> asks = {L"Missing", L"C:\\CorvaneTest\\tool30.exe", L"DisplayNam", L"\u00C4pfelx"};
    for (const auto& n : names) {
        asks.push_back(n);
        asks.push_back(caseOf(n, true));
        asks.push_back(caseOf(n, false));
    }
    RegKeyCache::TScopedKeyCache cache;
    const auto entry = RegKeyCache::Find(HKEY_CURRENT_USER, key);
    ASSERT_TRUE(entry);
    const std::vector<RegKeyCache::TCachedValue>& list = entry->Values();
    ASSERT_EQ(names.size(), list.size());
    for (const auto& ask : asks) {
        SCOPED_TRACE(testing::PrintToString(ask));
        // What the list holds under that name, compared as the registry compares names.
        const RegKeyCache::TCachedValue* expected = nullptr;
        for (const auto& v : list)
            if (CompareStringOrdinal(v.Name.c_str(), static_cast<int>(v.Name.size()), ask.c_str(),
                                     static_cast<int>(ask.size()), TRUE) == CSTR_EQUAL) {
                expected = &v;
                break;
            }
        bool known = false;
        EXPECT_EQ(expected, entry->KnownValue(ask, known));
        EXPECT_TRUE(known);
        LONG error = ERROR_SUCCESS;
        EXPECT_EQ(expected, entry->Value(ask, &error));
        EXPECT_EQ(expected ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND, error);
        std::wstring text;
        RegScanDefine::WowRegReadText(HKEY_CURRENT_USER, key, ask, true, text);
        EXPECT_EQ(expected ? expected->Text : std::wstring(), text);
    }
    // The names in ASCII read as the registry itself reads them.
    for (const auto& ask : asks) {
        if (std::any_of(ask.begin(), ask.end(), [](wchar_t c) { return c >= 0x80; })) continue;
        SCOPED_TRACE(testing::PrintToString(ask));
        std::wstring cached, plain;
        RegScanDefine::WowRegReadText(HKEY_CURRENT_USER, key, ask, true, cached);
        std::thread([&] { RegScanDefine::WowRegReadText(HKEY_CURRENT_USER, key, ask, true, plain); }).join();
        EXPECT_EQ(plain, cached);
    }
}
