// What the concurrency tests of every shell share: many instances, each run once alone and
// once more, fresh, beside the others on threads that run at once, must give the same output
// both times: no instance shares state with another.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <vector>

namespace ferrovox::reliability {

// `open(i)` gives instance i as a pointer, the same every time it is asked for (noise seeds
// included); `run(instance, sink)` feeds it and appends what it puts out to `sink`. Instance i
// runs on thread i % threads.
template <class Open, class Run>
void expectAloneAndTogetherAlike(int instances, int threads, Open open, Run run) {
    const auto count = static_cast<std::size_t>(instances);
    std::vector<std::vector<float>> alone(count), together(count);
    for (std::size_t i = 0; i < count; ++i)
        run(*open(static_cast<int>(i)), alone[i]);
    std::vector<decltype(open(0))> fresh;
    for (std::size_t i = 0; i < count; ++i)
        fresh.push_back(open(static_cast<int>(i)));
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            for (auto i = static_cast<std::size_t>(t); i < count; i += static_cast<std::size_t>(threads))
                run(*fresh[i], together[i]);
        });
    for (auto& th : running)
        th.join();
    for (std::size_t i = 0; i < count; ++i) {
        // An instance that put out nothing, or only silence, would agree with itself trivially.
        bool sounds = false;
        for (const float v : alone[i])
            sounds = sounds || v != 0.0f;
        EXPECT_TRUE(sounds) << "instance " << i << " put out no sound";
        EXPECT_EQ(together[i], alone[i]) << "instance " << i;
    }
}

} // namespace ferrovox::reliability
