/*
 * Keeps the book of open connections and picks which one gives way to a newcomer. admit checks the
 * address's bound, then the table's, puts out a victim where needed and enters the newcomer as
 * reading; enter then moves it between phases until leave. Both maps change together under one
 * mutex, which victim and remove expect their caller to hold.
 */
#include "host/serve/connection_limits.h"

#include <tuple>

namespace gaugehost::serve {

ConnectionTable::ConnectionTable(size_t most, size_t most_per_address, Close close)
    : most_(most), most_per_address_(most_per_address), close_(std::move(close)) {}

uint64_t ConnectionTable::victim(const std::string& address) const {
  uint64_t chosen = 0;
  // Idle before reading; then, for the whole table, the address holding the
  // most, so that one client's many connections make room before another's
  // few; then the longest in its phase.
  std::tuple<int, long long, uint64_t> best{};
  for (const auto& [id, e] : entries_) {
    if (e.phase == ConnectionPhase::answering) continue;
    if (!address.empty() && e.address != address) continue;
    const long long held_there = address.empty() ? static_cast<long long>(per_address_.at(e.address)) : 0;
    // The smallest key goes: of two idle connections, one from an address holding 5 (-5) goes
    // before one from an address holding 1 (-1), even if it became idle later.
    const std::tuple<int, long long, uint64_t> key{e.phase == ConnectionPhase::idle ? 0 : 1, -held_there,
                                                   e.since};
    if (chosen == 0 || key < best) {
      chosen = id;
      best = key;
    }
  }
  return chosen;
}

void ConnectionTable::remove(std::map<uint64_t, Entry>::iterator it) {
  const auto count = per_address_.find(it->second.address);
  // No address stays at a count of 0, so at() in victim finds the address of every entry.
  if (--count->second == 0) per_address_.erase(count);
  entries_.erase(it);
}

uint64_t ConnectionTable::admit(const std::string& address, uint64_t handle) {
  std::lock_guard lock(mutex_);
  const auto put_out = [this](uint64_t id) {
    const auto it = entries_.find(id);
    close_(it->second.handle);
    remove(it);
  };
  const auto there = per_address_.find(address);
  if (there != per_address_.end() && there->second >= most_per_address_) {
    const uint64_t id = victim(address);
    if (id == 0) return 0;
    put_out(id);
  }
  // A connection put out just above has already freed a place, so one newcomer displaces at most
  // one.
  if (entries_.size() >= most_) {
    const uint64_t id = victim("");
    if (id == 0) return 0;
    put_out(id);
  }
  const uint64_t id = next_id_++;
  entries_.emplace(id, Entry{address, handle, ConnectionPhase::reading, tick_++});
  ++per_address_[address];
  return id;
}

bool ConnectionTable::enter(uint64_t id, ConnectionPhase phase) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  // Entering the same phase again keeps the old tick, so it does not make a connection look newer.
  if (it->second.phase != phase) it->second.since = tick_++;
  it->second.phase = phase;
  return true;
}

bool ConnectionTable::held(uint64_t id) const {
  std::lock_guard lock(mutex_);
  return entries_.count(id) != 0;
}

void ConnectionTable::leave(uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  // An id that admit put out is already gone and must not be counted down twice.
  if (it != entries_.end()) remove(it);
}

size_t ConnectionTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

size_t ConnectionTable::count(const std::string& address) const {
  std::lock_guard lock(mutex_);
  const auto it = per_address_.find(address);
  return it == per_address_.end() ? 0 : it->second;
}

}  // namespace gaugehost::serve
