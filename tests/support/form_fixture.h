// A main window on a folder of its own, with fakes for the services whose
// effects a test cannot see (sound, window manager, web browser) and the
// real file system and converter.
#pragma once

#include "mainwindow/form1.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tasmira::test {

// The real converter, with every call recorded; a result can be forced to
// stage a failure, and a hook can run in the middle of a reduction.
class RecordingConverter : public platform::Converter {
public:
    struct Call {
        QString bitmap, jpeg;
        int16_t quality, width, height;
        // The file the converter wrote, known by its inode (0: none), so
        // that a test can find the name it was put in place under.
        ino_t written = 0;
    };
    int16_t convert(const QString& bitmap, const QString& jpeg, int16_t quality, int16_t width,
                    int16_t height) override {
        return record({bitmap, jpeg, quality, width, height}, [&] {
            return platform::Converter::convert(bitmap, jpeg, quality, width, height);
        });
    }
    // A pass's photos, handed over in memory: recorded without a bitmap.
    int16_t convertPicture(const QImage& picture, const QString& jpeg, int16_t quality,
                           int16_t width, int16_t height) override {
        return record({QString(), jpeg, quality, width, height}, [&] {
            return platform::Converter::convertPicture(picture, jpeg, quality, width, height);
        });
    }
    // The calls, in the order they came; a pass's jobs may call from
    // several threads at once.
    std::vector<Call> calls;
    std::optional<int16_t> forcedResult;
    // Runs at each call, once it is recorded and before anything is
    // converted: the moment at which a test makes something happen between
    // the window's write of its working bitmap and the conversion (a user's
    // click, another window's reduction, a folder swapped). Gets the call's
    // number, from 1.
    std::function<void(int call)> beforeCall;
    // Runs at each call once the converter has returned (not when a result
    // is forced).
    std::function<void(int call)> afterCall;

private:
    template <typename Convert>
    int16_t record(Call call, Convert&& convert) {
        const QString jpeg = call.jpeg;
        int number = 0;
        {
            std::lock_guard lock(mutex_);
            calls.push_back(std::move(call));
            number = static_cast<int>(calls.size());
        }
        if (beforeCall) beforeCall(number);
        if (forcedResult) return *forcedResult;
        const int16_t result = convert();
        if (afterCall) afterCall(number);
        struct stat st;
        if (result == 0 && ::stat(QFile::encodeName(jpeg).constData(), &st) == 0) {
            std::lock_guard lock(mutex_);
            calls[size_t(number - 1)].written = st.st_ino;
        }
        return result;
    }
    std::mutex mutex_;
};

class FormFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(photos.isValid());
        ASSERT_TRUE(program.isValid());
    }

    // Makes the window on the photo folder (call after writing the photos
    // that it should list).
    Form1& makeForm() {
        form = std::make_unique<Form1>(services(), photos.path());
        form->setProgramDirectory(program.path());
        form->setWorkingFolder(program.path());
        return *form;
    }

    platform::Platform services() {
        return {files.get(), &windows, &sound, &programStart, converter.get()};
    }

    QString photoPath(const QString& name) const { return photos.filePath(name); }

    // Where the file a conversion wrote is now: its folder and the name it
    // was put in place under (the converter writes under a name of its
    // own first). Empty when it is nowhere in that folder.
    static QString placedPath(const RecordingConverter::Call& call) {
        const QDir folder = QFileInfo(call.jpeg).dir();
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
            struct stat st;
            if (call.written != 0 &&
                ::stat(QFile::encodeName(folder.filePath(name)).constData(), &st) == 0 &&
                st.st_ino == call.written)
                return folder.filePath(name);
        }
        return {};
    }
    QString outputPath(const QString& name) const {
        return photos.filePath(QStringLiteral("Tasmira/") + name);
    }

    // Writes a photo file of the given size into the photo folder.
    QString addPhoto(const QString& name, int width, int height) {
        const QString path = photoPath(name);
        writePicture(path, width, height);
        return path;
    }

    // Selects the list entry of that name, as a click would.
    void select(const QString& name) {
        const auto items = form->File1->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name;
        form->File1->setListIndex(form->File1->row(items.front()));
    }

    // A photo's tick of a pass, step by step: the tick that starts the
    // selected photo's job, the ticks until the next entry is selected (once
    // its photo is decoded ahead), and the job's end.
    static void passTick(Form1& f) {
        f.Timer1_Timer();
        QElapsedTimer t;
        t.start();
        while (f.passWaitsForDecode() && t.elapsed() < 10000) f.Timer1_Timer();
        EXPECT_FALSE(f.passWaitsForDecode());
        f.finishReductions();
    }

    // Moves the file list to its folder afresh (after adding files).
    void refreshList() { form->File1->setPath(form->File1->path()); }

    QTemporaryDir photos;
    QTemporaryDir program;
    std::unique_ptr<platform::FileSystem> files = std::make_unique<platform::FileSystem>();
    std::unique_ptr<RecordingConverter> converter = std::make_unique<RecordingConverter>();
    FakeWindowManager windows;
    FakeSound sound;
    FakeProgramStart programStart;
    std::unique_ptr<Form1> form;
};

}  // namespace tasmira::test
