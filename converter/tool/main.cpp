// bmp2jpg: the converter as a command for scripts and benchmarks.
#include "bmp2jpg.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Exit statuses. A failed conversion exits with kConversionBase minus the
// converter's (negative) result.
constexpr int kUsageError = 2;
// A failed conversion returns a negative code, so a result of -4 exits with 10 - (-4) = 14.
constexpr int kConversionBase = 10;

const char kHelp[] =
    "Usage: bmp2jpg IN.bmp OUT.jpg QUALITY WIDTH HEIGHT\n"
    "\n"
    "Reads the bitmap IN.bmp, resizes it to exactly WIDTH x HEIGHT pixels\n"
    "(Lanczos-3) and writes it as a JPEG of the given QUALITY (1 to 100) to\n"
    "OUT.jpg, replacing that file only once the new one is complete.\n"
    "\n"
    "Exit status:\n"
    "   0  the JPEG was written\n"
    "   2  usage error: wrong number of arguments, or a number that is not an\n"
    "      integer\n"
    "  11  cannot open or read the input file\n"
    "  12  the input is not a bitmap, or is damaged or truncated\n"
    "  13  this kind of bitmap is not supported\n"
    "  14  bad argument: quality outside 1..100, width or height not positive,\n"
    "      or larger than the converter accepts\n"
    "  15  cannot write the output file\n"
    "  16  not enough memory\n"
    "  17  the picture has more pixels than the converter accepts (268 435 456)\n"
    "(a failed conversion exits with 10 minus the library's result code)\n";

// True only if the whole of s is a base-10 integer that fits in a long: "12x", " 12", "+12", an
// empty string and out-of-range values all fail, while a leading minus is accepted.
bool parseInt(std::string_view s, long& out)
{
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

} // namespace

int main(int argc, char** argv)
{
    // Help is given only when it is the sole argument.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    // argc counts the program name, so 6 means exactly five arguments.
    if (argc != 6) {
        std::fprintf(stderr,
                     "bmp2jpg: expected 5 arguments, got %d\n"
                     "Usage: bmp2jpg IN.bmp OUT.jpg QUALITY WIDTH HEIGHT "
                     "(bmp2jpg --help for more)\n",
                     argc - 1);
        return kUsageError;
    }
    // names[i] labels values[i], which is parsed from argv[3 + i].
    static const char* const names[3] = {"QUALITY", "WIDTH", "HEIGHT"};
    long values[3];
    for (int i = 0; i < 3; ++i)
        if (!parseInt(argv[3 + i], values[i])) {
            std::fprintf(stderr, "bmp2jpg: %s must be an integer, not \"%s\"\n", names[i],
                         argv[3 + i]);
            return kUsageError;
        }

    int16_t rc;
    // Values are range-checked before the narrowing casts, so 70000 is refused rather than
    // wrapping. It takes the library's bad-argument code and exits as the library's own refusal
    // would.
    bool fits = true;
    for (long v : values)
        fits = fits && v >= INT16_MIN && v <= INT16_MAX;
    if (fits)
        rc = BMP2JPGAvecRedim(argv[1], argv[2], static_cast<int16_t>(values[0]),
                              static_cast<int16_t>(values[1]), static_cast<int16_t>(values[2]));
    else
        rc = BMP2JPG_ERR_BAD_ARGUMENT; // beyond what the library's 16-bit arguments can carry
    if (rc == BMP2JPG_OK)
        return 0;
    // Both file names go on stderr with the library's text for the code. Stdout stays empty on
    // failure.
    std::fprintf(stderr, "bmp2jpg: %s -> %s: %s\n", argv[1], argv[2], bmp2jpgErrorMessage(rc));
    return kConversionBase - rc;
}
