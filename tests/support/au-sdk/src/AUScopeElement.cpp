/*
 * Holds the parameters, stream buffers and element lists behind an audio unit's scopes. A scope
 * asks its creator to build elements one at a time, and an element keeps its parameters in an
 * array of atomics indexed by parameter ID. Input and output elements add a stream format and a
 * buffer that is allocated again when the format changes. Saving goes from scope to element and
 * writes big-endian words; restoring reads the same layout and returns the position after what it
 * consumed. A scope needs Initialize before it can create elements.
 */
#include <AudioUnitSDK/AUBase.h>
#include <AudioUnitSDK/AUInputElement.h>
#include <AudioUnitSDK/AUOutputElement.h>
#include <AudioUnitSDK/AUScopeElement.h>

#include <bit>
#include <cstdlib>
#include <numeric>

namespace ausdk {

// ---- AUElement ---------------------------------------------------------------------------

void AUElement::UseIndexedParameters(UInt32 inNumberOfParameters) {
    // Replaces any earlier array, so a second call resets the values to zero.
    mIndexedParameters = std::make_unique<std::atomic<AudioUnitParameterValue>[]>(inNumberOfParameters);
    for (UInt32 i = 0; i < inNumberOfParameters; ++i)
        mIndexedParameters[i].store(0.0f);
    mParameterCount = inNumberOfParameters;
}

// outList must have room for mParameterCount entries; with a count of 3 it receives 0, 1 and 2.
void AUElement::GetParameterList(AudioUnitParameterID* outList) {
    std::iota(outList, outList + mParameterCount, AudioUnitParameterID{0});
}

AudioUnitParameterValue AUElement::GetParameter(AudioUnitParameterID paramID) const {
    ThrowExceptionIf(!HasParameterID(paramID), kAudioUnitErr_InvalidParameter);
    // The acquire load pairs with the release stores in the setters: a reader that sees a new
    // value also sees what the writer did before storing it.
    return mIndexedParameters[paramID].load(std::memory_order_acquire);
}

void AUElement::SetParameter(AudioUnitParameterID paramID, AudioUnitParameterValue value, bool) {
    ThrowExceptionIf(!HasParameterID(paramID), kAudioUnitErr_InvalidParameter);
    mIndexedParameters[paramID].store(value, std::memory_order_release);
}

// Being noexcept, the RT variants cannot report an unknown ID by throwing, so they end the
// program. Callers must pass an ID the element has.
AudioUnitParameterValue AUElement::GetParameterRT(AudioUnitParameterID paramID) const noexcept {
    if (!HasParameterID(paramID))
        std::abort();
    return mIndexedParameters[paramID].load(std::memory_order_acquire);
}

void AUElement::SetParameterRT(AudioUnitParameterID paramID, AudioUnitParameterValue value, bool) noexcept {
    if (!HasParameterID(paramID))
        std::abort();
    mIndexedParameters[paramID].store(value, std::memory_order_release);
}

// Takes immediate events only and refuses other types before looking at the ID. The value applies
// at once, since the remaining arguments are unused.
OSStatus AUElement::SetScheduledEvent(AudioUnitParameterID paramID, const AudioUnitParameterEvent& inEvent,
                                      UInt32, UInt32, bool) {
    if (inEvent.eventType != kParameterEvent_Immediate)
        return -2;
    if (!HasParameterID(paramID))
        return kAudioUnitErr_InvalidParameter;
    mIndexedParameters[paramID].store(inEvent.eventValues.immediate.value, std::memory_order_release);
    return noErr;
}

namespace {
void AppendBigEndian(CFMutableDataRef data, UInt32 value) {
    const UInt32 big = CFSwapInt32HostToBig(value);
    CFDataAppendBytes(data, reinterpret_cast<const UInt8*>(&big), sizeof big);
}
} // namespace

void AUElement::SaveState(AudioUnitScope, CFMutableDataRef data) {
    AppendBigEndian(data, mParameterCount);
    for (UInt32 i = 0; i < mParameterCount; ++i) {
        AppendBigEndian(data, i);
        AppendBigEndian(data, std::bit_cast<UInt32>(mIndexedParameters[i].load()));
    }
}

const UInt8* AUElement::RestoreState(const UInt8* state) {
    const UInt8* p = state;
    const UInt32 numParams = DeserializeBigUInt32AndAdvance(p);
    for (UInt32 i = 0; i < numParams; ++i) {
        // Both words are read before the ID is tested, so a skipped entry still moves p on by its
        // 8 bytes.
        const UInt32 parameterID = DeserializeBigUInt32AndAdvance(p);
        const auto value = std::bit_cast<AudioUnitParameterValue>(DeserializeBigUInt32AndAdvance(p));
        if (HasParameterID(parameterID)) // IDs the element does not have are skipped
            mIndexedParameters[parameterID].store(value, std::memory_order_release);
    }
    return p;
}

// ---- AUIOElement, AUInputElement, AUOutputElement ----------------------------------------

AUIOElement::AUIOElement(AUBase& audioUnit)
    : AUElement(audioUnit), mStreamFormat(ASBD::CreateCommonFloat32(AUBase::kAUDefaultSampleRate, 2)) {}

OSStatus AUIOElement::SetStreamFormat(const AudioStreamBasicDescription& format) {
    mStreamFormat = format;
    return noErr;
}

// Does nothing until the unit has begun initializing, so a format set earlier is only stored. Zero
// frames stands for the unit's maximum slice size.
void AUIOElement::AllocateBuffer(UInt32 inFramesToAllocate) {
    if (!GetAudioUnit().HasBegunInitializing())
        return;
    const UInt32 frames = inFramesToAllocate > 0 ? inFramesToAllocate : GetAudioUnit().GetMaxFramesPerSlice();
    mIOBuffer.Allocate(mStreamFormat, (mWillAllocate && NeedsBufferSpace()) ? frames : 0);
}

void AUIOElement::DeallocateBuffer() {
    mIOBuffer.Deallocate();
}

OSStatus AUInputElement::SetStreamFormat(const AudioStreamBasicDescription& fmt) {
    const OSStatus err = AUIOElement::SetStreamFormat(fmt);
    if (err == noErr)
        AllocateBuffer();
    return err;
}

void AUInputElement::SetInputCallback(AURenderCallback proc, void* refCon) {
    mInputProc = proc;
    mInputProcRefCon = refCon;
    if (proc)
        AllocateBuffer();
    else
        IOBuffer().Deallocate();
}

OSStatus AUInputElement::PullInput(AudioUnitRenderActionFlags& ioActionFlags,
                                   const AudioTimeStamp& inTimeStamp, AudioUnitElement inElement,
                                   UInt32 nFrames) {
    AUSDK_Require(IsActive(), kAudioUnitErr_NoConnection);
    AudioBufferList& pullBuffer = WillAllocateBuffer() ? PrepareBuffer(nFrames) : PrepareNullBuffer(nFrames);
    const OSStatus result =
        mInputProc(mInputProcRefCon, &ioActionFlags, &inTimeStamp, inElement, nFrames, &pullBuffer);
    // Tested again because the callback may have disconnected this input while it ran.
    AUSDK_Require(IsActive(), kAudioUnitErr_NoConnection);
    // A callback that reports success must leave a data pointer in each buffer; a null one turns
    // the success into an error.
    if (result == noErr)
        for (UInt32 i = 0; i < pullBuffer.mNumberBuffers; ++i)
            AUSDK_Require(pullBuffer.mBuffers[i].mData != nullptr, kAudioUnitErr_InvalidPropertyValue);
    return result;
}

AUOutputElement::AUOutputElement(AUBase& audioUnit) : AUIOElement(audioUnit) {
    AllocateBuffer();
}

OSStatus AUOutputElement::SetStreamFormat(const AudioStreamBasicDescription& desc) {
    AUSDK_Require_noerr(AUIOElement::SetStreamFormat(desc));
    AllocateBuffer();
    return noErr;
}

// ---- AUScope -----------------------------------------------------------------------------

void AUScope::Initialize(AUBase* creator, AudioUnitScope scope, UInt32 numElements) {
    mCreator = creator;
    mScope = scope;
    SetNumberOfElements(numElements);
}

// Adds and removes at the end only, so the elements that stay keep their index and values. Going
// from 1 to 3 creates indexes 1 and 2.
void AUScope::SetNumberOfElements(UInt32 numElements) {
    while (mElements.size() < numElements)
        mElements.push_back(mCreator->CreateElement(mScope, static_cast<UInt32>(mElements.size())));
    while (mElements.size() > numElements)
        mElements.pop_back();
}

AUElement* AUScope::SafeGetElement(UInt32 elementIndex) const {
    AUElement* const element = GetElement(elementIndex);
    ThrowExceptionIf(element == nullptr, kAudioUnitErr_InvalidElement);
    return element;
}

// An element that is not an I/O element gives the same error as a missing one.
AUIOElement* AUScope::GetIOElement(UInt32 elementIndex) const {
    AUElement* const element = GetElement(elementIndex);
    AUIOElement* const io = element ? element->AsIOElement() : nullptr;
    ThrowExceptionIf(io == nullptr, kAudioUnitErr_InvalidElement);
    return io;
}

void AUScope::SaveState(CFMutableDataRef data) const {
    for (UInt32 index = 0; index < GetNumberOfElements(); ++index) {
        AUElement* const element = GetElement(index);
        if (element && element->GetNumberOfParameters() > 0) {
            AppendBigEndian(data, mScope);
            AppendBigEndian(data, index);
            element->SaveState(mScope, data);
        }
    }
}

// Reading starts at the element index, so the caller must already have consumed the scope word
// that SaveState writes first.
const UInt8* AUScope::RestoreState(const UInt8* state) const {
    const UInt8* p = state;
    const UInt32 elementIndex = DeserializeBigUInt32AndAdvance(p);
    if (AUElement* const element = GetElement(elementIndex))
        return element->RestoreState(p);
    // Steps over the entries of an element this scope lacks: 3 parameters take 24 bytes. Widening
    // before the multiplication keeps a large count from wrapping at 32 bits.
    const UInt32 numParams = DeserializeBigUInt32AndAdvance(p);
    return p + static_cast<std::size_t>(numParams) * 8;
}

} // namespace ausdk
