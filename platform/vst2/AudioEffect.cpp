/*
 * Connects the C-style AEffect record that a VST 2 host holds to a C++ effect object. The
 * constructor fills the record with static entry points and stores the object's own address in it;
 * each entry point recovers the object from there and forwards the call to a method. Host requests
 * arrive as opcodes: AudioEffectX::dispatcher answers the extended ones and leaves the rest to
 * AudioEffect::dispatcher, which checks or narrows arguments before calling the methods that an
 * effect overrides. Calls to the host go the other way, through the audioMaster callback. The
 * record lives inside the object, so effClose ends both.
 */
#include "AudioEffect.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace vst2 {

namespace {

// The constructor stores an AudioEffect pointer in object, so the cast from void* must name that
// same type; casting straight to a derived class could give a wrong address.
AudioEffect* owner(AEffect* e) noexcept {
    return e ? static_cast<AudioEffect*>(e->object) : nullptr;
}

// The record's entry points. Nothing may unwind into the host, so the dispatcher turns an
// escaping exception into the answer 0; the processing and parameter calls never throw.
VstIntPtr VSTCALLBACK dispatchEffect(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                     float opt) {
    AudioEffect* effect = owner(e);
    if (!effect)
        return 0;
    try {
        // close() runs through the dispatcher while the object is still whole, and only then is it
        // deleted. The record is a member of the object, so e is dangling from here on and must
        // not be read again.
        if (opcode == effClose) {
            effect->dispatcher(opcode, index, value, ptr, opt);
            delete effect;
            return 1;
        }
        return effect->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

// The old accumulating entry: 2.4 hosts use processReplacing; this one leaves the outputs alone.
void VSTCALLBACK accumulateEffect(AEffect*, float**, float**, VstInt32) {}

void VSTCALLBACK processEffect(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames) {
    if (AudioEffect* effect = owner(e))
        effect->processReplacing(inputs, outputs, sampleFrames);
}

void VSTCALLBACK processEffectDouble(AEffect* e, double** inputs, double** outputs, VstInt32 sampleFrames) {
    if (AudioEffect* effect = owner(e))
        effect->processDoubleReplacing(inputs, outputs, sampleFrames);
}

void VSTCALLBACK setEffectParameter(AEffect* e, VstInt32 index, float value) {
    if (AudioEffect* effect = owner(e))
        effect->setParameter(index, value);
}

float VSTCALLBACK getEffectParameter(AEffect* e, VstInt32 index) {
    AudioEffect* effect = owner(e);
    return effect ? effect->getParameter(index) : 0.0f;
}

void* allocateZeroed(std::size_t size) noexcept {
    constexpr std::size_t align = AudioEffect::kInstanceAlignment;
#if defined(_WIN32)
    void* p = _aligned_malloc(size, align);
#else
    // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up: with
    // an alignment of 64, 100 bytes would become (100 + 63) / 64 * 64 = 128.
    void* p = std::aligned_alloc(align, (size + align - 1) / align * align);
#endif
    if (p)
        std::memset(p, 0, size);
    return p;
}

// Must stay paired with allocateZeroed: memory from _aligned_malloc can't go to free, nor the
// reverse. Null is accepted on both branches.
void release(void* p) noexcept {
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

// The host's value is pointer-sized, so a plain cast could wrap. On a 64-bit build 5000000000
// becomes 2147483647, and a negative size becomes 0.
VstInt32 chunkSize(VstIntPtr value) noexcept {
    return static_cast<VstInt32>(std::clamp<VstIntPtr>(value, 0, INT32_MAX));
}

} // namespace

// maxLen leaves out the terminator, so dst needs maxLen + 1 bytes: "Cutoff" with maxLen 4 writes
// "Cuto" and a zero, 5 bytes. Copying also stops at a zero inside src.
void copyText(char* dst, std::string_view src, std::size_t maxLen) noexcept {
    if (!dst)
        return;
    std::size_t n = 0;
    while (n < maxLen && n < src.size() && src[n] != '\0') {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = '\0';
}

// The two counts are kept twice: in the record for the host to read, and in members for the range
// checks made here. A change to one has to be made to the other.
AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams) noexcept
    : audioMaster_(audioMaster), numPrograms_(numPrograms), numParams_(numParams) {
    effect_.magic = kEffectMagic;
    effect_.dispatcher = dispatchEffect;
    effect_.process = accumulateEffect;
    effect_.setParameter = setEffectParameter;
    effect_.getParameter = getEffectParameter;
    effect_.numPrograms = numPrograms;
    effect_.numParams = numParams;
    effect_.numInputs = 1;
    effect_.numOutputs = 2;
    effect_.ioRatio = 1.0f;
    effect_.object = this;
    effect_.version = 1;
    effect_.processReplacing = processEffect;
    effect_.processDoubleReplacing = processEffectDouble;
}

AudioEffect::~AudioEffect() = default;

void* AudioEffect::operator new(std::size_t size) {
    if (void* p = allocateZeroed(size))
        return p;
    throw std::bad_alloc();
}

// A class-level operator new hides the global forms, so the nothrow form has to be declared as
// well. It reports failure as null where the plain form throws.
void* AudioEffect::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocateZeroed(size);
}

void AudioEffect::operator delete(void* p) noexcept {
    release(p);
}

// Runs only when a constructor throws inside a nothrow new expression; an ordinary delete uses the
// form above.
void AudioEffect::operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 0;
    case effSetProgram:
        // The range is tested at full width before the cast; narrowing first would turn 4294967296
        // into program 0.
        if (value >= 0 && value < numPrograms_)
            setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (text)
            setProgramName(text);
        return 0;
    case effGetProgramName:
        if (text)
            getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text)
            getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text)
            getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text)
            getParameterName(index, text);
        return 0;
    case effSetSampleRate:
        // The rate arrives in the float argument, unlike the block size, which comes in value.
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<VstInt32>(std::clamp<VstIntPtr>(value, INT32_MIN, INT32_MAX)));
        return 0;
    case effMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        // No editor: report no rectangle.
        if (ptr)
            *static_cast<void**>(ptr) = nullptr;
        return 0;
    case effGetChunk:
        if (!ptr)
            return 0;
        // A non-zero index asks for the current program alone, zero for the whole bank. The result
        // is the chunk's size in bytes, so 0 means there is no chunk.
        return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
        return setChunk(ptr, chunkSize(value), index != 0);
    case effGetVstVersion:
        return getVstVersion();
    default:
        return 0;
    }
}

void AudioEffect::setSampleRate(float sampleRate) {
    // NaN fails the first comparison and infinity the second test; either way the previous rate
    // stays. Relaxed order makes only the rate itself visible to other threads, not anything
    // written before it.
    if (sampleRate > 0.0f && std::isfinite(sampleRate))
        sampleRate_.store(sampleRate, std::memory_order_relaxed);
}

void AudioEffect::setBlockSize(VstInt32 blockSize) {
    blockSize_ = blockSize;
}

void AudioEffect::processDoubleReplacing(double**, double**, VstInt32) {}

void AudioEffect::setParameter(VstInt32, float) {}

float AudioEffect::getParameter(VstInt32) {
    return 0.0f;
}

void AudioEffect::getParameterLabel(VstInt32, char* label) {
    // With a limit of 0 copyText still writes the terminator, so the host reads empty text and not
    // what its buffer held before.
    copyText(label, "", 0);
}

void AudioEffect::getParameterDisplay(VstInt32, char* text) {
    copyText(text, "", 0);
}

void AudioEffect::getParameterName(VstInt32, char* text) {
    copyText(text, "", 0);
}

void AudioEffect::setProgram(VstInt32 program) {
    // Stored without a range check, because the dispatcher has made one; code that calls this
    // directly must check for itself.
    curProgram_ = program;
}

void AudioEffect::setProgramName(char*) {}

void AudioEffect::getProgramName(char* name) {
    copyText(name, "", 0);
}

VstInt32 AudioEffect::getChunk(void**, bool) {
    return 0;
}

VstInt32 AudioEffect::setChunk(void*, VstInt32, bool) {
    return 0;
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    // The record's address tells the host which instance is calling. Without a callback the answer
    // is 0, the same as a host that does not handle the opcode.
    return audioMaster_ ? audioMaster_(&effect_, opcode, index, value, ptr, opt) : 0;
}

VstIntPtr AudioEffect::getMasterVersion() {
    return audioMaster_ ? audioMaster_(&effect_, audioMasterVersion, 0, 0, nullptr, 0.0f) : 0;
}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effGetProgramNameIndexed:
        // Here index is the program and value the category, so the two are passed on in swapped
        // order.
        return text && getProgramNameIndexed(
                           static_cast<VstInt32>(std::clamp<VstIntPtr>(value, INT32_MIN, INT32_MAX)), index,
                           text)
                   ? 1
                   : 0;
    case effGetEffectName:
        return text && getEffectName(text) ? 1 : 0;
    case effGetVendorString:
        return text && getVendorString(text) ? 1 : 0;
    case effGetProductString:
        return text && getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effCanDo:
        return canDo(text);
    case effGetTailSize:
        return getTailSize();
    default:
        // The qualified name is needed: an unqualified call would be virtual and come straight
        // back here.
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

// Tells the host that MIDI is wanted, if canDo answers exactly 1; the default canDo returns 0, so
// nothing is sent. An override that still needs MIDI has to call this one.
void AudioEffectX::resume() {
    char midi[] = "receiveVstMidiEvent";
    if (canDo(midi) == 1)
        callHost(audioMasterWantMidi, 0, 1, nullptr, 0.0f);
}

bool AudioEffectX::getProgramNameIndexed(VstInt32, VstInt32, char*) {
    return false;
}

bool AudioEffectX::getEffectName(char*) {
    return false;
}

bool AudioEffectX::getVendorString(char*) {
    return false;
}

bool AudioEffectX::getProductString(char*) {
    return false;
}

VstInt32 AudioEffectX::canDo(char*) {
    return 0;
}

bool AudioEffectX::canParameterBeAutomated(VstInt32 index) {
    // One unsigned comparison covers both ends: with 10 parameters 9 passes and 10 fails, and -1
    // turns into 4294967295 and fails too.
    return static_cast<unsigned>(index) < static_cast<unsigned>(numParams_);
}

} // namespace vst2
