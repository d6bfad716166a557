# The two commands a player or engineer needs are `make run` and `make test`.
# Everything else here is what those two stand on.

SHELL    := /bin/bash
JOBS     ?= $(shell nproc)
GEN      := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)
TEST_DIR := build/test
REL_DIR  := build/release
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 20
FUZZ_TIMEOUT ?= 10
FUZZ_JOBS    ?= 2

# Configure a build folder once, and again when it lacks one of the
# project's options asked for here (a folder made before the option came)
# or its build files (a configure that failed part way, say for a missing
# dependency, leaves its cache behind); later builds re-run CMake by
# themselves when a CMakeLists.txt changes.
define configure
	@stale=$$([ -f $(1)/CMakeCache.txt ] || echo new); \
	[ -f $(1)/build.ninja ] || [ -f $(1)/Makefile ] || stale=yes; \
	for o in $(patsubst -D%,%,$(filter -DVELVANE_%,$(2))); do \
	  grep -qx "$${o%%=*}:BOOL=$${o#*=}" $(1)/CMakeCache.txt 2>/dev/null || stale=yes; \
	done; \
	if [ -n "$$stale" ]; then cmake -S . -B $(1) $(GEN) $(2); fi
endef

.PHONY: deps build test run run2 bench fuzz lobby lobby-load clean

deps:
	@scripts/install-deps

# The test build: sanitizers on, so memory faults fail the run, and warnings
# in our own code fail the build.
build: deps
	$(call configure,$(TEST_DIR),-DCMAKE_BUILD_TYPE=Debug -DVELVANE_SANITIZE=ON -DVELVANE_WERROR=ON)
	cmake --build $(TEST_DIR) -j $(JOBS)

# The lobby's store tests run against a real PostgreSQL: one throwaway
# cluster for the whole run (scripts/with-postgres), removed afterwards. A
# suite that fails is run once more before the run fails: a few cases pace
# real sockets and processes by the wall clock, which a loaded machine
# stretches; a fault fails both times.
test: build
	cd $(TEST_DIR) && ../../scripts/with-postgres ctest --output-on-failure -j $(JOBS) --repeat until-pass:2

# The game itself: an optimised build started in the demo game folder.
run: deps
	$(call configure,$(REL_DIR),-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(REL_DIR) -j $(JOBS) --target velvane2 demo_data
	cd $(REL_DIR)/game && ../bin/velvane2 $(ARGS)

# A second game beside `make run`, for LAN play on one machine: the same
# built data, a player folder of its own and the game port 23758 (23757 is
# the broadcast port both share). Its options keep that port once written.
GAME2_DIR := $(REL_DIR)/game2
run2: deps
	$(call configure,$(REL_DIR),-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(REL_DIR) -j $(JOBS) --target velvane2 demo_data
	mkdir -p $(GAME2_DIR)/Savegame
	for f in demo.qfs data filesystem; do ln -sfn ../game/$$f $(GAME2_DIR)/$$f; done
	options=$(GAME2_DIR)/Savegame/options.cfg; \
	if [ -f $$options ]; then \
	  sed -i 's/^Settings.Network.Port = [0-9]*/Settings.Network.Port = 23758/' $$options; \
	else \
	  printf 'Settings.Version.Settings = 15\nSettings.Network.Port = 23758\n' > $$options; \
	fi
	cd $(GAME2_DIR) && ../bin/velvane2 $(ARGS)

# The lobby server, optimised, in the foreground on 127.0.0.1:27900 with
# its data in build/release/lobby/ (Ctrl-C ends it).
lobby: deps
	$(call configure,$(REL_DIR),-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(REL_DIR) -j $(JOBS) --target velvane-lobby
	mkdir -p $(REL_DIR)/lobby
	$(REL_DIR)/bin/velvane-lobby --listen 127.0.0.1:27900 --data $(REL_DIR)/lobby $(LOBBY_ARGS)

# The lobby under load: 5,000 simulated players (LOAD_ARGS adds options) on
# one process on SQLite and 10,000 on two processes on one PostgreSQL, with
# the tests' hash cost, then 60 arriving over 40 s on SQLite with the real
# cost (two hashing threads make about five hashes a second); each run
# prints its figures (the share of heartbeats answered, the list's 99th
# percentile). All on 127.0.0.1, each run capped in time.
lobby-load: deps
	$(call configure,$(REL_DIR),-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(REL_DIR) -j $(JOBS) --target velvane-lobby velvane-lobby-load
	$(REL_DIR)/bin/velvane-lobby-load --clients 5000 --workers 2 --cap-seconds 240 $(LOAD_ARGS)
	scripts/with-postgres $(REL_DIR)/bin/velvane-lobby-load --db-env VELVANE_TEST_PG --servers 2 --clients 10000 \
	  --workers 4 --ramp-seconds 20 --cap-seconds 300 $(LOAD_ARGS)
	$(REL_DIR)/bin/velvane-lobby-load --hash-cost interactive --clients 60 --ramp-seconds 40 $(LOAD_ARGS)

bench: deps
	$(call configure,$(REL_DIR),-DCMAKE_BUILD_TYPE=Release)
	cmake --build $(REL_DIR) -j $(JOBS) --target velvane_bench
	$(REL_DIR)/bin/velvane_bench $(BENCH_ARGS)

# Every parser's fuzz target, built with clang's libFuzzer and run for
# FUZZ_SECONDS each, FUZZ_JOBS at once, seeded with the demo game's files;
# an input that takes longer than FUZZ_TIMEOUT seconds fails its target.
# (`make test` builds each target too and runs it on its seeds for a
# moment: docs/TESTING.md.)
fuzz:
	@scripts/install-deps fuzz
	$(call configure,$(FUZZ_DIR),-DCMAKE_BUILD_TYPE=Debug -DVELVANE_FUZZ=ON -DVELVANE_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target demo_data
	scripts/fuzz-all $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TIMEOUT) $(FUZZ_JOBS)

clean:
	rm -rf build
