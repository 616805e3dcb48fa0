// The drive list made from the mount table: the user's volumes, each once,
// sorted, and "/" always, even where the mount table leaves it out.
#include "platform/file_system.h"
#include "printers.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace tasmira::platform {
namespace {

struct DriveListCase {
    const char* name;
    std::vector<MountedVolume> volumes;
    QStringList expected;  // "root|label" of each drive, in order
};

class DriveList : public ::testing::TestWithParam<DriveListCase> {};

TEST_P(DriveList, UserVolumesAndAlwaysTheRoot) {
    const DriveListCase& c = GetParam();
    QStringList got;
    for (const Drive& d : driveList(QList<MountedVolume>(c.volumes.begin(), c.volumes.end()),
                                    QStringLiteral("/home")))
        got << d.root + QLatin1Char('|') + d.label;
    EXPECT_EQ(got, c.expected);
}

void PrintTo(const DriveListCase& c, std::ostream* os) {
    *os << c.name;
}

MountedVolume vol(const char* root, const char* type, const char* name = "") {
    return {QString::fromUtf8(root), QString::fromUtf8(name), QString::fromUtf8(type)};
}

INSTANTIATE_TEST_SUITE_P(
    Table, DriveList,
    ::testing::Values(
        // A chroot: only what was mounted inside it shows, never its "/".
        DriveListCase{"chroot_without_root",
                      {vol("/proc", "proc"), vol("/sys", "sysfs"), vol("/dev/shm", "tmpfs")},
                      {QStringLiteral("/|/")}},
        DriveListCase{"empty_mount_table", {}, {QStringLiteral("/|/")}},
        DriveListCase{
            "chroot_with_a_stick",
            {vol("/media/anna/USB", "vfat", "USB"), vol("/proc", "proc")},
            {QStringLiteral("/|/"), QStringLiteral("/media/anna/USB|/media/anna/USB [USB]")}},
        DriveListCase{"root_listed_keeps_its_label",
                      {vol("/", "ext4", "system")},
                      {QStringLiteral("/|/ [system]")}},
        DriveListCase{"sorted_each_once",
                      {vol("/mnt/nas", "nfs4"), vol("/", "overlay"), vol("/mnt/nas", "nfs4"),
                       vol("/", "ext4"), vol("/home", "ext4"), vol("/run/user/0", "tmpfs")},
                      {QStringLiteral("/|/"), QStringLiteral("/home|/home"),
                       QStringLiteral("/mnt/nas|/mnt/nas")}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tasmira::platform
