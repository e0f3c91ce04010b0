// The main job of the product, end to end: a host renders a moving scene through the engine (tavonuma::createEngine
// and the engine's public headers only), streams the binaural result into a WAV file block by block, then asks the
// decoder library whether the recording carries the listener's watermark text, and whether it carries another
// text. It prints both verdicts and the render's real-time load, and exits with 0 only when the right text is
// found and the other one is not.
//
// Every run either does that or stops with a one-line reason: exit 2 for what would leave the decoder less than a
// whole excerpt or cannot be written or read back (bad options, a rate or frame length the engine does not take, an
// --out path that cannot be created, that names no regular file the decoder could read back, such as a named pipe
// or a device, or that is the same file as a --source, a source that cannot be read, a scene shorter than the ten
// seconds the decoder reads, one too long for a WAV file's 32-bit sizes, a source recording without samples, a
// recording whose loudest sample lies too close to its end or that cannot be read back), exit 1 when memory runs
// out, a write fails part-way (the system's reason named, the file at the path left as it was: the recording is
// written beside it and takes its place only when whole), the decoder refuses the recording (it prints its reason,
// such as too little memory for its work, on standard output), or a verdict is not the expected one. No check
// blocks: a named pipe is refused without being opened. The scene's last five seconds are a quieter lead-out, so
// that the generated scene's loudest sample, from which the decoder counts its excerpt, lies before them
// (scene.cpp). An option given twice takes its last value, but --source, which adds a recording each time.
//
//   spatial_scene [--text TEXT] [--out FILE.wav] [--rate HZ] [--frame SAMPLES] [--seconds S]
//                 [--source FILE.wav]...
#include <engine_api/tavo_numa_engine.h>
#include <kestrum_dll.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine_rates.h"
#include "float_wav_header.h"
#include "out_path.h"
#include "scene.h"
#include "source_signals.h"
#include "usage_text.h"
#include "verdicts.h"
#include "wav_files.h"

namespace {

// The longest scene the options take (at 192 kHz a WAV file's sizes hold less: checked once the rate is known).
constexpr double kLongestSeconds = 3600.0;

struct Options {
    std::string text = "Z3NTAR0";
    std::string out = "spatial_scene.wav";
    uint32_t rate = 48000;
    uint32_t frame = 1024;
    double seconds = 20.0;
    std::vector<std::string> sources;
};

// The usage text (usage.txt, shared with scripts/run-example.sh) with the program's name and its own --out default.
void usage(std::FILE* to) {
    std::string text = kUsageText;
    const auto fill = [&text](const std::string& mark, const std::string& value) {
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    };
    fill("@PROGRAM@", "spatial_scene");
    fill("@OUT@", Options{}.out);
    std::fputs(text.c_str(), to);
}

bool isOption(const std::string& arg) {
    for (const char* option : {"--text", "--out", "--rate", "--frame", "--seconds", "--source"})
        if (arg == option) return true;
    return false;
}

// "voice, arpeggio, drums and bass": the sources in the order --source gives their recordings.
std::string sourceNameList() {
    std::string list;
    for (size_t i = 0; i < scene::Scene::kSourceCount; ++i) {
        if (i > 0) list += i + 1 == scene::Scene::kSourceCount ? " and " : ", ";
        list += scene::Scene::kSourceNames[i];
    }
    return list;
}

// Whether `text` is a number in decimal digits, with a fraction after a point when `fraction` allows it: no sign,
// space, exponent, hexadecimal or octal form, nor anything after it ("20", "12.5", "010" is ten).
bool isDecimal(const char* text, bool fraction) {
    const char* at = text;
    while (*at >= '0' && *at <= '9') ++at;
    if (at == text) return false;
    if (fraction && *at == '.') {
        const char* digits = ++at;
        while (*at >= '0' && *at <= '9') ++at;
        if (at == digits) return false;
    }
    return *at == '\0';
}

// The value of a decimal number (isDecimal), infinite when it is too large for a double.
double decimalValue(const char* text) {
    double value = 0.0;
    const char* end = text + std::strlen(text);
    if (std::from_chars(text, end, value, std::chars_format::fixed).ec == std::errc::result_out_of_range)
        return INFINITY;
    return value;
}

// What a numeric option was given last, and the value it takes.
struct NumberGiven {
    const char* option;
    const char* text = nullptr;  // the last value given; null when the option was not given
    bool fraction;               // whether the number may have a fraction (--seconds)
};

// 0 when the options are usable, otherwise the exit code (2 for a usage error, 0 after --help). Every option takes
// the last value given, but --source, which names one recording each time; each value is checked for its form
// (a decimal number, a path that is not empty) where it stands, and the value that counts against its limits.
int parseOptions(int argc, char** argv, Options& o, bool& stop) {
    stop = true;
    NumberGiven rate{"--rate", nullptr, false}, frame{"--frame", nullptr, false}, seconds{"--seconds", nullptr, true};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        // Every option but --help takes a value: a word that is none of them is named as unknown, not as one
        // whose value is missing.
        if (!isOption(arg)) {
            std::fprintf(stderr, "spatial_scene: unknown option %s (--help lists the options)\n", arg.c_str());
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "spatial_scene: %s needs a value (--help lists the options)\n", arg.c_str());
            return 2;
        }
        const char* value = argv[++i];
        if ((arg == "--out" || arg == "--source") && *value == '\0') {
            std::fprintf(stderr, "spatial_scene: %s names no file: the path is empty\n", arg.c_str());
            return 2;
        }
        if (arg == "--text") {
            o.text = value;
        } else if (arg == "--out") {
            o.out = value;
        } else if (arg == "--source") {
            if (o.sources.size() == scene::Scene::kSourceCount) {
                std::fprintf(stderr, "spatial_scene: --source %s is one too many: the scene plays %zu sources (%s)\n",
                             value, scene::Scene::kSourceCount, sourceNameList().c_str());
                return 2;
            }
            o.sources.push_back(value);
        } else {
            NumberGiven& number = arg == "--rate" ? rate : arg == "--frame" ? frame : seconds;
            if (!isDecimal(value, number.fraction)) {
                // One line, not the usage: a caller that wraps the program (scripts/run-example.sh) has defaults
                // of its own, which the program's usage would contradict.
                std::fprintf(stderr, "spatial_scene: %s \"%s\" is not a %s (--help lists the options)\n", arg.c_str(),
                             value,
                             number.fraction ? "decimal number: digits, and a fraction after a point if need be"
                                             : "whole decimal number: digits only");
                return 2;
            }
            number.text = value;
        }
    }
    const auto outOfRange = [](const NumberGiven& number) {
        std::fprintf(stderr, "spatial_scene: cannot use %s %s (--help lists the options)\n", number.option,
                     number.text);
        return 2;
    };
    for (NumberGiven* whole : {&rate, &frame}) {
        if (!whole->text) continue;
        const double value = decimalValue(whole->text);
        if (value < 1 || value > 1e6) return outOfRange(*whole);
        (whole == &rate ? o.rate : o.frame) = static_cast<uint32_t>(value);
    }
    if (seconds.text) {
        o.seconds = decimalValue(seconds.text);
        if (o.seconds > kLongestSeconds) return outOfRange(seconds);
        if (o.seconds < static_cast<double>(scene::kDecoderExcerptSeconds)) {
            std::fprintf(stderr,
                         "spatial_scene: --seconds %s is too short: the decoder reads %llu seconds of a "
                         "recording, so the scene must last at least %llu s\n",
                         seconds.text, static_cast<unsigned long long>(scene::kDecoderExcerptSeconds),
                         static_cast<unsigned long long>(scene::kDecoderExcerptSeconds));
            return 2;
        }
    }
    // Without the rates named, a mistaken rate would be reported as a frame length the engine does not take.
    if (scene::blockUnitAt(o.rate) == 0) {
        std::fprintf(stderr, "spatial_scene: the engine takes no rate of %u Hz, only %s Hz\n", o.rate,
                     scene::engineRateList().c_str());
        return 2;
    }
    // The decoder reads 0-9 and A-Z; letters count in either case.
    std::transform(o.text.begin(), o.text.end(), o.text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    const bool textValid = !o.text.empty() && std::all_of(o.text.begin(), o.text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    });
    if (!textValid) {
        std::fprintf(stderr, "spatial_scene: the watermark text must be made of 0-9 and A-Z only\n");
        return 2;
    }
    // The engine would pass a longer text unmarked; the recording would carry nothing.
    const uint32_t longest = tavonuma::longestWatermarkText(o.rate);
    if (o.text.size() > longest) {
        std::fprintf(stderr,
                     "spatial_scene: the watermark text has %zu characters, but at %u Hz the engine writes texts of "
                     "at most %u characters\n",
                     o.text.size(), o.rate, longest);
        return 2;
    }
    stop = false;
    return 0;
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double decibels(double v) { return v > 0.0 ? 20.0 * std::log10(v) : -INFINITY; }

using scene::Verdict;

// The verdict of the decoder for `text`, against `expected`; Refused when the decoder did not search the recording
// (it printed its reason on standard output).
Verdict decodeAndReport(const std::string& text, const std::string& path, bool expected) {
    float seconds = 0.0f;
    std::fflush(stdout);
    const int code = startDecode(text.c_str(), path.c_str(), &seconds);
    std::fflush(stdout);
    if (code != KESTRUM_DETECTED && code != KESTRUM_NOT_DETECTED) {
        // The text and the path were checked before, so the refusal is about the recording (too little memory for
        // the decoder's work beside it, say).
        std::printf("verdict for \"%s\": refused by the decoder (code %d%s)\n", text.c_str(), code,
                    code == KESTRUM_CANNOT_OPEN ? ": the audio file cannot be opened" : "");
        return Verdict::Refused;
    }
    const bool detected = code == KESTRUM_DETECTED;
    const bool asExpected = detected == expected;
    std::printf("verdict for \"%s\": %s (code %d, %.2f s)%s\n", text.c_str(), detected ? "detected" : "not detected",
                code, seconds, asExpected ? "" : "  <-- unexpected");
    // The excerpt was whole (checked before asking), so a miss of the text written is the watermark's own limit.
    if (expected && code == KESTRUM_NOT_DETECTED) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "spatial_scene: the text was written but not found: music-like programme can hide a character "
                     "now and then, most often at the longest length a rate takes (README, Watermark)\n");
    }
    return asExpected ? Verdict::AsExpected : Verdict::Unexpected;
}

// The engine, destroyed with destroyEngine whichever way the run ends.
struct EngineDeleter {
    void operator()(tavonuma::TavonumaEngine* engine) const { tavonuma::destroyEngine(&engine); }
};
using EngineHandle = std::unique_ptr<tavonuma::TavonumaEngine, EngineDeleter>;

// What the run is doing, named in the line that reports running out of memory.
std::string gStage = "starting";

int run(int argc, char** argv) {
    Options options;
    bool stop = false;
    const int parsed = parseOptions(argc, argv, options, stop);
    if (stop) return parsed;

    gStage = "creating the engine";
    EngineHandle engine(tavonuma::createEngine(0, options.rate, options.frame));
    if (!engine) {
        std::fprintf(stderr,
                     "spatial_scene: the engine takes no %u-sample frames at %u Hz: a frame there is a multiple of "
                     "%u samples, the rate's block unit, and at most %u (see the README's table)\n",
                     options.frame, options.rate, scene::blockUnitAt(options.rate),
                     tavonuma::TavonumaEngine::MAX_FRAME_LEN);
        return 2;
    }

    // The render is a whole number of blocks, and its float stereo must fit a WAV file's 32-bit sizes.
    const uint32_t frame = options.frame;
    const size_t blocks = static_cast<size_t>(std::ceil(options.seconds * options.rate / frame));
    const uint64_t frames = static_cast<uint64_t>(blocks) * frame;
    if (!scene::floatWavHeader(2, options.rate, frames)) {
        // The most whole blocks whose samples still fit: four bytes per sample, two channels.
        uint64_t fitting = std::min<uint64_t>(frames, (UINT32_MAX - scene::kFloatWavHeaderSize) / 8) / frame * frame;
        while (fitting >= frame && !scene::floatWavHeader(2, options.rate, fitting)) fitting -= frame;
        // Rounded down to a tenth of a second, so that the length named is one the file holds.
        const double longest = std::floor(10.0 * static_cast<double>(fitting) / options.rate) / 10.0;
        std::fprintf(stderr,
                     "spatial_scene: --seconds %g is too long for a WAV file at %u Hz: its 32-bit sizes hold at most "
                     "%.1f s of float stereo\n",
                     options.seconds, options.rate, longest);
        return 2;
    }

    // A path that cannot be written, or read back by the decoder, is refused before any source is read or
    // anything rendered.
    std::string reason;
    if (!scene::outPathUsable(options.out, reason)) {
        std::fprintf(stderr, "spatial_scene: %s %s\n", options.out.c_str(), reason.c_str());
        return 2;
    }
    // The recording would take the place of a source it plays (through a link, or by the same name): the user's
    // own recording would be lost.
    for (const std::string& source : options.sources) {
        if (scene::isSameFile(options.out, source)) {
            std::fprintf(stderr,
                         "spatial_scene: %s is the same file as --source %s: the scene would replace the recording "
                         "it plays\n",
                         options.out.c_str(), source.c_str());
            return 2;
        }
    }

    std::array<std::unique_ptr<scene::SignalGenerator>, scene::Scene::kSourceCount> signals;
    for (size_t i = 0; i < options.sources.size(); ++i) {
        const std::string& path = options.sources[i];
        gStage = "reading " + path;
        scene::Recording recording;
        std::string error;
        if (!scene::readRecording(path, recording, error)) {
            std::fprintf(stderr, "spatial_scene: %s: %s\n", path.c_str(), error.c_str());
            return 2;
        }
        if (recording.rate != options.rate) {
            std::fprintf(stderr, "spatial_scene: %s is at %u Hz, the scene at %u Hz (use --rate %u)\n", path.c_str(),
                         recording.rate, options.rate, recording.rate);
            return 2;
        }
        // Looped, an empty recording would play as silence: the source would be missing from the scene.
        if (recording.samples.size() < std::max<uint32_t>(recording.channels, 1)) {
            std::fprintf(stderr, "spatial_scene: %s holds no samples: its source would be silent\n", path.c_str());
            return 2;
        }
        std::printf("%s plays %s\n", scene::Scene::kSourceNames[i], path.c_str());
        signals[i] = scene::makeLoop(std::move(recording.samples), recording.channels);
    }

    gStage = "building the scene";
    std::string error;
    auto theScene = scene::Scene::build(*engine, options.text, std::move(signals), error);
    if (!theScene) {
        std::fprintf(stderr, "spatial_scene: %s\n", error.c_str());
        return 1;
    }

    gStage = "rendering";
    scene::FloatWavWriter wav;
    if (!wav.open(options.out, 2, options.rate, frames, error)) {
        // Nothing rendered yet: a path that became unwritable since it was checked is still a path refused.
        std::fprintf(stderr, "spatial_scene: %s: %s\n", options.out.c_str(), error.c_str());
        return 2;
    }
    const size_t leadOut = scene::Scene::leadOutBlock(blocks, frame, scene::kDecoderLeadSeconds * options.rate);
    std::vector<float> block(size_t{frame} * 2);
    double engineCpu = 0.0;
    for (size_t b = 0; b < blocks; ++b) {
        theScene->prepareBlock(frame);
        const double t = static_cast<double>(b) * frame / options.rate;
        // Only the engine's share is timed: moving the sources, handing in their blocks and rendering.
        const double start = threadCpuSeconds();
        if (b == leadOut) theScene->startLeadOut();
        theScene->handOver(t, frame);
        engine->getEngineOut(block.data(), static_cast<int>(frame));
        engineCpu += threadCpuSeconds() - start;
        if (!wav.write(block.data(), frame, error)) break;
    }
    if (!error.empty() || !wav.close(error)) {
        std::fprintf(stderr, "spatial_scene: %s: %s\n", options.out.c_str(), error.c_str());
        return 1;
    }
    theScene.reset();
    engine.reset();

    const double audioSeconds = static_cast<double>(frames) / options.rate;
    std::printf("rendered %.1f s of binaural stereo at %u Hz in %u-sample frames, watermark \"%s\", peak %.1f dBFS\n",
                audioSeconds, options.rate, frame, options.text.c_str(), decibels(wav.peak()));
    std::printf("real-time load: %.3f s of CPU time for %.1f s of audio = %.2f %% of one core (%.3f ms per block)\n",
                engineCpu, audioSeconds, 100.0 * engineCpu / audioSeconds, 1e3 * engineCpu / blocks);
    std::printf("wrote %s\n", options.out.c_str());

    // The decoder reopens the path. What it cannot read (a file made without read permission, a path replaced since
    // it was checked) is named here, and the decoder is not asked.
    if (!scene::canReadBack(options.out, reason)) {
        std::fflush(stdout);
        std::fprintf(stderr, "spatial_scene: %s %s\n", options.out.c_str(), reason.c_str());
        return 2;
    }

    // The decoder counts its excerpt from the largest signed sample; a recording (a loud --source, say) whose
    // loudest sample lies too close to its end would be searched in less than the excerpt, and a miss would say
    // nothing about the watermark.
    const scene::DecoderExcerpt excerpt = scene::decoderExcerpt(wav.loudestSample(), 2, options.rate, 2 * frames);
    if (!excerpt.whole()) {
        const double loudest = static_cast<double>(wav.loudestSample() / 2) / options.rate;
        std::fprintf(
            stderr,
            "spatial_scene: the recording's loudest sample lies at %.2f s, %.2f s before its end: the decoder "
            "reads the %llu s from %llu s before it and would find only %.2f s, so it is not asked\n",
            loudest, audioSeconds - loudest, static_cast<unsigned long long>(scene::kDecoderExcerptSeconds),
            static_cast<unsigned long long>(scene::kDecoderLeadSeconds),
            static_cast<double>(excerpt.frames) / options.rate);
        return 2;
    }

    gStage = "decoding";
    const std::string otherText = options.text == "OTHER" ? "ANOTHER" : "OTHER";
    const Verdict own = decodeAndReport(options.text, options.out, true);
    // A refusal would be the same for the other text: asking again would only repeat it.
    const Verdict other = own == Verdict::Refused ? Verdict::Refused : decodeAndReport(otherText, options.out, false);
    const Verdict verdict = scene::runVerdict(own, other);
    if (verdict == Verdict::Refused) {
        std::fflush(stdout);
        std::fprintf(stderr, "spatial_scene: the decoder refused to read %s, for the reason it printed above\n",
                     options.out.c_str());
    }
    return scene::exitCodeOf(verdict);
}

}  // namespace

int main(int argc, char** argv) {
    // A write beyond the file-size limit (ulimit -f) fails with EFBIG, reported with the path, instead of ending the
    // process by SIGXFSZ with the file beside the recording left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // Running out of memory anywhere (a long recording read whole, the engine's objects) ends the run with a
    // line, not an abort.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "spatial_scene: out of memory while %s\n", gStage.c_str());
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "spatial_scene: failed while %s: %s\n", gStage.c_str(), e.what());
    }
    return 1;
}
