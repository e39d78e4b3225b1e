# Entry points: `make run ARGS="--flat"`, `make test`, `make bench`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
ARGS ?= --flat
export CCACHE_NOHASHDIR := 1
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_DIR ?= $(HOME)/.cache/ccache

.PHONY: all deps configure build run test bench check-sanitize clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# `make run` starts the game when its data is installed (DREV.REZ, any case, in drev/ of
# any case or in this folder: where the program looks, scripts/find-game-data.sh). Without it, and unless ARGS names a profile,
# it boots the demo room that the build writes into $(BUILD_DIR)/demo/.
DEMO_PROFILE ?= $(BUILD_DIR)/demo/demo.profile

run: build
	@data=$$(sh scripts/find-game-data.sh); \
	extra=; \
	case " $(ARGS) " in *" --profile "*) ;; *) \
	  if [ -z "$$data" ] && [ -f "$(DEMO_PROFILE)" ]; then \
	    echo "No game data (DREV.REZ) found: booting the demo room ($(DEMO_PROFILE))"; \
	    extra="--profile $(DEMO_PROFILE)"; \
	  fi ;; \
	esac; \
	echo "$(BUILD_DIR)/src/app/vorlen-drev-vr $(ARGS) $$extra"; \
	exec $(BUILD_DIR)/src/app/vorlen-drev-vr $(ARGS) $$extra

test: build
	cd $(BUILD_DIR) && ctest -j $(JOBS) --output-on-failure --timeout 300

bench: build
	cmake --build $(BUILD_DIR) --target run-bench

# The whole suite under AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer,
# built into its own folder.
SANITIZE_DIR ?= build-sanitize
check-sanitize: deps
	sh scripts/check-sanitize.sh $(SANITIZE_DIR) $(JOBS)

clean:
	rm -rf $(BUILD_DIR)
