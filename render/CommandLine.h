// The renderer's command line: `ferrovox-render IN OUT [options]`, several inputs with
// `-o FOLDER`, `--list`, `--demo [DIR]`, `--save-preset FILE` alone.
#pragma once

#include "ParameterTable.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ferrovox::render {

enum class Precision { Entry32, Entry64 };
// Output sample format; Input keeps the input file's.
enum class SampleFormat { Input, Float, Double, Pcm24, Pcm16 };

struct Options {
    enum class Action { Render, Batch, SavePresetOnly, List, ListPresets, Demo, Help, Version };
    Action action = Action::Render;
    std::vector<std::string> inputs;               // one for Render
    std::string output;                            // Render: the output file, "-" or a device
    std::string outputDir;                         // -o: the folder for each input's output
    std::string suffix;                            // added to each output's name before the extension
    std::string type;                              // --type: the output type, lower case ("wav", "flac", ...)
    std::vector<std::string> presets;              // loaded first, in order
    std::vector<std::pair<Param, float>> settings; // then every --set, in order
    std::optional<std::string> savePreset;
    std::string json; // --json: the report as JSON into this file ("-" for standard output)
    std::string plot; // --plot: a picture of each render; with -o, its extension names the type
    std::string demoDir = "build/demo";
    Precision precision = Precision::Entry32;
    SampleFormat format = SampleFormat::Input;
    std::string formatName; // as given, for messages
    int block = 512;
    int jobs = 0; // 0: one per processor
    bool mono = false;
    bool quiet = false;
    bool glideIn = false;
    bool dither = false;
    bool force = false;
    bool allowPartial = false; // an input that ends early is no failure
};

inline constexpr int kMaxBlock = 1 << 20;
inline constexpr int kMaxJobs = 1024;

// Throws RenderError naming the offending option.
Options parseCommandLine(const std::vector<std::string>& args);

// The output file of one input in a batch: FOLDER/<name><suffix>.<type or the input's extension>.
std::string batchOutputName(const std::string& input, const Options& o);

// The picture of the render into `output` (--plot): the file given; with -o, one beside each
// output under the output's name, with the extension --plot gives (.png or .svg).
std::string plotNameFor(const std::string& output, const Options& o);

std::string usageText();
// "ferrovox-render <version>" and the plug-in's identity, one line each.
std::string versionText();
// The 22 controls with index, default, unit label and LV2 symbol.
std::string controlListText();

} // namespace ferrovox::render
