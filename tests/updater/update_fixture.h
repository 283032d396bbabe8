/*
 * Gives the updater's tests real files to work on. A test owns a folder that goes away with it,
 * describes archive members as plain structs and has them written in list order to a tar file
 * inside that folder. Paths, link targets and mode bits go into the archive as given, so a hostile
 * archive is as easy to build as a proper one. Afterwards the test reads files back, or compares
 * two maps of the tree taken before and after the step under test.
 */
#pragma once
// Temporary folders, tar archives written with libarchive, and snapshots of a folder tree,
// for the updater's tests.

#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pendrel::updatetest {

namespace fs = std::filesystem;

struct temporaryFolder {
  temporaryFolder() {
    char pattern[] = "/tmp/pendrel-updater-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a literal.
    path = mkdtemp(pattern);
  }
  ~temporaryFolder() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// One member of a test archive.
struct member {
  std::string path;
  mode_t type = AE_IFREG;
  mode_t permissions = 0755;
  std::string contents;  // a regular file's bytes
  std::string link;      // a symbolic or hard link's target
  uint64_t zeros = 0;    // extra zero bytes after contents, for archives that expand a lot
};

enum class compression { gzip, xz, none };

inline void writeArchive(const fs::path& file, const std::vector<member>& members, compression how = compression::gzip) {
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  if (how == compression::gzip) archive_write_add_filter_gzip(writer);
  if (how == compression::xz) archive_write_add_filter_xz(writer);
  archive_write_open_filename(writer, file.c_str());
  for (const member& m : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, m.path.c_str());
    archive_entry_set_filetype(entry, m.type);
    archive_entry_set_perm(entry, m.permissions);
    if (m.type == AE_IFLNK) archive_entry_set_symlink(entry, m.link.c_str());
    // libarchive describes a hard link as a regular file entry with a link target, so there is no
    // type of its own to test for.
    if (!m.link.empty() && m.type == AE_IFREG) archive_entry_set_hardlink(entry, m.link.c_str());
    if (m.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
    // The tar header comes before the data, so the full size must be known here. Empty contents
    // with 8 MiB of zeros give 8388608; links, folders and devices carry no data and get 0.
    const uint64_t size = m.type == AE_IFREG && m.link.empty() ? m.contents.size() + m.zeros : 0;
    archive_entry_set_size(entry, static_cast<la_int64_t>(size));
    archive_write_header(writer, entry);
    if (size) {
      archive_write_data(writer, m.contents.data(), m.contents.size());
      // The zeros go out in 64 KiB pieces, the last one shorter if need be, so a large member
      // needs little memory: 8 MiB takes 128 rounds.
      const std::vector<char> block(64 * 1024, 0);
      for (uint64_t left = m.zeros; left > 0;) {
        const size_t piece = left < block.size() ? left : block.size();
        archive_write_data(writer, block.data(), piece);
        left -= piece;
      }
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

// Every path under folder with its kind and size, to show that nothing changed.
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> seen;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::none, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    // symlink_status looks at the link itself; status would report the kind of its target.
    const auto status = it->symlink_status();
    std::string kind = fs::is_symlink(status) ? "link" : fs::is_directory(status) ? "dir" : "file";
    if (kind == "file") kind += " " + std::to_string(it->file_size(error));
    seen[fs::relative(it->path(), folder).string()] = kind;
  }
  return seen;
}

// Reads in binary and appends by count, so zero bytes survive. A file that can't be opened gives
// an empty string.
inline std::string readText(const fs::path& file) {
  std::string text;
  if (FILE* stream = std::fopen(file.c_str(), "rb")) {
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, got);
    std::fclose(stream);
  }
  return text;
}

}  // namespace pendrel::updatetest
