// Our stand-in for Apple's AudioUnitSDK (1.4.0): configuration. Every SDK header includes this
// first, as in the real SDK, and it brings in the system types the SDK is written against.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>
#include <MacTypes.h>
#include <TargetConditionals.h>

#define AUSDK_VERSION_MAJOR 1
#define AUSDK_VERSION_MINOR 4
#define AUSDK_VERSION_PATCH 0

// The real SDK marks real-time-safe functions as nonblocking for clang; the stand-in builds
// with GCC, where the marks are empty, as in the real SDK under GCC.
#define AUSDK_RTSAFE
#define AUSDK_RTSAFE_LOOSE

// An effect needs none of these parts of the SDK; the stand-in has none of them.
#define AUSDK_HAVE_UI 0
#define AUSDK_HAVE_MIDI 0
#define AUSDK_HAVE_MIDI2 0
#define AUSDK_HAVE_MUSIC_DEVICE 0
#define AUSDK_HAVE_IO_UNITS 0
