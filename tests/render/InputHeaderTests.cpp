// Inputs whose headers cannot be trusted, read from files, pipes and FIFOs: every frame there
// is gets rendered, a stream's sizes decide nothing before the audio is read, what comes after
// the audio is read as metadata, and an input that ends early says so and exits 4.
#include "InputFile.h"
#include "RiffChunks.h"
#include "ToolHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
using namespace ferrovox::render::testing;
namespace fs = std::filesystem;

constexpr std::uint32_t kFrames = 4800;

void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}
std::string chunk(const std::string& id, const std::string& payload) {
    std::string s = id;
    put32(s, static_cast<std::uint32_t>(payload.size()));
    s += payload;
    if (payload.size() % 2)
        s.push_back('\0');
    return s;
}

// A mono 32-bit float WAV at 48 kHz of `frames` frames (a quiet ramp), its data size field set
// to `dataSize` (-1: the true size), with `after` following the audio.
std::string wavBytes(std::uint32_t frames, long long dataSize = -1, const std::string& after = {}) {
    std::string fmt;
    for (std::uint32_t v : {3u | 1u << 16, 48000u, 48000u * 4, 4u | 32u << 16})
        put32(fmt, v);
    std::string data;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float v = 0.25f * static_cast<float>(i % 100) / 100.0f;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        put32(data, bits);
    }
    std::string body = "WAVE" + chunk("fmt ", fmt) + "data";
    put32(body,
          dataSize < 0 ? static_cast<std::uint32_t>(data.size()) : static_cast<std::uint32_t>(dataSize));
    body += data + after;
    std::string file = "RIFF";
    put32(file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}

// The tool on `input`, by name or through a pipe, within 10 s of CPU and 1 GiB of memory: an
// input that sends libsndfile looping or reserving gigabytes fails the test rather than hangs it.
ToolRun runBounded(const fs::path& input, bool pipe, const std::string& output) {
    RunSettings settings;
    settings.stdinFile = input;
    settings.stdinPipe = pipe;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves terabytes of shadow address space, so an address-space limit
    // stops it at start; its own allocation and resident-memory limits bound the tool instead.
    const char* inherited = std::getenv("ASAN_OPTIONS");
    std::string options = inherited != nullptr ? std::string(inherited) + ":" : std::string();
    settings.environment.emplace_back("ASAN_OPTIONS",
                                      options + "max_allocation_size_mb=1024:hard_rss_limit_mb=1024");
#else
    settings.memoryLimit = 1ll << 30;
#endif
    settings.cpuSeconds = 10;
    return runTool({pipe ? "-" : input.string(), output, "-q"}, settings);
}

std::string infoList(const std::string& title) {
    return chunk("LIST", "INFO" + chunk("INAM", title + std::string(1, '\0')));
}

std::string titleOf(const fs::path& file) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    const char* t = f ? sf_get_string(f, SF_STR_TITLE) : nullptr;
    std::string title = t ? t : "";
    if (f)
        sf_close(f);
    return title;
}

// A data size a streaming writer leaves behind, or one that disagrees with the file: every
// frame is rendered, from a file and from a pipe, with a warning and exit 0; chunks after
// audio of unknown size are metadata, not a click of audio. (Only a file has a length to
// disagree with; a stream's plausible size is taken as it is.)
struct HeaderCase {
    const char* name;
    long long dataSize;
    bool listAfter;
    bool fileOnly = false;
};
class UntrustedDataSize : public ToolTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(UntrustedDataSize, RendersEveryFrameThereIs) {
    const auto& c = GetParam();
    writeBytes(dir / "in.wav", wavBytes(kFrames, c.dataSize, c.listAfter ? infoList("hello") : ""));
    for (const bool pipe : {false, true}) {
        if (pipe && c.fileOnly)
            continue;
        RunSettings settings;
        settings.stdinFile = dir / "in.wav";
        settings.stdinPipe = pipe;
        const ToolRun run = runTool({pipe ? "-" : path("in.wav"), path("out.wav"), "-q"}, settings);
        ASSERT_EQ(run.exitCode, 0) << (pipe ? "pipe: " : "file: ") << run.err;
        EXPECT_EQ(readAudio(dir / "out.wav").frames(), kFrames) << (pipe ? "pipe" : "file");
        EXPECT_NE(run.err.find("frames up to the end of the"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("cut off"), std::string::npos) << run.err;
        if (c.listAfter) {
            EXPECT_EQ(titleOf(dir / "out.wav"), "hello") << (pipe ? "pipe" : "file");
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Wav, UntrustedDataSize,
                         ::testing::Values(HeaderCase{"Zero", 0, false},
                                           HeaderCase{"Unknown", 0xFFFFFFFF, false},
                                           HeaderCase{"SoxPlaceholder", 0x7FFFF000, false},
                                           HeaderCase{"UnknownThenList", 0xFFFFFFFF, true},
                                           HeaderCase{"ZeroThenList", 0, true},
                                           HeaderCase{"SmallerThanTheAudio", 4 * 1000, false, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// A pipe of coded audio (here G.721 ADPCM) whose header states far more than the stream holds:
// its blocks would decode as silence up to the stated length, for hours, so the stream is kept
// in a file first and its length bounds the render.
TEST_F(ToolTest, CodedAudioOnAPipeEndsWithTheStream) {
    std::vector<std::vector<double>> tone(1, std::vector<double>(4000));
    for (std::size_t i = 0; i < tone[0].size(); ++i)
        tone[0][i] = 0.5 * std::sin(0.05 * static_cast<double>(i));
    writeAudio(dir / "coded.wav", tone, 8000, SF_FORMAT_WAV | SF_FORMAT_G721_32);
    std::string bytes = readBytes(dir / "coded.wav");
    const auto data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    const std::uint32_t stated = 0x7FFF0000; // about 4 billion samples
    for (int k = 0; k < 4; ++k)
        bytes[data + 4 + static_cast<std::size_t>(k)] = static_cast<char>(stated >> (8 * k) & 0xFF);
    writeBytes(dir / "stated.wav", bytes);
    RunSettings settings;
    settings.stdinFile = dir / "stated.wav";
    settings.stdinPipe = true;
    settings.cpuSeconds = 20;            // a render that decodes to the stated length is stopped,
    settings.fileSizeLimit = 64ll << 20; // and its output cut short, rather than waited for
    const ToolRun run = runTool({"-", path("out.wav"), "-q"}, settings);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto frames = readAudio(dir / "out.wav").frames();
    EXPECT_GE(frames, 3900u);
    EXPECT_LE(frames, 4100u);
}

// A file's data size of 0 is right where nothing but whole chunks follows it: an empty WAV
// renders to an empty output without a warning, and keeps its metadata.
TEST_F(ToolTest, AnEmptyWavIsNoStreamingPlaceholder) {
    for (const std::string& after : {std::string(), infoList("nothing yet")}) {
        writeBytes(dir / "in.wav", wavBytes(0, 0, after));
        const ToolRun run = runTool({path("in.wav"), path("out.wav"), "-q"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(readAudio(dir / "out.wav").frames(), 0u);
        EXPECT_EQ(titleOf(dir / "out.wav"), after.empty() ? "" : "nothing yet");
    }
}

// A WAV larger than 4 GiB cannot state its size in 32 bits; a wrapped size is not trusted, and
// the audio runs to the chunk after it. (A sparse file: only its header and end hold bytes,
// and only the opening is checked, not a render of 4 GiB.)
TEST_F(ToolTest, AWavPast4GiBIsReadToItsEndNotToItsWrappedSize) {
    const std::uint64_t audioBytes = (std::uint64_t{1} << 32) + 4 * 1000;
    std::string head = wavBytes(0, static_cast<long long>(audioBytes & 0xFFFFFFFFu)); // wrapped: 4000
    const std::string after = infoList("a long night");
    head.replace(4, 4, std::string(4, '\xFF'));
    writeBytes(dir / "huge.wav", head);
    {
        const int fd = open(path("huge.wav").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const auto end = static_cast<off_t>(head.size() + audioBytes);
        ASSERT_EQ(pwrite(fd, after.data(), after.size(), end), static_cast<ssize_t>(after.size()));
        close(fd);
    }
    const ferrovox::render::InputFile in = ferrovox::render::openInput(path("huge.wav"));
    EXPECT_EQ(in.info.frames, static_cast<sf_count_t>(audioBytes / 4));
    EXPECT_NE(in.mended.find("passes 4 GiB"), std::string::npos) << in.mended;
    ASSERT_EQ(in.trailingChunks.size(), 1u);
    EXPECT_EQ(in.trailingChunks[0].id, "LIST");
    // The last frames are there to read, and nothing after them.
    ASSERT_EQ(sf_seek(in.file.get(), in.info.frames - 10, SEEK_SET), in.info.frames - 10);
    float last[20];
    EXPECT_EQ(sf_readf_float(in.file.get(), last, 20), 10);
    fs::remove(dir / "huge.wav");
}

// A size that is right is used as it is: the chunk after the audio is not audio, and no warning.
TEST_F(ToolTest, ATrustworthyDataSizeIsUsedAsItIs) {
    writeBytes(dir / "in.wav", wavBytes(kFrames, -1, infoList("kept")));
    const ToolRun run = runTool({path("in.wav"), path("out.wav"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readAudio(dir / "out.wav").frames(), kFrames);
    EXPECT_EQ(titleOf(dir / "out.wav"), "kept");
}

// Bytes after a piped WAV's audio that libsndfile's walk through the chunks cannot make sense of
// (here the start of a second RIFF header, after audio that lacks its pad byte): told that a
// stream has no end, the walk went on for ever, reserving memory at each step. The stream's own
// end stops it, and the audio renders.
TEST_F(ToolTest, BytesAfterAPipedWavsAudioEndWithTheStream) {
    std::string fmt;
    for (std::uint32_t v : {1u | 1u << 16, 8000u, 8000u, 1u | 8u << 16}) // 8-bit mono
        put32(fmt, v);
    std::string body = "WAVE" + chunk("fmt ", fmt) + "data";
    put32(body, 21);
    for (int i = 0; i < 21; ++i)
        body.push_back(static_cast<char>(128 + i));
    body += std::string("RIFF\xA2\0\0\0WAVINFO", 15);
    std::string file = "RIFF";
    put32(file, static_cast<std::uint32_t>(body.size()));
    writeBytes(dir / "in.wav", file + body);
    const ToolRun run = runBounded(dir / "in.wav", true, path("out.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readAudio(dir / "out.wav").frames(), 21u);
}

// Bytes after a piped WAV's audio that are no whole chunks (an input fuzzer's find, 59 frames of
// 8-bit mono followed by a broken "INFO" chunk) are not shown to libsndfile, whose walk through
// them never ended: the stream is read as if it ended with its audio.
TEST_F(ToolTest, BytesAfterAPipedWavsAudioThatAreNoChunksAreLeftOut) {
    const std::string bytes(
        "\x52\x49\x46\x46\x88\x00\x00\x00\x57\x41\x56\x45\x66\x6D\x74\x20\x10\x00\x00\x00\x01\x00\x01\x00"
        "\x40\x1F\x00\x00\x40\x1F\x00\x00\x01\x00\x08\x00\x64\x61\x74\x61\x3B\x00\x00\x00\x10\x00\x00\x00"
        "\x40\x62\x7E\x16\x69\x8C\xAE\x70\x77\x93\xBA\xA1\xA8\xAF\x52\x46\x36\x34\xD2\xD9\xE0\xE7\xEE\xF5"
        "\xFC\x03\x0A\x11\x18\x3F\x26\x2D\x34\x3B\x42\x49\x50\x57\x5E\x65\x73\x6C\x70\x6C\x6D\x73\x7A\x81"
        "\x88\x49\x50\x54\x12\x00\x00\x00\x49\x4E\x46\x4F\xFF\x8F\x96\x9D\xFF\xFF\xFF\xFF\xF7\xFF\xFF\xFF",
        120);
    writeBytes(dir / "in.wav", bytes);
    const ToolRun run = runBounded(dir / "in.wav", true, path("out.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readAudio(dir / "out.wav").frames(), 59u);
}

// A WAV whose LIST chunk before the audio runs past the end of the file (an input fuzzer's find:
// the LIST has no size, so its "INFO" is read as one) holds no audio; libsndfile looped for ever
// in its items, and so it did in an "INFO" chunk, which it takes for a LIST. It is refused, by
// name and on a pipe, before libsndfile reads it.
TEST_F(ToolTest, AWavEndingInsideItsListChunkIsRefused) {
    const std::pair<const char*, std::string> cases[] = {
        {"LIST", std::string("\x52\x49\x46\x46\x8A\x01\x00\x00\x57\x41\x56\x45\x66\x6D\x74\x20\x28\x00"
                             "\x00\x00\xFE\xFF\x01\x00\x3E\x1F\x00\x00\x40\x1F\x00\x00\x01\x00\x08\x00"
                             "\x16\x00\x08\x00\x04\x00\x00\x00\x06\x00\x00\x00\x00\x00\x10\x00\x80\x00"
                             "\x00\xAA\x00\x38\x9B\x71\x66\x61\x63\x74\x04\x00\x00\x00\x2C\x01\x00\x00"
                             "\x4C\x49\x53\x54\x49\x4E\x46\x4F\x49\x4E\x41\x4D\x02\x00\x00\x00\x74\x00"
                             "\x64\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
                             "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xDF\xFF\xFF\xFF",
                             122)},
        {"INFO", std::string("\x52\x49\x46\x46\x88\x00\x00\x00\x57\x41\x56\x45\x66\x6D\x74\x20\x10\x00"
                             "\x00\x00\x01\x00\x01\x00\x40\x3A\x00\x00\x40\x1F\x00\x00\x01\x00\x08\x00"
                             "\x74\x64\x61\x61\x3B\x00\x00\x00\x10\x00\x00\x00\x40\x62\x7E\x16\x69\x8C"
                             "\xAE\x70\x77\x93\xBA\xA1\xA8\xAF\x52\x46\x36\x34\xD2\xD9\xE0\xE7\xEE\xF5"
                             "\xFC\x03\x0A\x11\x18\x3F\x26\x2D\x34\x3B\x42\x49\x50\x57\x5E\x65\x73\x6C"
                             "\x70\x6C\x6D\x73\x7A\x81\x88\x49\x50\x54\x12\x00\x00\x00\x49\x4E\x46\x4F"
                             "\xFF\x8F\x96\x9D\xFF\xFF\xFF\xFF\xF7\xFF\xFF\xFF",
                             120)},
    };
    for (const auto& [id, bytes] : cases) {
        writeBytes(dir / "in.wav", bytes);
        for (const bool pipe : {false, true}) {
            SCOPED_TRACE(std::string(id) + (pipe ? " pipe" : " file"));
            const ToolRun run = runBounded(dir / "in.wav", pipe, path("out.wav"));
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_NE(run.err.find("the WAV file ends inside its \"" + std::string(id) +
                                   "\" chunk, before its audio"),
                      std::string::npos)
                << run.err;
            EXPECT_FALSE(fs::exists(dir / "out.wav"));
        }
    }
}

// A WAV whose chunks break off before any audio, after a LIST whose items run past its end (an
// input fuzzer's find, here followed by zeros): libsndfile, walking those items into what follows, looped for
// ever. The LIST is hidden from it as padding, and it finds no audio.
TEST_F(ToolTest, AListWhoseItemsRunPastItsEndIsSkipped) {
    const std::string bytes(
        "\x52\x49\x46\x46\x8A\x01\x00\x00\x57\x41\x56\x45\x66\x6D\x74\x20\x28\x00\x00\x00\xFE\xFF\x01\x00"
        "\x3E\x1F\x00\x00\x40\x1F\x00\x00\x01\x00\x08\x00\x16\x00\x08\x00\x04\x00\x00\x00\x06\x00\x00\x00"
        "\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71\x66\x61\x63\x74\x04\x00\x00\x00\x2C\x01\x00\x00"
        "\x4C\x49\x53\x54\x84\x00\x00\x00\x49\x4E\x41\x4D\x02\x00\x00\x00\x74\x00\x64\xFF\xFF\xFF\xFF\xFF"
        "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
        "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xDF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
        "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x61\x74\x61\x2C\x01\x00\x00\xD5\xEC\x9C\x87\x8D\x8B\xB7\x47\xB3"
        "\xBC\xBF\x2A\xB8\xBB\xBA\xBA\xA5\xBA\xBA\x41\x45\x48\x4B\x4F\x53\x58\x5D\x62\x68\x6E\x74\x7B\x81"
        "\x87\x8E\x94\x9A\x9F\xA5\xAA\xAE\xB2\xB6\xB9\xBC\xBD\xBF\xBF\xBF\xBF\xBE\xBC\xB9\x00\x00\x00\x00"
        "\x00\x00\x00\x00",
        220);
    writeBytes(dir / "in.wav", bytes);
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        const ToolRun run = runBounded(dir / "in.wav", pipe, path("out.wav"));
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("cannot read it as audio"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
}

// A piped WAV that ends long before its stated audio, with a cue chunk whose points run past the
// stream's end (an input fuzzer's find): told that the stream went on to the audio's end,
// libsndfile walked the missing bytes and reserved gigabytes. It is shown the stream as it is.
TEST_F(ToolTest, APipedWavEndingFarBeforeItsAudioIsReadAsItIs) {
    const std::string bytes(
        "\x52\x49\x46\x46\xD8\x01\x00\x00\x57\x41\x56\x45\x66\x6D\x74\x20\x10\x00\x00\x00\x01\x00\x01\x00"
        "\x44\xAC\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00\x63\x75\x65\x20\x1C\x00\x00\x00\x84\x03\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xF6\x52"
        "\x64\x61\x74\x61\x90\x01\x3F\xFF\xFF\xFF\x00\x01\x40\x00\x1F\x00\x00\x80\x3E\x4C\x49\x53\x54\x49"
        "\x46\x46\x00",
        99);
    writeBytes(dir / "in.wav", bytes);
    const ToolRun run = runBounded(dir / "in.wav", true, path("out.wav"));
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("-: cannot read it as audio"), std::string::npos) << run.err;
}

// The same after the audio of a WAV whose head gives no frame size, where libsndfile reads on
// past the audio (an input fuzzer's find: an "INFO" chunk running past the end of the file): the
// chunk is hidden from it, and the 59 frames render, from the file and from a pipe.
TEST_F(ToolTest, AListRunningPastTheEndAfterTheAudioIsSkipped) {
    const std::string bytes(
        "\x52\x49\x46\x46\x88\x00\x00\x00\x57\x41\x56\x45\x66\x6D\x74\x20\x10\x00\x00\x00\x01\x00\x01\x00"
        "\x40\x1F\x00\x00\x00\x08\x1F\x40\x00\x00\x01\x00\x64\x61\x74\x61\x3B\x00\x00\x00\x10\x00\x00\x00"
        "\x40\x62\x7E\x16\x69\x8C\xAE\x70\x77\x4C\x49\x53\x54\xAF\x52\x46\x38\x32\xD2\xD9\xE0\xE7\xEE\xF5"
        "\xFC\x03\x0A\x11\x18\x3F\x26\x2D\x34\x3B\x42\x49\x50\x57\x5E\x65\x73\x6C\x70\x6C\x6D\x73\x7A\x81"
        "\x88\x49\x50\x54\x12\x00\x00\x00\x49\x4E\x46\x4F\xFF\x8F\x96\x9D\xFF\xFF\xFF\xFF\xF7\xFF\xFF\xFF",
        120);
    writeBytes(dir / "in.wav", bytes);
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        const ToolRun run = runBounded(dir / "in.wav", pipe, path("out.wav"));
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 4) << run.exitCode << "\n" << run.err;
        EXPECT_EQ(readAudio(dir / "out.wav").frames(), 59u);
    }
}

// A WAV cut off on its way through a pipe warns as the same bytes by name do, and exits 4.
TEST_F(ToolTest, ACutOffWavOnStandardInputSaysSoAndExits4) {
    const std::string whole = wavBytes(kFrames);
    writeBytes(dir / "cut.wav", whole.substr(0, 44 + 4 * 3000 + 2)); // 3000 frames and half a sample
    RunSettings settings;
    settings.stdinFile = dir / "cut.wav";
    settings.stdinPipe = true;
    const ToolRun run = runTool({"-", path("out.wav"), "-q"}, settings);
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("standard input: ends before its header says (cut off?)"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("1800 of its 4800 frames (37.5 %) are missing"), std::string::npos) << run.err;
    EXPECT_EQ(readAudio(dir / "out.wav").frames(), 3000u);

    const ToolRun allowed = runTool({"-", path("out.wav"), "-q", "--allow-partial"}, settings);
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
    EXPECT_NE(allowed.err.find("are missing"), std::string::npos) << allowed.err;
}

// Through a FIFO a streaming WAV's unknown size is no estimate: a second of audio stays a WAV.
TEST_F(ToolTest, AStreamOfUnknownLengthIsWrittenAsWav) {
    // Should the tool quit early, writing to the FIFO fails rather than ending the test.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    const pid_t pid = startTool({path("fifo"), path("out.wav")});
    const int feeder = open(path("fifo").c_str(), O_WRONLY);
    ASSERT_GE(feeder, 0);
    const std::string bytes = wavBytes(48000, 0xFFFFFFFF);
    EXPECT_EQ(write(feeder, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(feeder);
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(waitTool(pid), 0);
    const Audio out = readAudio(dir / "out.wav");
    EXPECT_EQ(out.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    EXPECT_EQ(out.frames(), 48000u);
}

// A pipe of a type that must be kept in a temporary file first names a missing $TMPDIR.
TEST_F(ToolTest, AMissingTemporaryFolderIsNamed) {
    writeAudio(dir / "in.flac", std::vector<std::vector<double>>(1, std::vector<double>(1000, 0.1)), 44100,
               SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    RunSettings settings;
    settings.stdinFile = dir / "in.flac";
    settings.stdinPipe = true;
    const std::string missing = path("no-such-folder");
    settings.environment = {{"TMPDIR", missing}};
    const ToolRun run = runTool({"-", path("out.wav"), "-q"}, settings);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("the temporary folder \"" + missing + "\" ($TMPDIR) does not exist"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

// When the temporary folder that keeps a stream cannot take it (here: the file size limit, as
// for a full disk), the message names that folder, not "-" alone or a library's words.
TEST_F(ToolTest, AFullTemporaryFolderIsNamed) {
    std::vector<std::vector<double>> tone(2, std::vector<double>(200000));
    std::uint32_t seed = 1;
    for (auto& channel : tone)
        for (auto& v : channel) { // noise, which FLAC cannot shrink much
            seed = seed * 1664525u + 1013904223u;
            v = 0.5 * (static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
        }
    writeAudio(dir / "in.flac", tone, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeAudio(dir / "in.wav", tone, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    fs::create_directories(dir / "tmp");
    const std::string tmp = path("tmp");
    struct Case {
        const char* input;
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases{
        {"in.flac",
         {"-", path("out.wav")},
         "standard input: cannot keep it in a temporary file in \"" + tmp + "\""},
        {"in.wav", {"-", "-", "--type", "aiff"}, "cannot write the temporary file in \"" + tmp + "\""}};
    for (const auto& c : cases) {
        RunSettings settings;
        settings.stdinFile = dir / c.input;
        settings.stdinPipe = true;
        settings.stdoutFile = dir / "stdout.bin";
        settings.fileSizeLimit = 100000;
        settings.environment = {{"TMPDIR", tmp}};
        const ToolRun run = runTool(c.args, settings);
        EXPECT_EQ(run.exitCode, 1) << c.input << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("file size limit"), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    }
}

// A finished WAV whose audio passed 4 GiB becomes RF64 in place: the ds64 chunk carries the
// sizes, and the audio and the chunks around it read back unchanged. (Shown on a small file:
// the conversion does not look at the size.)
TEST_F(ToolTest, AWavTurnsIntoRf64InPlace) {
    std::vector<std::vector<double>> audio(2, std::vector<double>(3000));
    for (std::size_t i = 0; i < 3000; ++i) {
        audio[0][i] = std::sin(0.01 * static_cast<double>(i)) * 0.5;
        audio[1][i] = -audio[0][i];
    }
    const fs::path file = dir / "big.wav";
    writeAudio(file, audio, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const Audio before = readAudio(file);
    {
        SF_INFO info{};
        SNDFILE* f = sf_open(file.c_str(), SFM_RDWR, &info);
        ASSERT_NE(f, nullptr);
        sf_set_string(f, SF_STR_TITLE, "long take");
        sf_close(f);
    }
    const int fd = open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ferrovox::render::convertWavToRf64(fd, 3000 * 2 * 4), 0);
    close(fd);
    const std::string bytes = readBytes(file);
    EXPECT_EQ(bytes.substr(0, 4), "RF64");
    EXPECT_EQ(bytes.substr(12, 4), "ds64");
    const Audio back = readAudio(file);
    EXPECT_EQ(back.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_TRUE(sameSamples(back.channels, before.channels));
    EXPECT_EQ(titleOf(file), "long take");
}

} // namespace
