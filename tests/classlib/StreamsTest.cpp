// File and memory streams.
#include <gtest/gtest.h>

#include "classlib/Streams.h"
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
