// The VST 2.4 plug-in: one stereo channel strip with 22 controls, no editor and no programs
// beyond one name. The strip instance (StripInstance.h) holds the controls, the engine, the
// buffer checks and the state chunk; this class adds VST2's calls. State is saved as the 88-byte
// chunk of 22 little-endian floats in index order.
#pragma once

#include "AudioEffect.h"
#include "StateChunk.h"
#include "StripEngine.h"
#include "StripInstance.h"

#include <functional>
#include <set>
#include <string>

namespace ferrovox::vst {

class Ferrovox final : public vst2::AudioEffectX {
  public:
    static constexpr vst2::VstInt32 kChunkSize = static_cast<vst2::VstInt32>(kStateChunkBytes);

    explicit Ferrovox(vst2::audioMasterCallback audioMaster);
    ~Ferrovox() override;

    void processReplacing(float** inputs, float** outputs, vst2::VstInt32 sampleFrames) override;
    void processDoubleReplacing(double** inputs, double** outputs, vst2::VstInt32 sampleFrames) override;

    void setParameter(vst2::VstInt32 index, float value) override;
    float getParameter(vst2::VstInt32 index) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(vst2::VstInt32 category, vst2::VstInt32 index, char* text) override;
    void getParameterLabel(vst2::VstInt32 index, char* label) override;
    void getParameterDisplay(vst2::VstInt32 index, char* text) override;
    void getParameterName(vst2::VstInt32 index, char* text) override;
    vst2::VstInt32 getChunk(void** data, bool isPreset) override;
    vst2::VstInt32 setChunk(void* data, vst2::VstInt32 byteSize, bool isPreset) override;

    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    vst2::VstInt32 getVendorVersion() override;
    vst2::VstInt32 canDo(char* text) override;
    vst2::VstPlugCategory getPlugCategory() override;

  private:
    using Strip = plugin::StripInstance<StripEngine>;

    Strip strip_;
    std::set<std::string, std::less<>> canDoSet_;
    char programName_[vst2::kVstMaxProgNameLen + 1] = {};
    // Handed to the host by getChunk; lives as long as the instance.
    StateChunk chunk_{};
};

} // namespace ferrovox::vst
