// The pass engine on its own, with a fake cursor in place of the window's
// file list: its ticks, its tally and the reason it gives, the order in
// which it hears of its photos' ends, and the memory budget that keeps two
// huge photos from being reduced at once. The jobs are real: they convert
// a small picture and put it in place in a folder of the test.
#include "reduction/pass_run.h"
#include "reduction/rules.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <bmp2jpg.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace tasmira::test {
namespace {

// The real converter from memory, with a result forced per file number and
// the conversions of chosen numbers held until released.
class ScriptedConverter : public platform::Converter {
public:
    int16_t convertPicture(const QImage& picture, const QString& jpeg, int16_t quality,
                           int16_t width, int16_t height) override {
        const int n = numberOf(jpeg);
        {
            std::unique_lock lock(mutex_);
            ++calls_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !held_.count(n); });
        }
        int16_t result = 0;
        if (const auto forced = forced_.find(n); forced != forced_.end())
            result = forced->second;
        else
            result = platform::Converter::convertPicture(picture, jpeg, quality, width, height);
        std::lock_guard lock(mutex_);
        converted_.insert(n);
        changed_.notify_all();
        return result;
    }

    void force(int n, int16_t result) { forced_[n] = result; }
    void hold(int n) {
        std::lock_guard lock(mutex_);
        held_.insert(n);
    }
    void releaseAll() {
        std::lock_guard lock(mutex_);
        held_.clear();
        changed_.notify_all();
    }
    bool waitConverted(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return converted_.count(n) > 0; });
    }
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // "Tasmira 3.jpg", or the temporary name made from it: 3.
    static int numberOf(const QString& jpeg) {
        const QString name = jpeg.section(QLatin1Char(' '), -1);
        return name.left(name.indexOf(QLatin1Char('.'))).toInt();
    }
    std::map<int, int16_t> forced_;  // set before the pass starts
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<int> held_, converted_;
    int calls_ = 0;
};

// What the fake list holds at each entry.
enum class Entry { Photo, Unloadable };

// The window's file list, working picture and title, as the engine sees
// them.
class FakeCursor : public PassCursor {
public:
    FakeCursor(const QString& folder, ScriptedConverter& converter)
        : folder_(folder), converter_(converter) {}

    std::vector<Entry> entries;
    int selected = 0;
    qint64 pictureBytes = 64 * 48 * 4;
    // Whether the photo after the selected one is loaded ahead.
    bool loaded = true;
    std::vector<int> selections;  // the entries the engine selected
    PassRun* run = nullptr;

    int selectedEntry() const override { return selected; }
    int entryCount() const override { return int(entries.size()); }
    void selectEntry(int index) override {
        selected = index;
        selections.push_back(index);
        run->photoSelected();
    }
    qint64 heldPictureBytes() const override { return pictureBytes; }
    std::optional<ReductionJob> passJob(int16_t n, ReductionOutcome& refused) override {
        if (selected < 0 || entries[size_t(selected)] == Entry::Unloadable) {
            refused = ReductionOutcome::fail(ReductionStep::NoPhoto);
            return std::nullopt;
        }
        ReductionJob job;
        job.n = n;
        job.picture = patternImage(64, 48);
        job.outputFolder = rules::joinPath(folder_, rules::kOutputFolderName);
        job.output = rules::outputPath(folder_, QStringLiteral("Tasmira"), n);
        job.width = 32;
        job.height = 24;
        job.files = &files_;
        job.converter = &converter_;
        return job;
    }
    void loadNextAhead() override {}
    bool nextLoaded() const override { return loaded; }

private:
    QString folder_;
    ScriptedConverter& converter_;
    platform::FileSystem files_;
};

class PassRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // As the selection of a photo makes it.
        ASSERT_TRUE(QDir(folder.path()).mkdir(rules::kOutputFolderName));
    }
    PassRun& makeRun(std::vector<Entry> entries, int threads = 1) {
        cursor.entries = std::move(entries);
        run = std::make_unique<PassRun>(cursor, threads);
        cursor.run = run.get();
        return *run;
    }
    // The numbers of the files the pass wrote.
    std::vector<int> written() const {
        std::vector<int> out;
        for (int n = 1; n <= 9; ++n)
            if (QFileInfo::exists(rules::outputPath(folder.path(), QStringLiteral("Tasmira"), n)))
                out.push_back(n);
        return out;
    }

    QTemporaryDir folder;
    PrivateUserFolders userFolders;  // a trash of the test's own
    ScriptedConverter converter;
    FakeCursor cursor{folder.path(), converter};
    std::unique_ptr<PassRun> run;
};

// ------------------------------------------------------------ ticks

struct TickCase {
    const char* name;
    std::vector<Entry> entries;
    int selectedAtStart;
    std::map<int, int16_t> converterResults;  // by file number
    int ticksToEnd;                           // ticks until the pass has ended
    std::vector<int> selections;              // entries the engine selected
    std::vector<int> written;
    int16_t counted;  // reducing ticks in the tally
    int failures;
    QString firstReason;
};

class PassTicks : public PassRunTest, public ::testing::WithParamInterface<TickCase> {};

// Each tick reduces the selected entry under its list position + 1 and
// selects the next one; the pass ends with a tally once every entry has had
// its tick and every job has ended.
TEST_P(PassTicks, ReduceEachEntryInTurnAndEndWithTheTally) {
    const TickCase& c = GetParam();
    for (const auto& [n, result] : c.converterResults) converter.force(n, result);
    PassRun& pass = makeRun(c.entries);
    cursor.selected = c.selectedAtStart;
    std::vector<int> counters;
    QObject::connect(&pass, &PassRun::counter, [&](int16_t ticks) { counters.push_back(ticks); });
    std::vector<PassTally> ends;
    QObject::connect(&pass, &PassRun::ended, [&](const PassTally& t) { ends.push_back(t); });
    pass.start();
    int ticks = 0;
    while (pass.running() && ticks < 20) {
        pass.tick();
        pass.finishAll();
        ++ticks;
    }
    EXPECT_EQ(ticks, c.ticksToEnd);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(cursor.selections, c.selections);
    EXPECT_EQ(written(), c.written);
    EXPECT_EQ(ends.front().ticks, c.counted);
    EXPECT_EQ(ends.front().failures, c.failures);
    EXPECT_EQ(ends.front().firstReason, c.firstReason);
    ASSERT_EQ(int(counters.size()), c.counted);
    for (size_t i = 0; i < counters.size(); ++i) EXPECT_EQ(counters[i], int(i + 1));
}

const std::vector<Entry> kThree = {Entry::Photo, Entry::Photo, Entry::Photo};

INSTANTIATE_TEST_SUITE_P(
    Table, PassTicks,
    ::testing::Values(TickCase{"three_photos", kThree, 0, {}, 3, {1, 2}, {1, 2, 3}, 3, 0, {}},
                      TickCase{"one_photo", {Entry::Photo}, 0, {}, 1, {}, {1}, 1, 0, {}},
                      TickCase{"no_entry", {}, -1, {}, 1, {}, {}, 0, 0, {}},
                      // The first tick only selects the first entry.
                      TickCase{"none_selected", kThree, -1, {}, 4, {0, 1, 2}, {1, 2, 3}, 3, 0, {}},
                      // From the entry the user chose, to the last.
                      TickCase{"from_the_second", kThree, 1, {}, 2, {2}, {2, 3}, 2, 0, {}},
                      TickCase{"a_photo_not_loaded",
                               {Entry::Photo, Entry::Unloadable, Entry::Photo},
                               0,
                               {},
                               3,
                               {1, 2},
                               {1, 3},
                               3,
                               1,
                               rules::kNoPhotoLoaded},
                      // The reason is the first failure's, in list order.
                      TickCase{"converter_failures",
                               kThree,
                               0,
                               {{1, BMP2JPG_ERR_INPUT_DAMAGED}, {3, BMP2JPG_ERR_NO_MEMORY}},
                               3,
                               {1, 2},
                               {2},
                               3,
                               2,
                               rules::converterReason(BMP2JPG_ERR_INPUT_DAMAGED)}),
    [](const auto& info) { return std::string(info.param.name); });

// The next entry waits for its photo to be loaded ahead: the ticks until
// then select nothing and start nothing.
TEST_F(PassRunTest, TheNextEntryWaitsForItsPhotoLoadedAhead) {
    PassRun& pass = makeRun(kThree);
    cursor.loaded = false;
    pass.start();
    pass.tick();
    EXPECT_EQ(pass.state(), PassRun::State::AwaitingNext);
    for (int i = 0; i < 5; ++i) pass.tick();
    EXPECT_TRUE(cursor.selections.empty());
    EXPECT_EQ(pass.inFlight(), 1);
    cursor.loaded = true;
    pass.tick();
    EXPECT_EQ(cursor.selections, std::vector<int>{1});
    EXPECT_EQ(pass.state(), PassRun::State::Ready);
    pass.stop();
}

// ------------------------------------------------------------ order of the ends

// The photos' outcomes come in the order their jobs started, whatever order
// the jobs end in: the failures are said, and the first reason taken, in
// list order.
TEST_F(PassRunTest, OutcomesComeInTheOrderTheJobsStarted) {
    converter.force(1, BMP2JPG_ERR_INPUT_DAMAGED);
    converter.force(2, BMP2JPG_ERR_NO_MEMORY);
    converter.hold(1);
    PassRun& pass = makeRun({Entry::Photo, Entry::Photo}, 2);
    std::vector<int> failed;
    QObject::connect(&pass, &PassRun::failed,
                     [&](int16_t n, const ReductionOutcome&) { failed.push_back(n); });
    int ends = 0;
    QObject::connect(&pass, &PassRun::ended, [&] { ++ends; });
    pass.start();
    pass.tick();  // photo 1, held in its conversion
    pass.tick();  // photo 2, which ends first
    ASSERT_EQ(pass.inFlight(), 2);
    ASSERT_TRUE(converter.waitConverted(2));
    // Photo 2's end reaches the window's thread; it is not handed over yet.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(pass.inFlight(), 2);
    converter.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return ends == 1; }));
    EXPECT_EQ(failed, (std::vector<int>{1, 2}));
    EXPECT_EQ(pass.tally().firstReason, rules::converterReason(BMP2JPG_ERR_INPUT_DAMAGED));
}

// ------------------------------------------------------------ memory budget

struct BudgetCase {
    const char* name;
    qint64 pictureBytes;
    int inFlight;  // jobs under way at once, with four threads
};

class PassBudget : public PassRunTest, public ::testing::WithParamInterface<BudgetCase> {};

// The pictures held by the jobs in flight, with the one a tick would hand
// over, stay within 512 MiB; a photo alone always goes, however large.
TEST_P(PassBudget, HoldsNoMorePicturesAtOnceThanTheBudget) {
    for (int n = 1; n <= 6; ++n) converter.hold(n);
    PassRun& pass = makeRun(std::vector<Entry>(6, Entry::Photo), 4);
    std::vector<bool> waiting;
    QObject::connect(&pass, &PassRun::waitingForJobs, [&](bool w) { waiting.push_back(w); });
    cursor.pictureBytes = GetParam().pictureBytes;
    pass.start();
    for (int i = 0; i < 12; ++i) pass.tick();
    EXPECT_EQ(pass.inFlight(), GetParam().inFlight);
    EXPECT_EQ(pass.bytesInFlight(), GetParam().inFlight * GetParam().pictureBytes);
    // Waiting for a job to end, the pass asks for slow ticks.
    ASSERT_FALSE(waiting.empty());
    EXPECT_TRUE(waiting.back());
    converter.releaseAll();
    pass.finishAll();
    // The room the ended jobs left lets the next photos go.
    EXPECT_FALSE(waiting.back());
    pass.stop();
}

constexpr qint64 kMiB = qint64(1) << 20;

INSTANTIATE_TEST_SUITE_P(Table, PassBudget,
                         ::testing::Values(BudgetCase{"huge_photos_one_at_a_time", 300 * kMiB, 1},
                                           BudgetCase{"two_fit", 200 * kMiB, 2},
                                           BudgetCase{"exactly_the_budget", 256 * kMiB, 2},
                                           BudgetCase{"small_photos_one_per_thread", 1 * kMiB, 4},
                                           BudgetCase{"larger_than_the_budget_alone", 600 * kMiB,
                                                      1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ stop

// A stopped pass's jobs place nothing more and count nowhere, also in the
// pass started after it.
TEST_F(PassRunTest, AStoppedPassCountsNothingMore) {
    converter.hold(1);
    converter.force(2, BMP2JPG_ERR_INPUT_DAMAGED);
    PassRun& pass = makeRun(kThree, 2);
    int failed = 0, stopped = 0;
    QObject::connect(&pass, &PassRun::failed, [&] { ++failed; });
    QObject::connect(&pass, &PassRun::stopped, [&] { ++stopped; });
    pass.start();
    pass.tick();
    pass.tick();
    pass.stop();
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(pass.state(), PassRun::State::Idle);
    pass.start();
    converter.releaseAll();
    pass.finishAll();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(pass.tally().failures, 0);
    EXPECT_TRUE(written().empty());
    pass.stop();
}

}  // namespace
}  // namespace tasmira::test
