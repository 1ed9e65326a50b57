// A host's floating-point environment does not reach the strip: under flush to zero,
// denormals are zero, another rounding mode and (x86) a lower x87 precision, every golden comes
// out bit for bit, and each call leaves the host's environment as it found it.
#include "EngineRender.h"
#include "GoldenRender.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace {
using namespace ferrovox::golden;

// The control registers: MXCSR or FPCR, and on x86 the x87 control word.
struct Registers {
    std::uint64_t vector = 0;
    std::uint16_t x87 = 0;
    bool operator==(const Registers&) const = default;
};

Registers readRegisters() noexcept {
    Registers r;
#if defined(__SSE2__)
    r.vector = _mm_getcsr();
#endif
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fnstcw %0" : "=m"(r.x87));
#endif
#if defined(__aarch64__)
    __asm__ volatile("mrs %0, fpcr" : "=r"(r.vector));
#endif
    return r;
}

void writeRegisters(const Registers& r) noexcept {
#if defined(__SSE2__)
    _mm_setcsr(static_cast<unsigned>(r.vector));
#endif
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fldcw %0" : : "m"(r.x87));
#endif
#if defined(__aarch64__)
    __asm__ volatile("msr fpcr, %0" : : "r"(r.vector));
#endif
}

// What many hosts set on their audio threads, and worse: flush to zero, denormals are zero,
// rounding toward zero; on x86 also x87 single precision with rounding toward zero.
Registers hostile(Registers r) noexcept {
#if defined(__SSE2__)
    r.vector |= 0x8000u | 0x6000u | 0x0040u;
#endif
#if defined(__i386__) || defined(__x86_64__)
    r.x87 = static_cast<std::uint16_t>((r.x87 & ~0x0F00u) | 0x0C00u);
#endif
#if defined(__aarch64__)
    r.vector |= (1u << 24) | (3u << 22);
#endif
    return r;
}

TEST(FloatingPointMode, GoldensComeOutBitForBitUnderAHostileHostEnvironment) {
    const Registers standard = readRegisters();
    const Registers host = hostile(standard);
    ASSERT_NE(host, standard);
    std::size_t calls = 0, unrestored = 0, checked = 0;
    const CallHooks hooks{[&] { writeRegisters(host); },
                          [&] {
                              unrestored += !(readRegisters() == host);
                              ++calls;
                              writeRegisters(standard);
                          }};
    for (const auto& d : definitions()) {
        Scenario s;
        std::string error;
        ASSERT_TRUE(read(std::string(FERROVOX_GOLDEN_DIR) + "/" + d.name + ".fvg", s, &error)) << error;
        const auto out = render(s, false, hooks);
        std::size_t mismatches = 0;
        for (std::size_t c = 0; c < out.size(); ++c)
            for (std::size_t i = 0; i < out[c].size(); ++i)
                mismatches += std::memcmp(&out[c][i], &s.output[c][i], sizeof(double)) != 0;
        EXPECT_EQ(mismatches, 0u) << d.name;
        ++checked;
    }
    EXPECT_GT(checked, 0u);
    EXPECT_EQ(unrestored, 0u) << "of " << calls << " calls left the host's environment changed";
    // The host's own registers really were in force between the calls.
    writeRegisters(host);
    EXPECT_EQ(readRegisters(), host);
    writeRegisters(standard);
}

} // namespace
