#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace mervane_lib {

// An unbounded queue between threads, with many senders and one receiver. The receiver learns that
// nothing more will come once every sender has been dropped.
template <typename T>
class ThreadQueue {
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    std::size_t senders = 0;
  };

public:
  class Sender {
  public:
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender&) = delete;
    Sender& operator=(Sender&&) = delete;
    ~Sender() { drop(); }

    // Queues an item; never blocks.
    void send(T item) const {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        state_->items.push_back(std::move(item));
      }
      state_->ready.notify_one();
    }

    // Lets go of this end early (as destruction would).
    void drop() {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        --state_->senders;
      }
      state_->ready.notify_one();
      state_.reset();
    }

  private:
    friend class ThreadQueue;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) { attach(); }
    void attach() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
  public:
    // The next item, waiting for it; nothing once the queue is empty and no sender is left.
    std::optional<T> receive() {
      std::unique_lock lock(state_->mutex);
      state_->ready.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
      if (state_->items.empty()) return std::nullopt;
      T item = std::move(state_->items.front());
      state_->items.pop_front();
      return item;
    }

  private:
    friend class ThreadQueue;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  // A new queue: its first sender and its receiver.
  static std::pair<Sender, Receiver> open() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace mervane_lib
