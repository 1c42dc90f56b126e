// The program's own keys in a real scan: nothing in them is offered, at any depth below them, while
// the same findings beside them are.
#include <gtest/gtest.h>

#include "RegCheckHarness.h"
#include "public/ProductInfo.h"
#include "tests/support/TestSupport.h"

using namespace regcheckstest;

namespace {

// The product key moved to a place the software walk reaches from above, for the object's lifetime.
class TMovedProductKey {
public:
    TMovedProductKey(HKEY root, const std::wstring& path) {
        ProductInfo::TProductKeyLocation loc;
        loc.Root = root;
        loc.Path = path;
        loc.View = KEY_WOW64_64KEY;
        ProductInfo::SetProductKeyLocation(loc);
    }
    ~TMovedProductKey() { ProductInfo::ResetProductKeyLocation(); }
    TMovedProductKey(const TMovedProductKey&) = delete;
    TMovedProductKey& operator=(const TMovedProductKey&) = delete;
};

}  // namespace

// The machine's software walk enters the test key from above and reads every value below it. A
// program's value naming a missing file is offered beside the product key; the same value in the
// product key, in a subkey of it and deeper down is not.
TEST(RegChecksOwnKeys, NothingInsideTheProductKeyIsOfferedAtAnyDepth) {
    testsupport::TempDir dir;
    testsupport::TestRegKey key(HKEY_LOCAL_MACHINE);
    const std::wstring gone = dir.File(L"gone.exe");
    for (const wchar_t* rel : {L"Product", L"Product\\Settings", L"Product\\Settings\\Deep", L"Other"})
        key.SetString(rel, L"Tool", gone);
    TMovedProductKey moved(HKEY_LOCAL_MACHINE, key.Sub(L"Product"));

    ExpectLines({L(L"HKEY_LOCAL_MACHINE", key.Sub(L"Other"), L"Tool", gone, 0, true, L"File(Folder) does not exist." + gone)},
                ScanFor({_SoftWare}, slNormal, {key.Path()}));
}
