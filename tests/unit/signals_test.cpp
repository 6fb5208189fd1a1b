// The program's own signal handling, each case in a child process of its
// own (the handlers stay installed for the rest of a process).
#include "host/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>

namespace {

// Written inside signal handlers, hence the volatile sig_atomic_t. Each death test counts in its
// own child process, so the counts start at zero.
volatile std::sig_atomic_t ran[8];

// Hooks take no arguments, so the number in the template gives each its own counter and its own
// address.
template <int N>
void hook() {
  ran[N] = ran[N] + 1;
}

// Uses write because stdio isn't safe in a signal handler. The lengths count the newline but not
// the closing null.
void say_restored() { [[maybe_unused]] ssize_t w = ::write(STDERR_FILENO, "restored\n", 9); }
void say_removed() { [[maybe_unused]] ssize_t w = ::write(STDERR_FILENO, "removed\n", 8); }

// The exit code tells what ran: one bit per hook, the first hook highest,
// set when the hook ran exactly once.
[[noreturn]] void exit_with_runs(int hooks) {
  int code = 0;
  // With five hooks where the first four ran once and the last never, this gives 0b11110. A hook
  // that ran twice counts as 0, just like one that never ran.
  for (int i = 0; i < hooks; ++i) code = code * 2 + (ran[i] == 1 ? 1 : 0);
  // Leaves at once, without running exit handlers that could add output or change the result.
  std::_Exit(code);
}

// raise returns only after the handler has run, so the flags can be read straight away. Code 100
// lies outside what two hooks can produce.
TEST(SignalsDeathTest, EveryStopHookRunsOnceAfterTheStopIsRecorded) {
  EXPECT_EXIT(
      {
        host::signals_install();
        bool added = host::signals_on_stop(hook<0>) && host::signals_on_stop(hook<1>) &&
                     host::signals_on_stop(hook<0>);  // already there: no second run
        ::raise(SIGTERM);
        if (!added || !host::signals_stop_requested() || host::signals_hangup_received()) std::_Exit(100);
        exit_with_runs(2);
      },
      ::testing::ExitedWithCode(0b11), "");
}

// The fifth hook must be refused by the return value and must not push out an earlier one.
TEST(SignalsDeathTest, HooksPastTheirPlacesAreRefusedAndTheRestStillRun) {
  EXPECT_EXIT(
      {
        host::signals_install();
        static_assert(host::kSignalHooks == 4);
        bool first_four = host::signals_on_alarm(hook<0>) && host::signals_on_alarm(hook<1>) &&
                          host::signals_on_alarm(hook<2>) && host::signals_on_alarm(hook<3>);
        bool fifth = host::signals_on_alarm(hook<4>);
        ::raise(SIGALRM);
        if (!first_four || fifth) std::_Exit(100);
        exit_with_runs(5);
      },
      ::testing::ExitedWithCode(0b11110), "");
}

// Death by the original signal is checked, not an exit code, so a handler that swallowed the crash
// would fail here.
TEST(SignalsDeathTest, ACrashRestoresFirstAndStillKillsTheProgram) {
  EXPECT_EXIT(
      {
        static_cast<void>(host::signals_on_crash(say_restored));
        ::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "restored");
  EXPECT_EXIT(
      {
        static_cast<void>(host::signals_on_crash(say_restored));
        std::terminate();
      },
      ::testing::KilledBySignal(SIGABRT), "restored");
}

// If adding a hook fails, the child raises nothing and the expected death doesn't happen.
TEST(SignalsDeathTest, EveryCrashHookRunsInTheOrderAdded) {
  EXPECT_EXIT(
      {
        bool added = host::signals_on_crash(say_restored) && host::signals_on_crash(say_removed);
        if (added) ::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "restored\nremoved");
}

// The hook must leave the exit code of 3 as it was.
TEST(SignalsDeathTest, ExitHooksRunWhenTheProgramExits) {
  EXPECT_EXIT(
      {
        host::signals_at_exit(say_restored);
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "restored");
}

}  // namespace
