// The VST3 shell: one module holding the stereo strip (StripEngine, 22 controls) and the mono
// strip (MonoStripEngine, 21 controls, no Pan), each as an audio processor and an edit
// controller, the two parts VST3 hosts create and connect. It maps VST3's calls onto the strip
// instance and the parameter table: stable parameter IDs, the VST build's names, labels and
// texts, parameter queues applied before their block, 32- and 64-bit buffers, silence flags, a
// bypass parameter, the meters as read-only parameters sent through the output parameter
// changes, and the 88-byte state as the component state (with the trailer that keeps the
// bypass, see StateChunk.h). The strip asks nothing of the process context.
//
// Each object is a C++ class holding one "face" per interface it implements: a vtable pointer
// (the interface pointer a host holds points at it) and the object it belongs to.
#include "ControlTexts.h"
#include "HostStream.h"
#include "MeterTable.h"
#include "ProductIdentity.h"
#include "StripInstance.h"

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/unit.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#if defined(_WIN32)
#define FERROVOX_VST3_EXPORT __attribute__((dllexport))
#else
#define FERROVOX_VST3_EXPORT __attribute__((visibility("default")))
#endif

namespace ferrovox::vst3 {
namespace {

using plugin::copyText;
using plugin::StripInstance;
using ClassId = std::array<std::uint8_t, 16>;

// Result codes as v3_result: on Windows they are HRESULTs, some of which the enum holds above
// INT32_MAX.
constexpr v3_result kOk = V3_OK;
constexpr v3_result kFalse = V3_FALSE;
constexpr auto kNoInterface = static_cast<v3_result>(V3_NO_INTERFACE);
constexpr auto kInvalidArg = static_cast<v3_result>(V3_INVALID_ARG);
constexpr auto kNoMemory = static_cast<v3_result>(V3_NOMEM);

static_assert(!findStableId(identity::kVst3BypassParamId), "the bypass ID is no control's");

// The class ID's bytes as this platform lays them out: COM's GUID order on Windows (the first
// word and the two halves of the second little-endian), the words big-endian elsewhere.
constexpr ClassId classId(const identity::Vst3ClassId& w) noexcept {
    ClassId id{};
    for (std::size_t i = 0; i < 16; ++i)
        id[i] = static_cast<std::uint8_t>(w[i / 4] >> (24 - 8 * (i % 4)));
#if V3_COM_COMPAT
    for (std::size_t i = 0; i < 4; ++i)
        id[i] = static_cast<std::uint8_t>(w[0] >> (8 * i));
    id[4] = static_cast<std::uint8_t>(w[1] >> 16);
    id[5] = static_cast<std::uint8_t>(w[1] >> 24);
    id[6] = static_cast<std::uint8_t>(w[1]);
    id[7] = static_cast<std::uint8_t>(w[1] >> 8);
#endif
    return id;
}

bool sameId(const std::uint8_t* a, const std::uint8_t* b) noexcept {
    return a && b && std::memcmp(a, b, 16) == 0;
}

void copyText(std::int16_t* dst, std::size_t room, std::string_view src) noexcept {
    const std::size_t n = std::min(src.size(), room - 1);
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = static_cast<std::int16_t>(static_cast<unsigned char>(src[i]));
    dst[n] = 0;
}

// A host's UTF-16 text, up to its terminating zero, as ASCII (anything else as '?'). Typed texts
// reach only the controller, never the audio thread; nothing when there is no text or no memory.
std::optional<std::string> ascii(const std::int16_t* text) noexcept {
    if (!text)
        return std::nullopt;
    std::size_t length = 0;
    while (text[length] != 0)
        ++length;
    try {
        std::string t(length, '?');
        for (std::size_t i = 0; i < length; ++i)
            if (text[i] > 0 && text[i] < 128)
                t[i] = static_cast<char>(text[i]);
        return t;
    } catch (...) {
        return std::nullopt;
    }
}

// Reads a state: the 88-byte chunk and, when the stream holds one, the trailer after it (see
// StateChunk.h). Nothing (size 0) when the stream ends or fails before 88 bytes.
SavedState readState(v3_bstream** stream) noexcept {
    SavedState state;
    if (!stream)
        return state;
    auto* s = v3_cpp_obj(stream);
    state.size =
        plugin::readUpTo(state.bytes.data(), kStateChunkBytes, kMaxStateBytes,
                         [stream, s](std::uint8_t* at, std::size_t left) {
                             std::int32_t n = 0;
                             return s->read(stream, at, static_cast<std::int32_t>(left), &n) == kOk ? n : -1;
                         });
    return state;
}

// Writes the whole state (taken by value: the stream API asks for a non-const buffer).
bool writeState(v3_bstream** stream, SavedState state) noexcept {
    if (!stream)
        return false;
    auto* s = v3_cpp_obj(stream);
    return plugin::transferAll(
        state.bytes.data(), state.size, [stream, s](std::uint8_t* at, std::size_t left) {
            std::int32_t n = 0;
            return s->write(stream, at, static_cast<std::int32_t>(left), &n) == kOk ? n : -1;
        });
}

// What distinguishes the stereo and the mono plug-in.
struct StripClass {
    ClassId processor;
    ClassId controller;
    std::string_view name;
    std::string_view subCategories;
    v3_speaker_arrangement arrangement;
};

constexpr StripClass kStereoClass{classId(identity::kVst3ProcessorClassId),
                                  classId(identity::kVst3ControllerClassId), identity::kProduct,
                                  "Fx|EQ|Dynamics|Stereo", V3_SPEAKER_L | V3_SPEAKER_R};
constexpr StripClass kMonoClass{classId(identity::kVst3MonoProcessorClassId),
                                classId(identity::kVst3MonoControllerClassId), identity::kMonoProduct,
                                "Fx|EQ|Dynamics|Mono", V3_SPEAKER_M};

// One interface of an object: the host's pointer to the interface points here.
template <class Object> struct Face {
    const void* vtable;
    Object* object;
};

// Reference counting and the object behind an interface pointer, shared by every class. Each
// class holds its faces first, so the object starts where its first interface does, then its
// count `refs_`.
template <class Object> class Counted : public plugin::AlignedInstance {
  public:
    static Object& of(void* self) noexcept { return *static_cast<Face<Object>*>(self)->object; }
    static std::uint32_t V3_API ref(void* self) noexcept { return ++of(self).refs_; }
    static std::uint32_t V3_API unref(void* self) noexcept {
        Object& o = of(self);
        const std::uint32_t left = --o.refs_;
        if (left == 0)
            delete &o;
        return left;
    }
    static v3_result V3_API initialize(void*, v3_funknown**) noexcept { return kOk; }
    static v3_result V3_API terminate(void*) noexcept { return kOk; }

    // Creates an object and hands out the interface asked for (or nothing, and the object goes).
    static v3_result create(const v3_tuid iid, void** out) noexcept {
        auto* o = new (std::nothrow) Object;
        if (!o) {
            *out = nullptr;
            return kNoMemory;
        }
        const v3_result r = Object::queryInterface(o->primary(), iid, out);
        unref(o->primary());
        return r;
    }
};

// The audio processor: IComponent and IAudioProcessor on one strip instance.
template <class Engine, const StripClass& C> class Processor : public Counted<Processor<Engine, C>> {
    using Base = Counted<Processor>;
    using Strip = StripInstance<Engine>;
    static constexpr auto kChannels = Strip::kChannels;

  public:
    void* primary() noexcept { return &component_; }

    static v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** out) noexcept {
        if (!out)
            return kInvalidArg;
        Processor& p = Base::of(self);
        if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_base_iid) || sameId(iid, v3_component_iid))
            *out = &p.component_;
        else if (sameId(iid, v3_audio_processor_iid))
            *out = &p.audio_;
        else if (sameId(iid, v3_process_context_requirements_iid))
            *out = &p.contextRequirements_;
        else {
            *out = nullptr;
            return kNoInterface;
        }
        Base::ref(self);
        return kOk;
    }

  private:
    // IComponent

    static v3_result V3_API controllerClassId(void*, v3_tuid id) noexcept {
        if (!id)
            return kInvalidArg;
        std::memcpy(id, C.controller.data(), 16);
        return kOk;
    }
    static v3_result V3_API setIoMode(void*, std::int32_t) noexcept { return kOk; }
    static std::int32_t V3_API busCount(void*, std::int32_t media, std::int32_t direction) noexcept {
        return media == V3_AUDIO && (direction == V3_INPUT || direction == V3_OUTPUT) ? 1 : 0;
    }
    static v3_result V3_API busInfo(void*, std::int32_t media, std::int32_t direction, std::int32_t index,
                                    v3_bus_info* out) noexcept {
        if (media != V3_AUDIO || index != 0 || !out || (direction != V3_INPUT && direction != V3_OUTPUT))
            return kInvalidArg;
        *out = {};
        out->media_type = V3_AUDIO;
        out->direction = direction;
        out->channel_count = kChannels;
        copyText(out->bus_name, 128, direction == V3_INPUT ? "Input" : "Output");
        out->bus_type = V3_MAIN;
        out->flags = V3_DEFAULT_ACTIVE;
        return kOk;
    }
    static v3_result V3_API routingInfo(void*, v3_routing_info*, v3_routing_info*) noexcept { return kFalse; }
    static v3_result V3_API activateBus(void*, std::int32_t media, std::int32_t direction, std::int32_t index,
                                        v3_bool) noexcept {
        const bool ours =
            media == V3_AUDIO && index == 0 && (direction == V3_INPUT || direction == V3_OUTPUT);
        return ours ? kOk : kInvalidArg;
    }
    // Activation starts like a new instance, at the rate of the last processing setup.
    static v3_result V3_API setActive(void* self, v3_bool state) noexcept {
        Processor& p = Base::of(self);
        if (state)
            p.strip_.activate(p.setupRate_);
        else
            p.strip_.deactivate();
        return kOk;
    }
    // The component state is the 88-byte chunk, followed by the trailer when the strip is
    // bypassed; a stream shorter than 88 bytes changes nothing.
    static v3_result V3_API setState(void* self, v3_bstream** stream) noexcept {
        Processor& p = Base::of(self);
        const SavedState state = readState(stream);
        if (!p.strip_.loadState(state.data(), state.size))
            return kFalse;
        p.bypass_.store(decodeStateExtras(state.data(), state.size).bypassed, std::memory_order_relaxed);
        return kOk;
    }
    static v3_result V3_API getState(void* self, v3_bstream** stream) noexcept {
        Processor& p = Base::of(self);
        const StateExtras extras{p.bypass_.load(std::memory_order_relaxed)};
        return writeState(stream, p.strip_.saveState(extras)) ? kOk : kFalse;
    }

    // IAudioProcessor

    // One input bus and one output bus, both of the strip's own arrangement.
    static v3_result V3_API setBusArrangements(void*, v3_speaker_arrangement* inputs, std::int32_t numInputs,
                                               v3_speaker_arrangement* outputs,
                                               std::int32_t numOutputs) noexcept {
        const bool ours = inputs && outputs && numInputs == 1 && numOutputs == 1 &&
                          inputs[0] == C.arrangement && outputs[0] == C.arrangement;
        return ours ? kOk : kFalse;
    }
    static v3_result V3_API busArrangement(void*, std::int32_t direction, std::int32_t index,
                                           v3_speaker_arrangement* out) noexcept {
        if (index != 0 || !out || (direction != V3_INPUT && direction != V3_OUTPUT))
            return kInvalidArg;
        *out = C.arrangement;
        return kOk;
    }
    static v3_result V3_API canProcessSampleSize(void*, std::int32_t size) noexcept {
        return size == V3_SAMPLE_32 || size == V3_SAMPLE_64 ? kOk : kFalse;
    }
    static std::uint32_t V3_API latencySamples(void*) noexcept { return 0; }
    // A rate that is not positive and finite is refused; the last one taken stays.
    static v3_result V3_API setupProcessing(void* self, v3_process_setup* setup) noexcept {
        if (!setup || !isUsableSampleRate(setup->sample_rate))
            return kInvalidArg;
        Base::of(self).setupRate_ = setup->sample_rate;
        return kOk;
    }
    static v3_result V3_API setProcessing(void*, v3_bool) noexcept { return kOk; }
    static std::uint32_t V3_API tailSamples(void*) noexcept { return 0; }

    // IProcessContextRequirements: the strip reads nothing from the process context.
    static std::uint32_t V3_API contextRequirements(void*) noexcept { return 0; }

    // Every queued point in order, before the block: each control keeps its last value.
    void applyChanges(v3_param_changes** changes) noexcept {
        if (!changes)
            return;
        auto* c = v3_cpp_obj(changes);
        const std::int32_t count = c->get_param_count(changes);
        for (std::int32_t i = 0; i < count; ++i) {
            v3_param_value_queue** queue = c->get_param_data(changes, i);
            if (!queue)
                continue;
            auto* q = v3_cpp_obj(queue);
            const v3_param_id id = q->get_param_id(queue);
            const auto control = Strip::control(id);
            const std::int32_t points = q->get_point_count(queue);
            for (std::int32_t k = 0; k < points; ++k) {
                std::int32_t offset = 0;
                double value = 0.0;
                if (q->get_point(queue, k, &offset, &value) != kOk)
                    continue;
                if (control)
                    strip_.setFromHost(*control, value);
                else if (id == identity::kVst3BypassParamId && value == value)
                    bypass_.store(value >= 0.5, std::memory_order_relaxed);
            }
        }
    }

    template <class Sample> static Sample** channels(v3_audio_bus_buffers* bus) noexcept {
        if constexpr (sizeof(Sample) == sizeof(float))
            return bus->channel_buffers_32;
        else
            return bus->channel_buffers_64;
    }

    template <class Sample> void run(v3_process_data& data, std::uint32_t frames) noexcept {
        v3_audio_bus_buffers* in = data.num_input_buses >= 1 ? data.inputs : nullptr;
        v3_audio_bus_buffers* out = data.num_output_buses >= 1 ? data.outputs : nullptr;
        if (in && out && in->num_channels == kChannels && out->num_channels == kChannels) {
            const bool bypassed = bypass_.load(std::memory_order_relaxed);
            if (bypassed)
                strip_.passThrough(channels<Sample>(in), channels<Sample>(out), frames);
            else
                strip_.process(channels<Sample>(in), channels<Sample>(out), frames);
            out->channel_silence_bitset = silentChannels(channels<Sample>(out), kChannels, frames);
            if (data.output_params)
                sendMeters(data.output_params, bypassed ? 0.0 : strip_.readings().gainReductionDb,
                           peakDb(channels<Sample>(out), kChannels, frames), frames);
            return;
        }
        // No usable pair of buses: every output channel there is gets silence.
        for (std::int32_t b = 0; data.outputs && b < data.num_output_buses; ++b) {
            v3_audio_bus_buffers& o = data.outputs[b];
            const auto count = static_cast<std::uint32_t>(std::max(o.num_channels, 0));
            Strip::silence(channels<Sample>(&o), count, frames);
            o.channel_silence_bitset = silentChannels(channels<Sample>(&o), count, frames);
        }
    }

    // The meters as output parameter changes at the block's last frame, normalised over their
    // ranges; a host without room for them gets none.
    static void sendMeters(v3_param_changes** changes, double reductionDb, double peak,
                           std::uint32_t frames) noexcept {
        auto* c = v3_cpp_obj(changes);
        for (const MeterInfo& m : kMeters) {
            v3_param_id id = m.vst3Id;
            std::int32_t index = 0;
            v3_param_value_queue** queue = c->add_param_data(changes, &id, &index);
            if (!queue)
                continue;
            std::int32_t point = 0;
            v3_cpp_obj(queue)->add_point(
                queue, static_cast<std::int32_t>(frames - 1),
                meterNormalised(m, m.meter == Meter::GainReduction ? reductionDb : peak), &point);
        }
    }

    // The silence flags of an output bus: a channel's bit is set only when every sample of the
    // block is exactly zero (the dither's faint noise is not silence).
    template <class Sample>
    static std::uint64_t silentChannels(Sample* const* out, std::uint32_t count,
                                        std::uint32_t frames) noexcept {
        std::uint64_t flags = 0;
        for (std::uint32_t c = 0; out && c < count && c < 64; ++c) {
            const Sample* o = out[c];
            if (o && std::all_of(o, o + frames, [](Sample x) { return x == Sample(0); }))
                flags |= std::uint64_t{1} << c;
        }
        return flags;
    }

    static v3_result V3_API process(void* self, v3_process_data* data) noexcept {
        if (!data)
            return kInvalidArg;
        Processor& p = Base::of(self);
        p.applyChanges(data->input_params);
        if (data->nframes <= 0)
            return kOk; // a parameter flush
        const auto frames = static_cast<std::uint32_t>(data->nframes);
        if (data->symbolic_sample_size == V3_SAMPLE_64)
            p.run<double>(*data, frames);
        else if (data->symbolic_sample_size == V3_SAMPLE_32)
            p.run<float>(*data, frames);
        else
            return kInvalidArg;
        return kOk;
    }

    static constexpr v3_component_cpp kComponent{{queryInterface, Base::ref, Base::unref},
                                                 {Base::initialize, Base::terminate},
                                                 {controllerClassId, setIoMode, busCount, busInfo,
                                                  routingInfo, activateBus, setActive, setState, getState}};
    static constexpr v3_audio_processor_cpp kAudioProcessor{
        {queryInterface, Base::ref, Base::unref},
        {setBusArrangements, busArrangement, canProcessSampleSize, latencySamples, setupProcessing,
         setProcessing, process, tailSamples}};
    static constexpr v3_process_context_requirements_cpp kContextRequirements{
        {queryInterface, Base::ref, Base::unref}, {contextRequirements}};

    friend Base;
    Face<Processor> component_{&kComponent, this};
    Face<Processor> audio_{&kAudioProcessor, this};
    Face<Processor> contextRequirements_{&kContextRequirements, this};
    std::atomic<std::uint32_t> refs_{1};
    Strip strip_;
    double setupRate_ = kDefaultSampleRate;
    std::atomic<bool> bypass_{false}; // set by the audio thread and by a loaded state
};

// The edit controller: what the host shows. It keeps its own copy of the values, set by the
// host and by the component state the host hands over.
template <class Engine, const StripClass& C> class Controller : public Counted<Controller<Engine, C>> {
    using Base = Counted<Controller>;
    using Strip = StripInstance<Engine>;
    static constexpr auto kControls = static_cast<std::int32_t>(Strip::controls().size());

  public:
    void* primary() noexcept { return &controller_; }

    static v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** out) noexcept {
        if (!out)
            return kInvalidArg;
        Controller& c = Base::of(self);
        if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_base_iid) ||
            sameId(iid, v3_edit_controller_iid))
            *out = &c.controller_;
        else if (sameId(iid, v3_unit_information_iid))
            *out = &c.units_;
        else {
            *out = nullptr;
            return kNoInterface;
        }
        Base::ref(self);
        return kOk;
    }

  private:
    // The processor's state: the values, and the bypass from the trailer (off without one).
    static v3_result V3_API setComponentState(void* self, v3_bstream** stream) noexcept {
        Controller& c = Base::of(self);
        const SavedState state = readState(stream);
        if (!loadStateChunk(state.data(), state.size, c.values_))
            return kFalse;
        c.bypass_.store(decodeStateExtras(state.data(), state.size).bypassed, std::memory_order_relaxed);
        return kOk;
    }
    // The controller has no state of its own.
    static v3_result V3_API setState(void*, v3_bstream**) noexcept { return kOk; }
    static v3_result V3_API getState(void*, v3_bstream**) noexcept { return kOk; }

    static constexpr auto kMeterCount = static_cast<std::int32_t>(kMeters.size());
    static std::int32_t V3_API parameterCount(void*) noexcept { return kControls + 1 + kMeterCount; }

    static const MeterInfo* meterOf(v3_param_id id) noexcept {
        for (const MeterInfo& m : kMeters)
            if (m.vst3Id == id)
                return &m;
        return nullptr;
    }

    // The controls in host order, then the bypass, then the meters: read-only, never automated,
    // not in the state.
    static v3_result V3_API parameterInfo(void*, std::int32_t index, v3_param_info* out) noexcept {
        if (!out || index < 0 || index > kControls + kMeterCount)
            return kInvalidArg;
        *out = {};
        if (index > kControls) {
            const MeterInfo& m = kMeters[static_cast<std::size_t>(index - kControls - 1)];
            out->param_id = m.vst3Id;
            copyText(out->title, 128, m.name);
            copyText(out->short_title, 128, m.name);
            copyText(out->units, 128, "dB");
            out->default_normalised_value =
                meterNormalised(m, m.meter == Meter::GainReduction ? 0.0 : -HUGE_VAL);
            out->flags = V3_PARAM_READ_ONLY;
            return kOk;
        }
        if (index == kControls) {
            out->param_id = identity::kVst3BypassParamId;
            copyText(out->title, 128, "Bypass");
            copyText(out->short_title, 128, "Bypass");
            out->step_count = 1;
            out->flags = V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_BYPASS;
            return kOk;
        }
        const ParameterInfo& pi = info(Strip::controls()[static_cast<std::size_t>(index)]);
        out->param_id = pi.stableId;
        copyText(out->title, 128, pi.name);
        copyText(out->short_title, 128, pi.name);
        copyText(out->units, 128, pi.label);
        // No control is a pure switch: the modes blend continuously, so none is stepped.
        out->step_count = 0;
        out->default_normalised_value = static_cast<double>(pi.defaultValue);
        out->unit_id = static_cast<std::int32_t>(pi.group);
        out->flags = V3_PARAM_CAN_AUTOMATE;
        return kOk;
    }

    static v3_result V3_API stringForValue(void*, v3_param_id id, double value, v3_str_128 out) noexcept {
        if (!out)
            return kInvalidArg;
        if (id == identity::kVst3BypassParamId) {
            copyText(out, 128, value >= 0.5 ? "On" : "Off");
            return kOk;
        }
        if (const MeterInfo* m = meterOf(id)) {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", meterDb(*m, value));
            copyText(out, 128, text);
            return kOk;
        }
        const auto control = Strip::control(id);
        const auto text = control ? plugin::displayText(value) : std::nullopt;
        if (!text)
            return kInvalidArg;
        copyText(out, 128, text->view());
        return kOk;
    }
    // The whole text is read, however long, by the same rules as the CLAP shell's.
    static v3_result V3_API valueForString(void*, v3_param_id id, std::int16_t* input, double* out) noexcept {
        if (!out)
            return kInvalidArg;
        const auto control = Strip::control(id);
        const MeterInfo* meter = meterOf(id);
        if (!control && !meter && id != identity::kVst3BypassParamId)
            return kFalse;
        const std::optional<std::string> text = ascii(input);
        if (!text)
            return kFalse;
        if (meter) {
            char* end = nullptr;
            const double db = std::strtod(text->c_str(), &end);
            if (end == text->c_str())
                return kFalse;
            *out = meterNormalised(*meter, db);
            return kOk;
        }
        if (!control) {
            const auto on = plugin::parseSwitchText(*text);
            if (!on)
                return kFalse;
            *out = *on ? 1.0 : 0.0;
            return kOk;
        }
        const auto v = plugin::parseTypedValue(*control, *text);
        if (!v)
            return kFalse;
        *out = static_cast<double>(*v);
        return kOk;
    }
    // The controls' plain values are their normalised values, held to 0..1 (-0 as +0) with NaN
    // as the default; the bypass is 0 or 1.
    static double inRange(v3_param_id id, double value) noexcept {
        if (id == identity::kVst3BypassParamId)
            return value >= 0.5 ? 1.0 : 0.0;
        if (meterOf(id))
            return value == value ? std::clamp(value, 0.0, 1.0) : 0.0;
        const auto control = Strip::control(id);
        const float fallback = control ? info(*control).defaultValue : 0.0f;
        if (value != value)
            return static_cast<double>(fallback);
        return value <= 0.0 ? 0.0 : std::min(value, 1.0);
    }
    // A meter's plain value is its reading in dB.
    static double V3_API toPlain(void*, v3_param_id id, double value) noexcept {
        const MeterInfo* m = meterOf(id);
        return m ? meterDb(*m, inRange(id, value)) : inRange(id, value);
    }
    static double V3_API toNormalised(void*, v3_param_id id, double value) noexcept {
        const MeterInfo* m = meterOf(id);
        return m ? meterNormalised(*m, value) : inRange(id, value);
    }
    static double V3_API normalised(void* self, v3_param_id id) noexcept {
        Controller& c = Base::of(self);
        if (id == identity::kVst3BypassParamId)
            return c.bypass_.load(std::memory_order_relaxed) ? 1.0 : 0.0;
        for (std::size_t m = 0; m < kMeters.size(); ++m)
            if (kMeters[m].vst3Id == id)
                return c.meters_[m].load(std::memory_order_relaxed);
        const auto control = Strip::control(id);
        return control ? static_cast<double>(c.values_.get(*control)) : 0.0;
    }
    static v3_result V3_API setNormalised(void* self, v3_param_id id, double value) noexcept {
        Controller& c = Base::of(self);
        if (id == identity::kVst3BypassParamId) {
            if (value == value)
                c.bypass_.store(value >= 0.5, std::memory_order_relaxed);
            return kOk;
        }
        // The host passes on what the processor sent.
        for (std::size_t m = 0; m < kMeters.size(); ++m)
            if (kMeters[m].vst3Id == id) {
                c.meters_[m].store(inRange(id, value), std::memory_order_relaxed);
                return kOk;
            }
        const auto control = Strip::control(id);
        if (!control)
            return kInvalidArg;
        c.values_.set(*control, sanitizeHostValue(c.values_.get(*control), static_cast<float>(value)));
        return kOk;
    }
    static v3_result V3_API setComponentHandler(void*, v3_component_handler**) noexcept { return kOk; }
    static v3_plugin_view** V3_API createView(void*, const char*) noexcept { return nullptr; }

    // IUnitInfo: the controls grouped by the part of the strip they belong to, one unit each
    // below the root (the strip as a whole, which also holds the bypass); unit ID and index are
    // the group's number. No programs.
    static constexpr auto kUnits = static_cast<std::int32_t>(kControlGroupNames.size());
    static std::int32_t V3_API unitCount(void*) noexcept { return kUnits; }
    static v3_result V3_API unitInfo(void*, std::int32_t index, v3_unit_info* out) noexcept {
        if (!out || index < 0 || index >= kUnits)
            return kInvalidArg;
        *out = {};
        out->id = index;
        out->parent_unit_id = index == 0 ? -1 : 0;
        copyText(out->name, 128, kControlGroupNames[static_cast<std::size_t>(index)]);
        out->program_list_id = -1;
        return kOk;
    }
    static std::int32_t V3_API programListCount(void*) noexcept { return 0; }
    static v3_result V3_API programListInfo(void*, std::int32_t, v3_program_list_info*) noexcept {
        return kInvalidArg;
    }
    static v3_result V3_API programName(void*, std::int32_t, std::int32_t, v3_str_128) noexcept {
        return kInvalidArg;
    }
    static v3_result V3_API programInfo(void*, std::int32_t, std::int32_t, const char*, v3_str_128) noexcept {
        return kInvalidArg;
    }
    static v3_result V3_API hasPitchNames(void*, std::int32_t, std::int32_t) noexcept { return kFalse; }
    static v3_result V3_API pitchName(void*, std::int32_t, std::int32_t, std::int16_t, v3_str_128) noexcept {
        return kFalse;
    }
    static std::int32_t V3_API selectedUnit(void* self) noexcept {
        return Base::of(self).selectedUnit_.load(std::memory_order_relaxed);
    }
    static v3_result V3_API selectUnit(void* self, std::int32_t id) noexcept {
        if (id < 0 || id >= kUnits)
            return kInvalidArg;
        Base::of(self).selectedUnit_.store(id, std::memory_order_relaxed);
        return kOk;
    }
    static v3_result V3_API unitByBus(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                      std::int32_t*) noexcept {
        return kFalse;
    }
    static v3_result V3_API unitProgramData(void*, std::int32_t, std::int32_t, v3_bstream**) noexcept {
        return kFalse;
    }

    static constexpr v3_edit_controller_cpp kEditController{
        {queryInterface, Base::ref, Base::unref},
        {Base::initialize, Base::terminate},
        {setComponentState, setState, getState, parameterCount, parameterInfo, stringForValue, valueForString,
         toPlain, toNormalised, normalised, setNormalised, setComponentHandler, createView}};
    static constexpr v3_unit_information_cpp kUnitInformation{
        {queryInterface, Base::ref, Base::unref},
        {unitCount, unitInfo, programListCount, programListInfo, programName, programInfo, hasPitchNames,
         pitchName, selectedUnit, selectUnit, unitByBus, unitProgramData}};

    friend Base;
    Face<Controller> controller_{&kEditController, this};
    Face<Controller> units_{&kUnitInformation, this};
    std::atomic<std::uint32_t> refs_{1};
    ParameterSet values_;
    std::atomic<bool> bypass_{false};
    std::array<std::atomic<double>, kMeters.size()> meters_{}; // normalised, as the host passed them on
    std::atomic<std::int32_t> selectedUnit_{0};
};

// The module's factory: one static object with four classes.

struct ClassEntry {
    const StripClass& strip;
    bool controller;
    const ClassId& id() const noexcept { return controller ? strip.controller : strip.processor; }
};
constexpr std::array<ClassEntry, 4> kClasses{{
    {kStereoClass, false},
    {kStereoClass, true},
    {kMonoClass, false},
    {kMonoClass, true},
}};

constexpr std::string_view kProcessorCategory = "Audio Module Class";
constexpr std::string_view kControllerCategory = "Component Controller Class";
constexpr std::string_view kSdkVersion = "VST 3.7";

const ClassEntry* classAt(std::int32_t index) noexcept {
    return index >= 0 && index < static_cast<std::int32_t>(kClasses.size())
               ? &kClasses[static_cast<std::size_t>(index)]
               : nullptr;
}

v3_result V3_API factoryQueryInterface(void* self, const v3_tuid iid, void** out) noexcept {
    if (!out)
        return kInvalidArg;
    if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_factory_iid) ||
        sameId(iid, v3_plugin_factory_2_iid) || sameId(iid, v3_plugin_factory_3_iid)) {
        *out = self;
        return kOk;
    }
    *out = nullptr;
    return kNoInterface;
}
// The factory is static: counting references changes nothing.
std::uint32_t V3_API factoryRef(void*) noexcept {
    return 1;
}

v3_result V3_API factoryInfo(void*, v3_factory_info* out) noexcept {
    if (!out)
        return kInvalidArg;
    *out = {};
    copyText(out->vendor, sizeof out->vendor, identity::kVendor);
    copyText(out->url, sizeof out->url, identity::kVendorUrl);
    copyText(out->email, sizeof out->email, "");
    out->flags = 0x10; // texts are Unicode
    return kOk;
}

std::int32_t V3_API classCount(void*) noexcept {
    return static_cast<std::int32_t>(kClasses.size());
}

// The three generations of class info: each adds fields to the one before (the third in UTF-16).
template <class Info> v3_result fillClassInfo(std::int32_t index, Info* out) noexcept {
    const ClassEntry* c = classAt(index);
    if (!c || !out)
        return kInvalidArg;
    *out = {};
    std::memcpy(out->class_id, c->id().data(), 16);
    out->cardinality = 0x7FFFFFFF;
    copyText(out->category, sizeof out->category, c->controller ? kControllerCategory : kProcessorCategory);
    copyText(out->name, std::size(out->name), c->strip.name);
    if constexpr (!std::is_same_v<Info, v3_class_info>) {
        copyText(out->sub_categories, sizeof out->sub_categories,
                 c->controller ? "" : c->strip.subCategories);
        copyText(out->vendor, std::size(out->vendor), identity::kVendor);
        copyText(out->version, std::size(out->version), identity::kVersion);
        copyText(out->sdk_version, std::size(out->sdk_version), kSdkVersion);
    }
    return kOk;
}

v3_result V3_API classInfo(void*, std::int32_t index, v3_class_info* out) noexcept {
    return fillClassInfo(index, out);
}
v3_result V3_API classInfo2(void*, std::int32_t index, v3_class_info_2* out) noexcept {
    return fillClassInfo(index, out);
}
v3_result V3_API classInfoUtf16(void*, std::int32_t index, v3_class_info_3* out) noexcept {
    return fillClassInfo(index, out);
}

v3_result V3_API setHostContext(void*, v3_funknown**) noexcept {
    return kOk;
}

v3_result V3_API createInstance(void*, const v3_tuid classId, const v3_tuid iid, void** out) noexcept {
    if (!out)
        return kInvalidArg;
    *out = nullptr;
    if (sameId(classId, kStereoClass.processor.data()))
        return Processor<StripEngine, kStereoClass>::create(iid, out);
    if (sameId(classId, kStereoClass.controller.data()))
        return Controller<StripEngine, kStereoClass>::create(iid, out);
    if (sameId(classId, kMonoClass.processor.data()))
        return Processor<MonoStripEngine, kMonoClass>::create(iid, out);
    if (sameId(classId, kMonoClass.controller.data()))
        return Controller<MonoStripEngine, kMonoClass>::create(iid, out);
    return kNoInterface;
}

constexpr v3_plugin_factory_cpp kFactoryTable{{factoryQueryInterface, factoryRef, factoryRef},
                                              {factoryInfo, classCount, classInfo, createInstance},
                                              {classInfo2},
                                              {classInfoUtf16, setHostContext}};
struct FactoryObject {
    const v3_plugin_factory_cpp* vtable;
};
FactoryObject gFactory{&kFactoryTable};

} // namespace
} // namespace ferrovox::vst3

extern "C" {

FERROVOX_VST3_EXPORT void* V3_API GetPluginFactory() {
    return &ferrovox::vst3::gFactory;
}

#if defined(_WIN32)
FERROVOX_VST3_EXPORT bool InitDll() {
    return true;
}
FERROVOX_VST3_EXPORT bool ExitDll() {
    return true;
}
#else
FERROVOX_VST3_EXPORT bool ModuleEntry(void*) {
    return true;
}
FERROVOX_VST3_EXPORT bool ModuleExit() {
    return true;
}
#endif
}
