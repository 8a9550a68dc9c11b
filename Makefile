# The suite's two everyday commands: `make demo` and `make test`.
JOBS ?= $(shell nproc)
TEST_BUILD := build/test
DEMO_BUILD := build/release
BENCH_BUILD := build/bench
FUZZ_BUILD := build/fuzz
CMAKE_COMMON := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: all deps test demo bench fuzz build clean

all: build

deps:
	@scripts/install-deps

test: deps
	@cmake -S . -B $(TEST_BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DORVA_SANITIZE=ON >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

build: deps
	@cmake -S . -B $(DEMO_BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(DEMO_BUILD) -j $(JOBS)

demo: build
	scripts/demo $(DEMO_BUILD)

bench: deps
	@cmake -S . -B $(BENCH_BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DORVA_BENCH=ON >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	scripts/bench $(BENCH_BUILD)

fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DORVA_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	scripts/fuzz $(FUZZ_BUILD)

clean:
	rm -rf build demo-out demo-root
