// The chunk loader with any bytes and any size, then processing: no crash, no read past the
// given size (the bytes are copied into a buffer of exactly that size, so AddressSanitizer
// catches any overread), every stored parameter within 0..1, and finite output.
#include "FuzzVst.h"

#include <vector>

using namespace ferrovox;
using namespace ferrovox::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vst2::AEffect* e = openEffect(); // a fresh instance per input keeps every run reproducible
    // The first byte picks the isPreset flag (the dispatcher's index) and how much of the
    // rest the host claims to hand over; the size given is never larger than the block.
    const bool bank = size > 0 && (data[0] & 1);
    const std::size_t skip = size > 0 ? 1 : 0;
    std::vector<std::uint8_t> block(data + skip, data + size);
    const auto claimed = static_cast<vst2::VstIntPtr>(block.size());
    e->dispatcher(e, vst2::effSetChunk, bank ? 0 : 1, claimed, block.empty() ? nullptr : block.data(), 0.0f);
    checkStoredRange(e);

    void* saved = nullptr;
    const auto savedSize = e->dispatcher(e, vst2::effGetChunk, 0, 0, &saved, 0.0f);
    if (savedSize != vst::Ferrovox::kChunkSize || !saved)
        fault("getChunk size", 0, static_cast<double>(savedSize));
    // What was saved loads back to the same values.
    float before[kNumParams];
    for (int p = 0; p < kNumParams; ++p)
        before[p] = e->getParameter(e, p);
    std::vector<std::uint8_t> copy(static_cast<const std::uint8_t*>(saved),
                                   static_cast<const std::uint8_t*>(saved) + savedSize);
    e->dispatcher(e, vst2::effSetChunk, 0, savedSize, copy.data(), 0.0f);
    for (int p = 0; p < kNumParams; ++p)
        if (!(before[p] == e->getParameter(e, p)))
            fault("chunk round trip", p, static_cast<double>(before[p]));

    float l[256], r[256];
    for (int i = 0; i < 256; ++i) {
        l[i] = 0.5f * std::sin(0.07f * static_cast<float>(i));
        r[i] = -l[i];
    }
    float* io[2] = {l, r};
    e->processReplacing(e, io, io, 256);
    checkFinite(io, 2, 256);
    e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0.0f);
    return 0;
}
