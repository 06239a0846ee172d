# PDF Kavro: `make run` and `make test` each do all the set-up they need.
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test asan fuzz fuzz-build fuzz-coverage bench clean

all: build

deps:
	scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	exec $(BUILD)/stage/bin/pdf-kavro

# The benchmarks are built too, so that they keep compiling with the code they measure. The build is
# configured again first: the tests' time factor (KAVRO_TEST_TIME_FACTOR) is taken then.
test: configure
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DKAVRO_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The fuzz targets (fuzz/), built by clang 16 with the sanitizers and edge
# coverage; each runs for FUZZ_SECONDS over a fresh copy of its corpus,
# FUZZ_JOBS of them at once. A finding ends only its own target's run: every
# finding is listed at the end, and make fails if there was one.
# TARGET names one (e.g. TARGET=xml), or several; all by default.
# fuzz-coverage: the edges each of our files has reached, from the targets'
# seeds and what their last `make fuzz` found.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
TARGET ?= $(patsubst fuzz/%_fuzz.cpp,%,$(wildcard fuzz/*_fuzz.cpp))
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DKAVRO_FUZZ=ON -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
	  $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) --target $(addsuffix _fuzz,$(TARGET)) -j $(JOBS)

fuzz: fuzz-build
	fuzz/run-all $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS) $(TARGET)

fuzz-coverage: fuzz-build
	fuzz/coverage $(FUZZ_BUILD)/fuzz $(FUZZ_JOBS) $(TARGET)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
