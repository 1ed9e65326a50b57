// One instance of the stereo or the mono strip as a plug-in shell drives it, apart from any host
// interface: the control values, one engine, the sample rate, activation, both sample sizes,
// silence for blocks without usable buffers, and the state chunk. The CLAP and VST3 shells wrap
// it; each translates its host's calls into these and nothing more.
//
// Parameter timing: a shell applies every parameter change that arrives with a block (CLAP
// events, VST3 queues) before it processes the block, in the order given, so each control holds
// its last value of the block. The engine derives some values once per processing call, so the
// output is then the same, bit for bit, as the VST2 and LV2 builds give for the same calls.
#pragma once

#include "ParameterSet.h"
#include "ParameterTable.h"
#include "StateChunk.h"
#include "StripEngine.h"

#include <array>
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

    float value(Param p) const noexcept { return params_.get(p); }

    // A value from the host: NaN keeps the value it would replace, the rest is clamped to 0..1.
    void setFromHost(Param p, double v) noexcept {
        params_.set(p, sanitizeHostValue(params_.get(p), static_cast<float>(v)));
    }

    // Every activation starts like a new instance: all history cleared, fresh noise seeds from
    // rand(), the output gliding in from silence. A rate that is not positive and finite runs
    // as 44100 Hz (the shells refuse such rates first). Not for the audio thread (rand() may lock).
    void activate(double sampleRate) noexcept {
        sampleRate_ = usableSampleRate(sampleRate);
        engine_.reset();
        active_ = true;
    }
    void deactivate() noexcept { active_ = false; }
    bool active() const noexcept { return active_; }

    // Clears the signal history on the audio thread; the noise generators run on.
    void clearHistory() noexcept {
        std::array<std::uint32_t, kChannels> seeds{};
        for (int s = 0; s < kChannels; ++s)
            seeds[static_cast<std::size_t>(s)] = engine_.noiseState(s);
        engine_.resetWithSeeds(seeds);
    }

    // One block: `in` and `out` each hold kChannels channel pointers, either may be null, and
    // `out` may alias `in`. Without every buffer, or before activation, the outputs that exist
    // are silenced and the engine is left alone.
    template <class Sample>
    void process(const Sample* const* in, Sample* const* out, std::uint32_t frames) noexcept {
        if (frames == 0)
            return;
        if (!active_ || !complete(in) || !complete(out)) {
            silence(out, kChannels, frames);
            return;
        }
        if constexpr (sizeof(Sample) == sizeof(float))
            engine_.processReplacing(params_, sampleRate_, in, out, frames);
        else
            engine_.processDoubleReplacing(params_, sampleRate_, in, out, frames);
    }

    // A bypassed block: the input copied to the output unchanged, the engine left alone (it
    // resumes where it stopped). Missing buffers and inactivity give silence, as above.
    template <class Sample>
    void passThrough(const Sample* const* in, Sample* const* out, std::uint32_t frames) noexcept {
        if (frames == 0)
            return;
        if (!active_ || !complete(in) || !complete(out)) {
            silence(out, kChannels, frames);
            return;
        }
        for (int c = 0; c < kChannels; ++c)
            if (out[c] != in[c])
                std::memmove(out[c], in[c], frames * sizeof(Sample));
    }

    // The gain-reduction meter after the last block (dB, StripEngine::gainReductionDb).
    double gainReductionDb() const noexcept { return engine_.gainReductionDb(params_); }

    // Zeros every output channel that exists.
    template <class Sample>
    static void silence(Sample* const* out, std::uint32_t channels, std::uint32_t frames) noexcept {
        if (!out)
            return;
        for (std::uint32_t c = 0; c < channels; ++c)
            if (Sample* o = out[c])
                for (std::uint32_t i = 0; i < frames; ++i)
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

  private:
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
};

} // namespace ferrovox::plugin
