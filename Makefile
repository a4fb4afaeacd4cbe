# The README's two commands: `make run` and `make test`. Both install what they need first.
.PHONY: setup build test test-native test-web run bench format

BUILD_DIR ?= build

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR)

test: build
	@bash scripts/test.sh all

test-native: build
	@bash scripts/test.sh native

test-web: build
	@bash scripts/test.sh web

run: build
	@bash scripts/run.sh

bench: build
	@bash bench/run.sh

format:
	@find shell devbackend tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i
