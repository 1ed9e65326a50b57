// The host side of CLAP for our test programs: a module's entry and factory, the host record a
// plug-in sees, event lists, streams, and one plug-in instance behind the format-neutral view
// of PluginHost.h. Nothing here allocates while a plug-in processes, so the real-time tests
// can drive a plug-in through it too.
#pragma once

#include "PluginHost.h"

#include <clap/entry.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include <array>
#include <memory>
#include <string>

namespace claphost {

using pluginhost::Bytes;
using pluginhost::Strip;

const char* idOf(Strip s);

// What the plug-in asked of its host.
struct HostRecord {
    int rescans = 0;
    std::uint32_t lastRescanFlags = 0;
};

struct Host {
    HostRecord record;
    clap_host_t host;
    Host();
};

// An input event list of parameter values (and, listed first, any other events), of fixed room.
class EventList {
  public:
    static constexpr std::size_t kRoom = 256;
    EventList() = default;
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    void add(std::uint32_t id, double value, std::uint32_t time);
    void addOther(const clap_event_header_t* event);
    // Lists are sorted by time; changes at one time keep their order.
    void sort();
    void clear() { count_ = others_ = 0; }
    clap_event_param_value_t& last() { return events_[count_ - 1]; }
    const clap_input_events_t* list() const { return &list_; }

  private:
    static std::uint32_t size(const clap_input_events_t* l);
    static const clap_event_header_t* get(const clap_input_events_t* l, std::uint32_t i);

    std::array<clap_event_param_value_t, kRoom> events_{};
    std::array<const clap_event_header_t*, 8> other_{};
    std::size_t count_ = 0, others_ = 0;
    clap_input_events_t list_{this, size, get};
};

extern const clap_output_events_t kOutEvents;

// Streams over bytes that move at most `step` bytes a call and fail from `failAt` bytes on.
struct OutStream {
    Bytes bytes;
    std::size_t step = 1u << 20;
    std::size_t failAt = static_cast<std::size_t>(-1);
    clap_ostream_t stream{this, write};
    OutStream() = default;
    OutStream(const OutStream&) = delete;
    static std::int64_t write(const clap_ostream_t* s, const void* data, std::uint64_t size);
};

struct InStream {
    Bytes bytes;
    std::size_t at = 0;
    std::size_t step = 1u << 20;
    std::size_t failAt = static_cast<std::size_t>(-1);
    clap_istream_t stream{this, read};
    explicit InStream(Bytes b) : bytes(std::move(b)) {}
    InStream(const InStream&) = delete;
    static std::int64_t read(const clap_istream_t* s, void* buffer, std::uint64_t size);
};

class ClapInstance final : public pluginhost::Instance {
  public:
    ClapInstance(const clap_plugin_t* plugin, std::unique_ptr<Host> host);
    ~ClapInstance() override;

    const clap_plugin_t* plugin() const { return plugin_; }
    const clap_plugin_params_t* params() const { return params_; }
    const clap_plugin_state_t* state() const { return state_; }
    HostRecord& record() { return host_->record; }
    bool complete() const { return params_ && state_; }

    bool activate(double rate) override;
    void deactivate() override;
    void queue(std::uint32_t id, double value, std::uint32_t offset) override {
        pending_.add(id, value, offset);
    }
    void flush() override;
    void process(float* const* in, int inChannels, float* const* out, int outChannels,
                 std::uint32_t frames) override;
    void process(double* const* in, int inChannels, double* const* out, int outChannels,
                 std::uint32_t frames) override;
    std::optional<double> value(std::uint32_t id) override;
    Bytes saveState() override;
    bool loadState(const Bytes& bytes) override;

  private:
    void run(clap_audio_buffer_t& in, clap_audio_buffer_t& out, std::uint32_t frames);

    const clap_plugin_t* plugin_;
    std::unique_ptr<Host> host_;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    EventList pending_;
    bool active_ = false;
};

// A CLAP module: loaded from a file, or an entry already in this process.
class ClapModule {
  public:
    ClapModule() = default;
    ~ClapModule();
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    bool load(const std::string& path, std::string& error);
    bool open(const clap_plugin_entry_t* entry, const std::string& path, std::string& error);
    std::unique_ptr<ClapInstance> create(Strip s) const;

    const clap_plugin_entry_t* entry() const { return entry_; }
    const clap_plugin_factory_t* factory() const { return factory_; }

  private:
    pluginhost::Module module_;
    const clap_plugin_entry_t* entry_ = nullptr;
    const clap_plugin_factory_t* factory_ = nullptr;
};

} // namespace claphost
