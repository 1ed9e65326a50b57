/*
 * Plays the host for a CLAP plug-in: a module's entry is started and its factory found, the
 * factory makes a plug-in with a host record of its own, and an instance then drives it through
 * activation, events, audio and state. Queued changes wait in one event list until the next flush
 * or audio block sorts it, passes it on and empties it. An instance calls into its module's code,
 * so it must be destroyed before the module, whose destructor shuts the entry down.
 */
#include "ClapInstance.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace claphost {

const char* idOf(Strip s) {
    return s == Strip::Stereo ? "example.quillstone.ferrovox" : "example.quillstone.ferrovox-mono";
}

namespace {

// Only the latest flags are kept: a second call replaces those of the first. host_data is the
// record set by Host's constructor.
void rescan(const clap_host_t* host, clap_param_rescan_flags flags) {
    auto* record = static_cast<HostRecord*>(host->host_data);
    ++record->rescans;
    record->lastRescanFlags = flags;
}
void clearParam(const clap_host_t*, clap_id, clap_param_clear_flags) {}
void requestFlush(const clap_host_t*) {}
const clap_host_params_t kHostParams{rescan, clearParam, requestFlush};

// An id other than the parameter extension gets null, CLAP's answer for an extension the host
// lacks. The string_view compares the text, not the address.
const void* hostExtension(const clap_host_t*, const char* id) {
    return std::string_view(id) == CLAP_EXT_PARAMS ? &kHostParams : nullptr;
}
void hostRequest(const clap_host_t*) {}

bool pushEvent(const clap_output_events_t*, const clap_event_header_t*) {
    return true;
}

} // namespace

const clap_output_events_t kOutEvents{nullptr, pushEvent};

// host_data points into this same object, so a Host must keep its address for as long as a plug-in
// uses it.
Host::Host()
    : host{CLAP_VERSION_INIT,
           &record,
           "ferrovox-claphost",
           "quillstone",
           "https://quillstone.example/",
           "1.0",
           hostExtension,
           hostRequest,
           hostRequest,
           hostRequest} {}

void EventList::add(std::uint32_t id, double value, std::uint32_t time) {
    // With 256 values waiting, a further one is dropped silently; the list never grows.
    if (count_ == events_.size())
        return;
    clap_event_param_value_t& e = events_[count_++];
    e = {};
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    e.cookie = nullptr;
    // In CLAP, -1 in these four fields is a wildcard: the value applies to the whole parameter,
    // not to one note.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
}

// Stores the pointer alone, so the event must live until the flush or block that reads it. A ninth
// event is dropped.
void EventList::addOther(const clap_event_header_t* event) {
    if (others_ < other_.size())
        other_[others_++] = event;
}

// An insertion sort: stable, and unlike std::stable_sort it allocates nothing.
void EventList::sort() {
    // Times 8, 3, 3 become 3, 3, 8; the strict comparison never swaps equal times. Events from
    // addOther are not sorted.
    for (std::size_t i = 1; i < count_; ++i)
        for (std::size_t j = i; j > 0 && events_[j].header.time < events_[j - 1].header.time; --j)
            std::swap(events_[j], events_[j - 1]);
}

std::uint32_t EventList::size(const clap_input_events_t* l) {
    const auto* self = static_cast<const EventList*>(l->ctx);
    return static_cast<std::uint32_t>(self->others_ + self->count_);
}

const clap_event_header_t* EventList::get(const clap_input_events_t* l, std::uint32_t i) {
    const auto* self = static_cast<const EventList*>(l->ctx);
    if (i < self->others_)
        return self->other_[i];
    // With 2 other events and 3 values, index 3 becomes value 1, and index 5 becomes 3, which is
    // past the end and gives null.
    i -= static_cast<std::uint32_t>(self->others_);
    return i < self->count_ ? &self->events_[i].header : nullptr;
}

std::int64_t OutStream::write(const clap_ostream_t* s, const void* data, std::uint64_t size) {
    auto* self = static_cast<OutStream*>(s->ctx);
    // Checked before the write only, so with failAt 10 and step 8 the stream grows to 8, then 16
    // bytes, and the third call fails.
    if (self->bytes.size() >= self->failAt)
        return -1;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, self->step));
    const auto* b = static_cast<const std::uint8_t*>(data);
    self->bytes.insert(self->bytes.end(), b, b + n);
    return static_cast<std::int64_t>(n);
}

std::int64_t InStream::read(const clap_istream_t* s, void* buffer, std::uint64_t size) {
    auto* self = static_cast<InStream*>(s->ctx);
    if (self->at >= self->failAt)
        return -1;
    // At the end of the bytes the last term is 0, and the returned 0 tells the plug-in that the
    // stream has ended.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(
        {size, self->step, static_cast<std::uint64_t>(self->bytes.size() - self->at)}));
    if (n > 0)
        std::memcpy(buffer, self->bytes.data() + self->at, n);
    self->at += n;
    return static_cast<std::int64_t>(n);
}

// The plug-in must already be initialised, since CLAP allows extension queries only from then on.
// Either pointer may be null, which complete() reports.
ClapInstance::ClapInstance(const clap_plugin_t* plugin, std::unique_ptr<Host> host)
    : plugin_(plugin), host_(std::move(host)) {
    params_ = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    state_ = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
}

ClapInstance::~ClapInstance() {
    deactivate();
    // host_ is released after this body, so the plug-in can still reach its host while being
    // destroyed.
    plugin_->destroy(plugin_);
}

bool ClapInstance::activate(double rate) {
    deactivate();
    // Promises blocks of 1 to 8192 frames; process() does not check its frame count against this.
    active_ = plugin_->activate(plugin_, rate, 1, 8192);
    if (active_)
        plugin_->start_processing(plugin_);
    return active_;
}

void ClapInstance::deactivate() {
    if (!active_)
        return;
    plugin_->stop_processing(plugin_);
    plugin_->deactivate(plugin_);
    active_ = false;
}

void ClapInstance::flush() {
    pending_.sort();
    params_->flush(plugin_, pending_.list(), &kOutEvents);
    pending_.clear();
}

void ClapInstance::process(float* const* in, int inChannels, float* const* out, int outChannels,
                           std::uint32_t frames) {
    // The sample width is told by which pointer is set: 32-bit data here, with the 64-bit pointer
    // null. The cast is needed because CLAP's buffer type has no const form.
    clap_audio_buffer_t i{const_cast<float**>(in), nullptr, static_cast<std::uint32_t>(inChannels), 0, 0};
    clap_audio_buffer_t o{const_cast<float**>(out), nullptr, static_cast<std::uint32_t>(outChannels), 0, 0};
    run(i, o, frames);
}

void ClapInstance::process(double* const* in, int inChannels, double* const* out, int outChannels,
                           std::uint32_t frames) {
    clap_audio_buffer_t i{nullptr, const_cast<double**>(in), static_cast<std::uint32_t>(inChannels), 0, 0};
    clap_audio_buffer_t o{nullptr, const_cast<double**>(out), static_cast<std::uint32_t>(outChannels), 0, 0};
    run(i, o, frames);
}

void ClapInstance::run(clap_audio_buffer_t& in, clap_audio_buffer_t& out, std::uint32_t frames) {
    pending_.sort();
    clap_process_t p{};
    // -1 tells the plug-in that no steady sample clock is available.
    p.steady_time = -1;
    p.frames_count = frames;
    p.audio_inputs = &in;
    p.audio_outputs = &out;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = pending_.list();
    p.out_events = &kOutEvents;
    plugin_->process(plugin_, &p);
    pending_.clear();
}

std::optional<double> ClapInstance::value(std::uint32_t id) {
    double v = 0.0;
    if (!params_->get_value(plugin_, id, &v))
        return std::nullopt;
    return v;
}

Bytes ClapInstance::saveState() {
    OutStream s;
    return state_->save(plugin_, &s.stream) ? s.bytes : Bytes{};
}

bool ClapInstance::loadState(const Bytes& bytes) {
    InStream s(bytes);
    return state_->load(plugin_, &s.stream);
}

ClapModule::~ClapModule() {
    // entry_ is set only once init has succeeded, so a refused entry is not deinitialised.
    if (entry_)
        entry_->deinit();
}

bool ClapModule::load(const std::string& path, std::string& error) {
    if (!module_.load(path, error))
        return false;
    const auto* entry = static_cast<const clap_plugin_entry_t*>(module_.symbol("clap_entry"));
    if (!entry) {
        error = "clap_entry is not exported";
        return false;
    }
    return open(entry, path, error);
}

bool ClapModule::open(const clap_plugin_entry_t* entry, const std::string& path, std::string& error) {
    // The version is tested first, so init is not called on an incompatible entry.
    if (!clap_version_is_compatible(entry->clap_version) || !entry->init(path.c_str())) {
        error = "the entry refuses to start";
        return false;
    }
    // Set before the factory lookup, so an entry without a factory is still deinitialised.
    entry_ = entry;
    factory_ = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!factory_)
        error = "no plug-in factory";
    return factory_ != nullptr;
}

std::unique_ptr<ClapInstance> ClapModule::create(Strip s) const {
    auto host = std::make_unique<Host>();
    // Needs a successful load() or open(). Moving the unique_ptr later leaves the Host's address,
    // given to the plug-in here, unchanged.
    const clap_plugin_t* plugin = factory_->create_plugin(factory_, &host->host, idOf(s));
    if (!plugin)
        return nullptr;
    if (!plugin->init(plugin)) {
        // No ClapInstance owns the plug-in yet, so it is destroyed by hand; after the next step
        // the instance's destructor does it.
        plugin->destroy(plugin);
        return nullptr;
    }
    auto instance = std::make_unique<ClapInstance>(plugin, std::move(host));
    return instance->complete() ? std::move(instance) : nullptr;
}

} // namespace claphost
