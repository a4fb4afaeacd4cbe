/*
 * Checks the XDG autostart helpers: where the entry file lives, when an entry counts as enabled,
 * and that write_autostart_entry replaces an entry. Each test runs with XDG_CONFIG_HOME set to its
 * own new temporary directory, so autostart_entry_path resolves inside it, and TearDown removes
 * the variable and everything written.
 */
#include "platform/linux/xdg_autostart.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zelnar::platform {
namespace {

class XdgAutostart : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six X's in place, which is why this is a writable array and not a
    // literal.
    char pattern[] = "/tmp/zelnar-autostart-XXXXXX";
    dir_ = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(dir_);
  }
  void write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // test reads it.
    std::ofstream(path) << text;
  }
  std::string dir_;
};

TEST_F(XdgAutostart, PathFollowsXdgConfigHomeThenHome) {
  EXPECT_EQ(autostart_entry_path("tz.zelnar.pro"), dir_ + "/autostart/tz.zelnar.pro.desktop");
  // A relative XDG_CONFIG_HOME is not used; the path falls back to HOME plus ".config".
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  const std::string home = std::getenv("HOME");
  EXPECT_EQ(autostart_entry_path("tz.zelnar.pro"),
            home + "/.config/autostart/tz.zelnar.pro.desktop");
}

TEST_F(XdgAutostart, EntriesSwitchedOffByTheDesktopCountAsDisabled) {
  struct Case {
    const char* text;  // nullptr: no entry at all
    bool enabled;
  };
  const std::string head = "[Desktop Entry]\nType=Application\nName=Zelnar PRO\nExec=/opt/z\n";
  // A missing file counts as disabled and an entry with no switch as enabled; Hidden=true or
  // X-GNOME-Autostart-enabled=false each disables it, the latter even beside Hidden=false.
  const Case cases[] = {
      {nullptr, false},
      {"", true},
      {"Hidden=true\n", false},
      {"Hidden=false\n", true},
      {"X-GNOME-Autostart-enabled=false\n", false},
      {"X-GNOME-Autostart-enabled=true\n", true},
      {"Hidden=false\nX-GNOME-Autostart-enabled=false\n", false},
  };
  const std::string path = autostart_entry_path("tz.zelnar.pro");
  for (const Case& c : cases) {
    // Clears the previous case's file; removing a file that is not there is not an error.
    std::filesystem::remove(path);
    if (c.text) write(path, head + c.text);
    EXPECT_EQ(autostart_entry_enabled(path), c.enabled) << (c.text ? c.text : "(missing)");
  }
}

TEST_F(XdgAutostart, UnreadableEntryIsAnError) {
  const std::string path = autostart_entry_path("tz.zelnar.pro");
  write(path, "this is not a desktop entry\n");
  // Text with no group header cannot be read as a key file, and that is thrown rather than
  // reported as disabled.
  EXPECT_THROW(autostart_entry_enabled(path), std::runtime_error);
}

TEST_F(XdgAutostart, RewritingASwitchedOffEntryEnablesItWithTheQuotedProgram) {
  const std::string path = autostart_entry_path("tz.zelnar.pro");
  write(path, "[Desktop Entry]\nType=Application\nName=Old\nExec=/old\nHidden=true\n");
  // The program path holds a space, so Exec is expected in single quotes to stay one argument.
  write_autostart_entry(path, "Zelnar PRO", "/opt/Zelnar PRO/zelnar-pro");
  EXPECT_TRUE(autostart_entry_enabled(path));

  GKeyFile* file = g_key_file_new();
  // GLib's key-file parser reads the written file back, giving the values as any desktop-entry
  // reader would see them.
  ASSERT_TRUE(g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  gchar* name = g_key_file_get_string(file, "Desktop Entry", "Name", nullptr);
  EXPECT_STREQ(exec, "'/opt/Zelnar PRO/zelnar-pro'");
  EXPECT_STREQ(name, "Zelnar PRO");
  g_free(exec);
  g_free(name);
  g_key_file_free(file);
}

}  // namespace
}  // namespace zelnar::platform
