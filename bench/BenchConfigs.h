// What the engine benchmarks play: the control settings of each configuration and the material,
// shared by ferrovox-bench and ferrovox-floor so that their figures describe the same frames.
// (bench/peers.conf sets the same controls through the LV2 ports.) In the namespace of each
// instruction set's code, as the floor table's AVX2 copy compiles it too.
#pragma once

#include "InstructionSetNamespace.h"
#include "ParameterTable.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ferrovox {
FERROVOX_ISA_BEGIN
namespace bench {

// One control and its value. (A type of this namespace rather than std::pair, so that the
// containers of settings the AVX2 copy instantiates are its own.)
struct Setting {
    Param param;
    float value;
};

struct Config {
    const char* name;
    std::vector<Setting> settings;
};

// "typical": band gains and a split moved, compressing, some tape, both filters at one stage.
// "everything": adds the bus curve, More 1 and 28-stage cascades, with the compressor's wet mix
// (compress) or its inverse mode (inverse).
inline const Config kTypical{"typical",
                             {{Param::High, 0.6f},
                              {Param::Bass, 0.55f},
                              {Param::HMidF, 0.4f},
                              {Param::Thresh, 0.5f},
                              {Param::More, 0.3f},
                              {Param::Hipass, 0.1f},
                              {Param::HipassQ, 0.3f},
                              {Param::Lowpass, 0.8f},
                              {Param::LowpasQ, 0.3f}}};

inline std::vector<Setting> everything(float invWet) {
    return {{Param::ChaBus, 1.0f}, {Param::Thresh, 0.3f},  {Param::InvWet, invWet}, {Param::More, 1.0f},
            {Param::Hipass, 0.2f}, {Param::HipassQ, 1.0f}, {Param::Lowpass, 0.7f},  {Param::LowpasQ, 1.0f}};
}

inline const Config kConfigs[] = {
    {"defaults", {}},
    kTypical,
    {"everything-compress", everything(1.0f)},
    {"everything-inverse", everything(0.0f)},
};

// Uniform noise from -0.5 to 0.5, one seed per side.
template <class Sample> std::vector<Sample> material(std::size_t n, std::uint32_t seed) {
    std::vector<Sample> v(n);
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<Sample>(static_cast<double>(seed) / 4294967296.0 - 0.5);
    }
    return v;
}

} // namespace bench
FERROVOX_ISA_END
} // namespace ferrovox
