// What goes from the input into the output besides the processed samples: the metadata, a
// sample format for compressed input, the clipping count and optional dither of integer
// output, a cut-off input, and honest levels for input that is not finite.
#include "AudioRender.h"
#include "GoldenRender.h"
#include "ToolHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace {
using namespace ferrovox::render::testing;
namespace fs = std::filesystem;

// Each test builds its own input in the test's folder, runs the tool on it, and judges the result
// by exit code, messages and what libsndfile or a raw byte search finds in the output. For
// metadata, one helper writes a file filled with tags and another reads the tags of input and
// output into the same struct, so the two can be compared field by field. For sample values, a
// float render of the same input often serves as the unrounded reference. Tests that feed chunks
// libsndfile cannot write assemble the WAV byte by byte.
constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// The rate given to the generator stays 44100 Hz even where a test writes the file at 48000 Hz.
// The pitch then differs, which does not matter here, as these tests look at metadata, frame
// counts and levels.
std::vector<std::vector<double>> material(std::uint32_t channels, std::uint32_t frames) {
    return ferrovox::golden::testSignal(channels, frames, 44100.0, 1);
}

// ---- metadata --------------------------------------------------------------------------------

struct Carried {
    // Keyed by libsndfile's SF_STR_ numbers. A string the file does not have gets no entry, so
    // strings.at() throws for it, while count() tells whether it is there.
    std::map<int, std::string> strings;
    std::string description, originator;
    std::uint64_t timeReference = 0;
    // Kept in file order, so comparing two of these vectors checks the order of the cue points as
    // well as their offsets and names.
    std::vector<std::pair<std::uint32_t, std::string>> cues; // sample offset, name
    int loops = 0;
    // Taken from the first loop alone; further loops would show only in the count.
    std::uint32_t loopStart = 0, loopEnd = 0;
    int basenote = 0;
    // Stays empty when the file has no layout, which sets that apart from a layout whose entries
    // are zero.
    std::vector<int> channelMap;
};

// The channel count must be that of the file, because libsndfile fills the layout only into a
// buffer of exactly that many ints. A file that will not open is recorded as a failure without
// ending the test, and the caller gets an empty result to compare.
Carried readCarried(const fs::path& file, int channels) {
    Carried c;
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f) {
        ADD_FAILURE() << file << ": " << sf_strerror(nullptr);
        return c;
    }
    // sf_get_string gives null for a string the file lacks. The pointer belongs to the open file,
    // so the text is copied into the map before sf_close.
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind)
        if (const char* s = sf_get_string(f, kind))
            c.strings[kind] = s;
    SF_BROADCAST_INFO bext{};
    if (sf_command(f, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE) {
        c.description = bext.description;
        c.originator = bext.originator;
        // The high half is widened to 64 bits before the shift, as shifting a 32-bit value by 32
        // is undefined. A high half of 1 and a low half of 0 give 4294967296.
        c.timeReference = (std::uint64_t{bext.time_reference_high} << 32) | bext.time_reference_low;
    }
    SF_CUES cues{};
    if (sf_command(f, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE)
        for (std::uint32_t i = 0; i < cues.cue_count; ++i)
            c.cues.emplace_back(cues.cue_points[i].sample_offset, cues.cue_points[i].name);
    SF_INSTRUMENT inst{};
    if (sf_command(f, SFC_GET_INSTRUMENT, &inst, sizeof inst) == SF_TRUE) {
        c.loops = inst.loop_count;
        c.loopStart = inst.loops[0].start;
        c.loopEnd = inst.loops[0].end;
        c.basenote = inst.basenote;
    }
    // Read into a scratch vector first: were the command to fail, zeros written straight into the
    // result would look like a layout.
    std::vector<int> map(static_cast<std::size_t>(channels));
    if (sf_command(f, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) ==
        SF_TRUE)
        c.channelMap = map;
    sf_close(f);
    return c;
}

// A 3-channel WAVE_FORMAT_EXTENSIBLE file with every kind of metadata.
void writeRichWav(const fs::path& file) {
    // The ASSERT_ macros in here return from this helper only, and the calling test goes on.
    // Callers therefore have to check what they read back before they rely on it.
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 3;
    // The extensible variant is needed for the layout set further down: its format chunk has the
    // channel mask, which a plain WAV header lacks.
    info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // All metadata is set before the first samples are written. libsndfile writes the header ahead
    // of the audio and refuses some of these commands, the broadcast information among them, once
    // audio has gone out.
    sf_set_string(f, SF_STR_TITLE, "Take 7");
    sf_set_string(f, SF_STR_ARTIST, "The Quillstone Four");
    sf_set_string(f, SF_STR_COMMENT, "room mics, no edits");
    sf_set_string(f, SF_STR_DATE, "2024-05-17");
    sf_set_string(f, SF_STR_COPYRIGHT, "(c) the band");
    sf_set_string(f, SF_STR_SOFTWARE, "some recorder 2.1");
    SF_BROADCAST_INFO bext{};
    std::strcpy(bext.description, "Morning session, take 7");
    std::strcpy(bext.originator, "Studio B");
    bext.time_reference_low = 172800000u; // an hour into the day at 48 kHz
    bext.time_reference_high = 0;
    ASSERT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    SF_CUES cues{};
    cues.cue_count = 2;
    for (std::uint32_t i = 0; i < 2; ++i) {
        auto& p = cues.cue_points[i];
        p.indx = static_cast<std::int32_t>(i + 1);
        // Gives offsets 1000 and 3000, both inside the 6000 frames written below. The two differ,
        // so cue points that were swapped or merged would be noticed.
        p.position = p.sample_offset = 1000 + 2000 * i;
        p.fcc_chunk = 0x61746164; // "data"
        std::strcpy(p.name, i == 0 ? "verse" : "chorus");
    }
    ASSERT_EQ(sf_command(f, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
    SF_INSTRUMENT inst{};
    inst.gain = 1;
    inst.basenote = 57;
    inst.velocity_hi = inst.key_hi = 127;
    inst.loop_count = 1;
    inst.loops[0].mode = SF_LOOP_FORWARD;
    // The loop from 500 to 4500 also lies inside the 6000 frames, and neither end falls on the
    // file's start or end, so a default value cannot pass for it.
    inst.loops[0].start = 500;
    inst.loops[0].end = 4500;
    ASSERT_EQ(sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
    // Left, right, LFE is the order of the bits in a WAV channel mask. The mask stores only which
    // speakers are present, so a layout in another order could not be read back as it was set.
    int map[3] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_LFE};
    ASSERT_EQ(sf_command(f, SFC_SET_CHANNEL_MAP_INFO, map, sizeof map), SF_TRUE);
    const auto signal = material(3, 6000);
    std::vector<double> interleaved(6000 * 3);
    for (std::size_t i = 0; i < 6000; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            interleaved[i * 3 + c] = 0.5 * signal[c][i];
    sf_writef_double(f, interleaved.data(), 6000);
    sf_close(f);
}

// The output keeps what its container can hold; the software string names the renderer.
TEST_F(ToolTest, MetadataGoesFromInputToOutputWhereTheFormatHoldsIt) {
    writeRichWav(dir / "in.wav");
    const Carried in = readCarried(dir / "in.wav", 3);
    // These checks guard the comparisons that follow. Had the input lost its cue points, loop or
    // layout, an output without them would compare equal and the test would pass on nothing.
    ASSERT_EQ(in.cues.size(), 2u);
    ASSERT_EQ(in.loops, 1);
    ASSERT_EQ(in.channelMap.size(), 3u);

    ASSERT_EQ(runTool({path("in.wav"), path("out.wav"), "-q"}).exitCode, 0);
    const Carried wav = readCarried(dir / "out.wav", 3);
    // rfind with position 0 can match only at the start, so it tests for a prefix. The other
    // strings must come through unchanged, and at() throws if one is missing.
    for (const auto& [kind, text] : in.strings)
        if (kind == SF_STR_SOFTWARE) // libsndfile adds its own name in brackets
            EXPECT_EQ(wav.strings.at(kind).rfind(ferrovox::render::softwareName(), 0), 0u)
                << wav.strings.at(kind);
        else
            EXPECT_EQ(wav.strings.at(kind), text) << kind;
    EXPECT_EQ(wav.description, in.description);
    EXPECT_EQ(wav.originator, in.originator);
    EXPECT_EQ(wav.timeReference, in.timeReference);
    EXPECT_EQ(wav.cues, in.cues);
    EXPECT_EQ(wav.loops, 1);
    EXPECT_EQ(wav.loopStart, in.loopStart);
    EXPECT_EQ(wav.loopEnd, in.loopEnd);
    EXPECT_EQ(wav.basenote, in.basenote);
    EXPECT_EQ(wav.channelMap, in.channelMap);
    // The whole format word is compared: with no --format given, the output has to keep the
    // extensible header as well as the 24 bits.
    EXPECT_EQ(readAudio(dir / "out.wav").info.format, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24);

    // AIFF: title, artist, comment, copyright, the markers and the channel layout.
    const ToolRun aiffRun = runTool({path("in.wav"), path("out.aiff")});
    ASSERT_EQ(aiffRun.exitCode, 0) << aiffRun.err;
    const Carried aiff = readCarried(dir / "out.aiff", 3);
    // A string missing from the AIFF compares as empty text rather than throwing, so the remaining
    // kinds are still checked. The date is not in this list because the message tested below
    // reports it as lost.
    for (int kind : {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_COMMENT, SF_STR_COPYRIGHT})
        EXPECT_EQ(aiff.strings.count(kind) ? aiff.strings.at(kind) : "", in.strings.at(kind)) << kind;
    EXPECT_EQ(aiff.cues, in.cues);
    EXPECT_EQ(aiff.channelMap, in.channelMap);
    // The losses are matched as one piece of text, so their order and wording matter, not just
    // that each is mentioned.
    EXPECT_NE(
        aiffRun.err.find("not kept, as AIFF files have no place for them: the date string, the broadcast "
                         "information (bext), the loops and instrument data"),
        std::string::npos)
        << aiffRun.err;

    // FLAC: every string.
    const ToolRun flacRun = runTool({path("in.wav"), path("out.flac")});
    ASSERT_EQ(flacRun.exitCode, 0) << flacRun.err;
    const Carried flac = readCarried(dir / "out.flac", 3);
    // The software string is cut to 21 characters and then compared for equality, so that number
    // must be the length of softwareName(). If the name changes length, the number has to change
    // with it.
    for (const auto& [kind, text] : in.strings)
        EXPECT_EQ(flac.strings.count(kind)
                      ? flac.strings.at(kind).substr(0, kind == SF_STR_SOFTWARE ? 21 : std::string::npos)
                      : "",
                  kind == SF_STR_SOFTWARE ? ferrovox::render::softwareName() : text)
            << kind;
    EXPECT_NE(flacRun.err.find("the cue points"), std::string::npos) << flacRun.err;
}

// A WAV read past a data size that cannot be right keeps everything beside its audio.
TEST_F(ToolTest, AWavWithAPlaceholderDataSizeKeepsItsMetadata) {
    writeRichWav(dir / "in.wav");
    // The expected values come from the file as first written, before its bytes are altered, so
    // they do not depend on how the altered copy is read.
    const Carried in = readCarried(dir / "in.wav", 3);
    std::string bytes = readBytes(dir / "in.wav");
    const std::size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    bytes.replace(data + 4, 4, std::string(4, '\xFF'));
    writeBytes(dir / "streamed.wav", bytes);

    const ToolRun run = runTool({path("streamed.wav"), path("out.wav"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Carried out = readCarried(dir / "out.wav", 3);
    EXPECT_EQ(out.strings.at(SF_STR_TITLE), in.strings.at(SF_STR_TITLE));
    EXPECT_EQ(out.description, in.description);
    EXPECT_EQ(out.timeReference, in.timeReference);
    EXPECT_EQ(out.cues, in.cues);
    EXPECT_EQ(out.loops, 1);
    EXPECT_EQ(out.loopEnd, in.loopEnd);
    EXPECT_EQ(out.channelMap, in.channelMap);
    EXPECT_EQ(readAudio(dir / "out.wav").frames(), 6000u);
}

// No output carries a PEAK chunk, whose time stamp would make two renders differ: RF64 too,
// whose writer adds one whatever it is told.
TEST_F(ToolTest, NoOutputCarriesAPeakChunk) {
    // Float samples matter here, since libsndfile adds a PEAK chunk by default to float files and
    // not to integer ones. With 16-bit input kept as it is, the search would find nothing in any
    // case.
    writeAudio(dir / "in.wav", material(2, 3000), 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    for (const char* out : {"out.wav", "out.rf64", "out.aiff", "out.caf"}) {
        const ToolRun run = runTool({path("in.wav"), path(out), "-q"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(readBytes(dir / out).find("PEAK"), std::string::npos) << out;
        EXPECT_EQ(readAudio(dir / out).frames(), 3000u) << out;
    }
}

// The WAV chunks libsndfile does not carry (iXML, acid, the cue labels, INFO items it does not
// know) are copied as they are into WAV and RF64 outputs, whose cue points stay too; another
// type names them on stderr.
TEST_F(ToolTest, WavChunksLibsndfileDoesNotCarryAreCopied) {
    // Lowest byte first, as RIFF stores its numbers: 48000 is 0xBB80 and becomes 80 BB 00 00.
    auto le32 = [](std::uint32_t v) {
        std::string s;
        for (int i = 0; i < 4; ++i)
            s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
        return s;
    };
    // The size field counts the payload alone, while a payload of odd length is followed by a zero
    // byte to keep the next chunk on an even offset. The iXML text has 41 bytes, so its size field
    // says 41 and the chunk takes 8 + 41 + 1 = 50.
    auto chunk = [&](const std::string& id, const std::string& payload) {
        return id + le32(static_cast<std::uint32_t>(payload.size())) + payload +
               (payload.size() % 2 ? std::string(1, '\0') : "");
    };
    const std::string ixml = chunk("iXML", "<BWFXML><PROJECT>north</PROJECT></BWFXML>");
    const std::string acid =
        chunk("acid", le32(1) + le32(60) + le32(0) + le32(8) + le32(4) + le32(4) + le32(0x42F00000));
    // The leading number in each label is the id of the cue point it names, so 1 and 2 must match
    // the ids written into the cue chunk below.
    const std::string labels =
        chunk("LIST", "adtl" + chunk("labl", le32(1) + "verse" + std::string(1, '\0')) +
                          chunk("labl", le32(2) + "chorus" + std::string(1, '\0')));
    // The lengths are spelled out because a string built from a plain literal would stop before
    // the zero byte. As the four items are later searched for as one text, they must stay next to
    // each other and in this order in the output.
    const std::string unknownInfo =
        chunk("IENG", std::string("Ana\0", 4)) + chunk("ISRC", std::string("tape 3\0", 7)) +
        chunk("IKEY", std::string("live\0", 5)) + chunk("ISBJ", std::string("drums\0", 6));
    // INAM is the title, which libsndfile does know. It shares a list with the unknown items, so
    // the test covers a list that is carried partly as a string and partly by copying.
    const std::string info = chunk("LIST", "INFO" + chunk("INAM", std::string("Take 9\0", 7)) + unknownInfo);
    // The chunk is a count followed by 24 bytes for each point: id, position, the chunk it refers
    // to, two starts and the sample offset. Two points make 4 + 48 = 52 bytes, with offsets 1000
    // and 2000.
    std::string cue = le32(2);
    for (std::uint32_t i = 1; i <= 2; ++i)
        cue += le32(i) + le32(1000 * i) + "data" + le32(0) + le32(0) + le32(1000 * i);
    // Each outer value packs two 16-bit fields, the first in the low half, and the shift binds
    // tighter than the |. The first holds PCM and 2 channels, the last 4 bytes a frame and 16 bits
    // a sample.
    const std::string fmt = le32(1 | 2 << 16) + le32(48000) + le32(48000 * 4) + le32(4 | 16 << 16);
    std::string data;
    for (int i = 0; i < 4000; ++i)
        data += le32(static_cast<std::uint32_t>((i * 37) % 2000) * 0x10001u);
    // Writers put these chunks before the audio or, as often, after it; a stream brings those
    // after it only once its audio is read.
    const std::string beside = chunk("cue ", cue) + labels + ixml + acid + info;
    struct Case {
        const char* name;
        bool afterAudio;
        bool throughPipe;
    };
    for (const Case& c :
         {Case{"chunks before the audio", false, false}, Case{"chunks after the audio", true, false},
          Case{"chunks after the audio of a stream", true, true}}) {
        SCOPED_TRACE(c.name);
        const bool afterAudio = c.afterAudio;
        RunSettings settings;
        // Set in all three cases, though the input argument is "-" only in the last one.
        settings.stdinFile = dir / "in.wav";
        settings.stdinPipe = c.throughPipe;
        const std::string input = c.throughPipe ? "-" : path("in.wav");
        const std::string body = "WAVE" + chunk("fmt ", fmt) +
                                 (afterAudio ? chunk("data", data) + beside : beside + chunk("data", data));
        // The RIFF size covers everything after itself, including the "WAVE" tag, which is why
        // that tag is already part of the body.
        writeBytes(dir / "in.wav", "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body);

        for (const char* out : {"out.wav", "out.rf64"}) {
            const ToolRun run = runTool({input, path(out), "-q"}, settings);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            // These two types lose nothing, so there must be no message at all; a needless warning
            // fails the test just as a missing chunk does.
            EXPECT_EQ(run.err, "") << out;
            const std::string bytes = readBytes(dir / out);
            // Each text includes its chunk header and padding, so a chunk that was rewritten with
            // another size would not be found. The INFO items are searched without their list
            // header, as the output's list also holds other strings and has its own size.
            for (const std::string& kept : {ixml, acid, labels, unknownInfo})
                EXPECT_NE(bytes.find(kept), std::string::npos) << out << ": " << kept.substr(0, 4);
            const Carried carried = readCarried(dir / out, 2);
            EXPECT_EQ(carried.strings.at(SF_STR_TITLE), "Take 9") << out;
            EXPECT_EQ(readAudio(dir / out).frames(), 4000u) << out;
            if (std::string(out) == "out.wav") {
                ASSERT_EQ(carried.cues.size(), 2u);
                EXPECT_EQ(carried.cues[1].first, 2000u);
            } else { // libsndfile reads no cue points from RF64: the chunk itself is there
                EXPECT_NE(bytes.find(chunk("cue ", cue)), std::string::npos);
            }
        }
        // Leaving chunks behind is a warning and no failure: the exit code stays 0, and the
        // message appears in spite of -q.
        const ToolRun flac = runTool({input, path("out.flac"), "-q"}, settings);
        ASSERT_EQ(flac.exitCode, 0) << flac.err;
        for (const char* named : {"the \"iXML\" chunk", "the \"acid\" chunk", "the cue labels",
                                  "the INFO items IENG, ISRC, IKEY, ISBJ"})
            EXPECT_NE(flac.err.find(named), std::string::npos) << named << "\n" << flac.err;
    }
}

// A channel layout libsndfile's AIFF and CAF writers cannot take is named, not dropped silently.
TEST_F(ToolTest, AChannelLayoutTheWriterRefusesIsNamed) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 4;
    info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path("quad.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    // Listed in the order of the mask bits, as in the other extensible files here, so that the WAV
    // itself holds the layout and only the conversion can lose it.
    int map[4] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT,
                  SF_CHANNEL_MAP_SIDE_RIGHT};
    ASSERT_EQ(sf_command(f, SFC_SET_CHANNEL_MAP_INFO, map, sizeof map), SF_TRUE);
    std::vector<short> silence(4 * 1000, 100);
    sf_writef_short(f, silence.data(), 1000);
    sf_close(f);
    for (const char* out : {"quad.aiff", "quad.caf"}) {
        const ToolRun run = runTool({path("quad.wav"), path(out), "-q"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("have no place for them: the channel layout"), std::string::npos)
            << out << run.err;
    }
}

// Plain mono and left-right stereo layouts are what a type without layouts means anyway: no
// warning there; an unusual layout is still named.
TEST_F(ToolTest, AChannelLayoutATypeImpliesIsNoLoss) {
    struct Case {
        const char* name;
        std::vector<int> map;
        // Whether the tool is expected to report the layout as lost.
        bool named;
    };
    // The last case has two channels like the stereo one, so a tool that looked only at the
    // channel count would stay silent about it.
    const std::vector<Case> cases{
        {"mono", {SF_CHANNEL_MAP_CENTER}, false},
        {"stereo", {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT}, false},
        {"centre-lfe", {SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE}, true},
    };
    for (const Case& c : cases) {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = static_cast<int>(c.map.size());
        info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
        const std::string in = std::string(c.name) + ".wav";
        SNDFILE* f = sf_open(path(in).c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        // A copy, because sf_command takes a pointer to data it could change and the cases are
        // const.
        std::vector<int> map = c.map;
        ASSERT_EQ(
            sf_command(f, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))),
            SF_TRUE);
        std::vector<short> tone(c.map.size() * 1000, 100);
        sf_writef_short(f, tone.data(), 1000);
        sf_close(f);
        for (const char* out : {"out.flac", "out.ogg", "out.mp3"}) {
            const ToolRun run = runTool({path(in), path(out), "-q"});
            ASSERT_EQ(run.exitCode, 0) << c.name << " " << out << run.err;
            // Comparing the two truth values checks both directions: a warning that is missing
            // where one is due, and one given where nothing is lost.
            EXPECT_EQ(run.err.find("the channel layout") != std::string::npos, c.named)
                << c.name << " " << out << run.err;
        }
    }
}

// An MP3's ID3 tag keeps only the year of a date, and says so.
TEST_F(ToolTest, AnMp3DateLosesItsMonthAndDayWithANote) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path("in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_set_string(f, SF_STR_DATE, "2024-05-06");
    std::vector<short> tone(2 * 4410, 1000);
    sf_writef_short(f, tone.data(), 4410);
    sf_close(f);
    const ToolRun run = runTool({path("in.wav"), path("out.mp3"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("the date's month and day"), std::string::npos) << run.err;
}

// ---- sample formats --------------------------------------------------------------------------

// Compressed input into a container without its encoding: float, or 24-bit for FLAC, said so.
struct CompressedCase {
    int inputFormat;
    const char* input;
    const char* output;
    // The full libsndfile format word, container and sample format together.
    int expected;
    const char* note;
};
class CompressedInput : public ToolTest, public ::testing::WithParamInterface<CompressedCase> {};

TEST_P(CompressedInput, GetsASampleFormatTheOutputCanHold) {
    const auto& c = GetParam();
    writeAudio(dir / c.input, material(2, 20000), 44100, c.inputFormat);
    // Run without -q, because the note about the chosen sample format is looked for in the report
    // on standard output.
    const ToolRun run = runTool({path(c.input), path(c.output)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readAudio(dir / c.output).info.format, c.expected);
    EXPECT_NE(run.out.find(c.note), std::string::npos) << run.out;
}
INSTANTIATE_TEST_SUITE_P(
    Cases, CompressedInput,
    ::testing::Values(
        CompressedCase{SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "in.mp3", "out.wav",
                       SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                       "note: 32 bit float, as WAV files cannot hold the input's MPEG Layer III"},
        CompressedCase{SF_FORMAT_OGG | SF_FORMAT_VORBIS, "in.ogg", "out.aiff",
                       SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "as AIFF files cannot hold the input's Vorbis"},
        CompressedCase{SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "in.mp3", "out.flac",
                       SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "Signed 24 bit PCM, as FLAC files"}),
    [](const auto& c) {
        // GoogleTest does not accept dots in test names, so in.mp3 and out.wav become
        // in_mp3_to_out_wav. Both file names are needed, as in.mp3 is the input of two cases.
        std::string n = std::string(c.param.input) + "_to_" + c.param.output;
        for (auto& ch : n)
            if (ch == '.')
                ch = '_';
        return n;
    });

// Integer output that clips: the report counts the clipped samples per channel and the tool
// warns; a clipped sample is one whose rounded value lies beyond the format's range.
TEST_F(ToolTest, ClippedIntegerOutputIsCountedPerChannelAndWarned) {
    writeAudio(dir / "in.wav", material(2, 30000), 44100, kFloatWav);
    // The float render keeps the values above full scale, so it shows what the 16-bit render had
    // to round and clip.
    ASSERT_EQ(runTool({path("in.wav"), path("float.wav"), "-q"}).exitCode, 0);
    const ToolRun run = runTool({path("in.wav"), path("out.wav"), "--format", "pcm16"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio ref = readAudio(dir / "float.wav");
    long long overs[2] = {0, 0};
    for (std::size_t c = 0; c < 2; ++c)
        for (double x : ref.channels[c])
            overs[c] += std::nearbyint(x * 32768.0) > 32767.0 || std::nearbyint(x * 32768.0) < -32768.0;
    // Without this, a signal that never clips would leave both counts at zero and the rest of the
    // test would say little.
    ASSERT_GT(overs[0] + overs[1], 0);
    char row[64];
    // The count must stand right-aligned at the end of its row. Only the first channel's row is
    // checked this way; the second channel's count is checked through the warning.
    std::snprintf(row, sizeof row, "%15lld\n", overs[0]);
    EXPECT_NE(run.out.find(std::string(row)), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("clipped"), std::string::npos) << run.out;
    const std::string warning = "warning: " + path("out.wav") + ": " + std::to_string(overs[0] + overs[1]) +
                                " samples clipped at full scale (per channel: " + std::to_string(overs[0]) +
                                ", " + std::to_string(overs[1]) + ")";
    EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
}

// --dither adds TPDF noise before the rounding: a signal below one step survives in the average,
// the error stays within a step and a half, and the noise is the same on every run.
TEST_F(ToolTest, DitherKeepsASignalBelowOneStepAndIsRepeatable) {
    const double step = 1.0 / 32768.0;
    std::vector<std::vector<double>> quiet(2, std::vector<double>(44100));
    for (std::size_t i = 0; i < 44100; ++i)
        quiet[0][i] = quiet[1][i] =
            0.3 * step * std::sin(2.0 * 3.141592653589793 * 100.0 * static_cast<double>(i) / 44100.0);
    writeAudio(dir / "in.wav", quiet, 44100, kFloatWav);
    ASSERT_EQ(runTool({path("in.wav"), path("float.wav"), "-q"}).exitCode, 0);
    ASSERT_EQ(runTool({path("in.wav"), path("plain.wav"), "-q", "--format", "pcm16"}).exitCode, 0);
    const ToolRun run = runTool({path("in.wav"), path("dither.wav"), "--format", "pcm16", "--dither"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("with TPDF dither"), std::string::npos) << run.out;
    ASSERT_EQ(runTool({path("in.wav"), path("again.wav"), "-q", "--format", "pcm16", "--dither"}).exitCode,
              0);
    // The files are compared whole, so the noise has to start from the same state on each run, and
    // nothing in the header may depend on the time.
    EXPECT_EQ(readBytes(dir / "dither.wav"), readBytes(dir / "again.wav"));

    const Audio ref = readAudio(dir / "float.wav");
    const Audio plain = readAudio(dir / "plain.wav");
    const Audio dithered = readAudio(dir / "dither.wav");
    double correlationRef = 0.0, correlationOut = 0.0, maxError = 0.0;
    bool plainSilent = true;
    for (std::size_t i = 0; i < ref.frames(); ++i) {
        plainSilent = plainSilent && plain.channels[0][i] == 0.0;
        correlationRef += ref.channels[0][i] * ref.channels[0][i];
        // The ratio of the two sums is the gain at which the reference survives in the dithered
        // output. The noise is unrelated to the signal and nearly cancels over 44100 frames,
        // leaving a ratio near 1; the undithered output, all zeros, would give 0.
        correlationOut += dithered.channels[0][i] * ref.channels[0][i];
        maxError = std::max(maxError, std::fabs(dithered.channels[0][i] - ref.channels[0][i]));
    }
    EXPECT_TRUE(plainSilent); // rounding alone loses it
    EXPECT_NEAR(correlationOut / correlationRef, 1.0, 0.1);
    // TPDF noise reaches one step either way and rounding adds at most half a step, which makes
    // 1.5.
    EXPECT_LE(maxError, 1.5 * step);

    // Float output is not rounded to integer steps, so there is nothing for dither to do, and the
    // tool says so in its report.
    const ToolRun useless = runTool({path("in.wav"), path("f.wav"), "--dither"});
    EXPECT_NE(useless.out.find("--dither has no effect"), std::string::npos) << useless.out;
}

// ---- inputs ----------------------------------------------------------------------------------

// Frames libsndfile can read from a file, whatever its header says.
std::size_t readableFrames(const fs::path& file) {
    // Returns 0 if the file cannot be opened, which the caller's check for more than 0 frames then
    // catches.
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f)
        return 0;
    std::vector<float> buffer(4096 * static_cast<std::size_t>(info.channels));
    std::size_t total = 0;
    // Reads until a call returns nothing, so a short block does not end the count: 10000 frames
    // come as 4096, 4096, 1808 and then 0.
    for (sf_count_t n; (n = sf_readf_float(f, buffer.data(), 4096)) > 0;)
        total += static_cast<std::size_t>(n);
    sf_close(f);
    return total;
}

// A file cut off before its header's end renders what is there, warns with how much is missing
// and exits 4 (0 with --allow-partial); the render is written either way.
struct CutCase {
    const char* file;
    int format;
    // The expected wording depends on how the format shows the cut: a length in the header, a
    // decoder that stops, or a missing last page.
    const char* warning;
};
class TruncatedInput : public ToolTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(TruncatedInput, RendersWhatIsThereAndWarns) {
    const auto& c = GetParam();
    writeAudio(dir / "whole", material(2, 44100), 44100, c.format);
    const std::string bytes = readBytes(dir / "whole");
    // Cutting at 60 % of the bytes keeps the start of the file, where the header is. Multiplying
    // before dividing keeps the integer result close: 1007 bytes give 604, where dividing first
    // would give 600.
    writeBytes(dir / c.file, bytes.substr(0, bytes.size() * 6 / 10));
    // Counted by decoding, because in a compressed file 60 % of the bytes is not 60 % of the
    // frames.
    const std::size_t there = readableFrames(dir / c.file);
    ASSERT_GT(there, 0u);
    // Together with the check above, this makes sure the cut left some audio and really removed
    // some.
    ASSERT_LT(there, 44100u);
    const ToolRun run = runTool({path(c.file), path("out.wav"), "-q", "--format", "float"});
    ASSERT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("warning: " + path(c.file) + ": " + c.warning), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("missing"), std::string::npos) << run.err;
    EXPECT_EQ(readAudio(dir / "out.wav").frames(), there);

    // Only the exit code changes with --allow-partial; the warning and the number of frames
    // written must be the same as before.
    const ToolRun allowed =
        runTool({path(c.file), path("out2.wav"), "-q", "--format", "float", "--allow-partial"});
    ASSERT_EQ(allowed.exitCode, 0) << allowed.err;
    EXPECT_NE(allowed.err.find(c.warning), std::string::npos) << allowed.err;
    EXPECT_EQ(readAudio(dir / "out2.wav").frames(), there);
}
INSTANTIATE_TEST_SUITE_P(
    Formats, TruncatedInput,
    ::testing::Values(CutCase{"cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "is shorter than its header says"},
                      CutCase{"cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
                              "is shorter than its header says"},
                      CutCase{"cut.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, "is shorter than its header says"},
                      CutCase{"cut.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, "is shorter than its header says"},
                      CutCase{"cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "reading stopped after"},
                      CutCase{"cut.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "ends without its last page"},
                      CutCase{"cut.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                              "is shorter than its Xing header says"}),
    [](const auto& c) {
        std::string n = c.param.file;
        // GoogleTest needs a unique name without dots, so "cut.wav" becomes "wav".
        return n.substr(n.find('.') + 1);
    });

// A cut-off Ogg file's length is unknown, not a size that needs RF64 or refuses AIFF.
TEST_F(ToolTest, ACutOffOggDecidesNoOutputTypeByItsUnknownLength) {
    writeAudio(dir / "whole.ogg", material(2, 44100), 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    const std::string bytes = readBytes(dir / "whole.ogg");
    writeBytes(dir / "cut.ogg", bytes.substr(0, bytes.size() / 2));
    for (const char* out : {"out.wav", "out.aiff"}) {
        const ToolRun run = runTool({path("cut.ogg"), path(out), "--allow-partial"});
        ASSERT_EQ(run.exitCode, 0) << out << run.err;
        EXPECT_EQ(run.out.find("RF64"), std::string::npos) << run.out;
        // Only the container is compared, as the sample format chosen for Vorbis input is not the
        // question here.
        EXPECT_EQ(readAudio(dir / out).info.format & SF_FORMAT_TYPEMASK,
                  std::string(out) == "out.wav" ? SF_FORMAT_WAV : SF_FORMAT_AIFF);
    }
}

// Input that is not finite is counted and reported as it is; finite samples keep their level
// beside NaN, and a huge one (1e300, also where the 32-bit entry can only take it as infinite)
// shows as 6000 dB and is warned about.
TEST_F(ToolTest, TheReportShowsInputThatIsNotFiniteAsItIs) {
    // Each odd value has a channel of its own, so its effect on that channel's level can be read
    // without the others. The file has to hold doubles, as 1e300 is far beyond the largest float,
    // about 3.4e38.
    std::vector<std::vector<double>> odd(3, std::vector<double>(1000, 0.25));
    odd[0][10] = 1e300;
    odd[1][20] = std::numeric_limits<double>::quiet_NaN();
    odd[2][30] = std::numeric_limits<double>::infinity();
    writeAudio(dir / "in.wav", odd, 44100, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);

    for (const char* precision : {"32", "64"}) {
        const ToolRun run = runTool({path("in.wav"), path("a.wav"), "--precision", precision});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The peak is 20 * 300 = 6000 dB, and one such sample among 1000 brings the RMS down by 30
        // dB to 5970. Its square, 1e600, does not fit a double, so a plain sum of squares would
        // show infinity here.
        EXPECT_NE(run.out.find("        1    6000.00   5970.00"), std::string::npos) << run.out;
        // A peak of 0.25 is -12.04 dB. The NaN adds no energy but still counts as one of the 1000
        // samples, so the RMS is 0.25 * sqrt(0.999), or -12.05 dB.
        EXPECT_NE(run.out.find("        2     -12.04    -12.05"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("        3       +inf      +inf"), std::string::npos) << run.out;
        // The count is 2 at both precisions: 1e300 is finite in the file and must not be taken for
        // an infinite sample, even where the 32-bit path turns it into one.
        EXPECT_NE(run.err.find("2 input samples are not finite numbers (1 NaN, 1 infinite)"),
                  std::string::npos)
            << run.err;
        // Only 1e300 belongs here; the infinite sample is already in the count above and is not
        // counted twice.
        EXPECT_NE(run.err.find("1 input samples lie beyond +80 dBFS"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("1 of them pass the 32-bit range") != std::string::npos,
                  std::string(precision) == "32")
            << run.err;
    }
}

// Finite samples far beyond full scale (a misread header, a damaged file) are warned about.
TEST_F(ToolTest, InputFarBeyondFullScaleIsWarnedAbout) {
    // Both levels fit a 32-bit float. 1e30 is +600 dBFS and -2e4 about +86 dBFS, the negative one
    // showing that the size of a sample decides and not its sign.
    for (const double level : {1e30, -2e4}) {
        std::vector<std::vector<double>> loud(1, std::vector<double>(1000, 0.25));
        loud[0][500] = level;
        writeAudio(dir / "loud.wav", loud, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        // The second turn writes over the first one's o.wav, and the run must still succeed.
        const ToolRun run = runTool({path("loud.wav"), path("o.wav"), "-q"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("1 input samples lie beyond +80 dBFS"), std::string::npos) << level << run.err;
    }
    // +80 dBFS is 10 to the power 80/20, or 10000 times full scale, so 9000 lies just under the
    // limit. All 1000 samples have this level, which shows that many loud samples do not add up to
    // a warning.
    std::vector<std::vector<double>> hot(1, std::vector<double>(1000, 9000.0)); // +79 dBFS: no warning
    writeAudio(dir / "hot.wav", hot, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const ToolRun run = runTool({path("hot.wav"), path("o.wav"), "-q"});
    EXPECT_EQ(run.err.find("beyond"), std::string::npos) << run.err;
}

} // namespace
