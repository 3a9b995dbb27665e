# The two everyday commands: `make demo` and `make test`. Both install missing packages first.
BUILD   ?= build/release
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?=
# Where hosts look for VST3 plug-ins of the current user.
VST3_DIR ?= $(HOME)/.vst3
BUNDLE  := ZRV Tessel.vst3
# And LV2 plug-ins.
LV2_DIR ?= $(HOME)/.lv2
LV2_BUNDLE := zrv-tessel.lv2

.PHONY: deps configure build test bench demo install uninstall deb asan tsan fuzz clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	@cmake --build $(BUILD) --target run_benchmarks

# Only what the demo needs: the bundle, the render tool and the demo phrase.
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target tessel-render demo_sample
	@scripts/demo $(BUILD)

install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target zrv_tessel_vst3 zrv_tessel_lv2_bundle
	@mkdir -p "$(VST3_DIR)" "$(LV2_DIR)"
	@rm -rf "$(VST3_DIR)/$(BUNDLE)" "$(LV2_DIR)/$(LV2_BUNDLE)"
	@cp -R "$(BUILD)/$(BUNDLE)" "$(VST3_DIR)/"
	@cp -R "$(BUILD)/$(LV2_BUNDLE)" "$(LV2_DIR)/"
	@echo "installed $(VST3_DIR)/$(BUNDLE)"
	@echo "installed $(LV2_DIR)/$(LV2_BUNDLE)"

uninstall:
	@rm -rf "$(VST3_DIR)/$(BUNDLE)" "$(LV2_DIR)/$(LV2_BUNDLE)"
	@echo "removed $(VST3_DIR)/$(BUNDLE)"
	@echo "removed $(LV2_DIR)/$(LV2_BUNDLE)"

# The Debian package, from a build of its own in build/deb: out/zrv-tessel_<version>_amd64.deb.
deb: deps
	@JOBS=$(JOBS) scripts/build-deb build/deb out $(CMAKE_FLAGS)

# Sanitizer builds, as CI runs them. Tests labelled "exhaustive" (every float input) run in the plain
# build only: under the sanitizers they would take hours. The "package" test builds a release package of its
# own, so the sanitizer build has nothing to add to it.
asan: deps
	@cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRV_SANITIZE=address,undefined -DZRV_BUILD_BENCH=OFF >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ctest --test-dir build/asan --output-on-failure -j $(JOBS) -LE 'exhaustive|package'

tsan: deps
	@cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRV_SANITIZE=thread -DZRV_BUILD_BENCH=OFF >/dev/null
	@cmake --build build/tsan -j $(JOBS)
	@ctest --test-dir build/tsan --output-on-failure -j $(JOBS) -L concurrency

fuzz: deps
	@cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DZRV_BUILD_FUZZ=ON -DZRV_BUILD_TESTS=OFF -DZRV_BUILD_BENCH=OFF >/dev/null
	@cmake --build build/fuzz -j $(JOBS)
	@scripts/run-fuzzers build/fuzz

clean:
	rm -rf build out
