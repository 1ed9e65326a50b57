// Which chain an engine instance runs. On a processor with AVX2 an x86 build must take the
// AVX2 chain and its four-lane forms (otherwise the suite would not be testing them); the build
// made without it (the suite's second run, FERROVOX_EXPECT_SSE2_PATH) never does.
#include "InstructionSet.h"
#include "StripEngine.h"

#include <gtest/gtest.h>

namespace {
using namespace ferrovox;

[[maybe_unused]] bool processorHasAvx2() {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

TEST(Dispatch, EachInstanceTakesTheFormsOfItsProcessor) {
    const StripEngine stereo;
    const StripEngineExtended extended;
    const MonoStripEngine mono;
#if defined(FERROVOX_EXPECT_SSE2_PATH)
    EXPECT_FALSE(fourLanesUsable());
    EXPECT_FALSE(stereo.usesFourLanes());
    EXPECT_FALSE(extended.usesFourLanes());
    EXPECT_FALSE(mono.usesFourLanes());
#elif defined(FERROVOX_EXPECT_AVX2_CHAIN)
    EXPECT_EQ(fourLanesUsable(), processorHasAvx2());
    EXPECT_EQ(stereo.usesFourLanes(), processorHasAvx2());
    EXPECT_EQ(extended.usesFourLanes(), processorHasAvx2());
    EXPECT_EQ(mono.usesFourLanes(), processorHasAvx2());
    if (!processorHasAvx2())
        GTEST_SKIP() << "this processor has no AVX2: the suite tests the SSE2 forms only";
#else
    EXPECT_FALSE(stereo.usesFourLanes());
#endif
    // The mono strip takes the same forms as the stereo one; a reset keeps the choice.
    EXPECT_EQ(mono.usesFourLanes(), stereo.usesFourLanes());
    StripEngine again;
    again.reset();
    EXPECT_EQ(again.usesFourLanes(), stereo.usesFourLanes());
}

} // namespace
