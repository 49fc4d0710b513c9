/*
 * Pins the JSON text made from a connection test's result. The first test checks the names of the
 * numeric status codes alone; the second compares complete strings, so key order, spacing and
 * escapes count, and then has the JSON library accept each one.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "conntest/connection_check.h"

TEST(ConnTestJson, StatusNamesCoverTheVocabularyAndFallBackToGeneralError) {
  // Codes 0 to 5 have their own names; 6 and -1 lie just outside and take the name of 5.
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {0, "success"},      {1, "connection_failed"}, {2, "auth_failed"},   {3, "timeout"},
      {4, "config_error"}, {5, "general_error"},     {6, "general_error"}, {-1, "general_error"}};
  for (const auto& [code, name] : cases) EXPECT_EQ(StatusName(code), name) << code;
}

TEST(ConnTestJson, ResultIsOneCompactObjectOfValidUtf8) {
  using ms = std::chrono::milliseconds;
  struct Case {
    ConnectionTestResult result;
    std::string expected;
  };
  // Broken input gets one U+FFFD per byte: the two bytes left of a three-byte sequence give two,
  // the encoded surrogate gives three. The last row shows that an unknown code still yields a full
  // object and that a negative latency is written as it is.
  const std::vector<Case> cases = {
      {{0, "Connection successful", ms{842}},
       R"({"latency_ms":842,"message":"Connection successful","status":"success"})"},
      {{4, "Config file path not specified", ms{0}},
       R"({"latency_ms":0,"message":"Config file path not specified","status":"config_error"})"},
      // Quotes, backslashes and control characters take the usual escapes.
      {{2, "Authentication failed for user: a\"b\\c\td\x01", ms{7}},
       R"({"latency_ms":7,"message":"Authentication failed for user: a\"b\\c\td\u0001","status":"auth_failed"})"},
      // Text outside ASCII passes through as UTF-8.
      {{2, "Authentication failed for user: \xE7\xAE\xA1\xE7\x90\x86", ms{1}},
       "{\"latency_ms\":1,\"message\":\"Authentication failed for user: "
       "\xE7\xAE\xA1\xE7\x90\x86\",\"status\":\"auth_failed\"}"},
      // Every byte outside a well-formed sequence becomes U+FFFD: a stray byte, a cut
      // sequence, an encoded surrogate, an overlong form.
      {{1, "x\xFFy", ms{3}}, "{\"latency_ms\":3,\"message\":\"x\xEF\xBF\xBDy\",\"status\":\"connection_failed\"}"},
      {{1, "cut\xE7\xAE", ms{3}},
       "{\"latency_ms\":3,\"message\":\"cut\xEF\xBF\xBD\xEF\xBF\xBD\",\"status\":\"connection_failed\"}"},
      {{5, "\xED\xA0\x80", ms{0}},
       "{\"latency_ms\":0,\"message\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\",\"status\":\"general_error\"}"},
      {{5, "\xC0\xAF", ms{0}},
       "{\"latency_ms\":0,\"message\":\"\xEF\xBF\xBD\xEF\xBF\xBD\",\"status\":\"general_error\"}"},
      {{9, "", ms{-1}}, R"({"latency_ms":-1,"message":"","status":"general_error"})"},
  };
  for (const auto& c : cases) {
    const std::string json = BuildResultJson(c.result);
    EXPECT_EQ(json, c.expected);
    EXPECT_TRUE(nlohmann::json::accept(json)) << json;
  }
}
