/*
 * Reads a file through POSIX calls into one string and turns each failure into a message. The path
 * is opened, then examined through the open descriptor, so the checks and the reads concern the
 * same file even if the path is replaced meanwhile. The reported size only sets the first buffer;
 * the read loop runs until end of file and trims the string to the bytes received.
 */
#include "util/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace corvane {
namespace {

std::string reason_of(int error) {
  switch (error) {
    case ENOENT: return "no such file";
    case ENOTDIR: return "a folder on its path is not a folder";
    case EACCES:
    case EPERM: return "permission denied";
    case EISDIR: return "it is a directory, not a file";
    default: return std::strerror(error);
  }
}

std::unexpected<std::string> failure(const std::string& path, const std::string& reason) {
  return std::unexpected(fmt::format("cannot read '{}': {}", path, reason));
}

// Closes the descriptor on every path out.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    // A failed open leaves -1 here, which must not be closed.
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<std::string, std::string> read_text_file(const std::string& path) {
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return failure(path, reason_of(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return failure(path, reason_of(errno));
  // Opening a directory read-only succeeds, so it has to be caught here.
  if (S_ISDIR(info.st_mode)) return failure(path, reason_of(EISDIR));
  const std::string too_large = fmt::format("the file is larger than {} MiB", kMaxTextFileBytes >> 20);
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > kMaxTextFileBytes) {
    return failure(path, too_large);
  }

  std::string text;
  // A regular file's size is known; pipes and devices grow the buffer as they deliver.
  std::size_t capacity = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) + 1 : 64 * 1024;
  // The spare byte leaves room for the read that reports end of file: a 10-byte file gets 11 bytes
  // and needs no growth. It also keeps the buffer non-empty when the size is reported as 0, so
  // doubling works.
  text.resize(capacity);
  std::size_t size = 0;
  while (true) {
    if (size == text.size()) {
      if (text.size() > kMaxTextFileBytes) return failure(path, too_large);
      text.resize(text.size() * 2);
    }
    const ssize_t n = ::read(file.fd, text.data() + size, text.size() - size);
    if (n < 0) {
      // A signal interrupted the read before any data arrived; try again.
      if (errno == EINTR) continue;
      return failure(path, reason_of(errno));
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  text.resize(size);
  return text;
}

}  // namespace corvane
