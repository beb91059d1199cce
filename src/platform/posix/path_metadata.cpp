/*
 * Answers whether a path exists and whether it is a folder, following links through stat.
 */
#include "platform/path_metadata.h"

#include <sys/stat.h>

#include "platform/os_path.h"

namespace mervane_lib::platform {

bool path_has_metadata(const std::string& path) {
  struct stat st;
  // A path refused by check_os_path reads as absent.
  return check_os_path(path) && ::stat(path.c_str(), &st) == 0;
}

bool path_is_folder(const std::string& path) {
  struct stat st;
  return check_os_path(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace mervane_lib::platform
