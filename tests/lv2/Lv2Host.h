// A minimal LV2 host on lilv, the library real Linux hosts use: it loads the built bundle, reads
// its metadata and runs golden scenarios through a plug-in instance.
#pragma once

#include "GoldenRender.h"
#include "PluginDescriptions.h"

#include <lilv/lilv.h>

#include <string>
#include <vector>

namespace ferrovox::lv2test {

// One lilv world holding only the bundle under test.
class Lv2World {
  public:
    Lv2World();
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* world() const { return world_; }
    // The plug-in with this URI, or null when the bundle does not declare it.
    const LilvPlugin* plugin(std::string_view uri) const;
    // A node for a full URI; owned by the world wrapper.
    const LilvNode* uri(const std::string& text);

  private:
    LilvWorld* world_ = nullptr;
    std::vector<LilvNode*> nodes_;
};

// A port value handed to the plug-in before the call `beforeCall`, addressed by port index.
struct PortWrite {
    std::uint32_t beforeCall = 0;
    std::uint32_t port = 0;
    float value = 0.0f;
};

// Runs scenario `s` through the plug-in: instantiates at the scenario's rate, sets every control
// port from s.params (stereo-indexed, as the golden files store them), seeds rand() with 1 so the
// activation draws what a fresh process's first instance draws, then runs s.callSizes with
// s.changes and `extraWrites` applied before their calls. `inPlace` hands the plug-in the same
// buffers as input and output. `activations` > 1 deactivates and re-activates (with rand()
// seeded again) before rendering the scenario anew, returning the last render.
std::vector<std::vector<double>> renderThroughPlugin(const Lv2World& w, const lv2::PluginDescription& d,
                                                     const golden::Scenario& s, bool inPlace,
                                                     const std::vector<PortWrite>& extraWrites = {},
                                                     int activations = 1);

// The port index of a control of plug-in `d`.
std::uint32_t controlPort(const lv2::PluginDescription& d, Param p);

} // namespace ferrovox::lv2test
