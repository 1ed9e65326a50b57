// What every fuzz target shares: a reader that takes values from the fuzzer's bytes, and the
// report of a failed check.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ferrovox::fuzz {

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

} // namespace ferrovox::fuzz
