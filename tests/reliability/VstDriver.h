// Drives the VST plug-in as a host does, through its effect record only: the dispatcher for
// opcodes, the record's setParameter/getParameter and processing entries, and effClose to
// delete it. The instance is created with the plug-in class's factory, the one thing the
// exported entry adds to it being the host's version query.
#pragma once

#include "HostScript.h"
#include "vst/Ferrovox.h"

#include <cmath>
#include <vector>

namespace ferrovox::reliability {

inline vst2::VstIntPtr VSTCALLBACK quietHost(vst2::AEffect*, vst2::VstInt32 opcode, vst2::VstInt32,
                                             vst2::VstIntPtr, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

inline vst2::AEffect* openVst() {
    auto* plugin = new vst::Ferrovox(quietHost);
    vst2::AEffect* e = plugin->getAeffect();
    e->dispatcher(e, vst2::effOpen, 0, 0, nullptr, 0.0f);
    return e;
}

inline void closeVst(vst2::AEffect* e) {
    e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0.0f);
}

class VstDriver {
  public:
    explicit VstDriver(std::uint32_t signalSeed = 1)
        : effect(openVst()), inF_(2 * kMaxBlock), outF_(2 * kMaxBlock), inD_(2 * kMaxBlock),
          outD_(2 * kMaxBlock) {
        fillNoise(inF_.data(), inF_.size(), signalSeed);
        for (std::size_t i = 0; i < inF_.size(); ++i)
            inD_[i] = inF_[i];
        effect->dispatcher(effect, vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    ~VstDriver() { closeVst(effect); }
    VstDriver(const VstDriver&) = delete;
    VstDriver& operator=(const VstDriver&) = delete;

    void set(Param p, float v) { effect->setParameter(effect, static_cast<vst2::VstInt32>(p), v); }

    // The rate reaches the plug-in as a host sends it, a float in the opt argument.
    void process(std::int64_t frames, double sampleRate, bool doublePrecision) {
        if (sampleRate != rate_) {
            effect->dispatcher(effect, vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
            rate_ = sampleRate;
        }
        const auto n = static_cast<vst2::VstInt32>(frames);
        if (doublePrecision) {
            double* in[2] = {inD_.data(), inD_.data() + kMaxBlock};
            double* out[2] = {outD_.data(), outD_.data() + kMaxBlock};
            effect->processDoubleReplacing(effect, in, out, n);
            for (std::int64_t i = 0; i < frames; ++i)
                allFinite = allFinite && std::isfinite(out[0][i]) && std::isfinite(out[1][i]);
        } else {
            float* in[2] = {inF_.data(), inF_.data() + kMaxBlock};
            float* out[2] = {outF_.data(), outF_.data() + kMaxBlock};
            effect->processReplacing(effect, in, out, n);
            for (std::int64_t i = 0; i < frames; ++i)
                allFinite = allFinite && std::isfinite(out[0][i]) && std::isfinite(out[1][i]);
        }
    }

    const float* outputF(int side) const { return outF_.data() + side * kMaxBlock; }

    vst2::AEffect* effect;
    bool allFinite = true;

  private:
    double rate_ = 44100.0;
    std::vector<float> inF_, outF_;
    std::vector<double> inD_, outD_;
};

} // namespace ferrovox::reliability
