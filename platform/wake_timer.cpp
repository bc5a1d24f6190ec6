#include "platform/wake_timer.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

// Older glibc names the thread of SIGEV_THREAD_ID only through the union.
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace vx {

namespace {

void OnRing(int) {}

// The handler is the process's, the timers are each thread's.
std::mutex handlerMutex;
int handlerUsers = 0;
struct sigaction savedAction {};

void TakeHandler() {
  std::lock_guard<std::mutex> hold(handlerMutex);
  if (handlerUsers++ > 0) return;
  struct sigaction ring {};
  ring.sa_handler = OnRing;  // no SA_RESTART: the ring ends the call
  sigemptyset(&ring.sa_mask);
  ::sigaction(SIGALRM, &ring, &savedAction);
}

void GiveHandlerBack() {
  std::lock_guard<std::mutex> hold(handlerMutex);
  if (--handlerUsers == 0) ::sigaction(SIGALRM, &savedAction, nullptr);
}

timespec Span(int64_t milliseconds) {
  return {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000 * 1'000'000)};
}

}  // namespace

WakeTimer::WakeTimer() {
  TakeHandler();
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ::pthread_sigmask(SIG_UNBLOCK, &alarm, &savedMask_);
  sigevent ring{};
  ring.sigev_notify = SIGEV_THREAD_ID;
  ring.sigev_signo = SIGALRM;
  ring.sigev_notify_thread_id = ::gettid();
  made_ = ::timer_create(CLOCK_MONOTONIC, &ring, &timer_) == 0;
}

WakeTimer::~WakeTimer() {
  // A ring still pending when the timer goes is taken by the idle handler as
  // this call returns, before the mask and the old disposition come back.
  if (made_) ::timer_delete(timer_);
  ::pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
  GiveHandlerBack();
}

bool WakeTimer::Arm(int64_t milliseconds, int64_t every) {
  if (!made_) return false;
  itimerspec when{Span(every), Span(std::max<int64_t>(milliseconds, 1))};
  return ::timer_settime(timer_, 0, &when, nullptr) == 0;
}

}  // namespace vx
