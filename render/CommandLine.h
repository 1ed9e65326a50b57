// The renderer's command line: `ferrovox-render IN OUT [options]`, `--list`, `--demo [DIR]`.
#pragma once

#include "ParameterTable.h"

#include <string>
#include <utility>
#include <vector>

namespace ferrovox::render {

enum class Precision { Entry32, Entry64 };
// Output sample format; Input keeps the input file's.
enum class SampleFormat { Input, Float, Double, Pcm24, Pcm16 };

struct Options {
    enum class Action { Render, SavePresetOnly, List, Demo, Help, Version };
    Action action = Action::Render;
    std::string input;
    std::string output;
    std::vector<std::string> presets;              // loaded first, in order
    std::vector<std::pair<Param, float>> settings; // then every --set, in order
    std::string savePreset;
    std::string demoDir = "build/demo";
    Precision precision = Precision::Entry32;
    SampleFormat format = SampleFormat::Input;
    std::string formatName; // as given, for messages
    int block = 512;
    bool mono = false;
    bool quiet = false;
};

inline constexpr int kMaxBlock = 1 << 20;

// Throws RenderError naming the offending option.
Options parseCommandLine(const std::vector<std::string>& args);

std::string usageText();
// "ferrovox-render <version>" and the plug-in's identity, one line each.
std::string versionText();
// The 22 controls with index, default and unit label.
std::string controlListText();

} // namespace ferrovox::render
