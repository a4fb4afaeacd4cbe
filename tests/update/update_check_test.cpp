// Whole checks against a local HTTPS server trusted only through "update_ca_file", with a
// fake notifier and restart: what is fetched, what is installed, what the user is told.
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "update/update_schedule.h"
#include "update_test_support.h"

namespace zelnar::update {
namespace {

using Json = nlohmann::json;
using testing::HttpsTestServer;

constexpr const char* kManifestPath = "/downloads/latest.json";
constexpr const char* kArchivePath = "/downloads/zelnar-pro-2.0.0.tar.gz";
// The old and new programs are tiny shell scripts, so a test can tell by content which one sits at
// the target path.
constexpr const char* kNewProgram = "#!/bin/sh\necho zelnar-pro 2.0.0\n";
constexpr const char* kOldProgram = "#!/bin/sh\necho zelnar-pro 1.0.0\n";

// Captures what the check asked the hooks to do, in call order: notifications as title and body,
// pauses, and restarts as program plus arguments.
struct Recorded {
  std::vector<std::pair<std::string, std::string>> notes;
  std::vector<std::chrono::milliseconds> waits;
  std::vector<std::pair<std::string, std::vector<std::string>>> restarts;
};

class UpdateCheck : public ::testing::Test {
 public:
  // The TLS files, both signing keys and the release archive are built once per suite. The archive
  // is also written to disk so sign covers exactly the bytes the server hands out.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    tls_ = new testing::TlsFiles(testing::make_test_tls(dir_->path()));
    key_ = new testing::MinisignKey(testing::make_minisign_key(dir_->path(), "release"));
    other_key_ = new testing::MinisignKey(testing::make_minisign_key(dir_->path(), "other"));
    archive_ = new std::string(testing::make_tar_gz(dir_->path(), {{"zelnar-pro", kNewProgram}}));
    testing::write_file(dir_->file("release.tar.gz"), *archive_);
  }
  static void TearDownTestSuite() {
    delete archive_;
    delete other_key_;
    delete key_;
    delete tls_;
    delete dir_;
  }

  // Runs before each test and again at the start of each case in the loops below. It sets up a
  // fresh server, puts the old program back at the target, and points the settings at the
  // manifest, the release key and the test CA.
  void SetUp() override {
    recorded_ = {};
    server_ = std::make_unique<HttpsTestServer>(*tls_);
    target_ = work_.file("zelnar-pro");
    testing::write_file(target_, kOldProgram);
    settings_ = {server_->url(kManifestPath), key_->setting(), tls_->ca_certificate};
  }

  static std::string sign(const testing::MinisignKey& key, bool legacy) {
    return testing::minisign_sign(key, dir_->file("release.tar.gz"), legacy);
  }

  // Builds a manifest offering the given version, with one linux-x86_64 entry whose url points at
  // this server's archive path.
  Json manifest(const std::string& version, const std::string& signature) const {
    return {{"version", version},
            {"notes", "Faster receipts"},
            {"pub_date", "2026-12-01T08:00:00Z"},
            {"platforms",
             {{"linux-x86_64", {{"url", server_->url(kArchivePath)}, {"signature", signature}}}}}};
  }

  // Serves the manifest and the genuine archive. Cases that need a different archive or status
  // serve over it afterwards.
  void offer(const Json& manifest_json) {
    server_->serve(kManifestPath, 200, manifest_json.dump());
    server_->serve(kArchivePath, 200, *archive_);
  }

  // Runs one check as version 1.0.0 on linux x86_64 with the tar format, recording each notify,
  // wait and restart instead of performing them.
  CheckResult check() {
    UpdateHooks hooks;
    hooks.current_version = "1.0.0";
    hooks.platform = {"linux", "x86_64", "tar"};
    hooks.executable_path = target_;
    hooks.argv = {target_, "--data-dir", "/tmp/somewhere"};
    hooks.notify = [this](const std::string& t, const std::string& b) {
      recorded_.notes.emplace_back(t, b);
    };
    hooks.wait = [this](std::chrono::milliseconds pause) { recorded_.waits.push_back(pause); };
    hooks.restart = [this](const std::string& exe, const std::vector<std::string>& argv) {
      recorded_.restarts.emplace_back(exe, argv);
    };
    return check_for_update(settings_, hooks);
  }

  void expect_nothing_installed(const std::string& name) {
    EXPECT_EQ(testing::read_file(target_), kOldProgram) << name;
    EXPECT_TRUE(recorded_.notes.empty()) << name;
    EXPECT_TRUE(recorded_.waits.empty()) << name;
    EXPECT_TRUE(recorded_.restarts.empty()) << name;
  }

  static testing::TempDir* dir_;
  static testing::TlsFiles* tls_;
  static testing::MinisignKey* key_;
  static testing::MinisignKey* other_key_;
  static std::string* archive_;

  testing::TempDir work_;
  std::unique_ptr<HttpsTestServer> server_;
  std::string target_;
  UpdateSettings settings_;
  Recorded recorded_;
};

testing::TempDir* UpdateCheck::dir_ = nullptr;
testing::TlsFiles* UpdateCheck::tls_ = nullptr;
testing::MinisignKey* UpdateCheck::key_ = nullptr;
testing::MinisignKey* UpdateCheck::other_key_ = nullptr;
std::string* UpdateCheck::archive_ = nullptr;

// Every case ends without downloading the archive or touching the target. The outcome tells apart
// no update, failure and a disabled updater, and each detail text is matched by substring.
TEST_F(UpdateCheck, NoUpdateAndFailuresEndQuietlyWithoutDownloading) {
  struct Case {
    const char* name;
    std::function<void(UpdateCheck&)> arrange;
    CheckOutcome outcome;
    const char* detail;
  };
  const std::string signature = sign(*key_, false);
  const std::vector<Case> cases = {
      {"offline",
       [](UpdateCheck& t) {
         // Points the endpoint at a loopback port from closed_loopback_port, so the request itself
         // fails.
         t.settings_.endpoint =
             "https://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + kManifestPath;
       },
       CheckOutcome::kFailed, "request failed"},
      {"204 No Content", [](UpdateCheck& t) { t.server_->serve(kManifestPath, 204, ""); },
       CheckOutcome::kNoUpdate, "204"},
      {"same version", [&](UpdateCheck& t) { t.offer(t.manifest("1.0.0", signature)); },
       CheckOutcome::kNoUpdate, "offered 1.0.0"},
      {"older version", [&](UpdateCheck& t) { t.offer(t.manifest("0.9.5", signature)); },
       CheckOutcome::kNoUpdate, "offered 0.9.5"},
      {"no entry for this platform",
       [&](UpdateCheck& t) {
         Json m = t.manifest("2.0.0", signature);
         // Moves the only entry under another platform key, so linux-x86_64 finds none.
         m["platforms"] = {{"darwin-aarch64", m["platforms"]["linux-x86_64"]}};
         t.offer(m);
       },
       CheckOutcome::kFailed, "no entry for linux-x86_64"},
      {"missing url",
       [&](UpdateCheck& t) {
         Json m = t.manifest("2.0.0", signature);
         m["platforms"]["linux-x86_64"].erase("url");
         t.offer(m);
       },
       CheckOutcome::kFailed, "no url"},
      {"missing signature",
       [&](UpdateCheck& t) {
         Json m = t.manifest("2.0.0", signature);
         m["platforms"]["linux-x86_64"].erase("signature");
         t.offer(m);
       },
       CheckOutcome::kFailed, "no signature"},
      {"version not semantic", [&](UpdateCheck& t) { t.offer(t.manifest("latest", signature)); },
       CheckOutcome::kFailed, "not a semantic version"},
      {"error status", [](UpdateCheck& t) { t.server_->serve(kManifestPath, 500, "oops"); },
       CheckOutcome::kFailed, "status: 500"},
      {"manifest not JSON", [](UpdateCheck& t) { t.server_->serve(kManifestPath, 200, "<html>"); },
       CheckOutcome::kFailed, "not a JSON object"},
      {"server not trusted",
       [&](UpdateCheck& t) {
         t.offer(t.manifest("2.0.0", signature));
         // With no CA file the test server's certificate is not trusted, and the request fails.
         t.settings_.ca_file = "";
       },
       CheckOutcome::kFailed, "request failed"},
      {"plain http endpoint",
       [&](UpdateCheck& t) {
         t.offer(t.manifest("2.0.0", signature));
         // The http scheme is refused with its own detail, not as a request failure.
         t.settings_.endpoint = "http://127.0.0.1:1/downloads/latest.json";
       },
       CheckOutcome::kFailed, "not an https address"},
      {"updater off without a key",
       [&](UpdateCheck& t) {
         t.offer(t.manifest("2.0.0", signature));
         // An empty key turns the updater off. The outcome is disabled, and the empty expected
         // detail matches any text.
         t.settings_.public_key = "";
       },
       CheckOutcome::kDisabled, ""},
      {"public key unusable",
       [&](UpdateCheck& t) {
         t.offer(t.manifest("2.0.0", signature));
         t.settings_.public_key = "bm90IGEga2V5";
       },
       CheckOutcome::kFailed, "public key"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange(*this);
    CheckResult result = check();
    EXPECT_EQ(result.outcome, c.outcome) << c.name << ": " << result.detail;
    EXPECT_NE(result.detail.find(c.detail), std::string::npos) << c.name << ": " << result.detail;
    EXPECT_EQ(server_->hits(kArchivePath), 0) << c.name;
    expect_nothing_installed(c.name);
  }
}

// Here the manifest is valid and newer, so the archive is fetched exactly once. Even so, a bad
// signature, a swapped archive or an error status must leave the old program in place with nothing
// announced.
TEST_F(UpdateCheck, NewerVersionThatDoesNotVerifyIsNotInstalled) {
  struct Case {
    const char* name;
    std::function<std::string()> signature;
    std::function<void(UpdateCheck&)> arrange;
    const char* detail;
  };
  auto nothing = [](UpdateCheck&) {};
  const std::vector<Case> cases = {
      {"signed with another key", [] { return sign(*other_key_, false); }, nothing, "key id"},
      {"corrupted signature",
       [] {
         std::string s = sign(*key_, false);
         std::size_t line2 = s.find('\n') + 1;
         // Changes a character 30 positions into the signature line, to B if it was A and to A
         // otherwise, so the decoded signature always differs.
         s[line2 + 30] = s[line2 + 30] == 'A' ? 'B' : 'A';
         return s;
       },
       nothing, "does not verify"},
      {"altered trusted comment",
       [] {
         std::string s = sign(*key_, true);
         // Inserts x right after the 18 characters of a newline plus "trusted comment: ". This
         // changes the comment but not the signature line.
         return s.replace(s.find("\ntrusted comment: ") + 18, 0, "x");
       },
       nothing, "trusted comment signature"},
      {"archive swapped after signing", [] { return sign(*key_, false); },
       [](UpdateCheck& t) {
         // Serves a different archive after the manifest was signed for the genuine one.
         t.server_->serve(kArchivePath, 200,
                          testing::make_tar_gz(t.work_.path(), {{"zelnar-pro", "evil"}}));
       },
       "signature does not verify"},
      {"download error status", [] { return sign(*key_, false); },
       [](UpdateCheck& t) { t.server_->serve(kArchivePath, 404, "gone"); },
       "Download request failed with status: 404"},
  };
  for (const Case& c : cases) {
    SetUp();
    offer(manifest("2.0.0", c.signature()));
    c.arrange(*this);
    CheckResult result = check();
    EXPECT_EQ(result.outcome, CheckOutcome::kFailed) << c.name;
    EXPECT_NE(result.detail.find(c.detail), std::string::npos) << c.name << ": " << result.detail;
    EXPECT_EQ(server_->hits(kArchivePath), 1) << c.name;
    expect_nothing_installed(c.name);
  }
}

// Each algorithm, with the signature plain or Base64 encoded in the manifest, must replace the
// target, announce once, pause once for kRestartDelay and restart the same program with the same
// arguments.
TEST_F(UpdateCheck, SignedNewerVersionIsInstalledAnnouncedAndRestarted) {
  struct Case {
    const char* name;
    bool legacy;
    bool base64_signature;
  };
  const Case cases[] = {
      {"prehashed", false, false},
      {"prehashed, Base64 in the manifest", false, true},
      {"legacy", true, false},
      {"legacy, Base64 in the manifest", true, true},
  };
  for (const Case& c : cases) {
    SetUp();
    recorded_ = {};
    std::string signature = sign(*key_, c.legacy);
    offer(manifest("2.0.0", c.base64_signature ? testing::base64(signature) : signature));

    CheckResult result = check();

    EXPECT_EQ(result.outcome, CheckOutcome::kInstalled) << c.name << ": " << result.detail;
    // The archive must be requested with an octet-stream Accept header.
    EXPECT_EQ(server_->last_accept(kArchivePath), "application/octet-stream") << c.name;
    EXPECT_EQ(testing::read_file(target_), kNewProgram) << c.name;
    ASSERT_EQ(recorded_.notes.size(), 1u) << c.name;
    EXPECT_EQ(recorded_.notes[0].first, "Zelnar PRO updated");
    EXPECT_EQ(recorded_.notes[0].second, "Updated to version 2.0.0 -- restarting to apply it.");
    EXPECT_EQ(recorded_.waits, std::vector<std::chrono::milliseconds>{kRestartDelay});
    ASSERT_EQ(recorded_.restarts.size(), 1u) << c.name;
    EXPECT_EQ(recorded_.restarts[0].first, target_);
    // The restart reuses the arguments given in the hooks, data directory included.
    EXPECT_EQ(recorded_.restarts[0].second,
              (std::vector<std::string>{target_, "--data-dir", "/tmp/somewhere"}));
  }
}

// The schedule reads its settings from environment variables. With an empty key it must not fetch
// the manifest within half a second; once a key is set, it fetches it once.
TEST_F(UpdateCheck, ScheduleChecksAtOnceOnlyWhenAKeyIsSet) {
  server_->serve(kManifestPath, 204, "");  // never an update: this test program stays itself
  ::setenv("ZELNAR_SETTINGS_FILE", work_.file("no-settings.json").c_str(), 1);
  ::setenv("ZELNAR_UPDATE_ENDPOINT", settings_.endpoint.c_str(), 1);
  ::setenv("ZELNAR_UPDATE_CA_FILE", settings_.ca_file.c_str(), 1);
  ::setenv("ZELNAR_UPDATE_PUBLIC_KEY", "", 1);
  // ZELNAR_SETTINGS_FILE names a file this test never creates.
  start_update_schedule({"update_tests"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(server_->hits(kManifestPath), 0);

  ::setenv("ZELNAR_UPDATE_PUBLIC_KEY", settings_.public_key.c_str(), 1);
  start_update_schedule({"update_tests"});
  // Polls every 100 ms for up to 10 seconds for the first manifest request.
  for (int i = 0; i < 100 && server_->hits(kManifestPath) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Exactly one request arrives, and its 204 answer means nothing is installed.
  EXPECT_EQ(server_->hits(kManifestPath), 1);
}

}  // namespace
}  // namespace zelnar::update
