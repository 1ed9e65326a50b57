#include "Ferrovox.h"

#include "ParameterText.h"
#include "ProductIdentity.h"

#include <string_view>

namespace ferrovox::vst {

namespace {

// The instance allocator's alignment must cover the engine's aligned members.
static_assert(alignof(Ferrovox) <= vst2::AudioEffect::kInstanceAlignment);

constexpr auto kUniqueId = static_cast<vst2::VstInt32>(identity::fourCharCode(identity::kVstUniqueId));

} // namespace

Ferrovox::Ferrovox(vst2::audioMasterCallback audioMaster) : AudioEffectX(audioMaster, 0, kNumParams) {
    // The only engine reset this plug-in ever performs: it draws the noise states from rand().
    // The host's rate reaches the strip before every block.
    strip_.activate(static_cast<double>(getSampleRate()));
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

// The host may set the rate at any time; the strip takes it on the audio thread with the block.
void Ferrovox::processReplacing(float** inputs, float** outputs, vst2::VstInt32 sampleFrames) {
    strip_.setSampleRate(static_cast<double>(getSampleRate()));
    strip_.process(inputs, outputs, sampleFrames);
}

void Ferrovox::processDoubleReplacing(double** inputs, double** outputs, vst2::VstInt32 sampleFrames) {
    strip_.setSampleRate(static_cast<double>(getSampleRate()));
    strip_.process(inputs, outputs, sampleFrames);
}

// An index outside 0..21 is ignored; NaN keeps the value, the rest is clamped to 0..1.
void Ferrovox::setParameter(vst2::VstInt32 index, float value) {
    if (const auto p = Strip::controlAt(index))
        strip_.setFromHost(*p, value);
}

float Ferrovox::getParameter(vst2::VstInt32 index) {
    const auto p = Strip::controlAt(index);
    return p ? strip_.value(*p) : 0.0f;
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
    if (const auto p = Strip::controlAt(index))
        vst2::copyText(label, info(*p).label, vst2::kVstMaxParamStrLen);
}

void Ferrovox::getParameterDisplay(vst2::VstInt32 index, char* text) {
    if (const auto p = Strip::controlAt(index))
        vst2::copyText(text, valueText(strip_.value(*p)).view(), vst2::kVstMaxParamStrLen);
}

void Ferrovox::getParameterName(vst2::VstInt32 index, char* text) {
    if (const auto p = Strip::controlAt(index))
        vst2::copyText(text, info(*p).name, vst2::kVstMaxParamStrLen);
}

// Program and bank chunks are the same 22 values.
vst2::VstInt32 Ferrovox::getChunk(void** data, bool /*isPreset*/) {
    if (!data)
        return 0;
    chunk_ = strip_.saveState();
    *data = chunk_.data();
    return kChunkSize;
}

// The shared chunk rule: a short chunk changes nothing, NaN loads the default, the rest clamps.
vst2::VstInt32 Ferrovox::setChunk(void* data, vst2::VstInt32 byteSize, bool /*isPreset*/) {
    if (byteSize > 0)
        strip_.loadState(data, static_cast<std::size_t>(byteSize));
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
