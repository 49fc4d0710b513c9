#pragma once
// Overwriting secrets before their memory is released (explicit_bzero: the
// compiler may not drop the stores as dead). Wipe a text before it is
// cleared, shrunk or reassigned: the bytes past its new end would stay behind.
#include <string.h>

#include <cstddef>

#include <string>
#include <vector>

namespace platform {

// Overwrites size bytes at data with zeros (a fixed buffer that held a secret).
inline void WipeMemory(void* data, std::size_t size) {
  if (size != 0) ::explicit_bzero(data, size);
}

// Overwrites the text's bytes with zeros and empties it.
inline void WipeText(std::string& text) {
  if (!text.empty()) ::explicit_bzero(text.data(), text.size());
  text.clear();
}

// Overwrites the bytes with zeros and empties the buffer.
inline void WipeBytes(std::vector<unsigned char>& bytes) {
  if (!bytes.empty()) ::explicit_bzero(bytes.data(), bytes.size());
  bytes.clear();
}

// Owns a text that must not outlive its use unwiped (a plain password, say).
class CWipedText {
 public:
  CWipedText() = default;
  explicit CWipedText(const char* text) : text_(text ? text : "") {}
  CWipedText(const CWipedText&) = delete;
  CWipedText& operator=(const CWipedText&) = delete;
  ~CWipedText() { WipeText(text_); }

  std::string& get() { return text_; }
  const std::string& get() const { return text_; }

 private:
  std::string text_;
};

}  // namespace platform
