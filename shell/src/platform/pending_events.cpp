/*
 * Holds events back until their delay has passed and someone listens for them, or until a give-up
 * time, when they go out regardless. Each entry has two GLib timers, both counted from add();
 * whichever path delivers first cancels what remains and drops the entry.
 */
#include "platform/pending_events.hpp"

#include <algorithm>
#include <vector>

namespace zorvi::shell::platform {
namespace {

// A negative span becomes 0, since the cast would turn -5 into a wait of weeks.
guint milliseconds(std::chrono::milliseconds span) { return static_cast<guint>(std::max<long long>(span.count(), 0)); }

}  // namespace

PendingEvents::PendingEvents(Deliver deliver, Listening listening)
    : deliver_(std::move(deliver)), listening_(std::move(listening)) {}

PendingEvents::~PendingEvents() {
  // The timers hold raw entry pointers, so they must not outlive the list.
  for (const auto& entry : entries_) {
    if (entry->delay_source) g_source_remove(entry->delay_source);
    if (entry->give_up_source) g_source_remove(entry->give_up_source);
  }
}

void PendingEvents::add(std::string event, nlohmann::json payload, std::chrono::milliseconds delay,
                        std::chrono::milliseconds give_up) {
  auto& entry = entries_.emplace_back(new Entry{this, std::move(event), std::move(payload)});
  entry->delay_source = g_timeout_add(
      milliseconds(delay),
      [](gpointer data) -> gboolean {
        auto* entry = static_cast<Entry*>(data);
        // Cleared because the source ends with this callback; a stale id would later reach
        // g_source_remove.
        entry->delay_source = 0;
        entry->armed = true;
        if (entry->owner->listening_(entry->event)) entry->owner->deliver(entry);
        return G_SOURCE_REMOVE;
      },
      entry.get());
  // With delay 100 and give_up 500, a listener arriving at 300 gets the event then; with none it
  // goes out at 500.
  entry->give_up_source = g_timeout_add(
      milliseconds(give_up),
      [](gpointer data) -> gboolean {
        auto* entry = static_cast<Entry*>(data);
        entry->give_up_source = 0;
        entry->owner->deliver(entry);
        return G_SOURCE_REMOVE;
      },
      entry.get());
}

void PendingEvents::listening(const std::string& event) {
  // Collected first, because deliver() erases from the list being walked.
  std::vector<Entry*> ready;
  for (const auto& entry : entries_)
    if (entry->armed && entry->event == event) ready.push_back(entry.get());
  for (Entry* entry : ready) deliver(entry);
}

void PendingEvents::deliver(Entry* entry) {
  if (entry->delay_source) g_source_remove(entry->delay_source);
  if (entry->give_up_source) g_source_remove(entry->give_up_source);
  // Moved out before the erase frees the entry; callers must not touch it afterwards.
  const std::string event = std::move(entry->event);
  const nlohmann::json payload = std::move(entry->payload);
  entries_.remove_if([entry](const auto& held) { return held.get() == entry; });
  deliver_(event, payload);
}

}  // namespace zorvi::shell::platform
