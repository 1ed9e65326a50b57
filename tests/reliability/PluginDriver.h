// Drives the built CLAP and VST3 modules as hosts do (loaded from their files, through our host
// objects), for the mode walk: a control change goes with the next block, a new rate is a new
// activation, and blocks come in either sample size from preallocated buffers. The mono strip
// ignores Pan, which it does not have.
#pragma once

#include "ClapInstance.h"
#include "HostScript.h"
#include "Vst3Instance.h"

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ferrovox::reliability {

// Each case pairs one of two loaded modules with a strip, and PluginDriver turns it into an
// activated instance fed with seeded noise. Callers check Modules::ok() and then the driver's ok()
// before anything else, because set() and process() use the instance without testing it. Changes
// queued by set() wait for the next process() call, which writes its output into the driver's own
// buffers and folds the result into allFinite.
enum class Format { Clap, Vst3 };

struct PluginCase {
    const char* name;
    Format format;
    pluginhost::Strip strip;
};
inline void PrintTo(const PluginCase& c, std::ostream* os) {
    *os << c.name;
}
inline const PluginCase kPluginCases[] = {
    {"ClapStereo", Format::Clap, pluginhost::Strip::Stereo},
    {"ClapMono", Format::Clap, pluginhost::Strip::Mono},
    {"Vst3Stereo", Format::Vst3, pluginhost::Strip::Stereo},
    {"Vst3Mono", Format::Vst3, pluginhost::Strip::Mono},
};

// Both modules, loaded once per test program.
class Modules {
  public:
    static Modules& get() {
        // Built on the first call, so both modules load then, whichever format that first case
        // needs.
        static Modules m;
        return m;
    }
    std::unique_ptr<pluginhost::Instance> create(const PluginCase& c) const {
        if (c.format == Format::Clap)
            return clap_.create(c.strip);
        return vst3_.create(c.strip);
    }
    bool ok() const { return clapLoaded_ && vst3Loaded_; }
    const std::string& error() const { return error_; }

  private:
    Modules() {
        clapLoaded_ = clap_.load(FERROVOX_CLAP_MODULE, error_);
        vst3Loaded_ = vst3_.load(FERROVOX_VST3_MODULE, error_);
    }
    claphost::ClapModule clap_;
    vst3host::Vst3Module vst3_;
    bool clapLoaded_ = false, vst3Loaded_ = false;
    std::string error_;
};

class PluginDriver {
  public:
    // A null instance skips activation and leaves activated_ false, so ok() covers a failed create
    // as well as a failed activation.
    explicit PluginDriver(const PluginCase& c, double rate = 48000.0, std::uint32_t signalSeed = 5)
        : instance(Modules::get().create(c)), channels_(pluginhost::channelsOf(c.strip)), inF_(2 * kMaxBlock),
          outF_(2 * kMaxBlock), inD_(2 * kMaxBlock), outD_(2 * kMaxBlock) {
        fillNoise(inF_.data(), inF_.size(), signalSeed);
        // The double input copies the float noise, so both sample sizes get the same signal.
        for (std::size_t i = 0; i < inF_.size(); ++i)
            inD_[i] = inF_[i];
        if (instance)
            activated_ = instance->activate(rate);
        rate_ = rate;
    }
    PluginDriver(const PluginDriver&) = delete;
    PluginDriver& operator=(const PluginDriver&) = delete;

    bool ok() const { return instance && activated_; }

    void set(Param p, float v) { instance->queue(info(p).stableId, static_cast<double>(v), 0); }

    void process(std::int64_t frames, double sampleRate, bool doublePrecision) {
        // Activation happens only when the rate differs from the last one: a driver built at 48000
        // and fed blocks at 44100 activates again before the first of them, not before the rest.
        if (sampleRate != rate_) {
            instance->activate(sampleRate);
            rate_ = sampleRate;
        }
        // Negative counts become an empty block. Counts must not exceed kMaxBlock, since the
        // second channel starts there in each buffer.
        const auto n = static_cast<std::uint32_t>(frames > 0 ? frames : 0);
        if (doublePrecision) {
            double* in[2] = {inD_.data(), inD_.data() + kMaxBlock};
            double* out[2] = {outD_.data(), outD_.data() + kMaxBlock};
            instance->process(in, channels_, out, channels_, n);
            // Only the n samples of the channels in use are checked, as the rest may hold older
            // output.
            for (int c = 0; c < channels_; ++c)
                for (std::uint32_t i = 0; i < n; ++i)
                    allFinite = allFinite && std::isfinite(out[c][i]);
        } else {
            float* in[2] = {inF_.data(), inF_.data() + kMaxBlock};
            float* out[2] = {outF_.data(), outF_.data() + kMaxBlock};
            instance->process(in, channels_, out, channels_, n);
            for (int c = 0; c < channels_; ++c)
                for (std::uint32_t i = 0; i < n; ++i)
                    allFinite = allFinite && std::isfinite(out[c][i]);
        }
    }

    // Holds the last float block; a double block leaves it unchanged.
    const float* outputF(int side) const { return outF_.data() + side * kMaxBlock; }

    std::unique_ptr<pluginhost::Instance> instance;
    // Once false it stays false, so one check after many blocks covers them all.
    bool allFinite = true;

  private:
    int channels_;
    bool activated_ = false;
    double rate_ = 0.0;
    std::vector<float> inF_, outF_;
    std::vector<double> inD_, outD_;
};

} // namespace ferrovox::reliability
