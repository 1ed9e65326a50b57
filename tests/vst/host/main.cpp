// ferrovox-vsthost <plug-in file> <check> [arguments]
//   checks: exports, record, identity, texts, chunk, indexes, processing,
//           golden <mode> <f32 golden> <f64 golden> [dump file],
//           export-chunk <file>, import-chunk <file>...,
//           presets <preset folder> <golden folder>
// Prints what it found and exits 0 when every expectation holds.
#include "Checks.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace vsthost;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <plug-in> <check> [arguments]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const std::string check = argv[2];

    Module module;
    std::string error;
    if (!module.load(path, error)) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    const EntryProc entry = module.function<EntryProc>("VSTPluginMain");
    Report r;
    if (check == "exports")
        checkExports(module, r);
    else if (!entry)
        r.expect(false, "VSTPluginMain is exported");
    else if (check == "record")
        checkRecord(entry, r);
    else if (check == "identity")
        checkIdentity(entry, r);
    else if (check == "texts")
        checkTexts(entry, r);
    else if (check == "chunk")
        checkChunk(entry, r);
    else if (check == "indexes")
        checkIndexes(entry, r);
    else if (check == "processing")
        checkProcessing(entry, r);
    else if (check == "export-chunk" && argc == 4)
        exportChunk(entry, argv[3], r);
    else if (check == "import-chunk" && argc >= 4)
        importChunks(entry, std::vector<std::string>(argv + 3, argv + argc), r);
    else if (check == "presets" && argc == 5)
        checkPresets(entry, argv[3], argv[4], r);
    else if (check == "golden" && argc >= 6)
        checkGolden(entry, argv[3], argv[4], argv[5], argc >= 7 ? argv[6] : "", r);
    else {
        std::fprintf(stderr, "unknown check %s\n", check.c_str());
        return 2;
    }

    return pluginhost::printReport(check, path, r);
}
