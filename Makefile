# Quick start:
#   make run    builds everything and renders the bundled demo through the strip
#   make test   builds everything and runs the whole test suite
# Both install missing Debian packages first (as root; otherwise they print the command).

PRESET ?= release
BUILD  := build/$(PRESET)
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build run test bench bench-peers clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	$(BUILD)/render/ferrovox-render --demo build/demo

test: build
	ctest --preset $(PRESET) -j $(JOBS)

# Engine cost per frame (Google Benchmark); extra flags via BENCH_ARGS, e.g. --benchmark_filter=stereo_f32
bench: build
	$(BUILD)/bench/ferrovox-bench $(BENCH_ARGS)

# Ferrovox's LV2 build beside peer LV2 plug-ins (installs calf, lsp and x42 from Debian); not run by CI
bench-peers: build
	bash bench/bench-peers $(BUILD) $(PEERS_ARGS)

clean:
	rm -rf build
