// One table of what loading a photo gives, file by file: each case is a
// file's bytes, the status loading them must give, and when loaded the
// picture expected. The test loads each from its file and from its bytes;
// the tables of each kind of photo are instantiated where their fixtures are
// made.
#pragma once

#include "platform/pictures.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace tasmira::test {

struct KindCase {
    const char* name;
    std::function<QByteArray()> bytes;
    platform::LoadStatus status;
    // When loaded: the picture expected, and how far its pixels may be.
    std::function<QImage()> expected;
    int tolerance = 0;
};

inline void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

class Kinds : public ::testing::TestWithParam<KindCase> {};

}  // namespace tasmira::test
