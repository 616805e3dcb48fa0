// The pass benchmark's sharp peer: the same reductions in one process, one
// photo after another, each awaited before the next.
//
// Reads a list of jobs, one a line: source, output, width, height, quality,
// separated by tabs. Each photo is turned upright (its Exif orientation),
// resized to exactly the target size (sharp shrinks a JPEG on load) and
// saved as a JPEG with mozjpeg. Prints the seconds the jobs took, Node's
// start and the module's load left out.
//
//   node sharp_pass.js JOBS
// sharp is installed by the bench into this folder: npm install sharp
const fs = require("fs");
const sharp = require("sharp");

async function main() {
  const jobs = fs
    .readFileSync(process.argv[2], "utf8")
    .split("\n")
    .filter((l) => l.length > 0)
    .map((l) => l.split("\t"));
  const start = process.hrtime.bigint();
  for (const [source, output, width, height, quality] of jobs) {
    await sharp(source)
      .rotate()
      .resize(Number(width), Number(height), { fit: "fill" })
      .jpeg({ quality: Number(quality), mozjpeg: true })
      .toFile(output);
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(seconds.toFixed(6));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
