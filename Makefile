# make test  - set up (when needed), build, run the C++ tests under sanitizers, then pytest
# make bench - the benchmarks under bench/, each against its peers in the same run
# make goldens - rewrite the golden reports under tests/goldens/ with the installed module,
#                only after an intended change of a report
# make demo  - set up, build and install, then run the example API's tests in parallel with
#              coverage attached; the reports land in examples/out/
# make fuzz  - every fuzz target under fuzz/ for FUZZ_SECONDS each (60 by default) with clang's
#              libFuzzer and the sanitizers, then the property tests with a larger example budget

PY        := .venv/bin/python
STAMP     := .venv/.requirements-installed
DEBUG_DIR := build/debug
BENCH_DIR := build/bench
FUZZ_DIR  := build/fuzz
FUZZ_SECONDS ?= 60
FUZZ_EXAMPLES ?= 300
JOBS      ?= $(shell nproc)

.PHONY: all setup build-cpp ctest install demo pytest test bench goldens fuzz clean

all: test

$(STAMP): scripts/setup requirements-dev.txt
	bash scripts/setup

setup: $(STAMP)

# C++ libraries and their tests, with AddressSanitizer and UndefinedBehaviorSanitizer.
build-cpp: $(STAMP)
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DVO_SANITIZE=ON -DVO_BUILD_TESTS=ON -DVO_BUILD_PYTHON=OFF
	cmake --build $(DEBUG_DIR) -j $(JOBS)

ctest: build-cpp
	ctest --test-dir $(DEBUG_DIR) --output-on-failure -j $(JOBS)

# The extension module, built in release mode and installed into .venv.
install: $(STAMP)
	$(PY) -m pip install --no-build-isolation -q .

# The bookshelf example under examples/: its tests in two processes, then its reports.
demo: install
	rm -rf examples/out
	$(PY) -m pytest -q -p no:cacheprovider -n 2 examples/tests
	@echo "Open $(CURDIR)/examples/out/coverage.html in a browser for the full report."

# One pytest-xdist worker per core: the module serves such runs, so its own tests run that way.
pytest: install
	$(PY) -m pytest -q -n $(JOBS) tests/python

test: ctest pytest

bench: $(STAMP) install
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DVO_BUILD_BENCH=ON -DVO_BUILD_PYTHON=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS)
	$(PY) bench/run.py --build-dir $(BENCH_DIR)

# The reports of every shared description after fixed exchanges, as test_goldens.py expects them.
goldens: install
	$(PY) tests/goldens/generate.py

# The fuzz build in its own directory (clang, not the g++ of the others). A fault found fails
# the target, but only after the property tests have run too.
fuzz: $(STAMP) install
	bash scripts/setup-fuzz
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DVO_FUZZ=ON -DVO_BUILD_PYTHON=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	status=0; \
	$(PY) fuzz/run.py --build-dir $(FUZZ_DIR) --seconds $(FUZZ_SECONDS) || status=1; \
	VO_HYPOTHESIS_EXAMPLES=$(FUZZ_EXAMPLES) $(PY) -m pytest -q tests/python/test_properties.py || status=1; \
	exit $$status

clean:
	rm -rf build
