// One instance of the stereo or the mono strip as a front end drives it, apart from any host
// interface: the control values, one engine, its noise seeds, the sample rate, activation and
// resets requested from a host thread, both sample sizes, the buffer checks (silence for blocks
// without usable buffers), the state chunk and the readings meters show. Every front end holds
// its strips through this class: the VST2, CLAP, VST3 and LV2 shells, the Audio Units and the
// renderer each translate their host's calls into these and nothing more. The
// floating-point environment of a call is the engine's to set (FloatingPointMode.h): every
// engine entry holds the guard, so every block an instance processes runs under it.
//
// Parameter timing: a shell applies every parameter change that arrives with a block (CLAP
// events, VST3 queues, LV2 control ports) before it processes the block, in the order given, so
// each control holds its last value of the block. The engine derives some values once per
// processing call, so the output is the same, bit for bit, in every format for the same calls.
#pragma once

#include "NoiseDither.h"
#include "ParameterSet.h"
#include "ParameterTable.h"
#include "StateChunk.h"
#include "StripEngine.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>

namespace ferrovox::plugin {

// A base for the shell objects that hold a strip: they live on the heap aligned to
// kInstanceAlignment. The engine has members that ask for 16 bytes; the 32-bit Windows heap
// promises 8, and there MinGW's operator new takes 16 for granted (its default new alignment),
// so a plain new would misalign them about every other time.
struct AlignedInstance {
    static constexpr std::size_t kInstanceAlignment = alignof(std::max_align_t) > 16
                                                          ? alignof(std::max_align_t)
                                                          : 16;
    static void* operator new(std::size_t size) {
        return ::operator new (size, std::align_val_t{kInstanceAlignment});
    }
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
        return ::operator new (size, std::align_val_t{kInstanceAlignment}, std::nothrow);
    }
    static void operator delete(void* p) noexcept {
        ::operator delete (p, std::align_val_t{kInstanceAlignment});
    }
    static void operator delete(void* p, const std::nothrow_t&) noexcept {
        ::operator delete (p, std::align_val_t{kInstanceAlignment});
    }
};

template <class Engine> class StripInstance {
  public:
    static constexpr int kChannels = Engine::kSides;

    // The plug-in's controls in host order: the stereo strip's 22, or the mono strip's 21.
    static constexpr std::span<const Param> controls() noexcept {
        if constexpr (kChannels == 2)
            return kStereoParameters;
        else
            return kMonoParameters;
    }

    // This plug-in's control with a stable ID; the mono strip has no Pan.
    static constexpr std::optional<Param> control(std::uint32_t stableId) noexcept {
        for (Param p : controls())
            if (info(p).stableId == stableId)
                return p;
        return std::nullopt;
    }

    // The control at a host's index into controls(); none outside them.
    static constexpr std::optional<Param> controlAt(std::int64_t index) noexcept {
        const auto all = controls();
        if (index < 0 || static_cast<std::uint64_t>(index) >= all.size())
            return std::nullopt;
        return all[static_cast<std::size_t>(index)];
    }

    float value(Param p) const noexcept { return params_.get(p); }

    // A value from the host: NaN keeps the value it would replace, the rest is clamped to 0..1.
    void setFromHost(Param p, float v) noexcept { params_.set(p, sanitizeHostValue(params_.get(p), v)); }
    // CLAP and VST3 give doubles; the control keeps the float nearest.
    void setFromHost(Param p, double v) noexcept { setFromHost(p, static_cast<float>(v)); }

    // Every control of this strip from a source with `float get(Param) const` whose values
    // already follow the host rule: the renderer's settings, an Audio Unit's parameters.
    template <class Source> void setValues(const Source& source) noexcept {
        for (Param p : controls())
            params_.set(p, source.get(p));
    }

    // Every activation starts like a new instance: all history cleared, fresh noise seeds from
    // rand(), the output gliding in from silence. A rate that is not positive and finite runs
    // as 44100 Hz (the shells refuse such rates first). Not for the audio thread (rand() may lock).
    void activate(double sampleRate) noexcept {
        sampleRate_ = usableSampleRate(sampleRate);
        engine_.reset();
        active_ = true;
    }
    // The same with given noise seeds, left first (the renderer's fresh-process seeds, seeds an
    // Audio Unit drew when its reset was asked for). Safe on the audio thread.
    void activate(double sampleRate, const std::array<std::uint32_t, kChannels>& seeds) noexcept {
        sampleRate_ = usableSampleRate(sampleRate);
        engine_.resetWithSeeds(seeds);
        active_ = true;
    }
    void deactivate() noexcept { active_ = false; }
    bool active() const noexcept { return active_; }

    // A reset asked for on a host thread while a block may be running (an Audio Unit's reset
    // takes no lock against its render): fresh noise seeds are drawn here from rand(), on the
    // caller's thread, and the next carryOutReset activates with them. Of two requests before
    // it, the later one's seeds hold. Not for the audio thread.
    void requestReset() noexcept {
        static_assert(std::atomic<std::uint64_t>::is_always_lock_free && kChannels <= 2);
        std::uint64_t packed = 0; // the left seed in the high half
        for (std::uint32_t seed : drawNoiseSeeds<kChannels>())
            packed = (packed << 32) | seed;
        requestedSeeds_.store(packed, std::memory_order_relaxed);
        resetPending_.store(true, std::memory_order_release);
    }
    // On the audio thread, or where no block runs: the activation at `sampleRate` with the
    // requested seeds, if a reset was requested since the last one carried out.
    void carryOutReset(double sampleRate) noexcept {
        if (!resetPending_.exchange(false, std::memory_order_acquire))
            return;
        const std::uint64_t packed = requestedSeeds_.load(std::memory_order_relaxed);
        std::array<std::uint32_t, kChannels> seeds{};
        for (int s = 0; s < kChannels; ++s)
            seeds[static_cast<std::size_t>(s)] =
                static_cast<std::uint32_t>(packed >> (32 * (kChannels - 1 - s)));
        activate(sampleRate, seeds);
    }

    // A new rate without clearing anything, for hosts that set it apart from activation (VST2
    // gives it at any time; its shell passes it before each block, on the audio thread). Rates
    // that are not positive and finite run as 44100 Hz.
    void setSampleRate(double sampleRate) noexcept { sampleRate_ = usableSampleRate(sampleRate); }
    double sampleRate() const noexcept { return sampleRate_; }

    // Clears the signal history on the audio thread; the noise generators run on.
    void clearHistory() noexcept {
        std::array<std::uint32_t, kChannels> seeds{};
        for (int s = 0; s < kChannels; ++s)
            seeds[static_cast<std::size_t>(s)] = engine_.noiseState(s);
        engine_.resetWithSeeds(seeds);
    }

    // One block: `in` and `out` each hold kChannels channel pointers, either may be null, and
    // `out` may alias `in`. Without every buffer, or before activation, the outputs that exist
    // are silenced and the engine is left alone. A count of zero or less does nothing.
    template <class Sample>
    void process(const Sample* const* in, Sample* const* out, std::int64_t frames) noexcept {
        if (!ready(in, out, frames))
            return;
        if constexpr (sizeof(Sample) == sizeof(float))
            engine_.processReplacing(params_, sampleRate_, in, out, frames);
        else
            engine_.processDoubleReplacing(params_, sampleRate_, in, out, frames);
    }

    // A bypassed block: the input copied to the output unchanged, the engine left alone (it
    // resumes where it stopped). Missing buffers and inactivity give silence, as above.
    template <class Sample>
    void passThrough(const Sample* const* in, Sample* const* out, std::int64_t frames) noexcept {
        if (!ready(in, out, frames))
            return;
        for (int c = 0; c < kChannels; ++c)
            if (out[c] != in[c])
                std::memmove(out[c], in[c], static_cast<std::size_t>(frames) * sizeof(Sample));
    }

    // The mono strip on one channel of interleaved frames: read from in[i * stride], written to
    // out[i * stride] (they may be the same). Missing buffers and inactivity silence the output
    // channel if there is one, as above.
    void processStrided(const float* in, float* out, std::int64_t frames, std::ptrdiff_t stride) noexcept
        requires(kChannels == 1) {
        if (frames <= 0)
            return;
        if (!active_ || !in || !out) {
            if (out)
                for (std::int64_t i = 0; i < frames; ++i)
                    out[i * stride] = 0.0f;
            return;
        }
        engine_.processStrided(params_, sampleRate_, in, out, frames, stride);
    }

    // Zeros every output channel that exists.
    template <class Sample>
    static void silence(Sample* const* out, std::uint32_t channels, std::int64_t frames) noexcept {
        if (!out)
            return;
        for (std::uint32_t c = 0; c < channels; ++c)
            if (Sample* o = out[c])
                for (std::int64_t i = 0; i < frames; ++i)
                    o[i] = Sample(0);
    }

    // The 88-byte chunk every format shares; the mono strip keeps Pan at the value it was
    // given, unused, so its state loads into the stereo strip and back unchanged.
    StateChunk saveState() const noexcept { return encodeStateChunk(params_); }
    // The chunk with what the format keeps beside it (StateChunk.h's trailer).
    SavedState saveState(const StateExtras& extras) const noexcept { return encodeState(params_, extras); }
    // False, with nothing changed, for fewer than 88 bytes.
    bool loadState(const void* data, std::size_t size) noexcept {
        return loadStateChunk(data, size, params_);
    }

    // Read-only values about the strip as the last call left it, for meters and tools. They are
    // gathered from the engine when asked, never by the processing calls, so a front end that
    // does not ask pays nothing. Ask on the audio thread between calls, or where no call runs.
    struct Readings {
        double gainReductionDb = 0.0; // the compressor's meter (StripEngine::gainReductionDb)
        bool fourLanes = false;       // the engine runs its four-lane (AVX2) forms
    };
    Readings readings() const noexcept {
        return Readings{engine_.gainReductionDb(params_), engine_.usesFourLanes()};
    }

    // The engine itself, for tests and tools (golden seeds, state inspection).
    Engine& engine() noexcept { return engine_; }
    const Engine& engine() const noexcept { return engine_; }

  private:
    // The buffer checks of a block: true when it can run. A block without every buffer, or
    // before activation, silences the outputs that exist; a count of zero or less does nothing.
    template <class Sample>
    bool ready(const Sample* const* in, Sample* const* out, std::int64_t frames) const noexcept {
        if (frames <= 0)
            return false;
        if (active_ && complete(in) && complete(out))
            return true;
        silence(out, kChannels, frames);
        return false;
    }
    template <class Sample> static bool complete(const Sample* const* channels) noexcept {
        if (!channels)
            return false;
        for (int c = 0; c < kChannels; ++c)
            if (!channels[c])
                return false;
        return true;
    }

    static_assert(alignof(Engine) <= AlignedInstance::kInstanceAlignment);
    ParameterSet params_;
    Engine engine_;
    double sampleRate_ = kDefaultSampleRate;
    bool active_ = false;
    std::atomic<std::uint64_t> requestedSeeds_{0};
    std::atomic<bool> resetPending_{false};
};

} // namespace ferrovox::plugin
