/*
 * Stores scenarios as golden files, loads them again and makes test input. write puts the fields
 * in a fixed order into a byte vector and saves it in one go; read loads the whole file and takes
 * the same fields back through Reader, checking each count before it sizes a vector. The number of
 * samples is not stored: read derives it from the call sizes and demands that exactly that much
 * data remains. testSignal works apart from the files.
 */
#include "GoldenRender.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>

namespace ferrovox::golden {

namespace {
constexpr char kMagic[8] = {'F', 'V', 'G', 'O', 'L', 'D', '1', '\0'};
// read accepts no other count, so mono scenarios carry 22 values as well.
constexpr std::uint32_t kStereoParams = 22;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void putBytes(std::vector<unsigned char>& out, const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    out.insert(out.end(), b, b + n);
}
// The format is little-endian; every supported target is too, so values are copied as they are.
template <class T> void put(std::vector<unsigned char>& out, T v) {
    putBytes(out, &v, sizeof v);
}

// A get past the end returns zero, leaves the position alone and clears ok, which is never set
// again, so read can fetch several fields and test ok once. The bytes are held by reference and
// must outlive the reader.
struct Reader {
    const std::vector<unsigned char>& data;
    std::size_t at = 0;
    bool ok = true;
    template <class T> T get() {
        T v{};
        if (at + sizeof v > data.size()) {
            ok = false;
            return v;
        }
        std::memcpy(&v, data.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
};
} // namespace

std::string testName(std::string name) {
    for (auto& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

std::uint32_t Scenario::frames() const {
    return std::accumulate(callSizes.begin(), callSizes.end(), 0u);
}

bool write(const std::string& path, const Scenario& s) {
    std::vector<unsigned char> out;
    // The order and widths of these fields are the file format: a change here needs the same
    // change in read.
    putBytes(out, kMagic, sizeof kMagic);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(s.name.size()));
    putBytes(out, s.name.data(), s.name.size());
    put<std::uint32_t>(out, static_cast<std::uint32_t>(s.engine));
    put<std::uint32_t>(out, s.entryBits);
    put<std::uint32_t>(out, s.seeds[0]);
    put<std::uint32_t>(out, s.seeds[1]);
    put<double>(out, s.sampleRate);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(s.callSizes.size()));
    for (auto c : s.callSizes)
        put<std::uint32_t>(out, c);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(s.params.size()));
    for (auto p : s.params)
        put<float>(out, p);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(s.changes.size()));
    for (const auto& c : s.changes) {
        put<std::uint32_t>(out, c.beforeCall);
        put<std::uint32_t>(out, c.index);
        put<float>(out, c.value);
    }
    for (const auto* block : {&s.input, &s.output})
        for (const auto& ch : *block)
            for (double v : ch) {
                if (s.entryBits == 32)
                    put<float>(out, static_cast<float>(v));
                else
                    put<double>(out, v);
            }
    File f(std::fopen(path.c_str(), "wb"));
    if (!f)
        return false;
    return std::fwrite(out.data(), 1, out.size(), f.get()) == out.size();
}

// Fills s as it goes, so after a false return s may hold part of the file and must not be used.
bool read(const std::string& path, Scenario& s, std::string* error) {
    auto fail = [&](const char* why) {
        if (error)
            *error = path + ": " + why;
        return false;
    };
    File f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return fail("cannot open");
    std::vector<unsigned char> data;
    unsigned char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
        data.insert(data.end(), buf, buf + n);
    if (data.size() < sizeof kMagic || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0)
        return fail("not a golden render");
    Reader r{data, sizeof kMagic};
    const auto nameLen = r.get<std::uint32_t>();
    if (!r.ok || nameLen > 256 || r.at + nameLen > data.size())
        return fail("bad name");
    s.name.assign(reinterpret_cast<const char*>(data.data() + r.at), nameLen);
    r.at += nameLen;
    s.engine = static_cast<Engine>(r.get<std::uint32_t>());
    s.entryBits = r.get<std::uint32_t>();
    s.seeds[0] = r.get<std::uint32_t>();
    s.seeds[1] = r.get<std::uint32_t>();
    s.sampleRate = r.get<double>();
    const auto calls = r.get<std::uint32_t>();
    // The caps here and below come before the resize, so a damaged count cannot ask for a huge
    // allocation.
    if (!r.ok || calls > 1000000)
        return fail("bad call list");
    s.callSizes.resize(calls);
    for (auto& c : s.callSizes)
        c = r.get<std::uint32_t>();
    const auto np = r.get<std::uint32_t>();
    if (!r.ok || np != kStereoParams)
        return fail("bad parameter count");
    s.params.resize(np);
    for (auto& p : s.params)
        p = r.get<float>();
    const auto nc = r.get<std::uint32_t>();
    if (!r.ok || nc > 100000)
        return fail("bad change list");
    s.changes.resize(nc);
    for (auto& c : s.changes) {
        c.beforeCall = r.get<std::uint32_t>();
        c.index = r.get<std::uint32_t>();
        c.value = r.get<float>();
    }
    // Must precede the size check: channels() treats anything but Stereo as one channel, and
    // sampleBytes is right only for 32 or 64 bits.
    if (!r.ok || (s.entryBits != 32 && s.entryBits != 64) ||
        (s.engine != Engine::Stereo && s.engine != Engine::Mono))
        return fail("bad header");
    const std::uint32_t frames = s.frames();
    const std::size_t sampleBytes = s.entryBits / 8;
    // The factor 2 covers input and output: stereo, 100 frames and 32 bits need 2 * 2 * 100 * 4 =
    // 1600 bytes. Extra bytes fail as well as missing ones.
    if (data.size() - r.at != 2ull * s.channels() * frames * sampleBytes)
        return fail("sample data has the wrong size");
    for (auto* block : {&s.input, &s.output}) {
        block->assign(s.channels(), std::vector<double>(frames));
        for (auto& ch : *block)
            for (auto& v : ch)
                v = s.entryBits == 32 ? static_cast<double>(r.get<float>()) : r.get<double>();
    }
    return r.ok;
}

std::vector<std::vector<double>> testSignal(std::uint32_t channels, std::uint32_t frames, double sampleRate,
                                            std::uint32_t variant) {
    std::vector<std::vector<double>> out(channels, std::vector<double>(frames));
    std::uint32_t noise = 0x9E3779B9u ^ (variant * 0x85EBCA6Bu);
    auto nextNoise = [&] {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        return static_cast<double>(noise) / 2147483648.0 - 1.0;
    };
    const double beat = sampleRate * 0.125; // a transient every 1/8 s
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i);
        // Triangle waves stand in for tones (no libm, so every platform agrees).
        auto tri = [&](double period) {
            // Subtracting the whole periods leaves the phase within the current one. Phases 0,
            // 0.25, 0.5 and 0.75 give -1, 0, 1 and 0.
            const double ph = t / period - static_cast<double>(static_cast<std::int64_t>(t / period));
            return ph < 0.5 ? 4.0 * ph - 1.0 : 3.0 - 4.0 * ph;
        };
        const double sinceBeat = t - beat * static_cast<double>(static_cast<std::int64_t>(t / beat));
        // Falls in a straight line over 400 samples: 100 samples after the beat it is 0.75, so its
        // square for the kick is about 0.56 and its fourth power for the hat about 0.32.
        const double decay = sinceBeat < 400.0 ? (1.0 - sinceBeat / 400.0) : 0.0;
        const double kick = decay * decay * tri(sampleRate / 55.0);
        // Noise is drawn once per frame, even when decay is 0, so the channels share it and its
        // sequence does not depend on the channel count.
        const double hat = decay * decay * decay * decay * nextNoise() * 0.4;
        const double bass = 0.3 * tri(sampleRate / 82.4);
        for (std::uint32_t c = 0; c < channels; ++c) {
            // Channel 0 gets 440 and 659.3, channel 1 gets 550 and 626.3, so the channels are not
            // copies of each other.
            const double tone =
                0.2 * tri(sampleRate / (440.0 + 110.0 * c)) + 0.1 * tri(sampleRate / (659.3 - 33.0 * c));
            double v = 0.8 * kick + hat + bass + tone;
            // A stretch of digital silence, exact tiny values and a few overs.
            if (i % 1024 >= 900 && i % 1024 < 960)
                v = 0.0;
            if (i % 1024 == 961)
                v = 1.18e-23;
            // The over falls on frame 300 of each 1024 in channel 0 and 307 in channel 1; after
            // scaling, 1.7 is 1.19 or 1.53, still above 1.
            if (i % 1024 == 300 + 7 * c)
                v = 1.7;
            // Rounding to float comes after the scaling, so a 32-bit file holds the sample
            // exactly.
            out[c][i] = static_cast<double>(static_cast<float>(v * (variant % 2 ? 0.9 : 0.7)));
        }
    }
    return out;
}

} // namespace ferrovox::golden
