/*
 * Draws one render as a page of four stacked panels and writes it as PNG or SVG. writePlot checks
 * the name, opens the output, creates the cairo surface and calls draw, which places each Panel at
 * fixed pixel coordinates. A Panel only maps data to pixels; frame draws its grid and labels,
 * curve the data over them and legend the key above the box. All of them share the cairo context,
 * so a helper that changes the font weight, dash, clip or transform must put it back, while each
 * sets its own colour and line width.
 */
#include "Plot.h"

#include "Errors.h"
#include "OutputFile.h"
#include "OutputFormat.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace ferrovox::render {

namespace {

struct Colour {
    double r, g, b;
};
// Input is grey and output blue, with the paler shade of each for peaks and the stronger one for
// short-term loudness. Components run from 0 to 1, as cairo expects.
constexpr Colour kInput{0.55, 0.55, 0.55};
constexpr Colour kInputPeak{0.78, 0.78, 0.78};
constexpr Colour kOutput{0.05, 0.33, 0.70};
constexpr Colour kOutputPeak{0.50, 0.70, 0.95};
constexpr Colour kReduction{0.80, 0.20, 0.10};
constexpr Colour kMagnitude{0.05, 0.45, 0.20};
constexpr Colour kPhase{0.45, 0.20, 0.60};
constexpr Colour kMark{0.85, 0.50, 0.00};
constexpr Colour kGrid{0.88, 0.88, 0.88};
constexpr Colour kText{0.10, 0.10, 0.10};

constexpr double kFontSize = 14.0;
// The left margin must hold the tick numbers and the rotated axis title, which frame centres 58
// pixels left of the box.
constexpr double kLeft = 80.0, kRight = 30.0;

void colour(cairo_t* cr, Colour c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// Aligns the inked box of the text, not its baseline: (x, y) is the top left corner at alignment
// 0, the centre at 0.5 and the bottom right at 1. Subtracting the bearings moves cairo's origin to
// match. It draws in the colour and font already set.
void text(cairo_t* cr, double x, double y, const std::string& s, double alignX = 0.0, double alignY = 0.0) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - alignX * e.width - e.x_bearing, y - alignY * e.height - e.y_bearing);
    cairo_show_text(cr, s.c_str());
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// One panel: a box with a title, x and y ranges, grid lines at the given ticks, and a legend.
struct Panel {
    double x0, y0, w, h;
    double xMin, xMax, yMin, yMax;
    bool logX = false;

    // Values outside the range are pinned to the nearest edge. On a log axis from 20 to 20000, x =
    // 200 gives log(10) / log(1000) = 1/3 of the width. The ends must differ, and a log axis needs
    // them above zero.
    double px(double x) const {
        const double t = logX ? std::log(x / xMin) / std::log(xMax / xMin) : (x - xMin) / (xMax - xMin);
        return x0 + std::clamp(t, 0.0, 1.0) * w;
    }
    // Cairo's y grows downwards, so the fraction is taken off the bottom edge and yMax lands on
    // y0.
    double py(double y) const { return y0 + h - std::clamp((y - yMin) / (yMax - yMin), 0.0, 1.0) * h; }
};

// Must run before the panel's curves, or the grid would cover them. It leaves the font weight
// normal, which the tick labels and later text rely on.
void frame(cairo_t* cr, const Panel& p, const std::string& title, const std::string& xLabel,
           const std::string& yLabel, const std::vector<double>& xTicks, const std::vector<double>& yTicks,
           const std::function<std::string(double)>& xText) {
    cairo_set_line_width(cr, 1.0);
    for (double x : xTicks) {
        colour(cr, kGrid);
        cairo_move_to(cr, p.px(x), p.y0);
        cairo_line_to(cr, p.px(x), p.y0 + p.h);
        cairo_stroke(cr);
        colour(cr, kText);
        text(cr, p.px(x), p.y0 + p.h + 6, xText(x), 0.5, 0.0);
    }
    for (double y : yTicks) {
        colour(cr, kGrid);
        cairo_move_to(cr, p.x0, p.py(y));
        cairo_line_to(cr, p.x0 + p.w, p.py(y));
        cairo_stroke(cr);
        colour(cr, kText);
        text(cr, p.x0 - 8, p.py(y), number(y), 1.0, 0.5);
    }
    colour(cr, kText);
    cairo_rectangle(cr, p.x0, p.y0, p.w, p.h);
    cairo_stroke(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    text(cr, p.x0, p.y0 - 10, title, 0.0, 1.0);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    text(cr, p.x0 + p.w / 2, p.y0 + p.h + 26, xLabel, 0.5, 0.0);
    cairo_save(cr);
    cairo_translate(cr, p.x0 - 58, p.y0 + p.h / 2);
    cairo_rotate(cr, -M_PI / 2);
    text(cr, 0, 0, yLabel, 0.5, 0.5);
    cairo_restore(cr);
}

// Entries are placed from the right edge leftwards, hence the backward loop, and still read in the
// given order. Each takes its text width plus 34 pixels for the line sample and gaps, then 12 more
// before its neighbour. `dashed` may be shorter than `entries`; those beyond its end are solid.
void legend(cairo_t* cr, const Panel& p, const std::vector<std::pair<std::string, Colour>>& entries,
            const std::vector<bool>& dashed = {}) {
    double x = p.x0 + p.w;
    for (std::size_t i = entries.size(); i-- > 0;) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, entries[i].first.c_str(), &e);
        x -= e.x_advance + 34;
        colour(cr, entries[i].second);
        cairo_set_line_width(cr, 3.0);
        if (i < dashed.size() && dashed[i]) {
            const double dash[] = {6.0, 4.0};
            cairo_set_dash(cr, dash, 2, 0);
        }
        cairo_move_to(cr, x, p.y0 - 16);
        cairo_line_to(cr, x + 22, p.y0 - 16);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        colour(cr, kText);
        text(cr, x + 28, p.y0 - 16, entries[i].first, 0.0, 0.5);
        x -= 12;
    }
}

// A line through the points, broken where a value is not finite.
template <class Get>
void curve(cairo_t* cr, const Panel& p, std::size_t count, Get get, Colour c, double width) {
    colour(cr, c);
    cairo_set_line_width(cr, width);
    // The clip keeps thick strokes inside the box, and the restore lifts it for whatever is drawn
    // next.
    cairo_save(cr);
    cairo_rectangle(cr, p.x0, p.y0, p.w, p.h);
    cairo_clip(cr);
    bool drawing = false;
    for (std::size_t i = 0; i < count; ++i) {
        const auto [x, y] = get(i);
        // A gap only clears `drawing`, so the next finite point starts a new sub-path and the
        // single stroke at the end draws all the pieces. One finite point between two gaps leaves
        // no mark.
        if (!std::isfinite(y)) {
            drawing = false;
            continue;
        }
        if (drawing)
            cairo_line_to(cr, p.px(x), p.py(y));
        else
            cairo_move_to(cr, p.px(x), p.py(y));
        drawing = true;
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Multiples of `step` within the range, not steps counted from `from`: -18 to 36 by 12 gives -12,
// 0, 12, 24, 36. The 1e-9 keeps a last tick that repeated addition has pushed slightly past `to`.
std::vector<double> ticks(double from, double to, double step) {
    std::vector<double> t;
    for (double v = std::ceil(from / step) * step; v <= to + 1e-9; v += step)
        t.push_back(v);
    return t;
}

// The smallest listed step that divides the length into at most 12 parts: 95 s gives 19 parts at 5
// s, so it takes 10 s (9.5 parts).
double timeStep(double seconds) {
    for (double s : {0.5, 1.0, 2.0, 5.0, 10.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1800.0, 3600.0})
        if (seconds / s <= 12.0)
            return s;
    return 7200.0;
}

std::string hzText(double hz) {
    return hz >= 1000.0 ? number(hz / 1000.0) + "k" : number(hz);
}

// Three significant figures: "142 Hz", "1.32 kHz".
std::string markText(double hz) {
    char buf[32];
    if (hz >= 1000.0)
        std::snprintf(buf, sizeof buf, "%.3g kHz", hz / 1000.0);
    else
        std::snprintf(buf, sizeof buf, "%.3g Hz", hz);
    return buf;
}

void draw(cairo_t* cr, const PlotData& d) {
    // An image surface starts out black and an SVG one transparent, so the white page has to be
    // painted first.
    colour(cr, {1.0, 1.0, 1.0});
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontSize);
    colour(cr, kText);
    cairo_set_font_size(cr, 18.0);
    text(cr, kLeft, 14, d.title, 0.0, 0.0);
    cairo_set_font_size(cr, kFontSize);

    const double w = kPlotWidth - kLeft - kRight;
    // Both time panels share this length, so their curves line up. The floor of 0.1 s keeps the
    // axis from having zero width when there are no points.
    const double seconds =
        std::max({d.in.empty() ? 0.0 : d.in.back().seconds, d.out.empty() ? 0.0 : d.out.back().seconds, 0.1});
    const double dt = timeStep(seconds);
    auto secondsText = [](double s) {
        if (s >= 60.0) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%d:%02d", static_cast<int>(s) / 60, static_cast<int>(s) % 60);
            return std::string(buf);
        }
        return number(s);
    };
    // Silence becomes minus infinity, which curve shows as a gap rather than a line along the
    // bottom.
    auto dbfs = [](double linear) { return linear > 0.0 ? 20.0 * std::log10(linear) : -HUGE_VAL; };

    // Levels over time.
    const Panel levels{kLeft, 80, w, 230, 0.0, seconds, -60.0, 6.0};
    frame(cr, levels, "Level", seconds >= 60.0 ? "time (min:s)" : "time (s)", "dBFS / LUFS",
          ticks(0.0, seconds, dt), ticks(-60.0, 6.0, 12.0), secondsText);
    curve(
        cr, levels, d.in.size(),
        [&](std::size_t i) { return std::pair(d.in[i].seconds, dbfs(d.in[i].peak)); }, kInputPeak, 1.0);
    curve(
        cr, levels, d.out.size(),
        [&](std::size_t i) { return std::pair(d.out[i].seconds, dbfs(d.out[i].peak)); }, kOutputPeak, 1.0);
    curve(
        cr, levels, d.in.size(), [&](std::size_t i) { return std::pair(d.in[i].seconds, d.in[i].shortTerm); },
        kInput, 2.0);
    curve(
        cr, levels, d.out.size(),
        [&](std::size_t i) { return std::pair(d.out[i].seconds, d.out[i].shortTerm); }, kOutput, 2.0);
    legend(cr, levels,
           {{"input peak (dBFS)", kInputPeak},
            {"output peak (dBFS)", kOutputPeak},
            {"input short-term (LUFS)", kInput},
            {"output short-term (LUFS)", kOutput}});

    // Gain reduction over time, 0 dB at the top.
    double most = 6.0;
    for (double g : d.gainReduction)
        most = std::max(most, g);
    // Rounded up to a multiple of 3 dB so that the three grid steps fall on whole numbers: 7.2 dB
    // gives 9, with lines at -9, -6, -3 and 0.
    most = std::ceil(most / 3.0) * 3.0;
    const Panel reduction{kLeft, 380, w, 140, 0.0, seconds, -most, 0.0};
    frame(cr, reduction, "Compressor gain reduction", seconds >= 60.0 ? "time (min:s)" : "time (s)", "dB",
          ticks(0.0, seconds, dt), ticks(-most, 0.0, most / 3.0), secondsText);
    // The shorter length bounds the index, since the times come from `out` and the values from
    // `gainReduction`. Reduction is stored as positive dB and negated to hang from the top.
    curve(
        cr, reduction, std::min(d.gainReduction.size(), d.out.size()),
        [&](std::size_t i) { return std::pair(d.out[i].seconds, -d.gainReduction[i]); }, kReduction, 2.0);
    legend(cr, reduction, {{"gain reduction (dB)", kReduction}});

    // The frequency response: magnitude, then phase, on one log axis.
    const auto& pts = d.response.points;
    const double fMin = pts.empty() ? 10.0 : pts.front().hz;
    const double fMax = pts.empty() ? 20000.0 : pts.back().hz;
    // The range starts at ±12 dB and only widens, outwards to multiples of 6: a dip to -13 dB
    // moves `lo` to -18. Points at -120 dB or below don't count, and `lo` stops at -96, so a deep
    // notch cannot flatten the rest; such points are drawn on the bottom edge.
    double lo = -12.0, hi = 12.0;
    for (const auto& p : pts)
        if (std::isfinite(p.db) && p.db > -120.0) {
            lo = std::min(lo, std::floor(p.db / 6.0) * 6.0);
            hi = std::max(hi, std::ceil(p.db / 6.0) * 6.0);
        }
    lo = std::max(lo, -96.0);
    std::vector<double> fTicks;
    for (double f : {10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0})
        if (f >= fMin * 0.999 && f <= fMax * 1.001)
            fTicks.push_back(f);
    const double magStep = hi - lo > 48.0 ? 12.0 : 6.0;
    const Panel magnitude{kLeft, 590, w, 160, fMin, fMax, lo, hi, true};
    frame(cr, magnitude, "Frequency response (compressor at unity)", "frequency (Hz)", "magnitude (dB)",
          fTicks, ticks(lo, hi, magStep), hzText);
    const Panel phase{kLeft, 820, w, 120, fMin, fMax, -180.0, 180.0, true};
    frame(cr, phase, "Phase", "frequency (Hz)", "phase (degrees)", fTicks, ticks(-180.0, 180.0, 90.0),
          hzText);
    // Sorting by frequency gives neighbouring marks successive label rows; the fourth returns to
    // the first row, where the label three marks back is the likeliest to have ended.
    std::vector<FrequencyMark> marks = d.response.marks;
    std::sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.hz < b.hz; });
    int row = 0;
    for (const auto& m : marks) {
        for (const Panel* p : {&magnitude, &phase}) {
            colour(cr, kMark);
            cairo_set_line_width(cr, 1.5);
            const double dash[] = {6.0, 4.0};
            cairo_set_dash(cr, dash, 2, 0);
            cairo_move_to(cr, p->px(m.hz), p->y0);
            cairo_line_to(cr, p->px(m.hz), p->y0 + p->h);
            cairo_stroke(cr);
            // Dashes stay set on the context, so without this the later curves would be dashed
            // too.
            cairo_set_dash(cr, nullptr, 0, 0);
            if (p == &magnitude) {
                cairo_set_font_size(cr, 12.0);
                // Labels in three rows, so that neighbouring marks stay readable.
                const std::string label = std::string(m.name) + " " + markText(m.hz);
                cairo_text_extents_t e;
                cairo_text_extents(cr, label.c_str(), &e);
                // A label that would run past the right edge goes to the left of its line instead,
                // right-aligned.
                const bool right = p->px(m.hz) + 4 + e.x_advance <= p->x0 + p->w;
                text(cr, right ? p->px(m.hz) + 4 : p->px(m.hz) - 4, p->y0 + 4 + 15 * (row % 3), label,
                     right ? 0.0 : 1.0, 0.0);
                cairo_set_font_size(cr, kFontSize);
            }
        }
        ++row;
    }
    curve(
        cr, magnitude, pts.size(), [&](std::size_t i) { return std::pair(pts[i].hz, pts[i].db); }, kMagnitude,
        2.0);
    curve(
        cr, phase, pts.size(), [&](std::size_t i) { return std::pair(pts[i].hz, pts[i].degrees); }, kPhase,
        2.0);
    legend(cr, magnitude, {{"magnitude", kMagnitude}, {"filter and crossover frequencies", kMark}},
           {false, true});
    legend(cr, phase, {{"phase", kPhase}});
}

// Cairo hands over the picture in pieces, so each call adds to the string behind `closure`.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

bool isPlotName(const std::string& name) {
    const std::string ext = lowerExtension(name);
    return ext == "png" || ext == "svg";
}

void writePlot(const std::string& path, const PlotData& data, const std::vector<std::string>& keep) {
    if (!isPlotName(path))
        throw RenderError("--plot " + path, "the picture's name must end in .png or .svg");
    OutputFile file(checkOutputTarget(path, keep));
    // Collects the encoded picture in memory; it must outlive the surface, because an SVG surface
    // may still write to it while finishing.
    std::string bytes;
    const bool svg = lowerExtension(path) == "svg";
    cairo_surface_t* surface =
        svg ? cairo_svg_surface_create_for_stream(append, &bytes, kPlotWidth, kPlotHeight)
            : cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPlotWidth, kPlotHeight);
    if (svg) // pixels, as the PNG has, so that both show at the same size
        cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
    cairo_t* cr = cairo_create(surface);
    draw(cr, data);
    // Cairo keeps the first error and ignores later drawing calls, so one check here covers
    // surface creation and the whole of draw.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    // PNG data has to be taken before the surface is finished. SVG is complete only after
    // finishing, so its errors are picked up from the surface's status below.
    if (!svg && status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_write_to_png_stream(surface, append, &bytes);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // Thrown only after the cairo objects are released, and before anything is written, so a
    // failed picture never reaches commit.
    if (status != CAIRO_STATUS_SUCCESS)
        throw RenderError(path, std::string("cannot draw the picture: ") + cairo_status_to_string(status),
                          kWriteFailureExit);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

} // namespace ferrovox::render
