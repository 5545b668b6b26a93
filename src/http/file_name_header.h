// File names in HTTP headers: the page sends an uploaded file's name percent-encoded
// (encodeURIComponent) in X-Corvane-Name, since a header carries no other characters safely, and
// the download of a session is named after the design in Content-Disposition.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The file name the page percent-encoded into `header`, decoded. A name that does not decode to
// valid UTF-8 without control characters (a bad or truncated %XX, a NUL, a line break) is taken
// as the header's own text, with its control characters dropped; an empty one is "upload.dsn".
std::string uploaded_file_name(std::string_view header);

// A file name that the HTTP library has already percent-decoded (cpp-httplib 0.11, Debian 12's,
// decodes every request header value): not decoded again, so a name with "%41" in it stays so;
// without its control characters, as it is when it is valid UTF-8, else "upload.dsn"; an empty
// one is "upload.dsn".
std::string decoded_file_name(std::string_view value);

// The Content-Disposition of a session saved from the design `design_path`: its file name
// (session_file_name), as a plain ASCII `filename` with other characters replaced by "_"
// and as the exact UTF-8 name in a percent-encoded `filename*`.
std::string session_content_disposition(std::string_view design_path, bool partial = false);

}  // namespace corvane
