/*
 * Lets a CLAP host list the built-in presets and turns a chosen one into a strip state. The host
 * creates a provider through the factory, and its init declares a single location inside the
 * plugin. The metadata call then walks the preset table and reports the entries with their ids as
 * load keys. When such a key comes back, factoryPresetState finds it in the same table and returns
 * the chunk. Listing and loading are joined only by that key and the null plugin location, so both
 * sides must keep to the same convention.
 */
#include "PresetDiscovery.h"

#include "FactoryPresets.h"
#include "ProductIdentity.h"

#include <new>
#include <string>
#include <string_view>

namespace ferrovox::clap {

namespace {

constexpr std::string_view kProviderId = "example.quillstone.ferrovox.factory-presets";

const clap_preset_discovery_provider_descriptor_t kProviderDescriptor{
    CLAP_VERSION_INIT, kProviderId.data(), "Ferrovox factory presets", identity::kVendor.data()};

// One provider per create(); it keeps the indexer it was made for.
struct Provider {
    // The host holds the address of this member, and provider_data leads from it back to the whole
    // Provider.
    clap_preset_discovery_provider_t provider{};
    const clap_preset_discovery_indexer_t* indexer = nullptr;
};

const Provider& of(const clap_preset_discovery_provider_t* p) noexcept {
    return *static_cast<const Provider*>(p->provider_data);
}

bool init(const clap_preset_discovery_provider_t* p) noexcept {
    const auto* indexer = of(p).indexer;
    if (!indexer || !indexer->declare_location)
        return false;
    // A location inside the plugin has no path, hence the null; getMetadata and factoryPresetState
    // accept only that form.
    const clap_preset_discovery_location_t location{CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT,
                                                    "Ferrovox factory presets",
                                                    CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};
    return indexer->declare_location(indexer, &location);
}

void destroy(const clap_preset_discovery_provider_t* p) noexcept {
    delete static_cast<const Provider*>(p->provider_data);
}

bool getMetadata(const clap_preset_discovery_provider_t*, std::uint32_t kind, const char* location,
                 const clap_preset_discovery_metadata_receiver_t* receiver) noexcept {
    // Only begin_preset is required of the receiver; the other callbacks are tested one by one
    // below.
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || location || !receiver || !receiver->begin_preset)
        return false;
    const clap_universal_plugin_id_t stereo{"clap", identity::kClapId.data()};
    const clap_universal_plugin_id_t mono{"clap", identity::kClapMonoId.data()};
    // begin_preset opens an entry and the calls after it describe that entry, so it has to come
    // first. A false from it ends the walk, yet the result is still true, as a host stopping early
    // is no failure.
    for (const auto& preset : presets::factoryPresets()) {
        // The table's texts are literals: their data() is zero-terminated.
        if (!receiver->begin_preset(receiver, preset.name.data(), preset.id.data()))
            break;
        if (receiver->add_plugin_id) {
            receiver->add_plugin_id(receiver, &stereo);
            receiver->add_plugin_id(receiver, &mono);
        }
        if (receiver->set_flags)
            receiver->set_flags(receiver, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        if (receiver->add_creator)
            receiver->add_creator(receiver, identity::kVendor.data());
        if (receiver->set_description)
            receiver->set_description(receiver, preset.description.data());
    }
    return true;
}

const void* providerExtension(const clap_preset_discovery_provider_t*, const char*) noexcept {
    return nullptr;
}

std::uint32_t count(const clap_preset_discovery_factory_t*) noexcept {
    return 1;
}

const clap_preset_discovery_provider_descriptor_t* descriptor(const clap_preset_discovery_factory_t*,
                                                              std::uint32_t index) noexcept {
    return index == 0 ? &kProviderDescriptor : nullptr;
}

const clap_preset_discovery_provider_t* create(const clap_preset_discovery_factory_t*,
                                               const clap_preset_discovery_indexer_t* indexer,
                                               const char* id) noexcept {
    // The null test must precede the comparison, because a string_view cannot be built from a null
    // pointer.
    if (!indexer || !id || std::string_view(id) != kProviderId)
        return nullptr;
    auto* p = new (std::nothrow) Provider;
    if (!p)
        return nullptr;
    p->indexer = indexer;
    // Filled by position, with p as provider_data, which is what init and destroy rely on to find
    // the Provider.
    p->provider = {&kProviderDescriptor, p, init, destroy, getMetadata, providerExtension};
    return &p->provider;
}

} // namespace

const clap_preset_discovery_factory_t kPresetDiscoveryFactory{count, descriptor, create};

std::optional<StateChunk> factoryPresetState(std::uint32_t locationKind, const char* location,
                                             const char* loadKey) noexcept {
    // Anything but a key inside the plugin gives an empty result, which loadPreset reports to the
    // host as an error.
    if (locationKind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || location || !loadKey)
        return std::nullopt;
    for (const auto& preset : presets::factoryPresets())
        if (preset.id == loadKey)
            return presets::presetChunk(preset);
    return std::nullopt;
}

} // namespace ferrovox::clap
