// The LV2 shell: two plug-ins in one binary, the stereo strip (StripEngine, the VST arithmetic)
// and the mono strip (MonoStripEngine, one per channel in the host). The shell only maps LV2's
// calls onto the engine and the parameter table.
#include "PluginDescriptions.h"

#include "ParameterSet.h"
#include "StripEngine.h"

#include <lv2/core/lv2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>

namespace ferrovox::lv2 {
namespace {

template <class Engine, const PluginDescription& D> class StripPlugin {
  public:
    static constexpr std::size_t kControls = D.controls.size();
    static constexpr std::size_t kInputs = D.inputs.size();
    static constexpr std::size_t kOutputs = D.outputs.size();
    static_assert(kInputs == Engine::kSides && kOutputs == Engine::kSides);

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
    void activate() noexcept { engine_.reset(); }

    void run(std::uint32_t frames) noexcept {
        // The engine sees port values exactly as it sees VST parameter changes: copied once at
        // the start of the call, clamped to 0..1, NaN keeping the value it replaces.
        for (std::size_t i = 0; i < kControls; ++i)
            if (controls_[i] != nullptr)
                params_.setFromHost(index(D.controls[i]), *controls_[i]);
        for (const float* in : inputs_)
            if (in == nullptr)
                return;
        for (float* out : outputs_)
            if (out == nullptr)
                return;
        engine_.processReplacing(params_, sampleRate_, inputs_.data(), outputs_.data(), frames);
        writeMeters(frames);
    }

    // The meters after the call: the gain reduction from the compressor's state, the output's
    // largest sample in this call (its block only scanned when a host reads the port).
    void writeMeters(std::uint32_t frames) noexcept {
        for (std::size_t m = 0; m < kMeters.size(); ++m)
            if (float* port = meters_[m])
                *port = meterReading(kMeters[m], kMeters[m].meter == Meter::GainReduction
                                                     ? engine_.gainReductionDb(params_)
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
    static void deactivate(LV2_Handle) noexcept {}
    static void cleanup(LV2_Handle h) noexcept { delete static_cast<StripPlugin*>(h); }
    static const void* extensionData(const char*) noexcept { return nullptr; }

    static constexpr LV2_Descriptor descriptor() noexcept {
        return {D.uri.data(), instantiate, connectPort, activatePlugin,
                runPlugin,    deactivate,  cleanup,     extensionData};
    }

  private:
    Engine engine_;
    ParameterSet params_;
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
