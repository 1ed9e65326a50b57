// The LV2 shell: two plug-ins in one binary, the stereo strip (StripEngine, the VST arithmetic)
// and the mono strip (MonoStripEngine, one per channel in the host). The strip instance
// (StripInstance.h) holds the controls, the engine and the buffer checks; the shell only maps
// LV2's ports and calls onto it.
#include "PluginDescriptions.h"

#include "StripEngine.h"
#include "StripInstance.h"

#include <lv2/core/lv2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>

namespace ferrovox::lv2 {
namespace {

template <class Engine, const PluginDescription& D> class StripPlugin : public plugin::AlignedInstance {
  public:
    static constexpr std::size_t kControls = D.controls.size();
    static constexpr std::size_t kInputs = D.inputs.size();
    static constexpr std::size_t kOutputs = D.outputs.size();
    using Strip = plugin::StripInstance<Engine>;
    static_assert(kInputs == Strip::kChannels && kOutputs == Strip::kChannels);

    explicit StripPlugin(double sampleRate) noexcept : sampleRate_(sampleRate) {}

    void connect(std::uint32_t port, void* data) noexcept {
        if (port < D.firstInputPort())
            controls_[port] = static_cast<const float*>(data);
        else if (port < D.firstOutputPort())
            inputs_[port - D.firstInputPort()] = static_cast<const float*>(data);
        else if (port < D.firstMeterPort())
            outputs_[port - D.firstOutputPort()] = static_cast<float*>(data);
        else if (port < D.portCount())
            meters_[port - D.firstMeterPort()] = static_cast<float*>(data);
    }

    // LV2 asks activation to clear all history: every activation starts like a new instance,
    // with fresh noise seeds and the output gliding in from silence.
    void activate() noexcept { strip_.activate(sampleRate_); }
    void deactivate() noexcept { strip_.deactivate(); }

    // A block without every audio port connected gives silence on the outputs that are.
    void run(std::uint32_t frames) noexcept {
        // The engine sees port values exactly as it sees VST parameter changes: copied once at
        // the start of the call, clamped to 0..1, NaN keeping the value it replaces.
        for (std::size_t i = 0; i < kControls; ++i)
            if (controls_[i] != nullptr)
                strip_.setFromHost(D.controls[i], *controls_[i]);
        strip_.process(inputs_.data(), outputs_.data(), frames);
        writeMeters(frames);
    }

    // The meters after the call: the gain reduction from the strip's readings, the output's
    // largest sample in this call (its block only scanned when a host reads the port).
    void writeMeters(std::uint32_t frames) noexcept {
        for (std::size_t m = 0; m < kMeters.size(); ++m)
            if (float* port = meters_[m])
                *port = meterReading(kMeters[m], kMeters[m].meter == Meter::GainReduction
                                                     ? strip_.readings().gainReductionDb
                                                     : peakDb(outputs_.data(), kOutputs, frames));
    }

    static LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                                  const LV2_Feature* const*) noexcept {
        return new (std::nothrow) StripPlugin(rate);
    }
    static void connectPort(LV2_Handle h, std::uint32_t port, void* data) noexcept {
        static_cast<StripPlugin*>(h)->connect(port, data);
    }
    static void activatePlugin(LV2_Handle h) noexcept { static_cast<StripPlugin*>(h)->activate(); }
    static void runPlugin(LV2_Handle h, std::uint32_t frames) noexcept {
        static_cast<StripPlugin*>(h)->run(frames);
    }
    static void deactivatePlugin(LV2_Handle h) noexcept { static_cast<StripPlugin*>(h)->deactivate(); }
    static void cleanup(LV2_Handle h) noexcept { delete static_cast<StripPlugin*>(h); }
    static const void* extensionData(const char*) noexcept { return nullptr; }

    static constexpr LV2_Descriptor descriptor() noexcept {
        return {D.uri.data(), instantiate,      connectPort, activatePlugin,
                runPlugin,    deactivatePlugin, cleanup,     extensionData};
    }

  private:
    Strip strip_;
    double sampleRate_;
    std::array<const float*, kControls> controls_{};
    std::array<const float*, kInputs> inputs_{};
    std::array<float*, kOutputs> outputs_{};
    std::array<float*, kMeters.size()> meters_{};
};

// The URIs are string_views onto string literals, so their data() is zero-terminated.
const std::array<LV2_Descriptor, 2> kDescriptors{
    StripPlugin<StripEngine, kStereoPlugin>::descriptor(),
    StripPlugin<MonoStripEngine, kMonoPlugin>::descriptor(),
};
static_assert(kPlugins[0] == &kStereoPlugin && kPlugins[1] == &kMonoPlugin, "descriptor order");

} // namespace
} // namespace ferrovox::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    const auto& d = ferrovox::lv2::kDescriptors;
    return index < d.size() ? &d[index] : nullptr;
}
