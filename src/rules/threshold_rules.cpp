/*
 * Turns one metrics sample into threshold findings, keeping each rule's state in the ScanEngine
 * between passes. Each rule has a raise level and a lower re-arm level. A rule raises once and
 * stays quiet until the value drops below re-arm, so a value hovering near the limit does not
 * raise every pass. The CPU, memory and weak-Wi-Fi rules also need the condition to last, timed
 * with steady_clock instants from the first pass that saw it. Findings are built through Raiser,
 * which consults the playbooks only when something is raised.
 */
#include "rules/threshold_rules.h"

#include <fmt/format.h>

#include "playbooks/lookup.h"

namespace mervane_lib::rules {

namespace {

// How long the condition must hold before raising: 5 minutes for CPU, 3 for memory, 2 for weak
// Wi-Fi.
constexpr std::chrono::seconds kCpuSustained{300};
constexpr std::chrono::seconds kMemorySustained{180};
constexpr std::chrono::seconds kWifiWeakSustained{120};

// Whole seconds since the timer started; never negative.
std::chrono::seconds elapsed(MonotonicInstant since, MonotonicInstant now) {
  // A reading at or before the start gives zero rather than a negative span.
  if (now <= since) return std::chrono::seconds(0);
  return std::chrono::duration_cast<std::chrono::seconds>(now - since);
}

class Raiser {
public:
  // Raiser keeps a reference to the output vector, so it must not outlive that vector.
  Raiser(playbooks::PlaybookSource playbooks, std::vector<Finding>& out) : playbooks_(playbooks), out_(out) {}

  Finding& raise(const char* fingerprint, Category category, std::optional<std::string> evidence) {
    // playbooks_.get() is called per raise, not at construction. The returned reference is only
    // valid until the next raise, which may reallocate the vector.
    out_.push_back(build_threshold_finding(playbooks_.get(), fingerprint, category, std::move(evidence)));
    return out_.back();
  }

private:
  playbooks::PlaybookSource playbooks_;
  std::vector<Finding>& out_;
};

// The CPU and memory rules: high for long enough raises once; only the re-arm mark resets.
void sustained_rule(float value, float high, float rearm, std::chrono::seconds must_last,
                    std::optional<MonotonicInstant>& since, bool& raised, MonotonicInstant now, Raiser& raiser,
                    const char* fingerprint, const std::optional<std::string>& evidence) {
  // With CPU at 90/70: 95% at t=0 starts the timer, 80% at t=100 s neither raises nor resets it,
  // and 95% at t=300 s raises, since elapsed time runs from the first high pass.
  if (value > high) {
    if (!since) since = now;
    if (!raised && elapsed(*since, now) >= must_last) {
      raised = true;
      raiser.raise(fingerprint, Category::performance, evidence);
    }
  } else if (value < rearm) {
    // Dropping below re-arm clears both timer and flag, so the next high spell is timed from
    // scratch.
    since.reset();
    raised = false;
  }
}

void disk_rule(ScanEngine& e, const MetricsSample& s, Raiser& raiser) {
  auto raise = [&] {
    raiser.raise("threshold:disk", Category::storage,
                 fmt::format("Free: {:.1f} GB of {:.1f} GB ({:.1f}% free)", s.disk_free_gb, s.disk_total_gb,
                             s.disk_free_percent));
  };
  // The critical tier checks only its own flag, so it raises again after the low tier did, and it
  // sets both flags. Example: 8% free raises, 4% raises again under the same fingerprint, and 7%
  // afterwards raises nothing.
  if (s.disk_free_percent < 5.0f) {
    if (!e.disk_critical_raised) {
      e.disk_low_raised = e.disk_critical_raised = true;
      raise();
    }
  } else if (s.disk_free_percent < 10.0f) {
    if (!e.disk_low_raised) {
      e.disk_low_raised = true;
      raise();
    }
  } else if (s.disk_free_percent > 15.0f) {
    // Both tiers re-arm only above 15% free; between 10% and 15% the flags keep their state.
    e.disk_low_raised = e.disk_critical_raised = false;
  }
}

void wifi_rule(ScanEngine& e, const MetricsSample& s, MonotonicInstant now, Raiser& raiser) {
  // Losing Wi-Fi resets everything to unseen. When it returns, the first pass only relearns the
  // state, so a disconnect seen on that pass is not raised.
  if (!s.wifi_available) {
    e.wifi_prev_state = kWifiUnseen;
    e.wifi_weak_since.reset();
    e.wifi_weak_raised = false;
    return;
  }
  if (e.wifi_prev_state == kWifiUnseen) {
    // The first pass that sees Wi-Fi only learns its state.
    e.wifi_prev_state = s.wifi_connected ? kWifiConnected : kWifiDisconnected;
    return;
  }
  if (s.wifi_connected) {
    // A missing signal reading while connected neither starts nor resets the weak timer, and a
    // signal between 35% and 50% leaves it running.
    if (s.wifi_signal_percent && *s.wifi_signal_percent < 35.0f) {
      if (!e.wifi_weak_since) e.wifi_weak_since = now;
      if (!e.wifi_weak_raised && elapsed(*e.wifi_weak_since, now) >= kWifiWeakSustained) {
        e.wifi_weak_raised = true;
        raiser.raise("threshold:wifi", Category::network,
                     fmt::format("Signal quality: {:.0f}%", *s.wifi_signal_percent));
      }
    } else if (s.wifi_signal_percent && *s.wifi_signal_percent > 50.0f) {
      e.wifi_weak_since.reset();
      e.wifi_weak_raised = false;
    }
    e.wifi_prev_state = kWifiConnected;
    return;
  }
  // A disconnect raises only on the change from connected, so later disconnected passes raise
  // nothing. Being disconnected also re-arms the weak-signal rule.
  if (e.wifi_prev_state == kWifiConnected) raiser.raise("threshold:wifi_disconnect", Category::network, std::nullopt);
  e.wifi_prev_state = kWifiDisconnected;
  e.wifi_weak_since.reset();
  e.wifi_weak_raised = false;
}

// The busiest-process rules: no timer, and nothing without a process to name.
void process_rule(float value, float high, float rearm, bool& raised, const std::optional<std::string>& process,
                  Raiser& raiser, const char* fingerprint, const char* title_prefix) {
  // Unlike sustained_rule, the flag is set only when a process is named. A high value without one
  // leaves the rule armed to raise on a later pass that names one.
  if (value > high) {
    if (!raised && process) {
      raised = true;
      // The process name becomes the evidence, and the playbook's title is replaced by the prefix
      // plus that name.
      raiser.raise(fingerprint, Category::performance, *process).title = title_prefix + *process;
    }
  } else if (value < rearm) {
    raised = false;
  }
}

}  // namespace

Finding build_threshold_finding(const std::vector<playbooks::Playbook>& playbooks, const std::string& fingerprint,
                                Category category, std::optional<std::string> evidence) {
  Finding f;
  if (const playbooks::Playbook* p = playbooks::find_playbook_for_fingerprint(playbooks, fingerprint)) {
    f.title = p->title;
    f.summary = p->summary;
    f.steps = p->steps;
    // The playbook's severity text goes through parse_severity, so an unrecognised value reads as
    // warning.
    f.severity = parse_severity(p->severity);
  } else {
    f.title = "Device health threshold crossed";
    f.summary = "Mervane noticed a sustained resource or connectivity problem.";
    f.steps = {"Open Task Manager and review resource use."};
    f.severity = Severity::warning;
  }
  f.fingerprint = fingerprint;
  // Without evidence the fingerprint text, e.g. "threshold:disconnect", becomes the evidence.
  f.evidence = evidence ? std::move(*evidence) : fingerprint;
  f.source = "threshold";
  f.category = category;
  return f;
}

std::vector<Finding> evaluate_threshold_rules(ScanEngine& engine, const MetricsSample& sample, MonotonicInstant now,
                                              playbooks::PlaybookSource playbooks) {
  std::vector<Finding> findings;
  Raiser raiser(playbooks, findings);
  // Call order fixes the order of the returned findings. CPU is read by two rules (90/70
  // sustained, 85/70 per process), as is memory (90/75, 88/75), so one sample can raise both of a
  // pair.
  sustained_rule(sample.cpu_percent, 90.0f, 70.0f, kCpuSustained, engine.cpu_high_since, engine.cpu_raised, now,
                 raiser, "threshold:cpu", sample.top_cpu_process);
  sustained_rule(sample.memory_percent, 90.0f, 75.0f, kMemorySustained, engine.memory_high_since,
                 engine.memory_raised, now, raiser, "threshold:memory", sample.top_memory_process);
  disk_rule(engine, sample, raiser);
  wifi_rule(engine, sample, now, raiser);
  process_rule(sample.cpu_percent, 85.0f, 70.0f, engine.process_cpu_raised, sample.top_cpu_process, raiser,
               "threshold:process_cpu", "High CPU: ");
  process_rule(sample.memory_percent, 88.0f, 75.0f, engine.process_memory_raised, sample.top_memory_process, raiser,
               "threshold:process_memory", "High memory: ");
  return findings;
}

}  // namespace mervane_lib::rules
