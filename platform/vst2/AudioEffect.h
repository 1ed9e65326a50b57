// Our VST 2.4 plug-in base classes. AudioEffect owns the effect record, turns the host's
// opcodes into virtual calls, and keeps the sample rate and block size the host sets;
// AudioEffectX adds the 2.x opcodes (identity, capabilities, category, program names by
// index). A plug-in derives from AudioEffectX, overrides what it supports and provides
// createEffectInstance().
//
// Behaviour hosts and plug-ins rely on:
//  - the instance's storage is zeroed before construction;
//  - effClose is passed on to close(), then the instance deletes itself and the answer is 1;
//  - program changes outside 0..numPrograms-1 are ignored (so with no programs, all of them);
//  - effGetChunk/effSetChunk pass isPreset = (index != 0);
//  - the sample rate is 44100 until the host sets a positive finite one;
//  - getVstVersion() answers 2400.
#pragma once

#include "VstInterface.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <string_view>

namespace vst2 {

// Copies at most maxLen characters of src (up to its first zero) into dst and terminates
// it: at most maxLen + 1 bytes are written.
void copyText(char* dst, std::string_view src, std::size_t maxLen) noexcept;

class AudioEffect {
  public:
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams) noexcept;
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // Instances live on the heap, zero-filled before construction, aligned to
    // kInstanceAlignment (the 32-bit Windows heap alone promises only 8 bytes, too little for
    // members that ask for 16), and delete themselves on effClose. Factories use the nothrow
    // form.
    static constexpr std::size_t kInstanceAlignment = alignof(std::max_align_t) > 16
                                                          ? alignof(std::max_align_t)
                                                          : 16;
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, const std::nothrow_t&) noexcept;

    AEffect* getAeffect() noexcept { return &effect_; }

    // Host opcodes to virtual calls; unknown opcodes answer 0.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    // Keeps the previous rate unless the new one is positive and finite.
    virtual void setSampleRate(float sampleRate);
    virtual void setBlockSize(VstInt32 blockSize);
    // Hosts may set the rate from another thread while a block runs: the rate is one atomic word.
    float getSampleRate() const noexcept { return sampleRate_.load(std::memory_order_relaxed); }
    VstInt32 getBlockSize() const noexcept { return blockSize_; }

    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    virtual void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames);

    virtual void setParameter(VstInt32 index, float value);
    virtual float getParameter(VstInt32 index);
    virtual void getParameterLabel(VstInt32 index, char* label);
    virtual void getParameterDisplay(VstInt32 index, char* text);
    virtual void getParameterName(VstInt32 index, char* text);

    virtual void setProgram(VstInt32 program);
    virtual VstInt32 getProgram() { return curProgram_; }
    virtual void setProgramName(char* name);
    virtual void getProgramName(char* name);

    // Returns the chunk's size and stores its address; the block belongs to the plug-in.
    virtual VstInt32 getChunk(void** data, bool isPreset);
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset);

    virtual VstInt32 getVstVersion() { return kVstVersion; }

    // The host's version answer (0 when there is no host callback).
    VstIntPtr getMasterVersion();

  protected:
    void setUniqueID(VstInt32 id) noexcept { effect_.uniqueID = id; }
    void setNumInputs(VstInt32 n) noexcept { effect_.numInputs = n; }
    void setNumOutputs(VstInt32 n) noexcept { effect_.numOutputs = n; }
    void setInitialDelay(VstInt32 frames) noexcept { effect_.initialDelay = frames; }
    void canProcessReplacing(bool state) noexcept { setFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state) noexcept { setFlag(effFlagsCanDoubleReplacing, state); }
    void programsAreChunks(bool state) noexcept { setFlag(effFlagsProgramChunks, state); }

    VstIntPtr callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    audioMasterCallback audioMaster_ = nullptr;
    VstInt32 numPrograms_ = 0;
    VstInt32 numParams_ = 0;
    VstInt32 curProgram_ = 0;

  private:
    void setFlag(VstInt32 flag, bool state) noexcept {
        effect_.flags = state ? (effect_.flags | flag) : (effect_.flags & ~flag);
    }

    AEffect effect_{};
    std::atomic<float> sampleRate_{44100.0f};
    VstInt32 blockSize_ = 1024;
};

class AudioEffectX : public AudioEffect {
  public:
    using AudioEffect::AudioEffect;

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // Asks the plug-in whether it takes MIDI and tells the host so.
    void resume() override;

    // The name of program `index` of a category (-1: all), for hosts that list or export
    // programs; true when the plug-in wrote one.
    virtual bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text);
    virtual bool getEffectName(char* name);
    virtual bool getVendorString(char* text);
    virtual bool getProductString(char* text);
    virtual VstInt32 getVendorVersion() { return 0; }
    // 1: can do, -1: cannot, 0: don't know.
    virtual VstInt32 canDo(char* text);
    virtual VstPlugCategory getPlugCategory() { return kPlugCategUnknown; }
    virtual bool canParameterBeAutomated(VstInt32 index);
    virtual VstInt32 getTailSize() { return 0; }
};

} // namespace vst2

// Provided by the plug-in: allocates one instance for the host callback, or returns null.
vst2::AudioEffect* createEffectInstance(vst2::audioMasterCallback audioMaster);
