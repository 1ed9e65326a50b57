// A host that does anything the interface lets it do, in any order: the input bytes are a
// program of dispatcher calls, parameter writes of any float (NaN, infinities, negatives,
// huge values, out-of-range indexes), sample-rate changes, block sizes from negative to 8192,
// and 32- and 64-bit processing, in place or not, on finite input up to 1e30 in magnitude.
// Every output sample must be finite and every stored parameter within 0..1.
#include "FuzzVst.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

using namespace ferrovox;
using namespace ferrovox::fuzz;

namespace {

const vst2::VstInt32 kTextOpcodes[] = {
    vst2::effGetParamLabel, vst2::effGetParamDisplay, vst2::effGetParamName,    vst2::effGetProgramName,
    vst2::effGetEffectName, vst2::effGetVendorString, vst2::effGetProductString};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Buffers buffers;
    ByteReader in(data, size);
    vst2::AEffect* e = openEffect();
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        const std::uint8_t op = in.take<std::uint8_t>();
        switch (op % 10) {
        case 0: { // parameter write: any index, any float bits
            const auto index = static_cast<vst2::VstInt32>(in.take<std::int8_t>());
            e->setParameter(e, index, in.take<float>());
            break;
        }
        case 1: { // sample rate, any float bits
            e->dispatcher(e, vst2::effSetSampleRate, 0, 0, nullptr, in.take<float>());
            break;
        }
        case 2: { // block size, suspend/resume
            e->dispatcher(e, vst2::effSetBlockSize, 0, in.take<std::int32_t>(), nullptr, 0.0f);
            e->dispatcher(e, vst2::effMainsChanged, 0, in.take<std::uint8_t>() & 1, nullptr, 0.0f);
            break;
        }
        case 3:
        case 4: { // processing: frames from -8 to 8192, either width, in place or not
            const std::int32_t frames = blockFrames(in.take<std::uint16_t>());
            const bool wide = op & 0x10, inPlace = op & 0x20;
            const float first = finiteSample(in.take<std::uint32_t>());
            const std::int32_t fill = frames > 0 ? frames : 0;
            buffers.fillInputs(fill, first, op & 0x40);
            if (wide) {
                double* src[2] = {buffers.d[0].data(), buffers.d[1].data()};
                double* dst[2] = {buffers.d[2].data(), buffers.d[3].data()};
                e->processDoubleReplacing(e, src, inPlace ? src : dst, frames);
                checkFinite(inPlace ? src : dst, 2, fill);
            } else {
                float* src[2] = {buffers.f[0].data(), buffers.f[1].data()};
                float* dst[2] = {buffers.f[2].data(), buffers.f[3].data()};
                e->processReplacing(e, src, inPlace ? src : dst, frames);
                checkFinite(inPlace ? src : dst, 2, fill);
            }
            break;
        }
        case 5: { // texts, any index: the buffer must come back terminated within its room
            char text[256];
            std::memset(text, 0x7f, sizeof text);
            text[255] = 0;
            const vst2::VstInt32 opcode = kTextOpcodes[in.take<std::uint8_t>() % 7];
            const auto index = static_cast<vst2::VstInt32>(in.take<std::int8_t>());
            e->dispatcher(e, opcode, index, 0, text, 0.0f);
            if (std::strlen(text) > 64 && text[0] != 0x7f)
                fault("text longer than the interface allows", index, 0.0);
            break;
        }
        case 6: { // chunk round trip, and a chunk made of the next bytes
            void* chunk = nullptr;
            const auto n = e->dispatcher(e, vst2::effGetChunk, op & 1, 0, &chunk, 0.0f);
            if (n != vst::Ferrovox::kChunkSize || !chunk)
                fault("getChunk size", 0, static_cast<double>(n));
            const std::size_t take = in.take<std::uint8_t>();
            std::vector<std::uint8_t> bytes(in.here(), in.here() + std::min(take, in.remaining()));
            in.skip(take);
            e->dispatcher(e, vst2::effSetChunk, op & 1, static_cast<vst2::VstIntPtr>(bytes.size()),
                          bytes.empty() ? nullptr : bytes.data(), 0.0f);
            break;
        }
        case 7: { // canDo with the next bytes as text, program name changes
            char text[80] = {};
            const std::size_t n = std::min<std::size_t>(in.take<std::uint8_t>() % 79, in.remaining());
            std::memcpy(text, in.here(), n);
            in.skip(n);
            e->dispatcher(e, vst2::effCanDo, 0, 0, text, 0.0f);
            e->dispatcher(e, vst2::effSetProgramName, 0, 0, text, 0.0f);
            char back[vst2::kVstMaxProgNameLen + 1 + 16];
            e->dispatcher(e, vst2::effGetProgramName, 0, 0, back, 0.0f);
            if (std::strlen(back) > vst2::kVstMaxProgNameLen)
                fault("program name longer than 24", 0, 0.0);
            break;
        }
        case 8: { // any other opcode without a pointer
            const auto opcode = static_cast<vst2::VstInt32>(in.take<std::uint8_t>() % 80);
            if (opcode == vst2::effClose || opcode == vst2::effGetChunk || opcode == vst2::effSetChunk ||
                opcode == vst2::effCanDo || opcode == vst2::effEditGetRect || opcode == vst2::effEditOpen)
                break; // these take a pointer (or end the instance)
            char scratch[512] = {};
            e->dispatcher(e, opcode, in.take<std::int8_t>(), in.take<std::int8_t>(), scratch,
                          in.take<float>());
            break;
        }
        default: { // parameter read, any index
            const float v = e->getParameter(e, static_cast<vst2::VstInt32>(in.take<std::int8_t>()));
            if (!(v >= 0.0f && v <= 1.0f))
                fault("getParameter outside 0..1", 0, static_cast<double>(v));
            break;
        }
        }
        checkStoredRange(e);
    }
    e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0.0f);
    return 0;
}
