# `make check` runs every test: the plain build, the sanitized build (AddressSanitizer and
# UndefinedBehaviorSanitizer) and the threaded tests under ThreadSanitizer, and builds what a
# user builds. Its builds take warnings as errors.
# `make demo` builds the library, tarvorun and the example, and runs it on 4 ranks.

, := ,
JOBS ?= $(shell nproc)
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),Ninja,Unix Makefiles)
# A folder already configured keeps the generator its cache records (CMake refuses another),
# so that these targets and a build of one's own in the same folder (the README's
# `cmake -S . -B build`, Unix Makefiles unless -G says otherwise) take turns in any order.
generator_of = $(or $(shell sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' $(1)/CMakeCache.txt 2>/dev/null),$(GENERATOR))

# configure-and-build <dir> <cmake options>
define build_in
	cmake -S . -B $(1) -G "$(call generator_of,$(1))" -DBUILD_TESTING=ON -DTARVO_WERROR=ON $(2)
	cmake --build $(1) -j $(JOBS)
endef

.PHONY: all build check check-user-build check-plain check-asan check-tsan bench clean

all: build

build:
	$(call build_in,build,)

check: check-user-build check-plain check-asan check-tsan

# A user's build: Release with every other option left as it is (no tests, warnings not
# errors), from scratch so that every warning is seen. It must build and warn about nothing.
check-user-build:
	rm -rf build-release
	cmake -S . -B build-release -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release
	cmake --build build-release -j $(JOBS) >build-release/build.log 2>&1 || \
	  { cat build-release/build.log; exit 1; }
	@if grep -Ei '(^|[: ])warning:' build-release/build.log; then \
	  echo "the user's Release build warns (build-release/build.log)"; exit 1; fi

# The job's state (its named events) goes below build/ rather than the user's state directory.
demo:
	cmake -S . -B build -G "$(call generator_of,build)"
	cmake --build build -j $(JOBS) --target tarvo_tcp tarvorun ring_integral
	TARVO_ROOT=$(CURDIR)/build/state build/bin/tarvorun -n 4 --timeout 120 build/bin/ring_integral

check-plain: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

check-asan:
	$(call build_in,build-asan,-DTARVO_SANITIZE=address$(,)undefined)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

check-tsan:
	$(call build_in,build-tsan,-DTARVO_SANITIZE=thread)
	ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L threaded

# Speed beside Open MPI's (bench/README.md); not a test, not part of check.
bench:
	bench/run.sh

clean:
	rm -rf build build-asan build-tsan build-release
