// --plot and --json: the picture of a render loads back as a PNG or SVG of the page's size with
// something drawn on it, for stereo, mono and 5.1 files, the compressor's curve among it when it
// works; with -o, one picture beside each output; the JSON report holds the figures the text
// report shows, per file and for the batch.
#include "ToolHarness.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
using namespace ferrovox::render::testing;

// Sample rate of every generated input, in Hz; bursts() also counts its frames and burst lengths
// from it.
constexpr int kRate = 44100;
// The page size in pixels that both kinds of picture must have: a PNG as stored, an SVG by its own
// stated size.
constexpr int kWidth = 1200, kHeight = 1000;

// Two seconds of a 220 Hz tone in bursts, loud then quiet, on every channel.
std::vector<std::vector<double>> bursts(int channels) {
    std::vector<std::vector<double>> c(static_cast<std::size_t>(channels));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < 2 * kRate; ++i) {
            // Integer division numbers the quarter seconds: kRate / 4 is 11025 frames, so i =
            // 11024 is in burst 0 (0.7) and i = 11025 in burst 1 (0.05). The 88200 frames hold
            // four loud and four quiet bursts, so a compressor has level changes to follow.
            const double level = (i / (kRate / 4)) % 2 == 0 ? 0.7 : 0.05;
            // The factor ch + 1 gives each channel its own pitch: 220 Hz on the first, 1320 Hz on
            // the sixth.
            c[static_cast<std::size_t>(ch)].push_back(level *
                                                      std::sin(2.0 * M_PI * 220.0 * (ch + 1) * i / kRate));
        }
    return c;
}

// What the tests measure on a loaded picture. The zero defaults matter: a picture that could not
// be loaded fails the size and ink checks too.
struct Picture {
    int width = 0, height = 0;
    double inked = 0.0;    // share of pixels that are not white
    long reductionInk = 0; // pixels in the gain-reduction curve's colour
};

// Counts pixels straight from the surface's memory, assuming four bytes per pixel. The caller
// keeps ownership of the surface.
Picture examine(cairo_surface_t* s) {
    Picture p;
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    // Cairo requires a flush before the pixels are read directly, so that pending drawing has
    // reached memory.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    long inked = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // Rows are stride bytes apart, which may be more than 4 * width. Alpha is not looked
            // at, so a fully transparent pixel (all bytes 0) counts as ink.
            const unsigned char* px = data + y * stride + 4 * x; // B, G, R, A on a little-endian machine
            // The limit of 250 leaves near-white out: 250, 250, 250 is paper, while one component
            // at 249 makes the pixel ink.
            if (px[0] < 250 || px[1] < 250 || px[2] < 250)
                ++inked;
            // Strong red with little green and blue. All three limits are needed: a light grey of
            // 200, 200, 200 passes the red one but fails the other two.
            if (px[2] > 180 && px[1] < 80 && px[0] < 60)
                ++p.reductionInk;
        }
    p.inked = static_cast<double>(inked) / (static_cast<double>(p.width) * p.height);
    return p;
}

Picture loadPng(const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot be used in a function that returns a Picture.
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << path;
    const Picture p = examine(s);
    cairo_surface_destroy(s);
    return p;
}

// Draws the SVG at its intrinsic size onto an image surface, so that examine() can judge it by the
// same pixel counts as a PNG.
Picture loadSvg(const std::string& path) {
    GError* error = nullptr;
    RsvgHandle* h = rsvg_handle_new_from_file(path.c_str(), &error);
    EXPECT_NE(h, nullptr) << path << ": " << (error ? error->message : "");
    if (!h)
        return {};
    gdouble w = 0, hgt = 0;
    // This fails when the document's width and height cannot be turned into pixels, so the SVG has
    // to state an absolute size.
    EXPECT_TRUE(rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &hgt));
    // A new ARGB32 surface is transparent, which examine() counts as ink; only areas the SVG
    // itself paints white count as paper.
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(hgt));
    cairo_t* cr = cairo_create(s);
    // The viewport equals the intrinsic size, so the document is drawn unscaled.
    const RsvgRectangle viewport{0, 0, w, hgt};
    EXPECT_TRUE(rsvg_handle_render_document(h, cr, &viewport, &error)) << (error ? error->message : "");
    cairo_destroy(cr);
    const Picture p = examine(s);
    cairo_surface_destroy(s);
    g_object_unref(h);
    return p;
}

// The name becomes the end of the gtest test name, so it must be unique and hold only letters,
// digits and underscores.
struct PictureCase {
    const char* name;
    int channels;
    const char* extension;
};

class Pictures : public ToolTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(Pictures, LoadBackWithThePageSizeAndTheirCurves) {
    const auto& c = GetParam();
    writeAudio(dir / "in.wav", bursts(c.channels), kRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::string picture = path(std::string("render.") + c.extension);
    const ToolRun run = runTool(
        {path("in.wav"), path("out.wav"), "--set", "Thresh=0.2", "--set", "Hipass=0.3", "--plot", picture});
    // Stops here on failure, since the checks below need the picture the run writes.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("picture: " + picture), std::string::npos) << run.out;
    const Picture p = std::string(c.extension) == "png" ? loadPng(picture) : loadSvg(picture);
    EXPECT_EQ(p.width, kWidth);
    EXPECT_EQ(p.height, kHeight);
    // 3% of the 1200 x 1000 page is 36000 pixels.
    EXPECT_GT(p.inked, 0.03) << "next to nothing drawn";
    EXPECT_GT(p.reductionInk, 200) << "no gain-reduction curve";
}

INSTANTIATE_TEST_SUITE_P(Files, Pictures,
                         ::testing::Values(PictureCase{"StereoPng", 2, "png"},
                                           PictureCase{"StereoSvg", 2, "svg"},
                                           PictureCase{"MonoPng", 1, "png"}, PictureCase{"MonoSvg", 1, "svg"},
                                           PictureCase{"SurroundPng", 6, "png"},
                                           PictureCase{"SurroundSvg", 6, "svg"}),
                         [](const auto& p) { return std::string(p.param.name); });

class PictureOptions : public ToolTest {};

// The plot argument gives only the kind of picture here. Its name follows the output: a.wav with
// the suffix -x becomes out/a-x.wav and out/a-x.svg.
TEST_F(PictureOptions, ABatchDrawsOnePictureBesideEachOutput) {
    writeAudio(dir / "a.wav", bursts(2), kRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writeAudio(dir / "b.wav", bursts(1), kRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::filesystem::create_directory(dir / "out");
    const ToolRun run =
        runTool({path("a.wav"), path("b.wav"), "-o", path("out"), "--suffix", "-x", "--plot", "x.svg"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"a-x", "b-x"}) {
        EXPECT_EQ(loadSvg(path(std::string("out/") + name + ".svg")).width, kWidth) << name;
        EXPECT_TRUE(std::filesystem::exists(dir / "out" / (std::string(name) + ".wav"))) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "x.svg"));
}

TEST_F(PictureOptions, ANameThatIsNoPictureIsRefusedBeforeRendering) {
    writeAudio(dir / "a.wav", bursts(2), kRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const ToolRun run = runTool({path("a.wav"), path("out.wav"), "--plot", path("p.jpg")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(".png or .svg"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}

// The text report's loudness line: "in" or "out", the last one (a batch's is its summary).
std::vector<double> reportedLoudness(const std::string& report, const std::string& which) {
    std::istringstream lines(report);
    std::vector<double> figures;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, unit;
        double i = 0, r = 0, tp = 0;
        std::string u1, u2, u3;
        // All seven words must parse, as in "out -14.20 LUFS 3.10 LU -1.00 dBTP"; a line with a
        // word where a figure belongs is skipped. Each match replaces the one before, and no match
        // leaves the result empty.
        if (words >> first >> i >> u1 >> r >> u2 >> tp >> u3 && first == which && u1 == "LUFS")
            figures = {i, r, tp};
    }
    return figures;
}

TEST_F(PictureOptions, TheJsonReportHoldsEveryFileAndTheBatch) {
    writeAudio(dir / "a.wav", bursts(2), kRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writeAudio(dir / "b.wav", bursts(6), kRate, SF_FORMAT_PCM_24 | SF_FORMAT_WAV);
    std::filesystem::create_directory(dir / "out");
    const ToolRun run = runTool({path("a.wav"), path("b.wav"), "-o", path("out"), "--set", "Thresh=0.3",
                                 "--json", path("report.json"), "-j", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::ifstream in(dir / "report.json");
    const nlohmann::json j = nlohmann::json::parse(in);
    // The size must be settled first: indexing a const JSON array past its end is undefined.
    ASSERT_EQ(j["files"].size(), 2u);
    EXPECT_EQ(j["files"][1]["channels"], 6);
    EXPECT_EQ(j["files"][1]["levels"].size(), 6u);
    for (const auto& f : j["files"]) {
        EXPECT_TRUE(f["loudness"]["in"]["integratedLufs"].is_number()) << f.dump();
        EXPECT_TRUE(f["levels"][0]["out"]["peakDbfs"].is_number()) << f.dump();
    }
    // The batch's figures as the text report gives them, to its two decimals.
    const std::vector<double> out = reportedLoudness(run.out, "out");
    ASSERT_EQ(out.size(), 3u) << run.out;
    const auto& batch = j["batch"]["loudness"]["out"];
    // Rounding to two decimals moves a figure by at most 0.005 (-14.237 prints as -14.24), and the
    // 0.006 leaves a little room for floating-point error.
    EXPECT_NEAR(batch["integratedLufs"].get<double>(), out[0], 0.006);
    EXPECT_NEAR(batch["rangeLu"].get<double>(), out[1], 0.006);
    EXPECT_NEAR(batch["truePeakDbtp"].get<double>(), out[2], 0.006);
    EXPECT_EQ(j["batch"]["written"], 2);
}

TEST_F(PictureOptions, SilenceHasNoLoudnessInTheJson) {
    writeAudio(dir / "a.wav", {std::vector<double>(kRate, 0.0), std::vector<double>(kRate, 0.0)}, kRate,
               SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const ToolRun run =
        runTool({path("a.wav"), path("out.wav"), "--json", path("r.json"), "--set", "Cha/Bus=0.5", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::ifstream in(dir / "r.json");
    const nlohmann::json j = nlohmann::json::parse(in);
    // JSON has no number for minus infinity, so the figures are null and the peak's text form
    // carries "-inf".
    EXPECT_TRUE(j["files"][0]["loudness"]["in"]["integratedLufs"].is_null()) << j.dump();
    EXPECT_TRUE(j["files"][0]["levels"][0]["in"]["peakDbfs"].is_null());
    EXPECT_EQ(j["files"][0]["levels"][0]["in"]["peakText"], "-inf");
}

} // namespace
