/*
 * Tests the WMI helpers from text to result: escaping a value into a WQL literal, running a query,
 * fetching objects and reading their properties. The escaping and number conversion tests need no
 * WMI service; the query tests use the live one. There the enumerator comes first, objects are
 * fetched from it, and properties are read from an object. A Ref releases each of these at the end
 * of its scope.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include "hardware/WMI.h"

namespace {

// Holds one COM reference for the length of a test.
template <class T>
struct Ref {
    T* p = nullptr;
    // Takes over the caller's reference without adding one, so the pointer must not be released
    // elsewhere. Null is accepted, as failed queries and exhausted enumerators give it.
    explicit Ref(T* q) : p(q) {}
    ~Ref() { if (p) p->Release(); }
    // A copy would release the same reference twice.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
};

TEST(WqlEscape, QuotesAndBackslashesStayInsideOneLiteral) {
    struct Case { std::wstring in, escaped; };
    // Each quote or backslash gains one backslash in front, so a backslash and a quote, 2
    // characters, become 4. A zero character is dropped; that case passes its length, 8, because
    // the text would otherwise end at the zero.
    const Case cases[] = {
        {L"", L""},
        {L"Plain Card 9000", L"Plain Card 9000"},
        {L"Bob's card", L"Bob\\'s card"},
        {L"say \"hi\"", L"say \\\"hi\\\""},
        {L"C:\\dir\\", L"C:\\\\dir\\\\"},
        {L"' or name<>'", L"\\' or name<>\\'"},
        {L"\\'", L"\\\\\\'"},
        {std::wstring(L"cut\0here", 8), L"cuthere"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WMI::WqlEscape(c.in), c.escaped) << c.in;
        EXPECT_EQ(WMI::WqlString(c.in), L"'" + c.escaped + L"'") << c.in;
    }
}

TEST(WqlEscape, NoUnescapedQuoteIsLeftInAnyLiteral) {
    // Whatever the text, a single quote inside the literal is always preceded by an odd number
    // of backslashes, so the literal ends only at its closing quote.
    const std::wstring texts[] = {L"'", L"''", L"\\'", L"\\\\'", L"a\\", L"x' OR '1'='1", L"\\\\\\"};
    for (const auto& t : texts) {
        const std::wstring lit = WMI::WqlString(t);
        ASSERT_GE(lit.size(), 2u);
        // Strips the two enclosing quotes so that only the escaped text is examined.
        const std::wstring body = lit.substr(1, lit.size() - 2);
        size_t run = 0;
        for (const wchar_t c : body) {
            if (c == L'\'') {
                // For the text \' the body is \\\' with a run of 3: the first two backslashes form
                // a pair and the third escapes the quote. An even run would let the quote end the
                // literal.
                EXPECT_EQ(run % 2, 1u) << t;
            }
            run = (c == L'\\') ? run + 1 : 0;
        }
        EXPECT_EQ(run % 2, 0u) << t;  // no dangling backslash before the closing quote
    }
}

TEST(VariantToInt64, NullEmptyNumbersTextsAndGarbage) {
    struct Case { VARTYPE vt; long i4; double r8; const wchar_t* text; int64_t expected; };
    // The long text exceeds 32 bits, so it shows that conversion does not pass through a 32-bit
    // integer. Text that is no number gives 0, the same as empty or null.
    const Case cases[] = {
        {VT_EMPTY, 0, 0, nullptr, 0},
        {VT_NULL, 0, 0, nullptr, 0},
        {VT_I4, -42, 0, nullptr, -42},
        {VT_R8, 0, 3.0, nullptr, 3},
        {VT_BSTR, 0, 0, L"12345678901", 12345678901LL},
        {VT_BSTR, 0, 0, L"not a number", 0},
        {VT_BSTR, 0, 0, L"", 0},
    };
    for (const auto& c : cases) {
        VARIANT v;
        VariantInit(&v);
        v.vt = c.vt;
        if (c.vt == VT_I4) v.lVal = c.i4;
        if (c.vt == VT_R8) v.dblVal = c.r8;
        // The text must come from SysAllocString, because VariantClear below frees it.
        if (c.vt == VT_BSTR) v.bstrVal = SysAllocString(c.text);
        EXPECT_EQ(WMI::VariantToInt64(v), c.expected) << c.vt << " " << (c.text ? c.text : L"");
        VariantClear(&v);
    }
}

TEST(WmiQuery, OperatingSystemAndProcessorAreRead) {
    Ref<IEnumVARIANT> os(WMI::WmiQuery(L"SELECT * From Win32_OperatingSystem"));
    ASSERT_NE(os.p, nullptr);
    Ref<IDispatch> first(WMI::NextObject(os.p));
    ASSERT_NE(first.p, nullptr);
    EXPECT_FALSE(WMI::GetStringProperty(first.p, L"Caption").empty());
    EXPECT_FALSE(WMI::GetStringProperty(first.p, L"Version").empty());
    // A missing property reads as empty text or 0, so a caller cannot tell it from a property that
    // really holds that value.
    EXPECT_EQ(WMI::GetStringProperty(first.p, L"NoSuchProperty"), L"");
    EXPECT_EQ(WMI::GetIntProperty(first.p, L"NoSuchProperty"), 0);

    IEnumVARIANT* raw = nullptr;
    // This overload reports success as a bool and hands over the enumerator through its second
    // argument; the Ref below then owns it.
    ASSERT_TRUE(WMI::WmiQuery(L"SELECT * From Win32_Processor", raw));
    Ref<IEnumVARIANT> cpus(raw);
    Ref<IDispatch> cpu(WMI::NextObject(cpus.p));
    ASSERT_NE(cpu.p, nullptr);
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const int64_t cores = WMI::GetIntProperty(cpu.p, L"NumberOfCores");
    EXPECT_GT(cores, 0);
    // A core appears as one or more logical processors, so the core count cannot be the larger
    // one.
    EXPECT_LE(cores, static_cast<int64_t>(si.dwNumberOfProcessors));
    EXPECT_FALSE(WMI::GetStringProperty(cpu.p, L"Name").empty());
}

TEST(WmiQuery, NoMatchGivesAnEnumeratorThatFetchesNothing) {
    Ref<IEnumVARIANT> none(WMI::WmiQuery(L"SELECT * From Win32_OperatingSystem where Caption=" +
                                         WMI::WqlString(L"no such system")));
    // No match is not a failure: the enumerator exists and only the first fetch gives null. A null
    // enumerator is accepted by NextObject too.
    ASSERT_NE(none.p, nullptr);
    Ref<IDispatch> obj(WMI::NextObject(none.p));
    EXPECT_EQ(obj.p, nullptr);
    EXPECT_EQ(WMI::NextObject(nullptr), nullptr);
}

TEST(WmiQuery, BadQueryGivesNoEnumerator) {
    Ref<IEnumVARIANT> bad(WMI::WmiQuery(L"SELEKT nonsense From"));
    EXPECT_EQ(bad.p, nullptr);
    Ref<IEnumVARIANT> unknownClass(WMI::WmiQuery(L"SELECT * From Win32_NoSuchClassAtAll"));
    // Both outcomes are accepted for an unknown class: no enumerator, or one that yields no
    // object.
    if (unknownClass.p) {
        Ref<IDispatch> obj(WMI::NextObject(unknownClass.p));
        EXPECT_EQ(obj.p, nullptr);
    }
}

TEST(WmiQuery, HostileNameStaysALiteral) {
    // The name tries to close the literal and widen the condition; escaped, it matches nothing.
    Ref<IEnumVARIANT> rows(WMI::WmiQuery(L"SELECT * From Win32_OperatingSystem where Caption=" +
                                         WMI::WqlString(L"x' OR Caption<>'")));
    if (rows.p) {
        Ref<IDispatch> obj(WMI::NextObject(rows.p));
        EXPECT_EQ(obj.p, nullptr) << "the escaped name widened the query";
    }
}

}  // namespace
