# The two commands of the README:
#   make demo  — installs what is missing, builds Zemvo natively and shows it at work
#   make test  — installs what is missing, builds both targets and runs every test
# (native with AddressSanitizer/UBSan, then the Windows build under Wine)

.PHONY: setup demo fix test test-native test-windows bench quality fuzz data release clean

FUZZ_SECONDS ?= 60

setup:
	@bash scripts/setup.sh

# Zemvo.exe at work under Wine: a mixed sentence typed with real key events into a text box, the box's
# text before and after, a screenshot in build/demo. Then zemvo-fix on a sample of mixed text in both
# directions (Wine here offers one keyboard layout, so only English keys can be typed for real): each
# line as typed, then as Zemvo leaves it.
demo: setup
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows --target Zemvo zemvo-e2e-target zemvo-e2e-tool
	@bash tests/e2e/demo.sh build/windows/app/Zemvo.exe build/windows/tests/e2e/zemvo-e2e-target.exe \
	  build/windows/tests/e2e/zemvo-e2e-tool.exe build/demo
	@echo
	@$(MAKE) --no-print-directory fix
	@./build/release/fix/zemvo-fix fix/sample.txt >build/release/fix/sample.fixed.txt
	@paste -d '\n' fix/sample.txt build/release/fix/sample.fixed.txt | \
	  awk 'NR % 2 { print "typed: " $$0; next } { print "fixed: " $$0; print "" }'

# zemvo-fix, optimised, as build/release/fix/zemvo-fix; `cmake --install build/release --prefix DIR`
# then puts it in DIR/bin.
fix: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release

test: setup test-native test-windows

test-native: setup
	cmake --workflow --preset native-sanitize

test-windows: setup
	bash scripts/wine-session.sh cmake --workflow --preset windows

bench: setup
	cmake --preset bench
	cmake --build --preset bench
	for b in build/bench/bench/zemvo-bench-*; do "$$b"; done

# Correction quality on running text (bench/quality/): the corpora are built once into build/quality
# (delete it to rebuild), the report goes to build/quality/report.txt.
quality: setup
	cmake --preset bench
	cmake --build --preset bench --target zemvo-quality
	test -s build/quality/ru.txt -a -s build/quality/en.txt || bash bench/quality/corpus.sh build/quality
	./build/bench/bench/zemvo-quality ru build/quality/ru.txt en build/quality/en.txt | tee build/quality/report.txt

fuzz: setup
	cmake --preset fuzz
	cmake --build --preset fuzz
	bash scripts/run-fuzzers.sh build/fuzz/fuzzers.txt $(FUZZ_SECONDS)

data:
	bash lang/data/build.sh

# A signed release: make release VERSION=x.y.z UPDATE_HOST=host RELEASE_KEY=path [PINNED_KEY=path]
# [NOTES=text] [CODESIGN_CERT=pem CODESIGN_KEY=pem [CODESIGN_CA=pem]] builds the Release Zemvo.exe
# into build/windows-release and writes dist/zemvo-x.y.z/ with the setup program and the winget
# manifests (scripts/release.sh; the variables reach it through the environment).
release: setup
	@bash scripts/release.sh

clean:
	rm -rf build
