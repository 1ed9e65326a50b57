// The host side of VST3 for our test programs: a module's factory, the class IDs a host must
// find (written out here, independently of the plug-in), streams, parameter changes, and one
// strip (its processor and its edit controller) behind the format-neutral view of
// PluginHost.h. Nothing here allocates while a plug-in processes, so the real-time tests can
// drive a plug-in through it too.
#pragma once

#include "PluginHost.h"

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace vst3host {

using pluginhost::Bytes;
using pluginhost::Strip;
using ClassId = std::array<std::uint8_t, 16>;

// Result codes as v3_result (on Windows HRESULTs, some above INT32_MAX as enum values).
constexpr v3_result kOk = V3_OK;
constexpr v3_result kFalse = V3_FALSE;
constexpr auto kNoInterface = static_cast<v3_result>(V3_NO_INTERFACE);
constexpr auto kInvalidArg = static_cast<v3_result>(V3_INVALID_ARG);

// A class ID from its text form, laid out as this platform's hosts compare it (COM order on Windows).
ClassId classId(std::string_view hex);
bool sameId(const std::uint8_t* a, const ClassId& b);

struct ExpectedClass {
    const char* processor;
    const char* controller;
    const char* name;
    const char* subCategories;
};
extern const ExpectedClass kStereoClass;
extern const ExpectedClass kMonoClass;
const ExpectedClass& classOf(Strip s);
constexpr v3_param_id kBypassId = 0x62797073; // 'byps'

std::string utf8(const std::int16_t* s, std::size_t room);
void utf16(std::int16_t* dst, std::size_t room, std::string_view s);

template <class T> T** as(void* p) {
    return static_cast<T**>(p);
}
// Every interface starts with FUnknown's three calls.
template <class T> v3_result query(T** obj, const v3_tuid iid, void** out) {
    return (*reinterpret_cast<v3_funknown**>(obj))->query_interface(obj, iid, out);
}

// A stream over bytes that moves at most `step` bytes a call and fails from `failAt` on.
class MemoryStream {
    struct Table {
        v3_funknown base;
        v3_bstream stream;
    };
    static const Table kTable;
    [[maybe_unused]] const Table* table_ = &kTable; // first: the interface pointer points here
    friend struct StreamCalls;

  public:
    Bytes bytes;
    std::size_t at = 0;
    std::size_t step = 1u << 20;
    std::size_t failAt = static_cast<std::size_t>(-1);

    MemoryStream() = default;
    explicit MemoryStream(Bytes b) : bytes(std::move(b)) {}
    MemoryStream(const MemoryStream&) = delete;
    v3_bstream** stream() { return reinterpret_cast<v3_bstream**>(this); }
};

// The parameter changes of one block: a queue of points per parameter, in the order queued,
// in fixed room.
class ParamChanges {
  public:
    static constexpr std::size_t kQueues = 32, kPoints = 16;
    ParamChanges();
    ParamChanges(const ParamChanges&) = delete;
    ParamChanges& operator=(const ParamChanges&) = delete;

    void add(v3_param_id id, std::int32_t offset, double value);
    void clear() { used_ = 0; }
    // The last point queued for `id`, if any.
    std::optional<std::pair<std::int32_t, double>> last(v3_param_id id) const;
    bool empty() const { return used_ == 0; }
    v3_param_changes** changes() { return reinterpret_cast<v3_param_changes**>(this); }

    struct Queue {
        const v3_param_value_queue_cpp* table;
        v3_param_id id;
        std::size_t count;
        std::array<std::pair<std::int32_t, double>, kPoints> points;
    };

  private:
    [[maybe_unused]] const v3_param_changes_cpp* table_; // first: the interface pointer points here
    std::array<Queue, kQueues> queues_{};
    std::size_t used_ = 0;
    friend struct ChangeCalls;
};

class Vst3Instance final : public pluginhost::Instance {
  public:
    Vst3Instance(v3_component** component, v3_edit_controller** controller);
    ~Vst3Instance() override;
    bool complete() const { return processor_ && controller_; }
    v3_component* component() const { return v3_cpp_obj(component_); }
    v3_component** componentObject() const { return component_; }
    v3_audio_processor* processor() const { return v3_cpp_obj(processor_); }
    v3_audio_processor** processorObject() const { return processor_; }
    v3_edit_controller* controller() const { return v3_cpp_obj(controller_); }
    v3_edit_controller** controllerObject() const { return controller_; }

    bool activate(double rate) override;
    void deactivate() override;
    void queue(std::uint32_t id, double value, std::uint32_t offset) override {
        changes_.add(id, static_cast<std::int32_t>(offset), value);
    }
    // A block of 0 frames with no buses: the changes without audio.
    void flush() override { run<float>(V3_SAMPLE_32, nullptr, 0, nullptr, 0, 0, true); }
    void process(float* const* in, int inChannels, float* const* out, int outChannels,
                 std::uint32_t frames) override {
        run(V3_SAMPLE_32, in, inChannels, out, outChannels, frames, false);
    }
    void process(double* const* in, int inChannels, double* const* out, int outChannels,
                 std::uint32_t frames) override {
        run(V3_SAMPLE_64, in, inChannels, out, outChannels, frames, false);
    }
    std::optional<double> value(std::uint32_t id) override;
    Bytes saveState() override;
    // As hosts restore a session: the component's state, then the same bytes to the controller.
    bool loadState(const Bytes& bytes) override;
    // As a host switches the bypass: on the controller, and as a change in the next block.
    bool setBypass(bool on) override;
    // The bypass as the controller shows it.
    std::optional<bool> bypassShown() override;

    // One block; with `noBuses` the block carries no audio buses at all.
    template <class Sample>
    void run(std::int32_t size, Sample* const* in, int inChannels, Sample* const* out, int outChannels,
             std::uint32_t frames, bool noBuses) {
        v3_audio_bus_buffers inBus{}, outBus{};
        inBus.num_channels = inChannels;
        outBus.num_channels = outChannels;
        if constexpr (sizeof(Sample) == sizeof(float)) {
            inBus.channel_buffers_32 = const_cast<float**>(in);
            outBus.channel_buffers_32 = const_cast<float**>(out);
        } else {
            inBus.channel_buffers_64 = const_cast<double**>(in);
            outBus.channel_buffers_64 = const_cast<double**>(out);
        }
        v3_process_data data{};
        data.process_mode = V3_REALTIME;
        data.symbolic_sample_size = size;
        data.nframes = static_cast<std::int32_t>(frames);
        data.num_input_buses = noBuses ? 0 : 1;
        data.num_output_buses = noBuses ? 0 : 1;
        data.inputs = noBuses ? nullptr : &inBus;
        data.outputs = noBuses ? nullptr : &outBus;
        data.input_params = changes_.empty() ? nullptr : changes_.changes();
        outputChanges.clear();
        data.output_params = outputChanges.changes();
        outBus.channel_silence_bitset = ~std::uint64_t{0}; // the plug-in must say, whatever it was given
        lastResult = processor()->process(processor_, &data);
        lastSilence = outBus.channel_silence_bitset;
        changes_.clear();
    }
    v3_result lastResult = kOk;
    ParamChanges outputChanges;    // what the last block sent back
    std::uint64_t lastSilence = 0; // the output bus's silence flags after the last block

  private:
    v3_component** component_;
    v3_audio_processor** processor_ = nullptr;
    v3_edit_controller** controller_;
    ParamChanges changes_;
    bool active_ = false;
};

// A VST3 module: loaded from a file (module entry, GetPluginFactory), or a factory already in
// this process.
class Vst3Module {
  public:
    Vst3Module() = default;
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    bool load(const std::string& path, std::string& error);
    void open(void* factory) { factory_ = as<v3_plugin_factory>(factory); }
    std::unique_ptr<Vst3Instance> create(Strip s) const;
    v3_plugin_factory** factory() const { return factory_; }
    const pluginhost::Module& module() const { return module_; }

  private:
    pluginhost::Module module_;
    v3_plugin_factory** factory_ = nullptr;
    bool entered_ = false;
};

} // namespace vst3host
