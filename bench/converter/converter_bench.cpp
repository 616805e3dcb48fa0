// Benchmark of the converter against Pillow (and ImageMagick and libvips
// where they are installed) on real photos, with the quality (SSIM) and size
// of every output. Not a test: it prints figures. Run it by hand:
// bash bench/converter/run.sh
//
// For each photo in the photos folder it makes a full-size 24-bit bitmap
// (with Pillow), picks the e-mail size (640 wide for a landscape photo, 480
// for a portrait or square one, the height in proportion), then times, in
// the same run, at quality 75:
//   ours      BMP2JPGAvecRedim() called in this process, file to file
//   magick    convert IN.bmp -resize WxH! -quality 75 OUT.jpg (a process)
//   vips      vips resize IN.bmp OUT.jpg[Q=75] W/w --vscale H/h (a process;
//             libvips' own resize, Lanczos-3 by default, then its JPEG saver)
//   pillow    Image.open, resize((W, H), LANCZOS), save(quality=75), all
//             photos in one /usr/bin/python3 process, timed inside it
// Each time is the median of --runs runs. Then ours and Pillow write each
// photo at qualities 50 to 90 (the curve of SSIM against bytes). Every
// output is compared with a double-precision Lanczos-3 reduction of the
// photo to the same size, computed here, on its own: SSIM on luma
// (Y = 0.299 R + 0.587 G + 0.114 B), 11x11 Gaussian window of sigma 1.5,
// K1 = 0.01, K2 = 0.03, mean over every position where the window fits.
#include "bmp2jpg.h"
#include "quality.hpp"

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

namespace fs = std::filesystem;

namespace {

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

// Pillow in one process: "time RUNS src dst w h ..." times LANCZOS and
// save(quality=75) per photo; "curve src dst w h q ..." saves each job once;
// "bitmaps src dst ..." writes 24-bit bitmaps of the photos.
const char* kPillowScript = R"PY(
import os, sys, time, statistics
from PIL import Image
mode = sys.argv[1]
if mode == 'bitmaps':
    jobs = sys.argv[2:]
    for i in range(0, len(jobs), 2):
        Image.open(jobs[i]).convert('RGB').save(jobs[i + 1], format='BMP')
        print('ok', flush=True)
elif mode == 'time':
    runs = int(sys.argv[2])
    jobs = sys.argv[3:]
    for i in range(0, len(jobs), 4):
        src, dst, w, h = jobs[i], jobs[i + 1], int(jobs[i + 2]), int(jobs[i + 3])
        times, flushed = [], []
        for _ in range(runs):
            t0 = time.perf_counter()
            im = Image.open(src)
            im = im.resize((w, h), Image.LANCZOS)
            im.save(dst, quality=75)
            t1 = time.perf_counter()
            fd = os.open(dst, os.O_RDONLY)
            os.fdatasync(fd)
            os.close(fd)
            times.append(t1 - t0)
            flushed.append(time.perf_counter() - t0)
        print(statistics.median(times), statistics.median(flushed), flush=True)
else:
    jobs = sys.argv[2:]
    for i in range(0, len(jobs), 5):
        src, dst, w, h, q = jobs[i], jobs[i + 1], int(jobs[i + 2]), int(jobs[i + 3]), int(jobs[i + 4])
        Image.open(src).resize((w, h), Image.LANCZOS).save(dst, quality=q)
        print('ok', flush=True)
)PY";

struct Photo {
    std::string name;
    fs::path bmp;
    int w = 0, h = 0, W = 0, H = 0;
};

const char* kTools[] = {"ours", "magick", "vips", "pillow"};

// Runs a shell command and returns what it printed.
std::string capture(const std::string& cmd)
{
    std::string out;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
            out.append(buf, n);
        pclose(pipe);
    }
    return out;
}

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Quality and size of one output against its photo's reference.
struct Measure {
    double ssim = NAN, bytes = NAN;
};

Measure measure(const fs::path& jpeg, const std::vector<double>& refY, int W, int H)
{
    Measure m;
    bench::Rgb o;
    if (!fs::exists(jpeg) || !bench::readJpeg(jpeg, o))
        return m;
    m.bytes = double(fs::file_size(jpeg));
    if (o.w == W && o.h == H)
        m.ssim = bench::ssim(refY, bench::luma(o), W, H);
    else
        std::printf("  %s is %dx%d instead of %dx%d\n", jpeg.filename().c_str(), o.w, o.h, W, H);
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    fs::path photos = BENCH_PHOTOS_DIR;
    int runs = 5;
    std::string only;
    std::string workParent = "/tmp";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--photos" && i + 1 < argc)
            photos = argv[++i];
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i]; // a comma-separated list of tools
        else if (a == "--work" && i + 1 < argc)
            workParent = argv[++i]; // where the bitmaps and outputs go
        else {
            std::fprintf(
                stderr,
                "usage: converter_bench [--photos DIR] [--runs N] [--only ours,pillow,...] "
                "[--work DIR]\n");
            return 2;
        }
    }
    // The peers that are installed: ImageMagick's convert (not a stand-in of
    // that name), libvips' vips, Debian's Pillow for /usr/bin/python3.
    std::map<std::string, bool> installed = {
        {"ours", true},
        {"magick",
         capture("convert -version 2>/dev/null").find("ImageMagick") != std::string::npos},
        {"vips", capture("vips --version 2>/dev/null").find("vips") != std::string::npos},
        {"pillow",
         capture("/usr/bin/python3 -c 'import PIL; print(\"pil\")' 2>/dev/null").find("pil") !=
             std::string::npos}};
    if (!installed["pillow"]) {
        std::fprintf(stderr, "Pillow is needed (apt-get install python3-pil)\n");
        return 1;
    }
    auto wanted = [&](const std::string& tool) {
        return installed[tool] &&
               (only.empty() || ("," + only + ",").find("," + tool + ",") != std::string::npos);
    };
    std::printf(
        "Peers: magick %s, vips %s, pillow %s. The machine may be shared with other "
        "work: times are medians, and ratios of runs made side by side.\n",
        wanted("magick") ? "yes" : "no", wanted("vips") ? "yes" : "no",
        wanted("pillow") ? "yes" : "no");

    std::string tmpl = workParent + "/converter-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = tmpl;
    std::printf(
        "Outputs in %s: the converter flushes each JPEG to the disk before renaming it "
        "into place (some milliseconds on a disk, nothing on a memory file system such "
        "as /dev/shm); the peers do not.\n",
        work.c_str());
    const fs::path script = work / "pillow_bench.py";
    std::ofstream(script) << kPillowScript;
    const std::string python = "/usr/bin/python3 " + quoted(script.string());

    std::error_code missing;
    if (!fs::is_directory(photos, missing)) {
        std::fprintf(stderr,
                     "No photos folder at %s: give one with --photos DIR (the shared photos "
                     "are in ../shared/photos beside the project).\n",
                     photos.c_str());
        fs::remove_all(work, missing);
        return 1;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(photos)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".jpg" || ext == ".jpeg" || ext == ".gif" || ext == ".bmp" || ext == ".png")
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    std::printf("Making full-size 24-bit bitmaps with Pillow in %s ...\n", work.c_str());
    std::vector<Photo> list;
    {
        std::string cmd = python + " bitmaps";
        for (const auto& f : files)
            cmd += " " + quoted(f.string()) + " " +
                   quoted((work / (f.stem().string() + ".bmp")).string());
        capture(cmd);
    }
    for (const auto& f : files) {
        Photo p;
        p.name = f.stem().string();
        p.bmp = work / (p.name + ".bmp");
        std::ifstream in(p.bmp, std::ios::binary);
        unsigned char hd[26] = {};
        if (!in.read(reinterpret_cast<char*>(hd), 26)) {
            std::fprintf(stderr, "cannot convert %s\n", f.c_str());
            continue;
        }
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
    // Pillow's times with its file flushed to the disk as ours is, the same
    // durable job: the flush waits for the disk, not for the processor.
    std::vector<double> pillowFlushed;
    if (wanted("pillow")) {
        std::string cmd = python + " time " + std::to_string(runs);
        for (const Photo& p : list)
            cmd += " " + quoted(p.bmp.string()) + " " + quoted(out(p, "pillow").string()) + " " +
                   std::to_string(p.W) + " " + std::to_string(p.H);
        std::printf("Pillow, all photos in one process ...\n");
        std::istringstream lines(capture(cmd));
        pillowFlushed.assign(list.size(), NAN);
        for (std::size_t i = 0; i < list.size(); ++i)
            if (!(lines >> times["pillow"][i] >> pillowFlushed[i]))
                break;
    }

    // The curve: ours and Pillow's outputs at qualities 50 to 90.
    const std::vector<int> qualities = {50, 55, 60, 65, 70, 75, 80, 85, 90};
    auto curveOut = [&](const Photo& p, const std::string& tool, int q) {
        return work / (p.name + "." + tool + ".q" + std::to_string(q) + ".jpg");
    };
    std::printf("Ours and Pillow at qualities 50 to 90 ...\n");
    {
        std::string cmd = python + " curve";
        for (const Photo& p : list)
            for (int q : qualities) {
                BMP2JPGAvecRedim(p.bmp.c_str(), curveOut(p, "ours", q).c_str(), int16_t(q),
                                 int16_t(p.W), int16_t(p.H));
                cmd += " " + quoted(p.bmp.string()) + " " +
                       quoted(curveOut(p, "pillow", q).string()) + " " + std::to_string(p.W) + " " +
                       std::to_string(p.H) + " " + std::to_string(q);
            }
        capture(cmd);
    }

    // Quality and size of every output.
    std::map<std::string, std::vector<Measure>> at75;
    for (const char* t : kTools)
        at75[t].assign(list.size(), Measure{});
    // curve[tool][quality index][photo]
    std::map<std::string, std::vector<std::vector<Measure>>> curve;
    for (const char* t : {"ours", "pillow"})
        curve[t].assign(qualities.size(), std::vector<Measure>(list.size()));
    std::printf("Computing the double-precision references and SSIM ...\n");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Photo& p = list[i];
        bench::Rgb full;
        if (!bench::readBmp24(p.bmp, full))
            continue;
        const std::vector<double> refY = bench::luma(bench::lanczosReference(full, p.W, p.H));
        for (const char* t : kTools)
            at75[t][i] = measure(out(p, t), refY, p.W, p.H);
        for (const char* t : {"ours", "pillow"})
            for (std::size_t q = 0; q < qualities.size(); ++q)
                curve[t][q][i] = measure(curveOut(p, t, qualities[q]), refY, p.W, p.H);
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
        "\nQuality 75: SSIM on luma (11x11 Gaussian window, sigma 1.5) against a double-precision\n"
        "Lanczos-3 reduction of the same bitmap to the same size, and output bytes\n");
    std::printf("%-36s %8s %8s %8s %8s | %8s %8s %8s %8s\n", "photo", "ours", "magick", "vips",
                "pillow", "ours", "magick", "vips", "pillow");
    std::map<std::string, double> sumS, sumB;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::printf("%-36s", list[i].name.c_str());
        for (const char* t : kTools)
            std::printf(" %8.5f", at75[t][i].ssim), sumS[t] += at75[t][i].ssim;
        std::printf(" |");
        for (const char* t : kTools)
            std::printf(" %8.0f", at75[t][i].bytes), sumB[t] += at75[t][i].bytes;
        std::printf("\n");
    }
    const double n = double(list.size());
    std::printf("%-36s", "mean");
    for (const char* t : kTools)
        std::printf(" %8.5f", sumS[t] / n);
    std::printf(" |");
    for (const char* t : kTools)
        std::printf(" %8.0f", sumB[t] / n);
    std::printf("\n");

    // The curve, means over the photos; and, for each of Pillow's points,
    // the bytes our curve needs for the same SSIM on each photo
    // (interpolated along log bytes), as a ratio to Pillow's bytes.
    std::printf(
        "\nSSIM against bytes, means over the photos, ours and Pillow's, qualities 50 to 90\n");
    std::printf("%7s | %8s %9s | %8s %9s | %9s %9s %9s %7s | %9s\n", "quality", "ours", "bytes",
                "pillow", "bytes", "SSIM diff", "median", "worst", "bytes/", "same SSIM");
    for (std::size_t q = 0; q < qualities.size(); ++q) {
        double so = 0, bo = 0, sp = 0, bp = 0, logSame = 0;
        int same = 0;
        std::vector<double> diffs;
        for (std::size_t i = 0; i < list.size(); ++i) {
            diffs.push_back(curve["ours"][q][i].ssim - curve["pillow"][q][i].ssim);
            so += curve["ours"][q][i].ssim / n, bo += curve["ours"][q][i].bytes / n;
            sp += curve["pillow"][q][i].ssim / n, bp += curve["pillow"][q][i].bytes / n;
            const double target = curve["pillow"][q][i].ssim;
            for (std::size_t k = 1; k < qualities.size(); ++k) {
                const Measure &a = curve["ours"][k - 1][i], &b = curve["ours"][k][i];
                if ((a.ssim - target) * (b.ssim - target) <= 0 && a.ssim != b.ssim) {
                    const double t = (target - a.ssim) / (b.ssim - a.ssim);
                    logSame += std::log(a.bytes) + t * (std::log(b.bytes) - std::log(a.bytes)) -
                               std::log(curve["pillow"][q][i].bytes);
                    ++same;
                    break;
                }
            }
        }
        std::sort(diffs.begin(), diffs.end());
        const std::size_t m = diffs.size();
        const double medianDiff = m % 2 ? diffs[m / 2] : (diffs[m / 2 - 1] + diffs[m / 2]) / 2;
        std::printf("%7d | %8.5f %9.0f | %8.5f %9.0f | %+9.5f %+9.5f %+9.5f %7.3f | ", qualities[q],
                    so, bo, sp, bp, so - sp, medianDiff, diffs.front(), bo / bp);
        if (same > 0)
            std::printf("%9.3f (%d of %d photos)\n", std::exp(logSame / same), same, int(n));
        else
            std::printf("%9s\n", "-");
    }
    std::printf("(SSIM diff: of the means; median and worst: of each photo's own difference)\n");
    std::printf(
        "(same SSIM: the geometric mean, over the photos our curve reaches, of the bytes "
        "we need for Pillow's SSIM at that quality, as a ratio to Pillow's bytes)\n");

    std::printf(
        "\nTargets at quality 75: time ours/pillow %.3f (<= 0.25), SSIM ours - pillow %+.5f "
        "(>= -0.0005), size ours/pillow %.3f (<= 0.95)\n",
        sumT["ours"] / sumT["pillow"], (sumS["ours"] - sumS["pillow"]) / n,
        sumB["ours"] / sumB["pillow"]);
    double flushedSum = 0;
    for (double t : pillowFlushed)
        flushedSum += std::isnan(t) ? 0 : t;
    if (flushedSum > 0)
        std::printf("Time ours/pillow with Pillow's file flushed to the disk as ours is: %.3f\n",
                    sumT["ours"] / flushedSum);

    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
