/*
 * Carries an audio unit through its life: building its scopes and elements, initialising,
 * answering property and parameter calls, saving and restoring state, and rendering. Elements are
 * created after construction, and buffers once Initialize has succeeded; rendering is refused
 * before that. The property dispatchers check and answer the properties they know and pass other
 * IDs to GetPropertyInfo, GetProperty and SetProperty, whose defaults here refuse them. Parameter
 * values live in the elements, while scheduled events wait in mParamEventList until a render ends
 * and clears it. DoRender is the boundary where exceptions become status codes, and it keeps the
 * first error until a host reads it.
 */
#include <AudioUnitSDK/AUBase.h>

#include <algorithm>
#include <cstring>
#include <limits>

#if TARGET_CPU_X86_64
#include <xmmintrin.h>
#endif

namespace ausdk {

namespace {
constexpr SInt32 kCurrentSavedStateVersion = 0;
// Zero and negative sample times can be real ones, so the lowest double stands for "nothing
// rendered yet".
constexpr Float64 kNoLastRenderedSampleTime = std::numeric_limits<Float64>::lowest();

// The dictionary must retain its values, as the one SaveState makes with the CFType callbacks
// does. The release here then gives up only this function's own reference.
void AddNumToDictionary(CFMutableDictionaryRef dict, CFStringRef key, SInt32 value) {
    const CFNumberRef num = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
    CFDictionarySetValue(dict, key, num);
    CFRelease(num);
}

// The dictionary's number for `key` as a 32-bit integer, if it has one.
bool GetNumFromDictionary(CFDictionaryRef dict, CFStringRef key, SInt32& value) {
    // The lookup gives a borrowed reference, so nothing is released. A missing key or a value of
    // another type, such as a string, returns false and leaves `value` as it was.
    const auto* num = static_cast<CFNumberRef>(CFDictionaryGetValue(dict, key));
    if (!num || CFGetTypeID(num) != CFNumberGetTypeID())
        return false;
    CFNumberGetValue(num, kCFNumberSInt32Type, &value);
    return true;
}
// As on an Intel Mac, a render runs with denormals flushed to zero (the SSE control register's
// flush-to-zero and denormals-are-zero bits), and the register is restored afterwards.
class DenormalDisabler {
  public:
#if TARGET_CPU_X86_64
    DenormalDisabler() noexcept : mSavedMXCSR(_mm_getcsr()) {
        // Or-ing the bits in keeps the rounding mode and exception masks: a register at 0x1F80
        // becomes 0x9FC0.
        _mm_setcsr(mSavedMXCSR | 0x8040);
    }
    // Puts back the whole saved value, so the calling thread goes on with the floating-point mode
    // it had before the render.
    ~DenormalDisabler() {
        _mm_setcsr(mSavedMXCSR);
    }
    // A copy would restore the register a second time, at the end of some other scope.
    DenormalDisabler(const DenormalDisabler&) = delete;
    DenormalDisabler& operator=(const DenormalDisabler&) = delete;

  private:
    const unsigned mSavedMXCSR;
#endif
};
} // namespace

// The element counts are only remembered here, and CreateElements builds the input, output and
// group scopes from them later. The global scope is set up at once with its single element, so a
// derived constructor already finds it.
AUBase::AUBase(AudioComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements,
               UInt32 numGroupElements)
    : ComponentBase(inInstance), mInitNumInputEls(numInputElements), mInitNumOutputEls(numOutputElements),
      mInitNumGroupEls(numGroupElements) {
    ResetRenderTime();
    GlobalScope().Initialize(this, kAudioUnitScope_Global, 1);
}

AUBase::~AUBase() = default;

// Runs once the whole object has been constructed. A slice size chosen before this point is kept,
// and only zero is replaced by the default.
void AUBase::PostConstructorInternal() {
    if (mMaxFramesPerSlice == 0)
        SetMaxFramesPerSlice(kAUDefaultMaxFramesPerSlice);
    CreateElements();
}

// Cleaning up here rather than in the destructor matters: by the time a base destructor runs, the
// derived part is gone and its overrides can no longer be reached.
void AUBase::PreDestructorInternal() {
    DoCleanup();
}

// The flag makes repeated calls harmless. ReallocateBuffers calls this as well, and building the
// scopes again there would discard the elements' state.
void AUBase::CreateElements() {
    if (mElementsCreated)
        return;
    Inputs().Initialize(this, kAudioUnitScope_Input, mInitNumInputEls);
    Outputs().Initialize(this, kAudioUnitScope_Output, mInitNumOutputEls);
    Groups().Initialize(this, kAudioUnitScope_Group, mInitNumGroupEls);
    mElementsCreated = true;
}

// Inputs and outputs get element types that carry a stream format and buffers, while global and
// group elements are plain ones. Any other scope throws, so the function does not return null.
std::unique_ptr<AUElement> AUBase::CreateElement(AudioUnitScope scope, AudioUnitElement) {
    switch (scope) {
    case kAudioUnitScope_Global:
    case kAudioUnitScope_Group:
        return std::make_unique<AUElement>(*this);
    case kAudioUnitScope_Input:
        return std::make_unique<AUInputElement>(*this);
    case kAudioUnitScope_Output:
        return std::make_unique<AUOutputElement>(*this);
    default:
        Throw(kAudioUnitErr_InvalidScope);
    }
}

// The new size is stored before buffers are reallocated and listeners are told, so both find the
// new value. This function does not refuse a change on an initialised unit; DispatchSetProperty
// asks CanSetMaxFrames first.
void AUBase::SetMaxFramesPerSlice(UInt32 nFrames) {
    if (nFrames == mMaxFramesPerSlice)
        return;
    mMaxFramesPerSlice = nFrames;
    if (mBuffersAllocated)
        ReallocateBuffers();
    PropertyChanged(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0);
}

OSStatus AUBase::CanSetMaxFrames() const {
    return IsInitialized() ? kAudioUnitErr_Initialized : OSStatus(noErr);
}

// The elements have to exist before they are counted, hence the call to CreateElements. Running
// this again on allocated buffers is expected, as SetMaxFramesPerSlice does so when the size
// changes.
void AUBase::ReallocateBuffers() {
    CreateElements();
    for (UInt32 i = 0; i < Outputs().GetNumberOfElements(); ++i)
        Output(i).AllocateBuffer();
    for (UInt32 i = 0; i < Inputs().GetNumberOfElements(); ++i)
        Input(i).AllocateBuffer();
    mBuffersAllocated = true;
}

void AUBase::DeallocateIOBuffers() {
    if (!mBuffersAllocated)
        return;
    for (UInt32 i = 0; i < Outputs().GetNumberOfElements(); ++i)
        Output(i).DeallocateBuffer();
    for (UInt32 i = 0; i < Inputs().GetNumberOfElements(); ++i)
        Input(i).DeallocateBuffer();
    mBuffersAllocated = false;
}

// Calling this on an initialised unit does nothing and succeeds. If Initialize fails, its status
// is returned before either flag is set or a buffer is allocated, so the call can be repeated.
OSStatus AUBase::DoInitialize() {
    if (!mInitialized) {
        AUSDK_Require_noerr(Initialize());
        // Room for 24 events is set aside now, so ScheduleParameter can queue that many without
        // allocating memory on the audio thread. The capacity outlasts the clear at the end of
        // each render.
        if (CanScheduleParameters())
            mParamEventList.reserve(24);
        mHasBegunInitializing = true;
        ReallocateBuffers();
        // Set last, because DoRender goes by this state: until the buffers are in place a render
        // is answered with kAudioUnitErr_Uninitialized.
        mInitialized = true;
    }
    return noErr;
}

OSStatus AUBase::Initialize() {
    return noErr;
}

// Can be called in any state: Cleanup runs only after a successful initialisation, and
// DeallocateIOBuffers returns at once if nothing is allocated. PreDestructorInternal relies on
// this for a unit that was never initialised.
void AUBase::DoCleanup() {
    if (mInitialized)
        Cleanup();
    DeallocateIOBuffers();
    ResetRenderTime();
    mInitialized = false;
    mHasBegunInitializing = false;
}

void AUBase::Cleanup() {}

// The render time is forgotten before Reset runs, so an override of Reset that does not call the
// base version cannot leave the old time behind.
OSStatus AUBase::DoReset(AudioUnitScope inScope, AudioUnitElement inElement) {
    ResetRenderTime();
    return Reset(inScope, inElement);
}

OSStatus AUBase::Reset(AudioUnitScope inScope, AudioUnitElement inElement) {
    return BaseReset(inScope, inElement);
}

// Clearing the whole struct drops the valid-field flags and the host time too, so nothing of the
// previous time stamp survives beside the marker.
void AUBase::ResetRenderTime() {
    mCurrentRenderTime = {};
    mCurrentRenderTime.mSampleTime = kNoLastRenderedSampleTime;
}

// ---- properties ------------------------------------------------------------------------

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                         AudioUnitElement inElement, UInt32& outDataSize, bool& outWritable) {
    OSStatus result = noErr;
    // Cases turn this off when the element number means nothing for them or carries something
    // else. For ParameterInfo and ParameterValueStrings the element argument is the parameter ID,
    // which would fail as an element number.
    bool validateElement = true;
    switch (inID) {
    case kAudioUnitProperty_SetRenderCallback:
        AUSDK_Require(inScope == kAudioUnitScope_Input || inScope == kAudioUnitScope_Global,
                      kAudioUnitErr_InvalidScope);
        outDataSize = sizeof(AURenderCallbackStruct);
        outWritable = true;
        break;
    case kAudioUnitProperty_StreamFormat:
        outDataSize = sizeof(AudioStreamBasicDescription);
        outWritable = IsStreamFormatWritable(inScope, inElement);
        break;
    case kAudioUnitProperty_SampleRate:
        outDataSize = sizeof(Float64);
        outWritable = IsStreamFormatWritable(inScope, inElement);
        break;
    case kAudioUnitProperty_ClassInfo:
        AUSDK_Require(inScope == kAudioUnitScope_Global, kAudioUnitErr_InvalidScope);
        outDataSize = sizeof(CFPropertyListRef);
        outWritable = true;
        break;
    case kAudioUnitProperty_ParameterList: {
        UInt32 nParams = 0;
        // A null list asks for the count alone. Five parameters then make a size of 20 bytes, at 4
        // bytes an ID.
        AUSDK_Require_noerr(GetParameterList(inScope, nullptr, nParams));
        outDataSize = static_cast<UInt32>(sizeof(AudioUnitParameterID) * nParams);
        outWritable = false;
        validateElement = false;
        break;
    }
    case kAudioUnitProperty_ParameterInfo:
        outDataSize = sizeof(AudioUnitParameterInfo);
        outWritable = false;
        validateElement = false;
        break;
    case kAudioUnitProperty_ElementCount:
        outDataSize = sizeof(UInt32);
        outWritable = false;
        validateElement = false;
        break;
    case kAudioUnitProperty_Latency:
        AUSDK_Require(inScope == kAudioUnitScope_Global, kAudioUnitErr_InvalidScope);
        outDataSize = sizeof(Float64);
        outWritable = false;
        break;
    case kAudioUnitProperty_TailTime:
        AUSDK_Require(inScope == kAudioUnitScope_Global, kAudioUnitErr_InvalidScope);
        // A unit without tail support reports the property as missing rather than as a tail of
        // zero, so a host can tell the two apart.
        AUSDK_Require(SupportsTail(), kAudioUnitErr_InvalidProperty);
        outDataSize = sizeof(Float64);
        outWritable = false;
        break;
    case kAudioUnitProperty_MaximumFramesPerSlice:
        AUSDK_Require(inScope == kAudioUnitScope_Global, kAudioUnitErr_InvalidScope);
        outDataSize = sizeof(UInt32);
        outWritable = true;
        break;
    case kAudioUnitProperty_LastRenderError:
        AUSDK_Require(inScope == kAudioUnitScope_Global, kAudioUnitErr_InvalidScope);
        outDataSize = sizeof(OSStatus);
        outWritable = false;
        break;
    case kAudioUnitProperty_SupportedNumChannels: {
        AUSDK_Require(inScope == kAudioUnitScope_Global, kAudioUnitErr_InvalidScope);
        // With a null pointer only the count comes back. Zero means the unit publishes no list,
        // and the property is then reported as missing; three entries of two 16-bit numbers give
        // 12 bytes.
        const UInt32 num = SupportedNumChannels(nullptr);
        AUSDK_Require(num != 0u, kAudioUnitErr_InvalidProperty);
        outDataSize = static_cast<UInt32>(sizeof(AUChannelInfo) * num);
        outWritable = false;
        break;
    }
    case kAudioUnitProperty_ShouldAllocateBuffer:
        AUSDK_Require(inScope == kAudioUnitScope_Input || inScope == kAudioUnitScope_Output,
                      kAudioUnitErr_InvalidScope);
        outWritable = true;
        outDataSize = sizeof(UInt32);
        break;
    case kAudioUnitProperty_ParameterValueStrings:
        // The null array pointer makes this a question of whether strings exist for the parameter,
        // so an implementation has to accept null and create nothing then.
        AUSDK_Require_noerr(GetParameterValueStrings(inScope, inElement, nullptr));
        outDataSize = sizeof(CFArrayRef);
        outWritable = false;
        validateElement = false;
        break;
    default:
        result = GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
        // The element is not checked for IDs handled by GetPropertyInfo, so an override that cares
        // about the element has to check it itself.
        validateElement = false;
        break;
    }
    if (result == noErr && validateElement)
        AUSDK_Require(GetElement(inScope, inElement) != nullptr, kAudioUnitErr_InvalidElement);
    return result;
}

// No buffer size is passed in, so outData must have room for the number of bytes
// DispatchGetPropertyInfo reports for the same property, scope and element.
OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, void* outData) {
    OSStatus result = noErr;
    switch (inID) {
    case kAudioUnitProperty_StreamFormat:
        Serialize(GetStreamFormat(inScope, inElement), outData);
        break;
    case kAudioUnitProperty_SampleRate:
        Serialize(GetStreamFormat(inScope, inElement).mSampleRate, outData);
        break;
    case kAudioUnitProperty_ParameterList: {
        UInt32 count = 0;
        result = GetParameterList(inScope, nullptr, count);
        if (result == noErr) {
            // The first call gave the count and the second fills a list of that length. Going
            // through a vector means outData is written only if both calls succeed.
            std::vector<AudioUnitParameterID> ids(count);
            result = GetParameterList(inScope, ids.data(), count);
            if (result == noErr)
                std::memcpy(outData, ids.data(), ids.size() * sizeof(AudioUnitParameterID));
        }
        break;
    }
    case kAudioUnitProperty_ParameterInfo: {
        AudioUnitParameterInfo parameterInfo{};
        result = GetParameterInfo(inScope, inElement, parameterInfo);
        // Written even when the lookup failed, so the caller has to go by the status and not by
        // the contents.
        Serialize(parameterInfo, outData);
        break;
    }
    case kAudioUnitProperty_ClassInfo: {
        CFPropertyListRef plist = nullptr;
        // SaveState creates the dictionary and only the reference is copied out, so the caller
        // owns it and has to release it.
        result = SaveState(&plist);
        Serialize(plist, outData);
        break;
    }
    case kAudioUnitProperty_ElementCount:
        Serialize(GetScope(inScope).GetNumberOfElements(), outData);
        break;
    case kAudioUnitProperty_Latency:
        Serialize(GetLatency(), outData);
        break;
    case kAudioUnitProperty_TailTime:
        AUSDK_Require(SupportsTail(), kAudioUnitErr_InvalidProperty);
        Serialize(GetTailTime(), outData);
        break;
    case kAudioUnitProperty_MaximumFramesPerSlice:
        Serialize(mMaxFramesPerSlice, outData);
        break;
    case kAudioUnitProperty_LastRenderError:
        Serialize(mLastRenderError, outData);
        // Reading the error clears it. DoRender records an error only while this is zero, so after
        // failures of -1 and then -2 a host reads -1, and the next failure is recorded afresh.
        mLastRenderError = 0;
        break;
    case kAudioUnitProperty_SupportedNumChannels: {
        const AUChannelInfo* infos = nullptr;
        const UInt32 count = SupportedNumChannels(&infos);
        if (count > 0 && infos)
            std::memcpy(outData, infos, count * sizeof(AUChannelInfo));
        break;
    }
    case kAudioUnitProperty_ShouldAllocateBuffer:
        // The cast widens the answer to the four bytes announced for this property, because
        // Serialize writes as many bytes as its argument's type has.
        Serialize(static_cast<UInt32>(IOElement(inScope, inElement).WillAllocateBuffer()), outData);
        break;
    case kAudioUnitProperty_ParameterValueStrings: {
        CFArrayRef array = nullptr;
        result = GetParameterValueStrings(inScope, inElement, &array);
        Serialize(array, outData);
        break;
    }
    default:
        result = GetProperty(inID, inScope, inElement, outData);
        break;
    }
    return result;
}

OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
    OSStatus result = noErr;
    switch (inID) {
    case kAudioUnitProperty_SetRenderCallback: {
        AUSDK_Require(inDataSize >= sizeof(AURenderCallbackStruct), kAudioUnitErr_InvalidPropertyValue);
        const auto callback = Deserialize<AURenderCallbackStruct>(inData);
        // The scope is not passed on: the callback goes to the input element with this number, and
        // the change is announced under the input scope.
        result = SetInputCallback(kAudioUnitProperty_SetRenderCallback, inElement, callback.inputProc,
                                  callback.inputProcRefCon);
        break;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        AUSDK_Require(inDataSize == sizeof(UInt32), kAudioUnitErr_InvalidPropertyValue);
        // The stored size is left alone while the unit is initialised, since its buffers were
        // allocated for the current one.
        AUSDK_Require_noerr(CanSetMaxFrames());
        SetMaxFramesPerSlice(Deserialize<UInt32>(inData));
        break;
    case kAudioUnitProperty_StreamFormat: {
        // The fields up to mBitsPerChannel take 8 + 7 * 4 = 36 bytes, so a caller may leave out
        // the trailing mReserved. Only those 36 bytes are copied, and mReserved stays zero
        // whatever the caller put there.
        constexpr UInt32 kMinimumValidASBDSize = 36;
        AUSDK_Require(inDataSize >= kMinimumValidASBDSize, kAudioUnitErr_InvalidPropertyValue);
        AUSDK_Require(GetElement(inScope, inElement) != nullptr, kAudioUnitErr_InvalidElement);
        AudioStreamBasicDescription newDesc{};
        std::memcpy(&newDesc, inData, kMinimumValidASBDSize);
        // Runs before ValidFormat, so an override of that check does not have to deal with absurd
        // numbers such as zero channels.
        AUSDK_Require(ASBD::MinimalSafetyCheck(newDesc), kAudioUnitErr_FormatNotSupported);
        AUSDK_Require(ValidFormat(inScope, inElement, newDesc), kAudioUnitErr_FormatNotSupported);
        const auto curDesc = GetStreamFormat(inScope, inElement);
        // Setting the format already in force succeeds without a notification, even when the
        // format is not writable at that moment. Only a real change needs write permission.
        if (!ASBD::IsEqual(curDesc, newDesc)) {
            AUSDK_Require(IsStreamFormatWritable(inScope, inElement), kAudioUnitErr_PropertyNotWritable);
            result = ChangeStreamFormat(inScope, inElement, curDesc, newDesc);
        }
        break;
    }
    case kAudioUnitProperty_SampleRate: {
        AUSDK_Require(inDataSize == sizeof(Float64), kAudioUnitErr_InvalidPropertyValue);
        AUSDK_Require(GetElement(inScope, inElement) != nullptr, kAudioUnitErr_InvalidElement);
        const auto curDesc = GetStreamFormat(inScope, inElement);
        // Starts from the current format, so going from 44100 to 48000 keeps the channel count and
        // the layout. The result passes through the same ValidFormat and writability checks as a
        // full format change.
        AudioStreamBasicDescription newDesc = curDesc;
        newDesc.mSampleRate = Deserialize<Float64>(inData);
        AUSDK_Require(ValidFormat(inScope, inElement, newDesc), kAudioUnitErr_FormatNotSupported);
        if (!ASBD::IsEqual(curDesc, newDesc)) {
            AUSDK_Require(IsStreamFormatWritable(inScope, inElement), kAudioUnitErr_PropertyNotWritable);
            result = ChangeStreamFormat(inScope, inElement, curDesc, newDesc);
        }
        break;
    }
    case kAudioUnitProperty_ClassInfo:
        AUSDK_Require(inDataSize == sizeof(CFPropertyListRef), kAudioUnitErr_InvalidPropertyValue);
        AUSDK_Require(inScope == kAudioUnitScope_Global, kAudioUnitErr_InvalidScope);
        // The property list stays the caller's: RestoreState reads it and does not release it.
        result = RestoreState(Deserialize<CFPropertyListRef>(inData));
        break;
    case kAudioUnitProperty_ShouldAllocateBuffer: {
        AUSDK_Require(inScope == kAudioUnitScope_Input || inScope == kAudioUnitScope_Output,
                      kAudioUnitErr_InvalidScope);
        AUSDK_Require(GetElement(inScope, inElement) != nullptr, kAudioUnitErr_InvalidElement);
        AUSDK_Require(inDataSize == sizeof(UInt32), kAudioUnitErr_InvalidPropertyValue);
        // DoInitialize allocates the buffers, so the choice has to be made before then; afterwards
        // it would no longer match what was allocated.
        AUSDK_Require(!IsInitialized(), kAudioUnitErr_Initialized);
        IOElement(inScope, inElement).SetWillAllocateBuffer(Deserialize<UInt32>(inData) != 0);
        break;
    }
    default:
        result = SetProperty(inID, inScope, inElement, inData, inDataSize);
        // Only properties handled by SetProperty are announced here. The slice size, render
        // callback and format cases notify in the functions they call, and announcing them here
        // too would tell listeners twice.
        if (result == noErr)
            PropertyChanged(inID, inScope, inElement);
        break;
    }
    return result;
}

OSStatus AUBase::DispatchRemovePropertyValue(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                             AudioUnitElement inElement) {
    return RemovePropertyValue(inID, inScope, inElement);
}

// These defaults refuse every ID. A derived class with a property of its own has to answer here
// with the size and in GetProperty with the same number of bytes.
OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32&, bool&) {
    return kAudioUnitErr_InvalidProperty;
}
OSStatus AUBase::GetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*) {
    return kAudioUnitErr_InvalidProperty;
}
OSStatus AUBase::SetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*, UInt32) {
    return kAudioUnitErr_InvalidProperty;
}
OSStatus AUBase::RemovePropertyValue(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    return kAudioUnitErr_InvalidPropertyValue;
}

OSStatus AUBase::SetInputCallback(UInt32 inPropertyID, AudioUnitElement inElement, AURenderCallback inProc,
                                  void* inRefCon) {
    Input(inElement).SetInputCallback(inProc, inRefCon);
    PropertyChanged(inPropertyID, kAudioUnitScope_Input, inElement);
    return noErr;
}

// ---- stream formats ----------------------------------------------------------------------

UInt32 AUBase::SupportedNumChannels(const AUChannelInfo**) {
    // Zero makes the dispatcher report the channel list as missing, so a unit with fixed channel
    // layouts has to override this.
    return 0;
}

// Takes any channel count and does not consult SupportedNumChannels. Stereo must be
// non-interleaved at 4 bytes per frame, while mono passes with or without the non-interleaved
// flag.
bool AUBase::ValidFormat(AudioUnitScope, AudioUnitElement, const AudioStreamBasicDescription& inNewFormat) {
    return ASBD::IsCommonFloat32(inNewFormat) &&
           (!ASBD::IsInterleaved(inNewFormat) || inNewFormat.mChannelsPerFrame == 1);
}

// The global scope answers for output 0, whatever element is named, which matches where
// GetStreamFormat and ChangeStreamFormat send that scope. Group and unknown scopes are not
// writable.
bool AUBase::IsStreamFormatWritable(AudioUnitScope scope, AudioUnitElement element) {
    switch (scope) {
    case kAudioUnitScope_Input:
    case kAudioUnitScope_Output:
        return StreamFormatWritable(scope, element);
    case kAudioUnitScope_Global:
        return StreamFormatWritable(kAudioUnitScope_Output, 0);
    default:
        return false;
    }
}

AudioStreamBasicDescription AUBase::GetStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement) {
    switch (inScope) {
    case kAudioUnitScope_Input:
        return Inputs().GetIOElement(inElement)->GetStreamFormat();
    case kAudioUnitScope_Output:
        return Outputs().GetIOElement(inElement)->GetStreamFormat();
    case kAudioUnitScope_Global: // the global format is output 0's
        return Outputs().GetIOElement(0)->GetStreamFormat();
    default:
        // Throws instead of returning a status, so a caller outside the unit's entry points needs
        // a handler such as AUSDK_Catch.
        Throw(kAudioUnitErr_InvalidScope);
    }
}

OSStatus AUBase::ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                    const AudioStreamBasicDescription& inPrevFormat,
                                    const AudioStreamBasicDescription& inNewFormat) {
    // A direct caller passing equal formats gets success with no change and no notification, as
    // through the dispatcher.
    if (ASBD::IsEqual(inNewFormat, inPrevFormat))
        return noErr;
    AUIOElement* element = nullptr;
    switch (inScope) {
    case kAudioUnitScope_Input:
        element = Inputs().GetIOElement(inElement);
        break;
    case kAudioUnitScope_Output:
        element = Outputs().GetIOElement(inElement);
        break;
    case kAudioUnitScope_Global:
        element = Outputs().GetIOElement(0);
        break;
    default:
        Throw(kAudioUnitErr_InvalidScope);
    }
    element->SetStreamFormat(inNewFormat);
    // The scope and element are passed on as the caller gave them, so a change made through the
    // global scope is announced as global although it is output 0 that changed.
    PropertyChanged(kAudioUnitProperty_StreamFormat, inScope, inElement);
    return noErr;
}

// ---- parameters --------------------------------------------------------------------------

OSStatus AUBase::GetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                              AudioUnitParameterValue& outValue) {
    // The three tests run from scope to element to parameter, so the status names the first part
    // that is wrong and the element is not asked for an ID it lacks.
    AUSDK_Require(inScope < kNumScopes, kAudioUnitErr_InvalidScope);
    AUElement* const element = GetElement(inScope, inElement);
    AUSDK_Require(element != nullptr, kAudioUnitErr_InvalidElement);
    AUSDK_Require(element->HasParameterID(inID), kAudioUnitErr_InvalidParameter);
    outValue = element->GetParameterRT(inID);
    return noErr;
}

// The last argument, the frame offset, is unnamed because it is not used: the value takes effect
// at once. Placing a change within a render is the work of ScheduleParameter and
// ProcessForScheduledParams.
OSStatus AUBase::SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                              AudioUnitParameterValue inValue, UInt32) {
    AUSDK_Require(inScope < kNumScopes, kAudioUnitErr_InvalidScope);
    AUElement* const element = GetElement(inScope, inElement);
    AUSDK_Require(element != nullptr, kAudioUnitErr_InvalidElement);
    AUSDK_Require(element->HasParameterID(inID), kAudioUnitErr_InvalidParameter);
    element->SetParameterRT(inID, inValue);
    return noErr;
}

// An immediate event sets its value right away and is also queued if the unit can schedule. A
// ramped event acts only through the queue, so it has no effect on a unit that cannot schedule.
OSStatus AUBase::ScheduleParameter(const AudioUnitParameterEvent* inParameterEvent, UInt32 inNumEvents) {
    const bool canScheduleParameters = CanScheduleParameters();
    for (UInt32 i = 0; i < inNumEvents; ++i) {
        const auto& pe = inParameterEvent[i];
        if (pe.eventType == kParameterEvent_Immediate)
            SetParameter(pe.parameter, pe.scope, pe.element, pe.eventValues.immediate.value,
                         pe.eventValues.immediate.bufferOffset);
        if (canScheduleParameters)
            mParamEventList.push_back(pe);
    }
    return noErr;
}

namespace {
// Signed, because a ramp may have a negative start: one that began 100 frames before this render
// has a start of -100.
SInt32 EventOffset(const AudioUnitParameterEvent& event) noexcept {
    return event.eventType == kParameterEvent_Immediate
               ? static_cast<SInt32>(event.eventValues.immediate.bufferOffset)
               : event.eventValues.ramp.startBufferOffset;
}
} // namespace

// Cuts the render at event boundaries and renders each slice by itself. With 512 frames, an
// immediate event at 128 and a ramp from 256 lasting 128 frames, the slices are 0-128, 128-256,
// 256-384 and 384-512. With zero frames no slice is rendered and the result is noErr.
OSStatus AUBase::ProcessForScheduledParams(ParameterEventList& inParamList, UInt32 inFramesToProcess,
                                           void* inUserData) {
    OSStatus result = noErr;
    UInt32 framesRemaining = inFramesToProcess;
    UInt32 currentStartFrame = 0;
    // Both loops below depend on time order: the first stops at the nearest start it meets, and
    // the second lets later events overwrite earlier ones.
    std::sort(inParamList.begin(), inParamList.end(),
              [](const auto& a, const auto& b) { return EventOffset(a) < EventOffset(b); });

    while (framesRemaining > 0) {
        // The slice ends at the next event offset (or ramp end) after its start.
        UInt32 currentEndFrame = inFramesToProcess;
        // A start offset ends the search, since later events cannot start sooner. A ramp's end
        // does not: with a ramp over 0-300 and an event at 100, the end is first set to 300 and
        // then moved to 100 by the next event.
        for (const auto& event : inParamList) {
            SInt32 offset = EventOffset(event);
            if (offset > static_cast<SInt32>(currentStartFrame) &&
                offset < static_cast<SInt32>(currentEndFrame)) {
                currentEndFrame = static_cast<UInt32>(offset);
                break;
            }
            if (event.eventType == kParameterEvent_Ramped) {
                offset = event.eventValues.ramp.startBufferOffset +
                         static_cast<SInt32>(event.eventValues.ramp.durationInFrames);
                if (offset > static_cast<SInt32>(currentStartFrame) &&
                    offset < static_cast<SInt32>(currentEndFrame))
                    currentEndFrame = static_cast<UInt32>(offset);
            }
        }
        // At least 1, because only offsets strictly after the start can become the end. That is
        // what guarantees that the outer loop finishes.
        const UInt32 framesThisTime = currentEndFrame - currentStartFrame;

        // Events due by the slice's start, in time order, so the latest one holds.
        for (const auto& event : inParamList) {
            bool eventFallsInSlice = false;
            if (event.eventType == kParameterEvent_Ramped) {
                const auto& ramp = event.eventValues.ramp;
                // A ramp counts if any part of it overlaps the slice, with its end excluded: a
                // ramp over 256-384 belongs to slice 256-384 but not to 384-512.
                eventFallsInSlice = ramp.startBufferOffset < static_cast<SInt32>(currentEndFrame) &&
                                    ramp.startBufferOffset + static_cast<SInt32>(ramp.durationInFrames) >
                                        static_cast<SInt32>(currentStartFrame);
            } else {
                // Immediate events also match every later slice, so the value is applied again
                // each time and holds to the end of the render.
                eventFallsInSlice = event.eventValues.immediate.bufferOffset <= currentStartFrame;
            }
            if (eventFallsInSlice && event.scope < kNumScopes)
                if (AUElement* const element = GetElement(event.scope, event.element))
                    (void)element->SetScheduledEvent(event.parameter, event, currentStartFrame,
                                                     currentEndFrame - currentStartFrame);
        }

        // A slice that fails ends the loop, so the frames after it are not rendered and its status
        // becomes the result.
        result = ProcessScheduledSlice(inUserData, currentStartFrame, framesThisTime, inFramesToProcess);
        if (result != noErr)
            break;
        framesRemaining -= std::min(framesThisTime, framesRemaining);
        currentStartFrame = currentEndFrame;
    }
    return result;
}

// The element with the most parameters speaks for the whole scope, and the first one wins a tie:
// counts of 3, 5 and 5 pick the second element. Callers ask with a null list first, then pass room
// for that many IDs.
OSStatus AUBase::GetParameterList(AudioUnitScope inScope, AudioUnitParameterID* outParameterList,
                                  UInt32& outNumParameters) {
    const auto& scope = GetScope(inScope);
    AUElement* elementWithMostParameters = nullptr;
    UInt32 maxNumParams = 0;
    for (UInt32 i = 0; i < scope.GetNumberOfElements(); ++i) {
        AUElement* const element = scope.GetElement(i);
        // An empty slot counts as having no parameters, so it cannot be chosen and is not
        // dereferenced below.
        const UInt32 nParams = element ? element->GetNumberOfParameters() : 0;
        if (nParams > maxNumParams) {
            maxNumParams = nParams;
            elementWithMostParameters = element;
        }
    }
    if (outParameterList && elementWithMostParameters)
        elementWithMostParameters->GetParameterList(outParameterList);
    // Set whether or not a list was wanted; a scope without parameters gives 0 and still succeeds.
    outNumParameters = maxNumParams;
    return noErr;
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&) {
    return kAudioUnitErr_InvalidParameter;
}

// This status reaches the host through DispatchGetPropertyInfo, so a parameter without value
// strings looks like one that lacks the property.
OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty;
}

// ---- saved state -------------------------------------------------------------------------

OSStatus AUBase::SaveState(CFPropertyListRef* outData) {
    const AudioComponentDescription desc = GetComponentDescription();
    // These callbacks make the dictionary retain what is put in, so the data object can be
    // released below. The dictionary itself is not released here, because it goes to the caller.
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    AddNumToDictionary(dict, CFSTR(kAUPresetVersionKey), kCurrentSavedStateVersion);
    // The codes are unsigned and stored as signed 32-bit numbers. A code with its top bit set
    // becomes negative, and RestoreState casts subtype and manufacturer back before comparing, so
    // the bits survive.
    AddNumToDictionary(dict, CFSTR(kAUPresetTypeKey), static_cast<SInt32>(desc.componentType));
    AddNumToDictionary(dict, CFSTR(kAUPresetSubtypeKey), static_cast<SInt32>(desc.componentSubType));
    AddNumToDictionary(dict, CFSTR(kAUPresetManufacturerKey),
                       static_cast<SInt32>(desc.componentManufacturer));

    CFMutableDataRef data = CFDataCreateMutable(nullptr, 0);
    // Scopes 0 to 2 are global, input and output, so group parameters are not part of the saved
    // data. Each scope appends its records to the same data object.
    for (AudioUnitScope scope = 0; scope < 3; ++scope)
        GetScope(scope).SaveState(data);
    CFDictionarySetValue(dict, CFSTR(kAUPresetDataKey), data);
    CFRelease(data);
    CFDictionarySetValue(dict, CFSTR(kAUPresetNameKey), CFSTR("Untitled"));
    *outData = dict;
    return noErr;
}

OSStatus AUBase::RestoreState(CFPropertyListRef plist) {
    // The checks down to the manufacturer come before any parameter is written, so a preset
    // refused by them leaves the unit as it was.
    AUSDK_Require(CFGetTypeID(plist) == CFDictionaryGetTypeID(), kAudioUnitErr_InvalidPropertyValue);
    const AudioComponentDescription desc = GetComponentDescription();
    const auto* const dict = static_cast<CFDictionaryRef>(plist);
    AUSDK_Require(!CFDictionaryContainsKey(dict, CFSTR(kAUPresetPartKey)),
                  kAudioUnitErr_InvalidPropertyValue);

    // The saved version, then the subtype and manufacturer (not the type: one unit may come
    // in several types).
    SInt32 value = 0;
    // `value` is reused for each field in turn, so every read has to be followed by its comparison
    // before the next one.
    AUSDK_Require(GetNumFromDictionary(dict, CFSTR(kAUPresetVersionKey), value),
                  kAudioUnitErr_InvalidPropertyValue);
    AUSDK_Require(value == kCurrentSavedStateVersion, kAudioUnitErr_InvalidPropertyValue);
    AUSDK_Require(GetNumFromDictionary(dict, CFSTR(kAUPresetSubtypeKey), value),
                  kAudioUnitErr_InvalidPropertyValue);
    AUSDK_Require(static_cast<UInt32>(value) == desc.componentSubType, kAudioUnitErr_InvalidPropertyValue);
    AUSDK_Require(GetNumFromDictionary(dict, CFSTR(kAUPresetManufacturerKey), value),
                  kAudioUnitErr_InvalidPropertyValue);
    AUSDK_Require(static_cast<UInt32>(value) == desc.componentManufacturer,
                  kAudioUnitErr_InvalidPropertyValue);

    // The parameter data is read as it stands: records of scope, element, count and pairs.
    const auto* const data = static_cast<CFDataRef>(CFDictionaryGetValue(dict, CFSTR(kAUPresetDataKey)));
    // A preset without parameter data, or with something else under that key, is not an error: the
    // call succeeds and the parameters keep their values.
    if (data && CFGetTypeID(data) == CFDataGetTypeID()) {
        const UInt8* p = CFDataGetBytePtr(data);
        const UInt8* const pend = p + CFDataGetLength(data);
        while (p < pend) {
            // The scope number at the head of a record decides who reads the rest. That scope's
            // RestoreState returns the position after what it consumed, which is where the next
            // record starts.
            const UInt32 scopeIndex = DeserializeBigUInt32AndAdvance(p);
            p = GetScope(scopeIndex).RestoreState(p);
        }
    }
    return noErr;
}

// ---- render ------------------------------------------------------------------------------

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                          UInt32 inBusNumber, UInt32 inFramesToProcess, AudioBufferList& ioData) noexcept {
    OSStatus theError = noErr;
    // Declared outside the try block, so the mode holds for the whole render and is restored on
    // every way out, including after an exception. The attribute avoids a warning where the class
    // is empty.
    [[maybe_unused]] const DenormalDisabler denormalDisabler;
    try {
        if (!IsInitialized())
            theError = kAudioUnitErr_Uninitialized;
        else if (inFramesToProcess > mMaxFramesPerSlice)
            theError = kAudioUnitErr_TooManyFramesToProcess;
        else if (inBusNumber >= Outputs().GetNumberOfElements())
            theError = kAudioUnitErr_InvalidElement;
        if (theError == noErr) {
            AUOutputElement& output = Output(inBusNumber);
            // Bytes for each buffer, not for all channels together: 512 frames of non-interleaved
            // float need 512 * 4 = 2048.
            const UInt32 expectedBytes = inFramesToProcess * output.GetStreamFormat().mBytesPerFrame;
            if (ASBD::NumberChannelStreams(output.GetStreamFormat()) != ioData.mNumberBuffers)
                theError = kAudio_ParamError;
            // With 2048 bytes expected, a buffer of 1024 is refused and one of 4096 has its size
            // set to 2048, so the host sees how much is filled. Null pointers are left for
            // DoRenderBus to deal with.
            for (UInt32 i = 0; theError == noErr && i < ioData.mNumberBuffers; ++i) {
                AudioBuffer& buf = ioData.mBuffers[i];
                if (buf.mData != nullptr) {
                    if (buf.mDataByteSize < expectedBytes)
                        theError = kAudio_ParamError;
                    else
                        buf.mDataByteSize = expectedBytes;
                }
            }
            if (theError == noErr)
                theError =
                    DoRenderBus(ioActionFlags, inTimeStamp, inBusNumber, output, inFramesToProcess, ioData);
        }
    }
    // The `if` after the macro is an ordinary statement, not part of the last handler, so it also
    // records errors that were assigned without an exception. The function is noexcept, so the
    // catch-all handler is what keeps an unknown exception from ending the process.
    AUSDK_Catch(theError) if (theError != noErr && mLastRenderError == noErr) mLastRenderError = theError;
    // Scheduled events belong to this render cycle only.
    mParamEventList.clear();
    return theError;
}

// A host that leaves the output pointers null gets pointers to the unit's buffers; otherwise
// the unit renders into the host's buffers, copying only what was rendered elsewhere.
OSStatus AUBase::DoRenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                             UInt32 inBusNumber, AUOutputElement& theOutput, UInt32 inNumberFrames,
                             AudioBufferList& ioData) {
    // The first buffer's pointer stands for the whole list, so a host has to set either all
    // pointers or none. A unit with several outputs that allocates its own buffers renders into
    // those even when the host supplies memory.
    if (ioData.mBuffers[0].mData == nullptr ||
        (theOutput.WillAllocateBuffer() && Outputs().GetNumberOfElements() > 1))
        theOutput.PrepareBuffer(inNumberFrames);
    else
        theOutput.SetBufferList(ioData);
    AUSDK_Require_noerr(RenderBus(ioActionFlags, inTimeStamp, inBusNumber, inNumberFrames));
    // Nothing since the first test was handed ioData to alter its pointers in the null case, so
    // this picks the branch that matches the buffers prepared above.
    if (ioData.mBuffers[0].mData == nullptr) {
        theOutput.CopyBufferListTo(ioData);
    } else {
        theOutput.CopyBufferContentsTo(ioData);
        // The host's memory is lent for this call, so the output must not keep pointers to it for
        // a later render.
        theOutput.InvalidateBufferList();
    }
    return noErr;
}

} // namespace ausdk
