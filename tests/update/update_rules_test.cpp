// The rules a check applies before any download: version order, the endpoint address and the
// choice of this platform's entry in the manifest.
#include <gtest/gtest.h>

#include "update/endpoint.h"
#include "update/release_manifest.h"
#include "update/update_error.h"
#include "update/version_order.h"

namespace zelnar::update {
namespace {

// Each row asks whether "offered" is newer than "current". Any text that is not a full three-part
// version counts as not newer, on either side.
TEST(VersionOrder, OnlyStrictlyNewerVersionsCount) {
  struct Case {
    const char* offered;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"1.0.1", "1.0.0", true},
      {"1.10.0", "1.9.9", true},  // numeric, not text order
      {"2.0.0", "1.99.99", true},
      {"v1.2.0", "1.1.0", true},
      {"1.0.0", "1.0.0", false},
      {"1.0.0+build.7", "1.0.0", false},  // build metadata never counts
      {"0.9.9", "1.0.0", false},          // no downgrade
      {"1.0.0", "1.0.0-rc.1", true},      // a release follows its pre-releases
      {"1.0.0-rc.1", "1.0.0", false},
      {"1.0.0-rc.10", "1.0.0-rc.2", true},
      {"1.0.0-rc.1", "1.0.0-beta", true},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},  // alphanumeric after numeric
      {"1.0.0-alpha.1", "1.0.0-alpha", true},       // more identifiers sort later
      {"1.1", "1.0.0", false},                      // not a semantic version
      {"1.1.x", "1.0.0", false},
      {"", "1.0.0", false},
      {"1.0.0-", "0.1.0", false},
      {"2.0.0", "garbage", false},
  };
  for (const Case& c : cases) {
    // On failure the two versions are printed, so the failing row can be identified.
    EXPECT_EQ(is_newer_version(c.offered, c.current), c.newer) << c.offered << " vs " << c.current;
  }
}

// Placeholders are double-braced names, either literal or percent-encoded in either hex case
// ("%7B" or "%7b"). Unknown names and single braces are left untouched.
TEST(Endpoint, PlaceholdersAreFilledPlainOrPercentEncoded) {
  const PlatformInfo linux_x64{"linux", "x86_64", "tar"};
  struct Case {
    const char* endpoint;
    const char* expanded;
  };
  const Case cases[] = {
      {"https://d.example/downloads/latest.json", "https://d.example/downloads/latest.json"},
      {"https://d.example/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}",
       "https://d.example/linux/x86_64/1.2.3?k=tar"},
      {"https://d.example/%7B%7Btarget%7D%7D-%7b%7barch%7d%7d/%7B%7Bcurrent_version%7D%7D",
       "https://d.example/linux-x86_64/1.2.3"},
      {"https://d.example/{{unknown}}/{target}", "https://d.example/{{unknown}}/{target}"},
  };
  for (const Case& c : cases) {
    // Every case uses version 1.2.3 on linux/x86_64/tar. For example, "{{target}}/{{arch}}"
    // becomes "linux/x86_64" and "{{bundle_type}}" becomes "tar".
    EXPECT_EQ(expand_endpoint(c.endpoint, "1.2.3", linux_x64), c.expanded) << c.endpoint;
  }
}

TEST(Endpoint, OnlyHttpsAddressesAreAccepted) {
  EXPECT_TRUE(is_https_address("https://d.example/latest.json"));
  EXPECT_TRUE(is_https_address("HTTPS://d.example/latest.json"));
  for (const char* address : {"http://d.example/latest.json", "file:///etc/passwd", "https://",
                              "https:///latest.json", "d.example/latest.json", ""}) {
    EXPECT_FALSE(is_https_address(address)) << address;
  }
}

// The platforms key is target-arch, here "linux-x86_64". The darwin-aarch64 entry is ignored.
TEST(ReleaseManifest, PicksThisPlatformsEntry) {
  const PlatformInfo linux_x64{"linux", "x86_64", "tar"};
  const std::string manifest = R"({"version":"2.0.0","notes":"n","platforms":{
      "darwin-aarch64":{"url":"https://d/mac.tar.gz","signature":"sig-mac"},
      "linux-x86_64":{"url":"https://d/linux.tar.gz","signature":"sig-linux"}}})";
  OfferedRelease release = read_release_manifest(manifest, linux_x64);
  EXPECT_EQ(release.version, "2.0.0");
  EXPECT_EQ(release.url, "https://d/linux.tar.gz");
  EXPECT_EQ(release.signature, "sig-linux");

  // The entry with the package kind wins over the plain one.
  const std::string both = R"({"version":"2.0.0","platforms":{
      "linux-x86_64":{"url":"https://d/plain","signature":"s1"},
      "linux-x86_64-tar":{"url":"https://d/tar","signature":"s2"}}})";
  // "linux-x86_64-tar" (target-arch-bundle type) is chosen although "linux-x86_64" is also
  // present.
  EXPECT_EQ(read_release_manifest(both, linux_x64).url, "https://d/tar");
}

// Each manifest fails one rule. In order: not JSON, not an object, no version, a version that is
// not a string, no platforms, no entry for this platform, no url, no signature, and an empty
// signature.
TEST(ReleaseManifest, UnusableManifestsAreRejected) {
  const PlatformInfo linux_x64{"linux", "x86_64", "tar"};
  const char* manifests[] = {
      "not json",
      R"(["2.0.0"])",
      R"({"platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
      R"({"version":2,"platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
      R"({"version":"2.0.0"})",
      R"({"version":"2.0.0","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})",
      R"({"version":"2.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
      R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"u"}}})",
      R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"u","signature":""}}})",
  };
  for (const char* manifest : manifests) {
    EXPECT_THROW(read_release_manifest(manifest, linux_x64), UpdateError) << manifest;
  }
}

}  // namespace
}  // namespace zelnar::update
