// Writes the bundle's Turtle files (manifest.ttl, one file per plug-in and presets.ttl) from the
// parameter table, the port layout and the factory presets, so names, symbols, defaults, units,
// order and preset values are never restated.
// Usage: ferrovox-lv2-ttl <bundle folder> <binary file name>
#include "FactoryPresets.h"
#include "PluginDescriptions.h"
#include "ProductIdentity.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {
using namespace ferrovox;
using namespace ferrovox::lv2;

// Both the unit definitions and the controls' units:unit lines append a label to this base, so the
// two have to build the URI the same way.
constexpr std::string_view kUnitBase = identity::kLv2UnitBase;
// Named in the manifest and used by main as the output name, which keeps the rdfs:seeAlso link
// pointing at the file that is written.
constexpr std::string_view kPresetFile = "presets.ttl";

// A factory preset's URI for one plug-in: the plug-in's URI with the preset's id as fragment.
std::string presetUri(const PluginDescription& d, const presets::FactoryPreset& preset) {
    // The manifest and presets.ttl both get their subjects here, which lets a reader join the two
    // halves of a preset. The id goes in unescaped, so it must hold only characters valid in a URI
    // fragment.
    return std::string(d.uri) + "#preset-" + std::string(preset.id);
}

// Makes a Turtle short string: a"b comes out as "a\"b". Line breaks are not escaped, and a short
// string can't contain one, so the text must be a single line.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// The shortest decimal that reads back as the same 32-bit float (0.382f is "0.382"), written
// as a Turtle decimal or double so no reader takes it for an integer.
std::string floatLiteral(float v) {
    // The shortest form of a finite float fits well within 32 characters, so the result's error
    // code is not looked at. The value must be finite: "inf" is not a Turtle number.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminator, so the string is bounded by the returned pointer.
    std::string s(buf, r.ptr);
    // 1.0f prints as "1" and becomes "1.0". A text with an exponent, such as "1e-05", is already a
    // Turtle double and stays as it is.
    if (s.find_first_of(".eE") == std::string::npos)
        s += ".0";
    return s;
}

// A prefix must be declared in the file that uses it, so a new vocabulary term in one of the
// writers below may need its prefix added here.
void writePrefixes(std::ostream& os, bool plugin, bool presetsToo = false) {
    if (presetsToo)
        os << "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n";
    if (plugin) {
        os << "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
              "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n";
    }
    os << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
          "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n";
    if (plugin)
        os << "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
              "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n";
    os << "\n";
}

// A host reads the manifest first to discover the bundle and follows rdfs:seeAlso for the rest, so
// these entries stay short. The binary name is written as a relative URI, resolved against the
// bundle folder.
void writeManifest(std::ostream& os, std::string_view binary) {
    writePrefixes(os, false, true);
    for (const PluginDescription* d : kPlugins) {
        os << "<" << d->uri << ">\n"
           << "    a lv2:Plugin ;\n"
           << "    lv2:binary <" << binary << "> ;\n"
           << "    rdfs:seeAlso <" << d->ttlFile << "> .\n\n";
    }
    // Listing the presets here with their type and plug-in lets a host offer them before it has
    // read presets.ttl.
    for (const PluginDescription* d : kPlugins)
        for (const auto& preset : presets::factoryPresets())
            os << "<" << presetUri(*d, preset) << ">\n"
               << "    a pset:Preset ;\n"
               << "    lv2:appliesTo <" << d->uri << "> ;\n"
               << "    rdfs:label " << quoted(preset.name) << " ;\n"
               << "    rdfs:seeAlso <" << kPresetFile << "> .\n\n";
}

// Every factory preset for both plug-ins, each with a value for every control port, so loading
// one sets the whole strip as the preset's state does in the other formats.
void writePresets(std::ostream& os) {
    writePrefixes(os, false, true);
    for (const PluginDescription* d : kPlugins)
        for (const auto& preset : presets::factoryPresets()) {
            // The values are looked up by parameter index, not by position in the control list,
            // because a mono port's index is its mono ID and can differ from the parameter index.
            const ParameterValues values = presets::presetValues(preset);
            os << "<" << presetUri(*d, preset) << ">\n"
               << "    a pset:Preset ;\n"
               << "    lv2:appliesTo <" << d->uri << "> ;\n"
               << "    rdfs:label " << quoted(preset.name) << " ;\n"
               << "    rdfs:comment " << quoted(preset.description) << " ;\n"
               << "    lv2:port ";
            // The first port follows lv2:port directly and later ones need a comma before them.
            // The statement is valid only if the plug-in has at least one control.
            bool first = true;
            for (Param p : d->controls) {
                // The symbol is what ties a value to its port, so it must equal the one
                // writePlugin declares; both take it from info(p).
                os << (first ? "[\n" : " , [\n") << "        lv2:symbol " << quoted(info(p).symbol) << " ;\n"
                   << "        pset:value " << floatLiteral(values[static_cast<std::size_t>(index(p))])
                   << "\n    ]";
                first = false;
            }
            os << " .\n\n";
        }
}

// Writes just the inside of a port's brackets; the caller has already closed the previous port and
// opened this one.
void writeAudioPort(std::ostream& os, std::uint32_t index, const AudioPort& port, bool input) {
    os << "        a lv2:AudioPort, " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " ;\n"
       << "        lv2:index " << index << " ;\n"
       << "        lv2:symbol " << quoted(port.symbol) << " ;\n"
       << "        lv2:name " << quoted(port.name) << "\n";
}

void writePlugin(std::ostream& os, const PluginDescription& d) {
    writePrefixes(os, true);

    // The unit labels as custom units, one resource per label that these controls use.
    std::vector<std::string_view> seen;
    // Labels are defined in order of first use. Repeats are skipped so that a unit shared by
    // several controls gets one definition, and a control with an empty label has no unit.
    for (Param p : d.controls) {
        const auto& pi = info(p);
        if (pi.label.empty() || std::find(seen.begin(), seen.end(), pi.label) != seen.end())
            continue;
        seen.push_back(pi.label);
        os << "<" << kUnitBase << pi.label << ">\n"
           << "    a units:Unit ;\n"
           << "    rdfs:label " << quoted(pi.label) << " ;\n"
           << "    units:symbol " << quoted(pi.label) << " ;\n"
           << "    units:render " << quoted("%f " + std::string(pi.label)) << " .\n\n";
    }

    // From here to the closing bracket after the meters is one Turtle statement. The first port's
    // bracket is opened here, and every later port starts by closing the one before it.
    os << "<" << d.uri << ">\n"
       << "    a lv2:Plugin, lv2:EQPlugin, doap:Project ;\n"
       << "    doap:name " << quoted(d.name) << " ;\n"
       << "    doap:maintainer [\n"
       << "        foaf:name " << quoted(identity::kVendor) << " ;\n"
       << "        foaf:homepage <" << identity::kVendorUrl << ">\n"
       << "    ] ;\n"
       << "    lv2:minorVersion " << identity::kVersionMinor << " ;\n"
       << "    lv2:microVersion " << identity::kVersionPatch << " ;\n"
       << "    lv2:optionalFeature lv2:hardRTCapable ;\n"
       << "    lv2:port [\n";

    // One counter runs through all four loops, so their order must match the first...Port methods
    // of PluginDescription. With N controls the stereo plug-in gets inputs N and N+1, outputs N+2
    // and N+3, and meters from N+4.
    std::uint32_t index = 0;
    for (Param p : d.controls) {
        const auto& pi = info(p);
        // Only this loop has to ask whether a port came before; the later loops rely on at least
        // one control having been written.
        if (index > 0)
            os << "    ] , [\n";
        // Controls carry normalised values, so a parameter's default must lie between 0 and 1.
        os << "        a lv2:ControlPort, lv2:InputPort ;\n"
           << "        lv2:index " << index << " ;\n"
           << "        lv2:symbol " << quoted(pi.symbol) << " ;\n"
           << "        lv2:name " << quoted(pi.name) << " ;\n"
           << "        lv2:default " << floatLiteral(pi.defaultValue) << " ;\n"
           << "        lv2:minimum 0.0 ;\n"
           << "        lv2:maximum 1.0";
        if (!pi.label.empty())
            os << " ;\n        units:unit <" << kUnitBase << pi.label << ">";
        os << "\n";
        ++index;
    }
    for (const AudioPort& port : d.inputs) {
        os << "    ] , [\n";
        writeAudioPort(os, index++, port, true);
    }
    for (const AudioPort& port : d.outputs) {
        os << "    ] , [\n";
        writeAudioPort(os, index++, port, false);
    }
    // The meters: read-only, within their bounds (the shell clamps), in decibels.
    for (const MeterInfo& m : kMeters) {
        // The output peak meter defaults to its minimum and the others to 0 dB, so the range of
        // those others has to include 0.
        os << "    ] , [\n"
           << "        a lv2:ControlPort, lv2:OutputPort ;\n"
           << "        lv2:index " << index++ << " ;\n"
           << "        lv2:symbol " << quoted(m.symbol) << " ;\n"
           << "        lv2:name " << quoted(m.name) << " ;\n"
           << "        lv2:default " << floatLiteral(m.meter == Meter::OutputPeak ? m.minimum : 0.0f)
           << " ;\n"
           << "        lv2:minimum " << floatLiteral(m.minimum) << " ;\n"
           << "        lv2:maximum " << floatLiteral(m.maximum) << " ;\n"
           << "        lv2:portProperty pprops:hasStrictBounds ;\n"
           << "        units:unit units:db\n";
    }
    os << "    ] .\n";
}

// A failed open or write leaves the stream in an error state that later calls don't clear, so one
// check covers them all. It comes after close because buffered data may fail to reach the disk
// only then.
bool writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) {
        std::cerr << "ferrovox-lv2-ttl: cannot write " << path << "\n";
        return false;
    }
    return true;
}

} // namespace

// Exits with 0 when all files were written, 1 when a write failed and 2 on wrong usage, so a build
// step can stop on failure. The bundle folder must already exist, as opening a file doesn't create
// it.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: ferrovox-lv2-ttl <bundle folder> <binary file name>\n";
        return 2;
    }
    const std::string dir = argv[1];
    std::ostringstream manifest;
    writeManifest(manifest, argv[2]);
    bool ok = writeFile(dir + "/manifest.ttl", manifest.str());
    for (const PluginDescription* d : kPlugins) {
        std::ostringstream ttl;
        writePlugin(ttl, *d);
        // The call stands left of && so that this file is still written, or its failure reported,
        // after an earlier one failed.
        ok = writeFile(dir + "/" + std::string(d->ttlFile), ttl.str()) && ok;
    }
    std::ostringstream presetTtl;
    writePresets(presetTtl);
    ok = writeFile(dir + "/" + std::string(kPresetFile), presetTtl.str()) && ok;
    return ok ? 0 : 1;
}
