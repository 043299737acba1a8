#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, in two build trees:
#  - build/tsan (GCC, ThreadSanitizer), only the tests where threads meet: the timer's, the menu
#    and prompt ticks against their drawing, the network transport, network play over it and its
#    remote cars drawn beside its ticks, the sound mixer and the volume levels the menus set
#    under the ticks, the rasteriser's drawing shared among threads, the scene frame drawn on
#    them, and headless runs of the game itself, its menus and races. It runs first, so that the
#    last summary covers everything.
#  - build/test (clang, AddressSanitizer and UndefinedBehaviorSanitizer), every test suite, and
#    the libFuzzer target of every reader of untrusted bytes (tests/fuzz), whose seeds and
#    regressions are replayed before each fuzzes briefly.
# The end-to-end runs time their keys in game ticks and run the program's clocks faster
# (DEZOR_CLOCK_RATE), so they hold on any machine, loaded or not.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEZOR_TSAN=ON \
  -DDEZOR_BENCH=OFF
tsan_tests=(
  timer_test
  dk_timer_test
  dk_menu_test
  dk_prompt_test
  dplay_test
  d3d_draw_test
  d3d_scene_test
  dk_frame_threads_test
  qmix_test
  dk_qsnd_test
  soundmix_test
  gmhndlr_test
  pertick_test
  netplay_test
  netview_test
)
cmake --build build/tsan --target "${tsan_tests[@]}" dezor dezor_run_test x11_close_window \
  dezor_drive_plan frontend_run_test
# d3d_draw_test also runs as d3d_draw_test_threads_N, its drawing shared among N threads.
(cd build/tsan && ctest --output-on-failure \
  -R "^($(IFS='|'; echo "${tsan_tests[*]}")|d3d_draw_test_threads_[0-9]+)\$")
# The game itself on the demo installation: a race with its ticks on the timer thread beside the
# frames, driven by the keys, and a split-screen race whose cars hit the walls while frames draw
# them.
(cd build/tsan && DEZOR_DEBUG=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  TSAN_OPTIONS="suppressions=$PWD/../../tests/tsan.supp" \
  ./tests/integration/dezor_run_test \
  --gtest_filter='DezorRunTest.OnTheDemoInstallationTheGameRacesTheDemoStage:DezorRunTest.TheDemoRaceDrivenByTheKeysRunsCleanBesideItsFrames:DezorRunTest.TwoPlayersOnTheTwoKeyboardLayoutsEachHaveAViewAndACar')
# The menus: their tick on the timer thread beside the frames the main thread draws, into a game
# and back.
(cd build/tsan && DEZOR_DEBUG=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  TSAN_OPTIONS="suppressions=$PWD/../../tests/tsan.supp" \
  ./tests/integration/frontend_run_test \
  --gtest_filter='FrontendRunTest.TheMenusPanToTheOptionsAndBackAndTheQuitEndsTheProgram:FrontendRunTest.ShiftQInATimeTrialsPauseGoesBackToTheMainMenu')

CC=clang CXX=clang++ cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDEZOR_SANITIZE=ON -DDEZOR_FUZZ=ON
cmake --build build/test
bash tools/fuzz.sh build/test 5
cd build/test
ctest --output-on-failure -j "$(nproc)"
