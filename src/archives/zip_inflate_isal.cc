// SPDX-License-Identifier: MIT
// Deflated ZIP members inflated by ISA-L, two to three times as fast as zlib, on a thread of
// their own while the run scans what came before, in constant memory: its state, a ring of
// output buffers and a copy of a block's last packed bytes. The archive file stays the
// opening thread's, as the file layer is not shared between threads: that thread reads the
// packed bytes when the inflater asks.
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "archives/archive_reader.h"
#include "archives/zip_inflater.h"
#include "host/signals.h"

namespace archives {

namespace {

bool wanted = true;

struct IsalSource final : host::BlockSource {
  static constexpr size_t kOutputSize = size_t{256} * 1024;
  // One buffer with the reader, one being inflated, two ready: a reader held up by a write
  // does not stop the inflater at once. A side that waits is woken once two buffers are
  // there for it, not at each: a wake costs some microseconds, and on a busy machine the
  // woken thread may take the waker's processor. Wakes are given with the lock let go.
  static constexpr size_t kRingSize = 4;
  static constexpr size_t kWakeAt = 2;
  // The last packed bytes of a block are inflated from a copy while the next block is read.
  static constexpr size_t kCarrySize = size_t{128} * 1024;
  host::BlockSource& archiveFile;
  DeflatedMember member;
  Status failure;  // the archive file's, in moving to the packed bytes
  std::unique_ptr<std::uint8_t[]> output{new std::uint8_t[kRingSize * kOutputSize]};

  // The inflater's own, once it has started.
  std::uint64_t packedLeft = 0;  // not yet handed to it
  std::uint64_t unpacked = 0;    // made so far: ISA-L's own count wraps at 4 GiB
  inflate_state state{};
  std::unique_ptr<std::uint8_t[]> carry{new std::uint8_t[kCarrySize]};
  bool nextAsked = false;  // the block after this one, while the carry is inflated

  // Shared with the inflater, under `lock`. The ring's buffers in use are the one the
  // reader holds (just before `first`), then `filled` ones from `first` on.
  std::mutex lock;
  std::condition_variable inflaterWakes;  // a buffer freed, packed bytes given, a stop
  std::condition_variable readerWakes;    // a buffer filled, packed bytes asked, the end
  size_t made[kRingSize] = {};
  size_t first = 0;
  size_t filled = 0;
  bool held = false;
  bool packedAsked = false;
  bool packedGiven = false;
  std::string_view packed;
  Status packedFailure;
  bool ended = false;  // after the filled buffers: the end of the member, or `endFailure`
  Status endFailure;
  bool stopping = false;
  std::thread inflater;

  IsalSource(const DeflatedMember& deflated, host::BlockSource& file)
      : archiveFile(file), member(deflated), packedLeft(deflated.packedSize) {
    isal_inflate_init(&state);
    state.crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate, its CRC-32 kept
  }
  IsalSource(const IsalSource&) = delete;
  IsalSource& operator=(const IsalSource&) = delete;
  ~IsalSource() override { stopInflating(); }

  // The inflater's side. Each step is the one the reader made itself before the ring: its
  // blocks and its verdicts come in the same order.
  void askForPacked() {
    {
      const std::lock_guard<std::mutex> guard(lock);
      packedAsked = true;
    }
    readerWakes.notify_one();
  }
  // The block asked for, or its read's failure; false once the source is stopping.
  bool takePacked(std::string_view& bytes, Status& readFailure) {
    std::unique_lock<std::mutex> guard(lock);
    inflaterWakes.wait(guard, [this] { return packedGiven || stopping; });
    packedGiven = false;
    bytes = packed;
    readFailure = packedFailure;
    return !stopping;
  }
  std::uint8_t* freeBuffer() {
    std::unique_lock<std::mutex> guard(lock);
    if (freeBuffers() == 0) {
      inflaterWakes.wait(guard, [this] { return freeBuffers() >= kWakeAt || stopping; });
    }
    return stopping ? nullptr : output.get() + (first + filled) % kRingSize * kOutputSize;
  }
  size_t freeBuffers() const { return kRingSize - filled - (held ? 1 : 0); }
  void hand(size_t size, bool last, Status lastFailure) {
    bool wake = false;
    {
      const std::lock_guard<std::mutex> guard(lock);
      if (size > 0) made[(first + filled++) % kRingSize] = size;
      ended = last;
      endFailure = std::move(lastFailure);
      wake = filled >= kWakeAt || ended;
    }
    if (wake) readerWakes.notify_one();
  }
  void end(Status lastFailure) { hand(0, true, std::move(lastFailure)); }

  // As libarchive ends a deflated member: damage, an end of the packed bytes before the end
  // of the deflate stream (or the stream's end before theirs), a size or a CRC-32 other
  // than the headers' are the member's failure. Of the size, only its low 32 bits count,
  // as they are all that a header without ZIP64 can hold.
  void inflateMember() {
    for (;;) {
      if (state.avail_in == 0 && packedLeft > 0) {
        if (!nextAsked) askForPacked();
        nextAsked = false;
        std::string_view bytes;
        Status readFailure;
        if (!takePacked(bytes, readFailure)) return;
        if (readFailure) return end(std::move(readFailure));
        if (bytes.empty()) return end(kDiskReadError);
        bytes =
            bytes.substr(0, static_cast<size_t>(std::min<std::uint64_t>(bytes.size(), packedLeft)));
        packedLeft -= bytes.size();
        // ISA-L only reads its input; its field is not const.
        state.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(bytes.data()));
        state.avail_in = static_cast<std::uint32_t>(bytes.size());
      }
      // The same bytes from elsewhere: the calls and what they make stay as they were.
      if (!nextAsked && packedLeft > 0 && state.avail_in <= kCarrySize) {
        std::copy_n(state.next_in, state.avail_in, carry.get());
        state.next_in = carry.get();
        askForPacked();
        nextAsked = true;
      }
      std::uint8_t* buffer = freeBuffer();
      if (buffer == nullptr) return;
      state.next_out = buffer;
      state.avail_out = kOutputSize;
      if (isal_inflate(&state) < 0) return end(kDiskReadError);
      const size_t size = kOutputSize - state.avail_out;
      unpacked += size;
      if (state.block_state == ISAL_BLOCK_FINISH) {
        const std::uint64_t unused =
            state.avail_in + static_cast<std::uint64_t>(state.read_in_length / 8) + packedLeft;
        if (unused != 0 || state.crc != member.crc ||
            (unpacked & 0xffffffffU) != (member.size & 0xffffffffU)) {
          return end(kDiskReadError);
        }
        return hand(size, true, 0);
      }
      if (size == 0 && state.avail_in == 0 && packedLeft == 0) {
        return end(kDiskReadError);  // the packed bytes end inside the deflate stream
      }
      if (size > 0) hand(size, false, 0);
    }
  }

  // Ends the inflater, wherever it is, before the archive file can go.
  void stopInflating() {
    if (!inflater.joinable()) return;
    {
      const std::lock_guard<std::mutex> guard(lock);
      stopping = true;
    }
    inflaterWakes.notify_one();
    inflater.join();
  }

  // With the lock let go, so that the inflater does not wake only to wait for it.
  void wakeInflater(std::unique_lock<std::mutex>& guard) {
    guard.unlock();
    inflaterWakes.notify_one();
    guard.lock();
  }

  // The reader's side: the buffer it held is given back, and the next one taken, or the
  // member's end or failure once the buffers before it are taken; the packed bytes are read
  // here meanwhile, as the inflater asks for them.
  Status readBlock(std::string_view& block) override {
    if (failure) return failure;
    std::unique_lock<std::mutex> guard(lock);
    if (held) {
      held = false;
      if (freeBuffers() >= kWakeAt) wakeInflater(guard);
    }
    for (;;) {
      if (packedAsked) {
        // The inflater is done with the block before: the file may move on.
        packedAsked = false;
        guard.unlock();
        std::string_view next;
        Status readFailure = archiveFile.readBlock(next);
        guard.lock();
        packed = next;
        packedFailure = std::move(readFailure);
        packedGiven = true;
        wakeInflater(guard);
      }
      if (filled > 0) {
        block = std::string_view(reinterpret_cast<const char*>(output.get()) + first * kOutputSize,
                                 made[first]);
        first = (first + 1) % kRingSize;
        --filled;
        held = true;
        return 0;
      }
      if (ended) {
        if (endFailure.ok()) block = {};
        return endFailure;
      }
      readerWakes.wait(guard, [this] { return filled >= kWakeAt || ended || packedAsked; });
    }
  }
  std::optional<std::uint64_t> positionedSize() override { return std::nullopt; }
  Status moveTo(std::uint64_t) override { return kAccessDenied; }
  // The member's CRC-32 and size are checked at its end: the rest is inflated.
  Status readToEnd() override { return host::readBlocksToEnd(*this); }
  host::FileHandle file() const override { return archiveFile.file(); }
  Status close() override {  // the archive file is its owner's to close
    stopInflating();
    return 0;
  }
};

}  // namespace

bool canInflateWithIsal() { return true; }

void inflateWithIsal(bool wantedNow) { wanted = wantedNow; }

bool isalInflationWanted() { return wanted; }

host::OpenSource startIsalInflation(const DeflatedMember& member, host::BlockSource& archiveFile) {
  auto source = std::make_unique<IsalSource>(member, archiveFile);
  try {
    source->inflater =
        host::startQuietThread([inflating = source.get()] { inflating->inflateMember(); });
  } catch (const std::system_error&) {
    return nullptr;  // no thread to be had: libarchive inflates, the file where it stands
  }
  source->failure = archiveFile.moveTo(member.dataOffset);
  return source;
}

}  // namespace archives
