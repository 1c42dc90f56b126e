// A folder of our own in the data folder, checked through its handle when it is used: held open
// without delete sharing, refused when it is a link or leads elsewhere, and files in it only when
// they lie inside it. This Wine neither reports directory links as reparse points nor resolves them
// in final paths, so links are shown by facts that answer for the opened handle as the system would.
#include <gtest/gtest.h>

#include <windows.h>

#include "classlib/SysUtils.h"
#include "public/OwnFolderAtUse.h"
#include "tests/support/Junction.h"
#include "tests/support/TestSupport.h"

using namespace OwnFolderAtUse;

namespace {

std::wstring SystemFinalPath(HANDLE h) {
    wchar_t buf[1024] = {};
    const DWORD n = GetFinalPathNameByHandleW(h, buf, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    std::wstring p(buf, n < 1024 ? n : 0);
    return p.compare(0, 4, L"\\\\?\\") == 0 ? p.substr(4) : p;
}

// The system's answers, except that the folder `link` is a link leading to `target`.
class LinkFacts : public IHandleFacts {
public:
    std::wstring link, target;
    bool reported = true;  // the link shows as a reparse point
    DWORD Attributes(HANDLE h) override {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(h, &info)) return INVALID_FILE_ATTRIBUTES;
        if (reported && SamePath(SystemFinalPath(h), link)) info.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        return info.dwFileAttributes;
    }
    std::wstring FinalPath(HANDLE h) override {
        const std::wstring p = SystemFinalPath(h);
        if (SamePath(p, link) || InsidePath(p, link)) return target + p.substr(link.size());
        return p;
    }
};

class ScopedFacts {
public:
    explicit ScopedFacts(std::shared_ptr<IHandleFacts> f) { SetHandleFacts(std::move(f)); }
    ~ScopedFacts() { SetHandleFacts(nullptr); }
};

}  // namespace

TEST(OwnFolderAtUse, PathsAreComparedByWholeComponents) {
    EXPECT_TRUE(SamePath(L"C:\\Data\\RegProtect\\", L"c:\\data\\regprotect"));
    EXPECT_TRUE(SamePath(L"C:\\Data\\x\\..\\RegProtect", L"C:\\Data\\RegProtect"));
    EXPECT_FALSE(SamePath(L"C:\\Data\\RegProtect2", L"C:\\Data\\RegProtect"));
    EXPECT_TRUE(InsidePath(L"C:\\Data\\RegProtect\\a.reg", L"C:\\Data\\RegProtect\\"));
    EXPECT_FALSE(InsidePath(L"C:\\Data\\RegProtectX\\a.reg", L"C:\\Data\\RegProtect"));
    EXPECT_FALSE(InsidePath(L"C:\\Data\\RegProtect\\..\\a.reg", L"C:\\Data\\RegProtect"));
    EXPECT_FALSE(InsidePath(L"C:\\Data\\RegProtect", L"C:\\Data\\RegProtect"));
}

TEST(OwnFolderAtUse, APlainFolderIsMadeHeldAndGivesItsOwnFilesOnly) {
    testsupport::TempDir dir;
    const std::wstring path = dir.File(L"RegProtect");
    TOwnFolder folder(path, true);
    ASSERT_TRUE(folder.Valid());
    EXPECT_EQ(folder.Path(), path + L"\\");
    HANDLE f = folder.OpenFile(L"a.reg", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    EXPECT_TRUE(classlib::FileExists(path + L"\\a.reg"));
    dir.WriteBytes(L"outside.reg", "x");
    for (const wchar_t* name : {L"..\\outside.reg", L"sub\\a.reg", L"C:a.reg", L"", L".."})
        EXPECT_EQ(folder.OpenFile(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE)
            << classlib::WideToUtf8(name);
    // Held without delete sharing: it cannot be renamed away (and something else put in its place).
    EXPECT_FALSE(MoveFileW(path.c_str(), dir.File(L"Moved").c_str()));
    EXPECT_FALSE(TOwnFolder(dir.File(L"missing"), false).Valid());
}

TEST(OwnFolderAtUse, AFolderThatIsALinkOrLeadsElsewhereIsRefused) {
    testsupport::TempDir dir;
    const std::wstring folder = dir.File(L"RegProtect"), elsewhere = dir.File(L"Elsewhere");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    ASSERT_TRUE(TOwnFolder(folder, false).Valid()) << "the plain folder is used";
    auto facts = std::make_shared<LinkFacts>();
    facts->link = folder;
    facts->target = elsewhere;
    ScopedFacts scoped(facts);
    EXPECT_FALSE(TOwnFolder(folder, true).Valid()) << "a junction placed as the folder";
    facts->reported = false;
    EXPECT_FALSE(TOwnFolder(folder, true).Valid()) << "a link not reported as one still leads elsewhere";
    // A file of the folder that leads out of it (a link inside the folder).
    facts->link = folder + L"\\out.reg";
    facts->target = elsewhere + L"\\out.reg";
    dir.WriteBytes(L"RegProtect\\out.reg", "x");
    TOwnFolder own(folder, false);
    ASSERT_TRUE(own.Valid());
    EXPECT_EQ(own.OpenFile(L"out.reg", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
}

TEST(OwnFolderAtUse, ARealJunctionIsRefusedWhereThePlatformMakesOne) {
    testsupport::TempDir dir;
    const std::wstring link = dir.File(L"RegProtect"), target = dir.File(L"Elsewhere");
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
    if (!testsupport::MakeJunction(link, target))
        GTEST_SKIP() << "the platform makes no junction here (shown with the link facts above)";
    EXPECT_FALSE(TOwnFolder(link, true).Valid());
}
