// What the LV2 bundle declares: the two plug-ins, their URIs and their port layout. The plug-in
// binary and the Turtle generator both read this header, so a port's index, symbol and name are
// written down once; the controls themselves come from the engine's parameter table.
//
// Port order: the controls first, so a control's port index equals its parameter index (stereo)
// or its mono ID (mono), then the audio inputs, then the audio outputs, then the meters (output
// control ports, added last so that saved sessions keep the indices of the ports before them).
#pragma once

#include "MeterTable.h"
#include "ParameterTable.h"
#include "ProductIdentity.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace ferrovox::lv2 {

struct AudioPort {
    std::string_view symbol;
    std::string_view name;
};

struct PluginDescription {
    std::string_view uri;
    std::string_view name;           // doap:name
    std::string_view ttlFile;        // the plug-in's own Turtle file in the bundle
    std::span<const Param> controls; // in port order
    std::span<const AudioPort> inputs;
    std::span<const AudioPort> outputs;

    constexpr std::uint32_t firstInputPort() const noexcept {
        return static_cast<std::uint32_t>(controls.size());
    }
    constexpr std::uint32_t firstOutputPort() const noexcept {
        return firstInputPort() + static_cast<std::uint32_t>(inputs.size());
    }
    constexpr std::uint32_t firstMeterPort() const noexcept {
        return firstOutputPort() + static_cast<std::uint32_t>(outputs.size());
    }
    constexpr std::uint32_t portCount() const noexcept {
        return firstMeterPort() + static_cast<std::uint32_t>(kMeters.size());
    }
};

inline constexpr std::array<AudioPort, 2> kStereoInputs{{{"in_l", "Left In"}, {"in_r", "Right In"}}};
inline constexpr std::array<AudioPort, 2> kStereoOutputs{{{"out_l", "Left Out"}, {"out_r", "Right Out"}}};
inline constexpr std::array<AudioPort, 1> kMonoInputs{{{"in", "In"}}};
inline constexpr std::array<AudioPort, 1> kMonoOutputs{{{"out", "Out"}}};

inline constexpr PluginDescription kStereoPlugin{identity::kLv2Uri, identity::kProduct, "ferrovox.ttl",
                                                 kStereoParameters, kStereoInputs,      kStereoOutputs};

inline constexpr PluginDescription kMonoPlugin{identity::kLv2MonoUri, identity::kMonoProduct,
                                               "ferrovox-mono.ttl",   kMonoParameters,
                                               kMonoInputs,           kMonoOutputs};

// lv2_descriptor's index order.
inline constexpr std::array<const PluginDescription*, 2> kPlugins{&kStereoPlugin, &kMonoPlugin};

} // namespace ferrovox::lv2
