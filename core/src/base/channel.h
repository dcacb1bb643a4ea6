#pragma once
// A first-in, first-out channel between threads: any number of senders, one
// receiver, no bound. It closes for the receiver once every sender is gone
// and the messages are taken; a send after the receiver went is refused.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quarv::channel {

template <typename T>
class Sender;
template <typename T>
class Receiver;

namespace detail {

template <typename T>
struct Shared {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<T> messages;
  int senders = 0;
  bool receiving = true;
};

}  // namespace detail

template <typename T>
class Sender {
 public:
  Sender(const Sender& other) : shared_(other.shared_) { join(); }
  Sender(Sender&& other) noexcept : shared_(std::move(other.shared_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }
  ~Sender() { leave(); }

  // False when the receiver is gone: the message is dropped.
  bool send(T message) const {
    if (!shared_) return false;
    {
      std::lock_guard held(shared_->lock);
      if (!shared_->receiving) return false;
      shared_->messages.push_back(std::move(message));
    }
    shared_->ready.notify_one();
    return true;
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make();
  explicit Sender(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) { join(); }

  void join() {
    if (!shared_) return;
    std::lock_guard held(shared_->lock);
    ++shared_->senders;
  }
  void leave() {
    if (!shared_) return;
    bool last = false;
    {
      std::lock_guard held(shared_->lock);
      last = --shared_->senders == 0;
    }
    if (last) shared_->ready.notify_all();
    shared_.reset();
  }

  std::shared_ptr<detail::Shared<T>> shared_;
};

template <typename T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() {
    if (!shared_) return;
    std::deque<T> unread;  // freed outside the lock
    std::lock_guard held(shared_->lock);
    shared_->receiving = false;
    unread.swap(shared_->messages);
  }

  // The next message, waiting for one; none once every sender is gone and
  // nothing is left.
  std::optional<T> receive() {
    std::unique_lock held(shared_->lock);
    shared_->ready.wait(held, [&] { return !shared_->messages.empty() || shared_->senders == 0; });
    return take();
  }
  // The next message if one is waiting.
  std::optional<T> try_receive() {
    std::lock_guard held(shared_->lock);
    return take();
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make();
  explicit Receiver(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}

  std::optional<T> take() {
    if (shared_->messages.empty()) return std::nullopt;
    T next = std::move(shared_->messages.front());
    shared_->messages.pop_front();
    return next;
  }

  std::shared_ptr<detail::Shared<T>> shared_;
};

// Both ends of a new channel.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make() {
  auto shared = std::make_shared<detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace quarv::channel
