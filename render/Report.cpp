/*
 * Turns the figures of a finished render into report text. formatReport appends the parts to one
 * string from top to bottom; it measures nothing itself, but turns each channel's peak and sums
 * into levels through rmsOf and levelText, and leaves the loudness table to loudnessLines. The
 * functions share no state. The field widths of the table rows have to agree with the spacing
 * typed into their headings, so change both together.
 */
#include "Report.h"

#include <cmath>
#include <cstdio>

namespace ferrovox::render {

namespace {
constexpr double kShortestTimed = 0.001;

std::string shown(const std::string& name, const char* stream) {
    return name == "-" ? stream : name;
}
} // namespace

// Infinite samples make the peak infinite; NaN has no size, so the finite samples beside it
// still give the level (a warning counts both). NaN shows only where nothing else is there.
std::string levelText(double linear, const ChannelLevels& levels) {
    if (levels.infinite > 0)
        return "+inf";
    // Negated so that a NaN level lands here along with zero, and log10 below gets a positive
    // number.
    if (!(linear > 0.0))
        return levels.nan > 0 ? "NaN" : "-inf";
    char buf[32];
    // The level is an amplitude, so the factor is 20: 0.5 gives "-6.02".
    std::snprintf(buf, sizeof buf, "%.2f", 20.0 * std::log10(linear));
    return buf;
}

// Without frames the level is 0, which levelText prints as "-inf" unless the channel counted
// infinite or NaN samples.
double rmsOf(const ChannelLevels& l, std::int64_t frames) {
    if (frames <= 0)
        return 0.0;
    const auto n = static_cast<double>(frames);
    // Squares of huge finite samples can overflow the plain sum to infinity. The second sum then
    // serves: the factor 2^512 after the root undoes a scaling of the samples by 2^-512 before
    // they were squared.
    return std::isfinite(l.sumSquares) ? std::sqrt(l.sumSquares / n)
                                       : std::sqrt(l.sumScaledSquares / n) * 0x1p512;
}

namespace {
std::string figure(double v, const char* unit) {
    char buf[48];
    if (std::isfinite(v))
        std::snprintf(buf, sizeof buf, "%.2f %s", v, unit);
    else
        std::snprintf(buf, sizeof buf, "%s %s", v > 0 ? "+inf" : "-inf", unit);
    return buf;
}
} // namespace

std::string loudnessLines(const LoudnessFigures& in, const LoudnessFigures& out) {
    std::string r = "  loudness      integrated      range   true peak  (EBU R128)\n";
    char line[160];
    for (const auto& [name, f] : {std::pair("in", &in), std::pair("out", &out)}) {
        // figure() returns temporaries that live until this statement ends, so their c_str()
        // pointers hold while snprintf reads them.
        std::snprintf(line, sizeof line, "  %7s %16s %10s %11s\n", name,
                      figure(f->integrated, "LUFS").c_str(), figure(f->range, "LU").c_str(),
                      figure(f->truePeak, "dBTP").c_str());
        r += line;
    }
    return r;
}

std::string formatReport(const RenderSummary& s) {
    std::string r;
    char line[256];
    const double duration = s.sampleRate > 0 ? static_cast<double>(s.frames) / s.sampleRate : 0.0;
    // Names go straight into the string because a long path would be cut off in the 256-byte line
    // buffer.
    r.append(shown(s.input, "(standard input)")).append(" -> ").append(shown(s.output, "(standard output)"));
    r += "\n";
    std::snprintf(line, sizeof line,
                  "  %.3f s (%lld frames) at %d Hz, %d channel%s, %s, %s entry, block %d%s\n", duration,
                  static_cast<long long>(s.frames), s.sampleRate, s.channels, s.channels == 1 ? "" : "s",
                  s.monoStrips ? "one mono strip per channel" : "stereo strip",
                  s.precision == Precision::Entry64 ? "64-bit" : "32-bit", s.block,
                  s.glideIn ? ", gliding in from silence" : "");
    r += line;
    r += (s.discarded ? "  not written (a dry run); would be " : "  written as ") + s.outputFormat +
         (s.dithered ? ", with TPDF dither" : "") + "\n";
    for (const auto& note : s.notes)
        r += "  note: " + note + "\n";
    const bool clipColumn = !s.clipped.empty();
    r += std::string("  channel    peak in    RMS in  peak out   RMS out  (dBFS)") +
         (clipColumn ? "  clipped" : "") + "\n";
    // The loop runs over `in`, so `out`, and `clipped` unless it is empty, need an entry for each
    // channel in the same order.
    for (std::size_t c = 0; c < s.in.size(); ++c) {
        const std::string name =
            !s.monoStrips && s.channels == 2 ? (c == 0 ? "L" : "R") : std::to_string(c + 1);
        auto rms = [&](const ChannelLevels& l) { return rmsOf(l, s.frames); };
        std::snprintf(line, sizeof line, "  %7s %10s %9s %9s %9s", name.c_str(),
                      levelText(s.in[c].peak, s.in[c]).c_str(), levelText(rms(s.in[c]), s.in[c]).c_str(),
                      levelText(s.out[c].peak, s.out[c]).c_str(), levelText(rms(s.out[c]), s.out[c]).c_str());
        r += line;
        if (clipColumn) {
            std::snprintf(line, sizeof line, "  %15lld", static_cast<long long>(s.clipped[c]));
            r += line;
        }
        r += "\n";
    }
    if (s.loudnessIn && s.loudnessIn->usable())
        r += loudnessLines(s.loudIn, s.loudOut);
    if (!s.plot.empty())
        r += "  picture: " + s.plot + "\n";
    if (s.seconds >= kShortestTimed && duration > 0.0) // a shorter time gives no honest factor
        std::snprintf(line, sizeof line, "  rendered in %.3f s: %.1fx real time\n", s.seconds,
                      duration / s.seconds);
    else
        std::snprintf(line, sizeof line, "  rendered in %.3f s\n", s.seconds);
    r += line;
    return r;
}

} // namespace ferrovox::render
