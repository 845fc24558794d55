# The user's front door.  `make run` and `make test` do all set-up on a fresh
# Debian machine: they install the missing packages, configure out of tree in
# build/, then build pipeheat and run it, or build everything and run every
# test.

BUILD_DIR      ?= build
SANITIZE_DIR   ?= build-sanitize
TSAN_DIR       ?= build-tsan
FUZZ_DIR       ?= build-fuzz
FUZZ_SECONDS   ?= 60
FUZZ_JOBS      ?= 1
BUILD_TYPE     ?= Release
CMAKE_FLAGS    ?=
JOBS           ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build run test test-sanitize test-python-asan test-tsan bench python python-bench python-figures testset fuzz fuzz-build fuzz-replay clean

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only pipeheat and the libraries it links.
run: configure
	cmake --build $(BUILD_DIR) --target dae_pipeheat -j $(JOBS)
	$(BUILD_DIR)/Programas/pipeheat/pipeheat

# Tests labelled slow (a fresh `pip install` of the tree) run in CI, or with
# make test CTEST_ARGS=.
CTEST_ARGS     ?= -LE slow
test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# AddressSanitizer and UndefinedBehaviorSanitizer: every test but the
# Python package's, which test-python-asan runs in the same build.
SANITIZE_CMAKE = -DCMAKE_BUILD_TYPE=Debug -DDAE_SANITIZE=ON -DDAE_BUILD_BENCHMARKS=OFF
test-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) $(SANITIZE_CMAKE) $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -LE python

# The Python package's tests with the module built under both sanitizers and
# the interpreter preloading the AddressSanitizer run-time (python/CMakeLists.txt
# sets their environment).
test-python-asan: deps
	cmake -S . -B $(SANITIZE_DIR) $(SANITIZE_CMAKE) $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR) --target dae_python -j $(JOBS)
	cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS) -L python

# ThreadSanitizer: only the tests that run on several threads (suites
# named *Threads: the console written from several threads, the per-thread
# message handler, integrators run at once) are built and run; the
# sanitizer reaches every target through DAE_SANITIZE_THREAD, whatever
# CMAKE_CXX_FLAGS a user passes in CMAKE_FLAGS.
test-tsan: deps
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDAE_BUILD_BENCHMARKS=OFF \
	      -DDAE_SANITIZE_THREAD=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_DIR) -j $(JOBS) \
	      --target dae_console_thread_tests dae_support_tests dae_cpp_tests
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1 \
	  ctest --output-on-failure -R '^[A-Za-z]*Threads[.]'

# The libFuzzer targets of fuzz/, built with clang in their own directory:
# coverage, AddressSanitizer and UndefinedBehaviorSanitizer on everything,
# only the library and the fuzz targets.  `make fuzz` runs each target for
# FUZZ_SECONDS with FUZZ_JOBS workers; `make fuzz-replay` runs the committed
# corpus once.
FUZZ_CMAKE = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDAE_BUILD_FUZZERS=ON \
	-DDAE_BUILD_TESTS=OFF -DDAE_BUILD_PROGRAMS=OFF -DDAE_BUILD_EXAMPLES=OFF \
	-DDAE_BUILD_BENCHMARKS=OFF -DDAE_BUILD_FORTRAN=OFF -DDAE_BUILD_PYTHON=OFF -DDAE_INSTALL=OFF
fuzz-build:
	@scripts/install-deps fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) $(FUZZ_CMAKE) $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) --target fuzz_integrate fuzz_lu fuzz_facade fuzz_steps_toward -j $(JOBS)

fuzz: fuzz-build
	scripts/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_JOBS)

fuzz-replay: fuzz-build
	scripts/run-fuzzers $(FUZZ_DIR) replay

.PHONY: validate
validate: build
	validation/validate $(BUILD_DIR)/Programas/pipeheat/pipeheat docs/figures/validation

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; "$$b" || exit 1; done

# The stiff test set against reference solutions (bench/testset/README.md).
testset: build
	$(BUILD_DIR)/bench/testset/testset

# The Python package dae, built in $(BUILD_DIR)/python for Debian's
# /usr/bin/python3 (the interpreter with Debian's numpy and pybind11, whatever
# python3 comes first on PATH), then its tests.  Use it with
#   PYTHONPATH=$(BUILD_DIR)/python /usr/bin/python3 script.py
PYTHON         ?= /usr/bin/python3
PYTHON_RUN      = PYTHONPATH=$(CURDIR)/$(BUILD_DIR)/python $(PYTHON)
python: configure
	cmake --build $(BUILD_DIR) --target dae_python -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -L python

# dae.solve against scipy's solve_ivp (BDF and Radau): a Markdown table.
python-bench: python
	$(PYTHON_RUN) bench/python/compare_solve_ivp.py

# The figures of docs/python.md, from the examples in python/examples/.
python-figures: python
	$(PYTHON_RUN) python/examples/make_figures.py docs/figures

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(FUZZ_DIR) build-ci build-ci-sanitize build-ci-tsan
