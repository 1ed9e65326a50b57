// The factory presets for CLAP hosts: a preset-discovery factory with one provider, whose
// presets live inside the module (location kind "plugin", the preset's id as load key), each
// for both strips; the strips load them through the preset-load extension.
#pragma once

#include "ClapPresetDiscovery.h"
#include "StateChunk.h"

#include <optional>

namespace ferrovox::clap {

extern const clap_preset_discovery_factory_t kPresetDiscoveryFactory;

// The state of the factory preset a from_location call names, if it names one of ours.
std::optional<StateChunk> factoryPresetState(std::uint32_t locationKind, const char* location,
                                             const char* loadKey) noexcept;

} // namespace ferrovox::clap
