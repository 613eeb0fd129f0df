# Thin wrapper over the CMake presets.
.PHONY: demo check build clean

build:
	cmake --preset release >/dev/null && cmake --build --preset release

demo: build
	./build/release/tunelisk -x examples/sample.mp3

check:
	cmake --preset release >/dev/null && cmake --build --preset release && ctest --preset release
	cmake --preset dev >/dev/null && cmake --build --preset dev && ctest --preset dev

clean:
	rm -rf build
