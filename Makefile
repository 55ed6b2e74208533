# The two commands of the quick start: `make` builds the modules into dist/
# and checks them with our host; `make test` runs every test, natively and
# under wine. Everything else is CMake (see CMakePresets.json).

WINE_RUN := ./tools/wine-run
GAUGEHOST_EXE := build/windows/host/gaugehost.exe

.PHONY: all deps native windows check previews test format clean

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

test: check
	ctest --preset native
	ctest --preset windows

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build dist/*.gau
