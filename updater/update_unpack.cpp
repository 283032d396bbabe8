#include "updater/update_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>

namespace pendrel {

namespace {

struct readerFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
struct writerFree {
  void operator()(archive* writer) const { archive_write_free(writer); }
};

// A relative path with no "." tricks: no leading '/', no ".." component.
bool staysInside(const char* path) {
  if (!path || !*path || path[0] == '/') return false;
  const std::filesystem::path relative(path);
  for (const auto& part : relative) {
    if (part == "..") return false;
  }
  return true;
}

// A symbolic link's target, read from the folder the link sits in, must stay in the staging
// folder: count the levels it climbs against the levels the link is below the top.
bool linkStaysInside(const char* linkPath, const char* target) {
  if (!target || !*target || target[0] == '/') return false;
  int depth = 0;
  for (const auto& part : std::filesystem::path(linkPath).parent_path()) {
    if (part != "." && !part.empty()) ++depth;
  }
  for (const auto& part : std::filesystem::path(target)) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  return true;
}

std::string entryRefusal(archive_entry* entry) {
  const char* path = archive_entry_pathname(entry);
  const std::string name = path ? path : "(no name)";
  if (!staysInside(path)) return "a path outside the update folder: " + name;
  if (archive_entry_hardlink(entry)) return "a hard link: " + name;
  const mode_t mode = archive_entry_mode(entry);
  if (mode & (S_ISUID | S_ISGID)) return "a set-id file: " + name;
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      return "";
    case AE_IFLNK:
      return linkStaysInside(path, archive_entry_symlink(entry)) ? "" : "a link that leaves the update folder: " + name;
    default:
      return "a device, FIFO or socket: " + name;
  }
}

// The library's description of its last error; it may have none.
std::string errorText(archive* handle) {
  const char* text = archive_error_string(handle);
  return text ? text : "unknown error";
}

unpackResult refuse(const std::filesystem::path& staging, std::string why) {
  std::error_code ignored;
  std::filesystem::remove_all(staging, ignored);
  return {false, std::move(why)};
}

}  // namespace

unpackResult unpackUpdateArchive(const std::filesystem::path& archivePath, const std::filesystem::path& staging,
                                 const unpackLimits& limits, const std::atomic<bool>* cancel) {
  auto cancelled = [cancel] { return cancel && cancel->load(); };
  std::error_code error;
  if (std::filesystem::exists(staging, error)) return {false, "the staging folder exists already"};
  if (!std::filesystem::create_directory(staging, error)) return {false, "cannot create the staging folder"};
  std::filesystem::permissions(staging, std::filesystem::perms::owner_all, error);
  // Entries are written below the staging folder's real path, so the library's refusal to
  // write through links never trips over a link higher up the application folder's path.
  const std::filesystem::path root = std::filesystem::canonical(staging, error);
  if (error) return refuse(staging, "cannot find the staging folder");

  std::unique_ptr<archive, readerFree> reader(archive_read_new());
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_filter_xz(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK)
    return refuse(staging, std::string("not a tar archive: ") + errorText(reader.get()));

  std::unique_ptr<archive, writerFree> writer(archive_write_disk_new());
  // The library's own guards as well as the checks above: no "..", no permissions kept but never owners, ACLs or attributes.
  // writing through links; permissions kept but never owners, ACLs or attributes. (Absolute
  // paths are refused above: the names handed to the library are the staging folder's.)
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_NO_OVERWRITE);

  uint32_t entries = 0;
  uintmax_t written = 0;
  archive_entry* entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return refuse(staging, std::string("damaged archive: ") + errorText(reader.get()));
    if (++entries > limits.entries) return refuse(staging, "too many entries");
    if (cancelled()) return refuse(staging, "cancelled");
    const std::string refusal = entryRefusal(entry);
    if (!refusal.empty()) return refuse(staging, "the archive holds " + refusal);
    const std::string inside = (root / archive_entry_pathname(entry)).string();
    archive_entry_set_pathname(entry, inside.c_str());
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
      return refuse(staging, std::string("cannot unpack: ") + errorText(writer.get()));
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
      const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (read == ARCHIVE_EOF) break;
      if (cancelled()) return refuse(staging, "cancelled");
      if (read != ARCHIVE_OK) return refuse(staging, std::string("damaged archive: ") + errorText(reader.get()));
      // Counted as written, not as the headers claim, so a sparse or lying entry still stops.
      written += size;
      if (written > limits.totalBytes || static_cast<uintmax_t>(offset) + size > limits.totalBytes) return refuse(staging, "the archive expands beyond its limit");
      if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
        return refuse(staging, std::string("cannot write: ") + errorText(writer.get()));
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
      return refuse(staging, std::string("cannot write: ") + errorText(writer.get()));
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK)
    return refuse(staging, std::string("cannot write: ") + errorText(writer.get()));
  return {true, ""};
}

}  // namespace pendrel
