/*
 * Answers the requests a host makes of an audio unit: setup, properties, parameters, saved state
 * and rendering, with plain defaults for a derived class to build on. ComponentEntryDispatch
 * unpacks a request and hands it to the matching method of the instance. PostConstructor has to
 * run before the elements are used, and DoInitialize before DoRender will accept a block. Stream
 * formats and the block limit can change only while the unit is uninitialized. Parameter changes
 * either take effect at once or wait in a queue, sorted by offset, that belongs to the next
 * rendered block.
 */
#include "AUBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {
// Copies the bytes of a plainly copyable value, so outData needs room for sizeof(T) but no
// particular alignment. Returning noErr lets a property case end in a single return.
template <class T> OSStatus CopyOut(const T& value, void* outData) noexcept {
    std::memcpy(outData, &value, sizeof(T));
    return noErr;
}

// Shifts by 24, 16, 8 and 0 put the high byte first whatever the machine's own order, so
// 0x01020304 is appended as 01 02 03 04.
void PutBigEndian(std::vector<std::uint8_t>& out, UInt32 v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The reverse of PutBigEndian. It does no bounds check: the caller must know that four bytes exist
// from "at" on. Each byte is widened to UInt32 first, so the shift by 24 cannot reach a sign bit.
UInt32 GetBigEndian(const std::vector<std::uint8_t>& in, std::size_t at) noexcept {
    return (UInt32{in[at]} << 24) | (UInt32{in[at + 1]} << 16) | (UInt32{in[at + 2]} << 8) |
           UInt32{in[at + 3]};
}

// Gives nullptr both for a missing key and for an entry of another type, so callers need one test.
// The pointer refers into the list and is good only while the list lives unchanged.
const std::int64_t* FindNumber(const CFPropertyList& list, const char* key) noexcept {
    auto it = list.entries.find(key);
    return it == list.entries.end() ? nullptr : std::get_if<std::int64_t>(&it->second);
}
} // namespace

// Only the element counts are stored here; the elements themselves come from CreateElements.
AUBase::AUBase(AudioComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements)
    : mComponentInstance(inInstance), mNumInputs(numInputElements), mNumOutputs(numOutputElements) {}

AUBase::~AUBase() = default;

// One mutex for the whole process, built on first use, which the language makes thread-safe.
std::mutex& AUBase::InstanceCreationLock() {
    static std::mutex lock;
    return lock;
}

// Repeated calls do nothing, so a constructor that needs the elements early can call this itself,
// and PostConstructor's call will not add a second set.
void AUBase::CreateElements() {
    if (mElementsCreated)
        return;
    mGlobal = std::make_unique<AUElement>();
    for (UInt32 i = 0; i < mNumInputs; ++i)
        mInputs.push_back(std::make_unique<AUInputElement>());
    for (UInt32 i = 0; i < mNumOutputs; ++i)
        mOutputs.push_back(std::make_unique<AUOutputElement>());
    mElementsCreated = true;
}

// Copies each global parameter's minimum and maximum from GetParameterInfo into the element.
void AUBase::PostConstructor() {
    CreateElements();
    // Parameter IDs are taken to run from 0 without gaps. Parameters have to be on the global
    // element by now, because one added later gets no range from this loop.
    for (UInt32 id = 0; id < mGlobal->GetNumberOfParameters(); ++id) {
        AudioUnitParameterInfo info{};
        if (GetParameterInfo(kAudioUnitScope_Global, id, info) == noErr)
            mGlobal->SetParameterRange(id, info.minValue, info.maxValue);
    }
}

// Initializing twice succeeds without doing the work again. The flag is set only after both
// Initialize and the buffer allocation have succeeded, so a failed attempt leaves the unit
// uninitialized and it can be tried again.
OSStatus AUBase::DoInitialize() {
    if (mInitialized)
        return noErr;
    const OSStatus result = Initialize();
    if (result != noErr)
        return result;
    try {
        // The buffers take the block limit in force now, which is why that limit is locked until
        // DoCleanup.
        for (auto& in : mInputs)
            in->AllocateBuffer(mMaxFramesPerSlice);
        for (auto& out : mOutputs)
            out->AllocateBuffer(mMaxFramesPerSlice);
    } catch (const std::bad_alloc&) {
        // Initialize has already succeeded at this point, so its work is undone before the failure
        // is reported.
        Cleanup();
        return memFullErr;
    }
    mInitialized = true;
    return noErr;
}

// Does nothing on a unit that is not initialized, so Cleanup runs once for each successful
// DoInitialize.
void AUBase::DoCleanup() {
    if (!mInitialized)
        return;
    Cleanup();
    for (auto& in : mInputs)
        in->DeallocateBuffer();
    for (auto& out : mOutputs)
        out->DeallocateBuffer();
    mInitialized = false;
}

// The base has no audio history to clear. Scheduled parameter changes stay queued.
OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement) {
    return noErr;
}

// An index past the end gives nullptr, as does any index before CreateElements has run. The unit
// keeps ownership of the element.
AUInputElement* AUBase::GetInput(AudioUnitElement inElement) noexcept {
    return inElement < mInputs.size() ? mInputs[inElement].get() : nullptr;
}

AUOutputElement* AUBase::GetOutput(AudioUnitElement inElement) noexcept {
    return inElement < mOutputs.size() ? mOutputs[inElement].get() : nullptr;
}

// The global scope has the single element 0, and scopes other than global, input and output have
// none. Callers take nullptr as "no such element" and choose the error code themselves.
AUElement* AUBase::GetElement(AudioUnitScope inScope, AudioUnitElement inElement) noexcept {
    switch (inScope) {
    case kAudioUnitScope_Global:
        return inElement == 0 ? mGlobal.get() : nullptr;
    case kAudioUnitScope_Input:
        return GetInput(inElement);
    case kAudioUnitScope_Output:
        return GetOutput(inElement);
    default:
        return nullptr;
    }
}

// Output 0 sets the rate for the whole unit; 44100 stands in while there are no outputs.
Float64 AUBase::GetSampleRate() const noexcept {
    return mOutputs.empty() ? 44100.0 : mOutputs[0]->GetStreamFormat().mSampleRate;
}

// Returning 0 makes the property count as unsupported. An override is called with nullptr when
// just the count is wanted, and with a real pointer when the table is to be copied, so it must
// handle both.
UInt32 AUBase::SupportedNumChannels(const AUChannelInfo**) {
    return 0;
}

// ---- properties ------------------------------------------------------------------------

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                         AudioUnitElement inElement, UInt32& outDataSize,
                                         Boolean& outWritable) {
    // Get and set requests both pass through this method first. Its scope and element checks are
    // what allow their own switches to use GetElement and GetInput without testing for null.
    // Properties are read-only unless a case says otherwise.
    outWritable = false;
    const bool io = inScope == kAudioUnitScope_Input || inScope == kAudioUnitScope_Output;
    switch (inID) {
    case kAudioUnitProperty_ClassInfo:
        if (inScope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(CFPropertyListRef);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_ParameterList: {
        AUElement* e = GetElement(inScope, inElement);
        if (!e)
            return kAudioUnitErr_InvalidElement;
        // Twelve parameters give 48 bytes. An element without parameters gives size 0, which is
        // still a success.
        outDataSize = static_cast<UInt32>(e->GetNumberOfParameters() * sizeof(AudioUnitParameterID));
        return noErr;
    }
    case kAudioUnitProperty_ParameterInfo:
        // For this property and the value strings, inElement carries a parameter ID rather than an
        // element number. Whether that ID exists is decided only when the value is fetched.
        outDataSize = sizeof(AudioUnitParameterInfo);
        return noErr;
    case kAudioUnitProperty_ParameterValueStrings:
        outDataSize = sizeof(CFArrayRef);
        return noErr;
    case kAudioUnitProperty_StreamFormat:
    case kAudioUnitProperty_SampleRate:
        // Stream formats exist only on input and output elements. The casts to AUIOElement in the
        // get and set methods depend on this refusal of other scopes.
        if (!io)
            return kAudioUnitErr_InvalidScope;
        if (!GetElement(inScope, inElement))
            return kAudioUnitErr_InvalidElement;
        outDataSize =
            inID == kAudioUnitProperty_StreamFormat ? sizeof(AudioStreamBasicDescription) : sizeof(Float64);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_ElementCount:
        outDataSize = sizeof(UInt32);
        return noErr;
    case kAudioUnitProperty_Latency:
        if (inScope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(Float64);
        return noErr;
    case kAudioUnitProperty_TailTime:
        // A unit without a tail reports the property as missing rather than as a tail of zero.
        if (!SupportsTail())
            return kAudioUnitErr_InvalidProperty;
        if (inScope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(Float64);
        return noErr;
    case kAudioUnitProperty_SupportedNumChannels: {
        if (inScope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        // Passing nullptr asks for the count alone. Two table entries, for example, need 8 bytes.
        const UInt32 n = SupportedNumChannels(nullptr);
        if (n == 0)
            return kAudioUnitErr_InvalidProperty;
        outDataSize = static_cast<UInt32>(n * sizeof(AUChannelInfo));
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        outDataSize = sizeof(UInt32);
        outWritable = true;
        return noErr;
    case kAudioUnitProperty_SetRenderCallback:
        if (inScope != kAudioUnitScope_Input)
            return kAudioUnitErr_InvalidScope;
        if (!GetInput(inElement))
            return kAudioUnitErr_InvalidElement;
        outDataSize = sizeof(AURenderCallbackStruct);
        outWritable = true;
        return noErr;
    default:
        // IDs not handled above go to the derived class, which must set the size, and also the
        // writable flag if it wants SetProperty to be called.
        return GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
    }
}

OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, void* outData, UInt32* ioDataSize) {
    UInt32 size = 0;
    Boolean writable = false;
    // Refuses bad IDs, scopes and elements before any output is touched, and gives the size that
    // the caller's buffer is measured against.
    OSStatus result = DispatchGetPropertyInfo(inID, inScope, inElement, size, writable);
    if (result != noErr)
        return result;
    // The size pointer is required for a size query as well as for a real read.
    if (!ioDataSize)
        return paramErr;
    if (!outData) { // size query
        *ioDataSize = size;
        return noErr;
    }
    // A larger buffer is accepted, and the caller then learns how much was used: offering 100
    // bytes for a Float64 comes back as 8.
    if (*ioDataSize < size)
        return paramErr;
    *ioDataSize = size;

    switch (inID) {
    case kAudioUnitProperty_ClassInfo:
        // Each read builds a new property list, which the caller then owns.
        return SaveState(static_cast<CFPropertyListRef*>(outData));
    case kAudioUnitProperty_ParameterList: {
        auto* ids = static_cast<AudioUnitParameterID*>(outData);
        // The count is recovered from the byte size, so 48 bytes give the IDs 0 to 11, the same
        // gapless numbering PostConstructor uses.
        for (UInt32 i = 0; i < size / sizeof(AudioUnitParameterID); ++i)
            ids[i] = i;
        return noErr;
    }
    case kAudioUnitProperty_ParameterInfo: {
        AudioUnitParameterInfo info{};
        // The info is built in a local and copied only on success, so a refused ID leaves the
        // caller's buffer unwritten.
        result = GetParameterInfo(inScope, inElement, info);
        if (result == noErr)
            CopyOut(info, outData);
        return result;
    }
    case kAudioUnitProperty_ParameterValueStrings: {
        CFArrayRef strings = nullptr;
        result = GetParameterValueStrings(inScope, inElement, &strings);
        if (result == noErr)
            CopyOut(strings, outData);
        return result;
    }
    case kAudioUnitProperty_StreamFormat:
        return CopyOut(static_cast<AUIOElement*>(GetElement(inScope, inElement))->GetStreamFormat(), outData);
    case kAudioUnitProperty_SampleRate:
        return CopyOut(
            static_cast<AUIOElement*>(GetElement(inScope, inElement))->GetStreamFormat().mSampleRate,
            outData);
    case kAudioUnitProperty_ElementCount: {
        // A scope without elements is answered with a count of 0 instead of an error.
        const UInt32 n = inScope == kAudioUnitScope_Global   ? 1u
                         : inScope == kAudioUnitScope_Input  ? mNumInputs
                         : inScope == kAudioUnitScope_Output ? mNumOutputs
                                                             : 0u;
        return CopyOut(n, outData);
    }
    case kAudioUnitProperty_Latency:
        return CopyOut(GetLatency(), outData);
    case kAudioUnitProperty_TailTime:
        return CopyOut(GetTailTime(), outData);
    case kAudioUnitProperty_SupportedNumChannels: {
        const AUChannelInfo* table = nullptr;
        // This call must give the same count as the one that set the size, because the caller's
        // buffer was checked for that many entries.
        const UInt32 n = SupportedNumChannels(&table);
        if (table)
            std::memcpy(outData, table, n * sizeof(AUChannelInfo));
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        return CopyOut(mMaxFramesPerSlice, outData);
    case kAudioUnitProperty_SetRenderCallback:
        return kAudioUnitErr_InvalidProperty; // write-only
    default:
        return GetProperty(inID, inScope, inElement, outData);
    }
}

OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
    UInt32 size = 0;
    Boolean writable = false;
    // The same check as for reading also tells whether the property can be written and how many
    // bytes it needs.
    const OSStatus result = DispatchGetPropertyInfo(inID, inScope, inElement, size, writable);
    if (result != noErr)
        return result;
    if (!writable)
        return kAudioUnitErr_PropertyNotWritable;
    if (!inData || inDataSize < size)
        return paramErr;

    switch (inID) {
    case kAudioUnitProperty_ClassInfo: {
        CFPropertyListRef list = nullptr;
        // The data is a reference to the list, not the list itself. RestoreState only reads
        // through it, so the caller keeps ownership.
        std::memcpy(&list, inData, sizeof list);
        return RestoreState(list);
    }
    case kAudioUnitProperty_StreamFormat:
    case kAudioUnitProperty_SampleRate: {
        // The unit has to be uninitialized before a format can change.
        if (mInitialized)
            return kAudioUnitErr_Initialized;
        auto* element = static_cast<AUIOElement*>(GetElement(inScope, inElement));
        // Starting from the current format lets a change of sample rate alone keep every other
        // field, while SetStreamFormat still judges the format as a whole.
        AudioStreamBasicDescription format = element->GetStreamFormat();
        if (inID == kAudioUnitProperty_StreamFormat)
            std::memcpy(&format, inData, sizeof format);
        else
            std::memcpy(&format.mSampleRate, inData, sizeof(Float64));
        return element->SetStreamFormat(format);
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        // Raising the limit now would let CheckRender pass blocks longer than the buffers
        // DoInitialize allocated.
        if (mInitialized)
            return kAudioUnitErr_Initialized;
        UInt32 frames = 0;
        std::memcpy(&frames, inData, sizeof frames);
        if (frames == 0)
            return kAudioUnitErr_InvalidPropertyValue;
        mMaxFramesPerSlice = frames;
        return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback: {
        AURenderCallbackStruct callback;
        std::memcpy(&callback, inData, sizeof callback);
        // The input is known to exist from the check above. Unlike the format, the callback may be
        // replaced while the unit is initialized.
        GetInput(inElement)->SetRenderCallback(callback);
        return noErr;
    }
    default:
        return SetProperty(inID, inScope, inElement, inData, inDataSize);
    }
}

// The base adds no properties of its own. An override of GetProperty or SetProperty is reached
// only for IDs that GetPropertyInfo accepts.
OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32&, Boolean&) {
    return kAudioUnitErr_InvalidProperty;
}
OSStatus AUBase::GetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*) {
    return kAudioUnitErr_InvalidProperty;
}
OSStatus AUBase::SetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*, UInt32) {
    return kAudioUnitErr_InvalidProperty;
}

// ---- parameters ------------------------------------------------------------------------

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&) {
    // The base describes no parameters, so without an override PostConstructor sets no ranges.
    return kAudioUnitErr_InvalidParameter;
}

// The flags are added to those already present, so a caller that assigns ioInfo.flags must do it
// before this call or lose them. With inShouldRelease set, whoever receives the info is told to
// release the name.
void AUBase::FillInParameterName(AudioUnitParameterInfo& ioInfo, CFStringRef inName,
                                 bool inShouldRelease) noexcept {
    ioInfo.cfNameString = inName;
    ioInfo.flags |= kAudioUnitParameterFlag_HasCFNameString;
    if (inShouldRelease)
        ioInfo.flags |= kAudioUnitParameterFlag_CFNameRelease;
    CFStringGetCString(inName, ioInfo.name, sizeof ioInfo.name, kCFStringEncodingUTF8);
}

// By default parameters have no named values, and the host gets an error instead of an empty
// array.
OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                              AudioUnitParameterValue& outValue) {
    AUElement* e = GetElement(inScope, inElement);
    // The scope constants run global 0, input 1, output 2. A null element in a scope above output
    // is therefore a bad scope, and one within the first three is a bad element number.
    if (!e)
        return inScope > kAudioUnitScope_Output ? kAudioUnitErr_InvalidScope : kAudioUnitErr_InvalidElement;
    if (!e->HasParameterID(inID))
        return kAudioUnitErr_InvalidParameter;
    outValue = e->GetParameter(inID);
    return noErr;
}

// The change takes effect at once and the last argument, the offset within the block, is ignored.
// ScheduleParameter is the way to place a change inside a block.
OSStatus AUBase::SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                              AudioUnitParameterValue inValue, UInt32) {
    AUElement* e = GetElement(inScope, inElement);
    if (!e)
        return inScope > kAudioUnitScope_Output ? kAudioUnitErr_InvalidScope : kAudioUnitErr_InvalidElement;
    if (!e->HasParameterID(inID))
        return kAudioUnitErr_InvalidParameter;
    e->SetParameterFromHost(inID, inValue);
    return noErr;
}

OSStatus AUBase::ScheduleParameter(const AudioUnitParameterEvent* inEvents, UInt32 inNumEvents) {
    if (inNumEvents > 0 && !inEvents)
        return paramErr;
    // Check every event first, so a bad batch queues nothing.
    for (UInt32 i = 0; i < inNumEvents; ++i) {
        // Ramps, unknown elements and unknown IDs each refuse the whole batch.
        const AudioUnitParameterEvent& ev = inEvents[i];
        if (ev.eventType != kParameterEvent_Immediate) // no parameter of ours can ramp
            return kAudioUnitErr_InvalidParameter;
        AUElement* e = GetElement(ev.scope, ev.element);
        if (!e || !e->HasParameterID(ev.parameter))
            return kAudioUnitErr_InvalidParameter;
    }
    // Comparing with the space left, rather than adding the two counts, means a huge inNumEvents
    // cannot wrap round and pass.
    if (inNumEvents > kMaxScheduledEvents - mScheduledCount)
        return memFullErr;
    // Insert keeping the queue sorted by offset, later events after earlier ones of the same offset.
    for (UInt32 i = 0; i < inNumEvents; ++i) {
        const AudioUnitParameterEvent& ev = inEvents[i];
        UInt32 at = mScheduledCount;
        // Later offsets move up one place until the new event fits: with 0 and 64 queued, 32 moves
        // 64 up and lands between them. The strict comparison stops at an equal offset, so of two
        // changes to one parameter at the same offset, the one sent last wins.
        while (at > 0 && mScheduled[at - 1].eventValues.immediate.bufferOffset >
                             ev.eventValues.immediate.bufferOffset) {
            mScheduled[at] = mScheduled[at - 1];
            --at;
        }
        mScheduled[at] = ev;
        ++mScheduledCount;
    }
    return noErr;
}

// Tells how far rendering can go before a parameter changes. Without a pending event that is the
// end of the block, and an event placed beyond the block is pulled back to its end.
UInt32 AUBase::NextScheduledOffset(UInt32 inNumberFrames) const noexcept {
    if (mScheduledApplied >= mScheduledCount)
        return inNumberFrames;
    return std::min(mScheduled[mScheduledApplied].eventValues.immediate.bufferOffset, inNumberFrames);
}

// Applies what is due at offset and returns where the next piece must stop. With events at 0, 64,
// 64 and 900 in a block of 512, the call at 0 applies one and returns 64, and the call at 64
// applies two and returns 512. The last event is applied only by a call at 512. Until the end of
// the block the result is always greater than offset, so a loop built on it moves forward.
UInt32 AUBase::ApplyScheduledParameters(UInt32 offset, UInt32 inNumberFrames) noexcept {
    while (mScheduledApplied < mScheduledCount &&
           std::min(mScheduled[mScheduledApplied].eventValues.immediate.bufferOffset, inNumberFrames) <=
               offset) {
        const AudioUnitParameterEvent& ev = mScheduled[mScheduledApplied++];
        if (AUElement* e = GetElement(ev.scope, ev.element))
            e->SetParameterFromHost(ev.parameter, ev.eventValues.immediate.value);
    }
    return NextScheduledOffset(inNumberFrames);
}

// ---- saved state -----------------------------------------------------------------------

OSStatus AUBase::SaveState(CFPropertyListRef* outData) {
    if (!outData)
        return paramErr;
    // The unique_ptr frees the half-built list if an allocation below throws. Ownership passes to
    // the caller only at the very end.
    auto list = std::make_unique<CFPropertyList>();
    const AudioComponentDescription& desc = GetComponentDescription(mComponentInstance);
    list->entries["version"] = std::int64_t{0};
    // These three codes identify the unit, and RestoreState refuses a state in which any of them
    // differs.
    list->entries["type"] = std::int64_t{desc.componentType};
    list->entries["subtype"] = std::int64_t{desc.componentSubType};
    list->entries["manufacturer"] = std::int64_t{desc.componentManufacturer};
    list->entries["name"] = std::string("Untitled");
    // Per scope with parameters: scope, count, then (ID, value bits) pairs, all big-endian.
    std::vector<std::uint8_t> data;
    // Before the elements exist the state is still well formed, with a count of 0. Otherwise the
    // data takes 8 bytes plus 8 per parameter, so two parameters make 24.
    const UInt32 n = mGlobal ? mGlobal->GetNumberOfParameters() : 0;
    PutBigEndian(data, kAudioUnitScope_Global);
    PutBigEndian(data, n);
    for (UInt32 id = 0; id < n; ++id) {
        PutBigEndian(data, id);
        UInt32 bits = 0;
        const AudioUnitParameterValue v = mGlobal->GetParameter(id);
        // Storing the float's bits keeps the value exact; 1.0f is written as 3F 80 00 00.
        std::memcpy(&bits, &v, sizeof bits);
        PutBigEndian(data, bits);
    }
    list->entries["data"] = std::move(data);
    *outData = list.release();
    return noErr;
}

OSStatus AUBase::RestoreState(CFPropertyListRef inData) {
    if (!inData)
        return kAudioUnitErr_InvalidPropertyValue;
    const AudioComponentDescription& desc = GetComponentDescription(mComponentInstance);
    const std::int64_t* version = FindNumber(*inData, "version");
    const std::int64_t* type = FindNumber(*inData, "type");
    const std::int64_t* subtype = FindNumber(*inData, "subtype");
    const std::int64_t* manufacturer = FindNumber(*inData, "manufacturer");
    auto dataIt = inData->entries.find("data");
    const auto* data =
        dataIt == inData->entries.end() ? nullptr : std::get_if<std::vector<std::uint8_t>>(&dataIt->second);
    // A missing entry, one of the wrong type and a version other than the 0 SaveState writes are
    // all refused. The null tests also protect the dereferences in the next check. The name entry
    // is not looked at.
    if (!version || *version != 0 || !type || !subtype || !manufacturer || !data)
        return kAudioUnitErr_InvalidPropertyValue;
    if (*type != desc.componentType || *subtype != desc.componentSubType ||
        *manufacturer != desc.componentManufacturer)
        return kAudioUnitErr_InvalidPropertyValue;

    // Check the whole layout before applying anything, so a damaged state changes nothing.
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass only walks and checks, the second walks the same bytes again and applies
        // them. Empty data passes both and changes nothing.
        std::size_t at = 0;
        while (at < data->size()) {
            // A section starts with 8 bytes, the scope and the count, and a shorter rest cannot
            // hold them.
            if (data->size() - at < 8)
                return kAudioUnitErr_InvalidPropertyValue;
            const UInt32 scope = GetBigEndian(*data, at);
            const UInt32 count = GetBigEndian(*data, at + 4);
            at += 8;
            // Dividing the bytes left avoids the overflow that count * 8 could have with a huge
            // count. With 20 bytes left there is room for 2 pairs, so a count of 3 is refused.
            if ((data->size() - at) / 8 < count)
                return kAudioUnitErr_InvalidPropertyValue;
            for (UInt32 i = 0; i < count; ++i, at += 8) {
                if (pass == 0)
                    continue;
                // Reached only in the second pass, when every pair is known to lie inside the
                // data. Sections for scopes other than global are stepped over without effect.
                const UInt32 id = GetBigEndian(*data, at);
                const UInt32 bits = GetBigEndian(*data, at + 4);
                AudioUnitParameterValue v = 0.0f;
                std::memcpy(&v, &bits, sizeof v);
                // Values go through the host rule; IDs this unit does not have are skipped.
                if (scope == kAudioUnitScope_Global && mGlobal)
                    mGlobal->SetParameterFromHost(id, v);
            }
        }
    }
    return noErr;
}

// ---- render ----------------------------------------------------------------------------

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                          UInt32 inBusNumber, UInt32 inNumberFrames, AudioBufferList& ioData) {
    const OSStatus result = CheckRender(inBusNumber, inNumberFrames, ioData);
    // Scheduled changes belong to this block: a refused block drops them too.
    const OSStatus rendered =
        result == noErr ? Render(ioActionFlags, inTimeStamp, inNumberFrames, ioData) : result;
    // Clearing has to wait until Render has returned, since the queue holds the changes for the
    // block being rendered.
    ClearScheduledParameters();
    return rendered;
}

OSStatus AUBase::CheckRender(UInt32 inBusNumber, UInt32 inNumberFrames,
                             const AudioBufferList& ioData) noexcept {
    // Before DoInitialize the elements have no buffers for a block, so this is tested ahead of
    // everything else.
    if (!mInitialized)
        return kAudioUnitErr_Uninitialized;
    AUOutputElement* output = GetOutput(inBusNumber);
    if (!output)
        return kAudioUnitErr_InvalidElement;
    // A block may be shorter than the limit, even 0 frames, but never longer.
    if (inNumberFrames > mMaxFramesPerSlice)
        return kAudioUnitErr_TooManyFramesToProcess;
    // The canonical format: one single-channel buffer per output channel.
    if (ioData.mNumberBuffers != output->NumberChannels())
        return paramErr;
    for (UInt32 b = 0; b < ioData.mNumberBuffers; ++b) {
        const AudioBuffer& buf = ioData.mBuffers[b];
        // A buffer must hold one Float32 per frame, so 512 frames need 2048 bytes. A null mData is
        // let through without a size check, and Render has to deal with it.
        if (buf.mData && (buf.mNumberChannels != 1 || buf.mDataByteSize < inNumberFrames * sizeof(Float32)))
            return paramErr;
    }
    return noErr;
}

// The base reports success and leaves the buffers as they came, so a unit that makes sound has to
// supply its own Render.
OSStatus AUBase::Render(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32, AudioBufferList&) {
    return noErr;
}

// ---- component requests ----------------------------------------------------------------

OSStatus AUBase::ComponentEntryDispatch(ComponentParameters* p, AUBase* This) {
    if (!p)
        return paramErr;
    if (!This)
        return badComponentInstance;
    // The caller expects a status code, so every exception is turned into one below and none
    // travels on into the host.
    try {
        switch (p->what) {
        case kComponentVersionSelect:
            // The version number travels back in the same return value that otherwise carries an
            // error code.
            return static_cast<OSStatus>(This->Version());
        case kAudioUnitInitializeSelect:
            return This->DoInitialize();
        case kAudioUnitUninitializeSelect:
            This->DoCleanup();
            return noErr;
        case kAudioUnitGetPropertyInfoSelect: {
            UInt32 size = 0;
            Boolean writable = false;
            const OSStatus r = This->DispatchGetPropertyInfo(p->Get<UInt32>(0), p->Get<UInt32>(1),
                                                             p->Get<UInt32>(2), size, writable);
            // The host may pass null for either result it does not want, and on an error neither
            // is written.
            if (r == noErr) {
                if (auto* outSize = p->Get<UInt32*>(3))
                    *outSize = size;
                if (auto* outWritable = p->Get<Boolean*>(4))
                    *outWritable = writable;
            }
            return r;
        }
        case kAudioUnitGetPropertySelect:
            return This->DispatchGetProperty(p->Get<UInt32>(0), p->Get<UInt32>(1), p->Get<UInt32>(2),
                                             p->Get<void*>(3), p->Get<UInt32*>(4));
        case kAudioUnitSetPropertySelect:
            return This->DispatchSetProperty(p->Get<UInt32>(0), p->Get<UInt32>(1), p->Get<UInt32>(2),
                                             p->Get<const void*>(3), p->Get<UInt32>(4));
        case kAudioUnitGetParameterSelect: {
            auto* out = p->Get<AudioUnitParameterValue*>(3);
            // GetParameter takes a reference, so a null pointer has to be caught here. The
            // property calls pass their pointers on and test them themselves.
            if (!out)
                return paramErr;
            return This->GetParameter(p->Get<UInt32>(0), p->Get<UInt32>(1), p->Get<UInt32>(2), *out);
        }
        case kAudioUnitSetParameterSelect:
            return This->SetParameter(p->Get<UInt32>(0), p->Get<UInt32>(1), p->Get<UInt32>(2),
                                      p->Get<Float32>(3), p->Get<UInt32>(4));
        case kAudioUnitScheduleParametersSelect:
            return This->ScheduleParameter(p->Get<const AudioUnitParameterEvent*>(0), p->Get<UInt32>(1));
        case kAudioUnitResetSelect:
            return This->Reset(p->Get<UInt32>(0), p->Get<UInt32>(1));
        case kAudioUnitRenderSelect: {
            auto* flags = p->Get<AudioUnitRenderActionFlags*>(0);
            auto* timeStamp = p->Get<const AudioTimeStamp*>(1);
            auto* data = p->Get<AudioBufferList*>(4);
            // DoRender takes these three by reference, so none may be null. The bus number and
            // frame count are checked later, in CheckRender.
            if (!flags || !timeStamp || !data)
                return paramErr;
            return This->DoRender(*flags, *timeStamp, p->Get<UInt32>(2), p->Get<UInt32>(3), *data);
        }
        default:
            return badComponentSelector;
        }
    } catch (OSStatus status) {
        // Lets code further down leave by throwing a status, which reaches the host unchanged.
        return status;
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (...) {
        // Anything else that was thrown has no matching code and becomes a general failure.
        return -1;
    }
}
