/*
 * Sends blocking HTTP requests through libcurl's easy interface. Each call builds a fresh handle
 * in newHandle, adds its own options, performs the request and lets the smart pointer clean up, so
 * calls share no handle. get and head go through perform, which throws on transport errors and
 * returns whatever status came; download judges the status itself, because only a 200 counts
 * there. The static helpers build query strings.
 */
#include "util/http_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace wren::quarry::util {
namespace {

// Global set-up must come before the first handle. If it throws, call_once leaves the flag unset,
// so the next request tries again.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init failed");
  });
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// curl treats a return value other than the number of bytes offered as a write error and aborts
// the transfer.
size_t appendToString(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

size_t writeToFile(char* data, size_t size, size_t count, void* target) {
  // fwrite counts items, so the product gives bytes; a short write on a full disk thus makes the
  // transfer fail.
  return std::fwrite(data, size, count, static_cast<std::FILE*>(target)) * size;
}

CurlHandle newHandle(const std::string& url, const HttpClient::Timeouts& timeouts) {
  initCurlOnce();
  CurlHandle curl(curl_easy_init());
  if (!curl) throw std::runtime_error("Cannot create an HTTP request for " + url);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect therefore reaches the caller as a 3xx status, and no second address is contacted.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
  // Covers the whole request, connecting included, so a large download must fit within it.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.transfer.count()));
  // No signals: requests run on many threads at once.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  return curl;
}

long perform(CURL* curl, const char* method, const std::string& url) {
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    throw std::runtime_error(std::string(method) + " " + url + " failed: " + curl_easy_strerror(code));
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

HttpResponse HttpClient::get(const std::string& url) const {
  CurlHandle curl = newHandle(url, timeouts_);
  HttpResponse response;
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendToString);
  // curl keeps only the pointer, so the response must stay in place until perform returns.
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response.body);
  response.status = perform(curl.get(), "GET", url);
  return response;
}

long HttpClient::head(const std::string& url) const {
  CurlHandle curl = newHandle(url, timeouts_);
  curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
  return perform(curl.get(), "HEAD", url);
}

// The body goes to the file as it arrives, so its size is not bound by memory. The file is
// declared after the handle and is therefore closed first if something throws.
void HttpClient::download(const std::string& url, const std::string& path) const {
  CurlHandle curl = newHandle(url, timeouts_);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) throw std::runtime_error("Cannot write " + path + " for GET " + url);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, writeToFile);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, file.get());
  // Error bodies are not wanted in the file.
  curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
  CURLcode code = curl_easy_perform(curl.get());
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // FAILONERROR turns statuses from 400 up into a curl error, while a 204 or 302 ends as CURLE_OK
  // and is caught by the second test. Both give the same message with the status.
  if (code == CURLE_HTTP_RETURNED_ERROR || (code == CURLE_OK && status != 200)) {
    throw std::runtime_error("GET " + url + " answered " + std::to_string(status));
  }
  if (code != CURLE_OK) throw std::runtime_error("GET " + url + " failed: " + curl_easy_strerror(code));
  // Buffered bytes may reach the disk only in fclose, so its result decides success. release()
  // keeps the smart pointer from closing the file a second time.
  if (std::fclose(file.release()) != 0) throw std::runtime_error("Cannot write " + path + " for GET " + url);
}

// For example {a: "1", b: "x y"} adds "?a=1&b=x%20y"; without parameters the URL comes back
// unchanged.
std::string HttpClient::withQuery(std::string url, const std::vector<std::pair<std::string, std::string>>& params) {
  char separator = '?';
  for (const auto& [name, value] : params) {
    url += separator;
    url += urlEncode(name);
    url += '=';
    url += urlEncode(value);
    separator = '&';
  }
  return url;
}

std::string HttpClient::urlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, bytes from 0x80 up are negative and would give a negative index into
    // the digit table.
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      // High half first: "/" is 0x2F, giving digits 2 and F, so "%2F". Text in UTF-8 is escaped
      // byte by byte.
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace wren::quarry::util
