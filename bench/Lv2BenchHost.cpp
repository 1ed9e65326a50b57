// ferrovox-lv2-bench: a small LV2 host that times plug-ins side by side.
//
// It reads a list of configurations (one plug-in, or a chain of them, each with control
// settings), loads every plug-in with lilv from LV2_PATH, and feeds each configuration the same
// generated stereo material in fixed blocks. Only the run() calls are timed, with the thread's
// CPU clock; the configurations take turns over several rounds (the order rotating each round)
// and the table reports medians, time per frame, the cost net of a pass-through floor, and the
// ratios the configuration file asks for.
//
// Configuration file, one entry per line (lines starting with '#' are comments):
//   <kind> <name> : <uri> [symbol=value ...] [; <uri> [symbol=value ...] ...]
//       kind is floor (the pass-through), ferrovox, chain or single
//   target <name> <= | < <factor> <other> gross | net
//       other is a configuration name or "cheapest-chain"; net subtracts the floor from both
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Options {
    double seconds = 60.0;
    int rounds = 5;
    std::uint32_t block = 512;
    double rate = 44100.0;
    std::string configFile;
    bool markdown = false;
    bool strict = false; // exit 3 when a target is missed
};

// --- URID map shared by every instance -------------------------------------------------------
struct UridMap {
    // The URID of an entry is its index plus one, since LV2 reserves 0 for "no URID". Entries are
    // only appended, so an id once given keeps its meaning.
    std::vector<std::string> uris;
    // Returns the id already given to an equal string, or appends it: the first URI gets 1, the
    // second 2, and asking for the first again gives 1. The linear search runs during set-up,
    // outside the timed section unless a plug-in maps there.
    LV2_URID map(const char* uri) {
        for (std::size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }
    const char* unmap(LV2_URID id) const {
        return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
    }
};

// LV2 takes plain function pointers with an opaque handle. Features passes the address of its
// UridMap as that handle, and these two functions cast it back.
LV2_URID mapUri(LV2_URID_Map_Handle h, const char* uri) {
    return static_cast<UridMap*>(h)->map(uri);
}
const char* unmapUri(LV2_URID_Unmap_Handle h, LV2_URID id) {
    return static_cast<UridMap*>(h)->unmap(id);
}

// --- Host features ------------------------------------------------------------------------
struct Features {
    // The members below point at one another (map at urids, mapF at map, list at the features), so
    // this object has to stay where it was constructed; a copy would still point into the source.
    UridMap urids;
    LV2_URID_Map map{&urids, mapUri};
    LV2_URID_Unmap unmap{&urids, unmapUri};
    // These are members, not constructor locals, because the option entries store their addresses
    // and a plug-in reads the values through them.
    std::int32_t minBlock = 0, maxBlock = 0, nominalBlock = 0;
    float sampleRate = 44100.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapF{LV2_URID__map, &map};
    LV2_Feature unmapF{LV2_URID__unmap, &unmap};
    LV2_Feature optionsF{LV2_OPTIONS__options, nullptr};
    LV2_Feature bounded{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    // These features carry no data; their presence in the list is the message. The fixed length
    // holds because process() runs whole blocks of one size.
    LV2_Feature fixed{LV2_BUF_SIZE__fixedBlockLength, nullptr};
    LV2_Feature pow2{LV2_BUF_SIZE__powerOf2BlockLength, nullptr};
    std::vector<const LV2_Feature*> list;

    Features(std::uint32_t block, double rate) {
        minBlock = maxBlock = nominalBlock = static_cast<std::int32_t>(block);
        sampleRate = static_cast<float>(rate);
        const LV2_URID intType = urids.map(LV2_ATOM__Int);
        const LV2_URID floatType = urids.map(LV2_ATOM__Float);
        // An entry with key 0 and a null value ends the array, as LV2 options have no count.
        options = {
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(std::int32_t), intType,
             &minBlock},
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), intType,
             &maxBlock},
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(std::int32_t),
             intType, &nominalBlock},
            {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_PARAMETERS__sampleRate), sizeof(float), floatType,
             &sampleRate},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        // The address is taken once the vector is filled, as filling it allocates. Changing the
        // number of options afterwards could move the array and leave optionsF pointing at the old
        // one. The feature list ends with a null pointer.
        optionsF.data = options.data();
        list = {&mapF, &unmapF, &optionsF, &bounded, &fixed, &pow2, nullptr};
    }
};

// --- One plug-in instance with its buffers ------------------------------------------------
struct AtomBuffer {
    std::vector<std::uint64_t> storage = std::vector<std::uint64_t>(1024); // 8 KiB, 8-byte aligned
    bool input = true;
    void* data() { return storage.data(); }
};

// One plug-in instance and the memory its ports are connected to. Control, atom and other ports
// are connected in instantiate(); of the audio ports only the indices are kept, for
// Host::connect() to use later.
struct Plugin {
    std::string uri;
    LilvInstance* instance = nullptr;
    std::vector<std::uint32_t> audioIn, audioOut;
    std::vector<float> controls;
    std::vector<std::vector<float>> extraAudio; // side-chains, CV, unused outputs
    std::vector<AtomBuffer> atoms;
    LV2_URID sequenceType = 0, chunkType = 0;

    // The body runs before the members are destroyed, so the instance is freed while the buffers
    // its ports point to still exist.
    ~Plugin() {
        if (instance) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }

    // Has to run before each block: a plug-in replaces the header of an output atom with what it
    // wrote, which would otherwise be taken for the capacity next time.
    void prepareAtoms() {
        for (auto& a : atoms) {
            auto* seq = static_cast<LV2_Atom_Sequence*>(a.data());
            if (a.input) {
                // An atom's size leaves out its own header, so a sequence holding just its body
                // (unit and pad) is one without events.
                seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
                seq->atom.type = sequenceType;
                seq->body.unit = 0;
                seq->body.pad = 0;
            } else {
                // For an output the size states the room after the header: 1024 * 8 - 8 = 8184
                // bytes.
                seq->atom.size = static_cast<std::uint32_t>(a.storage.size() * 8 - sizeof(LV2_Atom));
                seq->atom.type = chunkType;
            }
        }
    }
};

// A unit of a chain: one stereo instance, or two mono instances (left, right).
struct Stage {
    std::vector<std::unique_ptr<Plugin>> instances;
    // One block per side. These are the inputs of the next stage, so a chain passes its signal on
    // without copying.
    std::vector<float> outL, outR;
};

// roundMs gains one entry per timed round; run() then derives the median from it, which report()
// uses for all its figures.
struct Config {
    std::string kind, name, description;
    std::vector<Stage> stages;
    std::vector<double> roundMs;
    double median = 0.0;
};

// The names stay text until report() looks them up, so a target line may come before the
// configurations it mentions.
struct Target {
    std::string name, op, other, mode;
    double factor = 1.0;
};

// An empty string gives no parts, and a separator at the very end adds no empty one; two
// separators in a row do give an empty part between them.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep))
        out.push_back(cur);
    return out;
}

// A string of blanks has no first character to find and returns early; otherwise both ends are
// included, hence the + 1.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Loads the configurations, times them and prints the tables. Call addConfig() for each
// configuration first, then run() once: run() connects and activates the instances that exist at
// that point.
class Host {
  public:
    Host(const Options& o) : opt_(o), features_(o.block, o.rate) {
        world_ = lilv_world_new();
        lilv_world_load_all(world_);
        plugins_ = lilv_world_get_all_plugins(world_);
        audio_ = lilv_new_uri(world_, LV2_CORE__AudioPort);
        control_ = lilv_new_uri(world_, LV2_CORE__ControlPort);
        input_ = lilv_new_uri(world_, LV2_CORE__InputPort);
        atom_ = lilv_new_uri(world_, LV2_ATOM__AtomPort);
    }
    ~Host() {
        // The instances must go before the world they came from. Left to the member destructors,
        // they would be freed after this body, when the world no longer exists.
        configs_.clear();
        lilv_node_free(audio_);
        lilv_node_free(control_);
        lilv_node_free(input_);
        lilv_node_free(atom_);
        lilv_world_free(world_);
    }

    // Creates one instance and connects all its ports except the audio ones. On failure it returns
    // null with the reason in error, and an instance already created is freed with its Plugin.
    std::unique_ptr<Plugin> instantiate(const std::string& uri, const std::map<std::string, float>& settings,
                                        std::string& error) {
        LilvNode* u = lilv_new_uri(world_, uri.c_str());
        const LilvPlugin* p = lilv_plugins_get_by_uri(plugins_, u);
        lilv_node_free(u);
        if (!p) {
            error = "not found in LV2_PATH";
            return nullptr;
        }
        auto plug = std::make_unique<Plugin>();
        plug->uri = uri;
        plug->sequenceType = features_.urids.map(LV2_ATOM__Sequence);
        plug->chunkType = features_.urids.map(LV2_ATOM__Chunk);
        plug->instance = lilv_plugin_instantiate(p, opt_.rate, features_.list.data());
        if (!plug->instance) {
            error = "instantiation failed";
            return nullptr;
        }
        const std::uint32_t n = lilv_plugin_get_num_ports(p);
        std::vector<float> mins(n), maxs(n), defs(n);
        lilv_plugin_get_port_ranges_float(p, mins.data(), maxs.data(), defs.data());
        // Ports are given addresses of elements of controls, so it gets its full size before the
        // loop; growing it later could move the elements away from the connected ports.
        plug->controls.assign(n, 0.0f);
        plug->atoms.reserve(n);
        plug->extraAudio.reserve(n);
        // Each setting that finds its port is erased from this copy. What remains names no control
        // port, and is reported as an error instead of silently timing other settings than those
        // asked for.
        std::map<std::string, float> unused = settings;
        for (std::uint32_t i = 0; i < n; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
            const bool isInput = lilv_port_is_a(p, port, input_);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(p, port));
            // Audio ports are only noted, in port order, because their buffers depend on the place
            // in the chain. The first is later taken as left, the second as right.
            if (lilv_port_is_a(p, port, audio_)) {
                (isInput ? plug->audioIn : plug->audioOut).push_back(i);
            } else if (lilv_port_is_a(p, port, control_)) {
                // lilv reports a missing range value as NaN. The start value is the default, else
                // the minimum, else 0: no default and a minimum of -12 gives -12. A setting from
                // the configuration file then replaces it.
                float v = std::isnan(defs[i]) ? (std::isnan(mins[i]) ? 0.0f : mins[i]) : defs[i];
                if (auto it = unused.find(symbol); it != unused.end()) {
                    v = it->second;
                    unused.erase(it);
                }
                plug->controls[i] = v;
                lilv_instance_connect_port(plug->instance, i, &plug->controls[i]);
            } else if (lilv_port_is_a(p, port, atom_)) {
                plug->atoms.emplace_back();
                plug->atoms.back().input = isInput;
                lilv_instance_connect_port(plug->instance, i, plug->atoms.back().data());
            } else {
                plug->extraAudio.emplace_back(opt_.block, 0.0f);
                lilv_instance_connect_port(plug->instance, i, plug->extraAudio.back().data());
            }
        }
        if (!unused.empty()) {
            error = "no control port named " + unused.begin()->first;
            return nullptr;
        }
        return plug;
    }

    // All or nothing: the configuration is stored once every stage has loaded. On any failure it
    // returns false, and the stages built so far are freed with c.
    bool addConfig(const std::string& kind, const std::string& name, const std::string& spec) {
        Config c;
        c.kind = kind;
        c.name = name;
        c.description = spec;
        // Each part is one stage, a URI followed by its settings: "A x=0.5 ; B" gives a stage A
        // with x at 0.5, feeding a stage B with its defaults.
        for (const auto& part : split(spec, ';')) {
            std::istringstream in(part);
            std::string uri, kv;
            in >> uri;
            std::map<std::string, float> settings;
            while (in >> kv) {
                const auto eq = kv.find('=');
                if (eq == std::string::npos) {
                    std::fprintf(stderr, "%s: bad setting '%s'\n", name.c_str(), kv.c_str());
                    return false;
                }
                settings[kv.substr(0, eq)] = std::strtof(kv.c_str() + eq + 1, nullptr);
            }
            std::string error;
            Stage stage;
            auto first = instantiate(uri, settings, error);
            if (!first) {
                std::fprintf(stderr, "skipping %s: %s: %s\n", name.c_str(), uri.c_str(), error.c_str());
                return false;
            }
            // Exactly one input and one output makes a mono plug-in, which gets a second instance
            // with the same settings so that each side has its own state. This must be worked out
            // before first is moved from.
            const bool mono = first->audioIn.size() == 1 && first->audioOut.size() == 1;
            if (first->audioIn.empty() || first->audioOut.empty()) {
                std::fprintf(stderr, "skipping %s: %s has no audio path\n", name.c_str(), uri.c_str());
                return false;
            }
            stage.instances.push_back(std::move(first));
            if (mono) {
                auto second = instantiate(uri, settings, error);
                if (!second)
                    return false;
                stage.instances.push_back(std::move(second));
            }
            stage.outL.assign(opt_.block, 0.0f);
            stage.outR.assign(opt_.block, 0.0f);
            c.stages.push_back(std::move(stage));
        }
        configs_.push_back(std::move(c));
        return true;
    }

    // Connects a stage's audio ports to its inputs and its own outputs.
    void connect(Stage& s, float* inL, float* inR) {
        // Two instances mean a mono pair from addConfig(): the first takes the left side, the
        // second the right.
        if (s.instances.size() == 2) {
            Plugin& l = *s.instances[0];
            Plugin& r = *s.instances[1];
            lilv_instance_connect_port(l.instance, l.audioIn[0], inL);
            lilv_instance_connect_port(l.instance, l.audioOut[0], s.outL.data());
            lilv_instance_connect_port(r.instance, r.audioIn[0], inR);
            lilv_instance_connect_port(r.instance, r.audioOut[0], s.outR.data());
            return;
        }
        Plugin& p = *s.instances[0];
        // Inputs beyond the first two (side-chains) get silence; outputs beyond two a scratch buffer.
        for (std::size_t k = 0; k < p.audioIn.size(); ++k) {
            float* buf = k == 0 ? inL : k == 1 ? inR : silence_.data();
            lilv_instance_connect_port(p.instance, p.audioIn[k], buf);
        }
        if (p.audioIn.size() == 1)
            std::fprintf(stderr, "note: %s takes one input; the left channel feeds it\n", p.uri.c_str());
        for (std::size_t k = 0; k < p.audioOut.size(); ++k) {
            float* buf = k == 0 ? s.outL.data() : k == 1 ? s.outR.data() : scratch_.data();
            lilv_instance_connect_port(p.instance, p.audioOut[k], buf);
        }
    }

    // Processes `frames` of the material through a configuration; returns the CPU seconds of run().
    double process(Config& c, std::size_t frames) {
        double cpu = 0.0;
        // Whole blocks only: with blocks of 512, 1000 frames would run a single block and leave
        // out the other 488.
        for (std::size_t at = 0; at + opt_.block <= frames; at += opt_.block) {
            // The ports are connected once, to blockL_ and blockR_, so the material is brought to
            // them block by block. Copying and preparing the atoms happen before the clock is read
            // and do not count.
            std::copy_n(materialL_.data() + at, opt_.block, blockL_.data());
            std::copy_n(materialR_.data() + at, opt_.block, blockR_.data());
            for (auto& st : c.stages)
                for (auto& inst : st.instances)
                    inst->prepareAtoms();
            timespec t0{}, t1{};
            // The thread's CPU clock stands still while the thread is not running, so other load
            // on the machine adds less noise. Work a plug-in hands to other threads is not
            // counted.
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
            for (auto& st : c.stages)
                for (auto& inst : st.instances)
                    lilv_instance_run(inst->instance, opt_.block);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
            // The nanosecond part may be negative and the sum still holds: from 1.9 s to 2.1 s it
            // is 1 - 0.8 = 0.2 s.
            cpu += static_cast<double>(t1.tv_sec - t0.tv_sec) +
                   1e-9 * static_cast<double>(t1.tv_nsec - t0.tv_nsec);
        }
        return cpu;
    }

    // The seed is fixed and the signal depends only on the frame index and the rate, so repeated
    // runs time the same input.
    void makeMaterial(std::size_t frames) {
        materialL_.resize(frames);
        materialR_.resize(frames);
        // A mix-like signal: a few partials whose levels swell and fall over seconds, a little
        // noise, and a quiet passage every 10 s, so dynamics stages have work to do.
        std::uint32_t seed = 12345u;
        double noiseL = 0.0, noiseR = 0.0;
        const double twoPi = 6.283185307179586;
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / opt_.rate;
            // The level moves between 0.10 and 1.00, about once in 4.3 s. The quiet passage below
            // scales the last 1.5 s of every 10 s to 5 %.
            const double swell = 0.55 + 0.45 * std::sin(twoPi * 0.23 * t);
            const double quiet = std::fmod(t, 10.0) > 8.5 ? 0.05 : 1.0;
            // The generator relies on unsigned arithmetic wrapping at 32 bits. Each side takes its
            // own draw, scaled to -0.5 up to 0.5 and smoothed by a one-pole lowpass, so the noise
            // differs between left and right.
            seed = seed * 1664525u + 1013904223u;
            noiseL = 0.9 * noiseL + 0.1 * (static_cast<double>(seed) / 4294967296.0 - 0.5);
            seed = seed * 1664525u + 1013904223u;
            noiseR = 0.9 * noiseR + 0.1 * (static_cast<double>(seed) / 4294967296.0 - 0.5);
            const double tone = 0.30 * std::sin(twoPi * 110.0 * t) +
                                0.15 * std::sin(twoPi * 440.0 * t + 0.3) +
                                0.08 * std::sin(twoPi * 2637.0 * t) * swell;
            // The peak stays below full scale: the partials add up to at most 0.53 and the noise
            // to 0.6 * 0.5 = 0.3, together 0.83.
            materialL_[i] = static_cast<float>(quiet * swell * (tone + 0.6 * noiseL));
            materialR_[i] = static_cast<float>(quiet * swell * (0.9 * tone + 0.6 * noiseR));
        }
    }

    int run(const std::vector<Target>& targets) {
        // Rounded down to whole blocks, so that the per-frame figures divide by the frames really
        // processed: 60 s at 44100 Hz are 2646000 frames, or 5167 blocks of 512, which makes
        // 2645504.
        const std::size_t frames =
            static_cast<std::size_t>(opt_.seconds * opt_.rate) / opt_.block * opt_.block;
        makeMaterial(frames);
        // These buffers need their final size before connect() hands their addresses to the
        // plug-ins.
        blockL_.assign(opt_.block, 0.0f);
        blockR_.assign(opt_.block, 0.0f);
        silence_.assign(opt_.block, 0.0f);
        scratch_.assign(opt_.block, 0.0f);
        for (auto& c : configs_) {
            float* inL = blockL_.data();
            float* inR = blockR_.data();
            // Each stage's outputs become the inputs of the next. Ports are connected before the
            // instance is activated and run, as LV2 requires of audio ports before run().
            for (auto& st : c.stages) {
                connect(st, inL, inR);
                inL = st.outL.data();
                inR = st.outR.data();
                for (auto& inst : st.instances)
                    lilv_instance_activate(inst->instance);
            }
            process(c, std::min<std::size_t>(frames, static_cast<std::size_t>(2.0 * opt_.rate))); // warm-up
        }
        std::fprintf(stderr, "%zu configurations, %d rounds of %.1f s at %.0f Hz in blocks of %u\n",
                     configs_.size(), opt_.rounds, static_cast<double>(frames) / opt_.rate, opt_.rate,
                     opt_.block);
        for (int r = 0; r < opt_.rounds; ++r) {
            for (std::size_t k = 0; k < configs_.size(); ++k) {
                // The starting point moves on by one each round: with three configurations round 0
                // runs 0, 1, 2 and round 1 runs 1, 2, 0. A slow drift of the machine is thus not
                // charged to one position.
                Config& c = configs_[(k + static_cast<std::size_t>(r)) % configs_.size()];
                c.roundMs.push_back(1e3 * process(c, frames));
            }
            std::fprintf(stderr, "round %d done\n", r + 1);
        }
        for (auto& c : configs_) {
            // Sorting a copy keeps roundMs in the order of the rounds. Five rounds take the third
            // value, four the mean of the second and third; main() ensures at least one round.
            auto v = c.roundMs;
            std::sort(v.begin(), v.end());
            c.median = v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
        }
        return report(frames, targets);
    }

    // Returns the first configuration of that name, or null if there is none, for instance because
    // it was skipped while loading.
    const Config* find(const std::string& name) const {
        for (const auto& c : configs_)
            if (c.name == name)
                return &c;
        return nullptr;
    }

    int report(std::size_t frames, const std::vector<Target>& targets) {
        // Without a floor configuration this stays 0 and the net figures equal the gross ones;
        // with several, the last one counts.
        double floorMs = 0.0;
        for (const auto& c : configs_)
            if (c.kind == "floor")
                floorMs = c.median;
        const Config* cheapestChain = nullptr;
        for (const auto& c : configs_)
            if (c.kind == "chain" && (!cheapestChain || c.median < cheapestChain->median))
                cheapestChain = &c;
        // A median of 100 ms over 2645504 frames comes to about 37.8 ns per frame.
        const double perFrame = 1e6 / static_cast<double>(frames); // ms -> ns per frame
        const double audioMs = 1e3 * static_cast<double>(frames) / opt_.rate;

        std::printf("| Configuration | Kind | CPU ms per %.0f s (median) | ns per frame | net of floor, ns | "
                    "x real time |"
                    " vs cheapest chain |\n",
                    audioMs / 1e3);
        std::printf("|---|---|---:|---:|---:|---:|---:|\n");
        for (const auto& c : configs_) {
            const double net = (c.median - floorMs) * perFrame;
            // The last column is cut to five characters, not rounded: 1.234567 prints as 1.234.
            std::printf("| %s | %s | %.1f | %.1f | %.1f | %.0f | %s |\n", c.name.c_str(), c.kind.c_str(),
                        c.median, c.median * perFrame, net, audioMs / c.median,
                        cheapestChain
                            ? (std::to_string(c.median / cheapestChain->median).substr(0, 5)).c_str()
                            : "-");
        }
        if (cheapestChain)
            std::printf("\nCheapest chain: %s\n", cheapestChain->name.c_str());

        int failed = 0;
        if (!targets.empty())
            std::printf("\n| Target | Measured | Limit | Met |\n|---|---:|---:|---|\n");
        for (const auto& t : targets) {
            const Config* a = find(t.name);
            const Config* b = t.other == "cheapest-chain" ? cheapestChain : find(t.other);
            // A target whose configuration is absent counts as missed, so under --strict a skipped
            // plug-in cannot pass unnoticed.
            if (!a || !b) {
                std::printf("| %s %s %g x %s (%s) | missing | | no |\n", t.name.c_str(), t.op.c_str(),
                            t.factor, t.other.c_str(), t.mode.c_str());
                ++failed;
                continue;
            }
            // The floor comes off both sides of the ratio: medians of 30 and 50 ms with a floor of
            // 10 give 0.6 gross and 0.5 net.
            const double sub = t.mode == "net" ? floorMs : 0.0;
            const double ratio = (a->median - sub) / (b->median - sub);
            const bool met = t.op == "<" ? ratio < t.factor : ratio <= t.factor;
            failed += met ? 0 : 1;
            std::printf("| %s / %s (%s) %s %g | %.3f | %g | %s |\n", t.name.c_str(), b->name.c_str(),
                        t.mode.c_str(), t.op.c_str(), t.factor, ratio, t.factor, met ? "yes" : "no");
        }
        if (failed)
            std::printf("\n%d target(s) not met\n", failed);
        // Missed targets are a result of the run, not a failure of it, unless asked.
        return failed && opt_.strict ? 3 : 0;
    }

  private:
    Options opt_;
    // Plug-ins receive pointers into this object when they are instantiated, so it has to outlive
    // them; it is declared ahead of configs_ and therefore destroyed after it.
    Features features_;
    LilvWorld* world_ = nullptr;
    // Belongs to the world and goes with it, which is why the destructor does not free it.
    const LilvPlugins* plugins_ = nullptr;
    LilvNode *audio_ = nullptr, *control_ = nullptr, *input_ = nullptr, *atom_ = nullptr;
    std::vector<Config> configs_;
    std::vector<float> materialL_, materialR_, blockL_, blockR_, silence_, scratch_;
};

void usage() {
    std::fprintf(
        stderr,
        "usage: ferrovox-lv2-bench [--seconds S] [--rounds R] [--block N] [--rate HZ] [--strict] CONFIG\n"
        "Times the run() calls of LV2 plug-ins (found through LV2_PATH) side by side.\n"
        "--strict: exit with status 3 when a target of CONFIG is not met.\n");
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Returns the value after a flag and steps i past it, so the loop does not take it for
        // another argument. A flag at the end of the line without its value exits with status 2.
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--seconds")
            opt.seconds = std::atof(next());
        else if (a == "--rounds")
            opt.rounds = std::atoi(next());
        else if (a == "--block")
            opt.block = static_cast<std::uint32_t>(std::atoi(next()));
        else if (a == "--rate")
            opt.rate = std::atof(next());
        else if (a == "--strict")
            opt.strict = true;
        else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else
            opt.configFile = a;
    }
    // Text that is no number reads as 0 and is caught here. Writing !(x > 0.0) turns away NaN as
    // well, which x <= 0.0 would let through.
    if (opt.configFile.empty() || opt.rounds < 1 || opt.block < 1 || !(opt.seconds > 0.0) ||
        !(opt.rate > 0.0)) {
        usage();
        return 2;
    }
    std::ifstream in(opt.configFile);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", opt.configFile.c_str());
        return 2;
    }
    Host host(opt);
    std::vector<Target> targets;
    std::string line;
    int skipped = 0;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ls(line);
        std::string kind;
        ls >> kind;
        if (kind == "target") {
            Target t;
            // A field that is missing or cannot be read stops the extraction and leaves mode
            // empty, so the check on mode below also catches short lines and a factor that is no
            // number.
            ls >> t.name >> t.op >> t.factor >> t.other >> t.mode;
            if (t.mode != "net" && t.mode != "gross") {
                std::fprintf(stderr, "bad target line: %s\n", line.c_str());
                return 2;
            }
            targets.push_back(t);
            continue;
        }
        // The separator includes its spaces, so the colons inside a URI do not split the line; the
        // + 3 below steps over it.
        const auto colon = line.find(" : ");
        if (colon == std::string::npos) {
            std::fprintf(stderr, "bad line: %s\n", line.c_str());
            return 2;
        }
        std::istringstream head(line.substr(0, colon));
        std::string name;
        head >> kind >> name;
        if (!host.addConfig(kind, name, trim(line.substr(colon + 3))))
            ++skipped;
    }
    // Skipped configurations do not change the exit status by themselves, only through targets
    // that name them when --strict is given.
    const int rc = host.run(targets);
    if (skipped)
        std::printf("\n%d configuration(s) skipped (see messages above)\n", skipped);
    return rc;
}
