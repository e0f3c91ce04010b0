// Tells why a text is or is not found: renders random texts through the engine as watermark_sweep does (one
// programme kind, one rate) and accounts for every watermark frame of the decoder's excerpt: left unmarked by the
// writer (the render with and without the text agree), tonal by the writer's concentration test, too quiet, and,
// for the marked frames, how many chips a reader of the known frame grid gets wrong. Per character of the text it
// prints the marked frames (of 35) of every copy whose message the decoder can confirm, so a character that every
// copy loses shows as a column of small numbers.
//
//   watermark_frames --material DIR --kind KIND --rate RATE [--texts N] [--length L] [--seed S] [--peak DBFS]
//
// --length defaults to the engine's longest text at the rate; a longer text is marked by the writer alone.
#include <engine_api/tavo_numa_engine.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "entry/decode_entry.h"
#include "entry/decode_threads.h"
#include "filters/watermark.h"
#include "spatial_scene/wav_files.h"
#include "sweep_render.h"
#include "utility/dct/fdct.h"
#include "utility/watermark/database.h"
#include "utility/watermark/watermark_format.h"
#include "watermark_chip_reader.h"

namespace {

struct Options {
    std::string material, kind;
    uint32_t rate = 48000;
    size_t texts = 10;
    size_t length = 0;
    uint64_t seed = 1;
    float peakDb = -3.0f;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--material") o.material = v;
        else if (a == "--kind") o.kind = v;
        else if (a == "--rate") o.rate = static_cast<uint32_t>(std::stoul(v));
        else if (a == "--texts") o.texts = std::stoul(v);
        else if (a == "--length") o.length = std::stoul(v);
        else if (a == "--seed") o.seed = std::stoull(v);
        else if (a == "--peak") o.peakDb = std::stof(v);
        else return false;
    }
    return argc % 2 == 1 && !o.material.empty() && !o.kind.empty() &&
           tolv::util::wm::frameLengthAt(o.rate) != 0;
}

bool framesDiffer(const std::vector<float>& a, const std::vector<float>& b, size_t frame, uint32_t n) {
    for (size_t i = 2 * frame * n; i < 2 * (frame + 1) * n; ++i) {
        if (a[i] != b[i]) return true;
    }
    return false;
}

struct FrameCounts {
    size_t frames = 0, unmarked = 0, tonal = 0, quiet = 0;
    size_t qim = 0, qimWrong = 0, qimUndecided = 0, svd = 0, svdWrong = 0;
};

double percent(size_t part, size_t whole) { return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / whole; }

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: watermark_frames --material DIR --kind KIND --rate RATE [--texts N] "
                             "[--length L] [--seed S] [--peak DBFS]\n");
        return 2;
    }
    std::FILE* report = fdopen(dup(1), "w");
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);  // the decoder's own trace
    kestrum::setDecodeThreads(1);

    scene::Recording rec;
    std::string error;
    const std::string path = o.material + "/" + o.kind + "_" + std::to_string(o.rate) + ".wav";
    if (!scene::readRecording(path, rec, error) || rec.channels != 1 || rec.rate != o.rate || rec.samples.empty()) {
        std::fprintf(stderr, "watermark_frames: %s: %s\n", path.c_str(), error.empty() ? "not mono at its rate" : error.c_str());
        return 1;
    }
    const std::vector<float>& m = rec.samples;
    constexpr uint32_t kBlock = 1024;
    const uint32_t n = tolv::util::wm::frameLengthAt(o.rate);
    const float tonalRatio = tolv::filters::SKIP_PARAMETER.at(o.rate);
    const size_t limit = tavonuma::longestWatermarkText(o.rate);
    const size_t length = o.length != 0 ? o.length : limit;

    wmsweep::RenderRequest req;
    req.rate = o.rate;
    req.frameLen = kBlock;
    req.material = &m;
    req.distance = 1.0f;
    req.azimuthDeg = 90.0f;
    req.gainDb = wmsweep::gainForPeak(req, o.peakDb);

    tolv::util::fdct::FDct dct;
    std::vector<float> x0(n), x1(n), s0, s1, sum(n);
    size_t found = 0;
    const std::string file = "/tmp/watermark_frames_" + std::to_string(getpid()) + ".wav";
    for (size_t t = 0; t < o.texts; ++t) {
        std::mt19937_64 rng(o.seed * 1000003u + o.rate * 7919u + t);
        const std::string text = wmsweep::randomText(length, rng);
        const std::vector<utils::wm::WatermarkCode> codes = utils::wm::getWatermarkCodes(text);
        const size_t message = codes.size() * utils::wm::CODE_LENGTH;
        req.materialOffset = static_cast<size_t>(rng() % m.size());
        req.leadFrames = 5 * static_cast<size_t>(o.rate) + static_cast<size_t>(rng() % (2 * message * n));
        req.azimuthDeg = static_cast<float>(rng() % 360);
        req.distance = 1.0f + static_cast<float>(rng() % 100) / 50.0f;
        req.text.clear();
        const wmsweep::Render plain = wmsweep::renderTrial(req);
        const size_t blocks = plain.stereo.size() / (2 * static_cast<size_t>(kBlock));
        std::vector<float> marked;
        if (length <= limit) {
            req.text = text;
            marked = wmsweep::renderTrial(req, blocks).stereo;
        } else {
            marked = wmsweep::markAsTheEngine(plain.stereo, o.rate, kBlock, text);
        }
        if (marked.size() != plain.stereo.size() || !scene::writeFloatWav(file, marked, 2, o.rate, error)) {
            std::fprintf(stderr, "watermark_frames: render failed %s\n", error.c_str());
            return 1;
        }
        float seconds = 0.0f;
        const int code = kestrum::decodeEntry(text.c_str(), file.c_str(), &seconds);
        found += code == 1 ? 1 : 0;

        // The excerpt's whole frames on the writer's grid, which starts with the render.
        const size_t start = wmsweep::excerptStartFrame(marked, o.rate);
        const size_t first = (start + n - 1) / n;
        const size_t end = std::min((start + 10 * static_cast<size_t>(o.rate)) / n, marked.size() / (2 * n));
        FrameCounts c;
        for (size_t f = first; f < end; ++f) {
            ++c.frames;
            float peak = 0.0f;
            for (uint32_t i = 0; i < n; ++i) {
                x0[i] = plain.stereo[2 * (f * n + i)];
                x1[i] = plain.stereo[2 * (f * n + i) + 1];
                peak = std::max(peak, std::fabs(x0[i] + x1[i]));
            }
            s0 = dct.dctfft(x0, n);
            s1 = dct.dctfft(x1, n);
            for (float& v : s0) v = std::fabs(v);
            for (float& v : s1) v = std::fabs(v);
            c.tonal += tolv::filters::Watermark::getFreqConcentratedRatio(x0, x1, s0, s1) > tonalRatio ? 1 : 0;
            c.quiet += peak < tolv::filters::Watermark::EMBED_THRESHOLD ? 1 : 0;
            if (!framesDiffer(marked, plain.stereo, f, n)) {
                ++c.unmarked;
                continue;
            }
            const size_t position = f % message;
            const float chip = codes[position / utils::wm::CODE_LENGTH][position % utils::wm::CODE_LENGTH];
            for (uint32_t i = 0; i < n; ++i) sum[i] = marked[2 * (f * n + i)] + marked[2 * (f * n + i) + 1];
            const std::vector<float> spectrum = dct.dctfft(sum, n);
            if ((f / message) % 2 == 0) {
                const float read = wmtest::readQimChip(spectrum);
                ++c.qim;
                c.qimUndecided += read == 0.0f ? 1 : 0;
                c.qimWrong += read != 0.0f && read != chip ? 1 : 0;
            } else {
                ++c.svd;
                c.svdWrong += wmtest::readSvdChip(spectrum) != chip ? 1 : 0;
            }
        }
        // Copies the decoder can confirm: the character lies in the excerpt, and a message length of the excerpt
        // follows the end of its message (which may have begun before the excerpt).
        std::string columns;
        size_t weakest = utils::wm::CODE_LENGTH;
        for (size_t k = 0; k < codes.size(); ++k) {
            size_t best = 0;
            columns += k == 0 ? "" : " |";
            for (size_t copy = first / message * message; copy + 2 * message <= end; copy += message) {
                if (copy + k * utils::wm::CODE_LENGTH < first) continue;
                size_t carried = 0;
                for (size_t f = copy + k * utils::wm::CODE_LENGTH; f < copy + (k + 1) * utils::wm::CODE_LENGTH; ++f)
                    carried += framesDiffer(marked, plain.stereo, f, n) ? 1 : 0;
                best = std::max(best, carried);
                columns += " " + std::to_string(carried);
            }
            weakest = std::min(weakest, best);
        }
        std::fprintf(report,
                     "%s code %d: %zu frames, unmarked %.1f %%, tonal %.1f %%, quiet %.1f %%; wrong chips QIM %.1f %% "
                     "(undecided %.1f %%), SVD %.1f %%; weakest character's best copy %zu/35; copies:%s\n",
                     text.c_str(), code, c.frames, percent(c.unmarked, c.frames), percent(c.tonal, c.frames),
                     percent(c.quiet, c.frames), percent(c.qimWrong, c.qim), percent(c.qimUndecided, c.qim),
                     percent(c.svdWrong, c.svd), weakest, columns.c_str());
        std::fflush(report);
    }
    std::remove(file.c_str());
    std::fprintf(report, "%u Hz %s, %zu characters: found %zu/%zu\n", o.rate, o.kind.c_str(), length, found, o.texts);
    return 0;
}
