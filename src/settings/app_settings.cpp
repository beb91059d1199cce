/*
 * Supplies the default settings: event channels, watched log paths and latency targets, the first
 * two chosen by path style, plus the model name, all gathered by AppSettings::defaults. The
 * default log-path list also gains the program's own log file in the data directory when it is not
 * already present.
 */
#include "settings/app_settings.h"

#include <algorithm>

#include "base/utf8.h"
#include "platform/environment.h"
#include "settings/paths.h"

namespace mervane_lib {

std::vector<std::string> default_event_channels(PathStyle style) {
  // The POSIX style gets no event channels at all.
  if (style == PathStyle::posix) return {};
  return {"System", "Application", "Microsoft-Windows-WindowsUpdateClient/Operational",
          "Microsoft-Windows-Windows Defender/Operational"};
}

std::vector<std::string> default_file_log_paths(PathStyle style) {
  std::vector<std::string> paths;
  if (style == PathStyle::posix) {
    paths = {"/var/log/syslog", "/var/log"};
  } else {
    auto windir = platform::get_env("WINDIR");
    // WINDIR is used only when it is set and valid UTF-8; otherwise the usual Windows directory is
    // assumed.
    const std::string root = windir && is_valid_utf8(*windir) ? *windir : "C:\\Windows";
    paths = {root + "\\Logs\\CBS\\CBS.log", root + "\\Logs"};
  }
  add_own_log_path(paths, style);
  return paths;
}

std::vector<LatencyTarget> default_latency_targets() {
  return {
      LatencyTarget::make("https://www.cloudflare.com/cdn-cgi/trace", "Cloudflare"),
      LatencyTarget::make("https://www.google.com/generate_204", "Google"),
      LatencyTarget::make("https://www.microsoft.com/", "Microsoft"),
  };
}

std::string default_gemini_model() { return "gemini-3.5-flash"; }

void add_own_log_path(std::vector<std::string>& paths, PathStyle style) {
  std::string own = join_path(data_dir(), "mervane.log", style);
  // Duplicates are detected by exact string equality of the joined path.
  if (std::find(paths.begin(), paths.end(), own) == paths.end()) paths.push_back(std::move(own));
}

AppSettings AppSettings::defaults() {
  AppSettings s;
  s.event_channels = default_event_channels();
  s.file_log_paths = default_file_log_paths();
  s.latency_targets = default_latency_targets();
  s.gemini_model = default_gemini_model();
  // The seeded flag is set together with a path list that already contains the program's own log
  // file.
  s.self_log_watched_seeded = true;
  return s;
}

}  // namespace mervane_lib
