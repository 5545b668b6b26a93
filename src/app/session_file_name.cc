/*
 * Cuts a design path down to its last component and rebuilds it as a session name.
 */
#include "app/session_file_name.h"

namespace corvane {

std::string session_file_name(std::string_view design_path, bool partial) {
  // Without a slash, npos + 1 wraps to 0 and the whole path is kept.
  std::string_view file = design_path.substr(design_path.find_last_of('/') + 1);
  if (file.ends_with(".dsn") || file.ends_with(".DSN")) file.remove_suffix(4);
  return (file.empty() ? std::string("corvane") : std::string(file)) + (partial ? "-partial" : "") + ".ses";
}

}  // namespace corvane
