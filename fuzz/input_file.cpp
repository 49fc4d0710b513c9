/*
 * Gives the fuzz targets one input file inside a temporary folder, both held by a single object
 * that is built on first use. Each write replaces the previous input, and failures are thrown as
 * exceptions.
 */
#include "fuzz/input_file.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace fuzzing {
namespace {

class Scratch {
 public:
  Scratch() {
    const std::string pattern = (std::filesystem::temp_directory_path() / "tw-fuzz-XXXXXX").string();
    std::string buffer = pattern;
    // mkdtemp writes the final name over the X's, hence the copy; the pattern stays intact for the
    // error text.
    if (!mkdtemp(buffer.data())) throw std::runtime_error("cannot create " + pattern);
    folder_ = buffer;
    input_ = folder_ + "/input.yml";
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& Folder() const { return folder_; }
  const std::string& Input() const { return input_; }

 private:
  std::string folder_;
  std::string input_;
};

Scratch& Instance() {
  static Scratch scratch;
  return scratch;
}

}  // namespace

const std::string& ScratchFolder() { return Instance().Folder(); }

const std::string& WriteInputFile(const std::uint8_t* data, std::size_t size) {
  const std::string& path = Instance().Input();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path);
  // An empty input skips fwrite, as its data pointer may be null.
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  // fclose comes first so that the file is closed even after a short write; it also reports errors
  // in flushing buffered bytes.
  if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace fuzzing
