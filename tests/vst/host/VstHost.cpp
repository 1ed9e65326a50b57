/*
 * Runs one effect through its dispatcher and tallies what it asks of the host. Plugin::create
 * hands hostCallback to the entry, opens the effect and switches the mains on. The callback's
 * answers and counts sit in one process-wide HostState, so instances share them. close switches
 * the mains off and ends the effect, after which no other call may be made through that Plugin.
 */
#include "VstHost.h"

#include <cstring>

namespace vsthost {

HostState& hostState() {
    static HostState state;
    return state;
}

vst2::VstIntPtr VSTCALLBACK hostCallback(vst2::AEffect*, vst2::VstInt32 opcode, vst2::VstInt32,
                                         vst2::VstIntPtr, void*, float) {
    HostState& s = hostState();
    switch (opcode) {
    case vst2::audioMasterVersion:
        ++s.versionQueries;
        return s.versionAnswer;
    case vst2::audioMasterWantMidi:
        ++s.wantMidiRequests;
        return 0;
    default:
        ++s.otherRequests;
        return 0;
    }
}

std::unique_ptr<Plugin> Plugin::create(EntryProc entry, float sampleRate, int blockSize) {
    if (!entry)
        return nullptr;
    vst2::AEffect* e = entry(hostCallback);
    if (!e)
        return nullptr;
    std::unique_ptr<Plugin> p(new Plugin(e));
    p->dispatch(vst2::effOpen);
    if (sampleRate != 0.0f)
        p->dispatch(vst2::effSetSampleRate, 0, 0, nullptr, sampleRate);
    p->dispatch(vst2::effSetBlockSize, 0, blockSize);
    p->dispatch(vst2::effMainsChanged, 0, 1);
    return p;
}

Plugin::~Plugin() {
    close();
}

// A second call returns 0 without reaching the effect, so the destructor can follow an explicit
// close.
vst2::VstIntPtr Plugin::close() {
    if (!effect_)
        return 0;
    dispatch(vst2::effMainsChanged, 0, 0);
    const vst2::VstIntPtr answer = dispatch(vst2::effClose);
    effect_ = nullptr;
    return answer;
}

vst2::VstIntPtr Plugin::dispatch(vst2::VstInt32 opcode, vst2::VstInt32 index, vst2::VstIntPtr value,
                                 void* ptr, float opt) const {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

Plugin::Text Plugin::text(vst2::VstInt32 opcode, vst2::VstInt32 index) const {
    constexpr char kFill = '\x7f';
    char buffer[256];
    std::memset(buffer, kFill, sizeof buffer);
    Text t{};
    t.answer = dispatch(opcode, index, 0, buffer);
    // The search stays within the 256 bytes: without a zero the text is empty and terminated is
    // false.
    const void* zero = std::memchr(buffer, 0, sizeof buffer);
    t.terminated = zero != nullptr;
    t.text.assign(buffer, zero ? static_cast<const char*>(zero) - buffer : 0);
    // "ab" and its zero give 3; bytes written behind the zero count as well.
    for (char c : buffer)
        if (c != kFill)
            ++t.touched;
    return t;
}

std::vector<unsigned char> Plugin::chunk(bool preset) const {
    void* data = nullptr;
    const vst2::VstIntPtr size = dispatch(vst2::effGetChunk, preset ? 1 : 0, 0, &data);
    if (!data || size <= 0)
        return {};
    // The effect hands out a pointer to its own memory, so the bytes are copied before another
    // call can change them.
    const auto* bytes = static_cast<const unsigned char*>(data);
    return {bytes, bytes + size};
}

vst2::VstIntPtr Plugin::setChunk(const void* data, std::size_t size, bool preset) const {
    return dispatch(vst2::effSetChunk, preset ? 1 : 0, static_cast<vst2::VstIntPtr>(size),
                    const_cast<void*>(data));
}

} // namespace vsthost
