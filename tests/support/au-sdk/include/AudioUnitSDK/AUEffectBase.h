// Our stand-in for the SDK's AUEffectBase and AUKernelBase: an effect with one input and one
// output bus. It checks the channel configuration at initialization, keeps one kernel per
// channel for units that process channels on their own, handles bypass and in-place
// processing, and renders by pulling the input and calling ProcessBufferLists, once per slice
// between scheduled parameter changes. Names, signatures, access and const-ness follow the
// real classes for every member a unit uses.
#pragma once

#include <AudioUnitSDK/AUBase.h>
#include <AudioUnitSDK/AUConfig.h>
#include <AudioUnitSDK/AUSilentTimeout.h>
#include <AudioUnitSDK/AUUtility.h>

#include <atomic>
#include <memory>
#include <vector>

namespace ausdk {

class AUKernelBase;

class AUEffectBase : public AUBase {
  public:
    explicit AUEffectBase(AudioComponentInstance audioUnit, bool inProcessesInPlace = true);
    AUEffectBase(const AUEffectBase&) = delete;
    AUEffectBase(AUEffectBase&&) = delete;
    AUEffectBase& operator=(const AUEffectBase&) = delete;
    AUEffectBase& operator=(AUEffectBase&&) = delete;
    ~AUEffectBase() override = default;

    OSStatus Initialize() override;
    void Cleanup() override;
    // Resets every kernel, in channel order.
    OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement) override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             UInt32& outDataSize, bool& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         void* outData) override;
    // Switching bypass off on an initialized unit resets it.
    OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         const void* inData, UInt32 inDataSize) override;
    bool StreamFormatWritable(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                const AudioStreamBasicDescription& inPrevFormat,
                                const AudioStreamBasicDescription& inNewFormat) override;
    OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                    UInt32 nFrames) override;

    // A unit that processes each channel on its own returns a kernel here; the default makes
    // none, and the unit overrides ProcessBufferLists instead.
    virtual std::unique_ptr<AUKernelBase> NewKernel() { return {}; }
    // Runs each kernel over its channel's buffer, one after another.
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
                                AudioBufferList& outBuffer, UInt32 inFramesToProcess) override;

    // Output 0's rate and channel count.
    Float64 GetSampleRate() { return GetOutput0().GetStreamFormat().mSampleRate; }
    UInt32 GetNumberOfChannels() { return GetOutput0().GetStreamFormat().mChannelsPerFrame; }

    using AUBase::SetParameter;
    void SetParameter(AudioUnitParameterID paramID, AudioUnitParameterValue value) {
        Globals()->SetParameterRT(paramID, value);
    }
    using AUBase::GetParameter;
    AudioUnitParameterValue GetParameter(AudioUnitParameterID paramID) {
        return Globals()->GetParameterRT(paramID);
    }

    [[nodiscard]] bool CanScheduleParameters() const override { return true; }

    [[nodiscard]] bool IsBypassEffect() const noexcept {
        return mBypassEffect.load(std::memory_order_relaxed);
    }
    virtual void SetBypassEffect(bool inFlag) { mBypassEffect.store(inFlag, std::memory_order_relaxed); }

    struct ScheduledProcessParams {
        AudioUnitRenderActionFlags* actionFlags = nullptr;
        AudioBufferList* inputBufferList = nullptr;
        AudioBufferList* outputBufferList = nullptr;
    };
    OSStatus ProcessScheduledSlice(void* inUserData, UInt32 inStartFrameInBuffer,
                                   UInt32 inSliceFramesToProcess, UInt32 inTotalBufferFrames) override;

    [[nodiscard]] bool ProcessesInPlace() const noexcept { return mProcessesInPlace; }
    void SetProcessesInPlace(bool inProcessesInPlace) noexcept { mProcessesInPlace = inProcessesInPlace; }

    using KernelList = std::vector<std::unique_ptr<AUKernelBase>>;

  protected:
    void MaintainKernels();
    virtual bool ShouldBypassEffect() { return IsBypassEffect(); }
    [[nodiscard]] AUKernelBase* GetKernel(UInt32 index) const {
        return index < mKernelList.size() ? mKernelList[index].get() : nullptr;
    }
    [[nodiscard]] const KernelList& GetKernelList() const noexcept { return mKernelList; }
    // Whether the block's input is silent, once the latency and tail have passed.
    bool IsInputSilent(AudioUnitRenderActionFlags inActionFlags, UInt32 inFramesToProcess);

  private:
    KernelList mKernelList;
    // A plain bool in the SDK, read by the render while the host's thread sets it; atomic here
    // so that the race test sees the units' own accesses only.
    std::atomic<bool> mBypassEffect{false};
    bool mProcessesInPlace;
    AUSilentTimeout mSilentTimeout;
    AUOutputElement* mMainOutput{nullptr};
    AUInputElement* mMainInput{nullptr};
    UInt32 mBytesPerFrame = 0;
};

// The processor of one channel in a kernel-based effect.
class AUKernelBase {
  public:
    explicit AUKernelBase(AUEffectBase& inAudioUnit) : mAudioUnit(inAudioUnit) {}
    AUKernelBase(const AUKernelBase&) = delete;
    AUKernelBase(AUKernelBase&&) = delete;
    AUKernelBase& operator=(const AUKernelBase&) = delete;
    AUKernelBase& operator=(AUKernelBase&&) = delete;
    virtual ~AUKernelBase() = default;

    virtual void Reset() {}
    // One channel's block: frames from the source buffer into the destination buffer.
    virtual void Process(const Float32* inSourceP, Float32* inDestP, UInt32 inFramesToProcess,
                         bool& ioSilence) = 0;

    Float64 GetSampleRate() { return mAudioUnit.GetSampleRate(); }
    AudioUnitParameterValue GetParameter(AudioUnitParameterID paramID) {
        return mAudioUnit.GetParameter(paramID);
    }
    void SetChannelNum(UInt32 inChan) noexcept { mChannelNum = inChan; }
    [[nodiscard]] UInt32 GetChannelNum() const noexcept { return mChannelNum; }

  protected:
    AUEffectBase& mAudioUnit;
    UInt32 mChannelNum = 0;
};

} // namespace ausdk
