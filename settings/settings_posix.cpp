// The configuration directory and the disk steps of ConfigFileSystem on POSIX systems (the native build).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "settings/settings.h"

namespace zemvo {

namespace fs = std::filesystem;

namespace {

// Owns one descriptor: the destructor closes whatever close() has not closed yet. Copying is
// deleted so that no descriptor is closed twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }
  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
  // Clears fd_ first, so a second call or the destructor does nothing.
  bool close() noexcept {
    if (fd_ < 0) return true;
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// write() may take fewer bytes than offered, so the loop drops what was taken and offers the rest.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

// A relative XDG_CONFIG_HOME counts as unset. An empty path means neither variable helped.
fs::path userConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return fs::path(home) / ".config";
  return {};
}

// Makes each level from the root down; existing ones pass, another error ends the walk silently.
void ConfigFileSystem::createDirectories(const fs::path& dir) {
  fs::path level;
  for (const fs::path& part : dir) {
    level /= part;
    if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) return;
  }
}

// O_EXCL makes an existing file a failure.
bool ConfigFileSystem::writeNewFile(const fs::path& file, std::string_view bytes) {
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd.valid()) return false;
  bool ok = writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  // Closing comes first so that its error counts too.
  return fd.close() && ok;
}

// rename() swaps the name in one step: a reader finds the old file or the new one.
bool ConfigFileSystem::replaceFile(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  // Makes the rename itself durable; a failure here leaves the new file in place, so it is not reported.
  FileDescriptor dir(
      ::open(to.has_parent_path() ? to.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return true;
}

}  // namespace zemvo
