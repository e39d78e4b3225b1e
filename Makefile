# Entry points: `make run ARGS="--flat"`, `make test`, `make bench`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
ARGS ?= --flat
export CCACHE_NOHASHDIR := 1
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_DIR ?= $(HOME)/.cache/ccache

.PHONY: all deps configure build run test bench check-sanitize fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# `make run` starts the game when its data is installed (DREV.REZ, any case, in drev/ of
# any case or in this folder: where the program looks, scripts/find-game-data.sh), from this
# folder. Without it, and unless ARGS names a profile, it plays the demo game that the build
# writes into $(BUILD_DIR)/demo/ (DEMO_PROFILE=$(BUILD_DIR)/demo/demo.profile: the bare room),
# from $(RUN_DIR), where its settings, saves and caches go.
DEMO_PROFILE ?= $(BUILD_DIR)/demo/demo_mission.profile
RUN_DIR ?= $(BUILD_DIR)/run
PROGRAM := $(abspath $(BUILD_DIR)/src/app/vorlen-drev-vr)

run: build
	@data=$$(sh scripts/find-game-data.sh); \
	case " $(ARGS) " in *" --profile "*) data=given ;; esac; \
	if [ -z "$$data" ] && [ -f "$(DEMO_PROFILE)" ]; then \
	  mkdir -p "$(RUN_DIR)"; \
	  echo "No game data (DREV.REZ) found: playing the demo game ($(DEMO_PROFILE)) in $(RUN_DIR)"; \
	  echo "$(PROGRAM) $(ARGS) --profile $(abspath $(DEMO_PROFILE))"; \
	  cd "$(RUN_DIR)" && exec "$(PROGRAM)" $(ARGS) --profile "$(abspath $(DEMO_PROFILE))"; \
	fi; \
	echo "$(PROGRAM) $(ARGS)"; \
	exec "$(PROGRAM)" $(ARGS)

test: build
	cd $(BUILD_DIR) && ctest -j $(JOBS) --output-on-failure --timeout 300

bench: build
	cmake --build $(BUILD_DIR) --target run-bench

# The whole suite under AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer,
# built into its own folder.
SANITIZE_DIR ?= build-sanitize
check-sanitize: deps
	sh scripts/check-sanitize.sh $(SANITIZE_DIR) $(JOBS)

# The readers' libFuzzer targets (fuzz_<reader>), built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into their own folder (docs/fuzzing.md).
FUZZ_DIR ?= build-fuzz
fuzz: deps
	@command -v clang++ >/dev/null || { echo "make fuzz: the libFuzzer targets need clang (apt-get install clang)"; exit 1; }
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDREV_SANITIZE=ON -DDREV_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz-targets

clean:
	rm -rf $(BUILD_DIR)
