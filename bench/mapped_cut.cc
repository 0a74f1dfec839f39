// SPDX-License-Identifier: MIT
// The physical limit of a zone cut, for the end-to-end benchmark: maps the input and writes
// its header line and the zone's lines straight from the mapping in one call, as no reader
// of lines could do faster. The zone runs from its "Zone,N," line to the next zone's line
// (or the end, without the closing Ctrl-Z): within a few comment lines what krelnl -ZN
// writes.
//
//   mapped_cut ZONE INPUT OUTPUT
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The offset of the line that begins with key, from offset from on; npos when none does.
std::size_t lineStarting(std::string_view text, std::string_view key, std::size_t from) {
  if (from == 0 && text.substr(0, key.size()) == key) return 0;
  const std::size_t hit = text.find("\n" + std::string(key), from == 0 ? 0 : from - 1);
  return hit == std::string_view::npos ? hit : hit + 1;
}

int fail(const char* what) {
  std::perror(what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mapped_cut ZONE INPUT OUTPUT\n");
    return 2;
  }
  const int input = ::open(argv[2], O_RDONLY);
  struct stat status {};
  if (input < 0 || ::fstat(input, &status) != 0) return fail(argv[2]);
  const auto size = static_cast<std::size_t>(status.st_size);
  void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, input, 0);
  if (mapping == MAP_FAILED) return fail("mmap");
  const std::string_view text(static_cast<const char*>(mapping), size);

  const std::size_t headerEnd = text.find('\n') + 1;
  const std::size_t begin = lineStarting(text, "Zone," + std::string(argv[1]) + ",", headerEnd);
  if (begin == std::string_view::npos) return 3;
  std::size_t end = lineStarting(text, "Zone,", begin + 1);
  if (end == std::string_view::npos) end = text.back() == '\x1a' ? size - 1 : size;

  const int output = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (output < 0) return fail(argv[3]);
  iovec pieces[2] = {{const_cast<char*>(text.data()), headerEnd},
                     {const_cast<char*>(text.data() + begin), end - begin}};
  const std::size_t wanted = headerEnd + (end - begin);
  if (::writev(output, pieces, 2) != static_cast<ssize_t>(wanted)) return fail("writev");
  return ::close(output) == 0 ? 0 : fail("close");
}
