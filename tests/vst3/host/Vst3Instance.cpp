/*
 * Plays the VST3 host in tests: it loads a module, builds a processor with its controller, and
 * drives the pair through plain C function tables. Module entry must succeed before the factory is
 * fetched, and the factory then yields instances. Parameter changes collect in a fixed-size list
 * that the next processed block reads and empties, while state travels through in-memory byte
 * streams. The stream and the change lists pose as interface objects by holding their function
 * table first, so their own address serves as the interface pointer.
 */
#include "Vst3Instance.h"

#include <algorithm>
#include <cstring>

namespace vst3host {

// Expects at least 32 hex digits; std::stoul throws on a pair that does not start with a hex
// digit.
ClassId classId(std::string_view hex) {
    ClassId id{};
    for (std::size_t i = 0; i < 16; ++i)
        id[i] = static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(2 * i, 2)), nullptr, 16));
#if V3_COM_COMPAT
    // COM stores the first 32-bit word and the next two 16-bit halves little-endian; the last
    // eight bytes keep their order. So 6291964C A6CD 3E48 becomes 4C969162 CDA6 483E.
    std::reverse(id.begin(), id.begin() + 4);
    std::reverse(id.begin() + 4, id.begin() + 6);
    std::reverse(id.begin() + 6, id.begin() + 8);
#endif
    return id;
}

bool sameId(const std::uint8_t* a, const ClassId& b) {
    return std::memcmp(a, b.data(), 16) == 0;
}

const ExpectedClass kStereoClass{"6291964CA6CD3E48EFBCBA3BE9287FDB", "6714F3C293CAF3D26354CB6EC79DFF2C",
                                 "Ferrovox", "Fx|EQ|Dynamics|Stereo"};
const ExpectedClass kMonoClass{"F6187CE62C85C5B154ED5149FFDC653E", "09095BC04A2F7A912FC1E843C88E4E0A",
                               "Ferrovox Mono", "Fx|EQ|Dynamics|Mono"};

const ExpectedClass& classOf(Strip s) {
    return s == Strip::Stereo ? kStereoClass : kMonoClass;
}

// Stops at a zero or after `room` units, so an unterminated array is not overrun. Each unit is cut
// to its low byte, so only ASCII comes through unchanged.
std::string utf8(const std::int16_t* s, std::size_t room) {
    std::string out;
    for (std::size_t i = 0; i < room && s[i]; ++i)
        out += static_cast<char>(s[i]);
    return out;
}

// `room` must be at least 1, because the terminating zero is written even for empty text. A room
// of 128 takes 127 characters and cuts the rest.
void utf16(std::int16_t* dst, std::size_t room, std::string_view s) {
    std::size_t i = 0;
    for (; i < s.size() && i + 1 < room; ++i)
        dst[i] = static_cast<std::int16_t>(s[i]);
    dst[i] = 0;
}

namespace {
// Host-side objects live as long as the host holds them: counting references does nothing.
v3_result V3_API noInterface(void*, const v3_tuid, void** out) {
    *out = nullptr;
    return kNoInterface;
}
std::uint32_t V3_API fixedCount(void*) {
    return 1;
}
} // namespace

struct StreamCalls {
    static MemoryStream& of(void* self) { return *static_cast<MemoryStream*>(self); }
    static v3_result V3_API read(void* self, void* buffer, std::int32_t size, std::int32_t* done) {
        MemoryStream& s = of(self);
        // The limit is checked only as a call starts. With failAt 100, step 64 and enough data,
        // reads at 0 and 64 succeed, the second passing 100, and the third fails at 128.
        if (s.at >= s.failAt)
            return kFalse;
        // A negative size counts as 0. The subtraction needs `at` to be no larger than the byte
        // count. At the end of the data this gives 0 bytes with kOk, so a reader must take a count
        // of 0 as the end.
        const auto n = std::min({static_cast<std::size_t>(std::max(size, 0)), s.step, s.bytes.size() - s.at});
        if (n > 0)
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
        // A short write still returns kOk, so the caller has to look at `done` and send the rest.
        // Bytes go to the end of the buffer whatever `at` is, and `at` does not move.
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
        // Clamping keeps `at` within the data, which read's subtraction relies on. In 88 bytes,
        // seeking 10 past the end lands on 88, and 100 before the end lands on 0.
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
};

const MemoryStream::Table MemoryStream::kTable{
    {noInterface, fixedCount, fixedCount},
    {StreamCalls::read, StreamCalls::write, StreamCalls::seek, StreamCalls::tell}};

// Two interfaces share this struct: in the first group of calls `self` is one Queue, in the second
// the whole ParamChanges. Mixing them up in a table would cast to the wrong type.
struct ChangeCalls {
    using Queue = ParamChanges::Queue;
    static Queue& queue(void* self) { return *static_cast<Queue*>(self); }
    static v3_param_id V3_API queueId(void* self) { return queue(self).id; }
    static std::int32_t V3_API pointCount(void* self) { return static_cast<std::int32_t>(queue(self).count); }
    static v3_result V3_API point(void* self, std::int32_t i, std::int32_t* offset, double* value) {
        const Queue& q = queue(self);
        if (i < 0 || static_cast<std::size_t>(i) >= q.count)
            return kInvalidArg;
        *offset = q.points[static_cast<std::size_t>(i)].first;
        *value = q.points[static_cast<std::size_t>(i)].second;
        return kOk;
    }
    static v3_result V3_API addPoint(void* self, std::int32_t offset, double value, std::int32_t* index) {
        Queue& q = queue(self);
        // The room is fixed, so a seventeenth point is refused rather than allocated for.
        if (q.count == q.points.size())
            return kFalse;
        if (index)
            *index = static_cast<std::int32_t>(q.count);
        q.points[q.count++] = {offset, value};
        return kOk;
    }

    static ParamChanges& of(void* self) { return *static_cast<ParamChanges*>(self); }
    static std::int32_t V3_API count(void* self) { return static_cast<std::int32_t>(of(self).used_); }
    static v3_param_value_queue** V3_API data(void* self, std::int32_t i) {
        ParamChanges& c = of(self);
        if (i < 0 || static_cast<std::size_t>(i) >= c.used_)
            return nullptr;
        return reinterpret_cast<v3_param_value_queue**>(&c.queues_[static_cast<std::size_t>(i)]);
    }
    // Returns the queue already in use for this ID or claims the next slot, so an ID has one queue
    // at most. A new ID gets null once all 32 are taken.
    static v3_param_value_queue** V3_API addData(void* self, v3_param_id* id, std::int32_t* index) {
        ParamChanges& c = of(self);
        if (!id)
            return nullptr;
        auto end = c.queues_.begin() + static_cast<std::ptrdiff_t>(c.used_);
        auto it = std::find_if(c.queues_.begin(), end, [&](const Queue& q) { return q.id == *id; });
        // A failed search leaves `it` on the first unused slot, which is the one to claim. When
        // every slot is used it points past the array, hence the size check before it is touched.
        if (it == end) {
            if (c.used_ == c.queues_.size())
                return nullptr;
            ++c.used_;
            it->id = *id;
            // clear() resets only the number of queues, so a reused slot still carries the count
            // of an earlier block.
            it->count = 0;
        }
        if (index)
            *index = static_cast<std::int32_t>(it - c.queues_.begin());
        return reinterpret_cast<v3_param_value_queue**>(&*it);
    }

    static constexpr v3_param_value_queue_cpp kQueueTable{{noInterface, fixedCount, fixedCount},
                                                          {queueId, pointCount, point, addPoint}};
    static constexpr v3_param_changes_cpp kTable{{noInterface, fixedCount, fixedCount},
                                                 {count, data, addData}};
};

// The tables are set once for all slots; claiming a slot later fills in only its ID and count.
ParamChanges::ParamChanges() : table_(&ChangeCalls::kTable) {
    for (auto& q : queues_)
        q.table = &ChangeCalls::kQueueTable;
}

// The host's counterpart of addData followed by addPoint, except that a change without room is
// dropped silently. Points keep the order of the calls and are not sorted by offset.
void ParamChanges::add(v3_param_id id, std::int32_t offset, double value) {
    auto end = queues_.begin() + static_cast<std::ptrdiff_t>(used_);
    auto it = std::find_if(queues_.begin(), end, [&](const Queue& q) { return q.id == id; });
    if (it == end) {
        if (used_ == queues_.size())
            return;
        ++used_;
        it->id = id;
        it->count = 0;
    }
    if (it->count < it->points.size())
        it->points[it->count++] = {offset, value};
}

std::optional<std::pair<std::int32_t, double>> ParamChanges::last(v3_param_id id) const {
    // A queue can exist without points, since addData claims it before addPoint fills it. The
    // result is the point added last, not the one with the highest offset.
    for (std::size_t i = 0; i < used_; ++i)
        if (queues_[i].id == id && queues_[i].count > 0)
            return queues_[i].points[queues_[i].count - 1];
    return std::nullopt;
}

// Takes over the caller's references to both objects and releases them in the destructor. The
// component must not be null; the controller may be, and complete() then reports false.
Vst3Instance::Vst3Instance(v3_component** component, v3_edit_controller** controller)
    : component_(component), controller_(controller) {
    void* p = nullptr;
    if (query(component_, v3_audio_processor_iid, &p) == kOk)
        processor_ = as<v3_audio_processor>(p);
    v3_cpp_obj_initialize(component_, nullptr);
    if (controller_)
        v3_cpp_obj_initialize(controller_, nullptr);
}

Vst3Instance::~Vst3Instance() {
    // Processing has to stop while the processor interface is still held; each object is then
    // terminated before its last reference here goes.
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

bool Vst3Instance::activate(double rate) {
    // Setup has to happen while the component is inactive, so a running instance is stopped first.
    // The order is setup, set_active, set_processing, and deactivate() undoes the last two in
    // reverse.
    deactivate();
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, 8192, rate};
    if (processor()->setup_processing(processor_, &setup) != kOk)
        return false;
    active_ = component()->set_active(component_, 1) == kOk;
    if (active_)
        processor()->set_processing(processor_, 1);
    return active_;
}

void Vst3Instance::deactivate() {
    if (!active_)
        return;
    processor()->set_processing(processor_, 0);
    component()->set_active(component_, 0);
    active_ = false;
}

std::optional<double> Vst3Instance::value(std::uint32_t id) {
    // Reads the processor's saved state, not the controller, so a queued change shows only after a
    // block or flush has delivered it. An unknown ID or a short state gives nothing.
    const Bytes state = saveState();
    for (const auto& c : pluginhost::kControls)
        if (c.id == id && state.size() >= pluginhost::kStateBytes)
            return static_cast<double>(pluginhost::chunkValue(state, c.index));
    return std::nullopt;
}

Bytes Vst3Instance::saveState() {
    MemoryStream s;
    return component()->get_state(component_, s.stream()) == kOk ? s.bytes : Bytes{};
}

bool Vst3Instance::loadState(const Bytes& bytes) {
    MemoryStream s(bytes);
    const bool loaded = component()->set_state(component_, s.stream()) == kOk;
    // The first stream has been read forward by the component, so the controller gets a fresh one
    // starting at 0. Only the component's answer decides the result.
    MemoryStream again(bytes);
    controller()->set_component_state(controller_, again.stream());
    return loaded;
}

bool Vst3Instance::setBypass(bool on) {
    const double v = on ? 1.0 : 0.0;
    // The processor learns of the switch with the next block or flush; the result tells only
    // whether the controller took it.
    queue(kBypassId, v, 0);
    return controller()->set_parameter_normalised(controller_, kBypassId, v) == kOk;
}

std::optional<bool> Vst3Instance::bypassShown() {
    return controller()->get_parameter_normalised(controller_, kBypassId) >= 0.5;
}

Vst3Module::~Vst3Module() {
    // Exit is called only after a successful entry. This body runs before module_ is destroyed, so
    // the exit function is still loaded.
    if (!entered_)
        return;
    using Exit = bool (*)();
#if defined(_WIN32)
    if (auto exitDll = module_.function<Exit>("ExitDll"))
        exitDll();
#else
    if (auto moduleExit = module_.function<Exit>("ModuleExit"))
        moduleExit();
#endif
}

bool Vst3Module::load(const std::string& path, std::string& error) {
    if (!module_.load(path, error))
        return false;
#if defined(_WIN32)
    using Entry = bool (*)();
    const auto entry = module_.function<Entry>("InitDll");
    entered_ = entry && entry();
#else
    using Entry = bool (*)(void*);
    const auto entry = module_.function<Entry>("ModuleEntry");
    entered_ = entry && entry(nullptr);
#endif
    // If a later step fails, entered_ stays true and the destructor still pairs the entry with an
    // exit.
    if (!entered_) {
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

std::unique_ptr<Vst3Instance> Vst3Module::create(Strip s) const {
    void* component = nullptr;
    const ClassId processorId = classId(classOf(s).processor);
    if (v3_cpp_obj(factory_)->create_instance(factory_, processorId.data(), v3_component_iid, &component) !=
            kOk ||
        !component)
        return nullptr;
    // The processor itself names its controller class, as a host would ask it, instead of the ID
    // being taken from the expected table.
    v3_tuid controllerId{};
    v3_cpp_obj(as<v3_component>(component))->get_controller_class_id(component, controllerId);
    void* controller = nullptr;
    v3_cpp_obj(factory_)->create_instance(factory_, controllerId, v3_edit_controller_iid, &controller);
    // The instance owns both objects before the check, so an incomplete pair is terminated and
    // released when it is dropped.
    auto instance =
        std::make_unique<Vst3Instance>(as<v3_component>(component), as<v3_edit_controller>(controller));
    return instance->complete() ? std::move(instance) : nullptr;
}

} // namespace vst3host
