// Drives an Audio Unit (stereo or mono) through the component calls a host makes, with the
// test host of the Audio Unit tests. Audio Units render 32-bit samples only, and a host
// changes the rate only while the unit is uninitialised, so the walk's rate and width are
// ignored here: each block renders at the unit's initialised rate.
#pragma once

#include "HostScript.h"
#include "UnitHost.h"

#include <cmath>

namespace ferrovox::reliability {

class AuDriver {
  public:
    AuDriver(const test::UnitKind& kind, UInt32 channels, bool stereoIds, Float64 rate = 48000.0)
        : host(kind), channels_(channels), stereoIds_(stereoIds),
          input_(channels, std::vector<float>(kMaxBlock)), output_(channels, std::vector<float>(kMaxBlock)) {
        std::uint32_t seed = 77;
        for (auto& c : input_)
            fillNoise(c.data(), c.size(), seed);
        host.SetMaxFramesPerSlice(static_cast<UInt32>(kMaxBlock));
        setupStatus = host.SetChannels(channels, channels, rate);
        if (setupStatus == noErr)
            setupStatus = host.Initialize();
    }

    void set(Param p, float v) {
        if (stereoIds_)
            host.SetParameter(static_cast<AudioUnitParameterID>(p), v);
        else if (const auto id = monoId(p))
            host.SetParameter(static_cast<AudioUnitParameterID>(*id), v);
    }

    void process(std::int64_t frames, double, bool) {
        if (frames <= 0)
            return;
        const OSStatus r = host.Render(input_, 0, static_cast<UInt32>(frames), output_);
        allRendered = allRendered && r == noErr;
        for (UInt32 c = 0; c < channels_; ++c)
            for (std::int64_t i = 0; i < frames; ++i)
                allFinite = allFinite && std::isfinite(output_[c][static_cast<std::size_t>(i)]);
    }

    test::UnitHost host;
    OSStatus setupStatus = noErr;
    bool allRendered = true;
    bool allFinite = true;

  private:
    UInt32 channels_;
    bool stereoIds_;
    test::Channels input_, output_;
};

} // namespace ferrovox::reliability
