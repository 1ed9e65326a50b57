/*
 * Keeps one line on stderr, rewritten in place with a carriage return and an erase to the end of
 * the line. Work threads add to an atomic counter; redraw() reads it, has line() build the text
 * and prints it if it differs from shown_. shown_ also tells clear() whether there is anything to
 * erase. The label and shown_ have no lock, so setLabel(), redraw() and clear() belong on one
 * thread.
 */
#include "ProgressBar.h"

#include "TerminationSignals.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ferrovox::render {

namespace {
constexpr int kMaxBarWidth = 30;
constexpr int kMinBarWidth = 10;

// Asked again for each line built, so a resized window is followed; 80 columns if stderr is no
// terminal or reports no width.
int terminalWidth() {
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

// Rounds to whole seconds before splitting them up, so 3599.6 becomes 3600 and reads "1:00:00
// left".
std::string remaining(double seconds) {
    const auto s = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld left", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld left", s / 60, s % 60);
    return text;
}
} // namespace

ProgressBar::ProgressBar(bool enabled, std::int64_t totalFrames, std::string label)
    : enabled_(enabled && totalFrames > 0), total_(totalFrames), label_(std::move(label)),
      started_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
    clear();
}

void ProgressBar::clear() {
    if (enabled_ && !shown_.empty()) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        // Lowered after the line is erased, and raised in redraw() before one is printed, so the
        // flag holds for as long as a line may be on the screen.
        setProgressLineShown(false);
        shown_.clear();
    }
}

void ProgressBar::setLabel(std::string label) {
    label_ = std::move(label);
}

std::string ProgressBar::line(int width, std::int64_t done, std::int64_t total, double elapsed,
                              const std::string& label) {
    const int percent = total > 0 ? static_cast<int>(std::min<std::int64_t>(done * 100 / total, 100)) : 100;
    char pct[8];
    std::snprintf(pct, sizeof pct, "%3d%%", percent);
    // The estimate needs a second of work and some progress to mean anything.
    std::string eta;
    if (percent < 100 && done > 0 && elapsed >= 1.0)
        eta = remaining(elapsed * static_cast<double>(total - done) / static_cast<double>(done));

    const int room = std::max(width - 1, 4); // the last column would wrap on some terminals
    auto fits = [&](std::size_t extra, const std::string& s) {
        return s.size() + extra <= static_cast<std::size_t>(room);
    };
    // The 3 is for the brackets and a space, each 2 for a gap. At width 40, "take1.wav" and "0:12
    // left" want 4 + 3 + 9 + 2 + 11 = 29 of 39 columns, which leaves a bar of 10; at 45% it has 4
    // marks.
    const auto wanted =
        static_cast<int>(std::strlen(pct) + 3 + label.size() + 2 + (eta.empty() ? 0 : eta.size() + 2));
    const int bar = std::clamp(room - wanted, kMinBarWidth, kMaxBarWidth);
    const int filled = bar * percent / 100;
    std::string text;
    text.append(1, '[')
        .append(static_cast<std::size_t>(filled), '#')
        .append(static_cast<std::size_t>(bar - filled), '-');
    text.append("] ").append(pct);
    if (!fits(0, text))
        text = pct; // too narrow for a bar
    if (!label.empty()) {
        if (fits(2 + label.size(), text))
            text.append("  ").append(label);
        else if (fits(2 + 4 + 3, text))
            text.append("  ")
                .append(label, 0, static_cast<std::size_t>(room) - text.size() - 5)
                .append("...");
    }
    if (!eta.empty() && fits(2 + eta.size(), text))
        text.append("  ").append(eta);
    return text;
}

void ProgressBar::redraw() {
    if (!enabled_)
        return;
    const auto now = std::chrono::steady_clock::now();
    const std::int64_t done = done_.load(std::memory_order_relaxed);
    // The limit of ten draws a second is lifted once done reaches the total, so the final state is
    // not skipped.
    if (now - lastDraw_ < std::chrono::milliseconds(100) && done < total_)
        return;
    lastDraw_ = now;
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    const std::string text = line(terminalWidth(), done, total_, elapsed, label_);
    if (text == shown_)
        return;
    shown_ = text;
    setProgressLineShown(true);
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
}

} // namespace ferrovox::render
