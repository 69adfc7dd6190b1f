// The HTTP client: a GET of an http or https address through libcurl,
// opened at run time by its soname. Every request is bounded: connection
// and total time-outs, redirects only to the same scheme, host and port,
// and at most httpreplylimit bytes of reply.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tobra {

inline constexpr size_t httpreplylimit = 65536;

struct thttpreply {
  bool ok = false;     // a complete response was read
  int32_t status = 0;  // its HTTP status code
  std::string body;    // at most httpreplylimit bytes
  std::string error;   // why not, for the log
};

// Scheme ("http" or "https", lower case), host and port of an address;
// false for any other scheme, a missing host, user info, blanks or control
// bytes.
bool SplitHttpAddress(std::string_view url, std::string& scheme, std::string& host, int32_t& port);
// Runs on any thread. Time-outs in milliseconds.
thttpreply HttpGet(const std::string& url, int32_t connectms = 10000, int32_t totalms = 20000);
// Whether the library opens (tests point the name elsewhere to see it
// missing).
bool HttpAvailable();
extern std::string httplibraryname;
// Certificates trusted besides the system's (empty: the system's only); a
// test's own authority.
extern std::string httpcafile;

}  // namespace tobra
