# The two commands a fresh machine needs: `make play` and `make test`.
# build/ holds the three programs only; the tests, the benchmarks and the package each
# build in a folder of their own, so that going from one to another rebuilds nothing.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
BENCH_BUILD ?= build-bench
DEB_BUILD  ?= build-deb
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
# Warnings are errors in the project's own checks (their own folders), not in a sysop's
# build.
WERROR     ?= OFF

.PHONY: all build play test unit-tests fuzz bench deb package-test clean

all: build

# The packages missing on a Debian machine are installed (as root) or named.
build:
	@.ci/need-packages build
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNHALT_WERROR=$(WERROR) \
	  -DVORNHALT_TESTS=OFF -DVORNHALT_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS)

# A local game in play/, made from the sample door directory on first use, so that
# door/ stays clean and the fighter lives on between runs.
play: build
	@if [ ! -d play ]; then cp -r door play && echo "made play/ from door/"; fi
	@ln -sf ../$(BUILD)/vornhalt play/vornhalt
	@ln -sf ../$(BUILD)/start play/start
	cd play && ./vornhalt

# Every test: the unit and end-to-end tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a bounded run of every fuzz target (FUZZ_SECONDS in
# all, shared between them); a fault a fuzz target finds fails the run.
test: unit-tests fuzz

fuzz: WERROR = ON

unit-tests:
	@.ci/need-packages build test
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNHALT_SANITIZE=ON -DVORNHALT_BENCH=OFF \
	  -DVORNHALT_WERROR=ON -DVORNHALT_TESTS=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz:
	@.ci/need-packages build test
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNHALT_FUZZ=ON -DVORNHALT_BENCH=OFF \
	  -DVORNHALT_WERROR=$(WERROR) -DVORNHALT_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@set -e; targets=$$(ls $(FUZZ_BUILD)/*_fuzz 2>/dev/null | wc -l); \
	share=$$(( $(FUZZ_SECONDS) / ($${targets} > 0 ? $${targets} : 1) )); [ $$share -ge 1 ] || share=1; \
	for f in $(FUZZ_BUILD)/*_fuzz; do \
	  [ -x "$$f" ] || continue; \
	  mkdir -p fuzz-corpus/$$(basename $$f); \
	  echo "fuzzing $$f for $$share s"; \
	  log=fuzz-corpus/$$(basename $$f).log; \
	  if ! "$$f" -max_total_time=$$share -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
	      -artifact_prefix=fuzz-corpus/$$(basename $$f)- \
	      fuzz-corpus/$$(basename $$f) fuzz/seeds > $$log 2>&1; then \
	    tail -n 40 $$log; echo "$$f found a fault (whole output: $$log)"; exit 1; \
	  fi; \
	  grep -E "^Done " $$log || tail -n 3 $$log; \
	done

bench:
	@.ci/need-packages build test
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNHALT_WERROR=ON \
	  -DVORNHALT_TESTS=OFF -DVORNHALT_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/*_bench; do [ -x "$$b" ] && "$$b"; done

# The Debian package: $(DEB_BUILD)/vornhalt_<version>_<arch>.deb, for
# `apt install ./vornhalt_<version>_<arch>.deb`.
deb:
	@.ci/need-packages build
	cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DVORNHALT_WERROR=$(WERROR) -DVORNHALT_TESTS=OFF -DVORNHALT_BENCH=OFF
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB

# The package checked: lintian, installed into a scratch root, run, removed.
package-test: deb
	@.ci/need-packages build test
	tests/package_test.sh $$(ls $(DEB_BUILD)/vornhalt_*.deb | tail -n 1)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(DEB_BUILD)
