/*
 * Builds the parts of a generate request. It shortens prompt texts on UTF-8 boundaries, resolves
 * the API base from the environment, and decides whether a base may receive the key. It also
 * builds the generateContent URL with the model percent-encoded and writes the JSON body. host_of
 * and is_loopback_host exist only for the base check, which accepts plain http just for loopback
 * hosts.
 */
#include "gemini/gemini_request.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/environment.h"
#include "records/json_writer.h"

namespace mervane_lib::gemini {
namespace {

// These are the unreserved URL bytes plus '/'. Since '%' is not among them, a '%' in a model name
// is sent as %25 and never starts an escape.
bool is_path_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

// The host of an absolute url, brackets of an IPv6 literal removed, ASCII lower-cased.
std::string host_of(std::string_view url) {
  size_t start = url.find("://");
  // A URL without a scheme gives an empty host, which is not loopback, so such a base is refused.
  if (start == std::string_view::npos) return "";
  std::string_view authority = url.substr(start + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  // "[::1]:8080" gives "::1".
  if (authority.starts_with("[")) return ascii_lower(authority.substr(1, authority.find(']') - 1));
  return ascii_lower(authority.substr(0, authority.find(':')));
}

bool is_loopback_host(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  // 127.0.0.0/8 as a dotted IPv4 literal.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  size_t i = 0;
  while (i <= host.size()) {
    size_t dot = host.find('.', i);
    std::string_view part = std::string_view(host).substr(i, dot == std::string::npos ? std::string::npos : dot - i);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    if (dot == std::string::npos) break;
    i = dot + 1;
  }
  return parts == 4;
}

}  // namespace

std::string shorten_prompt_text(std::string_view text, std::size_t limit) {
  // Repaired before it is measured: each invalid byte goes out as a three-byte U+FFFD, so the
  // limit counts the bytes that are sent, and the cut finds true character boundaries.
  std::string repaired = is_valid_utf8(text) ? std::string(text) : utf8_lossy(text);
  if (repaired.size() <= limit) return repaired;
  // The cut lands on the last character boundary at or below the limit. With limit 5, "abcdé" (6
  // bytes) becomes "abcd" plus the marker, 19 bytes in all. The result can therefore exceed the
  // limit by the marker's length.
  repaired.resize(utf8_floor_boundary(repaired, limit));
  repaired += kTruncationMarker;
  return repaired;
}

std::string gemini_api_base() {
  std::string base(GEMINI_API_BASE);
  if (auto value = platform::get_env(kGeminiApiBaseVariable)) {
    std::string_view trimmed = trim_whitespace(*value);
    // A set but blank variable is ignored, and the built-in base stays.
    if (!trimmed.empty()) base = std::string(trimmed);
  }
  while (base.ends_with("/")) base.pop_back();
  return base;
}

Status check_gemini_api_base(std::string_view base) {
  // The scheme is matched case-insensitively, and for https only the prefix is checked.
  std::string lower = ascii_lower(base);
  if (lower.starts_with("https://")) return ok_status();
  if (lower.starts_with("http://") && is_loopback_host(host_of(base))) return ok_status();
  return Error("Gemini API base must be an https URL (http only to a loopback address): " + std::string(base));
}

Result<std::string> gemini_generate_url(std::string_view base, std::string_view model) {
  std::string encoded;
  size_t segment_start = 0;
  // The loop runs one step past the end so that the last segment is checked too. "models/x" is
  // accepted and "a/../b" is refused, while empty segments such as "a//b" pass.
  for (size_t i = 0; i <= model.size(); ++i) {
    if (i == model.size() || model[i] == '/') {
      std::string_view segment = model.substr(segment_start, i - segment_start);
      if (segment == "." || segment == "..") return Error("Gemini model name is not valid: " + std::string(model));
      segment_start = i + 1;
    }
    if (i == model.size()) break;
    auto c = static_cast<unsigned char>(model[i]);
    if (c == '?' || c == '#') return Error("Gemini model name is not valid: " + std::string(model));
    if (is_path_byte(c)) {
      encoded += static_cast<char>(c);
    } else {
      // Other bytes become uppercase %XX: a space becomes %20 and ':' becomes %3A. A ':' in the
      // name therefore cannot alter the ":generateContent" suffix.
      static const char* hex = "0123456789ABCDEF";
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  // The base is joined as given, so a base with a trailing '/' would give a double slash.
  return std::string(base) + "/v1beta/models/" + encoded + ":generateContent";
}

std::string gemini_request_body(std::string_view system_text, std::string_view user_text) {
  // Invalid UTF-8 becomes U+FFFD, so the body is always valid JSON text.
  nlohmann::json body = {
      {"contents", nlohmann::json::array({{{"parts", nlohmann::json::array({{{"text", utf8_lossy(user_text)}}})},
                                           {"role", "user"}}})},
      {"generationConfig", {{"maxOutputTokens", 3072}, {"temperature", 0.3}}},
      {"systemInstruction", {{"parts", nlohmann::json::array({{{"text", utf8_lossy(system_text)}}})}}},
  };
  JsonWriter out(false);
  out.json_value(body);
  return std::move(out).text();
}

}  // namespace mervane_lib::gemini
