// This processor against the stored x86-64 results (tests/golden/x86-results.txt): the engine's
// own maths and its extended arithmetic give the same bits, listed case by case and over the
// long sweeps. The C library of this processor plays no part: the engine computes all of it.
#include "X86Results.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using namespace ferrovox::x86results;

const std::string kFile = std::string(FERROVOX_GOLDEN_DIR) + "/x86-results.txt";

struct Stored {
    std::vector<Entry> entries;
    std::vector<Sweep> sweeps;
};

const Stored& stored() {
    static const Stored s = [] {
        Stored r;
        std::string error;
        EXPECT_TRUE(read(kFile, r.entries, r.sweeps, &error)) << error;
        return r;
    }();
    return s;
}

class X86Results : public ::testing::TestWithParam<Function> {};

// The listed cases are this build's listed cases (a stale file shows here), and every result
// is this processor's.
TEST_P(X86Results, ListedCasesGiveTheSameBits) {
    const Function f = GetParam();
    std::vector<Entry> mine;
    for (const Entry& e : stored().entries)
        if (e.function == f)
            mine.push_back(e);
    const std::vector<Arguments> expected = listedArguments(f);
    ASSERT_EQ(mine.size(), expected.size()) << name(f) << ": regenerate " << kFile;
    int differ = 0;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        ASSERT_TRUE(mine[i].args.a == expected[i].a && mine[i].args.b == expected[i].b)
            << name(f) << " case " << i << ": regenerate " << kFile;
        const std::uint64_t got = evaluate(f, mine[i].args);
        if (got != mine[i].result && differ++ < 8)
            ADD_FAILURE() << std::hex << name(f) << "(" << mine[i].args.a << ", " << mine[i].args.b
                          << ") = " << got << ", x86-64 " << mine[i].result;
    }
    EXPECT_EQ(differ, 0) << name(f);
}

TEST_P(X86Results, SweepGivesTheSameDigest) {
    const Function f = GetParam();
    const Sweep* s = nullptr;
    for (const Sweep& candidate : stored().sweeps)
        if (candidate.function == f)
            s = &candidate;
    ASSERT_NE(s, nullptr) << name(f) << ": no sweep in " << kFile;
    ASSERT_EQ(s->count, sweepLength(f)) << name(f) << ": regenerate " << kFile;
    EXPECT_EQ(sweepDigest(f, s->count), s->digest)
        << name(f) << ": the results of " << s->count << " generated cases differ from x86-64's";
}

INSTANTIATE_TEST_SUITE_P(Functions, X86Results, ::testing::ValuesIn(kFunctions), [](const auto& p) {
    std::string n = name(p.param);
    for (auto& c : n)
        if (c == '-')
            c = '_';
    return n;
});

} // namespace
