// The plug-in's entry point, exported as VSTPluginMain and as main (older hosts look for
// main). On Windows a module-definition file adds the second name; elsewhere a symbol alias.
#include "Ferrovox.h"

#include <new>

#if defined(_WIN32)
#define FERROVOX_EXPORT
#else
#define FERROVOX_EXPORT __attribute__((visibility("default")))
#endif

vst2::AudioEffect* createEffectInstance(vst2::audioMasterCallback audioMaster) {
    try {
        return new (std::nothrow) ferrovox::vst::Ferrovox(audioMaster);
    } catch (...) {
        return nullptr;
    }
}

extern "C" FERROVOX_EXPORT vst2::AEffect* VSTCALLBACK VSTPluginMain(vst2::audioMasterCallback audioMaster) {
    // A host that does not answer the version query gets nothing.
    if (!audioMaster || audioMaster(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    vst2::AudioEffect* effect = createEffectInstance(audioMaster);
    return effect ? effect->getAeffect() : nullptr;
}

#if !defined(_WIN32)
// `main` cannot be declared as an ordinary C++ function, so the alias gets its symbol name
// from an assembler label.
extern "C" FERROVOX_EXPORT vst2::AEffect*
ferrovoxMainAlias(vst2::audioMasterCallback audioMaster) __asm__("main")
    __attribute__((alias("VSTPluginMain")));
#endif
