// A "Tasmira" output folder that is a symbolic link: the user's own link
// to a folder of theirs (a synced folder) is written through; a link that
// another user planted, or one that leads to what is not a folder of the
// user, is not, and the status says why.
#include "form_fixture.h"
#include "scoped_env.h"

#include <QImageReader>
#include <QTest>

#include <functional>

#include <unistd.h>

namespace tasmira::test {
namespace {

constexpr uid_t kOtherUser = 4242;

struct LinkCase {
    const char* name;
    bool linkOfAnother;    // the link itself belongs to another user
    bool folderOfAnother;  // what it leads to belongs to another user
    bool leadsToAFile;     // it leads to a plain file, not a folder
    const char* status;    // empty: the reduction is written through it
};

class OutputLink : public FormFixture, public ::testing::WithParamInterface<LinkCase> {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        ASSERT_TRUE(elsewhere.isValid() && data.isValid());
    }
    QTemporaryDir elsewhere, data;  // where the link leads; the desktop trash
    ScopedEnv dataHome{"XDG_DATA_HOME", QFile::encodeName(data.path())};
};

TEST_P(OutputLink, IsFollowedOnlyWhenItAndItsFolderAreTheUsers) {
    const LinkCase& c = GetParam();
    if ((c.linkOfAnother || c.folderOfAnother) && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    addPhoto(QStringLiteral("a.jpg"), 160, 120);
    const QString victim = elsewhere.filePath(QStringLiteral("Tasmira 1.jpg"));
    writeBytes(victim, "someone's document");
    const QString to = c.leadsToAFile ? victim : elsewhere.path();
    const QString link = photos.filePath(QStringLiteral("Tasmira"));
    ASSERT_TRUE(QFile::link(to, link));
    if (c.folderOfAnother) {
        ASSERT_EQ(::chown(QFile::encodeName(elsewhere.path()).constData(), kOtherUser, kOtherUser),
                  0);
    }
    if (c.linkOfAnother) {
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), kOtherUser, kOtherUser), 0);
    }

    Form1& f = makeForm();
    select(QStringLiteral("a.jpg"));
    QTest::mouseClick(f.Cmdreduire, Qt::LeftButton, {}, QPoint(5, 5));
    f.finishReductions();

    if (QByteArray(c.status).isEmpty()) {
        EXPECT_EQ(f.LblTailleOct->text(), QStringLiteral("R\u00e9duction 1 effectu\u00e9e"));
        EXPECT_EQ(QImageReader(victim).size(), QSize(640, 480));
        return;
    }
    EXPECT_EQ(f.LblTailleOct->text(), QString::fromUtf8(c.status));
    EXPECT_EQ(f.LblTailleOct->foreColor(), QColor(255, 0, 0));
    EXPECT_EQ(fileContents(victim), QByteArray("someone's document"));
    EXPECT_EQ(everythingUnder(elsewhere.path()), QStringList{QStringLiteral("Tasmira 1.jpg")});
    EXPECT_EQ(everythingUnder(data.path()), QStringList{});
    EXPECT_TRUE(converter->calls.empty());
    EXPECT_TRUE(sound.played.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputLink,
    ::testing::Values(LinkCase{"own_link_to_own_folder", false, false, false, ""},
                      LinkCase{"link_planted_by_another_user", true, false, false,
                               "\xc3\x89"
                               "chec de la r\xc3\xa9"
                               "duction 1 : lien Tasmira d'un autre utilisateur"},
                      LinkCase{"own_link_to_another_users_folder", false, true, false,
                               "\xc3\x89"
                               "chec de la r\xc3\xa9"
                               "duction 1 : lien Tasmira vers un dossier qui "
                               "n'est pas \xc3\xa0 vous"},
                      LinkCase{"own_link_to_a_file", false, false, true,
                               "\xc3\x89"
                               "chec de la r\xc3\xa9"
                               "duction 1 : lien Tasmira vers un dossier qui "
                               "n'est pas \xc3\xa0 vous"}),
    [](const auto& info) { return std::string(info.param.name); });

class SwappedOutput : public OutputLink {};

// Another user swaps the real "Tasmira" folder for a link of theirs while
// the photo is converted: the earlier file there is not sent to the trash,
// and nothing stays in the folder the link leads to.
TEST_F(SwappedOutput, WhileConvertingIsCaughtBeforeAnythingGoesToTheTrash) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    addPhoto(QStringLiteral("a.jpg"), 160, 120);
    const QString victim = elsewhere.filePath(QStringLiteral("Tasmira 1.jpg"));
    writeBytes(victim, "someone's document");
    Form1& f = makeForm();
    select(QStringLiteral("a.jpg"));
    const QString link = photos.filePath(QStringLiteral("Tasmira"));
    converter->beforeCall = [&](int call) {
        if (call != 1) return;
        ASSERT_TRUE(QDir(photos.path()).rename(QStringLiteral("Tasmira"), QStringLiteral("moved")));
        ASSERT_TRUE(QFile::link(elsewhere.path(), link));
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), kOtherUser, kOtherUser), 0);
    };
    QTest::mouseClick(f.Cmdreduire, Qt::LeftButton, {}, QPoint(5, 5));
    f.finishReductions();

    EXPECT_EQ(f.LblTailleOct->text(),
              QStringLiteral("\u00c9chec de la r\u00e9duction 1 : lien Tasmira d'un autre "
                             "utilisateur"));
    EXPECT_EQ(converter->calls.size(), 1u);
    EXPECT_EQ(fileContents(victim), QByteArray("someone's document"));
    EXPECT_EQ(everythingUnder(elsewhere.path()), QStringList{QStringLiteral("Tasmira 1.jpg")});
    EXPECT_EQ(everythingUnder(data.path()), QStringList{});
}

}  // namespace
}  // namespace tasmira::test
