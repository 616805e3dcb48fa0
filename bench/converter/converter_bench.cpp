// Benchmark of the converter against ImageMagick, libvips and Pillow on real
// photos, with the quality (SSIM) and size of every output. Not a test: it
// prints figures. Run it by hand: bash bench/converter/run.sh
//
// For each photo in the photos folder it makes a full-size 24-bit bitmap
// (ImageMagick's BMP3), picks the e-mail size (640 wide for a landscape
// photo, 480 for a portrait or square one, the height in proportion), then
// times, in the same run:
//   ours      BMP2JPGAvecRedim() called in this process, file to file
//   magick    convert IN.bmp -resize WxH! -quality 75 OUT.jpg (a process)
//   vips      vips resize IN.bmp OUT.jpg[Q=75] W/w --vscale H/h (a process;
//             libvips' own resize, Lanczos-3 by default, then its JPEG saver)
//   pillow    Image.open, resize((W, H), LANCZOS), save(quality=75), all
//             photos in one /usr/bin/python3 process, timed inside it
// Each time is the median of --runs runs. Every output is then compared with
// a double-precision Lanczos-3 reduction of the photo to the same size,
// computed here, on its own: SSIM on luma (Y = 0.299 R + 0.587 G + 0.114 B),
// 11x11 Gaussian window of sigma 1.5, K1 = 0.01, K2 = 0.03, mean over every
// position where the window fits.
#include "bmp2jpg.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h> // after <cstdio> and <cstddef>, which it needs

namespace fs = std::filesystem;

namespace {

struct Rgb {
    int w = 0, h = 0;
    std::vector<double> px; // r, g, b per pixel, top row first
};

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs a command (no shell); returns its wall time in seconds, or -1.
double runTimed(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const double t0 = now();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = now() - t0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

// The 24-bit bottom-up bitmaps ImageMagick writes as BMP3, read plainly.
bool readBmp24(const fs::path& p, Rgb& out)
{
    std::ifstream f(p, std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)),
                                 std::istreambuf_iterator<char>());
    auto u32 = [&](std::size_t at) {
        return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | unsigned(d[at + 3]) << 24;
    };
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M' || (d[28] | d[29] << 8) != 24 || u32(30) != 0)
        return false;
    const int w = int(u32(18)), hs = int(u32(22)), h = std::abs(hs);
    const std::size_t off = u32(10), stride = (std::size_t(w) * 3 + 3) / 4 * 4;
    if (off + stride * h > d.size())
        return false;
    out.w = w, out.h = h;
    out.px.resize(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = &d[off + stride * (hs > 0 ? h - 1 - y : y)];
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                out.px[(std::size_t(y) * w + x) * 3 + c] = row[3 * x + 2 - c];
    }
    return true;
}

bool readJpeg(const fs::path& p, Rgb& out)
{
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f)
        return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err); // a broken JPEG ends the benchmark: fine here
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.w = int(cinfo.output_width), out.h = int(cinfo.output_height);
    out.px.resize(std::size_t(out.w) * out.h * 3);
    std::vector<unsigned char> row(std::size_t(out.w) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        const std::size_t y = cinfo.output_scanline;
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&cinfo, &r, 1);
        for (std::size_t i = 0; i < row.size(); ++i)
            out.px[y * row.size() + i] = row[i];
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return true;
}

// The yardstick: Lanczos-3 in double precision, support stretched by the
// reduction factor, pixel centres at (i + 0.5) * scale, windows cut at the
// edges and renormalised; no rounding anywhere.
Rgb lanczosReference(const Rgb& in, int W, int H)
{
    auto kernel = [](double x) {
        x = std::fabs(x);
        if (x < 1e-12)
            return 1.0;
        if (x >= 3)
            return 0.0;
        return 3 * std::sin(M_PI * x) * std::sin(M_PI * x / 3) / (M_PI * M_PI * x * x);
    };
    struct Taps {
        int first;
        std::vector<double> w;
    };
    auto taps = [&](int n, int m) {
        std::vector<Taps> t(m);
        const double scale = double(n) / m, fs = std::max(1.0, scale), support = 3 * fs;
        for (int o = 0; o < m; ++o) {
            const double c = (o + 0.5) * scale;
            const int lo = std::max(0, int(std::floor(c - support))),
                      hi = std::min(n - 1, int(std::ceil(c + support)));
            double sum = 0;
            t[o].first = lo;
            for (int i = lo; i <= hi; ++i) {
                t[o].w.push_back(kernel((i + 0.5 - c) / fs));
                sum += t[o].w.back();
            }
            for (double& v : t[o].w)
                v /= sum;
        }
        return t;
    };
    const auto tx = taps(in.w, W), ty = taps(in.h, H);
    std::vector<double> mid(std::size_t(in.h) * W * 3);
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
                double s = 0;
                const double* src = &in.px[(std::size_t(y) * in.w + tx[x].first) * 3 + c];
                for (std::size_t k = 0; k < tx[x].w.size(); ++k)
                    s += tx[x].w[k] * src[3 * k];
                mid[(std::size_t(y) * W + x) * 3 + c] = s;
            }
    Rgb out;
    out.w = W, out.h = H;
    out.px.assign(std::size_t(W) * H * 3, 0.0);
    for (int y = 0; y < H; ++y)
        for (std::size_t k = 0; k < ty[y].w.size(); ++k) {
            const double wk = ty[y].w[k];
            const double* src = &mid[std::size_t(ty[y].first + int(k)) * W * 3];
            double* dst = &out.px[std::size_t(y) * W * 3];
            for (int i = 0; i < W * 3; ++i)
                dst[i] += wk * src[i];
        }
    return out;
}

std::vector<double> luma(const Rgb& p)
{
    std::vector<double> y(std::size_t(p.w) * p.h);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = 0.299 * p.px[3 * i] + 0.587 * p.px[3 * i + 1] + 0.114 * p.px[3 * i + 2];
    return y;
}

// Mean SSIM of two luma planes of the same size (11x11 Gaussian, sigma 1.5).
double ssim(const std::vector<double>& a, const std::vector<double>& b, int w, int h)
{
    const int r = 5;
    double g[11], gs = 0;
    for (int i = -r; i <= r; ++i)
        gs += g[i + r] = std::exp(-i * i / (2 * 1.5 * 1.5));
    for (double& v : g)
        v /= gs;
    // Separable Gaussian filtering of a, b, a^2, b^2, ab over valid positions.
    const int ow = w - 2 * r, oh = h - 2 * r;
    if (ow <= 0 || oh <= 0)
        return NAN;
    std::vector<double> planes[5];
    for (auto& p : planes)
        p.assign(std::size_t(w) * h, 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        planes[0][i] = a[i], planes[1][i] = b[i];
        planes[2][i] = a[i] * a[i], planes[3][i] = b[i] * b[i], planes[4][i] = a[i] * b[i];
    }
    std::vector<double> f[5];
    for (int k = 0; k < 5; ++k) {
        std::vector<double> tmp(std::size_t(ow) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < ow; ++x) {
                double s = 0;
                for (int i = 0; i < 11; ++i)
                    s += g[i] * planes[k][std::size_t(y) * w + x + i];
                tmp[std::size_t(y) * ow + x] = s;
            }
        f[k].assign(std::size_t(ow) * oh, 0);
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                double s = 0;
                for (int i = 0; i < 11; ++i)
                    s += g[i] * tmp[std::size_t(y + i) * ow + x];
                f[k][std::size_t(y) * ow + x] = s;
            }
    }
    const double c1 = std::pow(0.01 * 255, 2), c2 = std::pow(0.03 * 255, 2);
    double total = 0;
    for (std::size_t i = 0; i < f[0].size(); ++i) {
        const double ma = f[0][i], mb = f[1][i];
        const double va = f[2][i] - ma * ma, vb = f[3][i] - mb * mb, cov = f[4][i] - ma * mb;
        total += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
    }
    return total / double(f[0].size());
}

const char* kPillowScript = R"PY(
import sys, time, statistics
from PIL import Image
runs = int(sys.argv[1])
jobs = sys.argv[2:]
for i in range(0, len(jobs), 4):
    src, dst, w, h = jobs[i], jobs[i + 1], int(jobs[i + 2]), int(jobs[i + 3])
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        im = Image.open(src)
        im = im.resize((w, h), Image.LANCZOS)
        im.save(dst, quality=75)
        times.append(time.perf_counter() - t0)
    print(statistics.median(times), flush=True)
)PY";

struct Photo {
    std::string name;
    fs::path bmp;
    int w = 0, h = 0, W = 0, H = 0;
};

const char* kTools[] = {"ours", "magick", "vips", "pillow"};

} // namespace

int main(int argc, char** argv)
{
    fs::path photos = BENCH_PHOTOS_DIR;
    int runs = 5;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--photos" && i + 1 < argc)
            photos = argv[++i];
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i]; // a comma-separated list of tools
        else {
            std::fprintf(
                stderr,
                "usage: converter_bench [--photos DIR] [--runs N] [--only ours,pillow,...]\n");
            return 2;
        }
    }
    auto wanted = [&](const std::string& tool) {
        return only.empty() || ("," + only + ",").find("," + tool + ",") != std::string::npos;
    };
    char tmpl[] = "/tmp/converter-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = tmpl;

    std::vector<Photo> list;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(photos)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".jpg" || ext == ".jpeg" || ext == ".gif" || ext == ".bmp" || ext == ".png")
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    std::printf("Making full-size 24-bit bitmaps in %s ...\n", work.c_str());
    for (const auto& f : files) {
        Photo p;
        p.name = f.stem().string();
        p.bmp = work / (p.name + ".bmp");
        if (runTimed({"convert", f.string(), "-type", "TrueColor", "BMP3:" + p.bmp.string()}) < 0) {
            std::fprintf(stderr, "cannot convert %s\n", f.c_str());
            continue;
        }
        std::ifstream in(p.bmp, std::ios::binary);
        unsigned char hd[26];
        in.read(reinterpret_cast<char*>(hd), 26);
        p.w = hd[18] | hd[19] << 8 | hd[20] << 16 | hd[21] << 24;
        p.h = std::abs(int(hd[22] | hd[23] << 8 | hd[24] << 16 | unsigned(hd[25]) << 24));
        p.W = p.w > p.h ? 640 : 480;
        p.H = int(std::lround(double(p.W) * p.h / p.w));
        list.push_back(p);
    }

    // times[tool][photo], in seconds; NAN when the tool did not run.
    std::map<std::string, std::vector<double>> times;
    for (const char* t : kTools)
        times[t].assign(list.size(), NAN);
    auto out = [&](const Photo& p, const std::string& tool) {
        return work / (p.name + "." + tool + ".jpg");
    };

    for (std::size_t i = 0; i < list.size(); ++i) {
        const Photo& p = list[i];
        std::printf("%-36s %5dx%-5d -> %dx%d\n", p.name.c_str(), p.w, p.h, p.W, p.H);
        std::fflush(stdout);
        if (wanted("ours")) {
            std::vector<double> t;
            for (int r = 0; r < runs; ++r) {
                const double t0 = now();
                const int rc = BMP2JPGAvecRedim(p.bmp.c_str(), out(p, "ours").c_str(), 75,
                                                int16_t(p.W), int16_t(p.H));
                t.push_back(now() - t0);
                if (rc != BMP2JPG_OK) {
                    std::fprintf(stderr, "converter failed: %s\n",
                                 bmp2jpgErrorMessage(int16_t(rc)));
                    return 1;
                }
            }
            times["ours"][i] = median(t);
        }
        const std::string size = std::to_string(p.W) + "x" + std::to_string(p.H);
        if (wanted("magick")) {
            std::vector<double> t;
            for (int r = 0; r < runs; ++r)
                t.push_back(runTimed({"convert", p.bmp.string(), "-resize", size + "!", "-quality",
                                      "75", out(p, "magick").string()}));
            times["magick"][i] = median(t);
        }
        if (wanted("vips")) {
            char hs[32], vs[32];
            std::snprintf(hs, sizeof hs, "%.10f", double(p.W) / p.w);
            std::snprintf(vs, sizeof vs, "%.10f", double(p.H) / p.h);
            std::vector<double> t;
            for (int r = 0; r < runs; ++r)
                t.push_back(runTimed({"vips", "resize", p.bmp.string(),
                                      out(p, "vips").string() + "[Q=75]", hs, "--vscale", vs}));
            times["vips"][i] = median(t);
        }
    }
    if (wanted("pillow")) {
        const fs::path script = work / "pillow_bench.py";
        std::ofstream(script) << kPillowScript;
        std::string cmd = "/usr/bin/python3 '" + script.string() + "' " + std::to_string(runs);
        for (const Photo& p : list)
            cmd += " '" + p.bmp.string() + "' '" + out(p, "pillow").string() + "' " +
                   std::to_string(p.W) + " " + std::to_string(p.H);
        std::printf("Pillow, all photos in one process ...\n");
        if (FILE* pipe = popen(cmd.c_str(), "r")) {
            for (std::size_t i = 0; i < list.size(); ++i)
                if (std::fscanf(pipe, "%lf", &times["pillow"][i]) != 1)
                    break;
            pclose(pipe);
        }
    }

    // Quality and size of every output.
    std::map<std::string, std::vector<double>> ssims, bytes;
    for (const char* t : kTools)
        ssims[t].assign(list.size(), NAN), bytes[t].assign(list.size(), NAN);
    std::printf("Computing the double-precision references and SSIM ...\n");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Photo& p = list[i];
        Rgb full;
        if (!readBmp24(p.bmp, full))
            continue;
        const Rgb ref = lanczosReference(full, p.W, p.H);
        const std::vector<double> refY = luma(ref);
        for (const char* t : kTools) {
            Rgb o;
            if (!fs::exists(out(p, t)) || !readJpeg(out(p, t), o))
                continue;
            bytes[t][i] = double(fs::file_size(out(p, t)));
            if (o.w != p.W || o.h != p.H) {
                std::printf("  %s: %s wrote %dx%d instead of %dx%d\n", p.name.c_str(), t, o.w, o.h,
                            p.W, p.H);
                continue;
            }
            ssims[t][i] = ssim(refY, luma(o), p.W, p.H);
        }
    }

    std::printf("\nMedian times (ms) of %d runs, and our time as a fraction of each other tool's\n",
                runs);
    std::printf("%-36s %9s %9s %9s %9s | %7s %7s %7s\n", "photo", "ours", "magick", "vips",
                "pillow", "/magick", "/vips", "/pillow");
    std::map<std::string, double> sumT;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::printf("%-36s", list[i].name.c_str());
        for (const char* t : kTools) {
            std::printf(" %9.1f", times[t][i] * 1e3);
            sumT[t] += times[t][i];
        }
        std::printf(" |");
        for (const char* t : {"magick", "vips", "pillow"})
            std::printf(" %7.3f", times["ours"][i] / times[t][i]);
        std::printf("\n");
    }
    std::printf("%-36s", "total");
    for (const char* t : kTools)
        std::printf(" %9.1f", sumT[t] * 1e3);
    std::printf(" |");
    for (const char* t : {"magick", "vips", "pillow"})
        std::printf(" %7.3f", sumT["ours"] / sumT[t]);
    std::printf("\n");

    std::printf(
        "\nSSIM on luma (11x11 Gaussian window, sigma 1.5) against a double-precision Lanczos-3\n"
        "reduction of the same bitmap to the same size, and output bytes\n");
    std::printf("%-36s %8s %8s %8s %8s | %8s %8s %8s %8s\n", "photo", "ours", "magick", "vips",
                "pillow", "ours", "magick", "vips", "pillow");
    std::map<std::string, double> sumS, sumB;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::printf("%-36s", list[i].name.c_str());
        for (const char* t : kTools)
            std::printf(" %8.5f", ssims[t][i]), sumS[t] += ssims[t][i];
        std::printf(" |");
        for (const char* t : kTools)
            std::printf(" %8.0f", bytes[t][i]), sumB[t] += bytes[t][i];
        std::printf("\n");
    }
    const double n = double(list.size());
    std::printf("%-36s", "mean");
    for (const char* t : kTools)
        std::printf(" %8.5f", sumS[t] / n);
    std::printf(" |");
    for (const char* t : kTools)
        std::printf(" %8.0f", sumB[t] / n);
    std::printf(
        "\n\nTargets: time ours/pillow %.3f (<= 0.25), SSIM ours - pillow %+.5f (>= -0.001), "
        "size ours/pillow %.3f (<= 0.97)\n",
        sumT["ours"] / sumT["pillow"], (sumS["ours"] - sumS["pillow"]) / n,
        sumB["ours"] / sumB["pillow"]);

    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
