// What every fuzz target shares: a reader that takes values from the fuzzer's bytes, the
// report of a failed check, and the blocks the host fuzzers process.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace ferrovox::fuzz {

// A scratch file made once per process from `pattern` (mkstemp's, ending in XXXXXX), rewritten
// for every input by the targets that load files by name. Call it with one pattern per target.
inline const std::string& scratchFile(const char* pattern) {
    static const std::string path = [pattern] {
        std::string name = pattern;
        const int fd = mkstemp(name.data());
        if (fd < 0)
            std::abort();
        close(fd);
        return name;
    }();
    return path;
}

// Consumes the fuzzer's bytes front to back; past the end every read gives zero.
class ByteReader {
  public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::size_t remaining() const { return at_ < size_ ? size_ - at_ : 0; }
    const std::uint8_t* here() const { return data_ + at_; }
    void skip(std::size_t n) { at_ += n < remaining() ? n : remaining(); }

    template <class T> T take() {
        T v{};
        unsigned char raw[sizeof(T)] = {};
        const std::size_t n = remaining() < sizeof(T) ? remaining() : sizeof(T);
        std::memcpy(raw, data_ + at_, n);
        at_ += n;
        std::memcpy(&v, raw, sizeof(T));
        return v;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

[[noreturn]] inline void fault(const char* what, int index, double value) {
    std::fprintf(stderr, "fuzz check failed: %s (index %d, value %.17g)\n", what, index, value);
    std::abort();
}

template <class Sample> void checkFinite(Sample* const* out, int channels, std::int64_t frames) {
    for (int c = 0; c < channels; ++c)
        for (std::int64_t i = 0; i < frames; ++i)
            if (!std::isfinite(out[c][i]))
                fault("non-finite output sample", static_cast<int>(i), static_cast<double>(out[c][i]));
}

// Blocks take -8 to kMaxFrames frames.
inline constexpr std::int32_t kMaxFrames = 8192;
inline std::int32_t blockFrames(std::uint16_t raw) {
    return static_cast<std::int32_t>(raw % (kMaxFrames + 9)) - 8;
}

// Finite input: the fuzzer's bits as a float, infinities and NaN replaced by +-FLT_MAX, so every
// finite float up to the largest reaches the plug-in.
inline float finiteSample(std::uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v))
        v = std::signbit(v) ? -FLT_MAX : FLT_MAX;
    return v;
}

// Two input channels (0 and 1) and two for output out of place (2 and 3), in either width.
struct Buffers {
    std::vector<float> f[4];
    std::vector<double> d[4];
    Buffers() {
        for (auto& b : f)
            b.assign(kMaxFrames, 0.0f);
        for (auto& b : d)
            b.assign(kMaxFrames, 0.0);
    }
    // Fills `frames` frames of both inputs: `first`, then a quiet sine. The loud 64-bit input is
    // lifted far beyond the float range, up to DBL_MAX.
    void fillInputs(std::int32_t frames, float first, bool loud) {
        for (int c = 0; c < 2; ++c)
            for (std::int32_t i = 0; i < frames; ++i) {
                const float v = i == 0 ? first : 0.5f * std::sin(0.01f * static_cast<float>(i * (c + 1)));
                f[c][static_cast<std::size_t>(i)] = v;
                double dv = loud ? static_cast<double>(v) * 1e300 : static_cast<double>(v);
                if (!std::isfinite(dv))
                    dv = std::signbit(dv) ? -DBL_MAX : DBL_MAX;
                d[c][static_cast<std::size_t>(i)] = dv;
            }
    }
};

} // namespace ferrovox::fuzz
