// The JPEG's bytes are flushed to the disk before its name appears: the
// calls to fdatasync() and rename() that the converter makes are watched
// here (this program defines both, in front of the C library's), and a
// failing flush is injected.
#include "bmp2jpg.h"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// What the converter did to its files, in order.
struct Event {
    std::string what; // "sync" or "rename"
    std::string path; // the file synced, or the one renamed
    std::string to;   // for a rename: the new name
    long long size;   // for a sync: the file's size at that moment
};

std::mutex gMutex;
bool gWatching = false;
bool gFailSync = false;
std::vector<Event> gEvents;

template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fdatasync(int fd)
{
    static const auto next = real<int (*)(int)>("fdatasync");
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gWatching) {
            char path[PATH_MAX] = {};
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
            struct stat st = {};
            fstat(fd, &st);
            gEvents.push_back({"sync", n > 0 ? std::string(path, std::size_t(n)) : "", "",
                               static_cast<long long>(st.st_size)});
            if (gFailSync) {
                errno = EIO;
                return -1;
            }
        }
    }
    return next(fd);
}

extern "C" int rename(const char* from, const char* to)
{
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gWatching)
            gEvents.push_back({"rename", from, to, 0});
    }
    return next(from, to);
}

namespace {

namespace fs = std::filesystem;

class DurabilityTest : public test::TempFolderTest {
protected:
    void SetUp() override
    {
        test::TempFolderTest::SetUp();
        dir = fs::canonical(dir); // as /proc/self/fd shows it
        test::writeFile(dir / "in.bmp", test::writeBmp(test::noisePicture(120, 90, 5), {}));
        std::lock_guard<std::mutex> lock(gMutex);
        gEvents.clear();
        gWatching = true;
    }
    void TearDown() override
    {
        {
            std::lock_guard<std::mutex> lock(gMutex);
            gWatching = false;
            gFailSync = false;
        }
        test::TempFolderTest::TearDown();
    }
    int convert()
    {
        return BMP2JPGAvecRedim((dir / "in.bmp").c_str(), (dir / "out.jpg").c_str(), 75, 60, 45);
    }
    std::vector<Event> events()
    {
        std::lock_guard<std::mutex> lock(gMutex);
        return gEvents;
    }
};

// The temporary file is flushed whole, then renamed into place: the name
// never stands for bytes that are not yet on the disk.
TEST_F(DurabilityTest, TheWholeFileIsFlushedBeforeItIsRenamedIntoPlace)
{
    ASSERT_EQ(convert(), BMP2JPG_OK);
    const std::vector<Event> ev = events();
    ASSERT_EQ(ev.size(), 2u) << "expected one flush, then one rename";
    EXPECT_EQ(ev[0].what, "sync");
    EXPECT_EQ(ev[1].what, "rename");
    EXPECT_EQ(ev[0].path, ev[1].path) << "the file flushed is not the one renamed";
    EXPECT_EQ(ev[1].to, (dir / "out.jpg").string());
    EXPECT_EQ(ev[0].size, static_cast<long long>(fs::file_size(dir / "out.jpg")));
    test::Picture out;
    EXPECT_TRUE(test::decodeJpeg(dir / "out.jpg", out));
}

// A flush that fails (an I/O error, a disk pulled out) is a failed write:
// no rename, no file left behind, the earlier output as it was.
TEST_F(DurabilityTest, AFailedFlushLeavesTheEarlierFileAndNoOther)
{
    const std::vector<std::uint8_t> old = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    test::writeFile(dir / "out.jpg", old);
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gFailSync = true;
    }
    EXPECT_EQ(convert(), BMP2JPG_ERR_OUTPUT_WRITE);
    for (const Event& e : events())
        EXPECT_NE(e.what, "rename") << "renamed " << e.path << " after a failed flush";
    EXPECT_EQ(test::folderEntries(dir), (std::vector<std::string>{"in.bmp", "out.jpg"}));
    EXPECT_TRUE(test::readFile(dir / "out.jpg") == old);
}

// The temporary file's name says which process made it, so that a program
// can tell what a killed process left from a file being written; an output
// that is itself such a name keeps one mark only.
TEST_F(DurabilityTest, TheTemporaryNameCarriesTheProcessId)
{
    const std::string mark = ".tasmira." + std::to_string(::getpid()) + ".";
    for (const std::string& out : {std::string("out.jpg"), mark + "aB3dE9.out.jpg"}) {
        SCOPED_TRACE(out);
        {
            std::lock_guard<std::mutex> lock(gMutex);
            gEvents.clear();
        }
        ASSERT_EQ(BMP2JPGAvecRedim((dir / "in.bmp").c_str(), (dir / out).c_str(), 75, 60, 45),
                  BMP2JPG_OK);
        const std::vector<Event> ev = events();
        ASSERT_EQ(ev.size(), 2u);
        const std::string temp = fs::path(ev[1].path).filename().string();
        EXPECT_EQ(temp.compare(0, mark.size(), mark), 0) << temp;
        EXPECT_EQ(temp.size(), mark.size() + 7 + std::string("out.jpg").size()) << temp;
        EXPECT_EQ(temp.substr(temp.size() - 8), ".out.jpg");
    }
}

// Without an earlier file, a failed flush leaves no file under the name.
TEST_F(DurabilityTest, AFailedFlushLeavesNoFileUnderTheName)
{
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gFailSync = true;
    }
    EXPECT_EQ(convert(), BMP2JPG_ERR_OUTPUT_WRITE);
    EXPECT_EQ(test::folderEntries(dir), std::vector<std::string>{"in.bmp"});
}

} // namespace
