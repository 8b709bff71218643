// CFile: reading, seeking, what Open refuses, and the operating-system
// errors it raises as CFileException.
#include "afx/core/CFile.h"
#include "support/TestFiles.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Listing /proc/self/fd needs a descriptor of its own, which the listing may show too. As that
// adds the same to each count, the tests compare counts with one another and never with a fixed
// number.
int OpenDescriptorCount()
{
    return static_cast<int>(FolderEntries("/proc/self/fd").size());
}

// Byte i holds i modulo 256, so in a file of up to 256 bytes a value read back tells the offset it
// came from: offset 7 holds 7. In larger files the pattern repeats, 256 holding 0 again.
std::vector<BYTE> Counting(size_t n)
{
    std::vector<BYTE> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<BYTE>(i);
    return bytes;
}

class CFileTest : public testing::Test
{
protected:
    WavBuilder m_files;   // for its temporary directory
};

TEST_F(CFileTest, ReadIsShortNearTheEndAndZeroAtTheEnd)
{
    CFile file;
    ASSERT_TRUE(file.Open(m_files.WriteBytes("ten", Counting(10)).c_str(), CFile::modeRead));
    EXPECT_EQ(file.GetLength(), 10u);
    BYTE buffer[16] = {};
    ASSERT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(buffer[3], 3);
    // The first read left the position at 4, so only 10 - 4 = 6 of the 16 bytes asked for remain.
    // They go to the start of the buffer: buffer[0] is offset 4 and buffer[5] offset 9.
    ASSERT_EQ(file.Read(buffer, 16), 6u);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[5], 9);
    // The end shows as a count of 0, not as an exception, and the position stays at the length.
    EXPECT_EQ(file.Read(buffer, 16), 0u);
    EXPECT_EQ(file.GetPosition(), 10u);
}

TEST_F(CFileTest, ReadsALargeFileWhole)
{
    const std::vector<BYTE> bytes = Counting(3'000'000);
    CFile file;
    ASSERT_TRUE(file.Open(m_files.WriteBytes("big", bytes).c_str(), CFile::shareDenyNone));
    // One byte more than the file holds, so the read has to stop at the end by itself: 3,000,000
    // of 3,000,001 bytes.
    std::vector<BYTE> buffer(bytes.size() + 1);
    ASSERT_EQ(file.Read(buffer.data(), static_cast<UINT>(buffer.size())), bytes.size());
    buffer.pop_back();
    EXPECT_EQ(buffer, bytes);
}

TEST_F(CFileTest, SeekFromBeginAndCurrentAndPastTheEnd)
{
    CFile file;
    ASSERT_TRUE(file.Open(m_files.WriteBytes("ten", Counting(10)).c_str(), CFile::shareDenyNone));
    BYTE b = 0;
    EXPECT_EQ(file.Seek(7, CFile::begin), 7u);
    ASSERT_EQ(file.Read(&b, 1), 1u);
    EXPECT_EQ(b, 7);
    // Reading the byte at 7 moved the position to 8, and 8 - 5 = 3.
    EXPECT_EQ(file.Seek(-5, CFile::current), 3u);
    ASSERT_EQ(file.Read(&b, 1), 1u);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(file.GetPosition(), 4u);

    // Past the end, beyond 32 bits: allowed, and a read there gives 0.
    const ULONGLONG far = 5'000'000'000ull;
    EXPECT_EQ(file.Seek(static_cast<LONGLONG>(far), CFile::begin), far);
    EXPECT_EQ(file.GetPosition(), far);
    EXPECT_EQ(file.Read(&b, 1), 0u);
    // The read that gave 0 bytes must not have moved the position, or this sum would differ.
    EXPECT_EQ(file.Seek(1, CFile::current), far + 1);
}

TEST_F(CFileTest, OpenRefusesWhatIsNotAReadableRegularFile)
{
    const std::string dir = m_files.Dir();
    const std::string plain = m_files.WriteBytes("plain", Counting(4));
    const std::string fifo = dir + "/fifo";
    // An ordinary open of a FIFO for reading waits until a writer comes. If Open did that, the
    // test would hang here instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Row { const char* name; std::string path; };
    const Row rows[] = {
        { "missing", dir + "/missing" },
        { "directory", dir },
        { "FIFO (must not block)", fifo },
        { "empty path", "" },
        { "through a file", plain + "/x" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int descriptors = OpenDescriptorCount();
        CFile file;
        EXPECT_FALSE(file.Open(row.path.c_str(), CFile::shareDenyNone));
        // Counted while the CFile still exists: whatever descriptor Open got before it refused the
        // path must be closed by Open itself, not later by the destructor.
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
    }
}

TEST_F(CFileTest, OpenRefusesAFileWithoutReadAccess)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const std::string path = m_files.WriteBytes("secret", Counting(4));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    CFile file;
    EXPECT_FALSE(file.Open(path.c_str(), CFile::modeRead));
}

TEST_F(CFileTest, SeekBeforeTheStartThrowsAndLeavesTheFileUsable)
{
    const std::string path = m_files.WriteBytes("ten", Counting(10));
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::shareDenyNone));
    file.Seek(2, CFile::begin);
    try {
        // From position 2 this asks for -1, which lies before the start.
        file.Seek(-3, CFile::current);
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_lOsError, EINVAL);
        EXPECT_EQ(e.m_strFileName, path.c_str());
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_THROW(file.Seek(-1, CFile::begin), CFileException);
    // Neither failed seek may move the position, so the next byte read is the one at offset 2.
    EXPECT_EQ(file.GetPosition(), 2u);
    BYTE b = 0;
    ASSERT_EQ(file.Read(&b, 1), 1u);
    EXPECT_EQ(b, 2);
}

// /proc/self/mem is a regular file whose first page is not mapped: reading
// it fails in the kernel with EIO.
TEST_F(CFileTest, ReadErrorThrowsWithErrnoAndFileName)
{
    CFile file;
    if (!file.Open("/proc/self/mem", CFile::modeRead))
        GTEST_SKIP() << "no /proc/self/mem";
    BYTE buffer[16];
    try {
        // A newly opened file stands at 0, so this reads from address 0, within the unmapped page.
        file.Read(buffer, sizeof buffer);
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_lOsError, EIO);
        EXPECT_EQ(e.m_strFileName, "/proc/self/mem");
    }
}

TEST_F(CFileTest, CloseAndDestructionReleaseTheDescriptor)
{
    const std::string path = m_files.WriteBytes("ten", Counting(10));
    const int descriptors = OpenDescriptorCount();
    {
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::shareDenyNone));
        EXPECT_EQ(OpenDescriptorCount(), descriptors + 1);
        file.Close();
        EXPECT_EQ(OpenDescriptorCount(), descriptors);
        file.Close();   // nothing for a closed file
        // Left open on purpose, so that only the destructor can bring the count back at the end of
        // the block.
        ASSERT_TRUE(file.Open(path.c_str(), CFile::shareDenyNone));   // reusable
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// Unsupported use stops the program with a message instead of going on.
// Each death test runs this test again in a new process, which ends without
// cleaning up, so the file opened is one that is always there.
TEST(CFileUnsupportedUse, Aborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = "/proc/self/exe";
    EXPECT_DEATH({ CFile f; f.Open(path.c_str(), 0x0001); }, "only modeRead and shareDenyNone");   // modeWrite
    EXPECT_DEATH({ CFile f; f.Open(path.c_str(), 0x1000); }, "only modeRead and shareDenyNone");   // modeCreate
    EXPECT_DEATH({ CFile f; BYTE b; f.Read(&b, 1); }, "Read on a closed file");
    // Flags of 0 have to pass Open, since the message must come from Seek for the pattern to
    // match.
    EXPECT_DEATH({ CFile f; f.Open(path.c_str(), 0); f.Seek(0, 2); }, "only CFile::begin and CFile::current");
    EXPECT_DEATH({ CFile f; f.Open(path.c_str(), 0); f.Open(path.c_str(), 0); }, "already open");
}

} // namespace
