/*
 * Pulls one file out of a gzip-compressed tar held in memory, using libarchive.
 * read_executable_from_archive opens a reader over the bytes and walks the entry headers in order.
 * It skips the data of each entry that does not match and hands the first matching regular file to
 * read_entry_data, which copies it in 64 KiB chunks under a size cap. Each libarchive failure
 * becomes an UpdateError carrying the library's message, and ArchivePtr frees the reader on every
 * exit, throws included.
 */
#include "update/update_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "update/update_error.h"

namespace zelnar::update {

namespace {

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

UpdateError archive_failure(archive* reader) {
  // archive_error_string can be null when the library recorded no message, so the text falls back
  // to "unreadable".
  const char* message = archive_error_string(reader);
  return UpdateError(std::string("update archive: ") + (message ? message : "unreadable"));
}

std::string entry_name(archive_entry* entry) {
  const char* path = archive_entry_pathname(entry);
  std::string name = path ? path : "";
  while (name.rfind("./", 0) == 0) name.erase(0, 2);
  return name;
}

std::string read_entry_data(archive* reader, archive_entry* entry, std::size_t max_bytes) {
  // The declared size lets an oversized entry be refused before any data is read; the loop still
  // checks as bytes arrive, because a header need not carry a size.
  if (archive_entry_size_is_set(entry) &&
      static_cast<std::size_t>(archive_entry_size(entry)) > max_bytes) {
    throw UpdateError("executable in the update archive is too large");
  }
  std::string data;
  char buffer[64 * 1024];
  for (;;) {
    la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
    if (n < 0) throw archive_failure(reader);
    if (n == 0) return data;
    // Checked before appending, so data never grows past max_bytes: with a cap of 100 and 90 bytes
    // held, a 20-byte chunk throws.
    if (data.size() + static_cast<std::size_t>(n) > max_bytes) {
      throw UpdateError("executable in the update archive is too large");
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string read_executable_from_archive(std::string_view bytes, const std::string& name,
                                         std::size_t max_bytes) {
  ArchivePtr reader(archive_read_new(), archive_read_free);
  if (!reader) throw UpdateError("could not open the update archive");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    throw archive_failure(reader.get());
  }
  archive_entry* entry = nullptr;
  for (;;) {
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // ARCHIVE_OK and ARCHIVE_WARN let the walk go on; only statuses below ARCHIVE_WARN abort it.
    if (status < ARCHIVE_WARN) {
      throw archive_failure(reader.get());
    }
    // Hard links and symbolic links carry no contents of their own; only a plain file counts.
    if (entry_name(entry) == name && archive_entry_filetype(entry) == AE_IFREG &&
        archive_entry_hardlink(entry) == nullptr) {
      return read_entry_data(reader.get(), entry, max_bytes);
    }
    // Discards this entry's unread data so the next header call starts at the following entry.
    archive_read_data_skip(reader.get());
  }
  // Reached only at end of archive with no match, which includes an empty archive.
  throw UpdateError("update archive holds no " + name);
}

}  // namespace zelnar::update
