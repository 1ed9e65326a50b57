// Our VST 2.4 layer, in process: what the dispatcher does with the host's opcodes, the
// instance's lifetime, the sample-rate rule and the text copies.
#include "AudioEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using namespace vst2;

// Records what the layer hands to its virtual methods, so a test can dispatch an opcode and then
// read which arguments arrived. programSet starts at -1 and indexedProgram at -2, so an unchanged
// value shows that the method was not called.
struct Probe : AudioEffectX {
    // Static because it is read after the instance is gone. Every Probe in the process adds to it,
    // so a test compares with a count taken beforehand.
    static inline int destroyed = 0;
    int chunkCalls = 0;
    bool lastIsPreset = false;
    VstInt32 lastChunkSize = -1;
    VstInt32 programSet = -1;
    int closes = 0;
    VstInt32 canDoAnswer = -1;
    VstInt32 indexedCategory = 0;
    VstInt32 indexedProgram = -2;

    Probe(audioMasterCallback master, VstInt32 programs) : AudioEffectX(master, programs, 3) {}
    ~Probe() override { ++destroyed; }

    void processReplacing(float**, float**, VstInt32) override {}
    void close() override { ++closes; }
    // Notes the request and still passes it to the base class, which keeps the current program
    // that effGetProgram reports.
    void setProgram(VstInt32 program) override {
        programSet = program;
        AudioEffectX::setProgram(program);
    }
    // The instance's own address and the size 5 are easy to recognise, so the chunk test can tell
    // that both reach the host unchanged.
    VstInt32 getChunk(void** data, bool isPreset) override {
        ++chunkCalls;
        lastIsPreset = isPreset;
        *data = this;
        return 5;
    }
    VstInt32 setChunk(void*, VstInt32 byteSize, bool isPreset) override {
        ++chunkCalls;
        lastIsPreset = isPreset;
        lastChunkSize = byteSize;
        return 0;
    }
    // Writes the text even for an index it answers false to, so the dispatcher's 0 or 1 must come
    // from the return value and not from whether something was written.
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override {
        indexedCategory = category;
        indexedProgram = index;
        copyText(text, "First", kVstMaxProgNameLen);
        return index == 0;
    }
    VstInt32 canDo(char* text) override {
        return text && std::strcmp(text, "receiveVstMidiEvent") == 0 ? canDoAnswer : -1;
    }
};

int wantMidi = 0;
// The host's side of the conversation: it answers the version query, counts requests for MIDI and
// returns 0 to the rest.
VstIntPtr VSTCALLBACK master(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterWantMidi)
        ++wantMidi;
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// Goes through the function pointer in the record, as a host does, not through the C++ object.
VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                   float opt = 0.0f) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

TEST(VstLayer, CloseDispatchesThenDeletesTheInstanceAndAnswersOne) {
    // On the heap because effClose deletes the instance; after that dispatch neither p nor e may
    // be used.
    auto* p = new (std::nothrow) Probe(master, 0);
    ASSERT_NE(p, nullptr);
    const int before = Probe::destroyed;
    AEffect* e = p->getAeffect();
    EXPECT_EQ(e->object, p);
    EXPECT_EQ(dispatch(e, effClose), 1);
    EXPECT_EQ(Probe::destroyed, before + 1);
}

TEST(VstLayer, ChunkOpcodesPassIsPresetWhenTheIndexIsNotZero) {
    Probe p(master, 0);
    AEffect* e = p.getAeffect();
    void* data = nullptr;
    struct Case {
        VstInt32 opcode;
        VstInt32 index;
        bool isPreset;
    };
    for (const Case& c :
         {Case{effGetChunk, 0, false}, Case{effGetChunk, 1, true}, Case{effGetChunk, -1, true},
          Case{effSetChunk, 0, false}, Case{effSetChunk, 7, true}}) {
        // Set to the opposite of the expected value first, so a call that never reaches the
        // plug-in fails the test.
        p.lastIsPreset = !c.isPreset;
        dispatch(e, c.opcode, c.index, 88, &data);
        EXPECT_EQ(p.lastIsPreset, c.isPreset) << "opcode " << c.opcode << " index " << c.index;
    }
    EXPECT_EQ(dispatch(e, effGetChunk, 0, 0, &data), 5);
    EXPECT_EQ(data, &p);
    // Without a place to store the address the plug-in is not asked.
    const int calls = p.chunkCalls;
    EXPECT_EQ(dispatch(e, effGetChunk), 0);
    EXPECT_EQ(p.chunkCalls, calls);
}

TEST(VstLayer, ChunkSizesBeyondThirtyTwoBitsAreCappedNotWrapped) {
    Probe p(master, 0);
    char data[4] = {};
    // 0x100000058 is 2^32 + 88. Cut to its low 32 bits it would pass for a normal 88-byte chunk,
    // so the layer must cap it at the largest VstInt32. A 32-bit VstIntPtr cannot hold the number,
    // hence the condition.
    if constexpr (sizeof(VstIntPtr) == 8) {
        dispatch(p.getAeffect(), effSetChunk, 0, static_cast<VstIntPtr>(0x100000058LL), data);
        EXPECT_EQ(p.lastChunkSize, std::numeric_limits<VstInt32>::max());
    }
    dispatch(p.getAeffect(), effSetChunk, 0, -3, data);
    EXPECT_EQ(p.lastChunkSize, 0);
}

TEST(VstLayer, ProgramChangesOutsideTheProgramRangeAreIgnored) {
    // With no programs even number 0 is out of range, so setProgram is not called and programSet
    // keeps its -1.
    Probe none(master, 0);
    dispatch(none.getAeffect(), effSetProgram, 0, 0);
    dispatch(none.getAeffect(), effSetProgram, 0, 2);
    EXPECT_EQ(none.programSet, -1);
    EXPECT_EQ(dispatch(none.getAeffect(), effGetProgram), 0);

    // Four programs are numbered 0 to 3, so 3 is taken, while 4 and -1 leave it in place.
    Probe four(master, 4);
    dispatch(four.getAeffect(), effSetProgram, 0, 3);
    EXPECT_EQ(dispatch(four.getAeffect(), effGetProgram), 3);
    dispatch(four.getAeffect(), effSetProgram, 0, 4);
    dispatch(four.getAeffect(), effSetProgram, 0, -1);
    EXPECT_EQ(dispatch(four.getAeffect(), effGetProgram), 3);
}

TEST(VstLayer, ProgramNameByIndexPassesIndexAndCategoryAndAnswersWhetherNamed) {
    Probe p(master, 0);
    AEffect* e = p.getAeffect();
    char name[32] = "unchanged";
    // The opcode's index argument carries the program and its value argument the category, the
    // reverse of the order in getProgramNameIndexed.
    EXPECT_EQ(dispatch(e, effGetProgramNameIndexed, 0, -1, name), 1);
    EXPECT_EQ(p.indexedProgram, 0);
    EXPECT_EQ(p.indexedCategory, -1);
    EXPECT_STREQ(name, "First");
    EXPECT_EQ(dispatch(e, effGetProgramNameIndexed, 3, 5, name), 0);
    EXPECT_EQ(p.indexedProgram, 3);
    EXPECT_EQ(p.indexedCategory, 5);

    // A plug-in that names no programs answers nothing and leaves the buffer alone.
    struct Unnamed : AudioEffectX {
        Unnamed() : AudioEffectX(master, 0, 1) {}
        void processReplacing(float**, float**, VstInt32) override {}
    } unnamed;
    char untouched[8] = "keep";
    EXPECT_EQ(dispatch(unnamed.getAeffect(), effGetProgramNameIndexed, 0, -1, untouched), 0);
    EXPECT_STREQ(untouched, "keep");
}

TEST(VstLayer, SampleRateIs44100UntilTheHostSetsAPositiveFiniteOne) {
    Probe p(master, 0);
    EXPECT_EQ(p.getSampleRate(), 44100.0f);
    dispatch(p.getAeffect(), effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_EQ(p.getSampleRate(), 48000.0f);
    // A refused rate keeps the last good one, 48000, and does not fall back to 44100.
    for (float bad : {0.0f, -0.0f, -96000.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        dispatch(p.getAeffect(), effSetSampleRate, 0, 0, nullptr, bad);
        EXPECT_EQ(p.getSampleRate(), 48000.0f) << bad;
    }
}

TEST(VstLayer, ResumeAsksForMidiOnlyWhenThePlugInTakesIt) {
    Probe p(master, 0);
    // The counter is shared by the whole process, so it starts again from zero here.
    wantMidi = 0;
    dispatch(p.getAeffect(), effMainsChanged, 0, 1);
    EXPECT_EQ(wantMidi, 0);
    p.canDoAnswer = 1;
    // Suspend first, so that the next call with value 1 is a real change from off to on.
    dispatch(p.getAeffect(), effMainsChanged, 0, 0);
    dispatch(p.getAeffect(), effMainsChanged, 0, 1);
    EXPECT_EQ(wantMidi, 1);
}

TEST(VstLayer, RecordDefaultsAndVersion) {
    Probe p(master, 0);
    const AEffect* e = p.getAeffect();
    EXPECT_EQ(e->magic, 0x56737450);
    // The 3 is the parameter count that Probe's constructor passes to the base class.
    EXPECT_EQ(e->numParams, 3);
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->flags, 0);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_EQ(dispatch(p.getAeffect(), effGetVstVersion), 2400);
    EXPECT_EQ(p.getMasterVersion(), kVstVersion);
    EXPECT_EQ(dispatch(p.getAeffect(), 12345), 0);
}

TEST(VstLayer, TextOpcodesWithoutABufferDoNothing) {
    Probe p(master, 0);
    for (VstInt32 op :
         {effGetParamName, effGetParamLabel, effGetParamDisplay, effGetProgramName, effSetProgramName,
          effGetEffectName, effGetVendorString, effGetProductString, effGetProgramNameIndexed})
        EXPECT_EQ(dispatch(p.getAeffect(), op), 0) << op;
    EXPECT_EQ(p.indexedProgram, -2) << "the plug-in is not asked for a name it cannot write";
}

TEST(VstLayer, CopyTextStopsAtTheLimitAndAlwaysTerminates) {
    struct Case {
        const char* src;
        std::size_t limit;
        const char* expected;
    };
    // The limit counts characters without the closing zero: "eight888" with limit 8 fills nine
    // bytes, and "x" with limit 0 writes the zero alone.
    for (const Case& c :
         {Case{"Default", 24, "Default"}, Case{"abcdefghij", 4, "abcd"}, Case{"", 8, ""},
          Case{"eight888", 8, "eight888"}, Case{"nine99999", 8, "nine9999"}, Case{"x", 0, ""}}) {
        char buffer[32];
        // The filler shows how far the copy wrote. For "abcdefghij" with limit 4, bytes 0 to 4
        // hold "abcd" and the zero, and byte 5 must still be 'Z', which also rules out padding
        // with zeros.
        std::memset(buffer, 'Z', sizeof buffer);
        copyText(buffer, c.src, c.limit);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(buffer[std::strlen(c.expected) + 1], 'Z') << "wrote past the zero for " << c.src;
    }
}

} // namespace
