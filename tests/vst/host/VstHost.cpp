#include "VstHost.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vsthost {

PluginModule::~PluginModule() {
#if defined(_WIN32)
    if (handle_)
        FreeLibrary(static_cast<HMODULE>(handle_));
#else
    if (handle_)
        dlclose(handle_);
#endif
}

bool PluginModule::load(const std::string& path, std::string& error) {
#if defined(_WIN32)
    handle_ = LoadLibraryA(path.c_str());
    if (!handle_)
        error = "LoadLibrary failed with error " + std::to_string(GetLastError());
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error = why ? why : "dlopen failed";
    }
#endif
    return handle_ != nullptr;
}

EntryProc PluginModule::entry(const char* name) const {
    if (!handle_)
        return nullptr;
    EntryProc proc = nullptr;
#if defined(_WIN32)
    FARPROC p = GetProcAddress(static_cast<HMODULE>(handle_), name);
#else
    void* p = dlsym(handle_, name);
#endif
    static_assert(sizeof proc == sizeof p);
    std::memcpy(&proc, &p, sizeof proc);
    return proc;
}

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
    const void* zero = std::memchr(buffer, 0, sizeof buffer);
    t.terminated = zero != nullptr;
    t.text.assign(buffer, zero ? static_cast<const char*>(zero) - buffer : 0);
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
    const auto* bytes = static_cast<const unsigned char*>(data);
    return {bytes, bytes + size};
}

vst2::VstIntPtr Plugin::setChunk(const void* data, std::size_t size, bool preset) const {
    return dispatch(vst2::effSetChunk, preset ? 1 : 0, static_cast<vst2::VstIntPtr>(size),
                    const_cast<void*>(data));
}

} // namespace vsthost
