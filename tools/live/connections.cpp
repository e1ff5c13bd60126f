/*
 * Socket handling for the page's server: LimitedStream reads a connection through its own buffer
 * up to a byte budget and a deadline, and writes after a poll with a timeout. ConnectionTable
 * keeps the open sockets, cuts the oldest pending one when too many wait, and cuts all of them on
 * stop. ThreadPerConnection runs each job on its own detached thread, and its shutdown waits for
 * all of them.
 */
#include "tools/live/connections.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace zefo::tool::live {

namespace {

bool wait_for(int sock, short events, int timeout_ms) {
  pollfd p{sock, events, 0};
  int ready;
  do ready = ::poll(&p, 1, timeout_ms);
  while (ready < 0 && errno == EINTR);
  // Hang-up and error count as ready, so the recv or send that follows meets the end or the error.
  return ready > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

}  // namespace

bool LimitedStream::wait_readable() const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - SteadyClock::now()).count();
  if (left <= 0) return false;
  // One wait lasts at most 60 seconds, even when the deadline is later.
  return wait_for(sock_, POLLIN, static_cast<int>(std::min<long long>(left, 60'000)));
}

bool LimitedStream::is_readable() const { return start_ < end_ || wait_readable(); }

bool LimitedStream::is_writable() const { return wait_for(sock_, POLLOUT, write_timeout_ms_); }

ssize_t LimitedStream::read(char* ptr, size_t size) {
  if (consumed_ >= budget_) {
    // The flag tells running out of budget apart from a failed read.
    over_budget_ = true;
    return -1;
  }
  if (start_ == end_) {
    if (!wait_readable()) return -1;
    ssize_t got;
    do got = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
    while (got < 0 && errno == EINTR);
    // Zero (peer closed) and errors are passed through unchanged.
    if (got <= 0) return got;
    start_ = 0;
    end_ = static_cast<std::size_t>(got);
  }
  // One call returns at most what is buffered and what is left of the budget.
  const std::size_t n = std::min({size, end_ - start_, budget_ - consumed_});
  std::memcpy(ptr, buffer_.data() + start_, n);
  start_ += n;
  consumed_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t LimitedStream::write(const char* ptr, size_t size) {
  if (!is_writable()) return -1;
  ssize_t sent;
  // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE.
  do sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent;
}

bool ConnectionTable::add(int sock) {
  std::lock_guard lock(mutex_);
  // After hang_up_all no socket is taken in; the caller must handle false.
  if (stopping_) return false;
  std::size_t pending = 0;
  auto oldest = open_.end();
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (!it->second.pending) continue;
    ++pending;
    if (oldest == open_.end() || it->second.since < oldest->second.since) oldest = it;
  }
  // Cut, not closed: the thread that serves it closes the socket, so its
  // number is not reused under that thread.
  if (pending >= most_pending_ && oldest != open_.end()) {
    ::shutdown(oldest->first, SHUT_RDWR);
    // No longer pending, so it is not picked again; it stays in the table until remove.
    oldest->second.pending = false;
  }
  open_[sock] = Entry{SteadyClock::now(), true};
  return true;
}

void ConnectionTable::admitted(int sock) {
  std::lock_guard lock(mutex_);
  if (const auto it = open_.find(sock); it != open_.end()) it->second.pending = false;
}

void ConnectionTable::remove(int sock) {
  std::lock_guard lock(mutex_);
  open_.erase(sock);
}

void ConnectionTable::hang_up_all() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  for (const auto& [sock, entry] : open_) ::shutdown(sock, SHUT_RDWR);
}

void ThreadPerConnection::enqueue(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    // Counted before the thread exists, so shutdown cannot return while a job is about to start.
    ++running_;
  }
  auto serve = [this](std::function<void()> job) {
    job();
    job = nullptr;  // nothing of the connection outlives the count below
    std::lock_guard lock(mutex_);
    if (--running_ == 0) done_.notify_all();
  };
  try {
    std::thread(serve, work).detach();
  } catch (const std::system_error&) {
    // No thread to be had (a limit of the system): served here, late.
    serve(std::move(work));
  }
}

void ThreadPerConnection::shutdown() {
  std::unique_lock lock(mutex_);
  // Jobs enqueued during the wait keep it waiting.
  done_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace zefo::tool::live
