#pragma once
// The rendering engine's programming interface. A host creates an engine for one sampling rate and frame length,
// declares a listener, sources, rooms and occluders, sets their parameters through property handles, and for every
// block hands in each source's samples and takes back one interleaved stereo block.
//
// A block, for a host:
//   for every source that is to sound:  fillInputData(id, samples, frameLen, channels); updateSourceCount(id);
//   then once:                          getEngineOut(out, frameLen);   // out holds 2 x frameLen floats
// A source that gets no tick in a block plays that block as silence; ticked again in the next block it sounds at
// once, otherwise it is set aside (its handle stays valid) until its ticks resume, and sounds in the block they do.
//
// Host rules:
// - A new source is silent: its gain starts at -96 dB until the host sets it (source_key::GAIN, key 3). Its
//   position starts unset; place it with setPosition. Until then it sounds as with its spatializer off (the same
//   signal in both ears, at its gain), and distance decay, if on, holds it at its floor.
// - The watermark text travels only in the listener's whole record (listener_key::RECORD), with the listener's
//   pose, gain and models: to change the text alone, copy the record getProp() shows, change the copy's text and
//   hand the copy back.
// - updateSourceCount toggles the source's tick: call it exactly once per block for every source that is to sound
//   (twice in one block toggles it back, and the engine sees no tick, in a new source's first block as in any).
// - Units and frame: metres, dB, degrees; +x right, +y up, +z ahead of a listener with the identity rotation.
//   Parameter keys and feature numbers are named in tavonuma_keys.h.
// - Throwing calls: setSize of a source or the listener and the three-angle setRotation of every object throw
//   std::logic_error, before anything is changed. The create and destroy calls of every object (createSource,
//   destroySource, createRoom, destroyRoom, createOccluder, destroyOccluder, createListener, destroyListener)
//   throw std::bad_alloc when memory runs out part of the way; the engine is then as it was before the call (no
//   object made or removed, no id used up), so the host may try again. The audio calls never throw.
// - Memory: the audio calls (fillInputData, updateSourceCount, getEngineOut) neither allocate nor free, from a new
//   engine's first block on and whatever changed since the last block, nor touch a page of the engine's memory for
//   the first time. createEngine makes the listener's side of the chain ready for the engine's rate and frame
//   length; what a change needs is made, and written, by the call that makes it. Nor do they make a system call
//   (the plain engine; the logging engine writes its log lines). A source destroyed while it sounds runs one more
//   block on silence and one block out of the chain; what it held is then freed by the host's next create or
//   destroy call of any object (or by destroyEngine), on the host's thread. A source destroyed before any block
//   rendered it is freed by its destroy call, however many blocks run meanwhile, none included.
//   The pages of the library's code and constant tables and the audio thread's stack are the process's: a real-time
//   host locks its memory (mlockall(MCL_CURRENT | MCL_FUTURE)) or renders a block and writes its audio thread's
//   stack before its stream starts, or a first block may fault on them (README, "Page faults").
// - setEnabled does nothing and getEnabled returns fixed values (tavonuma_property.h); unknown keys and feature
//   numbers are ignored.
// - Latency: a source's samples reach the output delayed by the alignment delay, half the binaural decoder's
//   block (128 samples at 32000, 44100 and 48000 Hz; 32 at 8000 and 11025 Hz; 64 at 16000 to 24000 Hz; 256 at
//   88200 and 96000 Hz; 512 at 192000 Hz), on top of the frame the host buffers.
//
// Threads: the engine creates none and runs on the caller's thread. Which calls may overlap:
// - the setters of a property handle (setPosition, setRotation, setSize, setParam, enableFeature, disableFeature,
//   setEnabled) may run on any thread while a block renders (getEngineOut) and while other setters run: the
//   setters of one object wait for each other on its lock, and each hands the object's record to the audio side
//   whole before it returns. The audio thread never waits for a setter nor takes a lock: a block reads the record
//   published last, so a write that returned before the block began is heard in it however hard other threads
//   write, a record set whole (setParam(-1, &record)) always arrives whole, and the last value written always
//   arrives. A setParam(-1) that replaces a source's cover-ratio tables returns once no block reads the old ones
//   any more (it may wait for the block under way to get past them), so the host may free them then;
// - everything else on the engine (creating, destroying and getting objects, fillInputData, updateSourceCount,
//   getEngineOut, buildPath) must not overlap any other call of this list on the same engine;
// - nothing at all may overlap destroyEngine, and no handle may be used afterwards. Likewise every setter on a
//   handle has returned before the destroy call of its object begins, and the handle is not used after it: a
//   host stops its setter threads first.
#include <cstdint>

#include "engine_api/tavonuma_export.h"
#include "engine_api/tavonuma_property.h"

namespace tavonuma {

class TAVONUMA_EXPORT TavonumaEngine {
public:
    static constexpr uint32_t DEFAULT_SAMPLING_RATE = 48000;
    static constexpr uint32_t DEFAULT_FRAME_LEN = 1024;
    static constexpr int INVALID_ID = -1;
    // The longest frame length createEngine accepts.
    static constexpr uint32_t MAX_FRAME_LEN = 16384;

    TavonumaEngine(uint32_t samplingRate, uint32_t frameLen) : samplingRate_(samplingRate), frameLen_(frameLen) {}
    virtual ~TavonumaEngine() = default;
    TavonumaEngine(const TavonumaEngine&) = delete;
    TavonumaEngine& operator=(const TavonumaEngine&) = delete;

    // Builds the chain of stages for the engine's rate and frame length. createEngine has called it before it hands
    // the engine over; a host never calls it (a second call changes nothing).
    virtual void buildPath() = 0;
    // Returns the new source's id, or -1 for a channel count of 0 or when 65,536 sources are alive. The count is
    // not kept: every fillInputData names the channel count of its own block. Ids count up
    // from 0 and stay below 65,536 (larger ids belong to sources the engine derives); once every id below that has
    // been handed out, the ids of destroyed sources are handed out again, the lowest first.
    virtual int createSource(uint32_t chnCnt) = 0;
    // Removes the source and everything the engine keeps for it; a later source given its id starts clean. A
    // destroyed source's id is not handed out again before what it held is freed.
    virtual void destroySource(int id) = 0;
    // The source's property handle (also while the source is set aside), or null for an id that is not a live source.
    virtual TavonumaProperty* getSource(int id) = 0;
    virtual int createRoom() = 0;
    virtual void destroyRoom(int id) = 0;
    virtual TavonumaProperty* getRoom(int id) = 0;
    virtual int createOccluder() = 0;
    virtual void destroyOccluder(int id) = 0;
    virtual TavonumaProperty* getOccluder(int id) = 0;
    // The only listener has id 0; a second creation returns -1.
    virtual int createListener() = 0;
    virtual void destroyListener(int id) = 0;
    virtual TavonumaProperty* getListener(int id) = 0;
    // Hands in one block of a source: `len` interleaved sample groups of `chNum` channels (0 counts as 1), mixed
    // down to mono. The source's block is always one frame long: a shorter one is padded with silence after its
    // samples, a longer one is cut to its first frame length of sample groups (the rest is dropped, not kept for the
    // next block). Like every sample it is heard after the alignment delay (see Latency above): at 48 kHz in
    // 256-sample frames, blocks of half the frame leave the first half of each output block silent. A second call
    // for the same source in one block replaces the first one's samples; a null `input` or an id that names no live
    // source is ignored.
    virtual void fillInputData(int sourceId, const float* input, uint32_t len, uint32_t chNum) = 0;
    // Toggles the source's activity tick: call it once per block for every source that is to sound (a second call
    // in the same block undoes the first).
    virtual void updateSourceCount(int sourceId) = 0;
    virtual uint32_t getSamplingRate() const { return samplingRate_; }
    virtual uint32_t getFrameLen() const { return frameLen_; }
    // Runs one block and writes its first min(len, frame length) stereo frames, left and right interleaved, to
    // `output`: 2 x min(len, frame length) floats, never more. A len of 0 or less (or a null output) writes nothing
    // and runs no block. Never throws: a block that fails inside is written as silence.
    virtual void getEngineOut(float* output, int len) = 0;
    // The steps of a block, which getEngineOut runs in this order: runPreprocessor (which sources sound in the
    // block, and their occlusion measured), translateProperties (every object's record handed to the stages),
    // process (the stages render) and runPostProcessing (nothing at present). A host never calls them: called on
    // their own they run part of a block outside getEngineOut and change what the next block renders
    // (runPreprocessor takes the block's ticks, so the block that follows finds none and is silent; process renders
    // the stages once more, so the next block's output differs). On the logging engine translateProperties logs
    // every object's record and the others do nothing. They stay in the interface so that its layout does not
    // change.
    virtual void translateProperties() = 0;
    virtual void runPreprocessor() = 0;
    virtual void process() = 0;
    virtual void runPostProcessing() = 0;

protected:
    uint32_t samplingRate_;
    uint32_t frameLen_;
};

// type 0: the plain engine; type 1: the engine that logs every call. Returns null for any other type, for a
// sampling rate the engine does not support, and for a frame length it cannot render: 0, above MAX_FRAME_LEN, or
// not a multiple of the rate's block unit (see README).
TAVONUMA_EXPORT TavonumaEngine* createEngine(int type, uint32_t samplingRate, uint32_t frameLen);
// Deletes the engine and clears the caller's pointer; null arguments are ignored.
TAVONUMA_EXPORT void destroyEngine(TavonumaEngine** engine);
// The longest watermark text (characters) the engine writes at a sampling rate: the length a recording at that
// rate carries surely, whatever moment a reader's excerpt starts. A longer text is not written (the audio passes
// unmarked). 0 for a rate the engine does not support.
TAVONUMA_EXPORT uint32_t longestWatermarkText(uint32_t samplingRate);

}  // namespace tavonuma
