# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build run run-service run-player test bench sanitize sanitize-unit fuzz format clean

all: build

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-editor $(BUILD)

run-service: build
	@scripts/run-service $(BUILD)

run-player: build
	@scripts/run-sample $(BUILD)

# Every test once; then the audible checks (live sound recorded in real time, which a fully
# loaded machine can starve), each failed case of them tried once more.
test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) -LE audible
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) -L audible \
		--repeat until-pass:2

bench: build
	@scripts/bench $(BUILD)

# AddressSanitizer and UBSan over the whole test suite, in a build folder of its own.
sanitize:
	@$(MAKE) --no-print-directory test BUILD=build-asan CMAKE_FLAGS="-DVIMBREL_SANITIZE=ON"

# The Qt-free unit tests (document, engine) under AddressSanitizer and UBSan; CI runs this.
sanitize-unit: setup
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVIMBREL_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS) --target unit_tests
	@cd build-asan && ctest --output-on-failure -j $(JOBS) -L 'document|tavik'

# The document reader and writer under libFuzzer (clang, ASan, UBSan) for FUZZ_SECONDS, from the
# committed seeds; new inputs it finds go to build-fuzz/corpus. Not part of CI.
FUZZ_SECONDS ?= 60
fuzz: setup
	@cmake -S tests/fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
	@cmake --build build-fuzz
	@mkdir -p build-fuzz/corpus
	@build-fuzz/fuzz_document -max_total_time=$(FUZZ_SECONDS) -max_len=65536 \
		-dict=tests/fuzz/document.dict build-fuzz/corpus tests/fuzz/seeds

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD) build-asan build-fuzz
