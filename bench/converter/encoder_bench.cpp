// Which JPEG settings give the smallest files at a given quality? Compares
// encoder settings by rate against distortion on real photos: each photo is
// reduced once by the converter's own resampler to its e-mail size (640
// wide, or 480 for a portrait), then encoded with every set of settings at
// qualities 30 to 95, decoded, and compared with a double-precision
// Lanczos-3 reduction (SSIM on luma, and on Cb and Cr for the colour).
//
// The yardstick is the encoding Pillow makes by default: the standard
// tables, baseline, Huffman tables of the standard, 4:2:0. For each set of
// settings and each photo it finds, by interpolation along the curve of
// SSIM against log bytes, the bytes that reach the yardstick's luma SSIM at
// qualities 50, 75 and 90, and prints their ratio to the yardstick's bytes
// (geometric mean over the photos), with the chroma SSIM at that point
// against the yardstick's. With --map it prints instead, for each quality
// and a few flattenings of the luma table, the scale of that table at which
// the median photo's luma SSIM passes the yardstick's at the same quality
// by --margin (0.0002), and the bytes there: the figures behind the
// converter's table of scales. A program that prints figures; run by hand:
//   converter_encoder_bench [--match TEXT] [--map [--margin M]] DIRS_OF_24_BIT_BITMAPS...
#include "bmp_reader.hpp"
#include "quality.hpp"
#include "resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace fs = std::filesystem;

namespace {

// The example tables of the JPEG standard (Annex K), in natural order.
const unsigned kLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                            14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                            18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                            49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const unsigned kChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                              24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

struct Settings {
    std::string name;
    bool progressive = false;
    bool optimize = true;
    int smoothing = 0;
    double flatten = 0;       // luma table: 0 the standard's, 1 flat (log-space blend)
    double chromaFlatten = 0; // the same for the chroma table
    double chromaScale = 1.0; // chroma table times this
    double scale = 1.0;       // both tables times this
    double lumaScale = 1.0;   // the luma table times this
    bool floatDct = false;
    bool chroma444 = false;
    bool keepDc = false;    // the luma DC step no coarser than the standard table's
    bool lowerOnly = false; // the blend only lowers steps, never raises them
};

// Table t blended towards its geometric mean by `flatten`, times `scale`.
void blended(const unsigned* t, double flatten, double scale, unsigned out[64])
{
    double logMean = 0;
    for (int i = 0; i < 64; ++i)
        logMean += std::log(double(t[i])) / 64;
    for (int i = 0; i < 64; ++i) {
        const double v = std::exp((1 - flatten) * std::log(double(t[i])) + flatten * logMean);
        out[i] = unsigned(std::clamp(std::lround(v * scale), 1L, 255L));
    }
}

std::vector<unsigned char> encode(const std::vector<std::uint8_t>& bgr, int w, int h,
                                  const Settings& s, int quality)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    const int scale = jpeg_quality_scaling(quality);
    unsigned luma[64], chroma[64];
    blended(kLuma, s.flatten, s.scale * s.lumaScale, luma);
    if (s.keepDc)
        luma[0] = std::min(luma[0], kLuma[0]);
    if (s.lowerOnly)
        for (int i = 0; i < 64; ++i)
            luma[i] = std::min<unsigned>(luma[i], unsigned(std::lround(kLuma[i] * s.lumaScale)));
    blended(kChroma, s.chromaFlatten, s.chromaScale * s.scale, chroma);
    jpeg_add_quant_table(&cinfo, 0, luma, scale, TRUE);
    jpeg_add_quant_table(&cinfo, 1, chroma, scale, TRUE);
    cinfo.optimize_coding = s.optimize;
    cinfo.smoothing_factor = s.smoothing;
    cinfo.dct_method = s.floatDct ? JDCT_FLOAT : JDCT_ISLOW;
    cinfo.comp_info[0].h_samp_factor = s.chroma444 ? 1 : 2;
    cinfo.comp_info[0].v_samp_factor = s.chroma444 ? 1 : 2;
    if (s.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&bgr[std::size_t(cinfo.next_scanline) * w * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<unsigned char> out(mem, mem + size);
    std::free(mem);
    return out;
}

struct Point {
    int quality;
    double bytes, ssimY, ssimC;
};

// The bytes and chroma SSIM where the curve reaches luma SSIM `target`,
// interpolated along log bytes; NAN outside the curve.
std::pair<double, double> atSsim(const std::vector<Point>& curve, double target)
{
    for (std::size_t i = 1; i < curve.size(); ++i) {
        const Point &a = curve[i - 1], &b = curve[i];
        if ((a.ssimY - target) * (b.ssimY - target) <= 0 && a.ssimY != b.ssimY) {
            const double t = (target - a.ssimY) / (b.ssimY - a.ssimY);
            return {std::exp(std::log(a.bytes) + t * (std::log(b.bytes) - std::log(a.bytes))),
                    a.ssimC + t * (b.ssimC - a.ssimC)};
        }
    }
    return {NAN, NAN};
}

std::vector<Settings> allSettings()
{
    std::vector<Settings> v;
    auto add = [&](const char* name, auto change) {
        Settings s;
        s.name = name;
        change(s);
        v.push_back(s);
    };
    add("yardstick: standard, baseline", [](Settings& s) { s.optimize = false; });
    add("optimized Huffman", [](Settings&) {});
    add("optimized, smoothing 7", [](Settings& s) { s.smoothing = 7; });
    add("optimized, float DCT", [](Settings& s) { s.floatDct = true; });
    add("progressive", [](Settings& s) { s.progressive = true; });
    for (double f : {0.15, 0.3, 0.45, 0.6})
        add(("progressive, luma flatten " + std::to_string(f).substr(0, 4)).c_str(),
            [f](Settings& s) {
                s.progressive = true;
                s.flatten = f;
            });
    for (double c : {0.8, 1.25, 1.6})
        add(("progressive, chroma x" + std::to_string(c).substr(0, 4)).c_str(), [c](Settings& s) {
            s.progressive = true;
            s.chromaScale = c;
        });
    add("progressive, chroma flatten 0.3", [](Settings& s) {
        s.progressive = true;
        s.chromaFlatten = 0.3;
    });
    add("progressive, 4:4:4", [](Settings& s) {
        s.progressive = true;
        s.chroma444 = true;
    });
    // The converter's settings: baseline, the luma table 60 % flat with
    // its DC step kept, the standard chroma table.
    add("optimized, luma flatten 0.60, DC kept", [](Settings& s) {
        s.flatten = 0.6;
        s.keepDc = true;
    });
    return v;
}

// For each anchor quality and each flattening of the luma table, the scale
// of that table (the chroma table stays the standard's, scaled as the
// yardstick scales it) at which the median over the photos of their luma
// SSIM minus the yardstick's at the same quality is `margin`, and the bytes
// there (geometric mean of the ratios to the yardstick's). The median, not
// the mean: one very detailed photo gains far more from a flat table than
// the others lose, and would hide them.
void printMap(const std::vector<const std::vector<std::uint8_t>*>& pictures,
              const std::vector<std::pair<int, int>>& sizes,
              const std::vector<const std::vector<double>*>& refs, double margin)
{
    const int anchors[] = {50, 60, 70, 75, 80, 90};
    const double flattens[] = {0.3, 0.45, 0.6};
    std::vector<double> scales;
    for (double sc = 0.55; sc < 1.16; sc += 0.05)
        scales.push_back(sc);
    const std::size_t n = pictures.size();
    std::printf(
        "\nLuma table scale at which the median photo's luma SSIM passes the "
        "yardstick's at the same quality by %+.4f (baseline, optimized, DC step kept, "
        "chroma as the yardstick's); bytes there as a ratio to the yardstick's "
        "(geometric mean), and the worst photo's SSIM difference there\n",
        margin);
    std::printf("%7s %8s | %7s %8s %9s\n", "quality", "flatten", "scale", "bytes/", "worst");
    for (int q : anchors) {
        Settings yard;
        yard.optimize = false;
        std::vector<double> yardSsim(n), yardBytes(n);
        for (std::size_t p = 0; p < n; ++p) {
            const auto [w, h] = sizes[p];
            const auto jpeg = encode(*pictures[p], w, h, yard, q);
            bench::Rgb dec;
            bench::decodeJpeg(jpeg.data(), jpeg.size(), dec);
            yardSsim[p] = bench::ssim(*refs[p], bench::luma(dec), w, h);
            yardBytes[p] = double(jpeg.size());
        }
        for (double f : flattens)
            for (bool lowerOnly : {false}) {
                double prevS = NAN, prevB = NAN, prevD = NAN, prevW = NAN;
                double foundS = NAN, foundB = NAN, foundW = NAN;
                for (double sc : scales) {
                    Settings st;
                    st.flatten = f;
                    st.lumaScale = sc;
                    st.keepDc = true;
                    st.lowerOnly = lowerOnly;
                    std::vector<double> diffs(n);
                    double logB = 0;
                    for (std::size_t p = 0; p < n; ++p) {
                        const auto [w, h] = sizes[p];
                        const auto jpeg = encode(*pictures[p], w, h, st, q);
                        bench::Rgb dec;
                        bench::decodeJpeg(jpeg.data(), jpeg.size(), dec);
                        diffs[p] = bench::ssim(*refs[p], bench::luma(dec), w, h) - yardSsim[p];
                        logB += std::log(double(jpeg.size()) / yardBytes[p]) / double(n);
                    }
                    std::sort(diffs.begin(), diffs.end());
                    const double median =
                        n % 2 ? diffs[n / 2] : (diffs[n / 2 - 1] + diffs[n / 2]) / 2;
                    const double d = median - margin; // falls as the scale grows
                    if (!std::isnan(prevD) && prevD >= 0 && d < 0) {
                        const double t = prevD / (prevD - d);
                        foundS = prevS + t * (sc - prevS);
                        foundB = std::exp(prevB + t * (logB - prevB));
                        foundW = prevW + t * (diffs.front() - prevW);
                        break;
                    }
                    prevS = sc, prevB = logB, prevD = d, prevW = diffs.front();
                }
                std::printf("%7d %8.2f | %7.3f %8.4f %+9.5f\n", q, f, foundS, foundB, foundW);
                std::fflush(stdout);
            }
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<fs::path> files;
    std::string match;
    bool mapMode = false;
    double margin = 0.0002;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--margin") == 0 && i + 1 < argc) {
            margin = std::atof(argv[++i]); // for --map
            continue;
        }
        if (std::strcmp(argv[i], "--map") == 0) {
            mapMode = true; // the luma table's scale per quality and flattening
            continue;
        }
        if (std::strcmp(argv[i], "--match") == 0 && i + 1 < argc) {
            match = argv[++i]; // only the settings whose names hold this text
            continue;
        }
        for (const auto& e : fs::directory_iterator(argv[i]))
            if (e.path().extension() == ".bmp")
                files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(
            stderr, "usage: converter_encoder_bench [--match TEXT] [--map [--margin M]] DIRS...\n");
        return 2;
    }
    std::vector<Settings> settings = allSettings();
    if (!match.empty())
        settings.erase(std::remove_if(settings.begin() + 1, settings.end(),
                                      [&](const Settings& s) {
                                          return s.name.find(match) == std::string::npos;
                                      }),
                       settings.end());
    std::vector<int> qualities;
    for (int q = 30; q <= 95; q += 5)
        qualities.push_back(q);
    std::vector<std::vector<std::uint8_t>> mapPictures;
    std::vector<std::pair<int, int>> mapSizes;
    std::vector<std::vector<double>> mapRefs;
    mapPictures.reserve(files.size());
    mapRefs.reserve(files.size());
    // curves[setting][photo]
    std::vector<std::vector<std::vector<Point>>> curves(settings.size());
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        conv::Bitmap bmp;
        bench::Rgb full;
        if (conv::readBmp(bytes.data(), bytes.size(), bmp) != 0 || !bench::readBmp24(f, full)) {
            std::fprintf(stderr, "cannot read %s\n", f.c_str());
            return 1;
        }
        const int W = bmp.view.width > bmp.view.height ? 640 : 480;
        const int H = int(std::lround(double(W) * bmp.view.height / bmp.view.width));
        std::vector<std::uint8_t> bgr(std::size_t(W) * H * 3);
        conv::resample(bmp.view, W, H, bgr.data());
        const bench::Rgb ref = bench::lanczosReference(full, W, H);
        const auto refY = bench::luma(ref), refB = bench::chromaBlue(ref),
                   refR = bench::chromaRed(ref);
        std::printf("%s %dx%d\n", f.filename().c_str(), W, H);
        std::fflush(stdout);
        if (mapMode) {
            mapPictures.push_back(bgr);
            mapSizes.push_back({W, H});
            mapRefs.push_back(refY);
            continue;
        }
        for (std::size_t s = 0; s < settings.size(); ++s) {
            std::vector<Point> curve;
            for (int q : qualities) {
                const auto jpeg = encode(bgr, W, H, settings[s], q);
                bench::Rgb dec;
                bench::decodeJpeg(jpeg.data(), jpeg.size(), dec);
                curve.push_back({q, double(jpeg.size()), bench::ssim(refY, bench::luma(dec), W, H),
                                 (bench::ssim(refB, bench::chromaBlue(dec), W, H) +
                                  bench::ssim(refR, bench::chromaRed(dec), W, H)) /
                                     2});
            }
            curves[s].push_back(curve);
        }
    }

    if (mapMode) {
        std::vector<const std::vector<std::uint8_t>*> pics;
        std::vector<const std::vector<double>*> refs;
        for (std::size_t p = 0; p < mapPictures.size(); ++p)
            pics.push_back(&mapPictures[p]), refs.push_back(&mapRefs[p]);
        printMap(pics, mapSizes, refs, margin);
        return 0;
    }
    std::printf(
        "\n%zu photos. Bytes at the yardstick's luma SSIM, as a ratio to its bytes\n"
        "(geometric mean), and chroma SSIM there minus the yardstick's (mean)\n",
        files.size());
    std::printf("%-36s %8s %8s %8s | %9s %9s %9s | %9s %8s\n", "settings", "q50", "q75", "q90",
                "dC q50", "dC q75", "dC q90", "dY =q75", "B =q75");
    for (std::size_t s = 0; s < settings.size(); ++s) {
        std::printf("%-36s", settings[s].name.c_str());
        double ratio[3], dc[3];
        const int anchors[3] = {50, 75, 90};
        for (int a = 0; a < 3; ++a) {
            double logSum = 0, dcSum = 0;
            int n = 0;
            for (std::size_t p = 0; p < files.size(); ++p) {
                const auto& yard = curves[0][p];
                const Point& at = *std::find_if(yard.begin(), yard.end(), [&](const Point& x) {
                    return x.quality == anchors[a];
                });
                const auto [b, c] = atSsim(curves[s][p], at.ssimY);
                if (std::isnan(b))
                    continue;
                logSum += std::log(b / at.bytes);
                dcSum += c - at.ssimC;
                ++n;
            }
            ratio[a] = n ? std::exp(logSum / n) : NAN;
            dc[a] = n ? dcSum / n : NAN;
        }
        // At the same quality number 75: luma SSIM minus the yardstick's, and
        // the bytes as a ratio to its bytes.
        double dy = 0, logB = 0;
        for (std::size_t p = 0; p < files.size(); ++p) {
            auto at75 = [](const std::vector<Point>& c) {
                return *std::find_if(c.begin(), c.end(),
                                     [](const Point& x) { return x.quality == 75; });
            };
            dy += (at75(curves[s][p]).ssimY - at75(curves[0][p]).ssimY) / double(files.size());
            logB += std::log(at75(curves[s][p]).bytes / at75(curves[0][p]).bytes);
        }
        std::printf(" %8.4f %8.4f %8.4f | %+9.5f %+9.5f %+9.5f | %+9.5f %8.4f\n", ratio[0],
                    ratio[1], ratio[2], dc[0], dc[1], dc[2], dy,
                    std::exp(logB / double(files.size())));
    }
    return 0;
}
