// SPDX-License-Identifier: MIT
// The archive readers as a module of their own carries them (archive_module.cc), loaded by
// the program only for a run that reads archives (archive_loader.cc): the table of the
// readers, the one symbol the module exports, by name.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "archives/archive_reader.h"

namespace archives {

struct ArchiveReaders {
  // Of the build that made it: the program takes only a module of its own build's version
  // and table.
  const char* version;
  size_t size;
  bool (*isArchiveLetter)(char letter);
  bool (*canInflateWithIsal)();
  void (*inflateWithIsal)(bool wanted);
  MemberSearch (*searchArchiveMember)(host::FileSystem& fileSystem, std::string_view path,
                                      const std::function<bool(std::string_view)>& wanted);
  Status (*openArchiveMember)(host::FileSystem& fileSystem, std::string_view path, size_t index,
                              host::OpenSource& source);
};

constexpr const char* kReadersEntry = "krelnl_archive_readers";

}  // namespace archives

extern "C" const archives::ArchiveReaders krelnl_archive_readers;
