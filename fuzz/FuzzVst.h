// What the VST fuzz targets share: an instance opened through the plug-in's effect record,
// a reader that takes values from the fuzzer's bytes, and the checks every run must pass.
#pragma once

#include "vst/Ferrovox.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ferrovox::fuzz {

inline vst2::VstIntPtr VSTCALLBACK fuzzHost(vst2::AEffect*, vst2::VstInt32 opcode, vst2::VstInt32,
                                            vst2::VstIntPtr, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

inline vst2::AEffect* openEffect() {
    vst2::AEffect* e = (new vst::Ferrovox(fuzzHost))->getAeffect();
    e->dispatcher(e, vst2::effOpen, 0, 0, nullptr, 0.0f);
    return e;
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

inline void checkStoredRange(vst2::AEffect* e) {
    for (int p = 0; p < kNumParams; ++p) {
        const float v = e->getParameter(e, p);
        if (!(v >= 0.0f && v <= 1.0f))
            fault("stored parameter outside 0..1", p, static_cast<double>(v));
    }
}

template <class Sample> void checkFinite(Sample* const* out, std::int64_t frames) {
    for (int s = 0; s < 2; ++s)
        for (std::int64_t i = 0; i < frames; ++i)
            if (!std::isfinite(out[s][i]))
                fault("non-finite output sample", static_cast<int>(i), static_cast<double>(out[s][i]));
}

} // namespace ferrovox::fuzz
