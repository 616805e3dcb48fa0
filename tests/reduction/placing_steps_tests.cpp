// Putting a new photo in place of an earlier one, watched call by call.
// This program defines fsync(), fdatasync(), write(), link(), rename(),
// renameat2() and unlink() in front of the C library's: each records what
// it is asked, and a child process can be ended (_exit) just before any one
// of them. At every such moment the output's name holds the earlier file or
// the whole new one, the earlier file is somewhere, and the next run leaves
// neither temporary files nor trash records without their file.
#include "card_volume.h"
#include "platform/converter.h"
#include "platform/file_system.h"
#include "reduction/reduction_job.h"
#include "scoped_env.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Event {
    std::string what;  // "sync", "write", "link", "rename", "exchange", "unlink"
    std::string path, to;
};

constexpr int kEndedHere = 77;  // a child's exit code when it was ended at a step

std::mutex gMutex;
bool gWatching = false;
std::vector<Event> gEvents;
int gEndAtStep = 0;  // 0: never
int gStep = 0;
std::string gFailWritesUnder;  // writes to paths holding this fail with ENOSPC
std::string gFailSyncOf;       // flushes of exactly this path fail with EIO

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

std::string pathOf(int fd) {
    char path[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// Records a call; false when it is to fail. Ends the process at its step.
void record(const char* what, std::string path, std::string to = {}) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gWatching) return;
    gEvents.push_back({what, std::move(path), std::move(to)});
    if (gEndAtStep != 0 && ++gStep == gEndAtStep) _exit(kEndedHere);
}

}  // namespace

// Whether the flush of this path is to fail.
bool syncFails(const std::string& path) {
    std::lock_guard<std::mutex> lock(gMutex);
    return gWatching && !gFailSyncOf.empty() && path == gFailSyncOf;
}

extern "C" int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    const std::string path = pathOf(fd);
    record("sync", path);
    if (syncFails(path)) {
        errno = EIO;
        return -1;
    }
    return next(fd);
}

extern "C" int fdatasync(int fd) {
    static const auto next = real<int (*)(int)>("fdatasync");
    record("sync", pathOf(fd));
    return next(fd);
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    if (fd > 2) {
        bool watching;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            watching = gWatching;
        }
        if (watching) {
            const std::string path = pathOf(fd);
            record("write", path);
            std::lock_guard<std::mutex> lock(gMutex);
            if (!gFailWritesUnder.empty() && path.find(gFailWritesUnder) != std::string::npos) {
                errno = ENOSPC;
                return -1;
            }
        }
    }
    return next(fd, data, size);
}

extern "C" int link(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("link");
    record("link", from, to);
    return next(from, to);
}

extern "C" int rename(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    record("rename", from, to);
    return next(from, to);
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned int flags) {
    static const auto next =
        real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    record((flags & RENAME_EXCHANGE) ? "exchange" : "rename", from, to);
    return next(fromDir, from, toDir, to, flags);
}

extern "C" int unlink(const char* path) {
    static const auto next = real<int (*)(const char*)>("unlink");
    record("unlink", path);
    return next(path);
}

namespace tasmira::test {
namespace {

const QByteArray kEarlier = "the earlier photo";

class PlacingSteps : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(photos.isValid() && data.isValid());
        root = QFileInfo(photos.path()).canonicalFilePath();
        ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("Tasmira")));
        bitmap = root + QStringLiteral("/in.bmp");
        ASSERT_TRUE(patternImage(160, 120).save(bitmap, "BMP"));
        writeBytes(target(), kEarlier);
    }
    void TearDown() override {
        std::lock_guard<std::mutex> lock(gMutex);
        gWatching = false;
        gEndAtStep = 0;
        gFailWritesUnder.clear();
        gFailSyncOf.clear();
    }
    QString output() const { return root + QStringLiteral("/Tasmira"); }
    QString target() const { return output() + QStringLiteral("/Tasmira 1.jpg"); }
    QString trash() const {
        return QFileInfo(data.path()).canonicalFilePath() + QStringLiteral("/Trash");
    }

    // A reduction's last two steps: the converter writes the new photo under
    // a temporary name beside the output, which then takes the output's name.
    static platform::FileSystem::PlacingResult reduce(platform::FileSystem& files,
                                                      const QString& bitmap,
                                                      const QString& target) {
        const QString partial = platform::temporaryPathBeside(target);
        platform::Converter converter;
        if (converter.convert(bitmap, partial, 75, 64, 48) != 0) return {};
        return files.putInPlace(partial, target);
    }

    void watch(bool on) {
        std::lock_guard<std::mutex> lock(gMutex);
        gEvents.clear();
        gStep = 0;
        gWatching = on;
    }
    std::vector<Event> events() {
        std::lock_guard<std::mutex> lock(gMutex);
        return gEvents;
    }
    // The place of the first event from `after` on that matches; -1 if none.
    static int find(const std::vector<Event>& ev, size_t after, const char* what,
                    const std::function<bool(const Event&)>& match) {
        for (size_t i = after; i < ev.size(); ++i)
            if (ev[i].what == what && match(ev[i])) return int(i);
        return -1;
    }

    // Whether the file holds a whole reduced photo of 64 x 48.
    static bool wholeNewPhoto(const QString& path) {
        QImageReader reader(path);
        return reader.format() == "jpeg" && !reader.read().isNull() &&
               QImageReader(path).size() == QSize(64, 48);
    }
    // The trashed files holding these bytes.
    QStringList inTrashHolding(const QByteArray& bytes) const {
        QStringList out;
        for (const QString& name : QDir(trash() + QStringLiteral("/files")).entryList(QDir::Files))
            if (fileContents(trash() + QStringLiteral("/files/") + name) == bytes) out << name;
        return out;
    }

    QTemporaryDir photos, data;
    ScopedEnv dataHome{"XDG_DATA_HOME", QFile::encodeName(data.path())};
    QString root, bitmap;
};

TEST_F(PlacingSteps, RecordAndFoldersAreFlushedAroundTheRenameInThisOrder) {
    platform::FileSystem files;
    watch(true);
    ASSERT_EQ(reduce(files, bitmap, target()), platform::FileSystem::Placing::Placed);
    const std::vector<Event> ev = events();
    watch(false);

    const std::string out = output().toStdString(), name = target().toStdString();
    const std::string info = trash().toStdString() + "/info",
                      kept = trash().toStdString() + "/files";
    const auto startsWith = [](const std::string& s, const std::string& p) {
        return s.compare(0, p.size(), p) == 0;
    };
    // The converter writes into the program's temporary file beside the
    // output and flushes it, before anything goes to the trash.
    const int converted =
        find(ev, 0, "sync", [&](const Event& e) { return startsWith(e.path, out + "/.tasmira."); });
    ASSERT_GE(converted, 0);
    EXPECT_EQ(find(ev, 0, "rename", [&](const Event& e) { return e.to != name; }), -1)
        << "the converter's file took a second temporary name";
    // The record is written and flushed under a name of its own, then
    // reserves the name, and the info folder is flushed.
    const int recordSynced = find(ev, converted, "sync", [&](const Event& e) {
        return startsWith(e.path, info + "/.tasmira.");
    });
    const int reserved = find(ev, converted, "link", [&](const Event& e) {
        return e.to == info + "/Tasmira 1.jpg.trashinfo" && e.path == ev[recordSynced].path;
    });
    const int infoSynced =
        find(ev, std::max(reserved, 0), "sync", [&](const Event& e) { return e.path == info; });
    // The earlier file gets its second name in the trash, flushed.
    const int linked = find(ev, std::max(infoSynced, 0), "link", [&](const Event& e) {
        return e.path == name && e.to == kept + "/Tasmira 1.jpg";
    });
    const int keptSynced =
        find(ev, std::max(linked, 0), "sync", [&](const Event& e) { return e.path == kept; });
    // Only then does the new file take the name, in one step, and the
    // output folder is flushed.
    const int replaced =
        find(ev, std::max(keptSynced, 0), "exchange", [&](const Event& e) { return e.to == name; });
    const int outSynced =
        find(ev, std::max(replaced, 0), "sync", [&](const Event& e) { return e.path == out; });
    for (int step : {recordSynced, reserved, infoSynced, linked, keptSynced, replaced, outSynced})
        ASSERT_GE(step, 0) << "a step is missing";
    EXPECT_TRUE(recordSynced < reserved && reserved < infoSynced && infoSynced < linked &&
                linked < keptSynced && keptSynced < replaced && replaced < outSynced);
    EXPECT_TRUE(wholeNewPhoto(target()));
    EXPECT_EQ(inTrashHolding(kEarlier), QStringList{QStringLiteral("Tasmira 1.jpg")});
    EXPECT_EQ(everythingUnder(output()), QStringList{QStringLiteral("Tasmira 1.jpg")});
}

TEST_F(PlacingSteps, ANewNameIsTakenWithoutReplacingAndTheFolderFlushedAfter) {
    ASSERT_TRUE(QFile::remove(target()));
    platform::FileSystem files;
    watch(true);
    ASSERT_EQ(reduce(files, bitmap, target()), platform::FileSystem::Placing::Placed);
    const std::vector<Event> ev = events();
    watch(false);
    const std::string name = target().toStdString();
    const int placed = find(ev, 0, "rename", [&](const Event& e) { return e.to == name; });
    ASSERT_GE(placed, 0);
    EXPECT_GT(find(ev, size_t(placed), "sync",
                   [&](const Event& e) { return e.path == output().toStdString(); }),
              placed);
    EXPECT_EQ(find(ev, 0, "exchange", [](const Event&) { return true; }), -1);
    EXPECT_EQ(find(ev, 0, "link", [](const Event&) { return true; }), -1);
    EXPECT_TRUE(wholeNewPhoto(target()));
}

// In a child process: its work is ended just before its k-th step.
void endAtStep(int k) {
    std::lock_guard<std::mutex> lock(gMutex);
    gEvents.clear();
    gStep = 0;
    gEndAtStep = k;
    gWatching = true;
}

// The exit code of a child that ran to its end (0) or was ended at its
// step (kEndedHere); -1, with a failure, for anything else.
int endedChildCode(pid_t child) {
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_TRUE(code == 0 || code == kEndedHere) << "exit code " << code;
    return code == 0 || code == kEndedHere ? code : -1;
}

// Every record of the trash has its file, every file its record, and
// nothing of ours is left there.
void expectWholeTrashEntries(const QString& trash) {
    QStringList records;
    for (const QString& r : everythingUnder(trash + QStringLiteral("/info")))
        records << r.chopped(int(sizeof ".trashinfo" - 1));
    EXPECT_EQ(records, everythingUnder(trash + QStringLiteral("/files")));
    EXPECT_FALSE(records.join(QLatin1Char('|')).contains(QStringLiteral(".tasmira.")));
}

// The work is ended before each of its steps in turn, in a child process,
// until it runs to its end; after each, the name and the trash are looked
// at, then a next run writes there and must leave nothing behind. Returns
// how many steps the work has.
// `links`: the volume gives files second names, so that a run finds the
// earlier file already kept by the run ended before it (the same file).
// `earlier`: what stands at the name before each run; when it is the new
// photo itself, byte for byte, nothing may go to the trash.
int endAtEveryStep(const QString& bitmap, const QString& target, const QString& trash, bool links,
                   const QByteArray& earlier = kEarlier) {
    const bool identical = earlier != kEarlier;
    const QString output = QFileInfo(target).path();
    const auto inTrashHolding = [&](const QByteArray& bytes) {
        QStringList out;
        for (const QString& name : QDir(trash + QStringLiteral("/files")).entryList(QDir::Files))
            if (fileContents(trash + QStringLiteral("/files/") + name) == bytes) out << name;
        return out;
    };
    for (int k = 1; k < 200; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(QFile::remove(target) || !QFileInfo::exists(target));
        writeBytes(target, earlier);
        EXPECT_TRUE(QDir(trash).removeRecursively() || !QFileInfo::exists(trash));

        const pid_t child = ::fork();
        if (child < 0) return -1;
        if (child == 0) {
            endAtStep(k);
            platform::FileSystem files;
            _exit(PlacingSteps::reduce(files, bitmap, target) ==
                          platform::FileSystem::Placing::Placed
                      ? 0
                      : 3);
        }
        const int code = endedChildCode(child);
        if (code < 0) return -1;

        // The name holds the earlier file or the whole new one, and the
        // earlier file is at its name or in the trash.
        const QByteArray atName = fileContents(target);
        EXPECT_TRUE(atName == earlier || PlacingSteps::wholeNewPhoto(target));
        EXPECT_TRUE(atName == earlier || !inTrashHolding(earlier).isEmpty());
        // The same photo made again leaves the earlier file, and the trash
        // as it was.
        if (identical) {
            EXPECT_EQ(atName, earlier);
            EXPECT_EQ(everythingUnder(trash + QStringLiteral("/files")), QStringList{});
            EXPECT_EQ(everythingUnder(trash + QStringLiteral("/info")), QStringList{});
        }

        // The next run writes into the folder again.
        platform::FileSystem next;
        const QString partial = platform::temporaryPathBeside(target);
        writeBytes(partial, "the next run's photo");
        EXPECT_EQ(next.putInPlace(partial, target), platform::FileSystem::Placing::Placed);
        EXPECT_EQ(everythingUnder(output), QStringList{QFileInfo(target).fileName()});
        EXPECT_FALSE(inTrashHolding(earlier).isEmpty());
        expectWholeTrashEntries(trash);
        // The earlier file is in the trash once, however many runs it took.
        if (links) {
            EXPECT_EQ(inTrashHolding(earlier).size(), 1)
                << inTrashHolding(earlier).join(u'|').toStdString();
        }

        if (code == 0) return k - 1;
    }
    return -1;
}

TEST_F(PlacingSteps, EndedAtAnyStepTheNameHoldsAWholeFileAndTheNextRunLeavesNoLitter) {
    const int steps = endAtEveryStep(bitmap, target(), trash(), true);
    // Writing, flushing and renaming the new file, the record, the links
    // and the flushes of three folders.
    EXPECT_GE(steps, 10);
    RecordProperty("steps", steps);
}

// A copy ended at any step of moving a file to the home trash leaves
// nothing there once the next copy has started: no temporary record or
// copy, and no record whose file never came; the file is at its name or in
// the trash with its record.
TEST_F(PlacingSteps, EndedWhileTrashingTheNextStartLeavesNoLitterInTheHomeTrash) {
    int k = 1;
    for (; k < 100; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(QDir(trash()).removeRecursively() || !QFileInfo::exists(trash()));
        if (!QFileInfo::exists(target())) writeBytes(target(), kEarlier);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            endAtStep(k);
            platform::FileSystem files;
            _exit(files.moveToTrash(target()) ? 0 : 3);
        }
        const int code = endedChildCode(child);
        ASSERT_GE(code, 0);

        platform::clearHomeTrashLitter();
        expectWholeTrashEntries(trash());
        const QStringList inTrash = everythingUnder(trash() + QStringLiteral("/files"));
        EXPECT_TRUE(QFileInfo::exists(target()) != (inTrash == QStringList{"Tasmira 1.jpg"}))
            << inTrash.join(u'|').toStdString();
        if (code == 0) break;
    }
    EXPECT_GE(k, 5);  // the record written and flushed, its names, the move, the flushes
}

// The new photo as the reduction makes it from `bitmap`, made aside.
QByteArray newPhotoBytes(const QString& bitmap, const QString& aside) {
    platform::Converter converter;
    if (converter.convert(bitmap, aside, 75, 64, 48) != 0) return {};
    return fileContents(aside);
}

TEST_F(PlacingSteps, TheSamePhotoMadeAgainLeavesTheEarlierFileAndTrashesNothing) {
    const QByteArray same = newPhotoBytes(bitmap, root + QStringLiteral("/aside.jpg"));
    ASSERT_TRUE(PlacingSteps::wholeNewPhoto(root + QStringLiteral("/aside.jpg")));
    writeBytes(target(), same);
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(target()).constData(), &before), 0);
    platform::FileSystem files;
    watch(true);
    ASSERT_EQ(reduce(files, bitmap, target()), platform::FileSystem::Placing::Placed);
    const std::vector<Event> ev = events();
    watch(false);
    // The earlier file itself is at the name: nothing took it.
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(target()).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(fileContents(target()), same);
    const std::string name = target().toStdString();
    // (The rename that takes a free name only is tried, and refused.)
    for (const char* what : {"exchange", "link"})
        EXPECT_EQ(find(ev, 0, what, [&](const Event&) { return true; }), -1) << what;
    EXPECT_EQ(everythingUnder(trash()), QStringList{});
    EXPECT_EQ(everythingUnder(output()), QStringList{QStringLiteral("Tasmira 1.jpg")});

    // One byte apart is another photo: the earlier one goes to the trash.
    QByteArray other = same;
    other[other.size() - 3] = char(other[other.size() - 3] ^ 1);
    writeBytes(target(), other);
    ASSERT_EQ(reduce(files, bitmap, target()), platform::FileSystem::Placing::Placed);
    EXPECT_EQ(fileContents(target()), same);
    EXPECT_EQ(inTrashHolding(other), QStringList{QStringLiteral("Tasmira 1.jpg")});
}

TEST_F(PlacingSteps, EndedAtAnyStepTheSamePhotoMadeAgainLeavesTheEarlierFileAlone) {
    const QByteArray same = newPhotoBytes(bitmap, root + QStringLiteral("/aside.jpg"));
    ASSERT_FALSE(same.isEmpty());
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/aside.jpg")));
    const int steps = endAtEveryStep(bitmap, target(), trash(), true, same);
    EXPECT_GE(steps, 3);
    RecordProperty("steps", steps);
}

// The same on the volumes of memory cards, where nothing has a second name:
// the record is written a second time and the earlier file copied into the
// card's own trash, whose record gives the path from the card's top.
class CardPlacingSteps : public PlacingSteps, public ::testing::WithParamInterface<CardKind> {};

TEST_P(CardPlacingSteps, ReplacingKeepsTheEarlierFileInTheCardsTrash) {
    CardVolume card(GetParam());
    MOUNT_CARD_OR_SKIP(card);
    const QString folder = card.top() + QStringLiteral("/DCIM/Tasmira");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString onCard = folder + QStringLiteral("/Tasmira 1.jpg");
    writeBytes(onCard, kEarlier);
    platform::FileSystem files;
    const platform::FileSystem::PlacingResult placed = reduce(files, bitmap, onCard);
    ASSERT_EQ(placed, platform::FileSystem::Placing::Placed) << "errno " << placed.error;
    EXPECT_TRUE(wholeNewPhoto(onCard));
    const QString cardTrash = card.top() + QStringLiteral("/.Trash-0");
    EXPECT_EQ(fileContents(cardTrash + QStringLiteral("/files/Tasmira 1.jpg")), kEarlier);
    EXPECT_TRUE(fileContents(cardTrash + QStringLiteral("/info/Tasmira 1.jpg.trashinfo"))
                    .contains("\nPath=DCIM/Tasmira/Tasmira%201.jpg\n"))
        << fileContents(cardTrash + QStringLiteral("/info/Tasmira 1.jpg.trashinfo")).toStdString();
    EXPECT_EQ(everythingUnder(folder), QStringList{QStringLiteral("Tasmira 1.jpg")});
    EXPECT_EQ(everythingUnder(cardTrash), (QStringList{"files", "files/Tasmira 1.jpg", "info",
                                                       "info/Tasmira 1.jpg.trashinfo"}));
    // Nothing went to the home trash.
    EXPECT_EQ(everythingUnder(trash() + QStringLiteral("/files")), QStringList{});
}

TEST_P(CardPlacingSteps, EndedAtAnyStepTheNameHoldsAWholeFileAndTheNextRunLeavesNoLitter) {
    CardVolume card(GetParam());
    MOUNT_CARD_OR_SKIP(card);
    const QString folder = card.top() + QStringLiteral("/DCIM/Tasmira");
    ASSERT_TRUE(QDir().mkpath(folder));
    const int steps = endAtEveryStep(bitmap, folder + QStringLiteral("/Tasmira 1.jpg"),
                                     card.top() + QStringLiteral("/.Trash-0"), false);
    EXPECT_GE(steps, 10);
    RecordProperty("steps", steps);
}

INSTANTIATE_TEST_SUITE_P(Cards, CardPlacingSteps, ::testing::Values(CardKind::ExFat, CardKind::Fat),
                         [](const auto& info) { return std::string(cardName(info.param)); });

// A folder that cannot be flushed after the new file's name or the trash's
// entry was written is a failure with its error, never a success.
struct FlushCase {
    const char* name;
    const char* folder;  // "output", "info" or "files"
    platform::FileSystem::Placing result;
    platform::PlacingStep step;
};

class FlushFailure : public PlacingSteps, public ::testing::WithParamInterface<FlushCase> {};

TEST_P(FlushFailure, IsAFailureWithItsError) {
    const std::string which = GetParam().folder;
    const QString failing = which == "output"
                                ? output()
                                : trash() + QLatin1Char('/') + QString::fromLatin1(which.c_str());
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gFailSyncOf = failing.toStdString();
    }
    platform::FileSystem files;
    const QString partial = platform::temporaryPathBeside(target());
    writeBytes(partial, "new");
    watch(true);
    const platform::FileSystem::PlacingResult placing = files.putInPlace(partial, target());
    watch(false);
    EXPECT_EQ(placing, GetParam().result);
    EXPECT_EQ(placing.error, EIO);
    EXPECT_EQ(placing.step, GetParam().step);
    // The earlier file is at its name or in the trash with its record.
    if (fileContents(target()) != kEarlier) {
        EXPECT_EQ(inTrashHolding(kEarlier), QStringList{QStringLiteral("Tasmira 1.jpg")});
        EXPECT_TRUE(QFileInfo::exists(trash() + QStringLiteral("/info/Tasmira 1.jpg.trashinfo")));
    } else {
        EXPECT_EQ(everythingUnder(trash()), (QStringList{"files", "info"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FlushFailure,
    ::testing::Values(FlushCase{"output_folder", "output", platform::FileSystem::Placing::Failed,
                                platform::PlacingStep::FolderFlush},
                      FlushCase{"trash_info", "info", platform::FileSystem::Placing::EarlierKept,
                                platform::PlacingStep::Trash},
                      FlushCase{"trash_files", "files", platform::FileSystem::Placing::EarlierKept,
                                platform::PlacingStep::Trash}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlacingSteps, AFullTrashKeepsTheEarlierFileAndSaysSo) {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gFailWritesUnder = "/Trash/info/";
    }
    platform::FileSystem files;
    const QString partial = platform::temporaryPathBeside(target());
    writeBytes(partial, "new");
    watch(true);
    const platform::FileSystem::PlacingResult placing = files.putInPlace(partial, target());
    watch(false);
    EXPECT_EQ(placing, platform::FileSystem::Placing::EarlierKept);
    EXPECT_EQ(placing.step, platform::PlacingStep::Trash);
    EXPECT_EQ(placing.trash, platform::TrashFailure::Full);
    EXPECT_EQ(fileContents(target()), kEarlier);
    EXPECT_EQ(everythingUnder(trash()), (QStringList{"files", "info"}));
}

// Two photos of a pass in flight, each converted from memory by a job on a
// thread of its own and placed in its turn over an earlier file, ended in a
// child process before each step of either in turn. After each: every name
// holds its earlier file or its whole new photo, the second never before
// the first, every earlier file replaced is in the trash, and a next run
// leaves no litter.
TEST_F(PlacingSteps, TwoJobsInFlightEndedAtAnyStepLeaveWholeFilesInTheirOrder) {
    const QString second = output() + QStringLiteral("/Tasmira 2.jpg");
    const QByteArray kSecondEarlier = "the second earlier photo";
    const QImage picture = patternImage(160, 120).convertToFormat(QImage::Format_RGB32);
    int steps = -1;
    for (int k = 1; k < 400 && steps < 0; ++k) {
        SCOPED_TRACE(k);
        writeBytes(target(), kEarlier);
        writeBytes(second, kSecondEarlier);
        EXPECT_TRUE(QDir(trash()).removeRecursively() || !QFileInfo::exists(trash()));

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            endAtStep(k);
            platform::FileSystem files;
            platform::Converter converter;
            const auto gate = std::make_shared<PlacingGate>();
            ReductionOutcome outcomes[2];
            std::thread jobs[2];
            for (int i = 0; i < 2; ++i) {
                ReductionJob job;
                job.n = int16_t(i + 1);
                job.picture = picture;
                job.outputFolder = output();
                job.output = i == 0 ? target() : second;
                job.width = 64;
                job.height = 48;
                job.files = &files;
                job.converter = &converter;
                job.gate = gate;
                job.turn = i;
                job.kind = JobKind::Pass;
                jobs[i] = std::thread([&outcomes, i, job] { outcomes[i] = runReduction(job); });
            }
            for (std::thread& t : jobs) t.join();
            _exit(outcomes[0].written() && outcomes[1].written() ? 0 : 3);
        }
        const int code = endedChildCode(child);
        ASSERT_GE(code, 0);

        const QByteArray first = fileContents(target()), next = fileContents(second);
        const bool firstNew = wholeNewPhoto(target()), secondNew = wholeNewPhoto(second);
        EXPECT_TRUE(first == kEarlier || firstNew);
        EXPECT_TRUE(next == kSecondEarlier || secondNew);
        EXPECT_TRUE(firstNew || !secondNew) << "the second took its name before the first";
        if (firstNew) {
            EXPECT_EQ(inTrashHolding(kEarlier).size(), 1);
        }
        if (secondNew) {
            EXPECT_EQ(inTrashHolding(kSecondEarlier).size(), 1);
        }

        // A next run writes both names again and leaves nothing else.
        platform::FileSystem files;
        for (const QString& name : {target(), second}) {
            const QString partial = platform::temporaryPathBeside(name);
            writeBytes(partial, "the next run's photo");
            EXPECT_EQ(files.putInPlace(partial, name), platform::FileSystem::Placing::Placed);
        }
        EXPECT_EQ(everythingUnder(output()), (QStringList{"Tasmira 1.jpg", "Tasmira 2.jpg"}));
        expectWholeTrashEntries(trash());
        EXPECT_EQ(inTrashHolding(kEarlier).size(), 1);
        EXPECT_EQ(inTrashHolding(kSecondEarlier).size(), 1);
        ASSERT_TRUE(QFile::remove(target()) && QFile::remove(second));
        if (code == 0) steps = k - 1;
    }
    // Each job's writing, flushing, trash record, link and exchange.
    EXPECT_GE(steps, 20);
    RecordProperty("steps", steps);
}

}  // namespace
}  // namespace tasmira::test
