// The renderer's input side with any bytes, as a file and as a stream on standard input: the
// RIFF chunk reading, the mending of WAV headers whose data size cannot be right, and
// libsndfile reading through our own I/O. A bad input must end in the tool's own RenderError,
// and no more frames may be read than the input says it has.
#include "Errors.h"
#include "FuzzInput.h"
#include "InputFile.h"
#include "RiffChunks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace ferrovox::render;

namespace {

// One scratch file per process, rewritten for every input, for the file-level loader.
const std::string& scratchPath() {
    return ferrovox::fuzz::scratchFile("/tmp/ferrovox-wav-fuzz-XXXXXX");
}

void readAll(const std::string& name) {
    try {
        InputFile in = openInput(name);
        std::vector<double> block(256 * static_cast<std::size_t>(in.info.channels));
        sf_count_t total = 0;
        for (sf_count_t n; (n = sf_readf_double(in.file.get(), block.data(), 256)) > 0;)
            total += n;
        if (in.lengthKnown() && total > in.info.frames) {
            std::fprintf(stderr, "%s: read %lld of %lld frames\n", name.c_str(),
                         static_cast<long long>(total), static_cast<long long>(in.info.frames));
            std::abort();
        }
    } catch (const RenderError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const RiffHead head = parseRiffHead(bytes);
    if (head.status == RiffHead::Status::Ok) {
        if (head.dataStart > static_cast<std::int64_t>(size) || head.blockAlign <= 0)
            std::abort();
        (void)rf64Head(head, size);
    }
    const std::size_t start = trailingChunksStart(bytes, 0, head.blockAlign);
    if (start > size)
        std::abort();
    (void)splitChunks(bytes.substr(start));

    if (FILE* f = std::fopen(scratchPath().c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        readAll(scratchPath());
    }

    // The same bytes as a stream: a pipe on standard input, filled and closed beforehand.
    if (size <= 60000) {
        int fds[2];
        if (pipe(fds) != 0)
            std::abort();
        if (size > 0 && write(fds[1], data, size) != static_cast<ssize_t>(size))
            std::abort();
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        readAll("-");
    }
    return 0;
}
