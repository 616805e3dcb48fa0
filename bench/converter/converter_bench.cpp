// Benchmark of the converter against Pillow (and ImageMagick and libvips
// where they are installed) on real photos, with the quality (SSIM) and size
// of every output; then every encoder on the same pixels, bytes at equal
// quality on two yardsticks. Not a test: it prints figures. Run it by hand:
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
// Each time is the median of --runs runs. Every output is compared with a
// double-precision Lanczos-3 reduction of the photo to the same size,
// computed here, on its own: SSIM on luma (Y = 0.299 R + 0.587 G + 0.114 B),
// 11x11 Gaussian window of sigma 1.5, K1 = 0.01, K2 = 0.03, mean over every
// position where the window fits.
//
// Then, unless --no-same-pixels, the comparison at equal quality: that
// reference reduction rounded to 8 bits is given to every encoder, at the
// qualities of --qualities (35 to 95 by 5): ours (BMP2JPGDepuisPixels at
// the same size), cjpeg -optimize (libjpeg-turbo, baseline), and mozjpeg
// through sharp (--sharp DIR, where run.sh installed it with npm) both
// baseline with trellis quantization and progressive; Pillow at 50 and 75.
// Each output is scored by SSIM as above and by butteraugli (Debian's
// butteraugli, against the rounded reference; unless --no-butteraugli), and
// for each encoder the bytes it needs for Pillow's score at 75 and at 50
// are interpolated along its curve (log bytes), as a ratio to Pillow's.
#include "bmp2jpg.h"
#include "quality.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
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
elif mode == 'png':
    jobs = sys.argv[2:]
    for i in range(0, len(jobs), 2):
        Image.open(jobs[i]).save(jobs[i + 1], format='PNG')
        print('ok', flush=True)
elif mode == 'save':
    jobs = sys.argv[2:]
    for i in range(0, len(jobs), 3):
        Image.open(jobs[i]).save(jobs[i + 1], quality=int(jobs[i + 2]))
        print('ok', flush=True)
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

// mozjpeg through sharp (Node.js): reads "raw w h quality kind out" lines,
// kind "baseline" (trellis quantization, mozjpeg's tables and deringing, one
// scan) or "progressive" (sharp's mozjpeg preset), 4:2:0 both.
const char* kSharpScript = R"JS(
const sharp = require(process.argv[2]);
const fs = require('fs');
const lines = fs.readFileSync(0, 'utf8').split('\n').filter(l => l.length);
(async () => {
  for (const line of lines) {
    const [raw, w, h, q, kind, out] = line.split(' ');
    const input = sharp(fs.readFileSync(raw), {raw: {width: +w, height: +h, channels: 3}});
    const options = kind === 'progressive'
      ? {quality: +q, mozjpeg: true}
      : {quality: +q, trellisQuantisation: true, overshootDeringing: true,
         quantisationTable: 3, optimiseCoding: true, progressive: false};
    await input.jpeg(options).toFile(out);
  }
})().catch(e => { console.error(e); process.exit(1); });
)JS";

// The reference reduction rounded to 8 bits: the pixels every encoder gets
// in the comparison at equal quality, saved as a bitmap (Pillow, cjpeg, and
// the converter, which reads it back) and as raw RGB (sharp).
struct Reduced {
    int w = 0, h = 0;
    std::vector<unsigned char> bgr; // top row first
};

Reduced rounded(const bench::Rgb& ref)
{
    Reduced r;
    r.w = ref.w, r.h = ref.h;
    r.bgr.resize(ref.px.size());
    for (std::size_t i = 0; i < ref.px.size(); i += 3)
        for (int c = 0; c < 3; ++c)
            r.bgr[i + std::size_t(2 - c)] = static_cast<unsigned char>(
                std::clamp(std::lround(ref.px[i + std::size_t(c)]), 0L, 255L));
    return r;
}

void saveReduced(const bench::Rgb& ref, const fs::path& stem)
{
    const Reduced r = rounded(ref);
    const std::size_t stride = (std::size_t(r.w) * 3 + 3) / 4 * 4;
    std::vector<unsigned char> bmp(54 + stride * std::size_t(r.h), 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bmp[at + std::size_t(k)] = static_cast<unsigned char>(v >> (8 * k));
    };
    bmp[0] = 'B', bmp[1] = 'M';
    put32(2, std::uint32_t(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(r.w));
    put32(22, std::uint32_t(r.h));
    bmp[26] = 1, bmp[28] = 24;
    for (int y = 0; y < r.h; ++y)
        std::memcpy(&bmp[54 + stride * std::size_t(r.h - 1 - y)],
                    &r.bgr[std::size_t(y) * std::size_t(r.w) * 3], std::size_t(r.w) * 3);
    std::ofstream(stem.string() + ".bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
    std::vector<unsigned char> rgb(r.bgr.size());
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        rgb[i] = r.bgr[i + 2], rgb[i + 1] = r.bgr[i + 1], rgb[i + 2] = r.bgr[i];
    std::ofstream(stem.string() + ".rgb", std::ios::binary)
        .write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
}

// One encoder's output at one quality: its bytes and both scores.
struct Point {
    double bytes = NAN, ssim = NAN, butteraugli = NAN;
};

// The bytes `curve` (points by rising quality) needs to reach `target` on a
// score, interpolated along log bytes between the two qualities around it;
// NAN if the curve does not reach it.
double bytesAt(const std::vector<Point>& curve, double Point::*score, double target)
{
    for (std::size_t k = 1; k < curve.size(); ++k) {
        const Point &a = curve[k - 1], &b = curve[k];
        const double sa = a.*score, sb = b.*score;
        if (std::isnan(sa) || std::isnan(sb) || sa == sb)
            continue;
        if ((sa - target) * (sb - target) <= 0) {
            const double t = (target - sa) / (sb - sa);
            return std::exp(std::log(a.bytes) + t * (std::log(b.bytes) - std::log(a.bytes)));
        }
    }
    return NAN;
}

struct SameOptions {
    std::vector<int> qualities;
    bool butteraugli = true;
    fs::path sharpDir; // holds node_modules/sharp, or empty
};

// Every encoder on the same pixels (the reference reduction, rounded) at
// many qualities, scored by SSIM on luma against the unrounded reference
// and by butteraugli against the rounded one; then, for Pillow's points at
// qualities 75 and 50, the bytes each encoder needs for the same score, as
// a ratio to Pillow's bytes (geometric mean over the photos it reaches).
void compareOnTheSamePixels(const std::vector<Photo>& list,
                            const std::vector<std::vector<double>>& refs, const fs::path& work,
                            const std::string& python, const SameOptions& opt)
{
    std::vector<std::string> encoders = {"ours", "cjpeg"};
    const bool cjpeg = capture("cjpeg -version 2>&1").find("libjpeg-turbo") != std::string::npos;
    if (!cjpeg) {
        std::printf("cjpeg not found (apt-get install libjpeg-turbo-progs): left out\n");
        encoders.pop_back();
    }
    const bool sharp = !opt.sharpDir.empty() && fs::exists(opt.sharpDir / "node_modules" / "sharp");
    if (sharp) {
        encoders.push_back("moz-baseline");
        encoders.push_back("moz-progressive");
    } else {
        std::printf(
            "mozjpeg left out: sharp not installed (run.sh installs it with npm where "
            "npm is found)\n");
    }
    const bool butter = opt.butteraugli &&
                        capture("command -v butteraugli").find("butteraugli") != std::string::npos;
    if (opt.butteraugli && !butter)
        std::printf("butteraugli not found (apt-get install butteraugli): SSIM only\n");
    const std::vector<int>& qs = opt.qualities;
    auto file = [&](const Photo& p, const std::string& enc, int q) {
        return work / (p.name + ".same." + enc + ".q" + std::to_string(q) + ".jpg");
    };
    std::printf("\nThe same pixels for every encoder: encoding at qualities %d to %d ...\n",
                qs.front(), qs.back());
    std::fflush(stdout);
    {
        std::string png = python + " png", save = python + " save", moz;
        for (const Photo& p : list) {
            const fs::path stem = work / (p.name + ".reduced");
            png += " " + quoted(stem.string() + ".bmp") + " " + quoted(stem.string() + ".png");
            bench::Rgb rgb;
            bench::readBmp24(stem.string() + ".bmp", rgb);
            std::vector<unsigned char> bgr(rgb.px.size());
            for (std::size_t i = 0; i < bgr.size(); i += 3)
                for (int c = 0; c < 3; ++c)
                    bgr[i + std::size_t(2 - c)] =
                        static_cast<unsigned char>(rgb.px[i + std::size_t(c)]);
            for (int q : {50, 75})
                save += " " + quoted(stem.string() + ".bmp") + " " +
                        quoted(file(p, "pillow", q).string()) + " " + std::to_string(q);
            for (int q : qs) {
                BMP2JPGDepuisPixels(bgr.data(), std::ptrdiff_t(p.W) * 3, p.W, p.H, 3,
                                    file(p, "ours", q).c_str(), int16_t(q), int16_t(p.W),
                                    int16_t(p.H));
                if (cjpeg)
                    runTimed({"cjpeg", "-quality", std::to_string(q), "-optimize", "-outfile",
                              file(p, "cjpeg", q).string(), stem.string() + ".bmp"});
                for (const char* kind : {"baseline", "progressive"})
                    moz += stem.string() + ".rgb " + std::to_string(p.W) + " " +
                           std::to_string(p.H) + " " + std::to_string(q) + " " + kind + " " +
                           file(p, std::string("moz-") + kind, q).string() + "\n";
            }
        }
        capture(png);
        capture(save);
        if (sharp) {
            const fs::path js = work / "sharp_bench.js", jobs = work / "sharp_jobs.txt";
            std::ofstream(js) << kSharpScript;
            std::ofstream(jobs) << moz;
            capture("node " + quoted(js.string()) + " " +
                    quoted((opt.sharpDir / "node_modules" / "sharp").string()) + " < " +
                    quoted(jobs.string()));
        }
    }
    auto score = [&](const Photo& p, std::size_t i, const fs::path& jpeg) {
        Point pt;
        bench::Rgb o;
        if (!fs::exists(jpeg) || !bench::readJpeg(jpeg, o) || o.w != p.W || o.h != p.H)
            return pt;
        pt.bytes = double(fs::file_size(jpeg));
        pt.ssim = bench::ssim(refs[i], bench::luma(o), p.W, p.H);
        if (butter) {
            const std::string out =
                capture("butteraugli " + quoted((work / (p.name + ".reduced.png")).string()) + " " +
                        quoted(jpeg.string()) + " 2>/dev/null");
            pt.butteraugli = out.empty() ? NAN : std::atof(out.c_str());
        }
        return pt;
    };
    std::printf("Scoring (SSIM%s) ...\n", butter ? " and butteraugli" : "");
    std::fflush(stdout);
    // curves[encoder][photo][quality index]; pillow[q 50 / 75][photo]
    std::map<std::string, std::vector<std::vector<Point>>> curves;
    std::vector<Point> pillow[2];
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Photo& p = list[i];
        for (int k = 0; k < 2; ++k)
            pillow[k].push_back(score(p, i, file(p, "pillow", k ? 75 : 50)));
        for (const std::string& e : encoders) {
            curves[e].emplace_back();
            for (int q : qs)
                curves[e][i].push_back(score(p, i, file(p, e, q)));
        }
    }
    std::printf(
        "\nBytes at equal quality, as a ratio to Pillow's bytes at its quality 75 and 50 (the "
        "same pixels; geometric mean over the photos each curve reaches)\n");
    std::printf("%-16s | %12s %12s | %12s %12s\n", "encoder", "SSIM, q75", "butter, q75",
                "SSIM, q50", "butter, q50");
    for (const std::string& e : encoders) {
        std::printf("%-16s |", e.c_str());
        for (int k : {1, 0})
            for (double Point::*m : {&Point::ssim, &Point::butteraugli}) {
                double logSum = 0;
                int n = 0;
                for (std::size_t i = 0; i < list.size(); ++i) {
                    const double b = bytesAt(curves[e][i], m, pillow[k][i].*m);
                    if (!std::isnan(b))
                        logSum += std::log(b / pillow[k][i].bytes), ++n;
                }
                if (n > 0)
                    std::printf(" %7.3f (%2d)", std::exp(logSum / n), n);
                else
                    std::printf(" %12s", "-");
            }
        std::printf("\n");
    }
    std::printf("(n): the photos, of %d, whose curve reaches Pillow's score\n", int(list.size()));
    std::printf(
        "\nOurs, photo by photo: Pillow's scores and bytes at q75, and our bytes for them\n");
    for (std::size_t i = 0; i < list.size(); ++i)
        std::printf(
            "%-36s SSIM %.5f butteraugli %6.3f %7.0f bytes | x %.3f x %.3f\n", list[i].name.c_str(),
            pillow[1][i].ssim, pillow[1][i].butteraugli, pillow[1][i].bytes,
            bytesAt(curves["ours"][i], &Point::ssim, pillow[1][i].ssim) / pillow[1][i].bytes,
            bytesAt(curves["ours"][i], &Point::butteraugli, pillow[1][i].butteraugli) /
                pillow[1][i].bytes);
}

} // namespace

int main(int argc, char** argv)
{
    fs::path photos = BENCH_PHOTOS_DIR;
    int runs = 5;
    std::string only;
    std::string workParent = "/tmp";
    bool samePixels = true;
    SameOptions same;
    for (int q = 35; q <= 95; q += 5)
        same.qualities.push_back(q);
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
        else if (a == "--no-same-pixels")
            samePixels = false;
        else if (a == "--no-butteraugli")
            same.butteraugli = false;
        else if (a == "--sharp" && i + 1 < argc)
            same.sharpDir = argv[++i]; // the folder npm installed sharp into
        else if (a == "--qualities" && i + 1 < argc) {
            same.qualities.clear();
            std::istringstream list(argv[++i]);
            for (std::string q; std::getline(list, q, ',');)
                same.qualities.push_back(std::atoi(q.c_str()));
            std::sort(same.qualities.begin(), same.qualities.end());
        } else {
            std::fprintf(
                stderr,
                "usage: converter_bench [--photos DIR] [--runs N] [--only ours,pillow,...] "
                "[--work DIR] [--no-same-pixels] [--no-butteraugli] [--sharp DIR] "
                "[--qualities 40,50,...]\n");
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

    // Quality and size of every output.
    std::map<std::string, std::vector<Measure>> at75;
    for (const char* t : kTools)
        at75[t].assign(list.size(), Measure{});
    std::vector<std::vector<double>> refs(list.size());
    std::printf("Computing the double-precision references and SSIM ...\n");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Photo& p = list[i];
        bench::Rgb full;
        if (!bench::readBmp24(p.bmp, full))
            continue;
        const bench::Rgb ref = bench::lanczosReference(full, p.W, p.H);
        refs[i] = bench::luma(ref);
        const std::vector<double>& refY = refs[i];
        for (const char* t : kTools)
            at75[t][i] = measure(out(p, t), refY, p.W, p.H);
        if (samePixels)
            saveReduced(ref, work / (p.name + ".reduced"));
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

    if (samePixels)
        compareOnTheSamePixels(list, refs, work, python, same);

    std::printf(
        "\nTargets at quality 75: time ours/pillow %.3f (<= 0.4), SSIM ours - pillow %+.5f "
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
