# Quick start:
#   make run    builds the renderer and renders the bundled demo through the strip
#   make test   builds everything and runs the whole test suite
#   make fuzz   builds the libFuzzer targets (clang) and runs each for FUZZ_SECONDS (default 300)
#   make dist   builds every release package (.deb, tarballs, Windows zip and installer) into build/dist
# All install missing Debian packages first (as root; otherwise they print the command):
# `make run` only what the renderer needs (scripts/install-deps --core), the others everything.

PRESET ?= release
BUILD  := build/$(PRESET)
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps deps-core configure build run test dist mac-objects bench bench-floor bench-compare bench-windows bench-peers bench-batch clean

all: build

deps:
	@bash scripts/install-deps

deps-core:
	@bash scripts/install-deps --core

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

# The renderer alone, in a build folder of its own without tests or benchmarks, so the native
# build needs nothing beyond the core packages. A cross build (make run PRESET=aarch64) needs
# its toolchain and runs the demo under the emulator.
RUN_BUILD  := $(if $(filter release,$(PRESET)),build/run,build/run-$(PRESET))
RUN_DEPS   := $(if $(filter release,$(PRESET)),deps-core,deps)
RUN_PREFIX := $(if $(filter aarch64,$(PRESET)),qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib,)
run: $(RUN_DEPS)
	cmake --preset $(PRESET) -B $(RUN_BUILD) -DFERROVOX_BUILD_TESTS=OFF -DFERROVOX_BUILD_BENCH=OFF \
	  -DFERROVOX_win64_CXX=OFF -DFERROVOX_win32_CXX=OFF
	cmake --build $(RUN_BUILD) -j $(JOBS) --target ferrovox-render
	$(RUN_PREFIX) $(RUN_BUILD)/render/ferrovox-render --demo build/demo

# A test that fails is run once more before it fails the suite: the real hosts and Wine crash
# or fail to start now and then under load, whatever the plug-in does; ctest's log still shows
# the first failure. A fault that is there every time fails both runs.
test: build
	ctest --preset $(PRESET) -j $(JOBS) --repeat until-pass:2

# Release packages in build/dist/, from release builds of their own (scripts/make-dist).
DIST_JOBS ?= 4
dist: deps
	bash scripts/make-dist --jobs $(DIST_JOBS)

# The Mac build configured as a Mac does and compiled to objects, for Apple silicon and Intel
# Macs: the engine, the strip instance and both Audio Units with Apple's AudioUnitSDK (beside the repository).
mac-objects: deps
	@for arch in arm64 x86_64; do \
	  cmake --preset mac-$$arch && cmake --build --preset mac-$$arch -j $(JOBS) || exit 1; \
	done

# Engine cost per frame (Google Benchmark); extra flags via BENCH_ARGS, e.g. --benchmark_filter=stereo_f32
bench: build
	$(BUILD)/bench/ferrovox-bench $(BENCH_ARGS)

# The floor table: per configuration and stage, the least cost of what a frame must compute, beside
# the engine's stage costs on the SSE2 and AVX2 paths; not run by CI
bench-floor: build
	$(BUILD)/bench/ferrovox-floor $(FLOOR_ARGS)

# This tree's engine benchmark against an earlier commit's (default: a main commit the script names), the
# two binaries alternating over several rounds; extra flags via COMPARE_ARGS, e.g. --rounds 9
bench-compare: build
	bash bench/bench-before-after $(COMPARE_ARGS) $(BUILD)

# The Win64 engine of this tree against an earlier commit's under Wine, alternating rounds
bench-windows: build
	bash bench/bench-windows $(WINDOWS_BENCH_ARGS) $(BUILD)

# Ferrovox's LV2 build beside peer LV2 plug-ins (installs calf, lsp and x42 from Debian); not run by CI
bench-peers: build
	bash bench/bench-peers $(BUILD) $(PEERS_ARGS)

# Batch speed: 16 one-minute stereo files with --jobs 1 against --jobs <cores>; not run by CI
bench-batch: build
	bash scripts/bench-batch $(BUILD)/render/ferrovox-render $(BATCH_ARGS)

# Each fuzzer grows its corpus in build/fuzz/corpus/<name> from the seeds in fuzz/corpus/<name>;
# a crash, a leak, a run of over 10 s or over 2 GiB of memory (in all, or in one allocation)
# leaves its input in build/fuzz/artifacts/ and fails the target. Leaks of the libraries below
# us that the sanitizer build knows of are not ours (tests/sanitizer/lsan.supp).
FUZZ_SECONDS ?= 300
FUZZERS      := chunk host preset shells wav
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	@mkdir -p build/fuzz/artifacts
	@for f in $(FUZZERS); do \
	  mkdir -p build/fuzz/corpus/$$f; \
	  echo "fuzz: $$f for $(FUZZ_SECONDS) s"; \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0 \
	  dict=; [ -f fuzz/dict/$$f.dict ] && dict=-dict=fuzz/dict/$$f.dict; \
	  build/fuzz/fuzz/ferrovox-fuzz-$$f -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	    $$dict -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/$$f- \
	    build/fuzz/corpus/$$f fuzz/corpus/$$f || exit 1; \
	done

clean:
	rm -rf build
