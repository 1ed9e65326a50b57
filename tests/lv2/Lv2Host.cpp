/*
 * Loads the built bundle into a lilv world and plays golden scenarios through a live plug-in
 * instance, narrowing samples to float on the way in and widening them on the way out. Control
 * ports are connected once and share their values by address, so a change is a plain write before
 * the next run; audio ports move along the buffers with each call. The world wrapper must outlive
 * the plug-ins and nodes it hands out. A missing plug-in, a failed instantiation or an unknown
 * control throws.
 */
#include "Lv2Host.h"

#include <cstdlib>
#include <stdexcept>

namespace ferrovox::lv2test {

Lv2World::Lv2World() : world_(lilv_world_new()) {
    std::string dir = FERROVOX_LV2_BUNDLE_DIR;
    // lilv expects a bundle's URI to end in a slash, as the names inside are resolved against it.
    if (dir.back() != '/')
        dir += '/';
    LilvNode* bundle = lilv_new_file_uri(world_, nullptr, dir.c_str());
    lilv_world_load_bundle(world_, bundle);
    lilv_node_free(bundle);
}

Lv2World::~Lv2World() {
    // The nodes belong to the world, so they are freed before it.
    for (LilvNode* n : nodes_)
        lilv_node_free(n);
    lilv_world_free(world_);
}

// Each call makes a new node, even for a text seen before, and keeps it until the destructor;
// callers must not free it.
const LilvNode* Lv2World::uri(const std::string& text) {
    nodes_.push_back(lilv_new_uri(world_, text.c_str()));
    return nodes_.back();
}

const LilvPlugin* Lv2World::plugin(std::string_view uri) const {
    LilvNode* n = lilv_new_uri(world_, std::string(uri).c_str());
    const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), n);
    lilv_node_free(n);
    return p;
}

// Control ports come first, so a position in the list is the port index: the third control is port
// 2.
std::uint32_t controlPort(const lv2::PluginDescription& d, Param p) {
    for (std::size_t i = 0; i < d.controls.size(); ++i)
        if (d.controls[i] == p)
            return static_cast<std::uint32_t>(i);
    throw std::invalid_argument("the plug-in has no such control");
}

std::vector<std::vector<double>> renderThroughPlugin(const Lv2World& w, const lv2::PluginDescription& d,
                                                     const golden::Scenario& s, bool inPlace,
                                                     const std::vector<PortWrite>& extraWrites,
                                                     int activations) {
    const LilvPlugin* plugin = w.plugin(d.uri);
    if (plugin == nullptr)
        throw std::runtime_error("plug-in not found in the bundle");
    LilvInstance* instance = lilv_plugin_instantiate(plugin, s.sampleRate, nullptr);
    if (instance == nullptr)
        throw std::runtime_error("instantiation failed");

    const std::size_t channels = d.inputs.size();
    const std::uint32_t frames = s.frames();
    // The plug-in keeps pointers to these elements, so the vector must not be resized while the
    // instance lives.
    std::vector<float> controls(d.controls.size());
    std::vector<std::vector<float>> in(channels, std::vector<float>(frames));
    std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
    for (std::size_t i = 0; i < controls.size(); ++i)
        lilv_instance_connect_port(instance, static_cast<std::uint32_t>(i), &controls[i]);

    for (int a = 0; a < activations; ++a) {
        if (a > 0)
            lilv_instance_deactivate(instance);
        // Changes during the previous pass left other control values behind, and an in-place run
        // overwrote the input, so both are filled again.
        for (std::size_t i = 0; i < controls.size(); ++i)
            controls[i] = s.params[static_cast<std::size_t>(index(d.controls[i]))];
        for (std::size_t c = 0; c < channels; ++c)
            for (std::uint32_t i = 0; i < frames; ++i)
                in[c][i] = static_cast<float>(s.input[c][i]);
        std::srand(1);
        lilv_instance_activate(instance);

        std::uint32_t at = 0;
        for (std::uint32_t call = 0; call < s.callSizes.size(); ++call) {
            // A change to a parameter this plug-in lacks matches no control and is dropped. Extra
            // writes follow, so they win on the same port.
            for (const auto& ch : s.changes)
                if (ch.beforeCall == call)
                    for (std::size_t i = 0; i < controls.size(); ++i)
                        if (index(d.controls[i]) == static_cast<int>(ch.index))
                            controls[i] = ch.value;
            for (const auto& wr : extraWrites)
                if (wr.beforeCall == call)
                    controls.at(wr.port) = wr.value;
            // Audio ports may be reconnected before any run(); hosts do so per block.
            for (std::size_t c = 0; c < channels; ++c) {
                // With calls of 64 and 32 frames, the second starts at frame 64. The call sizes
                // must not add up to more than s.frames(), the length of the buffers.
                lilv_instance_connect_port(instance, d.firstInputPort() + static_cast<std::uint32_t>(c),
                                           in[c].data() + at);
                lilv_instance_connect_port(instance, d.firstOutputPort() + static_cast<std::uint32_t>(c),
                                           (inPlace ? in : out)[c].data() + at);
            }
            lilv_instance_run(instance, s.callSizes[call]);
            at += s.callSizes[call];
        }
    }
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);

    std::vector<std::vector<double>> result(channels, std::vector<double>(frames));
    for (std::size_t c = 0; c < channels; ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
            result[c][i] = static_cast<double>((inPlace ? in : out)[c][i]);
    return result;
}

} // namespace ferrovox::lv2test
