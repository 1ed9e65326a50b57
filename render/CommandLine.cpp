#include "CommandLine.h"

#include "Errors.h"
#include "ParameterText.h"
#include "Presets.h"
#include "ProductIdentity.h"

#include <charconv>
#include <cstdio>

namespace ferrovox::render {

namespace {
bool parseInt(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}
} // namespace

Options parseCommandLine(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> positional;
    bool list = false, help = false, demo = false, version = false;

    bool optionsEnded = false; // after "--" every argument is a file name
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (optionsEnded || arg == "--") {
            if (optionsEnded)
                positional.push_back(arg);
            optionsEnded = true;
            continue;
        }
        std::string attached; // the value of "--opt=value"
        bool hasAttached = false;
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                attached = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasAttached = true;
            }
        }
        auto value = [&]() -> std::string {
            if (hasAttached)
                return attached;
            if (i + 1 >= args.size())
                throw RenderError(arg, "needs a value");
            return args[++i];
        };
        auto noValue = [&] {
            if (hasAttached)
                throw RenderError(arg, "takes no value");
        };

        if (arg == "--set") {
            const std::string v = value();
            const auto eq = v.find('=');
            if (eq == std::string::npos)
                throw RenderError("--set " + v, "expected Name=value, for example --set Thresh=0.4");
            const std::string name = v.substr(0, eq);
            const auto param = findParameter(name);
            if (!param)
                throw RenderError("--set " + v, "unknown control \"" + name + "\" (see --list)");
            const auto f = parseValueText(std::string_view(v).substr(eq + 1));
            if (!f)
                throw RenderError("--set " + v,
                                  std::string(info(*param).name) + " must be a number from 0 to 1");
            o.settings.emplace_back(*param, *f);
        } else if (arg == "--preset") {
            o.presets.push_back(value());
        } else if (arg == "--save-preset") {
            o.savePreset = value();
        } else if (arg == "--precision") {
            const std::string v = value();
            if (v == "32")
                o.precision = Precision::Entry32;
            else if (v == "64")
                o.precision = Precision::Entry64;
            else
                throw RenderError("--precision " + v, "must be 32 or 64");
        } else if (arg == "--format") {
            const std::string v = value();
            if (v == "float")
                o.format = SampleFormat::Float;
            else if (v == "double")
                o.format = SampleFormat::Double;
            else if (v == "pcm24")
                o.format = SampleFormat::Pcm24;
            else if (v == "pcm16")
                o.format = SampleFormat::Pcm16;
            else
                throw RenderError("--format " + v, "must be float, double, pcm24 or pcm16");
            o.formatName = v;
        } else if (arg == "--block") {
            const std::string v = value();
            if (!parseInt(v, o.block) || o.block < 1 || o.block > kMaxBlock)
                throw RenderError("--block " + v,
                                  "must be a whole number from 1 to " + std::to_string(kMaxBlock));
        } else if (arg == "--mono") {
            noValue();
            o.mono = true;
        } else if (arg == "--quiet" || arg == "-q") {
            noValue();
            o.quiet = true;
        } else if (arg == "--list") {
            noValue();
            list = true;
        } else if (arg == "--help" || arg == "-h") {
            noValue();
            help = true;
        } else if (arg == "--version") {
            noValue();
            version = true;
        } else if (arg == "--demo") {
            demo = true;
            if (hasAttached)
                o.demoDir = attached;
            else if (i + 1 < args.size() && args[i + 1].rfind("-", 0) != 0)
                o.demoDir = args[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw RenderError(arg, "unknown option (see --help)");
        } else {
            positional.push_back(arg);
        }
    }

    if (help) {
        o.action = Options::Action::Help;
        return o;
    }
    if (version) {
        o.action = Options::Action::Version;
        return o;
    }
    if (list) {
        o.action = Options::Action::List;
        return o;
    }
    if (demo) {
        if (!positional.empty())
            throw RenderError(positional.front(),
                              "--demo takes at most one folder and no input or output files");
        if (o.demoDir.empty())
            throw RenderError("--demo", "the folder name is empty");
        o.action = Options::Action::Demo;
        return o;
    }
    if (positional.empty() && !o.savePreset.empty()) {
        o.action = Options::Action::SavePresetOnly;
        return o;
    }
    if (positional.empty())
        throw RenderError("ferrovox-render", "missing input and output files (see --help)");
    if (positional.size() == 1)
        throw RenderError(positional[0], "missing the output file (usage: ferrovox-render IN OUT [options])");
    if (positional.size() > 2)
        throw RenderError(positional[2], "unexpected argument: give one input and one output file");
    o.input = positional[0];
    o.output = positional[1];
    return o;
}

std::string usageText() {
    return R"(Usage: ferrovox-render IN OUT [options]
       ferrovox-render --demo [DIR]
       ferrovox-render --list

Runs an audio file through the Ferrovox channel strip. Stereo files use the stereo strip;
other channel counts (and --mono) run one mono strip per channel.

Options:
  --set Name=value     set a control (names as in --list, any case; values 0 to 1)
  --preset FILE        load a preset: Name=value text or an 88-byte state chunk
                       (presets load first, then every --set in order)
  --save-preset FILE   save the resulting controls (a chunk when FILE ends in .chunk
                       or .bin, text otherwise); works without IN and OUT too
  --mono               one mono strip per channel, also for stereo files
  --precision 32|64    processing entry: 32-bit with dither (default) or 64-bit
  --format F           output samples: float, double, pcm24 or pcm16 (default: as input)
  --block N            frames per processing call (default 512)
  --quiet, -q          no progress bar and no report
  --list               print the controls with their defaults and labels
  --demo [DIR]         render the bundled demo into DIR (default build/demo)
  --help, -h           this text
  --version            print the version
  --                   every later argument is a file name

The output type follows OUT's extension (.wav, .aiff, .flac, .caf, .w64, .rf64, .ogg, ...).
It is written beside OUT under a temporary name and renamed into place when complete.
Exit codes: 0 success, 2 bad arguments or files, 1 a failure while writing.
)";
}

std::string versionText() {
    return "ferrovox-render " + std::string(identity::kVersion) + "\n" +
           std::string(identity::kProductString) + " " + std::string(identity::kVersion) + ", " +
           std::string(identity::kVendorUrl) + "\n";
}

std::string controlListText() {
    std::string out = "Index  Name     Default  Label\n";
    char line[96];
    for (const auto& p : kParameters) {
        char value[32];
        std::snprintf(value, sizeof value, "%g", static_cast<double>(p.defaultValue));
        std::snprintf(line, sizeof line, "%5d  %-7s  %-7s  %s\n", index(p.id), std::string(p.name).c_str(),
                      value, std::string(p.label).c_str());
        out += line;
    }
    out += "Values run from 0 to 1. Mono strips have no Pan.\n";
    return out;
}

} // namespace ferrovox::render
