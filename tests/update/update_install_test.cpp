// Reading the new executable out of the update archive, and putting it in place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "update/executable_install.h"
#include "update/update_archive.h"
#include "update/update_error.h"
#include "update_test_support.h"

namespace zelnar::update {
namespace {

// Both calls pass only the archive, so the executable name and the size limit come from the
// function's default arguments. The first archive also holds an unrelated README, which must be
// skipped.
TEST(UpdateArchive, FindsTheExecutableAtTheTopLevel) {
  testing::TempDir dir;
  const std::string archive = testing::make_tar_gz(
      dir.path(), {{"README", "notes"}, {"zelnar-pro", "#!/bin/sh\necho 2.0.0\n"}});
  EXPECT_EQ(read_executable_from_archive(archive), "#!/bin/sh\necho 2.0.0\n");

  // tar run on "." stores "./zelnar-pro".
  testing::write_file(dir.file("zelnar-pro"), "dot form");
  // Running tar with -C and the member "./zelnar-pro" stores the name with a leading "./". The
  // reader must still match this entry as the top-level executable.
  testing::run_command("tar -czf '" + dir.file("dot.tar.gz") + "' -C '" + dir.path() +
                       "' ./zelnar-pro");
  EXPECT_EQ(read_executable_from_archive(testing::read_file(dir.file("dot.tar.gz"))), "dot form");
}

TEST(UpdateArchive, RejectsArchivesWithoutAUsableExecutable) {
  testing::TempDir dir;
  const std::string good = testing::make_tar_gz(dir.path(), {{"zelnar-pro", "0123456789"}});
  // tar is run from inside "nested" with the member "bin". The executable is therefore stored as
  // bin/zelnar-pro, one folder deep, and never at the top level.
  std::filesystem::create_directories(dir.file("nested/bin"));
  testing::write_file(dir.file("nested/bin/zelnar-pro"), "deep");
  testing::run_command("tar -czf '" + dir.file("nested.tar.gz") + "' -C '" + dir.file("nested") +
                       "' bin");
  std::filesystem::create_directories(dir.file("link"));
  // By default tar stores a symbolic link as a link entry rather than the file it points to. The
  // member has the right name but is not a regular file.
  std::filesystem::create_symlink("/bin/sh", dir.file("link/zelnar-pro"));
  testing::run_command("tar -czf '" + dir.file("link.tar.gz") + "' -C '" + dir.file("link") +
                       "' zelnar-pro");
  struct Case {
    const char* name;
    std::string archive;
    std::size_t max_bytes;
  };
  // The 1 << 20 limit (1 MiB) is far above every payload here, so only the named defect can cause
  // the throw. The one exception is the size case, where "good" holds 10 bytes ("0123456789")
  // against a limit of 5.
  const Case cases[] = {
      {"not an archive", "plain text, not gzip", 1 << 20},
      {"truncated", good.substr(0, good.size() / 2), 1 << 20},
      {"other file only", testing::make_tar_gz(dir.path(), {{"zelnar", "x"}}), 1 << 20},
      {"only in a folder", testing::read_file(dir.file("nested.tar.gz")), 1 << 20},
      {"symbolic link", testing::read_file(dir.file("link.tar.gz")), 1 << 20},
      {"over the size limit", good, 5},
      {"empty", "", 1 << 20},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(read_executable_from_archive(c.archive, kExecutableName, c.max_bytes), UpdateError)
        << c.name;
  }
}

TEST(ExecutableInstall, ReplacesTheFileExecutableAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  const std::string target = dir.file("zelnar-pro");
  testing::write_file(target, "old program");
  ::chmod(target.c_str(), 0700);
  // A process running the old file keeps its own copy: the rename swaps the directory entry.
  const std::string held = dir.file("held");
  // The hard link shares the old file's inode. If "held" still reads the old text afterwards, the
  // target was given a new inode by a rename rather than being overwritten in place.
  ASSERT_EQ(::link(target.c_str(), held.c_str()), 0);

  replace_executable(target, "new program");

  EXPECT_EQ(testing::read_file(target), "new program");
  EXPECT_EQ(testing::read_file(held), "old program");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The old file was 0700. Seeing 0755 shows the mode is set on the new file, not carried over
  // from the one it replaces.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  // Exactly two entries, the target and "held". A leftover temporary file would make three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator{}),
            2);
}

TEST(ExecutableInstall, FailureLeavesTheTargetAlone) {
  testing::TempDir dir;
  const std::string target = dir.file("zelnar-pro");
  testing::write_file(target, "old program");
  // A directory in the way of the rename: the new file is written, the rename fails.
  const std::string blocked = dir.file("blocked");
  // The directory has a child, so it is not empty. Renaming a regular file onto it fails after the
  // new file has already been written beside it.
  std::filesystem::create_directories(blocked + "/child");
  EXPECT_THROW(replace_executable(blocked, "new program"), UpdateError);
  // The parent folder does not exist, so even writing the new file fails.
  EXPECT_THROW(replace_executable(dir.file("missing-dir/zelnar-pro"), "new"), UpdateError);
  EXPECT_EQ(testing::read_file(target), "old program");
  // Two entries, the target and "blocked": the temporary file from the failed rename must have
  // been removed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator{}),
            2);
}

}  // namespace
}  // namespace zelnar::update
