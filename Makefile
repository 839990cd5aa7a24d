# The two set-up commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test deps build bench clean

deps:
	@./scripts/install-deps.sh

build: deps
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) ./scripts/build.sh

run: build
	@BUILD_DIR=$(BUILD_DIR) ./scripts/run.sh

# test.sh builds build/ itself, so that its table of where the time went
# includes the build.
test: deps
	@JOBS=$(JOBS) ./scripts/test.sh

bench: build
	@./scripts/bench.sh

clean:
	rm -rf build build-*
