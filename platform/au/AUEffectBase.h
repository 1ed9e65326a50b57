// AUEffectBase: an effect with one input and one output bus. It checks the channel
// configuration at initialization, keeps one kernel per channel for units that process
// channels independently, handles bypass, and renders by pulling the input and calling
// ProcessBufferLists, once per slice between scheduled parameter changes.
#pragma once

#include "AUBase.h"

#include <memory>
#include <vector>

class AUEffectBase;

// The per-channel processor of a kernel-based effect.
class AUKernelBase {
  public:
    explicit AUKernelBase(AUEffectBase* inAudioUnit) : mAudioUnit(inAudioUnit) {}
    virtual ~AUKernelBase() = default;
    AUKernelBase(const AUKernelBase&) = delete;
    AUKernelBase& operator=(const AUKernelBase&) = delete;

    virtual void Reset() {}
    // One channel of a block: frame i is read from inSource[i * inNumChannels] and
    // written to inDestination[i * inNumChannels].
    virtual void Process(const Float32* inSource, Float32* inDestination, UInt32 inFramesToProcess,
                         UInt32 inNumChannels, bool& ioSilence) = 0;

    AudioUnitParameterValue GetParameter(AudioUnitParameterID paramID) const noexcept;
    Float64 GetSampleRate() const noexcept;
    void SetChannelNum(UInt32 inChan) noexcept { mChannelNum = inChan; }
    UInt32 GetChannelNum() const noexcept { return mChannelNum; }

  protected:
    AUEffectBase* mAudioUnit;
    UInt32 mChannelNum = 0;
};

class AUEffectBase : public AUBase {
  public:
    explicit AUEffectBase(AudioComponentInstance inInstance, bool inProcessesInPlace = true);
    ~AUEffectBase() override;

    OSStatus Initialize() override;
    void Cleanup() override;
    // Resets every kernel, in channel order.
    OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement) override;

    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         const void* inData, UInt32 inDataSize) override;

    OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                    UInt32 inNumberFrames, AudioBufferList& ioData) override;

    // The kernel for one channel; the default makes none (the unit processes all channels itself).
    virtual AUKernelBase* NewKernel() { return nullptr; }
    // Runs the kernels over the block, one after another, each on its own channel.
    virtual OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags,
                                        const AudioBufferList& inBuffer, AudioBufferList& outBuffer,
                                        UInt32 inFramesToProcess);

    bool IsBypassEffect() const noexcept { return mBypassEffect; }
    // Switching bypass off on an initialized unit resets it.
    void SetBypassEffect(bool inFlag);
    bool ProcessesInPlace() const noexcept { return mProcessesInPlace; }
    void SetProcessesInPlace(bool inProcessesInPlace) noexcept { mProcessesInPlace = inProcessesInPlace; }
    UInt32 GetNumberOfChannels() noexcept { return GetOutput(0)->NumberChannels(); }

    UInt32 GetKernelCount() const noexcept { return static_cast<UInt32>(mKernelList.size()); }
    AUKernelBase* GetKernel(UInt32 inChannel) noexcept {
        return inChannel < mKernelList.size() ? mKernelList[inChannel].get() : nullptr;
    }

  protected:
    // Processes frames [start, start + frames) of the pulled input into the output.
    OSStatus ProcessSlice(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
                          AudioBufferList& outBuffer, UInt32 start, UInt32 frames);

    std::vector<std::unique_ptr<AUKernelBase>> mKernelList;

  private:
    bool ChannelsSupported(UInt32 inputs, UInt32 outputs);
    void MaintainKernels();

    bool mProcessesInPlace;
    bool mBypassEffect = false;
};
