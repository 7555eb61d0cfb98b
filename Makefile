# make test  - set up (when needed), build, run the C++ tests under sanitizers, then pytest
# make bench - the benchmarks under bench/, each against its peers in the same run
# make goldens - rewrite the golden reports under tests/goldens/ with the installed module,
#                only after an intended change of a report
# make demo  - set up, build and install, then run the example API's tests in parallel with
#              coverage attached; the reports land in examples/out/

PY        := .venv/bin/python
STAMP     := .venv/.requirements-installed
DEBUG_DIR := build/debug
BENCH_DIR := build/bench
JOBS      ?= $(shell nproc)

.PHONY: all setup build-cpp ctest install demo pytest test bench goldens clean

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

pytest: install
	$(PY) -m pytest -q tests/python

test: ctest pytest

bench: $(STAMP) install
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DVO_BUILD_BENCH=ON -DVO_BUILD_PYTHON=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS)
	$(PY) bench/run.py --build-dir $(BENCH_DIR)

# The reports of every shared description after fixed exchanges, as test_goldens.py expects them.
goldens: install
	$(PY) tests/goldens/generate.py

clean:
	rm -rf build
