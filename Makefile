# The two commands of the README: `make demo` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

WIN32_BUILD ?= build-win32
WINE_PREFIX = $(abspath $(WIN32_BUILD))/wine
WINE_ENV = WINEPREFIX=$(WINE_PREFIX) WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" DISPLAY=

.PHONY: all deps build demo test unit asan win32 wintest clean

all: build

deps:
	@sh tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

unit: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The sanitizer pass: the whole suite under AddressSanitizer and UBSan.
asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVXTIFF_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The real target: 32-bit Windows DLLs, cross-built and tested under wine.
# Its tests compare the tool's results with the Linux build's tool.
# libdeflate and libjpeg-turbo are compiled into vxtiff.dll from Debian's
# source packages.
win32:
	@sh tools/install-deps.sh win32
	sh tools/fetch-sources.sh $(WIN32_BUILD)/sources
	cmake -S . -B $(WIN32_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DVXTIFF_LINUX_TOOL=$(abspath $(BUILD))/bin/vxtiff \
	  -DVXTIFF_DEFLATE_SOURCE=$(abspath $(WIN32_BUILD))/sources/libdeflate \
	  -DVXTIFF_JPEG_PREFIX=$(abspath $(WIN32_BUILD))/sources/jpeg $(CMAKE_FLAGS)
	cmake --build $(WIN32_BUILD) -j $(JOBS)

# One wine server for the whole run, kept 30 s past its last program: the
# tests start many wine programs at once, and a server shutting down between
# them has cut one off mid-run.
wintest: build win32
	sh tests/win32/wine_prefix.sh $(WINE_PREFIX)
	$(WINE_ENV) wineserver -p30
	$(WINE_ENV) ctest --test-dir $(WIN32_BUILD) --output-on-failure -j $(JOBS)

test: unit asan wintest

demo: build
	@sh examples/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WIN32_BUILD)

# Side-by-side benchmarks against libtiff: a Release build of the module and
# the benchmark program only, then one table. BENCH_ARGS go to the program
# (e.g. --filter=load/LZW --rounds=15; --help lists them). Then the
# whole-process table of the tool against tiffcp (TOOL_BENCH_ARGS, e.g.
# --sizes 1,6 --only G4).
BENCH_BUILD ?= build-bench
BENCH_ARGS ?=
TOOL_BENCH_ARGS ?=
.PHONY: bench
bench:
	@sh tools/install-deps.sh bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVXTIFF_BUILD_BENCH=ON \
	  -DVXTIFF_BUILD_TESTS=OFF -DVXTIFF_BUILD_TOOL=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target vxtiff_bench
	$(BENCH_BUILD)/bin/vxtiff_bench $(BENCH_ARGS)
	sh bench/tool_bench.sh $(BENCH_BUILD)-tool $(JOBS) $(TOOL_BENCH_ARGS)

# Hostile input: the libFuzzer targets, built with clang in their own folder
# and run side by side (at most FUZZ_JOBS at once) for FUZZ_SECONDS each;
# then executions, coverage and findings per target.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 5
FUZZ_FORK ?= 0
FUZZ_TARGETS ?= fuzz_info fuzz_load fuzz_tag_comment fuzz_fax fuzz_save
.PHONY: fuzz
fuzz:
	@sh tools/install-deps.sh fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVXTIFF_BUILD_FUZZ=ON \
	  -DVXTIFF_BUILD_TESTS=OFF -DVXTIFF_BUILD_TOOL=OFF \
	  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS) fuzz_seeds
	FUZZ_JOBS=$(FUZZ_JOBS) FUZZ_FORK=$(FUZZ_FORK) sh fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)
	@sh fuzz/report_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_TARGETS)

# The thread stress test under ThreadSanitizer: clang in its own folder,
# building only the stress program and what it links.
TSAN_BUILD ?= build-tsan
TSAN_FLAGS = -fsanitize=thread -fno-omit-frame-pointer
.PHONY: tsan
tsan:
	@sh tools/install-deps.sh fuzz
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 \
	  "-DCMAKE_CXX_FLAGS=$(TSAN_FLAGS)" "-DCMAKE_C_FLAGS=$(TSAN_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_threads
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" $(TSAN_BUILD)/bin/test_threads
