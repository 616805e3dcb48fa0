// Fuzz target: the entry point BMP2JPGAvecRedim, file to file. The first
// three bytes give the quality (1..100) and a small output size (1..48 each
// way); the rest is the bitmap, written to a temporary file. A success must
// leave a JPEG of exactly that size, a failure no file at all.
#include "bmp2jpg.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

namespace {

const std::string& folder() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/bmp2jpg-fuzz-XXXXXX";
        if (!mkdtemp(t.data())) std::abort();
        return t;
    }();
    return dir;
}

struct Errors {
    jpeg_error_mgr pub;
    std::jmp_buf back;
};

void failed(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<Errors*>(cinfo->err)->back, 1);
}

// True when `bytes` decode as a JPEG of exactly w x h.
bool isJpegOfSize(const std::vector<unsigned char>& bytes, int w, int h) {
    jpeg_decompress_struct cinfo;
    Errors err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = failed;
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    std::vector<unsigned char> row(std::size_t(cinfo.output_width) * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&cinfo, &r, 1);
    }
    const bool sized = int(cinfo.output_width) == w && int(cinfo.output_height) == h;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return sized;
}

std::vector<unsigned char> readAll(const std::string& path, bool& exists) {
    std::vector<unsigned char> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    exists = f != nullptr;
    if (!f) return bytes;
    unsigned char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int quality = 1 + data[0] % 100, w = 1 + data[1] % 48, h = 1 + data[2] % 48;
    const std::string in = folder() + "/in.bmp", out = folder() + "/out.jpg";
    std::FILE* f = std::fopen(in.c_str(), "wb");
    if (!f || std::fwrite(data + 3, 1, size - 3, f) != size - 3 || std::fclose(f) != 0)
        std::abort();
    std::remove(out.c_str());

    const int rc =
        BMP2JPGAvecRedim(in.c_str(), out.c_str(), int16_t(quality), int16_t(w), int16_t(h));
    bool exists = false;
    const std::vector<unsigned char> jpeg = readAll(out, exists);
    if (rc == BMP2JPG_OK && !isJpegOfSize(jpeg, w, h))
        std::abort();                              // reported success without the JPEG asked for
    if (rc != BMP2JPG_OK && exists) std::abort();  // a failure left a file behind
    if (rc > 0 || rc < BMP2JPG_ERR_INPUT_TOO_LARGE)
        std::abort();  // a result that is not one of the documented codes
    std::remove(out.c_str());
    return 0;
}
