/*
 * Drives a built VST 2.4 plug-in from the host's side and reports whether its exports, record,
 * texts, chunks, parameters and audio are as expected. The checks create instances from the
 * plug-in's entry point, call them through Plugin and put their verdicts into a Report, so a
 * failed expectation does not by itself stop a check. Audio comes from generated signals, sent
 * through run64, or from golden files, and is compared for exact equality. The host callback's
 * answers and counters sit in one shared HostState, so a check that changes an answer must put it
 * back. checkGolden needs a process in which no instance has been made yet.
 */
#include "Checks.h"

#include "GoldenRender.h"
#include "PresetFiles.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

namespace vsthost {

namespace {

using vst2::VstInt32;
using vst2::VstIntPtr;

using pluginhost::ChunkLoad;
using pluginhost::defaultChunk;
using pluginhost::kChunkLoads;
using pluginhost::putChunkValue;
using pluginhost::sameBits;
using pluginhost::Signal;
using pluginhost::str;

constexpr int kParams = pluginhost::kStereoControls;
// 22 floats of 4 bytes each make 88 bytes; value i starts at byte 4 * i.
constexpr std::size_t kChunkBytes = pluginhost::kStateBytes;

// What a host must see for index i.
const pluginhost::ExpectedControl& control(int i) {
    // No range check: i must lie between 0 and kParams - 1.
    return pluginhost::kControls[static_cast<std::size_t>(i)];
}

// Builds the chunk a plug-in should save once it holds these values. The parameter is a reference
// to an array, so an array of another length does not compile.
pluginhost::Bytes chunkOf(const float (&values)[kParams]) {
    pluginhost::Bytes chunk(kChunkBytes);
    for (int i = 0; i < kParams; ++i)
        putChunkValue(chunk, i, values[i]);
    return chunk;
}

// Reports a failed creation itself, so callers test the result for null and simply leave. A rate
// of 0 is used for a host that never sets one.
std::unique_ptr<Plugin> make(EntryProc entry, Report& r, float sampleRate = 44100.0f) {
    auto p = Plugin::create(entry, sampleRate);
    r.expect(p != nullptr, "the entry point created an instance");
    return p;
}

// Runs `frames` frames of `in` through the 64-bit entry in the given call sizes, in place
// or not, appending to `out`.
void run64(const Plugin& p, const Signal& in, std::size_t& at, const std::vector<int>& calls, Signal& out,
           bool inPlace = false) {
    for (int n : calls) {
        // Each call gets its own copy of the input slice. An in-place run overwrites the copy, so
        // `in` stays intact for the next render. The caller must see to it that at plus the call
        // sizes stays within both signals; nothing here checks it.
        std::vector<double> a(in.ch[0].begin() + static_cast<std::ptrdiff_t>(at),
                              in.ch[0].begin() + static_cast<std::ptrdiff_t>(at) + n);
        std::vector<double> b(in.ch[1].begin() + static_cast<std::ptrdiff_t>(at),
                              in.ch[1].begin() + static_cast<std::ptrdiff_t>(at) + n);
        std::vector<double> oa(static_cast<std::size_t>(n)), ob(static_cast<std::size_t>(n));
        double* ins[2] = {a.data(), b.data()};
        double* outs[2] = {inPlace ? a.data() : oa.data(), inPlace ? b.data() : ob.data()};
        p.process(ins, outs, n);
        for (int i = 0; i < n; ++i) {
            // Results land at the same frame position they were read from, so `out` must already
            // have its full length.
            out.ch[0][at + static_cast<std::size_t>(i)] = outs[0][i];
            out.ch[1][at + static_cast<std::size_t>(i)] = outs[1][i];
        }
        // The offset belongs to the caller, so a later run64 goes on where this one stopped: after
        // calls of 100, 37 and 511 frames it stands at 648.
        at += static_cast<std::size_t>(n);
    }
}

#if defined(_WIN32) && !defined(_WIN64)
// Calls a cdecl function of up to six 32-bit arguments with the stack 4 bytes off the 16-byte
// alignment GCC keeps: hosts built by compilers that keep only 4-byte alignment call
// plug-ins like this, and SSE code that assumed more would fault.
std::uint32_t callMisaligned(const void* fn, std::uint32_t a0, std::uint32_t a1 = 0, std::uint32_t a2 = 0,
                             std::uint32_t a3 = 0, std::uint32_t a4 = 0, std::uint32_t a5 = 0) {
    // The function's address and its six arguments lie in one array, so the assembly needs a
    // single register, esi, to reach them all: the address at offset 0, a0 at 4 and a5 at 24.
    const std::uint32_t frame[7] = {
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(fn)), a0, a1, a2, a3, a4, a5};
    std::uint32_t result;
    // The arguments are pushed last to first, as cdecl expects. edi holds the old stack pointer,
    // because a cdecl callee must preserve that register. Restoring from it also drops the six
    // arguments, whatever number the function really takes, so unused ones can stay 0.
    __asm__ volatile("mov %%esp, %%edi\n\t"
                     "and $-16, %%esp\n\t"
                     "sub $4, %%esp\n\t" // 4 + 24 bytes of arguments: the call sees esp = 4 mod 16
                     "pushl 24(%%esi)\n\t"
                     "pushl 20(%%esi)\n\t"
                     "pushl 16(%%esi)\n\t"
                     "pushl 12(%%esi)\n\t"
                     "pushl 8(%%esi)\n\t"
                     "pushl 4(%%esi)\n\t"
                     "call *(%%esi)\n\t"
                     "mov %%edi, %%esp"
                     : "=a"(result)
                     : "S"(frame)
                     : "edi", "ecx", "edx", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",
                       "xmm6", "xmm7");
    return result;
}

// Turns an argument into the 32-bit word that goes on the stack. Pointers need the
// reinterpret_cast, as static_cast does not convert them to integers. Floats must not come through
// here: they would be converted to whole numbers instead of keeping their bits.
template <class T> std::uint32_t word(T v) {
    if constexpr (std::is_pointer_v<T>)
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(v));
    else
        return static_cast<std::uint32_t>(v);
}

// Copies the bits of a function pointer into an object pointer, since the language does not
// promise a direct cast between the two. It relies on both having the same size, which holds on
// 32-bit Windows.
template <class F> const void* code(F f) {
    const void* p = nullptr;
    std::memcpy(&p, &f, sizeof p);
    return p;
}
#endif

// Uneven call sizes, from a single frame up to 511, so that block boundaries fall in irregular
// places. They add up to 1016, which is kOddFrames; change the two together, or run64 leaves
// frames unrendered or reads past the signal.
const std::vector<int> kOddCalls{100, 37, 511, 1, 64, 300, 3};
constexpr std::size_t kOddFrames = 1016;

} // namespace

// Looks up both entry names, tries the cases in which no instance may come back, then creates and
// closes one instance through each name.
void checkExports(const Module& module, Report& r) {
    const EntryProc byMain = module.function<EntryProc>("main");
    const EntryProc byName = module.function<EntryProc>("VSTPluginMain");
    r.expect(byName != nullptr, "VSTPluginMain is exported");
    r.expect(byMain != nullptr, "main is exported");
    r.expect(byName == byMain, "main and VSTPluginMain are the same function");
    // Everything below calls both pointers, so one missing export ends the check.
    if (!byName || !byMain)
        return;

    // A host that answers 0 to the version query gets no instance, through either name.
    HostState& h = hostState();
    h.versionAnswer = 0;
    // The counter may already have moved, so the test looks at the difference: two entry calls
    // with one query each make before + 2.
    const int before = h.versionQueries;
    r.expect(byName(hostCallback) == nullptr, "VSTPluginMain returns null when the host answers version 0");
    r.expect(byMain(hostCallback) == nullptr, "main returns null when the host answers version 0");
    r.expect(h.versionQueries == before + 2, "the entry point asks the host for its version");
    // Put back before make runs below, since with 0 still in place no instance would be created.
    h.versionAnswer = vst2::kVstVersion;
    // There is no callback to ask for a version here, so the entry point has to refuse before it
    // calls the host.
    r.expect(byName(nullptr) == nullptr, "a null host callback gets no instance");

    for (EntryProc e : {byName, byMain}) {
        auto p = make(e, r);
        if (p) {
            r.expect(p->effect()->magic == vst2::kEffectMagic, "the record carries the magic");
            r.expect(p->close() == 1, "effClose answers 1");
        }
    }
}

// Compares the fields a host reads straight from the AEffect record, and a few fixed answers of
// the dispatcher, with literal numbers. A changed constant in the plug-in's own headers therefore
// shows up here.
void checkRecord(EntryProc entry, Report& r) {
    auto p = make(entry, r);
    if (!p)
        return;
    const vst2::AEffect& e = *p->effect();
    r.expect(e.magic == vst2::fourCharCode("VstP"), "magic is 'VstP'");
    // The record counts no programs although checkIdentity finds a name for program 0. With a
    // count of 0 every program number is out of range.
    r.expect(e.numPrograms == 0, "0 programs, got " + std::to_string(e.numPrograms));
    r.expect(e.numParams == 22, "22 parameters, got " + std::to_string(e.numParams));
    r.expect(e.numInputs == 2, "2 inputs, got " + std::to_string(e.numInputs));
    r.expect(e.numOutputs == 2, "2 outputs, got " + std::to_string(e.numOutputs));
    // The ID is four ASCII letters with the first in the highest byte: 0x66 'f', 0x76 'v', 0x71
    // 'q', 0x38 '8'.
    r.expect(e.uniqueID == 0x66767138, "unique ID 'fvq8', got " + std::to_string(e.uniqueID));
    r.expect(e.flags == 0x1030, "flags 0x1030, got " + std::to_string(e.flags));
    r.expect(e.version == 1, "version 1, got " + std::to_string(e.version));
    r.expect(e.initialDelay == 0, "no initial delay");
    r.expect(e.object != nullptr, "the record points at its object");
    // Hosts call through these pointers directly, so a null one would crash the host at its first
    // use.
    r.expect(e.dispatcher && e.process && e.setParameter && e.getParameter && e.processReplacing &&
                 e.processDoubleReplacing,
             "every entry of the record is set");
    r.expect(p->dispatch(vst2::effGetVstVersion) == 2400, "effGetVstVersion answers 2400");
    r.expect(p->dispatch(vst2::effGetPlugCategory) == vst2::kPlugCategEffect, "the category is effect (1)");
    r.expect(p->dispatch(vst2::effGetVendorVersion) == 1000, "vendor version 1000");
    r.expect(p->dispatch(vst2::effGetTailSize) == 0, "no tail");
    r.expect(p->close() == 1, "effClose answers 1");
}

// Covers what the plug-in says about itself: its names, its canDo answers and the one program
// name. The rename further down stays in force, and the later steps depend on it.
void checkIdentity(EntryProc entry, Report& r) {
    auto p = make(entry, r);
    if (!p)
        return;
    struct Ident {
        VstInt32 opcode;
        const char* text;
    };
    for (const Ident& id :
         {Ident{vst2::effGetEffectName, "Ferrovox"}, Ident{vst2::effGetVendorString, "quillstone"},
          Ident{vst2::effGetProductString, "quillstone Ferrovox"}}) {
        const auto t = p->text(id.opcode);
        r.expect(t.answer == 1, std::string("identity opcode answers 1 for ") + id.text);
        r.expect(t.text == id.text, std::string("identity text '") + t.text + "' is '" + id.text + "'");
    }

    struct CanDo {
        const char* text;
        VstIntPtr answer;
    };
    // Matching is exact. Another case, a space at either end, a mere beginning such as "plugAs"
    // and the empty text all answer -1, the same as a feature the plug-in lacks.
    for (const CanDo& c :
         {CanDo{"x2in2out", 1}, CanDo{"plugAsSend", 1}, CanDo{"plugAsChannelInsert", 1},
          CanDo{"receiveVstMidiEvent", -1}, CanDo{"sendVstMidiEvent", -1}, CanDo{"X2IN2OUT", -1},
          CanDo{"plugassend", -1}, CanDo{"PlugAsChannelInsert", -1}, CanDo{"", -1}, CanDo{"plugAs", -1},
          CanDo{"x2in2out ", -1}, CanDo{" x2in2out", -1}, CanDo{"bypass", -1}}) {
        // The dispatcher takes a non-const pointer, so the literal is copied into a writable
        // buffer first.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", c.text);
        const VstIntPtr got = p->dispatch(vst2::effCanDo, 0, 0, buffer);
        r.expect(got == c.answer, std::string("canDo '") + c.text + "' answers " + std::to_string(c.answer) +
                                      ", got " + std::to_string(got));
    }
    r.expect(p->dispatch(vst2::effCanDo) == -1, "canDo without a text answers -1");
    r.expect(hostState().wantMidiRequests == 0, "resume never asks the host for MIDI");

    // The one program: its name, cut to 24 characters both ways; program changes are ignored.
    auto name = p->text(vst2::effGetProgramName);
    r.expect(name.text == "Default", "a new instance's program name is 'Default', got '" + name.text + "'");
    // Hosts name an exported preset by program index: 0 is the one program, others are none
    // and leave the host's buffer alone.
    auto indexed = p->text(vst2::effGetProgramNameIndexed, 0);
    r.expect(indexed.answer == 1 && indexed.text == "Default",
             "program 0 by index is 'Default', got '" + indexed.text + "'");
    for (VstInt32 other : {1, -1, 127}) {
        const auto none = p->text(vst2::effGetProgramNameIndexed, other);
        // A touched count of 0 is stricter than an empty text: not even a closing zero may be
        // written.
        r.expect(none.answer == 0 && none.touched == 0,
                 "program " + std::to_string(other) + " by index has no name and leaves the buffer alone");
    }
    r.expect(p->dispatch(vst2::effGetProgramNameIndexed) == 0, "program 0 by index into no buffer answers 0");
    char longName[] = "abcdefghijklmnopqrstuvwxyz0123"; // 30 characters
    p->dispatch(vst2::effSetProgramName, 0, 0, longName);
    name = p->text(vst2::effGetProgramName);
    // The kept part runs from a to x, the first 24 letters.
    r.expect(name.text == "abcdefghijklmnopqrstuvwx",
             "a 30-character name keeps 24, got '" + name.text + "'");
    // 24 characters and the closing zero make 25 bytes.
    r.expect(name.touched <= 25, "getProgramName writes at most 25 bytes");
    indexed = p->text(vst2::effGetProgramNameIndexed, 0);
    r.expect(indexed.answer == 1 && indexed.text == "abcdefghijklmnopqrstuvwx" && indexed.touched <= 25,
             "program 0 by index follows the rename, got '" + indexed.text + "'");
    // Program 0 is read back after both requests, so a plug-in that accepted either number would
    // answer 3 or 1.
    p->dispatch(vst2::effSetProgram, 0, 3);
    p->dispatch(vst2::effSetProgram, 0, 1);
    r.expect(p->dispatch(vst2::effGetProgram) == 0, "program changes are ignored: program stays 0");
    const auto chunk = defaultChunk();
    // A chunk holds the 22 parameter values and no name, so loading one must leave the earlier
    // rename in place.
    p->setChunk(chunk.data(), chunk.size(), false);
    r.expect(p->text(vst2::effGetProgramName).text == "abcdefghijklmnopqrstuvwx",
             "restoring a chunk leaves the program name alone");
}

// First checks every parameter's name, label, default display and default value on an untouched
// instance, then the display of chosen values. The order matters, because the second part
// overwrites parameters 0, 13 and 21.
void checkTexts(EntryProc entry, Report& r) {
    auto p = make(entry, r);
    if (!p)
        return;
    for (int i = 0; i < kParams; ++i) {
        const std::string at = " of index " + std::to_string(i);
        const auto name = p->text(vst2::effGetParamName, i);
        const auto label = p->text(vst2::effGetParamLabel, i);
        const auto display = p->text(vst2::effGetParamDisplay, i);
        r.expect(name.text == control(i).name, "name '" + name.text + "'" + at);
        r.expect(label.text == control(i).label, "label '" + label.text + "'" + at);
        r.expect(display.text == control(i).defaultDisplay, "default display '" + display.text + "'" + at);
        for (const auto* t : {&name, &label, &display})
            r.expect(t->terminated && t->touched <= 9,
                     "a parameter text stays within 8 characters and a zero" + at);
        // Compared by bits, which also tells -0 from +0; the == operator would call those equal.
        r.expect(sameBits(p->getParameter(i), control(i).defaultValue), "default value" + at);
    }

    // Every index shows its raw value the same way: digits truncated, never rounded.
    struct Shown {
        float value;
        const char* text;
    };
    // The first index, one from the middle and the last.
    for (int index : {0, 13, 21}) {
        // Truncation shows how a float is really stored: 0.7f is slightly below 0.7, so six cut
        // digits give 0.699999 where rounding would give 0.700000. 0.1f is slightly above 0.1 and
        // shows as 0.100000. 1.5e-6f keeps only its first visible digit, 0.000001.
        for (const Shown& s :
             {Shown{0.0f, "0.000000"}, Shown{0.5f, "0.500000"}, Shown{1.0f, "1.000000"},
              Shown{0.382f, "0.381999"}, Shown{0.618f, "0.617999"}, Shown{0.7f, "0.699999"},
              Shown{0.25f, "0.250000"}, Shown{0.1f, "0.100000"}, Shown{0.999999f, "0.999998"},
              Shown{0.123456789f, "0.123456"}, Shown{1e-7f, "0.000000"}, Shown{1.5e-6f, "0.000001"}}) {
            p->setParameter(index, s.value);
            const auto t = p->text(vst2::effGetParamDisplay, index);
            r.expect(t.text == s.text, "display of " + str(s.value) + " at index " + std::to_string(index) +
                                           " is '" + t.text + "', expected " + s.text);
        }
    }
}

// Works with two instances: values are set on one and loaded into the other. The steps build on
// each other, since each starts from the parameters the last one left. No audio runs until the
// final part, so both still have a fresh signal state there.
void checkChunk(EntryProc entry, Report& r) {
    auto a = make(entry, r);
    auto b = make(entry, r);
    if (!a || !b)
        return;
    const auto fresh = a->chunk(false);
    r.expect(fresh.size() == kChunkBytes, "the chunk is 88 bytes, got " + std::to_string(fresh.size()));
    r.expect(fresh == defaultChunk(), "a fresh chunk holds the 22 defaults, little-endian, in index order");
    r.expect(a->chunk(true) == fresh, "program and bank chunks are the same bytes");
    // Asking for a chunk must not change what the next request returns.
    r.expect(a->chunk(false) == fresh, "two chunk requests in a row give the same bytes");

    // Round trip through a second instance, with every value changed.
    float values[kParams];
    for (int i = 0; i < kParams; ++i) {
        // Runs from 1/29 to 22/29, so the values are all different and inside 0 to 1, where
        // nothing is clamped. Division by 29 has no exact binary result, so the low bits of each
        // float matter and a copy that lost precision would be noticed.
        values[i] = static_cast<float>(i + 1) / 29.0f;
        a->setParameter(i, values[i]);
    }
    const auto changed = a->chunk(false);
    r.expect(changed == chunkOf(values), "the chunk follows setParameter");
    r.expect(b->setChunk(changed.data(), changed.size(), true) == 0, "setChunk answers 0");
    r.expect(b->chunk(false) == changed, "a chunk loaded into another instance reads back the same bytes");
    // Gathered into one flag, so the report gets one verdict instead of 22.
    bool allSame = true;
    for (int i = 0; i < kParams; ++i)
        allSame = allSame && sameBits(b->getParameter(i), values[i]);
    r.expect(allSame, "a loaded chunk sets every parameter exactly");

    // Byte order on the wire: 0.25f is 0x3E800000, 1.0f is 0x3F800000.
    a->setParameter(0, 0.25f);
    // Index 21 is the last value and begins at byte 84, so the first and the last four bytes of
    // the chunk are both looked at.
    a->setParameter(21, 1.0f);
    const auto c = a->chunk(false);
    r.expect(c.size() == kChunkBytes && c[0] == 0x00 && c[1] == 0x00 && c[2] == 0x80 && c[3] == 0x3E &&
                 c[84] == 0x00 && c[85] == 0x00 && c[86] == 0x80 && c[87] == 0x3F,
             "chunk values are little-endian");

    // Values out of range are clamped; a NaN loads that parameter's default.
    for (const ChunkLoad& l : kChunkLoads) {
        // Starts again from the defaults each time, so the value under test is the only unusual
        // one in the chunk.
        auto bytes = defaultChunk();
        putChunkValue(bytes, l.index, l.stored);
        b->setChunk(bytes.data(), bytes.size(), false);
        const float got = b->getParameter(l.index);
        r.expect(sameBits(got, l.expected), "chunk value " + str(l.stored) + " at index " +
                                                std::to_string(l.index) + " loads as " + str(l.expected) +
                                                ", got " + str(got));
    }
    // -0 differs from +0 in the sign bit alone. Index 4 occupies bytes 16 to 19, and with
    // little-endian order a kept sign would show as 0x80 in byte 19.
    b->setParameter(4, -0.0f);
    const auto canonical = b->chunk(false);
    r.expect(sameBits(b->getParameter(4), 0.0f) && canonical.size() == kChunkBytes && canonical[16] == 0 &&
                 canonical[17] == 0 && canonical[18] == 0 && canonical[19] == 0,
             "setParameter stores -0 as +0, and the chunk saves +0");

    // Only a complete chunk is loaded; extra bytes are ignored.
    const auto before = b->chunk(false);
    // Holds other values than b has now, so even a partial load would change b's chunk.
    auto other = chunkOf(values);
    // 87 bytes still contain 21 whole values. A loader that took as many as fit would be caught by
    // the comparison that follows.
    r.expect(b->setChunk(other.data(), kChunkBytes - 1, false) == 0, "a short chunk answers 0");
    r.expect(b->chunk(false) == before, "a chunk shorter than 88 bytes changes nothing");
    r.expect(b->setChunk(nullptr, kChunkBytes, false) == 0, "a null chunk answers 0");
    r.expect(b->setChunk(other.data(), 0, false) == 0 && b->chunk(false) == before,
             "an empty chunk changes nothing");
    // Adds 12 bytes of 0xFF after the 88 valid ones.
    other.resize(100, 0xFF);
    b->setChunk(other.data(), other.size(), false);
    r.expect(b->chunk(false) == chunkOf(values), "bytes beyond the 88th are ignored");

    // Restoring state never resets the signal: two instances given the same blocks agree,
    // whether or not one of them reloads its own chunk in between.
    a->setChunk(changed.data(), changed.size(), false);
    // Both instances now hold the same parameters, so a later difference in output can come only
    // from their signal state.
    b->setChunk(changed.data(), changed.size(), false);
    const Signal in(2, kOddFrames, 1);
    Signal outA(2, kOddFrames, 0), outB(2, kOddFrames, 0);
    std::size_t atA = 0, atB = 0;
    // The first three calls cover 648 frames and leave a signal history in both instances. The
    // remaining 368 frames continue from there.
    run64(*a, in, atA, {100, 37, 511}, outA);
    run64(*b, in, atB, {100, 37, 511}, outB);
    const auto own = b->chunk(false);
    // Only b reloads. The values are the ones it already has, so nothing but a reset of its signal
    // could make the outputs differ.
    b->setChunk(own.data(), own.size(), true);
    run64(*a, in, atA, {1, 64, 300, 3}, outA);
    run64(*b, in, atB, {1, 64, 300, 3}, outB);
    r.expect(outA == outB, "setChunk leaves the signal state alone");
}

// Two rules for setParameter and getParameter: an index outside 0 to 21 has no effect at all, and
// a value outside 0 to 1 is clamped before it is stored.
void checkIndexes(EntryProc entry, Report& r) {
    auto p = make(entry, r);
    if (!p)
        return;
    const auto before = p->chunk(false);
    // 22 is the first number past the end and -1 the last before the start. INT_MIN and INT_MAX
    // would also show an implementation that does arithmetic on the index before checking it.
    for (int index : {22, 23, -1, 1000, INT_MIN, INT_MAX}) {
        const std::string at = " for index " + std::to_string(index);
        p->setParameter(index, 0.123f);
        r.expect(p->chunk(false) == before, "setParameter changes nothing" + at);
        // The answer must be +0 exactly; -0 would fail the comparison by bits.
        r.expect(sameBits(p->getParameter(index), 0.0f), "getParameter answers 0" + at);
        for (VstInt32 op : {vst2::effGetParamName, vst2::effGetParamLabel, vst2::effGetParamDisplay}) {
            const auto t = p->text(op, index);
            r.expect(t.touched == 0,
                     "the host's text buffer is left untouched (opcode " + std::to_string(op) + ")" + at);
        }
    }

    // Stored values: in range exactly as given, others clamped, NaN ignored.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Set {
        float value;
        float expected;
    };
    // The cases run in order on one parameter, and NaN keeps whatever is stored: the first expects
    // this 0.75, the last expects the 0.99999994 set just before it. Moving a case means changing
    // its neighbours. A NaN in a chunk behaves differently and loads the default.
    p->setParameter(3, 0.75f);
    for (const Set& s :
         {Set{nan, 0.75f}, Set{1.5f, 1.0f}, Set{-0.5f, 0.0f}, Set{inf, 1.0f}, Set{-inf, 0.0f},
          Set{0.3f, 0.3f}, Set{1e-30f, 1e-30f}, Set{0.99999994f, 0.99999994f}, Set{nan, 0.99999994f}}) {
        p->setParameter(3, s.value);
        const float got = p->getParameter(3);
        r.expect(sameBits(got, s.expected),
                 "setParameter(" + str(s.value) + ") stores " + str(s.expected) + ", got " + str(got));
    }
}

// Renders one input signal once as a reference, then again under conditions that must not matter,
// and demands exactly equal output. Each block uses instances of its own, because an instance that
// has already processed audio no longer starts from the reference's state.
void checkProcessing(EntryProc entry, Report& r) {
    const Signal in(2, kOddFrames, 0);
    const Signal loud(2, kOddFrames, 3);
    // Starts reading at frame 0 on every call, but the instance keeps its history. The result can
    // be compared with `expected` only if the instance has not processed anything before.
    auto render = [&](const Plugin& p, const std::vector<int>& calls, bool inPlace = false) {
        Signal out(2, kOddFrames, 0);
        std::size_t at = 0;
        run64(p, in, at, calls, out, inPlace);
        return out;
    };

    // Reference: a plain instance at 44100 Hz, set explicitly.
    auto ref = make(entry, r, 44100.0f);
    if (!ref)
        return;
    const Signal expected = render(*ref, kOddCalls);

    {
        auto p = make(entry, r, 0.0f); // the host never sets a rate
        r.expect(p && render(*p, kOddCalls) == expected, "without a sample rate the strip runs at 44100 Hz");
    }
    {
        auto p = make(entry, r);
        r.expect(p && render(*p, kOddCalls, true) == expected, "in place equals out of place");
    }
    {
        auto fast = make(entry, r, 96000.0f);
        auto p = make(entry, r, 96000.0f);
        if (fast && p) {
            const Signal at96 = render(*fast, kOddCalls);
            // Without this the next comparison would prove little: if the rate never reached the
            // engine, a refused rate would sound the same as an accepted one.
            r.expect(!(at96 == expected), "the sample rate reaches the engine");
            // Sent to an instance running at 96000 Hz, which must stay there and not drop back to
            // the default of 44100.
            for (float bad : {0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity()})
                p->dispatch(vst2::effSetSampleRate, 0, 0, nullptr, bad);
            r.expect(render(*p, kOddCalls) == at96,
                     "a sample rate that is not positive and finite is ignored");
        }
    }
    {
        // Two instances keep separate state: blocks of loud other audio through one do not
        // change what the other produces.
        auto other = make(entry, r);
        auto p = make(entry, r);
        if (other && p) {
            Signal out(2, kOddFrames, 0), otherOut(2, kOddFrames, 0);
            std::size_t at = 0, otherAt = 0;
            // One call size at a time, so the two instances take turns at each block boundary
            // while p still sees the same blocks as the reference.
            for (int n : kOddCalls) {
                run64(*other, loud, otherAt, {n}, otherOut);
                run64(*p, in, at, {n}, out);
            }
            r.expect(out == expected, "instances do not share signal state");
        }
    }
    {
        // Suspend, resume, block-size and program requests between blocks reset nothing.
        auto p = make(entry, r);
        if (p) {
            Signal out(2, kOddFrames, 0);
            std::size_t at = 0;
            for (int n : kOddCalls) {
                run64(*p, in, at, {n}, out);
                // The sequence after each block is suspend, new block size, program request,
                // resume. The instance is thus running again when the next block arrives.
                p->dispatch(vst2::effMainsChanged, 0, 0);
                p->dispatch(vst2::effSetBlockSize, 0, 64);
                p->dispatch(vst2::effSetProgram, 0, 0);
                p->dispatch(vst2::effMainsChanged, 0, 1);
            }
            r.expect(out == expected, "suspend/resume and host requests keep the signal state");
        }
    }
    {
        // Blocks that cannot be processed: no frames, or missing buffers. Nothing is
        // processed; outputs that exist are silenced when there are frames.
        auto p = make(entry, r);
        if (p) {
            Signal out(2, kOddFrames, 0);
            std::size_t at = 0;
            float f[2][16];
            double d[2][16];
            float* fo[2] = {f[0], f[1]};
            double* dout[2] = {d[0], d[1]};
            float fin[2][16] = {};
            float* fi[2] = {fin[0], fin[1]};
            double din[2][16] = {};
            double* di[2] = {din[0], din[1]};
            // 7.0 marks samples nobody wrote and cannot be mistaken for silence. It must be filled
            // in again before each case, since the previous one may have zeroed the buffers.
            auto fill = [&] {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 16; ++i) {
                        f[c][i] = 7.0f;
                        d[c][i] = 7.0;
                    }
            };
            // The bad calls are placed between the good blocks of a normal render. If one of them
            // advanced or reset the engine, the following blocks would differ from `expected`.
            for (int n : kOddCalls) {
                run64(*p, in, at, {n}, out);
                for (int frames : {0, -5}) {
                    fill();
                    p->process(fi, fo, frames);
                    p->process(di, dout, frames);
                    r.expect(f[0][0] == 7.0f && d[1][0] == 7.0,
                             "a block of " + std::to_string(frames) + " frames writes nothing");
                }
                fill();
                // The cast picks the overload, since a bare nullptr would fit both the float and
                // the double version.
                p->process(static_cast<float**>(nullptr), fo, 16);
                p->process(static_cast<double**>(nullptr), dout, 16);
                r.expect(f[0][15] == 0.0f && f[1][0] == 0.0f && d[0][15] == 0.0 && d[1][0] == 0.0,
                         "without inputs the outputs are silenced");
                // One channel is present, but a stereo block cannot be processed from half its
                // input, so both outputs must be cleared.
                fill();
                float* halfIn[2] = {fin[0], nullptr};
                float* halfOut[2] = {f[0], nullptr};
                p->process(halfIn, fo, 16);
                r.expect(f[0][15] == 0.0f && f[1][15] == 0.0f, "a missing input channel silences the block");
                fill();
                // The second channel of f was never handed over, so it keeps its 7.0 while the
                // first is zeroed.
                p->process(fi, halfOut, 16);
                r.expect(f[0][15] == 0.0f && f[1][0] == 7.0f,
                         "a missing output channel: the other is silenced");
                // There is no buffer to look at in these two calls. They must return without a
                // crash and, like the others, leave the render unchanged.
                p->process(fi, static_cast<float**>(nullptr), 16);
                p->process(static_cast<double**>(nullptr), static_cast<double**>(nullptr), 16);
            }
            r.expect(out == expected, "blocks that cannot be processed leave the signal state alone");
        }
    }
#if defined(_WIN32) && !defined(_WIN64)
    {
        // The whole life of an instance with a stack that is only 4-byte aligned.
        auto* e = reinterpret_cast<vst2::AEffect*>(callMisaligned(code(entry), word(&hostCallback)));
        r.expect(e != nullptr, "the entry point works on a 4-byte aligned stack");
        if (e) {
            const float rate = 44100.0f;
            std::uint32_t rateBits;
            // The dispatcher's last parameter is a float, so its raw bits must lie on the stack:
            // 44100.0f is 0x472C4400. Passing the rate through word() would put the integer 44100
            // there.
            std::memcpy(&rateBits, &rate, 4);
            // Open, then sample rate, then resume. Value is 1 only for effMainsChanged and the
            // float is set only for effSetSampleRate; the remaining arguments stay 0.
            for (VstInt32 op : {vst2::effOpen, vst2::effSetSampleRate, vst2::effMainsChanged})
                callMisaligned(code(e->dispatcher), word(e), word(op), 0,
                               op == vst2::effMainsChanged ? 1u : 0u, 0,
                               op == vst2::effSetSampleRate ? rateBits : 0u);
            Signal out(2, kOddFrames, 0);
            std::size_t at = 0;
            for (int n : kOddCalls) {
                // The processing entry takes pointers to non-const samples. The blocks are
                // rendered out of place here, with outputs that point straight into `out`.
                double* ins[2] = {const_cast<double*>(in.ch[0].data() + at),
                                  const_cast<double*>(in.ch[1].data() + at)};
                double* outs[2] = {out.ch[0].data() + at, out.ch[1].data() + at};
                callMisaligned(code(e->processDoubleReplacing), word(e), word(ins), word(outs), word(n));
                at += static_cast<std::size_t>(n);
            }
            r.expect(out == expected, "processing on a 4-byte aligned stack gives the same output");
            // Arguments left out default to 0, so this is a suspend. It comes before effClose,
            // after which e must not be used.
            callMisaligned(code(e->dispatcher), word(e), word(vst2::effMainsChanged));
            r.expect(callMisaligned(code(e->dispatcher), word(e), word(vst2::effClose)) == 1,
                     "effClose works on a 4-byte aligned stack");
        }
    }
#endif
    {
        // NaN and infinite input samples are read as silence; the output stays finite.
        auto p = make(entry, r);
        if (p) {
            float a[64], b[64];
            for (int i = 0; i < 64; ++i) {
                // Usable samples are mixed in: a has 0.5 at indexes 0, 3, 6 and so on with NaN
                // between, b has -0.25 at even indexes and infinity at odd ones.
                a[i] = i % 3 ? std::numeric_limits<float>::quiet_NaN() : 0.5f;
                b[i] = i % 2 ? std::numeric_limits<float>::infinity() : -0.25f;
            }
            float* io[2] = {a, b};
            // Input and output are the same arrays, so afterwards a and b hold the plug-in's
            // output and the loop below tests that.
            p->process(io, io, 64);
            bool finite = true;
            for (int i = 0; i < 64; ++i)
                finite = finite && std::isfinite(a[i]) && std::isfinite(b[i]);
            r.expect(finite, "non-finite input gives finite output");
        }
    }
}

// Saves the chunk of an instance with known values to a file. importChunks expects exactly these
// values in the files it reads.
void exportChunk(EntryProc entry, const std::string& path, Report& r) {
    std::remove(path.c_str()); // never leave an earlier run's state behind
    auto p = make(entry, r);
    if (!p)
        return;
    // Dividing by 32 is exact in binary, so the stored floats are 1/32 to 22/32 without rounding.
    // importChunks repeats the formula; the two must stay the same.
    for (int i = 0; i < kParams; ++i)
        p->setParameter(i, static_cast<float>(i + 1) / 32.0f);
    const auto chunk = p->chunk(false);
    r.expect(chunk.size() == kChunkBytes && pluginhost::writeFile(path, chunk),
             "the chunk is written to " + path);
}

// Every format's states load as chunks, a VST3 state's bypass trailer included; the VST 2.4
// build keeps no bypass, so it saves back the 88 bytes of the values.
void importChunks(EntryProc entry, const std::vector<std::string>& paths, Report& r) {
    for (const auto& path : paths) {
        pluginhost::Bytes bytes;
        const bool read = pluginhost::readFile(path, bytes);
        r.expect(read && pluginhost::isSavedState(bytes), "a saved state in " + path);
        // A file that fails has already been reported, so the loop moves on and the other files
        // are still tried.
        if (!read || !pluginhost::isSavedState(bytes))
            continue;
        // A new instance for each file, so no value can be left over from the one before.
        auto p = make(entry, r);
        if (!p)
            return;
        // Passes the whole file with any trailer, relying on the rule that bytes after the 88th
        // are ignored.
        p->setChunk(bytes.data(), bytes.size(), false);
        for (int i = 0; i < kParams; ++i) {
            const float stored = pluginhost::chunkValue(bytes, i);
            // A mono strip's state holds Pan at its default.
            r.expect(sameBits(stored, static_cast<float>(i + 1) / 32.0f) ||
                         (i == pluginhost::kPanIndex && sameBits(stored, control(i).defaultValue)),
                     path + " holds the exported value of index " + std::to_string(i));
            r.expect(sameBits(p->getParameter(i), stored),
                     "index " + std::to_string(i) + " takes its value from " + path);
        }
        // Takes the first 88 bytes of the file. The range needs at least that many, which rests on
        // the isSavedState test above.
        r.expect(p->chunk(false) == pluginhost::Bytes(bytes.begin(), bytes.begin() + kChunkBytes),
                 "the state from " + path + " saves back its 88 bytes");
        r.note("loaded " + path);
    }
}

// Pairs each preset file with a golden render, loads the preset as a chunk and compares three
// things in turn: the file's values with the golden's, the plug-in's parameters with the file's,
// and the rendered audio with the golden's. The first difference reported thus tells whether the
// file, the loading or the sound is at fault.
void checkPresets(EntryProc entry, const std::string& presetDir, const std::string& goldenDir, Report& r) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string found;
    r.expect(pluginhost::pairPresetsWithGoldens(presetDir, goldenDir, "stereo", pairs, found),
             "every preset in " + presetDir + " has its golden: " + found);
    for (const auto& [path, goldenPath] : pairs) {
        pluginhost::Bytes file;
        pluginhost::PresetState preset;
        ferrovox::golden::Scenario g;
        std::string error;
        // The tests run from left to right and stop at the first that fails, so the file is parsed
        // only when it could be read and its size is looked at only when it was parsed.
        if (!pluginhost::readFile(path, file) || !pluginhost::readPresetState(file, preset, error) ||
            preset.state.size() != kChunkBytes) {
            r.expect(false, path + " is a program with an 88-byte chunk: " + error);
            continue;
        }
        // The loop below feeds two channels of doubles, so a mono golden or one made through the
        // 32-bit entry cannot be used.
        if (!ferrovox::golden::read(goldenPath, g, &error) || g.entryBits != 64 || g.channels() != 2) {
            r.expect(false, goldenPath + " is a 64-bit stereo golden: " + error);
            continue;
        }
        auto p = Plugin::create(entry, static_cast<float>(g.sampleRate));
        r.expect(p != nullptr, "the entry point created an instance");
        // Leaves the whole check, while a bad file only skips its pair: without an instance the
        // remaining pairs cannot be tested either.
        if (!p)
            return;
        p->setChunk(preset.state.data(), preset.state.size(), true);
        for (int k = 0; k < kParams; ++k) {
            const float stored = pluginhost::chunkValue(preset.state, k);
            r.expect(sameBits(stored, g.params[static_cast<std::size_t>(k)]),
                     path + " holds the preset's value of index " + std::to_string(k));
            r.expect(sameBits(p->getParameter(k), stored),
                     "index " + std::to_string(k) + " takes its value from " + path);
        }
        r.expect(p->chunk(true) == preset.state, "the chunk from " + path + " saves back byte for byte");

        // Copies the golden's input, since process takes non-const pointers and g itself is
        // compared again afterwards.
        std::vector<double> in[2] = {g.input[0], g.input[1]}, out[2];
        for (auto& ch : out)
            ch.assign(g.frames(), 0.0);
        std::size_t at = 0;
        // Uses the block sizes recorded in the golden, which together must not exceed its number
        // of frames.
        for (const std::uint32_t n : g.callSizes) {
            double* ins[2] = {in[0].data() + at, in[1].data() + at};
            double* outs[2] = {out[0].data() + at, out[1].data() + at};
            p->process(ins, outs, static_cast<int>(n));
            at += n;
        }
        std::size_t mismatches = 0;
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t k = 0; k < out[c].size(); ++k)
                mismatches += sameBits(out[c][k], g.output[c][k]) ? 0 : 1;
        // Noted even when nothing differs, so the report shows which pairs were really rendered.
        r.note(path + ": " + std::to_string(mismatches) + " samples differ from " + goldenPath);
        r.expect(mismatches == 0, "with " + path + " loaded the plug-in renders " + g.name + " bit for bit");
    }
}

namespace {

// The same scenario rendered through the 32-bit and the 64-bit entry. checkGolden keeps pointers
// to both members, so the pair must outlive them.
struct GoldenPair {
    ferrovox::golden::Scenario f32, f64;
};

} // namespace

// Replays a recorded scenario and compares each sample with the golden of the entry that produced
// it. The modes f32 and f64 use one entry throughout, and the "-inplace" forms hand over the input
// buffers as outputs. In "alternate", calls 0, 2, 4 go to the 32-bit entry out of place and calls
// 1, 3, 5 to the 64-bit entry in place, on one instance with one signal state.
void checkGolden(EntryProc entry, const std::string& mode, const std::string& f32Path,
                 const std::string& f64Path, const std::string& dumpPath, Report& r) {
    using ferrovox::golden::Scenario;
    if (!dumpPath.empty())
        std::remove(dumpPath.c_str()); // never leave an earlier run's output behind
    // Read the files before the instance exists: its noise seeds must be the first rand()
    // draws of this process.
    GoldenPair g;
    std::string error;
    if (!ferrovox::golden::read(f32Path, g.f32, &error) || !ferrovox::golden::read(f64Path, g.f64, &error)) {
        r.expect(false, "golden files load: " + error);
        return;
    }
    r.expect(g.f32.entryBits == 32 && g.f64.entryBits == 64 && g.f32.channels() == 2 && g.f64.channels() == 2,
             "a 32-bit and a 64-bit stereo golden");
    // In alternate mode one run is compared with both goldens, which makes sense only if they
    // differ in nothing but entry width and output.
    r.expect(g.f32.input == g.f64.input && g.f32.callSizes == g.f64.callSizes &&
                 g.f32.params == g.f64.params && g.f32.seeds == g.f64.seeds &&
                 g.f32.sampleRate == g.f64.sampleRate,
             "the two goldens render the same scenario");
    // Looks at all failures in the report, so one recorded before this function was called also
    // ends it here.
    if (!r.failures().empty())
        return;

    const bool alternate = mode == "alternate";
    const bool use64 = mode == "f64" || mode == "f64-inplace";
    const bool inPlace = mode == "f32-inplace" || mode == "f64-inplace";
    // Plain "f32" leaves all three flags false, just as a misspelt mode does, so it has to be
    // tested by name.
    if (!alternate && !use64 && !inPlace && mode != "f32") {
        r.expect(false, "unknown golden mode " + mode);
        return;
    }

    // Input, parameters, seeds and call sizes are equal in both goldens, so alternate mode can
    // take them from the 32-bit one.
    const Scenario& s = use64 ? g.f64 : g.f32;
    auto p = Plugin::create(entry, static_cast<float>(s.sampleRate));
    r.expect(p != nullptr, "the entry point created an instance");
    if (!p)
        return;
    for (int i = 0; i < kParams; ++i)
        p->setParameter(i, s.params[static_cast<std::size_t>(i)]);

    const std::size_t frames = s.frames();
    // Buffers for both widths cover the full length from the start, so either entry can take over
    // at any frame offset.
    std::vector<float> fin[2], fout[2];
    std::vector<double> din[2], dout[2];
    for (int c = 0; c < 2; ++c) {
        fin[c].resize(frames);
        fout[c].assign(frames, 0.0f);
        din[c] = s.input[static_cast<std::size_t>(c)];
        dout[c].assign(frames, 0.0);
        for (std::size_t i = 0; i < frames; ++i)
            fin[c][i] = static_cast<float>(s.input[static_cast<std::size_t>(c)][i]);
    }

    std::vector<double> result[2];
    // Remembers for each frame which golden it must match. The entry changes by call and a call
    // covers both channels, so one list serves both. A frame that no call reaches keeps s as its
    // golden and 0 as its result.
    std::vector<const Scenario*> heldTo(frames, &s);
    result[0].resize(frames);
    result[1].resize(frames);
    std::size_t at = 0;
    for (std::uint32_t call = 0; call < s.callSizes.size(); ++call) {
        // Goes through the full list before each call, so the changes need not be sorted; several
        // for the same call are applied in list order. They must come before process to take
        // effect from that block's first sample.
        for (const auto& ch : s.changes)
            if (ch.beforeCall == call)
                p->setParameter(static_cast<int>(ch.index), ch.value);
        const int n = static_cast<int>(s.callSizes[call]);
        // In alternate mode odd calls are wide, and only those run in place.
        const bool wide = alternate ? (call % 2 == 1) : use64;
        const bool here = alternate ? wide : inPlace;
        if (wide) {
            double* ins[2] = {din[0].data() + at, din[1].data() + at};
            // In place the outputs overwrite din at this call's frames. Later calls read further
            // on, so their input is still untouched.
            double* outs[2] = {here ? ins[0] : dout[0].data() + at, here ? ins[1] : dout[1].data() + at};
            p->process(ins, outs, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i) {
                    result[c][at + static_cast<std::size_t>(i)] = outs[c][i];
                    heldTo[at + static_cast<std::size_t>(i)] = &g.f64;
                }
        } else {
            float* ins[2] = {fin[0].data() + at, fin[1].data() + at};
            float* outs[2] = {here ? ins[0] : fout[0].data() + at, here ? ins[1] : fout[1].data() + at};
            p->process(ins, outs, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i) {
                    // Widening a float to double is exact, so the comparison by bits below also
                    // holds for the 32-bit entry.
                    result[c][at + static_cast<std::size_t>(i)] = static_cast<double>(outs[c][i]);
                    heldTo[at + static_cast<std::size_t>(i)] = &g.f32;
                }
        }
        at += static_cast<std::size_t>(n);
    }

    // Every sample, from either entry, must match exactly.
    std::size_t mismatches = 0, first = 0, wide = 0;
    double largest = 0.0;
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < frames; ++i) {
            const bool fromWide = heldTo[i] == &g.f64;
            // Counts samples, not frames, over both channels, to match the total of 2 * frames in
            // the note.
            wide += fromWide ? 1 : 0;
            const double want = heldTo[i]->output[static_cast<std::size_t>(c)][i];
            const double got = result[c][i];
            if (sameBits(got, want))
                continue;
            // The channels are scanned one after the other, so the second may differ earlier than
            // the first: with differences at frame 500 in channel 0 and frame 20 in channel 1,
            // `first` ends as 20. The count is tested before it is raised, so the very first
            // mismatch always sets it.
            if (mismatches++ == 0 || i < first)
                first = i;
            const double diff = std::fabs(got - want);
            // fmax passes over a NaN, so `largest` stays a number if an output sample is NaN. Such
            // a sample still counts as a mismatch unless the golden holds the same bits.
            largest = std::fmax(largest, diff);
        }
    r.note(s.name + " (" + mode + "): " + std::to_string(mismatches) + " of " + std::to_string(2 * frames) +
           " samples differ (" + std::to_string(wide) + " from the 64-bit entry)" +
           (mismatches ? ", first at frame " + std::to_string(first) + ", largest by " + str(largest) : ""));
    r.expect(mismatches == 0, "the plug-in reproduces " + s.name + " bit for bit (" + mode + ")");

    // Written whether or not the samples matched, so a failed render can be examined. Channel 0
    // comes first with all its frames, then channel 1, without a header: 16 bytes per frame in
    // total.
    if (!dumpPath.empty()) {
        std::FILE* f = std::fopen(dumpPath.c_str(), "wb");
        r.expect(f != nullptr, "dump file opens");
        if (f) {
            for (const auto& ch : result)
                for (double v : ch) {
                    unsigned char b[8];
                    const auto bits = std::bit_cast<std::uint64_t>(v);
                    // Shifting takes the lowest byte first, so the file is little-endian on any
                    // machine: 1.0 becomes six zero bytes, then F0 and 3F.
                    for (int k = 0; k < 8; ++k)
                        b[k] = static_cast<unsigned char>(bits >> (8 * k));
                    std::fwrite(b, 1, 8, f);
                }
            std::fclose(f);
        }
    }
}

} // namespace vsthost
