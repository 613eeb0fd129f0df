# Thin wrapper over the CMake presets; each target first installs the packages it needs.
.PHONY: demo check build deps-build deps-check clean

deps-build:
	@bash packaging/install_deps.sh build

deps-check:
	@bash packaging/install_deps.sh check

# The program alone: a build folder configured with the tests on builds none of them here.
build: deps-build
	cmake --preset release >/dev/null && cmake --build --preset release --target tunelisk

demo: build
	./build/release/tunelisk -x -- examples/sample.mp3

# WERROR=1 (as CI runs it) makes every compiler warning an error; without it a warning stays a
# warning, even in a build folder that CI configured before.
warnings_as_errors = -DCMAKE_COMPILE_WARNING_AS_ERROR=$(if $(filter 1,$(WERROR)),ON,OFF)

# A build folder first configured without GoogleTest turns the tests on once it is installed;
# a run that finds no test fails rather than passing on nothing. The thread-sanitizer build runs
# the tests that start reader threads: the reader pool's and the end-to-end ones.
check: deps-check
	cmake --preset release -DTUNELISK_TESTS=ON $(warnings_as_errors) >/dev/null && cmake --build --preset release && ctest --preset release --no-tests=error
	cmake --preset dev -DTUNELISK_TESTS=ON $(warnings_as_errors) >/dev/null && cmake --build --preset dev && ctest --preset dev --no-tests=error
	cmake --preset tsan -DTUNELISK_TESTS=ON $(warnings_as_errors) >/dev/null && cmake --build --preset tsan --target inspect_tests e2e_tests && ctest --preset tsan --no-tests=error

clean:
	rm -rf build
