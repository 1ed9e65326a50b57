// What the VST fuzz targets share: an instance opened through the plug-in's effect record and
// the checks every run must pass (the input reader, the blocks and the output check are
// FuzzInput.h).
#pragma once

#include "FuzzInput.h"
#include "vst/Ferrovox.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ferrovox::fuzz {

inline vst2::VstIntPtr VSTCALLBACK fuzzHost(vst2::AEffect*, vst2::VstInt32 opcode, vst2::VstInt32,
                                            vst2::VstIntPtr, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

inline vst2::AEffect* openEffect() {
    vst2::AEffect* e = (new vst::Ferrovox(fuzzHost))->getAeffect();
    e->dispatcher(e, vst2::effOpen, 0, 0, nullptr, 0.0f);
    return e;
}

inline void checkStoredRange(vst2::AEffect* e) {
    for (int p = 0; p < kNumParams; ++p) {
        const float v = e->getParameter(e, p);
        if (!(v >= 0.0f && v <= 1.0f))
            fault("stored parameter outside 0..1", p, static_cast<double>(v));
    }
}

} // namespace ferrovox::fuzz
