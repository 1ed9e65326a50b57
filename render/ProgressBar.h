// A progress bar on stderr, for a terminal: "[#####-----]  45%  take1.wav  0:12 left". It
// fits the terminal's width (the label and then the bar give way), so it stays on one line,
// and it is redrawn when the percentage or the estimate changes. Frames may be added from
// several threads; drawing happens on the thread that calls redraw().
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace ferrovox::render {

class ProgressBar {
  public:
    ProgressBar(bool enabled, std::int64_t totalFrames, std::string label);
    ~ProgressBar(); // clears the line
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    bool enabled() const noexcept { return enabled_; }
    void advance(std::int64_t frames) noexcept { done_.fetch_add(frames, std::memory_order_relaxed); }
    void setLabel(std::string label);
    void redraw();
    void clear(); // takes the line off the terminal until the next redraw

    // The line for `width` columns (without the carriage return); public for the tests.
    static std::string line(int width, std::int64_t done, std::int64_t total, double elapsedSeconds,
                            const std::string& label);

  private:
    bool enabled_;
    std::int64_t total_;
    std::string label_;
    std::atomic<std::int64_t> done_{0};
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastDraw_{};
    std::string shown_;
};

} // namespace ferrovox::render
