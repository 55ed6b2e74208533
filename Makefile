# The two commands of the quick start: `make` builds the modules into dist/
# and checks them with our host; `make test` runs every test, natively and
# under wine. Everything else is CMake (see CMakePresets.json).

WINE_RUN := ./tools/wine-run
GAUGEHOST_EXE := build/windows/host/gaugehost.exe

.PHONY: all deps native windows check previews test bench format clean sanitize fuzz-build fuzz fuzz-smoke

all: check previews

deps:
	@./tools/install-deps.sh

native: deps
	cmake --preset native
	cmake --build --preset native

windows: deps
	cmake --preset windows
	cmake --build --preset windows

# Every built module, checked by our host built for Windows, under wine.
check: native windows
	$(WINE_RUN) $(GAUGEHOST_EXE) check --only-failed dist/*.gau

# Each gauge in a telling state, and each needle's travel, drawn from the
# real modules by the Windows host.
previews: windows
	./tools/previews.sh "$(WINE_RUN) $(GAUGEHOST_EXE)" dist dist/preview

test: check sanitize fuzz-smoke
	ctest --preset native
	ctest --preset windows

# The native suite once more, host and modules built with AddressSanitizer
# and UndefinedBehaviorSanitizer; any report fails it.
sanitize: deps
	cmake --preset native-asan
	cmake --build --preset native-asan
	ctest --preset native-asan

# Every libFuzzer harness for FUZZ_SECONDS each (make fuzz), or for a few
# seconds each as part of make test.
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5

fuzz-build: deps
	cmake --preset fuzz
	cmake --build --preset fuzz

fuzz: fuzz-build
	./fuzz/run.sh $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	./fuzz/run.sh $(FUZZ_SMOKE_SECONDS)

# Frame time and file size of every module beside their limits; fails when a
# budget is missed. The sizes are those of the Windows build's dist/*.gau,
# so its modules are built first (the modules alone, not its tests).
GAUGE_MODULES := rockets merrowdial ostrevane wayhelm

bench: deps
	cmake --preset windows
	cmake --build --preset windows --target $(GAUGE_MODULES)
	cmake --preset bench
	cmake --build --preset bench
	./build/bench/bench/gauge_bench --dist dist --output build/bench/performance.md

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build dist/*.gau
