// ferrovox-claphost <Ferrovox.clap> <check> <stereo|mono> [arguments]
// A CLAP host of our own: loads the module as hosts do (clap_entry, init, the plug-in factory),
// drives one plug-in through its CLAP calls, and runs the shared checks (PluginHost.h) and the
// CLAP-only ones: entry and descriptors, parameter info and texts, params.flush, state streams,
// audio ports and latency, and (preset-discovery <strip> <state folder>) the factory presets.
// Prints what it found and exits 0 when every expectation holds.
#include "ClapInstance.h"
#include "ClapPresetDiscovery.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <vector>

namespace {

using namespace pluginhost;
using namespace claphost;

// Fits the CLAP module to the shared runner, which sees the Format interface: load, create and the
// named checks. The checks here take a ClapInstance instead, since they call the plug-in's C
// structures directly. The preset check stays out of the checks() map because it needs a folder
// argument that the map's signature cannot carry, so main calls it.
class ClapFormat final : public Format {
  public:
    // Comes before anything else here: the checks use module_.entry() and module_.factory()
    // without testing them for null.
    bool load(const std::string& path, std::string& error) override { return module_.load(path, error); }
    std::unique_ptr<Instance> create(Strip s) override { return module_.create(s); }
    // The same creation as create(), with the concrete type kept so that a check can reach
    // plugin(), params(), state() and record().
    std::unique_ptr<ClapInstance> createClap(Strip s) { return module_.create(s); }
    // The set-up of a check: a strip created and initialised. A failure goes into the report and
    // gives nothing, so the check ends there.
    std::unique_ptr<ClapInstance> instance(Strip s, Report& r) {
        // A null result is recorded as a failed expectation and still returned, so each caller
        // tests it and leaves before using it.
        auto p = createClap(s);
        r.expect(p != nullptr, "the plug-in is created and initialised");
        return p;
    }
    // The factory presets a host finds through the preset-discovery factory, each loaded through
    // preset-load: the state it gives is the shipped state file <state folder>/<load key>.state.
    void checkPresetDiscovery(Strip s, const std::string& stateDir, Report& r);

    // The closures hold `this`, so the map must not outlive this object.
    std::map<std::string, std::function<void(Strip, Report&)>> checks() override {
        return {{"entry", [this](Strip s, Report& r) { checkEntry(s, r); }},
                {"params", [this](Strip s, Report& r) { checkParams(s, r); }},
                {"flush", [this](Strip s, Report& r) { checkFlush(s, r); }},
                {"streams", [this](Strip s, Report& r) { checkStreams(s, r); }}};
    }

  private:
    void checkEntry(Strip s, Report& r);
    void checkParams(Strip s, Report& r);
    void checkFlush(Strip s, Report& r);
    void checkStreams(Strip s, Report& r);

    ClapModule module_;
};

// Walks the descriptor's null-terminated feature array. A null array counts as empty, but `d`
// itself must not be null. The comparison is by text, not by pointer.
bool hasFeature(const clap_plugin_descriptor_t* d, std::string_view feature) {
    for (const char* const* f = d->features; f && *f; ++f)
        if (feature == *f)
            return true;
    return false;
}

// Works from the outside in: the entry, the factory, the descriptors, the creations that must be
// refused, and last a live instance with its ports and latency. The descriptor picked near the
// start is compared with the live plug-in's further down.
void ClapFormat::checkEntry(Strip s, Report& r) {
    const clap_plugin_entry_t* entry = module_.entry();
    const clap_plugin_factory_t* factory = module_.factory();
    r.expect(entry->clap_version.major == 1, "the entry's CLAP version is 1.x");
    r.expect(entry->get_factory("clap.not-a-factory") == nullptr, "an unknown factory is refused");
    r.expect(factory->get_plugin_count(factory) == 2, "the module holds two plug-ins");
    // The order is part of what is checked: index 0 is stereo, index 1 is mono, and index 2, the
    // first past the count, must give null.
    const clap_plugin_descriptor_t* stereo = factory->get_plugin_descriptor(factory, 0);
    const clap_plugin_descriptor_t* mono = factory->get_plugin_descriptor(factory, 1);
    r.expect(stereo && std::string_view(stereo->id) == idOf(Strip::Stereo), "plug-in 0 is the stereo strip");
    r.expect(mono && std::string_view(mono->id) == idOf(Strip::Mono), "plug-in 1 is the mono strip");
    r.expect(factory->get_plugin_descriptor(factory, 2) == nullptr, "there is no plug-in 2");
    // A missing descriptor has already failed one of the expectations above, so leaving here loses
    // no report and keeps the lines below from reading through null.
    const clap_plugin_descriptor_t* d = s == Strip::Stereo ? stereo : mono;
    if (!d)
        return;
    r.expect(clap_version_is_compatible(d->clap_version), "the descriptor's CLAP version is compatible");
    r.expect(std::string_view(d->name) == (s == Strip::Stereo ? "Ferrovox" : "Ferrovox Mono"),
             std::string("the name is '") + d->name + "'");
    r.expect(std::string_view(d->vendor) == "quillstone", "the vendor is quillstone");
    r.expect(std::string_view(d->url) == "https://quillstone.example/", "the vendor's address");
    r.expect(std::string_view(d->version) == FERROVOX_EXPECTED_VERSION,
             std::string("the version is '") + d->version + "'");
    r.expect(std::string_view(d->description).size() > 0, "a description");
    r.expect(hasFeature(d, CLAP_PLUGIN_FEATURE_AUDIO_EFFECT), "an audio effect");
    r.expect(hasFeature(d, s == Strip::Stereo ? CLAP_PLUGIN_FEATURE_STEREO : CLAP_PLUGIN_FEATURE_MONO),
             "the channel feature");

    // The host is a valid one, so the unknown ID is the one reason left for a refusal.
    Host host;
    r.expect(factory->create_plugin(factory, &host.host, "example.quillstone.other") == nullptr,
             "an unknown plug-in ID creates nothing");
    // The reverse case: a known ID and a host changed in its version alone. Major 0 is what
    // clap_version_is_compatible turns down, as it asks for at least 1.
    Host old;
    old.host.clap_version = {0, 9, 0};
    r.expect(factory->create_plugin(factory, &old.host, d->id) == nullptr,
             "a host of an incompatible CLAP version gets nothing");

    // Many instances at once, each 16-byte aligned: the engine asks for that, and the 32-bit
    // Windows heap gives only 8 (the instance is the plug-in's plugin_data).
    std::vector<std::unique_ptr<ClapInstance>> many;
    // Once one instance is misaligned this stays false, since each round ANDs into it.
    bool aligned = true;
    // The instances are kept in `many` so that the heap has to find 64 different blocks; a single
    // one could land on a 16-byte boundary by luck. A failed creation ends the loop, and the size
    // test afterwards then fails.
    for (int i = 0; i < 64; ++i) {
        auto q = createClap(s);
        if (!q)
            break;
        // An address ending in hexadecimal 8 leaves remainder 8 and fails, though it would satisfy
        // an 8-byte heap; one ending in 0 passes.
        aligned = aligned && reinterpret_cast<std::uintptr_t>(q->plugin()->plugin_data) % 16 == 0;
        many.push_back(std::move(q));
    }
    r.expect(many.size() == 64 && aligned, "64 instances at once, each 16-byte aligned");
    // Destroys the 64 before the instance for the remaining checks is made.
    many.clear();

    auto p = instance(s, r);
    if (!p)
        return;
    const clap_plugin_t* plugin = p->plugin();
    // Compares pointers: the plug-in must point at the very descriptor the factory handed out, not
    // at a copy with equal contents.
    r.expect(plugin->desc == d, "the plug-in carries its descriptor");
    for (const char* ext : {CLAP_EXT_AUDIO_PORTS, CLAP_EXT_LATENCY})
        r.expect(plugin->get_extension(plugin, ext) != nullptr, std::string("the plug-in offers ") + ext);
    r.expect(plugin->get_extension(plugin, "clap.gui") == nullptr, "no editor");
    r.expect(plugin->get_extension(plugin, "clap.note-ports") == nullptr, "no note ports");

    const auto* ports =
        static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
    // Input and output are held to the same expectations, so both directions must have the same
    // channel count and port type. A missing extension was reported above, and the loop just ends.
    for (bool input : {true, false}) {
        if (!ports)
            break;
        r.expect(ports->count(plugin, input) == 1, "one audio port each way");
        clap_audio_port_info_t info{};
        r.expect(ports->get(plugin, 0, input, &info), "the port's info");
        r.expect(info.channel_count == static_cast<std::uint32_t>(channelsOf(s)), "the port's channel count");
        r.expect((info.flags & CLAP_AUDIO_PORT_IS_MAIN) && (info.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS),
                 "a main port that takes 64-bit buffers");
        r.expect(info.port_type && std::string_view(info.port_type) ==
                                       (s == Strip::Stereo ? CLAP_PORT_STEREO : CLAP_PORT_MONO),
                 "the port's type");
        // Here 0 is a port ID, not "none", which CLAP writes as CLAP_INVALID_ID. It pairs this
        // port with port 0 of the other direction, so that a host may give both the same buffer.
        r.expect(info.in_place_pair == 0, "in place with the other port");
        r.expect(!ports->get(plugin, 1, input, &info), "there is no second port");
    }
    const auto* latency =
        static_cast<const clap_plugin_latency_t*>(plugin->get_extension(plugin, CLAP_EXT_LATENCY));
    r.expect(latency && latency->get(plugin) == 0, "no latency");
}

// Three parts: the table of controls against the plug-in's own info, then the conversions between
// value and text in both directions, then IDs that must be refused. get_info takes an index while
// the other calls take a stable ID; the mono strip has no ID 20, so the two must not be mixed up.
void ClapFormat::checkParams(Strip s, Report& r) {
    auto p = instance(s, r);
    if (!p)
        return;
    const clap_plugin_t* plugin = p->plugin();
    const clap_plugin_params_t* params = p->params();
    const auto controls = controlsOf(s);
    r.expect(params->count(plugin) == controls.size(),
             "the parameter count is " + std::to_string(controls.size()));
    char text[256];
    for (std::uint32_t i = 0; i < controls.size(); ++i) {
        const ExpectedControl& c = controls[i];
        const std::string at = " of " + std::string(c.name);
        clap_param_info_t info{};
        r.expect(params->get_info(plugin, i, &info), "parameter " + std::to_string(i) + " has info");
        r.expect(info.id == c.id,
                 "stable ID " + std::to_string(c.id) + at + ", got " + std::to_string(info.id));
        r.expect(std::string_view(info.name) == c.name, std::string("name '") + info.name + "'" + at);
        r.expect(std::string_view(info.module).empty(), "no module" + at);
        // Compared for equality rather than tested as a bit, so an extra flag such as stepped
        // fails too.
        r.expect(info.flags == CLAP_PARAM_IS_AUTOMATABLE, "automatable and not stepped" + at);
        r.expect(info.min_value == 0.0 && info.max_value == 1.0, "range 0..1" + at);
        r.expect(sameBits(info.default_value, static_cast<double>(c.defaultValue)), "default" + at);
        const auto v = p->value(c.id);
        r.expect(v && sameBits(*v, static_cast<double>(c.defaultValue)),
                 "a new instance holds the default" + at);
        // A label follows after one space. Testing its first character keeps an empty label from
        // leaving a trailing space in the expected text; the pointer itself must not be null.
        const std::string shown =
            std::string(c.defaultDisplay) + (*c.label ? std::string(" ") + c.label : "");
        r.expect(params->value_to_text(plugin, c.id, info.default_value, text, sizeof text) && shown == text,
                 "the default shows as '" + shown + "'" + at + ", got '" + text + "'");
        // Starts outside 0..1, so a conversion that reports success without writing a value is
        // caught.
        double back = -1.0;
        // The value read back is compared with the displayed digits, not with the default. The
        // display is cut to six decimals, so a default of 0.7 would show as 0.699999 and can only
        // read back as that.
        r.expect(params->text_to_value(plugin, c.id, text, &back) &&
                     sameBits(static_cast<float>(back), std::strtof(c.defaultDisplay, nullptr)),
                 "the shown default reads back" + at);
    }
    // The index equal to the count is the first one that must be refused.
    clap_param_info_t none{};
    r.expect(!params->get_info(plugin, static_cast<std::uint32_t>(controls.size()), &none),
             "no info past the last");

    // Every control shows its raw value the VST build's way: truncated, never rounded.
    struct Shown {
        double value;
        const char* text;
    };
    // The values show truncation at work. The nearest binary value to 0.7 lies just below it, so
    // cutting gives 0.699999 where rounding would give 0.700000; 0.123456789 gives 0.123456, not
    // 0.123457. Values outside the range are clamped before they are shown: 1.5 as 1.000000 and
    // -2.0 as 0.000000.
    for (std::uint32_t id : {1u, 13u, 21u})
        for (const Shown& sh :
             {Shown{0.0, "0.000000"}, Shown{1.0, "1.000000"}, Shown{0.7, "0.699999"}, Shown{0.1, "0.100000"},
              Shown{0.999999, "0.999998"}, Shown{0.123456789, "0.123456"}, Shown{1.5e-6, "0.000001"},
              Shown{1.5, "1.000000"}, Shown{-2.0, "0.000000"}}) {
            // Uses the full table, indexed by ID, and not the strip's own list. The IDs tried must
            // therefore be ones that both strips have, which rules out 20.
            const auto& c = kControls[id];
            const std::string want = std::string(sh.text) + (*c.label ? std::string(" ") + c.label : "");
            // The result is kept because `text` may still hold the previous conversion after a
            // failure; the comparison and the message use it only when `ok` is true.
            const bool ok = params->value_to_text(plugin, id, sh.value, text, sizeof text);
            r.expect(ok && want == text, "value " + str(sh.value) + " of " + c.name + " shows as '" + want +
                                             "', got '" + (ok ? text : "") + "'");
        }
    // NaN cannot be clamped into the range, so the conversion must report failure rather than show
    // some number.
    r.expect(!params->value_to_text(plugin, 0, std::numeric_limits<double>::quiet_NaN(), text, sizeof text),
             "NaN has no text");
    // Room for four characters and the terminator: "0.500000" is cut to "0.50". The call still has
    // to report success, as a cut text is not an error.
    char small[5];
    r.expect(params->value_to_text(plugin, 0, 0.5, small, sizeof small) && std::string_view(small) == "0.50",
             "a short buffer gets the text cut and terminated");

    // Typed values: numbers from 0 to 1, with or without the control's label.
    struct Typed {
        std::uint32_t id;
        const char* text;
        double value; // -1: refused
    };
    // The label may follow directly or after a space, in either case, and outer spaces are
    // ignored. Another control's label ("0.5 freq" for ID 0), a label without a number and an
    // empty text are refused. Typed numbers out of range are refused as well, whereas the same
    // numbers would be clamped when shown or flushed.
    for (const Typed& t :
         {Typed{0, "0.25", 0.25}, Typed{0, " 0.25 eq ", 0.25}, Typed{0, "0.25 EQ", 0.25}, Typed{8, "1", 1.0},
          Typed{8, "0.5comp", 0.5}, Typed{1, "1e-1", 0.1f}, Typed{1, "0", 0.0}, Typed{0, "1.5", -1.0},
          Typed{0, "-0.1", -1.0}, Typed{0, "abc", -1.0}, Typed{0, "", -1.0}, Typed{0, "0.5 freq", -1.0},
          Typed{0, "nan", -1.0}, Typed{0, "eq", -1.0}}) {
        // Neither a valid value nor the table's -1 mark, so an output left unwritten cannot pass
        // for a result.
        double v = -7.0;
        const bool ok = params->text_to_value(plugin, t.id, t.text, &v);
        if (t.value < 0.0)
            r.expect(!ok, std::string("'") + t.text + "' is refused");
        else
            r.expect(ok && sameBits(static_cast<float>(v), static_cast<float>(t.value)),
                     std::string("'") + t.text + "' reads as " + str(t.value) + ", got " + str(v));
    }

    // IDs this plug-in does not have.
    std::vector<std::uint32_t> unknown{22, 23, 1000, 0x62797073, 0xFFFFFFFF};
    if (s == Strip::Mono)
        unknown.push_back(20); // no Pan
    // An unknown ID must fail in each of the three calls, not fall back to some other control. The
    // list runs from 22, just above the highest ID used here, to 0xFFFFFFFF, where adding one in
    // 32 bits would wrap to 0.
    for (std::uint32_t id : unknown) {
        double v = 0.0;
        r.expect(!params->get_value(plugin, id, &v), "no value for ID " + std::to_string(id));
        r.expect(!params->value_to_text(plugin, id, 0.5, text, sizeof text),
                 "no text for ID " + std::to_string(id));
        r.expect(!params->text_to_value(plugin, id, "0.5", &v),
                 "no typed value for ID " + std::to_string(id));
    }
}

// Uses a single instance throughout, so each step starts from what the one before it stored. The
// first part sends values through the instance's own queue; the second builds an event list by
// hand to include records that must be ignored.
void ClapFormat::checkFlush(Strip s, Report& r) {
    auto p = instance(s, r);
    if (!p)
        return;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Step {
        double written;
        // What must be held afterwards. For NaN that is the previous step's value, 0.75, which is
        // why that step comes second.
        double stored;
    };
    // params.flush while not active: each value taken as a host value (clamped, NaN ignored).
    for (const Step& st : {Step{0.75, 0.75}, Step{nan, 0.75}, Step{1.5, 1.0}, Step{-inf, 0.0}, Step{0.3, 0.3},
                           Step{1e300, 1.0}, Step{1e-30, 1e-30}}) {
        // Control 21 exists on both strips. Queuing alone delivers nothing to params.flush; the
        // flush on the next line does.
        p->queue(21, st.written, 0);
        p->flush();
        const auto v = p->value(21);
        // Compared as floats, so 0.3 may have been stored in single precision. 1e300 is beyond the
        // range of a float and must end as 1.0, while 1e-30 is still an ordinary float and must
        // not become 0.
        r.expect(v && sameBits(static_cast<float>(*v), static_cast<float>(st.stored)),
                 "flushing " + str(st.written) + " stores " + str(st.stored) + ", got " +
                     (v ? str(*v) : "nothing"));
    }

    // Only parameter values of the core event space count; short records are passed over.
    EventList list;
    // The one valid event for control 3. The altered copies follow it in the list with values of
    // their own, so one wrongly accepted would overwrite 0.9 with 0.1, 0.2 or 0.3.
    list.add(3, 0.9, 0);
    // Each copy differs from the valid event in one header field besides its value, so that field
    // alone must be enough to have it passed over.
    clap_event_param_value_t otherSpace = list.last();
    otherSpace.header.space_id = 1;
    otherSpace.value = 0.1;
    clap_event_param_value_t modulation = list.last();
    modulation.header.type = CLAP_EVENT_PARAM_MOD;
    modulation.value = 0.2;
    clap_event_param_value_t truncated = list.last();
    // The header's size covers the whole event, so this one claims to end before its value begins;
    // reading the value would go past the stated record.
    truncated.header.size = sizeof(clap_event_header_t);
    truncated.value = 0.3;
    // The list is given the headers of local variables, which live until the function returns and
    // so outlast the flush.
    for (const auto* e : {&otherSpace, &modulation, &truncated})
        list.addOther(&e->header);
    list.add(1000, 0.5, 0); // no such control
    if (s == Strip::Mono)
        list.add(20, 0.1, 0); // Pan: not the mono strip's
    p->params()->flush(p->plugin(), list.list(), &kOutEvents);
    // An event list without its calls is passed over, never called through.
    const clap_input_events_t hollow{nullptr, nullptr, nullptr};
    p->params()->flush(p->plugin(), &hollow, &kOutEvents);
    const auto bass = p->value(3);
    // The event carried the double 0.9, but the value is held as a float: it reads back as 0.9f
    // widened, about 0.89999998, and not as 0.9.
    r.expect(bass && sameBits(*bass, static_cast<double>(0.9f)), "a flushed value of Bass arrives");
    // The host sent these values itself, so it has nothing to read again.
    r.expect(p->record().rescans == 0, "a flush does not ask the host to rescan");
    // Pan is read from the saved state because the mono strip refuses its ID in get_value, while
    // the state has a place for it on both strips. The size is tested first so that the chunk is
    // not read when it is too short.
    const Bytes state = p->saveState();
    r.expect(state.size() == kStateBytes && sameBits(chunkValue(state, kPanIndex), 0.5f),
             "other events, unknown IDs and (mono) Pan change nothing else");
}

// The blocks share one instance and depend on their order: the first loads `chunk`, the second
// saves it again, and the third shows that refused loads leave both it and the rescan count as
// they were.
void ClapFormat::checkStreams(Strip s, Report& r) {
    auto p = instance(s, r);
    if (!p)
        return;
    const clap_plugin_t* plugin = p->plugin();
    const clap_plugin_state_t* state = p->state();
    Bytes chunk(kStateBytes);
    // Gives each control a different value, index / 25 (index 5 gets 0.2), so values that were
    // swapped or shifted would not compare equal. Pan is filled in for the mono strip as well.
    for (const auto& c : kControls)
        putChunkValue(chunk, c.index, static_cast<float>(c.index) / 25.0f);

    {
        InStream in(chunk);
        // One byte for each read means that load has to keep reading until it has the full 88; a
        // short read is not the end of the stream.
        in.step = 1;
        r.expect(state->load(plugin, &in.stream), "a state read one byte at a time loads");
        r.expect(p->record().rescans == 1 && (p->record().lastRescanFlags & CLAP_PARAM_RESCAN_VALUES),
                 "after a load the host is asked to rescan the values");
    }
    {
        OutStream out;
        // 88 bytes in fives are 17 full writes and one of 3, so save has to go on from the number
        // of bytes the stream really took.
        out.step = 5;
        r.expect(state->save(plugin, &out.stream) && out.bytes == chunk,
                 "a state written five bytes at a time");
        // Part of the state may already be written when the stream fails; save must still report
        // false.
        OutStream failing;
        failing.step = 8;
        failing.failAt = 40;
        r.expect(!state->save(plugin, &failing.stream), "a failing stream makes the save fail");
    }
    {
        // All zeros, unlike `chunk`, so even a partly applied load would show in the saved state
        // below.
        Bytes other(kStateBytes, 0);
        // 87 bytes, one short of a full state, is the closest case that must be refused.
        InStream shortStream(Bytes(other.begin(), other.begin() + 87));
        r.expect(!state->load(plugin, &shortStream.stream), "a stream that ends before 88 bytes is refused");
        InStream failing(other);
        failing.step = 8;
        failing.failAt = 40;
        r.expect(!state->load(plugin, &failing.stream), "a stream that fails is refused");
        r.expect(p->saveState() == chunk, "refused states change nothing");
        // The count is still the 1 from the first block's successful load.
        r.expect(p->record().rescans == 1, "and ask for no rescan");
    }
    {
        // The state followed by 112 bytes of 0x7F. The stream position must stop at 88, leaving
        // whatever a host stores after the state unread.
        Bytes longer = chunk;
        longer.resize(200, 0x7F);
        InStream in(longer);
        r.expect(state->load(plugin, &in.stream) && in.at == kStateBytes, "only the first 88 bytes are read");
    }
}

} // namespace

// What an indexer records of a provider: its locations and each preset's metadata.
struct Indexed {
    // Copies the structure but not the texts it points to, so those pointers are good only as long
    // as the provider's own data.
    std::vector<clap_preset_discovery_location_t> locations;
    struct Preset {
        // Owned copies, since the presets are still used after the provider is destroyed.
        std::string name, key, description;
        std::vector<std::string> pluginIds;
        std::uint32_t flags = 0;
    };
    std::vector<Preset> presets;
};

// Two phases. First the provider fills `found` through the indexer and receiver callbacks, then
// each preset found is loaded into a strip and its saved state compared with the file of the same
// key. Missing factories, descriptors or extensions end the check early.
void ClapFormat::checkPresetDiscovery(Strip s, const std::string& stateDir, Report& r) {
    const clap_plugin_entry_t* entry = module_.entry();
    const auto* factory = static_cast<const clap_preset_discovery_factory_t*>(
        entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
    r.expect(factory != nullptr, "the module has a preset-discovery factory");
    // Both IDs must give the same pointer, so a host that knows just the draft ID gets the same
    // factory.
    r.expect(entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == factory,
             "under its draft ID too");
    if (!factory)
        return;
    r.expect(factory->count(factory) == 1, "one preset provider");
    const clap_preset_discovery_provider_descriptor_t* d = factory->get_descriptor(factory, 0);
    r.expect(d && d->id && factory->get_descriptor(factory, 1) == nullptr,
             "provider 0 has an ID, there is no 1");
    if (!d || !d->id)
        return;

    // Both callback structures point here, so it has to outlive the provider.
    Indexed found;
    // Filled by position, so the order must follow the CLAP structure. The lambdas capture
    // nothing, as they become plain C function pointers; what they collect goes through
    // indexer_data instead.
    clap_preset_discovery_indexer_t indexer{
        CLAP_VERSION_INIT,
        "ferrovox-claphost",
        "",
        "",
        "",
        &found,
        [](const clap_preset_discovery_indexer_t*, const clap_preset_discovery_filetype_t*) { return true; },
        [](const clap_preset_discovery_indexer_t* i, const clap_preset_discovery_location_t* l) {
            static_cast<Indexed*>(i->indexer_data)->locations.push_back(*l);
            return true;
        },
        [](const clap_preset_discovery_indexer_t*, const clap_preset_discovery_soundpack_t*) { return true; },
        [](const clap_preset_discovery_indexer_t*, const char*) -> const void* { return nullptr; }};
    r.expect(factory->create(factory, &indexer, "not.a.provider") == nullptr,
             "an unknown provider is refused");
    const clap_preset_discovery_provider_t* provider = factory->create(factory, &indexer, d->id);
    // init is where the provider declares its locations to the indexer, so `found.locations` is
    // looked at after it.
    r.expect(provider != nullptr && provider->init(provider), "the provider is created and initialised");
    if (!provider)
        return;
    // Presets inside the plug-in have no path, hence the null location; a preset is picked by its
    // load key alone.
    r.expect(found.locations.size() == 1 &&
                 found.locations[0].kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN &&
                 found.locations[0].location == nullptr &&
                 (found.locations[0].flags & CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT),
             "one location: factory content inside the plug-in");

    // Starts zeroed and then gets a function for each callback, empty where the check has no use
    // for the data, so the provider does not call through null.
    clap_preset_discovery_metadata_receiver_t receiver{};
    receiver.receiver_data = &found;
    receiver.on_error = [](const clap_preset_discovery_metadata_receiver_t*, int32_t, const char*) {};
    receiver.begin_preset = [](const clap_preset_discovery_metadata_receiver_t* rc, const char* name,
                               const char* key) {
        // Opens a new entry; the callbacks below write to the last one, so they rely on this
        // having run first. Null texts become empty strings, because a std::string must not be
        // built from null.
        static_cast<Indexed*>(rc->receiver_data)
            ->presets.push_back({name ? name : "", key ? key : "", "", {}, 0});
        return true;
    };
    receiver.add_plugin_id = [](const clap_preset_discovery_metadata_receiver_t* rc,
                                const clap_universal_plugin_id_t* id) {
        // IDs of other plug-in formats are ignored; just the "clap" ones are matched against the
        // strip later.
        if (id && id->abi && id->id && std::string_view(id->abi) == "clap")
            static_cast<Indexed*>(rc->receiver_data)->presets.back().pluginIds.push_back(id->id);
    };
    receiver.set_soundpack_id = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
    receiver.set_flags = [](const clap_preset_discovery_metadata_receiver_t* rc, uint32_t flags) {
        static_cast<Indexed*>(rc->receiver_data)->presets.back().flags = flags;
    };
    receiver.add_creator = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
    receiver.set_description = [](const clap_preset_discovery_metadata_receiver_t* rc, const char* text) {
        static_cast<Indexed*>(rc->receiver_data)->presets.back().description = text ? text : "";
    };
    receiver.set_timestamps = [](const clap_preset_discovery_metadata_receiver_t*, clap_timestamp_t,
                                 clap_timestamp_t) {};
    receiver.add_feature = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
    receiver.add_extra_info = [](const clap_preset_discovery_metadata_receiver_t*, const char*, const char*) {
    };
    // Asked before the real listing. Presets wrongly reported for a file would stay in `found` and
    // upset the count below.
    r.expect(!provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/nowhere", &receiver),
             "a file location is not the provider's");
    r.expect(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, &receiver),
             "the provider lists the presets inside the plug-in");
    provider->destroy(provider);

    // Counts the shipped files by extension. A file without a preset makes the two counts differ,
    // and a preset without a file fails when its file is read. A folder that cannot be opened
    // throws here.
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(stateDir))
        files += e.path().extension() == ".state" ? 1 : 0;
    r.expect(!found.presets.empty() && found.presets.size() == files,
             std::to_string(found.presets.size()) + " presets, one per state file in " + stateDir);
    for (const auto& p : found.presets) {
        r.expect(!p.name.empty() && !p.description.empty() &&
                     (p.flags & CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT),
                 p.key + " has a name, a description and the factory flag");
        r.expect(std::find(p.pluginIds.begin(), p.pluginIds.end(), idOf(s)) != p.pluginIds.end(),
                 p.key + " applies to the " + nameOf(s) + " strip");
        Bytes want;
        r.expect(pluginhost::readFile(stateDir + "/" + p.key + ".state", want) && want.size() == kStateBytes,
                 "the state file of " + p.key);
        // A new strip for each preset, so nothing left by the preset before can make this one
        // match.
        auto strip = instance(s, r);
        if (!strip)
            return;
        const clap_plugin_t* plugin = strip->plugin();
        const auto* load = static_cast<const clap_plugin_preset_load_t*>(
            plugin->get_extension(plugin, CLAP_EXT_PRESET_LOAD));
        r.expect(load && plugin->get_extension(plugin, CLAP_EXT_PRESET_LOAD_COMPAT) == load,
                 "the strip loads presets (preset-load, also under its draft ID)");
        if (!load)
            return;
        // Saved after creation and before the refused loads, to show that they changed nothing.
        const Bytes before = strip->saveState();
        // The first call has the right location but an unknown key; the second has a real key but
        // the wrong kind of location. The && order puts the state comparison after both.
        r.expect(
            !load->from_location(plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "no-such-preset") &&
                !load->from_location(plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/x", p.key.c_str()) &&
                strip->saveState() == before,
            "an unknown key or a file location is refused and changes nothing");
        r.expect(load->from_location(plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, p.key.c_str()),
                 p.key + " loads");
        // Compares the whole state byte for byte, so a control the preset left at its old value
        // shows up as well as a wrong one.
        r.expect(strip->saveState() == want, p.key + " gives the state of " + p.key + ".state");
        r.note(p.key + ": \"" + p.name + "\"");
    }
}

int main(int argc, char** argv) {
    ClapFormat format;
    // Handled apart from the shared runner because of its extra folder argument: module,
    // "preset-discovery", strip and folder make argc 5. Other command lines, including this
    // check's name with a different argument count, go to runHost.
    if (argc == 5 && std::string_view(argv[2]) == "preset-discovery") {
        // An unknown strip name gives no value, and the test below then stops before the module is
        // loaded.
        const auto strip = pluginhost::stripNamed(argv[3]);
        std::string error;
        if (!strip || !format.load(argv[1], error)) {
            std::fprintf(stderr, "cannot load %s: %s\n", argv[1], error.c_str());
            return 1;
        }
        Report r;
        format.checkPresetDiscovery(*strip, argv[4], r);
        return pluginhost::printReport(std::string("preset-discovery ") + argv[3], argv[1], r);
    }
    return pluginhost::runHost(argc, argv, format);
}
