// SPDX-License-Identifier: MIT
#include "memory_file_system.h"

#include <algorithm>
#include <cerrno>

#include "host/posix_forms.h"

MemoryFileSystem::MemoryFileSystem() { entries["/"].directory = true; }

std::string MemoryFileSystem::absolute(std::string_view text) const {
  // Most paths are absolute and normal already; the general form costs the fuzzer dearly.
  if (text.starts_with('/') && text.find('\\') == std::string_view::npos &&
      text.find("//") == std::string_view::npos && text.find("/.") == std::string_view::npos &&
      (text.size() == 1 || text.back() != '/')) {
    return std::string(text);
  }
  return host::lexicallyAbsolute(text, workingDirectory);
}

void MemoryFileSystem::addDirectory(std::string_view text) {
  for (std::string path = absolute(text); path.size() > 1;) {
    entries[path].directory = true;
    path = host::parentDirectory(path);
  }
}

void MemoryFileSystem::addFile(std::string_view text, std::string_view bytes, int year) {
  const std::string path = absolute(text);
  addDirectory(host::parentDirectory(path));
  entries[path] = Entry{std::string(bytes), year, false};
}

void MemoryFileSystem::changeFile(std::string_view path, std::string_view bytes) {
  Entry& entry = entries[absolute(path)];
  entry.bytes = bytes;
  entry.stamp = ++stamps_;
}

std::string MemoryFileSystem::contents(std::string_view path) const {
  const auto entry = entries.find(absolute(path));
  return entry == entries.end() ? std::string() : entry->second.bytes;
}

bool MemoryFileSystem::parentIsDirectory(const std::string& path) const {
  const auto parent = entries.find(host::parentDirectory(path));
  return parent != entries.end() && parent->second.directory;
}

unsigned MemoryFileSystem::inodeOf(Entry& entry) {
  if (entry.inode == 0) entry.inode = ++inodes_;
  return entry.inode;
}

bool MemoryFileSystem::step() {
  ++calls;
  if (cut != PowerCut::none && !durableKnown_) {
    // What is there when the file layer is first called has long been on the disk.
    durableKnown_ = true;
    for (auto& [path, entry] : entries) {
      if (entry.directory) continue;
      synced_[inodeOf(entry)] = entry.bytes;
      durableNames_[path] = entry.inode;
    }
  }
  if (!dead_ && cut != PowerCut::none && calls == cutAtCall) cutPower();
  return dead_;
}

void MemoryFileSystem::cutPower() {
  dead_ = true;
  open_.clear();
  const auto syncedBytes = [&](unsigned inode) {
    const auto bytes = synced_.find(inode);
    return bytes == synced_.end() ? std::string() : bytes->second;
  };
  if (cut == PowerCut::bytes) {
    for (auto& [path, entry] : entries) {
      if (!entry.directory) entry.bytes = syncedBytes(inodeOf(entry));
    }
    return;
  }
  std::map<std::string, Entry> after;
  for (auto& [path, entry] : entries) {
    if (entry.directory) after[path] = entry;
  }
  for (const auto& [path, inode] : durableNames_) {
    after[path] = Entry{syncedBytes(inode), 2026, false, inode};
  }
  entries = std::move(after);
}

Status MemoryFileSystem::injected(const std::string& path, FileCall call) {
  if (onCall) onCall(call, path);
  if (faults.empty()) return 0;
  const int count = ++calls_[{path, call}];
  for (const Fault& fault : faults) {
    if (fault.call == call && fault.count == count && absolute(fault.path) == path) {
      return host::statusOf(fault.hostError, parentIsDirectory(path));
    }
  }
  return 0;
}

MemoryFileSystem::OpenFile* MemoryFileSystem::find(host::FileHandle file) {
  if (file.id < 0 || static_cast<size_t>(file.id) >= open_.size()) return nullptr;
  OpenFile& open = open_[static_cast<size_t>(file.id)];
  return open.path.empty() ? nullptr : &open;
}

Status MemoryFileSystem::openForReading(std::string_view text, host::FileHandle& file) {
  if (step()) return kDeviceFault;
  const std::string path = absolute(text);
  if (Status failure = injected(path, FileCall::open)) return failure;
  const auto entry = entries.find(path);
  if (entry == entries.end() || entry->second.dangling) {
    return host::statusOf(ENOENT, parentIsDirectory(path));
  }
  if (entry->second.directory) return kAccessDenied;
  file = host::FileHandle{static_cast<int>(open_.size())};
  open_.push_back(OpenFile{path, 0, path, entry->second.bytes.size(), entry->second.stamp});
  return 0;
}

Status MemoryFileSystem::openRegularForReading(std::string_view text, host::FileHandle& file) {
  const auto entry = entries.find(absolute(text));
  if (entry != entries.end() && entry->second.special) {
    (void)step();
    return kAccessDenied;
  }
  return openForReading(text, file);
}

Status MemoryFileSystem::checkUnchanged(host::FileHandle handle) {
  if (step()) return kDeviceFault;
  const OpenFile* file = find(handle);
  if (file == nullptr) return 0;
  const Entry& entry = entries[file->path];
  return entry.bytes.size() == file->size && entry.stamp == file->stamp ? 0 : kDeviceFault;
}

Status MemoryFileSystem::examineName(std::string_view text, bool followLinks,
                                     host::NameKind& kind) {
  kind = host::NameKind::absent;
  if (step()) return kDeviceFault;
  const std::string path = absolute(text);
  if (Status failure = injected(path, FileCall::examine)) return failure;
  const auto entry = entries.find(path);
  if (entry == entries.end()) return 0;
  if (entry->second.dangling) {
    if (!followLinks) kind = host::NameKind::symbolicLink;
    return 0;
  }
  kind = entry->second.directory ? host::NameKind::directory
         : entry->second.special ? host::NameKind::other
                                 : host::NameKind::regular;
  return 0;
}

Status MemoryFileSystem::readBlock(host::FileHandle handle, std::string_view& block) {
  if (step()) return kDeviceFault;
  OpenFile* file = find(handle);
  if (file == nullptr) return kAccessDenied;
  if (Status failure = injected(file->name, FileCall::read)) return failure;
  const std::string& bytes = entries[file->path].bytes;
  const size_t offset = std::min(file->offset, bytes.size());
  block = std::string_view(bytes).substr(offset, blockSize);
  file->offset = offset + block.size();
  return 0;
}

bool MemoryFileSystem::sameOpenFile(host::FileHandle a, host::FileHandle b) {
  const OpenFile* first = find(a);
  const OpenFile* second = find(b);
  return first != nullptr && second != nullptr && first->path == second->path;
}

std::optional<std::uint64_t> MemoryFileSystem::positionedSize(host::FileHandle handle) {
  const OpenFile* file = find(handle);
  if (file == nullptr) return std::nullopt;
  return entries[file->path].bytes.size();
}

Status MemoryFileSystem::moveReadPosition(host::FileHandle handle, std::uint64_t offset) {
  OpenFile* file = find(handle);
  if (file == nullptr) return kAccessDenied;
  file->offset = static_cast<size_t>(offset);
  return 0;
}

Status MemoryFileSystem::createForWriting(std::string_view text, const host::CreateGuard& guard,
                                          host::CreatedFile& file) {
  if (step()) return kDeviceFault;
  file = host::CreatedFile{};
  const std::string path = absolute(text);
  if (Status failure = injected(path, FileCall::create)) return failure;
  if (!parentIsDirectory(path)) return host::statusOf(ENOENT, false);
  const auto entry = entries.find(path);
  if (entry != entries.end() && entry->second.directory) return kAccessDenied;
  for (size_t at = 0; at < guard.files.size(); ++at) {
    const host::GuardedFile& guarded = guard.files[at];
    const OpenFile* open = find(guarded.handle);
    if ((open != nullptr && (open->path == path || open->name == path)) ||
        (!guarded.path.empty() && absolute(guarded.path) == path)) {
      file.guardedMatch = static_cast<int>(at);
      return kAccessDenied;
    }
  }
  const size_t slash = path.find_last_of('/');
  const bool fixed = entry != entries.end() &&
                     std::find(fixedNames.begin(), fixedNames.end(), path) != fixedNames.end();
  // Named as the hosts name theirs, by a host of its own and process 1.
  const std::string temporaryPath =
      host::temporaryPath(fixed ? std::string("/tmp/") : path.substr(0, slash + 1),
                          path.substr(slash + 1), "memory", 1, ++temporaries_);
  Entry& made = entries[temporaryPath] = Entry{};
  temporaryFor_[inodeOf(made)] = path;
  created.push_back(path);
  file.handle = host::FileHandle{static_cast<int>(open_.size())};
  file.placement = fixed ? host::Placement::copy : host::Placement::rename;
  file.temporaryPath = temporaryPath;
  file.targetPath = path;
  open_.push_back(OpenFile{temporaryPath, 0, path});
  return 0;
}

Status MemoryFileSystem::syncFile(host::FileHandle handle) {
  if (step()) return kDeviceFault;
  OpenFile* file = find(handle);
  if (file == nullptr) return kAccessDenied;
  if (Status failure = injected(file->name, FileCall::sync)) return failure;
  Entry& entry = entries[file->path];
  synced_[inodeOf(entry)] = entry.bytes;
  return 0;
}

Status MemoryFileSystem::syncDirectory(std::string_view text) {
  if (step()) return kDeviceFault;
  std::string directory = absolute(text);
  if (Status failure = injected(directory, FileCall::sync)) return failure;
  std::erase_if(durableNames_,
                [&](const auto& name) { return host::parentDirectory(name.first) == directory; });
  for (auto& [path, entry] : entries) {
    if (!entry.directory && host::parentDirectory(path) == directory) {
      durableNames_[path] = inodeOf(entry);
    }
  }
  return 0;
}

Status MemoryFileSystem::renameFile(std::string_view from, std::string_view to) {
  if (step()) return kDeviceFault;
  const std::string target = absolute(to);
  if (Status failure = injected(target, FileCall::rename)) return failure;
  const auto entry = entries.find(absolute(from));
  if (entry == entries.end()) return host::statusOf(ENOENT, parentIsDirectory(target));
  Entry moved = std::move(entry->second);
  entries.erase(entry);
  entries[target] = std::move(moved);
  return 0;
}

Status MemoryFileSystem::exchangeFiles(std::string_view from, std::string_view to) {
  if (step()) return kDeviceFault;
  const std::string target = absolute(to);
  if (Status failure = injected(target, FileCall::rename)) return failure;
  const auto first = entries.find(absolute(from));
  const auto second = entries.find(target);
  if (first == entries.end() || second == entries.end()) {
    return host::statusOf(ENOENT, parentIsDirectory(target));
  }
  std::swap(first->second, second->second);
  return 0;
}

Status MemoryFileSystem::copyOver(std::string_view temporaryPath, std::string_view text,
                                  bool sync) {
  if (step()) return kDeviceFault;
  const std::string path = absolute(text);
  if (Status failure = injected(path, FileCall::copy)) return failure;
  const auto source = entries.find(absolute(temporaryPath));
  if (source == entries.end()) return host::statusOf(ENOENT, true);
  Entry& target = entries[path];
  target.bytes = source->second.bytes;
  if (sync) synced_[inodeOf(target)] = target.bytes;
  entries.erase(source);
  return 0;
}

Status MemoryFileSystem::removeFile(std::string_view text) {
  if (step()) return kDeviceFault;
  const std::string path = absolute(text);
  if (Status failure = injected(path, FileCall::remove)) return failure;
  const auto entry = entries.find(path);
  if (entry == entries.end()) return 0;
  if (const auto name = temporaryFor_.find(entry->second.inode); name != temporaryFor_.end()) {
    discarded[name->second] = entry->second.bytes;
  }
  entries.erase(entry);
  return 0;
}

Status MemoryFileSystem::removeName(std::string_view text) {
  if (step()) return kDeviceFault;
  const std::string path = absolute(text);
  if (Status failure = injected(path, FileCall::remove)) return failure;
  const auto entry = entries.find(path);
  if (entry == entries.end()) return host::statusOf(ENOENT, parentIsDirectory(path));
  if (entry->second.directory) return host::statusOf(EISDIR, true);
  entries.erase(entry);
  return 0;
}

Status MemoryFileSystem::writeBytes(host::FileHandle handle, std::string_view bytes) {
  if (step()) return kDeviceFault;
  OpenFile* file = find(handle);
  if (file == nullptr) return kAccessDenied;
  if (Status failure = injected(file->name, FileCall::write)) return failure;
  entries[file->path].bytes += bytes;
  return 0;
}

Status MemoryFileSystem::rewriteBytes(host::FileHandle handle, std::uint64_t offset,
                                      std::string_view bytes) {
  if (step()) return kDeviceFault;
  OpenFile* file = find(handle);
  if (file == nullptr) return kAccessDenied;
  if (Status failure = injected(file->name, FileCall::rewrite)) return failure;
  std::string& contents = entries[file->path].bytes;
  if (offset + bytes.size() > contents.size()) contents.resize(offset + bytes.size());
  contents.replace(offset, bytes.size(), bytes);
  return 0;
}

Status MemoryFileSystem::openForAppending(std::string_view text, host::FileHandle& file) {
  if (step()) return kDeviceFault;
  const std::string path = absolute(text);
  if (Status failure = injected(path, FileCall::open)) return failure;
  if (!parentIsDirectory(path)) return host::statusOf(ENOENT, false);
  const auto entry = entries.find(path);
  if (entry != entries.end() && entry->second.directory) return kAccessDenied;
  inodeOf(entries[path]);  // created when missing, kept as it is otherwise
  file = host::FileHandle{static_cast<int>(open_.size())};
  open_.push_back(OpenFile{path, 0, path});
  return 0;
}

Status MemoryFileSystem::closeFile(host::FileHandle& handle) {
  if (step()) {
    handle = host::FileHandle{};
    return kDeviceFault;
  }
  OpenFile* file = find(handle);
  handle = host::FileHandle{};
  if (file == nullptr) return 0;
  file->path.clear();
  return injected(file->name, FileCall::close);
}

Status MemoryFileSystem::readDirectory(std::string_view text, std::vector<std::string>& names) {
  names.clear();
  if (step()) return kDeviceFault;
  const std::string directory = text.empty() ? workingDirectory : absolute(text);
  if (Status failure = injected(directory, FileCall::list)) return failure;
  const auto entry = entries.find(directory);
  if (entry == entries.end() || !entry->second.directory) {
    return host::statusOf(entry == entries.end() ? ENOENT : ENOTDIR, parentIsDirectory(directory));
  }
  const std::string prefix = directory == "/" ? directory : directory + "/";
  for (const auto& [path, ignored] : entries) {
    if (path.size() > prefix.size() && path.starts_with(prefix) &&
        path.find('/', prefix.size()) == std::string::npos) {
      names.push_back(path.substr(prefix.size()));
    }
  }
  return 0;
}

int MemoryFileSystem::modificationYear(std::string_view path) { return examineEntry(path).year; }

host::EntryFacts MemoryFileSystem::examineEntry(std::string_view path) {
  (void)step();
  const auto entry = entries.find(absolute(path));
  if (entry == entries.end()) return {host::EntryKind::absent, 1980};
  const Entry& found = entry->second;
  const host::EntryKind kind = found.dangling                     ? host::EntryKind::unknown
                               : found.directory || found.special ? host::EntryKind::other
                                                                  : host::EntryKind::regular;
  return {kind, std::clamp(found.year, 1980, 2107)};
}

bool MemoryFileSystem::sameFileSystemObject(std::string_view a, std::string_view b) {
  (void)step();
  const std::string first = absolute(a);
  return first == absolute(b) && entries.contains(first);
}

std::string MemoryFileSystem::localDateTime() {
  (void)step();
  return clock;
}

std::string MemoryFileSystem::currentDirectory() {
  (void)step();
  return workingDirectory;
}
