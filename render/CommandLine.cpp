/*
 * Turns the program's arguments into one Options value and builds the texts for usage, version and
 * control list. parseCommandLine works in two stages: a loop reads the arguments from left to
 * right, checking values as it goes and putting aside file names, and then a chain of checks picks
 * the action and matches it with the file names found. A rejected argument ends the parse with a
 * RenderError that names it. batchOutputName and plotNameFor derive output names from finished
 * Options, so they must run after the loop; parseCommandLine itself calls batchOutputName for a
 * single input with -o.
 */
#include "CommandLine.h"

#include "Errors.h"
#include "OutputFormat.h"
#include "ParameterText.h"
#include "Plot.h"
#include "Presets.h"
#include "ProductIdentity.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace ferrovox::render {

namespace {
// A whole number, with an optional "+" as control values take one ("--block +512").
bool parseInt(const std::string& text, int& value) {
    // Steps over one leading plus, because std::from_chars does not accept one itself.
    const char* begin = text.data() + (!text.empty() && text.front() == '+' ? 1 : 0);
    const char* end = text.data() + text.size();
    // Leaves no room for a sign: from_chars would read "-5", and "+-5" once its plus is skipped.
    // An empty string and a lone "+" also end here, before *begin could be read past the text.
    if (begin == end || *begin == '-' || *begin == '+')
        return false;
    // On a failed conversion, overflow included, from_chars leaves value as it was.
    const auto r = std::from_chars(begin, end, value);
    // Requires the whole text to be used up: "512k" converts to 512 but stops at the "k", so it is
    // refused.
    return r.ec == std::errc() && r.ptr == end;
}

// Returns a view into the caller's characters, not a copy, so the result may not outlive the
// string behind s.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Folds the case of name alone, so suffix must be passed in lower case: "Bank.FXB" matches ".fxb",
// but nothing could match ".FXB".
bool endsWithFolded(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size())
        return false;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - suffix.size() + i])) != suffix[i])
            return false;
    return true;
}
} // namespace

// The action flags are collected first and judged after the loop, so the order of options does not
// matter and a bad option is reported even beside --help. Settings given once keep their last
// value when repeated, while --set and --preset add to their lists.
Options parseCommandLine(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> positional;
    bool list = false, help = false, demo = false, version = false, outputDirGiven = false,
         suffixGiven = false;
    bool listPresets = false;

    bool optionsEnded = false; // after "--" every argument is a file name
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // The first "--" is dropped and switches the mode; a later "--" is itself taken as a file
        // name. A "--" that value() has already consumed as an option's value does not get here.
        if (optionsEnded || arg == "--") {
            if (optionsEnded)
                positional.push_back(arg);
            optionsEnded = true;
            continue;
        }
        std::string attached; // the value of "--opt=value"
        bool hasAttached = false;
        // Splits at the first "=" only, so "--set=Thresh=0.4" becomes "--set" with "Thresh=0.4"
        // attached, and the second "=" is left for the --set branch. After the split, arg holds
        // the bare option name, which the comparisons and messages below rely on.
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                attached = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasAttached = true;
            }
        } else if (arg.size() > 2 && (arg.rfind("-j", 0) == 0 || arg.rfind("-o", 0) == 0)) {
            // The size test above leaves a bare "-j" or "-o" alone, so that value() takes the next
            // argument. Nothing is split at "=" here: "-o=out" names a folder called "=out".
            attached = arg.substr(2); // "-j4", "-oFOLDER"
            arg.resize(2);
            hasAttached = true;
        }
        // Yields the attached value or else consumes the next argument by moving the loop's index,
        // so a branch must call it once and keep the result. The next argument is taken even when
        // it begins with "-", which lets "--json -" work.
        auto value = [&]() -> std::string {
            if (hasAttached)
                return attached;
            if (i + 1 >= args.size())
                throw RenderError(arg, "needs a value");
            return args[++i];
        };
        // Flags call this so that "--mono=1" or "--force=no" is refused; otherwise the attached
        // text would be dropped without a word and "--force=no" would turn the flag on.
        auto noValue = [&] {
            if (hasAttached)
                throw RenderError(arg, "takes no value");
        };

        if (arg == "--set") {
            const std::string v = value();
            const auto eq = v.find('=');
            if (eq == std::string::npos)
                throw RenderError("--set " + v, "expected Name=value, for example --set Thresh=0.4");
            // Blanks around the name are removed here, so "Thresh = 0.4" in one argument finds
            // Thresh; the text after the "=" goes to parseValueText untouched.
            const std::string name(trimBlanks(std::string_view(v).substr(0, eq)));
            const auto param = findParameter(name);
            if (!param)
                throw RenderError("--set " + v, "unknown control \"" + name + "\" (see --list)");
            const auto f = parseValueText(std::string_view(v).substr(eq + 1));
            // The message takes the name from the parameter table instead of the spelling typed,
            // since the lookup has already succeeded.
            if (!f)
                throw RenderError("--set " + v,
                                  std::string(info(*param).name) + " must be a number from 0 to 1");
            // Appended without looking for an earlier entry, so a control set twice is stored
            // twice, in the order given.
            o.settings.emplace_back(*param, *f);
        } else if (arg == "--preset") {
            const std::string v = value();
            if (v.empty())
                throw RenderError("--preset", "the file name is empty");
            o.presets.push_back(v);
        } else if (arg == "--save-preset") {
            o.savePreset = value();
            if (o.savePreset->empty())
                throw RenderError("--save-preset", "the file name is empty");
            // Refused during parsing, before any rendering starts, so a long job does not end with
            // a preset that cannot be saved. The check ignores case, so "My.FXB" is caught too.
            if (endsWithFolded(*o.savePreset, ".fxb"))
                throw RenderError("--save-preset " + *o.savePreset,
                                  "a bank (.fxb) is not written; save one program as .fxp");
        } else if (arg == "--json") {
            o.json = value();
            if (o.json.empty())
                throw RenderError("--json", "the file name is empty");
        } else if (arg == "--plot") {
            o.plot = value();
            if (!isPlotName(o.plot))
                throw RenderError("--plot " + o.plot, "the picture's name must end in .png or .svg");
        } else if (arg == "--precision") {
            const std::string v = value();
            if (v == "32")
                o.precision = Precision::Entry32;
            else if (v == "64")
                o.precision = Precision::Entry64;
            else
                throw RenderError("--precision " + v, "must be 32 or 64");
        } else if (arg == "--format") {
            // Matched in lower case exactly, unlike --type. SampleFormat::Input has no word of its
            // own here: it is the default that stays in place when --format is absent.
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
        } else if (arg == "--type") {
            std::string v = value();
            // Stores the type in one form, lower case without a dot, because batchOutputName puts
            // its own "." in front: ".FLAC" becomes "flac".
            for (auto& c : v)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!v.empty() && v.front() == '.')
                v.erase(0, 1);
            // A result of 0 from containerForType means that the type is not known.
            if (containerForType(v) == 0)
                throw RenderError("--type " + v,
                                  "unknown output type (use wav, aiff, flac, caf, w64, rf64, ogg, "
                                  "opus or mp3)");
            o.type = v;
        } else if (arg == "--block") {
            const std::string v = value();
            // parseInt must come first: the range tests on o.block mean something only once it has
            // stored the new number. A failed parse leaves the default 512 there, which would pass
            // them.
            if (!parseInt(v, o.block) || o.block < 1 || o.block > kMaxBlock)
                throw RenderError("--block " + v,
                                  "must be a whole number from 1 to " + std::to_string(kMaxBlock));
        } else if (arg == "--jobs" || arg == "-j") {
            const std::string v = value();
            // Zero cannot be asked for: it is the default in Options and stands for one job per
            // processor, so that choice is made by leaving the option out.
            if (!parseInt(v, o.jobs) || o.jobs < 1 || o.jobs > kMaxJobs)
                throw RenderError(arg + " " + v,
                                  "must be a whole number from 1 to " + std::to_string(kMaxJobs));
        } else if (arg == "--output-dir" || arg == "-o") {
            o.outputDir = value();
            outputDirGiven = true;
            // An empty folder must not get through, since plotNameFor reads an empty outputDir as
            // "no -o given".
            if (o.outputDir.empty())
                throw RenderError(arg, "the folder name is empty");
        } else if (arg == "--suffix") {
            o.suffix = value();
            // Kept apart from the text because an empty suffix is allowed: "--suffix=" without -o
            // still has to be reported further down.
            suffixGiven = true;
            // The suffix becomes part of a file name in batchOutputName, where a "/" would turn it
            // into a path through another folder.
            if (o.suffix.find('/') != std::string::npos)
                throw RenderError("--suffix " + o.suffix, "must not contain \"/\"");
        } else if (arg == "--mono") {
            noValue();
            o.mono = true;
        } else if (arg == "--glide-in") {
            noValue();
            o.glideIn = true;
        } else if (arg == "--dither") {
            noValue();
            o.dither = true;
        } else if (arg == "--force" || arg == "-f") {
            noValue();
            o.force = true;
        } else if (arg == "--allow-partial") {
            noValue();
            o.allowPartial = true;
        } else if (arg == "--quiet" || arg == "-q") {
            noValue();
            o.quiet = true;
        } else if (arg == "--list") {
            noValue();
            list = true;
        } else if (arg == "--list-presets") {
            noValue();
            listPresets = true;
        } else if (arg == "--help" || arg == "-h") {
            noValue();
            help = true;
        } else if (arg == "--version") {
            noValue();
            version = true;
        } else if (arg == "--demo") {
            // The folder is optional, so value() with its "needs a value" error does not fit. The
            // next argument is taken unless it begins with "-": "--demo out" uses out, while
            // "--demo --quiet" keeps build/demo. A folder whose name begins with a dash can be
            // given as "--demo=-name".
            demo = true;
            if (hasAttached)
                o.demoDir = attached;
            else if (i + 1 < args.size() && args[i + 1].rfind("-", 0) != 0)
                o.demoDir = args[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            // The size test lets a lone "-" through to the file names, where it stands for
            // standard input or output.
            throw RenderError(arg, "unknown option (see --help)");
        } else {
            positional.push_back(arg);
        }
    }

    // From here the first matching action wins, in the order help, version, list, preset list,
    // demo. The first four return before the file names are looked at, so "--help a.wav" is no
    // error.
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
    if (listPresets) {
        o.action = Options::Action::ListPresets;
        return o;
    }
    if (demo) {
        if (!positional.empty())
            throw RenderError(positional.front(),
                              "--demo takes at most one folder and no input or output files");
        // demoDir starts out as build/demo, so it is empty only when an empty name was given, as
        // in "--demo=".
        if (o.demoDir.empty())
            throw RenderError("--demo", "the folder name is empty");
        o.action = Options::Action::Demo;
        return o;
    }
    if (suffixGiven && !outputDirGiven)
        throw RenderError("--suffix", "names outputs in a folder given with -o FOLDER");
    // Needs no files because the preset comes from --preset and --set alone. With -o the case is
    // left to the next block, which asks for input files.
    if (positional.empty() && o.savePreset && !outputDirGiven) {
        o.action = Options::Action::SavePresetOnly;
        return o;
    }
    if (outputDirGiven) {
        if (positional.empty())
            throw RenderError("-o " + o.outputDir, "give the input files to render into it");
        // Runs before any name is derived, and also covers a "-" given after "--", which is a
        // plain entry in the list like the others.
        for (const auto& in : positional)
            if (in == "-")
                throw RenderError("-", "standard input has no name to give its output in a folder; "
                                       "use ferrovox-render - OUT");
        o.inputs = positional;
        // One input with -o is an ordinary Render whose output name is worked out here; it can be,
        // as the loop has already read --type and --suffix wherever they stood. For Batch,
        // o.output stays empty and each input's name is left to batchOutputName.
        if (positional.size() == 1) {
            o.output = batchOutputName(positional.front(), o);
            o.action = Options::Action::Render;
        } else {
            o.action = Options::Action::Batch;
        }
        return o;
    }
    if (positional.empty())
        throw RenderError("", "missing input and output files (see --help)");
    if (positional.size() == 1)
        throw RenderError(positional[0], "missing the output file (usage: ferrovox-render IN OUT [options])");
    if (positional.size() > 2)
        throw RenderError(positional[2],
                          "unexpected argument: give one input and one output file, or several "
                          "inputs with -o FOLDER");
    // The action is not set here because Options starts with Render.
    o.inputs = {positional[0]};
    o.output = positional[1];
    return o;
}

// Keeps the input's stem and drops its folder: "in/take1.wav" with folder "out", suffix "_x" and
// type "flac" gives "out/take1_x.flac". Without a type the input's extension is kept as spelled,
// dot included. The stem ends at the last dot, so "take.1.wav" keeps "take.1".
std::string batchOutputName(const std::string& input, const Options& o) {
    const std::filesystem::path in(input);
    const std::string ext = o.type.empty() ? in.extension().string() : "." + o.type;
    return (std::filesystem::path(o.outputDir) / (in.stem().string() + o.suffix + ext)).string();
}

// With no --plot this returns an empty string, and without -o the name exactly as given. With -o
// only the extension of --plot counts: output "out/take1.flac" and --plot "x.PNG" give
// "out/take1.png".
std::string plotNameFor(const std::string& output, const Options& o) {
    if (o.plot.empty() || o.outputDir.empty())
        return o.plot;
    const std::filesystem::path out(output);
    return (out.parent_path() / (out.stem().string() + "." + lowerExtension(o.plot))).string();
}

// The raw string is printed as it stands, so line breaks and indentation here are those the user
// sees. Defaults such as 512 frames and build/demo are typed out, not taken from Options, and must
// be changed in both places.
std::string usageText() {
    return R"(Usage: ferrovox-render IN OUT [options]
       ferrovox-render IN... -o FOLDER [--suffix TEXT] [--jobs N] [options]
       ferrovox-render --save-preset FILE [--preset NAME|FILE] [--set Name=value]...
       ferrovox-render --demo [DIR]
       ferrovox-render --list
       ferrovox-render --list-presets

Runs audio files through the Ferrovox channel strip. Stereo files use the stereo strip;
other channel counts (and --mono) run one mono strip per channel. Each file starts with every
control at its target (the strip settles on silence first), so nothing of its start is lost.

Options:
  --set Name=value     set a control (names as in --list, any case; values 0 to 1)
  --preset NAME|FILE   load a factory preset by name (see --list-presets) or a preset file:
                       Name=value text, an 88-byte state chunk or a VST .fxp; an existing
                       file wins over a name (presets load first, then every --set in order)
  --save-preset FILE   save the resulting controls (.fxp for hosts, a chunk for .chunk or
                       .bin, text otherwise; no .fxb bank); works without IN and OUT too
  -o, --output-dir DIR render every IN into DIR, each under its own name
  --suffix TEXT        with -o: add TEXT to each output's name (take1.wav -> take1TEXT.wav)
  -j, --jobs N         with several inputs: render N files at a time (default: one per
                       processor; fewer where the limit of open files allows fewer)
  --type T             output type whatever OUT's name: wav, aiff, flac, caf, w64, rf64, ogg,
                       opus, mp3 (default: OUT's extension; for "-" and devices, the input's)
  --format F           output samples: float, double, pcm24 or pcm16 (default: as input;
                       compressed input gives float, or 24-bit for FLAC)
  --dither             TPDF dither for 16- and 24-bit integer output (the strip itself
                       already dithers to 32-bit float)
  --mono               one mono strip per channel, also for stereo files
  --precision 32|64    processing entry: 32-bit with dither (default) or 64-bit
  --block N            frames per processing call (default 512)
  --glide-in           start like a fresh plug-in instance, gliding in from silence over the
                       first three smoothing intervals (to compare with a host's render)
  -f, --force          replace an output file that is write-protected
  --allow-partial      exit 0 when an input ends early (cut off, a decoder error): what was
                       read is rendered either way, and a warning says how much is missing
  --json FILE          write the report as JSON: every figure, per file and for the batch
                       ("-" for standard output)
  --plot FILE          draw the render: levels and loudness over time, the compressor's gain
                       reduction, the frequency response of the controls (.png or .svg); with
                       -o, one picture beside each output, of the type FILE's extension gives
  -q, --quiet          no progress bar and no report (warnings still go to stderr)
  --list               print the controls with their defaults, labels and LV2 symbols
  --list-presets       print the factory presets with their settings
  --demo [DIR]         render the bundled demo into DIR (default build/demo)
  -h, --help           this text
  --version            print the version
  --                   every later argument is a file name

IN and OUT may be "-" for standard input and output; OUT may be /dev/null for a dry run.
Streams: WAV and AU of plain samples on standard input are read as they come; other input
(other types, and WAV or AU in a coded form such as ADPCM) is first kept whole in a temporary
file in $TMPDIR, as its readers need to seek or its length. WAV, AU, FLAC, raw
and Ogg go to standard output as they are rendered (past the first MiB with the sizes
streaming writers leave for "unknown"); AIFF, CAF, W64, RF64 and MP3, whose headers must be
completed, are kept in $TMPDIR and copied out when complete. A WAV whose data size cannot be
right (0, 0xFFFFFFFF, a streaming writer's placeholder, a size that disagrees with the file's
length or a file past 4 GiB) is read to its end, with a warning.
The output type follows OUT's extension (.wav, .aiff, .flac, .caf, .w64, .rf64, .ogg, .mp3,
...); a WAV output whose audio passes 4 GiB becomes RF64. What the input carries beside its
audio (channel layout, broadcast information, cue points, loops, title and other strings) goes
along wherever the output type can hold it. The output is written under a temporary name and
put in place when complete (the folder must let you create files there); an existing output
keeps its permissions and, where permitted, its owner; a symbolic link is followed; a file with
other hard links is rewritten in place, so every name gets the new audio.

Exit codes:
  0    success
  1    a failure while writing (disk full, file too large, output closed); nothing left behind
  2    bad arguments or files (unreadable input, refused output, an output folder you
       may not write in); nothing written
  3    several inputs: at least one failed (each is named on stderr); the others were written
  4    an input ended before its stated end or on a read error; what was read was rendered
       and written (without --allow-partial)
  129, 130, 143   ended by SIGHUP, SIGINT or SIGTERM (one ignored at start, as under nohup,
                  stays ignored); unfinished output removed
)";
}

std::string versionText() {
    return "ferrovox-render " + std::string(identity::kVersion) + "\n" +
           std::string(identity::kProductString) + " " + std::string(identity::kVersion) + ", " +
           std::string(identity::kVendorUrl) + "\n";
}

std::string controlListText() {
    std::string out = "Index  Name     Default  Label  LV2 symbol\n";
    // snprintf cuts a long row instead of overrunning the buffer. The fixed columns, gaps and
    // newline take 33 characters, which leaves 62 for the symbol before the terminating zero; a
    // longer row would also lose its newline.
    char line[96];
    for (const auto& p : kParameters) {
        char value[32];
        std::snprintf(value, sizeof value, "%g", static_cast<double>(p.defaultValue));
        // The widths 5, 7, 7 and 5 with two blanks between them match the heading above, so the
        // two must change together. The std::string temporaries give %s a terminated text and live
        // until the call returns.
        std::snprintf(line, sizeof line, "%5d  %-7s  %-7s  %-5s  %s\n", index(p.id),
                      std::string(p.name).c_str(), value, std::string(p.label).c_str(),
                      std::string(p.symbol).c_str());
        out += line;
    }
    out += "Values run from 0 to 1. Names and symbols ignore case. Mono strips have no Pan.\n";
    return out;
}

} // namespace ferrovox::render
