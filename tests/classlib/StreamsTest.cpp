// File and memory streams.
#include <gtest/gtest.h>

#include "classlib/FileForWriting.h"
#include "classlib/Streams.h"
#include "classlib/SysUtils.h"
#include "tests/support/TestSupport.h"

using namespace classlib;

TEST(Streams, FileAndMemoryAgree)
{
    testsupport::TempDir dir;
    TMemoryStream mem;
    mem.WriteBuffer("hello world", 11);
    mem.Seek(6, SeekOrigin::Beginning);
    mem.WriteBuffer("WORLD!", 6);
    EXPECT_EQ(mem.Size(), 12);
    EXPECT_EQ(std::string(mem.Memory(), 12), "hello WORLD!");
    EXPECT_THROW(mem.Seek(-13, SeekOrigin::End), EStreamError);
    {
        TFileStream f(dir.File(L"s.bin"), TFileStream::Mode::Create);
        EXPECT_EQ(f.CopyFrom(mem, 0), 12);
        f.SetSize(5);
        EXPECT_EQ(f.Size(), 5);
    }
    TFileStream r(dir.File(L"s.bin"), TFileStream::Mode::OpenRead);
    char buf[16] = {};
    EXPECT_EQ(r.Read(buf, sizeof buf), 5u);
    EXPECT_EQ(std::string(buf), "hello");
    EXPECT_THROW(r.ReadBuffer(buf, 1), EStreamError);
    EXPECT_THROW(TFileStream(dir.File(L"none.bin"), TFileStream::Mode::OpenRead), EStreamError);
    TMemoryStream back;
    ASSERT_TRUE(back.LoadFromFile(dir.File(L"s.bin")));
    EXPECT_EQ(back.Size(), 5);
}

TEST(Streams, AWholeFileIsReadOnlyUpToTheSizeAsked)
{
    // A file of ten bytes, read whole with each cap: up to the cap it comes whole, above it nothing.
    testsupport::TempDir dir;
    const std::wstring file = dir.WriteBytes(L"ten.bin", "0123456789");
    const struct {
        unsigned long long cap;
        bool read;
    } cases[] = {{9, false}, {10, true}, {11, true}, {0, false}};
    for (const auto& c : cases) {
        std::string bytes = "left over";
        EXPECT_EQ(ReadFileBytes(file, bytes, c.cap), c.read) << c.cap;
        EXPECT_EQ(bytes, c.read ? "0123456789" : "") << c.cap;
    }
    std::string empty = "x";
    EXPECT_TRUE(ReadFileBytes(dir.WriteBytes(L"empty.bin", ""), empty, 0));
    EXPECT_TRUE(empty.empty());
}

namespace {
// A file link at link that leads to target, proven made; false when this system makes none.
bool MakeFileLink(const std::wstring& link, const std::wstring& target)
{
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), 0)) return false;
    const DWORD attrs = GetFileAttributesW(link.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}
}  // namespace

// A name in a folder another user's process can write may have been made a link to a file that
// process cannot write: a file written by name is never written through it.
TEST(Streams, WritesNeverGoThroughALinkAtTheName)
{
    testsupport::TempDir dir;
    std::string original;
    const std::wstring target = dir.File(L"target.txt");
    ASSERT_TRUE(WriteFileBytes(target, "precious"));
    const std::wstring link = dir.File(L"written.bin");
    if (!MakeFileLink(link, target)) GTEST_SKIP() << "this system makes no file links";

    EXPECT_THROW(TFileStream(link, TFileStream::Mode::Create), EStreamError);
    EXPECT_THROW(TFileStream(link, TFileStream::Mode::OpenWrite), EStreamError);
    ASSERT_TRUE(ReadFileBytes(target, original));
    EXPECT_EQ(original, "precious");

    // The file written beside the target before it is swapped in: a link planted at that name is
    // not written through either.
    const std::wstring file = dir.File(L"settings.ini");
    const std::wstring beside = file + L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                std::to_wstring(GetCurrentThreadId());
    ASSERT_TRUE(MakeFileLink(beside, target));
    EXPECT_TRUE(WriteFileBytes(file, "ours"));
    ASSERT_TRUE(ReadFileBytes(target, original));
    EXPECT_EQ(original, "precious");
    std::string written;
    ASSERT_TRUE(ReadFileBytes(file, written));
    EXPECT_EQ(written, "ours");
}

// A second name of a file (a hard link) needs no rights on the file's own folder: a process of the
// user can give a file it cannot write a name in a folder it owns. A write by that name never reaches
// the file; a write that replaces the name leaves the file as it was.
TEST(Streams, WritesNeverGoThroughASecondNameOfAFile)
{
    testsupport::TempDir dir;
    const std::wstring target = dir.File(L"target.txt");
    ASSERT_TRUE(WriteFileBytes(target, "precious"));
    const std::wstring second = dir.File(L"second.log");
    ASSERT_TRUE(CreateHardLinkW(second.c_str(), target.c_str(), nullptr));
    {
        // This system keeps the count of a file's names.
        HANDLE h = CreateFileW(second.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION info{};
        ASSERT_TRUE(GetFileInformationByHandle(h, &info));
        CloseHandle(h);
        if (info.nNumberOfLinks != 2) GTEST_SKIP() << "this system counts no second names";
    }
    const struct {
        const char* what;
        DWORD access, disposition;
    } opens[] = {
        {"append", FILE_APPEND_DATA, OPEN_ALWAYS},
        {"write in place", GENERIC_WRITE, OPEN_EXISTING},
        {"empty and write", GENERIC_WRITE, TRUNCATE_EXISTING},
        {"make or empty", GENERIC_WRITE, CREATE_ALWAYS},
    };
    for (const auto& o : opens) {
        SCOPED_TRACE(o.what);
        HANDLE h = CreateFileForWriting(second, o.access, FILE_SHARE_READ, o.disposition);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        else EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
    }
    EXPECT_THROW(TFileStream(second, TFileStream::Mode::Create), EStreamError);
    EXPECT_THROW(TFileStream(second, TFileStream::Mode::OpenWrite), EStreamError);
    std::string now;
    ASSERT_TRUE(ReadFileBytes(target, now));
    EXPECT_EQ(now, "precious");

    // Written beside and swapped in, the name is replaced and the file keeps its bytes.
    ASSERT_TRUE(WriteFileBytes(second, "ours"));
    ASSERT_TRUE(ReadFileBytes(target, now));
    EXPECT_EQ(now, "precious");
    ASSERT_TRUE(ReadFileBytes(second, now));
    EXPECT_EQ(now, "ours");
    // A file of one name is written as before.
    HANDLE h = CreateFileForWriting(second, FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}
