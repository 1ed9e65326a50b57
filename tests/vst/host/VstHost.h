// A minimal VST 2.4 host: loads a plug-in file the way hosts do (LoadLibrary/GetProcAddress
// or dlopen/dlsym), answers the host callback, and drives one effect instance through the
// usual sequence: open, sample rate, block size, mains on, process, mains off, close.
#pragma once

#include "PluginHost.h"
#include "VstInterface.h"

#include <memory>
#include <string>
#include <vector>

namespace vsthost {

using EntryProc = vst2::AEffect*(VSTCALLBACK*)(vst2::audioMasterCallback);

// The loaded plug-in file; its entry points are module.function<EntryProc>(name), null when
// it exports none of that name.
using pluginhost::Module;

// What the host callback answers and what it has seen.
struct HostState {
    vst2::VstIntPtr versionAnswer = vst2::kVstVersion;
    int versionQueries = 0;
    int wantMidiRequests = 0;
    int otherRequests = 0;
};
HostState& hostState();
vst2::VstIntPtr VSTCALLBACK hostCallback(vst2::AEffect* effect, vst2::VstInt32 opcode, vst2::VstInt32 index,
                                         vst2::VstIntPtr value, void* ptr, float opt);

// One effect instance, opened as a host opens it and closed (effClose) when destroyed.
class Plugin {
  public:
    // Creates an instance through `entry`; null when the entry returns none.
    // A sampleRate of 0 leaves the rate to the plug-in's default.
    static std::unique_ptr<Plugin> create(EntryProc entry, float sampleRate = 44100.0f, int blockSize = 512);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    vst2::AEffect* effect() const { return effect_; }
    vst2::VstIntPtr dispatch(vst2::VstInt32 opcode, vst2::VstInt32 index = 0, vst2::VstIntPtr value = 0,
                             void* ptr = nullptr, float opt = 0.0f) const;

    // A text opcode's result; the buffer is pre-filled with `fill` so untouched bytes show.
    struct Text {
        std::string text;    // up to the first zero
        bool terminated;     // a zero was written within the buffer
        std::size_t touched; // bytes that no longer hold the fill byte
        vst2::VstIntPtr answer;
    };
    Text text(vst2::VstInt32 opcode, vst2::VstInt32 index = 0) const;

    void setParameter(int index, float value) const { effect_->setParameter(effect_, index, value); }
    float getParameter(int index) const { return effect_->getParameter(effect_, index); }
    std::vector<unsigned char> chunk(bool preset) const;
    vst2::VstIntPtr setChunk(const void* data, std::size_t size, bool preset) const;

    void process(float** in, float** out, int frames) const {
        effect_->processReplacing(effect_, in, out, frames);
    }
    void process(double** in, double** out, int frames) const {
        effect_->processDoubleReplacing(effect_, in, out, frames);
    }

    // effClose; returns its answer (the instance is gone afterwards).
    vst2::VstIntPtr close();

  private:
    explicit Plugin(vst2::AEffect* e) : effect_(e) {}
    vst2::AEffect* effect_;
};

} // namespace vsthost
