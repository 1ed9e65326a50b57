// Loudness of a file as EBU R128 measures it: integrated loudness (LUFS) and loudness range (LU)
// by libebur128; true peak (dBTP) as the largest sample after resampling to 192 kHz with libsoxr
// (libebur128's own four-times interpolator droops towards half the sample rate and reads the
// peaks of bright material, such as tape-driven output, up to 1 dB low). For a picture,
// short-term loudness and sample peak every 100 ms. Several files' meters give the loudness
// of the whole batch together.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ferrovox::render {

struct LoudnessFigures {
    double integrated = 0.0; // LUFS; -inf for silence or audio too short to gate
    double range = 0.0;      // LU
    double truePeak = 0.0;   // dBTP, the highest channel's; -inf for silence
};

// One point of the level over time: the 100 ms that end at `seconds`.
struct LevelPoint {
    double seconds = 0.0;
    double shortTerm = 0.0; // LUFS over the last 3 s; -inf while silent
    double peak = 0.0;      // the highest sample's size over the 100 ms (linear)
};

class LoudnessMeter {
  public:
    // `timeline`: keep a LevelPoint every 100 ms. A rate libebur128 cannot measure gives a meter
    // that measures nothing (usable() is false).
    LoudnessMeter(int channels, int sampleRate, bool timeline);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    bool usable() const noexcept { return state_ != nullptr; }

    // Interleaved frames; samples that are not finite count as silence.
    void add(const float* interleaved, std::int64_t frames);
    void add(const double* interleaved, std::int64_t frames);

    // After the last frames: the resampler's tail goes into the true peak.
    void finish();

    LoudnessFigures figures() const;
    const std::vector<LevelPoint>& timeline() const noexcept { return timeline_; }

    // The figures of several files measured as one programme (integrated loudness and range
    // over all their blocks, the highest true peak); unusable meters are left out.
    static LoudnessFigures together(const std::vector<const LoudnessMeter*>& meters);

  private:
    template <class Sample> void addChunk(const Sample* interleaved, std::int64_t frames);

    struct State; // libebur128's state, kept out of this header
    State* state_ = nullptr;
    int channels_;
    std::int64_t windowFrames_;
    bool keepTimeline_;
    std::int64_t inWindow_ = 0;
    std::int64_t framesSeen_ = 0;
    double windowPeak_ = 0.0;
    int sampleRate_;
    std::vector<double> clean_;
    struct Resampler; // libsoxr's, for the true peak
    Resampler* resampler_ = nullptr;
    double truePeak_ = 0.0; // linear, the highest channel's
    void resample(const double* interleaved, std::size_t frames);
    std::vector<LevelPoint> timeline_;
};

} // namespace ferrovox::render
