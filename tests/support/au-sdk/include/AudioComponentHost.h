// Linux only, not part of AudioToolbox: the plug-in interface behind an open instance, so that
// tests can reach the implementation object as the SDK's own dispatch does (it sits in the
// instance storage at the end of ausdk::AudioComponentPlugInInstance).
#pragma once

#include <AudioToolbox/AudioComponent.h>

AudioComponentPlugInInterface* AudioComponentInstanceGetPlugIn(AudioComponentInstance inInstance);
