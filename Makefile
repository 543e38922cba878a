# The two commands of the README:
#   make demo  — installs what is missing, builds Zemvo natively and shows it at work
#   make test  — installs what is missing, builds both targets and runs every test
# (native with AddressSanitizer/UBSan, then the Windows build under Wine)

.PHONY: setup demo test test-native test-windows bench fuzz data clean

FUZZ_SECONDS ?= 60

setup:
	@bash scripts/setup.sh

demo: setup
	@cmake --preset native >/dev/null
	@cmake --build --preset native --target zemvo-demo
	@./build/native/app/zemvo-demo ghbdtn руддщ Ghbdtn ,tp 'ye;yj?' 3,5 1,000,000 hello привет

test: setup test-native test-windows

test-native: setup
	cmake --workflow --preset native-sanitize

test-windows: setup
	bash scripts/wine-session.sh cmake --workflow --preset windows

bench: setup
	cmake --preset bench
	cmake --build --preset bench
	for b in build/bench/bench/zemvo-bench-*; do "$$b"; done

fuzz: setup
	cmake --preset fuzz
	cmake --build --preset fuzz
	bash scripts/run-fuzzers.sh build/fuzz/fuzzers.txt $(FUZZ_SECONDS)

data:
	bash lang/data/build.sh

clean:
	rm -rf build
