// File and memory streams.
#include <gtest/gtest.h>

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
