/*
 * Performs one bounded GET through libcurl functions looked up at run time. HttpGet has
 * SplitHttpAddress check the address, takes the function table from Api, then makes one easy
 * handle per hop while Collect gathers the body under the size limit. The table is shared by all
 * threads and filled under apilock, but used after the lock is released. A changed library name
 * refills it in place, so change the name only while no request runs.
 */
#include "platform/core/os_http.h"

#include <dlfcn.h>

#include <cctype>
#include <mutex>

#include "platform/core/os_log.h"

namespace tobra {

std::string httplibraryname = "libcurl.so.4";
std::string httpcafile;

namespace {

// The few entry points and constants used, from the library's stable ABI.
using tcurl = void;
using tcurlcode = int;
using tinit = tcurlcode (*)(long);
using teasyinit = tcurl* (*)();
using tsetopt = tcurlcode (*)(tcurl*, int, ...);
using tperform = tcurlcode (*)(tcurl*);
using tgetinfo = tcurlcode (*)(tcurl*, int, ...);
using tcleanup = void (*)(tcurl*);
using tstrerror = const char* (*)(tcurlcode);
using twrite = size_t (*)(char*, size_t, size_t, void*);

// libcurl's numbering carries the argument type: below 10000 a long, from 10000 a pointer, from
// 20000 a function. setopt is variadic and converts nothing, so each call must pass exactly that
// type, hence the 1L and long(...) below.
constexpr int optwritedata = 10001, opturl = 10002, optuseragent = 10018, optcainfo = 10065;
constexpr int optwritefunction = 20011;
constexpr int optfollowlocation = 52, optnosignal = 99, opttimeoutms = 155;
constexpr int optconnecttimeoutms = 156, optprotocols = 181, optmaxfilesize = 114;
// The high bits name the result type: 0x200000 writes a long, 0x100000 a char pointer.
constexpr int inforesponsecode = 0x200000 + 2, inforedirecturl = 0x100000 + 31;
constexpr long protohttp = 1, protohttps = 2;
constexpr long globalall = 3;
constexpr tcurlcode curlok = 0;

struct tcurlapi {
  bool loaded = false;
  teasyinit easyinit = nullptr;
  tsetopt setopt = nullptr;
  tperform perform = nullptr;
  tgetinfo getinfo = nullptr;
  tcleanup cleanup = nullptr;
  tstrerror strerror = nullptr;
};

std::mutex apilock;
tcurlapi api;
std::string apiname;

// Opened once per name; the handle stays open for the run.
const tcurlapi* Api() {
  std::lock_guard<std::mutex> hold(apilock);
  // A failed load leaves loaded false, so the next call tries again even under the same name.
  if (api.loaded && apiname == httplibraryname) return &api;
  api = {};
  apiname = httplibraryname;
  void* lib = dlopen(httplibraryname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    debuglog("HTTP client: " + httplibraryname + " is not available.");
    return nullptr;
  }
  auto sym = [&](const char* name) { return dlsym(lib, name); };
  const auto init = reinterpret_cast<tinit>(sym("curl_global_init"));
  api.easyinit = reinterpret_cast<teasyinit>(sym("curl_easy_init"));
  api.setopt = reinterpret_cast<tsetopt>(sym("curl_easy_setopt"));
  api.perform = reinterpret_cast<tperform>(sym("curl_easy_perform"));
  api.getinfo = reinterpret_cast<tgetinfo>(sym("curl_easy_getinfo"));
  api.cleanup = reinterpret_cast<tcleanup>(sym("curl_easy_cleanup"));
  api.strerror = reinterpret_cast<tstrerror>(sym("curl_easy_strerror"));
  // The global init runs last, only once the required functions are found, and still under the
  // lock, before any handle exists. strerror may be missing; HttpGet then uses a fixed text.
  if (!init || !api.easyinit || !api.setopt || !api.perform || !api.getinfo || !api.cleanup ||
      init(globalall) != curlok) {
    debuglog("HTTP client: " + httplibraryname + " lacks its entry points.");
    api = {};
    return nullptr;
  }
  api.loaded = true;
  return &api;
}

struct tsink {
  std::string* body;
  bool overflow = false;
};

// libcurl calls this for each piece of the body; any return other than the piece's size makes
// perform fail.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<tsink*>(user);
  // Keeps the product from wrapping: with size 1, a count of 70000 becomes 65537, just enough to
  // be refused below.
  if (size != 0 && count > httpreplylimit / size) count = httpreplylimit + 1;
  const size_t n = size * count;
  if (sink.body->size() + n > httpreplylimit) {
    sink.overflow = true;
    return 0;  // ends the transfer
  }
  sink.body->append(data, n);
  return n;
}

}  // namespace

// The outputs are filled as parsing proceeds, so they mean something only when the result is true.
bool SplitHttpAddress(std::string_view url, std::string& scheme, std::string& host, int32_t& port) {
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 32 || c == 127) return false;
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos) return false;
  scheme.clear();
  for (char c : url.substr(0, colon)) scheme += char(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return false;
  std::string_view rest = url.substr(colon + 3);
  rest = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  if (rest.empty() || rest.find('@') != std::string_view::npos) return false;
  port = scheme == "https" ? 443 : 80;
  size_t hostend = rest.size();
  // The colons inside a bracketed IPv6 address are not port marks. In "[::1]:8080" hostend becomes
  // 5, and the host keeps its brackets.
  if (rest.front() == '[') {
    hostend = rest.find(']');
    if (hostend == std::string_view::npos) return false;
    ++hostend;
  } else {
    hostend = std::min(rest.find(':'), rest.size());
  }
  host.clear();
  for (char c : rest.substr(0, hostend)) host += char(std::tolower(static_cast<unsigned char>(c)));
  if (host.empty() || host == "[]") return false;
  if (hostend < rest.size()) {
    // A colon and at most five digits, so p stays within 99999 and cannot overflow. "h:" is
    // refused, as is "[::1]x".
    if (rest[hostend] != ':' || hostend + 1 >= rest.size() || rest.size() - hostend > 6)
      return false;
    int32_t p = 0;
    for (char c : rest.substr(hostend + 1)) {
      if (c < '0' || c > '9') return false;
      p = p * 10 + (c - '0');
    }
    if (p < 1 || p > 65535) return false;
    port = p;
  }
  return true;
}

bool HttpAvailable() { return Api() != nullptr; }

// The time-outs apply to each hop, so four hops at the default may take 80 seconds. ok means a
// whole reply arrived, whatever its status: a 404 is ok too.
thttpreply HttpGet(const std::string& address, int32_t connectms, int32_t totalms) {
  thttpreply reply;
  std::string scheme, host;
  int32_t port = 0;
  if (!SplitHttpAddress(address, scheme, host, port)) {
    reply.error = "not an http or https address";
    return reply;
  }
  const tcurlapi* c = Api();
  if (!c) {
    reply.error = "no HTTP library";
    return reply;
  }
  std::string url = address;
  // Redirects are followed here, a few and only where they stay on the
  // address's own scheme, host and port.
  for (int32_t hop = 0; hop < 4; ++hop) {
    tcurl* h = c->easyinit();
    if (!h) {
      reply.error = "no HTTP handle";
      return reply;
    }
    // Drops the previous redirect's page, so the limit counts each hop afresh.
    reply.body.clear();
    tsink sink{&reply.body};
    c->setopt(h, opturl, url.c_str());
    c->setopt(h, optnosignal, 1L);
    c->setopt(h, optfollowlocation, 0L);
    c->setopt(h, optprotocols, protohttp | protohttps);
    c->setopt(h, optconnecttimeoutms, long(connectms));
    c->setopt(h, opttimeoutms, long(totalms));
    // Refuses early when the server declares a larger length; Collect catches replies that declare
    // none.
    c->setopt(h, optmaxfilesize, long(httpreplylimit));
    c->setopt(h, optuseragent, "Tobra/1.0");
    if (!httpcafile.empty()) c->setopt(h, optcainfo, httpcafile.c_str());
    c->setopt(h, optwritefunction, static_cast<twrite>(Collect));
    c->setopt(h, optwritedata, static_cast<void*>(&sink));
    const tcurlcode code = c->perform(h);
    long status = 0;
    c->getinfo(h, inforesponsecode, &status);
    char* next = nullptr;
    std::string location;
    // The string belongs to the handle, so it is copied before cleanup. libcurl has already made a
    // relative Location absolute, which lets SplitHttpAddress accept it.
    if (code == curlok && c->getinfo(h, inforedirecturl, &next) == curlok && next) location = next;
    c->cleanup(h);
    if (code != curlok) {
      reply.error =
          sink.overflow ? "reply too long" : (c->strerror ? c->strerror(code) : "request failed");
      reply.body.clear();
      return reply;
    }
    reply.status = int32_t(status);
    if (status >= 300 && status < 400 && !location.empty()) {
      std::string s2, h2;
      int32_t p2 = 0;
      if (!SplitHttpAddress(location, s2, h2, p2) || s2 != scheme || h2 != host || p2 != port) {
        reply.error = "redirect to another host refused";
        reply.body.clear();
        return reply;
      }
      url = location;
      continue;
    }
    reply.ok = true;
    return reply;
  }
  // Reached when the fourth reply is still a redirect: three are followed at most.
  reply.error = "too many redirects";
  reply.body.clear();
  return reply;
}

}  // namespace tobra
