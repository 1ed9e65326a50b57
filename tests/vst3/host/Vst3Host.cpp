// ferrovox-vst3host <Ferrovox.vst3 module> <check> <stereo|mono> [arguments]
// A VST3 host of our own: loads the module as hosts do (the module entry, GetPluginFactory),
// creates a strip's processor and its edit controller, drives them through their VST3 calls,
// and runs the shared checks (PluginHost.h) and the VST3-only ones: factory and classes,
// controller parameters and texts, buses and arrangements, the bypass, state streams. Prints
// what it found and exits 0 when every expectation holds.
#include "PluginHost.h"

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

using namespace pluginhost;
using ClassId = std::array<std::uint8_t, 16>;

// Result codes as v3_result (on Windows HRESULTs, some above INT32_MAX as enum values).
constexpr v3_result kOk = V3_OK;
constexpr v3_result kFalse = V3_FALSE;
constexpr auto kNoInterface = static_cast<v3_result>(V3_NO_INTERFACE);
constexpr auto kInvalidArg = static_cast<v3_result>(V3_INVALID_ARG);

// A class ID from its text form, laid out as this platform's hosts compare it (COM order on Windows).
ClassId classId(std::string_view hex) {
    ClassId id{};
    for (std::size_t i = 0; i < 16; ++i)
        id[i] = static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(2 * i, 2)), nullptr, 16));
#if V3_COM_COMPAT
    std::reverse(id.begin(), id.begin() + 4);
    std::reverse(id.begin() + 4, id.begin() + 6);
    std::reverse(id.begin() + 6, id.begin() + 8);
#endif
    return id;
}

struct ExpectedClass {
    const char* processor;
    const char* controller;
    const char* name;
    const char* subCategories;
};
const ExpectedClass kStereoClass{"6291964CA6CD3E48EFBCBA3BE9287FDB", "6714F3C293CAF3D26354CB6EC79DFF2C",
                                 "Ferrovox", "Fx|EQ|Dynamics|Stereo"};
const ExpectedClass kMonoClass{"F6187CE62C85C5B154ED5149FFDC653E", "09095BC04A2F7A912FC1E843C88E4E0A",
                               "Ferrovox Mono", "Fx|EQ|Dynamics|Mono"};
const ExpectedClass& classOf(Strip s) {
    return s == Strip::Stereo ? kStereoClass : kMonoClass;
}
constexpr v3_param_id kBypassId = 0x62797073; // 'byps'

bool sameId(const std::uint8_t* a, const ClassId& b) {
    return std::memcmp(a, b.data(), 16) == 0;
}

std::string utf8(const std::int16_t* s, std::size_t room) {
    std::string out;
    for (std::size_t i = 0; i < room && s[i]; ++i)
        out += static_cast<char>(s[i]);
    return out;
}
void utf16(std::int16_t* dst, std::size_t room, std::string_view s) {
    std::size_t i = 0;
    for (; i < s.size() && i + 1 < room; ++i)
        dst[i] = static_cast<std::int16_t>(s[i]);
    dst[i] = 0;
}

// Host-side objects live as long as the host holds them: counting references does nothing.
v3_result V3_API noInterface(void*, const v3_tuid, void** out) {
    *out = nullptr;
    return kNoInterface;
}
std::uint32_t V3_API fixedCount(void*) {
    return 1;
}

// A stream over a byte vector that moves at most `step` bytes a call and fails from `failAt` on.
struct MemoryStream {
    struct Table {
        v3_funknown base;
        v3_bstream stream;
    };
    const Table* table = &kTable;
    Bytes bytes;
    std::size_t at = 0;
    std::size_t step = 1u << 20;
    std::size_t failAt = static_cast<std::size_t>(-1);

    MemoryStream() = default;
    explicit MemoryStream(Bytes b) : bytes(std::move(b)) {}
    v3_bstream** stream() { return reinterpret_cast<v3_bstream**>(this); }

    static MemoryStream& of(void* self) { return *static_cast<MemoryStream*>(self); }
    static v3_result V3_API read(void* self, void* buffer, std::int32_t size, std::int32_t* done) {
        MemoryStream& s = of(self);
        if (s.at >= s.failAt)
            return kFalse;
        const auto n = std::min({static_cast<std::size_t>(std::max(size, 0)), s.step, s.bytes.size() - s.at});
        std::memcpy(buffer, s.bytes.data() + s.at, n);
        s.at += n;
        if (done)
            *done = static_cast<std::int32_t>(n);
        return kOk;
    }
    static v3_result V3_API write(void* self, void* buffer, std::int32_t size, std::int32_t* done) {
        MemoryStream& s = of(self);
        if (s.bytes.size() >= s.failAt)
            return kFalse;
        const auto n = std::min(static_cast<std::size_t>(std::max(size, 0)), s.step);
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        s.bytes.insert(s.bytes.end(), b, b + n);
        if (done)
            *done = static_cast<std::int32_t>(n);
        return kOk;
    }
    static v3_result V3_API seek(void* self, std::int64_t pos, std::int32_t mode, std::int64_t* result) {
        MemoryStream& s = of(self);
        const std::int64_t base = mode == V3_SEEK_SET   ? 0
                                  : mode == V3_SEEK_CUR ? static_cast<std::int64_t>(s.at)
                                                        : static_cast<std::int64_t>(s.bytes.size());
        const std::int64_t to =
            std::clamp<std::int64_t>(base + pos, 0, static_cast<std::int64_t>(s.bytes.size()));
        s.at = static_cast<std::size_t>(to);
        if (result)
            *result = to;
        return kOk;
    }
    static v3_result V3_API tell(void* self, std::int64_t* pos) {
        if (pos)
            *pos = static_cast<std::int64_t>(of(self).at);
        return kOk;
    }
    static constexpr Table kTable{{noInterface, fixedCount, fixedCount}, {read, write, seek, tell}};
};

// The parameter changes of one block: a queue of points per parameter, in the order queued.
class ParamChanges {
  public:
    ParamChanges() = default;
    ParamChanges(const ParamChanges&) = delete;
    ParamChanges& operator=(const ParamChanges&) = delete;

    void add(v3_param_id id, std::int32_t offset, double value) {
        auto it = std::find_if(queues_.begin(), queues_.end(), [&](const Queue& q) { return q.id == id; });
        if (it == queues_.end()) {
            queues_.push_back(Queue{&kQueueTable, id, {}});
            it = queues_.end() - 1;
        }
        it->points.push_back({offset, value});
    }
    void clear() { queues_.clear(); }
    bool empty() const { return queues_.empty(); }
    v3_param_changes** changes() { return reinterpret_cast<v3_param_changes**>(this); }

  private:
    struct Queue {
        const v3_param_value_queue_cpp* table;
        v3_param_id id;
        std::vector<std::pair<std::int32_t, double>> points;
    };
    static Queue& queue(void* self) { return *static_cast<Queue*>(self); }
    static v3_param_id V3_API queueId(void* self) { return queue(self).id; }
    static std::int32_t V3_API pointCount(void* self) {
        return static_cast<std::int32_t>(queue(self).points.size());
    }
    static v3_result V3_API point(void* self, std::int32_t i, std::int32_t* offset, double* value) {
        const Queue& q = queue(self);
        if (i < 0 || static_cast<std::size_t>(i) >= q.points.size())
            return kInvalidArg;
        *offset = q.points[static_cast<std::size_t>(i)].first;
        *value = q.points[static_cast<std::size_t>(i)].second;
        return kOk;
    }
    static v3_result V3_API addPoint(void*, std::int32_t, double, std::int32_t*) { return kFalse; }

    static ParamChanges& of(void* self) { return *static_cast<ParamChanges*>(self); }
    static std::int32_t V3_API count(void* self) {
        return static_cast<std::int32_t>(of(self).queues_.size());
    }
    static v3_param_value_queue** V3_API data(void* self, std::int32_t i) {
        auto& q = of(self).queues_;
        if (i < 0 || static_cast<std::size_t>(i) >= q.size())
            return nullptr;
        return reinterpret_cast<v3_param_value_queue**>(&q[static_cast<std::size_t>(i)]);
    }
    static v3_param_value_queue** V3_API addData(void*, v3_param_id*, std::int32_t*) { return nullptr; }

    static constexpr v3_param_value_queue_cpp kQueueTable{{noInterface, fixedCount, fixedCount},
                                                          {queueId, pointCount, point, addPoint}};
    static constexpr v3_param_changes_cpp kTable{{noInterface, fixedCount, fixedCount},
                                                 {count, data, addData}};

    const v3_param_changes_cpp* table_ = &kTable;
    std::vector<Queue> queues_;
};

template <class T> T** as(void* p) {
    return static_cast<T**>(p);
}

// Every interface starts with FUnknown's three calls.
template <class T> v3_funknown* unknown(T** obj) {
    return *reinterpret_cast<v3_funknown**>(obj);
}
template <class T> v3_result query(T** obj, const v3_tuid iid, void** out) {
    return unknown(obj)->query_interface(obj, iid, out);
}

// One strip: its processor (component and audio processor) and its edit controller.
class Vst3Instance final : public Instance {
  public:
    Vst3Instance(v3_component** component, v3_edit_controller** controller)
        : component_(component), controller_(controller) {
        void* p = nullptr;
        if (query(component_, v3_audio_processor_iid, &p) == kOk)
            processor_ = as<v3_audio_processor>(p);
        v3_cpp_obj_initialize(component_, nullptr);
        if (controller_)
            v3_cpp_obj_initialize(controller_, nullptr);
    }
    ~Vst3Instance() override {
        deactivate();
        if (controller_) {
            v3_cpp_obj_terminate(controller_);
            v3_cpp_obj_unref(controller_);
        }
        if (processor_)
            v3_cpp_obj_unref(processor_);
        v3_cpp_obj_terminate(component_);
        v3_cpp_obj_unref(component_);
    }
    bool complete() const { return processor_ && controller_; }
    v3_component* component() const { return v3_cpp_obj(component_); }
    v3_component** componentObject() const { return component_; }
    v3_audio_processor* processor() const { return v3_cpp_obj(processor_); }
    v3_audio_processor** processorObject() const { return processor_; }
    v3_edit_controller* controller() const { return v3_cpp_obj(controller_); }
    v3_edit_controller** controllerObject() const { return controller_; }

    bool activate(double rate) override {
        deactivate();
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, 8192, rate};
        if (processor()->setup_processing(processor_, &setup) != kOk)
            return false;
        active_ = component()->set_active(component_, 1) == kOk;
        if (active_)
            processor()->set_processing(processor_, 1);
        return active_;
    }
    void deactivate() override {
        if (!active_)
            return;
        processor()->set_processing(processor_, 0);
        component()->set_active(component_, 0);
        active_ = false;
    }
    void queue(std::uint32_t id, double value, std::uint32_t offset) override {
        changes_.add(id, static_cast<std::int32_t>(offset), value);
    }
    void flush() override { run<float>(V3_SAMPLE_32, nullptr, 0, nullptr, 0, 0, true); }
    void process(float* const* in, int inChannels, float* const* out, int outChannels,
                 std::uint32_t frames) override {
        run(V3_SAMPLE_32, in, inChannels, out, outChannels, frames, false);
    }
    void process(double* const* in, int inChannels, double* const* out, int outChannels,
                 std::uint32_t frames) override {
        run(V3_SAMPLE_64, in, inChannels, out, outChannels, frames, false);
    }
    std::optional<double> value(std::uint32_t id) override {
        const Bytes state = saveState();
        for (const auto& c : kControls)
            if (c.id == id && state.size() == kStateBytes)
                return static_cast<double>(chunkValue(state, c.index));
        return std::nullopt;
    }
    Bytes saveState() override {
        MemoryStream s;
        return component()->get_state(component_, s.stream()) == kOk ? s.bytes : Bytes{};
    }
    // As hosts restore a session: the component's state, then the same bytes to the controller.
    bool loadState(const Bytes& bytes) override {
        MemoryStream s(bytes);
        const bool loaded = component()->set_state(component_, s.stream()) == kOk;
        MemoryStream again(bytes);
        controller()->set_component_state(controller_, again.stream());
        return loaded;
    }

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
        lastResult = processor()->process(processor_, &data);
        changes_.clear();
    }
    v3_result lastResult = kOk;

  private:
    v3_component** component_;
    v3_audio_processor** processor_ = nullptr;
    v3_edit_controller** controller_;
    ParamChanges changes_;
    bool active_ = false;
};

class Vst3Format final : public Format {
  public:
    ~Vst3Format() override {
#if defined(_WIN32)
        using Exit = bool (*)();
        if (auto exitDll = module_.function<Exit>("ExitDll"))
            exitDll();
#else
        using Exit = bool (*)();
        if (auto moduleExit = module_.function<Exit>("ModuleExit"))
            moduleExit();
#endif
    }

    bool load(const std::string& path, std::string& error) override {
        if (!module_.load(path, error))
            return false;
#if defined(_WIN32)
        using Entry = bool (*)();
        const auto entry = module_.function<Entry>("InitDll");
        const bool started = entry && entry();
#else
        using Entry = bool (*)(void*);
        const auto entry = module_.function<Entry>("ModuleEntry");
        const bool started = entry && entry(nullptr);
#endif
        if (!started) {
            error = "the module entry is missing or refuses to start";
            return false;
        }
        using GetFactory = void*(V3_API*)();
        const auto getFactory = module_.function<GetFactory>("GetPluginFactory");
        factory_ = getFactory ? as<v3_plugin_factory>(getFactory()) : nullptr;
        if (!factory_)
            error = "GetPluginFactory is missing or gives nothing";
        return factory_ != nullptr;
    }

    std::unique_ptr<Instance> create(Strip s) override {
        return createVst3(s);
    }

    std::unique_ptr<Vst3Instance> createVst3(Strip s) {
        void* component = nullptr;
        const ClassId processorId = classId(classOf(s).processor);
        if (v3_cpp_obj(factory_)->create_instance(factory_, processorId.data(), v3_component_iid,
                                                  &component) != kOk ||
            !component)
            return nullptr;
        v3_tuid controllerId{};
        v3_cpp_obj(as<v3_component>(component))->get_controller_class_id(component, controllerId);
        void* controller = nullptr;
        v3_cpp_obj(factory_)->create_instance(factory_, controllerId, v3_edit_controller_iid, &controller);
        auto instance =
            std::make_unique<Vst3Instance>(as<v3_component>(component), as<v3_edit_controller>(controller));
        return instance->complete() ? std::move(instance) : nullptr;
    }

    std::map<std::string, std::function<void(Strip, Report&)>> checks() override {
        return {{"factory", [this](Strip s, Report& r) { checkFactory(s, r); }},
                {"params", [this](Strip s, Report& r) { checkParams(s, r); }},
                {"buses", [this](Strip s, Report& r) { checkBuses(s, r); }},
                {"bypass", [this](Strip s, Report& r) { checkBypass(s, r); }},
                {"streams", [this](Strip s, Report& r) { checkStreams(s, r); }}};
    }

  private:
    void checkFactory(Strip s, Report& r);
    void checkParams(Strip s, Report& r);
    void checkBuses(Strip s, Report& r);
    void checkBypass(Strip s, Report& r);
    void checkStreams(Strip s, Report& r);

    Module module_;
    v3_plugin_factory** factory_ = nullptr;
};

void Vst3Format::checkFactory(Strip s, Report& r) {
    auto* f = v3_cpp_obj(factory_);
    for (const auto* iid :
         {v3_funknown_iid, v3_plugin_factory_iid, v3_plugin_factory_2_iid, v3_plugin_factory_3_iid}) {
        void* p = nullptr;
        r.expect(query(factory_, iid, &p) == kOk && p == factory_,
                 "the factory answers for each factory interface");
    }
    void* none = &none;
    r.expect(query(factory_, v3_component_iid, &none) == kNoInterface && none == nullptr,
             "the factory is no component");

    v3_factory_info info{};
    r.expect(f->get_factory_info(factory_, &info) == kOk, "factory info");
    r.expect(std::string_view(info.vendor) == "quillstone" &&
                 std::string_view(info.url) == "https://quillstone.example/",
             "the factory names the vendor");
    r.expect(info.flags == 0x10, "texts are Unicode");
    r.expect(f->num_classes(factory_) == 4, "four classes: a processor and a controller per strip");

    auto* f2 = v3_cpp_obj(reinterpret_cast<v3_plugin_factory_2**>(factory_));
    auto* f3 = v3_cpp_obj(reinterpret_cast<v3_plugin_factory_3**>(factory_));
    const ExpectedClass* order[4] = {&kStereoClass, &kStereoClass, &kMonoClass, &kMonoClass};
    for (std::int32_t i = 0; i < 4; ++i) {
        const ExpectedClass& e = *order[i];
        const bool controller = i % 2 == 1;
        const ClassId id = classId(controller ? e.controller : e.processor);
        std::string at = " of class ";
        at += std::to_string(i);
        const std::string_view category = controller ? "Component Controller Class" : "Audio Module Class";
        v3_class_info c1{};
        r.expect(f->get_class_info(factory_, i, &c1) == kOk && sameId(c1.class_id, id), "class ID" + at);
        r.expect(c1.category == category && std::string_view(c1.name) == e.name &&
                     c1.cardinality == 0x7FFFFFFF,
                 "category, name and cardinality" + at);
        v3_class_info_2 c2{};
        r.expect(f2->get_class_info_2(factory_, i, &c2) == kOk && sameId(c2.class_id, id),
                 "class ID (2)" + at);
        r.expect(std::string_view(c2.sub_categories) == (controller ? "" : e.subCategories) &&
                     std::string_view(c2.vendor) == "quillstone" && std::string_view(c2.version) == "1.0.0",
                 "sub-categories, vendor and version" + at);
        v3_class_info_3 c3{};
        r.expect(f3->get_class_info_utf16(factory_, i, &c3) == kOk && sameId(c3.class_id, id),
                 "class ID (3)" + at);
        r.expect(utf8(c3.name, 64) == e.name && utf8(c3.vendor, 64) == "quillstone" &&
                     utf8(c3.version, 64) == "1.0.0",
                 "Unicode name, vendor and version" + at);
    }
    v3_class_info past{};
    r.expect(f->get_class_info(factory_, 4, &past) != kOk, "no class 4");
    r.expect(f3->set_host_context(factory_, nullptr) == kOk, "the factory takes a host context");

    // Creating: unknown classes and interfaces give nothing.
    ClassId unknown = classId("00112233445566778899AABBCCDDEEFF");
    void* out = &out;
    r.expect(f->create_instance(factory_, unknown.data(), v3_component_iid, &out) != kOk && out == nullptr,
             "an unknown class creates nothing");
    const ClassId processorId = classId(classOf(s).processor), controllerId = classId(classOf(s).controller);
    out = &out;
    r.expect(f->create_instance(factory_, controllerId.data(), v3_component_iid, &out) == kNoInterface &&
                 out == nullptr,
             "a controller is no component");
    r.expect(f->create_instance(factory_, processorId.data(), v3_audio_processor_iid, &out) == kOk && out,
             "a processor is created through its audio processor interface");
    if (out) {
        auto** processor = as<v3_audio_processor>(out);
        void* component = nullptr;
        r.expect(query(processor, v3_component_iid, &component) == kOk && component,
                 "the processor is also the component");
        void* controller = &controller;
        r.expect(query(processor, v3_edit_controller_iid, &controller) == kNoInterface &&
                     controller == nullptr,
                 "the processor is not its own controller");
        if (component) {
            v3_tuid cid{};
            r.expect(v3_cpp_obj(as<v3_component>(component))->get_controller_class_id(component, cid) ==
                             kOk &&
                         sameId(cid, controllerId),
                     "the component names its controller");
            r.expect(v3_cpp_obj_unref(as<v3_component>(component)) == 1, "references are counted");
        }
        r.expect(v3_cpp_obj_unref(processor) == 0, "the last release ends the processor");
    }
}

void Vst3Format::checkParams(Strip s, Report& r) {
    auto p = createVst3(s);
    r.expect(p != nullptr, "a processor and a controller are created");
    if (!p)
        return;
    v3_edit_controller** obj = p->controllerObject();
    v3_edit_controller* c = p->controller();
    const auto controls = controlsOf(s);
    const auto count = static_cast<std::int32_t>(controls.size());
    r.expect(c->get_parameter_count(obj) == count + 1, "the controls and the bypass");
    v3_str_128 text{};
    for (std::int32_t i = 0; i < count; ++i) {
        const ExpectedControl& e = controls[static_cast<std::size_t>(i)];
        const std::string at = " of " + std::string(e.name);
        v3_param_info info{};
        r.expect(c->get_parameter_info(obj, i, &info) == kOk, "parameter " + std::to_string(i) + " has info");
        r.expect(info.param_id == e.id,
                 "stable ID " + std::to_string(e.id) + at + ", got " + std::to_string(info.param_id));
        r.expect(utf8(info.title, 128) == e.name && utf8(info.short_title, 128) == e.name, "title" + at);
        r.expect(utf8(info.units, 128) == e.label, "unit label '" + std::string(e.label) + "'" + at);
        r.expect(info.step_count == 0, "continuous" + at);
        r.expect(sameBits(info.default_normalised_value, static_cast<double>(e.defaultValue)),
                 "default" + at);
        r.expect(info.flags == V3_PARAM_CAN_AUTOMATE && info.unit_id == 0,
                 "automatable, in the root unit" + at);
        r.expect(sameBits(c->get_parameter_normalised(obj, e.id), static_cast<double>(e.defaultValue)),
                 "the controller starts at the default" + at);
        r.expect(c->get_parameter_string_for_value(obj, e.id, info.default_normalised_value, text) == kOk &&
                     utf8(text, 128) == e.defaultDisplay,
                 "the default shows as " + std::string(e.defaultDisplay) + at + ", got " + utf8(text, 128));
        double back = -1.0;
        r.expect(c->get_parameter_value_for_string(obj, e.id, text, &back) == kOk &&
                     sameBits(static_cast<float>(back), std::strtof(e.defaultDisplay, nullptr)),
                 "the shown default reads back" + at);
        r.expect(c->normalised_parameter_to_plain(obj, e.id, 0.3) == 0.3 &&
                     c->plain_parameter_to_normalised(obj, e.id, 0.3) == 0.3,
                 "plain values are the normalised values" + at);
    }
    v3_param_info bypass{};
    r.expect(c->get_parameter_info(obj, count, &bypass) == kOk && bypass.param_id == kBypassId,
             "the last parameter is the bypass, ID 'byps'");
    r.expect(bypass.step_count == 1 && bypass.flags == (V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_BYPASS) &&
                 bypass.default_normalised_value == 0.0 && utf8(bypass.title, 128) == "Bypass",
             "the bypass is a switch, off by default");
    r.expect(c->get_parameter_string_for_value(obj, kBypassId, 1.0, text) == kOk && utf8(text, 128) == "On",
             "bypass on shows as On");
    r.expect(c->normalised_parameter_to_plain(obj, kBypassId, 0.7) == 1.0, "a bypass above 0.5 is on");
    v3_param_info past{};
    r.expect(c->get_parameter_info(obj, count + 1, &past) != kOk, "no parameter past the bypass");

    // Display texts: the VST build's, truncated, never rounded; values outside 0..1 as stored.
    struct Shown {
        double value;
        const char* text;
    };
    for (const Shown& sh : {Shown{0.7, "0.699999"}, Shown{0.999999, "0.999998"},
                            Shown{0.123456789, "0.123456"}, Shown{1.5, "1.000000"}, Shown{-1.0, "0.000000"}})
        r.expect(c->get_parameter_string_for_value(obj, 13, sh.value, text) == kOk &&
                     utf8(text, 128) == sh.text,
                 "value " + str(sh.value) + " shows as " + sh.text + ", got " + utf8(text, 128));
    r.expect(c->get_parameter_string_for_value(obj, 13, std::numeric_limits<double>::quiet_NaN(), text) !=
                 kOk,
             "NaN has no text");
    struct Typed {
        std::uint32_t id;
        const char* text;
        double value; // -1: refused
    };
    for (const Typed& t : {Typed{0, "0.25", 0.25}, Typed{0, "0.25 eq", 0.25}, Typed{21, " 1 FADER", 1.0},
                           Typed{0, "1.5", -1.0}, Typed{0, "x", -1.0}, Typed{0, "", -1.0}}) {
        v3_str_128 typed{};
        utf16(typed, 128, t.text);
        double v = -7.0;
        const bool ok = c->get_parameter_value_for_string(obj, t.id, typed, &v) == kOk;
        r.expect(t.value < 0.0 ? !ok : (ok && v == t.value), std::string("typed '") + t.text + "'");
    }

    // Values the host sets on the controller: clamped, NaN ignored; unknown IDs refused.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    r.expect(c->set_parameter_normalised(obj, 3, 0.75) == kOk, "the controller takes a value");
    c->set_parameter_normalised(obj, 3, nan);
    r.expect(c->get_parameter_normalised(obj, 3) == 0.75, "NaN keeps the value");
    c->set_parameter_normalised(obj, 3, 2.0);
    r.expect(c->get_parameter_normalised(obj, 3) == 1.0, "values above 1 are held at 1");
    std::vector<std::uint32_t> unknown{22, 1000, 0xFFFFFFFF};
    if (s == Strip::Mono)
        unknown.push_back(20);
    for (std::uint32_t id : unknown) {
        r.expect(c->set_parameter_normalised(obj, id, 0.5) != kOk,
                 "ID " + std::to_string(id) + " is unknown");
        r.expect(c->get_parameter_string_for_value(obj, id, 0.5, text) != kOk,
                 "no text for ID " + std::to_string(id));
    }

    // The component state reaches the controller; short states change nothing.
    Bytes state = defaultChunk();
    putChunkValue(state, 21, 0.25f);
    MemoryStream full(state);
    r.expect(c->set_component_state(obj, full.stream()) == kOk &&
                 c->get_parameter_normalised(obj, 21) == 0.25,
             "the controller follows the component state");
    MemoryStream shortState(Bytes(state.begin(), state.begin() + 87));
    putChunkValue(state, 21, 0.5f);
    r.expect(c->set_component_state(obj, shortState.stream()) != kOk &&
                 c->get_parameter_normalised(obj, 21) == 0.25,
             "a short component state changes nothing");
    MemoryStream own;
    r.expect(c->get_state(obj, own.stream()) == kOk && own.bytes.empty(),
             "the controller has no state of its own");
    r.expect(c->create_view(obj, "editor") == nullptr, "no editor");
}

void Vst3Format::checkBuses(Strip s, Report& r) {
    auto p = createVst3(s);
    r.expect(p != nullptr, "a processor is created");
    if (!p)
        return;
    v3_component** cobj = p->componentObject();
    v3_component* c = p->component();
    v3_audio_processor** pobj = p->processorObject();
    v3_audio_processor* a = p->processor();
    const int channels = channelsOf(s);
    for (std::int32_t dir : {V3_INPUT, V3_OUTPUT}) {
        r.expect(c->get_bus_count(cobj, V3_AUDIO, dir) == 1 && c->get_bus_count(cobj, V3_EVENT, dir) == 0,
                 "one audio bus each way, no event bus");
        v3_bus_info info{};
        r.expect(c->get_bus_info(cobj, V3_AUDIO, dir, 0, &info) == kOk && info.channel_count == channels &&
                     info.bus_type == V3_MAIN && (info.flags & V3_DEFAULT_ACTIVE) && info.direction == dir,
                 "a main bus of the strip's channels, active by default");
        r.expect(c->get_bus_info(cobj, V3_AUDIO, dir, 1, &info) != kOk, "no second bus");
        r.expect(c->activate_bus(cobj, V3_AUDIO, dir, 0, 1) == kOk, "the bus can be activated");
    }
    const v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R, mono = V3_SPEAKER_M;
    const v3_speaker_arrangement ours = s == Strip::Stereo ? stereo : mono;
    const v3_speaker_arrangement other = s == Strip::Stereo ? mono : stereo;
    v3_speaker_arrangement surround = stereo | V3_SPEAKER_C | V3_SPEAKER_LFE | V3_SPEAKER_LS | V3_SPEAKER_RS;
    struct Arrangement {
        std::vector<v3_speaker_arrangement> in, out;
        bool accepted;
    };
    for (const Arrangement& ar :
         {Arrangement{{ours}, {ours}, true}, Arrangement{{other}, {other}, false},
          Arrangement{{ours}, {other}, false}, Arrangement{{surround}, {surround}, false},
          Arrangement{{ours, ours}, {ours}, false}, Arrangement{{}, {ours}, false}}) {
        auto in = ar.in, out = ar.out;
        const bool ok = a->set_bus_arrangements(pobj, in.data(), static_cast<std::int32_t>(in.size()),
                                                out.data(), static_cast<std::int32_t>(out.size())) == kOk;
        r.expect(ok == ar.accepted, std::string(ar.accepted ? "accepts" : "refuses") + " an arrangement of " +
                                        std::to_string(in.size()) + " in, " + std::to_string(out.size()) +
                                        " out");
    }
    v3_speaker_arrangement got = 0;
    r.expect(a->get_bus_arrangement(pobj, V3_OUTPUT, 0, &got) == kOk && got == ours, "the bus arrangement");
    r.expect(a->can_process_sample_size(pobj, V3_SAMPLE_32) == kOk &&
                 a->can_process_sample_size(pobj, V3_SAMPLE_64) == kOk &&
                 a->can_process_sample_size(pobj, 7) != kOk,
             "32- and 64-bit samples");
    r.expect(a->get_latency_samples(pobj) == 0 && a->get_tail_samples(pobj) == 0, "no latency, no tail");
}

void Vst3Format::checkBypass(Strip s, Report& r) {
    const int channels = channelsOf(s);
    constexpr std::uint32_t n = 256;
    std::vector<double> source[2];
    std::vector<float> fsource[2];
    for (int c = 0; c < 2; ++c)
        for (std::uint32_t i = 0; i < n; ++i) {
            source[c].push_back(std::sin(0.01 * (i + 1) * (c + 1)) * 0.9);
            fsource[c].push_back(static_cast<float>(source[c].back()));
        }
    auto p = createVst3(s);
    auto reference = createVst3(s);
    if (!p || !reference || !p->activate(44100.0) || !reference->activate(44100.0)) {
        r.expect(false, "two instances activate");
        return;
    }
    auto block64 = [&](Vst3Instance& x, bool inPlace) {
        std::vector<double> in[2] = {source[0], source[1]},
                            out[2] = {std::vector<double>(n), std::vector<double>(n)};
        double* ins[2] = {in[0].data(), in[1].data()};
        double* outs[2] = {inPlace ? ins[0] : out[0].data(), inPlace ? ins[1] : out[1].data()};
        x.process(ins, channels, outs, channels, n);
        std::vector<double> result;
        for (int c = 0; c < channels; ++c)
            result.insert(result.end(), outs[c], outs[c] + n);
        return result;
    };
    auto unchanged64 = [&](const std::vector<double>& got) {
        for (int c = 0; c < channels; ++c)
            for (std::uint32_t i = 0; i < n; ++i)
                if (!sameBits(got[c * n + i], source[c][i]))
                    return false;
        return true;
    };
    const auto first = block64(*p, false);
    r.expect(first == block64(*reference, false), "two instances agree");
    p->queue(kBypassId, 1.0, 100);
    r.expect(unchanged64(block64(*p, false)), "a bypassed 64-bit block passes the input through unchanged");
    r.expect(unchanged64(block64(*p, true)), "in place too");
    {
        std::vector<float> in[2] = {fsource[0], fsource[1]},
                           out[2] = {std::vector<float>(n), std::vector<float>(n)};
        float* ins[2] = {in[0].data(), in[1].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        p->process(ins, channels, outs, channels, n);
        bool same = true;
        for (int c = 0; c < channels; ++c)
            for (std::uint32_t i = 0; i < n; ++i)
                same = same && sameBits(outs[c][i], fsource[c][i]);
        r.expect(same, "a bypassed 32-bit block passes the input through unchanged");
    }
    r.expect(p->saveState() == defaultChunk(), "the bypass is not part of the state");
    // Off again: the strip resumes where it stopped, as if the bypassed blocks never came.
    p->queue(kBypassId, 0.0, 0);
    r.expect(block64(*p, false) == block64(*reference, false),
             "after the bypass the strip resumes where it stopped");
}

void Vst3Format::checkStreams(Strip s, Report& r) {
    auto p = createVst3(s);
    r.expect(p && p->activate(48000.0), "a processor is created and activated");
    if (!p)
        return;
    v3_component** cobj = p->componentObject();
    v3_component* c = p->component();
    Bytes chunk(kStateBytes);
    for (const auto& e : kControls)
        putChunkValue(chunk, e.index, static_cast<float>(e.index) / 25.0f);
    MemoryStream slow(chunk);
    slow.step = 1;
    r.expect(c->set_state(cobj, slow.stream()) == kOk, "a state read one byte at a time loads");
    MemoryStream out;
    out.step = 5;
    r.expect(c->get_state(cobj, out.stream()) == kOk && out.bytes == chunk,
             "a state written five bytes at a time");
    MemoryStream failingOut;
    failingOut.step = 8;
    failingOut.failAt = 40;
    r.expect(c->get_state(cobj, failingOut.stream()) != kOk, "a failing stream makes the save fail");
    MemoryStream shortIn(Bytes(chunk.begin(), chunk.begin() + 87));
    r.expect(c->set_state(cobj, shortIn.stream()) != kOk, "a stream that ends before 88 bytes is refused");
    MemoryStream failingIn(Bytes(kStateBytes, 0));
    failingIn.step = 8;
    failingIn.failAt = 40;
    r.expect(c->set_state(cobj, failingIn.stream()) != kOk, "a stream that fails is refused");
    r.expect(p->saveState() == chunk, "refused states change nothing");
    Bytes longer = chunk;
    longer.resize(200, 0x7F);
    MemoryStream longIn(longer);
    r.expect(c->set_state(cobj, longIn.stream()) == kOk && longIn.at == kStateBytes,
             "only the first 88 bytes are read");
    // A block of no frames carries parameter changes without audio.
    p->queue(21, 0.125, 0);
    p->flush();
    r.expect(p->lastResult == kOk && p->value(21) == 0.125, "a block of 0 frames hands over its changes");
}

} // namespace

int main(int argc, char** argv) {
    Vst3Format format;
    return pluginhost::runHost(argc, argv, format);
}
