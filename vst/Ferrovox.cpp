#include "Ferrovox.h"

#include "ParameterText.h"
#include "ProductIdentity.h"

#include <string_view>

namespace ferrovox::vst {

namespace {

// The instance allocator's alignment must cover the engine's aligned members.
static_assert(alignof(Ferrovox) <= vst2::AudioEffect::kInstanceAlignment);

constexpr auto kUniqueId = static_cast<vst2::VstInt32>(identity::fourCharCode(identity::kVstUniqueId));

bool validIndex(vst2::VstInt32 index) noexcept {
    return static_cast<unsigned>(index) < static_cast<unsigned>(kNumParams);
}

// Both channel pointers of both directions must be there; otherwise the block is not processed.
template <class Sample> bool channelsPresent(Sample** inputs, Sample** outputs) noexcept {
    return inputs && outputs && inputs[0] && inputs[1] && outputs[0] && outputs[1];
}

// What a block without usable buffers gets: silence on every output channel that exists.
template <class Sample> void silence(Sample** outputs, vst2::VstInt32 sampleFrames) noexcept {
    if (!outputs)
        return;
    for (int c = 0; c < 2; ++c)
        if (Sample* out = outputs[c])
            for (vst2::VstInt32 i = 0; i < sampleFrames; ++i)
                out[i] = Sample(0);
}

} // namespace

Ferrovox::Ferrovox(vst2::audioMasterCallback audioMaster) : AudioEffectX(audioMaster, 0, kNumParams) {
    params_.resetToDefaults();
    // The only engine reset this plug-in ever performs: it draws the noise states from rand().
    engine_.reset();
    canDoSet_ = {"plugAsChannelInsert", "plugAsSend", "x2in2out"};
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    canProcessReplacing(true);
    canDoubleReplacing(true);
    programsAreChunks(true);
    vst2::copyText(programName_, "Default", vst2::kVstMaxProgNameLen);
}

Ferrovox::~Ferrovox() = default;

void Ferrovox::processReplacing(float** inputs, float** outputs, vst2::VstInt32 sampleFrames) {
    if (sampleFrames <= 0)
        return;
    if (!channelsPresent(inputs, outputs)) {
        silence(outputs, sampleFrames);
        return;
    }
    engine_.processReplacing(params_, static_cast<double>(getSampleRate()), inputs, outputs, sampleFrames);
}

void Ferrovox::processDoubleReplacing(double** inputs, double** outputs, vst2::VstInt32 sampleFrames) {
    if (sampleFrames <= 0)
        return;
    if (!channelsPresent(inputs, outputs)) {
        silence(outputs, sampleFrames);
        return;
    }
    engine_.processDoubleReplacing(params_, static_cast<double>(getSampleRate()), inputs, outputs,
                                   sampleFrames);
}

void Ferrovox::setParameter(vst2::VstInt32 index, float value) {
    params_.setFromHost(index, value);
}

float Ferrovox::getParameter(vst2::VstInt32 index) {
    return params_.getFromHost(index);
}

void Ferrovox::setProgramName(char* name) {
    vst2::copyText(programName_, name ? name : "", vst2::kVstMaxProgNameLen);
}

void Ferrovox::getProgramName(char* name) {
    vst2::copyText(name, programName_, vst2::kVstMaxProgNameLen);
}

// The one program by index, so that hosts can name the presets they export; no other index
// has a name.
bool Ferrovox::getProgramNameIndexed(vst2::VstInt32 /*category*/, vst2::VstInt32 index, char* text) {
    if (index != 0)
        return false;
    vst2::copyText(text, programName_, vst2::kVstMaxProgNameLen);
    return true;
}

void Ferrovox::getParameterLabel(vst2::VstInt32 index, char* label) {
    if (validIndex(index))
        vst2::copyText(label, kParameters[static_cast<std::size_t>(index)].label, vst2::kVstMaxParamStrLen);
}

void Ferrovox::getParameterDisplay(vst2::VstInt32 index, char* text) {
    if (validIndex(index))
        vst2::copyText(text, valueText(params_.getFromHost(index)).view(), vst2::kVstMaxParamStrLen);
}

void Ferrovox::getParameterName(vst2::VstInt32 index, char* text) {
    if (validIndex(index))
        vst2::copyText(text, kParameters[static_cast<std::size_t>(index)].name, vst2::kVstMaxParamStrLen);
}

// Program and bank chunks are the same 22 values.
vst2::VstInt32 Ferrovox::getChunk(void** data, bool /*isPreset*/) {
    if (!data)
        return 0;
    chunk_ = encodeStateChunk(params_);
    *data = chunk_.data();
    return kChunkSize;
}

// The shared chunk rule: a short chunk changes nothing, NaN loads the default, the rest clamps.
vst2::VstInt32 Ferrovox::setChunk(void* data, vst2::VstInt32 byteSize, bool /*isPreset*/) {
    if (byteSize > 0)
        loadStateChunk(data, static_cast<std::size_t>(byteSize), params_);
    return 0;
}

bool Ferrovox::getEffectName(char* name) {
    vst2::copyText(name, identity::kProduct, vst2::kVstMaxEffectNameLen);
    return true;
}

bool Ferrovox::getVendorString(char* text) {
    vst2::copyText(text, identity::kVendor, vst2::kVstMaxVendorStrLen);
    return true;
}

bool Ferrovox::getProductString(char* text) {
    vst2::copyText(text, identity::kProductString, vst2::kVstMaxProductStrLen);
    return true;
}

vst2::VstInt32 Ferrovox::getVendorVersion() {
    return identity::kVstVendorVersion;
}

// Exact, case-sensitive match; never "don't know".
vst2::VstInt32 Ferrovox::canDo(char* text) {
    if (!text)
        return -1;
    return canDoSet_.find(std::string_view(text)) != canDoSet_.end() ? 1 : -1;
}

vst2::VstPlugCategory Ferrovox::getPlugCategory() {
    return vst2::kPlugCategEffect;
}

} // namespace ferrovox::vst
