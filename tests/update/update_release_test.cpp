// The release script's output, read by the updater, and the whole road of one update: a
// running copy of the probe program finds the release made by the script, installs it over
// itself and restarts into the new version with the same arguments.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "update/minisign_verify.h"
#include "update/update_archive.h"
#include "update_test_support.h"

namespace zelnar::update {
namespace {

using Json = nlohmann::json;

// These paths come from macros set by the build.
const std::string kPublish = PUBLISH_SCRIPT;
const std::string kProbeV1 = PROBE_V1;
const std::string kProbeV2 = PROBE_V2;

// One release as the script wrote it: the parsed latest.json, the archive's file name, and the
// archive's bytes.
struct Published {
  Json manifest;
  std::string archive_name;
  std::string archive;
};

// The key paths reach the script through environment variables. extra_arguments is appended
// unquoted, so "--legacy" arrives as a flag and "" adds nothing. A nonzero exit throws from
// run_command.
Published publish(const testing::MinisignKey& key, const std::string& out,
                  const std::string& base_url, const std::string& extra_arguments = "") {
  testing::run_command("ZELNAR_MINISIGN_KEY='" + key.secret_key_file +
                       "' ZELNAR_MINISIGN_PUBKEY='" + key.public_key_file + "' '" + kPublish +
                       "' --version 2.0.0 --binary '" + kProbeV2 + "' --base-url '" + base_url +
                       "' --out '" + out + "' --notes 'Faster receipts' " + extra_arguments +
                       " >/dev/null");
  Published release;
  release.manifest = Json::parse(testing::read_file(out + "/latest.json"));
  // The name is fixed by the "--version 2.0.0" passed above and this platform. If the script wrote
  // any other name, read_file throws.
  release.archive_name = "zelnar-pro-2.0.0-linux-x86_64.tar.gz";
  release.archive = testing::read_file(out + "/" + release.archive_name);
  return release;
}

TEST(ReleaseScript, ManifestAndArchiveAreWhatTheUpdaterReads) {
  testing::TempDir dir;
  testing::MinisignKey key = testing::make_minisign_key(dir.path(), "release");
  // The first pass uses the default hashed signature and the second uses --legacy. Each pass has
  // its own output folder, "out" and "out--legacy".
  for (const char* extra : {"", "--legacy"}) {
    const std::string out = dir.file(std::string("out") + extra);
    Published release = publish(key, out, "https://downloads.example/downloads/", extra);
    const Json& m = release.manifest;
    EXPECT_EQ(m["version"], "2.0.0");
    EXPECT_EQ(m["notes"], "Faster receipts");
    // pub_date must be UTC to the second with a trailing Z, for example 2000-01-01T00:00:00Z.
    EXPECT_TRUE(std::regex_match(m["pub_date"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    const Json& entry = m["platforms"]["linux-x86_64"];
    // The base URL already ends in "/", so the archive name is appended without adding another
    // slash.
    EXPECT_EQ(entry["url"], "https://downloads.example/downloads/" + release.archive_name);
    const std::string signature = entry["signature"];
    // The manifest carries the signature file as Base64, not the raw text, whose first line starts
    // with "untrusted comment".
    EXPECT_EQ(signature.find("untrusted comment"), std::string::npos) << "expected Base64";
    EXPECT_NO_THROW(verify_minisign(read_public_key(key.setting()), signature, release.archive))
        << extra;
    EXPECT_EQ(read_executable_from_archive(release.archive), testing::read_file(kProbeV2));
  }
}

// Each command lacks or breaks exactly one input. In order: the secret-key variable is unset, the
// version has two parts, the binary is missing, --version is absent, and the key file does not
// exist.
TEST(ReleaseScript, RefusesIncompleteInputAndWritesNothing) {
  testing::TempDir dir;
  testing::MinisignKey key = testing::make_minisign_key(dir.path(), "release");
  const std::string good =
      " --binary '" + kProbeV2 + "' --base-url https://d/ --out '" + dir.file("out") + "'";
  const std::string with_key = "ZELNAR_MINISIGN_KEY='" + key.secret_key_file + "' ";
  const std::string cases[] = {
      "env -u ZELNAR_MINISIGN_KEY '" + kPublish + "' --version 2.0.0" + good,
      with_key + "'" + kPublish + "' --version 2.0" + good,
      with_key + "'" + kPublish + "' --version 2.0.0 --binary /no/such --base-url x --out '" +
          dir.file("out") + "'",
      with_key + "'" + kPublish + "'" + good,
      "ZELNAR_MINISIGN_KEY=/no/such.key '" + kPublish + "' --version 2.0.0" + good,
  };
  for (const std::string& command : cases) {
    EXPECT_NE(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    // This is checked after every command, so output written by any earlier case would also fail
    // the later ones.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/latest.json"))) << command;
  }
}

// Polls every 50 ms without blocking. Past the deadline the child is killed and reaped, so no
// zombie is left. Both a timeout and a death by signal return -1.
int wait_for_exit(pid_t pid, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UpdateRestart, RunningProgramInstallsTheReleaseAndRestartsIntoIt) {
  testing::TempDir dir;
  testing::TlsFiles tls = testing::make_test_tls(dir.path());
  testing::MinisignKey key = testing::make_minisign_key(dir.path(), "release");
  testing::HttpsTestServer server(tls);
  // The base URL points at the test server, so the manifest's archive URL is served by the routes
  // set just below.
  Published release = publish(key, dir.file("release"), server.url("/downloads"));
  server.serve("/downloads/latest.json", 200, release.manifest.dump());
  server.serve("/downloads/" + release.archive_name, 200, release.archive);

  std::filesystem::create_directories(dir.file("app"));
  const std::string installed = dir.file("app/zelnar-pro");
  // A copy is installed so the update overwrites it and not the build's probe binary.
  std::filesystem::copy_file(kProbeV1, installed);
  const std::string log = dir.file("probe.log");
  const std::string notes = dir.file("notifications.log");
  const std::vector<std::string> args = {installed, log, notes, "--data-dir", dir.file("data")};

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The variables are set only in the child, which leaves the test process's environment
  // unchanged. The settings file named does not exist.
  if (pid == 0) {
    ::setenv("ZELNAR_SETTINGS_FILE", dir.file("no-settings.json").c_str(), 1);
    ::setenv("ZELNAR_UPDATE_ENDPOINT", server.url("/downloads/latest.json").c_str(), 1);
    ::setenv("ZELNAR_UPDATE_PUBLIC_KEY", key.setting().c_str(), 1);
    ::setenv("ZELNAR_UPDATE_CA_FILE", tls.ca_certificate.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(installed.c_str(), argv.data());
    ::_exit(127);
  }
  // The restart replaces the process image, so the pid waited on covers both versions.
  ASSERT_EQ(wait_for_exit(pid, std::chrono::seconds(60)), 0);

  // The same process ran version 1, then version 2 with the same arguments, none of
  // version 1's open descriptors and none of what version 1 put in its own environment;
  // version 2 finds nothing newer and ends.
  const std::string same_args = "args=" + log + " " + notes + " --data-dir " + dir.file("data");
  std::vector<std::string> lines;
  std::istringstream in(testing::read_file(log));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Version 1 writes three lines and then restarts instead of returning, so it never logs an
  // outcome. Version 2 writes four lines, the last being its outcome.
  ASSERT_EQ(lines.size(), 7u) << testing::read_file(log);
  EXPECT_EQ(lines[0], "version=1.0.0 " + same_args);
  // Only the prefix is checked, because version 1's count depends on what the test runner left
  // open.
  EXPECT_EQ(lines[1].substr(0, 12), "descriptors=");
  EXPECT_EQ(lines[2], "own=none");
  EXPECT_EQ(lines[3], "version=2.0.0 " + same_args);
  // Zero, even though version 1 opened /dev/null without close-on-exec just before its check.
  EXPECT_EQ(lines[4], "descriptors=0");
  EXPECT_EQ(lines[5], "own=none");
  EXPECT_EQ(lines[6].substr(0, 20), "outcome=1 no update:") << lines[6];
  EXPECT_EQ(testing::read_file(notes),
            "Zelnar PRO updated|Updated to version 2.0.0 -- restarting to apply it.\n");
  EXPECT_EQ(testing::read_file(installed), testing::read_file(kProbeV2));
  // The manifest is fetched once by each version, and the archive only by version 1.
  EXPECT_EQ(server.hits("/downloads/latest.json"), 2);
  EXPECT_EQ(server.hits("/downloads/" + release.archive_name), 1);
}

}  // namespace
}  // namespace zelnar::update
