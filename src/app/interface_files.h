// The interface's built files (index.html and its assets), compiled into the program so that the
// desktop window and the browser mode serve them with no file beside the binary. The build takes
// ui/dist when it exists at configure time, else a small stand-in page.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "util/embedded_files.h"

namespace corvane {

// Every file by its path relative to the build folder ("index.html", "assets/index-1a2b.js").
const std::vector<EmbeddedFile>& interface_files();

// The file at `path` (a leading "/" is ignored; "" and "/" mean "index.html").
std::optional<std::string_view> find_interface_file(std::string_view path);

// The Content-Type for a file name by its extension ("text/html; charset=utf-8", ...).
std::string_view content_type_for(std::string_view path);

}  // namespace corvane
