// Measures how surely the engine's recordings carry watermark texts: for every rate and programme kind, random
// texts of a given length are rendered through the engine's public interface (one spatialised source playing the
// material from a random place, so that the decoder's excerpt starts at a random point of the message), written to
// a WAV file and decoded. Prints found / tried per rate, kind and length, and how the excerpt's start spread over
// the message's round (QIM copy then SVD copy). Each programme is played at the level that makes the engine's
// output peak at --peak dBFS (default -3), as a host masters its mix.
//
//   watermark_sweep --material DIR [--rates 8000,16000,...] [--kinds speech,music,noise] [--texts N]
//                   [--offsets 0,1] [--frame SAMPLES] [--jobs J] [--seed S] [--peak DBFS] [--keep DIR]
//
//   watermark_sweep --decode-list FILE [--jobs J]
//
// --offsets are added to the engine's longest text at each rate (0: at the limit, 1: one character more; a
// negative offset measures shorter texts). The material is made by make_material.sh. --keep writes every render
// (float WAV) and a list "<file> <text> <code>" for later round trips through codecs; --decode-list decodes the
// files such a list names (after such a round trip) and prints found / tried.
#include <engine_api/tavo_numa_engine.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "entry/decode_entry.h"
#include "entry/decode_threads.h"
#include "spatial_scene/wav_files.h"
#include "sweep_render.h"
#include "utility/watermark/watermark_format.h"

namespace {

constexpr size_t kPhaseBins = 10;
constexpr size_t kComparedRenders = 2;

struct Options {
    std::string material;
    std::vector<uint32_t> rates = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 192000};
    std::vector<std::string> kinds = {"speech", "music", "noise"};
    std::vector<int> offsets = {0, 1};
    size_t texts = 30;
    uint32_t frame = 1024;
    unsigned jobs = 3;
    uint64_t seed = 1;
    std::string keep;
    std::string decodeList;
    float peakDb = -3.0f;
};

template <typename T>
std::vector<T> splitList(const std::string& text) {
    std::vector<T> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        std::stringstream one(item);
        T v{};
        one >> v;
        out.push_back(v);
    }
    return out;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--material") o.material = v;
        else if (a == "--rates") o.rates = splitList<uint32_t>(v);
        else if (a == "--kinds") o.kinds = splitList<std::string>(v);
        else if (a == "--offsets") o.offsets = splitList<int>(v);
        else if (a == "--texts") o.texts = std::stoul(v);
        else if (a == "--frame") o.frame = static_cast<uint32_t>(std::stoul(v));
        else if (a == "--jobs") o.jobs = static_cast<unsigned>(std::stoul(v));
        else if (a == "--seed") o.seed = std::stoull(v);
        else if (a == "--keep") o.keep = v;
        else if (a == "--decode-list") o.decodeList = v;
        else if (a == "--peak") o.peakDb = std::stof(v);
        else return false;
    }
    return argc % 2 == 1 && (!o.material.empty() || !o.decodeList.empty()) && o.jobs > 0;
}

struct Trial {
    uint32_t rate;
    std::string kind;
    int offset;
    size_t index;
};

struct Tally {
    size_t found = 0, tried = 0;
    size_t length = 0;
    std::vector<size_t> phases = std::vector<size_t>(kPhaseBins, 0);
    std::vector<size_t> missedPhases = std::vector<size_t>(kPhaseBins, 0);
    double decodeSeconds = 0.0;
    size_t compared = 0, identical = 0;  // renders marked both by the engine and by its writer alone
};

// Decodes every "<file> <text> ..." line of `listPath`; prints the misses and found / tried.
int decodeList(const Options& o, std::FILE* report) {
    std::FILE* list = std::fopen(o.decodeList.c_str(), "r");
    if (list == nullptr) return 1;
    std::vector<std::pair<std::string, std::string>> items;
    char file[4096], text[256];
    while (std::fscanf(list, "%4095s %255s%*[^\n]", file, text) == 2) items.emplace_back(file, text);
    std::fclose(list);
    std::atomic<size_t> next{0}, found{0};
    std::mutex lock;
    auto work = [&] {
        for (size_t k; (k = next.fetch_add(1)) < items.size();) {
            float seconds = 0.0f;
            const int code = kestrum::decodeEntry(items[k].second.c_str(), items[k].first.c_str(), &seconds);
            if (code == 1) {
                ++found;
            } else {
                std::lock_guard<std::mutex> g(lock);
                std::fprintf(report, "missed %s %s (code %d)\n", items[k].first.c_str(), items[k].second.c_str(), code);
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned j = 0; j < o.jobs; ++j) pool.emplace_back(work);
    for (auto& th : pool) th.join();
    std::fprintf(report, "found %zu/%zu\n", found.load(), items.size());
    std::fflush(report);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: watermark_sweep --material DIR [--rates R,..] [--kinds K,..] [--texts N] "
                             "[--offsets O,..] [--frame SAMPLES] [--jobs J] [--seed S] [--keep DIR]\n");
        return 2;
    }
    // The decoder reports on standard output; the sweep's own lines go to a copy of it taken first.
    std::FILE* report = fdopen(dup(1), "w");
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    kestrum::setDecodeThreads(1);  // one decode per job: the jobs run side by side
    if (!o.decodeList.empty()) return decodeList(o, report);

    std::map<std::string, std::vector<float>> material;
    for (const uint32_t rate : o.rates) {
        for (const std::string& kind : o.kinds) {
            scene::Recording rec;
            std::string error;
            const std::string path = o.material + "/" + kind + "_" + std::to_string(rate) + ".wav";
            if (!scene::readRecording(path, rec, error) || rec.channels != 1 || rec.rate != rate) {
                std::fprintf(stderr, "watermark_sweep: %s: %s\n", path.c_str(), error.empty() ? "not mono at its rate" : error.c_str());
                return 1;
            }
            material[kind + std::to_string(rate)] = std::move(rec.samples);
        }
    }

    // Each programme plays at the level a host would master it to: peaks at --peak dBFS where the trials place it
    // loudest (closest, at one side), measured once per rate and kind; elsewhere it is quieter and never clips.
    std::map<std::string, float> gains;
    for (const uint32_t rate : o.rates) {
        for (const std::string& kind : o.kinds) {
            wmsweep::RenderRequest probe;
            probe.rate = rate;
            probe.frameLen = o.frame;
            probe.material = &material[kind + std::to_string(rate)];
            probe.distance = 1.0f;
            probe.azimuthDeg = 90.0f;
            gains[kind + std::to_string(rate)] = wmsweep::gainForPeak(probe, o.peakDb);
        }
    }

    std::vector<Trial> trials;
    for (const uint32_t rate : o.rates)
        for (const std::string& kind : o.kinds)
            for (const int offset : o.offsets)
                for (size_t t = 0; t < o.texts; ++t) trials.push_back({rate, kind, offset, t});

    std::map<std::string, Tally> tallies;
    std::mutex lock;
    std::atomic<size_t> next{0};
    size_t done = 0;  // under `lock`
    std::FILE* kept = o.keep.empty() ? nullptr : std::fopen((o.keep + "/renders.txt").c_str(), "w");
    auto work = [&](unsigned job) {
        const std::string path = "/tmp/watermark_sweep_" + std::to_string(getpid()) + "_" + std::to_string(job) + ".wav";
        for (size_t k; (k = next.fetch_add(1)) < trials.size();) {
            const Trial& t = trials[k];
            const long limit = tavonuma::longestWatermarkText(t.rate);
            const long length = limit + t.offset;
            if (length < 1) continue;
            std::mt19937_64 rng(o.seed * 1000003u + t.rate * 7919u + std::hash<std::string>{}(t.kind) +
                                static_cast<uint64_t>(t.offset + 100) * 104729u + t.index);
            const std::vector<float>& m = material[t.kind + std::to_string(t.rate)];
            // The message's round: a QIM copy then an SVD copy, one chip per watermark frame.
            wmsweep::RenderRequest req;
            req.rate = t.rate;
            req.frameLen = o.frame;
            req.text = wmsweep::randomText(static_cast<size_t>(length), rng);
            req.material = &m;
            req.materialOffset = static_cast<size_t>(rng() % m.size());
            req.gainDb = gains[t.kind + std::to_string(t.rate)];
            // Five seconds and a random part of the message's round.
            const size_t round = 2 * utils::wm::CODE_LENGTH * static_cast<size_t>(length) *
                                 tolv::util::wm::frameLengthAt(t.rate);
            req.leadFrames = 5 * static_cast<size_t>(t.rate) + static_cast<size_t>(rng() % round);
            req.azimuthDeg = static_cast<float>(rng() % 360);
            req.distance = 1.0f + static_cast<float>(rng() % 100) / 50.0f;
            // The programme unmarked, then marked: by the engine itself for a text it writes, else by its writer
            // on the unmarked render, as the engine's last stage would mark it. A few renders at the limit check
            // that both ways give the same samples.
            const std::string text = req.text;
            req.text.clear();
            const wmsweep::Render plain = wmsweep::renderTrial(req);
            const size_t blocks = plain.stereo.size() / (2 * static_cast<size_t>(o.frame));
            std::vector<float> marked;
            bool compared = false, same = false;
            if (length <= limit) {
                req.text = text;
                marked = wmsweep::renderTrial(req, blocks).stereo;
                if (t.index < kComparedRenders) {
                    compared = true;
                    same = marked == wmsweep::markAsTheEngine(plain.stereo, t.rate, o.frame, text);
                }
            } else {
                marked = wmsweep::markAsTheEngine(plain.stereo, t.rate, o.frame, text);
            }
            std::string error;
            const std::string file = o.keep.empty() ? path
                                                    : o.keep + "/" + t.kind + "_" + std::to_string(t.rate) + "_" +
                                                          std::to_string(length) + "_" + std::to_string(t.index) + ".wav";
            if (marked.empty() || !scene::writeFloatWav(file, marked, 2, t.rate, error)) {
                std::fprintf(stderr, "watermark_sweep: render at %u Hz failed %s\n", t.rate, error.c_str());
                continue;
            }
            const size_t excerptStart = wmsweep::excerptStartFrame(marked, t.rate);
            float seconds = 0.0f;
            const int code = kestrum::decodeEntry(text.c_str(), file.c_str(), &seconds);
            const size_t bin = (excerptStart % round) * kPhaseBins / round;
            std::lock_guard<std::mutex> g(lock);
            Tally& tally = tallies[std::to_string(t.rate) + " " + t.kind + " " + std::to_string(length)];
            tally.length = static_cast<size_t>(length);
            ++tally.tried;
            tally.found += code == 1 ? 1 : 0;
            ++tally.phases[bin];
            if (code != 1) ++tally.missedPhases[bin];
            tally.decodeSeconds += seconds;
            if (compared) {
                ++tally.compared;
                tally.identical += same ? 1 : 0;
            }
            if (kept != nullptr) std::fprintf(kept, "%s %s %d\n", file.c_str(), text.c_str(), code);
            if (++done % 100 == 0) std::fprintf(stderr, "%zu of %zu trials\n", done, trials.size());
        }
        std::remove(path.c_str());
    };
    std::vector<std::thread> pool;
    for (unsigned j = 0; j < o.jobs; ++j) pool.emplace_back(work, j);
    for (auto& th : pool) th.join();
    if (kept != nullptr) std::fclose(kept);

    std::fprintf(report, "rate kind length found/tried phases(excerpt start per tenth of the round) misses-per-tenth "
                         "mean-decode-s engine=writer\n");
    for (const uint32_t rate : o.rates) {
        for (const std::string& kind : o.kinds) {
            for (const int offset : o.offsets) {
                const long length = static_cast<long>(tavonuma::longestWatermarkText(rate)) + offset;
                const auto it = tallies.find(std::to_string(rate) + " " + kind + " " + std::to_string(length));
                if (it == tallies.end()) continue;
                const Tally& t = it->second;
                std::string phases, missed;
                for (size_t b = 0; b < kPhaseBins; ++b) {
                    phases += (b ? "," : "") + std::to_string(t.phases[b]);
                    missed += (b ? "," : "") + std::to_string(t.missedPhases[b]);
                }
                std::fprintf(report, "%u %s %zu %zu/%zu [%s] [%s] %.2f %zu/%zu\n", rate, kind.c_str(), t.length, t.found,
                             t.tried, phases.c_str(), missed.c_str(), t.decodeSeconds / static_cast<double>(t.tried),
                             t.identical, t.compared);
            }
        }
    }
    std::fflush(report);
    return 0;
}
