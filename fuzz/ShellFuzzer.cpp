// A CLAP or VST3 host that does anything those interfaces let it do, in any order: the first
// byte picks the format and the strip, the rest is a program of parameter changes (any ID, any
// double, any offset), flushes, blocks of -8 to 8192 frames in either sample size, in place or
// not, activations at any rate, states of any bytes, and the format's text calls with any text.
// Every output sample must be finite and every stored value within 0..1. The shells are linked
// in; our test hosts' objects drive them as they drive the built modules.
#include "ClapInstance.h"
#include "FuzzInput.h"
#include "ParameterTable.h"
#include "Vst3Instance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

extern "C" const clap_plugin_entry_t clap_entry;
extern "C" void* V3_API GetPluginFactory();

using namespace ferrovox::fuzz;

namespace {

// The saved state: the 88-byte chunk, which a bypassed VST3 strip follows with its trailer.
void checkState(pluginhost::Instance& p, bool vst3) {
    const pluginhost::Bytes state = p.saveState();
    if (vst3 ? !pluginhost::isSavedState(state) : state.size() != pluginhost::kStateBytes)
        fault("state size", 0, static_cast<double>(state.size()));
    for (int i = 0; i < ferrovox::kNumParams; ++i) {
        const float v = pluginhost::chunkValue(state, i);
        if (!(v >= 0.0f && v <= 1.0f))
            fault("stored value outside 0..1", i, static_cast<double>(v));
    }
}

// The format's own text calls.
void clapTexts(claphost::ClapInstance& p, ByteReader& in) {
    const std::uint32_t id = in.take<std::uint8_t>();
    char text[80];
    const std::uint32_t room = 1 + in.take<std::uint8_t>() % 64;
    std::memset(text, 0x7f, sizeof text);
    if (p.params()->value_to_text(p.plugin(), id, in.take<double>(), text, room) &&
        std::memchr(text, 0, room) == nullptr)
        fault("value text not terminated within its room", static_cast<int>(id), 0.0);
    char typed[65] = {};
    const std::size_t n = std::min<std::size_t>(in.take<std::uint8_t>() % 64, in.remaining());
    std::memcpy(typed, in.here(), n);
    in.skip(n);
    double v = 0.0;
    if (p.params()->text_to_value(p.plugin(), id, typed, &v) && !(v >= 0.0 && v <= 1.0))
        fault("typed value outside 0..1", static_cast<int>(id), v);
}

void vst3Texts(vst3host::Vst3Instance& p, ByteReader& in) {
    const std::uint8_t pick = in.take<std::uint8_t>();
    const v3_param_id id = pick == 255 ? vst3host::kBypassId : pick;
    v3_edit_controller** obj = p.controllerObject();
    v3_edit_controller* c = p.controller();
    v3_str_128 text;
    std::memset(text, 0x7f, sizeof text);
    if (c->get_parameter_string_for_value(obj, id, in.take<double>(), text) == vst3host::kOk &&
        std::find(text, text + 128, 0) == text + 128)
        fault("value text not terminated", static_cast<int>(id), 0.0);
    v3_str_128 typed{};
    const std::size_t n = std::min<std::size_t>(in.take<std::uint8_t>() % 127, in.remaining() / 2);
    for (std::size_t i = 0; i < n; ++i)
        typed[i] = in.take<std::int16_t>();
    double v = 0.0;
    if (c->get_parameter_value_for_string(obj, id, typed, &v) == vst3host::kOk && !(v >= 0.0 && v <= 1.0))
        fault("typed value outside 0..1", static_cast<int>(id), v);
    c->set_parameter_normalised(obj, id, in.take<double>());
    const double back = c->get_parameter_normalised(obj, id);
    if (!(back >= 0.0 && back <= 1.0))
        fault("controller value outside 0..1", static_cast<int>(id), back);
    v3_speaker_arrangement arrangement[2] = {in.take<std::uint64_t>(), in.take<std::uint64_t>()};
    p.processor()->set_bus_arrangements(p.processorObject(), arrangement, in.take<std::uint8_t>() % 3,
                                        arrangement + 1, in.take<std::uint8_t>() % 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Buffers buffers;
    static claphost::ClapModule clap;
    static vst3host::Vst3Module vst3;
    static const bool opened = [] {
        std::string error;
        vst3.open(GetPluginFactory());
        return clap.open(&clap_entry, "", error);
    }();
    if (!opened || size == 0)
        return 0;
    ByteReader in(data, size);
    const std::uint8_t kind = in.take<std::uint8_t>();
    const auto strip = (kind & 2) ? pluginhost::Strip::Mono : pluginhost::Strip::Stereo;
    const int channels = pluginhost::channelsOf(strip);
    std::unique_ptr<claphost::ClapInstance> clapInstance;
    std::unique_ptr<vst3host::Vst3Instance> vst3Instance;
    pluginhost::Instance* p = nullptr;
    if (kind & 1) {
        vst3Instance = vst3.create(strip);
        p = vst3Instance.get();
    } else {
        clapInstance = clap.create(strip);
        p = clapInstance.get();
    }
    if (!p)
        fault("no instance", kind, 0.0);
    p->activate(48000.0);

    for (int step = 0; step < 64 && !in.empty(); ++step) {
        const std::uint8_t op = in.take<std::uint8_t>();
        switch (op % 8) {
        case 0: { // a parameter change: any ID (255 is the VST3 bypass), any value, any offset
            const std::uint8_t pick = in.take<std::uint8_t>();
            const std::uint32_t id = pick == 255 ? vst3host::kBypassId : pick;
            p->queue(id, in.take<double>(), in.take<std::uint16_t>());
            break;
        }
        case 1:
            p->flush();
            break;
        case 2:
        case 3: { // a block: frames from -8 to 8192, either size, in place or not
            const std::int32_t frames = blockFrames(in.take<std::uint16_t>());
            const auto n = static_cast<std::uint32_t>(std::max(frames, 0));
            const bool wide = op & 0x10, inPlace = op & 0x20;
            buffers.fillInputs(std::max(frames, 0), finiteSample(in.take<std::uint32_t>()), op & 0x40);
            if (wide) {
                double* src[2] = {buffers.d[0].data(), buffers.d[1].data()};
                double* dst[2] = {buffers.d[2].data(), buffers.d[3].data()};
                p->process(src, channels, inPlace ? src : dst, channels, n);
                checkFinite(inPlace ? src : dst, channels, n);
            } else {
                float* src[2] = {buffers.f[0].data(), buffers.f[1].data()};
                float* dst[2] = {buffers.f[2].data(), buffers.f[3].data()};
                p->process(src, channels, inPlace ? src : dst, channels, n);
                checkFinite(inPlace ? src : dst, channels, n);
            }
            break;
        }
        case 4: { // a new activation at any rate, or none
            const float rate = in.take<float>();
            if (op & 0x10)
                p->deactivate();
            else
                p->activate(static_cast<double>(rate));
            break;
        }
        case 5: { // a state of the next bytes, then the plug-in's own state back
            const std::size_t take = in.take<std::uint8_t>();
            pluginhost::Bytes bytes(in.here(), in.here() + std::min(take, in.remaining()));
            in.skip(take);
            const pluginhost::Bytes before = p->saveState();
            if (!p->loadState(bytes) && p->saveState() != before)
                fault("a refused state changed the values", static_cast<int>(bytes.size()), 0.0);
            const pluginhost::Bytes own = p->saveState();
            if (!p->loadState(own) || p->saveState() != own)
                fault("the state round trip", 0, 0.0);
            break;
        }
        case 6: { // values read back
            for (std::uint32_t id = 0; id < 24; ++id)
                if (const auto v = p->value(id); v && !(*v >= 0.0 && *v <= 1.0))
                    fault("value outside 0..1", static_cast<int>(id), *v);
            break;
        }
        default:
            if (clapInstance)
                clapTexts(*clapInstance, in);
            else
                vst3Texts(*vst3Instance, in);
            break;
        }
        checkState(*p, vst3Instance != nullptr);
    }
    return 0;
}
