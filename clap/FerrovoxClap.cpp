// The CLAP shell: one module holding the stereo strip (StripEngine, 22 controls) and the mono
// strip (MonoStripEngine, 21 controls, no Pan). It maps CLAP's calls onto the strip instance
// and the parameter table: stable parameter IDs, the VST build's names and texts, parameter
// events applied before their block, 32- and 64-bit buffers, the 88-byte state, and the factory
// presets through the preset-discovery factory and preset-load (PresetDiscovery.h).
#include "ControlTexts.h"
#include "HostStream.h"
#include "PresetDiscovery.h"
#include "ProductIdentity.h"
#include "StripInstance.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include <new>
#include <string_view>

namespace ferrovox::clap {
namespace {

using plugin::copyText;
using plugin::StripInstance;

// Features: CLAP 1.1 types the list as const char**.
const char* kStereoFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_EQUALIZER,
                                 CLAP_PLUGIN_FEATURE_COMPRESSOR,   CLAP_PLUGIN_FEATURE_MIXING,
                                 CLAP_PLUGIN_FEATURE_STEREO,       nullptr};
// The null entry marks the end of the list; a host walks it until it meets null, so a feature
// added later has to go before it.
const char* kMonoFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_EQUALIZER,
                               CLAP_PLUGIN_FEATURE_COMPRESSOR,   CLAP_PLUGIN_FEATURE_MIXING,
                               CLAP_PLUGIN_FEATURE_MONO,         nullptr};

// The identity strings are string_views onto literals, so their data() is zero-terminated.
const clap_plugin_descriptor_t kStereoDescriptor{CLAP_VERSION_INIT,
                                                 identity::kClapId.data(),
                                                 identity::kProduct.data(),
                                                 identity::kVendor.data(),
                                                 identity::kVendorUrl.data(),
                                                 "",
                                                 "",
                                                 identity::kVersion.data(),
                                                 identity::kDescription.data(),
                                                 kStereoFeatures};
// The fields are filled by position, so leaving one out would shift all the later ones.
// createPlugin compares the requested id with the same identity constant, so the id a host reads
// here is the one that builds the mono strip.
const clap_plugin_descriptor_t kMonoDescriptor{CLAP_VERSION_INIT,
                                               identity::kClapMonoId.data(),
                                               identity::kMonoProduct.data(),
                                               identity::kVendor.data(),
                                               identity::kVendorUrl.data(),
                                               "",
                                               "",
                                               identity::kVersion.data(),
                                               identity::kMonoDescription.data(),
                                               kMonoFeatures};

// One plugin instance: the C struct the host holds and the strip behind it. The host sees only
// plugin_, and the static callbacks find their object again through its plugin_data. Because the
// descriptor is a template argument, the stereo and mono strips are separate classes, with their
// own callbacks and extension tables made from the same code.
template <class Engine, const clap_plugin_descriptor_t& Descriptor>
class ClapStrip : public plugin::AlignedInstance {
  public:
    using Strip = StripInstance<Engine>;
    static constexpr auto kChannels = static_cast<std::uint32_t>(Strip::kChannels);

    // The host receives the address of a member, not of a separate object, and owns the whole
    // instance until it calls destroy. When allocation fails it gets null, since no exception may
    // cross the C interface.
    static const clap_plugin_t* create(const clap_host_t* host) noexcept {
        auto* self = new (std::nothrow) ClapStrip(host);
        return self ? &self->plugin_ : nullptr;
    }

  private:
    // All the callbacks are set before create hands the struct out. plugin_data holds this
    // object's own address, so an instance must stay where it was allocated: a copy would still
    // lead the callbacks to the first one.
    explicit ClapStrip(const clap_host_t* host) noexcept : host_(host) {
        plugin_.desc = &Descriptor;
        plugin_.plugin_data = this;
        plugin_.init = init;
        plugin_.destroy = destroy;
        plugin_.activate = activate;
        plugin_.deactivate = deactivate;
        plugin_.start_processing = startProcessing;
        plugin_.stop_processing = stopProcessing;
        plugin_.reset = reset;
        plugin_.process = process;
        plugin_.get_extension = getExtension;
        plugin_.on_main_thread = onMainThread;
    }

    static ClapStrip& of(const clap_plugin_t* p) noexcept { return *static_cast<ClapStrip*>(p->plugin_data); }

    // Parameter events, in list order: each control keeps the last value it is given.
    void applyEvents(const clap_input_events_t* events) noexcept {
        // A missing list, or one without its functions, counts as a block with no events.
        if (!events || !events->size || !events->get)
            return;
        const std::uint32_t n = events->size(events);
        for (std::uint32_t i = 0; i < n; ++i) {
            const clap_event_header_t* h = events->get(events, i);
            // Event type numbers have a meaning only within their space, so the space is tested
            // along with the type. The size test comes before the cast, so that the value fields
            // read below lie inside the event.
            if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE ||
                h->size < sizeof(clap_event_param_value_t))
                continue;
            const auto* e = reinterpret_cast<const clap_event_param_value_t*>(h);
            // An id that yields no control is skipped and the list goes on. The event's time is
            // not read: with one control changed at frame 10 and again at frame 400, both values
            // are set before frame 0 is processed and the second one stays.
            if (const auto p = Strip::control(e->param_id))
                strip_.setFromHost(*p, e->value);
        }
    }

    // The main ports of a block, when they have the strip's channel count.
    static const clap_audio_buffer_t* port(const clap_audio_buffer_t* ports, std::uint32_t count) noexcept {
        // Only the first port is considered. A two-channel port offered to the mono strip gives
        // null, which process answers with silence.
        return (ports && count >= 1 && ports[0].channel_count == kChannels) ? &ports[0] : nullptr;
    }

    // clap_plugin

    static bool init(const clap_plugin_t* p) noexcept {
        ClapStrip& s = of(p);
        // CLAP allows host extensions to be queried from init onwards, not while the plugin is
        // being created, which is why the constructor leaves this out. If the host has no params
        // extension the pointer stays null and the rescans after loading are skipped.
        if (s.host_ && s.host_->get_extension)
            s.hostParams_ =
                static_cast<const clap_host_params_t*>(s.host_->get_extension(s.host_, CLAP_EXT_PARAMS));
        return true;
    }
    // Frees the object that contains p, so neither p nor any pointer into the instance may be used
    // afterwards.
    static void destroy(const clap_plugin_t* p) noexcept { delete &of(p); }
    // A rate that is not positive and finite is refused, the instance left as it was.
    static bool activate(const clap_plugin_t* p, double sampleRate, std::uint32_t, std::uint32_t) noexcept {
        if (!isUsableSampleRate(sampleRate))
            return false;
        of(p).strip_.activate(sampleRate);
        return true;
    }
    static void deactivate(const clap_plugin_t* p) noexcept { of(p).strip_.deactivate(); }
    static bool startProcessing(const clap_plugin_t*) noexcept { return true; }
    static void stopProcessing(const clap_plugin_t*) noexcept {}
    static void reset(const clap_plugin_t* p) noexcept { of(p).strip_.clearHistory(); }
    static void onMainThread(const clap_plugin_t*) noexcept {}

    static clap_process_status process(const clap_plugin_t* p, const clap_process_t* block) noexcept {
        if (!block)
            return CLAP_PROCESS_ERROR;
        ClapStrip& s = of(p);
        // Events are taken before the buffers are looked at, so a change sent with a block that
        // has no usable ports still takes hold.
        s.applyEvents(block->in_events);
        const std::uint32_t frames = block->frames_count;
        const clap_audio_buffer_t* in = port(block->audio_inputs, block->audio_inputs_count);
        const clap_audio_buffer_t* out = port(block->audio_outputs, block->audio_outputs_count);
        // Either sample size has to be present on both sides, and 64-bit wins when both sizes are.
        // A block with only 64-bit input and only 32-bit output matches neither branch and is
        // silenced.
        if (in && out && in->data64 && out->data64) {
            s.strip_.process(in->data64, out->data64, frames);
        } else if (in && out && in->data32 && out->data32) {
            s.strip_.process(in->data32, out->data32, frames);
        } else if (block->audio_outputs) {
            // No usable pair of buffers: every output channel there is gets silence.
            for (std::uint32_t i = 0; i < block->audio_outputs_count; ++i) {
                // The port's own channel count is used, not kChannels, because a differing count
                // may be the very reason for being here: a one-channel output on the stereo strip
                // has just that one channel cleared.
                const clap_audio_buffer_t& o = block->audio_outputs[i];
                Strip::silence(o.data32, o.channel_count, frames);
                Strip::silence(o.data64, o.channel_count, frames);
            }
        }
        // Silenced blocks report this too; only a null block gives the error status.
        return CLAP_PROCESS_CONTINUE;
    }

    static const void* getExtension(const clap_plugin_t*, const char* id) noexcept {
        if (!id)
            return nullptr;
        // Wrapped in a string_view so that == compares characters; comparing the bare pointers
        // would fail for a host that passes its own copy of the id.
        const std::string_view name(id);
        if (name == CLAP_EXT_PARAMS)
            return &kParams;
        if (name == CLAP_EXT_STATE)
            return &kState;
        if (name == CLAP_EXT_AUDIO_PORTS)
            return &kAudioPorts;
        if (name == CLAP_EXT_LATENCY)
            return &kLatency;
        // The compat id is the draft name of the same interface, so hosts using either name get
        // one table.
        if (name == CLAP_EXT_PRESET_LOAD || name == CLAP_EXT_PRESET_LOAD_COMPAT)
            return &kPresetLoad;
        // Null is how a host learns that an extension is not offered.
        return nullptr;
    }

    // clap.params

    static std::uint32_t paramCount(const clap_plugin_t*) noexcept {
        return static_cast<std::uint32_t>(Strip::controls().size());
    }
    static bool paramInfo(const clap_plugin_t*, std::uint32_t index, clap_param_info_t* out) noexcept {
        if (!out || index >= Strip::controls().size())
            return false;
        // The index is only a position in this strip's control list, used for enumeration. The
        // other parameter calls and the events use the stable id, so that id must not change once
        // hosts have stored automation under it.
        const ParameterInfo& pi = info(Strip::controls()[index]);
        *out = {};
        out->id = pi.stableId;
        // No control is a pure switch: the modes blend continuously, so none is stepped.
        out->flags = CLAP_PARAM_IS_AUTOMATABLE;
        // applyEvents finds the control by param_id, so the host has no cookie to carry.
        out->cookie = nullptr;
        copyText(out->name, sizeof out->name, pi.name);
        copyText(out->module, sizeof out->module, "");
        // Host values are on the same 0 to 1 scale that applyEvents hands to the strip and
        // paramValue returns, so no conversion is made in between.
        out->min_value = 0.0;
        out->max_value = 1.0;
        out->default_value = static_cast<double>(pi.defaultValue);
        return true;
    }
    static bool paramValue(const clap_plugin_t* p, clap_id id, double* value) noexcept {
        const auto control = Strip::control(id);
        if (!control || !value)
            return false;
        *value = static_cast<double>(of(p).strip_.value(*control));
        return true;
    }
    static bool valueToText(const clap_plugin_t*, clap_id id, double value, char* display,
                            std::uint32_t size) noexcept {
        const auto control = Strip::control(id);
        if (!control || !display || size == 0)
            return false;
        // The buffer is written only once a text exists; on failure the host's display is left as
        // it was.
        const auto text = plugin::labelledText(*control, value);
        if (!text)
            return false;
        copyText(display, size, text->view());
        return true;
    }
    static bool textToValue(const clap_plugin_t*, clap_id id, const char* display, double* value) noexcept {
        const auto control = Strip::control(id);
        if (!control || !display || !value)
            return false;
        // Only converts: the strip keeps its value until the host sends the result as an event.
        // Text that cannot be parsed leaves the host's value untouched.
        const auto v = plugin::parseTypedValue(*control, display);
        if (!v)
            return false;
        *value = static_cast<double>(*v);
        return true;
    }
    // Hosts use this to deliver changes when no block is being processed. It takes the same path
    // as process, so a change acts alike either way. The output list is unused because the strip
    // sends no parameter events of its own.
    static void flush(const clap_plugin_t* p, const clap_input_events_t* in,
                      const clap_output_events_t*) noexcept {
        of(p).applyEvents(in);
    }

    // clap.state: the 88-byte chunk, byte for byte.

    static bool saveState(const clap_plugin_t* p, const clap_ostream_t* stream) noexcept {
        if (!stream || !stream->write)
            return false;
        const StateChunk chunk = of(p).strip_.saveState();
        // A CLAP stream may accept fewer bytes than offered, so the callback takes a position and
        // the count still left instead of writing the chunk in one fixed call.
        return plugin::transferAll(
            chunk.data(), chunk.size(),
            [stream](const std::uint8_t* at, std::size_t left) { return stream->write(stream, at, left); });
    }
    // Reads the first 88 bytes; a shorter or failing stream changes nothing. The host is then
    // asked to read every value again.
    static bool loadState(const clap_plugin_t* p, const clap_istream_t* stream) noexcept {
        if (!stream || !stream->read)
            return false;
        // The bytes are gathered in a local chunk and reach the strip only when all have arrived,
        // so a broken stream cannot leave it half loaded.
        StateChunk chunk{};
        if (!plugin::transferAll(chunk.data(), chunk.size(), [stream](std::uint8_t* at, std::size_t left) {
                return stream->read(stream, at, left);
            }))
            return false;
        ClapStrip& s = of(p);
        if (!s.strip_.loadState(chunk.data(), chunk.size()))
            return false;
        // Only the values are rescanned, since loading a state changes no names, ranges or ids.
        if (s.hostParams_ && s.hostParams_->rescan)
            s.hostParams_->rescan(s.host_, CLAP_PARAM_RESCAN_VALUES);
        return true;
    }

    // clap.preset-load: a factory preset of the discovery factory, by its load key, loads as its
    // state does; the host hears of the result through its own preset-load extension.
    static bool loadPreset(const clap_plugin_t* p, std::uint32_t kind, const char* location,
                           const char* key) noexcept {
        ClapStrip& s = of(p);
        const clap_host_preset_load_t* hostLoad = nullptr;
        // Looked up before the load is tried, because failure and success are both reported
        // through it. The final id is asked for first and the draft id only if that gives nothing.
        if (s.host_ && s.host_->get_extension) {
            hostLoad = static_cast<const clap_host_preset_load_t*>(
                s.host_->get_extension(s.host_, CLAP_EXT_PRESET_LOAD));
            if (!hostLoad)
                hostLoad = static_cast<const clap_host_preset_load_t*>(
                    s.host_->get_extension(s.host_, CLAP_EXT_PRESET_LOAD_COMPAT));
        }
        const auto chunk = factoryPresetState(kind, location, key);
        // The empty case is tested first, so the chunk is never dereferenced when the key named no
        // preset.
        if (!chunk || !s.strip_.loadState(chunk->data(), chunk->size())) {
            // The zero is the system error argument: a refused key involves no failed file
            // operation.
            if (hostLoad && hostLoad->on_error)
                hostLoad->on_error(s.host_, kind, location, key, 0, "not a Ferrovox factory preset");
            return false;
        }
        if (s.hostParams_ && s.hostParams_->rescan)
            s.hostParams_->rescan(s.host_, CLAP_PARAM_RESCAN_VALUES);
        if (hostLoad && hostLoad->loaded)
            hostLoad->loaded(s.host_, kind, location, key);
        return true;
    }

    // clap.audio-ports: one main input and one main output, either sample size, in place.

    static std::uint32_t portCount(const clap_plugin_t*, bool) noexcept { return 1; }
    static bool portInfo(const clap_plugin_t*, std::uint32_t index, bool isInput,
                         clap_audio_port_info_t* out) noexcept {
        if (!out || index != 0)
            return false;
        *out = {};
        out->id = 0;
        copyText(out->name, sizeof out->name, isInput ? "Input" : "Output");
        // The common sample size flag obliges the host to use one size for input and output,
        // matching process, which has no path for mixed sizes.
        out->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS |
                     CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE;
        out->channel_count = kChannels;
        out->port_type = kChannels == 2 ? CLAP_PORT_STEREO : CLAP_PORT_MONO;
        // Names the opposite port by its id, which is 0 on both sides. The host may then pass one
        // buffer as input and output, so the processing must allow the two to be the same memory.
        out->in_place_pair = 0;
        return true;
    }

    // With zero the host shifts nothing to compensate; a strip that gained a delay would have to
    // report it here.
    static std::uint32_t latency(const clap_plugin_t*) noexcept { return 0; }

    // The host receives the addresses of these tables from getExtension and may keep them, so they
    // are static. Their entries are matched by position to CLAP's struct members.
    static constexpr clap_plugin_params_t kParams{paramCount,  paramInfo,   paramValue,
                                                  valueToText, textToValue, flush};
    static constexpr clap_plugin_state_t kState{saveState, loadState};
    static constexpr clap_plugin_audio_ports_t kAudioPorts{portCount, portInfo};
    static constexpr clap_plugin_latency_t kLatency{latency};
    static constexpr clap_plugin_preset_load_t kPresetLoad{loadPreset};

    clap_plugin_t plugin_{};
    // Borrowed from the host and not released by destroy.
    const clap_host_t* host_;
    const clap_host_params_t* hostParams_ = nullptr;
    Strip strip_;
};

using StereoStrip = ClapStrip<StripEngine, kStereoDescriptor>;
using MonoStrip = ClapStrip<MonoStripEngine, kMonoDescriptor>;

// clap.plugin-factory

std::uint32_t pluginCount(const clap_plugin_factory_t*) noexcept {
    // Has to agree with pluginDescriptor, which answers indices 0 and 1 and gives null beyond
    // them.
    return 2;
}

const clap_plugin_descriptor_t* pluginDescriptor(const clap_plugin_factory_t*, std::uint32_t index) noexcept {
    return index == 0 ? &kStereoDescriptor : index == 1 ? &kMonoDescriptor : nullptr;
}

const clap_plugin_t* createPlugin(const clap_plugin_factory_t*, const clap_host_t* host,
                                  const char* id) noexcept {
    // The version is checked before the host is handed on, since its struct can be relied on only
    // when the CLAP versions are compatible.
    if (!host || !id || !clap_version_is_compatible(host->clap_version))
        return nullptr;
    const std::string_view wanted(id);
    if (wanted == identity::kClapId)
        return StereoStrip::create(host);
    if (wanted == identity::kClapMonoId)
        return MonoStrip::create(host);
    return nullptr;
}

constexpr clap_plugin_factory_t kFactory{pluginCount, pluginDescriptor, createPlugin};

// The factories and descriptors are constants, so there is nothing to set up here or to release in
// entryDeinit.
bool entryInit(const char*) noexcept {
    return true;
}
void entryDeinit() noexcept {}
const void* entryFactory(const char* id) noexcept {
    if (!id)
        return nullptr;
    const std::string_view name(id);
    if (name == CLAP_PLUGIN_FACTORY_ID)
        return &kFactory;
    if (name == CLAP_PRESET_DISCOVERY_FACTORY_ID || name == CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT)
        return &kPresetDiscoveryFactory;
    return nullptr;
}

} // namespace
} // namespace ferrovox::clap

// Hosts look this symbol up by its plain name. The extern "C" keeps the name unmangled and also
// gives the constant external linkage, which a const at namespace scope would otherwise lack.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry{
    CLAP_VERSION_INIT, ferrovox::clap::entryInit, ferrovox::clap::entryDeinit, ferrovox::clap::entryFactory};
