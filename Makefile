# The two commands of the quick start: `make` builds the four modules into
# dist/ with the host that checks and draws them, checks them and draws their
# previews; `make test` runs every test, natively and under wine. Everything
# else is CMake (see CMakePresets.json).
#
# I386=emulate runs 32-bit programs (wine) through QEMU even where the kernel
# runs them itself, as on machines whose kernel refuses them.

WINE_RUN := ./tools/wine-run
WINE_SESSION := $(WINE_RUN) --session
GAUGEHOST_EXE := build/windows/host/gaugehost.exe
I386_SETUP := ./tools/i386-support $(if $(filter emulate,$(I386)),--emulate)

.PHONY: all deps test-deps gauges native windows check previews test quick test-windows \
	test-no-sse test-browser bench format clean sanitize fuzz-build fuzz fuzz-smoke \
	release test-release

all: check previews

# What the modules and the Windows host need, and 32-bit programs running.
deps:
	@./tools/install-deps.sh build
	@$(I386_SETUP)

# What the test suites, the sanitizers, the fuzzers and the benchmark need.
test-deps: deps
	@./tools/install-deps.sh test

# The deliverables and the host that checks and draws them, nothing else.
gauges: deps
	cmake --preset windows
	cmake --build --preset gauges

# Every built module, checked by our host built for Windows, under wine.
check: gauges
	$(WINE_SESSION) $(WINE_RUN) $(GAUGEHOST_EXE) check --only-failed dist/*.gau

# Each gauge in a telling state, and each needle's travel, drawn from the
# real modules by the Windows host.
previews: gauges
	$(WINE_SESSION) ./tools/previews.sh "$(WINE_RUN) $(GAUGEHOST_EXE)" dist dist/preview

native: test-deps
	cmake --preset native
	cmake --build --preset native

windows: test-deps
	cmake --preset windows
	cmake --build --preset windows

# Every phase of the test run in turn, each timed: the table of their wall
# times ends the output (tools/test-phases.sh lists the phases).
PHASES := I386=$(I386) ./tools/test-phases.sh

test:
	$(PHASES)

# The inner loop after a change to the host or a module: what changed
# rebuilt natively, and the native suite on both cores.
quick:
	cmake --preset native >/dev/null
	cmake --build --preset native
	ctest --preset native -j2

# The suite built for Windows, under wine against the real dist/*.gau.
test-windows: windows
	$(PHASES) "suite windows (wine)"

# The same once more on an emulated processor without SSE (a Pentium II):
# the modules must run on every processor the simulator runs on, and so does
# our host, its drawing included, and the whole suite.
test-no-sse: windows
	$(PHASES) "suite windows (Pentium II)"

# The live panel of `gaugehost serve` in Debian's chromium driven by
# playwright-core: the native host, then the Windows host under wine, each
# also beside modules that print, hang and crash. Both write their latency
# figures to build/browser-test/latency.txt.
test-browser: native windows
	$(PHASES) "browser native" "browser windows (wine)"

# The archive a panel author downloads, release/gauges-VERSION-windows-x86.zip
# with release/SHA256SUMS: the commit checked out, exported and built in a
# folder of its own (tools/release.sh).
release: deps
	@./tools/install-deps.sh release
	./tools/release.sh

# What the release ships imports only DLLs every Windows install has (read
# from the Windows build by the native suite); the release built twice in two
# folders is the same to the byte; its archive's gaugehost.exe checks and
# draws the modules beside it under a new wine prefix.
test-release: gauges native
	$(PHASES) release

# The native suite once more, host and modules built with AddressSanitizer
# and UndefinedBehaviorSanitizer; any report fails it.
sanitize: test-deps
	$(PHASES) "build sanitized" "suite sanitized"

# Every libFuzzer harness for FUZZ_SECONDS each (make fuzz), or for a few
# seconds each as part of make test.
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5

fuzz-build: test-deps
	cmake --preset fuzz
	cmake --build --preset fuzz

fuzz: fuzz-build
	./fuzz/run.sh $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	FUZZ_SMOKE_SECONDS=$(FUZZ_SMOKE_SECONDS) $(PHASES) "fuzz smoke"

# Frame time and file size of every module beside their limits; fails when a
# budget is missed. The sizes are those of the Windows build's dist/*.gau,
# so its modules are built first (the modules alone, not its tests).
bench: test-deps gauges
	cmake --preset bench
	cmake --build --preset bench
	./build/bench/bench/gauge_bench --dist dist --output build/bench/performance.md

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build dist/*.gau release
