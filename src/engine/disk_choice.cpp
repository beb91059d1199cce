/*
 * Picks the volume that holds the operating system from the reported disks. Candidate paths from
 * the environment are put into one comparison form, and each fixed disk's mount point is put into
 * the same form and tested against every candidate. The longest matching mount wins. When nothing
 * matches, fixed fallbacks apply.
 */
#include "engine/disk_choice.h"

#include "base/text.h"
#include "base/utf8.h"

namespace mervane_lib::engine {

namespace {

bool has_drive_letter(const std::string& p) { return p.size() >= 2 && p[1] == ':'; }

bool candidate_matches(const std::string& candidate, const std::string& mount) {
  if (mount.empty()) return false;
  // A drive letter on both sides decides alone, so folder mounts inside C: match C: paths.
  if (has_drive_letter(candidate) && has_drive_letter(mount)) return candidate[0] == mount[0];
  // Without a drive letter on both sides this is a plain prefix test. For example, "/mnt/data"
  // normalizes to "\mnt\data", which matches the candidate "\mnt\data\x".
  return candidate.compare(0, mount.size(), mount) == 0;
}

}  // namespace

std::string normalize_drive_path(std::string_view path) {
  std::string out = ascii_lower(path);
  for (char& c : out)
    if (c == '/') c = '\\';
  // Only a bare two-character drive gains its backslash: "D:" becomes "d:\", while "D:\x" is left
  // as it is.
  if (out.size() == 2 && out[1] == ':') out.push_back('\\');
  return out;
}

std::vector<std::string> disk_candidate_paths(const DiskCandidateSources& sources) {
  std::vector<std::string> out;
  if (sources.system_drive && is_valid_utf8(*sources.system_drive)) {
    std::string_view drive = trim_whitespace(*sources.system_drive);
    while (!drive.empty() && (drive.back() == '\\' || drive.back() == '/')) drive.remove_suffix(1);
    if (!drive.empty()) out.push_back(std::string(drive) + "\\");
  }
  if (sources.windir && is_valid_utf8(*sources.windir)) out.push_back(*sources.windir);
  // These fixed entries are present even when SystemDrive and WINDIR are unset or not valid UTF-8.
  out.push_back("C:\\Windows");
  out.push_back("C:\\");
  if (sources.profile_folder) out.push_back(*sources.profile_folder);
  if (sources.executable_path) out.push_back(*sources.executable_path);
  return out;
}

std::optional<platform::DiskInfo> choose_disk(const std::vector<platform::DiskInfo>& disks,
                                              const std::vector<std::string>& candidates) {
  if (disks.empty()) return std::nullopt;
  std::vector<std::string> normalized;
  normalized.reserve(candidates.size());
  for (const auto& c : candidates) normalized.push_back(normalize_drive_path(c));

  const platform::DiskInfo* chosen = nullptr;
  for (const auto& disk : disks) {
    if (disk.removable || disk.mount_point.empty()) continue;
    const std::string mount = normalize_drive_path(disk.mount_point);
    bool matches = false;
    for (const auto& c : normalized)
      if (candidate_matches(c, mount)) matches = true;
    // The longest mount point is the most specific volume; ties keep the earlier disk.
    if (matches && (!chosen || disk.mount_point.size() > chosen->mount_point.size())) chosen = &disk;
  }
  if (chosen) return *chosen;
  for (const auto& disk : disks)
    if (!disk.removable && normalize_drive_path(disk.mount_point) == "c:\\") return disk;
  for (const auto& disk : disks)
    if (!disk.removable) return disk;
  return disks.front();
}

}  // namespace mervane_lib::engine
