// Which chain an engine instance runs. The engine library holds the chain compiled once per
// instruction set (InstructionSetNamespace.h): the baseline (SSE2 on x86, NEON on 64-bit ARM,
// plain doubles elsewhere) always, and on x86 (Linux and Windows, 64 and 32 bits) a second copy
// compiled for AVX2. Each engine instance asks once, at construction, which one this processor
// runs, and then takes it for every call. Both give the same bits.
#pragma once

namespace ferrovox {

enum class InstructionSet { Baseline, Avx2 };

// The chain this process's engines take: AVX2 where the library has its AVX2 chain and this
// processor runs it (AVX2 present and the 256-bit registers enabled by the operating system),
// else the baseline. Found once per process. A library built without the AVX2 chain (with
// -DFERROVOX_FORCE_SSE2_PATH=ON, or the tests' copy of the baseline chain) always says Baseline.
InstructionSet chainInstructionSet() noexcept;

// Whether the engines take the AVX2 chain, whose stereo strip runs four-lane forms.
bool fourLanesUsable() noexcept;

} // namespace ferrovox
