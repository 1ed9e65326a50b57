// Our stand-in for the SDK's method lookup: the operations an instance's plug-in interface hands
// to AudioToolbox, by selector, and the factory for a plain AUBase subclass.
#pragma once

#include <AudioUnitSDK/AUConfig.h>
#include <AudioUnitSDK/ComponentBase.h>

namespace ausdk {

// Initialize, Uninitialize, GetPropertyInfo, GetProperty, SetProperty, GetParameter,
// SetParameter, ScheduleParameters, Render and Reset; null for any other selector.
struct AUBaseLookup {
    static AudioComponentMethod Lookup(SInt16 selector);
};

template <class Implementor> class AUBaseFactory : public APFactory<AUBaseLookup, Implementor> {};

} // namespace ausdk
