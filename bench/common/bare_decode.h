// The floor the benchmarks measure the program against: one bare decode of
// a JPEG file with libjpeg-turbo, the whole picture at full size, 4 bytes a
// pixel as the program holds it.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace tasmira::bench {

// Seconds for one decode of the file, or -1 when it cannot be opened.
inline double bareDecodeSeconds(const QByteArray& path) {
    QElapsedTimer t;
    t.start();
    FILE* f = std::fopen(path.constData(), "rb");
    if (!f) return -1;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * cinfo.output_components;
    std::vector<unsigned char> pixels(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return t.nsecsElapsed() / 1e9;
}

}  // namespace tasmira::bench
