// The HTTP client's address rules and its missing-library path (requests
// against a server of the test's own are in the online services' tests).
#include "platform/core/os_http.h"

#include <gtest/gtest.h>

namespace tobra {
namespace {

TEST(HttpAddress, OnlyHttpAndHttpsWithAPlainHost) {
  struct Case {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host;
    // 0 and 65536 are refused as ports, the nearest values outside 1 to 65535.
    int32_t port;
  } cases[] = {
      {"http://example.org", true, "http", "example.org", 80},
      {"HTTPS://Example.ORG/base/", true, "https", "example.org", 443},
      {"http://127.0.0.1:8080/x?y", true, "http", "127.0.0.1", 8080},
      {"http://[::1]:81", true, "http", "[::1]", 81},
      {"ftp://example.org", false, "", "", 0},
      {"file:///etc/passwd", false, "", "", 0},
      {"example.org", false, "", "", 0},
      {"http://", false, "", "", 0},
      {"http://user@evil.org", false, "", "", 0},
      {"http://a.org:0", false, "", "", 0},
      {"http://a.org:65536", false, "", "", 0},
      {"http://a.org:8x", false, "", "", 0},
      {"http://a.org /x", false, "", "", 0},
      {"http://a.org\n/x", false, "", "", 0},
  };
  for (const Case& c : cases) {
    std::string scheme, host;
    int32_t port = 0;
    ASSERT_EQ(SplitHttpAddress(c.url, scheme, host, port), c.ok) << c.url;
    // For a refused address only the result counts; the row's empty strings and 0 are never
    // compared.
    if (!c.ok) continue;
    EXPECT_EQ(scheme, c.scheme) << c.url;
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
  }
}

TEST(HttpClient, AMissingLibraryFailsTheRequest) {
  // The name is a global the whole test program shares, so it is put back below for later tests.
  const std::string keep = httplibraryname;
  httplibraryname = "libtobra-no-such-curl.so.4";
  EXPECT_FALSE(HttpAvailable());
  const thttpreply r = HttpGet("http://127.0.0.1:9/");
  EXPECT_FALSE(r.ok);
  // The text tells a missing library from a failed connection, which would also leave ok false.
  EXPECT_EQ(r.error, "no HTTP library");
  httplibraryname = keep;
  // An earlier failed load must not stick; this needs the real library installed.
  EXPECT_TRUE(HttpAvailable());
}

}  // namespace
}  // namespace tobra
