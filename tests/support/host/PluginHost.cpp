/*
 * Runs one named check against a loaded audio plug-in and turns the outcome into a process exit
 * code. runHost reads the command line, lets the Format load the module, and passes a Strip and a
 * Report to the chosen check; the check creates Instances, feeds them queued values and audio
 * blocks, and records expectations that printReport prints at the end. Expected states are built
 * from kControls with the chunk helpers, four little-endian bytes per control. Rendered signals
 * are compared by bit pattern, so a result must be identical, not merely close. The golden check
 * also depends on order: its instance has to be the first one activated in the process.
 */
#include "PluginHost.h"

#include "GoldenRender.h"
#include "PresetFiles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace pluginhost {

// The controls as every host must see them: the VST build's names, labels and displays, and
// the stable IDs sessions store.
const std::array<ExpectedControl, kStereoControls> kControls{{
    {0, 0, "High", "eq", 0.5f, "0.500000"},      {1, 1, "HMid", "", 0.5f, "0.500000"},
    {2, 2, "LMid", "", 0.5f, "0.500000"},        {3, 3, "Bass", "", 0.5f, "0.500000"},
    {4, 4, "HighF", "freq", 0.5f, "0.500000"},   {5, 5, "HMidF", "", 0.5f, "0.500000"},
    {6, 6, "LMidF", "", 0.5f, "0.500000"},       {7, 7, "BassF", "", 0.5f, "0.500000"},
    {8, 8, "Thresh", "comp", 1.0f, "1.000000"},  {9, 9, "Attack", "", 0.382f, "0.381999"},
    {10, 10, "Release", "", 0.618f, "0.617999"}, {11, 11, "Inv/Wet", "", 1.0f, "1.000000"},
    {12, 12, "Input", "trim", 0.5f, "0.500000"}, {13, 13, "Cha/Bus", "mode", 0.0f, "0.000000"},
    {14, 14, "Smooth", "", 0.5f, "0.500000"},    {15, 15, "More", "tape", 0.0f, "0.000000"},
    {16, 16, "Lowpass", "", 1.0f, "1.000000"},   {17, 17, "LowpasQ", "", 0.0f, "0.000000"},
    {18, 18, "Hipass", "", 0.0f, "0.000000"},    {19, 19, "HipassQ", "", 0.0f, "0.000000"},
    {20, 20, "Pan", "pan", 0.5f, "0.500000"},    {21, 21, "Fader", "fader", 1.0f, "1.000000"},
}};

// Unloading ends the life of the module's code, so pointers obtained through symbol() and objects
// created by the module must be finished with before this runs. A null handle means the load
// failed and there is nothing to release.
Module::~Module() {
#if defined(_WIN32)
    if (handle_)
        FreeLibrary(static_cast<HMODULE>(handle_));
#else
    if (handle_)
        dlclose(handle_);
#endif
}

bool Module::load(const std::string& path, std::string& error) {
#if defined(_WIN32)
    handle_ = LoadLibraryA(path.c_str());
    // The error code is per thread and later system calls may overwrite it, so it is read straight
    // after the failed load.
    if (!handle_)
        error = "LoadLibrary failed with error " + std::to_string(GetLastError());
#else
    // RTLD_NOW resolves the module's undefined symbols here, so a missing one is reported as a
    // load failure instead of stopping the process at some later call. RTLD_LOCAL keeps the
    // module's symbols from being used to resolve those of libraries loaded afterwards.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // dlerror clears its message when read, so it is called once and kept. It may return null,
        // which must not be assigned to a std::string.
        const char* why = dlerror();
        error = why ? why : "dlopen failed";
    }
#endif
    return handle_ != nullptr;
}

// Gives null both when no module is loaded and when the name is not exported, so callers need only
// one test before using the result.
void* Module::symbol(const char* name) const {
    if (!handle_)
        return nullptr;
#if defined(_WIN32)
    FARPROC p = GetProcAddress(static_cast<HMODULE>(handle_), name);
    void* v = nullptr;
    // GetProcAddress returns a function pointer, while this method returns an object pointer.
    // Copying the bytes avoids a direct cast between the two kinds, and the assertion stops the
    // build where their sizes differ.
    static_assert(sizeof p == sizeof v);
    std::memcpy(&v, &p, sizeof v);
    return v;
#else
    return dlsym(handle_, name);
#endif
}

int channelsOf(Strip s) {
    return s == Strip::Stereo ? 2 : 1;
}

// The mono strip has no Pan parameter, so its list has 21 entries instead of 22. The others keep
// their index and ID: Fader is still 21 although it is now at position 20. Use c.index, not the
// position in this list, to address a state or a golden's values.
std::vector<ExpectedControl> controlsOf(Strip s) {
    std::vector<ExpectedControl> out;
    for (const auto& c : kControls)
        if (s == Strip::Stereo || c.index != kPanIndex)
            out.push_back(c);
    return out;
}

const char* nameOf(Strip s) {
    return s == Strip::Stereo ? "stereo" : "mono";
}

// The inverse of nameOf. The match is exact and case-sensitive, so "Stereo" gives no strip.
std::optional<Strip> stripNamed(const std::string& name) {
    if (name == "stereo")
        return Strip::Stereo;
    if (name == "mono")
        return Strip::Mono;
    return std::nullopt;
}

// Control i occupies bytes 4i to 4i + 3, lowest byte first. Assembling the value by shifts gives
// the same result whatever the byte order of the host: for index 4, bytes 16 to 19 holding 00 00
// 00 3F become 0x3F000000, which is 0.5. A chunk too short for the index makes at() throw.
float chunkValue(const Bytes& chunk, int index) {
    std::uint32_t bits = 0;
    for (int b = 0; b < 4; ++b)
        bits |= static_cast<std::uint32_t>(chunk.at(static_cast<std::size_t>(4 * index + b))) << (8 * b);
    return std::bit_cast<float>(bits);
}

// Writes what chunkValue reads back, bit for bit, including NaN and -0, which the state check
// stores on purpose. For example 1.0 is 0x3F800000, so for index 8 bytes 32 to 35 become 00 00 80
// 3F. The chunk must already have its full size, because at() throws instead of growing it.
void putChunkValue(Bytes& chunk, int index, float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b)
        chunk.at(static_cast<std::size_t>(4 * index + b)) = static_cast<std::uint8_t>(bits >> (8 * b));
}

// Covers all the controls for both strips: a mono state also has Pan's four bytes, holding its
// default.
Bytes defaultChunk() {
    Bytes chunk(kStateBytes);
    for (const auto& c : kControls)
        putChunkValue(chunk, c.index, c.defaultValue);
    return chunk;
}

// Takes the chunk by value, so the caller's bytes stay as they are. The trailer goes after the
// values and leaves their offsets unchanged.
Bytes bypassedState(Bytes chunk) {
    chunk.insert(chunk.end(), kBypassedTrailer.begin(), kBypassedTrailer.end());
    return chunk;
}

// Accepts just two shapes: the bare values, or the values followed by exactly the bypassed
// trailer. The length is tested before the trailer is compared, so the comparison cannot run past
// the end. The control values themselves are not looked at.
bool isSavedState(const Bytes& state) {
    return state.size() == kStateBytes ||
           (state.size() == kStateBytes + kBypassedTrailer.size() &&
            std::equal(kBypassedTrailer.begin(), kBypassedTrailer.end(), state.begin() + kStateBytes));
}

// Each entry is a control index, the value stored in the state and the value the control must then
// have. Finite values outside 0 to 1 and the infinities go to the nearer end, so -0.5 gives 0 and
// +infinity gives 1. NaN gives that control's own default, hence three controls with different
// defaults: 0.5, 0.382 and 1. The subnormal 1e-40 must survive unchanged, and -0 becomes +0.
const std::vector<ChunkLoad> kChunkLoads = [] {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    return std::vector<ChunkLoad>{{0, -0.5f, 0.0f},    {0, 1.5f, 1.0f}, {0, 0.25f, 0.25f}, {12, inf, 1.0f},
                                  {21, -inf, 0.0f},    {5, nan, 0.5f},  {9, nan, 0.382f},  {8, nan, 1.0f},
                                  {7, 1e-40f, 1e-40f}, {3, -0.0f, 0.0f}};
}();

// Unlike ==, this tells +0 from -0 and treats a NaN as equal to another with the same bits. The
// checks need both: a state must not keep -0, and a render is right only if it is identical.
bool sameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Nine significant digits are enough to tell any two different floats apart, so two values that
// differ in a failure message also look different. 44100.0 prints as 44100, and the longest
// possible text fits the buffer easily.
std::string str(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
}

// Appends pieces of up to 4096 bytes until fread returns 0. A file that cannot be opened leaves
// out untouched, while an empty file succeeds with out empty.
bool readFile(const std::string& path, Bytes& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out.clear();
    std::uint8_t buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only at fclose, so its result counts as much as fwrite's.
    // It stands first in the condition so that the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

// Builds a repeatable test signal: the same channels, frames and variant always give the same
// samples, which lets separate instances be fed identical input. Variants differ in noise, in saw
// phase and in level; variant 3 is 2.5 times as loud as the same mix at variant 0.
Signal::Signal(int channels, std::size_t frames, std::uint32_t variant)
    : ch(static_cast<std::size_t>(channels)) {
    // Unsigned arithmetic wraps, so each variant gets a defined seed. The shifts below would stay
    // at zero forever from a zero seed; variant 0 starts at the nonzero constant.
    std::uint32_t s = 0x2545F491u + variant * 0x9E3779B9u;
    for (auto& c : ch)
        c.resize(frames);
    // Frames are the outer loop and one generator serves every channel, so the channels get
    // different noise, and the samples drawn depend on the channel count.
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < ch.size(); ++c) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            // The top 24 bits divided by 2^24 give a value from 0 up to but not including 1, which
            // is then centred around 0.
            const double noise = static_cast<double>(s >> 8) / 16777216.0 - 0.5;
            // A ramp that repeats at least every 200 frames and runs from -1 to 0.99. Channel c
            // advances by 3 + c steps per frame, so left and right differ in pitch: at frame 10 of
            // variant 0, channel 0 is at 30, giving -0.7, and channel 1 is at 40, giving -0.6.
            const double saw = static_cast<double>((i * (3 + c) + variant * 37) % 200) / 100.0 - 1.0;
            double v = 0.6 * saw + 0.3 * noise;
            // Keeps every sample clear of zero, so the input has no silent or near-silent samples.
            if (std::fabs(v) < 1e-3)
                v = 1e-3;
            ch[c][i] = v * (1.0 + 0.5 * variant);
        }
}

// Compares bits, so a change of a zero's sign or of the last digit counts as a difference. The
// sizes come from this signal, so the other one must have at least as many channels and frames.
bool Signal::operator==(const Signal& o) const {
    for (std::size_t c = 0; c < ch.size(); ++c)
        for (std::size_t i = 0; i < ch[c].size(); ++i)
            if (!sameBits(ch[c][i], o.ch[c][i]))
                return false;
    return true;
}

// Notes are printed whether or not the check passed. The return value is meant as the process exit
// code: 0 without failures, 1 with at least one.
int printReport(const std::string& check, const std::string& path, const Report& r) {
    std::printf("%s: %d-bit host, %s\n", check.c_str(), static_cast<int>(8 * sizeof(void*)), path.c_str());
    for (const auto& n : r.notes())
        std::printf("  %s\n", n.c_str());
    for (const auto& fail : r.failures())
        std::printf("  FAILED: %s\n", fail.c_str());
    std::printf("%s\n", r.failures().empty() ? "ok" : "FAILED");
    return r.failures().empty() ? 0 : 1;
}

namespace {

// Uneven block sizes, from a single frame to 511, so that processing has to carry its state across
// awkward boundaries. They add up to kOddFrames: 100 + 37 + 511 + 1 + 64 + 300 + 3 = 1016. Change
// both together, because run64 does not check that the calls fit the signals.
const std::vector<std::uint32_t> kOddCalls{100, 37, 511, 1, 64, 300, 3};
constexpr std::size_t kOddFrames = 1016;

// Runs the calls through the 64-bit entry from frame `at` on, in place or not; `before(call)`
// may queue changes for each call.
void run64(Instance& p, const Signal& in, std::size_t& at, const std::vector<std::uint32_t>& calls,
           Signal& out, bool inPlace = false, const std::function<void(std::size_t)>& before = {}) {
    const int channels = static_cast<int>(in.ch.size());
    for (std::size_t k = 0; k < calls.size(); ++k) {
        const std::uint32_t n = calls[k];
        // Each block gets its own copy of the input, so an in-place call overwrites the copy and
        // leaves the shared signal intact for other instances.
        std::vector<std::vector<double>> a(in.ch.size()), b(in.ch.size());
        std::vector<double*> ins, outs;
        for (std::size_t c = 0; c < in.ch.size(); ++c) {
            a[c].assign(in.ch[c].begin() + static_cast<std::ptrdiff_t>(at),
                        in.ch[c].begin() + static_cast<std::ptrdiff_t>(at + n));
            b[c].assign(n, 0.0);
            ins.push_back(a[c].data());
            outs.push_back(inPlace ? a[c].data() : b[c].data());
        }
        // Runs directly before the block, so changes queued here belong to block k and their
        // offsets count from its first frame.
        if (before)
            before(k);
        p.process(ins.data(), channels, outs.data(), channels, n);
        for (std::size_t c = 0; c < in.ch.size(); ++c)
            for (std::uint32_t i = 0; i < n; ++i)
                out.ch[c][at + i] = outs[c][i];
        // The position belongs to the caller and carries over, so a signal can be rendered in
        // several run64 calls with other work in between.
        at += n;
    }
}

// Failures go into the report here, so callers add no message of their own. The result is null
// only if creation failed; an instance whose activation failed is still returned.
std::unique_ptr<Instance> activated(Format& f, Strip s, Report& r, double rate = 44100.0) {
    auto p = f.create(s);
    r.expect(p != nullptr, std::string("the module creates a ") + nameOf(s) + " instance");
    if (p)
        r.expect(p->activate(rate), "activation at " + str(rate) + " Hz succeeds");
    return p;
}

// Renders one reference with a new instance at 44100 Hz and default controls, then holds each
// variation against it. Every block below uses its own instances, so no case inherits signal
// history from another.
void checkProcessing(Format& f, Strip s, Report& r) {
    const int channels = channelsOf(s);
    const Signal in(channels, kOddFrames, 0), loud(channels, kOddFrames, 3);
    auto render = [&](Instance& p, bool inPlace = false) {
        Signal out(channels, kOddFrames, 0);
        std::size_t at = 0;
        run64(p, in, at, kOddCalls, out, inPlace);
        return out;
    };
    auto ref = activated(f, s, r);
    if (!ref)
        return;
    const Signal expected = render(*ref);

    {
        auto p = activated(f, s, r);
        r.expect(p && render(*p, true) == expected, "in place equals out of place");
    }
    {
        auto fast = activated(f, s, r, 96000.0);
        // The same input and controls at 96000 Hz must sound different; an identical render would
        // mean that the rate was ignored.
        r.expect(fast && !(render(*fast) == expected), "the sample rate reaches the engine");
    }
    // A rate that is not positive and finite is refused, and the instance stays as it was:
    // never activated, it gives silence; a valid activation afterwards runs as a new instance.
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {0.0, -1.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
        auto p = f.create(s);
        if (!p)
            continue;
        r.expect(!p->activate(bad), "a sample rate of " + str(bad) + " is refused");
        Signal out(channels, kOddFrames, 7);
        std::size_t at = 0;
        run64(*p, in, at, kOddCalls, out);
        bool silent = true;
        for (const auto& ch : out.ch)
            for (double v : ch)
                silent = silent && v == 0.0;
        r.expect(silent, "after a refused rate of " + str(bad) + " the instance is still inactive");
        r.expect(p->activate(44100.0) && render(*p) == expected,
                 "after a refused rate of " + str(bad) + " a valid activation starts afresh");
    }
    // The return value is not needed, because activated itself records whether these two extreme
    // but valid rates are accepted.
    for (double good : {1.0, 384000.0})
        activated(f, s, r, good);
    {
        // Activation starts like a new instance, whatever ran before.
        auto p = activated(f, s, r);
        if (p) {
            Signal sink(channels, kOddFrames, 0);
            std::size_t at = 0;
            // The louder signal fills the engine's history with something unlike the reference
            // input, so anything left over would show in the next render.
            run64(*p, loud, at, kOddCalls, sink);
            p->deactivate();
            p->activate(44100.0);
            r.expect(render(*p) == expected, "a new activation clears all history");
        }
    }
    {
        // Two instances keep separate state.
        auto other = activated(f, s, r);
        auto p = activated(f, s, r);
        if (other && p) {
            Signal out(channels, kOddFrames, 0), otherOut(channels, kOddFrames, 0);
            std::size_t at = 0, otherAt = 0;
            // The instances take turns block by block, one with the loud signal and one with the
            // normal one. Running one to its end before the other would not show state that is
            // overwritten between blocks.
            for (std::uint32_t n : kOddCalls) {
                run64(*other, loud, otherAt, {n}, otherOut);
                run64(*p, in, at, {n}, out);
            }
            r.expect(out == expected, "instances do not share signal state");
        }
    }
    {
        // A control's last value in a block's changes holds for the whole block: changes at
        // later offsets, after other values, give what the same value before the block gives.
        auto early = activated(f, s, r);
        auto late = activated(f, s, r);
        if (early && late) {
            Signal a(channels, kOddFrames, 0), b(channels, kOddFrames, 0);
            std::size_t atA = 0, atB = 0;
            run64(*early, in, atA, kOddCalls, a, false, [&](std::size_t k) {
                // Block 2 is the one of 511 frames, so the offsets up to 510 used for the late
                // instance all lie inside it, the last one on its final frame.
                if (k == 2) {
                    early->queue(8, 0.3, 0);  // Thresh: compressing
                    early->queue(15, 0.6, 0); // More: tape
                    early->queue(9, 0.0, 0);  // Attack
                }
            });
            run64(*late, in, atB, kOddCalls, b, false, [&](std::size_t k) {
                if (k == 2) {
                    late->queue(8, 0.9, 0);
                    late->queue(15, 0.1, 0);
                    late->queue(8, 0.3, 400);
                    late->queue(9, 0.7, 10);
                    late->queue(15, 0.6, 500);
                    late->queue(9, 0.0, 510);
                }
            });
            r.expect(a == b, "each control's last value in a block applies before the block");
            // Guards the comparison above: if queued changes had no effect at all, both renders
            // would be equal and prove nothing.
            r.expect(!(a == expected), "the changes reach the sound");
        }
    }
    {
        // Blocks that cannot be processed leave the signal state alone; outputs that exist
        // are silenced, and a block of no frames writes nothing.
        auto p = activated(f, s, r);
        if (p) {
            Signal out(channels, kOddFrames, 0);
            std::size_t at = 0;
            double zeros[2][16] = {}, d[2][16];
            float fzeros[2][16] = {}, fd[2][16];
            // The third pointer exists because a stereo strip is also offered channels + 1 = 3
            // inputs below. It repeats the second buffer, so all entries are valid.
            double* inD[3] = {zeros[0], zeros[1], zeros[1]};
            double* outD[3] = {d[0], d[1], d[1]};
            float* inF[2] = {fzeros[0], fzeros[1]};
            float* outF[2] = {fd[0], fd[1]};
            auto fill = [&] {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 16; ++i) {
                        // Outputs are set to 7 before each attempt, so a zero afterwards must have
                        // been written by the plug-in and a 7 shows that the frame was left alone.
                        d[c][i] = 7.0;
                        fd[c][i] = 7.0f;
                    }
            };
            auto silenced = [&](int upTo) {
                bool ok = true;
                for (int c = 0; c < upTo; ++c)
                    ok = ok && d[c][0] == 0.0 && d[c][15] == 0.0;
                return ok;
            };
            bool allSilenced = true, zeroWritesNothing = true, floatSilenced = true;
            // The unusual blocks come after each normal one. If any of them moved the signal
            // state, the following normal blocks would differ and the final comparison with the
            // reference would fail.
            for (std::uint32_t n : kOddCalls) {
                run64(*p, in, at, {n}, out);
                fill();
                p->process(inD, channels, outD, channels, 0);
                zeroWritesNothing = zeroWritesNothing && d[0][0] == 7.0;
                fill();
                p->process(nullptr, channels, outD, channels, 16);
                allSilenced = allSilenced && silenced(channels);
                fill();
                // For stereo one of the two inputs is missing; for mono only the first pointer
                // counts, so its sole input is missing.
                double* halfIn[2] = {nullptr, zeros[1]};
                p->process(halfIn, channels, outD, channels, 16);
                allSilenced = allSilenced && silenced(channels);
                fill();
                p->process(inD, channels + 1, outD, channels, 16);
                allSilenced = allSilenced && silenced(channels);
                fill();
                // Gives the strip the wrong number of outputs: 1 for stereo, 2 for mono. Silence
                // is then expected on as many outputs as were passed, not on the strip's own
                // channel count.
                p->process(inD, channels, outD, channels == 2 ? 1 : 2, 16);
                allSilenced = allSilenced && silenced(channels == 2 ? 1 : 2);
                fill();
                p->process(inF, channels, static_cast<float* const*>(nullptr), channels, 16);
                p->process(static_cast<float* const*>(nullptr), channels, outF, channels, 16);
                floatSilenced = floatSilenced && fd[0][0] == 0.0f && fd[channels - 1][15] == 0.0f;
            }
            r.expect(zeroWritesNothing, "a block of 0 frames writes nothing");
            r.expect(allSilenced, "without a usable pair of buffers the outputs there are are silenced");
            r.expect(floatSilenced, "a 32-bit block without inputs is silenced");
            r.expect(out == expected, "blocks that cannot be processed leave the signal state alone");
        }
    }
    {
        // Before its first activation an instance processes nothing: silence.
        auto p = f.create(s);
        if (p) {
            // The input starts with a 1 and the output is filled with 7, so neither a pass-through
            // nor an untouched buffer can be taken for silence.
            double buffer[2][16] = {{1.0}, {1.0}}, outBuffer[2][16];
            for (auto& c : outBuffer)
                for (auto& v : c)
                    v = 7.0;
            double* io[2] = {buffer[0], buffer[1]};
            double* o[2] = {outBuffer[0], outBuffer[1]};
            p->process(io, channels, o, channels, 16);
            r.expect(outBuffer[0][0] == 0.0 && outBuffer[channels - 1][15] == 0.0,
                     "an instance never activated gives silence");
        }
    }
    {
        // Loading state never resets the signal.
        auto a = activated(f, s, r);
        auto b = activated(f, s, r);
        if (a && b) {
            Signal outA(channels, kOddFrames, 0), outB(channels, kOddFrames, 0);
            std::size_t atA = 0, atB = 0;
            run64(*a, in, atA, {100, 37, 511}, outA);
            run64(*b, in, atB, {100, 37, 511}, outB);
            // Loading the state just saved changes no value, so the only thing that could make the
            // renders differ is the load disturbing the signal. It happens after 648 of the 1016
            // frames, when there is history to lose.
            r.expect(b->loadState(b->saveState()), "an instance loads its own state while active");
            run64(*a, in, atA, {1, 64, 300, 3}, outA);
            run64(*b, in, atB, {1, 64, 300, 3}, outB);
            r.expect(outA == outB, "loading state leaves the signal state alone");
        }
    }
    {
        // Non-finite 32-bit input is read as silence; the output stays finite.
        auto p = activated(f, s, r);
        if (p) {
            float a[64], b[64];
            for (int i = 0; i < 64; ++i) {
                a[i] = i % 3 ? std::numeric_limits<float>::quiet_NaN() : 0.5f;
                b[i] = i % 2 ? std::numeric_limits<float>::infinity() : -0.25f;
            }
            float* io[2] = {a, b};
            // Input and output are the same buffers here, so this also covers 32-bit processing in
            // place.
            p->process(io, channels, io, channels, 64);
            bool finite = true;
            for (int i = 0; i < 64; ++i)
                finite = finite && std::isfinite(a[i]) && (channels == 1 || std::isfinite(b[i]));
            r.expect(finite, "non-finite input gives finite output");
        }
    }
}

// The shared state rules, through the format's state calls.
void checkState(Format& f, Strip s, Report& r) {
    auto a = activated(f, s, r);
    auto b = activated(f, s, r);
    if (!a || !b)
        return;
    const Bytes fresh = a->saveState();
    r.expect(fresh == defaultChunk(),
             "a fresh state is the 88 bytes of the 22 defaults, little-endian, in order");
    r.expect(a->saveState() == fresh, "two saves in a row give the same bytes");

    // Values set through the parameters appear in the state; the mono strip keeps Pan.
    Bytes expected = defaultChunk();
    for (const auto& c : controlsOf(s)) {
        // Gives every control a value of its own between 1/29 and 22/29. None equals its default,
        // so a control that was swapped or not applied shows up in the bytes. Widening the float
        // to double is exact, so the stored value must come back with the same bits.
        const float v = static_cast<float>(c.index + 1) / 29.0f;
        a->queue(c.id, static_cast<double>(v), 0);
        putChunkValue(expected, c.index, v);
    }
    // Makes the queued values take effect without an audio block, and must come before the state
    // is read.
    a->flush();
    const Bytes changed = a->saveState();
    r.expect(changed == expected, "the state follows the parameters");
    r.expect(b->loadState(changed) && b->saveState() == changed,
             "a state loaded into another instance saves back the same bytes");
    bool same = true;
    for (const auto& c : controlsOf(s)) {
        const auto v = b->value(c.id);
        same = same && v && sameBits(static_cast<float>(*v), chunkValue(changed, c.index));
    }
    r.expect(same, "a loaded state sets every control exactly");

    // The chunk the VST2 build saves: every control (Pan too) at its own value.
    Bytes vst2(kStateBytes);
    for (const auto& c : kControls)
        putChunkValue(vst2, c.index, static_cast<float>(c.index + 3) / 31.0f);
    r.expect(b->loadState(vst2) && b->saveState() == vst2,
             "a VST2 chunk loads and saves back byte for byte (Pan kept by the mono strip)");

    // Out-of-range values clamp, a NaN loads the default.
    for (const ChunkLoad& l : kChunkLoads) {
        Bytes bytes = defaultChunk();
        putChunkValue(bytes, l.index, l.stored);
        r.expect(b->loadState(bytes), "a state with " + str(static_cast<double>(l.stored)) + " loads");
        const auto got = b->value(kControls[static_cast<std::size_t>(l.index)].id);
        r.expect(got && sameBits(static_cast<float>(*got), l.expected),
                 "state value " + str(static_cast<double>(l.stored)) + " of control " +
                     std::to_string(l.index) + " loads as " + str(static_cast<double>(l.expected)) +
                     ", got " + (got ? str(*got) : "nothing"));
    }

    // -0, in a state or from the host, is stored and saved as +0.
    {
        Bytes bytes = defaultChunk();
        putChunkValue(bytes, 3, -0.0f);
        r.expect(b->loadState(bytes) && sameBits(chunkValue(b->saveState(), 3), 0.0f),
                 "a state holding -0 saves back +0");
        // The previous step covered -0 arriving in a state, on control 3; this one covers the
        // parameter route, on control 1.
        b->queue(kControls[1].id, -0.0, 0);
        b->flush();
        r.expect(sameBits(chunkValue(b->saveState(), 1), 0.0f), "a host value of -0 is stored as +0");
    }

    // Only complete states load; bytes beyond the 88th are ignored.
    r.expect(b->loadState(changed), "a complete state loads");
    // Nothing, a single byte and one byte less than complete: the last one shows that 21 whole
    // controls and most of another are still refused.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, kStateBytes - 1}) {
        Bytes shortState(vst2.begin(), vst2.begin() + static_cast<std::ptrdiff_t>(size));
        r.expect(!b->loadState(shortState), "a state of " + std::to_string(size) + " bytes is refused");
        r.expect(b->saveState() == changed, "a state of " + std::to_string(size) + " bytes changes nothing");
    }
    Bytes longer = vst2;
    longer.resize(100, 0xFF);
    r.expect(b->loadState(longer) && b->saveState() == vst2, "bytes beyond the 88th are ignored");
}

void checkGolden(Format& f, Strip s, const std::string& mode, const std::string& f32Path,
                 const std::string& f64Path, Report& r) {
    using ferrovox::golden::Scenario;
    // Read the files before the instance exists: its activation must make this process's first
    // rand() draws, the noise seeds the goldens were rendered with.
    Scenario g32, g64;
    std::string error;
    // Both files are needed in every mode, even when only one width is rendered, since they are
    // first checked against each other.
    if (!ferrovox::golden::read(f32Path, g32, &error) || !ferrovox::golden::read(f64Path, g64, &error)) {
        r.expect(false, "golden files load: " + error);
        return;
    }
    const auto engine =
        s == Strip::Stereo ? ferrovox::golden::Engine::Stereo : ferrovox::golden::Engine::Mono;
    r.expect(g32.entryBits == 32 && g64.entryBits == 64 && g32.engine == engine && g64.engine == engine,
             std::string("a 32-bit and a 64-bit ") + nameOf(s) + " golden");
    r.expect(g32.input == g64.input && g32.callSizes == g64.callSizes && g32.params == g64.params &&
                 g32.seeds == g64.seeds && g32.sampleRate == g64.sampleRate &&
                 g32.changes.size() == g64.changes.size(),
             "the two goldens render the same scenario");
    const bool alternate = mode == "alternate";
    const bool use64 = mode == "f64";
    if (!alternate && !use64 && mode != "f32")
        r.expect(false, "unknown golden mode " + mode);
    // Any failure so far means the goldens or the mode do not fit, and a render would only add
    // misleading differences.
    if (!r.failures().empty())
        return;

    const Scenario& sc = use64 ? g64 : g32;
    auto p = f.create(s);
    r.expect(p && p->activate(sc.sampleRate), "an instance activated at the golden's rate");
    if (!p)
        return;
    // Parameters are set after activation and flushed before the first block, so the first frame
    // is already rendered with the golden's values.
    for (const auto& c : controlsOf(s))
        p->queue(c.id, static_cast<double>(sc.params[static_cast<std::size_t>(c.index)]), 0);
    p->flush();

    const int channels = channelsOf(s);
    const std::size_t frames = sc.frames();
    std::vector<std::vector<float>> fin(2), fout(2);
    std::vector<std::vector<double>> din(2), dout(2), result(2);
    for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c) {
        din[c] = sc.input[c];
        dout[c].assign(frames, 0.0);
        fout[c].assign(frames, 0.0f);
        result[c].assign(frames, 0.0);
        for (double v : sc.input[c])
            fin[c].push_back(static_cast<float>(v));
    }
    // Remembers for each frame which golden it has to match. In alternate mode the width changes
    // from call to call, so one render is held partly to the 32-bit and partly to the 64-bit
    // output.
    std::vector<const Scenario*> heldTo(frames, &sc);
    std::size_t at = 0;
    for (std::uint32_t call = 0; call < sc.callSizes.size(); ++call) {
        const std::uint32_t n = sc.callSizes[call];
        // Each change reaches the plug-in with its block, late in it and after another value:
        // it must sound as if it came before the block.
        for (const auto& ch : sc.changes) {
            if (ch.beforeCall != call)
                continue;
            const std::uint32_t id = kControls.at(ch.index).id;
            // With 64 frames and a value of 0.3, the block carries 0.7 at offset 0 and 0.3 at
            // offset 63. Only the last value may count, and for the whole block. In a block of one
            // frame both have offset 0, so their order in the queue decides.
            p->queue(id, 1.0 - static_cast<double>(ch.value), 0);
            p->queue(id, static_cast<double>(ch.value), n - 1);
        }
        // In alternate mode even calls are 32-bit and odd calls 64-bit, the latter in place. Both
        // continue the same instance, so the two entries have to share one signal state.
        const bool wide = alternate ? (call % 2 == 1) : use64;
        const bool inPlace = alternate && wide;
        if (wide) {
            double* ins[2] = {din[0].data() + at, channels == 2 ? din[1].data() + at : nullptr};
            double* outs[2] = {inPlace ? ins[0] : dout[0].data() + at,
                               channels == 2 ? (inPlace ? ins[1] : dout[1].data() + at) : nullptr};
            p->process(ins, channels, outs, channels, n);
            for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c)
                for (std::uint32_t i = 0; i < n; ++i) {
                    // Collected after every call because the output lies in different places: in
                    // the input buffer for in-place calls, in dout or fout otherwise.
                    result[c][at + i] = outs[c][i];
                    heldTo[at + i] = &g64;
                }
        } else {
            float* ins[2] = {fin[0].data() + at, channels == 2 ? fin[1].data() + at : nullptr};
            float* outs[2] = {fout[0].data() + at, channels == 2 ? fout[1].data() + at : nullptr};
            p->process(ins, channels, outs, channels, n);
            for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c)
                for (std::uint32_t i = 0; i < n; ++i) {
                    result[c][at + i] = static_cast<double>(outs[c][i]);
                    heldTo[at + i] = &g32;
                }
        }
        at += n;
    }

    std::size_t mismatches = 0, first = 0;
    for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c)
        for (std::size_t i = 0; i < frames; ++i)
            if (!sameBits(result[c][i], heldTo[i]->output[c][i]) && mismatches++ == 0)
                first = i;
    r.note(sc.name + " (" + mode + "): " + std::to_string(mismatches) + " of " +
           std::to_string(static_cast<std::size_t>(channels) * frames) + " samples differ" +
           (mismatches ? ", first at frame " + std::to_string(first) : ""));
    r.expect(mismatches == 0, "the plug-in reproduces " + sc.name + " bit for bit (" + mode + ")");
}

// The values an exported state holds: control i at (i + 1) / 32; a mono strip keeps Pan's default.
float exportValue(const ExpectedControl& c) {
    return static_cast<float>(c.index + 1) / 32.0f;
}

// A bypassed export switches the format's bypass on first: its state carries the trailer.
void exportState(Format& f, Strip s, const std::string& path, bool bypassed, Report& r) {
    std::remove(path.c_str()); // never leave an earlier run's state behind
    auto p = activated(f, s, r);
    if (!p)
        return;
    Bytes expected = defaultChunk();
    for (const auto& c : controlsOf(s)) {
        p->queue(c.id, static_cast<double>(exportValue(c)), 0);
        putChunkValue(expected, c.index, exportValue(c));
    }
    if (bypassed) {
        r.expect(p->setBypass(true), "the format has a bypass");
        expected = bypassedState(expected);
    }
    // Both the values and the bypass are requested before this flush, and the state is saved only
    // afterwards.
    p->flush();
    const Bytes state = p->saveState();
    r.expect(state == expected, bypassed ? "the state is the 88 bytes and the bypassed trailer"
                                         : "the state is the 88 bytes of the values");
    r.expect(writeFile(path, state), "the state is written to " + path);
}

// Loads states saved by any format and build: each sets every control to the value it holds.
// A format with a bypass takes it from the state and saves back byte for byte; the others
// save back the 88 bytes of the values.
void importStates(Format& f, Strip s, const std::vector<std::string>& paths, Report& r) {
    for (const auto& path : paths) {
        Bytes state;
        if (!readFile(path, state) || !isSavedState(state)) {
            r.expect(false, "a saved state in " + path);
            continue;
        }
        const bool bypassed = state.size() > kStateBytes;
        for (const auto& c : kControls) {
            const float v = chunkValue(state, c.index);
            // Checks the file itself before it is loaded. Pan may hold 21/32 from a stereo strip
            // or its default 0.5 from a mono one, so states can be exchanged between the strips.
            r.expect(sameBits(v, exportValue(c)) || (c.index == kPanIndex && sameBits(v, c.defaultValue)),
                     path + " holds the exported value of control " + std::to_string(c.index));
        }
        auto p = activated(f, s, r);
        if (!p)
            return;
        r.expect(p->loadState(state), "the state in " + path + " loads");
        bool same = true;
        for (const auto& c : controlsOf(s)) {
            const auto v = p->value(c.id);
            same = same && v && sameBits(static_cast<float>(*v), chunkValue(state, c.index));
        }
        r.expect(same, "every control takes its value from " + path);
        // Empty for a format that shows no bypass. That decides both expectations below: with a
        // bypass the whole file must come back, trailer included; without one, only the values.
        const auto shown = p->bypassShown();
        if (shown)
            r.expect(*shown == bypassed,
                     std::string("the bypass is ") + (bypassed ? "on" : "off") + " after loading " + path);
        const Bytes values(state.begin(), state.begin() + kStateBytes);
        r.expect(p->saveState() == (shown ? state : values),
                 "the state from " + path +
                     (shown ? " saves back byte for byte" : " saves back its 88 bytes"));
        r.note("loaded " + path);
    }
}

// The factory presets of a folder, each with the golden the engine rendered with its values:
// the file's state loads into a fresh instance, sets every control to the value it holds and
// saves back byte for byte, and the instance then renders the golden bit for bit.
void checkPresets(Format& f, Strip s, const std::string& presetDir, const std::string& goldenDir, Report& r) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string found;
    r.expect(pairPresetsWithGoldens(presetDir, goldenDir, nameOf(s), pairs, found),
             "every preset in " + presetDir + " has its golden: " + found);
    for (const auto& [path, goldenPath] : pairs) {
        Bytes file;
        PresetState preset;
        ferrovox::golden::Scenario g;
        std::string error;
        if (!readFile(path, file) || !readPresetState(file, preset, error)) {
            r.expect(false, path + " is a preset file: " + error);
            continue;
        }
        if (!ferrovox::golden::read(goldenPath, g, &error) || g.entryBits != 64 ||
            g.channels() != static_cast<std::uint32_t>(channelsOf(s))) {
            r.expect(false, goldenPath + " is a 64-bit " + nameOf(s) + " golden: " + error);
            continue;
        }
        r.expect(preset.state.size() == kStateBytes, path + " carries an 88-byte state");
        if (preset.state.size() != kStateBytes)
            continue;
        for (const auto& c : kControls)
            r.expect(sameBits(chunkValue(preset.state, c.index), g.params[static_cast<std::size_t>(c.index)]),
                     path + " holds the preset's value of control " + std::to_string(c.index));

        auto p = f.create(s);
        // The state is loaded before activation, unlike in the import check, so this also covers
        // values that must survive the activation that follows.
        r.expect(p && p->loadState(preset.state), "the state of " + path + " loads");
        if (!p)
            return;
        r.expect(p->activate(g.sampleRate), "activation after loading " + path);
        bool same = true;
        for (const auto& c : controlsOf(s)) {
            const auto v = p->value(c.id);
            same = same && v && sameBits(static_cast<float>(*v), chunkValue(preset.state, c.index));
        }
        r.expect(same, "every control takes its value from " + path);
        r.expect(p->saveState() == preset.state, "the state of " + path + " saves back byte for byte");

        const int channels = channelsOf(s);
        // The input is copied because process takes writable pointers, while the golden's own data
        // must stay unchanged. A second channel pointer is null for mono.
        std::vector<std::vector<double>> in = g.input, out(g.input.size());
        for (auto& ch : out)
            ch.assign(g.frames(), 0.0);
        std::size_t at = 0;
        for (const std::uint32_t n : g.callSizes) {
            double* ins[2] = {in[0].data() + at, channels == 2 ? in[1].data() + at : nullptr};
            double* outs[2] = {out[0].data() + at, channels == 2 ? out[1].data() + at : nullptr};
            p->process(ins, channels, outs, channels, n);
            // The golden's own call sizes are replayed in order, each block starting where the
            // previous one ended.
            at += n;
        }
        std::size_t mismatches = 0;
        for (std::size_t c = 0; c < out.size(); ++c)
            for (std::size_t k = 0; k < out[c].size(); ++k)
                mismatches += sameBits(out[c][k], g.output[c][k]) ? 0 : 1;
        r.note(path + ": " + std::to_string(mismatches) + " samples differ from " + goldenPath);
        r.expect(mismatches == 0, "with " + path + " loaded the plug-in renders " + g.name + " bit for bit");
    }
}

} // namespace

// Returns 2 for a command line it cannot use, 1 when the module does not load or an expectation
// fails, and 0 when the check passes. The strip is validated before the plug-in is loaded, so a
// mistyped strip never runs plug-in code.
int runHost(int argc, char** argv, Format& format) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <plug-in> <check> <stereo|mono> [arguments]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1], check = argv[2];
    const auto strip = stripNamed(argv[3]);
    if (!strip) {
        std::fprintf(stderr, "unknown strip %s\n", argv[3]);
        return 2;
    }
    std::string error;
    if (!format.load(path, error)) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    const std::vector<std::string> args(argv + 4, argv + argc);
    Report r;
    auto own = format.checks();
    // The number of arguments is part of the match, so golden with two paths instead of a mode and
    // two paths falls through to the format's own checks and, unless one has that name, ends as
    // unknown. A built-in check with matching arguments takes precedence over a format's check of
    // the same name.
    if (check == "processing")
        checkProcessing(format, *strip, r);
    else if (check == "state")
        checkState(format, *strip, r);
    else if (check == "golden" && args.size() == 3)
        checkGolden(format, *strip, args[0], args[1], args[2], r);
    else if (check == "export-state" && args.size() == 1)
        exportState(format, *strip, args[0], false, r);
    else if (check == "export-bypassed-state" && args.size() == 1)
        exportState(format, *strip, args[0], true, r);
    else if (check == "import-state" && !args.empty())
        importStates(format, *strip, args, r);
    else if (check == "presets" && args.size() == 2)
        checkPresets(format, *strip, args[0], args[1], r);
    else if (own.count(check))
        own[check](*strip, r);
    else {
        std::fprintf(stderr, "unknown check %s\n", check.c_str());
        return 2;
    }

    return printReport(check + " " + nameOf(*strip), path, r);
}

} // namespace pluginhost
