/*
 * Checks how an uploaded file's name is recovered, from percent-encoded text or from text already
 * decoded, and how the Content-Disposition value of a download is built. Table rows pair an input
 * with its exact expected text, and a mismatch prints the input.
 */
#include "http/file_name_header.h"

#include <string>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(FileNameHeader, UploadedNamesDecodeExactlyAndSafely) {
  // Decoding is all or nothing: a single bad escape, or a result that is invalid UTF-8 or holds a
  // control character, keeps the whole header text as it came.
  const struct {
    std::string header;
    std::string name;
  } cases[] = {
      {"blinker.dsn", "blinker.dsn"},
      {"my%20board%20%C3%BC%C3%9F.dsn", "my board üß.dsn"},  // encodeURIComponent("my board üß.dsn")
      {"%E6%9D%BF.dsn", "板.dsn"},
      {"a%2Fb%25.dsn", "a/b%.dsn"},
      {"", "upload.dsn"},
      // Not the page's encoding: the header's own text, without control characters.
      {"100%.dsn", "100%.dsn"},
      {"bad%zz.dsn", "bad%zz.dsn"},
      {"cut%C3", "cut%C3"},
      {"half%C3.dsn", "half%C3.dsn"},        // decodes to invalid UTF-8
      {"line%0Abreak.dsn", "line%0Abreak.dsn"},  // decodes to a line break
      {"nul%00.dsn", "nul%00.dsn"},
      {"%0A", "%0A"},
  };
  for (const auto& c : cases) EXPECT_EQ(uploaded_file_name(c.header), c.name) << c.header;
}

TEST(FileNameHeader, NamesTheLibraryDecodedAreOnlyCleaned) {
  EXPECT_EQ(decoded_file_name("my board üß.dsn"), "my board üß.dsn");
  // %41 would decode to A; it must stay, because decoding twice would change a name that really
  // contains a percent sign.
  EXPECT_EQ(decoded_file_name("50%41.dsn"), "50%41.dsn");
  EXPECT_EQ(decoded_file_name("line\nbreak\x7f.dsn"), "linebreak.dsn");
  // A lone 0xC3 byte is invalid UTF-8 and there is no encoded text to fall back on, so the default
  // name is used.
  EXPECT_EQ(decoded_file_name("half\xc3.dsn"), "upload.dsn");
  EXPECT_EQ(decoded_file_name(""), "upload.dsn");
}

TEST(FileNameHeader, SessionDownloadIsNamedAfterTheDesign) {
  // The directory and the extension, in either case, are dropped. The plain filename replaces each
  // non-ASCII byte, so the two-byte ü becomes two underscores, while filename* keeps it as %C3%BC.
  const struct {
    std::string design;
    std::string disposition;
  } cases[] = {
      {"ping.dsn", R"(attachment; filename="ping.ses"; filename*=UTF-8''ping.ses)"},
      {"/home/u/boards/amp.DSN", R"(attachment; filename="amp.ses"; filename*=UTF-8''amp.ses)"},
      {"my board ü.dsn", R"(attachment; filename="my board __.ses"; filename*=UTF-8''my%20board%20%C3%BC.ses)"},
      {"quote\".dsn", R"(attachment; filename="quote_.ses"; filename*=UTF-8''quote%22.ses)"},
      {"noext", R"(attachment; filename="noext.ses"; filename*=UTF-8''noext.ses)"},
      {"", R"(attachment; filename="corvane.ses"; filename*=UTF-8''corvane.ses)"},
  };
  for (const auto& c : cases) EXPECT_EQ(session_content_disposition(c.design), c.disposition) << c.design;
}

}  // namespace
}  // namespace corvane
