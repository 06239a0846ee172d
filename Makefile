# PDF Kavro: `make run` and `make test` each do all the set-up they need.
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test asan fuzz bench clean

all: build

deps:
	scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/stage/bin/pdf-kavro ]; then \
	  exec $(BUILD)/stage/bin/pdf-kavro; \
	else \
	  echo "Built the engine ($(BUILD)/stage/bin/doc-engine); the PDF Kavro window comes later."; \
	fi

# The benchmarks are built too, so that they keep compiling with the code they measure.
test: build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DKAVRO_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The request decoder under libFuzzer (clang), for FUZZ_SECONDS over a copy of the seeds.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DKAVRO_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) --target req_fuzz -j $(JOBS)
	rm -rf $(FUZZ_BUILD)/corpus-req && mkdir -p $(FUZZ_BUILD)/corpus-req
	cp fuzz/corpus/req/* $(FUZZ_BUILD)/corpus-req/
	$(FUZZ_BUILD)/fuzz/req_fuzz -max_total_time=$(FUZZ_SECONDS) -dict=fuzz/req.dict \
	  -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus-req

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
