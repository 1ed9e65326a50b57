// What our test hosts share: loading a module as hosts do, a report of expectations, the
// controls as a host must see them (written out here, independently of the plug-in), test
// material, and the checks that hold for every format, run through a format-neutral view of one
// plug-in instance. The CLAP and VST3 hosts implement that view on their format's calls and add
// the checks only their format has; the VST 2.4 host uses the helpers only. Built natively and
// with MinGW-w64, so it uses no engine code.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pluginhost {

class Report {
  public:
    void expect(bool ok, const std::string& what) {
        if (!ok)
            failures_.push_back(what);
    }
    void note(const std::string& line) { notes_.push_back(line); }
    const std::vector<std::string>& failures() const { return failures_; }
    const std::vector<std::string>& notes() const { return notes_; }

  private:
    std::vector<std::string> failures_;
    std::vector<std::string> notes_;
};

// Prints what one check found ("<check>: <bits>-bit host, <plug-in file>", the notes, the
// failures) and gives the host's exit code: 0 when every expectation holds.
int printReport(const std::string& check, const std::string& path, const Report& r);

// A loaded plug-in file (LoadLibrary or dlopen).
class Module {
  public:
    Module() = default;
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool load(const std::string& path, std::string& error);
    void* symbol(const char* name) const;
    template <class F> F function(const char* name) const {
        F f = nullptr;
        void* p = symbol(name);
        static_assert(sizeof f == sizeof p);
        std::memcpy(&f, &p, sizeof f);
        return f;
    }

  private:
    void* handle_ = nullptr;
};

// One control as every host must see it.
struct ExpectedControl {
    int index; // position in the stereo strip, the chunk's order
    std::uint32_t id;
    const char* name;
    const char* label;
    float defaultValue;
    const char* defaultDisplay;
};
inline constexpr int kStereoControls = 22;
inline constexpr int kMonoControls = 21;
inline constexpr int kPanIndex = 20;
inline constexpr std::size_t kStateBytes = 88;
// What follows the 88 bytes in a VST3 state saved bypassed: the tag "FvTr", version 1, the
// bypass flag, two zero bytes.
inline constexpr std::array<std::uint8_t, 8> kBypassedTrailer = {'F', 'v', 'T', 'r', 1, 1, 0, 0};
extern const std::array<ExpectedControl, kStereoControls> kControls;

enum class Strip { Stereo, Mono };
int channelsOf(Strip s);
// The strip's controls in host order (mono: every control but Pan).
std::vector<ExpectedControl> controlsOf(Strip s);
const char* nameOf(Strip s);
std::optional<Strip> stripNamed(const std::string& name);

using Bytes = std::vector<std::uint8_t>;
float chunkValue(const Bytes& chunk, int index);
void putChunkValue(Bytes& chunk, int index, float v);
Bytes defaultChunk();
// A chunk followed by the bypassed trailer.
Bytes bypassedState(Bytes chunk);
// Whether a state file is one a format saves: 88 bytes, or 88 followed by the bypassed trailer.
bool isSavedState(const Bytes& state);
// One value stored in an otherwise default chunk, and what loading it must give the control at
// `index` (every one a control of both strips): held to 0..1, -0 as +0, NaN as the default.
struct ChunkLoad {
    int index;
    float stored;
    float expected;
};
extern const std::vector<ChunkLoad> kChunkLoads;
bool sameBits(float a, float b);
bool sameBits(double a, double b);
std::string str(double v);
bool readFile(const std::string& path, Bytes& out);
bool writeFile(const std::string& path, const Bytes& bytes);

// Channels of deterministic material that never comes near the 1.18e-23 input guard, so the
// 64-bit output does not depend on the noise seeds: instances activated at different times
// (with different seeds) must agree bit for bit.
struct Signal {
    std::vector<std::vector<double>> ch;
    Signal(int channels, std::size_t frames, std::uint32_t variant);
    bool operator==(const Signal& o) const; // bit for bit
};

// One plug-in instance as the shared checks drive it. Channel arrays may be null, or hold null
// channels, and their channel counts may be wrong: each format carries that to the plug-in in
// its own terms.
class Instance {
  public:
    virtual ~Instance() = default;
    // CLAP activate; VST3 setupProcessing with the rate, then setActive(true).
    virtual bool activate(double sampleRate) = 0;
    virtual void deactivate() = 0;
    // A value change carried by the next block (or flush) at a sample offset.
    virtual void queue(std::uint32_t id, double value, std::uint32_t offset) = 0;
    // Hands the queued changes over without audio: CLAP params.flush, VST3 a block of 0 frames.
    virtual void flush() = 0;
    virtual void process(float* const* in, int inChannels, float* const* out, int outChannels,
                         std::uint32_t frames) = 0;
    virtual void process(double* const* in, int inChannels, double* const* out, int outChannels,
                         std::uint32_t frames) = 0;
    // The value the plug-in holds for a control (VST3: read from its component state).
    virtual std::optional<double> value(std::uint32_t id) = 0;
    virtual Bytes saveState() = 0;
    virtual bool loadState(const Bytes& bytes) = 0;
    // The format's bypass parameter, where it has one (VST3): switched through the next block,
    // and read as the host shows it. Formats without one do nothing and show nothing.
    virtual bool setBypass(bool) { return false; }
    virtual std::optional<bool> bypassShown() { return std::nullopt; }
};

// One format: what the host's main() needs from it.
class Format {
  public:
    virtual ~Format() = default;
    virtual bool load(const std::string& path, std::string& error) = 0;
    virtual std::unique_ptr<Instance> create(Strip s) = 0;
    // The format's own checks, by name; each takes the strip it runs on.
    virtual std::map<std::string, std::function<void(Strip, Report&)>> checks() = 0;
};

// ferrovox-<format>host <plug-in file> <check> [stereo|mono] [arguments]
//   shared checks: processing <strip>, state <strip>, golden <strip> <mode> <f32 golden> <f64 golden>,
//                  export-state <strip> <file>, export-bypassed-state <strip> <file>,
//                  import-state <strip> <file>...
//   and the format's own checks, each with a strip.
int runHost(int argc, char** argv, Format& format);

} // namespace pluginhost
