// Writes the factory presets as the VST formats' preset files, and each preset's 88-byte state:
//   <out>/vst/<name>.fxp, <out>/vst/Ferrovox Factory.fxb           (VST 2.4, beside the plug-in)
//   <out>/vst3/<vendor>/<plug-in>/<name>.vstpreset                  (both strips)
//   <out>/state/<id>.state                                          (the state every format loads)
// Usage: ferrovox-make-presets <out folder>
#include "FactoryPresets.h"
#include "PresetFormats.h"
#include "ProductIdentity.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace ferrovox;
using namespace ferrovox::presets;

// Replaces whatever the path held. A failure to create the folder is not tested by itself, as the
// stream then fails to open and shows it; closing before the test lets errors from the last
// buffered bytes count too.
bool writeFile(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::cerr << "ferrovox-make-presets: cannot write " << path.string() << "\n";
        return false;
    }
    return true;
}

} // namespace

// Gives 2 for wrong usage, 1 when a file could not be written and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: ferrovox-make-presets <out folder>\n";
        return 2;
    }
    const fs::path out = argv[1];
    const fs::path vst3 = out / "vst3" / std::string(identity::kVendor);
    bool ok = true;
    for (const char* folder : {"vst", "vst3", "state"}) { // no file of a renamed preset stays behind
        // A folder that is not there yet is no error, and whatever else the out folder holds
        // stays.
        std::error_code ec;
        fs::remove_all(out / folder, ec);
    }
    for (const auto& preset : factoryPresets()) {
        // Fit for a file name as it stands: the preset table's compile-time check rules out
        // slashes, backslashes, quotes and colons.
        const std::string name(preset.name);
        const StateChunk chunk = presetChunk(preset);
        // Calling writeFile() before looking at ok means that one failure does not stop the
        // remaining files.
        ok = writeFile(out / "vst" / (name + ".fxp"), fxpProgram(preset)) && ok;
        ok = writeFile(vst3 / std::string(identity::kProduct) / (name + ".vstpreset"),
                       vstPreset(preset, identity::kVst3ProcessorClassId)) &&
             ok;
        // The same state under the mono processor's class ID; folder and ID are all that differ.
        ok = writeFile(vst3 / std::string(identity::kMonoProduct) / (name + ".vstpreset"),
                       vstPreset(preset, identity::kVst3MonoProcessorClassId)) &&
             ok;
        ok = writeFile(out / "state" / (std::string(preset.id) + ".state"),
                       std::string(reinterpret_cast<const char*>(chunk.data()), chunk.size())) &&
             ok;
    }
    ok = writeFile(out / "vst" / (std::string(identity::kProduct) + " Factory.fxb"),
                   fxbBank(factoryPresets())) &&
         ok;
    return ok ? 0 : 1;
}
